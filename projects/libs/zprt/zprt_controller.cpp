// The controller's own exported functions: start, the three turn calls and
// stop. Each writes status 100 first; a missing status pointer gives 0 with
// nothing written.
#include "ctxlib/ctxlib.h"
#include "zprt_interface.h"

namespace {

// The public result of a turn call whose manager code failed: the manager's
// refusal results are the public ones; anything else is the catch-all.
int32_t internal_turn_result(int32_t aaabnn, int32_t code, int32_t catchall) {
  // Takes the function's own thousands off the code: for 201002 and code 2002003 the result is 3.
  // A code still at its initial 100 comes out negative and gives the catch-all.
  const int32_t result = code - (2000000 + (aaabnn % 1000) * 1000);
  return result >= 1 && result < 300 ? result : catchall;
}

// Builds the nine-digit status, 201002 with result 4 giving 201002004, and returns 0 so that
// callers can fail in one statement.
int internal_fail(int32_t* status, int32_t aaabnn, int32_t result) {
  *status = aaabnn * 1000 + result;
  return 0;
}

int internal_succeed(int32_t* status) {
  *status = 200;
  return 1;
}

// Destroys a context that this thread does not hold (start's way back).
void internal_drop_context(int32_t handle) {
  // A context has to be acquired before it can be destroyed.
  if (ctxlib_context_acquire(handle)) ctxlib_context_destroy(handle);
}

}  // namespace

// Builds a manager, wraps it in a context, then initialises and starts it. The handle is zeroed at
// once and set only after every step has succeeded, so a failed start never hands out a handle.
int zprt_controller_start(int32_t* controller_handle, int32_t* status) {
  constexpr int32_t op = 201001;
  if (status == nullptr) return 0;
  if (controller_handle != nullptr) *controller_handle = 0;
  *status = 100;
  if (controller_handle == nullptr) return internal_fail(status, op, 1);
  if (!internal_zprt_units_cruising()) return internal_fail(status, op, 3);
  const manzprt_object_t manager = manzprt_object_create();
  if (manager == 0) return internal_fail(status, op, 101);
  int32_t handle = 0;
  if (!ctxlib_context_create(manager, 0, nullptr, &handle)) {
    // No context refers to the manager yet, so destroying it alone is enough.
    manzprt_object_destroy(manager);
    return internal_fail(status, op, 102);
  }
  int32_t result = 0;
  int32_t code = 100;
  if (!manzprt_init(manager)) {
    result = 103;
  } else if (!manzprt_controller_start(manager, &code)) {
    // The recorded error has to be read here, while the manager still exists; the cleanup below
    // destroys it.
    result = code == 2000000 + 1000 + manzprt_result_internal ? internal_zprt_interr_result(manager) : 104;
  }
  if (result != 0) {
    // The context goes first, so that no handle leads to a destroyed manager.
    internal_drop_context(handle);
    manzprt_object_destroy(manager);
    return internal_fail(status, op, result);
  }
  *controller_handle = handle;
  return internal_succeed(status);
}

int zprt_controller_sync_enter(int32_t controller_handle, int32_t elapsed_ms, int32_t* status) {
  constexpr int32_t op = 201002;
  if (status == nullptr) return 0;
  *status = 100;
  if (!internal_zprt_units_cruising()) return internal_fail(status, op, 1);
  // An unknown handle is told apart from a known one that cannot be acquired: the first gives
  // result 2, the second result 3.
  if (!ctxlib_context_is(controller_handle)) return internal_fail(status, op, 2);
  // The value -1 stands for an unknown time and passes; -2 and below are refused before the
  // context is acquired.
  if (elapsed_ms < -1) return internal_fail(status, op, 4);
  // Held until the function returns, so each return below releases the context without further
  // code.
  internal_zprt_hold hold(controller_handle);
  if (!hold.held()) return internal_fail(status, op, 3);
  const manzprt_object_t manager = hold.manager();
  if (manager == 0) return internal_fail(status, op, 101);
  int32_t code = 100;
  if (!manzprt_controller_sync_enter(manager, elapsed_ms, &code)) {
    return internal_fail(status, op, internal_turn_result(op, code, 102));
  }
  return internal_succeed(status);
}

int zprt_controller_get_next_command(int32_t controller_handle, int32_t* pending, int32_t* kind, int32_t* status) {
  constexpr int32_t op = 201003;
  if (status == nullptr) return 0;
  *status = 100;
  if (pending == nullptr || kind == nullptr) return internal_fail(status, op, 1);
  *pending = 0;
  *kind = manzprt_no_command;
  // Both outputs already say that no command is pending, so a client that reads them after a
  // failure finds a harmless answer.
  if (!internal_zprt_units_cruising()) return internal_fail(status, op, 3);
  if (!ctxlib_context_is(controller_handle)) return internal_fail(status, op, 4);
  internal_zprt_hold hold(controller_handle);
  if (!hold.held()) return internal_fail(status, op, 5);
  const manzprt_object_t manager = hold.manager();
  if (manager == 0) return internal_fail(status, op, 101);
  int32_t code = 100, library_kind = manzprt_no_command, is_pending = 0;
  // The manager answers with the library's number, which is translated below before the client
  // sees it.
  if (!manzprt_controller_get_next_command(manager, &is_pending, &library_kind, &code)) {
    return internal_fail(status, op, internal_turn_result(op, code, 102));
  }
  *pending = is_pending;
  *kind = is_pending ? internal_zprt_command_public_number(library_kind) : manzprt_no_command;
  return internal_succeed(status);
}

int zprt_controller_sync_leave(int32_t controller_handle, int32_t* delay_ms, int32_t* status) {
  constexpr int32_t op = 201004;
  if (status == nullptr) return 0;
  *status = 100;
  if (delay_ms == nullptr) return internal_fail(status, op, 1);
  if (!internal_zprt_units_cruising()) return internal_fail(status, op, 3);
  if (!ctxlib_context_is(controller_handle)) return internal_fail(status, op, 4);
  internal_zprt_hold hold(controller_handle);
  if (!hold.held()) return internal_fail(status, op, 5);
  const manzprt_object_t manager = hold.manager();
  if (manager == 0) return internal_fail(status, op, 101);
  // The delay is collected in a local and passed on only after success; a failed call leaves the
  // client's variable as it was.
  int32_t code = 100, delay = -1;
  if (!manzprt_controller_sync_leave(manager, &delay, &code)) {
    return internal_fail(status, op, internal_turn_result(op, code, 102));
  }
  *delay_ms = delay;
  return internal_succeed(status);
}

int zprt_controller_stop(int32_t controller_handle, int32_t* status) {
  constexpr int32_t op = 201005;
  if (status == nullptr) return 0;
  *status = 100;
  if (!internal_zprt_units_cruising()) return internal_fail(status, op, 3);
  if (!ctxlib_context_is(controller_handle)) return internal_fail(status, op, 4);
  internal_zprt_hold hold(controller_handle);
  if (!hold.held()) return internal_fail(status, op, 5);
  const manzprt_object_t manager = hold.manager();
  if (manager == 0) return internal_fail(status, op, 101);
  int32_t code = 100;
  // After a refusal neither the manager nor the context is destroyed; the hold releases the
  // context on return and the handle stays usable.
  if (!manzprt_controller_stop(manager, &code)) {
    return internal_fail(status, op, internal_turn_result(op, code, 102));
  }
  // The order matters: the manager was reached through the context, and the context is destroyed
  // while this thread still holds it.
  manzprt_object_destroy(manager);
  ctxlib_context_destroy(controller_handle);
  // The context no longer exists, so the destructor of the hold must not release it.
  hold.drop();
  return internal_succeed(status);
}
