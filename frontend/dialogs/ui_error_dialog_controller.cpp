// The error dialog's window; its UI object drives it.
#include "ui_error_dialog_controller.h"

#include "hyper_link_text_field.h"
#include "ui_UIErrorDialog.h"
#include "ui_error.h"

namespace {

void fitHeight(QLabel& label) {
  const int h = label.text().isEmpty() ? 0 : label.heightForWidth(label.width());
  label.resize(label.width(), h > 0 ? h : label.sizeHint().height());
}

}  // namespace

UIErrorDialogController::UIErrorDialogController() : ui_(std::make_unique<Ui::UIErrorDialog>()) {}

UIErrorDialogController::~UIErrorDialogController() = default;

Ui::UIErrorDialog& UIErrorDialogController::ui() {
  ensureContent();
  return *ui_;
}

void UIErrorDialogController::makeContent() {
  ui_->setupUi(this);
  connect(ui_->closeButton, &QPushButton::clicked, this, [this] { close(); });
  // The link takes Tab too: the first focus stays on Close.
  ui_->closeButton->setFocus(Qt::OtherFocusReason);
  if (dialog_ == nullptr) return;
  ui_->closeButton->setText(dialog_->buttonClose());
  ui_->errorInformationLabel->setText(dialog_->information());
  setLabelSize();
  // A link that is no web link keeps the height the last web link gave.
  if (!lastWebLink_.isEmpty() && lastWebLink_ != dialog_->errorLink()) showLink(lastWebLink_);
  showLink(dialog_->errorLink());
}

void UIErrorDialogController::showLink(const QString& link) {
  // The link's own text is what it shows; only web links become links.
  if (ui_->errorLinkLabel->setLink(link, link)) setLinkLabelSize();
}

void UIErrorDialogController::bind(UIError& dialog) {
  dialog_ = &dialog;
  connect(&dialog, &UIDialog::titleChanged, this, &QWidget::setWindowTitle);
  connect(&dialog, &UIDialog::buttonCloseChanged, this, [this](const QString& text) {
    if (contentMade()) ui_->closeButton->setText(text);
  });
  connect(&dialog, &UIDialog::informationChanged, this, [this](const QString& text) {
    if (!contentMade()) return;
    ui_->errorInformationLabel->setText(text);
    setLabelSize();
  });
  connect(&dialog, &UIDialog::errorLinkChanged, this, [this](const QString& link) {
    if (contentMade()) {
      showLink(link);
    } else if (HyperLinkTextField::isWebUrl(link)) {
      lastWebLink_ = link;
    }
  });
}

void UIErrorDialogController::setLabelSize() { fitHeight(*ui().errorInformationLabel); }

void UIErrorDialogController::setLinkLabelSize() { fitHeight(*ui().errorLinkLabel); }

void UIErrorDialogController::fitWindowToContent() {
  setLabelSize();
  QLabel& message = *ui_->errorInformationLabel;
  QLabel& link = *ui_->errorLinkLabel;
  // Top down: the message, 8 points, the link, the button row.
  message.move(message.x(), 15);
  link.move(link.x(), message.y() + message.height() + 8);
  const int contentHeight = message.height() + 15 + link.height() + 60;
  ui_->view->resize(width, contentHeight);
  ui_->closeButton->move(ui_->closeButton->x(), contentHeight - ui_->closeButton->height() - 12);
  resizeKeepingCentre(QSize(width, contentHeight));
}
