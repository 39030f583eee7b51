// Address texts in any bytes, in the string encoding the input picks,
// through the open-address dialog's OK and input text, leap-to links and
// addresses opened directly, with cancels and shows between them. Every
// event must either succeed or be refused with one of its own codes (never an
// internal failure), every command it queues must pop, and no argument pool
// may be left. A cold input (fuzz_controller_setup.h) ends by landing the
// library under its controller.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../interface_kit/zprt_kit_pop.h"
#include "../manzprt_run/fuzz_controller_setup.h"
#include "ctxlib/ctxlib.h"
#include "pending_sites.h"
#include "zprt_interface.h"

namespace {

// One input in this many runs cold (fuzz_controller_setup.h).
constexpr uint32_t cold_share = 32;

void internal_check(bool ok, int line, int32_t status) {
  if (ok) return;
  fprintf(stderr, "check failed at line %d, status %d\n", line, status);
  abort();
}
#define check(ok, status) internal_check((ok), __LINE__, (status))

// The dialogs and site windows are the built ones; sites never reach the
// network. Set after every takeoff, as a landing forgets the sites' stand-in.
void internal_set_areas() {
  if (taskmanager_test_set_interface(gen_type_address_lookup, &pending_sites::table) != 1 ||
      taskmanager_test_set_interface(gen_type_slide, &pending_sites::table) != 1) {
    abort();
  }
  for (int a = 0; a < manzprt_area_count; ++a) {
    const auto area = static_cast<manzprt_area>(a);
    const bool built = area == manzprt_area_access || area == manzprt_area_error || area == manzprt_area_zsites;
    manzprt_test_set_area_module(area, built ? nullptr : manzprt_get_stub_module(area));
  }
}

// Pops every pending command, each of which must succeed, and frees its pool.
void internal_drain(int32_t h) {
  for (int guard = 0; guard < 400; ++guard) {
    int32_t pending = 0, kind = 0, status = 0;
    check(zprt_controller_get_next_command(h, &pending, &kind, &status) == 1, status);
    if (pending != 1) break;
    int32_t pool = 0;
    status = zprt_kit_pop(h, kind, &pool);
    check(status == 200, status);
    if (pool != 0) check(zprt_library_free_allocated_arguments(pool) == 1, pool);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_controller_setup("zprt-fuzz-access");
  internal_set_areas();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool cold = fuzz_controller_is_cold(data, size, cold_share);
  if (cold) fuzz_controller_go_cold();
  fuzz_controller_reader in{data, size};
  int32_t h = 0, status = 0, delay = 0;
  check(zprt_controller_start(&h, &status) == 1, status);
  const int32_t encoding = 3002000 + in.byte() % 3;
  zprt_controller_sync_enter(h, -1, &status);
  display_record display{800, 600, 100, 1000};
  const int32_t languages[] = {3006000};
  const gui_information_record gui{
      ZPRT_CONTROLLER_EVENT_RUN, 3001000, 1, &display, 1, 3003007, 3003007, 3004002, encoding, 3005000, 1, languages,
      3006000, 1};
  check(zprt_controller_event_run_report(h, &gui, &status) == 1, status);
  internal_drain(h);
  check(zprt_controller_sync_leave(h, &delay, &status) == 1, status);

  std::vector<uint8_t> text;
  for (int steps = 0; !in.done() && steps < 24; ++steps) {
    const uint8_t op = in.byte() % 6;
    // Mostly short texts; now and then one around the leap-to limit.
    size_t length = in.byte();
    if (length == 255) length = 2040 + in.byte() % 16 * 4;
    text.assign(length, 0);
    for (size_t i = 0; i < length; ++i) text[i] = i < 64 ? in.byte() : static_cast<uint8_t>('a' + i % 26);
    // UTF-16 needs an even byte count; the refusal of an odd one is the interface's.
    if (encoding != 3002000 && text.size() % 2 == 1) text.push_back(0);
    check(zprt_controller_sync_enter(h, 10, &status) == 1, status);
    const address_text_record record{0, {static_cast<uint32_t>(text.size()), text.data()}};
    int32_t base = 0;
    switch (op) {
      case 0: {
        address_text_record r = record;
        r.kind = ZPRT_UI_ACCESS_EVENT_OK;
        zprt_ui_access_event_ok_report(h, &r, &status);
        base = 403101;
        break;
      }
      case 1: {
        address_text_record r = record;
        r.kind = ZPRT_UI_ACCESS_EVENT_INPUT_TEXT;
        zprt_ui_access_event_input_text_report(h, &r, &status);
        base = 403103;
        break;
      }
      case 2: {
        address_text_record r = record;
        r.kind = ZPRT_CONTROLLER_EVENT_OPEN_LTZ;
        zprt_controller_event_open_ltz_report(h, &r, &status);
        base = 201103;
        break;
      }
      case 3: {
        address_text_record r = record;
        r.kind = ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY;
        zprt_controller_event_open_zivaron_address_directly_report(h, &r, &status);
        base = 201104;
        break;
      }
      case 4: {
        const message_record r{ZPRT_UI_ACCESS_EVENT_CANCEL};
        zprt_ui_access_event_cancel_report(h, &r, &status);
        base = 403102;
        break;
      }
      default: {
        // The pastille's open-a-site entry.
        if (ctxlib_context_acquire(h)) {
          manzprt_push(ctxlib_context_get_object_ref(h), 2201010, 0);
          ctxlib_context_release(h);
        }
        const message_record r{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
        zprt_controller_event_interactive_state_timeout_report(h, &r, &status);
        base = 201102;
        break;
      }
    }
    if (status != 200) {
      // Refused: not visible (009) or a text the encoding cannot carry (the
      // interface's own codes, below 200). A text the dialog cannot keep is
      // told to the user, never refused.
      const int32_t result = status - base * 1000;
      check(status / 1000 == base && (result == 9 || result < 200), status);
      const message_record r{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
      check(zprt_controller_event_interactive_state_timeout_report(h, &r, &status) == 1, status);
    }
    internal_drain(h);
    check(zprt_controller_sync_leave(h, &delay, &status) == 1, status);
  }
  int32_t bytes = 0, pools = 0;
  check(zprt_library_get_unfreed_arguments(&bytes, &pools, &status) == 1 && pools == 0, pools);
  if (cold) {
    fuzz_controller_land_and_take_off();
    internal_set_areas();
  } else if (ctxlib_context_acquire(h)) {
    manzprt_object_destroy(ctxlib_context_get_object_ref(h));
    ctxlib_context_destroy(h);
  }
  return 0;
}
