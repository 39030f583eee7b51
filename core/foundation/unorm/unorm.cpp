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

// --- index of the built-in tables ------------------------------------------------

// Per code point, built at takeoff from the built-in tables (which the takeoff
// has just checked) so that a lookup is two loads instead of a binary search:
// the class, the canonical row, and whether the code point starts or ends a
// primary composite or has a compatibility mapping. The 11,172 Hangul
// syllables stay out of it: their rows follow each other in the table.
constexpr uint32_t internal_entry_second = 1u << 8;
constexpr uint32_t internal_entry_first = 1u << 9;
constexpr uint32_t internal_entry_compatibility = 1u << 10;
constexpr uint32_t internal_entry_row_shift = 11;  // canonical row + 1, 0 for none (14 bits)
// A code point that decomposes and that NFC (NFKC) leaves as it is, text
// being cut before it, and the length of its canonical decomposition less one.
constexpr uint32_t internal_entry_kept_nfc = 1u << 25;
constexpr uint32_t internal_entry_kept_nfkc = 1u << 26;
constexpr uint32_t internal_entry_length_shift = 27;  // 2 bits

constexpr uint32_t internal_entry_row(uint32_t e) { return (e >> internal_entry_row_shift) & 0x3FFF; }
constexpr int32_t internal_block_bits = 7;
constexpr int32_t internal_block_size = 1 << internal_block_bits;
// The built-in tables touch 142 blocks besides the empty one.
constexpr uint32_t internal_max_blocks = 176;

constexpr int32_t internal_hangul_first = 0xAC00;
constexpr int32_t internal_hangul_count = 11172;
constexpr int32_t internal_hangul_t_count = 28;
constexpr int32_t internal_jamo_l_first = 0x1100, internal_jamo_l_last = 0x1112;
constexpr int32_t internal_jamo_v_first = 0x1161, internal_jamo_v_last = 0x1175;
constexpr int32_t internal_jamo_t_first = 0x11A8, internal_jamo_t_last = 0x11C2;

// Primary composites other than Hangul by their pair, open addressing.
constexpr uint32_t internal_pair_bits = 11;
constexpr uint32_t internal_pair_slots = 1u << internal_pair_bits;

struct internal_pair_slot {
  uint64_t key;  // first << 21 | second; 0 for a free slot
  int32_t composite;
};

constexpr uint64_t internal_pair_key(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 21) | static_cast<uint32_t>(b);
}

constexpr uint32_t internal_pair_hash(uint64_t key) {
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - internal_pair_bits));
}

struct internal_index_t {
  bool ready = false;
  internal_pair_slot pairs[internal_pair_slots] = {};
  uint32_t hangul_row = 0;  // the row of U+AC00
  uint32_t blocks_used = 0;
  uint8_t block_of[(internal_max_code_point + 1) >> internal_block_bits] = {};
  uint32_t blocks[internal_max_blocks][internal_block_size] = {};
};
internal_index_t internal_index;

constexpr bool internal_is_hangul(int32_t c) {
  return c >= internal_hangul_first && c < internal_hangul_first + internal_hangul_count;
}

constexpr bool internal_is_jamo_l(int32_t c) { return c >= internal_jamo_l_first && c <= internal_jamo_l_last; }

// The syllable that L + V or LV + T make, or -1.
constexpr int32_t internal_hangul_pair(int32_t a, int32_t b) {
  if (internal_is_jamo_l(a) && b >= internal_jamo_v_first && b <= internal_jamo_v_last) {
    return internal_hangul_first +
           ((a - internal_jamo_l_first) * (internal_jamo_v_last - internal_jamo_v_first + 1) + (b - internal_jamo_v_first)) *
               internal_hangul_t_count;
  }
  if (internal_is_hangul(a) && (a - internal_hangul_first) % internal_hangul_t_count == 0 &&
      b >= internal_jamo_t_first && b <= internal_jamo_t_last) {
    return a + (b - internal_jamo_t_first + 1);
  }
  return -1;
}

bool internal_fast() { return internal_index.ready && internal_tables == &unorm_builtin_tables; }

// The entry of a code point in 0..0x10FFFF.
uint32_t internal_entry(int32_t c) {
  return internal_index.blocks[internal_index.block_of[c >> internal_block_bits]][c & (internal_block_size - 1)];
}

uint32_t* internal_index_slot(uint32_t c) {
  if (c > static_cast<uint32_t>(internal_max_code_point) || internal_is_hangul(static_cast<int32_t>(c))) return nullptr;
  uint8_t& b = internal_index.block_of[c >> internal_block_bits];
  if (b == 0) {
    if (internal_index.blocks_used == internal_max_blocks) return nullptr;
    b = static_cast<uint8_t>(internal_index.blocks_used++);
  }
  return &internal_index.blocks[b][c & (internal_block_size - 1)];
}

// False (no index, binary searches) when the tables do not fit its shape.
bool internal_build_index() {
  internal_index_t& x = internal_index;
  x.ready = false;
  for (uint32_t b = 0; b < x.blocks_used; ++b) callmem_set(x.blocks[b], 0, sizeof x.blocks[b]);
  callmem_set(x.block_of, 0, sizeof x.block_of);
  callmem_set(x.pairs, 0, sizeof x.pairs);
  x.blocks_used = 1;  // block 0: no class, no mapping
  const unorm_tables_t& t = *internal_tables;
  uint32_t hangul_rows = 0, pairs = 0;
  auto in_range = [](int32_t c) { return c >= 0 && c <= internal_max_code_point; };
  for (uint32_t i = 0; i < t.canonical_rows; ++i) {
    const unorm_canonical_row& r = t.canonical[i];
    if (!in_range(r.first) || (r.second != -1 && !in_range(r.second))) return false;
    if (internal_is_hangul(static_cast<int32_t>(r.code_point))) {
      if (hangul_rows == 0) x.hangul_row = i;
      // Every syllable is the composite its arithmetic gives, so arithmetic
      // finds exactly the Hangul composites of the table.
      if (r.code_point != static_cast<uint32_t>(internal_hangul_first) + hangul_rows++ || r.excluded != 0 ||
          internal_hangul_pair(r.first, r.second) != static_cast<int32_t>(r.code_point)) {
        return false;
      }
    } else {
      uint32_t* e = internal_index_slot(r.code_point);
      if (e == nullptr) return false;
      *e |= (i + 1) << internal_entry_row_shift;
    }
    if (r.excluded != 0 || r.second == -1) continue;
    uint32_t* second = internal_index_slot(static_cast<uint32_t>(r.second));
    if (second == nullptr) return false;
    *second |= internal_entry_second;
    // A syllable composes only as LV + T, which the lookup does by arithmetic.
    if (internal_is_hangul(r.first)) {
      if ((r.first - internal_hangul_first) % internal_hangul_t_count != 0 || r.second < internal_jamo_t_first ||
          r.second > internal_jamo_t_last || internal_hangul_pair(r.first, r.second) != static_cast<int32_t>(r.code_point)) {
        return false;
      }
      continue;
    }
    uint32_t* first = internal_index_slot(static_cast<uint32_t>(r.first));
    if (first == nullptr) return false;
    *first |= internal_entry_first;
    if (internal_is_jamo_l(r.first)) {
      if (internal_hangul_pair(r.first, r.second) != static_cast<int32_t>(r.code_point)) return false;
      continue;
    }
    // At most half full, so that a search always meets a free slot.
    if (++pairs > internal_pair_slots / 2) return false;
    const uint64_t key = internal_pair_key(r.first, r.second);
    uint32_t h = internal_pair_hash(key);
    while (x.pairs[h].key != 0) h = (h + 1) % internal_pair_slots;
    x.pairs[h] = {key, static_cast<int32_t>(r.code_point)};
  }
  if (hangul_rows != static_cast<uint32_t>(internal_hangul_count)) return false;
  for (uint32_t i = 0; i < t.class_ranges; ++i) {
    const unorm_class_range& r = t.classes[i];
    if (r.last > static_cast<uint32_t>(internal_max_code_point) || r.first > r.last || r.combining_class > 255) {
      return false;
    }
    for (uint32_t c = r.first; c <= r.last; ++c) {
      uint32_t* e = internal_index_slot(c);
      if (e == nullptr) return false;
      *e |= r.combining_class;
    }
  }
  for (uint32_t i = 0; i < t.compatibility_rows; ++i) {
    for (int32_t m : t.compatibility[i].mapping) {
      if (m != -1 && !in_range(m)) return false;
    }
    uint32_t* e = internal_index_slot(t.compatibility[i].code_point);
    if (e == nullptr) return false;
    *e |= internal_entry_compatibility;
  }
  // What NFC and NFKC do to a decomposing code point alone: nothing when
  // every step of its decomposition recomposes and it starts with a starter
  // that composes with nothing before it.
  for (uint32_t i = 0; i < t.canonical_rows; ++i) {
    const unorm_canonical_row& r = t.canonical[i];
    if (internal_is_hangul(static_cast<int32_t>(r.code_point))) continue;
    uint32_t* e = internal_index_slot(r.code_point);
    uint32_t length = 1;
    bool recomposes = (*e & (0xFF | internal_entry_second)) == 0;
    bool compatible = (*e & internal_entry_compatibility) == 0;
    int32_t first = static_cast<int32_t>(r.code_point);
    for (const unorm_canonical_row* at = &r; at != nullptr;) {
      if (++length > 5 || internal_is_hangul(at->first)) return false;
      if (at->second == -1) {
        --length;
        recomposes = false;
      } else if ((internal_entry(at->second) & internal_entry_compatibility) != 0) {
        compatible = false;
      }
      recomposes = recomposes && at->excluded == 0;
      first = at->first;
      const uint32_t row = internal_entry_row(internal_entry(first));
      at = row == 0 ? nullptr : &t.canonical[row - 1];
    }
    const uint32_t f = internal_entry(first);
    if (length > 4) return false;
    recomposes = recomposes && (f & (0xFF | internal_entry_second)) == 0;
    compatible = compatible && (f & internal_entry_compatibility) == 0;
    *e |= (length - 1) << internal_entry_length_shift;
    if (recomposes) *e |= internal_entry_kept_nfc | (compatible ? internal_entry_kept_nfkc : 0);
  }
  x.ready = true;
  return true;
}

// --- table lookups (binary searches of the sorted tables) -------------------------

const unorm_canonical_row* internal_find_canonical(int32_t c) {
  if (c < internal_first_canonical) return nullptr;
  const unorm_tables_t& t = *internal_tables;
  if (internal_fast()) {
    if (c > internal_max_code_point) return nullptr;
    if (internal_is_hangul(c)) return &t.canonical[internal_index.hangul_row + (c - internal_hangul_first)];
    const uint32_t row = internal_entry_row(internal_entry(c));
    return row == 0 ? nullptr : &t.canonical[row - 1];
  }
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
  if (internal_fast() &&
      (c > internal_max_code_point || internal_is_hangul(c) || (internal_entry(c) & internal_entry_compatibility) == 0)) {
    return nullptr;
  }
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
  if (internal_fast()) return internal_is_hangul(c) ? 0 : static_cast<uint8_t>(internal_entry(c));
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
  if (internal_fast()) {
    if (b > internal_max_code_point || internal_is_hangul(b) || (internal_entry(b) & internal_entry_second) == 0) {
      return -1;
    }
    // The index holds only composites that the takeoff found as rows.
    if (internal_is_hangul(a) || internal_is_jamo_l(a)) return internal_hangul_pair(a, b);
    if (a < 0 || a > internal_max_code_point || (internal_entry(a) & internal_entry_first) == 0) return -1;
    const uint64_t key = internal_pair_key(a, b);
    for (uint32_t h = internal_pair_hash(key);; h = (h + 1) % internal_pair_slots) {
      if (internal_index.pairs[h].key == key) return internal_index.pairs[h].composite;
      if (internal_index.pairs[h].key == 0) return -1;
    }
  }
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

// Code points with their combining classes, limited like a list to 65,536
// items; short ones (a segment of text) need no heap.
class internal_sequence {
 public:
  internal_sequence() = default;
  internal_sequence(const internal_sequence&) = delete;
  internal_sequence& operator=(const internal_sequence&) = delete;

  bool push(int32_t c) { return push(c, internal_class_of(c)); }
  bool push(int32_t c, uint8_t combining_class) {
    if (count_ == capacity_ && !grow()) return false;
    codes_[count_] = c;
    classes_[count_] = combining_class;
    ++count_;
    return true;
  }
  uint32_t count() const { return count_; }
  int32_t* codes() { return codes_; }
  uint8_t* classes() { return classes_; }
  void truncate(uint32_t n) { count_ = n; }

 private:
  static constexpr uint32_t inline_capacity = 32;

  bool grow() {
    if (capacity_ >= nlist_int32_max_count) return false;
    uint32_t n = capacity_ * 2;
    if (n > nlist_int32_max_count) n = nlist_int32_max_count;
    callmem_ptr<int32_t> codes(callmem_allocate_array<int32_t>(n));
    callmem_ptr<uint8_t> classes(callmem_allocate_array<uint8_t>(n));
    if (!codes || !classes) return false;
    callmem_copy(codes.get(), codes_, count_ * sizeof(int32_t));
    callmem_copy(classes.get(), classes_, count_);
    codes_heap_ = std::move(codes);
    classes_heap_ = std::move(classes);
    codes_ = codes_heap_.get();
    classes_ = classes_heap_.get();
    capacity_ = n;
    return true;
  }

  int32_t inline_codes_[inline_capacity];
  uint8_t inline_classes_[inline_capacity];
  int32_t* codes_ = inline_codes_;
  uint8_t* classes_ = inline_classes_;
  callmem_ptr<int32_t> codes_heap_;
  callmem_ptr<uint8_t> classes_heap_;
  uint32_t count_ = 0;
  uint32_t capacity_ = inline_capacity;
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

// As the two above through the index of the built-in tables, whose mappings
// the takeoff checked: no deeper than the tables nest.
bool internal_decompose_indexed(int32_t c, bool compatibility, internal_sequence* out) {
  if (internal_is_hangul(c)) {
    const int32_t s = c - internal_hangul_first;
    const int32_t t = s % internal_hangul_t_count;
    const int32_t v_count = internal_jamo_v_last - internal_jamo_v_first + 1;
    const int32_t l = internal_jamo_l_first + s / (v_count * internal_hangul_t_count);
    const int32_t v = internal_jamo_v_first + (s / internal_hangul_t_count) % v_count;
    if (!out->push(l, static_cast<uint8_t>(internal_entry(l))) ||
        !out->push(v, static_cast<uint8_t>(internal_entry(v)))) {
      return false;
    }
    return t == 0 || out->push(internal_jamo_t_first + t - 1, static_cast<uint8_t>(internal_entry(internal_jamo_t_first + t - 1)));
  }
  const uint32_t e = internal_entry(c);
  if (const uint32_t row = internal_entry_row(e)) {
    const unorm_canonical_row& r = internal_tables->canonical[row - 1];
    if (!internal_decompose_indexed(r.first, compatibility, out)) return false;
    return r.second == -1 || out->push(r.second, static_cast<uint8_t>(internal_entry(r.second)));
  }
  if (compatibility && (e & internal_entry_compatibility) != 0) {
    const unorm_compatibility_row* row = internal_find_compatibility(c);
    for (int32_t m : row->mapping) {
      if (m == -1) break;
      if (!internal_decompose_indexed(m, compatibility, out)) return false;
    }
    return true;
  }
  return out->push(c, static_cast<uint8_t>(e));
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

// Whether text may be cut before `c` for a normal form, `c` being a starter
// that the form leaves as it is and that composes with nothing before it, so
// that the form of the text is the forms of the pieces put together: the
// length of its canonical decomposition, or 0.
[[gnu::always_inline]] inline uint32_t internal_kept(int32_t c, internal_form form) {
  if (c < internal_first_compatibility) return 1;
  if (internal_is_hangul(c)) {
    if (form == internal_form::nfd) return 0;
    return (c - internal_hangul_first) % internal_hangul_t_count == 0 ? 2 : 3;
  }
  const uint32_t e = internal_entry(c);
  if (internal_entry_row(e) != 0) {
    const uint32_t kept = form == internal_form::nfc    ? internal_entry_kept_nfc
                          : form == internal_form::nfkc ? internal_entry_kept_nfkc
                                                        : 0;
    return (e & kept) != 0 ? ((e >> internal_entry_length_shift) & 3) + 1 : 0;
  }
  if ((e & 0xFF) != 0) return 0;
  if (form == internal_form::nfkc && (e & internal_entry_compatibility) != 0) return 0;
  return form == internal_form::nfd || (e & internal_entry_second) == 0 ? 1 : 0;
}

// Where results go: a code-point list, or a caller's buffer. A run of code
// points goes in at once; finish() puts in what is still held back.
class internal_list_sink {
 public:
  internal_list_sink(nlist_int32_object_t output, nlist_int32_object_t input) : output_(output), input_(input) {}
  internal_list_sink(const internal_list_sink&) = delete;
  internal_list_sink& operator=(const internal_list_sink&) = delete;
  bool add_run(const int32_t* items, uint32_t n) {
    if (held_ + n > held_capacity && !flush()) return false;
    if (n >= held_capacity) return nlist_int32_add_items(output_, items, n) == 1;
    callmem_copy(held_items_ + held_, items, n * sizeof(int32_t));
    held_ += n;
    return true;
  }
  bool add_input() { return nlist_int32_full_copy(output_, input_) == 1; }
  bool finish() { return flush(); }
  void fail() {
    held_ = 0;
    nlist_int32_clear(output_);
  }

 private:
  // Code points are held back and added to the list in blocks, so that it
  // grows a block at a time instead of a code point at a time.
  static constexpr uint32_t held_capacity = 256;

  bool flush() {
    const bool ok = nlist_int32_add_items(output_, held_items_, held_) == 1;
    held_ = 0;
    return ok;
  }

  nlist_int32_object_t output_, input_;
  uint32_t held_ = 0;
  int32_t held_items_[held_capacity];
};

class internal_buffer_sink {
 public:
  internal_buffer_sink(int32_t* output, uint32_t capacity, const int32_t* input, uint32_t n)
      : output_(output), capacity_(capacity), input_(input), n_(n) {}
  bool add_run(const int32_t* items, uint32_t n) {
    if (n > capacity_ - count_) return overflow_ = true, false;
    callmem_copy(output_ + count_, items, n * sizeof(int32_t));
    count_ += n;
    return true;
  }
  bool add_input() { return add_run(input_, n_); }
  bool finish() { return true; }
  void fail() { count_ = 0; }
  uint32_t count() const { return count_; }
  bool overflow() const { return overflow_; }

 private:
  int32_t* output_;
  uint32_t capacity_;
  const int32_t* input_;
  uint32_t n_;
  uint32_t count_ = 0;
  bool overflow_ = false;
};

// NFD, NFC or NFKC a piece at a time, straight into the output: text already
// in the form is copied, the rest normalised between boundaries. Fails, as
// the whole text at once would, when the decomposed text passes the limit.
template <class Sink>
bool internal_normalize_pieces(internal_form form, const int32_t* in, uint32_t n, Sink& out) {
  // Quick check: text of kept code points only is in the form.
  uint32_t i = 0, decomposed = 0, last = 0;
  for (uint32_t kept; i < n && (kept = internal_kept(in[i], form)) != 0; ++i) {
    decomposed += kept;
    last = kept;
  }
  if (i == n) return decomposed <= nlist_int32_max_count && out.add_input();
  // The last kept code point may start a piece with what follows it.
  const uint32_t copied = i == 0 ? 0 : i - 1;
  decomposed -= last;
  if (decomposed > nlist_int32_max_count) return false;
  internal_sequence s;
  uint32_t current = last;
  // Kept code points from `copy_from` on are copied as one run when a piece
  // to normalise, or the end, comes.
  uint32_t copy_from = 0;
  for (i = copied; i < n;) {
    uint32_t j = i + 1;
    uint32_t next = 0;
    while (j < n && (next = internal_kept(in[j], form)) == 0) ++j;
    if (current != 0 && j == i + 1) {
      decomposed += current;
      if (decomposed > nlist_int32_max_count) return false;
    } else {
      if (!out.add_run(in + copy_from, i - copy_from)) return false;
      s.truncate(0);
      for (uint32_t k = i; k < j; ++k) {
        if (!internal_decompose_indexed(in[k], form == internal_form::nfkc, &s)) return false;
      }
      if (!internal_canonical_order(&s)) return false;
      decomposed += s.count();
      if (decomposed > nlist_int32_max_count) return false;
      if (form != internal_form::nfd) internal_canonical_compose(&s);
      if (!out.add_run(s.codes(), s.count())) return false;
      copy_from = j;
    }
    current = next;
    i = j;
  }
  return out.add_run(in + copy_from, n - copy_from);
}

// Any form of `n` checked code points into `out`; on failure `out` is emptied.
template <class Sink>
bool internal_normalize(internal_form form, const int32_t* in, uint32_t n, Sink& out) {
  bool ok = false;
  if (internal_fast() &&
      (form == internal_form::nfd || form == internal_form::nfc || form == internal_form::nfkc)) {
    ok = internal_normalize_pieces(form, in, n, out);
  } else {
    internal_sequence s;
    ok = internal_apply(form, in, n, &s) && out.add_run(s.codes(), s.count());
  }
  ok = ok && out.finish();
  if (!ok) out.fail();
  return ok;
}

// Negative items are refused like items above U+10FFFF: none may index a table.
bool internal_in_range(const int32_t* in, uint32_t n) {
  // No early exit: the loop vectorises.
  uint32_t outside = 0;
  for (uint32_t i = 0; i < n; ++i) outside |= static_cast<uint32_t>(static_cast<uint32_t>(in[i]) > internal_max_code_point);
  return outside == 0;
}

int internal_list_call(internal_form form, nlist_int32_object_t output, nlist_int32_object_t input) {
  if (nlist_int32_object_is(output) != 1 || nlist_int32_object_is(input) != 1 || nlist_int32_is_empty(output) != 1 ||
      nlist_int32_is_empty(input) == 1) {
    return 0;
  }
  uint32_t n = 0;
  const int32_t* in = nlist_int32_get_data(input, &n);
  if (!internal_in_range(in, n)) return 0;
  internal_list_sink out(output, input);
  return internal_normalize(form, in, n, out) ? 1 : 0;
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

int unorm_test_index_is_ready() { return internal_fast() ? 1 : 0; }

int unorm_unit_takeoff() {
  return internal_flag.takeoff([] {
    // All checks run every time, in this order.
    const bool canonical = internal_unorm_check_ilt02_canonical_mapping_table();
    const bool compatibility = internal_unorm_check_ilt03_compatibility_mapping_table();
    const bool classes = internal_unorm_check_ilt04_combining_class_table();
    const bool order = canonical && internal_check_composition_order();
    if (!(canonical && compatibility && classes && order)) return false;
    // Other tables (a test's) are looked up by binary search.
    if (internal_tables == &unorm_builtin_tables) internal_build_index();
    return true;
  });
}
void unorm_unit_landing() {
  internal_flag.landing([] { internal_index.ready = false; });
}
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

int unorm_is_decomposable(int32_t code_point) {
  if (code_point < 0 || code_point > internal_max_code_point) return 0;
  return internal_find_canonical(code_point) != nullptr ? 1 : 0;
}

int unorm_normalize_buffer(int32_t form, const int32_t* input, uint32_t count, int32_t* output, uint32_t capacity,
                           uint32_t* length) {
  if (length == nullptr) return 0;
  *length = 0;
  if (input == nullptr || output == nullptr || count == 0 || count > nlist_int32_max_count ||
      !internal_in_range(input, count)) {
    return 0;
  }
  internal_form f;
  switch (form) {
    case unorm_form_nfd:
      f = internal_form::nfd;
      break;
    case unorm_form_nfc:
      f = internal_form::nfc;
      break;
    case unorm_form_nfkc:
      f = internal_form::nfkc;
      break;
    default:
      return 0;
  }
  internal_buffer_sink out(output, capacity, input, count);
  if (internal_normalize(f, input, count, out)) {
    *length = out.count();
    return 1;
  }
  if (out.overflow()) *length = capacity + 1;
  return 0;
}
