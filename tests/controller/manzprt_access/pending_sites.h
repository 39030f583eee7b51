// Site lookups that never end until aborted, so that opened sites keep
// their window slots for as long as a test needs them, whatever the network.
#pragma once

#include <atomic>
#include <thread>

#include "gen/gen.h"
#include "taskmanager/taskmanager.h"

// Task functions over 64 static slots, installed for both the address-lookup and slide types while
// an instance lives. A handle is a slot index plus one, so 0 means no task. A slot claimed by
// create keeps asking for more zone calls until abort sets its flag, and stays taken until
// destroy.
struct pending_sites {
  static constexpr uint32_t slots = 64;
  static inline std::atomic<bool> used[slots];
  static inline std::atomic<bool> aborted[slots];

  // The range test must come first: handles 0 and 65 are refused before h - 1 indexes the array.
  static bool valid(rootclass_object_t h) { return h >= 1 && h <= slots && used[h - 1]; }
  static rootclass_object_t create() {
    for (uint32_t i = 0; i < slots; ++i) {
      bool expected = false;
      // Testing and claiming in one atomic step keeps two threads from getting the same slot.
      if (used[i].compare_exchange_strong(expected, true)) {
        aborted[i] = false;
        return i + 1;
      }
    }
    return 0;
  }
  static int destroy(rootclass_object_t h) { return valid(h) ? (used[h - 1] = false, 1) : 0; }
  static int is(rootclass_object_t h) { return valid(h) ? 1 : 0; }
  static int clear(rootclass_object_t h) { return valid(h) ? (aborted[h - 1] = false, 1) : 0; }
  static int start(rootclass_object_t h, const void*) { return is(h); }
  static int abort(rootclass_object_t h) { return valid(h) ? (aborted[h - 1] = true, 1) : 0; }
  static int zone(rootclass_object_t h, int* more) {
    if (!valid(h)) return 0;
    // The pause keeps a caller that repeats zone while more is 1 from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *more = aborted[h - 1] ? 0 : 1;
    return 1;
  }
  static int progress(rootclass_object_t h, void* record) {
    if (!valid(h)) return 0;
    *static_cast<int32_t*>(record) = 0;
    return 1;
  }
  // Ending by abort is no success either, so no result is ever handed out.
  static int succeeded(rootclass_object_t) { return 0; }
  static int record(rootclass_object_t, void*) { return 0; }
  static int stop(rootclass_object_t h) { return is(h); }

  static constexpr gen_interface_t table = {create, destroy, is,        clear,  start, abort,
                                            zone,   progress, succeeded, record, record, stop};

  pending_sites() {
    taskmanager_test_set_interface(gen_type_address_lookup, &table);
    taskmanager_test_set_interface(gen_type_slide, &table);
  }
  // Slots still claimed stay claimed for the next instance, since the arrays are static.
  ~pending_sites() {
    taskmanager_test_set_interface(gen_type_address_lookup, nullptr);
    taskmanager_test_set_interface(gen_type_slide, nullptr);
  }
};
