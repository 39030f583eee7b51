// The window of a site list: a one-column list, Open (also a double click),
// Cancel, and for recents Clear. The close box reports Cancel and is refused.
#pragma once

#include "ui_dialog_controller.h"

class QListWidget;
class QPushButton;
class UIListDialogListener;

class UIListDialogController : public UIDialogController {
 public:
  ~UIListDialogController() override = default;

  // The window title and button texts from the list.
  void reloadTexts();
  // The list's items; Open (and Clear) enabled exactly when there are some.
  void reloadData();
  // Opens the selected item (2 characters or fewer open nothing), then cancels.
  void onOpen();
  void onCancel();
  void onClear();

  QListWidget& tableView() const { return *table_; }
  QPushButton& openButton() const { return *open_; }
  QPushButton& cancelButton() const { return *cancel_; }
  // Null for a list without Clear.
  QPushButton* clearButton() const { return clear_; }

 protected:
  explicit UIListDialogController(UIListDialogListener& dataSource) : dataSource_(dataSource) {}
  // Wires the loaded form's widgets; `clear` may be null.
  void connectForm(QListWidget* table, QPushButton* open, QPushButton* cancel, QPushButton* clear);

 private:
  UIListDialogListener& dataSource_;
  QListWidget* table_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* clear_ = nullptr;
};
