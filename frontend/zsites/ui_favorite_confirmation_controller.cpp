// The pop-up that confirms a new favourite; the sites' container opens it.
#include "ui_favorite_confirmation_controller.h"

#include <QCursor>
#include <QPushButton>

#include "notification_center.h"
#include "ui_UIFavoriteConfirmationDialog.h"
#include "ui_zsite_controller.h"
#include "zp_screen_mgr.h"

// Runs a small confirm-or-cancel pop-up about one site. The caller sets the site and then calls
// showNearMouse(); confirming posts a notification with that site, and both buttons end in
// performClose(), which forgets it. isClosed_ separates a pop-up that is merely hidden from one
// already answered.
UIFavoriteConfirmationController::UIFavoriteConfirmationController()
    : ui_(std::make_unique<Ui::UIFavoriteConfirmationDialog>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("UIFavoriteConfirmationController"));
  connect(ui_->_confirmButton, &QPushButton::clicked, this, [this] { onConfirm(); });
  connect(ui_->_cancelButton, &QPushButton::clicked, this, [this] { onCancel(); });
  // The close box (and Esc) cancel, through our own close.
  setCloseRequestHandler([this] { onCancel(); });
}

UIFavoriteConfirmationController::~UIFavoriteConfirmationController() = default;

void UIFavoriteConfirmationController::showNearMouse() {
  adjustSize();
  const ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
  const QSizeF size(frameGeometry().size());
  const QPointF mouse = screens.coords().toGlobal(QPointF(QCursor::pos()));
  // Global y grows upwards here, so the rectangle starts at its lower edge: a 200 by 100 window
  // with the mouse at (500, 400) starts at (400, 375).
  const QRectF wanted(mouse - QPointF(0.5 * size.width(), 0.25 * size.height()), size);
  const QRectF kept = screens.makeVisible(wanted, mouse);
  moveFrameTo(screens.coords().rectToQt(kept).topLeft().toPoint());
  makeKeyAndOrderFront();
  isClosed_ = false;
}

void UIFavoriteConfirmationController::onConfirm() {
  // If the site was destroyed meanwhile, site_ is null: nothing is posted, but the pop-up still
  // closes.
  if (site_) NotificationCenter::sharedInstance().post(QString::fromLatin1(addToFavoritesNotification), site_.data());
  performClose();
}

void UIFavoriteConfirmationController::performClose() {
  site_ = nullptr;
  isClosed_ = true;
  closeWindow();
}

void UIFavoriteConfirmationController::onDoubleClickPastille(bool show) {
  // Without this, show all would bring back a pop-up already answered.
  if (isClosed_) return;
  if (show) {
    makeKeyAndOrderFront();
  } else {
    hide();
  }
}
