// The generator interface: the table of twelve operations through which the
// task manager's worker threads drive background work in slices.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(gen);

// Generator types the task manager knows.
constexpr int gen_type_address_lookup = 1;
constexpr int gen_type_slide = 2;

struct gen_interface_t {
  // A new idle generator object; 0 on failure.
  rootclass_object_t (*object_create)();
  // Frees the object and everything it holds. 1/0.
  int (*object_destroy)(rootclass_object_t handle);
  int (*object_is)(rootclass_object_t handle);
  // Back to idle. 1/0.
  int (*clear)(rootclass_object_t handle);
  // Takes the generator's own input record; fails when started or invalid.
  int (*start)(rootclass_object_t handle, const void* input);
  // Asks the started work to wind up early; the result is then dropped.
  int (*abort)(rootclass_object_t handle);
  // Runs one slice: 1 with *more = 1 while slices remain, *more = 0 at the end
  // (result or error recorded); 0 on an internal failure, which ends the work.
  int (*zone)(rootclass_object_t handle, int* more);
  // Writes the progress record (an int32 percentage for both generators).
  int (*get_progress)(rootclass_object_t handle, void* record);
  // 1 when the ended work succeeded.
  int (*is_succeeded)(rootclass_object_t handle);
  int (*get_error)(rootclass_object_t handle, void* record);
  int (*get_result)(rootclass_object_t handle, void* record);
  // Ends the run of a started object so it can start again; fails unless started.
  int (*stop)(rootclass_object_t handle);
};

// Copies the twelve slots of `src` into `dst`. 0, with `dst` unchanged, when
// either pointer or any slot of `src` is null; else 1.
int gen_initialize_interface(gen_interface_t* dst, const gen_interface_t* src);
// Sets every slot to null. 1, 0 for null.
int gen_finalize_interface(gen_interface_t* table);
// 1 when the table and all twelve slots are set (what a processor asks first).
int gen_interface_is_complete(const gen_interface_t* table);
