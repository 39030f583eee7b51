// The About box's window, following its dialog's title, close label and
// picture; its widgets are made at the first show, from the dialog's state.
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
  // The widgets, made now if they are not yet.
  Ui::UIAboutDialog& ui();

 protected:
  void makeContent() override;

 private:
  std::unique_ptr<Ui::UIAboutDialog> ui_;
  UIAbout* dialog_ = nullptr;
};
