/*
 * Turns label numbers into message texts taken from a built-in XML resource, filling placeholders
 * such as {%code%} with the caller's values. Initialising an object takes a hold on one shared
 * table, parsed by the first holder and freed by the last; a mutex guards the table and its holder
 * count, while lookups read the table without the lock because the hold keeps it alive. A message
 * builder checks its arguments, copies the record's values into a filler, picks or range-checks a
 * label, loads that label's text into the result and replaces the placeholders in one pass. The
 * unit must take off before objects are created, and an object must be initialised before labels
 * can be read.
 */
#include "zpuit/zpuit.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "callmem/callmem.h"
#include "mstring/mstring.h"
#include "platform/fork.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

// One label of the table: its text, or none when the label is malformed.
struct internal_entry {
  uint32_t label;
  // Zero for a malformed label. The entry is kept all the same, so that its number stays taken and
  // a later child with the same number cannot supply the text.
  uint32_t usable;
  xmlsource_span_t text;  // borrowed from the tree
};

// The parsed resource and its labels sorted by number.
struct internal_table {
  xmltree_object_t tree;
  // Unique labels in ascending order, as the binary search in internal_find_label needs. Null when
  // the resource yields no attributes, with count 0.
  internal_entry* entries;
  uint32_t count;
};

struct internal_record {
  // Set by zpuit_init even when the parse then fails, so loaded with a null table is a possible
  // state: lookups fail in it, and zpuit_init or zpuit_update_language tries the parse again.
  int32_t loaded;
  // Meaningful only while loaded is set. It is stored and reported back, and lookups do not depend
  // on it.
  int32_t language;
  // Non-null exactly while this record accounts for one unit of internal_shared_holders. Changing
  // one without the other would free the table under a reader or keep it for good.
  const internal_table* table;  // the shared table while the object holds it
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Both languages give one table, so the objects that hold it share one parse,
// read-only once made: a controller started again finds it parsed. It lives
// while some object holds it. A fork holds its lock, which a parse on
// another thread may hold.
platform_fork_ranked<platform_fork_rank::zpuit, std::mutex> internal_shared_lock;
// Empty whenever the holder count is 0. Records point at this variable itself, so a new parse is
// copied into it and its address stays the same.
internal_table internal_shared{};
uint32_t internal_shared_holders = 0;

// How the resource is parsed: tree limits, its one added entity and the
// option bits that collapse every white-space run of a text to one space.
constexpr int32_t internal_tree_nodes = 32768;
// Both limits are the largest that xmltree_init accepts (xmltree_max_nodes and xmltree_max_depth).
// Raising either makes it refuse, and then no label can be loaded.
constexpr int32_t internal_tree_depth = 32;
constexpr int32_t internal_parse_options = 0xF8;
constexpr int32_t internal_encoding_utf8 = 2;
// The whole reference, ampersand and semicolon included, one code point per element and no
// terminating zero; the length is taken from the array size. The parser is told to read it as
// 0x0A, a line feed.
constexpr uint32_t internal_line_break_entity[] = {'&', 'b', 'r', 'k', ';'};

bool internal_is_language(int32_t language) { return language == 1 || language == 2; }

// --- loading -----------------------------------------------------------------------

// Owns the temporary objects of one parse.
struct internal_parse_parts {
  mstring_object_t bytes = mstring_object_create();
  ustring_object_t text = ustring_object_create();
  ustring_object_t entity = ustring_object_create();
  xmlpa_object_t parser = xmlpa_object_create();
  xmlerr_object_t error = xmlerr_object_create();
  // Runs on every way out of internal_parse, including when some object could not be made, so the
  // early returns there need no cleanup of their own.
  ~internal_parse_parts() {
    xmlerr_object_destroy(error);
    xmlpa_object_destroy(parser);
    ustring_object_destroy(entity);
    ustring_object_destroy(text);
    mstring_object_destroy(bytes);
  }
  bool made() const { return bytes != 0 && text != 0 && entity != 0 && parser != 0 && error != 0; }
};

// Parses the built-in resource into `tree`.
int internal_parse(xmltree_object_t tree) {
  internal_parse_parts parts;
  if (!parts.made()) return 0;
  uint32_t size = 0;
  const char* resource = zpuit_get_builtin_resource(&size);
  ustring_buffer_t entity{sizeof(internal_line_break_entity) / sizeof(uint32_t),
                          const_cast<uint32_t*>(internal_line_break_entity)};
  // The order matters: the bytes must be loaded before they are decoded, the parser initialised
  // before it is given the entity, and the tree initialised before it is parsed into. The last
  // argument of xmltree_init is 1 because a tree that does not require an XML declaration refuses
  // one.
  if (!mstring_load_from_buffer(parts.bytes, size, resource) ||
      !stringconv_ustring_from_mstring_utf8(parts.text, parts.bytes) ||
      !ustring_load_from_buffer(parts.entity, entity, 0) || !xmlpa_init(parts.parser, 1) ||
      !xmlpa_add_entity_reference(parts.parser, parts.entity, 0x0A) ||
      !xmltree_init(tree, internal_tree_nodes, internal_tree_depth, 1)) {
    return 0;
  }
  return xmlpa_parse(parts.parser, parts.text, internal_encoding_utf8, internal_parse_options, tree, parts.error);
}

// Every label in the order a scan of the root's children meets it: the first
// child naming a number decides it, and a malformed attribute or a `ref` that
// is not a number ends the table there. False when the heap refuses.
bool internal_index(internal_table* t) {
  const xmlnode_object_t root = xmltree_explore_root(t->tree);
  const int32_t children = xmlnode_explore_get_child_count(root);
  uint32_t attributes_in_all = 0;
  for (int32_t i = 0; i < children; ++i) {
    const int32_t n = xmlnode_explore_get_attribute_count(xmlnode_explore_get_child(root, i));
    // A count that is not positive adds nothing; a negative one cast to unsigned would ask for a
    // huge array.
    if (n > 0) attributes_in_all += static_cast<uint32_t>(n);
  }
  // With no attributes there can be no labels. The table stays empty and counts as a success, so
  // lookups simply find nothing.
  if (attributes_in_all == 0) return true;
  // One slot per attribute is an upper bound, since the scan adds at most one entry for each
  // attribute it visits. That is why it writes without checking the capacity.
  t->entries = callmem_allocate_array<internal_entry>(attributes_in_all);
  if (t->entries == nullptr) return false;
  internal_entry* const first = t->entries;
  uint32_t count = 0;
  // A linear search, because the entries are sorted only after the scan. It looks at the entries
  // written so far.
  const auto known = [&](uint32_t label) {
    for (uint32_t k = 0; k < count; ++k) {
      if (first[k].label == label) return true;
    }
    return false;
  };
  // The scan is a lambda so that a return inside it stops only the scan; what was gathered before
  // is still sorted and published. With refs 900, 901, x, 902 the table holds 900 and 901, and 902
  // is not found.
  const auto scan = [&] {
    for (int32_t i = 0; i < children; ++i) {
      const xmlnode_object_t child = xmlnode_explore_get_child(root, i);
      const int32_t attributes = xmlnode_explore_get_attribute_count(child);
      for (int32_t a = 0; a < attributes; ++a) {
        xmlnode_attribute_view_t attribute{};
        if (!xmlnode_explore_view_attribute(child, a, &attribute)) return;
        if (!xmlsource_span_is(attribute.name, "ref")) continue;
        uint32_t number = 0;
        if (!xmlsource_span_to_uint32(attribute.value, &number)) return;
        // Tested before the child is judged usable, so a malformed first child still wins. If two
        // children carry ref 950 and the first has a second attribute, 950 is stored as unusable
        // and the second child is skipped.
        if (known(number)) continue;
        const xmlnode_object_t text = xmlnode_explore_get_child(child, 0);
        xmlnode_text_view_t view{};
        // A usable label has ref as its sole attribute and a text node as its very first child; a
        // comment placed before the text makes it unusable. The view is read last, once the node
        // is known to be text.
        const bool usable = attributes == 1 && xmlnode_explore_get_type(text) == xmlnode_type_text &&
                            xmlnode_explore_view_text(text, &view);
        first[count++] = internal_entry{number, usable ? 1u : 0u, usable ? view.text : xmlsource_span_t{}};
      }
    }
  };
  scan();
  // The labels are unique by now, so it does not matter that this sort gives no order to equal
  // elements.
  std::sort(first, first + count, [](const internal_entry& x, const internal_entry& y) { return x.label < y.label; });
  t->count = count;
  return true;
}

// Also serves a half-made table, whose entries are still null. The entries go before the tree they
// borrow from, and the reset leaves nothing to be freed twice.
void internal_drop_table(internal_table* t) {
  callmem_deallocate(t->entries);
  xmltree_object_destroy(t->tree);
  *t = internal_table{};
}

// Gives up the record's hold on the shared table; the last holder frees it.
void internal_release(internal_record* r) {
  if (r->table == nullptr) return;
  r->table = nullptr;
  const std::lock_guard hold(internal_shared_lock);
  // Both the decrement and the drop happen under the lock; otherwise another thread could take a
  // hold on the table between them and be left with freed entries.
  if (--internal_shared_holders == 0) internal_drop_table(&internal_shared);
}

// The record takes a hold on the shared table, parsing it when no object
// holds it. 0 with the record holding nothing when the parse fails.
int internal_acquire(internal_record* r) {
  // A record counts once however often it is initialised. Initialising again or changing the
  // language therefore neither parses nor takes a second hold.
  if (r->table != nullptr) return 1;
  // Held through the whole parse, so a second thread starting at the same time waits and then
  // finds the table ready instead of parsing it again.
  const std::lock_guard hold(internal_shared_lock);
  if (internal_shared_holders == 0) {
    // Built in a local and published only when complete. After a failure the shared table is still
    // empty and the count still 0, so the next caller starts afresh.
    internal_table made{xmltree_object_create(), nullptr, 0};
    if (made.tree == 0 || !internal_parse(made.tree) || !internal_index(&made)) {
      internal_drop_table(&made);
      return 0;
    }
    internal_shared = made;
  }
  ++internal_shared_holders;
  r->table = &internal_shared;
  return 1;
}

// --- lookup --------------------------------------------------------------------------

// The text of label `label`, borrowed from the tree; false when the object
// holds no parsed table, the label is missing or malformed, or a `ref` that
// comes first is not a number.
bool internal_find_label(const internal_record* r, uint32_t label, xmlsource_span_t* text) {
  if (!r->loaded || r->table == nullptr) return false;
  const internal_entry* const begin = r->table->entries;
  const internal_entry* const end = begin + r->table->count;
  // Finds the first entry not below the label, which need not be the label itself: with entries
  // 900 and 905, asking for 903 lands on 905. Hence the equality test after the end test.
  const internal_entry* e = std::lower_bound(begin, end, label,
                                             [](const internal_entry& x, uint32_t n) { return x.label < n; });
  if (e == end || e->label != label || !e->usable) return false;
  *text = e->text;
  return true;
}

// Copies a borrowed span into the caller's string. An empty span becomes a clear, so no
// zero-length buffer is passed on; the cast is there because the buffer type takes a pointer to
// non-const items.
int internal_load_span(ustring_object_t result, const xmlsource_span_t& span) {
  if (span.count == 0) return ustring_clear(result);
  return ustring_load_from_buffer(result, {span.count, const_cast<uint32_t*>(span.items)}, 0);
}

// --- placeholders --------------------------------------------------------------------

enum internal_conversion {
  internal_as_is,
  internal_name,  // '_' written '-'
  internal_cut,   // longer than 16: the first 14 and "..."
};

// The largest builder here, the one for zsdlerr, adds 15. One that went past 16 would clear ok_
// and so fail for every message, not just drop the extra value.
constexpr int internal_max_placeholders = 16;
// A value of exactly 16 characters stays whole. One of 20 becomes its first 14 and three dots, 17
// in all.
constexpr int32_t internal_cut_above = 16;
constexpr int32_t internal_cut_keep = 14;

// The placeholders of one message and their values, each in a string of its
// own until the label's text is filled in one pass.
class internal_filler {
 public:
  internal_filler() = default;
  // Copying is barred because the destructor destroys the value strings, and a copy would destroy
  // them a second time.
  internal_filler(const internal_filler&) = delete;
  internal_filler& operator=(const internal_filler&) = delete;
  ~internal_filler() {
    for (int i = 0; i < count_; ++i) ustring_object_destroy(values_[i]);
  }

  // Failures are remembered in ok_ rather than returned, so a builder can add all its values in a
  // row and leave the one check to internal_build.
  void add_number(const char* placeholder, uint32_t number) {
    const ustring_object_t value = internal_add(placeholder);
    if (value != 0 && !ustring_from_uint32(value, number, 0)) ok_ = false;
  }

  // `source` 0 gives an empty value; any other handle must be a string.
  void add_text(const char* placeholder, ustring_object_t source, internal_conversion conversion) {
    // The placeholder is registered even when source is 0, so it is replaced by nothing in the
    // message instead of being left visible.
    const ustring_object_t value = internal_add(placeholder);
    if (value == 0 || source == 0) return;
    // The conversions below work on this copy, so the caller's string keeps its underscores and
    // its full length.
    if (!ustring_full_copy(value, source)) {
      ok_ = false;
      return;
    }
    if (conversion == internal_name) {
      ok_ = ok_ && ustring_char_find_and_replace(value, '_', '-');
    } else if (conversion == internal_cut && ustring_length(value) > internal_cut_above) {
      ok_ = ok_ && ustring_trunc(value, internal_cut_keep, 1);
    }
  }

  bool ok() const { return ok_; }

  // Replaces `result`, which holds the label's text, by that text with every
  // known placeholder replaced by its value. Values are inserted as they are
  // and never searched again. 0 with `result` unchanged when the filled text
  // would not fit a string or the heap refuses.
  int apply(ustring_object_t result) const {
    int32_t length = 0;
    const uint32_t* text = ustring_get_data(result, &length);
    if (text == nullptr) return 0;
    // Kept in 64 bits because a text may repeat a placeholder whose value is long, and the sum
    // could pass the 32-bit range before it is compared with the limit.
    int64_t filled = 0;
    for (int32_t i = 0; i < length;) {
      int32_t taken = 0;
      const int which = internal_match(text, length, i, &taken);
      filled += which < 0 ? 1 : ustring_length(values_[which]);
      i += which < 0 ? 1 : taken;
    }
    if (filled > ustring_max_length) return 0;
    // Reached when the text consists of nothing but placeholders with empty values; it avoids
    // allocating an array of zero elements.
    if (filled == 0) return ustring_clear(result);
    callmem_ptr<uint32_t> buffer(callmem_allocate_array<uint32_t>(static_cast<uint32_t>(filled)));
    if (buffer == nullptr) return 0;
    // The output goes to a separate buffer because the text being read belongs to the result
    // string, which is replaced only after the last character is written.
    uint32_t* out = buffer.get();
    for (int32_t i = 0; i < length;) {
      int32_t taken = 0;
      const int which = internal_match(text, length, i, &taken);
      if (which < 0) {
        *out++ = text[i++];
        continue;
      }
      int32_t n = 0;
      const uint32_t* value = ustring_get_data(values_[which], &n);
      for (int32_t k = 0; k < n; ++k) *out++ = value[k];
      i += taken;
    }
    return ustring_load_from_buffer(result, {static_cast<uint32_t>(filled), buffer.get()}, 0);
  }

 private:
  // Reserves the next slot and returns its new, empty string, or 0 with ok_ cleared. Once ok_ is
  // false, later additions do nothing, so a failure cannot be hidden by a later success.
  ustring_object_t internal_add(const char* placeholder) {
    if (!ok_ || count_ == internal_max_placeholders) {
      ok_ = false;
      return 0;
    }
    const ustring_object_t value = ustring_object_create();
    if (value == 0) {
      ok_ = false;
      return 0;
    }
    // Only the pointer is kept, so the name must outlive the filler; the builders pass string
    // literals.
    names_[count_] = placeholder;
    values_[count_++] = value;
    return value;
  }

  // The placeholder that starts at `at`, with its length in *taken; -1 when
  // none does. Placeholders begin with "{%" and end at the first "%}", so at
  // most one can match.
  int internal_match(const uint32_t* text, int32_t length, int32_t at, int32_t* taken) const {
    // A cheap test that rejects nearly all positions before the names are compared. The bound is
    // checked before the second character is read.
    if (text[at] != '{' || at + 1 >= length || text[at + 1] != '%') return -1;
    for (int p = 0; p < count_; ++p) {
      const char* name = names_[p];
      int32_t k = 0;
      while (name[k] != '\0' && at + k < length && text[at + k] == static_cast<unsigned char>(name[k])) ++k;
      // True only when the whole name matched, closing "%}" included, so {%col%} does not match
      // the start of {%col_start%}. An unknown placeholder, or one cut off by the end of the text,
      // gives -1 and is copied as it stands.
      if (name[k] == '\0') {
        *taken = k;
        return p;
      }
    }
    return -1;
  }

  // The first count_ elements of this array and the next belong together by index; the destructor
  // destroys just those values.
  const char* names_[internal_max_placeholders] = {};
  ustring_object_t values_[internal_max_placeholders] = {};
  int count_ = 0;
  bool ok_ = true;
};

// N strings of a builder's own, destroyed with it.
template <int N>
class internal_strings {
 public:
  // A string that cannot be created leaves 0 in its slot, and made() must be asked before the
  // strings are used.
  internal_strings() {
    for (ustring_object_t& s : items_) s = ustring_object_create();
  }
  ~internal_strings() {
    for (ustring_object_t s : items_) ustring_object_destroy(s);
  }
  internal_strings(const internal_strings&) = delete;
  internal_strings& operator=(const internal_strings&) = delete;
  bool made() const {
    for (ustring_object_t s : items_) {
      if (s == 0) return false;
    }
    return true;
  }
  ustring_object_t operator[](int i) const { return items_[i]; }

 private:
  ustring_object_t items_[N];
};

// A string field of a caller's record: 0 or a live string.
bool internal_field_ok(ustring_object_t field) { return field == 0 || ustring_object_is(field); }

// The end of every builder: the checks that do not depend on the record, the
// lookup, then the filling. `filler` was filled from the record before
// `result` is touched, so a record may name `result` itself.
int internal_build(zpuit_object_t labels, uint32_t label, const internal_filler& filler, ustring_object_t result) {
  const internal_record* r = internal_class.get(labels);
  if (r == nullptr || !ustring_object_is(result) || !filler.ok()) return 0;
  xmlsource_span_t text{};
  if (!internal_find_label(r, label, &text) || !internal_load_span(result, text)) return 0;
  return filler.apply(result);
}

// Whether a builder may go on to read its record.
bool internal_usable(zpuit_object_t labels, ustring_object_t result) {
  const internal_record* r = internal_class.get(labels);
  return r != nullptr && r->loaded && ustring_object_is(result);
}

// --- code maps -----------------------------------------------------------------------

// Codes first..last have the labels label, label + 1, ...
struct internal_code_range {
  int32_t first;
  int32_t last;
  uint32_t label;
};

// The ranges do not overlap, so their order does not affect the outcome. When one is extended, the
// labels that follow its first must be consecutive in the resource too.
constexpr internal_code_range internal_xmlerr_labels[] = {
    {101004, 101015, 1104}, {102001, 102001, 1116}, {103001, 103013, 1117}, {104001, 104002, 1130},
    {105001, 105004, 1132}, {106001, 106001, 1136}, {107001, 107006, 1137}, {108001, 108010, 1143},
    {109001, 109011, 1153}, {110001, 110002, 1164}, {111001, 111003, 1166}, {112001, 112008, 1169},
};

constexpr internal_code_range internal_zsdlerr_labels[] = {
    {101, 103, 1228},   {104, 104, 1207},   {106, 106, 1234},   {108, 109, 1231},   {115, 116, 1241},
    {117, 118, 1208},   {119, 119, 1246},   {120, 120, 1253},   {121, 121, 1245},   {122, 122, 1256},
    {123, 155, 1257},   {200, 201, 1290},   {202, 202, 1298},   {203, 203, 1297},   {204, 204, 1292},
    {207, 207, 1293},   {210, 211, 1300},   {212, 212, 1299},   {213, 213, 1302},   {214, 214, 1294},
    {217, 217, 1225},   {218, 218, 1217},   {219, 230, 1403},   {9983, 9983, 1219}, {9984, 9984, 1218},
    {9985, 9985, 1206}, {9986, 9986, 1205}, {9988, 9988, 1215}, {9989, 9989, 1214}, {9990, 9990, 1227},
    {9991, 9991, 1226}, {9992, 9992, 1224}, {9993, 9993, 1223}, {9994, 9994, 1222}, {9995, 9995, 1221},
    {9996, 9996, 1203}, {9997, 9999, 1200}, {30014, 30014, 1204}, {30017, 30019, 1210},
};

template <std::size_t N>
constexpr uint32_t internal_label_of(const internal_code_range (&map)[N], int32_t code, uint32_t fallback) {
  for (const internal_code_range& range : map) {
    if (code >= range.first && code <= range.last) return range.label + static_cast<uint32_t>(code - range.first);
  }
  return fallback;
}

// These checks stop the build if an edit shifts a mapping; three of the four test the last code of
// a multi-code range, where a wrong bound or first label shows.
static_assert(internal_label_of(internal_zsdlerr_labels, 155, 0) == 1289);
static_assert(internal_label_of(internal_zsdlerr_labels, 230, 0) == 1414);
static_assert(internal_label_of(internal_zsdlerr_labels, 9998, 0) == 1201);
static_assert(internal_label_of(internal_xmlerr_labels, 112008, 0) == 1176);

bool internal_in(uint32_t label, uint32_t first, uint32_t last) { return label >= first && label <= last; }

}  // namespace

// --- unit and life cycle ---------------------------------------------------------------

int zpuit_unit_takeoff() {
  return internal_flag.takeoff([] {
    // The lock is registered for fork handling before the class is, so it is covered before any
    // object exists that could start a parse. Takeoff fails if either step does.
    return platform_fork_hold_lock<internal_shared_lock>() == 1 &&
           internal_class.register_class("zpuit", zpuit_max_instances);
  });
}
void zpuit_unit_landing() {
  internal_flag.landing([] {
    // Objects still alive go with their class; so does the table they held.
    if (internal_shared_holders != 0) internal_drop_table(&internal_shared);
    // Objects still alive are not released one by one, so the count is reset here. Left above 0,
    // it would make the next acquire after a new takeoff hand out the emptied table without
    // parsing.
    internal_shared_holders = 0;
    internal_class.unregister_class();
  });
}
int zpuit_unit_is_cruising() { return internal_flag.is_cruising(); }

zpuit_object_t zpuit_object_create() {
  const zpuit_object_t labels = internal_class.create();
  return internal_class.get(labels) != nullptr ? labels : 0;
}

int zpuit_object_destroy(zpuit_object_t labels) {
  internal_record* r = internal_class.get(labels);
  if (r == nullptr) return 0;
  // Must come before the record is destroyed, since the record is what knows about the hold.
  // Skipping it would leave the count too high and the table would outlive its last user.
  internal_release(r);
  return internal_class.destroy(labels);
}

int zpuit_object_is(zpuit_object_t handle) { return internal_class.is(handle); }

int zpuit_clear(zpuit_object_t labels) {
  internal_record* r = internal_class.get(labels);
  if (r == nullptr) return 0;
  // The stored language is left in place, but with loaded at 0 zpuit_get_current_language answers
  // -1.
  r->loaded = 0;
  internal_release(r);
  return 1;
}

// Returns 0 for a bad handle or a language other than 1 or 2, changing nothing. It also returns 0
// when the parse fails, but by then the object counts as loaded and reports the new language.
int zpuit_init(zpuit_object_t labels, int32_t language) {
  internal_record* r = internal_class.get(labels);
  if (r == nullptr || !internal_is_language(language)) return 0;
  r->language = language;
  r->loaded = 1;
  return internal_acquire(r);
}

int zpuit_update_language(zpuit_object_t labels, int32_t language) {
  internal_record* r = internal_class.get(labels);
  if (r == nullptr || !r->loaded || !internal_is_language(language)) return 0;
  r->language = language;
  return internal_acquire(r);
}

int32_t zpuit_get_current_language(zpuit_object_t labels) {
  const internal_record* r = internal_class.get(labels);
  return (r == nullptr || !r->loaded) ? -1 : r->language;
}

// Gives the label's text raw, with any placeholders still in it. On a missing or malformed label
// the result is not touched.
int zpuit_get_label_text_value(zpuit_object_t labels, uint32_t label, ustring_object_t result) {
  const internal_record* r = internal_class.get(labels);
  xmlsource_span_t text{};
  if (r == nullptr || !ustring_object_is(result) || !internal_find_label(r, label, &text)) return 0;
  return internal_load_span(result, text);
}

// --- builders ----------------------------------------------------------------------------

int zpuit_get_xmlerr_message_value(zpuit_object_t labels, xmlerr_object_t error, ustring_object_t result) {
  int32_t raised = 0, code = 0, line = 0, column = 0;
  if (!internal_usable(labels, result) || !xmlerr_get_error_info(error, &raised, &code, &line, &column) ||
      !raised) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%code%}", static_cast<uint32_t>(code));
  filler.add_number("{%line%}", static_cast<uint32_t>(line));
  filler.add_number("{%col%}", static_cast<uint32_t>(column));
  // An error code in none of the ranges still gets a message, through the unknown label, and its
  // number remains available to that text as {%code%}.
  const uint32_t label = internal_label_of(internal_xmlerr_labels, code, zpuit_label_xmlerr_unknown);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_zsdlerr_message_value(zpuit_object_t labels, zsdlerr_object_t error, ustring_object_t result) {
  // Asked first so that the seven strings below are not created for an error object that has
  // nothing to report.
  if (!internal_usable(labels, result) || !zsdlerr_error_raised(error)) return 0;
  internal_strings<7> strings;
  if (!strings.made()) return 0;
  int32_t raised = 0, code = 0, start_line = 0, start_column = 0, end_line = 0, end_column = 0;
  int32_t limit = 0, count = 0, index = 0;
  // The strings are filled by position, and the add_text calls below rely on that order: 0 to 3
  // are the attribute names and values, 4 to 6 the element and child names.
  if (!zsdlerr_get_error_info(error, &raised, &code, &start_line, &start_column, &end_line, &end_column, strings[0],
                              strings[1], strings[2], strings[3], strings[4], strings[5], strings[6], &limit, &count,
                              &index)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%code%}", static_cast<uint32_t>(code));
  filler.add_number("{%line_start%}", static_cast<uint32_t>(start_line));
  filler.add_number("{%col_start%}", static_cast<uint32_t>(start_column));
  filler.add_number("{%line_end%}", static_cast<uint32_t>(end_line));
  filler.add_number("{%col_end%}", static_cast<uint32_t>(end_column));
  filler.add_text("{%att_name%}", strings[0], internal_name);
  filler.add_text("{%att_value%}", strings[1], internal_cut);
  filler.add_text("{%rel_att_name%}", strings[2], internal_name);
  filler.add_text("{%rel_att_value%}", strings[3], internal_cut);
  filler.add_text("{%elem_name%}", strings[4], internal_name);
  filler.add_text("{%rel_elem_name%}", strings[5], internal_name);
  filler.add_text("{%child_name%}", strings[6], internal_name);
  filler.add_number("{%child_count_min_or_max%}", static_cast<uint32_t>(limit));
  filler.add_number("{%child_count%}", static_cast<uint32_t>(count));
  filler.add_number("{%index%}", static_cast<uint32_t>(index));
  const uint32_t label = internal_label_of(internal_zsdlerr_labels, code, zpuit_label_zsdlerr_unknown);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_genzsdl_message_value(zpuit_object_t labels, const zpuit_genzsdl_record_t* record, uint32_t label,
                                    ustring_object_t result) {
  // The field handles are checked here because add_text takes any non-zero handle to be a live
  // string. The label must be one of 900 to 914, so this builder cannot fill a text meant for
  // another record.
  if (!internal_usable(labels, result) || record == nullptr || !internal_in(label, 900, 914) ||
      !internal_field_ok(record->nature) || !internal_field_ok(record->file)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%code%}", record->code);
  filler.add_text("{%nature%}", record->nature, internal_as_is);
  filler.add_text("{%file%}", record->file, internal_as_is);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_genznsl_message_value(zpuit_object_t labels, const zpuit_genznsl_record_t* record, uint32_t label,
                                    ustring_object_t result) {
  if (!internal_usable(labels, result) || record == nullptr || !internal_in(label, 950, 968) ||
      !internal_field_ok(record->address)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%code%}", record->code);
  filler.add_text("{%zivaron_address%}", record->address, internal_name);
  return internal_build(labels, label, filler, result);
}

// Its label ranges take in every label of the zsdlerr map, 1200 to 1302 and 1403 to 1414, so the
// two builders can share texts. This one supplies no {%code%} or {%line_end%}, for example; a text
// that uses them keeps them as written. Labels in the gaps, such as 1303 to 1349, are refused.
int zpuit_get_znsl_message_value(zpuit_object_t labels, const zpuit_znsl_record_t* record, uint32_t label,
                                 ustring_object_t result) {
  if (!internal_usable(labels, result) || record == nullptr ||
      !(internal_in(label, 1200, 1302) || internal_in(label, 1350, 1378) || internal_in(label, 1401, 1414)) ||
      !internal_field_ok(record->elem_name) || !internal_field_ok(record->child_name) ||
      !internal_field_ok(record->att_name) || !internal_field_ok(record->att_value)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%child_rank%}", record->child_rank);
  filler.add_number("{%line_start%}", record->start_line);
  filler.add_number("{%col_start%}", record->start_column);
  filler.add_text("{%elem_name%}", record->elem_name, internal_name);
  filler.add_text("{%child_name%}", record->child_name, internal_name);
  filler.add_text("{%att_name%}", record->att_name, internal_name);
  filler.add_text("{%att_value%}", record->att_value, internal_cut);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_memory_usage_rules_message_value(zpuit_object_t labels, const zpuit_memory_usage_rules_record_t* record,
                                               uint32_t label, ustring_object_t result) {
  // The record holds only numbers, so there are no string handles to check before filling.
  if (!internal_usable(labels, result) || record == nullptr || !internal_in(label, 1500, 1501)) return 0;
  internal_filler filler;
  filler.add_number("{%total_res_cost%}", record->total_res_cost);
  filler.add_number("{%total_merge_cost%}", record->total_merge_cost);
  filler.add_number("{%total_out_layers_cost%}", record->total_out_layers_cost);
  filler.add_number("{%total_not_in_button_cost%}", record->total_not_in_button_cost);
  filler.add_number("{%max_not_in_button_cost%}", record->max_not_in_button_cost);
  filler.add_number("{%total_in_button_cost%}", record->total_in_button_cost);
  filler.add_number("{%max_in_button_cost%}", record->max_in_button_cost);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_pre_authored_images_message_value(zpuit_object_t labels,
                                                const zpuit_pre_authored_images_record_t* record, uint32_t label,
                                                ustring_object_t result) {
  if (!internal_usable(labels, result) || record == nullptr || !internal_in(label, 1700, 1702) ||
      !internal_field_ok(record->image_name)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%dimension_pre_authored_image_max%}", record->dimension_max);
  filler.add_number("{%total_surface%}", record->total_surface);
  filler.add_number("{%surface_threshold_max%}", record->surface_threshold_max);
  // The image name is shortened but its underscores stay, since the cut conversion does not
  // replace characters.
  filler.add_text("{%name_invalid_pre_authored_image%}", record->image_name, internal_cut);
  return internal_build(labels, label, filler, result);
}

int zpuit_get_on_screen_usability_rules_message_value(zpuit_object_t labels,
                                                      const zpuit_on_screen_usability_rules_record_t* record,
                                                      uint32_t label, ustring_object_t result) {
  // Every value is added whichever of the six labels is asked for; those the chosen text does not
  // mention have no effect on it.
  if (!internal_usable(labels, result) || record == nullptr || !internal_in(label, 1600, 1605) ||
      !internal_field_ok(record->lead_first_invalid_buttonid)) {
    return 0;
  }
  internal_filler filler;
  filler.add_number("{%lead_total_pixel_visible%}", record->lead_total_pixel_visible);
  filler.add_number("{%lead_pixel_visible_threshold_min%}", record->lead_pixel_visible_threshold_min);
  filler.add_number("{%vignette_total_pixel_visible%}", record->vignette_total_pixel_visible);
  filler.add_number("{%vignette_pixel_visible_threshold_min%}", record->vignette_pixel_visible_threshold_min);
  filler.add_number("{%lead_rollover_collective_power_threshold_min%}",
                    record->lead_rollover_collective_power_threshold_min);
  filler.add_number("{%lead_move_area_edge_size_threshold_min%}", record->lead_move_area_edge_size_threshold_min);
  filler.add_number("{%vignette_move_area_edge_size_threshold_min%}",
                    record->vignette_move_area_edge_size_threshold_min);
  filler.add_number("{%lead_rollover_area_edge_size_threshold_min%}",
                    record->lead_rollover_area_edge_size_threshold_min);
  filler.add_number("{%lead_first_invalid_rollover_index%}", record->lead_first_invalid_rollover_index);
  filler.add_number("{%lead_first_invalid_rollover_collective_power%}",
                    record->lead_first_invalid_rollover_collective_power);
  filler.add_text("{%lead_first_invalid_buttonid%}", record->lead_first_invalid_buttonid, internal_cut);
  return internal_build(labels, label, filler, result);
}
