// Tells when the keyboard's modifiers may have changed, without polling: from
// the application's Shift key events, which only the focused window gets, and
// on X11 from the keyboard extension's state notifications, which Qt selects
// and the server sends to every client whatever window has the focus.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class ModifierWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  // `changed` is called from the event loop, once for a burst of events.
  explicit ModifierWatch(std::function<void()> changed);
  ~ModifierWatch() override;

  // Watches until stop(); the first start looks up the keyboard extension.
  void start();
  void stop();
  bool running() const { return running_; }
  // True when changes made while another program has the focus are told too.
  bool global() const { return keyboardEventBase_ >= 0; }
  // The keyboard extension's first event code (tests stand in for the server).
  void setKeyboardEventBase(int base) {
    keyboardEventBase_ = base;
    lookedUp_ = true;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void mayHaveChanged();

  std::function<void()> changed_;
  int keyboardEventBase_ = -1;
  bool lookedUp_ = false;
  bool running_ = false;
  bool pending_ = false;
};
