// Tracks whether a turn of the library is open; the controller calls it
// around each sync enter and leave.
#include "controller_sync.h"

#include "zprt_api.h"
#include "zprt_controller.h"

bool ControllerSync::enter(int elapsedMs) {
  int32_t status = 200;
  if (!controller_.api().zprt_controller_sync_enter(controller_.zprtHandle(), elapsedMs, &status)) {
    controller_.updateError(status);
    return false;
  }
  entered_ = true;
  return true;
}

bool ControllerSync::leave(int* nextMs) {
  int32_t status = 200;
  int32_t next = -1;
  if (!controller_.api().zprt_controller_sync_leave(controller_.zprtHandle(), &next, &status)) {
    controller_.updateError(status);
    return false;
  }
  entered_ = false;
  *nextMs = next;
  return true;
}
