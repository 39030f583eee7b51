// A back-end that does nothing but count: its table fills every slot, its
// objects are plain numbers, and each operation returns what the test set.
#pragma once

#include <atomic>
#include <cstdint>

#include "ucsrswitch/ucsrswitch.h"

// One instance serves all tests and nothing here resets it, so a test must put back the codes it
// sets and compare counters with their earlier values.
struct fakenet_state {
  std::atomic<int> live{0};  // objects created and not destroyed
  std::atomic<int> closes{0};
  std::atomic<int> forwarded{0};  // fetch operations that reached the back-end
  std::atomic<int> fail_create{0};
  std::atomic<int32_t> open_code{0};   // non-zero: path_open fails with it
  std::atomic<int32_t> close_code{0};  // non-zero: path_close fails with it
};

// The static inside an inline function is a single object for the whole program, created on first
// use.
inline fakenet_state& fakenet() {
  static fakenet_state s;
  return s;
}

inline rootclass_object_t fakenet_create() {
  // A refused creation leaves live as it was, so there is nothing to destroy.
  if (fakenet().fail_create) return 0;
  // The number follows the live count: the first object is 1001, and a second one beside it is
  // 1002.
  return static_cast<rootclass_object_t>(++fakenet().live + 1000);
}
inline int fakenet_destroy(rootclass_object_t) { return --fakenet().live, 1; }
inline int fakenet_is(rootclass_object_t) { return 1; }
inline int fakenet_clear(rootclass_object_t) { return 1; }
inline int fakenet_open(rootclass_object_t, ustring_object_t, int32_t, int32_t* code) {
  *code = fakenet().open_code ? fakenet().open_code.load() : 200;
  return fakenet().open_code ? 0 : 1;
}
// Counts the call even when it is set to fail.
inline int fakenet_close(rootclass_object_t, int32_t* code) {
  ++fakenet().closes;
  *code = fakenet().close_code ? fakenet().close_code.load() : 200;
  return fakenet().close_code ? 0 : 1;
}
// The common end of the fetch operations, always successful with 200. Open, close and validate do
// not pass through it, so forwarded counts fetches alone.
inline int fakenet_done(int32_t* code) {
  ++fakenet().forwarded;
  *code = 200;
  return 1;
}
inline int fakenet_begin(rootclass_object_t, ustring_object_t, int32_t, const manucsr_fetch_limits_t*, int32_t* id,
                         int32_t* code) {
  *id = 7;
  return fakenet_done(code);
}
inline int fakenet_proceed(rootclass_object_t, int32_t, int32_t* state, manucsr_fetch_progress_t*, int32_t* code) {
  *state = 107;
  return fakenet_done(code);
}
inline int fakenet_stream(rootclass_object_t, int32_t, mstream_object_t, int32_t* code) { return fakenet_done(code); }
inline int fakenet_string(rootclass_object_t, int32_t, ustring_object_t, int32_t* code) { return fakenet_done(code); }
inline int fakenet_id(rootclass_object_t, int32_t, int32_t* code) { return fakenet_done(code); }
// Reports success but leaves both error outputs untouched.
inline int fakenet_error(rootclass_object_t, int32_t, int32_t*, manucsr_fetch_error_t*, int32_t* code) {
  return fakenet_done(code);
}
inline int fakenet_validate(ustring_object_t, ucsrswitch_path_check_t* check) {
  *check = {200, 0};
  return 1;
}

// Filled by position, so the order must match the slots. Operations with equal signatures share a
// function; fakenet_id fills three slots.
inline ucsrswitch_network_functions_t fakenet_table() {
  return {fakenet_create, fakenet_destroy, fakenet_is,     fakenet_clear,  fakenet_open,    fakenet_close,
          fakenet_begin,  fakenet_proceed, fakenet_stream, fakenet_stream, fakenet_string,  fakenet_string,
          fakenet_id,     fakenet_id,      fakenet_error,  fakenet_id,     fakenet_validate};
}
