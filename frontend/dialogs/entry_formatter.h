// The length limit of an entry field, counted in characters (code points),
// and the concealed editor's validator: a text over the limit is refused
// whole, never cut.
#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>
#include <limits>

class EntryFormatter : public QValidator {
 public:
  static constexpr qsizetype noLimit = std::numeric_limits<int>::max();

  explicit EntryFormatter(QObject* parent = nullptr) : QValidator(parent) {}

  // `length` above 0 is the limit; anything else is no limit.
  void setMaxLength(int length) { maxLength_ = length > 0 ? length : noLimit; }
  qsizetype maxLength() const { return maxLength_; }

  // Acceptable up to the limit, Invalid above; the text is never rewritten.
  State validate(QString& input, int& pos) const override;

  // The characters of `text`, a surrogate pair counting once.
  static qsizetype codePoints(QStringView text);
  // The first `count` characters of `text`, never half a surrogate pair.
  static QString leftCodePoints(const QString& text, qsizetype count);

 private:
  qsizetype maxLength_ = noLimit;
};
