#include "ui_recents.h"

#include "command_pop.h"
#include "ui_class.h"
#include "ui_recents_dialog_controller.h"

namespace {

bool popLanguage(UIObject& object) {
  return CommandPop::pooled(object, &ZprtApi::zprt_ui_recents_command_update_language_pop, 2201060,
                            [](const labels4_record&) {});
}

constexpr UIListDialog::Setup kSetup = {
    .classId = UIRecents::classId,
    .updateLanguage = 2201060,
    .updateList = 2201061,
    .updateMenu = 2201062,
    .open = 2201059,
    .show = 2201064,
    .hide = 2201065,
    .close = 2201063,
    .cancelEvent = 1101043,
    .clearEvent = 1101044,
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

std::unique_ptr<UIListDialogController> UIRecents::makeController() {
  return std::make_unique<UIRecentsDialogController>(*this);
}
