// The favourites list's window; its UI object makes it.
#include "ui_favorites_dialog_controller.h"

#include "ui_UIFavoritesDialog.h"

UIFavoritesDialogController::UIFavoritesDialogController(UIListDialogListener& dataSource)
    : UIListDialogController(dataSource), ui_(std::make_unique<Ui::UIFavoritesDialog>()) {
  ui_->setupUi(this);
  connectForm(ui_->_tableView, ui_->_openButton, ui_->_cancelButton, nullptr);
}

UIFavoritesDialogController::~UIFavoritesDialogController() = default;
