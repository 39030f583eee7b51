// The error dialog's window: the message over its link, fitted to the
// message's height after every show.
#pragma once

#include <memory>

#include "ui_dialog_controller.h"

namespace Ui {
class UIErrorDialog;
}
class UIError;

class UIErrorDialogController : public UIDialogController {
 public:
  static constexpr int width = 420;

  UIErrorDialogController();
  ~UIErrorDialogController() override;
  void bind(UIError& dialog);
  Ui::UIErrorDialog& ui() const { return *ui_; }

  // Gives the message label the height its text needs at its width.
  void setLabelSize();
  // Gives the link label the height its text needs at its width.
  void setLinkLabelSize();
  // The message above the link, the window's content (message + 15 + link +
  // 60 high) resized about its centre.
  void fitWindowToContent();

 private:
  std::unique_ptr<Ui::UIErrorDialog> ui_;
};
