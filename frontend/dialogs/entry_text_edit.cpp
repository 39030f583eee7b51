#include "entry_text_edit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "entry_formatter.h"

EntryTextEdit::EntryTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setContextMenuPolicy(Qt::NoContextMenu);
}

bool EntryTextEdit::shouldChangeText(const QString& text) const {
  if (formatter_ == nullptr) return true;
  const qsizetype limit = formatter_->maxLength();
  const qsizetype length = EntryFormatter::codePoints(toPlainText());
  if (length < limit) return true;
  const qsizetype replaced = EntryFormatter::codePoints(textCursor().selectedText());
  return length - replaced + EntryFormatter::codePoints(text) <= limit;
}

void EntryTextEdit::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!control) {
      if (onEnterKey) onEnterKey();
      return;
    }
    if (!isReadOnly() && shouldChangeText(QStringLiteral("\n"))) textCursor().insertText(QStringLiteral("\n"));
    return;
  }
  if (key == Qt::Key_Escape && !control) {
    if (onEscKey) onEscKey();
    return;
  }
  // Typed characters: refused when they would grow a full field.
  const QString text = event->text();
  if (!text.isEmpty() && text.at(0).isPrint() && !control && !shouldChangeText(text)) return;
  QPlainTextEdit::keyPressEvent(event);
}

bool EntryTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source != nullptr && source->hasText();
}

void EntryTextEdit::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText() || isReadOnly()) return;
  const QString text = source->text();
  if (!shouldChangeText(text)) return;
  textCursor().insertText(text);
}
