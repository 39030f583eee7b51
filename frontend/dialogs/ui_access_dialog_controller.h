// The open-address dialog's window: the address field, the error line under
// it that grows with its message, and OK enabled only for a typed address.
// Its widgets are made at the first show, from the dialog's state.
#pragma once

#include <QString>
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
  // The widgets, made now if they are not yet.
  Ui::UIAccessDialog& ui();

  // Shows `message` in the error line, as high as it needs plus 20, or hides
  // the line behind a height of 1 for no message.
  void setLabelSize(const QString& message);
  // The placeholder and OK's state from the dialog; the content resized to
  // the error line + baseHeight, its top edge in place (at its first show
  // when the widgets are not made yet).
  void fitWindowToContent();
  // The field takes the keys again, wherever the focus was when the dialog last closed.
  void focusAddress();
  // After a show: the caret at the end of the address, nothing selected.
  void scheduleUnselect();
  void unselectedText();

 protected:
  void makeContent() override;

 private:
  // Fills the field with `address` and enables OK for a non-empty one.
  void showAddress(const QString& address);

  std::unique_ptr<Ui::UIAccessDialog> ui_;
  UIAccess* dialog_ = nullptr;
  QString lastError_;  // the last message the error line was given
  DelayedCalls calls_{this};
};
