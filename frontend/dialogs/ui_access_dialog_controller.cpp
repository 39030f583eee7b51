#include "ui_access_dialog_controller.h"

#include "ui_UIAccessDialog.h"
#include "ui_access.h"

UIAccessDialogController::UIAccessDialogController() : ui_(std::make_unique<Ui::UIAccessDialog>()) {
  ui_->setupUi(this);
  ui_->okButton->setEnabled(false);
}

UIAccessDialogController::~UIAccessDialogController() = default;

void UIAccessDialogController::bind(UIAccess& dialog) {
  dialog_ = &dialog;
  connect(&dialog, &UIDialog::titleChanged, this, &QWidget::setWindowTitle);
  connect(&dialog, &UIDialog::informationChanged, ui_->informationLabel, &QLabel::setText);
  connect(&dialog, &UIDialog::buttonOKChanged, ui_->okButton, &QPushButton::setText);
  connect(&dialog, &UIDialog::buttonCancelChanged, ui_->cancelButton, &QPushButton::setText);
  connect(&dialog, &UIDialog::errorMsgChanged, this, &UIAccessDialogController::setLabelSize);
  // A fill by a command is no edit: setText does not emit textEdited.
  connect(&dialog, &UIDialog::addressChanged, this, [this](const QString& address) {
    if (ui_->inputAddressText->text() != address) ui_->inputAddressText->setText(address);
    ui_->okButton->setEnabled(!address.isEmpty());
  });
  connect(ui_->inputAddressText, &QLineEdit::textEdited, this, [this](const QString& text) {
    dialog_->setAddress(text);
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

void UIAccessDialogController::setLabelSize(const QString& message) {
  QLabel& label = *ui_->errorInfoLabel;
  if (message.isEmpty()) {
    label.resize(label.width(), 1);
    return;
  }
  label.setText(message);
  label.resize(label.width(), label.heightForWidth(label.width()) + 20);
}

void UIAccessDialogController::fitWindowToContent() {
  ui_->inputAddressText->setPlaceholderText(dialog_->placeholder());
  ui_->okButton->setEnabled(!ui_->inputAddressText->text().isEmpty());
  const QLabel& error = *ui_->errorInfoLabel;
  const int buttonsY = error.y() + error.height() + 10;
  ui_->okButton->move(ui_->okButton->x(), buttonsY);
  ui_->cancelButton->move(ui_->cancelButton->x(), buttonsY);
  resizeKeepingTop(QSize(width(), error.height() + baseHeight));
}

void UIAccessDialogController::focusAddress() { ui_->inputAddressText->setFocus(Qt::OtherFocusReason); }

void UIAccessDialogController::scheduleUnselect() {
  calls_.schedule(QStringLiteral("unselectedText"), caretDelayMs, [this] { unselectedText(); });
}

void UIAccessDialogController::unselectedText() {
  QLineEdit& field = *ui_->inputAddressText;
  field.deselect();
  field.setCursorPosition(static_cast<int>(field.text().size()));
}
