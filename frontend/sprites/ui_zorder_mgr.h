// Window levels and the back-to-front order within each level. Qt cannot
// place a window right below another, so the order is restored by raising
// the tracked windows of every level in turn.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

class QWindow;

class UIZOrderMgr {
 public:
  static constexpr int topmostLevel = 101;  // dialogs, forms, alerts
  static constexpr int pastilleLevel = 25;
  static constexpr int siteLevel = 24;

  // The one manager of the process, made on first use.
  static UIZOrderMgr& sharedInstance();

  // The level of a window (0 when never set).
  static int level(const QWidget* window);
  static void setLevel(QWidget* window, int level);

  // The tracked windows of the window's level, back to front; null for a
  // level that is not tracked.
  const std::vector<QPointer<QWidget>>* windowsByLevel(const QWidget* window) const;
  // Appends the window to its level's list; false when already there or untracked.
  bool add(QWidget* window);
  // Takes the window out of its list.
  void remove(QWidget* window);
  // For a window not yet visible: the first visible window after it in its
  // list, else for a site window the first visible pastille window; null for
  // a visible or untracked window.
  QWidget* windowAbove(const QWidget* window) const;
  // Fades the window in below its windowAbove, or at the front of its level.
  void show(QWidget* window);
  // Moves the window to the front of its list and, when visible, of its level.
  void raise(QWidget* window);
  // Raises the visible tracked windows back to front, the site level first
  // and the topmost windows (dialogs, alerts) after them; then the active
  // modal window and the visible menus and tooltips, which stay above all.
  // With the trace on, it waits for the X server to take the raises and
  // then traces "restacked".
  void restack();
  // The tracked window (of the site, pastille or topmost level) whose window
  // is `window`; null for any other.
  QWidget* tracked(const QWindow* window) const;

 private:
  std::vector<QPointer<QWidget>>* list(const QWidget* window);
  // Moves a tracked window to the end of its list, without raising anything.
  void toFront(QWidget* window);

  std::vector<QPointer<QWidget>> siteLevelWindows_;
  std::vector<QPointer<QWidget>> pastilleLevelWindows_;
  std::vector<QPointer<QWidget>> topmostWindows_;  // raised last, the last activated at the front
};
