// Tells when the keyboard's modifiers may have changed; the sites' container
// watches it.
#include "modifier_watch.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <cstdlib>
#include <utility>

#ifdef ZPRT_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kStateNotify = 2;  // the keyboard extension's event carrying its modifiers

#ifdef ZPRT_HAVE_XCB
int internal_keyboard_event_base() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return -1;
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "XKEYBOARD";
  xcb_query_extension_reply_t* reply =
      xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr);
  const int base = reply != nullptr && reply->present ? reply->first_event : -1;
  std::free(reply);
  return base;
}
#else
int internal_keyboard_event_base() { return -1; }
#endif

}  // namespace

ModifierWatch::ModifierWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

ModifierWatch::~ModifierWatch() { stop(); }

void ModifierWatch::start() {
  if (running_ || QCoreApplication::instance() == nullptr) return;
  if (!lookedUp_) {
    keyboardEventBase_ = internal_keyboard_event_base();
    lookedUp_ = true;
  }
  running_ = true;
  QCoreApplication::instance()->installEventFilter(this);
  if (global()) QCoreApplication::instance()->installNativeEventFilter(this);
}

void ModifierWatch::stop() {
  if (!running_) return;
  running_ = false;
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::instance()->removeEventFilter(this);
  QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ModifierWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) mayHaveChanged();
  }
  return QObject::eventFilter(watched, event);
}

bool ModifierWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!running_ || !global() || message == nullptr || eventType != "xcb_generic_event_t") return false;
  // Every event starts with its code (the top bit marks a sent one); the
  // keyboard extension puts its own event kind in the next byte.
  const auto* bytes = static_cast<const unsigned char*>(message);
  if ((bytes[0] & 0x7f) == keyboardEventBase_ && bytes[1] == kStateNotify) mayHaveChanged();
  return false;
}

void ModifierWatch::mayHaveChanged() {
  // After the event that told it, so that Qt has taken the new state in first.
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        if (running_ && changed_) changed_();
      },
      Qt::QueuedConnection);
}
