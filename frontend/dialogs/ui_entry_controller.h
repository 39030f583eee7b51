// An entry form's borderless window: one field at a time, Enter moving to
// the next and, once every field was seen, sending the form; Esc and the
// close protocol cancel. Concealed values are emptied from the editors when
// the window closes.
#pragma once

#include <QSize>
#include <memory>

#include "ui_dialog_controller.h"

namespace Ui {
class UIEntryWindow;
}
class UIEntry;
class UIEntryViewController;

class UIEntryController : public UIDialogController {
 public:
  static constexpr double opacity = 0.95;

  explicit UIEntryController(UIEntry& entry);
  ~UIEntryController() override;
  Ui::UIEntryWindow& ui() const { return *ui_; }
  UIEntryViewController& entryView() const { return *entryView_; }

  // Edits field `n` (ignored out of range); the form can be sent once every
  // field was shown.
  void editEntry(int n);
  int currentEntry() const { return currEntryItem_; }
  bool isSubmitButton() const { return isSubmitButton_; }
  // The window as wide as the field area + 4 and as high as the view + 4, top edge kept.
  void fitToContent();
  void computeButtonSize();
  // Centred vertically on the pointer, its left edge 16 points left of it,
  // kept in the margin area of the nearest screen.
  void moveUnderCursor();
  // Closes the form's window (the library's hide or a new form).
  void closeForm();

  void onDone();
  void onCancel();
  void onReset();
  void onEnterKey() { onDone(); }
  void onEscKey() { onCancel(); }
  void onResizedEntryView() { fitToContent(); }
  void onTextChanged() {}
  QString stringWithNotice(int notice) const;
  QString stringContinue() const;

 private:
  std::unique_ptr<Ui::UIEntryWindow> ui_;
  UIEntry& uiEntry_;
  UIEntryViewController* entryView_;
  bool isSubmitButton_ = false;
  QSize sizeButton_;
  int currEntryItem_ = 0;
  int fixedWidth_ = 0;
};
