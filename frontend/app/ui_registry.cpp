// The table of which UI class handles each message id; the factory reads it.
#include "ui_registry.h"

#include "ui_about.h"
#include "ui_access.h"
#include "ui_entry.h"
#include "ui_error.h"
#include "ui_favorites.h"
#include "ui_pastille.h"
#include "ui_recents.h"
#include "ui_stub.h"
#include "ui_view_source.h"
#include "ui_zcontainer.h"
#include "zprt_controller.h"

namespace {

// Events the front-end never reports: no class takes them.
constexpr int kUnclaimedEvents[] = {ZPRT_CONTROLLER_EVENT_ENTER_BACKGROUND,
                                    ZPRT_UI_ZSITES_EVENT_NOTIFICATION_CONFIRMATION};

// Being shared, this object is only forgotten by the factory's clear(), not deleted. The registry
// stores the address of such entries, so they need to live as long as it does, as constants at
// namespace scope do.
constexpr UIClass kController = {0, &ZprtController::buildUI, true};
constexpr UIClass kStubs[] = {
    {UIStub::aboutClass, &UIStub::buildUI<UIStub::aboutClass>},
    {UIStub::accessClass, &UIStub::buildUI<UIStub::accessClass>},
    {UIStub::favoritesClass, &UIStub::buildUI<UIStub::favoritesClass>},
    {UIStub::recentsClass, &UIStub::buildUI<UIStub::recentsClass>},
    {UIStub::entryClass, &UIStub::buildUI<UIStub::entryClass>},
    {UIStub::errorClass, &UIStub::buildUI<UIStub::errorClass>},
    {UIStub::viewsourceClass, &UIStub::buildUI<UIStub::viewsourceClass>},
    {UIStub::zsitesClass, &UIStub::buildUI<UIStub::zsitesClass>},
    {UIStub::pastilleClass, &UIStub::buildUI<UIStub::pastilleClass>},
};

// Null for a class without an entry above; both loops of the constructor then leave the message
// unregistered.
const UIClass* stubClass(int classId) {
  for (const UIClass& cls : kStubs) {
    if (cls.classId == classId) return &cls;
  }
  return nullptr;
}

}  // namespace

// Built on the first call. The constructor hands itself to each registerIn, since a call back to
// this function while it still runs would re-enter the static's initialization.
UIRegistry& UIRegistry::sharedInstance() {
  static UIRegistry registry;
  return registry;
}

UIRegistry::UIRegistry() {
  registerClass(kController, {ZPRT_CONTROLLER_COMMAND_SHUTDOWN, ZPRT_CONTROLLER_EVENT_RUN,
                              ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT, ZPRT_CONTROLLER_EVENT_OPEN_LTZ,
                              ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY,
                              ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE, ZPRT_CONTROLLER_EVENT_QUIT});
  // Stubs go in before the built dialogs because the last registration of an id wins. An id that a
  // dialog doesn't register again stays with its area's stub.
  for (const UIStub::Row& row : UIStub::commands()) {
    if (const UIClass* cls = stubClass(row.classId)) registerClass(*cls, row.entry.msgId);
  }
  for (const UIStub::EventRow& row : UIStub::events()) {
    // An unclaimed id is passed over even though its area has a stub. Unless a registerIn below
    // adds it, classForMessage gives null and the factory's reportEvent returns false.
    bool unclaimed = false;
    for (int id : kUnclaimedEvents) unclaimed = unclaimed || id == row.msgId;
    const UIClass* cls = stubClass(row.classId);
    if (cls != nullptr && !unclaimed) registerClass(*cls, row.msgId);
  }
  // Built dialogs replace their areas' stubs.
  UIAbout::registerIn(*this);
  UIError::registerIn(*this);
  UIAccess::registerIn(*this);
  UIRecents::registerIn(*this);
  UIFavorites::registerIn(*this);
  UIEntry::registerIn(*this);
  UIViewSource::registerIn(*this);
  // The site windows and the pastille replace their areas' stubs.
  UIZcontainer::registerIn(*this);
  UIPastille::registerIn(*this);
}

const UIClass* UIRegistry::classForMessage(int id) const {
  // Looked up with find, as indexing would add a null entry for each unknown id.
  const auto it = classes_.find(id);
  return it == classes_.end() ? nullptr : it->second;
}
