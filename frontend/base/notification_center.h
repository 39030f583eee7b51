// The front-end's notifications between windows and their owners, by name as
// spelled ("ZPScreenChangeNotification", "UIPastilleDidWShowNotification", ...).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class NotificationCenter {
 public:
  // The one centre of the process, made on first use.
  static NotificationCenter& sharedInstance();

  // Calls `handler` with the posted object each time `name` is posted, until
  // removeObserver or until `observer` is destroyed.
  void addObserver(QObject* observer, const QString& name, std::function<void(QObject*)> handler);
  // Stops the observer's handlers for `name`, or all of them for an empty name.
  void removeObserver(QObject* observer, const QString& name = QString());
  // Runs the handlers registered for `name`, oldest first. Handlers added or
  // removed while it runs take effect for the next post.
  void post(const QString& name, QObject* object);

 private:
  struct Entry {
    unsigned long long id;
    QObject* key;  // compared only; `observer` tells whether it is alive
    QPointer<QObject> observer;
    QString name;
    std::function<void(QObject*)> handler;
  };
  std::vector<Entry> entries_;
  unsigned long long nextId_ = 1;
};
