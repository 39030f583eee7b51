// Exported calls chosen by the input against one controller, each status
// checked against a small model of phases, sync states and the three queues,
// and the argument pools still held checked after every call. Every area but
// the pastille answers its events by queueing the commands the input names
// and hands out fixed texts; the pastille is the stub that ends a run. A cold
// input (fuzz_controller_setup.h) ends by landing the library under its
// controller and pools.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "../manzprt_run/fuzz_controller_setup.h"
#include "ctxlib/ctxlib.h"
#include "zprt_interface.h"

namespace {

// One input in this many runs cold (fuzz_controller_setup.h).
constexpr uint32_t cold_share = 256;

// Commands whose pops need no pictures, by library number.
constexpr int32_t internal_kinds[] = {2201002, 2201004, 2201005, 2201006, 2201007, 2201008, 2201009, 2201010,
                                      2201011, 2201012, 2201013, 2201014, 2201015, 2201016, 2201017, 2201019,
                                      2201021, 2201022, 2201023, 2201025, 2201026, 2201027, 2201030, 2201031,
                                      2201032, 2201033, 2201034, 2201041, 2201042, 2201043, 2201048, 2201049,
                                      2201052, 2201057, 2201058, 2201059, 2201060, 2201061, 2201063};

// Pairs of library number and argument that steps 4 and 5 fill before reporting an event;
// internal_event reads them during that call, so they must be complete by then.
std::vector<std::pair<int32_t, int32_t>> internal_pushes;
std::vector<ustring_object_t> internal_strings;

// Pushes in the input's order and stops at the first refusal. The model's loop over the same pairs
// stops at the same place, which keeps both sets of queues alike.
int32_t internal_event(manzprt_object_t m, const manzprt_event_t*) {
  for (const auto& p : internal_pushes) {
    if (!manzprt_push(m, p.first, p.second)) return manzprt_result_internal;
  }
  return manzprt_success;
}
// Fills each text slot by cycling through the three fixed texts, so slot 3 holds the first again.
// The write index is text_count itself, so the command has to arrive with a count of zero.
int internal_fill(manzprt_object_t, int32_t, int32_t, manzprt_command_t* out) {
  for (uint32_t i = 0; i < manzprt_max_command_texts; ++i) out->texts[out->text_count++] = internal_strings[i % 3];
  return 1;
}
const manzprt_area_module_t internal_fake = {nullptr, nullptr, internal_event, nullptr, nullptr, internal_fill,
                                             nullptr, nullptr, nullptr, nullptr, nullptr,      nullptr};

// A status other than the model's: the line of the check and the status.
const int32_t* internal_status = nullptr;
void internal_check(bool ok, int line) {
  if (ok) return;
  fprintf(stderr, "model mismatch at line %d, status %d\n", line, internal_status ? *internal_status : 0);
  abort();
}
// A macro rather than a function, so that __LINE__ names the failed check and not a line in
// internal_check.
#define check(ok) internal_check((ok), __LINE__)

// Phase starts at 11, becomes 12 with an accepted run event, 13 with quit and 14 once 2201001 is
// popped. Sync is 0 for a new controller, 1 after a leave, 2 after an enter, 3 after an accepted
// event, 4 when a command was announced, 5 after a pop and 6 when none was left.
struct model {
  uint32_t phase = 11, sync = 0;
  int32_t elapsed = -1;
  std::vector<std::pair<int32_t, int32_t>> queue[3];
  // Pops advance these indexes and erase nothing, so popped entries still count as duplicates and
  // towards the queue's size until empty() runs.
  uint32_t read[3] = {0, 0, 0};

  // A lower queue goes first: with one unread entry in queue[0] and two in queue[1], the one in
  // queue[0] is next. Zero means that nothing is waiting.
  int32_t pending() const {
    for (int q = 0; q < 3; ++q) {
      if (read[q] < queue[q].size()) return queue[q][read[q]].first;
    }
    return 0;
  }
  void empty() {
    for (int q = 0; q < 3; ++q) {
      queue[q].clear();
      read[q] = 0;
    }
  }
  // 1 pushed or already there, 0 full.
  bool push(int32_t kind, int32_t argument) {
    auto& q = queue[manzprt_command_queue(kind) - 1];
    for (const auto& e : q) {
      if (e.first == kind && e.second == argument) return true;
    }
    // The size is tested after the search for a duplicate, so repeating an entry succeeds even in
    // a full queue.
    if (q.size() == manzprt_queue_size) return false;
    q.push_back({kind, argument});
    return true;
  }
  // The stub pastille's beat.
  bool beats() { return phase != 13 || push(2201001, 0); }
  // A handler's common refusals: 0 when it may go on.
  int32_t event_refusal() const { return sync <= 1 ? 6 : sync >= 3 ? 7 : 0; }
};

// The fixed texts and the areas' modules, again after every takeoff: the
// texts live in the runtime's heap, which a landing must find empty.
void internal_set_areas() {
  for (const char* t : {"OK", "", "\xC3\xA9t\xC3\xA9"}) {
    const ustring_object_t s = ustring_object_create();
    ustring_from_string(s, "", 0);
    // The cast keeps bytes above 0x7F positive where char is signed: 0xC3 is passed on as 195, not
    // as -61.
    for (const char* c = t; *c != 0; ++c) ustring_char_extend(s, static_cast<uint8_t>(*c));
    internal_strings.push_back(s);
  }
  for (int a = 0; a < manzprt_area_count; ++a) {
    const auto area = static_cast<manzprt_area>(a);
    manzprt_test_set_area_module(area, area == manzprt_area_pastille ? manzprt_get_stub_module(area) : &internal_fake);
  }
}

void internal_drop_texts() {
  for (ustring_object_t s : internal_strings) ustring_object_destroy(s);
  internal_strings.clear();
}

// The call must succeed even when nothing is held; the byte total is left unchecked because the
// model counts pools, not sizes.
int32_t internal_unfreed() {
  int32_t bytes = 0, pools = 0, status = 0;
  check(zprt_library_get_unfreed_arguments(&bytes, &pools, &status) == 1);
  return pools;
}

}  // namespace

// libFuzzer calls this once before the first input, so the areas set here serve one input after
// another until a cold one lands the library and sets them again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_controller_setup("zprt-fuzz-turns");
  internal_set_areas();
  return 0;
}

// Each pass takes an operation from the input, makes the call, works out the expected status from
// the model and changes the model just as an accepted call should. A mismatch aborts, which
// libFuzzer records as a crash with its input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool cold = fuzz_controller_is_cold(data, size, cold_share);
  if (cold) fuzz_controller_go_cold();
  fuzz_controller_reader in{data, size};
  int32_t h = 0, status = 0;
  internal_status = &status;
  check(zprt_controller_start(&h, &status) == 1);
  model m;
  std::vector<int32_t> pools;
  int steps = 0;
  // The count is raised before the comparison, so at most 399 operations run, however long the
  // input is.
  while (!in.done() && ++steps < 400 && h != 0) {
    const uint8_t op = in.byte() % 11;
    status = 0;
    switch (op) {
      case 0: {  // sync enter
        // The range is -2 to 2: byte 0 gives -2, which is refused, and byte 1 gives -1, the value
        // a run event needs outside phase 13.
        const int32_t elapsed = static_cast<int32_t>(in.byte() % 5) - 2;
        zprt_controller_sync_enter(h, elapsed, &status);
        int32_t expected = 200;
        // The order of these tests is part of the model. A second enter while the phase is still
        // 11 expects 201002005, although sync 2 would also match the last test.
        if (elapsed < -1) expected = 201002004;
        else if (m.sync != 0 && m.phase <= 11) expected = 201002005;
        else if (m.phase == 14) expected = 201002006;
        else if (m.sync >= 2) expected = 201002007;
        check(status == expected);
        if (expected == 200) {
          m.sync = 2;
          m.elapsed = elapsed;
        }
        break;
      }
      case 1: {  // run event, with a string encoding that may be refused
        const int32_t encoding = 3002000 + in.byte() % 4;
        display_record display{800, 600, 100, 1000};
        const int32_t languages[] = {3006000};
        const gui_information_record gui{
            ZPRT_CONTROLLER_EVENT_RUN, 3001000, 1, &display, 1, 3003007, 3003007, 3004002, encoding, 3005000, 1,
            languages, 3006000, 1};
        zprt_controller_event_run_report(h, &gui, &status);
        int32_t expected = 200;
        // The encoding is judged before the sync state: 3002003 expects 201101018 even when no
        // turn has been entered.
        if (encoding > 3002002) {
          expected = 201101018;
        } else if (const int32_t r = m.event_refusal()) {
          expected = 201101000 + r;
        } else if (m.phase == 13) {
          expected = m.beats() ? 200 : 201101390;
        } else if (m.elapsed != -1) {
          expected = 201101010;
          m.empty();
        } else {
          m.phase = 12;
          if (!m.beats()) expected = 201101390;
        }
        check(status == expected);
        // A refused event leaves sync at 2, so another event may still be reported in the same
        // turn.
        if (expected == 200) m.sync = 3;
        break;
      }
      case 2:    // interactive-state time-out
      case 3: {  // quit
        const bool quit = op == 3;
        const message_record r{quit ? ZPRT_CONTROLLER_EVENT_QUIT : ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
        if (quit) zprt_controller_event_quit_report(h, &r, &status);
        else zprt_controller_event_interactive_state_timeout_report(h, &r, &status);
        const int32_t base = quit ? 201107000 : 201102000;
        int32_t expected = 200;
        if (const int32_t r2 = m.event_refusal()) {
          expected = base + r2;
        } else {
          // The phase changes before the beat, so an accepted quit queues 2201001 in its own turn;
          // a time-out queues it only if an earlier quit had set phase 13.
          if (quit) m.phase = 13;
          if (!m.beats()) {
            expected = base + 390;
            m.empty();
          }
        }
        check(status == expected);
        if (expected == 200) m.sync = 3;
        break;
      }
      case 4:    // an area's event that queues the commands the input names
      case 5: {  // the same through an address text, in any bytes
        internal_pushes.clear();
        const uint8_t count = in.byte() % 6;
        for (uint8_t i = 0; i < count; ++i) {
          const int32_t kind = internal_kinds[in.byte() % (sizeof internal_kinds / sizeof internal_kinds[0])];
          // Three argument values and at most five pushes make repeated pairs likely, which
          // exercises the duplicate rule.
          internal_pushes.push_back({kind, in.byte() % 3});
        }
        int32_t base = 402101000;
        bool may_not_decode = false;
        if (op == 4) {
          const message_record r{ZPRT_UI_ABOUT_EVENT_CLOSE};
          zprt_ui_about_event_close_report(h, &r, &status);
        } else {
          uint8_t bytes[32];
          const uint8_t length = in.byte() % 33;
          const bool null_pointer = length > 0 && in.byte() % 8 == 0;
          for (uint8_t i = 0; i < length; ++i) bytes[i] = in.byte();
          const address_text_record r{ZPRT_UI_ACCESS_EVENT_OK, {length, null_pointer ? nullptr : bytes}};
          zprt_ui_access_event_ok_report(h, &r, &status);
          base = 403101000;
          // A length without bytes is never read: it is the empty text.
          may_not_decode = length > 0 && !null_pointer;
        }
        // The model does not judge whether the bytes decode. A 102 is therefore accepted and
        // leaves the model as it was, while a different status goes through the full check below.
        if (may_not_decode && status == base + 102) break;
        int32_t expected = 200;
        if (const int32_t r = m.event_refusal()) {
          expected = base + r;
        } else {
          bool ok = true;
          // In phase 13 the named commands are not expected in the queues; the beat alone is.
          if (m.phase != 13) {
            for (const auto& p : internal_pushes) ok = ok && m.push(p.first, p.second);
          }
          if (ok) ok = m.beats();
          // A failed event empties the queues, the area's refusals included.
          if (!ok) {
            expected = base + 390;
            m.empty();
          }
        }
        check(status == expected);
        if (expected == 200) m.sync = 3;
        break;
      }
      case 6: {  // get next command
        int32_t pending = -1, kind = 0;
        zprt_controller_get_next_command(h, &pending, &kind, &status);
        if (m.sync <= 1) {
          check(status == 201003006);
        } else if (m.sync == 2) {
          check(status == 201003007);
        } else {
          const int32_t next = m.pending();
          check(status == 200 && pending == (next != 0 ? 1 : 0));
          check(kind == (next != 0 ? internal_zprt_command_public_number(next) : ZPRT_NO_COMMAND));
          // Sync 4 opens the way to pops and sync 6 to a leave. The question may be repeated,
          // since each sync state from 3 up is accepted.
          m.sync = next != 0 ? 4 : 6;
        }
        break;
      }
      case 7: {  // a pop: the pending one or any other
        const int32_t pending = m.pending();
        const int32_t library = in.byte() % 2 == 0 && pending != 0
                                    ? pending
                                    : (in.byte() % 4 == 0
                                           ? 2201001
                                           : internal_kinds[in.byte() % (sizeof internal_kinds / sizeof internal_kinds[0])]);
        const int32_t public_kind = internal_zprt_command_public_number(library);
        int32_t pool = 0;
        // No expected status is -1, so a number that matches no line of zprt.inc fails the check
        // below instead of passing unnoticed.
        status = -1;
        int32_t aaabnn = 0;
        bool pooled = false;
// Expanded once for each command line of zprt.inc, so the one whose public number matches makes
// the call with its own record type and leaves its code and pooled flag for the checks.
#define ZPRT_COMMAND(name, public_number, library_number, code, record, is_pooled, queue, area, catchall, pool_rrr, \
                     expose)                                                                                         \
  if (public_kind == public_number) {                                                                                \
    aaabnn = code;                                                                                                   \
    pooled = is_pooled == 1;                                                                                         \
    record out{};                                                                                                    \
    internal_call(name, h, &out, &status, &pool);                                                                    \
  }
        auto internal_call = [](auto fn, int32_t handle, auto* out, int32_t* st, int32_t* pl) {
          // Pops come with or without a pool parameter. The branch that does not fit is discarded
          // at compile time, and a pop without the parameter leaves pool at 0.
          if constexpr (std::is_invocable_v<decltype(fn), int32_t, decltype(out), int32_t*, int32_t*>) {
            fn(handle, out, st, pl);
          } else {
            fn(handle, out, st);
          }
        };
#include "manzprt/zprt.inc"
        int32_t expected = 200;
        // The digits follow the command's code: 404207 at sync 3 would give 404207007. Sync 5
        // passes these tests, so several pops may follow one get-next call.
        if (m.sync <= 1) expected = aaabnn * 1000 + 5;
        else if (m.sync == 2) expected = aaabnn * 1000 + 6;
        else if (m.sync == 3) expected = aaabnn * 1000 + 7;
        else if (pending != library) expected = aaabnn * 1000 + (library == 2201001 ? 8 : 9);
        check(status == expected);
        if (expected == 200) {
          for (int q = 0; q < 3; ++q) {
            if (m.read[q] < m.queue[q].size()) {
              ++m.read[q];
              break;
            }
          }
          // Sync 5 does not allow a leave; get-next has to report an empty queue first and move
          // sync to 6.
          m.sync = 5;
          if (library == 2201001) m.phase = 14;
          check((pool != 0) == (pooled && library != 2201019));  // an empty progress list has no pool
          if (pool != 0) pools.push_back(pool);
        } else {
          check(pool == 0);
        }
        break;
      }
      case 8: {  // sync leave
        int32_t delay = 0;
        zprt_controller_sync_leave(h, &delay, &status);
        if (m.sync <= 1) {
          check(status == 201004006);
        } else if (m.sync == 2) {
          check(status == 201004007);
        } else if (m.sync != 6) {
          check(status == 201004008);
        } else {
          check(status == 200 && delay == (m.phase == 13 ? 10 : -1));
          // Nothing is unread here, but the popped entries must go too, or the next turn's equal
          // commands would count as duplicates.
          m.empty();
          m.sync = 1;
        }
        break;
      }
      case 9: {  // stop, and a new controller after a successful one
        zprt_controller_stop(h, &status);
        if (m.sync >= 2) {
          // A stop succeeds at sync 0, before the first turn, or at sync 1 once phase 14 is
          // reached. Pools are kept across it, so the new controller starts with the old ones
          // still counted.
          check(status == 201005006);
        } else if (m.sync == 1 && m.phase != 14) {
          check(status == 201005007);
        } else {
          check(status == 200);
          check(zprt_controller_start(&h, &status) == 1);
          m = model{};
        }
        break;
      }
      case 10: {  // give a pool back, or a foreign id
        if (!pools.empty() && in.byte() % 4 != 0) {
          const size_t i = in.byte() % pools.size();
          check(zprt_library_free_allocated_arguments(pools[i]) == 1);
          // Giving the same id back twice must be refused, whereas id 0 below is accepted as
          // nothing to free.
          check(zprt_library_free_allocated_arguments(pools[i]) == 0);
          pools.erase(pools.begin() + static_cast<long>(i));
        } else {
          check(zprt_library_free_allocated_arguments(0) == 1);
        }
        break;
      }
    }
    check(internal_unfreed() == static_cast<int32_t>(pools.size()));
  }
  // Whatever state the input left, the controller goes and its pools with it.
  if (cold) {
    // The texts go before the landing, which must find their heap empty, while the controller and
    // pools are left alive for the landing to clear.
    internal_drop_texts();
    fuzz_controller_land_and_take_off();
    internal_set_areas();
    check(internal_unfreed() == 0);
    return 0;
  }
  // The object is destroyed directly because a stop would be refused in many of the states an
  // input can end in. It goes before the context through which it is reached.
  if (h != 0 && ctxlib_context_acquire(h)) {
    manzprt_object_destroy(ctxlib_context_get_object_ref(h));
    ctxlib_context_destroy(h);
  }
  for (int32_t pool : pools) check(zprt_library_free_allocated_arguments(pool) == 1);
  check(internal_unfreed() == 0);
  return 0;
}
