// Termination signals turned into calls on the main loop: the handler only
// writes the signal number into a pipe that a socket notifier reads.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class SignalPipe : public QObject {
 public:
  // Catches SIGTERM, SIGINT and SIGHUP for the life of the object.
  explicit SignalPipe(std::function<void(int signo)> onSignal);
  ~SignalPipe() override;
  bool isValid() const { return notifier_ != nullptr; }

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};
