// Takeoff and landing of the runtime's units in table order.
#pragma once

#include <cstdint>

// One row of the unit table.
struct fct_fleet_unit_t {
  const char* name;
  int (*takeoff)();
  void (*landing)();
  int (*is_cruising)();
};

// The compiled table (rows of units that exist) and its length.
extern const fct_fleet_unit_t internal_fct_fleet_selection[];
extern const uint32_t internal_fct_fleet_count;
// The table's row numbers (1..112) of the compiled rows, in the same order.
extern const uint16_t* const internal_fct_fleet_numbers;

// Takes off the first `rows` compiled rows (every row when `rows` is 0 or too
// large): the platform first, which must record the calling thread as the
// main thread, then the others in order. On the first failure every cruising
// row lands again, in reverse. 1/0.
int fleet_takeoff(uint32_t rows);

// Lands every cruising row, last row first.
void fleet_landing();

// The index of a unit in the compiled table, -1 when it is not there.
int fleet_find(const char* name);

// Test hook: the takeoff of compiled row `index` is taken as failed (its
// takeoff is not called); -1 disarms.
void fleet_test_set_failing_row(int index);
