// What a UI object asks of the controller that made it: the library and its
// handle, an event to report, a refused call's status, and an address picked
// in a list to open. The controller is the one host; the families below app/
// know it only through this.
#pragma once

#include <QString>
#include <cstdint>

struct ZprtApi;

class UIHost {
 public:
  virtual const ZprtApi& api() const = 0;
  virtual int32_t zprtHandle() const = 0;
  // Reports `id` now, or after the open turn.
  virtual bool reportEvent(int id) = 0;
  // Keeps a library status as the last error.
  virtual void updateError(int status) = 0;
  virtual void openSiteDirectly(const QString& address) = 0;

 protected:
  ~UIHost() = default;
};
