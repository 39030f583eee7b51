#include "manizap/manizap.h"

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "manizap/manizap_tables.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "unorm/unorm.h"

namespace {

unit_flag internal_flag;
const manizap_tables_t* internal_tables = &manizap_builtin_tables;

constexpr int32_t internal_asterisk = 0x002A;
constexpr int32_t internal_zwnj = 0x200C;
constexpr int32_t internal_zwj = 0x200D;
constexpr int internal_virama_class = 9;
constexpr uint32_t internal_max_marks_run = 30;
constexpr int32_t internal_connectors[] = {0x002D, 0x00B7, 0x0F0B, 0x30FB};
// May not begin a network name.
constexpr int32_t internal_network_first_signs[] = {0x0375, 0x05F3, 0x05F4, 0x06FD, 0x06FE};

// Below U+00A0 no code point decomposes, composes or has a combining class,
// so the normalisation forms leave text made of them as it is: Latin
// addresses skip them.
constexpr int32_t internal_first_normalised = 0xA0;

// --- table lookups (binary searches of the sorted rows) ---------------------------

template <class Row>
const Row* internal_find_range(const Row* rows, uint32_t count, int32_t code_point) {
  const uint32_t c = static_cast<uint32_t>(code_point);
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (c < rows[mid].first) {
      hi = mid;
    } else if (c > rows[mid].last) {
      lo = mid + 1;
    } else {
      return &rows[mid];
    }
  }
  return nullptr;
}

// The answers of the seven tables for the code points of most addresses
// (Latin, Greek, Cyrillic, Indic scripts and the joiners), built at takeoff
// from the built-in tables so that a lookup is one load.
constexpr uint32_t internal_indexed_below = 0x2100;
constexpr uint32_t internal_in_set = 1u << 0;
constexpr uint32_t internal_mark = 1u << 1;
constexpr uint32_t internal_digit = 1u << 2;
constexpr uint32_t internal_eligible = 1u << 3;
constexpr uint32_t internal_joining_shift = 4;  // 3 bits
// Folds, or has a canonical decomposition: may change in a second folding.
constexpr uint32_t internal_refolds_bit = 1u << 7;
constexpr uint32_t internal_bidi_shift = 8;     // 5 bits
// Derived from the bidi class and the connectors, for summaries of a text.
constexpr uint32_t internal_rtl_or_an = 1u << 13;  // R, AL or AN
constexpr uint32_t internal_strong_ltr = 1u << 14;  // L
constexpr uint32_t internal_connector = 1u << 15;
constexpr uint32_t internal_joiner = 1u << 16;        // ZWNJ or ZWJ
constexpr uint32_t internal_unnormalised = 1u << 17;  // below U+00A0: no normalisation changes it
constexpr uint32_t internal_folding_shift = 20;       // folding row + 1, 0 for none

struct internal_index_t {
  bool ready = false;
  uint32_t entries[internal_indexed_below] = {};
  // What folding makes of each code point below U+0080 when that is one code
  // point below U+0080 that folds no further; -1 where the rows say more.
  int8_t ascii_folding[0x80] = {};
};
internal_index_t internal_index;

// The entry of `c`, or null when the tables must be searched.
const uint32_t* internal_entry(int32_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  if (u >= internal_indexed_below || !internal_index.ready || internal_tables != &manizap_builtin_tables) {
    return nullptr;
  }
  return &internal_index.entries[u];
}

bool internal_in_character_set(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return (*e & internal_in_set) != 0;
  return internal_find_range(internal_tables->character_set, internal_tables->character_set_rows, c) != nullptr;
}
bool internal_is_mark(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return (*e & internal_mark) != 0;
  return internal_find_range(internal_tables->combining_marks, internal_tables->combining_marks_rows, c) != nullptr;
}
bool internal_is_digit(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return (*e & internal_digit) != 0;
  return internal_find_range(internal_tables->decimal_digits, internal_tables->decimal_digits_rows, c) != nullptr;
}
bool internal_is_eligible(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return (*e & internal_eligible) != 0;
  const manizap_valued_range* r = internal_find_range(internal_tables->eligible, internal_tables->eligible_rows, c);
  return r != nullptr && r->value == 1;
}
// The joining type, 0 for none.
int32_t internal_joining_type(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return static_cast<int32_t>((*e >> internal_joining_shift) & 7);
  const manizap_valued_range* r =
      internal_find_range(internal_tables->joining_types, internal_tables->joining_types_rows, c);
  return r == nullptr ? 0 : r->value;
}
int32_t internal_bidi_class(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return static_cast<int32_t>((*e >> internal_bidi_shift) & 31);
  const manizap_valued_range* r =
      internal_find_range(internal_tables->bidi_classes, internal_tables->bidi_classes_rows, c);
  return r == nullptr ? manizap_bidi_l : r->value;
}
const manizap_folding_row* internal_folding(int32_t code_point) {
  const manizap_folding_row* rows = internal_tables->case_folding;
  if (const uint32_t* e = internal_entry(code_point)) {
    const uint32_t row = *e >> internal_folding_shift;
    return row == 0 ? nullptr : &rows[row - 1];
  }
  const uint32_t c = static_cast<uint32_t>(code_point);
  uint32_t lo = 0, hi = internal_tables->case_folding_rows;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].code_point == c) return &rows[mid];
    if (rows[mid].code_point < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Fills the index from the built-in tables, which the takeoff has checked;
// false (searches only) when a value does not fit its bits.
bool internal_build_index() {
  internal_index_t& x = internal_index;
  x.ready = false;
  callmem_set(x.entries, 0, sizeof x.entries);
  const manizap_tables_t& t = *internal_tables;
  auto each = [](const auto* rows, uint32_t count, auto&& set) {
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t c = rows[i].first; c <= rows[i].last && c < internal_indexed_below; ++c) {
        if (!set(internal_index.entries[c], rows[i])) return false;
      }
    }
    return true;
  };
  for (uint32_t& e : x.entries) e = static_cast<uint32_t>(manizap_bidi_l) << internal_bidi_shift;
  const bool ok =
      each(t.character_set, t.character_set_rows, [](uint32_t& e, const manizap_range&) { return e |= internal_in_set, true; }) &&
      each(t.combining_marks, t.combining_marks_rows, [](uint32_t& e, const manizap_range&) { return e |= internal_mark, true; }) &&
      each(t.decimal_digits, t.decimal_digits_rows, [](uint32_t& e, const manizap_range&) { return e |= internal_digit, true; }) &&
      each(t.eligible, t.eligible_rows,
           [](uint32_t& e, const manizap_valued_range& r) { return e |= r.value == 1 ? internal_eligible : 0, true; }) &&
      each(t.joining_types, t.joining_types_rows,
           [](uint32_t& e, const manizap_valued_range& r) {
             if (r.value < 0 || r.value > 7) return false;
             e |= static_cast<uint32_t>(r.value) << internal_joining_shift;
             return true;
           }) &&
      each(t.bidi_classes, t.bidi_classes_rows, [](uint32_t& e, const manizap_valued_range& r) {
        if (r.value < 0 || r.value > 31) return false;
        e = (e & ~(31u << internal_bidi_shift)) | (static_cast<uint32_t>(r.value) << internal_bidi_shift);
        return true;
      });
  if (!ok || t.case_folding_rows >= (1u << (32 - internal_folding_shift))) return false;
  for (uint32_t& e : x.entries) {
    const auto k = static_cast<int32_t>((e >> internal_bidi_shift) & 31);
    if (k == manizap_bidi_r || k == manizap_bidi_al || k == manizap_bidi_an) e |= internal_rtl_or_an;
    if (k == manizap_bidi_l) e |= internal_strong_ltr;
  }
  x.entries[internal_zwnj] |= internal_joiner;
  x.entries[internal_zwj] |= internal_joiner;
  for (int32_t c = 0; c < internal_first_normalised; ++c) x.entries[c] |= internal_unnormalised;
  // A connector beyond the index keeps every text that holds it out of the summaries.
  for (int32_t c : internal_connectors) {
    if (static_cast<uint32_t>(c) < internal_indexed_below) x.entries[c] |= internal_connector;
  }
  for (uint32_t i = 0; i < t.case_folding_rows; ++i) {
    const uint32_t c = t.case_folding[i].code_point;
    if (c < internal_indexed_below) x.entries[c] |= ((i + 1) << internal_folding_shift) | internal_refolds_bit;
  }
  for (uint32_t c = 0; c < internal_indexed_below; ++c) {
    if (unorm_is_decomposable(static_cast<int32_t>(c)) == 1) x.entries[c] |= internal_refolds_bit;
  }
  for (uint32_t c = 0; c < 0x80; ++c) {
    const uint32_t row = x.entries[c] >> internal_folding_shift;
    const manizap_folding_row* r = row == 0 ? nullptr : &t.case_folding[row - 1];
    const int32_t to = r == nullptr ? static_cast<int32_t>(c) : r->second == -1 ? r->first : -1;
    const bool simple = to >= 0 && to < 0x80 && (x.entries[to] & internal_refolds_bit) == 0;
    x.ascii_folding[c] = static_cast<int8_t>(simple ? to : -1);
  }
  x.ready = true;
  return true;
}

// What one pass over the index says of a text, so that a rule it shows to
// hold takes no pass of its own. Worth nothing unless `indexed`.
struct internal_summary {
  bool indexed = true;  // every code point has an entry
  uint32_t all = ~0u;   // the entry bits every code point has
  uint32_t any = 0;     // the entry bits some code point has
};

internal_summary internal_summarise(const int32_t* c, uint32_t n) {
  internal_summary s;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* e = internal_entry(c[i]);
    if (e == nullptr) return internal_summary{false};
    s.all &= *e;
    s.any |= *e;
  }
  return s;
}

// Whether the rule a summary bit stands for must be checked code point by
// code point: `every` when each must have the bit, else when none may.
bool internal_must_check(const internal_summary& s, uint32_t bit, bool every) {
  return !s.indexed || (every ? (s.all & bit) == 0 : (s.any & bit) != 0);
}

template <size_t N>
bool internal_one_of(const int32_t (&set)[N], int32_t c) {
  for (int32_t s : set) {
    if (s == c) return true;
  }
  return false;
}
bool internal_is_connector(int32_t c) { return internal_one_of(internal_connectors, c); }

// --- object records ---------------------------------------------------------------

// Code points, reference form, its length and its base-36 form: the whole
// address, or one of its parts.
struct internal_part {
  nlist_int32_object_t codes;
  nlist_int32_object_t reference;
  int32_t reference_length;
  mstring_object_t base36;
};

// A network name or site name checked alone, and the head of an address.
struct internal_name_record {
  int32_t parsed;
  int32_t valid;
  int32_t code;
  int32_t position;
  nlist_int32_object_t overlong;
  int32_t direction;
  internal_part whole;
};

struct internal_address_record {
  internal_name_record head;
  internal_part network;
  internal_part site;
};

internal_name_record& internal_head(internal_name_record& r) { return r; }
internal_name_record& internal_head(internal_address_record& r) { return r.head; }

// The parts a record holds, the whole first; their number.
uint32_t internal_parts(internal_name_record& r, internal_part* parts[3]) {
  parts[0] = &r.whole;
  return 1;
}
uint32_t internal_parts(internal_address_record& r, internal_part* parts[3]) {
  parts[0] = &r.head.whole;
  parts[1] = &r.network;
  parts[2] = &r.site;
  return 3;
}

// What tells the three classes apart in their shared calls: the code that
// means no rule broken, and the status of the first parse refusal less 101.
struct internal_kind {
  int32_t none;
  int32_t status;
};

template <class Record>
struct internal_family {
  rootclass_family<Record> objects;
  internal_kind kind;
};

internal_family<internal_address_record> internal_za{{}, {manizap_za_none, 110000}};
internal_family<internal_name_record> internal_nn{{}, {manizap_nn_none, 120000}};
internal_family<internal_name_record> internal_sn{{}, {manizap_sn_none, 130000}};

// Status offsets inside a block of 100 (110101 is 110000 + 100 + 1).
constexpr int32_t internal_block_parse = 100;
constexpr int32_t internal_block_error = 200;
constexpr int32_t internal_block_data = 300;
constexpr int32_t internal_block_identical = 400;
enum internal_outcome : int32_t {
  internal_ok = 0,
  internal_bad_argument = 1,
  internal_empty = 2,
  internal_too_long = 3,
  internal_not_compliant = 4,
  internal_no_memory = 11,
  internal_unstable = 12,
  internal_base36_failed = 13,
  internal_reset_failed = 14,
};

template <class Record>
void internal_destroy_owned(Record& r) {
  internal_name_record& h = internal_head(r);
  if (h.overlong != 0) nlist_int32_object_destroy(h.overlong);
  internal_part* parts[3];
  for (uint32_t i = internal_parts(r, parts); i-- > 0;) {
    if (parts[i]->codes != 0) nlist_int32_object_destroy(parts[i]->codes);
    if (parts[i]->reference != 0) nlist_int32_object_destroy(parts[i]->reference);
    if (parts[i]->base36 != 0) mstring_object_destroy(parts[i]->base36);
  }
}

// How a reset empties the lists and strings: releasing their arrays (a
// clear, a failed copy), keeping them for the next parse (a failed parse), or
// leaving them to the parse about to start, which replaces every list and
// string when it succeeds and resets again when it fails. Only the over-long
// form, which a success leaves empty, is emptied then, and only when the
// object is not valid: a valid object holds none.
enum class internal_emptying { release, keep_arrays, before_parse };

// Back to unparsed with every list and string emptied; false when one could
// not be emptied.
template <class Record>
bool internal_reset(Record& r, const internal_kind& kind, internal_emptying how = internal_emptying::release) {
  internal_name_record& h = internal_head(r);
  const bool was_valid = h.valid != 0;
  h.parsed = 0;
  h.valid = 0;
  h.code = kind.none;
  h.position = 0;
  h.direction = 0;
  const auto empty = how == internal_emptying::release ? nlist_int32_clear : nlist_int32_clear_keep_capacity;
  bool ok = (how == internal_emptying::before_parse && was_valid) || empty(h.overlong) == 1;
  internal_part* parts[3];
  for (uint32_t i = internal_parts(r, parts); i-- > 0;) {
    parts[i]->reference_length = 0;
    if (how == internal_emptying::before_parse) continue;
    ok = empty(parts[i]->codes) == 1 && ok;
    ok = empty(parts[i]->reference) == 1 && ok;
    ok = mstring_clear(parts[i]->base36) == 1 && ok;
  }
  return ok;
}

template <class Record>
rootclass_object_t internal_create(internal_family<Record>& f) {
  const rootclass_object_t handle = f.objects.create();
  Record* r = f.objects.get(handle);
  if (r == nullptr) return 0;
  internal_name_record& h = internal_head(*r);
  h.overlong = nlist_int32_object_create();
  bool ok = h.overlong != 0;
  internal_part* parts[3];
  for (uint32_t i = 0, n = internal_parts(*r, parts); i < n && ok; ++i) {
    parts[i]->codes = nlist_int32_object_create();
    parts[i]->reference = nlist_int32_object_create();
    parts[i]->base36 = mstring_object_create();
    ok = parts[i]->codes != 0 && parts[i]->reference != 0 && parts[i]->base36 != 0;
  }
  if (!ok) {
    internal_destroy_owned(*r);
    f.objects.destroy(handle);
    return 0;
  }
  internal_reset(*r, f.kind);
  return handle;
}

template <class Record>
int internal_destroy(internal_family<Record>& f, rootclass_object_t handle) {
  Record* r = f.objects.get(handle);
  if (r == nullptr) return 0;
  internal_destroy_owned(*r);
  return f.objects.destroy(handle);
}

template <class Record>
int internal_clear(internal_family<Record>& f, rootclass_object_t handle) {
  Record* r = f.objects.get(handle);
  return r != nullptr && internal_reset(*r, f.kind) ? 1 : 0;
}

// --- the rules --------------------------------------------------------------------

// The first rule broken: its code and the index it names, with the first
// code points of an over-long reference form.
struct internal_violation {
  int32_t code = 0;
  int32_t position = 0;
  int32_t overlong[manizap_max_part_reference];
  uint32_t overlong_count = 0;
};

internal_outcome internal_broken(internal_violation* v, int32_t code, uint32_t position) {
  v->code = code;
  v->position = static_cast<int32_t>(position);
  return internal_not_compliant;
}

// A list owned by one parse, made on first use: a Latin address needs few.
class internal_list {
 public:
  internal_list() = default;
  ~internal_list() {
    if (handle_ != 0) nlist_int32_object_destroy(handle_);
  }
  internal_list(const internal_list&) = delete;
  internal_list& operator=(const internal_list&) = delete;
  // The list, emptied; 0 when it cannot be made.
  nlist_int32_object_t empty() {
    if (handle_ == 0) {
      handle_ = nlist_int32_object_create();
    } else {
      nlist_int32_clear(handle_);
    }
    return handle_;
  }

 private:
  nlist_int32_object_t handle_ = 0;
};

// The working lists of one parse.
struct internal_scratch {
  internal_list a, b, check;
};

// `list` holds the `count` items and nothing else.
bool internal_fill(nlist_int32_object_t list, const int32_t* items, uint32_t count) {
  return nlist_int32_assign(list, items, count) == 1;
}

// Code points a normalisation or folding keeps on the stack: four for each
// of an address; longer results take the lists.
constexpr uint32_t internal_room = 4 * manizap_max_code_points;
// Test hook: every text takes the lists.
bool internal_lists_only = false;

bool internal_below_normalisation(const int32_t* c, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] < 0 || c[i] >= internal_first_normalised) return false;
  }
  return true;
}

// Steps 4 to 6: the list is its own NFKC form, runs of marks stay short, and
// each joiner stands where it may.
internal_outcome internal_manizap_verify_string_formation(const int32_t* c, uint32_t n, nlist_int32_object_t list,
                                                          internal_scratch& s, int32_t none,
                                                          const internal_summary& summary, internal_violation* v) {
  const bool plain = summary.indexed && (summary.all & internal_unnormalised) != 0;
  if (!plain && !internal_below_normalisation(c, n)) {
    int32_t room[internal_room];
    uint32_t m = 0;
    const int32_t* nfkc = room;
    if (internal_lists_only || unorm_normalize_buffer(unorm_form_nfkc, c, n, room, internal_room, &m) != 1) {
      if (!internal_lists_only && m != internal_room + 1) return internal_no_memory;
      const nlist_int32_object_t nfkc_list = s.a.empty();
      if (nfkc_list == 0 || unorm_normalize_nfkc(nfkc_list, list) != 1) return internal_no_memory;
      nfkc = nlist_int32_get_data(nfkc_list, &m);
    }
    const uint32_t shorter = m < n ? m : n;
    for (uint32_t i = 0; i < shorter; ++i) {
      if (nfkc[i] != c[i]) return internal_broken(v, none + 10, i);
    }
    if (m != n) return internal_broken(v, none + 10, shorter);
  }

  if (internal_must_check(summary, internal_mark, false)) {
    uint32_t run = 0;
    for (uint32_t i = 0; i < n; ++i) {
      run = internal_is_mark(c[i]) ? run + 1 : 0;
      if (run > internal_max_marks_run) return internal_broken(v, none + 11, i);
    }
  }
  if (!internal_must_check(summary, internal_joiner, false)) return internal_ok;

  auto after_virama = [&](uint32_t k) { return k > 0 && unorm_get_combining_class(c[k - 1]) == internal_virama_class; };
  // The nearest joining type other than T from k in one direction, 0 when a
  // code point without a type or the end of the list comes first.
  auto nearest_type = [&](uint32_t k, int step) -> int32_t {
    for (int64_t j = static_cast<int64_t>(k) + step; j >= 0 && j < static_cast<int64_t>(n); j += step) {
      const int32_t t = internal_joining_type(c[j]);
      if (t != manizap_joining_t) return t;
    }
    return 0;
  };
  for (uint32_t k = 0; k < n; ++k) {
    if (c[k] == internal_zwnj) {
      bool joins = false;
      if (k > 0 && k + 1 < n) {
        const int32_t before = nearest_type(k, -1);
        const int32_t after = nearest_type(k, 1);
        joins = (before == manizap_joining_l || before == manizap_joining_d) &&
                (after == manizap_joining_r || after == manizap_joining_d);
      }
      if (!joins && !after_virama(k)) return internal_broken(v, none + 12, k);
    } else if (c[k] == internal_zwj && !after_virama(k)) {
      return internal_broken(v, none + 13, k);
    }
  }
  return internal_ok;
}

// Steps 3 to 7, shared by the three classes.
internal_outcome internal_verify_characters(const int32_t* c, uint32_t n, nlist_int32_object_t list,
                                            internal_scratch& s, int32_t none, const internal_summary& summary,
                                            internal_violation* v) {
  if (internal_must_check(summary, internal_in_set, true)) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!internal_in_character_set(c[i])) return internal_broken(v, none + 1, i);
    }
  }
  const internal_outcome formation = internal_manizap_verify_string_formation(c, n, list, s, none, summary, v);
  if (formation != internal_ok) return formation;
  if (internal_must_check(summary, internal_eligible, true)) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!internal_is_eligible(c[i])) return internal_broken(v, none + 20, i);
    }
  }
  return internal_ok;
}

// The direction the first code point gives, 0 when it gives none.
int32_t internal_start_direction(int32_t c) {
  const int32_t k = internal_bidi_class(c);
  if (k == manizap_bidi_l) return manizap_direction_ltr;
  if (k == manizap_bidi_r || k == manizap_bidi_al) return manizap_direction_rtl;
  return 0;
}

// The last code point that is not NSM, walking down to index 1; n when
// every code point after the first is NSM.
uint32_t internal_end_index(const int32_t* c, uint32_t n) {
  for (uint32_t i = n; i-- > 1;) {
    if (internal_bidi_class(c[i]) != manizap_bidi_nsm) return i;
  }
  return n;
}

// A left-to-right list holds no R, AL or AN and ends on L or EN. A code of
// 0 skips the end. Positions are offset by `base`.
internal_outcome internal_manizap_verify_ltr(const int32_t* c, uint32_t n, uint32_t base, int32_t holds_code,
                                             int32_t end_code, const internal_summary& summary,
                                             internal_violation* v) {
  if (internal_must_check(summary, internal_rtl_or_an, false)) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t k = internal_bidi_class(c[i]);
      if (k == manizap_bidi_r || k == manizap_bidi_al || k == manizap_bidi_an) {
        return internal_broken(v, holds_code, base + i);
      }
    }
  }
  if (end_code == 0) return internal_ok;
  const uint32_t e = internal_end_index(c, n);
  if (e < n) {
    const int32_t k = internal_bidi_class(c[e]);
    if (k != manizap_bidi_l && k != manizap_bidi_en) return internal_broken(v, end_code, base + e);
  }
  return internal_ok;
}

// A right-to-left list holds no L and ends on R, AL, EN or AN.
internal_outcome internal_manizap_verify_rtl(const int32_t* c, uint32_t n, uint32_t base, int32_t holds_code,
                                             int32_t end_code, const internal_summary& summary,
                                             internal_violation* v) {
  if (internal_must_check(summary, internal_strong_ltr, false)) {
    for (uint32_t i = 0; i < n; ++i) {
      if (internal_bidi_class(c[i]) == manizap_bidi_l) return internal_broken(v, holds_code, base + i);
    }
  }
  if (end_code == 0) return internal_ok;
  const uint32_t e = internal_end_index(c, n);
  if (e < n) {
    const int32_t k = internal_bidi_class(c[e]);
    if (k != manizap_bidi_r && k != manizap_bidi_al && k != manizap_bidi_en && k != manizap_bidi_an) {
      return internal_broken(v, end_code, base + e);
    }
  }
  return internal_ok;
}

// Direction of a whole address or network name: from its first code point,
// then checked over every code point. `codes` are the codes for a bad start,
// then left-to-right holds and end, then right-to-left holds and end (0:
// no end check).
internal_outcome internal_manizap_verify_directionality(const int32_t* c, uint32_t n, const int32_t (&codes)[5],
                                                        const internal_summary& summary, int32_t* direction,
                                                        internal_violation* v) {
  *direction = internal_start_direction(c[0]);
  if (*direction == 0) return internal_broken(v, codes[0], 0);
  return *direction == manizap_direction_ltr ? internal_manizap_verify_ltr(c, n, 0, codes[1], codes[2], summary, v)
                                             : internal_manizap_verify_rtl(c, n, 0, codes[3], codes[4], summary, v);
}

// A part neither begins nor ends with a connector, and no connector is
// followed by a connector or a mark. Codes from `first_code`, positions from
// `base`.
internal_outcome internal_manizap_verify_structure_connector_characters(const int32_t* c, uint32_t n, uint32_t base,
                                                                         int32_t first_code,
                                                                         const internal_summary& summary,
                                                                         internal_violation* v) {
  // A part of a text without connectors has none.
  if (!internal_must_check(summary, internal_connector, false)) return internal_ok;
  if (internal_is_connector(c[0])) return internal_broken(v, first_code, base);
  if (internal_is_connector(c[n - 1])) return internal_broken(v, first_code + 1, base + n - 1);
  for (uint32_t i = 1; i < n; ++i) {
    if (!internal_is_connector(c[i - 1])) continue;
    if (internal_is_connector(c[i])) return internal_broken(v, first_code + 2, base + i);
    if (internal_is_mark(c[i])) return internal_broken(v, first_code + 3, base + i);
  }
  return internal_ok;
}

// `output` becomes NFC(fold(NFD(input))). When no code point of
// NFD(input) folds, that is NFC(input), which is the input itself when
// `input_is_nfc` says so: it is copied and nothing is composed. Text below
// U+00A0 skips NFD and NFC.
internal_outcome internal_manizap_to_nfkc_casefold(nlist_int32_object_t input, nlist_int32_object_t output,
                                                   internal_scratch& s, bool input_is_nfc) {
  // A list of the object may still hold the last parse's result.
  if (nlist_int32_clear_keep_capacity(output) != 1) return internal_no_memory;
  if (nlist_int32_is_empty(input) == 1) return internal_ok;
  uint32_t n = 0;
  const int32_t* d = nlist_int32_get_data(input, &n);
  const bool plain = internal_below_normalisation(d, n);
  if (!plain) {
    const nlist_int32_object_t nfd = s.a.empty();
    if (nfd == 0 || unorm_normalize_nfd(nfd, input) != 1) return internal_no_memory;
    d = nlist_int32_get_data(nfd, &n);
  }
  uint32_t first_folded = 0;
  while (first_folded < n && internal_folding(d[first_folded]) == nullptr) ++first_folded;
  if (first_folded == n && (input_is_nfc || plain)) {
    return nlist_int32_full_copy(output, input) == 1 ? internal_ok : internal_no_memory;
  }
  const nlist_int32_object_t b = s.b.empty();
  if (b == 0) return internal_no_memory;
  for (uint32_t i = 0; i < n; ++i) {
    const manizap_folding_row* row = i < first_folded ? nullptr : internal_folding(d[i]);
    bool ok = true;
    if (row == nullptr) {
      ok = nlist_int32_add(b, d[i]) >= 0;
    } else if (row->first != -1) {
      ok = nlist_int32_add(b, row->first) >= 0 && (row->second == -1 || nlist_int32_add(b, row->second) >= 0);
    }
    if (!ok) return internal_no_memory;
  }
  uint32_t m = 0;
  const int32_t* folded = nlist_int32_get_data(b, &m);
  if (m == 0) return internal_ok;
  if (internal_below_normalisation(folded, m)) {
    return nlist_int32_full_copy(output, b) == 1 ? internal_ok : internal_no_memory;
  }
  return unorm_normalize_nfc(output, b) == 1 ? internal_ok : internal_no_memory;
}

// Most addresses are ASCII: one lookup a code point, nothing to normalise,
// nothing that folds again. False, with `out` undefined, when the text is not
// ASCII or a folding there is not that simple; *changed when one folded.
bool internal_fold_ascii(const int32_t* in, uint32_t n, int32_t* out, bool* changed) {
  if (internal_entry(0) == nullptr) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(in[i]);
    if (c >= 0x80) return false;
    const int8_t to = internal_index.ascii_folding[c];
    if (to < 0) return false;
    out[i] = to;
    *changed = *changed || static_cast<uint32_t>(to) != c;
  }
  return true;
}

// Whether a code point that a folding gives may change in a second folding:
// it folds, or it decomposes into something that may.
bool internal_refolds(int32_t c) {
  if (const uint32_t* e = internal_entry(c)) return (*e & internal_refolds_bit) != 0;
  return internal_folding(c) != nullptr || unorm_is_decomposable(c) == 1;
}

// As internal_manizap_to_nfkc_casefold, from and into buffers: the `n`
// code points at `in`, with `work` and `out` of internal_room code points
// each; *result points at the *m code points of the result, which are `in`
// itself, or in `work` or `out`. internal_unstable stands for a result or a
// step longer than the room: the caller takes the lists.
// *refolds false says that no code point of the result's NFD folds, so that
// a second folding would give the result again: the NFD of the result, an
// NFC form, is the NFD of the folded code points, and only those that the
// folding put in may fold or decompose.
internal_outcome internal_fold_buffer(const int32_t* in, uint32_t n, bool input_is_nfc, int32_t* work, int32_t* out,
                                      const int32_t** result, uint32_t* m, bool* refolds) {
  *result = out;
  *m = 0;
  *refolds = false;
  if (n == 0) return internal_ok;
  bool changed = false;
  if (internal_fold_ascii(in, n, out, &changed)) {
    *result = changed ? out : in;
    *m = n;
    return internal_ok;
  }
  const bool plain = internal_below_normalisation(in, n);
  const int32_t* d = in;
  uint32_t dn = n;
  if (!plain) {
    if (unorm_normalize_buffer(unorm_form_nfd, in, n, work, internal_room, &dn) != 1) {
      return dn == internal_room + 1 ? internal_unstable : internal_no_memory;
    }
    d = work;
  }
  uint32_t k = 0;
  changed = false;
  uint32_t highest = 0;  // of the folded code points, as unsigned values
  for (uint32_t i = 0; i < dn; ++i) {
    const manizap_folding_row* row = internal_folding(d[i]);
    if (row == nullptr) {
      if (k == internal_room) return internal_unstable;
      out[k++] = d[i];
      highest |= static_cast<uint32_t>(d[i]);
      continue;
    }
    changed = true;
    const int32_t a = row->first;
    const int32_t b = row->second;
    if (a == -1) continue;
    // The rest neither fold nor decompose: they are NFD's, or below U+00A0.
    *refolds = *refolds || internal_refolds(a) || (b != -1 && internal_refolds(b));
    if (k + (b == -1 ? 1 : 2) > internal_room) return internal_unstable;
    out[k++] = a;
    highest |= static_cast<uint32_t>(a);
    if (b != -1) {
      out[k++] = b;
      highest |= static_cast<uint32_t>(b);
    }
  }
  if (!changed && (input_is_nfc || plain)) {
    *result = in;
    *m = n;
    return internal_ok;
  }
  // Below 0x80 when no bit above the seventh is set: nothing to compose.
  if (k == 0 || highest < 0x80 || internal_below_normalisation(out, k)) {
    *m = k;
    return internal_ok;
  }
  // The NFD in `work` has been read.
  if (unorm_normalize_buffer(unorm_form_nfc, out, k, work, internal_room, m) == 1) {
    *result = work;
    return internal_ok;
  }
  const bool short_room = *m == internal_room + 1;
  *m = 0;
  return short_room ? internal_unstable : internal_no_memory;
}

// The reference form of a text and its second folding, on the stack.
struct internal_foldings {
  int32_t rooms[4][internal_room];
  const int32_t* folded = nullptr;  // the reference form
  uint32_t folded_count = 0;
  // The reference form folded again; `folded` itself when it is known to repeat it.
  const int32_t* refolded = nullptr;
  uint32_t refolded_count = 0;

  bool stable() const {
    return refolded_count == folded_count &&
           (refolded == folded || folded_count == 0 ||
            callmem_compare(folded, refolded, folded_count * sizeof(int32_t)) == 0);
  }
};

// Both foldings of `n` code points into `x`; false (with *outcome ok) when
// either is longer than the room, so that the caller takes the lists.
bool internal_fold_twice(const int32_t* c, uint32_t n, bool input_is_nfc, internal_foldings& x,
                         internal_outcome* outcome) {
  *outcome = internal_ok;
  if (internal_lists_only) return false;
  bool refolds = true;
  *outcome = internal_fold_buffer(c, n, input_is_nfc, x.rooms[0], x.rooms[1], &x.folded, &x.folded_count, &refolds);
  if (*outcome == internal_ok && !refolds) {
    x.refolded = x.folded;
    x.refolded_count = x.folded_count;
    return true;
  }
  if (*outcome == internal_ok) {
    *outcome = internal_fold_buffer(x.folded, x.folded_count, true, x.rooms[2], x.rooms[3], &x.refolded,
                                    &x.refolded_count, &refolds);
  }
  if (*outcome != internal_unstable) return true;
  *outcome = internal_ok;
  return false;
}

// The reference form of `input` into `output`, checked to be stable under a
// second folding (a folding's result is in NFC form).
internal_outcome internal_stable_reference_form(nlist_int32_object_t input, nlist_int32_object_t output,
                                                internal_scratch& s, bool input_is_nfc) {
  uint32_t n = 0;
  const int32_t* c = nlist_int32_get_data(input, &n);
  internal_foldings x;
  internal_outcome o = internal_ok;
  if (internal_fold_twice(c, n, input_is_nfc, x, &o)) {
    if (o != internal_ok) return o;
    if (!x.stable()) return internal_unstable;
    return internal_fill(output, x.folded, x.folded_count) ? internal_ok : internal_no_memory;
  }
  o = internal_manizap_to_nfkc_casefold(input, output, s, input_is_nfc);
  if (o != internal_ok) return o;
  const nlist_int32_object_t again = s.check.empty();
  if (again == 0) return internal_no_memory;
  o = internal_manizap_to_nfkc_casefold(output, again, s, true);
  if (o != internal_ok) return o;
  return nlist_int32_same_value(output, again) == 1 ? internal_ok : internal_unstable;
}

// A part's code points have passed the NFKC rule, so they are in NFC form.
internal_outcome internal_manizap_generate_reference_form(internal_part& p, internal_scratch& s) {
  const internal_outcome o = internal_stable_reference_form(p.codes, p.reference, s, true);
  if (o == internal_ok) p.reference_length = nlist_int32_get_count(p.reference);
  return o;
}

// A part's reference form (`n` code points at `r`) of 1 to 28 code points;
// else `code` at 0, with the first 28 kept.
internal_outcome internal_verify_reference_length(const int32_t* r, uint32_t n, int32_t code, internal_violation* v) {
  if (n >= 1 && n <= static_cast<uint32_t>(manizap_max_part_reference)) return internal_ok;
  for (uint32_t i = 0; i < n && i < manizap_max_part_reference; ++i) v->overlong[v->overlong_count++] = r[i];
  return internal_broken(v, code, 0);
}

// Stores the code points and reference form (1 to 28 code points for a
// part, unless `limit_code` is 0) of one part.
internal_outcome internal_build_part(internal_part& p, const int32_t* c, uint32_t n, int32_t limit_code,
                                     internal_scratch& s, internal_violation* v) {
  if (!internal_fill(p.codes, c, n)) return internal_no_memory;
  internal_outcome o = internal_manizap_generate_reference_form(p, s);
  if (o == internal_ok && limit_code != 0) {
    uint32_t m = 0;
    const int32_t* r = nlist_int32_get_data(p.reference, &m);
    o = internal_verify_reference_length(r, m, limit_code, v);
  }
  return o;
}

// The index of the only asterisk of a list, `n` when there is not exactly one.
uint32_t internal_only_asterisk(const int32_t* c, uint32_t n) {
  uint32_t found = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] != internal_asterisk) continue;
    if (found != n) return n;
    found = i;
  }
  return found;
}

// The three base-36 forms of an address from one writing of the whole
// reference form (`n` code points at `f`), which is the network's, the
// asterisk and the site's.
internal_outcome internal_write_address_base36(internal_address_record& r, const int32_t* f, uint32_t n) {
  const auto network = static_cast<uint32_t>(r.network.reference_length);
  const auto site = static_cast<uint32_t>(r.site.reference_length);
  // Both parts have passed the length rule by now.
  constexpr uint32_t most = 2 * manizap_max_part_reference + 1;
  uint8_t text[4 * most];
  if (f == nullptr || n > most || n != network + 1 + site || stringconv_base36_from_buffer(f, n, text) != 1) {
    return internal_base36_failed;
  }
  const bool written = mstring_load_from_buffer(r.network.base36, 4 * network, text) == 1 &&
                       mstring_load_from_buffer(r.site.base36, 4 * site, text + 4 * (network + 1)) == 1 &&
                       mstring_load_from_buffer(r.head.whole.base36, 4 * n, text) == 1;
  return written ? internal_ok : internal_base36_failed;
}

// The parts of an address, their reference forms and base-36 forms, network
// name first, then the site name, then the whole, with the outcomes of
// forming each on its own. The asterisk is a starter that composes with
// nothing, so the folding of the whole is the foldings of the parts joined
// by it, and so is its second folding: one folding of the whole, checked
// half by half, does for three. `codes` holds `count` code points with the
// only asterisk at `asterisk_at`.
internal_outcome internal_build_address_parts(internal_address_record& address, const int32_t* codes,
                                              uint32_t count, uint32_t asterisk_at, internal_scratch& scratch,
                                              internal_violation* violation) {
  internal_part& whole = address.head.whole;
  internal_outcome outcome = internal_ok;
  // The whole's reference form and its second folding, on the stack or in lists.
  const int32_t* folded = nullptr;
  uint32_t folded_count = 0;
  const int32_t* refolded = nullptr;
  uint32_t refolded_count = 0;
  internal_foldings on_stack;
  // When both foldings fit on the stack, no list is written until the one
  // call at the end. Otherwise the foldings are made in the whole's lists
  // (its code points and reference form, and a scratch list for the second),
  // so those two are written already.
  const bool folded_on_stack = internal_fold_twice(codes, count, true, on_stack, &outcome);
  if (folded_on_stack) {
    if (outcome != internal_ok) return outcome;
    folded = on_stack.folded;
    folded_count = on_stack.folded_count;
    refolded = on_stack.refolded;
    refolded_count = on_stack.refolded_count;
  } else {
    if (!internal_fill(whole.codes, codes, count)) return internal_no_memory;
    outcome = internal_manizap_to_nfkc_casefold(whole.codes, whole.reference, scratch, true);
    if (outcome != internal_ok) return outcome;
    const nlist_int32_object_t again = scratch.check.empty();
    if (again == 0) return internal_no_memory;
    outcome = internal_manizap_to_nfkc_casefold(whole.reference, again, scratch, true);
    if (outcome != internal_ok) return outcome;
    folded = nlist_int32_get_data(whole.reference, &folded_count);
    refolded = nlist_int32_get_data(again, &refolded_count);
  }
  const uint32_t folded_asterisk_at = internal_only_asterisk(folded, folded_count);
  const uint32_t refolded_asterisk_at =
      refolded == folded ? folded_asterisk_at : internal_only_asterisk(refolded, refolded_count);
  // The asterisk rules left exactly one asterisk, and the NFKC rule left no
  // other form of it (full-width, small) that a folding could turn into a
  // second one; folding keeps the asterisk itself. So each folding holds one
  // asterisk, or it is not stable.
  if (folded_asterisk_at == folded_count || refolded_asterisk_at == refolded_count) return internal_unstable;
  struct {
    internal_part& part;
    const int32_t* folded;
    uint32_t folded_count;
    const int32_t* refolded;
    uint32_t refolded_count;
    int32_t limit_code;
  } const halves[] = {
      {address.network, folded, folded_asterisk_at, refolded, refolded_asterisk_at, manizap_za_network_reference},
      {address.site, folded + folded_asterisk_at + 1, folded_count - folded_asterisk_at - 1,
       refolded + refolded_asterisk_at + 1, refolded_count - refolded_asterisk_at - 1, manizap_za_site_reference},
  };
  for (const auto& half : halves) {
    if (half.folded_count != half.refolded_count) return internal_unstable;
    for (uint32_t i = 0; i < half.folded_count && half.folded != half.refolded; ++i) {
      if (half.folded[i] != half.refolded[i]) return internal_unstable;
    }
    outcome = internal_verify_reference_length(half.folded, half.folded_count, half.limit_code, violation);
    if (outcome != internal_ok) return outcome;
  }
  const nlist_int32_assignment_t lists[] = {
      {whole.codes, codes, count},
      {whole.reference, folded, folded_count},
      {address.network.codes, codes, asterisk_at},
      {address.network.reference, folded, folded_asterisk_at},
      {address.site.codes, codes + asterisk_at + 1, count - asterisk_at - 1},
      {address.site.reference, folded + folded_asterisk_at + 1, folded_count - folded_asterisk_at - 1},
  };
  const uint32_t first_unwritten = folded_on_stack ? 0 : 2;
  if (nlist_int32_assign_each(lists + first_unwritten, 6 - first_unwritten) != 1) return internal_no_memory;
  whole.reference_length = static_cast<int32_t>(folded_count);  // stable: both halves are
  address.network.reference_length = static_cast<int32_t>(folded_asterisk_at);
  address.site.reference_length = static_cast<int32_t>(folded_count - folded_asterisk_at - 1);
  return internal_write_address_base36(address, folded, folded_count);
}

internal_outcome internal_write_base36(internal_part& p) {
  return stringconv_mstring_base36_from_codepoints(p.base36, p.reference) == 1 ? internal_ok
                                                                                : internal_base36_failed;
}

// The parse shared by the three classes: step 1 and the reset, then `rules`
// (record, code points, count, list, scratch, violation) gives the outcome.
// `refused` adds a class-specific refusal of the arguments.
template <class Record, class Rules>
int internal_parse(internal_family<Record>& f, rootclass_object_t handle, nlist_int32_object_t list, bool refused,
                   int32_t* status, Rules&& rules) {
  if (status == nullptr) return 0;
  const int32_t block = f.kind.status + internal_block_parse;
  Record* r = f.objects.get(handle);
  uint32_t n = 0;
  const int32_t* items = nlist_int32_get_data(list, &n);
  if (r == nullptr || items == nullptr || refused) {
    *status = block + internal_bad_argument;
    return 0;
  }
  if (n == 0) {
    *status = block + internal_empty;
    return 0;
  }
  if (n > static_cast<uint32_t>(manizap_max_code_points)) {
    *status = block + internal_too_long;
    return 0;
  }
  int32_t c[manizap_max_code_points];
  for (uint32_t i = 0; i < n; ++i) c[i] = items[i];
  if (!internal_reset(*r, f.kind, internal_emptying::before_parse)) {
    *status = block + internal_reset_failed;
    return 0;
  }
  internal_name_record& h = internal_head(*r);
  h.parsed = 1;
  internal_violation v;
  internal_outcome o;
  {
    internal_scratch s;
    o = rules(*r, c, n, list, s, &v);
  }
  if (o == internal_ok) {
    h.valid = 1;
    return 1;
  }
  // Nothing half-built stays behind: only the rule and its place.
  internal_reset(*r, f.kind, internal_emptying::keep_arrays);
  h.parsed = 1;
  if (o == internal_not_compliant) {
    h.code = v.code;
    h.position = v.position;
    if (!internal_fill(h.overlong, v.overlong, v.overlong_count)) {
      internal_reset(*r, f.kind, internal_emptying::keep_arrays);
      h.parsed = 1;
      o = internal_no_memory;
    }
  }
  *status = block + o;
  return 0;
}

internal_outcome internal_rules_address(internal_address_record& r, const int32_t* c, uint32_t n,
                                        nlist_int32_object_t list, internal_scratch& s, internal_violation* v) {
  const int32_t none = manizap_za_none;
  const internal_summary summary = internal_summarise(c, n);
  internal_outcome o = internal_verify_characters(c, n, list, s, none, summary, v);
  if (o != internal_ok) return o;
  int32_t direction = 0;
  o = internal_manizap_verify_directionality(
      c, n, {manizap_za_direction_start, manizap_za_ltr_holds_rtl, manizap_za_ltr_end, manizap_za_rtl_holds_ltr,
             manizap_za_rtl_end},
      summary, &direction, v);
  if (o != internal_ok) return o;

  uint32_t asterisks = 0, star = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] != internal_asterisk) continue;
    if (i == 0) return internal_broken(v, manizap_za_asterisk_first, i);
    if (i == n - 1) return internal_broken(v, manizap_za_asterisk_last, i);
    ++asterisks;
    star = i;
  }
  if (asterisks == 0) return internal_broken(v, manizap_za_no_asterisk, n - 1);
  if (asterisks > 1) return internal_broken(v, manizap_za_asterisks, star);

  const int32_t* site = c + star + 1;
  const uint32_t site_count = n - star - 1;
  if (internal_is_mark(c[0])) return internal_broken(v, manizap_za_network_first_mark, 0);
  if (internal_is_digit(c[0])) return internal_broken(v, manizap_za_network_first_digit, 0);
  if (internal_one_of(internal_network_first_signs, c[0])) return internal_broken(v, manizap_za_network_first_sign, 0);
  if (internal_is_mark(site[0])) return internal_broken(v, manizap_za_site_first_mark, star + 1);
  o = internal_manizap_verify_structure_connector_characters(c, star, 0, manizap_za_network_connector_first, summary,
                                                             v);
  if (o != internal_ok) return o;
  o = internal_manizap_verify_structure_connector_characters(site, site_count, star + 1,
                                                             manizap_za_site_connector_first, summary, v);
  if (o != internal_ok) return o;

  o = internal_build_address_parts(r, c, n, star, s, v);
  if (o == internal_ok) r.head.direction = direction;
  return o;
}

internal_outcome internal_rules_network_name(internal_name_record& r, const int32_t* c, uint32_t n,
                                             nlist_int32_object_t list, internal_scratch& s,
                                             internal_violation* v) {
  const int32_t none = manizap_nn_none;
  const internal_summary summary = internal_summarise(c, n);
  internal_outcome o = internal_verify_characters(c, n, list, s, none, summary, v);
  if (o != internal_ok) return o;
  int32_t direction = 0;
  o = internal_manizap_verify_directionality(c, n, {none + 30, none + 31, 0, none + 32, 0}, summary, &direction, v);
  if (o != internal_ok) return o;
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] == internal_asterisk) return internal_broken(v, none + 40, i);
  }
  if (internal_is_mark(c[0])) return internal_broken(v, none + 50, 0);
  if (internal_is_digit(c[0])) return internal_broken(v, none + 51, 0);
  if (internal_one_of(internal_network_first_signs, c[0])) return internal_broken(v, none + 52, 0);
  o = internal_manizap_verify_structure_connector_characters(c, n, 0, none + 60, summary, v);
  if (o == internal_ok) o = internal_build_part(r.whole, c, n, none + 70, s, v);
  if (o == internal_ok) o = internal_write_base36(r.whole);
  if (o == internal_ok) r.direction = direction;
  return o;
}

internal_outcome internal_rules_site_name(internal_name_record& r, const int32_t* c, uint32_t n, int32_t direction,
                                          nlist_int32_object_t list, internal_scratch& s, internal_violation* v) {
  const int32_t none = manizap_sn_none;
  const internal_summary summary = internal_summarise(c, n);
  internal_outcome o = internal_verify_characters(c, n, list, s, none, summary, v);
  if (o != internal_ok) return o;
  o = direction == manizap_direction_ltr ? internal_manizap_verify_ltr(c, n, 0, none + 30, none + 31, summary, v)
                                         : internal_manizap_verify_rtl(c, n, 0, none + 32, none + 33, summary, v);
  if (o != internal_ok) return o;
  for (uint32_t i = 0; i < n; ++i) {
    if (c[i] == internal_asterisk) return internal_broken(v, none + 40, i);
  }
  if (internal_is_mark(c[0])) return internal_broken(v, none + 50, 0);
  o = internal_manizap_verify_structure_connector_characters(c, n, 0, none + 60, summary, v);
  if (o == internal_ok) o = internal_build_part(r.whole, c, n, none + 70, s, v);
  if (o == internal_ok) o = internal_write_base36(r.whole);
  if (o == internal_ok) r.direction = direction;
  return o;
}

// --- reading and copying objects ------------------------------------------------------

template <class Record>
int internal_get_compliance_error(internal_family<Record>& f, rootclass_object_t handle,
                                  manizap_zivaron_address_compliance_error_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  const int32_t block = f.kind.status + internal_block_error;
  Record* r = f.objects.get(handle);
  int32_t refusal = 0;
  if (r == nullptr) {
    refusal = 1;
  } else if (record == nullptr) {
    refusal = 2;
  } else if (internal_head(*r).parsed == 0) {
    refusal = 3;
  } else if (internal_head(*r).valid != 0) {
    refusal = 4;
  } else if (record->overlong_reference != 0 &&
             (nlist_int32_object_is(record->overlong_reference) != 1 ||
              nlist_int32_full_copy(record->overlong_reference, internal_head(*r).overlong) != 1)) {
    refusal = 11;
  }
  if (refusal != 0) {
    *status = block + refusal;
    return 0;
  }
  record->code = internal_head(*r).code;
  record->position = internal_head(*r).position;
  return 1;
}

bool internal_list_slot_ok(nlist_int32_object_t slot) { return slot == 0 || nlist_int32_object_is(slot) == 1; }
bool internal_string_slot_ok(mstring_object_t slot) { return slot == 0 || mstring_object_is(slot) == 1; }

// One part's slots in record order: code points, [direction,] reference
// form, its length, base-36 form. False at the first failed copy.
bool internal_fill_slots(const internal_part& p, nlist_int32_object_t codes, int32_t* direction_slot,
                         int32_t direction, nlist_int32_object_t reference, int32_t* length, mstring_object_t base36) {
  if (codes != 0 && nlist_int32_full_copy(codes, p.codes) != 1) return false;
  if (direction_slot != nullptr) *direction_slot = direction;
  if (reference != 0 && nlist_int32_full_copy(reference, p.reference) != 1) return false;
  *length = p.reference_length;
  return base36 == 0 || mstring_full_copy(base36, p.base36) == 1;
}

// Checks shared by the data calls; the refusal's offset, 0 to go on.
template <class Record, class Slots>
int32_t internal_data_refusal(Record* r, const Slots* record, bool slots_ok) {
  if (r == nullptr) return 1;
  if (record == nullptr) return 2;
  if (internal_head(*r).parsed == 0) return 3;
  if (internal_head(*r).valid == 0) return 4;
  return slots_ok ? 0 : 11;
}

int internal_get_name_data(internal_family<internal_name_record>& f, rootclass_object_t handle,
                           manizap_name_data_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  internal_name_record* r = f.objects.get(handle);
  const bool slots_ok = record != nullptr && internal_list_slot_ok(record->code_points) &&
                        internal_list_slot_ok(record->reference) && internal_string_slot_ok(record->base36);
  int32_t refusal = internal_data_refusal(r, record, slots_ok);
  if (refusal == 0 && !internal_fill_slots(r->whole, record->code_points, &record->direction, r->direction,
                                           record->reference, &record->reference_length, record->base36)) {
    refusal = 11;
  }
  if (refusal == 0) return 1;
  *status = f.kind.status + internal_block_data + refusal;
  return 0;
}

template <class Record>
int internal_check_identical(internal_family<Record>& f, rootclass_object_t a, rootclass_object_t b,
                             int32_t* result, int32_t* status) {
  if (status == nullptr) return 0;
  Record* ra = f.objects.get(a);
  Record* rb = f.objects.get(b);
  int32_t refusal = 0;
  if (ra == nullptr || rb == nullptr) {
    refusal = 1;
  } else if (result == nullptr) {
    refusal = 2;
  } else if (internal_head(*ra).parsed == 0 || internal_head(*rb).parsed == 0) {
    refusal = 3;
  } else if (internal_head(*ra).valid == 0 || internal_head(*rb).valid == 0) {
    refusal = 4;
  }
  if (refusal != 0) {
    *status = f.kind.status + internal_block_identical + refusal;
    return 0;
  }
  const internal_part& pa = internal_head(*ra).whole;
  const internal_part& pb = internal_head(*rb).whole;
  if (nlist_int32_same_value(pa.reference, pb.reference) != 1) {
    *result = manizap_identical_different;
  } else if (nlist_int32_same_value(pa.codes, pb.codes) != 1) {
    *result = manizap_identical_same_reference;
  } else {
    *result = manizap_identical_same_code_points;
  }
  return 1;
}

// Lists and strings first, numbers and flags last: a failed copy leaves the
// destination unparsed and empty, never valid over a mix of old and new.
template <class Record>
int internal_full_copy(internal_family<Record>& f, rootclass_object_t destination, rootclass_object_t source) {
  Record* d = f.objects.get(destination);
  Record* s = f.objects.get(source);
  if (d == nullptr || s == nullptr) return 0;
  if (d == s) return 1;
  internal_name_record& dh = internal_head(*d);
  internal_name_record& sh = internal_head(*s);
  internal_part* dp[3];
  internal_part* sp[3];
  const uint32_t n = internal_parts(*d, dp);
  internal_parts(*s, sp);
  bool ok = nlist_int32_full_copy(dh.overlong, sh.overlong) == 1;
  for (uint32_t i = 0; i < n && ok; ++i) {
    ok = nlist_int32_full_copy(dp[i]->codes, sp[i]->codes) == 1 &&
         nlist_int32_full_copy(dp[i]->reference, sp[i]->reference) == 1 &&
         mstring_full_copy(dp[i]->base36, sp[i]->base36) == 1;
  }
  if (!ok) {
    internal_reset(*d, f.kind);
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) dp[i]->reference_length = sp[i]->reference_length;
  dh.direction = sh.direction;
  dh.code = sh.code;
  dh.position = sh.position;
  dh.parsed = sh.parsed;
  dh.valid = sh.valid;
  return 1;
}

int internal_get_part_name(ustring_object_t string, manizap_zivaron_address_object_t address, bool network) {
  const internal_address_record* r = internal_za.objects.get(address);
  if (r == nullptr || ustring_is_empty(string) != 1) return 0;
  if (stringconv_ustring_from_nlist(string, network ? r->network.codes : r->site.codes) == 1) return 1;
  ustring_clear(string);
  return 0;
}

// --- takeoff self-check ----------------------------------------------------------------

// One row's line of the check serialisation.
class internal_line {
 public:
  void hex(int64_t value) {
    separate();
    if (value < 0) {
      put('-');
      value = -value;
    }
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value % 16];
      value /= 16;
    } while (value != 0 || n < 4);
    while (n > 0) put(digits[--n]);
  }
  void decimal(int32_t value) {
    separate();
    int64_t v = value;
    if (v < 0) {
      put('-');
      v = -v;
    }
    char digits[16];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
  }
  // A name from `names`, or the number when the value names none.
  template <size_t N>
  void name(const char* const (&names)[N], int32_t value) {
    if (value < 0 || static_cast<size_t>(value) >= N) {
      decimal(value);
      return;
    }
    separate();
    for (const char* p = names[value]; *p != '\0'; ++p) put(*p);
  }
  void end() { put('\n'); }
  const uint8_t* bytes() const { return bytes_; }
  uint32_t length() const { return length_; }

 private:
  void separate() {
    if (length_ > 0) put(';');
  }
  void put(char ch) {
    if (length_ < sizeof bytes_) bytes_[length_++] = static_cast<uint8_t>(ch);
  }
  uint8_t bytes_[64];
  uint32_t length_ = 0;
};

template <class Row, class Serialise>
bool internal_check_table(const Row* rows, uint32_t count, const uint8_t (&expected)[20], Serialise&& serialise) {
  if (rows == nullptr) return false;
  hash_sha1_context_t context{};
  if (hash_sha1_from_buffer_start(&context) != 1) return false;
  for (uint32_t i = 0; i < count; ++i) {
    internal_line line;
    serialise(rows[i], line);
    line.end();
    if (hash_sha1_from_buffer_step(&context, line.length(), line.bytes()) != 1) return false;
  }
  uint8_t digest[20];
  return hash_sha1_from_buffer_stop(&context, digest) == 1 && callmem_compare(digest, expected, 20) == 0;
}

void internal_serialise_range(const manizap_range& r, internal_line& line) {
  line.hex(r.first);
  line.hex(r.last);
}

// The tables in the order of the check; the first mismatch ends it.
bool internal_check_tables() {
  const manizap_tables_t& t = *internal_tables;
  const manizap_table_digests_t& d = manizap_builtin_digests;
  return internal_check_table(t.character_set, t.character_set_rows, d.character_set, internal_serialise_range) &&
         internal_check_table(t.combining_marks, t.combining_marks_rows, d.combining_marks,
                              internal_serialise_range) &&
         internal_check_table(t.joining_types, t.joining_types_rows, d.joining_types,
                              [](const manizap_valued_range& r, internal_line& line) {
                                internal_serialise_range({r.first, r.last}, line);
                                line.name(manizap_joining_names, r.value);
                              }) &&
         internal_check_table(t.eligible, t.eligible_rows, d.eligible,
                              [](const manizap_valued_range& r, internal_line& line) {
                                internal_serialise_range({r.first, r.last}, line);
                                line.decimal(r.value);
                              }) &&
         internal_check_table(t.bidi_classes, t.bidi_classes_rows, d.bidi_classes,
                              [](const manizap_valued_range& r, internal_line& line) {
                                internal_serialise_range({r.first, r.last}, line);
                                line.name(manizap_bidi_names, r.value);
                              }) &&
         internal_check_table(t.case_folding, t.case_folding_rows, d.case_folding,
                              [](const manizap_folding_row& r, internal_line& line) {
                                line.hex(r.code_point);
                                line.hex(r.first);
                                line.hex(r.second);
                              }) &&
         internal_check_table(t.decimal_digits, t.decimal_digits_rows, d.decimal_digits, internal_serialise_range);
}

}  // namespace

void manizap_test_use_tables(const manizap_tables_t* tables) {
  internal_tables = tables != nullptr ? tables : &manizap_builtin_tables;
}

void manizap_test_use_lists(int lists_only) { internal_lists_only = lists_only != 0; }

int manizap_test_index_is_ready() { return internal_entry(0) != nullptr ? 1 : 0; }

int manizap_test_refolds(int32_t code_point) { return internal_refolds(code_point) ? 1 : 0; }

int manizap_test_reference_form(nlist_int32_object_t output, nlist_int32_object_t input) {
  if (nlist_int32_is_empty(output) != 1 || nlist_int32_object_is(input) != 1) return 0;
  uint32_t n = 0;
  const int32_t* items = nlist_int32_get_data(input, &n);
  for (uint32_t i = 0; i < n; ++i) {
    if (items[i] < 0 || items[i] > 0x10FFFF) return 0;
  }
  internal_scratch s;
  if (internal_stable_reference_form(input, output, s, false) == internal_ok) return 1;
  nlist_int32_clear(output);
  return 0;
}

int manizap_unit_takeoff() {
  return internal_flag.takeoff([] {
    const bool za = internal_za.objects.register_class("manizap-za", manizap_max_instances);
    const bool nn = za && internal_nn.objects.register_class("manizap-nn", manizap_max_instances);
    const bool sn = nn && internal_sn.objects.register_class("manizap-sn", manizap_max_instances);
    if (sn && internal_check_tables()) {
      // Other tables (a test's) are searched.
      if (internal_tables == &manizap_builtin_tables) internal_build_index();
      return true;
    }
    if (sn) internal_sn.objects.unregister_class();
    if (nn) internal_nn.objects.unregister_class();
    if (za) internal_za.objects.unregister_class();
    return false;
  });
}
void manizap_unit_landing() {
  internal_flag.landing([] {
    internal_index.ready = false;
    internal_sn.objects.unregister_class();
    internal_nn.objects.unregister_class();
    internal_za.objects.unregister_class();
  });
}
int manizap_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- addresses ---------------------------------------------------------------------

manizap_zivaron_address_object_t manizap_zivaron_address_object_create() { return internal_create(internal_za); }
int manizap_zivaron_address_object_destroy(manizap_zivaron_address_object_t address) {
  return internal_destroy(internal_za, address);
}
int manizap_zivaron_address_object_is(rootclass_object_t handle) { return internal_za.objects.is(handle); }
int manizap_zivaron_address_clear(manizap_zivaron_address_object_t address) {
  return internal_clear(internal_za, address);
}

int manizap_zivaron_address_parse(manizap_zivaron_address_object_t address, nlist_int32_object_t list,
                                  int32_t* status) {
  return internal_parse(internal_za, address, list, false, status, internal_rules_address);
}

int manizap_zivaron_address_get_compliance_error(manizap_zivaron_address_object_t address,
                                                 manizap_zivaron_address_compliance_error_t* record,
                                                 int32_t* status) {
  return internal_get_compliance_error(internal_za, address, record, status);
}

int manizap_zivaron_address_get_data(manizap_zivaron_address_object_t address,
                                     manizap_zivaron_address_data_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  internal_address_record* r = internal_za.objects.get(address);
  const bool slots_ok =
      record != nullptr && internal_list_slot_ok(record->code_points) && internal_list_slot_ok(record->reference) &&
      internal_string_slot_ok(record->base36) && internal_list_slot_ok(record->network_code_points) &&
      internal_list_slot_ok(record->network_reference) && internal_string_slot_ok(record->network_base36) &&
      internal_list_slot_ok(record->site_code_points) && internal_list_slot_ok(record->site_reference) &&
      internal_string_slot_ok(record->site_base36);
  int32_t refusal = internal_data_refusal(r, record, slots_ok);
  if (refusal == 0) {
    const bool filled =
        internal_fill_slots(r->head.whole, record->code_points, &record->direction, r->head.direction,
                            record->reference, &record->reference_length, record->base36) &&
        internal_fill_slots(r->network, record->network_code_points, nullptr, 0, record->network_reference,
                            &record->network_reference_length, record->network_base36) &&
        internal_fill_slots(r->site, record->site_code_points, nullptr, 0, record->site_reference,
                            &record->site_reference_length, record->site_base36);
    if (filled) return 1;
    refusal = 11;
  }
  *status = internal_za.kind.status + internal_block_data + refusal;
  return 0;
}

int manizap_zivaron_address_check_identical(manizap_zivaron_address_object_t a,
                                            manizap_zivaron_address_object_t b, int32_t* result, int32_t* status) {
  return internal_check_identical(internal_za, a, b, result, status);
}

int manizap_zivaron_address_full_copy(manizap_zivaron_address_object_t destination,
                                      manizap_zivaron_address_object_t source) {
  return internal_full_copy(internal_za, destination, source);
}

int manizap_get_network_name(ustring_object_t string, manizap_zivaron_address_object_t address) {
  return internal_get_part_name(string, address, true);
}
int manizap_get_site_name(ustring_object_t string, manizap_zivaron_address_object_t address) {
  return internal_get_part_name(string, address, false);
}

// --- network names ---------------------------------------------------------------

manizap_network_name_object_t manizap_network_name_object_create() { return internal_create(internal_nn); }
int manizap_network_name_object_destroy(manizap_network_name_object_t name) {
  return internal_destroy(internal_nn, name);
}
int manizap_network_name_object_is(rootclass_object_t handle) { return internal_nn.objects.is(handle); }
int manizap_network_name_clear(manizap_network_name_object_t name) { return internal_clear(internal_nn, name); }
int manizap_network_name_parse(manizap_network_name_object_t name, nlist_int32_object_t list, int32_t* status) {
  return internal_parse(internal_nn, name, list, false, status, internal_rules_network_name);
}
int manizap_network_name_get_compliance_error(manizap_network_name_object_t name,
                                              manizap_zivaron_address_compliance_error_t* record, int32_t* status) {
  return internal_get_compliance_error(internal_nn, name, record, status);
}
int manizap_network_name_get_data(manizap_network_name_object_t name, manizap_name_data_t* record,
                                  int32_t* status) {
  return internal_get_name_data(internal_nn, name, record, status);
}
int manizap_network_name_check_identical(manizap_network_name_object_t a, manizap_network_name_object_t b,
                                         int32_t* result, int32_t* status) {
  return internal_check_identical(internal_nn, a, b, result, status);
}
int manizap_network_name_full_copy(manizap_network_name_object_t destination, manizap_network_name_object_t source) {
  return internal_full_copy(internal_nn, destination, source);
}

// --- site names ----------------------------------------------------------------------

manizap_site_name_object_t manizap_site_name_object_create() { return internal_create(internal_sn); }
int manizap_site_name_object_destroy(manizap_site_name_object_t name) { return internal_destroy(internal_sn, name); }
int manizap_site_name_object_is(rootclass_object_t handle) { return internal_sn.objects.is(handle); }
int manizap_site_name_clear(manizap_site_name_object_t name) { return internal_clear(internal_sn, name); }
int manizap_site_name_parse(manizap_site_name_object_t name, nlist_int32_object_t list, int32_t direction,
                            int32_t* status) {
  const bool refused = direction != manizap_direction_ltr && direction != manizap_direction_rtl;
  return internal_parse(internal_sn, name, list, refused, status,
                        [direction](internal_name_record& r, const int32_t* c, uint32_t n, nlist_int32_object_t l,
                                    internal_scratch& s, internal_violation* v) {
                          return internal_rules_site_name(r, c, n, direction, l, s, v);
                        });
}
int manizap_site_name_get_compliance_error(manizap_site_name_object_t name,
                                           manizap_zivaron_address_compliance_error_t* record, int32_t* status) {
  return internal_get_compliance_error(internal_sn, name, record, status);
}
int manizap_site_name_get_data(manizap_site_name_object_t name, manizap_name_data_t* record, int32_t* status) {
  return internal_get_name_data(internal_sn, name, record, status);
}
int manizap_site_name_check_identical(manizap_site_name_object_t a, manizap_site_name_object_t b, int32_t* result,
                                      int32_t* status) {
  return internal_check_identical(internal_sn, a, b, result, status);
}
int manizap_site_name_full_copy(manizap_site_name_object_t destination, manizap_site_name_object_t source) {
  return internal_full_copy(internal_sn, destination, source);
}
