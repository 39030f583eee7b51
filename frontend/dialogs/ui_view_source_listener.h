// What the source view's window asks of the object that owns it: the texts
// it shows, and the user's close. The window knows its owner only through
// this, so the owner's header stays out of the window's.
#pragma once

#include <QString>

class UIViewSourceListener {
 public:
  virtual QString stringTitle() const = 0;
  virtual QString stringAddressTitle() const = 0;
  virtual QString stringAddress() const = 0;
  virtual QString stringFilenameTitle() const = 0;
  virtual QString stringFilename() const = 0;
  virtual QString stringLine() const = 0;
  virtual QString stringColumn() const = 0;
  virtual QString stringSource() const = 0;
  // The user closed the window (its close button, Escape, the system menu).
  virtual void viewSourceClosed() = 0;

 protected:
  ~UIViewSourceListener() = default;
};
