#include "xmlmarkup/xmlmarkup.h"

#include <cstddef>

#include "platform/unit.h"
#include "xmlbuffer/xmlbuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A text of the last item. While it reads exactly as the source's characters
// it is a view of them and costs no copy; from the first character that
// differs (a resolved reference, a normalised line end or space, a space left
// out) on, it is a copy, whose array is kept from item to item.
struct internal_text {
  const uint32_t* items;  // the view, or copy.items
  uint32_t count;
  uint32_t copied;
  xmlbuffer<uint32_t> copy;

  void empty() {
    items = nullptr;
    count = 0;
    copied = 0;
    copy.empty();
  }
  void release() {
    copy.release();
    items = nullptr;
    count = 0;
    copied = 0;
  }
  // Appends the `n` characters at `source`, a run of the source's own. false
  // (text unchanged) when the heap refuses.
  bool append_source(const uint32_t* source, uint32_t n) {
    if (!copied) {
      if (count == 0) {
        items = source;
        count = n;
        return true;
      }
      if (source == items + count) {
        count += n;
        return true;
      }
      if (!to_copy()) return false;
    }
    if (!copy.append(source, n)) return false;
    items = copy.items;
    count = copy.count;
    return true;
  }
  // Appends `c`, which the source holds at `source` when the text still reads
  // as written there. false (text unchanged) when the heap refuses.
  bool push(uint32_t c, const uint32_t* source) {
    if (!copied && source != nullptr && *source == c && (count == 0 || source == items + count)) {
      if (count == 0) items = source;
      ++count;
      return true;
    }
    if (!copied && !to_copy()) return false;
    if (!copy.push(c)) return false;
    items = copy.items;
    count = copy.count;
    return true;
  }

 private:
  bool to_copy() {
    copy.empty();
    if (count > 0 && !copy.append(items, count)) return false;
    copied = 1;
    items = copy.items;
    count = copy.count;
    return true;
  }
};

struct internal_attribute {
  internal_text name;
  internal_text value;
  xmlsource_pos_t name_pos;
  xmlsource_pos_t value_start;  // opening quote
  xmlsource_pos_t value_end;    // closing quote
  uint32_t name_key;            // internal_name_key of the name, set once it is read
};

// Declarations have at most three attributes; the reader keeps the position
// of each of their value characters to place an encoding error exactly.
constexpr int32_t internal_max_decl_attributes = 3;

// Attributes a reader holds in its record; a tag with more moves them all to
// a table on the heap, kept until the reader is cleared.
constexpr int32_t internal_local_attributes = 8;

struct internal_table {
  internal_attribute attributes[xmlmarkup_max_attributes];
  xmlsource_attribute_view_t views[xmlmarkup_max_attributes];
};

struct internal_record {
  int32_t initialised;
  xmlsource_object_t source;
  xmlref_object_t resolver;
  // A reader without a handle reads these records instead.
  xmlsource_record_t* source_record;
  void* resolver_storage;
  int32_t options;
  int32_t primed;  // the first character was read
  uint32_t current;
  xmlsource_pos_t pos;  // of the current character
  int32_t kind;
  xmlsource_pos_t item_start;
  xmlsource_pos_t item_end;
  internal_text name;
  xmlsource_pos_t name_start;
  xmlsource_pos_t name_end;
  internal_text field;
  xmlsource_pos_t field_start;
  xmlsource_pos_t field_end;
  int32_t referenced;  // the text item held a reference
  int32_t blank;       // the field is known to be white space alone
  int32_t attribute_count;
  int32_t attributes_used;  // attributes[0..attributes_used) may hold buffers
  // The attributes and their views: the record's own few, or the table once a
  // tag has more. The record is zeroed for every new reader, so it keeps
  // room for the common tag only, not for the largest.
  internal_attribute* attributes;
  xmlsource_attribute_view_t* views;  // of the attributes read so far
  internal_table* table;
  internal_attribute local_attributes[internal_local_attributes];
  xmlbuffer<xmlsource_pos_t> decl_positions[internal_max_decl_attributes];
  xmlsource_attribute_view_t local_views[internal_local_attributes];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Frees the array of `b` where it has one: a buffer without one is zero.
template <class T>
void internal_release(xmlbuffer<T>& b) {
  if (b.items != nullptr) b.release();
}

void internal_reset(internal_record* r) {
  // Only a started reader holds anything: a new or reset one is all zero but
  // for where its attributes go (a parse resets its reader when it ends, and
  // its owner's clear would reset it once more).
  if (!r->initialised) {
    r->attributes = r->local_attributes;
    r->views = r->local_views;
    return;
  }
  // The copies' arrays, the declarations' positions and the table are all a
  // reader holds on the heap, and most readers hold none of them: each is
  // freed where there is one.
  internal_release(r->name.copy);
  internal_release(r->field.copy);
  for (int32_t i = 0; i < r->attributes_used; ++i) {
    internal_release(r->attributes[i].name.copy);
    internal_release(r->attributes[i].value.copy);
  }
  for (auto& p : r->decl_positions) internal_release(p);
  if (r->table != nullptr) callmem_deallocate(r->table);
  // The attributes' texts and positions and the views are written before
  // they are read, and the buffers are zero once released: only the fields
  // before them need zeroing.
  platform_memset(r, 0, offsetof(internal_record, local_attributes));
  r->attributes = r->local_attributes;
  r->views = r->local_views;
}

// Makes room for attribute `index`: past the record's own, the table takes
// them all. false when the heap refuses.
bool internal_room_for(internal_record* r, int32_t index) {
  if (index < internal_local_attributes || r->table != nullptr) return true;
  auto* table = static_cast<internal_table*>(callmem_allocate(1, sizeof(internal_table)));
  if (table == nullptr) return false;
  platform_memset(table->attributes, 0, sizeof table->attributes);
  platform_memcpy(table->attributes, r->local_attributes, sizeof r->local_attributes);
  platform_memcpy(table->views, r->local_views, sizeof r->local_views);
  platform_memset(r->local_attributes, 0, sizeof r->local_attributes);
  r->table = table;
  r->attributes = table->attributes;
  r->views = table->views;
  return true;
}

inline bool internal_is_space(uint32_t c) { return c == 0x20 || c == 0x0A || c == 0x09 || c == 0x0D; }

bool internal_same(const internal_text& t, const char* ascii) {
  uint32_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i >= t.count || t.items[i] != static_cast<uint8_t>(ascii[i])) return false;
  }
  return i == t.count;
}

uint32_t internal_ascii_lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

bool internal_same_lcase(const internal_text& t, const char* ascii) {
  uint32_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i >= t.count || internal_ascii_lower(t.items[i]) != internal_ascii_lower(static_cast<uint8_t>(ascii[i]))) {
      return false;
    }
  }
  return i == t.count;
}

// Names are short: compared in place rather than through a library call.
// A key of a name, so that an element's attribute names are compared in full
// only when their keys agree: length and end characters, taken without a
// second walk over the name, tell apart nearly all names of one tag.
uint32_t internal_name_key(const internal_text& t) {
  if (t.count == 0) return 0;
  return (t.count * 2654435761u) ^ t.items[0] ^ (t.items[t.count - 1] << 11);
}

bool internal_same_text(const internal_text& a, const internal_text& b) {
  if (a.count != b.count) return false;
  for (uint32_t i = 0; i < a.count; ++i) {
    if (a.items[i] != b.items[i]) return false;
  }
  return true;
}

// The encoding names a declaration may carry for each expected encoding.
struct internal_encoding_names {
  const char* names[3];
};
constexpr internal_encoding_names internal_encodings[] = {
    {{"US-ASCII", nullptr, nullptr}},
    {{"UTF-8", nullptr, nullptr}},
    {{"UTF-16", "UTF-16LE", "UTF-16BE"}},
};

// ASCII characters that a context stores unchanged and without a check, so
// that a run of them is taken in one step: printable characters but those
// that end or change the run, and the space and TAB where they are kept as
// they are. Line feeds and carriage returns are never plain.
constexpr uint8_t internal_plain_text = 1;     // printable but "<", "&"
constexpr uint8_t internal_plain_value = 2;    // printable but "<", "&" and the quotes
constexpr uint8_t internal_plain_comment = 4;  // printable but "-"
constexpr uint8_t internal_plain_name = 8;     // ASCII name characters
constexpr uint8_t internal_plain_space = 16;   // the space
constexpr uint8_t internal_plain_tab = 32;     // TAB
constexpr uint8_t internal_plain_name_first = 64;  // ASCII name-first characters

struct internal_plain_table {
  uint8_t bits[128];
};

constexpr internal_plain_table internal_make_plain_table() {
  internal_plain_table t{};
  for (uint32_t c = 0x21; c < 0x7F; ++c) {
    uint8_t b = 0;
    if (c != '<' && c != '&') b |= internal_plain_text;
    if (c != '<' && c != '&' && c != '"' && c != '\'') b |= internal_plain_value;
    if (c != '-') b |= internal_plain_comment;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
        c == '-' || c == '.') {
      b |= internal_plain_name;
      if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) b |= internal_plain_name_first;
    }
    t.bits[c] = b;
  }
  t.bits[0x20] = internal_plain_space;
  t.bits[0x09] = internal_plain_tab;
  return t;
}

constexpr internal_plain_table internal_plain = internal_make_plain_table();

// Length of the plain run at `p` (at most `n` characters) for `mask`. Four
// characters at a time are taken while all are printable ASCII other than
// what ends or changes the run in the mask's context; the table decides the
// rest one by one.
template <uint32_t Scalar>
[[gnu::always_inline]] inline uint32_t internal_plain_run_inline(const uint32_t* p, uint32_t n, uint8_t mask) {
  const auto plain = [mask](uint32_t c) { return c < 0x80 && (internal_plain.bits[c] & mask) != 0; };
  // Names and most values end within a few characters: those are looked up
  // one by one before any vector is set up (`Scalar` of them).
  uint32_t j = 0;
  const uint32_t head = n < Scalar ? n : Scalar;
  for (; j < head; ++j) {
    if (!plain(p[j])) return j;
  }
#if defined(__SSE2__)
  if (j < n && (mask & (internal_plain_text | internal_plain_value | internal_plain_comment)) != 0) {
    // Eight at a time as 16-bit lanes (signed saturation leaves every code
    // point past U+7FFF at 0x7FFF, which is not kept), then four.
    const int16_t first = (mask & internal_plain_space) != 0 ? 0x1F : 0x20;  // first kept, less one
    // The characters each context stops at, repeated to fill two slots.
    const bool value = (mask & internal_plain_value) != 0;
    const bool comment = (mask & internal_plain_comment) != 0;
    const int16_t stop[4] = {comment ? '-' : '<', comment ? '-' : '&', value ? '"' : comment ? '-' : '<',
                             value ? '\'' : comment ? '-' : '&'};
    const __m128i low8 = _mm_set1_epi16(first);
    const __m128i high8 = _mm_set1_epi16(0x7F);  // last kept, plus one
    const __m128i t0 = _mm_set1_epi16(stop[0]);
    const __m128i t1 = _mm_set1_epi16(stop[1]);
    const __m128i t2 = _mm_set1_epi16(stop[2]);
    const __m128i t3 = _mm_set1_epi16(stop[3]);
    // One bit pair per kept character of the eight in `v`.
    const auto kept_of = [&](__m128i v) {
      const __m128i kept = _mm_and_si128(_mm_cmpgt_epi16(v, low8), _mm_cmpgt_epi16(high8, v));
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, t0), _mm_cmpeq_epi16(v, t1)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, t2), _mm_cmpeq_epi16(v, t3)));
      return _mm_movemask_epi8(_mm_andnot_si128(stops, kept));
    };
    for (;;) {
      bool stopped = false;
      while (!stopped && j + 8 <= n) {
        const int plain8 = kept_of(_mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 4))));
        if (plain8 != 0xFFFF) {
          // Straight to the first character the vector did not keep.
          j += static_cast<uint32_t>(__builtin_ctz(~plain8 & 0xFFFF)) / 2;
          stopped = true;
        } else {
          j += 8;
        }
      }
      if (!stopped && j + 4 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        const int plain4 = kept_of(_mm_packs_epi32(v, v)) & 0xFF;
        if (plain4 != 0xFF) {
          j += static_cast<uint32_t>(__builtin_ctz(~plain4 & 0xFF)) / 2;
        } else {
          j += 4;
        }
      }
      if (j < n && plain(p[j])) {
        ++j;
        continue;
      }
      return j;
    }
  }
#endif
  while (j < n && plain(p[j])) ++j;
  return j;
}

uint32_t internal_plain_run(const uint32_t* p, uint32_t n, uint8_t mask) {
  return internal_plain_run_inline<8>(p, n, mask);
}

// The index of the first character from `from` on that is no ASCII name
// character, at most `n`: names are read straight from the source's
// characters this way, most of them too short for a vector. With `stop` the
// document's last character is known to be none, so that it ends every run
// without a bound check per character.
inline uint32_t internal_name_end(const uint32_t* p, uint32_t from, uint32_t n, bool stop) {
  uint32_t k = from;
  if (stop) {
    while (p[k] < 0x80 && (internal_plain.bits[p[k]] & internal_plain_name) != 0) ++k;
    return k;
  }
  while (k < n && p[k] < 0x80 && (internal_plain.bits[p[k]] & internal_plain_name) != 0) ++k;
  return k;
}

// Whether the last of the `n` characters at `p` is no ASCII name character:
// see internal_name_end.
inline bool internal_names_stop(const uint32_t* p, uint32_t n) {
  return n > 0 && (p[n - 1] >= 0x80 || (internal_plain.bits[p[n - 1]] & internal_plain_name) == 0);
}

// The name classes with the ASCII ones looked up here.
inline bool internal_name_first(uint32_t c) {
  if (c < 0x80) return (internal_plain.bits[c] & internal_plain_name_first) != 0;
  return xmlsource_is_xml_name_first_char(c) != 0;
}
inline bool internal_name_char(uint32_t c) {
  if (c < 0x80) return (internal_plain.bits[c] & internal_plain_name) != 0;
  return xmlsource_is_xml_name_char(c) != 0;
}

xmlsource_span_t internal_trimmed(const internal_text& t, bool trim) {
  uint32_t first = 0;
  uint32_t last = t.count;
  if (trim) {
    while (first < last && t.items[first] == ' ') ++first;
    while (last > first && t.items[last - 1] == ' ') --last;
  }
  return {t.items == nullptr ? nullptr : t.items + first, last - first};
}

// Most attributes in one step, straight from the source's characters: an
// ASCII name from index `first` (in column `column` of `line`), "=" right
// after it and a value of plain characters (spaces among them unless
// `collapse`) in its quotes, all on one line, the name not used before in the
// tag (`stop` as for internal_name_end). Taken as attribute `index`, for
// which there is room, and counted: the index of the closing quote. Anything
// else, a repeated name included (the careful path places its error), is
// left to the careful path: 0, with nothing changed.
[[gnu::always_inline]] inline uint32_t internal_quick_attribute(internal_record* r, const uint32_t* p,
                                                                uint32_t length, uint32_t first, int32_t line,
                                                                int32_t column, int32_t index, bool collapse,
                                                                bool stop) {
  const uint32_t c = p[first];
  if (c >= 0x80 || (internal_plain.bits[c] & internal_plain_name_first) == 0) return 0;
  const uint32_t k = internal_name_end(p, first + 1, length, stop);
  if (k + 1 >= length || p[k] != '=' || (p[k + 1] != '"' && p[k + 1] != '\'')) return 0;
  const uint32_t quote = p[k + 1];
  const uint32_t value = k + 2;
  const uint32_t close =
      value + internal_plain_run(p + value, length - value,
                                 collapse ? internal_plain_value : internal_plain_value | internal_plain_space);
  if (close >= length || p[close] != quote) return 0;
  const internal_text name{p + first, k - first, 0, {}};
  const uint32_t key = internal_name_key(name);
  for (int32_t i = 0; i < index; ++i) {
    const internal_attribute& earlier = r->attributes[i];
    if (earlier.name_key == key && internal_same_text(earlier.name, name)) return 0;
  }
  // The texts are views: their copies' arrays stay for a careful read.
  internal_attribute& a = r->attributes[index];
  a.name.items = name.items;
  a.name.count = name.count;
  a.name.copied = 0;
  a.value.items = close > value ? p + value : nullptr;
  a.value.count = close - value;
  a.value.copied = 0;
  a.name_key = key;
  a.name_pos = {line, column};
  a.value_start = {line, column + static_cast<int32_t>(k + 1 - first)};
  a.value_end = {line, column + static_cast<int32_t>(close - first)};
  // The value holds no space to trim: its run ends at the first one when
  // values are collapsed.
  r->views[index] = {{a.name.items, a.name.count}, {a.value.items, a.value.count}, a.name_pos, a.value_start,
                     a.value_end};
  ++r->attribute_count;
  if (index >= r->attributes_used) r->attributes_used = index + 1;
  return close;
}

// Reads one item. Every failing step raises its code and returns false; the
// caller then raises the closing 122005.
class internal_reader {
 public:
  internal_reader(internal_record* r, xmlsource_record_t* s, xmlerr_object_t err) : r_(r), s_(s), err_(err) {}

  bool item() {
    r_->item_start = r_->pos;
    return r_->current == '<' ? markup() : text();
  }

  bool fail(int32_t code) { return fail_at(code, r_->pos); }

 private:
  bool fail_at(int32_t code, xmlsource_pos_t at) {
    xmlerr_raise_error(err_, code, at.line, at.column);
    return false;
  }

  // Reads the next character into the look-ahead; false at the end of the text.
  bool advance() {
    if (!xmlsource_record_next(s_)) return false;
    r_->current = s_->last_character;
    r_->pos = {s_->line, s_->column};
    return true;
  }
  // As advance; the end of the text raises `code` at the last character.
  bool take(int32_t code) { return advance() || fail_at(code, {s_->line, s_->column}); }

  // Takes and stores the run of characters after the current one that `mask`
  // names plain, and makes the last of them current.
  bool run(internal_text& t, uint8_t mask) {
    const uint32_t n = internal_plain_run(s_->characters + s_->position, s_->length - s_->position, mask);
    if (n == 0) return true;
    xmlsource_record_take_run(s_, n);
    const uint32_t* first = s_->characters + (s_->position - n);
    r_->current = s_->last_character;
    r_->pos = {s_->line, s_->column};
    if (t.append_source(first, n)) return true;
    // One by one, to name the character the heap refused.
    const int32_t column = s_->column - static_cast<int32_t>(n) + 1;
    for (uint32_t i = 0; i < n; ++i) {
      if (!t.push(first[i], first + i)) return fail_at(122002, {s_->line, column + static_cast<int32_t>(i)});
    }
    return true;
  }

  // The storing check, then the append.
  bool store(internal_text& t, uint32_t c, xmlsource_pos_t at) {
    if (c < 0x20 || c > 0x7E) {
      if (!ustring_is_unicode_char(c)) return fail_at(110001, at);
      // Nothing below U+007F is refused as unsuitable: TAB, LF and CR pass.
      if (c > 0x7E && xmlsource_is_xml_nonsuitable_char(c)) return fail_at(110002, at);
    }
    // The source's latest character: where `c` came from, unless a reference
    // or a normalisation made it (the text then checks and copies).
    const uint32_t* source = s_->position > 0 ? s_->characters + (s_->position - 1) : nullptr;
    return t.push(c, source) || fail_at(122002, at);
  }

  // Resolves the reference whose "&" is the current character.
  bool reference(uint32_t* c) {
    int32_t kind = 0;
    if (r_->resolver_storage != nullptr) {
      return xmlref_storage_parse_record(r_->resolver_storage, s_, c, &kind, err_) != 0;
    }
    return xmlref_parse_record(r_->resolver, s_, c, &kind, err_) != 0;
  }

  // White space alone between two tags, taken in one step as a view of the
  // source: false, with nothing changed, for anything else (a CR to
  // normalise, other characters, a reference) left to the careful loop.
  bool blank_text() {
    const uint32_t* p = s_->characters;
    const uint32_t length = s_->length;
    const uint32_t first = s_->position - 1;  // the current character
    if (s_->position == 0 || p[first] != r_->current) return false;
    uint32_t k = s_->position;
    while (k < length && (p[k] == ' ' || p[k] == '\n' || p[k] == '\t')) ++k;
    if (k < length && p[k] != '<') return false;
    internal_text& field = r_->field;
    field.items = p + first;
    field.count = k - first;
    xmlsource_record_take_lines(s_, k - s_->position);
    r_->field_end = r_->item_end = {s_->line, s_->column};
    r_->kind = xmlmarkup_kind_text;
    r_->blank = 1;
    r_->current = s_->last_character;
    r_->pos = r_->field_end;
    advance();  // to the "<"; at the end of the document this only sets the end flag
    return true;
  }

  // The run of `plain` characters from the current one on, taken in one step
  // as a view of the source with its last character made current, as the
  // careful loop would take it: false, with nothing changed, when the current
  // character is not one of them or does not stand in the source as read.
  bool plain_prefix(uint8_t plain) {
    const uint32_t* p = s_->characters;
    const uint32_t c = r_->current;
    if (s_->position == 0 || c >= 0x80 || (internal_plain.bits[c] & plain) == 0 || p[s_->position - 1] != c) {
      return false;
    }
    take_prefix(internal_plain_run(p + s_->position, s_->length - s_->position, plain));
    return true;
  }
  // Makes the current character and the `n` after it, a plain run standing
  // in the source as read, the text's view, the last of them current.
  void take_prefix(uint32_t n) {
    r_->field.items = s_->characters + (s_->position - 1);
    r_->field.count = n + 1;
    if (n > 0) {
      xmlsource_record_take_run(s_, n);
      r_->current = s_->last_character;
      r_->pos = {s_->line, s_->column};
    }
  }

  bool text() {
    r_->field_start = r_->pos;
    const bool collapse = (r_->options & xmlmarkup_option_collapse_text) != 0;
    const uint32_t c0 = r_->current;
    if (!collapse && (c0 == ' ' || c0 == '\n' || c0 == '\t') && blank_text()) return true;
    const uint8_t plain = collapse ? internal_plain_text
                                   : internal_plain_text | internal_plain_space | internal_plain_tab;
    if (!collapse && plain_prefix(plain)) return text_after_prefix();
    return text_rest(r_->pos, true);
  }

 public:
  // A text whose plain prefix, the current character and the `n` after it,
  // was found by the quick reader: taken, then read on as text() would.
  bool text_after_run(uint32_t n) {
    r_->field_start = r_->pos;
    take_prefix(n);
    return text_after_prefix();
  }
  // The attributes and the end of a start or empty-element tag whose name
  // was read, from the character after the name.
  bool start_tag_rest() { return !internal_is_space(r_->current) ? tag_end() : attributes(true); }
  // The attributes of a start or empty-element tag and its end, from the
  // current character, taken already: white space, or what ends the last
  // attribute; `separated` when there was white space since that.
  bool attributes(bool separated) {
    const bool collapse = (r_->options & xmlmarkup_option_collapse_value) != 0;
    bool ahead = false;  // the character after the last attribute is current already
    for (;;) {
      if (!ahead && !take(107002)) return false;
      ahead = false;
      const uint32_t c = r_->current;
      if (internal_is_space(c)) {
        separated = true;
        continue;
      }
      if (c == '/' || c == '>') break;
      if (!separated) return fail(109008);
      bool spaced = false;
      // Where there is room already, the attribute is tried straight away;
      // the unusual ones are read in full.
      const int32_t index = r_->attribute_count;
      const bool room = index < xmlmarkup_max_attributes && (index < internal_local_attributes || r_->table != nullptr);
      if (!(room && quick_attribute(index, collapse, &spaced, &ahead)) &&
          !attribute(false, collapse, &spaced, &ahead)) {
        return false;
      }
      separated = spaced;
    }
    return tag_end();
  }

 private:
  bool tag_end() {
    int32_t kind = xmlmarkup_kind_start_tag;
    if (r_->current == '/') {
      kind = xmlmarkup_kind_empty_tag;
      if (!take(107002)) return false;
    }
    return finish(kind);
  }

  bool text_after_prefix() {
    const xmlsource_pos_t last = r_->pos;
    return text_rest(last, advance());
  }

  // The text from the current character on (`more`; else the end of the
  // document was reached), its last character so far at `last`.
  bool text_rest(xmlsource_pos_t last, bool more) {
    const bool collapse = (r_->options & xmlmarkup_option_collapse_text) != 0;
    const uint8_t plain = collapse ? internal_plain_text
                                   : internal_plain_text | internal_plain_space | internal_plain_tab;
    internal_text& field = r_->field;
    for (; more; more = advance()) {
      const xmlsource_pos_t at = r_->pos;
      uint32_t c = r_->current;
      if (c == '<') break;
      if (c == '&') {
        if (!reference(&c)) return false;
        r_->referenced = 1;
      }
      if (collapse && internal_is_space(c)) {
        if (field.count == 0 || field.items[field.count - 1] != ' ') {
          if (!store(field, ' ', at)) return false;
        }
      } else if (!store(field, c, at)) {
        return false;
      }
      if (!run(field, plain)) return false;
      last = r_->pos;
    }
    r_->field_end = last;
    r_->item_end = last;
    r_->kind = xmlmarkup_kind_text;
    return true;
  }

  bool markup() {
    if (!take(107002)) return false;
    if (internal_is_space(r_->current)) return fail(107001);
    switch (r_->current) {
      case '!':
        if (!take(107002)) return false;
        if (internal_is_space(r_->current)) return fail(104002);
        if (r_->current == '-') return comment();
        if (r_->current == '[') return cdata();
        if (r_->current == 'D') return doctype();
        return fail(104001);
      case '?':
        if (!take(107002)) return false;
        if (internal_is_space(r_->current)) return fail(102001);
        if (!name()) return false;
        return internal_same(r_->name, "xml") ? declaration() : processing_instruction();
      case '/':
        return end_tag();
      default:
        return start_tag();
    }
  }

  // Reads a name from the current character up to white space, "/", ">" or "?".
  bool name() {
    if (!internal_name_first(r_->current)) return fail(107005);
    r_->name.empty();
    r_->name_start = r_->pos;
    if (quick_name()) {
      // What follows is no name character: it ends the name or is refused.
      r_->name_end = r_->pos;
      if (!take(107002)) return false;
      const uint32_t e = r_->current;
      if (internal_is_space(e) || e == '/' || e == '>' || e == '?') return true;
      return fail(107003);
    }
    if (!store(r_->name, r_->current, r_->pos)) return false;
    for (;;) {
      if (!run(r_->name, internal_plain_name)) return false;
      r_->name_end = r_->pos;
      if (!take(107002)) return false;
      const uint32_t c = r_->current;
      if (internal_name_char(c)) {
        if (!store(r_->name, c, r_->pos)) return false;
        continue;
      }
      if (internal_is_space(c) || c == '/' || c == '>' || c == '?') return true;
      return fail(107003);
    }
  }

  // An ASCII name whose first character is the current one, straight from
  // the source's characters and followed by an ASCII character: taken in one
  // step, its last character made current. false, with nothing changed, for
  // anything else.
  bool quick_name() {
    const uint32_t* p = s_->characters;
    const uint32_t length = s_->length;
    const uint32_t c = r_->current;
    if (s_->position == 0 || c >= 0x80 || p[s_->position - 1] != c) return false;
    const uint32_t k = internal_name_end(p, s_->position, length, false);
    if (k >= length || p[k] >= 0x80) return false;
    r_->name.items = p + (s_->position - 1);
    r_->name.count = k - s_->position + 1;
    xmlsource_record_take_run(s_, k - s_->position);
    r_->current = s_->last_character;
    r_->pos = {s_->line, s_->column};
    return true;
  }

  // Element names beginning with x, m, l in any case are reserved.
  bool element_name() {
    if (!name()) return false;
    const internal_text& n = r_->name;
    if (n.count >= 3 && internal_ascii_lower(n.items[0]) == 'x' && internal_ascii_lower(n.items[1]) == 'm' &&
        internal_ascii_lower(n.items[2]) == 'l') {
      return fail_at(107006, r_->name_start);
    }
    return true;
  }

  bool finish(int32_t kind) {
    if (r_->current != '>') return fail(107004);
    r_->item_end = r_->pos;
    r_->kind = kind;
    advance();  // at the end of the document this only sets the source's end flag
    return true;
  }

  bool end_tag() {
    if (!take(107002) || !element_name()) return false;
    while (internal_is_space(r_->current)) {
      if (!take(107002)) return false;
    }
    return finish(xmlmarkup_kind_end_tag);
  }

  bool start_tag() { return element_name() && start_tag_rest(); }

  // internal_quick_attribute from the current character, which stands in the
  // source as read. The spaces and TABs after it go too, and the character
  // after them unless it is a line end: *spaced and *ahead tell. false, with
  // nothing changed, when it is not taken.
  bool quick_attribute(int32_t index, bool collapse, bool* spaced, bool* ahead) {
    const uint32_t* p = s_->characters;
    const uint32_t length = s_->length;
    if (s_->position == 0 || p[s_->position - 1] != r_->current) return false;
    const uint32_t close =
        internal_quick_attribute(r_, p, length, s_->position - 1, r_->pos.line, r_->pos.column, index, collapse, false);
    if (close == 0) return false;
    uint32_t after = close + 1;
    while (after < length && (p[after] == ' ' || p[after] == '\t')) ++after;
    *spaced = after > close + 1;
    *ahead = after < length && p[after] != 0x0A && p[after] != 0x0D;
    xmlsource_record_take_run(s_, after + (*ahead ? 1 : 0) - s_->position);
    r_->current = s_->last_character;
    r_->pos = {s_->line, s_->column};
    return true;
  }

  // Counts a finished attribute and writes its view, which stays as it is
  // until the next item: the item hands out the views as they are.
  void complete(const internal_attribute& a, int32_t index) {
    const bool trim = (r_->options & xmlmarkup_option_collapse_value) != 0;
    r_->views[index] = {internal_trimmed(a.name, false), internal_trimmed(a.value, trim), a.name_pos, a.value_start,
                        a.value_end};
    ++r_->attribute_count;
  }

  // Reads one attribute from its first name character to its closing quote,
  // or further in a tag (spaced and ahead given): see quick_attribute.
  bool attribute(bool declaration, bool collapse, bool* spaced = nullptr, bool* ahead = nullptr) {
    if (r_->attribute_count >= xmlmarkup_max_attributes) return fail(109009);
    const int32_t index = r_->attribute_count;
    if (!internal_room_for(r_, index)) return fail(122002);
    if (index >= r_->attributes_used) r_->attributes_used = index + 1;
    internal_attribute& a = r_->attributes[index];
    if (!declaration && quick_attribute(index, collapse, spaced, ahead)) return true;
    a.name.empty();
    a.value.empty();
    xmlbuffer<xmlsource_pos_t>* positions = declaration ? &r_->decl_positions[index] : nullptr;
    if (positions != nullptr) positions->empty();
    const uint8_t plain = collapse ? internal_plain_value : internal_plain_value | internal_plain_space;

    if (!internal_name_first(r_->current)) return fail(109001);
    a.name_pos = r_->pos;
    if (!store(a.name, r_->current, r_->pos)) return false;
    for (;;) {
      if (!run(a.name, internal_plain_name)) return false;
      if (!take(109010)) return false;
      const uint32_t c = r_->current;
      if (internal_is_space(c) || c == '=') break;
      if (!internal_name_char(c)) return fail(109002);
      if (!store(a.name, c, r_->pos)) return false;
    }
    while (internal_is_space(r_->current)) {
      if (!take(107002)) return false;
    }
    if (r_->current != '=') return fail(109004);
    a.name_key = internal_name_key(a.name);
    for (int32_t i = 0; i < index; ++i) {
      const internal_attribute& earlier = r_->attributes[i];
      if (earlier.name_key == a.name_key && internal_same_text(earlier.name, a.name)) {
        return fail_at(109003, a.name_pos);
      }
    }
    do {
      if (!take(107002)) return false;
    } while (internal_is_space(r_->current));
    const uint32_t quote = r_->current;
    if (quote != '"' && quote != '\'') return fail(109005);
    a.value_start = r_->pos;
    for (;;) {
      if (!declaration && !run(a.value, plain)) return false;
      if (!advance()) {
        return fail_at(s_->last_character == '>' ? 109006 : 109011, {s_->line, s_->column});
      }
      const xmlsource_pos_t at = r_->pos;
      uint32_t c = r_->current;
      if (c == quote) break;
      if (c == '<') return fail(109007);
      if (c == '&' && !declaration && !reference(&c)) return false;
      if (internal_is_space(c)) {
        c = ' ';
        if (collapse && a.value.count > 0 && a.value.items[a.value.count - 1] == ' ') continue;
      }
      if (!store(a.value, c, at)) return false;
      if (positions != nullptr && !positions->push(at)) return fail_at(122002, at);
    }
    a.value_end = r_->pos;
    complete(a, index);
    return true;
  }

  // Position of an attribute value's first character (its closing quote when
  // the value is empty).
  xmlsource_pos_t value_first(int32_t index) const {
    const auto& p = r_->decl_positions[index];
    return p.count > 0 ? p.items[0] : r_->attributes[index].value_end;
  }

  bool declaration() {
    if (!internal_is_space(r_->current)) return fail(103001);
    bool separated = true;
    for (;;) {
      if (!take(103013)) return false;
      const uint32_t c = r_->current;
      if (internal_is_space(c)) {
        separated = true;
        continue;
      }
      if (c == '?') break;
      if (c == '>') return fail(103012);
      if (!separated) return fail(109008);
      if (r_->attribute_count >= internal_max_decl_attributes) return fail(103002);
      if (!attribute(true, false)) return false;
      separated = false;
    }
    const int32_t count = r_->attribute_count;
    const internal_attribute* a = r_->attributes;
    if (count == 0) return fail(103002);
    if (!internal_same(a[0].name, "version")) return fail_at(103003, a[0].name_pos);
    if (!internal_same(a[0].value, "1.0")) return fail_at(103004, value_first(0));
    int32_t i = 1;
    if (i < count && internal_same(a[i].name, "encoding")) {
      if (!encoding(i)) return false;
      ++i;
    }
    if (i < count && internal_same(a[i].name, "standalone")) {
      if (!internal_same(a[i].value, "yes") && !internal_same(a[i].value, "no")) {
        return fail_at(103010, value_first(i));
      }
      ++i;
    }
    if (i < count) return fail_at(103005, a[i].name_pos);
    if (!take(103013)) return false;
    if (r_->current != '>') return fail(103011);
    return finish(xmlmarkup_kind_xmldecl);
  }

  bool encoding(int32_t index) {
    const internal_attribute& a = r_->attributes[index];
    const auto& positions = r_->decl_positions[index];
    if (a.value.count == 0) return fail_at(103006, a.value_start);
    if (!xmlsource_is_xml_encoding_first_char(a.value.items[0])) return fail_at(103007, positions.items[0]);
    for (uint32_t k = 1; k < a.value.count; ++k) {
      if (!xmlsource_is_xml_encoding_char(a.value.items[k])) return fail_at(103008, positions.items[k]);
    }
    const int32_t expected = s_->encoding;
    if (expected >= xmlsource_encoding_us_ascii && expected <= xmlsource_encoding_utf16) {
      for (const char* n : internal_encodings[expected - 1].names) {
        if (n != nullptr && internal_same_lcase(a.value, n)) return true;
      }
    }
    return fail_at(103009, positions.items[0]);
  }

  bool processing_instruction() {
    if (internal_same_lcase(r_->name, "xml")) return fail(111003);
    if (!internal_is_space(r_->current) && r_->current != '?') return fail(111002);
    while (internal_is_space(r_->current)) {
      if (!take(111001)) return false;
    }
    r_->field_start = r_->pos;
    r_->field_end = r_->pos;
    for (;;) {
      if (r_->current == '?') {
        const xmlsource_pos_t at = r_->pos;
        if (!take(111001)) return false;
        if (r_->current == '>') break;
        if (!store(r_->field, '?', at)) return false;
        r_->field_end = at;
        continue;
      }
      if (!store(r_->field, r_->current, r_->pos)) return false;
      r_->field_end = r_->pos;
      if (!take(111001)) return false;
    }
    return finish(xmlmarkup_kind_pi);
  }

  bool comment() {
    if (!take(105001)) return false;
    if (r_->current != '-') return fail(105002);
    const bool collapse = (r_->options & xmlmarkup_option_collapse_comment) != 0;
    const uint8_t plain = collapse ? internal_plain_comment
                                   : internal_plain_comment | internal_plain_space | internal_plain_tab;
    internal_text& field = r_->field;
    if (!take(105001)) return false;
    r_->field_start = r_->pos;
    r_->field_end = r_->pos;
    for (;;) {
      uint32_t c = r_->current;
      xmlsource_pos_t at = r_->pos;
      if (c == '-') {
        if (!take(105001)) return false;
        if (r_->current == '-') {
          if (!take(105001)) return false;
          if (r_->current != '>') return fail_at(105003, at);
          break;
        }
        // A single dash is text; the character after it is looked at next.
        if (!store(field, '-', at)) return false;
        r_->field_end = at;
        continue;
      }
      if (collapse && internal_is_space(c)) {
        c = ' ';
        if (field.count == 0 || field.items[field.count - 1] == ' ') c = 0;
      }
      if (c != 0 && !store(field, c, at)) return false;
      if (!run(field, plain)) return false;
      r_->field_end = r_->pos;
      if (!take(105001)) return false;
    }
    if (field.count == 0) return fail(105004);
    return finish(xmlmarkup_kind_comment);
  }

  bool cdata() {
    for (const char* k = "CDATA["; *k != '\0'; ++k) {
      if (!take(107002)) return false;
      if (r_->current != static_cast<uint8_t>(*k)) return fail(104001);
    }
    internal_text& field = r_->field;
    r_->field_start = r_->field_end = {0, 0};
    // Closing brackets are held back while they may begin the terminator.
    uint32_t brackets = 0;
    xmlsource_pos_t first_bracket{0, 0};
    auto keep = [&](uint32_t c, xmlsource_pos_t at) {
      if (field.count == 0) r_->field_start = at;
      r_->field_end = at;
      return store(field, c, at);
    };
    auto release = [&](uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!keep(']', {first_bracket.line, first_bracket.column + static_cast<int32_t>(i)})) return false;
      }
      return true;
    };
    for (;;) {
      if (!take(106001)) return false;
      const uint32_t c = r_->current;
      if (c == ']') {
        if (brackets == 0) first_bracket = r_->pos;
        ++brackets;
        continue;
      }
      if (c == '>' && brackets >= 2) {
        if (!release(brackets - 2)) return false;
        break;
      }
      if (!release(brackets)) return false;
      brackets = 0;
      if (!keep(c, r_->pos)) return false;
    }
    return finish(xmlmarkup_kind_cdata);
  }

  bool doctype() {
    for (const char* k = "OCTYPE"; *k != '\0'; ++k) {
      if (!take(107002)) return false;
      if (r_->current != static_cast<uint8_t>(*k)) return fail(104001);
    }
    if (!take(112001)) return false;
    if (!internal_is_space(r_->current)) return fail(112003);
    if (!skip_spaces(112001)) return false;
    if (r_->current == '>') return fail(112002);
    if (!name()) return false;
    if (r_->current != '>') {
      if (!internal_is_space(r_->current)) return fail(112003);
      if (!skip_spaces(112001)) return false;
      if (r_->current == '[') return fail(112004);
    }
    // No external identifier: white space before the ">" is well-formed too.
    if (r_->current == '>') {
      r_->field_start = r_->field_end = r_->pos;
      return finish(xmlmarkup_kind_doctype);
    }
    r_->field_start = r_->pos;
    const char* keyword = r_->current == 'S' ? "SYSTEM" : r_->current == 'P' ? "PUBLIC" : nullptr;
    if (keyword == nullptr) return fail(112006);
    for (const char* k = keyword; *k != '\0'; ++k) {
      if (k != keyword && !take(112001)) return false;
      if (r_->current != static_cast<uint8_t>(*k)) return fail(112006);
      if (!keep_doctype(r_->current)) return false;
    }
    if (!take(112001)) return false;
    if (!internal_is_space(r_->current)) return fail(112006);
    if (keyword[0] == 'P' && !literal(true)) return false;
    if (!literal(false)) return false;
    if (r_->current == '[') return fail(112004);
    if (r_->current != '>') return fail(112005);
    return finish(xmlmarkup_kind_doctype);
  }

  bool skip_spaces(int32_t code) {
    while (internal_is_space(r_->current)) {
      if (!take(code)) return false;
    }
    return true;
  }

  bool keep_doctype(uint32_t c) {
    if (!store(r_->field, c, r_->pos)) return false;
    r_->field_end = r_->pos;
    return true;
  }

  // A quoted literal with the white space before and after it, all stored.
  bool literal(bool public_id) {
    while (internal_is_space(r_->current)) {
      if (!keep_doctype(r_->current) || !take(112001)) return false;
    }
    const uint32_t quote = r_->current;
    if (quote != '"' && quote != '\'') return fail(112007);
    if (!keep_doctype(quote)) return false;
    for (;;) {
      if (!take(112001)) return false;
      const uint32_t c = r_->current;
      if (c == quote) break;
      if (public_id && !xmlsource_is_xml_pubid_char(c)) return fail(112008);
      if (!keep_doctype(c)) return false;
    }
    if (!keep_doctype(quote) || !take(112001)) return false;
    while (internal_is_space(r_->current)) {
      if (!keep_doctype(r_->current) || !take(112001)) return false;
    }
    return true;
  }

  internal_record* r_;
  xmlsource_record_t* s_;
  xmlerr_object_t err_;
};

bool internal_has_field(int32_t kind) {
  return kind == xmlmarkup_kind_comment || kind == xmlmarkup_kind_text || kind == xmlmarkup_kind_cdata ||
         kind == xmlmarkup_kind_pi || kind == xmlmarkup_kind_doctype;
}
bool internal_has_name(int32_t kind) {
  return kind == xmlmarkup_kind_start_tag || kind == xmlmarkup_kind_end_tag || kind == xmlmarkup_kind_empty_tag ||
         kind == xmlmarkup_kind_pi || kind == xmlmarkup_kind_doctype;
}
bool internal_has_attributes(int32_t kind) {
  return kind == xmlmarkup_kind_xmldecl || kind == xmlmarkup_kind_start_tag || kind == xmlmarkup_kind_empty_tag;
}


const internal_record* internal_with_field(xmlmarkup_object_t markup) {
  const internal_record* r = internal_class.get(markup);
  return r != nullptr && internal_has_field(r->kind) ? r : nullptr;
}
const internal_record* internal_with_name(xmlmarkup_object_t markup) {
  const internal_record* r = internal_class.get(markup);
  return r != nullptr && internal_has_name(r->kind) ? r : nullptr;
}
const internal_attribute* internal_attribute_of(xmlmarkup_object_t markup, int32_t index, bool* trim) {
  const internal_record* r = internal_class.get(markup);
  if (r == nullptr || !internal_has_attributes(r->kind) || index < 0 || index >= r->attribute_count) return nullptr;
  if (trim != nullptr) *trim = (r->options & xmlmarkup_option_collapse_value) != 0;
  return &r->attributes[index];
}

xmlsource_span_t internal_field_span(const internal_record* r) {
  const bool trim = (r->kind == xmlmarkup_kind_comment && (r->options & xmlmarkup_option_collapse_comment)) ||
                    (r->kind == xmlmarkup_kind_text && (r->options & xmlmarkup_option_collapse_text));
  return internal_trimmed(r->field, trim);
}

int internal_save(xmlsource_span_t span, ustring_object_t target) { return xmlsource_span_save_to_ustring(span, target); }


}  // namespace

int xmlmarkup_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlmarkup", 1024); });
}
void xmlmarkup_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlmarkup_unit_is_cruising() { return internal_flag.is_cruising(); }

namespace {

inline bool internal_options_valid(int32_t options) {
  return (options & xmlmarkup_option_required) != 0 && (options & ~xmlmarkup_options_mask) == 0;
}

}  // namespace

int xmlmarkup_options_are_valid(int32_t options) { return internal_options_valid(options) ? 1 : 0; }

namespace {

xmlmarkup_object_t internal_create(void* storage) {
  const xmlmarkup_object_t markup = storage != nullptr ? internal_class.create_in(storage) : internal_class.create();
  internal_record* r = internal_class.get(markup);
  if (r == nullptr) return 0;
  r->attributes = r->local_attributes;
  r->views = r->local_views;
  return markup;
}

}  // namespace

xmlmarkup_object_t xmlmarkup_object_create() { return internal_create(nullptr); }

static_assert(sizeof(internal_record) <= xmlmarkup_record_bytes);
// Only the views, written before they are read, may lie past the zeroed bytes.
static_assert(offsetof(internal_record, local_views) <= xmlmarkup_storage_zeroed_bytes &&
              offsetof(internal_record, local_views) + sizeof(internal_record::local_views) == sizeof(internal_record));
xmlmarkup_object_t xmlmarkup_object_create_in(void* storage) {
  return storage == nullptr ? 0 : internal_create(storage);
}

int xmlmarkup_object_destroy(xmlmarkup_object_t markup) {
  internal_record* r = internal_class.get(markup);
  if (r == nullptr) return 0;
  internal_reset(r);
  return internal_class.destroy(markup);
}

int xmlmarkup_object_is(xmlmarkup_object_t handle) { return internal_class.is(handle); }

int xmlmarkup_clear(xmlmarkup_object_t markup) {
  internal_record* r = internal_class.get(markup);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

namespace {

// Readies a reader whose arguments were accepted: the source and resolver by
// handle, or (handles 0) by their records.
int internal_start(internal_record* r, xmlsource_object_t source, xmlref_object_t ref,
                   xmlsource_record_t* source_record, void* resolver_storage, int32_t options) {
  internal_reset(r);
  r->source = source;
  r->resolver = ref;
  r->source_record = source_record;
  r->resolver_storage = resolver_storage;
  r->options = options;
  r->initialised = 1;
  return 1;
}

}  // namespace

int xmlmarkup_init(xmlmarkup_object_t markup, xmlsource_object_t source, xmlref_object_t ref, int32_t options) {
  internal_record* r = internal_class.get(markup);
  if (r == nullptr || !xmlsource_object_is(source) || !xmlref_object_is(ref) || !internal_options_valid(options)) {
    return 0;
  }
  return internal_start(r, source, ref, nullptr, nullptr, options);
}

namespace {

// Raises `code` (when not 0) and the closing 122005; 0.
int internal_failed(const internal_record* r, xmlerr_object_t err, int32_t code, xmlsource_pos_t at) {
  if (code != 0) xmlerr_raise_error(err, code, at.line, at.column);
  xmlerr_raise_error(err, 122005, r->pos.line, r->pos.column);
  return 0;
}

// The source record of an initialised reader; null with the error raised.
xmlsource_record_t* internal_source(const internal_record* r, xmlerr_object_t err) {
  if (!r->initialised) {
    internal_failed(r, err, 122003, {0, 0});
    return nullptr;
  }
  xmlsource_record_t* s = r->source_record != nullptr ? r->source_record : xmlsource_get_record(r->source);
  if (s == nullptr || !s->initialised) {
    internal_failed(r, err, 122004, {0, 0});
    return nullptr;
  }
  return s;
}

constexpr int internal_step_failed = 0;
constexpr int internal_step_item = 1;
constexpr int internal_step_finished = 2;

constexpr int internal_quick_not_taken = -1;

// After a tag whose ">" is at `last` in column `column` of line `line`,
// taken with its tag in one step: the ">" made the source's latest
// character, then the look-ahead moved on as the careful reader's would.
inline void internal_after_tag(internal_record* r, xmlsource_record_t* s, uint32_t last, int32_t line,
                               int32_t column) {
  const uint32_t* p = s->characters;
  const uint32_t next = last + 1;
  // The common next character, on the same line, straight away.
  if (next < s->length && p[next] != 0x0A && p[next] != 0x0D) {
    s->position = next + 1;
    s->line = line;
    s->column = column + 1;
    s->last_character = p[next];
    r->current = p[next];
    r->pos = {line, column + 1};
    return;
  }
  s->position = next;
  s->line = line;
  s->column = column;
  s->last_character = '>';
  r->current = '>';
  r->pos = {line, column};
  // At the end of the document this only sets the source's end flag.
  if (xmlsource_record_next(s)) {
    r->current = s->last_character;
    r->pos = {s->line, s->column};
  }
}

// The common items in one step, straight from the source's characters: a
// start, empty-element or end tag with an ASCII name followed by its ">"
// (a start tag's attributes read on by the careful reader), and a text that
// begins with a plain character (read on by the careful reader where its
// plain run does not end at a "<"). Anything else is not taken, with nothing
// changed: the careful reader reads it and places its error. `stop` as for
// internal_name_end.
inline int internal_quick(internal_record* r, xmlsource_record_t* s, xmlerr_object_t err, bool stop) {
  const uint32_t* p = s->characters;
  const uint32_t n = s->length;
  const uint32_t i = s->position;  // the character after the current one
  const uint32_t c = r->current;
  if (i == 0 || p[i - 1] != c) return internal_quick_not_taken;
  const int32_t line = r->pos.line;
  const int32_t column = r->pos.column;  // of the current character, index i - 1
  if (c == '<') {
    if (i >= n) return internal_quick_not_taken;
    uint32_t first = i;  // of the name
    int32_t kind = xmlmarkup_kind_start_tag;
    if (p[i] == '/') {
      kind = xmlmarkup_kind_end_tag;
      first = i + 1;
      if (first >= n) return internal_quick_not_taken;
    }
    const uint32_t c0 = p[first];
    if (c0 >= 0x80 || (internal_plain.bits[c0] & internal_plain_name_first) == 0) return internal_quick_not_taken;
    const uint32_t k = internal_name_end(p, first + 1, n, stop);
    if (k >= n) return internal_quick_not_taken;
    // Reserved names are refused by the careful reader.
    if ((c0 | 0x20) == 'x' && k - first >= 3 && (p[first + 1] | 0x20) == 'm' && (p[first + 2] | 0x20) == 'l') {
      return internal_quick_not_taken;
    }
    const uint32_t e = p[k];
    uint32_t last = k;  // of the ">"
    if (e != '>') {
      if (kind == xmlmarkup_kind_end_tag) return internal_quick_not_taken;
      if (e == '/') {
        if (k + 1 >= n || p[k + 1] != '>') return internal_quick_not_taken;
        kind = xmlmarkup_kind_empty_tag;
        last = k + 1;
      } else if (e != ' ' && e != '\t') {
        return internal_quick_not_taken;
      }
    }
    const int32_t base = column - static_cast<int32_t>(i - 1);  // column of index 0 on this line
    r->item_start = {line, column};
    r->name.items = p + first;
    r->name.count = k - first;
    r->name.copied = 0;
    r->name.copy.count = 0;
    r->name_start = {line, base + static_cast<int32_t>(first)};
    r->name_end = {line, base + static_cast<int32_t>(k - 1)};
    if (e == ' ' || e == '\t') {
      // Attributes taken one by one while they are plain, up to the tag's
      // end; from anything else on (a line end among them) the careful
      // reader reads on.
      const bool collapse = (r->options & xmlmarkup_option_collapse_value) != 0;
      uint32_t j = k;  // the last character taken: white space or a closing quote
      for (;;) {
        uint32_t a = j + 1;
        while (a < n && (p[a] == ' ' || p[a] == '\t')) ++a;
        if (a < n) {
          const uint32_t d = p[a];
          if (d == '>' || (d == '/' && a + 1 < n && p[a + 1] == '>')) {
            kind = d == '>' ? xmlmarkup_kind_start_tag : xmlmarkup_kind_empty_tag;
            last = d == '>' ? a : a + 1;
            break;
          }
          const int32_t index = r->attribute_count;
          const bool separated = a > j + 1 || p[j] == ' ' || p[j] == '\t';
          if (separated && index < xmlmarkup_max_attributes &&
              (index < internal_local_attributes || r->table != nullptr)) {
            const uint32_t close =
                internal_quick_attribute(r, p, n, a, line, base + static_cast<int32_t>(a), index, collapse, stop);
            if (close != 0) {
              j = close;
              continue;
            }
          }
        }
        const uint32_t taken = a - 1;
        s->position = a;
        s->column = base + static_cast<int32_t>(taken);
        s->last_character = p[taken];
        r->current = p[taken];
        r->pos = {line, s->column};
        internal_reader reader(r, s, err);
        return reader.attributes(p[taken] == ' ' || p[taken] == '\t') ? internal_step_item : internal_step_failed;
      }
    }
    const int32_t end_column = base + static_cast<int32_t>(last);
    r->item_end = {line, end_column};
    r->kind = kind;
    internal_after_tag(r, s, last, line, end_column);
    return internal_step_item;
  }
  if ((r->options & xmlmarkup_option_collapse_text) != 0) return internal_quick_not_taken;
  if (c == ' ' || c == '\n' || c == '\t') {
    // White space alone up to a "<": its last character's place and the
    // "<"'s follow from the line feeds in it (the last two of them).
    uint32_t k = i - 1;
    int32_t feeds = 0;
    uint32_t feed = 0;     // index after the last line feed, 0 for none
    uint32_t earlier = 0;  // the same for the one before it
    for (; k < n; ++k) {
      const uint32_t b = p[k];
      if (b == '\n') {
        ++feeds;
        earlier = feed;
        feed = k + 1;
      } else if (b != ' ' && b != '\t') {
        break;
      }
    }
    if (k >= n || p[k] != '<') return internal_quick_not_taken;
    const uint32_t from = i - 1;
    const auto column_after = [&](uint32_t f, uint32_t x) {
      return f != 0 ? static_cast<int32_t>(x - f) + 1 : column + static_cast<int32_t>(x - from);
    };
    const bool feed_last = p[k - 1] == '\n';
    // The last blank character, then the "<".
    const xmlsource_pos_t end = {line + feeds - (feed_last ? 1 : 0), column_after(feed_last ? earlier : feed, k - 1)};
    const xmlsource_pos_t next = {line + feeds, column_after(feed, k)};
    r->item_start = r->field_start = {line, column};
    r->field.items = p + from;
    r->field.count = k - from;
    r->field_end = r->item_end = end;
    r->kind = xmlmarkup_kind_text;
    r->blank = 1;
    s->position = k + 1;
    s->line = next.line;
    s->column = next.column;
    s->last_character = '<';
    s->at_line_start = 0;
    r->current = '<';
    r->pos = next;
    return internal_step_item;
  }
  if (c >= 0x80 || (internal_plain.bits[c] & internal_plain_text) == 0) return internal_quick_not_taken;
  r->item_start = {line, column};
  // Texts between tags are mostly longer than a name: the vector from the start.
  const uint32_t k =
      i + internal_plain_run_inline<0>(p + i, n - i, internal_plain_text | internal_plain_space | internal_plain_tab);
  if (k < n && p[k] == '<') {
    const int32_t end_column = column + static_cast<int32_t>(k - i);
    r->field.items = p + (i - 1);
    r->field.count = k - i + 1;
    r->field_start = {line, column};
    r->field_end = r->item_end = {line, end_column};
    r->kind = xmlmarkup_kind_text;
    s->position = k + 1;
    s->column = end_column + 1;
    s->last_character = '<';
    r->current = '<';
    r->pos = {line, end_column + 1};
    return internal_step_item;
  }
  internal_reader reader(r, s, err);
  return reader.text_after_run(k - i) ? internal_step_item : internal_step_failed;
}

// Reads the next item on resolved records.
inline int internal_next(internal_record* r, xmlsource_record_t* s, xmlerr_object_t err, bool stop) {
  // Every kind writes the name, positions and views it hands out before it
  // succeeds, and a failed item hands out nothing: only what items add to is
  // reset.
  r->kind = 0;
  r->referenced = 0;
  r->blank = 0;
  r->attribute_count = 0;
  r->field.empty();
  if (!r->primed) {
    r->primed = 1;
    if (xmlsource_record_next(s)) {
      r->current = s->last_character;
      r->pos = {s->line, s->column};
    }
  }
  if (s->end_reached) return internal_step_finished;
  int step = internal_quick(r, s, err, stop);
  if (step == internal_quick_not_taken) {
    internal_reader reader(r, s, err);
    step = reader.item() ? internal_step_item : internal_step_failed;
  }
  if (step == internal_step_failed) {
    r->kind = 0;
    internal_failed(r, err, 0, {0, 0});
  }
  return step;
}

void internal_fill_item(internal_record* r, xmlmarkup_item_t* item);

}  // namespace

int xmlmarkup_parse_markup(xmlmarkup_object_t markup, int32_t* kind, int32_t* count, xmlsource_pos_t* start,
                           xmlsource_pos_t* end, int32_t* finished, xmlerr_object_t err) {
  internal_record* r = internal_class.get(markup);
  if (r == nullptr || kind == nullptr || count == nullptr || start == nullptr || end == nullptr ||
      finished == nullptr || !xmlerr_object_is(err)) {
    return 0;
  }
  xmlsource_record_t* s = internal_source(r, err);
  if (s == nullptr) return 0;
  const int step = internal_next(r, s, err, internal_names_stop(s->characters, s->length));
  const bool item = step == internal_step_item;
  *kind = item ? r->kind : 0;
  *count = item ? r->attribute_count : 0;
  *start = item ? r->item_start : xmlsource_pos_t{0, 0};
  *end = item ? r->item_end : xmlsource_pos_t{0, 0};
  *finished = step == internal_step_finished ? 1 : 0;
  return step == internal_step_failed ? 0 : 1;
}

namespace {

int internal_read_items(internal_record* r, xmlerr_object_t err, xmlmarkup_visit_fn visit, void* context) {
  if (r == nullptr || visit == nullptr || !xmlerr_object_is(err)) return 0;
  xmlsource_record_t* s = internal_source(r, err);
  if (s == nullptr) return 0;
  // The visitor leaves the source alone: its last character stays.
  const bool stop = internal_names_stop(s->characters, s->length);
  for (;;) {
    const int step = internal_next(r, s, err, stop);
    if (step != internal_step_item) return step == internal_step_finished ? 1 : 0;
    xmlmarkup_item_t item;
    internal_fill_item(r, &item);
    if (!visit(context, &item)) return 0;
  }
}

}  // namespace

int xmlmarkup_read_items(xmlmarkup_object_t markup, xmlerr_object_t err, xmlmarkup_visit_fn visit, void* context) {
  return internal_read_items(internal_class.get(markup), err, visit, context);
}

int xmlmarkup_storage_init(void* storage, xmlsource_record_t* source, void* resolver, int32_t options) {
  auto* r = static_cast<internal_record*>(storage);
  if (r == nullptr || source == nullptr || resolver == nullptr || !internal_options_valid(options)) return 0;
  return internal_start(r, 0, 0, source, resolver, options);
}

int xmlmarkup_storage_read_items(void* storage, xmlerr_object_t err, xmlmarkup_visit_fn visit, void* context) {
  return internal_read_items(static_cast<internal_record*>(storage), err, visit, context);
}

void xmlmarkup_storage_clear(void* storage) {
  if (storage != nullptr) internal_reset(static_cast<internal_record*>(storage));
}

int xmlmarkup_field_save_to_ustring(xmlmarkup_object_t markup, ustring_object_t target) {
  const internal_record* r = internal_with_field(markup);
  return r == nullptr ? 0 : internal_save(internal_field_span(r), target);
}

int xmlmarkup_field_view(xmlmarkup_object_t markup, xmlsource_text_view_t* view) {
  const internal_record* r = internal_with_field(markup);
  if (r == nullptr || view == nullptr) return 0;
  *view = {internal_field_span(r), r->field_start, r->field_end};
  return 1;
}

int xmlmarkup_name_save_to_ustring(xmlmarkup_object_t markup, ustring_object_t target) {
  const internal_record* r = internal_with_name(markup);
  return r == nullptr ? 0 : internal_save(internal_trimmed(r->name, false), target);
}

int xmlmarkup_name_view(xmlmarkup_object_t markup, xmlsource_text_view_t* view) {
  const internal_record* r = internal_with_name(markup);
  if (r == nullptr || view == nullptr) return 0;
  *view = {internal_trimmed(r->name, false), r->name_start, r->name_end};
  return 1;
}

int xmlmarkup_attname_save_to_ustring(xmlmarkup_object_t markup, int32_t index, ustring_object_t target) {
  const internal_attribute* a = internal_attribute_of(markup, index, nullptr);
  return a == nullptr ? 0 : internal_save(internal_trimmed(a->name, false), target);
}

int xmlmarkup_attvalue_save_to_ustring(xmlmarkup_object_t markup, int32_t index, ustring_object_t target) {
  bool trim = false;
  const internal_attribute* a = internal_attribute_of(markup, index, &trim);
  return a == nullptr ? 0 : internal_save(internal_trimmed(a->value, trim), target);
}

int xmlmarkup_attribute_view(xmlmarkup_object_t markup, int32_t index, xmlsource_attribute_view_t* view) {
  bool trim = false;
  const internal_attribute* a = internal_attribute_of(markup, index, &trim);
  if (a == nullptr || view == nullptr) return 0;
  *view = {internal_trimmed(a->name, false), internal_trimmed(a->value, trim), a->name_pos, a->value_start,
           a->value_end};
  return 1;
}

int xmlmarkup_field_save_to_pos(xmlmarkup_object_t markup, xmlsource_pos_t* start, xmlsource_pos_t* end) {
  const internal_record* r = internal_with_field(markup);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  *start = r->field_start;
  *end = r->field_end;
  return 1;
}

int xmlmarkup_name_save_to_pos(xmlmarkup_object_t markup, xmlsource_pos_t* start, xmlsource_pos_t* end) {
  const internal_record* r = internal_with_name(markup);
  if (r == nullptr || start == nullptr || end == nullptr) return 0;
  *start = r->name_start;
  *end = r->name_end;
  return 1;
}

int xmlmarkup_attname_save_to_pos(xmlmarkup_object_t markup, int32_t index, xmlsource_pos_t* start) {
  const internal_attribute* a = internal_attribute_of(markup, index, nullptr);
  if (a == nullptr || start == nullptr) return 0;
  *start = a->name_pos;
  return 1;
}

int xmlmarkup_attvalue_save_to_pos(xmlmarkup_object_t markup, int32_t index, xmlsource_pos_t* start,
                                   xmlsource_pos_t* end) {
  const internal_attribute* a = internal_attribute_of(markup, index, nullptr);
  if (a == nullptr || start == nullptr || end == nullptr) return 0;
  *start = a->value_start;
  *end = a->value_end;
  return 1;
}

namespace {

bool internal_blank(const internal_text& t) {
  for (uint32_t i = 0; i < t.count; ++i) {
    if (!internal_is_space(t.items[i])) return false;
  }
  return true;
}

}  // namespace

int xmlmarkup_field_is_empty(xmlmarkup_object_t markup) {
  const internal_record* r = internal_with_field(markup);
  return r != nullptr && internal_blank(r->field) ? 1 : 0;
}

namespace {

// Every field written once, without zeroing the whole item first: that is a
// string instruction with a slow start, on every item.
void internal_fill_item(internal_record* r, xmlmarkup_item_t* item) {
  const xmlsource_text_view_t none{{nullptr, 0}, {0, 0}, {0, 0}};
  item->kind = r->kind;
  item->start = r->item_start;
  item->end = r->item_end;
  // Tags, most items of a document, straight; the rest by what their kind holds.
  if (r->kind == xmlmarkup_kind_start_tag || r->kind == xmlmarkup_kind_empty_tag || r->kind == xmlmarkup_kind_end_tag) {
    item->name = {{r->name.items, r->name.count}, r->name_start, r->name_end};
    item->field = none;
    item->blank = 0;
    item->referenced = 0;
    const bool attributes = r->kind != xmlmarkup_kind_end_tag;
    item->count = attributes ? r->attribute_count : 0;
    item->attributes = attributes ? r->views : nullptr;
    return;
  }
  item->name = internal_has_name(r->kind) ? xmlsource_text_view_t{internal_trimmed(r->name, false), r->name_start,
                                                                  r->name_end}
                                          : none;
  const bool field = internal_has_field(r->kind);
  item->field = field ? xmlsource_text_view_t{internal_field_span(r), r->field_start, r->field_end} : none;
  item->blank = field && (r->blank || internal_blank(r->field)) ? 1 : 0;
  item->referenced = field ? r->referenced : 0;
  const bool attributes = internal_has_attributes(r->kind);
  item->count = attributes ? r->attribute_count : 0;
  item->attributes = attributes ? r->views : nullptr;
}

}  // namespace

int xmlmarkup_item_view(xmlmarkup_object_t markup, xmlmarkup_item_t* item) {
  internal_record* r = internal_class.get(markup);
  if (r == nullptr || item == nullptr || r->kind == 0) return 0;
  internal_fill_item(r, item);
  return 1;
}
