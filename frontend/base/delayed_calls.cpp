// Named single-shot calls on the main loop; views and controllers schedule
// and cancel them.
#include "delayed_calls.h"

#include <QTimer>

DelayedCalls::~DelayedCalls() {
  for (auto& entry : calls_) delete entry.second.timer.data();
}

void DelayedCalls::schedule(const QString& name, int ms, std::function<void()> call) {
  Call& c = calls_[name];
  if (!c.timer) {
    c.timer = new QTimer(owner_);
    c.timer->setSingleShot(true);
    c.timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(c.timer, &QTimer::timeout, owner_, [this, name] {
      // A copy: the call may schedule its own name again.
      const std::function<void()> run = calls_[name].run;
      if (run) run();
    });
  }
  c.run = std::move(call);
  c.timer->start(ms < 0 ? 0 : ms);
}

void DelayedCalls::cancel(const QString& name) {
  const auto it = calls_.find(name);
  if (it != calls_.end() && it->second.timer) it->second.timer->stop();
}

void DelayedCalls::cancelAll() {
  for (auto& entry : calls_) {
    if (entry.second.timer) entry.second.timer->stop();
  }
}

bool DelayedCalls::isPending(const QString& name) const {
  const auto it = calls_.find(name);
  return it != calls_.end() && it->second.timer && it->second.timer->isActive();
}
