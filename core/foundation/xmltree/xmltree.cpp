#include "xmltree/xmltree.h"

#include <cstddef>

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

constexpr int32_t internal_stack_size = 32;

// A node of the list with its record, so that destroying it needs no lookup.
using internal_entry = xmlnode_entry_t;

// Entries held in the tree's record: a short document's list needs no heap.
constexpr uint32_t internal_first_entries = 64;

// Entries past the first room, in runs on the heap that grow to this many: a
// large document adds tens of thousands of nodes one by one, and a run once
// made never moves.
constexpr uint32_t internal_last_run = 4096;

// A run on the heap: this header, then its entries.
struct alignas(16) internal_run {
  internal_run* next;
  uint32_t capacity;
};

// Every node of a tree; the first is the document node. The first run is
// the tree's own room, the others follow on the heap, each full but the newest.
struct internal_list {
  xmlnode_entry_t* items;  // the newest run's entries
  uint32_t count;          // in the newest run
  uint32_t capacity;       // of the newest run
  uint32_t total;
  internal_run* head;  // the oldest run on the heap
  internal_run* tail;  // the newest
};

}  // namespace

// A tree's record; its parser may hold it while building (xmltree_get_record).
struct xmltree_record_t {
  int32_t initialised;
  int32_t capacity;  // node limit + 1: the document node is in the list
  int32_t depth_limit;
  int32_t declaration_required;
  internal_list nodes;
  xmlnode_arena_t arena;  // blocks of the nodes made filled
  xmlnode_object_t document;
  xmlnode_object_t root;
  int32_t level;  // index of the innermost open element in `open`
  int32_t declaration_present;
  int32_t doctype_present;
  int32_t building;
  int32_t built;
  // Building, and no declaration missing: what every node after the first
  // needs, kept in one field.
  int32_t accepting;
  // The open elements, the document node at the bottom: only those up to
  // `level` are ever read, each written first, so a reset leaves them.
  xmlnode_object_t open[internal_stack_size];
  xmlnode_record_t* open_records[internal_stack_size];  // their records
  // The arena's first room, enough for a short document such as a path
  // block: its nodes then take nothing from the heap. Last, so that a reset
  // zeroes the fields before it only.
  alignas(16) uint8_t first_room[2048];
  // The document node's record, which lives as long as the tree.
  alignas(16) uint8_t document_room[xmlnode_record_bytes];
  // The node list's first room.
  internal_entry first_entries[internal_first_entries];
};

namespace {

using internal_record = xmltree_record_t;

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

xmlnode_record_t* internal_document_record(internal_record* r) {
  return reinterpret_cast<xmlnode_record_t*>(r->document_room);
}

internal_entry* internal_entries_of(internal_run* run) { return reinterpret_cast<internal_entry*>(run + 1); }

// Room for one more entry: the first room, then a new run. false (list
// unchanged) when the heap refuses.
[[gnu::noinline]] bool internal_grow(internal_record* r) {
  internal_list& l = r->nodes;
  if (l.items == nullptr) {
    l.items = r->first_entries;
    l.capacity = internal_first_entries;
    return true;
  }
  const uint32_t grown = l.capacity >= internal_last_run ? internal_last_run : l.capacity * 2;
  auto* run = static_cast<internal_run*>(
      callmem_allocate(1, static_cast<uint32_t>(sizeof(internal_run) + grown * sizeof(internal_entry))));
  if (run == nullptr) return false;
  run->next = nullptr;
  run->capacity = grown;
  if (l.tail != nullptr) {
    l.tail->next = run;
  } else {
    l.head = run;
  }
  l.tail = run;
  l.items = internal_entries_of(run);
  l.count = 0;
  l.capacity = grown;
  return true;
}

inline bool internal_push(internal_record* r, internal_entry entry) {
  if (r->nodes.count == r->nodes.capacity && !internal_grow(r)) return false;
  r->nodes.items[r->nodes.count++] = entry;
  ++r->nodes.total;
  return true;
}

// Calls `visit(entries, count)` for each run of the list, oldest first.
template <class Visit>
void internal_each_run(internal_record* r, Visit visit) {
  const internal_list& l = r->nodes;
  if (l.items == nullptr) return;
  visit(r->first_entries, l.head == nullptr ? l.count : internal_first_entries);
  for (internal_run* run = l.head; run != nullptr; run = run->next) {
    visit(internal_entries_of(run), run == l.tail ? l.count : run->capacity);
  }
}

void internal_release_list(internal_record* r) {
  internal_run* run = r->nodes.head;
  while (run != nullptr) {
    internal_run* next = run->next;
    callmem_deallocate(run);
    run = next;
  }
  r->nodes = {};
}

// Destroys every node of the list but the document node, which comes first,
// and empties the list.
void internal_destroy_nodes(internal_record* r) {
  internal_each_run(r, [r](const internal_entry* first, uint32_t count) {
    if (first == r->first_entries && count > 0 && first[0].node == r->document) {
      ++first;
      --count;
    }
    if (count > 0) xmlnode_destroy_entries(first, count);
  });
  internal_release_list(r);
  xmlnode_arena_release(&r->arena);
}

void internal_reset(internal_record* r) {
  internal_destroy_nodes(r);
  xmlnode_record_clear(internal_document_record(r));
  const xmlnode_object_t document = r->document;
  platform_memset(r, 0, offsetof(internal_record, open));
  r->document = document;
}

// Nodes in the list, the document node and a declaration or DOCTYPE included.
int32_t internal_node_count(const internal_record* r) { return static_cast<int32_t>(r->nodes.total); }

// The checks every building call starts with. Null (code written) on refusal.
internal_record* internal_building_on(internal_record* r, int32_t* code, bool needs_parent, xmlnode_object_t parent,
                                      const xmlsource_pos_t* start, const xmlsource_pos_t* end) {
  // The usual call: positions given, a tree being built (so initialised) and
  // the innermost open element as the parent.
  if (r != nullptr && r->building && start != nullptr && end != nullptr &&
      (!needs_parent || (parent != 0 && parent == r->open[r->level]))) {
    return r;
  }
  if (r == nullptr) {
    *code = xmltree_code_bad_tree;
    return nullptr;
  }
  // The innermost open element is known to be alive; anything else is asked.
  const bool known = r->initialised && parent != 0 && parent == r->open[r->level];
  if (start == nullptr || end == nullptr || (needs_parent && !known && !xmlnode_object_is(parent))) {
    *code = xmltree_code_bad_argument;
    return nullptr;
  }
  if (!r->initialised) {
    *code = xmltree_code_not_initialised;
    return nullptr;
  }
  if (!r->building) {
    *code = xmltree_code_not_building;
    return nullptr;
  }
  return r;
}

internal_record* internal_building(xmltree_object_t tree, int32_t* code, bool needs_parent, xmlnode_object_t parent,
                                   const xmlsource_pos_t* start, const xmlsource_pos_t* end) {
  return internal_building_on(internal_class.get(tree), code, needs_parent, parent, start, end);
}

bool internal_declaration_missing(const internal_record* r) {
  return r->declaration_required && !r->declaration_present;
}

bool internal_is_innermost(const internal_record* r, xmlnode_object_t parent) { return r->open[r->level] == parent; }

// The rules of a new node of `type` under `parent` (the document node for a
// declaration or DOCTYPE), checked before anything is made: 0, or the builder
// code of the refusal.
int32_t internal_refusal(const internal_record* r, int32_t type, xmlnode_object_t parent, int32_t count,
                         int32_t blank) {
  switch (type) {
    case xmlnode_type_xmldecl:
      if (r->declaration_present) return xmltree_code_second_xmldecl;
      if (!r->declaration_required) return xmltree_code_xmldecl_refused;
      if (count < 1 || count > 3) return xmltree_code_inconsistent;
      return 0;
    case xmlnode_type_doctype:
      if (internal_declaration_missing(r)) return xmltree_code_no_xmldecl;
      if (r->doctype_present) return xmltree_code_second_doctype;
      if (r->root != 0) return xmltree_code_doctype_after_root;
      if (!r->declaration_required) return xmltree_code_doctype_refused;
      return 0;
    case xmlnode_type_element:
      if (internal_declaration_missing(r)) return xmltree_code_no_xmldecl;
      if (internal_node_count(r) >= r->capacity) return xmltree_code_node_limit;
      if (count < 0 || count > xmlnode_max_attributes) return xmltree_code_inconsistent;
      if (parent == r->document && r->root != 0) return xmltree_code_after_root;
      if (!internal_is_innermost(r, parent)) return xmltree_code_inconsistent;
      if (r->level + 1 >= r->depth_limit) return xmltree_code_depth_limit;
      return 0;
    default:
      break;
  }
  // Text, comment, PI and CDATA: their own rules, then those they share.
  if (internal_declaration_missing(r)) return xmltree_code_no_xmldecl;
  if (type == xmlnode_type_text || type == xmlnode_type_cdata) {
    const bool data = type == xmlnode_type_cdata || !blank;
    if (data && r->root == 0) return xmltree_code_before_root;
    if (data && parent == r->document) return xmltree_code_after_root;
  }
  if (internal_node_count(r) >= r->capacity) return xmltree_code_node_limit;
  if (!internal_is_innermost(r, parent)) return xmltree_code_inconsistent;
  return 0;
}

// Creates a node under `parent`, which passed the rules, filled from
// `content` when given, else initialised with `count` attributes for the
// caller to fill, and appends it to the list; on any failure nothing is left
// behind and *code says why.
xmlnode_object_t internal_make(internal_record* r, int32_t type, xmlnode_object_t parent, int32_t count,
                               const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                               const xmlnode_content_t* content, int32_t* code) {
  int32_t copy_failed = 0;
  xmlnode_record_t* record = nullptr;
  // The parent passed the rules: the innermost open element, or the document
  // node (open at the bottom) for a declaration or DOCTYPE.
  xmlnode_record_t* parent_record = parent == r->open[r->level] ? r->open_records[r->level] : r->open_records[0];
  const xmlnode_object_t node = content != nullptr
                                    ? xmlnode_record_add_child_filled(parent_record, type, start, end, content,
                                                                      &r->arena, &copy_failed, &record)
                                    : xmlnode_object_create_child(parent, type, count, start, end);
  if (node == 0) {
    *code = copy_failed ? xmltree_code_copy : xmltree_code_memory;
    return 0;
  }
  if (record == nullptr) record = xmlnode_get_record(node);
  if (!internal_push(r, {node, record})) {
    xmlnode_unlink_last_child(parent, node);
    xmlnode_object_destroy(node);
    *code = xmltree_code_memory;
    return 0;
  }
  switch (type) {
    case xmlnode_type_xmldecl:
      r->declaration_present = 1;
      r->accepting = r->building;
      break;
    case xmlnode_type_doctype:
      r->doctype_present = 1;
      break;
    case xmlnode_type_element:
      if (parent == r->document) r->root = node;
      r->open[++r->level] = node;
      r->open_records[r->level] = record;
      break;
    default:
      break;
  }
  *code = 0;
  return node;
}

// Creates a node under `parent` after its rules (see internal_make).
xmlnode_object_t internal_build(internal_record* r, int32_t type, xmlnode_object_t parent, int32_t count,
                                int32_t blank, const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                const xmlnode_content_t* content, int32_t* code) {
  if (type == xmlnode_type_xmldecl || type == xmlnode_type_doctype) parent = r->document;
  const int32_t refusal = internal_refusal(r, type, parent, count, blank);
  if (refusal != 0) {
    *code = refusal;
    return 0;
  }
  return internal_make(r, type, parent, count, start, end, content, code);
}

// The usual call of a parser: an element or a text under the innermost open
// element of a tree being built, within every limit. false sends the call
// through the full checks, which then say what is refused.
inline bool internal_passes_at_once(const internal_record* r, int32_t type, xmlnode_object_t parent, int32_t blank,
                                    const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                    const xmlnode_content_t* content) {
  if (r == nullptr || !r->accepting || parent == 0 || parent != r->open[r->level] || start == nullptr ||
      end == nullptr || content == nullptr || internal_node_count(r) >= r->capacity) {
    return false;
  }
  if (type == xmlnode_type_element) {
    return static_cast<uint32_t>(content->count) <= static_cast<uint32_t>(xmlnode_max_attributes) &&
           r->level + 1 < r->depth_limit && (parent != r->document || r->root == 0);
  }
  return type == xmlnode_type_text && (content->child_room | static_cast<uint32_t>(content->count)) == 0 &&
         (blank || (r->root != 0 && parent != r->document));
}

// internal_make for a node that passed at once: filled, under the innermost
// open element.
xmlnode_object_t internal_make_at_once(internal_record* r, int32_t type, xmlnode_object_t parent,
                                       const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                       const xmlnode_content_t* content, int32_t* code) {
  int32_t copy_failed = 0;
  xmlnode_record_t* record = nullptr;
  const xmlnode_object_t node = xmlnode_record_add_child_filled(r->open_records[r->level], type, start, end, content,
                                                                &r->arena, &copy_failed, &record);
  if (node == 0) {
    *code = copy_failed ? xmltree_code_copy : xmltree_code_memory;
    return 0;
  }
  if (!internal_push(r, {node, record})) {
    xmlnode_unlink_last_child(parent, node);
    xmlnode_object_destroy(node);
    *code = xmltree_code_memory;
    return 0;
  }
  if (type == xmlnode_type_element) {
    if (parent == r->document) r->root = node;
    r->open[++r->level] = node;
    r->open_records[r->level] = record;
  }
  *code = 0;
  return node;
}

}  // namespace

int xmltree_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmltree", 1024); });
}
void xmltree_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmltree_unit_is_cruising() { return internal_flag.is_cruising(); }

xmltree_object_t xmltree_object_create() {
  // The open stack and the first rooms are written before they are read.
  const xmltree_object_t tree = internal_class.create_zeroing(offsetof(internal_record, open));
  internal_record* r = internal_class.get(tree);
  if (r == nullptr) return 0;
  r->document = xmlnode_object_create_in(r->document_room);
  if (r->document == 0) {
    internal_class.destroy(tree);
    return 0;
  }
  return tree;
}

int xmltree_object_destroy(xmltree_object_t tree) {
  internal_record* r = internal_class.get(tree);
  if (r == nullptr) return 0;
  if (r->nodes.total > 0 && r->first_entries[0].node == r->document) {
    // The document node goes with the others, in the same hold of the registry.
    internal_each_run(r, [](const internal_entry* first, uint32_t count) { xmlnode_destroy_entries(first, count); });
    internal_release_list(r);
    xmlnode_arena_release(&r->arena);
  } else {
    internal_destroy_nodes(r);
    xmlnode_record_destroy(r->document, internal_document_record(r));
  }
  return internal_class.destroy(tree);
}

int xmltree_object_is(xmltree_object_t handle) { return internal_class.is(handle); }

int xmltree_clear(xmltree_object_t tree) {
  internal_record* r = internal_class.get(tree);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int xmltree_init(xmltree_object_t tree, int32_t nodes, int32_t depth, int32_t declaration) {
  internal_record* r = internal_class.get(tree);
  if (r == nullptr || nodes < xmltree_min_nodes || nodes > xmltree_max_nodes || depth < xmltree_min_depth ||
      depth > xmltree_max_depth) {
    return 0;
  }
  // A tree not initialised holds no node and has its fields zeroed (the
  // document node is cleared as it is initialised below).
  if (r->initialised) internal_reset(r);
  const xmlsource_pos_t origin{0, 0};
  xmlnode_record_t* document = internal_document_record(r);
  if (!xmlnode_record_init_readable(document, xmlnode_type_element, &origin, &origin)) {
    internal_reset(r);
    return 0;
  }
  // The list is empty: the document node goes first in its first room.
  r->nodes.items = r->first_entries;
  r->nodes.capacity = internal_first_entries;
  r->nodes.count = 1;
  r->nodes.total = 1;
  r->first_entries[0] = {r->document, document};
  xmlnode_arena_start(&r->arena, r->first_room, sizeof r->first_room);
  r->capacity = nodes + 1;
  r->depth_limit = depth;
  r->declaration_required = declaration != 0 ? 1 : 0;
  r->open[0] = r->document;
  r->open_records[0] = document;
  r->initialised = 1;
  return 1;
}

xmlnode_object_t xmltree_explore(xmltree_object_t tree) {
  const internal_record* r = internal_class.get(tree);
  return r != nullptr && r->built ? r->document : 0;
}

xmlnode_object_t xmltree_explore_root(xmltree_object_t tree) {
  const internal_record* r = internal_class.get(tree);
  return r != nullptr && r->built ? r->root : 0;
}

int xmltree_build_start(xmltree_object_t tree, int32_t* code) {
  if (code == nullptr) return 0;
  return xmltree_record_build_start(internal_class.get(tree), code) != 0 ? 1 : 0;
}

xmlnode_object_t xmltree_record_build_start(xmltree_record_t* r, int32_t* code) {
  if (code == nullptr) return 0;
  if (r == nullptr) {
    *code = xmltree_code_bad_tree;
    return 0;
  }
  if (!r->initialised) {
    *code = xmltree_code_not_initialised;
    return 0;
  }
  if (r->building || r->built) {
    *code = r->building ? xmltree_code_already_building : xmltree_code_already_built;
    return 0;
  }
  r->building = 1;
  r->accepting = internal_declaration_missing(r) ? 0 : 1;
  *code = 0;
  return r->document;
}

xmlnode_object_t xmltree_build_get_document_node(xmltree_object_t tree, int32_t* code) {
  if (code == nullptr) return 0;
  const xmlsource_pos_t origin{0, 0};
  internal_record* r = internal_building(tree, code, false, 0, &origin, &origin);
  if (r == nullptr) return 0;
  *code = 0;
  return r->document;
}

xmlnode_object_t xmltree_build_new_xmldecl(xmltree_object_t tree, int32_t count, const xmlsource_pos_t* start,
                                           const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, false, 0, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_xmldecl, 0, count, 0, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_doctype(xmltree_object_t tree, const xmlsource_pos_t* start,
                                           const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, false, 0, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_doctype, 0, 0, 0, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_tag(xmltree_object_t tree, xmlnode_object_t parent, int32_t count,
                                       const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, true, parent, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_element, parent, count, 0, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_text(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                        const xmlsource_pos_t* end, int32_t blank, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, true, parent, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_text, parent, 0, blank, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_comment(xmltree_object_t tree, xmlnode_object_t parent,
                                           const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, true, parent, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_comment, parent, 0, 0, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_pi(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                      const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, true, parent, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_pi, parent, 0, 0, start, end, nullptr, code);
}

xmlnode_object_t xmltree_build_new_cdata(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                         const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_building(tree, code, true, parent, start, end);
  return r == nullptr ? 0 : internal_build(r, xmlnode_type_cdata, parent, 0, 0, start, end, nullptr, code);
}

xmltree_record_t* xmltree_get_record(xmltree_object_t tree) { return internal_class.get(tree); }

xmlnode_object_t xmltree_build_new_filled(xmltree_object_t tree, xmlnode_object_t parent, int32_t type,
                                          int32_t blank, const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                          const xmlnode_content_t* content, int32_t* code) {
  if (code == nullptr) return 0;
  return xmltree_record_build_new_filled(internal_class.get(tree), parent, type, blank, start, end, content, code);
}

namespace {

// xmltree_record_build_new_filled for a call that did not pass at once.
[[gnu::noinline]] xmlnode_object_t internal_build_checked(internal_record* tree, xmlnode_object_t parent, int32_t type,
                                                          int32_t blank, const xmlsource_pos_t* start,
                                                          const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                                          int32_t* code) {
  const bool under_document = type == xmlnode_type_xmldecl || type == xmlnode_type_doctype;
  internal_record* r = internal_building_on(tree, code, !under_document, parent, start, end);
  if (r == nullptr) return 0;
  if (content == nullptr || type < xmlnode_type_xmldecl || type > xmlnode_type_cdata ||
      (type != xmlnode_type_element && (content->child_room != 0 || (type != xmlnode_type_xmldecl && content->count != 0)))) {
    *code = xmltree_code_bad_argument;
    return 0;
  }
  return internal_build(r, type, parent, content->count, blank, start, end, content, code);
}

// xmltree_record_build_close_element for an end tag that did not close at once.
[[gnu::noinline]] xmlnode_object_t internal_close_checked(internal_record* tree, xmlnode_object_t node,
                                                          const xmlsource_span_t* name, const xmlsource_pos_t* end,
                                                          int32_t* code) {
  internal_record* r = internal_building_on(tree, code, true, node, end, end);
  if (r == nullptr) return 0;
  if (name == nullptr || node == r->document || r->level == 0 || !internal_is_innermost(r, node)) {
    *code = name == nullptr ? xmltree_code_bad_argument : xmltree_code_inconsistent;
    return 0;
  }
  const int closed = xmlnode_record_close_element(r->open_records[r->level], name, end);
  if (closed != 1) {
    *code = closed == 2 ? xmltree_code_name_mismatch : xmltree_code_inconsistent;
    return 0;
  }
  r->open[r->level] = 0;
  r->open_records[r->level--] = nullptr;
  *code = 0;
  return r->open[r->level];
}

}  // namespace

xmlnode_object_t xmltree_record_build_new_filled(xmltree_record_t* tree, xmlnode_object_t parent, int32_t type,
                                                 int32_t blank, const xmlsource_pos_t* start,
                                                 const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                                 int32_t* code) {
  if (code == nullptr) return 0;
  if (internal_passes_at_once(tree, type, parent, blank, start, end, content)) {
    return internal_make_at_once(tree, type, parent, start, end, content, code);
  }
  return internal_build_checked(tree, parent, type, blank, start, end, content, code);
}

int xmltree_check_xmldecl_already_exists(xmltree_object_t tree, xmlnode_object_t parent,
                                         const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_building(tree, code, true, parent, start, end);
  if (r == nullptr) return 0;
  if (internal_declaration_missing(r)) {
    *code = xmltree_code_no_xmldecl;
    return 0;
  }
  *code = 0;
  return 1;
}

xmlnode_object_t xmltree_build_pop_parent(xmltree_object_t tree, xmlnode_object_t node, int32_t* code) {
  if (code == nullptr) return 0;
  return xmltree_record_build_pop_parent(internal_class.get(tree), node, code);
}

xmlnode_object_t xmltree_record_build_pop_parent(xmltree_record_t* tree, xmlnode_object_t node, int32_t* code) {
  if (code == nullptr) return 0;
  const xmlsource_pos_t origin{0, 0};
  internal_record* r = internal_building_on(tree, code, true, node, &origin, &origin);
  if (r == nullptr) return 0;
  if (node == r->document || r->level == 0 || !internal_is_innermost(r, node)) {
    *code = xmltree_code_inconsistent;
    return 0;
  }
  r->open_records[r->level] = nullptr;
  r->open[r->level--] = 0;
  *code = 0;
  return r->open[r->level];
}

xmlnode_object_t xmltree_build_close_element(xmltree_object_t tree, xmlnode_object_t node, const xmlsource_span_t* name,
                                             const xmlsource_pos_t* end, int32_t* code) {
  if (code == nullptr) return 0;
  return xmltree_record_build_close_element(internal_class.get(tree), node, name, end, code);
}

xmlnode_object_t xmltree_record_build_close_element(xmltree_record_t* tree, xmlnode_object_t node,
                                                    const xmlsource_span_t* name, const xmlsource_pos_t* end,
                                                    int32_t* code) {
  if (code == nullptr) return 0;
  // The usual end tag: the innermost open element, below the document node
  // (which is never above the bottom), of a tree being built.
  if (tree != nullptr && tree->building && tree->level > 0 && node != 0 && node == tree->open[tree->level] &&
      name != nullptr && end != nullptr) {
    const int closed = xmlnode_record_close_element(tree->open_records[tree->level], name, end);
    if (closed == 1) {
      tree->open[tree->level] = 0;
      tree->open_records[tree->level--] = nullptr;
      *code = 0;
      return tree->open[tree->level];
    }
  }
  return internal_close_checked(tree, node, name, end, code);
}

int xmltree_build_stop(xmltree_object_t tree, int32_t* code) {
  if (code == nullptr) return 0;
  return xmltree_record_build_stop(internal_class.get(tree), code);
}

int xmltree_record_build_stop(xmltree_record_t* tree, int32_t* code) {
  if (code == nullptr) return 0;
  const xmlsource_pos_t origin{0, 0};
  internal_record* r = internal_building_on(tree, code, false, 0, &origin, &origin);
  if (r == nullptr) return 0;
  if (r->level != 0) {
    *code = xmltree_code_still_open;
    return 0;
  }
  if (internal_declaration_missing(r)) {
    *code = xmltree_code_no_xmldecl;
    return 0;
  }
  r->building = 0;
  r->accepting = 0;
  r->built = 1;
  *code = 0;
  return 1;
}
