/*
 * Checks path, question and answer blocks, which are small XML documents, and hands their fields
 * to callers. A checker object holds the outcome of one parse: the root's attributes and a table
 * of fields. ucsrva_parse fills it by running the XML parser into a small tree and then applying
 * the block rules to that tree. The read, validate and field set functions use a temporary checker
 * and copy what they need before it goes, while normalising parses a second time to write the
 * canonical form. The checks of a single string need no checker.
 */
#include "ucsrva/ucsrva.h"

#include <optional>

#include "c14n/c14n.h"
#include "callmem/callmem.h"
#include "platform/unit.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace {

// Both strings belong to the record. Table entries at or above field_count hold no usable handles.
struct internal_field {
  ustring_object_t key;
  ustring_object_t value;
};

// network and subject live as long as the checker and are only emptied between parses, while
// fields is allocated anew by each ucsrva_parse with field_capacity entries.
struct internal_record {
  int32_t parsed;
  uint32_t field_count;
  uint32_t field_capacity;
  internal_field* fields;
  ustring_object_t network;  // or the component of a question or answer
  ustring_object_t subject;
  int32_t kind;
};

// Parser options: the base flag and no blank text nodes; attribute values
// trimmed as well when writing the canonical form.
constexpr int32_t internal_check_options = 0x88;
// 0xA8 is 0x88 with the bit 0x20 added, the one that trims attribute values.
constexpr int32_t internal_normalize_options = 0xA8;
constexpr int32_t internal_tree_nodes = 449;
constexpr int32_t internal_tree_depth = 3;
constexpr int32_t internal_utf8 = 2;
// Bounds the max_fields argument only. internal_check_root also stops at ucsrtoolbox_max_fields,
// so a caller passing 64 still gets at most 16 fields.
constexpr int32_t internal_max_parse_fields = 64;
constexpr int32_t internal_parser_depth_code = 101013;

// Resource failures inside the check.
constexpr int32_t internal_code_table = 315001;
constexpr int32_t internal_code_parser = 315002;
constexpr int32_t internal_code_tree = 315003;
constexpr int32_t internal_code_parser_resources = 315004;
constexpr int32_t internal_code_node = 315005;
constexpr int32_t internal_code_copy_id = 315006;
constexpr int32_t internal_code_copy_subject = 315007;
constexpr int32_t internal_code_field_strings = 315008;
// internal_generic_code folds every code from here up into 305003, so a new resource code must lie
// above this value.
constexpr int32_t internal_resource_first = 315000;

constexpr uint32_t internal_max_key = 34;
constexpr uint32_t internal_max_value = 768;
constexpr uint32_t internal_max_network = 34;
constexpr uint32_t internal_max_target = 1024;

// Indexed by kind - 1, so the order must follow the numbering of the kinds: path, question,
// answer.
constexpr const char* internal_roots[] = {"ucsr-path", "ucsr-question", "ucsr-answer"};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

bool internal_set(ustring_object_t target, xmlsource_span_t s) {
  // An empty span is handled apart, so the load below is only asked for one item or more.
  if (s.count == 0) return ustring_clear(target) == 1;
  return ustring_load_from_buffer(target, {s.count, const_cast<uint32_t*>(s.items)}, 0) == 1;
}

// The flag tells a string without data from an empty one, since both come back with a count of 0.
xmlsource_span_t internal_span(ustring_object_t string, bool* ok) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(string, &length);
  *ok = items != nullptr;
  return {items, items == nullptr ? 0u : static_cast<uint32_t>(length)};
}

bool internal_is_lower(uint32_t c) { return c >= 'a' && c <= 'z'; }
bool internal_is_upper(uint32_t c) { return c >= 'A' && c <= 'Z'; }
bool internal_is_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool internal_is_space(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Accepts 1 to 34 lower-case letters, digits and single inner hyphens, starting with a letter:
// "proxy-port" passes, "proxy--port", "-port" and "4port" do not. Lengths here and in the checks
// below count 32-bit items, not UTF-8 bytes.
bool internal_key_ok(xmlsource_span_t s) {
  if (s.count == 0 || s.count > internal_max_key) return false;
  if (!internal_is_lower(s.items[0]) || s.items[s.count - 1] == '-') return false;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t c = s.items[i];
    if (c == '-') {
      // Index i - 1 exists here: the first item is known to be a letter, so a hyphen cannot stand
      // at 0.
      if (s.items[i - 1] == '-') return false;
    } else if (!internal_is_lower(c) && !internal_is_digit(c)) {
      return false;
    }
  }
  return true;
}

// A value must arrive trimmed and single-spaced; nothing is corrected here. "a b" passes, while a
// leading space, a tab or two spaces in a row refuse it.
bool internal_value_ok(xmlsource_span_t s) {
  if (s.count == 0 || s.count > internal_max_value) return false;
  if (internal_is_space(s.items[0]) || internal_is_space(s.items[s.count - 1])) return false;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t c = s.items[i];
    if (c == '\t' || c == '\r' || c == '\n') return false;
    // The first item is known not to be a space, so i is at least 1 when i - 1 is read.
    if (c == ' ' && s.items[i - 1] == ' ') return false;
  }
  return true;
}

// Works in two passes: the first checks the characters and the placing of underscores, the second
// the length of each component and that it is not all digits. The last component then gets rules
// of its own. "ABC", "ABC_MAIN" and "ABC_REV12" pass; "ABC_12" and "A_MAIN" do not.
bool internal_network_ok(xmlsource_span_t s) {
  if (s.count < 2 || s.count > internal_max_network) return false;
  uint32_t underscores = 0;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t c = s.items[i];
    if (c == '_') {
      ++underscores;
      if (i == 0 || i + 1 == s.count || s.items[i - 1] == '_') return false;
    } else if (!internal_is_upper(c) && !internal_is_digit(c)) {
      return false;
    }
  }
  // Nine underscores mean at most ten components; ten of two characters each take 29 items, within
  // the limit of 34.
  if (underscores > 9) return false;
  // Components between underscores: 2 to 8 characters, not all digits.
  uint32_t components = 0;
  uint32_t start = 0;
  // Runs one step past the last item, so that the final component is closed like those that end at
  // an underscore. start then stays on that component: for "ABC_REV12" it is 4, and last_length is
  // 5.
  for (uint32_t i = 0; i <= s.count; ++i) {
    if (i < s.count && s.items[i] != '_') continue;
    const uint32_t length = i - start;
    if (length < 2 || length > 8) return false;
    bool all_digits = true;
    for (uint32_t k = start; k < i; ++k) all_digits = all_digits && internal_is_digit(s.items[k]);
    if (all_digits) return false;
    ++components;
    if (i < s.count) start = i + 1;
  }
  const uint32_t* last = s.items + start;
  const uint32_t last_length = s.count - start;
  const bool rev = last_length >= 3 && last[0] == 'R' && last[1] == 'E' && last[2] == 'V';
  // With a single component "REVAL" passes and "REV12" does not. A bare "REV" is refused too, as
  // the loop has nothing to look at.
  if (components == 1) {
    if (!rev) return true;
    for (uint32_t k = 3; k < last_length; ++k) {
      if (!internal_is_digit(last[k])) return true;
    }
    return false;  // "REV" with nothing but digits after it
  }
  // With two or more components the last one needs three characters: "ABC_XY" is refused although
  // "XY_ABC" passes.
  if (last_length < 3) return false;
  if (!rev) return true;
  const uint32_t digits = last_length - 3;
  // The number has two or three digits and no leading zero, so "ABC_REV5" and "ABC_REV05" fail
  // here. "ABC_REV10" and "ABC_REV100" pass, and "ABC_REV101" fails on the final range test.
  if (digits < 2 || digits > 3 || last[3] == '0') return false;
  uint32_t number = 0;
  for (uint32_t k = 3; k < last_length; ++k) {
    // Every last component that begins with "REV" comes this way, so an ordinary word such as in
    // "ABC_REVIEW" is refused here.
    if (!internal_is_digit(last[k])) return false;
    number = number * 10 + (last[k] - '0');
  }
  return number >= 1 && number <= 100;
}

// Accepts a lower-case path of 2 to 1024 items that starts with a slash and ends in a letter or
// digit, such as "/shop/item-2.html". The lone "/" is too short.
bool internal_target_ok(xmlsource_span_t s) {
  if (s.count < 2 || s.count > internal_max_target || s.items[0] != '/') return false;
  const uint32_t end = s.items[s.count - 1];
  if (end == '-' || end == '.' || end == '/' || end == '_') return false;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t c = s.items[i];
    const bool separator = c == '.' || c == '/';
    if (!internal_is_lower(c) && !internal_is_digit(c) && c != '-' && c != '_' && !separator) return false;
    // Dots and slashes may not touch each other, so "/a//b", "/a/.b" and "/a..b" are refused.
    // Hyphens and underscores may repeat or stand beside a separator.
    if (separator && i > 0 && (s.items[i - 1] == '.' || s.items[i - 1] == '/')) return false;
  }
  return true;
}

// Returns 0 or the code of the first rule broken: 2 under 6 items, 3 for 255 or more, 4 an empty
// label, 5 a character outside letters, digits and hyphen, 6 a label over 63, 7 a hyphen at the
// end, 8 a last label that starts with a digit or hyphen. Code 1 is left to ucsrva_is_domain_name.
int32_t internal_domain_code(xmlsource_span_t s) {
  if (s.count <= 5) return 2;
  if (s.count >= 255) return 3;
  uint32_t label = 0;
  uint32_t label_start = 0;
  uint32_t last_label_start = 0;
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t c = s.items[i];
    if (c == '.') {
      if (label == 0) return 4;
      // The start of the label just closed is kept, because a trailing dot moves label_start one
      // past the last item, where nothing may be read.
      last_label_start = label_start;
      label = 0;
      label_start = i + 1;
      continue;
    }
    if (!internal_is_lower(c) && !internal_is_upper(c) && !internal_is_digit(c) && c != '-') return 5;
    if (++label > 63) return 6;
  }
  // A single trailing dot closes the last label.
  const bool trailing_dot = s.items[s.count - 1] == '.';
  const uint32_t last_char = trailing_dot ? s.items[s.count - 2] : s.items[s.count - 1];
  if (last_char == '-') return 7;
  const uint32_t first = s.items[trailing_dot ? last_label_start : label_start];
  if (internal_is_digit(first) || first == '-') return 8;
  return 0;
}

// An answer's values can be credentials: wiped before their arrays go.
void internal_drop_fields(internal_record* r) {
  // Only counted entries are destroyed. The table itself stays allocated until internal_reset
  // frees it.
  for (uint32_t i = 0; i < r->field_count; ++i) {
    ustring_object_destroy(r->fields[i].key);
    ustring_clear_secure(r->fields[i].value);
    ustring_object_destroy(r->fields[i].value);
  }
  r->field_count = 0;
}

// network and subject are emptied but not destroyed, so the same checker can parse again. The
// fields must be dropped before the table that holds their handles is freed.
void internal_reset(internal_record* r) {
  internal_drop_fields(r);
  callmem_deallocate(r->fields);
  r->fields = nullptr;
  r->field_capacity = 0;
  r->parsed = 0;
  r->kind = 0;
  ustring_clear(r->network);
  ustring_clear(r->subject);
}

// A parser and a tree for one parse, freed on every way out.
class internal_parse_objects {
 public:
  // A constructor cannot report a handle of 0, so parse tests both before it uses them.
  internal_parse_objects() : pa_(xmlpa_object_create()), tree_(xmltree_object_create()) {}
  ~internal_parse_objects() {
    xmlpa_object_destroy(pa_);
    xmltree_object_destroy(tree_);
  }
  internal_parse_objects(const internal_parse_objects&) = delete;
  internal_parse_objects& operator=(const internal_parse_objects&) = delete;

  // 0 on success, else the code of what failed; the parser's own code is in `err`.
  int32_t parse(ustring_object_t text, int32_t options, xmlerr_object_t err) {
    if (pa_ == 0) return internal_code_parser;
    if (tree_ == 0) return internal_code_tree;
    // The node and depth limits belong to the tree, so a block nested too deep already fails in
    // the parser call, before internal_check_root runs.
    if (!xmlpa_init(pa_, 0) || !xmltree_init(tree_, internal_tree_nodes, internal_tree_depth, 0)) {
      return internal_code_parser_resources;
    }
    if (xmlpa_parse(pa_, text, internal_utf8, options, tree_, err)) return 0;
    int32_t parser_code = 0;
    xmlerr_get_error_info(err, nullptr, &parser_code, nullptr, nullptr);
    // An element inside a field is too deep for the tree: a field rule, not syntax.
    if (parser_code == internal_parser_depth_code) return ucsrva_code_field_nodes;
    // The parser's own code and position stay in err, where internal_generic_code looks them up
    // again.
    return ucsrva_code_syntax;
  }
  xmltree_object_t tree() const { return tree_; }

 private:
  xmlpa_object_t pa_;
  xmltree_object_t tree_;
};

// Steps 4 to 7 of the check over the parsed root. 200 or the failure's code.
int32_t internal_check_root(internal_record* r, xmlnode_object_t root, uint32_t max_fields) {
  const int32_t kind = r->kind;
  xmlsource_text_view_t name{};
  if (!xmlnode_explore_view_name(root, &name)) return internal_code_node;
  if (!xmlsource_span_is(name.text, internal_roots[kind - 1])) return ucsrva_code_root;
  // A path has one attribute, network; a question or answer has two, component and then subject.
  // The exact count is tested first, and the names are then matched by position.
  const int32_t wanted = kind == ucsrva_kind_path ? 1 : 2;
  if (xmlnode_explore_get_attribute_count(root) != wanted) return ucsrva_code_attribute_count;

  xmlsource_attribute_view_t a{};
  if (!xmlnode_explore_view_attribute(root, 0, &a)) return internal_code_node;
  if (!xmlsource_span_is(a.name, kind == ucsrva_kind_path ? "network" : "component")) return ucsrva_code_attribute_name;
  // Only a path's value must have the shape of a network identifier. It is stored before the
  // fields are looked at, so that it is still there for ucsrva_read_ucsr_block when a field breaks
  // a rule.
  if (kind == ucsrva_kind_path && !internal_network_ok(a.value)) return ucsrva_code_network;
  if (!internal_set(r->network, a.value)) return internal_code_copy_id;
  if (kind != ucsrva_kind_path) {
    if (!xmlnode_explore_view_attribute(root, 1, &a)) return internal_code_node;
    if (!xmlsource_span_is(a.name, "subject")) return ucsrva_code_attribute_name;
    if (!internal_set(r->subject, a.value)) return internal_code_copy_subject;
  }

  const int32_t children = xmlnode_explore_get_child_count(root);
  if (children < 0) return internal_code_node;
  for (int32_t i = 0; i < children; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(root, i);
    const int32_t type = xmlnode_explore_get_type(child);
    if (type == xmlnode_type_text) {
      // Blank text nodes are dropped by the parser: any text left is content.
      xmlsource_text_view_t t{};
      if (!xmlnode_explore_view_text(child, &t)) return internal_code_node;
      for (uint32_t k = 0; k < t.text.count; ++k) {
        if (!internal_is_space(t.text.items[k])) return ucsrva_code_content;
      }
      continue;
    }
    if (type != xmlnode_type_element) return type == 0 ? internal_code_node : ucsrva_code_content;

    // Tested before anything is stored: max_fields is the table's capacity, so the write to
    // fields[field_count] below stays inside it. The second bound makes a 17th field fail even
    // when the caller allowed more.
    if (r->field_count + 1 > max_fields || r->field_count + 1 > ucsrtoolbox_max_fields) {
      return ucsrva_code_too_many_fields;
    }
    const int32_t inner = xmlnode_explore_get_child_count(child);
    // An element without any node counts as a bad value, while several nodes break the rule of one
    // text per field. A negative count is a failed lookup and not a fault of the block.
    if (inner == 0) return ucsrva_code_value;
    if (inner != 1) return inner < 0 ? internal_code_node : ucsrva_code_field_nodes;
    xmlsource_text_view_t key{};
    if (!xmlnode_explore_view_name(child, &key)) return internal_code_node;
    if (!internal_key_ok(key.text)) return ucsrva_code_key;
    const xmlnode_object_t text = xmlnode_explore_get_child(child, 0);
    const int32_t text_type = xmlnode_explore_get_type(text);
    if (text_type == xmlnode_type_element) return ucsrva_code_field_nodes;
    if (text_type != xmlnode_type_text) return text_type == 0 ? internal_code_node : ucsrva_code_value;
    xmlsource_text_view_t value{};
    if (!xmlnode_explore_view_text(text, &value)) return internal_code_node;
    if (!internal_value_ok(value.text)) return ucsrva_code_value;
    // The key is compared with each earlier one, at most 15 of them. Counts are compared first, so
    // that the memory comparison stays inside both keys; "host" takes 4 items, or 16 bytes.
    for (uint32_t k = 0; k < r->field_count; ++k) {
      bool ok = false;
      const xmlsource_span_t earlier = internal_span(r->fields[k].key, &ok);
      if (ok && earlier.count == key.text.count &&
          platform_memcmp(earlier.items, key.text.items, key.text.count * sizeof(uint32_t)) == 0) {
        return ucsrva_code_duplicate_key;
      }
    }
    internal_field& f = r->fields[r->field_count];
    f.key = ustring_object_create();
    f.value = ustring_object_create();
    if (f.key == 0 || f.value == 0 || !internal_set(f.key, key.text) || !internal_set(f.value, value.text)) {
      ustring_object_destroy(f.key);
      ustring_object_destroy(f.value);
      f = {0, 0};
      return internal_code_field_strings;
    }
    // Counted only once both strings are filled, so internal_drop_fields never meets a half-made
    // field.
    ++r->field_count;
  }
  return ucsrva_code_ok;
}

// The check's result code, mapped for the generic checks' callers.
int32_t internal_generic_code(int32_t code, xmlerr_object_t err, ucsrva_check_result_t* result) {
  if (code == ucsrva_code_syntax) {
    int32_t parser_code = 0;
    // Line and column are written for syntax failures only; for other codes the caller's values
    // stay as they were.
    xmlerr_get_error_info(err, nullptr, &parser_code, &result->line, &result->column);
    return ucsrva_xml_error_base + parser_code;
  }
  // Resource failures look alike from outside: 315003 and 315008 both come back as 305003.
  if (code >= internal_resource_first) return 305003;
  return code;
}

// A checker and an error record for one generic call.
class internal_scratch {
 public:
  // Either handle can be 0 after a failed creation, so callers test both before the parse. The
  // destructor covers their many early returns.
  internal_scratch() : checker_(ucsrva_object_create()), err_(xmlerr_object_create()) {}
  ~internal_scratch() {
    ucsrva_object_destroy(checker_);
    xmlerr_object_destroy(err_);
  }
  internal_scratch(const internal_scratch&) = delete;
  internal_scratch& operator=(const internal_scratch&) = delete;
  ucsrva_object_t checker() const { return checker_; }
  xmlerr_object_t err() const { return err_; }

 private:
  ucsrva_object_t checker_;
  xmlerr_object_t err_;
};

// Turns away an empty or oversized text before any parser is created for it.
bool internal_length_ok(ustring_object_t text) {
  const int32_t length = ustring_length(text);
  return length >= 1 && length <= ucsrva_max_block_length;
}

// The set must arrive empty because internal_take_fields fills it from item 0 and would replace
// what it held.
bool internal_set_ok(const ucsrtoolbox_fieldset_t* set) {
  return set->used == 0 && set->capacity > 0 && set->capacity <= ucsrtoolbox_max_fields && set->items != nullptr;
}

// Copies the checker's fields into the empty `set`, every value kind text.
// 200, or the fill's code with the set cleared: 8 more fields than the
// capacity, 6/7 an item without its key/value string, 5003..5005.
int32_t internal_take_fields(ucsrva_object_t checker, ucsrtoolbox_fieldset_t* set) {
  const int32_t count = ucsrva_get_field_count(checker);
  if (count < 0) return 5003;
  // Compared before the first copy, so a set that is too small is still empty on this way out.
  if (static_cast<uint32_t>(count) > set->capacity) return 8;
  for (int32_t i = 0; i < count; ++i) {
    ucsrtoolbox_fielditem_t& item = set->items[i];
    int32_t failed = 0;
    if (!ustring_object_is(item.key)) {
      failed = 6;
    } else if (!ustring_object_is(item.value)) {
      failed = 7;
    } else if (!ustring_full_copy(item.key, ucsrva_get_field_key_ref(checker, i))) {
      failed = 5004;
    } else if (!ustring_full_copy(item.value, ucsrva_get_field_value_ref(checker, i))) {
      failed = 5005;
    }
    if (failed != 0) {
      // Clearing walks the whole capacity, so an item that was partly filled when the failure came
      // is emptied too, although used does not count it yet.
      ucsrtoolbox_fieldset_clear(set);
      return failed;
    }
    item.value_kind = ucsrtoolbox_value_text;
    item.value_int = 0;
    set->used = static_cast<uint32_t>(i + 1);
  }
  return ucsrva_code_ok;
}

}  // namespace

int ucsrva_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrva", 1024); });
}
void ucsrva_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int ucsrva_unit_is_cruising() { return internal_flag.is_cruising(); }

ucsrva_object_t ucsrva_object_create() {
  const ucsrva_object_t checker = internal_class.create();
  // This lookup also stands in for a test of the new handle. Later, if either string is missing,
  // everything made so far is given back, so a live checker has both.
  internal_record* r = internal_class.get(checker);
  if (r == nullptr) return 0;
  r->network = ustring_object_create();
  r->subject = ustring_object_create();
  if (r->network == 0 || r->subject == 0) {
    ustring_object_destroy(r->network);
    ustring_object_destroy(r->subject);
    internal_class.destroy(checker);
    return 0;
  }
  return checker;
}

int ucsrva_object_destroy(ucsrva_object_t checker) {
  internal_record* r = internal_class.get(checker);
  if (r == nullptr) return 0;
  // The record is needed to reach the fields and strings, so it is given up last.
  internal_reset(r);
  ustring_object_destroy(r->network);
  ustring_object_destroy(r->subject);
  return internal_class.destroy(checker);
}

int ucsrva_object_is(ucsrva_object_t handle) { return internal_class.is(handle); }

int ucsrva_clear(ucsrva_object_t checker) {
  internal_record* r = internal_class.get(checker);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int ucsrva_parse(ucsrva_object_t checker, int32_t kind, ustring_object_t text, int32_t max_fields, xmlerr_object_t err,
                 int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(checker);
  // The comma form stores the code and returns 0 in one statement. All argument tests come before
  // internal_reset, so a refused call leaves the checker's earlier result in place.
  if (r == nullptr) return *code = ucsrva_code_bad_checker, 0;
  if (kind < ucsrva_kind_path || kind > ucsrva_kind_answer) return *code = ucsrva_code_kind, 0;
  if (!ustring_object_is(text)) return *code = ucsrva_code_checker_text, 0;
  if (max_fields < 1 || max_fields > internal_max_parse_fields) return *code = ucsrva_code_bad_maximum, 0;
  if (!xmlerr_object_is(err)) return *code = ucsrva_code_bad_error_record, 0;

  // From here the earlier result is gone, and field handles taken from this checker before are no
  // longer valid.
  internal_reset(r);
  r->kind = kind;
  r->fields = callmem_allocate_array<internal_field>(static_cast<uint32_t>(max_fields));
  if (r->fields == nullptr) return *code = internal_code_table, 0;
  r->field_capacity = static_cast<uint32_t>(max_fields);

  int32_t result = 0;
  {
    // An answer may carry credentials: what the parser held of it is wiped
    // as it goes back to the heap.
    std::optional<callmem_wipe_scope> wipe;
    // Only an answer turns the wipe on. The scope is declared before parse and so ends after it:
    // parser and tree are freed while the scope is still active. Swapping the two declarations
    // would free them outside it.
    if (kind == ucsrva_kind_answer) wipe.emplace();
    internal_parse_objects parse;
    result = parse.parse(text, internal_check_options, err);
    if (result == 0) {
      const xmlnode_object_t root = xmltree_explore_root(parse.tree());
      result = root == 0 ? internal_code_node : internal_check_root(r, root, r->field_capacity);
    }
  }
  if (result != ucsrva_code_ok) {
    // The fields go, but network keeps what was read, and ucsrva_read_ucsr_block copies it out
    // even after a failure. It is empty when the failure came before that attribute was stored.
    internal_drop_fields(r);
    return *code = result, 0;
  }
  r->parsed = 1;
  *code = ucsrva_code_ok;
  return 1;
}

ustring_object_t ucsrva_get_network_id_ref(ucsrva_object_t checker) {
  const internal_record* r = internal_class.get(checker);
  // The handle stays the checker's own: callers copy from it and must not destroy it. Its content
  // is emptied by the next accepted parse or by a clear.
  return r == nullptr ? 0 : r->network;
}

ustring_object_t ucsrva_get_subject_ref(ucsrva_object_t checker) {
  const internal_record* r = internal_class.get(checker);
  return r == nullptr ? 0 : r->subject;
}

int32_t ucsrva_get_field_count(ucsrva_object_t checker) {
  const internal_record* r = internal_class.get(checker);
  // -1 sets a bad handle apart from a block without fields, which is valid and gives 0.
  return r == nullptr ? -1 : static_cast<int32_t>(r->field_count);
}

ustring_object_t ucsrva_get_field_key_ref(ucsrva_object_t checker, int32_t index) {
  const internal_record* r = internal_class.get(checker);
  if (r == nullptr || index < 0 || static_cast<uint32_t>(index) >= r->field_count) return 0;
  // The string is destroyed by the next accepted parse, a clear or the checker's end, so a caller
  // that needs it longer has to copy it.
  return r->fields[index].key;
}

ustring_object_t ucsrva_get_field_value_ref(ucsrva_object_t checker, int32_t index) {
  const internal_record* r = internal_class.get(checker);
  if (r == nullptr || index < 0 || static_cast<uint32_t>(index) >= r->field_count) return 0;
  return r->fields[index].value;
}

int ucsrva_validate_ucsr_block(int32_t kind, ustring_object_t text, ustring_object_t id, ustring_object_t subject,
                               ucsrva_check_result_t* result) {
  // A null set means the block is checked and its fields are not handed out.
  return ucsrva_read_ucsr_block(kind, text, id, subject, nullptr, result);
}

int ucsrva_read_ucsr_block(int32_t kind, ustring_object_t text, ustring_object_t id, ustring_object_t subject,
                           ucsrtoolbox_fieldset_t* set, ucsrva_check_result_t* result) {
  if (result == nullptr) return 0;
  if (kind < ucsrva_kind_path || kind > ucsrva_kind_answer) return result->code = ucsrva_code_kind, 0;
  if (!ustring_object_is(text)) return result->code = ucsrva_code_text_not_string, 0;
  if (!ustring_object_is(id)) return result->code = ucsrva_code_output_not_string, 0;
  if (!internal_length_ok(text)) return result->code = ucsrva_code_bad_length, 0;
  // Refused before parsing, so on this way out neither id nor subject has been touched.
  if (set != nullptr && !internal_set_ok(set)) return result->code = ucsrva_code_fields_not_taken, 0;

  internal_scratch scratch;
  if (scratch.checker() == 0) return result->code = 305001, 0;
  if (scratch.err() == 0) return result->code = 305002, 0;
  int32_t code = 0;
  const int ok = ucsrva_parse(scratch.checker(), kind, text, ucsrtoolbox_max_fields, scratch.err(), &code);
  // Copied before the outcome is looked at, so a caller learns the network or component of a block
  // even when a later rule refused it.
  const int copied = ustring_full_copy(id, ucsrva_get_network_id_ref(scratch.checker()));
  if (!ok) {
    result->code = internal_generic_code(code, scratch.err(), result);
    // A failed copy replaces a lower code, but a syntax failure with its position is kept as the
    // more telling one.
    if (!copied && result->code < ucsrva_xml_error_base) result->code = 305004;
    return 0;
  }
  if (!copied) return result->code = 305005, 0;
  // A subject of 0 means the caller does not want it; any other handle must take the copy.
  if (subject != 0 && !ustring_full_copy(subject, ucsrva_get_subject_ref(scratch.checker()))) {
    return result->code = 305006, 0;
  }
  // The fill's detailed code is folded into one here. The set has been left empty by then, but id
  // and subject are already filled.
  if (set != nullptr && internal_take_fields(scratch.checker(), set) != ucsrva_code_ok) {
    return result->code = ucsrva_code_fields_not_taken, 0;
  }
  result->code = ucsrva_code_ok;
  return 1;
}

int ucsrva_validate_path_generic(ustring_object_t text, ustring_object_t network, ucsrva_check_result_t* result) {
  // A path has no subject attribute, so none is asked for.
  return ucsrva_validate_ucsr_block(ucsrva_kind_path, text, network, 0, result);
}

int ucsrva_fieldset_from_ucsr_block(ucsrtoolbox_fieldset_t* set, int32_t kind, ustring_object_t text, int32_t* code) {
  if (code == nullptr) return 0;
  // These codes are a numbering of this function's own: a capacity of 0 counts as an unusable set,
  // 1, while one above 16 gives 4.
  if (set == nullptr || set->used != 0 || set->capacity == 0 || set->items == nullptr) return *code = 1, 0;
  if (kind < ucsrva_kind_path || kind > ucsrva_kind_answer) return *code = 2, 0;
  if (!ustring_object_is(text)) return *code = 3, 0;
  if (set->capacity > ucsrtoolbox_max_fields) return *code = 4, 0;
  if (!internal_length_ok(text)) return *code = 5, 0;

  internal_scratch scratch;
  if (scratch.checker() == 0) return *code = 5001, 0;
  if (scratch.err() == 0) return *code = 5002, 0;
  int32_t check = 0;
  if (!ucsrva_parse(scratch.checker(), kind, text, ucsrtoolbox_max_fields, scratch.err(), &check)) {
    // Every failed check gives 5, the same as a bad length; a caller who needs the exact rule or
    // the position uses ucsrva_read_ucsr_block.
    return *code = 5, 0;
  }
  *code = internal_take_fields(scratch.checker(), set);
  // The fill's codes pass through: 200 on success, or 8 when a block of five fields meets a set
  // with a capacity of four.
  return *code == ucsrva_code_ok ? 1 : 0;
}

int ucsrva_normalize_path_generic(ustring_object_t text, ustring_object_t out) {
  if (!ustring_object_is(out)) return 0;
  const ustring_object_t network = ustring_object_create();
  ucsrva_check_result_t result{};
  // The check insists on a string for the identifier, so a temporary one is lent and dropped. out
  // is not touched until the text has passed.
  const int valid = network != 0 && ucsrva_validate_path_generic(text, network, &result);
  ustring_object_destroy(network);
  if (!valid) return 0;
  const xmlerr_object_t err = xmlerr_object_create();
  if (err == 0) return 0;
  int ok = 0;
  {
    // The text is parsed again, because the check's tree went with its checker and was built
    // without trimming attribute values.
    internal_parse_objects parse;
    if (parse.parse(text, internal_normalize_options, err) == 0) {
      // The root alone: what the parser keeps around it is not part of the block.
      ok = c14n_xmlnode_to_ucsr_path_view(out, xmltree_explore_root(parse.tree()), 0);
    }
  }
  xmlerr_object_destroy(err);
  return ok;
}

int ucsrva_validate_network_identifier_generic(ustring_object_t string) {
  bool ok = false;
  const xmlsource_span_t s = internal_span(string, &ok);
  // A bad handle and a string that breaks the rule both give 0; callers cannot tell them apart.
  return ok && internal_network_ok(s) ? 1 : 0;
}

int ucsrva_validate_target_name(ustring_object_t string) {
  bool ok = false;
  const xmlsource_span_t s = internal_span(string, &ok);
  return ok && internal_target_ok(s) ? 1 : 0;
}

int ucsrva_is_domain_name(ustring_object_t string, int32_t* code) {
  bool ok = false;
  const xmlsource_span_t s = internal_span(string, &ok);
  // Code 1 stands for a string that cannot be read. On success *code is left as it was, so callers
  // must go by the return value.
  const int32_t found = ok ? internal_domain_code(s) : 1;
  if (found == 0) return 1;
  if (code != nullptr) *code = found;
  return 0;
}

int ucsrva_is_key(ustring_object_t string) {
  bool ok = false;
  const xmlsource_span_t s = internal_span(string, &ok);
  // The same rule that block fields are held to, so a key accepted here also passes as an element
  // name in ucsrva_parse.
  return ok && internal_key_ok(s) ? 1 : 0;
}

int ucsrva_is_value(ustring_object_t string) {
  bool ok = false;
  const xmlsource_span_t s = internal_span(string, &ok);
  // Shares the rule for field text, so an empty string or one over 768 items is refused here as it
  // is in a block.
  return ok && internal_value_ok(s) ? 1 : 0;
}
