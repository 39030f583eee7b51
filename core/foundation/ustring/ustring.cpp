/*
 * Keeps strings of 32-bit code points behind handles and offers copying, searching, editing,
 * wildcard matching, number conversion and a printable log form. An operation on a string looks up
 * the record of its handle, gives up if there is none, and hands the record's length and array to
 * internal helpers. Length changes mostly go through internal_set_length and
 * internal_apply_capacity, which size the array in steps; code that sets the fields itself must
 * leave them in the same relation. ustring_unit_takeoff registers the class that the handles come
 * from, ustring_unit_landing removes it. Callers mostly see 1-based positions, the helpers count
 * from 0.
 */
#include "ustring/ustring.h"

#include <cassert>

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

// State behind one handle. The record owns `items`, which is null when the capacity is 0; only the
// first `length` entries are content, the rest is spare room. After a refused shrink the capacity
// may exceed what the storage rule asks for, so it must be read from the field and not derived
// from the length.
struct internal_record {
  int32_t length;
  int32_t capacity;      // code points the array holds; 0 without array
  int32_t min_capacity;  // 0 or a multiple of 32
  uint32_t* items;
};

unit_flag internal_flag;
// Turns handles into records. A null from `get` means that the handle names no string, and callers
// must test for it before they touch a field.
rootclass_family<internal_record> internal_class;

// What an empty string hands to readers, so that a live string never gives null.
constexpr uint32_t internal_no_items[1] = {0};

constexpr uint32_t internal_tab = 0x09, internal_lf = 0x0A, internal_cr = 0x0D, internal_space = 0x20;

constexpr bool internal_allowed(uint32_t c) { return ustring_is_unicode_char(c) != 0; }

// The three private use ranges of Unicode. The upper two stop at FFFD because the last two code
// points of a plane are noncharacters, not private ones.
constexpr bool internal_private(uint32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// A byte that a 7-bit C string may bring in: printable ASCII, TAB, LF, CR.
constexpr bool internal_c_byte(unsigned char b) {
  return b < 0x80 && (b >= 0x20 || b == internal_tab || b == internal_lf || b == internal_cr);
}

// Folds only A to Z, so other letters, accented ones included, compare by their exact code point.
// One code point gives one code point, which is why mapped strings keep their length.
constexpr uint32_t internal_lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
constexpr uint32_t internal_upper(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Rounds up to a whole number of steps. With a step of 32, 0 stays 0, 1 and 32 give 32, and 33
// gives 64.
constexpr int32_t internal_round(int32_t n) {
  return (n + ustring_capacity_step - 1) / ustring_capacity_step * ustring_capacity_step;
}

void internal_copy(uint32_t* to, const uint32_t* from, int32_t n) {
  // The test lets callers pass the null array of an empty string together with a count of 0.
  if (n > 0) platform_memcpy(to, from, static_cast<size_t>(n) * sizeof(uint32_t));
}

// Whether p points into r's array (the caller handed back this string's data).
bool internal_points_into(const internal_record* r, const uint32_t* p) {
  // Compared as integers, because ordering pointers into unrelated blocks has no defined result in
  // C++. The range covers the whole capacity, not just the length.
  const auto a = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(r->items);
  return r->items != nullptr && a >= base && a < base + static_cast<uintptr_t>(r->capacity) * sizeof(uint32_t);
}

// Gives the array room for `wanted` code points, none for 0. A growth the
// heap refuses fails; a shrink it refuses keeps the larger block, which the
// next change corrects, so that operations that only shorten a string never
// fail for lack of memory.
bool internal_set_capacity(internal_record* r, int32_t wanted) {
  // Zero is handled apart so that a string with no content and no reservation holds no block at
  // all.
  if (wanted == 0) {
    callmem_deallocate(r->items);
    r->items = nullptr;
    r->capacity = 0;
    return true;
  }
  // A string without an array (every new one) takes a plain allocation.
  void* moved = r->items == nullptr ? callmem_allocate(static_cast<uint32_t>(wanted), sizeof(uint32_t))
                                    : callmem_reallocate(r->items, static_cast<uint32_t>(wanted), sizeof(uint32_t));
  // The record is untouched when the heap refuses. Going from 128 to 32 then reports success with
  // the capacity still at 128; going from 32 to 64 reports failure, and the old array stays in
  // use.
  if (moved == nullptr) return wanted < r->capacity;
  r->items = static_cast<uint32_t*>(moved);
  r->capacity = wanted;
  return true;
}

// The storage rule: the array holds max(length rounded up to 32, minimum
// capacity) code points exactly.
bool internal_apply_capacity(internal_record* r) {
  // With length 40 the rounded size is 64: a minimum of 0 gives 64, a minimum of 128 gives 128.
  // While the result equals the present capacity the heap is not called, so appending one code
  // point at a time allocates only once per step.
  const int32_t rounded = internal_round(r->length);
  const int32_t wanted = rounded > r->min_capacity ? rounded : r->min_capacity;
  return wanted == r->capacity || internal_set_capacity(r, wanted);
}

// Sets the length (0..max) and applies the storage rule; on a refused growth
// the previous length is put back and false returned. Code points below the
// old length are kept; those above it are the caller's to write.
bool internal_set_length(internal_record* r, int32_t n) {
  assert(n >= 0 && n <= ustring_max_length);
  // An unchanged length returns before the storage rule is applied. Code that has altered the
  // minimum capacity must therefore call internal_apply_capacity itself.
  if (n == r->length) return true;
  const int32_t previous = r->length;
  // The new length has to be stored first, because internal_apply_capacity computes the wanted
  // size from the record.
  r->length = n;
  if (internal_apply_capacity(r)) return true;
  r->length = previous;
  return false;
}

// Replaces the content with n code points from `source`, which must not point
// into r's own array.
bool internal_assign(internal_record* r, const uint32_t* source, int32_t n) {
  // Nothing is overwritten until the room is secured, so on failure the old content and length
  // still stand.
  if (!internal_set_length(r, n)) return false;
  internal_copy(r->items, source, n);
  return true;
}

// Appends n code points from `source`, which may point into r's own array.
bool internal_append(internal_record* r, const uint32_t* source, int32_t n) {
  if (n <= 0) return true;
  // Written as a subtraction so that the sum of both lengths is not formed before it is known to
  // fit.
  if (n > ustring_max_length - r->length) return false;
  const int32_t old = r->length;
  // Growing may move the array: turn a pointer into it into an offset first.
  const bool own = internal_points_into(r, source);
  const ptrdiff_t offset = own ? source - r->items : 0;
  if (!internal_set_length(r, old + n)) return false;
  if (own) source = r->items + offset;
  // Source and target may share one array, as when a string is appended to itself: with length 3,
  // entries 0 to 2 are copied to 3 to 5.
  platform_memmove(r->items + old, source, static_cast<size_t>(n) * sizeof(uint32_t));
  return true;
}

// Callers run this over the complete input before they change the string, so one rejected code
// point leaves the content as it was.
bool internal_all_allowed(const uint32_t* items, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!internal_allowed(items[i])) return false;
  }
  return true;
}

// Length of a C string that holds only accepted bytes, or -1.
int64_t internal_c_length(const char* text) {
  // Counted in 64 bits so that callers can compare the length of a very long text with their limit
  // before narrowing it to int32_t.
  int64_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p, ++n) {
    if (!internal_c_byte(*p)) return -1;
  }
  return n;
}

// 0-based start of the first (last) occurrence of needle in hay, or -1.
int32_t internal_find(const uint32_t* hay, int32_t n, const uint32_t* needle, int32_t m, int32_t from) {
  // An empty needle counts as not found here. Callers add 1 to the result, which turns -1 into
  // their 0 for "no occurrence".
  if (m <= 0 || m > n) return -1;
  const uint32_t first = needle[0];
  // A `from` beyond n - m just skips the loop. ustring_find_and_replace relies on this when it
  // continues behind a match at the end of the string.
  for (int32_t i = from; i <= n - m; ++i) {
    if (hay[i] != first) continue;
    int32_t k = 1;
    while (k < m && hay[i + k] == needle[k]) ++k;
    if (k == m) return i;
  }
  return -1;
}

int32_t internal_find_last(const uint32_t* hay, int32_t n, const uint32_t* needle, int32_t m) {
  if (m <= 0 || m > n) return -1;
  // Starts at the last place where the needle still fits and walks down, so overlapping
  // occurrences count too: "aba" in "ababa" is tried at 2 first and found there.
  for (int32_t i = n - m; i >= 0; --i) {
    int32_t k = 0;
    while (k < m && hay[i + k] == needle[k]) ++k;
    if (k == m) return i;
  }
  return -1;
}

// The range that copy and concat_copy take: [*begin, *begin + *count) of a
// source of n code points, empty when *count comes back 0. start >= 1.
void internal_clamp(int32_t n, int32_t start, int32_t count, int32_t* begin, int32_t* taken) {
  *begin = 0;
  *taken = 0;
  // A start behind the end is no error; it selects an empty range. Callers reject start <= 0
  // themselves.
  if (n <= 0 || count <= 0 || start > n) return;
  *begin = start - 1;
  // Comparing the count with what is left avoids computing start + count, which could overflow.
  // With n = 10, start = 8 and a huge count, begin is 7, left is 3 and 3 code points are taken.
  const int32_t left = n - start + 1;
  *taken = count < left ? count : left;
}

// Equal lengths are required before the arrays are read, so the loop needs only one bound and two
// empty strings match without touching their null arrays. An unknown handle gives 0, the same
// answer as a difference.
template <class Fold>
int internal_same_value(ustring_object_t a, ustring_object_t b, Fold fold) {
  const internal_record* ra = internal_class.get(a);
  const internal_record* rb = internal_class.get(b);
  if (ra == nullptr || rb == nullptr) return 0;
  if (ra == rb) return 1;
  if (ra->length != rb->length) return 0;
  for (int32_t i = 0; i < ra->length; ++i) {
    if (fold(ra->items[i]) != fold(rb->items[i])) return 0;
  }
  return 1;
}

// Compares without measuring the text first. The zero byte test ends the loop when the text is
// shorter than the string, before anything behind its terminator is read; the last line rejects a
// text that is longer. A byte that internal_c_byte refuses makes the two differ.
template <class Fold>
int internal_same_string(ustring_object_t string, const char* text, Fold fold) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr || text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (int32_t i = 0; i < r->length; ++i) {
    const unsigned char b = bytes[i];
    if (b == 0 || !internal_c_byte(b) || fold(b) != fold(r->items[i])) return 0;
  }
  return bytes[r->length] == 0 ? 1 : 0;
}

template <class Map>
int internal_map(ustring_object_t destination, ustring_object_t source, Map map) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  // Only a separate destination needs sizing. With the same handle on both sides each item is read
  // and then overwritten at its own index, so no copy is needed.
  if (d != s && !internal_set_length(d, s->length)) return 0;
  for (int32_t i = 0; i < s->length; ++i) d->items[i] = map(s->items[i]);
  return 1;
}

// The four filters keep the code points that `keep(items, i)` accepts, in
// order, and leave the destination's minimum capacity at 0. The result is
// never longer than the source, so the same handle is compacted in place;
// `keep` may look at the item before i, which the compaction has not changed
// (it writes below i - 1 only once something was dropped).
template <class Keep>
int internal_filter(ustring_object_t destination, ustring_object_t source, Keep keep) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  int32_t kept = 0;
  // Counting first lets the destination be sized once. It also means that `keep` must give the
  // same answers in the second pass as in this one.
  for (int32_t i = 0; i < s->length; ++i) kept += keep(s->items, i, s->length) ? 1 : 0;
  if (d == s) {
    int32_t w = 0;
    for (int32_t i = 0; i < s->length; ++i) {
      // Collapsing the spaces of "a", space, space, "b": indexes 0 and 1 are kept in place, 2 is
      // dropped, and at i = 3 the item before it is still the original space, since the last write
      // went to index 1. "b" then lands at index 2.
      if (keep(d->items, i, s->length)) d->items[w++] = d->items[i];
    }
    d->length = kept;
    d->min_capacity = 0;
    internal_apply_capacity(d);  // a shrink cannot fail
    return 1;
  }
  const int32_t previous_min = d->min_capacity;
  // Cleared before the length is set, so that the array is sized for the kept code points alone.
  // If that fails, both the minimum and the storage that goes with it are put back.
  d->min_capacity = 0;
  if (!internal_set_length(d, kept)) {
    d->min_capacity = previous_min;
    internal_apply_capacity(d);
    return 0;
  }
  int32_t w = 0;
  for (int32_t i = 0; i < s->length; ++i) {
    if (keep(s->items, i, s->length)) d->items[w++] = s->items[i];
  }
  // Setting the length may have been a no-op while the minimum dropped.
  internal_apply_capacity(d);
  return 1;
}

// Wildcard matching over two arrays; `fold` maps each code point before it is
// compared. See the header for the rule; no allocation, no backtracking.
template <class Fold>
int internal_match(const uint32_t* pat, int32_t m, const uint32_t* str, int32_t n, Fold fold) {
  // An empty pattern or an empty string matches nothing, so even "*" gives 0 for an empty string.
  if (m == 0 || n == 0) return 0;
  int32_t p = 0, s = 0;
  auto fits = [&](uint32_t pc, uint32_t sc) { return pc == '?' || fold(pc) == fold(sc); };
  while (p < m && s < n) {
    // Outside a star, pattern and string advance in step, and the first misfit decides the result.
    if (pat[p] != '*') {
      if (!fits(pat[p], str[s])) return 0;
      ++p;
      ++s;
      continue;
    }
    while (p < m && pat[p] == '*') ++p;
    if (p == m) return 1;
    // One code point left after the star has to fit the end of the string. The star takes
    // everything between, so no search is needed.
    if (p == m - 1) return fits(pat[p], str[n - 1]) ? 1 : 0;
    int32_t q = p;
    while (q < m && pat[q] != '*') ++q;
    const int32_t segment = q - p;
    int32_t after = 0;
    // Counts the pattern's remaining code points other than stars; each of them needs one code
    // point of the string behind this segment.
    for (int32_t i = q; i < m; ++i) after += pat[i] != '*' ? 1 : 0;
    // The furthest the segment may start while leaving room for the rest. For "*ab*c" against
    // "xabyabzc" the segment is 2 long and 1 follows, so k0 = 8 - 2 - 1 = 5; "bz" fails at 5 and
    // "ab" fits at 4.
    const int32_t k0 = (n - s) - segment - after;
    if (k0 < 0) return 0;
    int32_t k = k0;
    // Searches from the far end, so the last place that fits is taken. The choice is final: a
    // later misfit returns 0 and does not come back for an earlier place.
    for (; k >= 0; --k) {
      int32_t i = 0;
      while (i < segment && fits(pat[p + i], str[s + k + i])) ++i;
      if (i == segment) break;
    }
    if (k < 0) return 0;
    s += k + segment;
    // `q` stands on the next star or at the end of the pattern. In the second case the string must
    // be used up as well, which the test after the loop checks.
    p = q;
  }
  if (s != n) return 0;
  // With the string used up, only stars may remain, since a star can stand for nothing: "a*"
  // matches "a".
  for (; p < m; ++p) {
    if (pat[p] != '*') return 0;
  }
  return 1;
}

template <class Fold>
int internal_shell_match(ustring_object_t pattern, ustring_object_t string, Fold fold) {
  const internal_record* rp = internal_class.get(pattern);
  const internal_record* rs = internal_class.get(string);
  if (rp == nullptr || rs == nullptr) return 0;
  return internal_match(rp->items, rp->length, rs->items, rs->length, fold);
}

// Decimal digits of a magnitude, most significant first, into out; their number.
int32_t internal_digits(uint32_t value, uint32_t out[10]) {
  uint32_t reversed[10];
  int32_t n = 0;
  // The body runs before the test so that 0 yields the digit "0". The largest value, 4294967295,
  // needs exactly the 10 places.
  do {
    reversed[n++] = '0' + value % 10;
    value /= 10;
  } while (value != 0);
  for (int32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

int internal_write_number(ustring_object_t string, bool negative, uint32_t magnitude, int append) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // Room for a sign and ten digits. The form is built here first, so a failed append or assignment
  // leaves the string without a partial number.
  uint32_t form[11];
  int32_t n = 0;
  if (negative) form[n++] = '-';
  n += internal_digits(magnitude, form + n);
  if (append) return internal_append(r, form, n) ? 1 : 0;
  return internal_assign(r, form, n) ? 1 : 0;
}

// Bytes that one code point takes in the log form: itself, or a quoted U+ form with 2, 4 or 6
// hexadecimal digits plus 4 fixed characters. CR is not among those passed through and takes 6.
// ustring_ascii_log_save_to_buffer derives its digit count from this result, so the two must
// change together.
int32_t internal_log_size(uint32_t c) {
  if (c == internal_tab || c == internal_lf || (c >= 0x20 && c <= 0x7E)) return 1;
  if (c < 0x100) return 6;
  if (c < 0x10000) return 8;
  return 10;
}

}  // namespace

// --- unit and life cycle ---------------------------------------------------------

int ustring_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ustring", ustring_max_instances); });
}
void ustring_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int ustring_unit_is_cruising() { return internal_flag.is_cruising(); }

ustring_object_t ustring_object_create() { return internal_class.create(); }

int ustring_object_destroy(ustring_object_t string) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // The array has to be released while the record can still be reached; `destroy` gives up the
  // handle afterwards.
  callmem_deallocate(r->items);
  r->items = nullptr;
  return internal_class.destroy(string);
}

int ustring_object_is(ustring_object_t handle) { return internal_class.is(handle); }

int ustring_clear(ustring_object_t string) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  r->length = 0;
  r->min_capacity = 0;
  // With length and minimum both 0 the wanted capacity is 0, so this releases the array.
  internal_apply_capacity(r);
  return 1;
}

int ustring_clear_secure(ustring_object_t string) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  // The spare capacity may still hold a longer value the string once had.
  if (r->items != nullptr) callmem_zero_secure(r->items, static_cast<uint32_t>(r->capacity) * sizeof(uint32_t));
  r->length = 0;
  r->min_capacity = 0;
  internal_apply_capacity(r);
  return 1;
}

int ustring_clear_keep_min_capacity(ustring_object_t string) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  r->length = 0;
  // The reservation survives: with a minimum of 64, an array of 128 goes down to 64 and is kept
  // for the next content.
  internal_apply_capacity(r);  // only ever shrinks
  return 1;
}

// --- size and capacity -------------------------------------------------------------

int32_t ustring_length(ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  return r == nullptr ? -1 : r->length;
}

int ustring_is_empty(ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  // An unknown handle also gives 0, so this answer alone does not prove that the string has
  // content.
  return r != nullptr && r->length == 0 ? 1 : 0;
}

int ustring_can_extend(ustring_object_t string, int32_t n) {
  const internal_record* r = internal_class.get(string);
  // Tests the length limit only; the extension itself can still fail for lack of memory.
  return r != nullptr && n >= 0 && n <= ustring_max_length - r->length ? 1 : 0;
}

int ustring_set_min_capacity(ustring_object_t string, uint32_t n) {
  internal_record* r = internal_class.get(string);
  // The count is unsigned, so a negative number passed by a caller arrives as a huge one and is
  // refused here.
  if (r == nullptr || n > static_cast<uint32_t>(ustring_max_length)) return 0;
  if (static_cast<int32_t>(n) == r->min_capacity) return 1;
  const int32_t previous = r->min_capacity;
  // The rounded value is what is stored, and what ustring_get_min_capacity reports: asking for 33
  // gives 64.
  r->min_capacity = internal_round(static_cast<int32_t>(n));
  if (internal_apply_capacity(r)) return 1;
  r->min_capacity = previous;
  return 0;
}

int32_t ustring_get_min_capacity(ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  return r == nullptr ? -1 : r->min_capacity;
}

const uint32_t* ustring_get_data(ustring_object_t string, int32_t* length) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) {
    if (length != nullptr) *length = -1;
    return nullptr;
  }
  if (length != nullptr) *length = r->length;
  // Keyed on the length and not on the array, so a string that only has a reservation also hands
  // out the shared placeholder. Otherwise the pointer leads into the record's own array and goes
  // stale once a change of size moves or frees it.
  return r->length == 0 ? internal_no_items : r->items;
}

int ustring_resize_for_write(ustring_object_t string, int32_t length, uint32_t** items) {
  internal_record* r = internal_class.get(string);
  // All arguments are checked before the resize, so a refused call leaves the string unchanged.
  if (r == nullptr || items == nullptr || length < 0 || length > ustring_max_length) return 0;
  if (!internal_set_length(r, length)) return 0;
  *items = length == 0 ? nullptr : r->items;
  return 1;
}

int ustring_fill(ustring_object_t string, int32_t room, ustring_fill_t fill, void* context) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr || fill == nullptr || room < 0 || room > ustring_max_length) return 0;
  // The array is sized once for the whole room, without the reservation the
  // result drops anyway.
  const int32_t wanted = internal_round(room);
  // A refused growth returns before anything changes. From here on the old content is given up,
  // whatever the callback reports.
  if (wanted != r->capacity && !internal_set_capacity(r, wanted)) return 0;
  r->min_capacity = 0;
  // The callback runs even for a room of 0, with a null pointer. For a room of 100 the array holds
  // 128; if 40 are written, the length becomes 40 and the array is cut to 64.
  const int32_t written = fill(room == 0 ? nullptr : r->items, room, context);
  const bool ok = written >= 0 && written <= room;
  // A count outside 0 to `room` marks the fill as failed and leaves the string empty, so a partly
  // written array is not taken for content.
  r->length = ok ? written : 0;
  if (internal_round(r->length) != r->capacity) internal_apply_capacity(r);  // only ever shrinks
  return ok ? 1 : 0;
}

// --- copying and joining -------------------------------------------------------------

int ustring_full_copy(ustring_object_t destination, ustring_object_t source) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  // Needed because internal_assign does not accept a source inside the destination's own array.
  if (d == s) return 1;
  return internal_assign(d, s->items, s->length) ? 1 : 0;
}

int ustring_concat(ustring_object_t destination, ustring_object_t source) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  // Both handles may be the same: the length is passed by value before it grows, and
  // internal_append finds its source again if the array moves.
  return internal_append(d, s->items, s->length) ? 1 : 0;
}

int ustring_copy(ustring_object_t destination, ustring_object_t source, int32_t start, int32_t count) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr || start <= 0) return 0;
  int32_t begin = 0, taken = 0;
  internal_clamp(s->length, start, count, &begin, &taken);
  if (d == s) {
    // Move the range to the front, then cut: cutting only shrinks, so it cannot fail.
    if (taken > 0) platform_memmove(d->items, d->items + begin, static_cast<size_t>(taken) * sizeof(uint32_t));
    // Set directly, since the content is already in place. An empty range makes the string empty
    // and still counts as success; the minimum capacity is kept.
    d->length = taken;
    internal_apply_capacity(d);
    return 1;
  }
  return internal_assign(d, s->items + begin, taken) ? 1 : 0;
}

int ustring_concat_copy(ustring_object_t destination, ustring_object_t source, int32_t start, int32_t count) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr || start <= 0) return 0;
  int32_t begin = 0, taken = 0;
  internal_clamp(s->length, start, count, &begin, &taken);
  // Nothing to add is a success, unlike ustring_copy, where an empty range empties the
  // destination.
  if (taken == 0) return 1;
  return internal_append(d, s->items + begin, taken) ? 1 : 0;
}

// --- comparison ------------------------------------------------------------------------

int ustring_same_value(ustring_object_t a, ustring_object_t b) {
  return internal_same_value(a, b, [](uint32_t c) { return c; });
}
int ustring_same_value_lcase(ustring_object_t a, ustring_object_t b) {
  return internal_same_value(a, b, internal_lower);
}
int ustring_same_string(ustring_object_t string, const char* text) {
  return internal_same_string(string, text, [](uint32_t c) { return c; });
}
int ustring_same_string_lcase(ustring_object_t string, const char* text) {
  return internal_same_string(string, text, internal_lower);
}

// --- search -------------------------------------------------------------------------------

int32_t ustring_char_pos(uint32_t code_point, ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  // Keeps the three outcomes apart: -1 for an unknown handle, 0 for no occurrence, and a 1-based
  // position otherwise. The other position searches follow the same scheme.
  if (r == nullptr) return -1;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->items[i] == code_point) return i + 1;
  }
  return 0;
}

int32_t ustring_char_pos_last(uint32_t code_point, ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) return -1;
  for (int32_t i = r->length; i > 0; --i) {
    if (r->items[i - 1] == code_point) return i;
  }
  return 0;
}

int32_t ustring_char_count(uint32_t code_point, ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) return -1;
  int32_t count = 0;
  for (int32_t i = 0; i < r->length; ++i) count += r->items[i] == code_point ? 1 : 0;
  return count;
}

int32_t ustring_private_char_count(ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) return -1;
  int32_t count = 0;
  for (int32_t i = 0; i < r->length; ++i) count += internal_private(r->items[i]) ? 1 : 0;
  return count;
}

int32_t ustring_pos(ustring_object_t needle, ustring_object_t searched) {
  const internal_record* n = internal_class.get(needle);
  const internal_record* s = internal_class.get(searched);
  if (n == nullptr || s == nullptr) return -1;
  if (n->length == 0 || s->length == 0) return 0;
  if (n == s) return 1;
  return internal_find(s->items, s->length, n->items, n->length, 0) + 1;
}

int32_t ustring_pos_last(ustring_object_t needle, ustring_object_t searched) {
  const internal_record* n = internal_class.get(needle);
  const internal_record* s = internal_class.get(searched);
  if (n == nullptr || s == nullptr) return -1;
  if (n->length == 0 || s->length == 0) return 0;
  if (n == s) return 1;
  return internal_find_last(s->items, s->length, n->items, n->length) + 1;
}

int32_t ustring_pos_string(const char* needle, ustring_object_t searched) {
  const internal_record* s = internal_class.get(searched);
  if (needle == nullptr || s == nullptr) return -1;
  // Decided before the needle's bytes are examined, so an empty searched string gives 0 even for a
  // needle that would otherwise be refused with -1.
  if (s->length == 0 || needle[0] == 0) return 0;
  const int64_t m = internal_c_length(needle);
  if (m < 0) return -1;
  // Must stay ahead of the narrowing below: once it has passed, the needle's length fits int32_t
  // and `last` is not negative.
  if (m > s->length) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(needle);
  const int32_t last = s->length - static_cast<int32_t>(m);
  for (int32_t i = 0; i <= last; ++i) {
    int32_t k = 0;
    while (k < m && s->items[i + k] == bytes[k]) ++k;
    if (k == m) return i + 1;
  }
  return 0;
}

int ustring_is_ascii(ustring_object_t string, int32_t* first_index) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->items[i] >= 0x80) {
      // This index is 0-based, unlike the positions of the search functions. It is written only
      // when such a code point is found, so the caller's variable is otherwise unchanged.
      if (first_index != nullptr) *first_index = i;
      return 0;
    }
  }
  return 1;
}

// --- characters and extension ------------------------------------------------------------

uint32_t ustring_char(ustring_object_t string, int32_t position) {
  const internal_record* r = internal_class.get(string);
  // Positions run from 1 to the length; anything else gives 0.
  if (r == nullptr || position < 1 || position > r->length) return 0;
  return r->items[position - 1];
}

int ustring_char_extend(ustring_object_t string, uint32_t code_point) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr || !internal_allowed(code_point)) return 0;
  return internal_append(r, &code_point, 1) ? 1 : 0;
}

int ustring_multi_char_extend2(ustring_object_t string, uint32_t c1, uint32_t c2) {
  internal_record* r = internal_class.get(string);
  const uint32_t items[2] = {c1, c2};
  // Both code points are checked before either is added, so the string gets the whole pair or
  // nothing.
  if (r == nullptr || !internal_all_allowed(items, 2)) return 0;
  return internal_append(r, items, 2) ? 1 : 0;
}

int ustring_multi_char_extend3(ustring_object_t string, uint32_t c1, uint32_t c2, uint32_t c3) {
  internal_record* r = internal_class.get(string);
  const uint32_t items[3] = {c1, c2, c3};
  if (r == nullptr || !internal_all_allowed(items, 3)) return 0;
  return internal_append(r, items, 3) ? 1 : 0;
}

// --- caller buffers and C strings ---------------------------------------------------------

int ustring_load_from_buffer(ustring_object_t string, ustring_buffer_t buffer, int append) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr || buffer.items == nullptr || buffer.count == 0) return 0;
  if (buffer.count > static_cast<uint32_t>(ustring_max_length)) return 0;
  const auto n = static_cast<int32_t>(buffer.count);
  // Tested ahead of the scan so that a load that cannot fit is refused without reading the buffer.
  if (append && n > ustring_max_length - r->length) return 0;
  if (!internal_all_allowed(buffer.items, buffer.count)) return 0;
  if (append) return internal_append(r, buffer.items, n) ? 1 : 0;
  // The caller may hand back this string's own data: replace through a move.
  const bool own = internal_points_into(r, buffer.items);
  if (own) {
    const ptrdiff_t offset = buffer.items - r->items;
    // Bounded by the length, not the capacity, because the spare room behind the content holds no
    // valid code points. With length 10 and offset 4, at most 6 can be taken.
    if (n > r->length - offset) return 0;
    // The ranges can overlap, hence a move. It has to happen before the length and array shrink,
    // or the tail being read could be lost.
    platform_memmove(r->items, r->items + offset, static_cast<size_t>(n) * sizeof(uint32_t));
    r->length = n;
    internal_apply_capacity(r);
    return 1;
  }
  return internal_assign(r, buffer.items, n) ? 1 : 0;
}

int ustring_save_to_buffer(ustring_object_t string, ustring_buffer_t buffer, uint32_t* written) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr || buffer.items == nullptr || written == nullptr) return 0;
  // A buffer without room is refused even for an empty string; beyond that the whole content must
  // fit, as nothing is ever cut here.
  if (buffer.count == 0 || buffer.count < static_cast<uint32_t>(r->length)) return 0;
  internal_copy(buffer.items, r->items, r->length);
  *written = static_cast<uint32_t>(r->length);
  return 1;
}

int ustring_from_string(ustring_object_t string, const char* text, int append) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr || text == nullptr) return 0;
  const int64_t n64 = internal_c_length(text);
  // Without `append` the text is written from index 0, so one path serves both replacing and
  // extending. The old content stays if the text is refused or the array cannot grow.
  const int32_t old = append ? r->length : 0;
  if (n64 < 0 || n64 > ustring_max_length - old) return 0;
  const auto n = static_cast<int32_t>(n64);
  if (!internal_set_length(r, old + n)) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (int32_t i = 0; i < n; ++i) r->items[old + i] = bytes[i];
  return 1;
}

// --- character tests -----------------------------------------------------------------------

int ustring_is_private_char(uint32_t code_point) { return internal_private(code_point) ? 1 : 0; }
int ustring_is_line_feed_char(uint32_t code_point) { return code_point == internal_lf ? 1 : 0; }
int ustring_is_decimal_char(uint32_t code_point) { return code_point >= '0' && code_point <= '9' ? 1 : 0; }
int ustring_is_hexadecimal_char(uint32_t code_point) {
  const uint32_t c = internal_lower(code_point);
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ? 1 : 0;
}
int ustring_is_alpha_char(uint32_t code_point) {
  const uint32_t c = internal_lower(code_point);
  return c >= 'a' && c <= 'z' ? 1 : 0;
}
// A code point that is no digit gives 0, the same as '0'. Callers that must tell them apart use
// ustring_is_decimal_char first.
int32_t ustring_decimal_char_to_int(uint32_t code_point) {
  return ustring_is_decimal_char(code_point) ? static_cast<int32_t>(code_point - '0') : 0;
}
int32_t ustring_hexadecimal_char_to_int(uint32_t code_point) {
  const uint32_t c = internal_lower(code_point);
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  return 0;
}
uint32_t ustring_int_to_decimal_char(int32_t value) {
  return value >= 0 && value <= 9 ? '0' + static_cast<uint32_t>(value) : '0';
}
uint32_t ustring_int_to_hexadecimal_char(int32_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  // Values outside 0 to 15 give '0'. The range test also keeps the index inside the digit table.
  return value >= 0 && value <= 15 ? static_cast<uint32_t>(digits[value]) : '0';
}

// --- editing --------------------------------------------------------------------------------

int ustring_find_and_replace(ustring_object_t string, ustring_object_t pattern, ustring_object_t replacement) {
  internal_record* s = internal_class.get(string);
  const internal_record* p = internal_class.get(pattern);
  if (s == nullptr || p == nullptr) return 0;
  if (s->length == 0 || p->length == 0) return 1;
  // A string searched for itself matches once, at 0, so the whole content is replaced.
  const int32_t first = s == p ? 0 : internal_find(s->items, s->length, p->items, p->length, 0);
  if (first < 0) return 1;
  // The replacement is looked up only after a match is known, so an unknown replacement handle
  // causes no failure when there is nothing to replace.
  const internal_record* rr = internal_class.get(replacement);
  if (rr == nullptr) return 0;
  // One pass to size the result, one to write it into a fresh array; the
  // replacement is copied, never searched.
  int64_t occurrences = 0;
  // Continues behind each match, so occurrences do not overlap: "aa" in "aaa" counts once. The
  // writing loop below steps the same way; if the two differed, the size computed here would be
  // wrong.
  for (int32_t at = first; at >= 0; at = internal_find(s->items, s->length, p->items, p->length, at + p->length)) {
    ++occurrences;
  }
  // Kept in 64 bits because many occurrences of a long replacement can exceed int32_t. Replacing
  // "aa" by "b" in "aaa" gives 3 + 1 * (1 - 2) = 2, the length of "ba".
  const int64_t result = s->length + occurrences * (static_cast<int64_t>(rr->length) - p->length);
  if (result > ustring_max_length) return 0;
  const auto n = static_cast<int32_t>(result);
  // Applies the storage rule by hand, as the new array takes the place of the old one without
  // passing through internal_apply_capacity.
  const int32_t wanted = internal_round(n) > s->min_capacity ? internal_round(n) : s->min_capacity;
  uint32_t* out = nullptr;
  if (wanted > 0) {
    out = callmem_allocate_array<uint32_t>(static_cast<uint32_t>(wanted));
    // The string has not been changed yet, so a refused allocation leaves it whole.
    if (out == nullptr) return 0;
  }
  // The replacement may be the string or the pattern itself: read it before
  // the string's array is let go.
  int32_t w = 0, read = 0;
  for (int32_t at = first; at >= 0; at = internal_find(s->items, s->length, p->items, p->length, read)) {
    internal_copy(out + w, s->items + read, at - read);
    w += at - read;
    internal_copy(out + w, rr->items, rr->length);
    w += rr->length;
    read = at + p->length;
  }
  // Copies what follows the last match. Only after this may the old array go, as all reads from it
  // are done.
  internal_copy(out + w, s->items + read, s->length - read);
  callmem_deallocate(s->items);
  s->items = out;
  s->capacity = wanted;
  s->length = n;
  return 1;
}

int ustring_char_find_and_replace(ustring_object_t string, uint32_t old_code_point, uint32_t new_code_point) {
  internal_record* r = internal_class.get(string);
  // Only the new code point is checked, as it is the one that enters the string. The length does
  // not change, so the storage is left alone.
  if (r == nullptr || !internal_allowed(new_code_point)) return 0;
  for (int32_t i = 0; i < r->length; ++i) {
    if (r->items[i] == old_code_point) r->items[i] = new_code_point;
  }
  return 1;
}

int ustring_lcase(ustring_object_t destination, ustring_object_t source) {
  return internal_map(destination, source, internal_lower);
}
int ustring_ucase(ustring_object_t destination, ustring_object_t source) {
  return internal_map(destination, source, internal_upper);
}

int ustring_remove_eol(ustring_object_t destination, ustring_object_t source) {
  return internal_filter(destination, source, [](const uint32_t* items, int32_t i, int32_t) {
    return items[i] != internal_lf && items[i] != internal_cr;
  });
}

int ustring_remove_private_chars(ustring_object_t destination, ustring_object_t source) {
  return internal_filter(destination, source,
                         [](const uint32_t* items, int32_t i, int32_t) { return !internal_private(items[i]); });
}

int ustring_trim_spaces(ustring_object_t destination, ustring_object_t source) {
  const internal_record* s = internal_class.get(source);
  // The source is read here, before internal_filter makes its own test of the handles.
  if (s == nullptr) return 0;
  int32_t begin = 0, end = s->length;
  while (begin < end && s->items[begin] == internal_space) ++begin;
  while (end > begin && s->items[end - 1] == internal_space) --end;
  // Positions are fixed before the filter runs, so compacting in place is safe.
  return internal_filter(destination, source,
                         [begin, end](const uint32_t*, int32_t i, int32_t) { return i >= begin && i < end; });
}

int ustring_collapse_spaces(ustring_object_t destination, ustring_object_t source) {
  // Keeps the first space of each run, so a run at the start or end shrinks to one space and does
  // not vanish.
  return internal_filter(destination, source, [](const uint32_t* items, int32_t i, int32_t) {
    return items[i] != internal_space || i == 0 || items[i - 1] != internal_space;
  });
}

int ustring_trunc(ustring_object_t string, int32_t n, int ellipsis) {
  internal_record* r = internal_class.get(string);
  if (r == nullptr || n < 0) return 0;
  // A string that already fits is left alone and gets no ellipsis.
  if (n >= r->length) return 1;
  if (!ellipsis) return internal_set_length(r, n) ? 1 : 0;
  if (n > ustring_max_length - 3) return 0;
  // Resizing keeps the first n code points whichever way it goes.
  if (!internal_set_length(r, n + 3)) return 0;
  // The dots come on top of the n kept code points, so the result can be longer than before:
  // "abcd" with n = 3 becomes "abc...", 6 code points.
  r->items[n] = r->items[n + 1] = r->items[n + 2] = '.';
  return 1;
}

// --- matching --------------------------------------------------------------------------------

int ustring_shell_expression_match(ustring_object_t pattern, ustring_object_t string) {
  return internal_shell_match(pattern, string, [](uint32_t c) { return c; });
}
int ustring_shell_expression_match_lc(ustring_object_t pattern, ustring_object_t string) {
  return internal_shell_match(pattern, string, internal_lower);
}

// --- numbers ---------------------------------------------------------------------------------

int ustring_from_int32(ustring_object_t string, int32_t value, int append) {
  // The magnitude is taken as unsigned, so INT32_MIN needs no special case.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // For -2147483648 the unsigned subtraction gives 2147483648, which internal_digits writes out in
  // full behind the sign.
  return internal_write_number(string, value < 0, magnitude, append);
}

int ustring_from_uint32(ustring_object_t string, uint32_t value, int append) {
  return internal_write_number(string, false, value, append);
}

int ustring_to_uint32(ustring_object_t string, uint32_t* value) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr || value == nullptr) return 0;
  uint64_t v = 0;
  for (int32_t i = 0; i < r->length; ++i) {
    const uint32_t c = r->items[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
    // cannot overflow 64 bits. 4294967295 passes, 4294967296 is refused; leading zeros do no harm.
    // `value` is written only on success.
    if (v > 0xFFFFFFFFu) return 0;
  }
  *value = static_cast<uint32_t>(v);
  return 1;
}

// --- log form --------------------------------------------------------------------------------

int32_t ustring_ascii_log_buffer_size(ustring_object_t string) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr) return -1;
  int32_t size = 0;
  for (int32_t i = 0; i < r->length; ++i) size += internal_log_size(r->items[i]);
  return size;
}

int ustring_ascii_log_save_to_buffer(uint32_t size, char* buffer, ustring_object_t string, uint32_t* written) {
  const internal_record* r = internal_class.get(string);
  if (r == nullptr || size == 0 || buffer == nullptr || written == nullptr) return 0;
  // Written straight into the caller's buffer, cut at its size: the same bytes
  // a full form would give, without a scratch block.
  uint32_t w = 0;
  // `size` bounds the output, not the input, so the last form may be cut in the middle. No
  // terminating zero is added; `written` tells how many bytes count.
  for (int32_t i = 0; i < r->length && w < size; ++i) {
    const uint32_t c = r->items[i];
    char form[10];
    const int32_t n = internal_log_size(c);
    if (n == 1) {
      form[0] = static_cast<char>(c);
    } else {
      // Takes the quotes, U and + off the size. Code point 0xE9 has size 6 and gives 'U+E9';
      // 0x1F600 has size 10 and gives 'U+01F600'.
      const int32_t digits = n - 4;
      form[0] = '\'';
      form[1] = 'U';
      form[2] = '+';
      for (int32_t k = 0; k < digits; ++k) {
        // Picks the hexadecimal digits from the highest down: with 2 digits the shifts are 4 and
        // then 0.
        form[3 + k] = static_cast<char>(ustring_int_to_hexadecimal_char((c >> (4 * (digits - 1 - k))) & 0xF));
      }
      form[n - 1] = '\'';
    }
    for (int32_t k = 0; k < n && w < size; ++k) buffer[w++] = form[k];
  }
  *written = w;
  return 1;
}
