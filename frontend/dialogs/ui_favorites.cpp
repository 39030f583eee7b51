// The favourites list's UI object; the registry makes it, the pastille's menu
// asks it.
#include "ui_favorites.h"

#include "command_pop.h"
#include "ui_class.h"
#include "ui_favorites_dialog_controller.h"

namespace {

// Fills in the shared list dialog for the favourites: kSetup supplies the ids, library calls and
// texts, and UIListDialog does the work. Each row of kMap leads to UIListDialog::dispatch, which
// finds the handler by comparing the id with kSetup. The language pop takes its three labels off
// and drops them, because the base sets its own texts once the pop succeeds.
bool popLanguage(UIObject& object) {
  return CommandPop::pooled(object, &ZprtApi::zprt_ui_favorites_command_update_language_pop,
                            ZPRT_UI_FAVORITES_COMMAND_UPDATE_LANGUAGE, [](const labels3_record&) {});
}

// UIListDialog keeps a reference to this, not a copy, so it must outlive every favourites object.
// A clearEvent of 0 means that no clear id is registered, matched or reported, which is why
// reportClear may be null. With deferCancel false, the cancel is reported in the same call that
// opened the site.
constexpr UIListDialog::Setup kSetup = {
    .classId = UIFavorites::classId,
    .updateLanguage = ZPRT_UI_FAVORITES_COMMAND_UPDATE_LANGUAGE,
    .updateList = ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST,
    .updateMenu = ZPRT_UI_FAVORITES_COMMAND_UPDATE_MENU,
    .open = ZPRT_UI_FAVORITES_COMMAND_OPEN,
    .show = ZPRT_UI_FAVORITES_COMMAND_SHOW,
    .hide = ZPRT_UI_FAVORITES_COMMAND_HIDE,
    .close = ZPRT_UI_FAVORITES_COMMAND_CLOSE,
    .cancelEvent = ZPRT_UI_FAVORITES_EVENT_CANCEL,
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

// Built from kSetup, so the rows carry the very ids that the base compares against.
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

// Called by the base's show command whenever there is no window, so it can run again after a
// close. The window keeps a reference to this object as its data source.
std::unique_ptr<UIListDialogController> UIFavorites::makeController() {
  return std::make_unique<UIFavoritesDialogController>(*this);
}
