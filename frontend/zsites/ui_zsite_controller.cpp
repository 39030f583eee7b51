// The window of one open site; the sites' container hands it its commands.
#include "ui_zsite_controller.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSinglePointEvent>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

#include "address_item_view.h"
#include "fade_in_out.h"
#include "menu_two_columns.h"
#include "notification_center.h"
#include "slide_data.h"
#include "sprite_window.h"
#include "tools.h"
#include "ui_zorder_mgr.h"
#include "ui_zsite_resource.h"
#include "ui_zsite_tooltip.h"
#include "ui_zsite_view.h"
#include "window_life.h"

namespace {

// Drives one site window from opening to closing. Commands fill in the address, the slide and the
// size; mouse events run a small state machine (outside, over, pressing, dragging) that picks the
// rollover under the pointer, redraws the lead image and chooses the tooltip. The results leave as
// notifications, with details such as the button index or menu event stored first for the observer
// to read. focus_ and clicking_ point into the current slide, so they must be cleared before it is
// replaced. Once closed_ is set, handlers return early and post() is mute.
bool g_developer = false;

// The menu in order: outlet, tag (0: none), label key (null: none).
struct MenuRow {
  const char* outlet;
  int tag;
  const char* key;
  int event;      // the event an action posts; 0 for none
  bool dev;       // shown only to developers
  bool shown;     // shown from the start (else hidden, and stays so)
};
// The tag links a row to onMenu(), the outlet is its key in items_, and tag 0 makes a separator.
// Rows with an event are posted to the container; tags 11 to 14 have event 0 and are handled
// inside this window.
constexpr MenuRow kMenu[] = {
    {"_smallSizeMenuItem", 1, "smallSize", 0, false, false},
    {"_mediumSizeMenuItem", 2, "mediumSize", 0, false, false},
    {"_largeSizeMenuItem", 3, "largeSize", 0, false, false},
    {"_separatorItem1", 0, nullptr, 0, false, false},
    {"_reloadMenuItem", 4, "reload", ZPRT_UI_ZSITES_EVENT_SELECT_RELOAD, false, false},
    {"_separatorItem2", 0, nullptr, 0, false, false},
    {"_addFavoriteMenuItem", 5, "addFavorite", ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD, false, true},
    {"_rmFavoriteMenuItem", 6, "rmFavorite", ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_REMOVE, false, false},
    {"_separatorItem3", 0, nullptr, 0, false, false},
    {"_shortcutMenuItem", 7, "shortcut", ZPRT_UI_ZSITES_EVENT_SELECT_SHORTCUT, false, true},
    {"_separatorItem4", 0, nullptr, 0, false, true},
    {"_cpAddressMenuItem", 8, "copyAddress", ZPRT_UI_ZSITES_EVENT_SELECT_COPY_ADDRESS, false, false},
    {"_cpSlideMenuItem", 9, "copySlide", ZPRT_UI_ZSITES_EVENT_SELECT_COPY_SLIDE, false, false},
    {"_separatorItem5", 0, nullptr, 0, true, false},
    {"_viewSourceMenuItem", 10, "viewSource", ZPRT_UI_ZSITES_EVENT_SELECT_SOURCE, true, false},
    {"_enterOrigMenuItem", 11, "enterOrig", 0, true, false},
    {"_leaveOrigMenuItem", 12, "leaveOrig", 0, false, false},
    {"_showMaskMenuItem", 13, "showMask", 0, true, false},
    {"_hideMaskMenuItem", 14, "hideMask", 0, false, false},
    {"_separatorItem6", 0, nullptr, 0, false, false},
    {"_infoMenuItem", 15, "info", ZPRT_UI_ZSITES_EVENT_SELECT_INFO, false, false},
    {"_separatorItem7", 0, nullptr, 0, false, false},
    {"_closeMenuItem", 16, "close", ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE, false, true},
};

ZPScreenMgr& internal_screens() { return ZPScreenMgr::sharedInstance(); }

}  // namespace

// Read when a menu is built, so a change does not reach menus that already exist.
void UIZsiteController::setDeveloperMode(bool on) { g_developer = on; }

// Returns a raw pointer that the caller ends with close(), not with delete.
UIZsiteController* UIZsiteController::create(int siteId, UIZsiteResource* resource, UIZsiteTooltip* tooltip) {
  auto* window = new SpriteWindow;
  return new UIZsiteController(window, siteId, resource, tooltip);
}

UIZsiteController::UIZsiteController(SpriteWindow* window, int siteId, UIZsiteResource* resource,
                                     UIZsiteTooltip* tooltip)
    : SpriteWindowController(window),
      siteId_(siteId),
      dataSource_(std::make_unique<SldSlide>()),
      addressView_(new AddressItemView),
      resource_(resource),
      tooltip_(tooltip) {
  siteView_ = new UIZsiteView(window, this);
  window->setObjectName(QStringLiteral("UIZsiteWindow"));
  // Observers of its clicks (the entry form) read the site from the poster:
  // the front-end builds without RTTI, so a property stands in for a cast.
  setProperty("siteId", siteId_);
  // The labels are stored before any menu exists; buildMenu() applies them later.
  if (resource_) menuLabels_ = resource_->labels();
  NotificationCenter::sharedInstance().addObserver(this, QString::fromLatin1(updateMenuNotification), [this](QObject*) {
    if (resource_) updateMenuLabels(resource_->labels());
  });
}

UIZsiteController::~UIZsiteController() {
  NotificationCenter::sharedInstance().removeObserver(this);
  if (menu_) menu_->deleteLater();
  // A window that was never loaded has no menu to take over the address view, so it is deleted
  // here.
  if (addressView_ && !addressView_->parent()) delete addressView_;
}

// --- commands ---------------------------------------------------------------------------

void UIZsiteController::windowDidLoad() {
  loaded_ = true;
  UIZOrderMgr::setLevel(window(), UIZOrderMgr::siteLevel);
  UIZOrderMgr::sharedInstance().add(window());
  buildMenu();
  const double f = internal_screens().getScalingFactor(siteView_->screenId());
  // The range follows the screen's factor: with f = 2 the three scales are 0.5, 1 and 2. The
  // window starts at the largest.
  siteView_->setScaleRangeWithMin(0.25 * f, 0.5 * f, f);
  siteView_->setScale(f);
  addressView_->setSite(this);
}

void UIZsiteController::onCommandOpen(const site_open_record& record) {
  if (closed_) return;
  const QPointF target = internal_screens().openingPoint(
      record.position_mode, ZPPlace{record.screen_id, record.desktop_id, record.x, record.y});
  addressImage_ = Tools::imageFromBitmapData(&record.address_picture);
  address_ = Tools::stringFromUpilBuffer(&record.address);
  // The bar keeps the player's own colours whatever the record says.
  addressBackgroundColor_ = QColor::fromRgbF(0, 70 / 255.0, 153 / 255.0, 1);
  addressForegroundColor_ = Qt::white;
  // Must come before setUserSize(), which multiplies by the maximum scale that loading sets up.
  if (!loaded_) windowDidLoad();
  // Needed on a reopening too, when loading is skipped but the address and its picture are new.
  addressView_->setSite(this);
  setUserSize(record.user_size, false);
  siteView_->openAt(target);
}

void UIZsiteController::onCommandShow() {
  if (closed_) return;
  // The window is shown through the z-order manager, which knows it since loading, and then
  // animated.
  UIZOrderMgr::sharedInstance().show(window());
  siteView_->startShowAnim();
}

bool UIZsiteController::onCommandUpdateSlide(const slide_record& record) {
  if (closed_) return false;
  // Built aside, so a slide that fails leaves the shown one whole.
  auto fresh = std::make_unique<SldSlide>();
  if (!fresh->create(record)) return false;
  // focus_ and clicking_ point to rollovers of the old slide and would dangle once it is replaced
  // below.
  clear();
  dataSource_ = std::move(fresh);
  const QSize size = dataSource_->lead().background().size();
  // The image is allocated again only when the slide's size changes; its content is redrawn below
  // either way.
  if (leadImage_.size() != size) leadImage_ = QImage(size, QImage::Format_RGBA8888_Premultiplied);
  updateLeadImage(nullptr);
  siteView_->setSlideData(SlideData(*dataSource_, leadImage_));
  return true;
}

// A flag counts as set only when its field is exactly 1. The address view is refreshed here just
// for a favourite change; the menu refreshes it again when it opens.
void UIZsiteController::onCommandUpdateProperties(const site_properties_record& record) {
  if (closed_) return;
  isAdult_ = record.adult == 1;
  isSecure_ = record.secure == 1;
  const bool favorite = record.favourite == 1;
  const bool changed = favorite != isFavorite_;
  isFavorite_ = favorite;
  if (changed) addressView_->setSite(this);
}

// Shows the progress frame in the shared tooltip, provided no sign occupies it. A negative value
// means no progress, and a value without a frame is treated the same way: the tooltip is hidden.
void UIZsiteController::animateProgressbar() {
  if (closed_ || !canDisplayProgressbar_ || !tooltip_) return;
  if (progressbar_ < 0) {
    tooltip_->setTooltipVisible(false);
    return;
  }
  const SldImage* frame = resource_ ? resource_->getProgressbar(progressbar_) : nullptr;
  if (frame == nullptr) {
    tooltip_->setTooltipVisible(false);
    return;
  }
  tooltip_->setTooltipImage(frame->image(), true);
}

void UIZsiteController::close() {
  if (closed_) return;
  // Set before the teardown, because the steps below can call back: closing the menu, for one,
  // runs menuDidClose(), which must then leave the view alone.
  closed_ = true;
  NotificationCenter::sharedInstance().removeObserver(this);
  // A menu still open for this site goes first.
  if (menu_) {
    menu_->close();
    menu_->deleteLater();
    menu_ = nullptr;
  }
  // The qualified calls run the base class's version directly, so a move or scaling still under
  // way ends without going through an override in UIZsiteView.
  if (siteView_->isMoving()) siteView_->SpriteView::onStopSpriteMove(QPointF());
  if (siteView_->isScaling()) siteView_->SpriteView::onStopSpriteScale();
  // Cut off before the fade, during which the view still exists but must no longer reach this
  // controller.
  siteView_->detachController();
  siteView_->animCtrl().setMovingController(nullptr);
  // A grab left over from a press would keep the mouse events on a window that is going away.
  if (window()->mouseGrabber() == window()) window()->releaseMouse();
  clicking_ = focus_ = nullptr;
  UIZOrderMgr::sharedInstance().remove(window());
  FadeInOut::fadeWindowOut(window());
  WindowLife::release(window());
}

// --- event data ----------------------------------------------------------------------------

site_place_record UIZsiteController::buildMovedReport() const {
  const ZPPlace place = internal_screens().convertPointToZPRT(siteView_->pos());
  return site_place_record{ZPRT_UI_ZSITES_EVENT_MOVED, siteId_, place.screenId, place.desktopId, place.x, place.y};
}

site_size_record UIZsiteController::buildResizedReport() const {
  return site_size_record{ZPRT_UI_ZSITES_EVENT_RESIZED, siteId_, getUserSize()};
}

// Sizes are thousandths of the largest scale, held to 250..1000. With a maximum scale of 2, size
// 500 gives scale 1, and size 100 is raised to 250 and gives 0.5.
void UIZsiteController::setUserSize(int size, bool commit) {
  const int s = std::clamp(size, 250, 1000);
  siteView_->setScale(siteView_->maxScale() * s / 1000.0, commit);
}

// The inverse of setUserSize(): scale 1.5 with maximum 2 gives 750. Without a usable maximum it
// answers full size rather than divide by zero.
int UIZsiteController::getUserSize() const {
  if (siteView_->maxScale() <= 0) return 1000;
  const long size = std::lround(siteView_->scale() / siteView_->maxScale() * 1000);
  return static_cast<int>(std::clamp(size, 250L, 1000L));
}

const SldRepresentation* UIZsiteController::currentRepresentation() const {
  if (!dataSource_ || !dataSource_->isValid()) return nullptr;
  // The small picture serves scales below the middle one; exactly at the middle the lead is used.
  // Hit tests depend on this choice, so ask again after the scale may have changed.
  return siteView_->scale() < siteView_->medScale() ? &dataSource_->vignette() : &dataSource_->lead();
}

// --- drawing ---------------------------------------------------------------------------------

void UIZsiteController::updateLeadImage(const SldRollover* rollover) {
  if (!dataSource_ || !dataSource_->isValid() || leadImage_.isNull()) return;
  QPainter painter(&leadImage_);
  dataSource_->lead().draw(painter);
  if (rollover) rollover->draw(painter);
  if (maskVisible_) {
    dataSource_->lead().drawMask(painter);
    if (rollover) rollover->drawMask(painter);
  }
}

void UIZsiteController::updateImage(const SldRollover* rollover) {
  updateLeadImage(rollover);
  // Before the first slide arrives the view has nothing to replace.
  if (!dataSource_->isValid() || !siteView_->slideData()) return;
  // Edits a copy of the view's data and puts it back, so everything but the lead image carries
  // over.
  SlideData data = *siteView_->slideData();
  data.setLeadImage(dataSource_->lead(), leadImage_);
  siteView_->replaceSlideData(data);
}

void UIZsiteController::clear() {
  clicking_ = nullptr;
  focus_ = nullptr;
  tooltipType_ = noSign;
}

// A sign has priority over the progress bar: the bar is allowed only if the sign led to no visible
// tooltip, for instance because it has no picture. With noSign the tooltip is hidden and the bar
// stays blocked until the next entry or sign.
void UIZsiteController::updateTooltip(int id, bool visible) {
  if (!tooltip_) return;
  if (id == noSign) {
    tooltip_->setTooltipVisible(false);
    canDisplayProgressbar_ = false;
    return;
  }
  const SldImage* image = resource_ ? resource_->getImage(id) : nullptr;
  tooltip_->setTooltipImage(image ? image->image() : QImage(), visible);
  canDisplayProgressbar_ = !tooltip_->isVisible();
}

// --- the mouse ---------------------------------------------------------------------------------

QPointF UIZsiteController::globalPoint(const QSinglePointEvent* event) const {
  return internal_screens().coords().toGlobal(event->globalPosition());
}

// Converts a pointer position to slide pixels. Global y grows upwards and slide y downwards, hence
// the swapped subtraction: with the slide at (100, 500), scale 0.5 and the pointer at (150, 480),
// the result is (100, 40) before slideToCanvas().
QPoint UIZsiteController::slidePoint(const QSinglePointEvent* event, const SldRepresentation& rep) const {
  const QPointF s = globalPoint(event);
  const QPointF p = siteView_->pos();
  const double k = siteView_->scale() > 0 ? siteView_->scale() : 1;
  // floor() sends -0.5 to -1; a plain cast would give 0 and count a point just outside the edge as
  // inside.
  const QPoint rel(static_cast<int>(std::floor((s.x() - p.x()) / k)), static_cast<int>(std::floor((p.y() - s.y()) / k)));
  return rep.slideToCanvas(rel);
}

void UIZsiteController::post(const char* name) {
  if (!closed_) NotificationCenter::sharedInstance().post(QString::fromLatin1(name), this);
}

void UIZsiteController::onMouseEnter(const QSinglePointEvent* event) {
  if (closed_) return;
  canDisplayProgressbar_ = true;
  // Posted before the move is handled, so the container already treats this site as the active
  // one.
  post(becameActiveNotification);
  status_ = over;
  onMouseMove(event);
}

void UIZsiteController::onMouseLeave() {
  // An entry is answered by one leave at most: a second call finds the state outside and posts
  // nothing.
  if (closed_ || status_ == outside) return;
  canDisplayProgressbar_ = false;
  if (tooltip_) tooltip_->setTooltipVisible(false);
  // Redrawing is needed only if a rollover was showing.
  if (focus_) updateImage(nullptr);
  clear();
  status_ = outside;
  post(becameInactiveNotification);
}

void UIZsiteController::onMousePress(const QSinglePointEvent* event) {
  if (closed_) return;
  // The press may come before the pointer was seen entering the slide: it
  // is over it now. A new slide clears the focus and the pointer may not
  // have moved since: the button under it is found here either way.
  if (status_ == outside) {
    onMouseEnter(event);
  } else if (status_ == over && !focus_) {
    onMouseMove(event);
  }
  // Set after the catch-up calls above, which compare with the position of an earlier press and
  // could otherwise cancel this click.
  isClick_ = true;
  mousePressPos_ = event->position();
  int sign = tooltipType_;
  // On a button the press waits to become a click; elsewhere it starts moving the window at once.
  if (focus_) {
    clicking_ = focus_;
    status_ = pressing;
    sign = focus_->getTooltip(true);
  } else {
    status_ = dragging;
    siteView_->onStartSpriteMove(globalPoint(event));
    // The small picture offers no focus here, so the button at this spot is looked up on the lead
    // slide instead. onMouseMove() gives it the focus if the lead appears during the drag.
    if (siteView_->showsVignette() && dataSource_->isValid()) {
      const SldRepresentation& lead = dataSource_->lead();
      const QPointF s = globalPoint(event);
      const QPointF p = siteView_->pos();
      const double k = siteView_->scale() > 0 ? siteView_->scale() : 1;
      const QPoint rel(static_cast<int>(std::floor((s.x() - p.x()) / k)),
                       static_cast<int>(std::floor((p.y() - s.y()) / k)));
      clicking_ = lead.getInteractive(lead.slideToCanvas(rel), nullptr);
    }
    sign = noSign;
  }
  if (sign != tooltipType_) {
    tooltipType_ = sign;
    updateTooltip(sign, true);
  }
}

void UIZsiteController::onMouseMove(const QSinglePointEvent* event) {
  if (closed_ || event == nullptr) return;
  // A hover refresh (an animation's end, a menu closed) carries no button:
  // during a press it is no motion, and the window may have moved under a
  // still pointer, which would turn the click into a drag.
  if ((status_ == pressing || status_ == dragging) && !(event->buttons() & Qt::LeftButton)) return;
  if (tooltip_) tooltip_->updateTooltip();
  const QPointF d = event->position() - mousePressPos_;
  // The larger of the two axis distances, not the diagonal: a move by 3 and 4 counts as 4. Beyond
  // 2 it is no longer a click, beyond 5 a pressed button turns into a drag, so at 4 the button is
  // still held.
  const double distance = std::max(std::fabs(d.x()), std::fabs(d.y()));
  // Once lost, the click does not return, even if the pointer comes back to where it was pressed.
  if (isClick_ && distance > 2) isClick_ = false;
  const SldRepresentation* rep = currentRepresentation();
  int sign = noSign;
  switch (status_) {
    case dragging: {
      siteView_->onSpriteMove(globalPoint(event));
      if (rep && rep->isLead() && focus_ != clicking_) {
        focus_ = clicking_;
        updateImage(focus_);
      }
      break;
    }
    case pressing: {
      if (distance > 5) {
        // From here the window follows the pointer. sign is still noSign, so the button's tooltip
        // disappears below.
        status_ = dragging;
        siteView_->onStartSpriteMove(globalPoint(event));
        break;
      }
      if (!clicking_ || !rep) {
        // No button or no valid slide to test against: the present tooltip is kept as it is.
        sign = tooltipType_;
        break;
      }
      if (clicking_->contain(slidePoint(event, *rep), true)) {
        const bool had = focus_ != nullptr;
        focus_ = clicking_;
        sign = clicking_->getTooltip(true);
        if (!had) updateImage(focus_);
      } else {
        // Sliding off the pressed button removes its highlight but keeps clicking_, so sliding
        // back restores it.
        const bool had = focus_ != nullptr;
        focus_ = nullptr;
        if (had) updateImage(nullptr);
      }
      break;
    }
    case over: {
      // Holding Shift shows the slide without rollovers and without a tooltip.
      if (event->modifiers() & Qt::ShiftModifier) {
        if (focus_) {
          focus_ = nullptr;
          updateImage(nullptr);
        }
        break;
      }
      // The current focus goes into the search along with the point, so the slide can take it into
      // account.
      const SldRollover* r = rep ? rep->getInteractive(slidePoint(event, *rep), focus_) : nullptr;
      if (r == nullptr) {
        if (focus_) {
          focus_ = nullptr;
          updateImage(nullptr);
        }
      } else if (r == focus_) {
        sign = r->getTooltip(false);
      } else {
        focus_ = r;
        sign = r->getTooltip(false);
        updateImage(focus_);
      }
      break;
    }
    default: break;
  }
  // The shared tooltip is touched only when the sign changes, not at each motion.
  if (sign != tooltipType_) {
    tooltipType_ = sign;
    updateTooltip(sign, true);
  }
}

void UIZsiteController::onMouseRelease(const QSinglePointEvent* event) {
  if (closed_) return;
  const Qt::KeyboardModifiers keys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  // A press held on a button counts as a click whatever keys are down; elsewhere it must have
  // stayed within 2 pixels, with none of these four modifiers.
  if (status_ == pressing || (!(event->modifiers() & keys) && isClick_)) post(clickNotification);
  if (status_ == dragging) siteView_->onStopSpriteMove(globalPoint(event));
  // An observer of the click, or the end of the move, may have closed the site.
  if (closed_) return;
  if (status_ == pressing) {
    const SldRepresentation* rep = currentRepresentation();
    // The button fires only if the release is still on it, which lets the user back out by sliding
    // away.
    if (clicking_ && rep && clicking_->contain(slidePoint(event, *rep), true)) {
      // Stored before posting, because the container reads the index back while it handles the
      // notification.
      indexButton_ = clicking_->identifier();
      post(clickButtonNotification);
    }
  }
  // Back to hovering before the move is replayed, so the button now under the pointer gets its
  // focus and tooltip.
  status_ = over;
  clicking_ = nullptr;
  onMouseMove(event);
}

// Replays a mouse move at the present pointer position with the new key state, so Shift takes
// effect under a still pointer. During a press or drag the change is ignored.
void UIZsiteController::onKeyPressedStateChanged(int flags) {
  if (closed_ || status_ != over) return;
  Qt::KeyboardModifiers keys;
  if (flags & shiftBit) keys |= Qt::ShiftModifier;
  const QPointF global = QPointF(QCursor::pos());
  const QMouseEvent event(QEvent::MouseMove, siteView_->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                          keys);
  onMouseMove(&event);
}

void UIZsiteController::onSlideUpdated() {
  // A held button belonged to the previous picture, so the press is dropped; a drag goes on.
  if (status_ == pressing) status_ = over;
  clear();
}

void UIZsiteController::postMoved() { post(movedNotification); }
void UIZsiteController::postResized() { post(resizeNotification); }

// --- the menu ------------------------------------------------------------------------------------

void UIZsiteController::buildMenu() {
  // Has no parent, so close() or the destructor must get rid of it.
  menu_ = new QMenu;
  menu_->setObjectName(QStringLiteral("_menu"));
  auto* address = new QWidgetAction(menu_);
  address->setObjectName(QStringLiteral("_addressMenuItem"));
  address->setDefaultWidget(addressView_);
  menu_->addAction(address);
  items_.insert(QStringLiteral("_addressMenuItem"), address);
  for (const MenuRow& row : kMenu) {
    QAction* action = row.tag == 0 ? menu_->addSeparator() : menu_->addAction(QString());
    action->setObjectName(QString::fromLatin1(row.outlet));
    // Developer rows are shown only if the mode is on at this moment.
    action->setVisible(row.shown || (row.dev && g_developer));
    if (row.tag != 0) {
      const int tag = row.tag;
      QObject::connect(action, &QAction::triggered, this, [this, tag] { onMenu(tag); });
    }
    items_.insert(QString::fromLatin1(row.outlet), action);
  }
  // The hover is dropped first, then the favourite items and the address view are brought up to
  // date, just before the menu appears.
  QObject::connect(menu_, &QMenu::aboutToShow, this, [this] {
    menuWillOpen();
    menuNeedsUpdate();
  });
  QObject::connect(menu_, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
  updateMenuLabels(menuLabels_);
}

QAction* UIZsiteController::menuItem(const char* outlet) const { return items_.value(QString::fromLatin1(outlet)); }

// The labels are kept even when there is no menu yet; buildMenu() calls this again with them. A
// key missing from the map gives an empty title.
void UIZsiteController::updateMenuLabels(const QMap<QString, QString>& labels) {
  menuLabels_ = labels;
  if (!menu_) return;
  for (const MenuRow& row : kMenu) {
    if (row.key == nullptr) continue;
    QAction* action = items_.value(QString::fromLatin1(row.outlet));
    if (action) action->setText(MenuTwoColumns::plainTitle(labels.value(QString::fromLatin1(row.key))));
  }
  // Must follow the loop, which has just set this item's title from the labels.
  if (QAction* shortcut = menuItem("_shortcutMenuItem")) shortcut->setText(QStringLiteral("Share..."));
  // Comes last because it works on the titles set above.
  MenuTwoColumns::format(menu_, QStringLiteral("[dev]"), addressImage_);
}

void UIZsiteController::popupMenu(QPoint globalPos) {
  if (closed_ || !menu_) return;
  menu_->popup(globalPos);
}

void UIZsiteController::menuWillOpen() {
  // Without a focused rollover there is nothing to redraw, and the tooltip is left as it is.
  if (!focus_) return;
  focus_ = nullptr;
  updateImage(nullptr);
  if (tooltipType_ != noSign) {
    tooltipType_ = noSign;
    updateTooltip(noSign, true);
  }
}

// Derives both items from isFavorite_, so exactly one of the pair is offered each time the menu
// opens.
void UIZsiteController::menuNeedsUpdate() {
  QAction* add = menuItem("_addFavoriteMenuItem");
  QAction* remove = menuItem("_rmFavoriteMenuItem");
  if (add) {
    add->setVisible(!isFavorite_);
    add->setEnabled(!isFavorite_);
  }
  if (remove) {
    remove->setVisible(isFavorite_);
    remove->setEnabled(isFavorite_);
  }
  addressView_->setSite(this);
}

void UIZsiteController::menuDidClose() {
  // The pointer may have moved while the menu was open, so the focus is worked out again, except
  // when close() is what shut the menu.
  if (!closed_) siteView_->updateFocus();
}

void UIZsiteController::onMenu(int tag) {
  if (closed_) return;
  for (const MenuRow& row : kMenu) {
    if (row.tag != tag) continue;
    if (row.event != 0) {
      // Stored before posting: the notification carries just this object, and the container reads
      // the event from it.
      lastMenuEvent_ = row.event;
      post(menuActionNotification);
      return;
    }
    break;
  }
  const auto swap = [this](const char* hide, const char* show) {
    if (QAction* a = menuItem(hide)) a->setVisible(false);
    if (QAction* a = menuItem(show)) a->setVisible(true);
  };
  switch (tag) {
    case 11:
      origFormat_ = true;
      // The original format ignores the screen's factor and uses a maximum of exactly 1. If the
      // maximum is 1 already, the range is left untouched.
      if (std::fabs(siteView_->maxScale() - 1) > 1e-12) siteView_->setScaleRangeWithMin(0.25, 0.5, 1.0);
      swap("_enterOrigMenuItem", "_leaveOrigMenuItem");
      break;
    case 12: {
      origFormat_ = false;
      swap("_leaveOrigMenuItem", "_enterOrigMenuItem");
      // The factor is asked for again, since the window may have moved to another screen
      // meanwhile. A factor of 1 needs no change, because the range in use already matches it.
      const double f = internal_screens().getScalingFactor(siteView_->screenId());
      if (std::fabs(f - 1) > 1e-12) siteView_->setScaleRangeWithMin(0.25 * f, 0.5 * f, f);
      break;
    }
    case 13:
      maskVisible_ = true;
      swap("_showMaskMenuItem", "_hideMaskMenuItem");
      // Redraws with the present focus, so a highlighted button stays highlighted when the mask is
      // switched.
      updateImage(focus_);
      break;
    case 14:
      maskVisible_ = false;
      swap("_hideMaskMenuItem", "_showMaskMenuItem");
      updateImage(focus_);
      break;
    default: break;
  }
}
