// The open-address dialog's window; its UI object drives it.
#include "ui_access_dialog_controller.h"

#include <QValidator>

#include "entry_formatter.h"
#include "ui_UIAccessDialog.h"
#include "ui_dialog.h"

namespace {

// Refuses whole an edit that leaves the field over the limit and longer than
// it was, so that typing or pasting never cuts, not even between the halves
// of a surrogate pair, and an address offered over the limit can still be
// shortened. The field's own maxLength counts UTF-16 units and would cut: it
// stays at Qt's 32,767, more than any text the limit lets in.
class AddressLimit : public QValidator {
 public:
  AddressLimit(const qsizetype& held, QObject* parent) : QValidator(parent), held_(held) {}
  State validate(QString& input, int&) const override {
    const qsizetype length = EntryFormatter::codePoints(input);
    return length <= UIAccessDialogController::maxAddressLength || length <= held_ ? Acceptable : Invalid;
  }

 private:
  const qsizetype& held_;
};

}  // namespace

UIAccessDialogController::UIAccessDialogController() : ui_(std::make_unique<Ui::UIAccessDialog>()) {}

UIAccessDialogController::~UIAccessDialogController() = default;

Ui::UIAccessDialog& UIAccessDialogController::ui() {
  ensureContent();
  return *ui_;
}

void UIAccessDialogController::makeContent() {
  ui_->setupUi(this);
  ui_->okButton->setEnabled(false);
  ui_->inputAddressText->setValidator(new AddressLimit(held_, ui_->inputAddressText));
  connect(ui_->inputAddressText, &QLineEdit::textChanged, this,
          [this](const QString& text) { held_ = EntryFormatter::codePoints(text); });
  connect(ui_->inputAddressText, &QLineEdit::textEdited, this, &UIAccessDialogController::addressEdited);
  // Return reaches OK only through the default button, which stays disabled
  // while the field is empty: an empty Return does nothing.
  connect(ui_->okButton, &QPushButton::clicked, this, [this] {
    if (!ui_->inputAddressText->text().isEmpty()) emit addressConfirmed(ui_->inputAddressText->text());
  });
  connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { close(); });
  if (dialog_ == nullptr) return;
  ui_->informationLabel->setText(dialog_->information());
  ui_->okButton->setText(dialog_->buttonOK());
  ui_->cancelButton->setText(dialog_->buttonCancel());
  // Behind a height of 1 the line keeps its last message, as when it follows.
  if (!lastError_.isEmpty()) ui_->errorInfoLabel->setText(lastError_);
  setLabelSize(dialog_->errorMsg());
  showAddress(dialog_->address());
}

void UIAccessDialogController::showAddress(const QString& address) {
  // A fill by a command is no edit: setText does not emit textEdited. It is
  // held whole, even past the limit, which binds the user's edits only.
  if (ui_->inputAddressText->text() != address) {
    held_ = EntryFormatter::codePoints(address);
    ui_->inputAddressText->setText(address);
  }
  ui_->okButton->setEnabled(!address.isEmpty());
}

void UIAccessDialogController::bind(UIDialog& dialog) {
  dialog_ = &dialog;
  connect(&dialog, &UIDialog::titleChanged, this, &QWidget::setWindowTitle);
  connect(&dialog, &UIDialog::informationChanged, this, [this](const QString& text) {
    if (contentMade()) ui_->informationLabel->setText(text);
  });
  connect(&dialog, &UIDialog::buttonOKChanged, this, [this](const QString& text) {
    if (contentMade()) ui_->okButton->setText(text);
  });
  connect(&dialog, &UIDialog::buttonCancelChanged, this, [this](const QString& text) {
    if (contentMade()) ui_->cancelButton->setText(text);
  });
  connect(&dialog, &UIDialog::errorMsgChanged, this, [this](const QString& message) {
    if (!message.isEmpty()) lastError_ = message;
    if (contentMade()) setLabelSize(message);
  });
  connect(&dialog, &UIDialog::addressChanged, this, [this](const QString& address) {
    if (contentMade()) showAddress(address);
  });
}

void UIAccessDialogController::setLabelSize(const QString& message) {
  QLabel& label = *ui().errorInfoLabel;
  if (message.isEmpty()) {
    label.resize(label.width(), 1);
    return;
  }
  label.setText(message);
  label.resize(label.width(), label.heightForWidth(label.width()) + 20);
}

void UIAccessDialogController::fitWindowToContent() {
  // A window not made yet is fitted when it shows.
  if (!contentMade()) return;
  ui_->inputAddressText->setPlaceholderText(dialog_->placeholder());
  ui_->okButton->setEnabled(!ui_->inputAddressText->text().isEmpty());
  const QLabel& error = *ui_->errorInfoLabel;
  const int buttonsY = error.y() + error.height() + 10;
  ui_->okButton->move(ui_->okButton->x(), buttonsY);
  ui_->cancelButton->move(ui_->cancelButton->x(), buttonsY);
  resizeKeepingTop(QSize(width(), error.height() + baseHeight));
}

void UIAccessDialogController::focusAddress() {
  ui().inputAddressText->setFocus(Qt::OtherFocusReason);
  // Return in the field is OK's, whichever button had the focus before.
  ui_->okButton->setDefault(true);
}

void UIAccessDialogController::scheduleUnselect() {
  calls_.schedule(QStringLiteral("unselectedText"), caretDelayMs, [this] { unselectedText(); });
}

void UIAccessDialogController::unselectedText() {
  QLineEdit& field = *ui().inputAddressText;
  field.deselect();
  field.setCursorPosition(static_cast<int>(field.text().size()));
}
