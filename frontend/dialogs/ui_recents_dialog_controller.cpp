// The recents list's window; its UI object makes it.
#include "ui_recents_dialog_controller.h"

#include "ui_UIRecentsDialog.h"

UIRecentsDialogController::UIRecentsDialogController(UIListDialogListener& dataSource)
    : UIListDialogController(dataSource), ui_(std::make_unique<Ui::UIRecentsDialog>()) {
  ui_->setupUi(this);
  connectForm(ui_->_tableView, ui_->_openButton, ui_->_cancelButton, ui_->_clearButton);
}

UIRecentsDialogController::~UIRecentsDialogController() = default;
