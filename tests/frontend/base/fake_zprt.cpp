/*
 * Plays the library for the front-end's tests: each fake function logs its name in the one global
 * `g_fake`, and all but the state query may then be failed by number in `fails`. Entering a turn
 * moves the oldest scripted command list into `pending`, the next-command query peeks at its
 * front, the matching pop removes it, and leaving closes the turn with the next scripted delay.
 * Reports are accepted only while a turn is open. The event and command functions and their table
 * entries are generated from the same include, so both follow its order.
 */
#include "fake_zprt.h"

#include <cstring>
#include <type_traits>

namespace {

// It outlives every test, so a test that skips `reset()` starts with the calls, pools and leftover
// scripts of the one before.
FakeZprt g_fake;

// Returns a pointer into a copy kept in `storage`. Appending to a deque leaves its existing
// elements where they are, so earlier pointers stay valid until `reset()`.
const uint8_t* hold(const std::string& text) {
  g_fake.storage.emplace_back(text.begin(), text.end());
  return g_fake.storage.back().data();
}

void fillText(upil_buffer& buffer, const std::string& text) {
  buffer.length = static_cast<uint32_t>(text.size());
  buffer.data = hold(text);
}

// Two by two pixels at 4 bytes each make the 16 bytes of data.
void fillBitmap(bitmap_record& bitmap) {
  bitmap.width = 2;
  bitmap.height = 2;
  fillText(bitmap.data, std::string(16, '\x7f'));
}

// Each `requires` asks at compile time whether this record type has the member, so one template
// serves every record; a type with none of the three keeps the zeros that `pop` wrote.
template <typename Record>
void fillRecord(Record& record) {
  if constexpr (requires { record.labels; }) {
    for (upil_buffer& label : record.labels) fillText(label, "label");
  }
  if constexpr (requires { record.text; }) fillText(record.text, "text");
  if constexpr (requires { record.image; }) fillBitmap(record.image);
}

int finish(int32_t* status) {
  if (status != nullptr) *status = 200;
  return 1;
}

// The call is logged before the turn is checked, so a refused report still appears in `calls` but
// not in `reports`.
template <typename Record>
int report(const char* name, const Record* event, int32_t* status) {
  if (g_fake.fails(name, status)) return 0;
  if (!g_fake.turnOpen) {
    if (status != nullptr) *status = 777000001;  // a report outside a turn
    return 0;
  }
  g_fake.reports.push_back(event->kind);
  if constexpr (std::is_same_v<Record, address_text_record>) {
    g_fake.addresses.emplace_back(reinterpret_cast<const char*>(event->text.data), event->text.length);
  }
  if constexpr (std::is_same_v<Record, gui_information_record>) {
    g_fake.displayCounts.push_back(event->display_count);
  }
  return finish(status);
}

// Only the front of `pending` can be popped; asking for another kind fails and leaves the queue as
// it was.
template <typename Record>
int pop(const char* name, int kind, Record* out, int32_t* status, int32_t* pool) {
  if (g_fake.fails(name, status)) return 0;
  if (g_fake.pending.empty() || g_fake.pending.front() != kind) {
    if (status != nullptr) *status = 777000002;  // not the pending command
    return 0;
  }
  g_fake.pending.erase(g_fake.pending.begin());
  // Clears what the caller left in the record, so members that `fillRecord` does not know read as
  // zero or null.
  std::memset(static_cast<void*>(out), 0, sizeof(Record));
  if constexpr (std::is_same_v<Record, kind_only>) {
    *out = kind;
  } else {
    out->kind = kind;
    fillRecord(*out);
  }
  // Pops without a pool pass null. Ids count up from 1 and stay in `livePools` until they are
  // freed.
  if (pool != nullptr) {
    *pool = g_fake.nextPool++;
    g_fake.livePools[*pool] = kind;
  }
  finish(status);
  // Runs last, with the record, status and pool already set and the command off the queue.
  if (g_fake.onPop) g_fake.onPop(kind);
  return 1;
}

int fake_initialize(int32_t length, const char* text) {
  if (g_fake.fails("zprt_library_initialize", nullptr)) return 0;
  // The length is compared first, so `memcmp` never reads past a shorter text.
  return length == 9 && std::memcmp(text, "demo1.5.8", 9) == 0;
}
int fake_finalize() { return g_fake.fails("zprt_library_finalize", nullptr) ? 0 : 1; }
int fake_get_state(int32_t* state, int32_t* init, int32_t* fin) {
  // Logged by hand, so `failCall` cannot fail this call, though it still takes up a number in the
  // count; `stateWorks` decides its result.
  g_fake.calls.push_back("zprt_library_get_state");
  if (!g_fake.stateWorks) return 0;
  *state = 100000001;
  *init = 101000003;
  *fin = 102000003;
  return 1;
}
int fake_free(int32_t pool) {
  if (g_fake.fails("zprt_library_free_allocated_arguments", nullptr)) return 0;
  // Freeing an unknown or already freed pool succeeds and is recorded again.
  g_fake.freed.push_back(pool);
  g_fake.livePools.erase(pool);
  return 1;
}
int fake_unfreed(int32_t* bytes, int32_t* pools, int32_t* status) {
  if (g_fake.fails("zprt_library_get_unfreed_arguments", status)) return 0;
  *bytes = 0;
  *pools = static_cast<int32_t>(g_fake.livePools.size());
  return finish(status);
}
int fake_start(int32_t* handle, int32_t* status) {
  if (g_fake.fails("zprt_controller_start", status)) return 0;
  *handle = 7;
  return finish(status);
}
int fake_enter(int32_t handle, int32_t, int32_t* status) {
  if (g_fake.fails("zprt_controller_sync_enter", status)) return 0;
  // 7 is the handle `fake_start` gives out. A second enter without a leave is refused.
  if (handle != 7 || g_fake.turnOpen) {
    *status = 777000003;
    return 0;
  }
  g_fake.turnOpen = true;
  ++g_fake.turnsEntered;
  // With no scripted turn left, `pending` keeps whatever the last turn did not pop.
  if (!g_fake.turns.empty()) {
    g_fake.pending = g_fake.turns.front();
    g_fake.turns.pop_front();
  }
  return finish(status);
}
int fake_next(int32_t, int32_t* pending, int32_t* kind, int32_t* status) {
  if (g_fake.fails("zprt_controller_get_next_command", status)) return 0;
  *pending = g_fake.pending.empty() ? 0 : 1;
  *kind = g_fake.pending.empty() ? ZPRT_NO_COMMAND : g_fake.pending.front();
  return finish(status);
}
int fake_leave(int32_t, int32_t* delay, int32_t* status) {
  if (g_fake.fails("zprt_controller_sync_leave", status)) return 0;
  g_fake.turnOpen = false;
  *delay = -1;
  if (!g_fake.delays.empty()) {
    *delay = g_fake.delays.front();
    g_fake.delays.pop_front();
  }
  return finish(status);
}
int fake_stop(int32_t, int32_t* status) { return g_fake.fails("zprt_controller_stop", status) ? 0 : finish(status); }

#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  int fake_##name(int32_t, const record* event, int32_t* status) { return report(#name, event, status); }
#define ZPRT_POP_0(name, public_number, record) \
  int fake_##name(int32_t, record* out, int32_t* status) { return pop(#name, public_number, out, status, nullptr); }
#define ZPRT_POP_1(name, public_number, record)                                       \
  int fake_##name(int32_t, record* out, int32_t* status, int32_t* pool) {             \
    return pop(#name, public_number, out, status, pool);                              \
  }
// The entry's `pooled` value, 0 or 1, is pasted into the macro name and picks the signature with
// or without a pool.
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  ZPRT_POP_##pooled(name, public_number, record)
#include "manzprt/zprt.inc"

// Filled by position, so these ten and the generated entries must stand in the order in which
// `ZprtApi` declares them.
const ZprtApi kFakeApi = {
    fake_initialize, fake_finalize, fake_get_state, fake_free,  fake_unfreed,
    fake_start,      fake_enter,    fake_next,      fake_leave, fake_stop,
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) fake_##name,
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  fake_##name,
#include "manzprt/zprt.inc"
};

}  // namespace

FakeZprt& FakeZprt::the() { return g_fake; }
const ZprtApi& FakeZprt::api() { return kFakeApi; }

// Logging first makes `calls.size()` this call's own number: with `failCall` 3 the third call
// fails and the fourth works again. 0 never matches, as the size is at least 1 here.
bool FakeZprt::fails(const char* name, int32_t* status) {
  calls.push_back(name);
  if (static_cast<int>(calls.size()) != failCall) return false;
  if (status != nullptr) *status = failStatus;
  return true;
}
