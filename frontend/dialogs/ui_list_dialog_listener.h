// What a site list's window asks of the object that owns it: the texts and
// items it shows, and the user's Open, Cancel and Clear. The window knows its
// owner only through this, so the owner's header stays out of the window's.
#pragma once

#include <QString>
#include <QStringList>

class UIListDialogListener {
 public:
  virtual const QStringList& list() const = 0;
  virtual QString stringTitle() const = 0;
  virtual QString stringClear() const = 0;
  virtual QString stringOpen() const = 0;
  virtual QString stringCancel() const = 0;
  // Whether the Cancel that follows Open waits for the next pass of the loop.
  virtual bool cancelAfterOpenWaits() const = 0;
  // The user opened `address` from the list.
  virtual void listOpened(const QString& address) = 0;
  virtual void listCancelled() = 0;
  // The user asked to empty the list (a list without Clear ignores it).
  virtual void listCleared() = 0;

 protected:
  ~UIListDialogListener() = default;
};
