#include "unorm/unorm.h"

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "platform/unit.h"
#include "unorm/unorm_tables.h"

namespace {

unit_flag internal_flag;
const unorm_tables_t* internal_tables = &unorm_builtin_tables;

constexpr int32_t internal_max_code_point = 0x10FFFF;
// Below these no code point decomposes or has a non-zero class.
constexpr int32_t internal_first_canonical = 0xC0;
constexpr int32_t internal_first_compatibility = 0xA0;
constexpr int32_t internal_first_combining = 0x300;
// Mappings in the tables nest a few levels deep; a damaged table must not
// recurse for ever.
constexpr int internal_max_depth = 16;

// --- table lookups (binary searches of the sorted tables) -------------------------

const unorm_canonical_row* internal_find_canonical(int32_t c) {
  if (c < internal_first_canonical) return nullptr;
  const unorm_tables_t& t = *internal_tables;
  uint32_t lo = 0, hi = t.canonical_rows;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t cp = t.canonical[mid].code_point;
    if (cp == static_cast<uint32_t>(c)) return &t.canonical[mid];
    if (cp < static_cast<uint32_t>(c)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

const unorm_compatibility_row* internal_find_compatibility(int32_t c) {
  if (c < internal_first_compatibility) return nullptr;
  const unorm_tables_t& t = *internal_tables;
  uint32_t lo = 0, hi = t.compatibility_rows;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t cp = t.compatibility[mid].code_point;
    if (cp == static_cast<uint32_t>(c)) return &t.compatibility[mid];
    if (cp < static_cast<uint32_t>(c)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

uint8_t internal_class_of(int32_t c) {
  if (c < internal_first_combining || c > internal_max_code_point) return 0;
  const unorm_tables_t& t = *internal_tables;
  uint32_t lo = 0, hi = t.class_ranges;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const unorm_class_range& r = t.classes[mid];
    if (static_cast<uint32_t>(c) < r.first) {
      hi = mid;
    } else if (static_cast<uint32_t>(c) > r.last) {
      lo = mid + 1;
    } else {
      return static_cast<uint8_t>(r.combining_class);
    }
  }
  return 0;
}

// The primary composite of (a, b), or -1.
int32_t internal_find_composite(int32_t a, int32_t b) {
  const unorm_tables_t& t = *internal_tables;
  if (b < t.composition_min_second) return -1;  // most text: nothing to look up
  uint32_t lo = 0, hi = t.composition_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const unorm_canonical_row& r = t.canonical[t.composition_order[mid]];
    if (r.first == a && r.second == b) return static_cast<int32_t>(r.code_point);
    if (r.first < a || (r.first == a && r.second < b)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// --- working sequence -------------------------------------------------------------

// Code points with their combining classes, on the runtime heap, limited like a
// list to 65,536 items.
class internal_sequence {
 public:
  internal_sequence() = default;
  internal_sequence(const internal_sequence&) = delete;
  internal_sequence& operator=(const internal_sequence&) = delete;

  bool push(int32_t c) {
    if (count_ == capacity_ && !grow()) return false;
    codes_.get()[count_] = c;
    classes_.get()[count_] = internal_class_of(c);
    ++count_;
    return true;
  }
  uint32_t count() const { return count_; }
  int32_t* codes() { return codes_.get(); }
  uint8_t* classes() { return classes_.get(); }
  void truncate(uint32_t n) { count_ = n; }

 private:
  bool grow() {
    if (capacity_ >= nlist_int32_max_count) return false;
    uint32_t n = capacity_ == 0 ? 32 : capacity_ * 2;
    if (n > nlist_int32_max_count) n = nlist_int32_max_count;
    void* codes = callmem_reallocate(codes_.get(), n, sizeof(int32_t));
    if (codes == nullptr) return false;
    codes_.release();
    codes_.reset(static_cast<int32_t*>(codes));
    void* classes = callmem_reallocate(classes_.get(), n, 1);
    if (classes == nullptr) return false;
    classes_.release();
    classes_.reset(static_cast<uint8_t*>(classes));
    capacity_ = n;
    return true;
  }

  callmem_ptr<int32_t> codes_;
  callmem_ptr<uint8_t> classes_;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// --- the steps ------------------------------------------------------------------------

bool internal_canonical_decompose_char(int32_t c, internal_sequence* out, int depth) {
  if (depth > internal_max_depth) return false;
  const unorm_canonical_row* row = internal_find_canonical(c);
  if (row == nullptr) return out->push(c);
  // Only the first code point of a mapping decomposes further.
  if (!internal_canonical_decompose_char(row->first, out, depth + 1)) return false;
  return row->second == -1 || out->push(row->second);
}

bool internal_compatibility_decompose_char(int32_t c, internal_sequence* out, int depth) {
  if (depth > internal_max_depth) return false;
  if (const unorm_canonical_row* row = internal_find_canonical(c)) {
    if (!internal_compatibility_decompose_char(row->first, out, depth + 1)) return false;
    return row->second == -1 || out->push(row->second);
  }
  if (const unorm_compatibility_row* row = internal_find_compatibility(c)) {
    for (int32_t m : row->mapping) {
      if (m == -1) break;
      if (!internal_compatibility_decompose_char(m, out, depth + 1)) return false;
    }
    return true;
  }
  return out->push(c);
}

bool internal_decompose(const int32_t* in, uint32_t n, bool compatibility, internal_sequence* out) {
  for (uint32_t i = 0; i < n; ++i) {
    const bool ok = compatibility ? internal_compatibility_decompose_char(in[i], out, 0)
                                  : internal_canonical_decompose_char(in[i], out, 0);
    if (!ok) return false;
  }
  return true;
}

bool internal_copy(const int32_t* in, uint32_t n, internal_sequence* out) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!out->push(in[i])) return false;
  }
  return true;
}

// Stable sort by class of each run of non-starters: starters never move and
// nothing crosses them. Short runs by insertion, long ones by counting so that
// no input makes the sort quadratic.
bool internal_canonical_order(internal_sequence* s) {
  int32_t* codes = s->codes();
  uint8_t* classes = s->classes();
  const uint32_t n = s->count();
  callmem_ptr<int32_t> scratch;
  for (uint32_t start = 0; start < n;) {
    if (classes[start] == 0) {
      ++start;
      continue;
    }
    uint32_t end = start + 1;
    while (end < n && classes[end] != 0) ++end;
    const uint32_t run = end - start;
    if (run <= 32) {
      for (uint32_t i = start + 1; i < end; ++i) {
        const int32_t c = codes[i];
        const uint8_t k = classes[i];
        uint32_t j = i;
        for (; j > start && classes[j - 1] > k; --j) {
          codes[j] = codes[j - 1];
          classes[j] = classes[j - 1];
        }
        codes[j] = c;
        classes[j] = k;
      }
    } else {
      if (!scratch) {
        scratch.reset(callmem_allocate_array<int32_t>(n));
        if (!scratch) return false;
      }
      uint32_t offsets[257] = {};
      for (uint32_t i = start; i < end; ++i) ++offsets[classes[i] + 1];
      for (int k = 1; k < 257; ++k) offsets[k] += offsets[k - 1];
      for (uint32_t i = start; i < end; ++i) scratch.get()[offsets[classes[i]]++] = codes[i];
      for (uint32_t i = 0; i < run; ++i) {
        codes[start + i] = scratch.get()[i];
        classes[start + i] = internal_class_of(codes[start + i]);
      }
    }
    start = end;
  }
  return true;
}

// Canonical composition of an ordered, decomposed sequence, in place. A mark
// joins the last starter unless something kept between them has class 0 or a
// class not below its own; two starters join only as neighbours.
void internal_canonical_compose(internal_sequence* s) {
  int32_t* codes = s->codes();
  uint8_t* classes = s->classes();
  const uint32_t n = s->count();
  if (n == 0) return;
  int64_t starter = classes[0] == 0 ? 0 : -1;
  uint8_t last = classes[0];
  uint32_t kept = 1;  // entries [0, kept) are the ones kept so far
  for (uint32_t k = 1; k < n; ++k) {
    const int32_t c = codes[k];
    const uint8_t t = classes[k];
    if (starter >= 0) {
      const int32_t composite = internal_find_composite(codes[starter], c);
      if (composite >= 0 && (last == 0 || last < t)) {
        codes[starter] = composite;
        classes[starter] = internal_class_of(composite);
        continue;
      }
    }
    if (t == 0) starter = kept;
    last = t;
    codes[kept] = c;
    classes[kept] = t;
    ++kept;
  }
  s->truncate(kept);
}

bool internal_is_ordered(internal_sequence* s) {
  const uint8_t* classes = s->classes();
  for (uint32_t i = 1; i < s->count(); ++i) {
    if (classes[i] != 0 && classes[i - 1] > classes[i]) return false;
  }
  return true;
}

// --- list calls --------------------------------------------------------------------------

enum class internal_form { nfd, nfc, nfkc, canonical_decompose, compatibility_decompose, order, compose };

bool internal_apply(internal_form form, const int32_t* in, uint32_t n, internal_sequence* s) {
  switch (form) {
    case internal_form::nfd:
      return internal_decompose(in, n, false, s) && internal_canonical_order(s);
    case internal_form::nfc:
      if (!internal_decompose(in, n, false, s) || !internal_canonical_order(s)) return false;
      internal_canonical_compose(s);
      return true;
    case internal_form::nfkc:
      if (!internal_decompose(in, n, true, s) || !internal_canonical_order(s)) return false;
      internal_canonical_compose(s);
      return true;
    case internal_form::canonical_decompose:
      return internal_decompose(in, n, false, s);
    case internal_form::compatibility_decompose:
      return internal_decompose(in, n, true, s);
    case internal_form::order:
      for (uint32_t i = 0; i < n; ++i) {
        if (internal_find_canonical(in[i]) != nullptr) return false;
      }
      return internal_copy(in, n, s) && internal_canonical_order(s);
    case internal_form::compose:
      for (uint32_t i = 0; i < n; ++i) {
        if (internal_find_canonical(in[i]) != nullptr) return false;
      }
      if (!internal_copy(in, n, s) || !internal_is_ordered(s)) return false;
      internal_canonical_compose(s);
      return true;
  }
  return false;
}

int internal_list_call(internal_form form, nlist_int32_object_t output, nlist_int32_object_t input) {
  if (nlist_int32_object_is(output) != 1 || nlist_int32_object_is(input) != 1 || nlist_int32_is_empty(output) != 1 ||
      nlist_int32_is_empty(input) == 1) {
    return 0;
  }
  uint32_t n = 0;
  const int32_t* in = nlist_int32_get_data(input, &n);
  // Negative items are refused like items above U+10FFFF: none may index a table.
  for (uint32_t i = 0; i < n; ++i) {
    if (in[i] < 0 || in[i] > internal_max_code_point) return 0;
  }
  internal_sequence s;
  if (!internal_apply(form, in, n, &s)) return 0;
  for (uint32_t i = 0; i < s.count(); ++i) {
    if (nlist_int32_add(output, s.codes()[i]) < 0) {
      nlist_int32_clear(output);
      return 0;
    }
  }
  return 1;
}

// --- takeoff self-check -------------------------------------------------------------------

// Appends `value` big-endian in the fewest bytes that hold it, at least two.
uint32_t internal_serialise(uint8_t* out, uint32_t value) {
  uint32_t bytes = 2;
  while (bytes < 4 && (value >> (8 * bytes)) != 0) ++bytes;
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  return bytes;
}

template <class Row, class Serialise>
bool internal_check_table(const Row* rows, uint32_t count, const uint8_t expected[20], Serialise&& serialise) {
  if (rows == nullptr) return false;
  hash_sha1_context_t c{};
  if (!hash_sha1_from_buffer_start(&c)) return false;
  uint8_t row[4 * (unorm_compatibility_slots + 1) + 1];
  for (uint32_t i = 0; i < count; ++i) hash_sha1_from_buffer_step(&c, serialise(rows[i], row), row);
  uint8_t digest[20];
  return hash_sha1_from_buffer_stop(&c, digest) == 1 && callmem_compare(digest, expected, 20) == 0;
}

bool internal_unorm_check_ilt02_canonical_mapping_table() {
  const unorm_tables_t& t = *internal_tables;
  return internal_check_table(t.canonical, t.canonical_rows, unorm_builtin_digests.canonical,
                              [](const unorm_canonical_row& r, uint8_t* out) {
                                uint32_t n = internal_serialise(out, r.code_point);
                                n += internal_serialise(out + n, static_cast<uint32_t>(r.first));
                                if (r.second != -1) n += internal_serialise(out + n, static_cast<uint32_t>(r.second));
                                out[n++] = static_cast<uint8_t>(r.excluded);
                                return n;
                              });
}

bool internal_unorm_check_ilt03_compatibility_mapping_table() {
  const unorm_tables_t& t = *internal_tables;
  return internal_check_table(t.compatibility, t.compatibility_rows, unorm_builtin_digests.compatibility,
                              [](const unorm_compatibility_row& r, uint8_t* out) {
                                uint32_t n = internal_serialise(out, r.code_point);
                                for (int32_t m : r.mapping) {
                                  if (m != -1) n += internal_serialise(out + n, static_cast<uint32_t>(m));
                                }
                                return n;
                              });
}

bool internal_unorm_check_ilt04_combining_class_table() {
  const unorm_tables_t& t = *internal_tables;
  return internal_check_table(t.classes, t.class_ranges, unorm_builtin_digests.classes,
                              [](const unorm_class_range& r, uint8_t* out) {
                                uint32_t n = internal_serialise(out, r.first);
                                if (r.last != r.first) n += internal_serialise(out + n, r.last);
                                out[n++] = static_cast<uint8_t>(r.combining_class);
                                return n;
                              });
}

// The composition order and its smallest second code point are derived from
// the canonical table: the order must list exactly its primary composites,
// strictly ascending by pair.
bool internal_check_composition_order() {
  const unorm_tables_t& t = *internal_tables;
  if (t.composition_order == nullptr) return false;
  uint32_t composites = 0;
  int32_t min_second = INT32_MAX;
  for (uint32_t i = 0; i < t.canonical_rows; ++i) {
    const unorm_canonical_row& r = t.canonical[i];
    if (r.excluded != 0) continue;
    ++composites;
    if (r.second < min_second) min_second = r.second;
  }
  if (composites != t.composition_count || min_second != t.composition_min_second) return false;
  for (uint32_t i = 0; i < t.composition_count; ++i) {
    if (t.composition_order[i] >= t.canonical_rows) return false;
    const unorm_canonical_row& r = t.canonical[t.composition_order[i]];
    if (r.excluded != 0 || r.second == -1) return false;
    if (i > 0) {
      const unorm_canonical_row& p = t.canonical[t.composition_order[i - 1]];
      if (p.first > r.first || (p.first == r.first && p.second >= r.second)) return false;
    }
  }
  return true;
}

}  // namespace

void unorm_test_use_tables(const unorm_tables_t* tables) {
  internal_tables = tables != nullptr ? tables : &unorm_builtin_tables;
}

int unorm_unit_takeoff() {
  return internal_flag.takeoff([] {
    // All checks run every time, in this order.
    const bool canonical = internal_unorm_check_ilt02_canonical_mapping_table();
    const bool compatibility = internal_unorm_check_ilt03_compatibility_mapping_table();
    const bool classes = internal_unorm_check_ilt04_combining_class_table();
    const bool order = canonical && internal_check_composition_order();
    return canonical && compatibility && classes && order;
  });
}
void unorm_unit_landing() { internal_flag.landing(); }
int unorm_unit_is_cruising() { return internal_flag.is_cruising(); }

int unorm_normalize_nfd(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::nfd, output, input);
}
int unorm_normalize_nfc(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::nfc, output, input);
}
int unorm_normalize_nfkc(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::nfkc, output, input);
}
int unorm_canonical_decompose(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::canonical_decompose, output, input);
}
int unorm_compatibility_decompose(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::compatibility_decompose, output, input);
}
int unorm_canonical_order(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::order, output, input);
}
int unorm_canonical_compose(nlist_int32_object_t output, nlist_int32_object_t input) {
  return internal_list_call(internal_form::compose, output, input);
}

int unorm_get_combining_class(int32_t code_point) { return internal_class_of(code_point); }
