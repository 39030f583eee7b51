// The library's life cycle: the version check, takeoff of every unit in table
// order and landing in reverse, and the argument pools' two functions.
#include <atomic>
#include <thread>

#include "ctxlib/ctxlib.h"
#include "fleet.h"
#include "zprt_interface.h"

namespace {

constexpr int32_t internal_never = 100000001;
constexpr int32_t internal_initialising = 100000002;
constexpr int32_t internal_initialised = 100000003;
constexpr int32_t internal_finalising = 100000004;
constexpr int32_t internal_finalised = 100000005;

constexpr int32_t internal_init_success = 101000002;
constexpr int32_t internal_init_version = 101000003;
constexpr int32_t internal_init_cruising = 101000101;
constexpr int32_t internal_init_unit = 101000102;

// Plain variables: the five functions run on the client's main thread only.
int32_t internal_state = internal_never;
int32_t internal_init_error = internal_init_success;
bool internal_final_error = false;
bool internal_cruising = false;
bool internal_takeoff_started = false;
// The thread of the first takeoff stays the main thread after a finalisation
// too (the platform unit forgets it when it lands). Atomic: another thread's
// call reads it.
std::atomic<std::thread::id> internal_main_thread{};

constexpr char internal_version[] = ZPRT_INTERFACE_VERSION;
static_assert(sizeof internal_version == 10);

void internal_land() {
  internal_takeoff_started = false;
  internal_cruising = false;
  fleet_landing();
}

}  // namespace

int internal_zprt_units_cruising() { return internal_cruising ? 1 : 0; }

int zprt_library_initialize(int32_t length, const char* version_text) {
  if (internal_state == internal_initialised || internal_state == internal_finalising) return 0;
  internal_state = internal_initialising;
  bool same = length == 9 && version_text != nullptr;
  for (int i = 0; same && i < 9; ++i) same = version_text[i] == internal_version[i];
  if (!same) {
    internal_init_error = internal_init_version;
    return 0;
  }
  if (internal_cruising) {
    internal_init_error = internal_init_cruising;
    return 0;
  }
  std::thread::id none{};
  const std::thread::id self = std::this_thread::get_id();
  if (!internal_main_thread.compare_exchange_strong(none, self) && none != self) {
    internal_init_error = internal_init_unit;
    return 0;
  }
  // fleet_takeoff takes the platform off first, requires the main thread and
  // lands whatever flew when a unit fails.
  internal_takeoff_started = true;
  if (!fleet_takeoff(0)) {
    internal_land();
    internal_init_error = internal_init_unit;
    return 0;
  }
  internal_cruising = true;
  internal_init_error = internal_init_success;
  internal_state = internal_initialised;
  return 1;
}

int zprt_library_finalize() {
  if (internal_state == internal_never || internal_state == internal_initialising ||
      internal_state == internal_finalised) {
    return 0;
  }
  internal_state = internal_finalising;
  if (!internal_cruising) {
    internal_final_error = true;
    return 0;
  }
  if (internal_takeoff_started) internal_land();
  internal_final_error = false;
  internal_state = internal_finalised;
  return 1;
}

int zprt_library_get_state(int32_t* state, int32_t* initialize_error, int32_t* finalize_error) {
  if (state == nullptr) return 0;
  *state = 100000000;
  if (initialize_error == nullptr) return 0;
  *initialize_error = 101000001;
  if (finalize_error == nullptr) return 0;
  *state = internal_state;
  *initialize_error = internal_init_error;
  *finalize_error = internal_final_error ? 101000101 : 102000002;
  return 1;
}

int zprt_library_free_allocated_arguments(int32_t argument_pool_id) {
  if (!internal_cruising) return 0;
  if (argument_pool_id == 0) return 1;
  return ctxlib_mempool_destroy(argument_pool_id);
}

int zprt_library_get_unfreed_arguments(int32_t* bytes, int32_t* pools, int32_t* status) {
  if (bytes != nullptr) *bytes = 0;
  if (pools != nullptr) *pools = 0;
  if (status == nullptr) return 0;
  *status = 1040000;
  if (bytes == nullptr || pools == nullptr) {
    *status = 1040001;
    return 0;
  }
  if (!internal_cruising) {
    *status = 1040002;
    return 0;
  }
  int32_t count = 0, held = 0;
  if (!ctxlib_mempool_get_unfreed_info(&count, &held)) return 0;
  *pools = count;
  *bytes = held;
  *status = 200;
  return 1;
}
