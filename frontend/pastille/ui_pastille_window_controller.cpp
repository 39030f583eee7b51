// The pastille's window and menu; the pastille's UI object drives it.
#include "ui_pastille_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QUrl>

#include "external_url.h"
#include "fade_in_out.h"
#include "menu_two_columns.h"
#include "notification_center.h"
#include "sprite_window.h"
#include "tools.h"
#include "ui_favorites.h"
#include "ui_pastille_view.h"
#include "ui_recents.h"
#include "ui_zcontainer.h"
#include "ui_zorder_mgr.h"
#include "window_life.h"
#include "zp_screen_mgr.h"

namespace {

// Carries out the open, show, hide and close commands on the pastille's window, and turns menu
// choices, double clicks and finished drags into events for the handler. kMenu drives the menu:
// windowDidLoad() builds one action per row, updateLabels() sets the texts and onMenu() maps a tag
// back to its event. Loading happens once, at the first open or show command. Closing is final:
// closed_ then turns away further window commands, menu choices and moves.
UIPastilleWindowController* g_current = nullptr;

// One menu row. Tag 0 makes a separator; event 0 means that onMenu() has nothing to report for it.
// The outlet is both the action's object name and its key in items_.
struct MenuRow {
  const char* outlet;
  int tag;
  const char* key;  // label key; null for separators and fixed titles
  int event;
  bool shown;
};
// Rows stand in display order. Hidden rows get actions too, so menuItem() finds them as well. Tags
// other than 0 must stay unique, since onMenu() stops at the first match.
constexpr MenuRow kMenu[] = {
    {"_openZivaronSiteItem", 1, "openZivaronSite", ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE, true},
    {"_separatorItem1", 0, nullptr, 0, true},
    {"_recentlyVisitedItem", 21, "recentlyVisited", ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED, true},
    {"_favoritesItem", 22, "favorites", ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES, true},
    {"_separatorItem2", 0, nullptr, 0, true},
    {"_showAllItem", 31, "showAll", ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL, false},
    {"_hideAllItem", 32, "hideAll", ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL, false},
    {"_closeAllItem", 33, "closeAll", ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL, false},
    {"_separatorItem3", 0, nullptr, 0, false},
    {"_optionsItem", 41, "options", ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS, true},
    {"_separatorItem4", 0, nullptr, 0, false},
    {"_helpWebItem", 51, nullptr, 0, false},
    {"_checkVersionItem", 52, nullptr, 0, false},
    {"_separatorItem5", 0, nullptr, 0, false},
    // This desktop has no application menu to hold About: the pastille's does.
    {"_helpItem", 61, "help", ZPRT_UI_PASTILLE_EVENT_SELECT_HELP, true},
    {"_separatorItem6", 0, nullptr, 0, true},
    {"_exitItem", 71, "exit", ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT, true},
};

}  // namespace

// The order must match the label record: key i is paired with labels[i], so index 7 is the help
// text. Each key must also match a key in kMenu, or its label reaches no entry.
const char* const UIPastilleWindowController::labelKeys[labelCount] = {
    "openZivaronSite", "recentlyVisited", "favorites", "showAll", "hideAll", "closeAll", "options", "help", "exit"};

UIPastilleWindowController* UIPastilleWindowController::create() {
  auto* window = new SpriteWindow;
  return new UIPastilleWindowController(window);
}

UIPastilleWindowController* UIPastilleWindowController::current() { return g_current; }

UIPastilleWindowController::UIPastilleWindowController(SpriteWindow* window) : SpriteWindowController(window) {
  g_current = this;
  window->setObjectName(QStringLiteral("UIPastilleWindowController"));
  sprite_ = new UIPastilleView(window, this);
  // The lists tell whether they hold an entry; the menu enables their items
  // by it. The state is a property of the posting list object.
  auto& center = NotificationCenter::sharedInstance();
  center.addObserver(this, QString::fromLatin1(UIRecents::updateMenuNotification), [this](QObject* sender) {
    if (sender != nullptr) setRecentsMenuItemActive(sender->property("recents").toBool());
  });
  center.addObserver(this, QString::fromLatin1(UIFavorites::updateMenuNotification), [this](QObject* sender) {
    if (sender != nullptr) setFavoritesMenuItemActive(sender->property("favorites").toBool());
  });
}

UIPastilleWindowController::~UIPastilleWindowController() {
  // The observers capture this, so they are removed before the object goes.
  NotificationCenter::sharedInstance().removeObserver(this);
  // A controller made later may have taken g_current over; its pointer is then left alone.
  if (g_current == this) g_current = nullptr;
  // The menu has no parent widget to delete it. After the close command menu_ is already null.
  if (menu_) menu_->deleteLater();
}

void UIPastilleWindowController::windowDidLoad() {
  // Both callers test this flag, so the menu is built and the window joins the z-order once.
  loaded_ = true;
  UIZOrderMgr::setLevel(window(), UIZOrderMgr::pastilleLevel);
  UIZOrderMgr::sharedInstance().add(window());
  menu_ = new QMenu;
  menu_->setObjectName(QStringLiteral("_menu"));
  for (const MenuRow& row : kMenu) {
    QAction* action = row.tag == 0 ? menu_->addSeparator() : menu_->addAction(QString());
    action->setObjectName(QString::fromLatin1(row.outlet));
    action->setVisible(row.shown);
    if (row.tag != 0) {
      const int tag = row.tag;
      QObject::connect(action, &QAction::triggered, this, [this, tag] { onMenu(tag); });
    }
    items_.insert(QString::fromLatin1(row.outlet), action);
  }
  QObject::connect(menu_, &QMenu::aboutToShow, this, [this] {
    // Measured when it opens, as measuring loads the fonts.
    if (menuWidthStale_) MenuTwoColumns::format(menu_, QStringLiteral("[web]"));
    menuWidthStale_ = false;
    menuWillOpen();
  });
  // Labels that came before loading were only stored in labels_, as there was no menu to write to;
  // they are applied here.
  updateLabels();
  menuWillOpen();
}

QAction* UIPastilleWindowController::menuItem(const char* outlet) const {
  return items_.value(QString::fromLatin1(outlet));
}

void UIPastilleWindowController::onCommandUpdateLanguage(const labels9_record& record) {
  // Each record replaces the whole set of labels.
  labels_.clear();
  for (int i = 0; i < labelCount; ++i) {
    labels_.insert(QString::fromLatin1(labelKeys[i]), Tools::stringFromUpilBuffer(&record.labels[i]));
  }
  updateLabels();
}

void UIPastilleWindowController::updateLabels() {
  if (!menu_) return;
  for (const MenuRow& row : kMenu) {
    // Separators and web entries have no key. An entry whose label has not arrived keeps its
    // present text, which is blank after loading.
    if (row.key == nullptr || !labels_.contains(QString::fromLatin1(row.key))) continue;
    if (QAction* a = menuItem(row.outlet)) {
      a->setText(MenuTwoColumns::plainTitle(labels_.value(QString::fromLatin1(row.key))));
    }
  }
  if (QAction* a = menuItem("_helpWebItem")) a->setText(QStringLiteral("Help...\t[web]"));
  if (QAction* a = menuItem("_checkVersionItem")) a->setText(QStringLiteral("Check latest version...\t[web]"));
  menuWidthStale_ = true;
}

void UIPastilleWindowController::onCommandUpdateImage(const image_record& record) {
  if (closed_) return;
  const QImage image = Tools::imageFromBitmapData(&record.image);
  // An image that cannot be made leaves the present picture in place.
  if (image.isNull()) return;
  // The anchor is the picture's centre; dividing by 2.0 keeps the half point of odd sizes, so a
  // width of 65 gives 32.5.
  sprite_->setSprite(image, QPointF(image.width() / 2.0, image.height() / 2.0), true);
}

void UIPastilleWindowController::onCommandOpen(const pastille_open_record& record) {
  if (closed_) return;
  const QPointF target = ZPScreenMgr::sharedInstance().openingPoint(
      record.position_mode, ZPPlace{record.screen_id, record.desktop_id, record.x, record.y});
  // The open and show commands may come in either order; whichever is first loads the window.
  if (!loaded_) windowDidLoad();
  sprite_->openAt(target);
}

void UIPastilleWindowController::onCommandShow() {
  if (closed_) return;
  if (!loaded_) windowDidLoad();
  shown_ = true;
  UIZOrderMgr::sharedInstance().show(window());
}

void UIPastilleWindowController::onCommandHide() {
  if (closed_) return;
  shown_ = false;
  window()->hide();
}

void UIPastilleWindowController::onCommandClose() {
  if (closed_) return;
  // Set before anything is torn down, so a menu choice or move that arrives during the steps below
  // is refused.
  closed_ = true;
  shown_ = false;
  if (menu_) {
    menu_->close();
    menu_->deleteLater();
    // deleteLater() leaves the menu alive until the event loop runs; clearing the pointer now
    // makes popupMenu() and updateLabels() do nothing from here on.
    menu_ = nullptr;
  }
  // The view's handlers test this pointer, so it is cleared before the window is let go.
  sprite_->detachController();
  UIZOrderMgr::sharedInstance().remove(window());
  window()->hide();
  // Kept last: the controller goes with the window, so no member is used after this call.
  WindowLife::release(window());
}

void UIPastilleWindowController::menuWillOpen() {
  if (QAction* a = menuItem("_recentlyVisitedItem")) a->setEnabled(recentsMenuItemActive_);
  if (QAction* a = menuItem("_favoritesItem")) a->setEnabled(favoritesMenuItemActive_);
  if (QAction* a = menuItem("_optionsItem")) a->setEnabled(true);
}

void UIPastilleWindowController::popupMenu(QPoint globalPos) {
  if (!closed_ && menu_) menu_->popup(globalPos);
}

void UIPastilleWindowController::notifyEvent(int event) {
  window()->activateWindow();
  // Stored before the post, since observers get this controller as the sender and can read
  // lastEvent() from it. The handler is called after them.
  lastEvent_ = event;
  NotificationCenter::sharedInstance().post(QString::fromLatin1(menuActionNotification), this);
  if (eventHandler_) eventHandler_(event);
}

void UIPastilleWindowController::onMenu(int tag) {
  if (closed_) return;
  // The web entries open a page and report no event.
  if (tag == 51 || tag == 52) {
    ExternalUrl::openExternalUrl(QUrl(QString::fromLatin1(tag == 51 ? helpUrl : versionUrl)));
    return;
  }
  for (const MenuRow& row : kMenu) {
    if (row.tag == tag && row.event != 0) {
      notifyEvent(row.event);
      return;
    }
  }
}

bool UIPastilleWindowController::hasVisibleSite() const {
  // Without a container no site counts as visible, so a double click then asks for show all.
  const UIZcontainer* container = UIZcontainer::current();
  return container != nullptr && container->hasVisibleSite();
}

void UIPastilleWindowController::handleDoubleClick(QPointF) {
  if (closed_) return;
  // Read before the event goes out, as handling it may change what is shown. With a site visible,
  // hide all is sent and lastShow_ becomes false.
  const bool visible = hasVisibleSite();
  notifyEvent(visible ? ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL : ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL);
  lastShow_ = !visible;
  // Looked up only after notifyEvent(), whose observers and handler run other code first.
  UIZcontainer* container = UIZcontainer::current();
  if (container != nullptr && current() == this) container->pastilleDidDoubleClick(lastShow_);
}

void UIPastilleWindowController::pastilleDidMove(QPointF restingPlace) {
  // A move reported while hidden would be refused, and fatally.
  if (closed_ || !shown_ || !window()->isVisible()) return;
  // Stored before the call, as the event carries only its number and the place is read through
  // lastMove().
  lastMove_ = restingPlace;
  if (eventHandler_) eventHandler_(ZPRT_UI_PASTILLE_EVENT_MOVED);
}
