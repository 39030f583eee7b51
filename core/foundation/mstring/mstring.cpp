/*
 * Holds byte strings behind handles and offers editing, searching, base64, URL encoding and log
 * output on them. A public call resolves its handles to internal_mstring records, then changes
 * content in one of two ways. Resizing, assigning and appending work through internal_set_length,
 * internal_assign and internal_append. Replacing and encoding compute the exact result size, fill
 * a fresh array from internal_new_array and swap it in with internal_install at the end, so the
 * source may be the destination itself. Public byte positions count from 1, apart from the offset
 * taken by the partial save, while the shared search helpers count from 0.
 */
#include "mstring/mstring.h"

#include "callmem/callmem.h"
#include "mstring/mstring_bytes.h"
#include "platform/unit.h"

namespace {

// `length` is at most `capacity`, and `bytes` is null when capacity is 0. With a reservation set,
// an empty string may still own an array, so length 0 does not imply a null pointer.
struct internal_mstring {
  int32_t length;
  int32_t capacity;      // bytes allocated; 0 when no array
  int32_t min_capacity;  // 0 or a multiple of 128
  uint8_t* bytes;
};
static_assert(sizeof(void*) == 8 && sizeof(internal_mstring) == 24, "the record layout assumes LP64");

constexpr uint32_t internal_max = mstring_max_length;

unit_flag internal_flag;
rootclass_family<internal_mstring> internal_class;

// Rounds up to a multiple of 128: 1 gives 128, 128 stays 128, 129 gives 256 and 0 stays 0.
uint32_t internal_round(uint32_t n) {
  return (n + mstring_capacity_step - 1) / mstring_capacity_step * mstring_capacity_step;
}

// The storage rule: the rounded length, but not less than the reservation. Length 130 needs 256
// bytes; with a reservation of 512 it needs 512. The result is 0 for an empty string without a
// reservation.
uint32_t internal_wanted_capacity(const internal_mstring* r, uint32_t length) {
  const uint32_t rounded = internal_round(length);
  const uint32_t minimum = static_cast<uint32_t>(r->min_capacity);
  return rounded > minimum ? rounded : minimum;
}

// Sets the length and applies the storage rule; bytes up to the smaller of the
// two lengths are kept, bytes added are left for the caller to write. false,
// with the string unchanged, above the limit or when the heap refuses.
bool internal_set_length(internal_mstring* r, uint32_t length) {
  if (length > internal_max) return false;
  const uint32_t wanted = internal_wanted_capacity(r, length);
  if (wanted != static_cast<uint32_t>(r->capacity)) {
    // Reached when the new length and the reservation are both 0. It is kept apart from the
    // reallocation so that the null result of that call can mean a refusal and nothing else.
    if (wanted == 0) {
      callmem_deallocate(r->bytes);
      r->bytes = nullptr;
    } else {
      void* grown = callmem_reallocate(r->bytes, wanted, 1);
      if (grown == nullptr) return false;
      r->bytes = static_cast<uint8_t*>(grown);
    }
    r->capacity = static_cast<int32_t>(wanted);
  }
  r->length = static_cast<int32_t>(length);
  return true;
}

// Makes the content `n` bytes from `source`, which may lie inside the string's
// own array. A new array is made first when the capacity must change, so a
// refusal leaves the content as it was.
bool internal_assign(internal_mstring* r, const uint8_t* source, uint32_t n) {
  if (n > internal_max) return false;
  const uint32_t wanted = internal_wanted_capacity(r, n);
  // The array can be reused as it is. The source may be a later part of the same array, as when a
  // string is replaced by its own tail, so the bytes are moved with overlap allowed.
  if (wanted == static_cast<uint32_t>(r->capacity)) {
    if (n > 0) platform_memmove(r->bytes, source, n);
    r->length = static_cast<int32_t>(n);
    return true;
  }
  uint8_t* array = nullptr;
  if (wanted > 0) {
    array = static_cast<uint8_t*>(callmem_allocate(wanted, 1));
    if (array == nullptr) return false;
    // The bytes are copied before the old array is freed below, because `source` may point into
    // that old array.
    if (n > 0) platform_memcpy(array, source, n);
  }
  // A new string, the usual one to load, has no array to let go.
  if (r->bytes != nullptr) callmem_deallocate(r->bytes);
  r->bytes = array;
  r->capacity = static_cast<int32_t>(wanted);
  r->length = static_cast<int32_t>(n);
  return true;
}

// Appends `n` bytes from `source`, which may lie inside the string's own array.
bool internal_append(internal_mstring* r, const uint8_t* source, uint32_t n) {
  if (n == 0) return true;
  const uint32_t old = static_cast<uint32_t>(r->length);
  // The current length is within the limit, so the subtraction cannot wrap, and old + n is formed
  // after it is known to fit.
  if (n > internal_max - old) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(source);
  const uintptr_t base = reinterpret_cast<uintptr_t>(r->bytes);
  // Records whether the source lies in the string's current content. Growing may move the array
  // and free the old one, so such a source is remembered as an offset and found again afterwards.
  // Appending "ab" to itself gives offset 0, and bytes 0 to 1 are copied to 2 to 3, making "abab".
  const bool inside = r->bytes != nullptr && at >= base && at < base + old;
  const size_t offset = inside ? static_cast<size_t>(source - r->bytes) : 0;
  if (!internal_set_length(r, old + n)) return false;
  platform_memmove(r->bytes + old, inside ? r->bytes + offset : source, n);
  return true;
}

// A fresh array for `length` bytes under the string's storage rule, to be
// filled and then installed; null with *ok false when the heap refuses.
uint8_t* internal_new_array(const internal_mstring* r, uint32_t length, uint32_t* capacity, bool* ok) {
  *capacity = internal_wanted_capacity(r, length);
  *ok = true;
  // Here null comes with *ok true: an empty result without a reservation needs no array. Callers
  // must therefore test `ok` and not the pointer.
  if (*capacity == 0) return nullptr;
  uint8_t* array = static_cast<uint8_t*>(callmem_allocate(*capacity, 1));
  if (array == nullptr) *ok = false;
  return array;
}

// Takes ownership of `array` and frees the old one. Callers run it after their last read of the
// inputs, since a source or replacement may be this same string and its bytes are gone once this
// returns. It checks no limit; callers have done so.
void internal_install(internal_mstring* r, uint8_t* array, uint32_t capacity, uint32_t length) {
  callmem_deallocate(r->bytes);
  r->bytes = array;
  r->capacity = static_cast<int32_t>(capacity);
  r->length = static_cast<int32_t>(length);
}

// The range mstring_copy takes: false when it is empty.
bool internal_range(const internal_mstring* s, int32_t start, int32_t count, uint32_t* first, uint32_t* n) {
  // Turns a start counted from 1 into an offset from 0 and cuts the count at the end. With length
  // 10, start 8 and count 100, 3 bytes are available, so *first is 7 and *n is 3. The callers have
  // refused a start below 1, which would otherwise make the offset wrap.
  const int32_t length = s->length;
  if (length <= 0 || count <= 0 || start > length) return false;
  const int64_t available = static_cast<int64_t>(length) - start + 1;
  *first = static_cast<uint32_t>(start - 1);
  *n = static_cast<uint32_t>(count < available ? count : available);
  return true;
}

constexpr char internal_hex_digits[] = "0123456789ABCDEF";

constexpr char internal_base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its base64 value, 0 to 63, or to -1 when it is not in the alphabet. The entries
// are signed for the sake of that -1.
struct internal_base64_table {
  int8_t value[256];
};
// Built at compile time by inverting the alphabet: 'A' is at index 0, so value['A'] is 0, and '/'
// at index 63 gets 63. The padding sign is not in the alphabet and keeps -1, so the decoder has to
// treat it separately.
constexpr internal_base64_table internal_make_base64_table() {
  internal_base64_table t{};
  for (int i = 0; i < 256; ++i) t.value[i] = -1;
  for (int i = 0; i < 64; ++i) t.value[static_cast<uint8_t>(internal_base64_alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr internal_base64_table internal_base64 = internal_make_base64_table();

// The bytes that URL encoding leaves as they are. A space is not among them: the encoder turns it
// into '+' itself.
bool internal_is_url_plain(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

bool internal_is_hex(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

// Tab, line feed and printable ASCII go to a text log unchanged. A carriage return, other control
// bytes and bytes from 0x7F up are escaped.
bool internal_is_log_plain(uint8_t b) { return b == 0x09 || b == 0x0A || (b >= 0x20 && b <= 0x7E); }

}  // namespace

// --- shared byte helpers -----------------------------------------------------

int64_t mstring_bytes_find(const uint8_t* haystack, uint32_t haystack_length, const uint8_t* needle,
                           uint32_t needle_length, uint32_t from) {
  // After these tests last_start cannot wrap and `from` is at most last_start. A needle longer
  // than the rest of the haystack is answered here, and so is an empty needle.
  if (needle_length == 0 || from > haystack_length || haystack_length - from < needle_length) return -1;
  const uint8_t first = needle[0];
  // The last offset at which the needle still fits: 10 bytes searched for 3 give 7, so the
  // comparison does not read past the end.
  const uint32_t last_start = haystack_length - needle_length;
  for (uint32_t i = from; i <= last_start; ++i) {
    // The first byte is tested before the call that compares the rest. For a needle of one byte
    // the rest has length 0 and counts as equal.
    if (haystack[i] == first && platform_memcmp(haystack + i + 1, needle + 1, needle_length - 1) == 0) return i;
  }
  return -1;
}

int64_t mstring_bytes_find_last(const uint8_t* haystack, uint32_t haystack_length, const uint8_t* needle,
                                uint32_t needle_length) {
  if (needle_length == 0 || haystack_length < needle_length) return -1;
  const uint8_t first = needle[0];
  // Starts one above the last possible offset because the condition lowers i before the body uses
  // it. The body therefore sees last_start down to 0, and the unsigned counter ends the loop
  // without wrapping inside it.
  for (uint32_t i = haystack_length - needle_length + 1; i-- > 0;) {
    if (haystack[i] == first && platform_memcmp(haystack + i + 1, needle + 1, needle_length - 1) == 0) return i;
  }
  return -1;
}

// --- unit and life cycle -----------------------------------------------------

int mstring_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("mstring", mstring_max_instances); });
}
void mstring_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int mstring_unit_is_cruising() { return internal_flag.is_cruising(); }

mstring_object_t mstring_object_create() { return internal_class.create(); }

int mstring_object_destroy(mstring_object_t string) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  callmem_deallocate(r->bytes);
  r->bytes = nullptr;
  return internal_class.destroy(string);
}

int mstring_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

// Drops the reservation along with the content, unlike mstring_clear_keep_min_capacity, which
// falls back to the reserved size.
int mstring_clear(mstring_object_t string) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  callmem_deallocate(r->bytes);
  *r = internal_mstring{};
  return 1;
}

int mstring_clear_keep_min_capacity(mstring_object_t string) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // Shrinking to the reservation can only fail by keeping the larger array,
  // which the next change of length puts right.
  if (!internal_set_length(r, 0)) r->length = 0;
  return 1;
}

int mstring_clear_secure(mstring_object_t string) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // Wipes the full capacity, not just the length: bytes behind the length can remain from when the
  // string was longer. The wipe has to come before the array is given back to the heap.
  if (r->bytes != nullptr) callmem_zero_secure(r->bytes, static_cast<uint32_t>(r->capacity));
  callmem_deallocate(r->bytes);
  *r = internal_mstring{};
  return 1;
}

// --- size and capacity -------------------------------------------------------

int32_t mstring_length(mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  return r == nullptr ? -1 : r->length;
}

// A bad handle yields 0, the same answer as for a string with content.
int mstring_is_empty(mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  return r != nullptr && r->length == 0 ? 1 : 0;
}

int mstring_can_extend(mstring_object_t string, int32_t n) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr || n < 0) return 0;
  // Added in 64 bits, since length + n could pass the range of int32_t when n is large.
  return static_cast<int64_t>(r->length) + n <= internal_max ? 1 : 0;
}

int mstring_set_min_capacity(mstring_object_t string, uint32_t n) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr || n > internal_max) return 0;
  if (n == static_cast<uint32_t>(r->min_capacity)) return 1;
  const int32_t previous = r->min_capacity;
  r->min_capacity = static_cast<int32_t>(internal_round(n));
  // Setting the unchanged length makes the storage rule run with the new reservation. Asking for
  // 200 on a 10-byte string stores 256 and grows the array to 256 bytes. If the heap refuses, the
  // old reservation is put back so that it matches the array still held.
  if (!internal_set_length(r, static_cast<uint32_t>(r->length))) {
    r->min_capacity = previous;
    return 0;
  }
  return 1;
}

int32_t mstring_get_min_capacity(mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  return r == nullptr ? -1 : r->min_capacity;
}

// --- copying and joining -----------------------------------------------------

int mstring_full_copy(mstring_object_t destination, mstring_object_t source) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  return internal_assign(d, s->bytes, static_cast<uint32_t>(s->length)) ? 1 : 0;
}

int mstring_concat(mstring_object_t destination, mstring_object_t source) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  // Both handles may name the same string. The count is read before the append changes the length,
  // and internal_append finds the bytes again if the array moves.
  return internal_append(d, s->bytes, static_cast<uint32_t>(s->length)) ? 1 : 0;
}

int mstring_copy(mstring_object_t destination, mstring_object_t source, int32_t start, int32_t count) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr || start <= 0) return 0;
  uint32_t first = 0;
  uint32_t n = 0;
  // An empty range, for example a start beyond the end, is not an error: the destination becomes
  // empty. A start below 1 was refused above and leaves it unchanged.
  if (!internal_range(s, start, count, &first, &n)) return internal_assign(d, nullptr, 0) ? 1 : 0;
  return internal_assign(d, s->bytes + first, n) ? 1 : 0;
}

int mstring_concat_copy(mstring_object_t destination, mstring_object_t source, int32_t start, int32_t count) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr || start <= 0) return 0;
  uint32_t first = 0;
  uint32_t n = 0;
  // An empty range appends nothing and counts as success, where mstring_copy would empty its
  // destination.
  if (!internal_range(s, start, count, &first, &n)) return 1;
  return internal_append(d, s->bytes + first, n) ? 1 : 0;
}

// --- comparison and search ---------------------------------------------------

int mstring_same_value(mstring_object_t a, mstring_object_t b) {
  const internal_mstring* x = internal_class.get(a);
  const internal_mstring* y = internal_class.get(b);
  if (x == nullptr || y == nullptr) return 0;
  if (x == y) return 1;
  if (x->length != y->length) return 0;
  // Two empty strings are equal without looking at their arrays, which may be null.
  return x->length == 0 || platform_memcmp(x->bytes, y->bytes, static_cast<size_t>(x->length)) == 0 ? 1 : 0;
}

int32_t mstring_pos(mstring_object_t needle, mstring_object_t searched) {
  const internal_mstring* n = internal_class.get(needle);
  const internal_mstring* s = internal_class.get(searched);
  if (n == nullptr || s == nullptr) return -1;
  if (n->length == 0 || s->length == 0) return 0;
  // The same string matches itself at position 1, so the search is skipped.
  if (n == s) return 1;
  const int64_t at = mstring_bytes_find(s->bytes, static_cast<uint32_t>(s->length), n->bytes,
                                        static_cast<uint32_t>(n->length), 0);
  // Adding 1 turns an offset into a position counted from 1 and turns the search's -1 into 0 for
  // "not found". The value -1 stays reserved for a bad handle.
  return static_cast<int32_t>(at + 1);
}

int32_t mstring_pos_last(mstring_object_t needle, mstring_object_t searched) {
  const internal_mstring* n = internal_class.get(needle);
  const internal_mstring* s = internal_class.get(searched);
  if (n == nullptr || s == nullptr) return -1;
  if (n->length == 0 || s->length == 0) return 0;
  // A string fits into itself at one place, so the last match is also the first.
  if (n == s) return 1;
  const int64_t at = mstring_bytes_find_last(s->bytes, static_cast<uint32_t>(s->length), n->bytes,
                                             static_cast<uint32_t>(n->length));
  return static_cast<int32_t>(at + 1);
}

int32_t mstring_byte_pos(uint32_t byte, mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return -1;
  const uint8_t b = static_cast<uint8_t>(byte);
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->bytes[i] == b) return i + 1;
  }
  return 0;
}

int32_t mstring_byte_pos_last(uint32_t byte, mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return -1;
  const uint8_t b = static_cast<uint8_t>(byte);
  // i is the position counted from 1 and i - 1 the array index, so falling out of the loop at 0
  // agrees with the result for "not found".
  for (int32_t i = r->length; i > 0; --i) {
    if (r->bytes[i - 1] == b) return i;
  }
  return 0;
}

int32_t mstring_byte_count(uint32_t byte, mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return -1;
  const uint8_t b = static_cast<uint8_t>(byte);
  int32_t count = 0;
  for (int32_t i = 0; i < r->length; ++i) count += r->bytes[i] == b ? 1 : 0;
  return count;
}

int32_t mstring_byte_count_range(uint32_t byte, mstring_object_t string, int32_t first, int32_t last) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr || first < 1 || last < 1) return -1;
  if (r->length == 0) return 0;
  // Both ends are inclusive and counted from 1. On a 5-byte string the range 4 to 100 is cut to 4
  // to 5 and looks at two bytes. A first position beyond the last gives 0.
  if (last > r->length) last = r->length;
  const uint8_t b = static_cast<uint8_t>(byte);
  int32_t count = 0;
  for (int32_t i = first; i <= last; ++i) count += r->bytes[i - 1] == b ? 1 : 0;
  return count;
}

int mstring_is_ascii(mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->bytes[i] >= 0x80) return 0;
  }
  return 1;
}

int mstring_is_hex_str(mstring_object_t string) {
  const internal_mstring* r = internal_class.get(string);
  // Hex text needs two digits for a byte, so an odd length is refused. An empty string passes.
  if (r == nullptr || r->length % 2 != 0) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (!internal_is_hex(r->bytes[i])) return 0;
  }
  return 1;
}

// --- bytes and editing -------------------------------------------------------

uint8_t mstring_byte(mstring_object_t string, int32_t position) {
  const internal_mstring* r = internal_class.get(string);
  // 0 is also what a stored zero byte returns, so a caller that must tell them apart has to check
  // the position against the length.
  if (r == nullptr || position < 1 || position > r->length) return 0;
  return r->bytes[position - 1];
}

int mstring_byte_extend(mstring_object_t string, uint32_t byte) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  const uint8_t b[1] = {static_cast<uint8_t>(byte)};
  return internal_append(r, b, 1) ? 1 : 0;
}

// The bytes are added by a single append, so a refusal cannot leave one of them behind.
int mstring_multi_byte_extend2(mstring_object_t string, uint32_t byte1, uint32_t byte2) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  const uint8_t b[2] = {static_cast<uint8_t>(byte1), static_cast<uint8_t>(byte2)};
  return internal_append(r, b, 2) ? 1 : 0;
}

int mstring_multi_byte_extend3(mstring_object_t string, uint32_t byte1, uint32_t byte2, uint32_t byte3) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  const uint8_t b[3] = {static_cast<uint8_t>(byte1), static_cast<uint8_t>(byte2), static_cast<uint8_t>(byte3)};
  return internal_append(r, b, 3) ? 1 : 0;
}

int mstring_byte_find_and_replace(mstring_object_t string, uint32_t old_byte, uint32_t new_byte) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  const uint8_t from = static_cast<uint8_t>(old_byte);
  const uint8_t to = static_cast<uint8_t>(new_byte);
  // Works in place: the length does not change, so no memory is needed and the call cannot fail
  // once the handle is resolved.
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->bytes[i] == from) r->bytes[i] = to;
  }
  return 1;
}

int mstring_find_and_replace(mstring_object_t string, mstring_object_t pattern, mstring_object_t replacement) {
  internal_mstring* s = internal_class.get(string);
  const internal_mstring* p = internal_class.get(pattern);
  if (s == nullptr || p == nullptr) return 0;
  const uint32_t sn = static_cast<uint32_t>(s->length);
  const uint32_t pn = static_cast<uint32_t>(p->length);
  if (sn == 0 || pn == 0) return 1;
  // When string and pattern are the same object the match is known to be at 0, and the whole
  // content will be replaced.
  const int64_t found = s == p ? 0 : mstring_bytes_find(s->bytes, sn, p->bytes, pn, 0);
  if (found < 0) return 1;
  // The replacement is looked up after a match is known. Without a match the call succeeds and its
  // handle is not examined.
  const internal_mstring* rep = internal_class.get(replacement);
  if (rep == nullptr) return 0;
  const uint32_t rn = static_cast<uint32_t>(rep->length);

  // Count the occurrences first so that the result is sized, and refused when
  // too long, before anything changes.
  uint64_t occurrences = 0;
  // Continues behind the match, so occurrences do not overlap: "aaa" with pattern "aa" counts one,
  // at offset 0, because a single byte remains after it. An empty pattern was turned away above;
  // with pn at 0 this loop would not advance.
  for (int64_t at = found; at >= 0; at = mstring_bytes_find(s->bytes, sn, p->bytes, pn, static_cast<uint32_t>(at) + pn)) {
    ++occurrences;
  }
  // For "aaa", "aa" and replacement "b" this is 3 - 2 + 1 = 2. The matches do not overlap, so the
  // subtraction stays at 0 or above, and 64 bits hold the product of many matches and a long
  // replacement.
  const uint64_t result = sn - occurrences * pn + occurrences * rn;
  if (result > internal_max) return 0;
  uint32_t capacity = 0;
  bool ok = false;
  uint8_t* array = internal_new_array(s, static_cast<uint32_t>(result), &capacity, &ok);
  if (!ok) return 0;
  uint32_t out = 0;
  uint32_t rest = 0;
  // The second pass finds the same matches, since the string is still untouched. `rest` is the
  // first source byte not yet handled and `out` the next free byte of the result. In the example
  // the match gives "b", then `rest` is 2 and the tail copy below adds "a", making "ba".
  for (int64_t at = found; at >= 0; at = mstring_bytes_find(s->bytes, sn, p->bytes, pn, rest)) {
    const uint32_t kept = static_cast<uint32_t>(at) - rest;
    if (kept > 0) platform_memcpy(array + out, s->bytes + rest, kept);
    out += kept;
    if (rn > 0) platform_memcpy(array + out, rep->bytes, rn);
    out += rn;
    rest = static_cast<uint32_t>(at) + pn;
  }
  if (sn > rest) platform_memcpy(array + out, s->bytes + rest, sn - rest);
  // Pattern and replacement may be the same object as the string, so the old bytes have to live
  // until this point.
  internal_install(s, array, capacity, static_cast<uint32_t>(result));
  return 1;
}

// --- caller buffers and C strings --------------------------------------------

int mstring_load_from_buffer(mstring_object_t string, uint32_t length, const void* data) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // Without data the string is emptied whatever the length; the assignment
  // refuses a length above the limit.
  const uint32_t n = data == nullptr ? 0 : length;
  return internal_assign(r, static_cast<const uint8_t*>(data), n) ? 1 : 0;
}

int mstring_concat_buffer(mstring_object_t string, uint32_t length, const void* data) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return 0;
  if (length == 0 || data == nullptr) return 1;
  return internal_append(r, static_cast<const uint8_t*>(data), length) ? 1 : 0;
}

int mstring_save_to_buffer(uint32_t buffer_size, void* buffer, mstring_object_t string, uint32_t* count) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr || buffer == nullptr || count == nullptr) return 0;
  const uint32_t length = static_cast<uint32_t>(r->length);
  // All or nothing: a buffer that is too small gets no bytes, and *count is not written.
  // mstring_save_to_buffer_part cuts the content instead.
  if (buffer_size < length) return 0;
  if (length > 0) platform_memcpy(buffer, r->bytes, length);
  *count = length;
  return 1;
}

int mstring_save_to_buffer_part(uint32_t buffer_size, void* buffer, mstring_object_t string, uint32_t offset,
                                uint32_t* count) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr || buffer == nullptr || count == nullptr) return 0;
  const uint32_t length = static_cast<uint32_t>(r->length);
  uint32_t n = 0;
  if (buffer_size > 0 && offset < length) {
    // The smaller of what is left and what fits: length 10, offset 8 and a buffer of 5 give 2
    // bytes. An offset at or beyond the end skips this and reports 0 as success.
    n = length - offset < buffer_size ? length - offset : buffer_size;
    platform_memcpy(buffer, r->bytes + offset, n);
  }
  *count = n;
  return 1;
}

int mstring_from_string(mstring_object_t string, const char* text, int append) {
  internal_mstring* r = internal_class.get(string);
  if (r == nullptr || text == nullptr) return 0;
  uint32_t n = 0;
  // Measure no further than the limit: a longer text is refused anyway.
  while (text[n] != '\0') {
    // A byte outside ASCII refuses the whole text. The scan ends before the string is touched, so
    // a refusal keeps the old content.
    if (static_cast<uint8_t>(text[n]) >= 0x80) return 0;
    if (++n > internal_max) return 0;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (append) return internal_append(r, bytes, n) ? 1 : 0;
  return internal_assign(r, bytes, n) ? 1 : 0;
}

// --- encodings ---------------------------------------------------------------

int mstring_base64_from_mstring(mstring_object_t destination, mstring_object_t source) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(s->length);
  // Four characters for each started group of three bytes: 3 bytes give 4, 4 bytes give 8 and none
  // give 0.
  const uint64_t size = (static_cast<uint64_t>(n) + 2) / 3 * 4;
  if (size > internal_max) return 0;
  uint32_t capacity = 0;
  bool ok = false;
  uint8_t* out = internal_new_array(d, static_cast<uint32_t>(size), &capacity, &ok);
  if (!ok) return 0;
  const uint8_t* in = s->bytes;
  uint32_t o = 0;
  uint32_t i = 0;
  // Three bytes form one 24-bit number, which is cut into four 6-bit indexes. 4D 61 6E give 19,
  // 22, 5 and 46, written as "TWFu". The test adds to i because n - 3 would wrap for fewer than 3
  // bytes.
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = internal_base64_alphabet[(v >> 18) & 63];
    out[o++] = internal_base64_alphabet[(v >> 12) & 63];
    out[o++] = internal_base64_alphabet[(v >> 6) & 63];
    out[o++] = internal_base64_alphabet[v & 63];
  }
  if (n - i == 1) {
    // One byte left over: its 8 bits fill one index and the top two bits of a second, the rest
    // being zero. 4D gives 19 and 16, so "TQ==".
    const uint32_t v = in[i] << 16;
    out[o++] = internal_base64_alphabet[(v >> 18) & 63];
    out[o++] = internal_base64_alphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (n - i == 2) {
    // Two bytes left over fill three indexes, the last with two zero bits at its end. 4D 61 give
    // "TWE=".
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out[o++] = internal_base64_alphabet[(v >> 18) & 63];
    out[o++] = internal_base64_alphabet[(v >> 12) & 63];
    out[o++] = internal_base64_alphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  internal_install(d, out, capacity, o);
  return 1;
}

int mstring_from_mstring_base64(mstring_object_t destination, mstring_object_t source) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(s->length);
  const uint8_t* in = s->bytes;
  // Invalid text goes through this path, which empties the destination and returns 0. If source
  // and destination are the same string, the text is lost with it. A heap refusal for the output
  // array returns 0 further down and keeps the old content.
  const auto fail = [d] {
    internal_assign(d, nullptr, 0);
    return 0;
  };
  if (n % 4 != 0) return fail();
  // Validate the whole text first: then the size is known and a heap refusal
  // is the only way to fail later.
  uint32_t padding = 0;
  if (n > 0) {
    // The length is a multiple of 4 and not 0, so at least four characters exist and the reads at
    // n - 2 here and n - 3 below are in range.
    if (in[n - 1] == '=') padding = in[n - 2] == '=' ? 2 : 1;
  }
  for (uint32_t i = 0; i < n - padding; ++i) {
    // The table gives -1 for the padding sign too, so one standing before the final padding makes
    // the text invalid, as do spaces and line breaks.
    if (internal_base64.value[in[i]] < 0) return fail();
  }
  // With two padding signs the last group carries 8 bits in 12, so the low four bits of its second
  // character belong to no byte and must be zero. "TQ==" passes because Q is 16; "TR==" is refused
  // because R is 17. This leaves one accepted spelling for a given content.
  if (padding == 2 && (internal_base64.value[in[n - 3]] & 0x0F) != 0) return fail();
  // With one padding sign two bits are left over: "TWE=" passes with E at 4, while "TWF=" is
  // refused with F at 5.
  if (padding == 1 && (internal_base64.value[in[n - 2]] & 0x03) != 0) return fail();
  // Three bytes for each group of four characters, less the padding: 8 characters with one padding
  // sign give 5 bytes.
  const uint32_t size = n / 4 * 3 - padding;
  uint32_t capacity = 0;
  bool ok = false;
  uint8_t* out = internal_new_array(d, size, &capacity, &ok);
  if (!ok) return 0;
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; i += 4) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const int8_t x = internal_base64.value[in[i + k]];
      // After the validation a negative value can come from padding alone. It counts as zero bits,
      // which keeps the real bits of the group in their places.
      v = (v << 6) | static_cast<uint32_t>(x < 0 ? 0 : x);
    }
    const uint8_t group[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    // The bound on `size` drops the bytes that padding stands for. "TQ==" decodes to 4D 00 00, of
    // which the first byte is stored.
    for (uint32_t k = 0; k < 3 && o < size; ++k) out[o++] = group[k];
  }
  internal_install(d, out, capacity, size);
  return 1;
}

int mstring_url_encoded_from_mstring(mstring_object_t destination, mstring_object_t source) {
  internal_mstring* d = internal_class.get(destination);
  const internal_mstring* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  const uint32_t n = static_cast<uint32_t>(s->length);
  uint64_t size = 0;
  // Counts the output ahead of writing it, so this choice has to agree with the branches of the
  // loop below, or the array would not fit. "a b&" needs 1 + 1 + 1 + 3 = 6 characters and becomes
  // "a+b%26".
  for (uint32_t i = 0; i < n; ++i) size += internal_is_url_plain(s->bytes[i]) || s->bytes[i] == ' ' ? 1 : 3;
  if (size > internal_max) return 0;
  uint32_t capacity = 0;
  bool ok = false;
  uint8_t* out = internal_new_array(d, static_cast<uint32_t>(size), &capacity, &ok);
  if (!ok) return 0;
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = s->bytes[i];
    if (internal_is_url_plain(b)) {
      out[o++] = b;
    } else if (b == ' ') {
      out[o++] = '+';
    } else {
      out[o++] = '%';
      out[o++] = internal_hex_digits[b >> 4];
      out[o++] = internal_hex_digits[b & 15];
    }
  }
  internal_install(d, out, capacity, o);
  return 1;
}

int32_t mstring_ascii_log_buffer_size(mstring_object_t string, int text) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr) return -1;
  // Without `text`, a byte takes two hex digits.
  if (!text) return r->length * 2;
  int32_t size = 0;
  // An escaped byte takes six characters: two quotes, "0x" and two digits. These sizes must follow
  // the forms written by mstring_ascii_log_save_to_buffer, so a change to one needs a change to
  // the other.
  for (int32_t i = 0; i < r->length; ++i) size += internal_is_log_plain(r->bytes[i]) ? 1 : 6;
  return size;
}

int mstring_ascii_log_save_to_buffer(uint32_t buffer_size, char* buffer, mstring_object_t string, int text,
                                     uint32_t* count) {
  const internal_mstring* r = internal_class.get(string);
  if (r == nullptr || buffer == nullptr || count == nullptr) return 0;
  // Written straight into the caller's buffer, cut at its size: no scratch
  // block is needed, so the form is always complete up to the cut.
  uint32_t o = 0;
  const auto put = [&](char c) {
    // Characters beyond the buffer are dropped, so the cut may fall inside an escape: with 4 bytes
    // of room a zero byte in text form leaves '0x0 without its last digit and quote. No
    // terminating zero is added; *count gives the number of characters written.
    if (o < buffer_size) buffer[o++] = c;
  };
  for (int32_t i = 0; i < r->length && o < buffer_size; ++i) {
    const uint8_t b = r->bytes[i];
    if (text && internal_is_log_plain(b)) {
      put(static_cast<char>(b));
      continue;
    }
    // In text form "A" followed by a carriage return becomes A'0x0D', 7 characters. In plain hex
    // form the same two bytes become 410D.
    if (text) {
      put('\'');
      put('0');
      put('x');
    }
    put(internal_hex_digits[b >> 4]);
    put(internal_hex_digits[b & 15]);
    if (text) put('\'');
  }
  *count = o;
  return 1;
}

// --- fast access -------------------------------------------------------------

int mstring_get_view(mstring_object_t string, const uint8_t** bytes, uint32_t* length) {
  const internal_mstring* r = internal_class.get(string);
  // The view is the string's own array and may be null for an empty string, so the length has to
  // be checked before reading.
  if (r == nullptr || bytes == nullptr || length == nullptr) return 0;
  *bytes = r->bytes;
  *length = static_cast<uint32_t>(r->length);
  return 1;
}

int mstring_resize_for_overwrite(mstring_object_t string, uint32_t length, uint8_t** bytes) {
  internal_mstring* r = internal_class.get(string);
  // At length 0 the pointer handed out is null, even if a reservation keeps the array allocated.
  // Bytes added by growing are undefined until the caller writes them.
  if (r == nullptr || bytes == nullptr || !internal_set_length(r, length)) return 0;
  *bytes = length == 0 ? nullptr : r->bytes;
  return 1;
}

int mstring_resize_for_write(mstring_object_t string, uint32_t length, uint8_t** bytes) {
  // The old length must be read before the resize replaces it. For a bad handle it is -1, but the
  // resize then fails and the value is not used.
  const int32_t old = mstring_length(string);
  if (!mstring_resize_for_overwrite(string, length, bytes)) return 0;
  // Clears the added part and nothing else: growing from 10 to 16 zeroes offsets 10 to 15. Growth
  // implies a length above 0, so the pointer is not null here.
  if (length > static_cast<uint32_t>(old)) platform_memset(*bytes + old, 0, length - old);
  return 1;
}
