/*
 * Holds what the exported calls share: translating kind numbers and result codes between the
 * library and the client, converting texts both ways, and holding a controller's context during a
 * call. Kind numbers are looked up in two tables expanded from the interface list. Texts follow
 * the encoding the manager reports; outgoing ones end in a pool block, incoming ones pass through
 * a list of integers. A hold acquires the context when built and releases it when destroyed, and
 * the manager is reached through it.
 */
#include "ctxlib/ctxlib.h"
#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "zprt_interface.h"

namespace {

struct internal_number_pair {
  int32_t public_number;
  int32_t library;
};

constexpr internal_number_pair internal_events[] = {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  {public_number, library},
#include "manzprt/zprt.inc"
};
constexpr internal_number_pair internal_commands[] = {
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  {public_number, library},
#include "manzprt/zprt.inc"
};
// The row counts are fixed here, so adding or removing an event or command in the interface table
// stops the build until these numbers follow.
static_assert(sizeof internal_events / sizeof internal_events[0] == 42);
static_assert(sizeof internal_commands / sizeof internal_commands[0] == 55);

// A handler's refusals, by its result 1 to 5, as public results (0: none).
constexpr int32_t internal_event_refusals[] = {0, 1, 2, 6, 7};
constexpr int32_t internal_pop_refusals[] = {0, 1, 5, 6, 7, 9};

constexpr int32_t internal_string_utf8 = 3005000;
constexpr int32_t internal_string_utf16_le = 3005001;
constexpr int32_t internal_string_utf16_be = 3005002;

}  // namespace

int32_t internal_zprt_event_library_number(int32_t public_number) {
  for (const auto& e : internal_events) {
    if (e.public_number == public_number) return e.library;
  }
  return 1101000;
}

// The reverse direction of the event lookup, from library to public. A number with no row gives
// 2201000, the same value that stands for no command.
int32_t internal_zprt_command_public_number(int32_t library_number) {
  for (const auto& c : internal_commands) {
    if (c.library == library_number) return c.public_number;
  }
  return 2201000;
}

// Three outcomes share one return value: the raised error's own code, a marker for no error
// raised, and a marker for error information that could not be read.
int32_t internal_zprt_interr_result(manzprt_object_t manager) {
  int32_t raised = 0, code = 0;
  if (!manzprtinterr_get_error_info(manzprt_get_interr(manager), &raised, &code)) return manzprtinterr_unreadable;
  return raised ? code : manzprtinterr_none_raised;
}

// The prefix rebuilds the thousands of the manager's code. With an area code of 2 and an aaabnn
// ending in 003 it is 2003000, so code 2003005 gives result 5, which a pop reports as 8 when its
// map has shutdown set and as 9 otherwise. A code below the prefix or 1000 and more above it
// belongs to another function and becomes the catch-all.
int32_t internal_zprt_result(const internal_zprt_map_t& map, manzprt_object_t manager, int32_t code) {
  const int32_t prefix = manzprt_code_area(map.area) * 1000000 + (map.aaabnn % 1000) * 1000;
  const int32_t result = code - prefix;
  if (code < prefix || result >= 1000) return map.catchall;
  // Tested ahead of the ranges below, so an internal error is replaced by the error the manager
  // recorded.
  if (result == manzprt_result_internal) return internal_zprt_interr_result(manager);
  if (result > 200 && result < 299) return result;  // the handler's own steps
  if (map.pop) {
    if (result == 5 && map.shutdown) return 8;
    if (result >= 1 && result <= 5) return internal_pop_refusals[result];
    return map.catchall;
  }
  // Results 3 and 4 become 6 and 7; result 5 then becomes 9, or 10 when the map has gui set.
  if (result >= 1 && result <= 4) return internal_event_refusals[result];
  // The events' own refusals follow from 009 on; the run and GUI-change
  // events number theirs from 010 (the run event's elapsed-time check).
  if (result >= 5 && result <= 19) return result + (map.gui ? 5 : 4);
  return map.catchall;
}

int internal_zprt_expose_ustring(manzprt_object_t manager, upil_buffer* out, ustring_object_t text, int32_t pool) {
  if (out == nullptr || !ustring_object_is(text)) return 0;
  *out = upil_buffer{0, nullptr};
  // An empty text succeeds with length 0 and a null pointer and takes nothing from the pool.
  if (ustring_is_empty(text)) return 1;
  const mstring_object_t bytes = mstring_object_create();
  if (bytes == 0) return 0;
  int ok = 0;
  // Before the run event names an encoding, texts go out as UTF-8, as they
  // are read in.
  switch (manzprt_controller_get_gui_string_encoding(manager)) {
    case 0:
    case internal_string_utf8:
      ok = stringconv_mstring_utf8_from_ustring(bytes, text, 0);
      break;
    case internal_string_utf16_le:
      ok = stringconv_mstring_utf16_from_ustring(bytes, text, 0, 1);
      break;
    case internal_string_utf16_be:
      ok = stringconv_mstring_utf16_from_ustring(bytes, text, 1, 1);
      break;
    // An encoding not listed leaves ok at 0, so the call fails with the buffer still empty.
    default:
      break;
  }
  // A failed conversion and one that yields no bytes both leave the block null, and the null block
  // makes the call fail below.
  const int32_t length = ok ? mstring_length(bytes) : 0;
  void* block = length > 0 ? ctxlib_mempool_allocate(pool, static_cast<uint32_t>(length)) : nullptr;
  uint32_t written = 0;
  ok = block != nullptr &&
       mstring_save_to_buffer(static_cast<uint32_t>(length), block, bytes, &written) &&
       written == static_cast<uint32_t>(length);
  // The pool block holds its own copy by now, so the temporary string goes on success and failure
  // alike.
  mstring_object_destroy(bytes);
  if (!ok) return 0;
  *out = upil_buffer{written, static_cast<const uint8_t*>(block)};
  return 1;
}

int internal_zprt_convert_nlist_int32(manzprt_object_t manager, nlist_int32_object_t list, uint32_t length,
                                      const uint8_t* bytes) {
  // The list must arrive empty.
  if (!nlist_int32_object_is(list) || !nlist_int32_is_empty(list)) return 0;
  // No bytes is the empty text whatever the length says: nothing is read.
  if (length == 0 || bytes == nullptr) return 1;
  if (manzprt_controller_get_gui_string_encoding(manager) == internal_string_utf8 ||
      manzprt_controller_get_gui_string_encoding(manager) == 0) {
    return stringconv_nlist_from_buffer_utf8(list, length, bytes);
  }
  return stringconv_nlist_from_buffer_utf16(list, length, bytes);
}

int internal_zprt_convert_ustring(manzprt_object_t manager, ustring_object_t text, const upil_buffer* buffer) {
  if (buffer == nullptr || !ustring_object_is(text) || !ustring_is_empty(text)) return 0;
  const nlist_int32_object_t list = nlist_int32_object_create();
  if (list == 0) return 0;
  const int ok = internal_zprt_convert_nlist_int32(manager, list, buffer->length, buffer->data) &&
                 stringconv_ustring_from_nlist(text, list);
  nlist_int32_object_destroy(list);
  // The text was empty on entry, so clearing it takes back whatever a failed conversion had put
  // in.
  if (!ok) ustring_clear(text);
  return ok;
}

// The result of the acquire is kept, because the destructor may release only what this object
// really acquired.
internal_zprt_hold::internal_zprt_hold(int32_t handle)
    : handle_(handle), held_(ctxlib_context_acquire(handle) == 1) {}

internal_zprt_hold::~internal_zprt_hold() {
  if (held_) ctxlib_context_release(handle_);
}

// Gives 0 both when the context is not held and when its object is not a manager, so callers need
// a single test.
manzprt_object_t internal_zprt_hold::manager() const {
  if (!held_) return 0;
  const manzprt_object_t m = ctxlib_context_get_object_ref(handle_);
  return manzprt_object_is(m) ? m : 0;
}
