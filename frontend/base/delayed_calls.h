// Named single-shot calls on the main loop, aimed at one object: scheduling a
// name again replaces its pending call, and all of them can be cancelled at
// once. The timers are children of the owner, so none outlives it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QTimer;

class DelayedCalls {
 public:
  explicit DelayedCalls(QObject* owner) : owner_(owner) {}
  // Drops every pending call.
  ~DelayedCalls();
  DelayedCalls(const DelayedCalls&) = delete;
  DelayedCalls& operator=(const DelayedCalls&) = delete;

  // Runs `call` once after `ms` milliseconds (0: on the next pass of the
  // loop), replacing a pending call of the same name.
  void schedule(const QString& name, int ms, std::function<void()> call);
  // Drops the pending call of that name, if any.
  void cancel(const QString& name);
  // Drops every pending call.
  void cancelAll();
  bool isPending(const QString& name) const;

 private:
  struct Call {
    QPointer<QTimer> timer;  // gone when the owner went first
    std::function<void()> run;
  };
  QObject* owner_;
  std::map<QString, Call> calls_;
};
