// The pastille area's UI object; the registry makes it, the controller hands
// it its commands.
#include "ui_pastille.h"

#include "command_pop.h"
#include "notification_center.h"
#include "sprite_window.h"
#include "ui_class.h"
#include "ui_pastille_window_controller.h"
#include "zp_screen_mgr.h"
#include "zprt_api.h"

namespace {

// Connects the library's pastille messages to a window controller, in both directions. A command
// is popped into a typed record and handed to the controller; an event from the controller goes
// through reportEvent, and eventSelect and eventMoved send it to the library. `kMap` ties each
// message number to its handler and serves both registration and dispatch. After the close command
// the controller pointer is null, so later commands are still popped but reach no window. The
// templated adapter makes one plain function per member function, which requires the object passed
// in to be a UIPastille.
template <bool (UIPastille::*Method)()>
bool internal_call(UIObject& object, int) {
  return (static_cast<UIPastille&>(object).*Method)();
}
// Unlike internal_call this passes the id on, because one method serves all the select events and
// needs it to choose the report.
bool internal_select(UIObject& object, int id) { return static_cast<UIPastille&>(object).eventSelect(id); }

// A new message needs its entry here: registerIn and messageMap both read this table.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE, &internal_call<&UIPastille::commandUpdateLanguage>},
    {ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE, &internal_call<&UIPastille::commandUpdateImage>},
    {ZPRT_UI_PASTILLE_COMMAND_OPEN, &internal_call<&UIPastille::commandOpen>},
    {ZPRT_UI_PASTILLE_COMMAND_SHOW, &internal_call<&UIPastille::commandShow>},
    {ZPRT_UI_PASTILLE_COMMAND_HIDE, &internal_call<&UIPastille::commandHide>},
    {ZPRT_UI_PASTILLE_COMMAND_CLOSE, &internal_call<&UIPastille::commandClose>},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_HELP, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT, &internal_select},
    {ZPRT_UI_PASTILLE_EVENT_MOVED, &internal_call<&UIPastille::eventMoved>},
};

constexpr UIClass kClass = {UIPastille::classId, &UIPastille::buildUI};

}  // namespace

// The handler captures `this`, so the controller must not raise events once this object is gone.
UIPastille::UIPastille(UIHost& host)
    : UIObject(host), controller_(UIPastilleWindowController::create()) {
  controller_->setEventHandler([this](int event) { onControllerEvent(event); });
}

// Closes the window if no close command came first; after commandClose the pointer is null and
// nothing is closed twice.
UIPastille::~UIPastille() {
  if (controller_) controller_->onCommandClose();
}

void UIPastille::registerIn(UIClassTable& table) {
  for (const MessageMap& entry : kMap) table.registerClass(kClass, entry.msgId);
}

std::span<const MessageMap> UIPastille::messageMap() const { return kMap; }

// A move is stored before it is reported, because eventMoved sends whatever `eventsData_` holds.
// The position is converted from the screen manager's coordinates to the library's screen, desktop
// and point. Other events leave the stored place as it was.
void UIPastille::onControllerEvent(int event) {
  if (event == ZPRT_UI_PASTILLE_EVENT_MOVED && controller_) {
    const ZPPlace place = ZPScreenMgr::sharedInstance().convertPointToZPRT(controller_->lastMove());
    eventsData_ =
        pastille_place_record{ZPRT_UI_PASTILLE_EVENT_MOVED, place.screenId, place.desktopId, place.x, place.y};
  }
  reportEvent(event);
}

// The pop comes first and does not depend on the controller, so the command is taken even when the
// window is gone. A failed pop returns false with nothing applied or freed.
bool UIPastille::commandUpdateLanguage() {
  labels9_record record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE, record,
                        &ZprtApi::zprt_ui_pastille_command_update_language_pop))
    return false;
  if (controller_) controller_->onCommandUpdateLanguage(record);
  // Must stay after the controller's call, which still reads the record.
  freeId().free();
  return true;
}

bool UIPastille::commandUpdateImage() {
  image_record record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE, record,
                        &ZprtApi::zprt_ui_pastille_command_update_image_pop))
    return false;
  if (controller_) controller_->onCommandUpdateImage(record);
  // As with the labels, freed only once the controller has had the image.
  freeId().free();
  return true;
}

bool UIPastille::commandOpen() {
  pastille_open_record record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_OPEN, record, &ZprtApi::zprt_ui_pastille_command_open_pop))
    return false;
  if (controller_) controller_->onCommandOpen(record);
  return true;
}

bool UIPastille::commandShow() {
  kind_only record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_SHOW, record, &ZprtApi::zprt_ui_pastille_command_show_pop))
    return false;
  if (controller_) controller_->onCommandShow();
  // Posted after the controller was told to show, and also when there is no controller left.
  NotificationCenter::sharedInstance().post(QString::fromLatin1(didShowNotification), this);
  return true;
}

bool UIPastille::commandHide() {
  kind_only record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_HIDE, record, &ZprtApi::zprt_ui_pastille_command_hide_pop))
    return false;
  if (controller_) controller_->onCommandHide();
  return true;
}

// If the pop fails, the controller is kept and the window stays as it is.
bool UIPastille::commandClose() {
  kind_only record;
  if (!CommandPop::into(*this, ZPRT_UI_PASTILLE_COMMAND_CLOSE, record, &ZprtApi::zprt_ui_pastille_command_close_pop))
    return false;
  if (controller_) controller_->onCommandClose();
  controller_ = nullptr;  // goes with its window
  return true;
}

// Sends the report that belongs to `id`. An id outside the list returns false without calling the
// library or setting an error.
bool UIPastille::eventSelect(int id) {
  const message_record record{id};
  int32_t status = 200;
  int ok = 0;
  switch (id) {
// Each use expands to one case that calls the named library function with the same handle, record
// and status; the macro is undefined again right after the list.
#define ZPRT_SELECT(number, name) \
  case number: ok = api().name(zprtHandle(), &record, &status); break;
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE, zprt_ui_pastille_event_select_open_zivaron_site_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED, zprt_ui_pastille_event_select_recently_visited_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES, zprt_ui_pastille_event_select_favorites_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL, zprt_ui_pastille_event_select_show_all_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL, zprt_ui_pastille_event_select_hide_all_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL, zprt_ui_pastille_event_select_close_all_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS, zprt_ui_pastille_event_select_options_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_HELP, zprt_ui_pastille_event_select_help_report)
    ZPRT_SELECT(ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT, zprt_ui_pastille_event_select_exit_report)
#undef ZPRT_SELECT
    default: return false;
  }
  // `status` starts at 200 and is passed on only when the report returned 0.
  if (!ok) updateError(status);
  return ok != 0;
}

bool UIPastille::eventMoved() {
  // With no move stored there is nothing to send, and that counts as success. The place is not
  // cleared after a report, so a second call sends it again.
  if (eventsData_.kind != ZPRT_UI_PASTILLE_EVENT_MOVED) return true;
  int32_t status = 200;
  if (!api().zprt_ui_pastille_event_moved_report(zprtHandle(), &eventsData_, &status)) {
    updateError(status);
    return false;
  }
  return true;
}
