// Fake generators behind the generator interface, scripted by one int32 of
// their start record: kind * 1000 + n (see fakegen_kind). Zone runs on a
// worker thread; everything else on the test's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "callthrd/callthrd.h"
#include "gen/gen.h"

enum fakegen_kind : int32_t {
  fakegen_succeed = 0,       // more = 0 after n slices, succeeded; progress 100 * done / n
  fakegen_fail = 1,          // zone fails at slice n
  fakegen_block = 2,         // progress n every slice until aborted or released
  fakegen_error = 3,         // more = 0 after n slices with an error record
  fakegen_progress_fails = 4,  // get_progress fails after slice n
  fakegen_start_fails = 5,   // start refuses the record
  fakegen_stubborn = 6,      // as block, but deaf to aborts
  fakegen_huge_progress = 7,  // as block, with a progress of 2^26 + 1 (64 times it wraps 32 bits)
};

constexpr int32_t fakegen_script(fakegen_kind kind, int32_t n) { return kind * 1000 + n; }

// What a fake writes as its result or error record: its script, so a reader
// knows whose record it got.
struct fakegen_state {
  std::atomic<int> live{0};
  std::atomic<int> aborts{0};
  std::atomic<int> stops{0};
  std::atomic<int> fail_next_create{0};
  std::atomic<int> released{0};
};

inline fakegen_state fakegen;

struct fakegen_object {
  bool used;
  int32_t script;
  int32_t done;  // slices run (worker only while the run lasts)
  int aborted;   // set by abort on the worker
  bool ended;
  bool succeeded;
  bool started;
};

constexpr uint32_t fakegen_slots = 64;
inline fakegen_object fakegen_objects[fakegen_slots];
inline std::mutex fakegen_slot_lock;

inline fakegen_object* fakegen_get(rootclass_object_t h) {
  return h >= 1 && h <= fakegen_slots && fakegen_objects[h - 1].used ? &fakegen_objects[h - 1] : nullptr;
}

inline rootclass_object_t fakegen_create() {
  if (fakegen.fail_next_create.exchange(0) != 0) return 0;
  std::lock_guard<std::mutex> hold(fakegen_slot_lock);
  for (uint32_t i = 0; i < fakegen_slots; ++i) {
    if (!fakegen_objects[i].used) {
      fakegen_objects[i] = fakegen_object{};
      fakegen_objects[i].used = true;
      ++fakegen.live;
      return i + 1;
    }
  }
  return 0;
}
inline int fakegen_destroy(rootclass_object_t h) {
  std::lock_guard<std::mutex> hold(fakegen_slot_lock);
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr) return 0;
  o->used = false;
  --fakegen.live;
  return 1;
}
inline int fakegen_is(rootclass_object_t h) { return fakegen_get(h) != nullptr; }
inline int fakegen_clear(rootclass_object_t h) { return fakegen_get(h) != nullptr; }

inline int32_t fakegen_kind_of(const fakegen_object* o) { return o->script / 1000; }
inline int32_t fakegen_n_of(const fakegen_object* o) { return o->script % 1000; }

template <int32_t (*Script)(const void*)>
int fakegen_start(rootclass_object_t h, const void* input) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr || o->started || input == nullptr) return 0;
  const int32_t script = Script(input);
  if (script / 1000 == fakegen_start_fails) return 0;
  o->script = script;
  o->started = true;
  return 1;
}
inline int fakegen_abort(rootclass_object_t h) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr) return 0;
  o->aborted = 1;
  ++fakegen.aborts;
  return 1;
}
inline int fakegen_zone(rootclass_object_t h, int* more) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr || !o->started || o->ended) return 0;
  ++o->done;
  const int32_t kind = fakegen_kind_of(o);
  const int32_t n = fakegen_n_of(o);
  if (kind == fakegen_fail && o->done >= n) return 0;
  if (o->aborted && kind != fakegen_stubborn) {
    o->ended = true;
  } else if (kind == fakegen_block || kind == fakegen_stubborn || kind == fakegen_huge_progress) {
    if (fakegen.released.load() != 0) {
      o->ended = true;
      o->succeeded = true;
    } else {
      callthrd_sleep(1);
    }
  } else if (o->done >= n) {
    o->ended = true;
    o->succeeded = kind != fakegen_error;
  }
  *more = o->ended ? 0 : 1;
  return 1;
}
inline int fakegen_progress(rootclass_object_t h, void* record) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr) return 0;
  const int32_t kind = fakegen_kind_of(o);
  const int32_t n = fakegen_n_of(o);
  if (kind == fakegen_progress_fails && o->done >= n) return 0;
  if (kind == fakegen_huge_progress) {
    *static_cast<int32_t*>(record) = (1 << 26) + 1;
    return 1;
  }
  *static_cast<int32_t*>(record) = kind == fakegen_block || kind == fakegen_stubborn ? n : (n == 0 ? 100 : 100 * o->done / n);
  return 1;
}
inline int fakegen_is_succeeded(rootclass_object_t h) {
  fakegen_object* o = fakegen_get(h);
  return o != nullptr && o->succeeded ? 1 : 0;
}
// Error and result records: the first int32 gets the script.
inline int fakegen_record(rootclass_object_t h, void* record) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr || !o->ended) return 0;
  *static_cast<int32_t*>(record) = o->script;
  return 1;
}
inline int fakegen_stop(rootclass_object_t h) {
  fakegen_object* o = fakegen_get(h);
  if (o == nullptr || !o->started) return 0;
  o->started = false;
  ++fakegen.stops;
  return 1;
}

template <int32_t (*Script)(const void*)>
constexpr gen_interface_t fakegen_table() {
  return {fakegen_create, fakegen_destroy,      fakegen_is,     fakegen_clear,  fakegen_start<Script>, fakegen_abort,
          fakegen_zone,   fakegen_progress, fakegen_is_succeeded, fakegen_record, fakegen_record,        fakegen_stop};
}

// A start record that is the script itself.
inline int32_t fakegen_plain_script(const void* input) { return *static_cast<const int32_t*>(input); }

inline void fakegen_reset() {
  fakegen.aborts = 0;
  fakegen.stops = 0;
  fakegen.fail_next_create = 0;
  fakegen.released = 0;
}
