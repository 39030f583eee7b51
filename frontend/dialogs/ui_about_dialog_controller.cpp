#include "ui_about_dialog_controller.h"

#include <QApplication>
#include <QPixmap>

#include "ui_UIAboutDialog.h"
#include "ui_about.h"

namespace {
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

UIAboutDialogController::UIAboutDialogController() : ui_(std::make_unique<Ui::UIAboutDialog>()) {
  ui_->setupUi(this);
  QFont font = QApplication::font();
  font.setPointSize(13);
  setFont(font);
  ui_->releaseInfoText->setLink(QStringLiteral("Release information"), releaseUrl());
  ui_->legalInfoText->setLink(QStringLiteral("Legal information / Credits"), legalUrl());
  connect(ui_->closeButton, &QPushButton::clicked, this, [this] { close(); });
}

UIAboutDialogController::~UIAboutDialogController() = default;

void UIAboutDialogController::bind(UIAbout& dialog) {
  connect(&dialog, &UIDialog::titleChanged, this, &QWidget::setWindowTitle);
  connect(&dialog, &UIDialog::buttonCloseChanged, ui_->closeButton, &QPushButton::setText);
  connect(&dialog, &UIDialog::imageChanged, this,
          [this](const QImage& image) { ui_->imageView->setPixmap(QPixmap::fromImage(image)); });
  ui_->versionInfoText->setText(dialog.information());
}
