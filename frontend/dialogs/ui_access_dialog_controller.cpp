// The open-address dialog's window; its UI object drives it.
#include "ui_access_dialog_controller.h"

#include "ui_UIAccessDialog.h"
#include "ui_access.h"

UIAccessDialogController::UIAccessDialogController() : ui_(std::make_unique<Ui::UIAccessDialog>()) {}

UIAccessDialogController::~UIAccessDialogController() = default;

Ui::UIAccessDialog& UIAccessDialogController::ui() {
  ensureContent();
  return *ui_;
}

void UIAccessDialogController::makeContent() {
  ui_->setupUi(this);
  ui_->okButton->setEnabled(false);
  if (dialog_ == nullptr) return;
  ui_->informationLabel->setText(dialog_->information());
  ui_->okButton->setText(dialog_->buttonOK());
  ui_->cancelButton->setText(dialog_->buttonCancel());
  // Behind a height of 1 the line keeps its last message, as when it follows.
  if (!lastError_.isEmpty()) ui_->errorInfoLabel->setText(lastError_);
  setLabelSize(dialog_->errorMsg());
  showAddress(dialog_->address());
  connect(ui_->inputAddressText, &QLineEdit::textEdited, this, [this](const QString& text) {
    dialog_->setAddress(text);
    dialog_->clearNote();
    dialog_->reportEvent(UIAccess::inputTextEvent);
  });
  // Return reaches OK only through the default button, which stays disabled
  // while the field is empty: an empty Return does nothing.
  connect(ui_->okButton, &QPushButton::clicked, this, [this] {
    if (ui_->inputAddressText->text().isEmpty()) return;
    dialog_->setAddress(ui_->inputAddressText->text());
    dialog_->reportEvent(UIAccess::okEvent);
  });
  connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { close(); });
}

void UIAccessDialogController::showAddress(const QString& address) {
  // A fill by a command is no edit: setText does not emit textEdited.
  if (ui_->inputAddressText->text() != address) ui_->inputAddressText->setText(address);
  ui_->okButton->setEnabled(!address.isEmpty());
}

void UIAccessDialogController::bind(UIAccess& dialog) {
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
