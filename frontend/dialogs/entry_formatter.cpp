// The length limit and validator of an entry field; the entry editors use it.
#include "entry_formatter.h"

QValidator::State EntryFormatter::validate(QString& input, int&) const {
  return codePoints(input) <= maxLength_ ? Acceptable : Invalid;
}

qsizetype EntryFormatter::codePoints(QStringView text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i, ++count) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
  }
  return count;
}

QString EntryFormatter::leftCodePoints(const QString& text, qsizetype count) {
  qsizetype i = 0;
  for (qsizetype n = 0; n < count && i < text.size(); ++n) {
    i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
  }
  return text.left(i);
}
