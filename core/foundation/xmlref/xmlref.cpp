#include "xmlref/xmlref.h"

#include "platform/unit.h"
#include "xmlbuffer/xmlbuffer.h"

namespace {

constexpr int32_t internal_predefined_count = 5;

struct internal_entity {
  xmlbuffer<uint32_t> owned;  // the name, "&name;"
  uint32_t point;
};

// The predefined entities are not entered: they are looked up in their
// table first, so that readying a resolver for every parse writes nothing
// for them.
struct internal_record {
  int32_t initialised;
  int32_t capacity;  // of added entities
  int32_t count;     // added entities
  internal_entity entities[xmlref_max_added_entities];
  int32_t reference_line;
  int32_t reference_column;
  xmlbuffer<uint32_t> gathered;  // the entity reference being read
};

struct internal_predefined {
  uint32_t name[6];
  uint32_t length;
  uint32_t point;
};

// Their names as code points, so that entering them takes no heap.
constexpr internal_predefined internal_predefined_entities[internal_predefined_count] = {
    {{'&', 'g', 't', ';'}, 4, 0x3E},
    {{'&', 'a', 'p', 'o', 's', ';'}, 6, 0x27},
    {{'&', 'l', 't', ';'}, 4, 0x3C},
    {{'&', 'a', 'm', 'p', ';'}, 5, 0x26},
    {{'&', 'q', 'u', 'o', 't', ';'}, 6, 0x22},
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// An entity is counted as soon as its name is copied: the blocks to free are
// those of the counted ones. The entities are written before they are read,
// and their buffers are zero once released, so only the fields before them
// need zeroing.
void internal_reset(internal_record* r) {
  for (int32_t i = 0; i < r->count; ++i) r->entities[i].owned.release();
  if (r->gathered.items != nullptr) r->gathered.release();
  r->initialised = r->capacity = r->count = 0;
  r->reference_line = r->reference_column = 0;
}

// Names are a few characters long: compared in place rather than through a
// library call.
bool internal_same(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length) {
  if (a_length != b_length) return false;
  uint32_t k = 0;
  while (k < a_length && a[k] == b[k]) ++k;
  return k == a_length;
}

// The entity called `name`: 0 to 4 a predefined one, from 5 on the added one
// 5 places earlier; -1 for none.
int32_t internal_find(const internal_record* r, const uint32_t* name, uint32_t length) {
  for (int32_t i = 0; i < internal_predefined_count; ++i) {
    const internal_predefined& e = internal_predefined_entities[i];
    if (internal_same(e.name, e.length, name, length)) return i;
  }
  for (int32_t i = 0; i < r->count; ++i) {
    const xmlbuffer<uint32_t>& n = r->entities[i].owned;
    if (internal_same(n.items, n.count, name, length)) return internal_predefined_count + i;
  }
  return -1;
}

// The character entity `found` (see internal_find) stands for.
uint32_t internal_point(const internal_record* r, int32_t found) {
  return found < internal_predefined_count ? internal_predefined_entities[found].point
                                           : r->entities[found - internal_predefined_count].point;
}

bool internal_is_present(const internal_record* r, const uint32_t* name, uint32_t length) {
  return internal_find(r, name, length) >= 0;
}

bool internal_well_formed_name(const uint32_t* name, uint32_t length) {
  if (length < 3 || name[0] != '&' || name[length - 1] != ';') return false;
  if (!xmlsource_is_xml_name_first_char(name[1])) return false;
  for (uint32_t i = 2; i + 1 < length; ++i) {
    if (!xmlsource_is_xml_name_char(name[i])) return false;
  }
  return true;
}

// Enters an entity under a copy of `name`.
bool internal_add(internal_record* r, const uint32_t* name, uint32_t length, uint32_t point) {
  if (!internal_well_formed_name(name, length)) return false;
  if (!ustring_is_unicode_char(point) || xmlsource_is_xml_nonsuitable_char(point)) return false;
  if (internal_is_present(r, name, length)) return false;
  internal_entity& e = r->entities[r->count];
  e.owned.empty();
  if (!e.owned.append(name, length)) return false;
  e.point = point;
  ++r->count;
  return true;
}

// The value of an ASCII digit of the base, -1 for anything else.
constexpr int32_t internal_digit(uint32_t c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (!hexadecimal) return -1;
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  return -1;
}

// Reads one reference: the steps of the resolver once its arguments resolve.
class internal_reader {
 public:
  internal_reader(internal_record* r, xmlsource_record_t* src, xmlerr_object_t err) : r_(r), src_(src), err_(err) {}

  bool run(uint32_t* point, int32_t* kind) {
    if (!r_->initialised) return fail_at(121003, 0, 0);
    if (r_->count != r_->capacity) return fail_at(121005, 0, 0);
    if (src_->end_reached) return fail_at(121001, src_->line, src_->column);
    if (quick(point, kind)) return true;
    if (!take(108008)) return false;
    r_->reference_line = src_->line;
    r_->reference_column = src_->column;
    const uint32_t c = src_->last_character;
    if (c == '#') return character_reference(point, kind);
    if (xmlsource_is_xml_name_first_char(c)) return entity_reference(point, kind);
    return fail_at_reference(108001);
  }

 private:
  // A well-formed reference to an allowed character or a known entity, all
  // ASCII, read in one step straight from the source's characters and taken
  // up to its ";". Anything else is left to the steps below, which place its
  // error: false, with nothing changed.
  bool quick(uint32_t* point, int32_t* kind) {
    const uint32_t* p = src_->characters;
    const uint32_t n = src_->length;
    const uint32_t j = src_->position;  // after the "&"
    if (j == 0 || j >= n || p[j - 1] != '&') return false;
    uint32_t k = j;
    uint32_t value = 0;
    int32_t found = -1;
    if (p[j] == '#') {
      const bool hexadecimal = j + 1 < n && p[j + 1] == 'x';
      k = hexadecimal ? j + 2 : j + 1;
      uint64_t v = 0;
      const uint32_t digits = k;
      for (; k < n && p[k] != ';'; ++k) {
        const int32_t digit = internal_digit(p[k], hexadecimal);
        if (digit < 0) return false;
        v = v * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFu) return false;
      }
      if (k >= n || k == digits || v == 0) return false;
      value = static_cast<uint32_t>(v);
      if (!ustring_is_unicode_char(value) || xmlsource_is_xml_nonsuitable_char(value)) return false;
    } else {
      const auto letter = [](uint32_t c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == ':'; };
      if (!letter(p[j])) return false;
      for (k = j + 1; k < n && p[k] != ';'; ++k) {
        const uint32_t c = p[k];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
      }
      if (k >= n) return false;
      found = internal_find(r_, p + j - 1, k + 2 - j);  // "&" to ";"
      if (found < 0) return false;
    }
    r_->reference_line = src_->line;
    r_->reference_column = src_->column + 1;
    xmlsource_record_take_run(src_, k + 1 - j);
    *point = found < 0 ? value : internal_point(r_, found);
    *kind = found < 0 ? xmlref_kind_character : xmlref_kind_entity;
    return true;
  }

  // Raises `code` and the closing 121004 at the reference; false.
  bool fail_at(int32_t code, int32_t line, int32_t column) {
    xmlerr_raise_error(err_, code, line, column);
    xmlerr_raise_error(err_, 121004, r_->reference_line, r_->reference_column);
    return false;
  }
  bool fail_here(int32_t code) { return fail_at(code, src_->line, src_->column); }
  bool fail_at_reference(int32_t code) { return fail_at(code, r_->reference_line, r_->reference_column); }

  // Takes the next character; at the end of the text raises `code` at the last
  // character.
  bool take(int32_t code) { return xmlsource_record_next(src_) || fail_here(code); }

  bool character_reference(uint32_t* point, int32_t* kind) {
    bool hexadecimal = false;
    uint64_t value = 0;
    for (;;) {
      if (!take(108008)) return false;
      const uint32_t c = src_->last_character;
      if (c == ';') break;
      if (c == 'x') {
        hexadecimal = true;
        continue;
      }
      const int32_t digit = internal_digit(c, hexadecimal);
      if (digit < 0) return fail_here(hexadecimal ? 108006 : 108005);
      value = value * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
      if (value > 0xFFFFFFFFu) return fail_at_reference(108007);
    }
    if (value == 0) return fail_here(108004);
    const auto v = static_cast<uint32_t>(value);
    if (!ustring_is_unicode_char(v)) return fail_at_reference(108009);
    if (xmlsource_is_xml_nonsuitable_char(v)) return fail_at_reference(108010);
    *point = v;
    *kind = xmlref_kind_character;
    return true;
  }

  bool entity_reference(uint32_t* point, int32_t* kind) {
    xmlbuffer<uint32_t>& name = r_->gathered;
    name.empty();
    if (!name.push('&') || !name.push(src_->last_character)) return fail_here(121002);
    for (;;) {
      if (!take(108008)) return false;
      const uint32_t c = src_->last_character;
      if (c != ';' && !xmlsource_is_xml_name_char(c)) return fail_here(108003);
      if (!name.push(c)) return fail_here(121002);
      if (c == ';') break;
    }
    const int32_t i = internal_find(r_, name.items, name.count);
    if (i < 0) return fail_at_reference(108002);
    *point = internal_point(r_, i);
    *kind = xmlref_kind_entity;
    return true;
  }

  internal_record* r_;
  xmlsource_record_t* src_;
  xmlerr_object_t err_;
};

}  // namespace

int xmlref_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlref", 1024); });
}
void xmlref_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlref_unit_is_cruising() { return internal_flag.is_cruising(); }

xmlref_object_t xmlref_object_create() { return internal_class.create(); }

static_assert(sizeof(internal_record) <= xmlref_record_bytes);
static_assert(sizeof(internal_record) <= xmlref_storage_zeroed_bytes && xmlref_storage_zeroed_bytes <= xmlref_record_bytes);
xmlref_object_t xmlref_object_create_in(void* storage) { return internal_class.create_in(storage); }

int xmlref_object_destroy(xmlref_object_t ref) {
  internal_record* r = internal_class.get(ref);
  if (r == nullptr) return 0;
  internal_reset(r);
  return internal_class.destroy(ref);
}

int xmlref_object_is(xmlref_object_t handle) { return internal_class.is(handle); }

int xmlref_clear(xmlref_object_t ref) {
  internal_record* r = internal_class.get(ref);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

namespace {

int internal_init(internal_record* r, int32_t n) {
  if (r == nullptr || n < 0 || n > xmlref_max_added_entities) return 0;
  internal_reset(r);
  r->capacity = n;
  r->initialised = 1;
  return 1;
}

int internal_add_entity(internal_record* r, ustring_object_t name, uint32_t point) {
  if (r == nullptr || !r->initialised || r->count >= r->capacity) return 0;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(name, &length);
  if (items == nullptr) return 0;
  return internal_add(r, items, static_cast<uint32_t>(length), point) ? 1 : 0;
}

int internal_parse_record(internal_record* r, xmlsource_record_t* src, uint32_t* point, int32_t* kind,
                          xmlerr_object_t err) {
  if (r == nullptr || src == nullptr || !src->initialised || point == nullptr || kind == nullptr) return 0;
  return internal_reader(r, src, err).run(point, kind) ? 1 : 0;
}

}  // namespace

int xmlref_init(xmlref_object_t ref, int32_t n) { return internal_init(internal_class.get(ref), n); }

int xmlref_add_entity_reference(xmlref_object_t ref, ustring_object_t name, uint32_t point) {
  return internal_add_entity(internal_class.get(ref), name, point);
}

int xmlref_parse_record(xmlref_object_t ref, xmlsource_record_t* src, uint32_t* point, int32_t* kind,
                        xmlerr_object_t err) {
  return internal_parse_record(internal_class.get(ref), src, point, kind, err);
}

int xmlref_parse(xmlref_object_t ref, xmlsource_object_t src, uint32_t* point, int32_t* kind, xmlerr_object_t err) {
  if (!xmlerr_object_is(err)) return 0;
  return xmlref_parse_record(ref, xmlsource_get_record(src), point, kind, err);
}

int xmlref_storage_init(void* storage, int32_t n) { return internal_init(static_cast<internal_record*>(storage), n); }

int xmlref_storage_add_entity_reference(void* storage, ustring_object_t name, uint32_t point) {
  return internal_add_entity(static_cast<internal_record*>(storage), name, point);
}

int xmlref_storage_parse_record(void* storage, xmlsource_record_t* src, uint32_t* point, int32_t* kind,
                                xmlerr_object_t err) {
  return internal_parse_record(static_cast<internal_record*>(storage), src, point, kind, err);
}

void xmlref_storage_clear(void* storage) {
  if (storage != nullptr) internal_reset(static_cast<internal_record*>(storage));
}
