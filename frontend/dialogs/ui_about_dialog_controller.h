// The About box's window, following its dialog's title, close label and picture.
#pragma once

#include <memory>

#include "ui_dialog_controller.h"

namespace Ui {
class UIAboutDialog;
}
class UIAbout;

class UIAboutDialogController : public UIDialogController {
 public:
  static const QString& releaseUrl();
  static const QString& legalUrl();

  UIAboutDialogController();
  ~UIAboutDialogController() override;
  // Follows `dialog`'s properties from now on.
  void bind(UIAbout& dialog);
  Ui::UIAboutDialog& ui() const { return *ui_; }

 private:
  std::unique_ptr<Ui::UIAboutDialog> ui_;
};
