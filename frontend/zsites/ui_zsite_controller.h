// The window of one open site: carries out the container's commands for it,
// follows the mouse over the slide to select and press buttons or drag the
// window, shows signs and the progress bar beside the cursor, and owns the
// window's context menu. What happens is posted as notifications (object:
// this controller) that the container turns into the area's events.
#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <memory>

#include "sld_slide.h"
#include "sprite_window_controller.h"
#include "zp_screen_mgr.h"
#include "zprt.h"

#include "address_item_view.h"
class QAction;

class QSinglePointEvent;
class UIZsiteResource;
class UIZsiteTooltip;
class UIZsiteView;

class UIZsiteController : public SpriteWindowController {
 public:
  static constexpr const char* becameActiveNotification = "UISiteBecameActiveNotification";
  static constexpr const char* becameInactiveNotification = "UISiteBecameInactiveNotification";
  static constexpr const char* clickButtonNotification = "UISiteClickButtonNotification";
  static constexpr const char* clickNotification = "UISiteClickNotification";
  static constexpr const char* menuActionNotification = "UISiteMenuActionNotification";
  static constexpr const char* movedNotification = "UISiteMovedNotification";
  static constexpr const char* resizeNotification = "UISiteResizeNotification";
  static constexpr const char* updateMenuNotification = "UISiteUpdateMenuNotification";

  enum Status { outside = 0, over = 1, dragging = 3, pressing = 4 };
  static constexpr int noSign = 1000;
  static constexpr int shiftBit = 0x20000;  // the Shift key in the scanned modifier flags

  // A hidden window for `siteId` whose menu takes `resource`'s labels; both
  // `resource` and `tooltip` belong to the container and outlive the window.
  static UIZsiteController* create(int siteId, UIZsiteResource* resource, UIZsiteTooltip* tooltip);
  ~UIZsiteController() override;

  // Shows developer entries in every later menu (the player's --developer).
  static void setDeveloperMode(bool on);

  // --- the container's commands -----------------------------------------------
  void onCommandOpen(const site_open_record& record);
  void onCommandShow();
  // False, and the window as it was, for a slide that does not build.
  bool onCommandUpdateSlide(const slide_record& record);
  void onCommandUpdateProperties(const site_properties_record& record);
  void setProgressbar(int value) { progressbar_ = value; }
  void animateProgressbar();
  // The site closes: menu, drag and observers end; the window is faded out
  // and let go. The controller goes with its window.
  void close();

  // --- event data -----------------------------------------------------------------
  site_place_record buildMovedReport() const;
  site_size_record buildResizedReport() const;
  int lastMenuEvent() const { return lastMenuEvent_; }

  // --- the mouse, from the view -------------------------------------------------
  void onMouseEnter(const QSinglePointEvent* event);
  void onMouseLeave();
  void onMouseMove(const QSinglePointEvent* event);
  void onMousePress(const QSinglePointEvent* event);
  void onMouseRelease(const QSinglePointEvent* event);
  // From the container's Shift checks: re-handles the mouse when Shift changed.
  void onKeyPressedStateChanged(int flags);
  void leaveSite() { onMouseLeave(); }
  bool isActive() const { return status_ != outside; }
  void onSlideUpdated();
  void postMoved();
  void postResized();

  // --- the menu -----------------------------------------------------------------
  void popupMenu(QPoint globalPos);
  void onMenu(int tag);
  void menuWillOpen();
  void menuNeedsUpdate();
  void menuDidClose();
  void updateMenuLabels(const QMap<QString, QString>& labels);

  // User sizes are thousandths of the largest scale, 250..1000.
  void setUserSize(int size, bool commit);
  int getUserSize() const;

  // --- state ----------------------------------------------------------------------
  int siteId() const { return siteId_; }
  UIZsiteView* view() const { return siteView_; }
  const SldSlide* dataSource() const { return dataSource_.get(); }
  // The vignette below the medium scale, else the lead; null without a slide.
  const SldRepresentation* currentRepresentation() const;
  const QImage& leadImage() const { return leadImage_; }
  int status() const { return status_; }
  int indexButton() const { return indexButton_; }
  int tooltipType() const { return tooltipType_; }
  const SldRollover* focus() const { return focus_; }
  bool canDisplayProgressbar() const { return canDisplayProgressbar_; }
  int progressbar() const { return progressbar_; }
  bool adult() const { return isAdult_; }
  bool secure() const { return isSecure_; }
  bool favorite() const { return isFavorite_; }
  const QString& address() const { return address_; }
  const QImage& addressImage() const { return addressImage_; }
  QColor addressBackgroundColor() const { return addressBackgroundColor_; }
  QColor addressForegroundColor() const { return addressForegroundColor_; }
  QMenu* menu() const { return menu_; }
  QAction* menuItem(const char* outlet) const;
  AddressItemView* addressView() const { return addressView_; }
  bool maskVisible() const { return maskVisible_; }
  bool isClosed() const { return closed_; }

 private:
  UIZsiteController(SpriteWindow* window, int siteId, UIZsiteResource* resource, UIZsiteTooltip* tooltip);
  void windowDidLoad();
  void buildMenu();
  void clear();
  void updateLeadImage(const SldRollover* rollover);
  void updateImage(const SldRollover* rollover);
  void updateTooltip(int id, bool visible);
  QPoint slidePoint(const QSinglePointEvent* event, const SldRepresentation& rep) const;
  QPointF globalPoint(const QSinglePointEvent* event) const;
  void post(const char* name);

  UIZsiteView* siteView_ = nullptr;
  int siteId_;
  std::unique_ptr<SldSlide> dataSource_;
  QImage leadImage_;
  bool isAdult_ = false, isSecure_ = false, isFavorite_ = false;
  QString address_;
  QImage addressImage_;
  QColor addressBackgroundColor_;
  QColor addressForegroundColor_;
  QPointer<AddressItemView> addressView_;
  int status_ = outside;
  int indexButton_ = 0;
  bool isClick_ = false;
  QPointF mousePressPos_;
  const SldRollover* clicking_ = nullptr;
  const SldRollover* focus_ = nullptr;
  UIZsiteResource* resource_;
  UIZsiteTooltip* tooltip_;
  bool canDisplayProgressbar_ = false;
  int progressbar_ = -1;
  int tooltipType_ = noSign;
  bool origFormat_ = false, maskVisible_ = false;
  QMap<QString, QString> menuLabels_;
  QPointer<QMenu> menu_;
  QMap<QString, QAction*> items_;
  bool loaded_ = false;
  bool closed_ = false;
  int lastMenuEvent_ = 0;
};
