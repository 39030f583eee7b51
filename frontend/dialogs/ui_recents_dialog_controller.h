// The recents list's window, loaded from its own form.
#pragma once

#include <memory>

#include "ui_list_dialog_controller.h"

namespace Ui {
class UIRecentsDialog;
}

class UIRecentsDialogController : public UIListDialogController {
 public:
  explicit UIRecentsDialogController(UIListDialogListener& dataSource);
  ~UIRecentsDialogController() override;

 private:
  std::unique_ptr<Ui::UIRecentsDialog> ui_;
};
