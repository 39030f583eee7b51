// Posts the front-end's named notifications to their observers; windows and
// their owners use it.
#include "notification_center.h"

#include <algorithm>

NotificationCenter& NotificationCenter::sharedInstance() {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, std::function<void(QObject*)> handler) {
  if (!observer || name.isEmpty() || !handler) return;
  // The observer is kept twice: the raw pointer stays comparable for removeObserver, while the
  // QPointer turns null once the object is destroyed.
  entries_.push_back(Entry{nextId_++, observer, observer, name, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name) {
  std::erase_if(entries_, [&](const Entry& e) { return e.key == observer && (name.isEmpty() || e.name == name); });
}

void NotificationCenter::post(const QString& name, QObject* object) {
  std::erase_if(entries_, [](const Entry& e) { return e.observer.isNull(); });
  // Handlers may add or remove observers, which moves or erases entries, so the loop holds ids and
  // looks each one up again. Ids come from a counter that only rises, so one never points at a
  // later registration.
  std::vector<unsigned long long> ids;
  for (const Entry& e : entries_) {
    if (e.name == name) ids.push_back(e.id);
  }
  for (const unsigned long long id : ids) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end() || it->observer.isNull()) continue;  // removed by an earlier handler
    // Copied because the handler may remove its own entry, which would destroy the function while
    // it runs.
    const std::function<void(QObject*)> handler = it->handler;
    handler(object);
  }
}
