// The favorites list's window, loaded from its own form.
#pragma once

#include <memory>

#include "ui_list_dialog_controller.h"

namespace Ui {
class UIFavoritesDialog;
}

class UIFavoritesDialogController : public UIListDialogController {
 public:
  explicit UIFavoritesDialogController(UIListDialogListener& dataSource);
  ~UIFavoritesDialogController() override;

 private:
  std::unique_ptr<Ui::UIFavoritesDialog> ui_;
};
