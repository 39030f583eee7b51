// The recents list's UI object; the registry makes it, the pastille's menu
// asks it.
#include "ui_recents.h"

#include "command_pop.h"
#include "ui_class.h"
#include "ui_recents_dialog_controller.h"

namespace {

// Fills in the shared list dialog for the recently visited sites, with a Clear button and its
// event on top of what every list has. kSetup names the ids and library calls, kMap sends each id
// to UIListDialog::dispatch, and the base runs the handlers. The language pop takes its four
// labels off and drops them, because the base sets its own texts.
bool popLanguage(UIObject& object) {
  return CommandPop::pooled(object, &ZprtApi::zprt_ui_recents_command_update_language_pop,
                            ZPRT_UI_RECENTS_COMMAND_UPDATE_LANGUAGE, [](const labels4_record&) {});
}

// Held by reference in the base, so it must outlive every recents object. With deferCancel true,
// Open hands the address to the host at once and the cancel event follows from a zero-delay timer;
// the timer belongs to the window, so it does not fire if the window is destroyed first.
constexpr UIListDialog::Setup kSetup = {
    .classId = UIRecents::classId,
    .updateLanguage = ZPRT_UI_RECENTS_COMMAND_UPDATE_LANGUAGE,
    .updateList = ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST,
    .updateMenu = ZPRT_UI_RECENTS_COMMAND_UPDATE_MENU,
    .open = ZPRT_UI_RECENTS_COMMAND_OPEN,
    .show = ZPRT_UI_RECENTS_COMMAND_SHOW,
    .hide = ZPRT_UI_RECENTS_COMMAND_HIDE,
    .close = ZPRT_UI_RECENTS_COMMAND_CLOSE,
    .cancelEvent = ZPRT_UI_RECENTS_EVENT_CANCEL,
    .clearEvent = ZPRT_UI_RECENTS_EVENT_CLEAR,
    .popLanguage = &popLanguage,
    .popList = &ZprtApi::zprt_ui_recents_command_update_list_pop,
    .popMenu = &ZprtApi::zprt_ui_recents_command_update_menu_pop,
    .popOpen = &ZprtApi::zprt_ui_recents_command_open_pop,
    .popShow = &ZprtApi::zprt_ui_recents_command_show_pop,
    .popHide = &ZprtApi::zprt_ui_recents_command_hide_pop,
    .popClose = &ZprtApi::zprt_ui_recents_command_close_pop,
    .reportCancel = &ZprtApi::zprt_ui_recents_event_cancel_report,
    .reportClear = &ZprtApi::zprt_ui_recents_event_clear_report,
    .notification = UIRecents::updateMenuNotification,
    .infoKey = "recents",
    .title = "Recently Visited",
    .deferCancel = true,
};

// The clear row goes with the non-zero clearEvent above: the base registers that id, and without a
// row here it would have no handler in this map.
constexpr MessageMap kMap[] = {
    {kSetup.updateLanguage, &UIListDialog::dispatch}, {kSetup.updateList, &UIListDialog::dispatch},
    {kSetup.updateMenu, &UIListDialog::dispatch},     {kSetup.open, &UIListDialog::dispatch},
    {kSetup.show, &UIListDialog::dispatch},           {kSetup.hide, &UIListDialog::dispatch},
    {kSetup.close, &UIListDialog::dispatch},          {kSetup.cancelEvent, &UIListDialog::dispatch},
    {kSetup.clearEvent, &UIListDialog::dispatch},
};
constexpr UIClass kClass = {UIRecents::classId, &UIRecents::buildUI};

}  // namespace

UIRecents::UIRecents(UIHost& host) : UIListDialog(host, kSetup) {}

void UIRecents::registerIn(UIClassTable& table) { UIListDialog::registerIn(table, kSetup, kClass); }

std::span<const MessageMap> UIRecents::messageMap() const { return kMap; }

// Called by the base's show command whenever there is no window. The window reads its texts and
// items from this object through the reference it gets.
std::unique_ptr<UIListDialogController> UIRecents::makeController() {
  return std::make_unique<UIRecentsDialogController>(*this);
}
