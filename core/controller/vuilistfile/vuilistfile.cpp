/*
 * Reads, checks and writes XML list files in the config folder, with one vuilistfile_state_t per
 * list carrying what one step must tell the next. vuilistfile_open_folder has to succeed first,
 * since reads and writes fail without a folder. A read ends in one of five results and may leave
 * the marks unread or blocked; a write refuses while either stands, so a file that could not be
 * read or kept aside is not overwritten. A write builds a node tree from the caller's callback,
 * turns it into UTF-8 bytes, makes the aside copy when one is due, and only then replaces the
 * file.
 */
#include "vuilistfile/vuilistfile.h"

#include <utility>

#include "c14n/c14n.h"
#include "callfileext/callfileext.h"
#include "callmem/callmem.h"
#include "manizap/manizap.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"

namespace {

constexpr uint32_t internal_config_slot = 4;
constexpr int32_t internal_tree_nodes = 32768;
constexpr int32_t internal_tree_depth = 32;
constexpr int32_t internal_encoding_utf8 = 2;
constexpr int32_t internal_parse_options = 0x08 | 0x40 | 0x80;  // texts collapsed, no blank texts
// A file name and its terminating zero.
constexpr uint32_t internal_max_name = callfile_max_file_name + 1;

// name + ".bad" + "" or "2".."9" into out; false when it would not be a file
// name (longer than callfile_max_file_name).
bool internal_aside_name(char (&out)[internal_max_name], const char* name, int n) {
  const size_t length = platform_strlen(name);
  // For n = 1 the suffix is ".bad" (4 characters), above that a digit follows (5): "favorites.xml"
  // has 13 characters, so n = 3 gives "favorites.xml.bad3" with 18. The single digit limits n to
  // 9.
  const size_t suffix = n > 1 ? 5 : 4;
  if (length + suffix > callfile_max_file_name) return false;
  platform_memcpy(out, name, length);
  platform_memcpy(out + length, ".bad", 4);
  size_t at = length + 4;
  if (n > 1) out[at++] = static_cast<char>('0' + n);
  out[at] = '\0';
  return true;
}

// FNV-1a over the bytes, their length mixed in.
uint64_t internal_digest(mstring_object_t bytes) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // Bytes that cannot be viewed give 0; callers therefore test aside_kept, not the digest, to know
  // whether a copy was made.
  if (!mstring_get_view(bytes, &data, &length)) return 0;
  uint64_t h = 0xcbf29ce484222325ull ^ length;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// Writes `bytes` to the first free aside name of `name`, created
// exclusively: the name itself is never moved, so a file another process put
// under it meanwhile stays. Bytes this state copied aside last are kept
// there already: every save reads the file again, and one damage is one
// copy. No free name, or a copy that failed, blocks the list: the file is
// not written over until it reads well. The aside name's number, 0 for
// none; *made tells whether this call copied.
int internal_set_aside(vuilistfile_state_t* s, const char* name, mstring_object_t bytes, bool* made = nullptr) {
  if (made != nullptr) *made = false;
  const uint64_t digest = internal_digest(bytes);
  // aside_kept is tested first because a zeroed state also has a digest of 0, which must not pass
  // for a copy already made.
  if (s->aside_kept != 0 && s->aside_digest == digest) return s->aside_kept;
  char aside[internal_max_name];
  for (int n = 1; n <= 9; ++n) {
    int exists = 0;
    if (!internal_aside_name(aside, name, n)) break;
    if (callfileext_create_mstring(s->folder, aside, bytes, &exists)) {
      s->aside_kept = n;
      s->aside_digest = digest;
      if (made != nullptr) *made = true;
      return n;
    }
    // Only a name already taken leads on to the next number. A failure of any other kind would not
    // be cured by another name, so the loop ends and the state is blocked.
    if (!exists) break;
  }
  s->blocked = 1;
  return 0;
}

// Owns the temporary objects of one read.
struct internal_read_parts {
  // Members are created in this order and each may be 0 when the heap refuses, so made() has to be
  // checked before the parts are used. The destructor runs on every return of the read, which is
  // why bytes worth keeping must be swapped out first.
  mstring_object_t bytes = mstring_object_create();
  ustring_object_t text = ustring_object_create();
  xmlpa_object_t parser = xmlpa_object_create();
  xmlerr_object_t error = xmlerr_object_create();
  ~internal_read_parts() {
    xmlerr_object_destroy(error);
    xmlpa_object_destroy(parser);
    ustring_object_destroy(text);
    mstring_object_destroy(bytes);
  }
  bool made() const { return bytes != 0 && text != 0 && parser != 0 && error != 0; }
};

bool internal_parse(internal_read_parts& parts, const char* root, xmltree_object_t tree) {
  // The steps run left to right and stop at the first failure: bytes to code points, the length
  // limit, the two initialisations, then the parse. A false result does not tell damage from a
  // heap refusal; vuilistfile_read separates the two.
  if (!stringconv_ustring_from_mstring_utf8(parts.text, parts.bytes) ||
      ustring_length(parts.text) > xmlpa_max_text_length || !xmlpa_init(parts.parser, 0) ||
      !xmltree_init(tree, internal_tree_nodes, internal_tree_depth, 1) ||
      !xmlpa_parse(parts.parser, parts.text, internal_encoding_utf8, internal_parse_options, tree, parts.error)) {
    return false;
  }
  // Well-formed XML is not enough: a document with another root name counts as a failed parse, so
  // another list's file is not taken for an empty one of this list.
  xmlnode_text_view_t view{};
  return xmlnode_explore_view_name(xmltree_explore_root(tree), &view) && xmlsource_span_is(view.text, root);
}

// --- writing -----------------------------------------------------------------------

constexpr xmlsource_pos_t internal_origin{0, 0};

// `text` in `room`, cut to its size.
template <size_t Capacity>
xmlsource_span_t internal_ascii(const char* text, uint32_t (&room)[Capacity]) {
  // The result has no terminating zero and borrows `room`, which must outlive the span. "encoding"
  // fills a room of 8 exactly; a longer text would lose its end without notice.
  uint32_t n = 0;
  for (; text[n] != '\0' && n < Capacity; ++n) room[n] = static_cast<unsigned char>(text[n]);
  return {room, n};
}

// Destroys `node` and everything below it.
void internal_destroy(xmlnode_object_t node) {
  // Children go before their parent. The count is read once and the index only rises, so this
  // holds only while destroying a child leaves the indexes of its siblings in the parent
  // unchanged.
  const int32_t children = xmlnode_explore_get_child_count(node);
  for (int32_t i = 0; i < children; ++i) internal_destroy(xmlnode_explore_get_child(node, i));
  xmlnode_object_destroy(node);
}

// A readable child of `parent` with a name (elements), a text (texts) and attributes.
xmlnode_object_t internal_child(xmlnode_object_t parent, int32_t type, const xmlsource_span_t* name,
                                const xmlsource_span_t* text, const xmlnode_attribute_view_t* attributes,
                                int32_t count) {
  // A null name or text is passed on as a null pointer in the content, so the node is made without
  // that part, not with an empty one. The result is 0 on failure, which callers treat as the end
  // of the whole build.
  const xmlnode_text_view_t name_view{name == nullptr ? xmlsource_span_t{} : *name, internal_origin, internal_origin};
  const xmlnode_text_view_t text_view{text == nullptr ? xmlsource_span_t{} : *text, internal_origin, internal_origin};
  const xmlnode_content_t content{name == nullptr ? nullptr : &name_view, text == nullptr ? nullptr : &text_view,
                                  attributes, count, 0};
  int32_t copy_failed = 0;
  return xmlnode_object_create_child_filled(parent, type, &internal_origin, &internal_origin, &content, nullptr,
                                            &copy_failed);
}

xmlnode_attribute_view_t internal_attribute(xmlsource_span_t name, xmlsource_span_t value) {
  return {name, value, internal_origin, internal_origin, internal_origin};
}

// Builds the document under `container` (an element with an empty name).
bool internal_build(xmlnode_object_t container, const char* root, uint32_t count, vuilistfile_item_fn item,
                    const void* list) {
  uint32_t n1[8], v1[8], n2[8], v2[8];
  const xmlnode_attribute_view_t declaration[] = {
      internal_attribute(internal_ascii("version", n1), internal_ascii("1.0", v1)),
      internal_attribute(internal_ascii("encoding", n2), internal_ascii("utf-8", v2))};
  const auto declared = static_cast<int32_t>(std::size(declaration));
  // The declaration is the container's first child and the root element its second, so the order
  // of these calls is the order in the written document.
  if (internal_child(container, xmlnode_type_xmldecl, nullptr, nullptr, declaration, declared) == 0) return false;
  uint32_t root_room[16];
  const xmlsource_span_t root_name = internal_ascii(root, root_room);
  const xmlnode_object_t top = internal_child(container, xmlnode_type_element, &root_name, nullptr, nullptr, 0);
  if (top == 0) return false;
  uint32_t za_room[2];
  const xmlsource_span_t za = internal_ascii("za", za_room);
  for (uint32_t i = 0; i < count; ++i) {
    vuilistfile_item_t entry{};
    // The bound of 4 protects the fixed arrays below. An entry the callback refuses fails the
    // whole build, so a list is never written with an entry left out.
    if (!item(list, i, &entry) || entry.count < 0 || entry.count > 4) return false;
    uint32_t names[4][16];
    // Ten digits hold the largest 32-bit value, 4294967295. The attribute spans point into these
    // arrays, which last for one pass of the loop, so the element has to be created before the
    // pass ends.
    uint32_t values[4][10];
    xmlnode_attribute_view_t attributes[4];
    for (int32_t a = 0; a < entry.count; ++a) {
      uint32_t digits = 0;
      // Counts the digits first, testing after the increment so that 0 still gets one digit.
      for (uint32_t v = entry.values[a];; v /= 10) {
        ++digits;
        if (v < 10) break;
      }
      uint32_t v = entry.values[a];
      // Fills from the last digit backwards: 250 has 3 digits, and 250 % 10, 25 % 10 and 2 % 10
      // put '0', '5' and '2' at places 2, 1 and 0.
      for (uint32_t d = digits; d-- > 0; v /= 10) values[a][d] = '0' + v % 10;
      attributes[a] = internal_attribute(internal_ascii(entry.names[a], names[a]), {values[a], digits});
    }
    const xmlnode_object_t element = internal_child(top, xmlnode_type_element, &za, nullptr, attributes, entry.count);
    if (element == 0) return false;
    const xmlsource_span_t text = vuilistfile_span(entry.display);
    if (internal_child(element, xmlnode_type_text, nullptr, &text, nullptr, 0) == 0) return false;
  }
  return true;
}

// The list's bytes as the file holds them.
bool internal_encode(mstring_object_t bytes, const char* root, uint32_t count, vuilistfile_item_fn item,
                     const void* list) {
  // The container is a nameless element that exists only to hold the declaration and the root side
  // by side. It is a temporary of this call, destroyed with everything below it whether or not the
  // encoding worked.
  const xmlnode_object_t container = xmlnode_object_create();
  const ustring_object_t text = ustring_object_create();
  bool ok = container != 0 && text != 0 &&
            xmlnode_init(container, xmlnode_type_element, 0, &internal_origin, &internal_origin);
  if (ok) {
    const xmlnode_text_view_t empty{{nullptr, 0}, internal_origin, internal_origin};
    ok = xmlnode_fill_item(container, &empty, nullptr, nullptr, 0) == 1;
  }
  // `ok &&` guards each step, so a failure in the build or the conversion skips the rest and still
  // reaches the clean-up below.
  ok = ok && internal_build(container, root, count, item, list) && c14n_xmlnode_to_tree_view(text, container, 1) == 1 &&
       stringconv_mstring_utf8_from_ustring(bytes, text, 0) == 1;
  if (container != 0) internal_destroy(container);
  ustring_object_destroy(text);
  return ok;
}

// Copies the file on disk aside; none there is nothing to keep. False when
// it could not be read (the list keeps its mark) or, blocked, kept.
bool internal_copy_aside(vuilistfile_state_t* s, const char* name) {
  const mstring_object_t old = mstring_object_create();
  // The file is read afresh because the copy must hold what the replace is about to overwrite,
  // which may differ from what the load saw. A string that could not be created counts as a failed
  // read.
  const int32_t got = old != 0 ? callfileext_read_file(old, s->folder, name, 0) : callfileext_read_failed;
  if (got == callfileext_read_whole) {
    bool made = false;
    const int n = internal_set_aside(s, name, old, &made);
    // Noted only when this call made the copy: if the same bytes were already aside, a repeated
    // save does not announce them again.
    if (made && s->beyond_cap) s->set_aside = n;
  }
  mstring_object_destroy(old);
  return got == callfileext_read_no_file || (got == callfileext_read_whole && !s->blocked);
}

}  // namespace

int vuilistfile_open_folder(vuilistfile_state_t* s) {
  if (s == nullptr) return 0;
  // Calling again is harmless: an existing root is kept, and after a failure the folder stays
  // null, so a later call tries anew.
  if (s->folder != nullptr) return 1;
  char path[callfile_max_root_length + 1];
  uint32_t length = 0;
  if (!srvrootpaths_copy_path(internal_config_slot, sizeof path, path, &length)) return 0;
  s->folder = callfile_path_create_root_dir(length, path, 0);
  return s->folder != nullptr ? 1 : 0;
}

// Zeroing the state makes a second close do nothing. It also drops the marks and the `remember`
// setting, which the list must set again before it uses the state further.
void vuilistfile_close(vuilistfile_state_t* s) {
  if (s == nullptr) return;
  if (s->folder != nullptr) callfile_path_destroy(s->folder);
  if (s->parsed != 0) mstring_object_destroy(s->parsed);
  if (s->known != 0) mstring_object_destroy(s->known);
  *s = {};
}

int32_t vuilistfile_read(vuilistfile_state_t* s, const char* name, const char* root, xmltree_object_t tree) {
  if (s == nullptr || s->folder == nullptr) return vuilistfile_failed;
  callfile_remove_scratch(s->folder, name);
  // Only `unread` is reset here. This function can set `blocked` but does not clear it, nor does
  // it touch keep_aside or beyond_cap; those stand as the caller left them.
  s->unread = 0;
  // The count of heap refusals is taken before any object is made and compared after a failure. A
  // parse that ran out of memory looks just like a malformed file, and without the comparison a
  // good file would be copied aside as damaged.
  const uint64_t refused = callmem_refused_on_thread();
  internal_read_parts parts;
  const int32_t got = parts.made() ? callfileext_read_file(parts.bytes, s->folder, name, 0)
                                   : callfileext_read_failed;
  // For this result and the next the tree is left untouched, so the caller must not explore it
  // unless the answer is vuilistfile_parsed.
  if (got == callfileext_read_no_file || (got == callfileext_read_whole && mstring_is_empty(parts.bytes))) {
    return vuilistfile_none;
  }
  // Equal to the bytes the list's base came from, so the caller can keep its base entries. This
  // depends on `known` being replaced whenever that base changes.
  if (got == callfileext_read_whole && s->known != 0 && mstring_same_value(parts.bytes, s->known) == 1) {
    return vuilistfile_same;
  }
  if (got == callfileext_read_whole && internal_parse(parts, root, tree)) {
    // The swap hands the new bytes to the state and the previously parsed ones to `parts`, whose
    // destructor frees them. `known` is not changed here: these bytes become the base only once
    // the list has taken their entries.
    if (s->remember) std::swap(s->parsed, parts.bytes);
    return vuilistfile_parsed;
  }
  // A parse may fail halfway or on the root name, so whatever it already put into the tree is
  // dropped before any failure is reported.
  xmltree_clear(tree);
  // The heap's refusal is the reader's failure, never the file's damage.
  if (got == callfileext_read_failed || callmem_refused_on_thread() != refused) {
    s->unread = 1;
    return vuilistfile_failed;
  }
  if (got == callfileext_read_too_long) {
    s->blocked = 1;  // too long to copy aside whole: kept under its name
  } else {
    // The returned number is not needed: if no copy could be kept, `blocked` is set and later
    // writes refuse, while the answer is damaged in both cases.
    internal_set_aside(s, name, parts.bytes);
  }
  return vuilistfile_damaged;
}

// The span borrows the string's own storage, so it must not be used after the string changes or is
// destroyed. A string without data gives an empty span with null items.
xmlsource_span_t vuilistfile_span(ustring_object_t string) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(string, &length);
  if (items == nullptr || length <= 0) return {nullptr, 0};
  return {items, static_cast<uint32_t>(length)};
}

bool vuilistfile_entry_text(xmlnode_object_t child, xmlsource_span_t* text) {
  xmlnode_text_view_t name{};
  // Exactly one child is required, so an empty `za` and one with nested elements or several nodes
  // are both refused. The text handed out is a view into the tree and lasts no longer than it.
  if (xmlnode_explore_get_type(child) != xmlnode_type_element || !xmlnode_explore_view_name(child, &name) ||
      !xmlsource_span_is(name.text, "za") || xmlnode_explore_get_child_count(child) != 1) {
    return false;
  }
  const xmlnode_object_t only = xmlnode_explore_get_child(child, 0);
  xmlnode_text_view_t view{};
  if (xmlnode_explore_get_type(only) != xmlnode_type_text || !xmlnode_explore_view_text(only, &view)) return false;
  *text = view.text;
  return true;
}

int vuilistfile_reference(const xmlsource_span_t& text, ustring_object_t reference) {
  // Checked before anything is allocated; an empty text or one above the parser's limit cannot be
  // an address.
  if (text.count == 0 || text.count > static_cast<uint32_t>(manizap_max_code_points)) return 0;
  const nlist_int32_object_t points = nlist_int32_object_create();
  const nlist_int32_object_t form = nlist_int32_object_create();
  const manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
  bool ok = points != 0 && form != 0 && address != 0;
  for (uint32_t i = 0; ok && i < text.count; ++i)
    ok = nlist_int32_add(points, static_cast<int32_t>(text.items[i])) >= 0;
  int32_t status = 0;
  manizap_zivaron_address_data_t data{};
  // `form` is lent to the address as the place for its result, so it must exist before get_data
  // runs and is read only after that succeeds.
  data.reference = form;
  ok = ok && manizap_zivaron_address_parse(address, points, &status) == 1 &&
       manizap_zivaron_address_get_data(address, &data, &status) == 1;
  uint32_t count = 0;
  const int32_t* items = ok ? nlist_int32_get_data(form, &count) : nullptr;
  // `items` points into `form`, so the string is loaded before the lists are destroyed. As this is
  // the last step, an invalid address leaves `reference` untouched.
  ok = ok && items != nullptr && count > 0 &&
       ustring_load_from_buffer(reference, {count, reinterpret_cast<uint32_t*>(const_cast<int32_t*>(items))}, 0) == 1;
  manizap_zivaron_address_object_destroy(address);
  nlist_int32_object_destroy(form);
  nlist_int32_object_destroy(points);
  return ok ? 1 : 0;
}

int vuilistfile_write(vuilistfile_state_t* s, const char* name, const char* root, uint32_t count,
                      vuilistfile_item_fn item, const void* list, int32_t* written) {
  if (s == nullptr || written == nullptr || item == nullptr) return 0;
  *written = 0;
  // Refused before any work. An unread file may hold entries the list does not know of, and a
  // blocked one has no copy, so replacing either could lose data.
  if (s->folder == nullptr || s->blocked || s->unread) return 0;
  const mstring_object_t bytes = mstring_object_create();
  // Encoding comes before anything on disk is touched, so a refused entry or a full heap costs
  // neither an aside copy nor the old file.
  bool ok = bytes != 0 && internal_encode(bytes, root, count, item, list);
  if (ok && s->keep_aside) {
    ok = internal_copy_aside(s, name);
    // The mark falls only after the copy succeeded; otherwise the next write has to attempt it
    // again. If the replace below then fails, the copy is already made and is not repeated.
    if (ok) s->keep_aside = 0;
  }
  ok = ok && !s->blocked && callfileext_replace_mstring(s->folder, name, bytes) == 1;
  *written = ok ? 1 : 0;
  // Exactly one string is freed. Normally it is `bytes`; after a successful write that remembers,
  // the state takes over `bytes` and the former `known` goes instead, which may be 0 the first
  // time.
  mstring_object_t spent = bytes;
  if (ok && s->remember) {
    spent = s->known;
    s->known = bytes;
  }
  if (spent != 0) mstring_object_destroy(spent);
  return ok ? 1 : 0;
}

// The caller owns the copy and must destroy it; a copy that was created but not filled is
// destroyed here.
ustring_object_t vuilistfile_copy(ustring_object_t source) {
  const ustring_object_t copy = ustring_object_create();
  if (copy != 0 && ustring_full_copy(copy, source) == 1) return copy;
  ustring_object_destroy(copy);
  return 0;
}

bool vuilistfile_entry_strings(const xmlsource_span_t& text, ustring_object_t* reference, ustring_object_t* display) {
  const ustring_object_t r = ustring_object_create();
  const ustring_object_t d = ustring_object_create();
  // Both strings must succeed before either output is set, so on false the caller's variables keep
  // their values and there is nothing to free.
  if (r != 0 && d != 0 && vuilistfile_reference(text, r) == 1 &&
      ustring_load_from_buffer(d, {text.count, const_cast<uint32_t*>(text.items)}, 0) == 1) {
    *reference = r;
    *display = d;
    return true;
  }
  ustring_object_destroy(r);
  ustring_object_destroy(d);
  return false;
}

int vuilistfile_take_set_aside(vuilistfile_state_t* s, const char* name, ustring_object_t out) {
  if (s == nullptr || s->set_aside == 0 || !ustring_object_is(out)) return 0;
  char aside[internal_max_name];
  // The name is rebuilt from the number alone: "favorites.xml" with set_aside 2 gives
  // "favorites.xml.bad2". `name` must therefore be the one the write used.
  if (!internal_aside_name(aside, name, s->set_aside)) return 0;
  if (ustring_from_string(out, aside, 0) != 1) return 0;
  // Cleared last, so a refusal while loading `out` keeps the note for the next call.
  s->set_aside = 0;
  return 1;
}

uint32_t vuilistfile_key(ustring_object_t reference) {
  const xmlsource_span_t span = vuilistfile_span(reference);
  uint32_t key = 2166136261u;
  // An FNV-1a step per code point, not per byte, wrapping at 32 bits. Equal references give equal
  // keys, but different ones may collide, so a match still needs the whole strings compared.
  for (uint32_t i = 0; i < span.count; ++i) key = (key ^ span.items[i]) * 16777619u;
  return key;
}
