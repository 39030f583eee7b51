// The open-address dialog's window: the address field, the error line under
// it that grows with its message, and OK enabled only for a typed address.
// Its widgets are made at the first show, from the dialog's state; what the
// user does goes out as signals, for whoever owns the window.
#pragma once

#include <QString>
#include <memory>

#include "delayed_calls.h"
#include "ui_dialog_controller.h"

namespace Ui {
class UIAccessDialog;
}
class UIDialog;

class UIAccessDialogController : public UIDialogController {
  Q_OBJECT

 public:
  // Content height beside the error line.
  static constexpr int baseHeight = 118;
  static constexpr int caretDelayMs = 100;
  // Characters (code points, not UTF-16 units) the user may bring the field
  // to: as many as a link may offer.
  static constexpr qsizetype maxAddressLength = 1024;

  UIAccessDialogController();
  ~UIAccessDialogController() override;
  // Follows `dialog`'s texts and address from now on.
  void bind(UIDialog& dialog);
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

 signals:
  // The user changed the field to `text`.
  void addressEdited(const QString& text);
  // The user confirmed the non-empty `text`.
  void addressConfirmed(const QString& text);

 protected:
  void makeContent() override;

 private:
  // Fills the field with `address` and enables OK for a non-empty one.
  void showAddress(const QString& address);

  std::unique_ptr<Ui::UIAccessDialog> ui_;
  UIDialog* dialog_ = nullptr;
  qsizetype held_ = 0;  // characters in the field before the edit under way
  QString lastError_;   // the last message the error line was given
  DelayedCalls calls_{this};
};
