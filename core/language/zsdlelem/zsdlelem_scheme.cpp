// The one validation engine every element kind runs through: position,
// object, identity, attributes with their rules and identifier roles,
// required, defaulted and conditional attributes, children or content,
// child counts and attachment, all read from the kind table. The root runs
// the same engine and then checks what only a whole document can break.
#include <string_view>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "idset/idset.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

using span = xmlsource_span_t;

constexpr int32_t nature_embedded = 1302;
constexpr int32_t cache_on = 1;

// Each byte of `word` is widened as unsigned to one code point, so the comparison is exact and
// case-sensitive. Testing the length first means a prefix never matches.
bool equals(span v, std::string_view word) {
  if (v.count != word.size()) return false;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (v.items[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Only space, tab, line feed and carriage return count as blank, so a no-break space (U+00A0) is
// real text. An empty span is blank because the loop never runs.
bool is_blank(span v) {
  for (uint32_t i = 0; i < v.count; ++i) {
    const uint32_t c = v.items[i];
    if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return false;
  }
  return true;
}

// Replaces what `s` held. An empty span goes through the clear call, so its `items` pointer is
// never used.
bool load(ustring_object_t s, span v) {
  return v.count == 0 ? ustring_clear(s) == 1
                      : ustring_load_from_buffer(s, {v.count, const_cast<uint32_t*>(v.items)}, 0) == 1;
}

// --- filling the error record --------------------------------------------------------------

void set_pos(zsdlerr_object_t err, xmlsource_pos_t start, const xmlsource_pos_t* end) {
  const zsdlerr_pos_t s{start.line, start.column};
  if (end == nullptr) {
    zsdlerr_set_error_pos(err, &s, nullptr);
  } else {
    const zsdlerr_pos_t e{end->line, end->column};
    zsdlerr_set_error_pos(err, &s, &e);
  }
}

// Code, element name and the element's (or a node's) place.
int fail_at(internal_ctx& c, int32_t code, const char* element, xmlsource_pos_t start, xmlsource_pos_t end) {
  // The record is filled first and raised last, so every detail must be set before this call. The
  // constant 0 lets a step fail with `return fail_at(...)`. A null `element` leaves the element
  // name in the record as it was.
  zsdlerr_set_error_code(c.err, code);
  if (element != nullptr) zsdlerr_set_error_elem_name_str(c.err, element);
  set_pos(c.err, start, &end);
  zsdlerr_raise_error(c.err);
  return 0;
}

// Code and element name only: internal faults before a place is known.
int fail_plain(internal_ctx& c, int32_t code, const char* element) {
  zsdlerr_set_error_code(c.err, code);
  zsdlerr_set_error_elem_name_str(c.err, element);
  zsdlerr_raise_error(c.err);
  return 0;
}

// A refused, unknown, duplicate or unresolved attribute value; `code` 0
// keeps the one its rule set.
int fail_attribute(internal_ctx& c, int32_t code, const char* element, const xmlnode_attribute_view_t& a) {
  // The reported place is the attribute's value, not its name. Both scratch strings `c.name` and
  // `c.value` are overwritten here, so a caller that still needs them must use them first.
  if (code != 0) zsdlerr_set_error_code(c.err, code);
  if (element != nullptr) zsdlerr_set_error_elem_name_str(c.err, element);
  if (load(c.name, a.name) && load(c.value, a.value)) zsdlerr_set_error_attribute(c.err, c.name, c.value);
  set_pos(c.err, a.value_start, &a.value_end);
  zsdlerr_raise_error(c.err);
  return 0;
}

// Bad content: the child node's name (as written, or a fixed text) and place.
int fail_child(internal_ctx& c, int32_t code, const char* element, const span* written, const char* fixed,
               xmlnode_object_t child) {
  // The place reported is the child's own, while `element` names the parent whose content is
  // wrong. A non-null `written` wins over `fixed`, which serves nodes that have no name of their
  // own.
  xmlsource_pos_t start{}, end{};
  xmlnode_explore_get_pos(child, &start, &end);
  if (written != nullptr) {
    if (load(c.name, *written)) zsdlerr_set_error_child_name(c.err, c.name);
  } else {
    zsdlerr_set_error_child_name_str(c.err, fixed);
  }
  return fail_at(c, code, element, start, end);
}

// A count of children or elements out of its limits.
int fail_count(internal_ctx& c, int32_t code, const char* element, const internal_element* e, const char* child,
               int32_t limit, int32_t count) {
  // The place is that of the containing element `e`, since a missing child has no place to point
  // at.
  zsdlerr_set_error_child_name_str(c.err, child);
  zsdlerr_set_error_child_count(c.err, limit, count);
  return fail_at(c, code, element, e->start, e->end);
}

// An attribute that the element's own state or its parent requires or
// refuses: placed at the attribute's name when given, else at the element.
int fail_presence(internal_ctx& c, int32_t code, const char* element, const internal_element* e,
                  const internal_slot& slot, const char* literal, xmlnode_object_t node) {
  zsdlerr_set_error_code(c.err, code);
  zsdlerr_set_error_elem_name_str(c.err, element);
  xmlnode_attribute_view_t a{};
  // The slot keeps only the attribute's index and positions, so name and value are read again from
  // `node`; it must be the node that `e` was built from. If that read fails, the error falls back
  // to the literal name and the element's place.
  if (slot.state == internal_slot_given && xmlnode_explore_view_attribute(node, slot.attribute, &a) &&
      load(c.name, a.name) && load(c.value, a.value)) {
    zsdlerr_set_error_attribute(c.err, c.name, c.value);
    set_pos(c.err, slot.name_pos, nullptr);
  } else {
    zsdlerr_set_error_attribute_name_str(c.err, literal);
    set_pos(c.err, e->start, &e->end);
  }
  zsdlerr_raise_error(c.err);
  return 0;
}

// Every type not listed ends up as a CDATA section, so callers must sort out elements, text and
// unreadable nodes before asking for a name.
const char* node_type_name(int32_t type) {
  switch (type) {
    case xmlnode_type_xmldecl: return "XML declaration";
    case xmlnode_type_comment: return "Comment";
    case xmlnode_type_pi: return "Processing instruction";
    case xmlnode_type_doctype: return "Doctype declaration";
    default: return "CDATA section";
  }
}

// --- identifiers ------------------------------------------------------------------------------

// The value a reference is looked up with: as written, the slot's copy when
// there is one.
ustring_object_t lookup_string(internal_ctx& c, ustring_object_t parsed, span written) {
  // The parsed copy is used when it holds text or when nothing was written. Otherwise the written
  // span goes into the scratch string `c.value`, so the result lasts only until that string is
  // loaded again. A result of 0 means the load failed.
  if (written.count == 0 || !ustring_is_empty(parsed)) return parsed;
  return load(c.value, written) ? c.value : 0;
}

// Checks that a `file` reached by reference may be left to after a delay or
// at once: neither embedded nor cached.
int check_static_file(internal_ctx& c, const char* element, const xmlnode_attribute_view_t& a,
                      rootclass_object_t target) {
  // The target's parsed words are read straight from its record by slot number, so the numbers 1
  // and 3 below must follow the order of the slot table of `file`. Nature is tested first: a file
  // that is both embedded and cached is reported only for its nature.
  const internal_kind_def& fk = internal_zsdlelem_kind(zsdlelem_kind_file);
  internal_element* f = internal_zsdlelem_record(zsdlelem_kind_file, target);
  if (f == nullptr) return fail_attribute(c, code_referenced_record, element, a);
  const internal_layout& fl = internal_zsdlelem_layout(zsdlelem_kind_file);
  const int32_t* words = internal_words(f, fk);
  const char* related = nullptr;
  const char* value = nullptr;
  // Slots of `file`: fileid, nature, name, cache, dataref.
  if (words[fl.word[1]] == nature_embedded) {
    related = "nature";
    value = "embedded";
  } else if (words[fl.word[3]] == cache_on) {
    related = "cache";
    value = "on";
  }
  if (related == nullptr) return 1;
  zsdlerr_set_error_relative_elem_name_str(c.err, "file");
  // This has to come before fail_attribute, which loads the same two scratch strings with the
  // referring attribute.
  if (ustring_from_string(c.name, related, 0) && ustring_from_string(c.value, value, 0)) {
    zsdlerr_set_error_relative_attribute(c.err, c.name, c.value);
  }
  return fail_attribute(c, code_static_file, element, a);
}

// The identifier roles of a slot whose value passed its rule.
int identifiers(internal_ctx& c, const internal_kind_def& k, const internal_slot_def& d,
                const xmlnode_attribute_view_t& a, ustring_object_t parsed, rootclass_object_t handle) {
  if (d.mode == id_none) return 1;
  const rootclass_object_t set = c.tree->sets[d.set];
  if (d.mode == id_define) {
    // A definition goes into its own set and into the global one, so an identifier must be new in
    // both. A defining slot must therefore not name `ids_global` as its own set: the second pass
    // would find what the first had just registered and report a duplicate.
    for (rootclass_object_t s : {set, c.tree->sets[ids_global]}) {
      if (idset_is_registered(s, parsed)) return fail_attribute(c, code_duplicate_id, k.literal, a);
      if (!idset_register(s, parsed, handle)) return fail_attribute(c, code_register, k.literal, a);
    }
    return 1;
  }
  // An empty value in an optional role means that nothing is referred to, so no lookup is made.
  if (d.mode == id_optional && a.value.count == 0) return 1;
  // The set holds only what has been registered so far, and elements are validated in document
  // order. A definition must therefore come before the references to it.
  const rootclass_object_t target = idset_get_registered_object(set, lookup_string(c, parsed, a.value));
  if (target == 0) return fail_attribute(c, code_undefined_ref, k.literal, a);
  if (d.check == rc_static_file) return check_static_file(c, k.literal, a, target);
  return 1;
}

// --- the steps of one element ---------------------------------------------------------------------

int attributes(internal_ctx& c, const internal_kind_def& k, internal_element* e, rootclass_object_t handle,
               xmlnode_object_t node) {
  // Handles the attributes in the order written. For each one it finds the slot by name, lets the
  // slot's rule parse the value into the record, applies the parent restriction and the identifier
  // role, and only then marks the slot as given. Slots left unmarked are settled by presence().
  const internal_layout& l = internal_zsdlelem_layout(k.kind);
  const int32_t count = xmlnode_explore_get_attribute_count(node);
  if (count < 0) return fail_at(c, code_attribute_count, k.literal, e->start, e->end);
  internal_slot* slots = internal_slots(e);
  int32_t* words = internal_words(e, k);
  ustring_object_t* strings = internal_strings(e, k, l);
  for (int32_t i = 0; i < count; ++i) {
    xmlnode_attribute_view_t a{};
    if (!xmlnode_explore_view_attribute(node, i, &a)) return fail_at(c, code_attribute_read, k.literal, e->start, e->end);
    uint32_t s = 0;
    while (s < k.slot_count && !equals(a.name, k.slots[s].name)) ++s;
    if (s == k.slot_count) return fail_attribute(c, code_attribute_unknown, k.literal, a);
    const internal_slot_def& d = k.slots[s];
    // Only string and URI slots own a string in the record, so `l.string[s]` is read for those
    // alone; other types hand their rule a 0.
    const bool stringed = d.type == vt_string || d.type == vt_uri;
    zsdlelem_att_value_t value{words + l.word[s], stringed ? strings[l.string[s]] : 0};
    // An address is parsed into the element's one address string instead of a slot string.
    if (d.type == vt_address) value.string = e->address;
    if (d.rule == nullptr) return fail_attribute(c, code_pending, k.literal, a);
    // The rule has `c.err` and sets its own code, hence the 0 that tells fail_attribute to keep
    // it.
    if (!d.rule(&value, &a, c.err)) return fail_attribute(c, 0, k.literal, a);
    // Under the kind `only_parent` the slot accepts a single value. The test compares the first
    // parsed word, so it can only run after the rule has written it.
    if (d.only_parent != 0 && zsdlelem_get_type(e->parent) == d.only_parent && value.words[0] != d.only_value) {
      return fail_attribute(c, code_parent_word, k.literal, a);
    }
    // The failure has already been raised inside identifiers(), so it is only passed on here.
    if (!identifiers(c, k, d, a, value.string, handle)) return 0;
    // The index `i` is kept so that later steps can view the attribute again for an error message.
    // An index of zero or more is also what tells a written attribute from a marked default.
    slots[s] = {internal_slot_given, i, a.name_pos, a.value_start, a.value_end};
  }
  return 1;
}

// Writes the slot's default: the parent's slot it inherits, or its words.
int write_default(internal_ctx& c, const internal_kind_def& k, internal_element* e, uint32_t s) {
  const internal_slot_def& d = k.slots[s];
  const internal_layout& l = internal_zsdlelem_layout(k.kind);
  int32_t* words = internal_words(e, k) + l.word[s];
  // `inherit` is a slot number in the parent's table, not in this one. The parent's value is ready
  // by now, because an element runs its own attributes and presence steps before it descends into
  // its children.
  if (d.inherit >= 0) {
    const int32_t pkind = zsdlelem_get_type(e->parent);
    internal_element* p = internal_zsdlelem_record(pkind, e->parent);
    if (p == nullptr) return fail_at(c, code_parent_record, k.literal, e->start, e->end);
    const internal_kind_def& pk = internal_zsdlelem_kind(pkind);
    const internal_layout& pl = internal_zsdlelem_layout(pkind);
    // A string needs its text copied into this element's own string; other types are plain words
    // and are copied by the loop below.
    if (d.type == vt_string) {
      if (ustring_full_copy(internal_strings(e, k, l)[l.string[s]], internal_strings(p, pk, pl)[pl.string[d.inherit]]) != 1) {
        return fail_at(c, code_copy, k.literal, e->start, e->end);
      }
      return 1;
    }
    const int32_t* from = internal_words(p, pk) + pl.word[d.inherit];
    for (uint32_t w = 0; w < internal_vtype_words(d.type); ++w) words[w] = from[w];
    return 1;
  }
  // At most three default words are written; a wider type keeps its remaining words as they were.
  for (uint32_t w = 0; w < internal_vtype_words(d.type) && w < 3; ++w) words[w] = d.defaults[w];
  // Only the state changes, not the attribute index, so later readers of the state see a value
  // while presence() can still tell that nobody wrote it.
  if (d.marks) internal_slots(e)[s].state = internal_slot_given;
  return 1;
}

// Runs after attributes(), when every written slot is marked. Slots are settled in table order, so
// a decider in the same element that may take a default has to stand earlier in the table than the
// slots depending on it.
int presence(internal_ctx& c, const internal_kind_def& k, internal_element* e, rootclass_object_t parent,
             xmlnode_object_t node) {
  internal_slot* slots = internal_slots(e);
  for (uint32_t s = 0; s < k.slot_count; ++s) {
    const internal_slot_def& d = k.slots[s];
    // Given means given in the document: a default written before never counts.
    const bool given = slots[s].state == internal_slot_given && slots[s].attribute >= 0;
    switch (d.presence) {
      case pr_required:
        if (!given) {
          zsdlerr_set_error_attribute_name_str(c.err, d.name);
          return fail_at(c, code_required, k.literal, e->start, e->end);
        }
        break;
      case pr_defaulted:
        if (!given && !write_default(c, k, e, s)) return 0;
        break;
      case pr_conditional: {
        // The decider is this element's slot, or its parent's.
        const internal_element* de = e;
        const internal_kind_def* dk = &k;
        xmlnode_object_t dnode = node;
        // The parent's record supplies the decider's value and the parent's node supplies its
        // written text for the error. children() puts that node in `c.parent_node` before it
        // descends.
        if (d.parent_decider) {
          const int32_t pkind = zsdlelem_get_type(parent);
          de = internal_zsdlelem_record(pkind, parent);
          dnode = c.parent_node;
          if (de == nullptr || dnode == 0) return fail_at(c, code_parent_record, k.literal, e->start, e->end);
          dk = &internal_zsdlelem_kind(pkind);
        }
        const int32_t decider = internal_words(const_cast<internal_element*>(de), *dk)
            [internal_zsdlelem_layout(dk->kind).word[d.decider]];
        // The mask has one bit for each decider value, counted from the base. With base 10 and
        // mask 0b100, decider 12 gives bit 2 and the attribute is allowed; 11 gives bit 1 and it
        // is not. The range test comes before the shift because shifting a 32-bit value by a
        // negative amount or by 32 or more is undefined.
        const int32_t bit = decider - d.decider_base;
        const bool allowed = bit >= 0 && bit < 32 && ((d.required_mask >> bit) & 1u) != 0;
        // An absent attribute is fine if it has a default, whatever the decider says, or if the
        // decider does not allow it. What remains is absent, allowed and without default, which
        // means it is required.
        if (!given && (d.has_default || !allowed)) {
          if (d.has_default && !write_default(c, k, e, s)) return 0;
          break;
        }
        if (given && allowed) break;
        // Adds the decider's attribute to the error as the reason. It must run before
        // fail_presence, which reuses the scratch strings.
        internal_zsdlelem_set_related(c, dnode, internal_slots(const_cast<internal_element*>(de))[d.decider].attribute);
        if (d.parent_decider) zsdlerr_set_error_relative_elem_name_str(c.err, dk->literal);
        return fail_presence(c, given ? code_value_refuses : code_value_requires, k.literal, e, slots[s], d.name,
                             node);
      }
      case pr_parent: {
        const bool under = zsdlelem_get_type(parent) == d.parent_kind;
        // The attribute has to be given exactly when the parent is of that kind, so equal flags
        // cover both good cases: present under it and absent elsewhere.
        if (under == given) break;
        zsdlerr_set_error_relative_elem_name_str(c.err, internal_zsdlelem_kind(d.parent_kind).literal);
        return fail_presence(c, under ? code_parent_requires : code_parent_refuses, k.literal, e, slots[s], d.name,
                             node);
      }
      default: break;
    }
  }
  return 1;
}

// The root counts each child kind separately, at its position in the child table. Other kinds have
// one counter for all their children, so the index is ignored and limits are tested against the
// total.
int32_t* count_of(const internal_kind_def& k, internal_element* e, uint32_t child_kind_index) {
  return k.tail == tail_root ? &e->counts[child_kind_index] : &e->child_count;
}

int validate_element(internal_ctx& c, int32_t kind, rootclass_object_t parent, xmlnode_object_t node,
                     rootclass_object_t* out);

// Walks the child nodes in document order and validates each element recursively. Comments and
// blank text are skipped; other text and every other node type is an error. The counters read here
// are raised by attach() when a child succeeds, not by this loop.
int children(internal_ctx& c, const internal_kind_def& k, internal_element* e, rootclass_object_t handle,
             xmlnode_object_t node) {
  const int32_t count = xmlnode_explore_get_child_count(node);
  if (count < 0) return fail_at(c, code_child_count, k.literal, e->start, e->end);
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
    const int32_t type = xmlnode_explore_get_type(child);
    if (type == 0) return fail_at(c, code_child_read, k.literal, e->start, e->end);
    if (type == xmlnode_type_comment) continue;
    if (type == xmlnode_type_text) {
      xmlnode_text_view_t text{};
      if (!xmlnode_explore_view_text(child, &text)) return fail_at(c, code_text_read, k.literal, e->start, e->end);
      if (is_blank(text.text)) continue;
      return fail_child(c, code_text, k.literal, nullptr, "Text", child);
    }
    if (type != xmlnode_type_element) return fail_child(c, code_node_unknown, k.literal, nullptr, node_type_name(type), child);
    xmlnode_text_view_t name{};
    if (!xmlnode_explore_view_name(child, &name)) return fail_at(c, code_child_read, k.literal, e->start, e->end);
    uint32_t j = 0;
    while (j < k.child_kinds && !equals(name.text, internal_zsdlelem_kind(k.children[j].kind).tag)) ++j;
    if (j == k.child_kinds) return fail_child(c, code_child_unknown, k.literal, &name.text, nullptr, child);
    const internal_child_def& cd = k.children[j];
    // The one beyond the limit is refused when met, so a hostile document
    // never holds more of a kind than a valid one.
    const int32_t met = *count_of(k, e, j);
    // A `max` of zero or less means no limit. With a `max` of 3 and three children attached, the
    // fourth is refused before any object is created for it, and the error reports limit 3 and
    // count 4.
    if (cd.max > 0 && met >= cd.max) {
      return fail_count(c, code_too_many, k.literal, e, internal_zsdlelem_kind(cd.kind).literal, cd.max, met + 1);
    }
    const xmlnode_object_t outer = c.parent_node;
    // Lets the child's presence() reach this node for a parent decider. The outer value is put
    // back before the result is tested, so the context is also right after a failure.
    c.parent_node = node;
    // A null `out` is fine here: it is written only for an element without a parent, and `handle`
    // is a live parent.
    const int ok = validate_element(c, cd.kind, handle, child, nullptr);
    c.parent_node = outer;
    if (!ok) return 0;
  }
  // Minimums can be judged only now, when no further child can arrive.
  for (uint32_t j = 0; j < k.child_kinds; ++j) {
    const int32_t met = *count_of(k, e, j);
    if (met < k.children[j].min) {
      return fail_count(c, code_too_few, k.literal, e, internal_zsdlelem_kind(k.children[j].kind).literal,
                        k.children[j].min, met);
    }
  }
  return 1;
}

// These kinds take their children as text through internal_zsdlelem_read_content; all others go
// through children().
bool has_content(internal_tail t) { return t == tail_text || t == tail_pixels || t == tail_path || t == tail_stream; }

// Links a validated element into its parent and raises the counts. The position `j` in the
// parent's child table is looked up again because the root's counters are indexed by it.
int attach(internal_ctx& c, const internal_kind_def& k, internal_element* e, rootclass_object_t handle) {
  const int32_t parent_kind = zsdlelem_get_type(e->parent);
  if (parent_kind == zsdlelem_kind_none) return fail_at(c, code_parent_kind, k.literal, e->start, e->end);
  const internal_kind_def& pk = internal_zsdlelem_kind(parent_kind);
  uint32_t j = 0;
  while (j < pk.child_kinds && pk.children[j].kind != k.kind) ++j;
  if (j == pk.child_kinds) return fail_at(c, code_parent_kind, k.literal, e->start, e->end);
  internal_element* p = internal_zsdlelem_record(parent_kind, e->parent);
  if (p == nullptr) return fail_at(c, code_parent_record, pk.literal, e->start, e->end);
  if (blist_add(p->children, handle) < 0) return fail_at(c, code_parent_list, k.literal, e->start, e->end);
  ++*count_of(pk, p, j);
  // Resources and layers are also counted over the whole tree, wherever they are nested; other
  // kinds have no such counter.
  int32_t* counter = k.counter == counter_resource ? &c.tree->resource_count
                     : k.counter == counter_layer  ? &c.tree->layer_count
                                                   : nullptr;
  if (counter != nullptr) {
    if (*counter >= internal_tree_count_limit) {
      return fail_count(c, code_tree_count, k.literal, e, k.literal, internal_tree_count_limit, *counter);
    }
    ++*counter;
  }
  return 1;
}

// Steps of one element up to its attachment; the root stops before it. The
// object is destroyed on failure.
int validate_element(internal_ctx& c, int32_t kind, rootclass_object_t parent, xmlnode_object_t node,
                     rootclass_object_t* out) {
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  xmlsource_pos_t start{}, end{};
  // The place is read first because nearly every later error reports it; until then only
  // fail_plain can be used.
  if (!xmlnode_explore_get_pos(node, &start, &end)) return fail_plain(c, code_position, k.literal);
  if (!k.available) return fail_at(c, code_pending, k.literal, start, end);
  const rootclass_object_t handle = internal_zsdlelem_object_create(kind);
  internal_element* e = internal_zsdlelem_record(kind, handle);
  // The result of the creation is not tested by itself: a failure shows here as a record that does
  // not resolve.
  if (e == nullptr) return fail_plain(c, code_pool, k.literal);
  e->start = start;
  e->end = end;
  // Must be set before attributes() runs, since the parent restriction, inherited defaults and
  // attach() all read it.
  e->parent = parent;
  e->initialised = 1;
  // The order matters and the first failure stops the chain. presence() needs the marks left by
  // attributes(), children need this element's settled words for their deciders and inherited
  // defaults, and `finish` runs last, when the element is complete and, unless it is the root,
  // attached.
  const bool ok = attributes(c, k, e, handle, node) && presence(c, k, e, parent, node) &&
                  (has_content(k.tail) ? internal_zsdlelem_read_content(c, k.kind, e, node) == 1 &&
                                             (k.content == nullptr || k.content(c, e, handle, node))
                                       : children(c, k, e, handle, node)) &&
                  (parent == 0 || attach(c, k, e, handle)) && (k.finish == nullptr || k.finish(c, e, handle, node));
  if (ok && parent != 0) {
    // An element is listed only after its children have been, so the list runs from the innermost
    // elements outwards and a parent follows all its descendants.
    if (blist_add(c.tree->elements, handle) >= 0) {
      e->status = zsdlelem_status_validated;
      return 1;
    }
    fail_at(c, code_element_list, k.literal, e->start, e->end);
  } else if (ok) {
    *out = handle;
    return 1;
  }
  internal_zsdlelem_object_destroy(kind, handle);
  return 0;
}

}  // namespace

int internal_zsdlelem_fail_at(internal_ctx& c, int32_t code, const char* element, xmlsource_pos_t start,
                              xmlsource_pos_t end) {
  return fail_at(c, code, element, start, end);
}

int internal_zsdlelem_fail_attribute(internal_ctx& c, int32_t code, const char* element,
                                     const xmlnode_attribute_view_t& a) {
  return fail_attribute(c, code, element, a);
}

// Adds to the error record without raising it, so a failing call must follow. A negative index, as
// for a value nobody wrote, adds nothing.
void internal_zsdlelem_set_related(internal_ctx& c, xmlnode_object_t node, int32_t index) {
  xmlnode_attribute_view_t a{};
  if (index >= 0 && xmlnode_explore_view_attribute(node, index, &a) && load(c.name, a.name) && load(c.value, a.value)) {
    zsdlerr_set_error_relative_attribute(c.err, c.name, c.value);
  }
}

// Joins all text nodes into `e->content` and notes where each one came from. Comments may split
// the text; elements and other nodes are refused. The notes are what internal_zsdlelem_content_pos
// later uses to turn an index into a place in the document.
int internal_zsdlelem_read_content(internal_ctx& c, int32_t kind, internal_element* e, xmlnode_object_t node) {
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const int32_t count = xmlnode_explore_get_child_count(node);
  if (count < 0) return fail_at(c, code_child_count, k.literal, e->start, e->end);
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
    const int32_t type = xmlnode_explore_get_type(child);
    if (type == 0) return fail_at(c, code_child_read, k.literal, e->start, e->end);
    if (type == xmlnode_type_comment) continue;
    if (type == xmlnode_type_element) {
      xmlnode_text_view_t name{};
      if (!xmlnode_explore_view_name(child, &name)) return fail_at(c, code_child_read, k.literal, e->start, e->end);
      return fail_child(c, code_child_unknown, k.literal, &name.text, nullptr, child);
    }
    if (type != xmlnode_type_text) return fail_child(c, code_node_unknown, k.literal, nullptr, node_type_name(type), child);
    xmlnode_text_view_t text{};
    if (!xmlnode_explore_view_text(child, &text)) return fail_at(c, code_content_read, k.literal, e->start, e->end);
    // Made at the first text node, so an element without text has no array. `count` includes
    // comments, which makes it an upper bound that the writes below cannot pass.
    if (e->pieces == nullptr) {
      // One piece per child node at most, sized once.
      e->pieces = static_cast<int32_t*>(callmem_allocate(static_cast<uint32_t>(count), 5 * sizeof(int32_t)));
      if (e->pieces == nullptr) return fail_at(c, code_content_pieces, k.literal, e->start, e->end);
      e->piece_capacity = count;
    }
    // Taken before the append, so it is the index in the joined content at which this piece
    // begins.
    const int32_t before = ustring_length(e->content);
    if (text.text.count > 0 &&
        !ustring_load_from_buffer(e->content, {text.text.count, const_cast<uint32_t*>(text.text.items)}, 1)) {
      return fail_at(c, code_content_append, k.literal, e->start, e->end);
    }
    // Five numbers for each piece: start index, start line and column, end line and column. An
    // empty text node gets a piece too, so two pieces may share a start index.
    int32_t* piece = e->pieces + 5 * e->piece_count++;
    piece[0] = before;
    piece[1] = text.start.line;
    piece[2] = text.start.column;
    piece[3] = text.end.line;
    piece[4] = text.end.column;
    e->content_state = internal_content_read;
  }
  return 1;
}

// With pieces starting at 0 and 12, index 11 falls in the first and index 15 in the second. If
// several start at the same index the last one wins. It returns 0 when there are no pieces or the
// index is negative.
int internal_zsdlelem_content_pos(const internal_element* e, int32_t index, xmlsource_pos_t* out) {
  if (e == nullptr || out == nullptr || e->piece_count == 0 || index < 0) return 0;
  // The last piece that starts at or before the index, walked from its start.
  int32_t p = 0;
  while (p + 1 < e->piece_count && e->pieces[5 * (p + 1)] <= index) ++p;
  const int32_t* piece = e->pieces + 5 * p;
  // Counting starts from the piece's own place and not from the beginning of the content, because
  // a comment between two pieces takes up lines that the joined text does not have.
  const elemva_line_record_t start{piece[0], piece[1], piece[2]};
  elemva_pos_t pos{};
  if (!elemva_get_freetext_content_pos_from_index(e->content, &start, 1, index, &pos)) return 0;
  *out = {pos.line, pos.column};
  return 1;
}

namespace {

// Dispatch positions of the root's children that the document rules name.
constexpr uint32_t root_file = 11;
// These numbers index `counts` of the root record, so they must change together with the order of
// the root's child table.
constexpr uint32_t root_redirect = 14;
constexpr uint32_t root_setdata = 15;
constexpr uint32_t root_session = 16;

}  // namespace

// Runs the common engine with parent 0, which skips attachment and hands the object back unlisted.
// This function therefore owns it and must either list it or destroy it.
int internal_zsdlelem_zivaron_zsdl_validate(internal_ctx& c, xmlnode_object_t node) {
  rootclass_object_t handle = 0;
  if (!validate_element(c, zsdlelem_kind_zivaron_zsdl, 0, node, &handle)) return 0;
  internal_element* e = internal_zsdlelem_record(zsdlelem_kind_zivaron_zsdl, handle);
  const internal_kind_def& k = internal_zsdlelem_kind(zsdlelem_kind_zivaron_zsdl);
  bool ok = true;
  // The document limits were enforced as each element was met; a redirect
  // leaves room only for files and data.
  if (e->counts[root_redirect] > 0) {
    // Besides the redirect itself, files, setdata and session may be present. The first other kind
    // with a count above zero raises the error and ends the loop through `ok`.
    for (uint32_t j = 0; j < internal_root_children && ok; ++j) {
      if (j == root_redirect || j == root_file || j == root_setdata || j == root_session) continue;
      if (e->counts[j] != 0) {
        zsdlerr_set_error_code(c.err, code_redirect_alone);
        zsdlerr_raise_error(c.err);
        ok = false;
      }
    }
  }
  // The root is appended last, after all its descendants.
  if (ok && blist_add(c.tree->elements, handle) < 0) ok = fail_at(c, code_element_list, k.literal, e->start, e->end);
  if (!ok) {
    internal_zsdlelem_object_destroy(zsdlelem_kind_zivaron_zsdl, handle);
    return 0;
  }
  // The tree learns of its root only after every check has passed, so a failure above never leaves
  // it pointing to a destroyed object.
  c.tree->root = handle;
  e->status = zsdlelem_status_validated;
  return 1;
}
