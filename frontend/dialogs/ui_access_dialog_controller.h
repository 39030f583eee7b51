// The open-address dialog's window: the address field, the error line under
// it that grows with its message, and OK enabled only for a typed address.
#pragma once

#include <memory>

#include "delayed_calls.h"
#include "ui_dialog_controller.h"

namespace Ui {
class UIAccessDialog;
}
class UIAccess;

class UIAccessDialogController : public UIDialogController {
 public:
  // Content height beside the error line.
  static constexpr int baseHeight = 118;
  static constexpr int caretDelayMs = 100;

  UIAccessDialogController();
  ~UIAccessDialogController() override;
  void bind(UIAccess& dialog);
  Ui::UIAccessDialog& ui() const { return *ui_; }

  // Shows `message` in the error line, as high as it needs plus 20, or hides
  // the line behind a height of 1 for no message.
  void setLabelSize(const QString& message);
  // The placeholder and OK's state from the dialog; the content resized to
  // the error line + baseHeight, its top edge in place.
  void fitWindowToContent();
  // The field takes the keys again, wherever the focus was when the dialog last closed.
  void focusAddress();
  // After a show: the caret at the end of the address, nothing selected.
  void scheduleUnselect();
  void unselectedText();

 private:
  std::unique_ptr<Ui::UIAccessDialog> ui_;
  UIAccess* dialog_ = nullptr;
  DelayedCalls calls_{this};
};
