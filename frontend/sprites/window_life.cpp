// Keeps a released window alive until its fades and glides end; the window
// controllers and animations call it.
#include "window_life.h"

#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* internal_holds = "zprtWindowHolds";
constexpr const char* internal_released = "zprtWindowReleased";

}  // namespace

int WindowLife::holds(const QWidget* window) { return window ? window->property(internal_holds).toInt() : 0; }

void WindowLife::hold(QWidget* window) {
  if (window) window->setProperty(internal_holds, holds(window) + 1);
}

void WindowLife::unhold(QWidget* window) {
  if (!window) return;
  const int left = holds(window) - 1;
  window->setProperty(internal_holds, left > 0 ? left : 0);
  if (left <= 0 && window->property(internal_released).toBool()) window->deleteLater();
}

void WindowLife::release(QWidget* window) {
  if (!window) return;
  window->setProperty(internal_released, true);
  if (holds(window) == 0) window->deleteLater();
}
