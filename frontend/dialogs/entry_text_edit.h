// The plain editor of an entry field. A change is allowed while the text is
// below its limit, or when it leaves the text within it; the view cuts what
// a paste into a field below its limit brings beyond it. Return and Esc go
// to the form unless Control is held (Control-Return breaks the line).
#pragma once

#include <QPlainTextEdit>
#include <functional>

class EntryFormatter;

class EntryTextEdit : public QPlainTextEdit {
 public:
  explicit EntryTextEdit(QWidget* parent = nullptr);

  // The limit to follow (not owned; null: none).
  void setFormatter(const EntryFormatter* formatter) { formatter_ = formatter; }
  std::function<void()> onEnterKey;
  std::function<void()> onEscKey;

  // Whether replacing the selection with `text` is allowed.
  bool shouldChangeText(const QString& text) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  const EntryFormatter* formatter_ = nullptr;
};
