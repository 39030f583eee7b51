#include "xmlnode/xmlnode.h"

#include <cstring>

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

// Copies `n` code points, `width` <= n <= 2 * `width`, as two overlapping
// moves of `width`.
template <uint32_t width>
inline void internal_copy_ends(uint32_t* target, const uint32_t* source, uint32_t n) {
  uint32_t head[width];
  uint32_t tail[width];
  std::memcpy(head, source, sizeof head);
  std::memcpy(tail, source + n - width, sizeof tail);
  std::memcpy(target, head, sizeof head);
  std::memcpy(target + n - width, tail, sizeof tail);
}

// Copies `n` code points. Names and values are mostly a few code points: they
// go as two overlapping wide moves instead of a loop or a call.
inline void internal_copy(uint32_t* target, const uint32_t* source, uint32_t n) {
  if (n > 8) {
    platform_memcpy(target, source, static_cast<size_t>(n) * sizeof(uint32_t));
  } else if (n >= 4) {
    internal_copy_ends<4>(target, source, n);
  } else if (n >= 2) {
    internal_copy_ends<2>(target, source, n);
  } else if (n == 1) {
    target[0] = source[0];
  }
}

// Code points held outside the record: in the node's shared block (or its
// arena), or in a heap block of their own when filled one record at a time.
// Laid out as a borrowed span, so an attribute record is its view's shape.
struct internal_chars {
  const uint32_t* items;  // null when empty
  uint32_t count;
  uint32_t owned;  // `items` is a heap block of this record's own

  void release() {
    if (owned) callmem_deallocate(const_cast<uint32_t*>(items));
    items = nullptr;
    count = 0;
    owned = 0;
  }
  // Fills a released (or zeroed) record with a copy of `span`; false on
  // exhaustion, leaving it empty.
  bool assign(xmlsource_span_t span) {
    items = nullptr;
    count = 0;
    owned = 0;
    if (span.count == 0) return true;
    if (span.items == nullptr) return false;
    uint32_t* block = callmem_allocate_array<uint32_t>(span.count);
    if (block == nullptr) return false;
    internal_copy(block, span.items, span.count);
    items = block;
    count = span.count;
    owned = 1;
    return true;
  }
  xmlsource_span_t span() const { return {items, count}; }
  // Fills the record with a copy of `span` taken from `*cursor`.
  void place(xmlsource_span_t span, uint32_t** cursor) {
    count = span.count;
    owned = 0;
    if (span.count == 0) {
      items = nullptr;
      return;
    }
    items = *cursor;
    internal_copy(*cursor, span.items, span.count);
    *cursor += span.count;
  }
};
static_assert(sizeof(internal_chars) == sizeof(xmlsource_span_t));

struct internal_text {
  internal_chars chars;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
};

struct internal_attribute {
  internal_chars name;
  internal_chars value;
  xmlsource_pos_t name_pos;
  xmlsource_pos_t value_start;
  xmlsource_pos_t value_end;
};

}  // namespace

// A node's record; its builder may hold it (xmlnode_get_record).
struct xmlnode_record_t {
  int32_t type;
  int32_t attribute_count;
  internal_text name;
  internal_text text;
  internal_attribute* attributes;  // its own block, or the start of `block`
  void* block;                     // attributes and texts of a node filled at creation
  xmlnode_object_t* children;      // its own block, or part of `block` or of an arena
  uint32_t child_count;
  uint32_t child_capacity;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
  uint8_t initialised;
  uint8_t readable;
  uint8_t filling;
  uint8_t block_owned;     // the block is the node's own, not taken from an arena
  uint8_t children_owned;  // the child list is a heap block of the node's own
  // Something above may be a heap block of the node's own; a node made whole
  // in an arena has none, and releasing it costs nothing.
  uint8_t may_own;
};

namespace {

using internal_record = xmlnode_record_t;

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Takes room from an arena; the arena's own function in a form made inline.
inline void* internal_take(xmlnode_arena_t* arena, uint32_t bytes);

// Frees what the record owns; the record itself is left as it was, for a
// caller that destroys it next.
void internal_release(internal_record* r) {
  if (!r->may_own) return;
  r->name.chars.release();
  r->text.chars.release();
  for (int32_t i = 0; i < r->attribute_count; ++i) {
    r->attributes[i].name.release();
    r->attributes[i].value.release();
  }
  if (r->attributes != r->block && r->attributes != nullptr) callmem_deallocate(r->attributes);
  if (r->children_owned) callmem_deallocate(r->children);
  if (r->block_owned && r->block != nullptr) callmem_deallocate(r->block);
}

void internal_reset(internal_record* r) {
  internal_release(r);
  platform_memset(r, 0, sizeof *r);
}

// A fresh text from a view; false (nothing held) on exhaustion.
bool internal_make_text(internal_text* t, const xmlnode_text_view_t* view) {
  if (!t->chars.assign(view->text)) return false;
  t->start = view->start;
  t->end = view->end;
  return true;
}

bool internal_make_attribute(internal_attribute* a, const xmlnode_attribute_view_t* view) {
  if (!a->name.assign(view->name)) return false;
  if (!a->value.assign(view->value)) {
    a->name.release();
    return false;
  }
  a->name_pos = view->name_pos;
  a->value_start = view->value_start;
  a->value_end = view->value_end;
  return true;
}

// Replaces a record with a copy of the view; the old one stays on failure.
bool internal_set_text(internal_text* t, const xmlnode_text_view_t* view) {
  internal_text fresh{};
  if (!internal_make_text(&fresh, view)) return false;
  t->chars.release();
  *t = fresh;
  return true;
}

bool internal_set_attribute(internal_attribute* a, const xmlnode_attribute_view_t* view) {
  internal_attribute fresh{};
  if (!internal_make_attribute(&fresh, view)) return false;
  a->name.release();
  a->value.release();
  *a = fresh;
  return true;
}

// The types with a name record and those with a text record, one bit each.
constexpr uint32_t internal_name_types =
    (1u << xmlnode_type_element) | (1u << xmlnode_type_pi) | (1u << xmlnode_type_doctype);
constexpr uint32_t internal_text_types = (1u << xmlnode_type_comment) | (1u << xmlnode_type_text) |
                                         (1u << xmlnode_type_pi) | (1u << xmlnode_type_doctype) |
                                         (1u << xmlnode_type_cdata);

bool internal_has_name(int32_t type) {
  return static_cast<uint32_t>(type) < 32 && ((internal_name_types >> type) & 1u) != 0;
}
bool internal_has_text(int32_t type) {
  return static_cast<uint32_t>(type) < 32 && ((internal_text_types >> type) & 1u) != 0;
}

internal_record* internal_filling(xmlnode_object_t node) {
  internal_record* r = internal_class.get(node);
  return r != nullptr && r->filling ? r : nullptr;
}
const internal_record* internal_readable(xmlnode_object_t node) {
  const internal_record* r = internal_class.get(node);
  return r != nullptr && r->readable ? r : nullptr;
}

xmlsource_span_t internal_span(const internal_text& t) { return t.chars.span(); }

// The borrowed form of a caller's record; false when its string does not resolve.
bool internal_view_of(const xmlnode_ref_text_t* ref, xmlnode_text_view_t* view) {
  if (ref == nullptr) return false;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(ref->string, &length);
  if (items == nullptr) return false;
  *view = {{items, static_cast<uint32_t>(length)}, ref->start, ref->end};
  return true;
}

int internal_fill_text_typed(xmlnode_object_t node, int32_t type, const xmlnode_ref_text_t* ref) {
  internal_record* r = internal_filling(node);
  xmlnode_text_view_t view;
  if (r == nullptr || r->type != type || !internal_view_of(ref, &view)) return 0;
  return internal_set_text(&r->text, &view) ? 1 : 0;
}

int internal_fill_both(xmlnode_object_t node, int32_t type, const xmlnode_ref_text_t* name,
                       const xmlnode_ref_text_t* text) {
  internal_record* r = internal_filling(node);
  xmlnode_text_view_t name_view;
  xmlnode_text_view_t text_view;
  if (r == nullptr || r->type != type || !internal_view_of(name, &name_view) || !internal_view_of(text, &text_view)) {
    return 0;
  }
  // Both copies are made before either record changes.
  internal_text fresh_name{};
  if (!internal_make_text(&fresh_name, &name_view)) return 0;
  if (!internal_set_text(&r->text, &text_view)) {
    fresh_name.chars.release();
    return 0;
  }
  r->name.chars.release();
  r->name = fresh_name;
  return 1;
}

int internal_save_text(const internal_text& t, xmlnode_ref_text_t* ref) {
  if (ref == nullptr || !xmlsource_span_save_to_ustring(internal_span(t), ref->string)) return 0;
  ref->start = t.start;
  ref->end = t.end;
  return 1;
}

int internal_get_text_typed(xmlnode_object_t node, int32_t type, xmlnode_ref_text_t* ref) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || r->type != type) return 0;
  return internal_save_text(r->text, ref);
}

int internal_get_both(xmlnode_object_t node, int32_t type, xmlnode_ref_text_t* name, xmlnode_ref_text_t* text) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || r->type != type || name == nullptr || text == nullptr) return 0;
  return internal_save_text(r->name, name) && internal_save_text(r->text, text) ? 1 : 0;
}

}  // namespace

int xmlnode_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlnode", xmlnode_max_instances); });
}
void xmlnode_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlnode_unit_is_cruising() { return internal_flag.is_cruising(); }

xmlnode_object_t xmlnode_object_create() { return internal_class.create(); }

static_assert(sizeof(internal_record) <= xmlnode_record_bytes && sizeof(internal_record) % 8 == 0);
xmlnode_object_t xmlnode_object_create_in(void* storage) { return internal_class.create_in(storage); }

int xmlnode_object_destroy(xmlnode_object_t node) {
  internal_record* r = internal_class.get(node);
  if (r == nullptr) return 0;
  internal_reset(r);
  return internal_class.destroy(node);
}

int xmlnode_object_is(xmlnode_object_t handle) { return internal_class.is(handle); }

int xmlnode_clear(xmlnode_object_t node) { return xmlnode_record_clear(internal_class.get(node)); }

uint32_t xmlnode_live_count() {
  const uint32_t count = internal_class.count();
  return count == 0xFFFFFFFFu ? 0 : count;
}

namespace {

// Whether a node of `type` may have `count` attributes (false for a type
// outside 1..7).
bool internal_count_fits(int32_t type, int32_t count) {
  switch (type) {
    case xmlnode_type_xmldecl:
      return count >= 1 && count <= 3;
    case xmlnode_type_element:
      return count >= 0 && count <= xmlnode_max_attributes;
    case xmlnode_type_comment:
    case xmlnode_type_text:
    case xmlnode_type_pi:
    case xmlnode_type_doctype:
    case xmlnode_type_cdata:
      return count == 0;
    default:
      return false;
  }
}

bool internal_init(internal_record* r, int32_t type, int32_t count, const xmlsource_pos_t* start,
                   const xmlsource_pos_t* end) {
  if (start == nullptr || end == nullptr || !internal_count_fits(type, count)) return false;
  internal_attribute* attributes = nullptr;
  if (count > 0) {
    attributes = callmem_allocate_array<internal_attribute>(static_cast<uint32_t>(count));
    if (attributes == nullptr) return false;
    platform_memset(attributes, 0, static_cast<size_t>(count) * sizeof(internal_attribute));
  }
  const xmlsource_pos_t s = *start;
  const xmlsource_pos_t e = *end;
  // A record not initialised is all zero (made so, or reset), and has
  // nothing to free.
  if (r->initialised) internal_reset(r);
  r->type = type;
  r->attribute_count = count;
  r->attributes = attributes;
  r->start = s;
  r->end = e;
  r->initialised = 1;
  // Only the attributes are its own until it is filled.
  r->may_own = attributes != nullptr ? 1 : 0;
  return true;
}

bool internal_is_parent(const internal_record* r) {
  return r != nullptr && r->initialised && r->type == xmlnode_type_element;
}

// A larger child list for a full one: from `arena` when given (the old list
// stays behind in its block or arena), else from the heap. false (nothing
// changed) when the heap refuses.
[[gnu::noinline]] bool internal_grow_children(internal_record* r, xmlnode_arena_t* arena) {
  if (r->child_capacity >= 0x1000000) return false;
  const uint32_t grown = r->child_capacity < 4 ? 4 : r->child_capacity * 2;
  if (r->children_owned) {
    void* block = callmem_reallocate(r->children, grown, sizeof(xmlnode_object_t));
    if (block == nullptr) return false;
    r->children = static_cast<xmlnode_object_t*>(block);
  } else {
    auto* moved = static_cast<xmlnode_object_t*>(
        arena != nullptr ? internal_take(arena, grown * static_cast<uint32_t>(sizeof(xmlnode_object_t)))
                         : callmem_allocate_array<xmlnode_object_t>(grown));
    if (moved == nullptr) return false;
    if (r->child_count != 0) platform_memcpy(moved, r->children, r->child_count * sizeof(xmlnode_object_t));
    r->children = moved;
    if (arena == nullptr) {
      r->children_owned = 1;
      r->may_own = 1;
    }
  }
  r->child_capacity = grown;
  return true;
}

// Makes room for one more child.
inline bool internal_reserve_child(internal_record* r, xmlnode_arena_t* arena) {
  return r->child_count < r->child_capacity || internal_grow_children(r, arena);
}

}  // namespace

int xmlnode_init(xmlnode_object_t node, int32_t type, int32_t count, const xmlsource_pos_t* start,
                 const xmlsource_pos_t* end) {
  internal_record* r = internal_class.get(node);
  return r != nullptr && internal_init(r, type, count, start, end) ? 1 : 0;
}

xmlnode_object_t xmlnode_object_create_child(xmlnode_object_t parent, int32_t type, int32_t count,
                                             const xmlsource_pos_t* start, const xmlsource_pos_t* end) {
  internal_record* p = internal_class.get(parent);
  if (!internal_is_parent(p)) return 0;
  const xmlnode_object_t node = internal_class.create();
  internal_record* r = internal_class.get(node);
  if (r == nullptr) return 0;
  if (!internal_init(r, type, count, start, end) || !internal_reserve_child(p, nullptr)) {
    internal_reset(r);
    internal_class.destroy(node);
    return 0;
  }
  p->children[p->child_count++] = node;
  return node;
}

namespace {

// The bytes of the block a node made from `content` takes: its attribute
// records, its child room and every code point of its texts; 0 when the
// content is refused (a record the type does not have, code points without
// items, too much room), else at least 1.
// `Type` is the type when known as compiled (0 otherwise): a text has no
// attributes (its caller saw to that), only a text record.
template <int32_t Type = 0>
inline uint64_t internal_content_bytes(int32_t type, const xmlnode_content_t& content) {
  if (content.child_room > xmlnode_max_child_room || (content.child_room != 0 && type != xmlnode_type_element)) {
    return 0;
  }
  const int32_t count = Type == xmlnode_type_text ? 0 : content.count;
  if (count > 0 && content.attributes == nullptr) return 0;
  uint64_t points = 0;
  // One walk adds the sizes up and finds a span without items: it has a
  // count but no items, so its pointer and count are both zero or neither.
  bool bad = false;
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode_attribute_view_t& a = content.attributes[i];
    points += static_cast<uint64_t>(a.name.count) + a.value.count;
    bad |= (a.name.items == nullptr) & (a.name.count != 0);
    bad |= (a.value.items == nullptr) & (a.value.count != 0);
  }
  if (content.name != nullptr) {
    const xmlsource_span_t t = content.name->text;
    bad |= !internal_has_name(type) || (t.items == nullptr && t.count != 0);
    points += t.count;
  }
  if (content.text != nullptr) {
    const xmlsource_span_t t = content.text->text;
    bad |= !internal_has_text(type) || (t.items == nullptr && t.count != 0);
    points += t.count;
  }
  if (bad) return 0;
  return 1 + static_cast<uint64_t>(count) * sizeof(internal_attribute) +
         static_cast<uint64_t>(content.child_room) * sizeof(xmlnode_object_t) + points * sizeof(uint32_t);
}

// Places a text view in a fresh (zeroed) text record, its code points at
// `*cursor`.
inline void internal_place_fresh(internal_text* t, const xmlnode_text_view_t& view, uint32_t** cursor) {
  const uint32_t count = view.text.count;
  if (count != 0) {
    t->chars.items = *cursor;
    t->chars.count = count;
    internal_copy(*cursor, view.text.items, count);
    *cursor += count;
  }
  t->start = view.start;
  t->end = view.end;
}

// Fills a fresh (zeroed) record from `content`, whose attributes, child room
// and texts go to `block` (the bytes internal_content_bytes gave, less one;
// null when that is none). Readable then.
template <int32_t Type = 0>
inline void internal_fill_fresh(internal_record* r, const xmlnode_content_t& content, void* block) {
  // As internal_content_bytes passed it: a text has neither attributes nor a
  // name, an element no text.
  const int32_t count = Type == xmlnode_type_text ? 0 : content.count;
  const uint32_t room = Type == xmlnode_type_text ? 0 : content.child_room;
  auto* attributes = static_cast<internal_attribute*>(block);
  auto* children = reinterpret_cast<xmlnode_object_t*>(attributes + count);
  static_assert(sizeof(xmlnode_object_t) == sizeof(uint32_t));
  uint32_t* cursor = children + room;
  if (count > 0) {
    for (int32_t i = 0; i < count; ++i) {
      const xmlnode_attribute_view_t& view = content.attributes[i];
      internal_attribute& a = attributes[i];
      a.name.place(view.name, &cursor);
      a.value.place(view.value, &cursor);
      a.name_pos = view.name_pos;
      a.value_start = view.value_start;
      a.value_end = view.value_end;
    }
    r->attributes = attributes;
    r->attribute_count = count;
  }
  if (room > 0) {
    r->children = children;
    r->child_capacity = room;
  }
  if (Type != xmlnode_type_text && content.name != nullptr) internal_place_fresh(&r->name, *content.name, &cursor);
  if (Type != xmlnode_type_element && content.text != nullptr) internal_place_fresh(&r->text, *content.text, &cursor);
  r->block = block;
  r->readable = 1;
}

}  // namespace

xmlnode_record_t* xmlnode_get_record(xmlnode_object_t node) { return internal_class.get(node); }

int xmlnode_record_destroy(xmlnode_object_t node, xmlnode_record_t* record) {
  if (record == nullptr) return 0;
  // The record goes with the node: it needs no zeroing unless the node stays.
  internal_release(record);
  if (internal_class.destroy(node) == 1) return 1;
  platform_memset(record, 0, sizeof *record);
  return 0;
}

uint32_t xmlnode_destroy_entries(const xmlnode_entry_t* entries, uint32_t count) {
  if (entries == nullptr) return 0;
  uint32_t records = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].record != nullptr) {
      internal_release(entries[i].record);
      ++records;
    }
  }
  if (records == count) return internal_class.destroy_many(entries, count, &xmlnode_entry_t::node);
  // Rare: the skipped ones must keep their nodes.
  uint32_t destroyed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].record != nullptr) destroyed += internal_class.destroy(entries[i].node) == 1 ? 1 : 0;
  }
  return destroyed;
}

xmlnode_object_t xmlnode_record_create_child_filled(xmlnode_record_t* parent, int32_t type,
                                                    const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                                    const xmlnode_content_t* content, xmlnode_arena_t* arena,
                                                    int32_t* copy_failed, xmlnode_record_t** record) {
  if (copy_failed == nullptr) return 0;
  *copy_failed = 0;
  if (!internal_is_parent(parent) || start == nullptr || end == nullptr || content == nullptr ||
      !internal_count_fits(type, content->count)) {
    return 0;
  }
  return xmlnode_record_add_child_filled(parent, type, start, end, content, arena, copy_failed, record);
}

namespace {

// xmlnode_record_add_child_filled for a node of type `Type`, or of `type`
// when `Type` is 0: a parser's elements and texts get their own copies, with
// the type's rules settled as they are compiled.
template <int32_t Type>
xmlnode_object_t internal_add_child(internal_record* parent, int32_t type, const xmlsource_pos_t* start,
                                    const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                    xmlnode_arena_t* arena, int32_t* copy_failed, xmlnode_record_t** record) {
  if constexpr (Type != 0) type = Type;
  const uint64_t bytes = internal_content_bytes<Type>(type, *content);
  if (bytes == 0) return 0;
  const uint64_t own = bytes - 1;  // the block's
  // A node of an arena lives in it, record and all: the tree that owns both
  // frees them together, so a node costs no heap block of its own.
  void* storage = nullptr;
  void* block = nullptr;
  if (arena != nullptr) {
    // Record and block in one take when the current chunk holds both.
    const uint64_t both = sizeof(internal_record) + ((own + 7u) & ~uint64_t{7});
    if (both <= arena->left) {
      storage = arena->cursor;
      arena->cursor += both;
      arena->left -= static_cast<uint32_t>(both);
      if (own != 0) block = static_cast<internal_record*>(storage) + 1;
    } else {
      storage = internal_take(arena, sizeof(internal_record));
      if (storage == nullptr) return 0;
    }
  }
  const xmlnode_object_t node = storage != nullptr ? internal_class.create_in(storage) : internal_class.create();
  if (node == 0) return 0;
  internal_record* r = storage != nullptr ? static_cast<internal_record*>(storage) : internal_class.get(node);
  if (r == nullptr) return 0;
  if (!internal_reserve_child(parent, arena)) {
    internal_class.destroy(node);
    return 0;
  }
  // A fresh record is zeroed: not filling, no texts, no attributes yet; it
  // still is when taking its block fails.
  if (own != 0 && block == nullptr) {
    if (own <= 0x7FFFFFFF) {
      block = arena != nullptr ? internal_take(arena, static_cast<uint32_t>(own))
                               : callmem_allocate(1, static_cast<uint32_t>(own));
    }
    if (block == nullptr) {
      internal_class.destroy(node);
      *copy_failed = 1;
      return 0;
    }
    if (arena == nullptr) {
      r->block_owned = 1;
      r->may_own = 1;
    }
  }
  r->type = type;
  r->start = *start;
  r->end = *end;
  r->initialised = 1;
  internal_fill_fresh<Type>(r, *content, block);
  parent->children[parent->child_count++] = node;
  if (record != nullptr) *record = r;
  return node;
}

}  // namespace

xmlnode_object_t xmlnode_record_add_child_filled(xmlnode_record_t* parent, int32_t type, const xmlsource_pos_t* start,
                                                 const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                                 xmlnode_arena_t* arena, int32_t* copy_failed,
                                                 xmlnode_record_t** record) {
  switch (type) {
    case xmlnode_type_element:
      return internal_add_child<xmlnode_type_element>(parent, type, start, end, content, arena, copy_failed, record);
    case xmlnode_type_text:
      return internal_add_child<xmlnode_type_text>(parent, type, start, end, content, arena, copy_failed, record);
    default:
      return internal_add_child<0>(parent, type, start, end, content, arena, copy_failed, record);
  }
}

int xmlnode_record_init_readable(xmlnode_record_t* record, int32_t type, const xmlsource_pos_t* start,
                                 const xmlsource_pos_t* end) {
  if (record == nullptr || !internal_init(record, type, 0, start, end)) return 0;
  record->readable = 1;
  return 1;
}

int xmlnode_record_clear(xmlnode_record_t* record) {
  if (record == nullptr) return 0;
  internal_reset(record);
  return 1;
}

xmlnode_object_t xmlnode_object_create_child_filled(xmlnode_object_t parent, int32_t type,
                                                    const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                                    const xmlnode_content_t* content, xmlnode_arena_t* arena,
                                                    int32_t* copy_failed) {
  if (copy_failed == nullptr) return 0;
  *copy_failed = 0;
  return xmlnode_record_create_child_filled(internal_class.get(parent), type, start, end, content, arena,
                                            copy_failed, nullptr);
}

namespace {

// Chunks of an arena start with this header; 16 bytes keep what follows
// aligned for any record.
struct alignas(16) internal_chunk {
  internal_chunk* previous;
};
// Chunks grow from the first size to the last, so that a small document
// takes little and a large one few chunks.
constexpr uint32_t internal_first_chunk_size = 4 * 1024;
constexpr uint32_t internal_last_chunk_size = 64 * 1024;

internal_chunk* internal_new_chunk(xmlnode_arena_t* arena, uint32_t bytes) {
  auto* chunk = static_cast<internal_chunk*>(callmem_allocate(1, static_cast<uint32_t>(sizeof(internal_chunk)) + bytes));
  if (chunk == nullptr) return nullptr;
  chunk->previous = static_cast<internal_chunk*>(arena->chunks);
  arena->chunks = chunk;
  return chunk;
}

// The arena's slow path: a new chunk for `bytes` (rounded, checked) that the
// current one cannot give.
[[gnu::noinline]] void* internal_take_new(xmlnode_arena_t* arena, uint32_t bytes) {
  // A large request gets a chunk of its own; the current one stays in use.
  if (bytes > internal_last_chunk_size / 4) {
    internal_chunk* own = internal_new_chunk(arena, bytes);
    return own == nullptr ? nullptr : own + 1;
  }
  uint32_t size = arena->next_size < internal_first_chunk_size ? internal_first_chunk_size : arena->next_size;
  while (size < bytes) size *= 2;
  internal_chunk* chunk = internal_new_chunk(arena, size);
  if (chunk == nullptr) return nullptr;
  arena->cursor = reinterpret_cast<uint8_t*>(chunk + 1);
  arena->left = size;
  arena->next_size = size < internal_last_chunk_size ? size * 2 : size;
  void* taken = arena->cursor;
  arena->cursor += bytes;
  arena->left -= bytes;
  return taken;
}

// A node takes its record and its block from the current chunk without a call.
inline void* internal_take(xmlnode_arena_t* arena, uint32_t bytes) {
  if (arena == nullptr || bytes == 0 || bytes > 0x7FFFFFF0u - sizeof(internal_chunk)) return nullptr;
  bytes = (bytes + 7u) & ~7u;
  if (bytes > arena->left) return internal_take_new(arena, bytes);
  void* taken = arena->cursor;
  arena->cursor += bytes;
  arena->left -= bytes;
  return taken;
}

}  // namespace

void* xmlnode_arena_take(xmlnode_arena_t* arena, uint32_t bytes) { return internal_take(arena, bytes); }

void xmlnode_arena_start(xmlnode_arena_t* arena, void* storage, uint32_t bytes) {
  if (arena == nullptr || storage == nullptr || (reinterpret_cast<uintptr_t>(storage) & 7) != 0) return;
  if (arena->chunks != nullptr || arena->cursor != nullptr) return;
  arena->cursor = static_cast<uint8_t*>(storage);
  arena->left = bytes & ~7u;
}

void xmlnode_arena_release(xmlnode_arena_t* arena) {
  if (arena == nullptr) return;
  auto* chunk = static_cast<internal_chunk*>(arena->chunks);
  while (chunk != nullptr) {
    internal_chunk* previous = chunk->previous;
    callmem_deallocate(chunk);
    chunk = previous;
  }
  *arena = {};
}

int xmlnode_close_element(xmlnode_object_t node, const xmlsource_span_t* name, const xmlsource_pos_t* end) {
  return xmlnode_record_close_element(internal_class.get(node), name, end);
}

int xmlnode_record_close_element(xmlnode_record_t* r, const xmlsource_span_t* name, const xmlsource_pos_t* end) {
  if (r == nullptr || !r->readable || r->type != xmlnode_type_element || name == nullptr || end == nullptr) return 0;
  const xmlsource_span_t own = internal_span(r->name);
  if (own.count != name->count ||
      (own.count != 0 && platform_memcmp(own.items, name->items, own.count * sizeof(uint32_t)) != 0)) {
    return 2;
  }
  r->end = *end;
  return 1;
}

int xmlnode_link_child(xmlnode_object_t parent, xmlnode_object_t child) {
  internal_record* r = internal_class.get(parent);
  if (!internal_is_parent(r) || child == parent || !internal_class.is(child)) return 0;
  if (!internal_reserve_child(r, nullptr)) return 0;
  r->children[r->child_count++] = child;
  return 1;
}

int xmlnode_unlink_last_child(xmlnode_object_t parent, xmlnode_object_t child) {
  internal_record* r = internal_class.get(parent);
  if (r == nullptr || r->child_count == 0 || r->children[r->child_count - 1] != child) return 0;
  --r->child_count;
  return 1;
}

int xmlnode_fill_start(xmlnode_object_t node) {
  internal_record* r = internal_class.get(node);
  if (r == nullptr || !r->initialised || r->filling) return 0;
  r->filling = 1;
  r->readable = 0;
  r->may_own = 1;
  return 1;
}

int xmlnode_fill_stop(xmlnode_object_t node) {
  internal_record* r = internal_filling(node);
  if (r == nullptr) return 0;
  r->filling = 0;
  r->readable = 1;
  return 1;
}

int xmlnode_fill_ref_tag(xmlnode_object_t node, const xmlnode_ref_text_t* ref) {
  internal_record* r = internal_filling(node);
  xmlnode_text_view_t view;
  if (r == nullptr || r->type != xmlnode_type_element || !internal_view_of(ref, &view)) return 0;
  return internal_set_text(&r->name, &view) ? 1 : 0;
}

int xmlnode_fill_ref_comment(xmlnode_object_t node, const xmlnode_ref_text_t* ref) {
  return internal_fill_text_typed(node, xmlnode_type_comment, ref);
}
int xmlnode_fill_ref_text(xmlnode_object_t node, const xmlnode_ref_text_t* ref) {
  return internal_fill_text_typed(node, xmlnode_type_text, ref);
}
int xmlnode_fill_ref_cdata(xmlnode_object_t node, const xmlnode_ref_text_t* ref) {
  return internal_fill_text_typed(node, xmlnode_type_cdata, ref);
}
int xmlnode_fill_ref_pi(xmlnode_object_t node, const xmlnode_ref_text_t* name, const xmlnode_ref_text_t* text) {
  return internal_fill_both(node, xmlnode_type_pi, name, text);
}
int xmlnode_fill_ref_doctype(xmlnode_object_t node, const xmlnode_ref_text_t* name, const xmlnode_ref_text_t* text) {
  return internal_fill_both(node, xmlnode_type_doctype, name, text);
}

int xmlnode_fill_ref_attribute(xmlnode_object_t node, int32_t index, const xmlnode_ref_attribute_t* ref) {
  if (ref == nullptr) return 0;
  int32_t name_length = 0;
  int32_t value_length = 0;
  const uint32_t* name = ustring_get_data(ref->name, &name_length);
  const uint32_t* value = ustring_get_data(ref->value, &value_length);
  if (name == nullptr || value == nullptr) return 0;
  const xmlnode_attribute_view_t view{{name, static_cast<uint32_t>(name_length)},
                                      {value, static_cast<uint32_t>(value_length)},
                                      ref->name_pos,
                                      ref->value_start,
                                      ref->value_end};
  return xmlnode_fill_view_attribute(node, index, &view);
}

int xmlnode_fill_tag_pos_end(xmlnode_object_t node, const xmlsource_pos_t* end) {
  internal_record* r = internal_filling(node);
  if (r == nullptr || r->type != xmlnode_type_element || end == nullptr) return 0;
  r->end = *end;
  return 1;
}

int xmlnode_fill_view_name(xmlnode_object_t node, const xmlnode_text_view_t* view) {
  internal_record* r = internal_filling(node);
  if (r == nullptr || !internal_has_name(r->type) || view == nullptr) return 0;
  return internal_set_text(&r->name, view) ? 1 : 0;
}

int xmlnode_fill_view_text(xmlnode_object_t node, const xmlnode_text_view_t* view) {
  internal_record* r = internal_filling(node);
  if (r == nullptr || !internal_has_text(r->type) || view == nullptr) return 0;
  return internal_set_text(&r->text, view) ? 1 : 0;
}

int xmlnode_fill_view_attribute(xmlnode_object_t node, int32_t index, const xmlnode_attribute_view_t* view) {
  internal_record* r = internal_filling(node);
  if (r == nullptr || view == nullptr || index < 0 || index >= r->attribute_count) return 0;
  return internal_set_attribute(&r->attributes[index], view) ? 1 : 0;
}

int xmlnode_fill_item(xmlnode_object_t node, const xmlnode_text_view_t* name, const xmlnode_text_view_t* text,
                      const xmlnode_attribute_view_t* attributes, int32_t count) {
  internal_record* r = internal_class.get(node);
  if (r == nullptr || !r->initialised || r->filling || count != r->attribute_count) return 0;
  if ((name != nullptr && !internal_has_name(r->type)) || (text != nullptr && !internal_has_text(r->type))) return 0;
  if (count > 0 && attributes == nullptr) return 0;
  // Every copy is made before the node changes.
  internal_text fresh_name{};
  internal_text fresh_text{};
  internal_attribute fresh[xmlnode_max_attributes];
  platform_memset(fresh, 0, sizeof(internal_attribute) * static_cast<size_t>(count));
  bool ok = (name == nullptr || internal_make_text(&fresh_name, name)) &&
            (text == nullptr || internal_make_text(&fresh_text, text));
  for (int32_t i = 0; ok && i < count; ++i) ok = internal_make_attribute(&fresh[i], &attributes[i]);
  if (!ok) {
    fresh_name.chars.release();
    fresh_text.chars.release();
    for (int32_t i = 0; i < count; ++i) {
      fresh[i].name.release();
      fresh[i].value.release();
    }
    return 0;
  }
  r->may_own = 1;
  if (name != nullptr) {
    r->name.chars.release();
    r->name = fresh_name;
  }
  if (text != nullptr) {
    r->text.chars.release();
    r->text = fresh_text;
  }
  for (int32_t i = 0; i < count; ++i) {
    r->attributes[i].name.release();
    r->attributes[i].value.release();
    r->attributes[i] = fresh[i];
  }
  r->filling = 0;
  r->readable = 1;
  return 1;
}

int xmlnode_compare_tagname(xmlnode_object_t node, ustring_object_t string) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || !internal_has_name(r->type)) return 0;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(string, &length);
  const xmlsource_span_t name = internal_span(r->name);
  if (items == nullptr || static_cast<uint32_t>(length) != name.count) return 0;
  return length == 0 || platform_memcmp(items, name.items, name.count * sizeof(uint32_t)) == 0 ? 1 : 0;
}

int32_t xmlnode_explore_get_type(xmlnode_object_t node) {
  const internal_record* r = internal_readable(node);
  return r == nullptr ? 0 : r->type;
}

int xmlnode_explore_get_pos(xmlnode_object_t node, xmlsource_pos_t* start, xmlsource_pos_t* end) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  *start = r->start;
  *end = r->end;
  return 1;
}

int xmlnode_explore_get_tag(xmlnode_object_t node, xmlnode_ref_text_t* ref) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || r->type != xmlnode_type_element) return 0;
  return internal_save_text(r->name, ref);
}

int xmlnode_explore_get_comment(xmlnode_object_t node, xmlnode_ref_text_t* ref) {
  return internal_get_text_typed(node, xmlnode_type_comment, ref);
}
int xmlnode_explore_get_text(xmlnode_object_t node, xmlnode_ref_text_t* ref) {
  return internal_get_text_typed(node, xmlnode_type_text, ref);
}
int xmlnode_explore_get_cdata(xmlnode_object_t node, xmlnode_ref_text_t* ref) {
  return internal_get_text_typed(node, xmlnode_type_cdata, ref);
}
int xmlnode_explore_get_pi(xmlnode_object_t node, xmlnode_ref_text_t* name, xmlnode_ref_text_t* text) {
  return internal_get_both(node, xmlnode_type_pi, name, text);
}
int xmlnode_explore_get_doctype(xmlnode_object_t node, xmlnode_ref_text_t* name, xmlnode_ref_text_t* text) {
  return internal_get_both(node, xmlnode_type_doctype, name, text);
}

int32_t xmlnode_explore_get_attribute_count(xmlnode_object_t node) {
  const internal_record* r = internal_readable(node);
  return r == nullptr ? -1 : r->attribute_count;
}

int xmlnode_explore_get_attribute(xmlnode_object_t node, int32_t index, xmlnode_ref_attribute_t* ref) {
  xmlnode_attribute_view_t view;
  if (ref == nullptr || !xmlnode_explore_view_attribute(node, index, &view)) return 0;
  if (!xmlsource_span_save_to_ustring(view.name, ref->name)) return 0;
  if (!xmlsource_span_save_to_ustring(view.value, ref->value)) return 0;
  ref->name_pos = view.name_pos;
  ref->value_start = view.value_start;
  ref->value_end = view.value_end;
  return 1;
}

int32_t xmlnode_explore_get_child_count(xmlnode_object_t node) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr) return -1;
  return r->type == xmlnode_type_element ? static_cast<int32_t>(r->child_count) : 0;
}

xmlnode_object_t xmlnode_explore_get_child(xmlnode_object_t node, int32_t index) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || r->type != xmlnode_type_element || index < 0 || static_cast<uint32_t>(index) >= r->child_count) {
    return 0;
  }
  return r->children[index];
}

int xmlnode_explore_view_name(xmlnode_object_t node, xmlnode_text_view_t* view) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || !internal_has_name(r->type) || view == nullptr) return 0;
  *view = {internal_span(r->name), r->name.start, r->name.end};
  return 1;
}

int xmlnode_explore_view_text(xmlnode_object_t node, xmlnode_text_view_t* view) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || !internal_has_text(r->type) || view == nullptr) return 0;
  *view = {internal_span(r->text), r->text.start, r->text.end};
  return 1;
}

int xmlnode_explore_view_attribute(xmlnode_object_t node, int32_t index, xmlnode_attribute_view_t* view) {
  const internal_record* r = internal_readable(node);
  if (r == nullptr || view == nullptr || index < 0 || index >= r->attribute_count) return 0;
  const internal_attribute& a = r->attributes[index];
  *view = {a.name.span(), a.value.span(), a.name_pos, a.value_start, a.value_end};
  return 1;
}
