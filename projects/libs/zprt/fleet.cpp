/*
 * Expands one unit table three times: into the units' declarations, their row numbers and the
 * selection of functions that runs them. Takeoff walks the selection upwards and landing walks it
 * downwards, so a unit lands before those that took off ahead of it. Compile-time checks guard the
 * order of the rows, and a failed takeoff calls the landing to undo what is cruising.
 */
#include "fleet.h"

#include "platform/platform.h"

#define ZPRT_FLEET_ROW(number, name) ZPRT_UNIT_DECLARE(name);
#include "fleet_table.inc"
#undef ZPRT_FLEET_ROW

namespace {

#define ZPRT_FLEET_ROW(number, name) number,
constexpr uint16_t internal_row_numbers[] = {
#include "fleet_table.inc"
};
#undef ZPRT_FLEET_ROW

// Each number must exceed the one before, so duplicates fail as well: 1, 4, 4 stops the build.
constexpr bool internal_rows_ascend() {
  for (size_t i = 1; i < sizeof internal_row_numbers / sizeof internal_row_numbers[0]; ++i) {
    if (internal_row_numbers[i] <= internal_row_numbers[i - 1]) return false;
  }
  return internal_row_numbers[0] == 1;
}
static_assert(internal_rows_ascend(), "unit rows out of order, or the platform row missing");
constexpr uint32_t internal_count = sizeof internal_row_numbers / sizeof internal_row_numbers[0];
static_assert(internal_count <= 112);

}  // namespace

// The extern declaration in the header gives this const array its external linkage.
const fct_fleet_unit_t internal_fct_fleet_selection[internal_count] = {
#define ZPRT_FLEET_ROW(number, name) {#name, name##_unit_takeoff, name##_unit_landing, name##_unit_is_cruising},
#include "fleet_table.inc"
#undef ZPRT_FLEET_ROW
};
const uint32_t internal_fct_fleet_count = internal_count;
const uint16_t* const internal_fct_fleet_numbers = internal_row_numbers;

namespace {
int internal_failing_row = -1;
}

void fleet_test_set_failing_row(int index) { internal_failing_row = index; }

void fleet_landing() {
  for (uint32_t i = internal_count; i-- > 0;) {
    // Rows that never took off are skipped, which lets a takeoff that stopped halfway use this as
    // its rollback.
    if (internal_fct_fleet_selection[i].is_cruising()) internal_fct_fleet_selection[i].landing();
  }
}

int fleet_takeoff(uint32_t rows) {
  if (rows == 0 || rows > internal_count) rows = internal_count;
  if (!internal_fct_fleet_selection[0].takeoff()) return 0;
  if (!platform_unit_fct_is_main_thread()) {
    fleet_landing();
    return 0;
  }
  // Row 0 is already up, so the test hook cannot force the platform row to fail.
  for (uint32_t i = 1; i < rows; ++i) {
    const bool forced = static_cast<int>(i) == internal_failing_row;
    if (forced || !internal_fct_fleet_selection[i].takeoff()) {
      fleet_landing();
      return 0;
    }
  }
  return 1;
}

int fleet_find(const char* name) {
  if (name == nullptr) return -1;
  for (uint32_t i = 0; i < internal_count; ++i) {
    if (platform_strcmp(internal_fct_fleet_selection[i].name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}
