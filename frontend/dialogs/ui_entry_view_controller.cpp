// The field being edited in an entry form; the entry window shows it.
#include "ui_entry_view_controller.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "entry_item.h"
#include "entry_text_edit.h"
#include "tools.h"
#include "ui_UIEntryView.h"
#include "ui_entry_controller.h"

// Edits one item at a time in one of two line editors, chosen by the item's concealed flag.
// setDatasource takes the item, setFixedWidth measures its texts and places the parts, and
// reloadData shows the parts that have a height and fills the editor; they must run in this order,
// as each relies on what the one before has set. Typed text ends in onTextChanged, which writes it
// into the item. The item is locked afresh for each use, so an edit after the form was reset is
// dropped.
UIEntryViewController::UIEntryViewController(UIEntryController& delegate, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::UIEntryView>()), delegate_(delegate) {
  ui_->setupUi(this);
  ui_->_counterLabel->hide();
  ui_->_secureEditor->setValidator(&formatter_);
  ui_->_inputEditor->setFormatter(&formatter_);
  ui_->_inputEditor->onEnterKey = [this] { delegate_.onEnterKey(); };
  ui_->_inputEditor->onEscKey = [this] { delegate_.onEscKey(); };
  connect(ui_->_inputEditor, &QLineEdit::textChanged, this, [this] { onPlainTextChanged(); });
  // textEdited comes only from the user's edits, not from setText or clear, so filling or emptying
  // this editor writes nothing back and needs no cutting_ guard.
  connect(ui_->_secureEditor, &QLineEdit::textEdited, this, [this](const QString& text) {
    const auto item = datasource_.lock();
    if (item && item->concealed) onTextChanged(text);
  });
  connect(ui_->_secureEditor, &QLineEdit::returnPressed, this, [this] { delegate_.onEnterKey(); });
  ui_->_secureEditor->installEventFilter(this);
}

UIEntryViewController::~UIEntryViewController() = default;

bool UIEntryViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->_secureEditor && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Esc is passed on; Esc with other modifiers, such as Shift, still cancels.
    if (key->key() == Qt::Key_Escape && !(key->modifiers() & Qt::ControlModifier)) {
      delegate_.onEscKey();
      // The key is consumed here. Passed on, it could reach the dialog, whose own Esc handling
      // goes through reject and would ask for the cancel a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QSize UIEntryViewController::measure(const QString& text, const QWidget& font) const {
  // Adding 0.999 before the cast rounds a part of a point up, so the last line is not clipped:
  // 15.2 gives 16, 15.0 stays 15. The width is fixedWidth_, which must be set before measuring.
  return {fixedWidth_, static_cast<int>(Tools::heightWithFont(text, font.font(), fixedWidth_) + 0.999)};
}

int UIEntryViewController::getMinWidth() const { return ui_->_labelLabel->sizeHint().width(); }

void UIEntryViewController::setDatasource(const std::shared_ptr<EntryItem>& item) {
  if (!item) return;
  datasource_ = item;
  // Sizes left from the previous field would keep its label or notice on screen: a part the new
  // item lacks must have height 0 for reloadData to hide it.
  sizeLabel_ = sizeDesc_ = sizeInput_ = sizeError_ = sizeNotice_ = QSize();
  if (!item->label.isEmpty()) {
    ui_->_labelLabel->setText(item->label);
    sizeLabel_ = ui_->_labelLabel->sizeHint();
  }
  const QString notice = delegate_.stringWithNotice(item->notice);
  if (!notice.isEmpty()) {
    ui_->_noticeLabel->setText(notice);
    sizeNotice_ = ui_->_noticeLabel->sizeHint();
  }
  // The limit has to be in place before reloadData fills the editor, since onPlainTextChanged cuts
  // to it and writes the result into the item. With the previous field's limit a longer value
  // would lose its end.
  formatter_.setMaxLength(item->maxLength);
  // The field's prompt while it is empty: its label, else its key.
  const QString prompt = item->label.trimmed();
  ui_->_inputEditor->setPlaceholderText(prompt.isEmpty() ? item->key : prompt);
  ui_->_secureEditor->setVisible(item->concealed);
  ui_->_inputEditor->setVisible(!item->concealed);
}

void UIEntryViewController::setFixedWidth(int width) {
  fixedWidth_ = width;
  const auto item = datasource_.lock();
  if (item) {
    ui_->_descLabel->setText(item->desc);
    ui_->_errorLabel->setText(item->error);
    // The label is measured again, now wrapped to the width. The notice keeps its size from
    // setDatasource. When the item is gone the old sizes stay and the parts are merely placed
    // again.
    sizeLabel_ = item->label.isEmpty() ? QSize() : measure(item->label, *ui_->_labelLabel);
    sizeDesc_ = item->desc.isEmpty() ? QSize() : measure(item->desc, *ui_->_descLabel);
    sizeError_ = item->error.isEmpty() ? QSize() : measure(item->error, *ui_->_errorLabel);
    // Both editors are one line high.
    sizeInput_ = QSize(width, measure(delegate_.stringContinue(), *ui_->_secureEditor).height() + 10);
  }
  fitToContent();
}

void UIEntryViewController::fitToContent() {
  // Top down: label with the notice at its right, description, editor, error.
  int y = 0;
  // Label and notice share a row and the taller one sets its height: with a label of 32 and a
  // notice of 16, the description starts at 32.
  const int labelRow = sizeLabel_.height() > sizeNotice_.height() ? sizeLabel_.height() : sizeNotice_.height();
  ui_->_labelLabel->setGeometry(0, y, sizeLabel_.width(), sizeLabel_.height());
  ui_->_noticeLabel->setGeometry(fixedWidth_ - sizeNotice_.width(), y, sizeNotice_.width(), sizeNotice_.height());
  y += labelRow;
  ui_->_descLabel->setGeometry(0, y, sizeDesc_.width(), sizeDesc_.height());
  y += sizeDesc_.height();
  ui_->_inputEditor->setGeometry(0, y, sizeInput_.width(), sizeInput_.height());
  // Both editors get the same place; setDatasource leaves just one of them visible.
  ui_->_secureEditor->setGeometry(0, y, sizeInput_.width(), sizeInput_.height());
  y += sizeInput_.height();
  ui_->_errorLabel->setGeometry(0, y, sizeError_.width(), sizeError_.height());
  y += sizeError_.height();
  resize(fixedWidth_, y);
}

void UIEntryViewController::reloadData() {
  const auto item = datasource_.lock();
  ui_->_labelLabel->setVisible(sizeLabel_.height() > 0);
  ui_->_descLabel->setVisible(sizeDesc_.height() > 0);
  ui_->_errorLabel->setVisible(sizeError_.height() > 0);
  ui_->_noticeLabel->setVisible(sizeNotice_.height() > 0);
  ui_->_counterLabel->hide();
  // Without an item the labels still follow their sizes, but the editors keep their text and the
  // focus is not moved.
  if (!item) return;
  if (sizeNotice_.height() > 0) ui_->_noticeLabel->setText(delegate_.stringWithNotice(item->notice));
  if (item->concealed) {
    // An equal text is not set again, since setText would move the cursor to the end and drop the
    // undo history.
    if (ui_->_secureEditor->text() != item->input) ui_->_secureEditor->setText(item->input);
    ui_->_secureEditor->setReadOnly(item->readOnly);
    ui_->_secureEditor->setFocus();
  } else {
    // Unlike in the concealed editor, this setText sends textChanged, so the value passes through
    // onPlainTextChanged and comes back into the item as one line within the limit.
    if (ui_->_inputEditor->text() != item->input) ui_->_inputEditor->setText(item->input);
    ui_->_inputEditor->setReadOnly(item->readOnly);
    ui_->_inputEditor->setFocus();
  }
}

void UIEntryViewController::onPlainTextChanged() {
  // The view's own setText and clear also send textChanged; while the flag is up they are not
  // taken for edits.
  if (cutting_) return;
  const auto item = datasource_.lock();
  if (!item || item->concealed) return;
  const QString edited = ui_->_inputEditor->text();
  // A drop or a middle-click paste comes in whole: one line, within the limit.
  QString text = EntryTextEdit::oneLine(edited);
  if (EntryFormatter::codePoints(text) > formatter_.maxLength()) {
    // With a limit of 5, a pasted "abcdefg" becomes "abcde".
    text = EntryFormatter::leftCodePoints(text, formatter_.maxLength());
  }
  if (text != edited) {
    cutting_ = true;
    ui_->_inputEditor->setText(text);
    cutting_ = false;
  }
  // Runs once per edit, with the final text: the change sent by the setText above has already
  // returned at the guard.
  onTextChanged(text);
}

void UIEntryViewController::onTextChanged(const QString& text) {
  const auto item = datasource_.lock();
  if (!item) return;  // the form was reset under the view
  item->input = text;
  delegate_.onTextChanged();
}

void UIEntryViewController::reset() {
  const auto item = datasource_.lock();
  if (!item) return;
  // The item is written first because reloadData copies from the item into the editor; in the
  // other order the old value would stay on screen.
  onTextChanged(item->preset);
  reloadData();
}

void UIEntryViewController::clearEditors() {
  ui_->_secureEditor->clear();
  // Without the flag, emptying the plain editor would write an empty text into the item. Only the
  // editors are emptied here; the item keeps its value, which a submit still reads.
  cutting_ = true;
  ui_->_inputEditor->clear();
  cutting_ = false;
}
