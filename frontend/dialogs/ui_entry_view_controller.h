// The field being edited in an entry form: its label, notice, description
// and error around a one-line editor, plain or concealed. The
// field's item is watched, not owned: a reset of the form leaves the view
// with nothing to write into.
#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

#include "entry_formatter.h"

namespace Ui {
class UIEntryView;
}
struct EntryItem;
class UIEntryController;

class UIEntryViewController : public QWidget {
 public:
  UIEntryViewController(UIEntryController& delegate, QWidget* parent);
  ~UIEntryViewController() override;
  Ui::UIEntryView& ui() const { return *ui_; }

  // Shows `item` (null: ignored): its texts measured, its limit set, the
  // concealed or the plain editor shown.
  void setDatasource(const std::shared_ptr<EntryItem>& item);
  // Lays the field out at width `width`.
  void setFixedWidth(int width);
  // Places the parts top down; the view's height follows them.
  void fitToContent();
  // The parts shown or hidden by their sizes; the editor given the item's value.
  void reloadData();
  // The item's value becomes `text`.
  void onTextChanged(const QString& text);
  // Back to the preset.
  void reset();
  // Empties both editors (the form is closing).
  void clearEditors();
  int height() const { return QWidget::height(); }
  int getMinWidth() const;
  int inputHeight() const { return sizeInput_.height(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onPlainTextChanged();
  QSize measure(const QString& text, const QWidget& font) const;

  std::unique_ptr<Ui::UIEntryView> ui_;
  UIEntryController& delegate_;
  std::weak_ptr<EntryItem> datasource_;
  EntryFormatter formatter_;
  QSize sizeLabel_, sizeDesc_, sizeInput_, sizeError_, sizeNotice_;
  int fixedWidth_ = 0;
  bool cutting_ = false;
};
