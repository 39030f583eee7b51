// The one-line editor of an entry field; the entry view makes it.
#include "entry_text_edit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "entry_formatter.h"

EntryTextEdit::EntryTextEdit(QWidget* parent) : QLineEdit(parent) {
  // Without the menu, its Paste cannot get round the handling in keyPressEvent.
  setContextMenuPolicy(Qt::NoContextMenu);
  setFrame(true);
}

bool EntryTextEdit::shouldChangeText(const QString& text) const {
  if (formatter_ == nullptr) return true;
  const qsizetype limit = formatter_->maxLength();
  const qsizetype length = EntryFormatter::codePoints(this->text());
  // With a limit of 10, a text of 9 accepts an insertion of any length. A text of 10 with 3
  // selected accepts up to 3 characters, since 10 - 3 + 3 is still 10.
  if (length < limit) return true;
  const qsizetype replaced = EntryFormatter::codePoints(selectedText());
  return length - replaced + EntryFormatter::codePoints(text) <= limit;
}

QString EntryTextEdit::oneLine(QString text) {
  // Replaced before the single characters, or a CR LF pair would become two spaces.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  for (QChar& c : text) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  return text;
}

void EntryTextEdit::keyPressEvent(QKeyEvent* event) {
  const bool control = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Return is consumed even with Control held or no callback set, so QLineEdit never handles it.
    if (!control && onEnterKey) onEnterKey();
    return;
  }
  if (key == Qt::Key_Escape && !control) {
    if (onEscKey) onEscKey();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    const QString text = oneLine(QGuiApplication::clipboard()->text());
    // insert() replaces the selection, as shouldChangeText assumes. Read-only is tested here
    // because insert() is a programmatic edit.
    if (!isReadOnly() && !text.isEmpty() && shouldChangeText(text)) insert(text);
    return;
  }
  // Typed characters: refused when they would grow a full field.
  const QString text = event->text();
  // Backspace and other keys without printable text pass through, so a full field can still be
  // edited down.
  if (!text.isEmpty() && text.at(0).isPrint() && !control && !shouldChangeText(text)) return;
  QLineEdit::keyPressEvent(event);
}
