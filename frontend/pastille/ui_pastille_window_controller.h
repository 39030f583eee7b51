// The pastille's window and its menu: opening sites, the lists, options and
// quitting; a double click shows or hides every site window.
#pragma once

#include <QImage>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <functional>

#include "sprite_window_controller.h"
#include "zprt.h"

class QAction;

class UIPastilleView;

class UIPastilleWindowController : public SpriteWindowController {
 public:
  static constexpr const char* menuActionNotification = "UIPastilleMenuActionNotification";
  static constexpr int labelCount = 9;
  static const char* const labelKeys[labelCount];
  // The maker's pages behind the hidden web entries.
  static constexpr const char* helpUrl = "https://downloads.zivaron.example/en/linux/alpha1.5.8/access.html#instructions";
  static constexpr const char* versionUrl = "https://downloads.zivaron.example/en/linux/alpha1.5.8/access.html#status";

  // A hidden window; loaded at the open command.
  static UIPastilleWindowController* create();
  // The pastille's window controller while one exists.
  static UIPastilleWindowController* current();
  ~UIPastilleWindowController() override;

  void onCommandUpdateLanguage(const labels9_record& record);
  void onCommandUpdateImage(const image_record& record);
  void onCommandOpen(const pastille_open_record& record);
  void onCommandShow();
  // At once, without a fade.
  void onCommandHide();
  // Out of the z-order; the window is let go, the controller with it.
  void onCommandClose();

  void onMenu(int tag);
  void menuWillOpen();
  void popupMenu(QPoint globalPos);
  // Some site window is shown.
  bool hasVisibleSite() const;
  // Hide all when a site is shown, else show all; then tells the pop-ups.
  void handleDoubleClick(QPointF relativeToCentre);
  // The end of a drag at `restingPlace`: reported only while shown.
  void pastilleDidMove(QPointF restingPlace);

  // The list entries follow whether their lists hold anything.
  void setRecentsMenuItemActive(bool active) { recentsMenuItemActive_ = active; }
  void setFavoritesMenuItemActive(bool active) { favoritesMenuItemActive_ = active; }

  // What the notifications carry: the chosen event, the double click's
  // "show", and the place of the last move.
  int lastEvent() const { return lastEvent_; }
  bool lastShow() const { return lastShow_; }
  QPointF lastMove() const { return lastMove_; }
  // Called with each chosen event and each finished move (the pastille).
  void setEventHandler(std::function<void(int event)> handler) { eventHandler_ = std::move(handler); }

  UIPastilleView* view() const { return sprite_; }
  QMenu* menu() const { return menu_; }
  QAction* menuItem(const char* outlet) const;
  bool isShown() const { return shown_; }

 private:
  explicit UIPastilleWindowController(SpriteWindow* window);
  void windowDidLoad();
  void updateLabels();
  void notifyEvent(int event);

  QMap<QString, QString> labels_;
  UIPastilleView* sprite_ = nullptr;
  QPointer<QMenu> menu_;
  bool menuWidthStale_ = false;  // labels changed since the menu was last measured
  QMap<QString, QAction*> items_;
  bool recentsMenuItemActive_ = false;
  bool favoritesMenuItemActive_ = false;
  bool loaded_ = false;
  bool shown_ = false;
  bool closed_ = false;
  int lastEvent_ = 0;
  bool lastShow_ = false;
  QPointF lastMove_;
  std::function<void(int)> eventHandler_;
};
