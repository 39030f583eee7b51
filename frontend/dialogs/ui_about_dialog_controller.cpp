// The About box's window; its UI object drives it.
#include "ui_about_dialog_controller.h"

#include <QApplication>
#include <QPixmap>

#include "ui_UIAboutDialog.h"
#include "ui_about.h"

namespace {
// Backs the About window: builds its widgets on demand and keeps them in step with the dialog. The
// three markers take the version numbers, so 1, 5 and 8 give "alpha1.5.8" in the path, and the two
// functions below differ only in the fragment they append.
const QString kDownloads = QStringLiteral("https://downloads.zivaron.example/en/linux/alpha%1.%2.%3/access.html");
}

const QString& UIAboutDialogController::releaseUrl() {
  static const QString url = kDownloads.arg(1).arg(5).arg(8) + QStringLiteral("#release-info");
  return url;
}

const QString& UIAboutDialogController::legalUrl() {
  static const QString url = kDownloads.arg(1).arg(5).arg(8) + QStringLiteral("#legal");
  return url;
}

UIAboutDialogController::UIAboutDialogController() : ui_(std::make_unique<Ui::UIAboutDialog>()) {}

// Defined here, where Ui::UIAboutDialog is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
UIAboutDialogController::~UIAboutDialogController() = default;

Ui::UIAboutDialog& UIAboutDialogController::ui() {
  ensureContent();
  return *ui_;
}

// Copies the dialog's present state into the new widgets, because the handlers set up in bind()
// skip changes that come before the widgets exist.
void UIAboutDialogController::makeContent() {
  ui_->setupUi(this);
  QFont font = QApplication::font();
  font.setPointSize(13);
  setFont(font);
  ui_->releaseInfoText->setLink(QStringLiteral("Release information"), releaseUrl());
  ui_->legalInfoText->setLink(QStringLiteral("Legal information / Credits"), legalUrl());
  connect(ui_->closeButton, &QPushButton::clicked, this, [this] { close(); });
  // The links take Tab too: the first focus stays on Close.
  ui_->closeButton->setFocus(Qt::OtherFocusReason);
  // With no dialog bound, the widgets keep the texts the form gave them.
  if (dialog_ == nullptr) return;
  ui_->closeButton->setText(dialog_->buttonClose());
  if (!dialog_->image().isNull()) ui_->imageView->setPixmap(QPixmap::fromImage(dialog_->image()));
  ui_->versionInfoText->setText(dialog_->information());
}

// Keeps a plain pointer: the dialog owns this window. The title needs no contentMade() test, as it
// belongs to the window and not to a widget in ui_.
void UIAboutDialogController::bind(UIAbout& dialog) {
  dialog_ = &dialog;
  connect(&dialog, &UIDialog::titleChanged, this, &QWidget::setWindowTitle);
  connect(&dialog, &UIDialog::buttonCloseChanged, this, [this](const QString& text) {
    if (contentMade()) ui_->closeButton->setText(text);
  });
  connect(&dialog, &UIDialog::imageChanged, this, [this](const QImage& image) {
    if (contentMade()) ui_->imageView->setPixmap(QPixmap::fromImage(image));
  });
  if (contentMade()) ui_->versionInfoText->setText(dialog.information());
}
