#include "ui_favorites.h"

#include "command_pop.h"
#include "ui_class.h"
#include "ui_favorites_dialog_controller.h"

namespace {

bool popLanguage(UIObject& object) {
  return CommandPop::pooled(object, &ZprtApi::zprt_ui_favorites_command_update_language_pop, 2201041,
                            [](const labels3_record&) {});
}

constexpr UIListDialog::Setup kSetup = {
    .classId = UIFavorites::classId,
    .updateLanguage = 2201041,
    .updateList = 2201042,
    .updateMenu = 2201043,
    .open = 2201044,
    .show = 2201046,
    .hide = 2201047,
    .close = 2201045,
    .cancelEvent = 1101041,
    .clearEvent = 0,
    .popLanguage = &popLanguage,
    .popList = &ZprtApi::zprt_ui_favorites_command_update_list_pop,
    .popMenu = &ZprtApi::zprt_ui_favorites_command_update_menu_pop,
    .popOpen = &ZprtApi::zprt_ui_favorites_command_open_pop,
    .popShow = &ZprtApi::zprt_ui_favorites_command_show_pop,
    .popHide = &ZprtApi::zprt_ui_favorites_command_hide_pop,
    .popClose = &ZprtApi::zprt_ui_favorites_command_close_pop,
    .reportCancel = &ZprtApi::zprt_ui_favorites_event_cancel_report,
    .reportClear = nullptr,
    .notification = UIFavorites::updateMenuNotification,
    .infoKey = "favorites",
    .title = "Favorites",
    .deferCancel = false,
};

constexpr MessageMap kMap[] = {
    {kSetup.updateLanguage, &UIListDialog::dispatch}, {kSetup.updateList, &UIListDialog::dispatch},
    {kSetup.updateMenu, &UIListDialog::dispatch},     {kSetup.open, &UIListDialog::dispatch},
    {kSetup.show, &UIListDialog::dispatch},           {kSetup.hide, &UIListDialog::dispatch},
    {kSetup.close, &UIListDialog::dispatch},          {kSetup.cancelEvent, &UIListDialog::dispatch},
};
constexpr UIClass kClass = {UIFavorites::classId, &UIFavorites::buildUI};

}  // namespace

UIFavorites::UIFavorites(UIHost& host) : UIListDialog(host, kSetup) {}

void UIFavorites::registerIn(UIClassTable& table) { UIListDialog::registerIn(table, kSetup, kClass); }

std::span<const MessageMap> UIFavorites::messageMap() const { return kMap; }

std::unique_ptr<UIListDialogController> UIFavorites::makeController() {
  return std::make_unique<UIFavoritesDialogController>(*this);
}
