// The window of a site list; the recents and favourites windows build on it.
#include "ui_list_dialog_controller.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "ui_list_dialog_listener.h"

void UIListDialogController::connectForm(QListWidget* table, QPushButton* open, QPushButton* cancel,
                                         QPushButton* clear) {
  table_ = table;
  open_ = open;
  cancel_ = cancel;
  clear_ = clear;
  connect(table_, &QListWidget::itemDoubleClicked, this, [this] { onOpen(); });
  connect(open_, &QPushButton::clicked, this, [this] { onOpen(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
  if (clear_ != nullptr) connect(clear_, &QPushButton::clicked, this, [this] { onClear(); });
  setCloseRequestHandler([this] { onCancel(); });
}

void UIListDialogController::reloadTexts() {
  setWindowTitle(dataSource_.stringTitle());
  open_->setText(dataSource_.stringOpen());
  cancel_->setText(dataSource_.stringCancel());
  if (clear_ != nullptr) clear_->setText(dataSource_.stringClear());
}

void UIListDialogController::reloadData() {
  table_->clear();
  // Items are plain text in a list widget: nothing in them is markup.
  table_->addItems(dataSource_.list());
  const bool any = !dataSource_.list().isEmpty();
  // The first row selected, not only current: Return and Open then open it,
  // and the arrows move the selection from there.
  if (any) table_->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  open_->setEnabled(any);
  if (clear_ != nullptr) clear_->setEnabled(any);
}

void UIListDialogController::onOpen() {
  const QList<QListWidgetItem*> selected = table_->selectedItems();
  if (!selected.isEmpty()) dataSource_.listOpened(selected.first()->text());
  if (dataSource_.cancelAfterOpenWaits()) {
    QTimer::singleShot(0, this, [this] { onCancel(); });
  } else {
    onCancel();
  }
}

void UIListDialogController::onCancel() { dataSource_.listCancelled(); }

void UIListDialogController::onClear() { dataSource_.listCleared(); }
