// Inside the element model: the table of the 26 kinds that the validation
// engine, the accessors, the data records, clear and destroy all run over,
// the attribute value rules, and the element record layout. Included by the
// unit's sources and its tests only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "xmlnode/xmlnode.h"
#include "zsdlelem/zsdlelem.h"

// --- attribute value rules ------------------------------------------------------------

// Where a rule writes the parsed value: the slot's words (numbers, codes,
// pairs, colours) or its string (identifiers, references, keys).
struct zsdlelem_att_value_t {
  int32_t* words;
  ustring_object_t string;
};

// A value rule: 1 with the parsed value written into `slot`; 0 with `slot`
// unchanged and only the code set in `err` (not raised).
using zsdlelem_att_rule = int (*)(zsdlelem_att_value_t* slot, const xmlnode_attribute_view_t* att,
                                  zsdlerr_object_t err);

#define ZSDLELEM_RULES(X)                                                                                   \
  X(resid) X(fileref) X(fontref) X(resref) X(filterref) X(reliefref) X(shadowref) X(dataref) X(key)         \
  X(adjust) X(thick) X(opacity) X(linespace) X(angle) X(sharpness) X(size) X(rpos) X(blur) X(pos) X(color) \
  X(talign) X(vstyle) X(flip) X(combine) X(align) X(identifier) X(version) X(effect) X(level) X(tolerance)  \
  X(delay) X(remember) X(selection) X(aspect) X(pix) X(figure) X(onoff) X(crop) X(fill) X(orientation)      \
  X(join) X(leapout) X(visible) X(nature) X(go_to) X(input) X(count16) X(max) X(spacing) X(xbold) X(hexbyte) \
  X(origin) X(bounds) X(corners) X(scripts) X(pfont) X(height) X(name) X(uri) X(address) X(preset)
#define ZSDLELEM_RULE_DECLARE(rule_name) \
  int internal_zsdlelem_validate_att_##rule_name(zsdlelem_att_value_t* slot, const xmlnode_attribute_view_t* att, \
                                           zsdlerr_object_t err);
ZSDLELEM_RULES(ZSDLELEM_RULE_DECLARE)
#undef ZSDLELEM_RULE_DECLARE

// The decimal-integer syntax of attribute values on borrowed code points: 1
// to 11 characters, an optional '-' that is not alone, digits without a
// leading zero ("0" alone passes, "-0" does not), a magnitude of at most
// 2147483647.
bool internal_zsdlelem_parse_number(const uint32_t* items, uint32_t count, int32_t* out);
// The decimal syntax of `height`, read as the runtime's value checker reads
// it with one decimal: the integer syntax above, then an optional '.' that is
// neither first, right after the '-', nor last, and one digit; at most 25
// characters.
bool internal_zsdlelem_parse_decimal(const uint32_t* items, uint32_t count, double* out);

// Scripts and physical fonts by name: the number (1 to 53, 1400 to 1490), or
// 0 for a name not in the table.
int32_t internal_zsdlelem_script_number(const uint32_t* items, uint32_t count);
int32_t internal_zsdlelem_pfont_number(const uint32_t* items, uint32_t count);
constexpr int32_t internal_script_count = 53;
constexpr int32_t internal_pfont_count = 91;
constexpr int32_t internal_pfont_first = 1400;
// The group a script excludes others of (Cyrillic 1, Arabic 2, Han 3), or 0.
int32_t internal_zsdlelem_script_group(int32_t script);

// --- codes ------------------------------------------------------------------------------

enum internal_code : int32_t {
  code_empty = 101,
  code_format = 102,
  code_forbidden_char = 103,
  code_version = 104,
  code_bad_hex = 106,
  code_too_long = 108,
  code_too_short = 109,
  code_too_low = 115,
  code_too_high = 116,
  code_not_a_word = 117,
  code_parent_word = 118,
  code_script_default = 119,
  code_script_twice = 120,
  code_script_count = 121,
  code_address = 122,
  code_uri_first = 123,
  code_no_text = 200,
  code_base64 = 201,
  code_syntax = 202,
  code_prefix = 203,
  code_text = 204,
  code_text_empty = 205,
  code_text_long = 207,
  code_digits_short = 210,
  code_digit = 211,
  code_value_high = 212,
  code_too_few_items = 213,
  code_too_many_items = 214,
  code_tree_count = 217,
  code_static_file = 218,
  code_redirect_alone = 221,
  code_button_combine = 222,
  code_entry_file = 225,
  code_first_font = 226,
  code_script_used = 227,
  code_self_merge = 228,
  code_preset_long = 229,
  code_key_twice = 230,
  code_child_unknown = 9983,
  code_node_unknown = 9984,
  code_undefined_ref = 9986,
  code_parent_requires = 9988,
  code_parent_refuses = 9989,
  code_embedded_empty = 9990,
  code_text_not_embedded = 9991,
  code_too_many = 9992,
  code_too_few = 9993,
  code_attribute_unknown = 9996,
  code_text_outside = 9997,
  code_node_outside = 9998,
  code_root_name = 9999,
  code_duplicate_id = 30014,
  code_required = 30017,
  code_value_requires = 30018,
  code_value_refuses = 30019,
  code_scratch = 220001,
  code_document_node = 220003,
  code_document_child_count = 220004,
  code_document_child = 220005,
  code_document_child_pos = 220006,
  code_document_text = 220007,
  code_pool = zsdlelem_code_internal_pool,
  code_position = 220025,
  code_attribute_count = 220042,
  code_attribute_read = 220045,
  code_register = 220048,
  code_copy = 220051,
  code_address_list = 220050,
  code_uri_detail = 220053,
  code_referenced_record = 220066,
  code_child_count = 220072,
  code_child_read = 220075,
  code_content_read = 220078,
  code_content_pieces = 220079,
  code_content_append = 220080,
  code_content_stream = 220081,
  code_text_read = 220082,
  code_items = 220091,
  code_parent_record = 220112,
  code_parent_list = 220113,
  code_parent_kind = 220114,
  code_element_list = 220034,
  code_pending = zsdlelem_code_kind_pending,
};

// --- the kind table ----------------------------------------------------------------------

// Parsed value types of a slot, with the words they take in the record and
// the bytes and alignment of their field in a data record.
enum internal_vtype : uint8_t {
  vt_string,   // S
  vt_int,      // one int32 (numbers and word codes)
  vt_pair,     // two int32
  vt_quad,     // four int32
  vt_color,    // red, green, blue
  vt_byte,     // one unsigned byte
  vt_real,     // a double in two words
  vt_scripts,  // sixteen int32
  vt_address,  // an address object (the record keeps it apart)
  vt_uri,      // S, then the scheme code
};

constexpr uint32_t internal_vtype_words(internal_vtype t) {
  switch (t) {
    case vt_int: case vt_byte: case vt_uri: return 1;
    case vt_pair: case vt_real: return 2;
    case vt_color: return 3;
    case vt_quad: return 4;
    case vt_scripts: return 16;
    default: return 0;
  }
}

// When a slot must, may or must not be given.
enum internal_presence : uint8_t {
  pr_optional,     // may be absent; absent reads as zero or empty
  pr_required,     // absent: 30017
  pr_defaulted,    // absent: the default is written
  pr_conditional,  // the decider slot's value allows it or refuses it (30019); absent where
                   // allowed: missing (30018), or its default when it has one
  pr_parent,       // the parent kind requires (9988) or refuses (9989) it
};

// The tree's identifier sets, in field order.
enum internal_idset : int8_t {
  ids_none = -1,
  ids_button,
  ids_global,
  ids_data,
  ids_entry,
  ids_file,
  ids_filter,
  ids_font,
  ids_layer,
  ids_relief,
  ids_resource,
  ids_shadow,
  ids_count,
};

// What a slot does with the identifier sets once its value passed.
enum internal_idmode : uint8_t {
  id_none,
  id_define,     // defines an identifier: its kind's set, then the global ids (30014)
  id_required,   // a reference that must resolve (9986)
  id_optional,   // resolved only when the value has a character (9986)
  id_always,     // resolved even when empty (9986)
};

// Checks a reference makes on the element it names.
enum internal_refcheck : uint8_t {
  rc_none,
  rc_static_file,  // the file must be neither embedded nor cached (218)
};

struct internal_slot_def {
  const char* name;
  internal_vtype type;
  zsdlelem_att_rule rule;  // null: the kind is not validated in this build
  internal_presence presence = pr_optional;
  internal_idset set = ids_none;
  internal_idmode mode = id_none;
  internal_refcheck check = rc_none;
  int8_t decider = -1;          // pr_conditional: the deciding slot
  int32_t decider_base = 0;     // pr_conditional: the decider's first code
  uint32_t required_mask = 0;   // pr_conditional: bit (value - base) set: allowed, clear: refused
  int32_t parent_kind = 0;      // pr_parent: the parent kind that requires it; others refuse it
  std::array<int32_t, 3> defaults{};  // the words written when absent
  bool has_default = false;     // pr_conditional: absent is never missing, the default is written
  bool marks = false;           // a default written marks the slot present
  bool parent_decider = false;  // the decider is a slot of the parent element
  int8_t inherit = -1;          // absent: the parent's slot of this index is copied instead
  int32_t only_parent = 0;      // under this parent kind the value must be `only_value` (118)
  int32_t only_value = 0;
};

// A child kind that a container takes, with its limits (max 0: no limit here).
struct internal_child_def {
  int32_t kind;
  int32_t min;
  int32_t max;
};

// What the element holds after its slots.
enum internal_tail : uint8_t {
  tail_none,
  tail_count,   // child list and count
  tail_root,    // child list and eighteen counts
  tail_text,    // text content
  tail_pixels,  // text content, pixel array
  tail_path,    // text content, path item array
  tail_stream,  // text content decoded into a byte stream
};

// Per-document counters of the tree that a kind is counted in.
enum internal_counter : uint8_t { counter_none, counter_resource, counter_layer };

constexpr int32_t internal_tree_count_limit = 128;
constexpr int32_t internal_root_children = 18;
constexpr uint32_t internal_max_slots = 16;

struct internal_element;
struct internal_ctx;

struct internal_kind_def {
  int32_t kind;
  const char* literal;     // the name the object and error records carry
  const char* tag;         // the name in documents
  const char* class_name;
  uint32_t most;           // most elements of the kind in one valid document
  const internal_slot_def* slots;
  uint32_t slot_count;
  const internal_child_def* children;
  uint32_t child_kinds;
  internal_tail tail;
  internal_counter counter;
  bool available;          // validated in this build
  // Kind rules beyond the table, each 1/0 with the error raised: `content`
  // after the text was read (its syntax), `finish` once the element is
  // attached (rules across children and references).
  int (*content)(internal_ctx& c, internal_element* e, rootclass_object_t handle, xmlnode_object_t node) = nullptr;
  int (*finish)(internal_ctx& c, internal_element* e, rootclass_object_t handle, xmlnode_object_t node) = nullptr;
};

const internal_kind_def& internal_zsdlelem_kind(int32_t kind);

// --- the element record ---------------------------------------------------------------------

// One attribute slot: 200 absent or 201 given, the attribute's index in its
// node (to report it again), and its places.
struct internal_slot {
  int32_t state;
  int32_t attribute;
  xmlsource_pos_t name_pos;
  xmlsource_pos_t value_start;
  xmlsource_pos_t value_end;
};

constexpr int32_t internal_slot_absent = 200;
constexpr int32_t internal_slot_given = 201;
constexpr int32_t internal_content_none = 300;
constexpr int32_t internal_content_read = 301;
constexpr int32_t internal_uri_none = 400;

// Every element record begins with this header; its slots, value words and
// slot strings follow in that order, sized by the kind.
struct internal_element {
  int32_t initialised;
  int32_t status;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
  rootclass_object_t parent;
  rootclass_object_t children;  // blist of child handles, containers only
  int32_t child_count;
  int32_t counts[internal_root_children];  // the root's counts, in dispatch order
  int32_t content_state;
  ustring_object_t content;
  rootclass_object_t stream;   // file: decoded content
  rootclass_object_t address;  // button: address object
  int32_t piece_count;
  int32_t piece_capacity;
  int32_t* pieces;             // five int32 per text piece
  int32_t extra_count;
  int32_t extra_capacity;
  void* extra;                 // pixels or path items
};

// Where each slot's value lives in the record and its field in the data record.
struct internal_layout {
  std::array<uint32_t, internal_max_slots> word;    // first value word
  std::array<uint32_t, internal_max_slots> string;  // string index
  std::array<uint32_t, internal_max_slots> field;   // byte offset in the data record
  uint32_t words;
  uint32_t strings;
  uint32_t tail_field;   // byte offset of the first field after the slots
  uint32_t data_size;
  uint32_t record_size;
};

const internal_layout& internal_zsdlelem_layout(int32_t kind);

inline internal_slot* internal_slots(internal_element* e) { return reinterpret_cast<internal_slot*>(e + 1); }
inline int32_t* internal_words(internal_element* e, const internal_kind_def& k) {
  return reinterpret_cast<int32_t*>(internal_slots(e) + k.slot_count);
}
inline ustring_object_t* internal_strings(internal_element* e, const internal_kind_def& k,
                                          const internal_layout& l) {
  return reinterpret_cast<ustring_object_t*>(internal_words(e, k) + l.words);
}

// The record of a live object of `kind`, or null.
internal_element* internal_zsdlelem_record(int32_t kind, rootclass_object_t handle);
// A new object of `kind` with every string and list it owns, status 100;
// 0 with nothing left behind when any creation fails.
rootclass_object_t internal_zsdlelem_object_create(int32_t kind);
// Clears and destroys one element (not its children). 1/0; a failed clear
// leaves the object allocated.
int internal_zsdlelem_object_destroy(int32_t kind, rootclass_object_t handle);
// Back to the created state, keeping what the record owns. 1/0.
int internal_zsdlelem_do_clear(int32_t kind, internal_element* e);

// Per-kind destroy and clear under their own names.
#define ZSDLELEM_KIND_INTERNAL_DECLARE(number, kind)                   \
  int internal_zsdlelem_##kind##_object_destroy(rootclass_object_t handle); \
  int internal_zsdlelem_##kind##_do_clear(internal_element* record);
ZSDLELEM_KINDS(ZSDLELEM_KIND_INTERNAL_DECLARE)
#undef ZSDLELEM_KIND_INTERNAL_DECLARE

// --- the tree record --------------------------------------------------------------------------

struct internal_tree {
  int32_t validated;
  rootclass_object_t elements;  // blist, in completion order
  rootclass_object_t root;
  int32_t resource_count;
  int32_t layer_count;
  rootclass_object_t sets[ids_count];
};

internal_tree* internal_zsdlelem_tree_record(zsdlelem_tree_object_t tree);
rootclass_classid_t internal_zsdlelem_tree_class();

// What one validation carries from element to element: the tree being
// filled, the error record, and two scratch strings for the names and values
// an error reports.
struct internal_ctx {
  internal_tree* tree;
  zsdlerr_object_t err;
  ustring_object_t name;
  ustring_object_t value;
  xmlnode_object_t parent_node = 0;  // the node of the element whose children are walked
};

// Filling the error record, shared by the engine and the kind rules; each
// raises and returns 0.
// Code, element name (none for null) and the place from `start` to `end`.
int internal_zsdlelem_fail_at(internal_ctx& c, int32_t code, const char* element, xmlsource_pos_t start,
                              xmlsource_pos_t end);
// A refused attribute value: code (0 keeps the one set), element name (none
// for null), the attribute's name and value and the place of its value.
int internal_zsdlelem_fail_attribute(internal_ctx& c, int32_t code, const char* element,
                                     const xmlnode_attribute_view_t& a);
// Sets the related attribute from attribute `index` of `node` (nothing for a
// negative index).
void internal_zsdlelem_set_related(internal_ctx& c, xmlnode_object_t node, int32_t index);

// Per-kind rules of the kind table.
#define ZSDLELEM_HOOKS(X)                                                                                   \
  X(pixels_content) X(path_content) X(text_content) X(data_content) X(file_content) X(setfont_finish)      \
  X(merge_finish) X(layer_finish) X(button_finish) X(setdata_finish) X(entry_finish)
#define ZSDLELEM_HOOK_DECLARE(hook) \
  int internal_zsdlelem_##hook(internal_ctx& c, internal_element* e, rootclass_object_t handle, xmlnode_object_t node);
ZSDLELEM_HOOKS(ZSDLELEM_HOOK_DECLARE)
#undef ZSDLELEM_HOOK_DECLARE

// The text parsers of `respixels` and `respath` over the joined text: 0 with
// the pixels or items written, else the code with the 0-based index of the
// text it is placed at (the length: just after the last character).
// `digits` is 8, 6, 2, 2 or 4 by the pixel kind (1600 to 1604); `capacity`
// pixels exactly must be written.
int32_t internal_zsdlelem_parse_pixels(const uint32_t* text, int32_t length, int32_t pix, int32_t capacity,
                                       zsdlelem_pixel_t* out, int32_t* index);
constexpr int32_t internal_path_capacity = 512;
int32_t internal_zsdlelem_parse_path(const uint32_t* text, int32_t length, zsdlelem_path_item_t* out,
                                     int32_t* count, int32_t* index);

// Reads the text of an element whose content is text: its text nodes joined
// in document order, each kept as a piece (the length before it, its start
// and end) so that a place in the joined text can be found in the document;
// comments are skipped, an element gives 9983 and any other node 9984. 1/0
// with the error raised.
int internal_zsdlelem_read_content(internal_ctx& c, int32_t kind, internal_element* e, xmlnode_object_t node);
// The line and column in the document of the content's character at 0-based
// `index` (the length: just after the last one). 1/0.
int internal_zsdlelem_content_pos(const internal_element* e, int32_t index, xmlsource_pos_t* out);

// Validates the root element `node` of a document into the tree (its object,
// version, children, document counts and the redirect rule). 1/0 with the
// first error raised.
int internal_zsdlelem_zivaron_zsdl_validate(internal_ctx& c, xmlnode_object_t node);
