// Loads, starts and stops the library and its controller; the controller
// bridge calls it.
#include "zprt_module.h"

#include "zprt_api.h"
#include "zprt_controller.h"

namespace {
constexpr int32_t kStateUnknown = 102000001;  // the library could not be asked
}

bool ZprtModule::start() {
  if (!initLibrary()) return false;
  int32_t status = 200;
  int32_t handle = 0;
  if (!controller_.api().zprt_controller_start(&handle, &status)) {
    controller_.updateError(status);
    // A handle written by a failed start is not kept. The library stays initialised, so another
    // start skips that step.
    handle_ = 0;
    return false;
  }
  handle_ = handle;
  return true;
}

bool ZprtModule::stop() {
  // The controller stops before the library is finalised. Its handle is cleared at once, so if
  // finalising fails, a repeated stop goes straight to that step.
  if (handle_ != 0) {
    int32_t status = 200;
    if (!controller_.api().zprt_controller_stop(handle_, &status)) {
      controller_.updateError(status);
      return false;
    }
    handle_ = 0;
  }
  return finalizeLibrary();
}

// `which` must be 0 to 2: initLibrary reads cell 1, finalizeLibrary cell 2. If the state cannot be
// read, kStateUnknown is returned whichever was asked.
int32_t ZprtModule::stateCode(int which) const {
  int32_t cells[3] = {100000000, 101000001, kStateUnknown};
  if (!controller_.api().zprt_library_get_state(&cells[0], &cells[1], &cells[2])) return kStateUnknown;
  return cells[which];
}

bool ZprtModule::initLibrary() {
  // The flag makes a repeated call harmless and tells finalizeLibrary whether there is anything to
  // undo.
  if (initLibrary_) return true;
  if (!controller_.api().zprt_library_initialize(9, ZPRT_INTERFACE_VERSION)) {
    controller_.updateError(stateCode(1));
    return false;
  }
  initLibrary_ = true;
  return true;
}

bool ZprtModule::finalizeLibrary() {
  if (!initLibrary_) return true;
  int32_t bytes = 0, pools = 0, status = 200;
  controller_.api().zprt_library_get_unfreed_arguments(&bytes, &pools, &status);
  if (!controller_.api().zprt_library_finalize()) {
    controller_.updateError(stateCode(2));
    return false;
  }
  initLibrary_ = false;
  return true;
}
