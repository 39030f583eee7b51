// Window levels and back-to-front order; every window of the player is
// shown through it.
#include "ui_zorder_mgr.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#ifdef ZPRT_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

#include "fade_in_out.h"
#include "trace.h"

namespace {

constexpr const char* internal_level = "zprtWindowLevel";

// Waits until the X server has handled every request sent so far.
void internal_sync_with_server() {
#ifdef ZPRT_HAVE_XCB
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
}

}  // namespace

UIZOrderMgr& UIZOrderMgr::sharedInstance() {
  static UIZOrderMgr manager;
  static bool watching = false;
  if (!watching && qApp != nullptr) {
    watching = true;
    // A window activated by any route (a click, the window manager's list,
    // the keyboard) comes to the front of its level, whichever level; a
    // window manager also raises it above the other levels, so the order is
    // put back once the activation is through.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focus) {
      QWidget* window = focus ? manager.tracked(focus) : nullptr;
      if (window == nullptr) return;
      // Named, so that a reader can tell this activation from an earlier one reported late.
      Trace::line(QStringLiteral("activated 0x%1").arg(window->winId(), 0, 16));
      manager.toFront(window);
      QTimer::singleShot(0, qApp, [] { manager.restack(); });
    });
  }
  return manager;
}

int UIZOrderMgr::level(const QWidget* window) { return window ? window->property(internal_level).toInt() : 0; }

void UIZOrderMgr::setLevel(QWidget* window, int level) {
  if (!window) return;
  window->setProperty(internal_level, level);
  // Dialogs and alerts stay above the floating windows, which every
  // restack raises: they are raised after them.
  std::vector<QPointer<QWidget>>& topmost = sharedInstance().topmostWindows_;
  std::erase_if(topmost, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
  if (level == topmostLevel) topmost.push_back(window);
}

const std::vector<QPointer<QWidget>>* UIZOrderMgr::windowsByLevel(const QWidget* window) const {
  switch (level(window)) {
    case siteLevel: return &siteLevelWindows_;
    case pastilleLevel: return &pastilleLevelWindows_;
    default: return nullptr;
  }
}

std::vector<QPointer<QWidget>>* UIZOrderMgr::list(const QWidget* window) {
  return const_cast<std::vector<QPointer<QWidget>>*>(windowsByLevel(window));
}

bool UIZOrderMgr::add(QWidget* window) {
  std::vector<QPointer<QWidget>>* l = list(window);
  if (!l) return false;
  std::erase_if(*l, [](const QPointer<QWidget>& w) { return w.isNull(); });
  if (std::find(l->begin(), l->end(), window) != l->end()) return false;
  l->push_back(window);
  return true;
}

void UIZOrderMgr::remove(QWidget* window) {
  for (auto* l : {&siteLevelWindows_, &pastilleLevelWindows_}) {
    std::erase_if(*l, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
  }
}

QWidget* UIZOrderMgr::windowAbove(const QWidget* window) const {
  const std::vector<QPointer<QWidget>>* l = windowsByLevel(window);
  if (!l || window->isVisible()) return nullptr;
  auto it = std::find(l->begin(), l->end(), window);
  if (it == l->end()) return nullptr;
  for (++it; it != l->end(); ++it) {
    if (*it && (*it)->isVisible()) return *it;
  }
  if (level(window) == siteLevel) {
    for (const QPointer<QWidget>& w : pastilleLevelWindows_) {
      if (w && w->isVisible()) return w;
    }
  }
  return nullptr;
}

void UIZOrderMgr::show(QWidget* window) {
  if (!window) return;
  FadeInOut::fadeWindowIn(window);
  if (list(window)) restack();
}

void UIZOrderMgr::toFront(QWidget* window) {
  std::vector<QPointer<QWidget>>* l = level(window) == topmostLevel ? &topmostWindows_ : list(window);
  if (!l) return;
  const auto it = std::find(l->begin(), l->end(), window);
  if (it != l->end() && it + 1 != l->end()) {
    l->erase(it);
    l->push_back(window);
  }
}

void UIZOrderMgr::raise(QWidget* window) {
  if (!list(window)) return;
  toFront(window);
  if (window->isVisible()) restack();
}

QWidget* UIZOrderMgr::tracked(const QWindow* window) const {
  for (const auto* l : {&siteLevelWindows_, &pastilleLevelWindows_, &topmostWindows_}) {
    for (const QPointer<QWidget>& w : *l) {
      if (w && w->windowHandle() == window) return w;
    }
  }
  return nullptr;
}

void UIZOrderMgr::restack() {
  // Back to front, the site level below the pastille level, the topmost level last.
  for (auto* l : {&siteLevelWindows_, &pastilleLevelWindows_, &topmostWindows_}) {
    for (const QPointer<QWidget>& w : *l) {
      if (w && w->isVisible()) w->raise();
    }
  }
  // A modal alert, then the menus and tooltips open now: without a window
  // manager they are plain windows of the server, which the raises above
  // would leave beneath the player's windows.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) modal->raise();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if ((type == Qt::Popup || type == Qt::ToolTip) && w->isVisible()) w->raise();
  }
  // For the end-to-end test: once the server has taken the raises, the
  // order it reads is the player's.
  if (Trace::enabled()) {
    internal_sync_with_server();
    Trace::line(QStringLiteral("restacked"));
  }
}
