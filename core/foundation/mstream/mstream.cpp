/*
 * Stores growing byte buffers behind handles and reads, writes and searches them around one
 * position per stream. A public call resolves its handle to an internal_mstream record and leaves
 * the work to a few shared steps: internal_set_size does the resizing, and internal_write puts
 * bytes at the position and grows through it. Calls that can fail check limits and get memory
 * before they copy or move a position, which is how a refused call leaves the stream as it was.
 * Strings are exchanged through the mstring functions, and searches use the byte search shared
 * with them.
 */
#include "mstream/mstream.h"

#include "callmem/callmem.h"
#include "mstring/mstring_bytes.h"
#include "platform/unit.h"

namespace {

// Between calls position <= size <= capacity holds, and `bytes` is null exactly when capacity is
// 0. The subtractions size - position and limit - position below depend on this, as they are
// unsigned and would wrap.
struct internal_mstream {
  uint32_t position;
  uint32_t size;
  uint32_t capacity;  // size rounded up to a multiple of 128; 0 when no array
  uint8_t* bytes;
};
static_assert(sizeof(void*) == 8 && sizeof(internal_mstream) == 24, "the record layout assumes LP64");

constexpr uint32_t internal_max = mstream_max_size;

unit_flag internal_flag;
rootclass_family<internal_mstream> internal_class;

// The one resizing step. Bytes added by growing are zeroed when `zero` is set
// (writers that fill them at once pass false): they never show earlier heap
// contents or bytes cut off before. false, with the stream unchanged, above the
// limit or when the heap refuses.
bool internal_set_size(internal_mstream* r, uint32_t size, bool zero) {
  if (size > internal_max) return false;
  if (size == r->size) return true;
  // Rounds up to the next multiple of 128: size 130 gives (130 + 127) / 128 * 128 = 256, and size
  // 128 stays at 128. Sizes within one step share an array and do not reach the heap.
  const uint32_t capacity = (size + mstream_capacity_step - 1) / mstream_capacity_step * mstream_capacity_step;
  if (capacity != r->capacity) {
    if (capacity == 0) {
      // A capacity of 0 means size 0, so the whole record is reset, position included, and the
      // null pointer is never handed to the code below.
      callmem_deallocate(r->bytes);
      *r = internal_mstream{};
      return true;
    }
    void* grown = callmem_reallocate(r->bytes, capacity, 1);
    if (grown == nullptr) return false;
    r->bytes = static_cast<uint8_t*>(grown);
    r->capacity = capacity;
  }
  // Clearing starts at the old size, not the old capacity, because the slack behind the old size
  // may still hold bytes from before a shrink.
  if (zero && size > r->size) platform_memset(r->bytes + r->size, 0, size - r->size);
  r->size = size;
  // Cutting the content behind the position pulls the position back to the new end: position 50
  // with a new size of 20 becomes 20.
  if (r->position > size) r->position = size;
  return true;
}

// Writes n bytes at the position, growing the size as needed, and moves the
// position past them. `data` must not lie inside this stream's array.
bool internal_write(internal_mstream* r, const uint8_t* data, uint32_t n) {
  if (n == 0) return true;
  // Compared by subtraction so that position + n is not formed before it is known to fit in the
  // limit.
  if (n > internal_max - r->position) return false;
  const uint32_t end = r->position + n;
  // Growth passes `false` because the copy that follows fills the gap: the position is at most the
  // old size, so no added byte is left unwritten.
  if (end > r->size && !internal_set_size(r, end, false)) return false;
  platform_memcpy(r->bytes + r->position, data, n);
  r->position = end;
  return true;
}

}  // namespace

// --- unit and life cycle -----------------------------------------------------

int mstream_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("mstream", mstream_max_instances); });
}
void mstream_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int mstream_unit_is_cruising() { return internal_flag.is_cruising(); }

mstream_object_t mstream_object_create() { return internal_class.create(); }

int mstream_object_destroy(mstream_object_t stream) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  callmem_deallocate(r->bytes);
  // The record goes back to the class without a pointer to the freed array.
  r->bytes = nullptr;
  return internal_class.destroy(stream);
}

int mstream_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int mstream_clear(mstream_object_t stream) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  callmem_deallocate(r->bytes);
  *r = internal_mstream{};
  return 1;
}

// --- size and position -------------------------------------------------------

int32_t mstream_get_size(mstream_object_t stream) {
  const internal_mstream* r = internal_class.get(stream);
  return r == nullptr ? -1 : static_cast<int32_t>(r->size);
}

int32_t mstream_get_position(mstream_object_t stream) {
  const internal_mstream* r = internal_class.get(stream);
  return r == nullptr ? -1 : static_cast<int32_t>(r->position);
}

int32_t mstream_get_remaining_size(mstream_object_t stream) {
  const internal_mstream* r = internal_class.get(stream);
  return r == nullptr ? -1 : static_cast<int32_t>(r->size - r->position);
}

int mstream_set_size(mstream_object_t stream, uint32_t size) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  return internal_set_size(r, size, true) ? 1 : 0;
}

int mstream_can_extend(mstream_object_t stream, uint32_t n) {
  const internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  return internal_max - r->size >= n ? 1 : 0;
}

int mstream_set_position(mstream_object_t stream, uint32_t position) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  r->position = position < r->size ? position : r->size;
  return 1;
}

int mstream_seek_from_current(mstream_object_t stream, int32_t offset) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  // Widened to 64 bits so that a negative offset gives a negative target to test: position 3 with
  // offset -5 gives -2 and is refused, where unsigned arithmetic would wrap to a huge value.
  const int64_t target = static_cast<int64_t>(r->position) + offset;
  if (target < 0 || target > static_cast<int64_t>(r->size)) return 0;
  r->position = static_cast<uint32_t>(target);
  return 1;
}

// --- reading and writing -----------------------------------------------------

int mstream_read_to_buffer(mstream_object_t stream, uint32_t n, void* buffer, uint32_t* count) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr || buffer == nullptr || count == nullptr) return 0;
  const uint32_t left = r->size - r->position;
  // Example: size 10, position 7 and n 5 leave 3 bytes, so 3 are copied and the position becomes
  // 10. The next read takes 0 and still succeeds.
  const uint32_t taken = n < left ? n : left;
  if (taken > 0) platform_memcpy(buffer, r->bytes + r->position, taken);
  r->position += taken;
  *count = taken;
  return 1;
}

int mstream_write_from_buffer(mstream_object_t stream, uint32_t length, const void* buffer) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  if (length == 0 || buffer == nullptr) return 1;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  // A caller may write bytes it viewed in this very stream; the array may move
  // while growing, so such bytes go through the old offset.
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t base = reinterpret_cast<uintptr_t>(r->bytes);
  if (r->bytes != nullptr && at >= base && at < base + r->capacity) {
    // Kept as a distance because `data` may point into a freed array after the resize. Growing
    // keeps the old bytes at their offsets, so offset 40 names the same byte in the new array.
    const uint32_t offset = static_cast<uint32_t>(data - r->bytes);
    if (length > internal_max - r->position) return 0;
    const uint32_t end = r->position + length;
    if (end > r->size && !internal_set_size(r, end, false)) return 0;
    // The source and target ranges share one array and can overlap, so this must be a move and not
    // a plain copy.
    platform_memmove(r->bytes + r->position, r->bytes + offset, length);
    r->position = end;
    return 1;
  }
  return internal_write(r, data, length) ? 1 : 0;
}

int mstream_extend_byte(mstream_object_t stream, uint32_t byte) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  const uint8_t b = static_cast<uint8_t>(byte);
  return internal_write(r, &b, 1) ? 1 : 0;
}

int mstream_extend(mstream_object_t destination, mstream_object_t source) {
  internal_mstream* d = internal_class.get(destination);
  internal_mstream* s = internal_class.get(source);
  // The same stream is refused because internal_write may move the array that its `data` points
  // into.
  if (d == nullptr || s == nullptr || d == s) return 0;
  const uint32_t unread = s->size - s->position;
  if (unread == 0) return 1;
  // The source position advances after the write has succeeded, so a refusal leaves the bytes
  // unread and the call can be repeated.
  if (!internal_write(d, s->bytes + s->position, unread)) return 0;
  s->position = s->size;
  return 1;
}

int mstream_full_copy(mstream_object_t destination, mstream_object_t source) {
  internal_mstream* d = internal_class.get(destination);
  internal_mstream* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  // Resizing comes before the copy, so a heap refusal leaves the old content of the destination
  // whole. Clearing is skipped because the copy covers the full size.
  if (!internal_set_size(d, s->size, false)) return 0;
  if (s->size > 0) platform_memcpy(d->bytes, s->bytes, s->size);
  d->position = d->size;
  s->position = s->size;
  return 1;
}

int mstream_same_value(mstream_object_t a, mstream_object_t b) {
  const internal_mstream* x = internal_class.get(a);
  const internal_mstream* y = internal_class.get(b);
  if (x == nullptr || y == nullptr) return 0;
  if (x == y) return 1;
  if (x->size != y->size) return 0;
  // Two empty streams are equal without a comparison, as their arrays are null.
  return x->size == 0 || platform_memcmp(x->bytes, y->bytes, x->size) == 0 ? 1 : 0;
}

// --- exchange with byte strings ----------------------------------------------

int mstream_save_to_mstring(mstring_object_t string, int append, mstream_object_t stream) {
  const internal_mstream* r = internal_class.get(stream);
  if (r == nullptr) return 0;
  // The string functions check the string handle and the string's own limit, which is lower than a
  // stream's. An empty stream passes a null array and length 0: appending then changes nothing,
  // and replacing empties the string.
  if (append) return mstring_concat_buffer(string, r->size, r->bytes);
  return mstring_load_from_buffer(string, r->size, r->bytes);
}

int mstream_load_from_mstring(mstream_object_t stream, int append, mstring_object_t string) {
  internal_mstream* r = internal_class.get(stream);
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (r == nullptr || !mstring_get_view(string, &bytes, &length)) return 0;
  if (length == 0) {
    if (!append) internal_set_size(r, 0, false);  // freeing cannot fail
    return 1;
  }
  // Appending starts at the size, not the position: a stream of size 100 at position 20 gets a
  // 30-byte string at offsets 100 to 129, and its position becomes 130.
  const uint32_t start = append ? r->size : 0;
  if (length > internal_max - start) return 0;
  if (!internal_set_size(r, start + length, false)) return 0;
  platform_memcpy(r->bytes + start, bytes, length);
  r->position = r->size;
  return 1;
}

// --- search ------------------------------------------------------------------

int32_t mstream_buffer_pos(mstream_object_t stream, uint32_t length, const void* pattern) {
  return mstream_buffer_pos_from(stream, length, pattern, 0);
}

int32_t mstream_buffer_pos_from(mstream_object_t stream, uint32_t length, const void* pattern, uint32_t from) {
  const internal_mstream* r = internal_class.get(stream);
  if (r == nullptr || length == 0 || pattern == nullptr) return -2;
  // The order matters: once `from` is known to be within the size, size - from cannot wrap.
  if (from > r->size || r->size - from < length) return -1;
  const int64_t at = mstring_bytes_find(r->bytes, r->size, static_cast<const uint8_t*>(pattern), length, from);
  // The search reports an offset in the whole content. A match at offset 10 with `from` 4 is
  // returned as 6.
  return at < 0 ? -1 : static_cast<int32_t>(at - from);
}

// --- fast access -------------------------------------------------------------

int mstream_get_view(mstream_object_t stream, const uint8_t** bytes, uint32_t* size, uint32_t* position) {
  const internal_mstream* r = internal_class.get(stream);
  if (r == nullptr || bytes == nullptr || size == nullptr || position == nullptr) return 0;
  *bytes = r->bytes;
  *size = r->size;
  *position = r->position;
  return 1;
}

int mstream_set_size_for_overwrite(mstream_object_t stream, uint32_t size, uint8_t** bytes) {
  internal_mstream* r = internal_class.get(stream);
  if (r == nullptr || bytes == nullptr) return 0;
  // At size 0 the array has been released, so the pointer handed out is null.
  if (!internal_set_size(r, size, false)) return 0;
  *bytes = r->bytes;
  return 1;
}
