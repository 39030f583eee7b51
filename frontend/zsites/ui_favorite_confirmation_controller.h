// The small pop-up that asks the user to confirm adding a site to the
// favourites. Only its confirmation reports the choice; it closes itself
// (the close box cancels) and follows the pastille's show all / hide all.
#pragma once

#include <QPointer>
#include <memory>

#include "ui_dialog_controller.h"

namespace Ui {
class UIFavoriteConfirmationDialog;
}
class UIZsiteController;

class UIFavoriteConfirmationController : public UIDialogController {
 public:
  static constexpr const char* addToFavoritesNotification = "UISiteAddToFavoritesNotification";

  UIFavoriteConfirmationController();
  ~UIFavoriteConfirmationController() override;

  // The site to add (not owned; forgotten if it goes first).
  void setSite(UIZsiteController* site) { site_ = site; }
  UIZsiteController* site() const { return site_.data(); }
  // Near the mouse (its horizontal centre, a quarter of its height above its
  // lower edge), kept on the mouse's screen, in front and active.
  void showNearMouse();
  // Posts addToFavoritesNotification with the site as object, then closes.
  void onConfirm();
  void onCancel() { performClose(); }
  // Drops the site and closes the window.
  void performClose();
  // While open: hides (`show` false) or comes to the front.
  void onDoubleClickPastille(bool show);
  bool isClosed() const { return isClosed_; }
  Ui::UIFavoriteConfirmationDialog& ui() const { return *ui_; }

 private:
  std::unique_ptr<Ui::UIFavoriteConfirmationDialog> ui_;
  QPointer<UIZsiteController> site_;
  bool isClosed_ = true;
};
