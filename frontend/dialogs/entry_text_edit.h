// The plain editor of an entry field: one line, no scroll bar, its prompt
// shown while it is empty. A change is allowed while the text is below its
// limit, or when it leaves the text within it; the view cuts what a paste
// into a field below its limit brings beyond it. A pasted line break becomes
// a space. Return and Esc go to the form unless Control is held.
#pragma once

#include <QLineEdit>
#include <functional>

class EntryFormatter;

class EntryTextEdit : public QLineEdit {
 public:
  explicit EntryTextEdit(QWidget* parent = nullptr);

  // The limit to follow (not owned; null: none).
  void setFormatter(const EntryFormatter* formatter) { formatter_ = formatter; }
  std::function<void()> onEnterKey;
  std::function<void()> onEscKey;

  // Whether replacing the selection with `text` is allowed.
  bool shouldChangeText(const QString& text) const;
  // `text` as one line: each line break a space.
  static QString oneLine(QString text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const EntryFormatter* formatter_ = nullptr;
};
