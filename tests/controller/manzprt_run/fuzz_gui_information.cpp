// GUI records from the bytes through the run event and then change events:
// any status, never a crash, a read past the arrays or a leak. A cold input
// (fuzz_controller_setup.h) ends by landing the library under its controller.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctxlib/ctxlib.h"
#include "fuzz_controller_setup.h"
#include "zprt_interface.h"

namespace {

// One input in this many runs cold (fuzz_controller_setup.h).
constexpr uint32_t cold_share = 64;

struct internal_reader {
  const uint8_t* data;
  size_t size;
  int32_t next() {
    int32_t v = 0;
    if (size >= 4) {
      std::memcpy(&v, data, 4);
      data += 4;
      size -= 4;
    }
    return v;
  }
  // A value near the accepted ones most of the time.
  int32_t near(int32_t base, int32_t span) {
    const int32_t v = next();
    return (v & 3) == 0 ? v : base + (v >> 2) % span;
  }
};

// A controller that a failed turn left behind cannot be stopped: freed as
// the library's landing would free it.
void internal_drop(int32_t handle) {
  if (!ctxlib_context_acquire(handle)) return;
  manzprt_object_destroy(ctxlib_context_get_object_ref(handle));
  ctxlib_context_destroy(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_controller_setup("zprt-fuzz-gui");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool cold = fuzz_controller_is_cold(data, size, cold_share);
  if (cold) fuzz_controller_go_cold();
  internal_reader in{data, size};
  int32_t handle = 0, status = 0, delay = 0;
  if (!zprt_controller_start(&handle, &status)) std::abort();
  display_record displays[16];
  int32_t languages[8];
  for (int turn = 0; turn < 3 && in.size > 0; ++turn) {
    if (!zprt_controller_sync_enter(handle, turn == 0 ? -1 : 10, &status)) break;
    for (auto& d : displays) d = {in.next(), in.next(), 100, in.near(500, 2000)};
    for (auto& l : languages) l = in.near(3006000, 4);
    const int32_t flags = in.next();
    gui_information_record r{turn == 0 ? ZPRT_CONTROLLER_EVENT_RUN : ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE,
                             in.near(3001000, 3),
                             in.near(0, 12),
                             (flags & 1) != 0 ? nullptr : displays,
                             in.near(0, 3),
                             in.near(3003000, 12),
                             in.near(3003000, 12),
                             in.near(3004000, 4),
                             in.near(3002000, 4),
                             in.near(3005000, 3),
                             in.near(0, 5),
                             (flags & 2) != 0 ? nullptr : languages,
                             in.near(3006000, 4),
                             in.near(0, 2)};
    // Counts past the arrays are refused before anything is read.
    if (r.display_count > 16) r.display_count = 11;
    if (r.language_count > 8) r.language_count = 4;
    const int ok = turn == 0 ? zprt_controller_event_run_report(handle, &r, &status)
                             : zprt_controller_event_gui_information_change_report(handle, &r, &status);
    if (!ok) break;
    int32_t pending = 0, kind = 0;
    if (!zprt_controller_get_next_command(handle, &pending, &kind, &status) || pending != 0) break;
    if (!zprt_controller_sync_leave(handle, &delay, &status)) break;
  }
  if (cold) {
    fuzz_controller_land_and_take_off();
  } else if (!zprt_controller_stop(handle, &status)) {
    internal_drop(handle);
  }
  return 0;
}
