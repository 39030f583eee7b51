/*
 * Turns the data sets and the entry of one request into an encoded document in the caller's
 * stream. The five public functions only choose a request kind and hand over to internal_forge,
 * which checks the arguments, has the document built as a node tree and written into a temporary
 * string, then wipes the stream and encodes the string into it. Refused arguments are caught
 * before the stream is touched; after that point a failure leaves it empty. The string, the
 * encoding buffer and the stream's former bytes can hold what the user typed, so each is
 * overwritten before it is let go.
 */
#include "zsdlreq/zsdlreq.h"

#include "c14n/c14n.h"
#include "callmem/callmem.h"
#include "platform/unit.h"
#include "xmlnode/xmlnode.h"

// The seven fixed nodes are the container, the declaration, the root, the request element and the
// three field lists. With 16 pairs in both sets and an entry that makes 7 + 2 * 33 = 73, so a new
// fixed node in internal_write_document needs a higher constant here.
ZPRT_DEFINE_FLAG_ONLY_UNIT(zsdlreq)

namespace {

// The fixed nodes, then a field element and its text per pair of the two sets
// and for the entry.
constexpr uint32_t internal_max_nodes = 7 + 2 * (2 * setdata_max_pairs + 1);

// The values index internal_requests, so both must keep the same order.
enum class internal_request { open, button, next, redirect, image };

// The two attributes of the request element: "wanted" with its value, then the named second
// attribute with its value.
struct internal_request_words {
  const char* wanted;
  const char* attribute;  // "navigation" or "kind"
  const char* value;
};

constexpr internal_request_words internal_requests[] = {
    {"zsdl-document", "navigation", "open"},   {"zsdl-document", "navigation", "button"},
    {"zsdl-document", "navigation", "next"},   {"zsdl-document", "navigation", "redirect"},
    {"auxiliary-file", "kind", "image"},
};

// The code points of a short ASCII literal.
class internal_ascii {
 public:
  // Text beyond 24 characters is dropped without a sign. The longest literal used here, the root's
  // tag, has 20.
  explicit internal_ascii(const char* text) {
    while (text[count_] != '\0' && count_ < sizeof items_ / sizeof items_[0]) {
      items_[count_] = static_cast<uint8_t>(text[count_]);
      ++count_;
    }
  }
  // Points into this object, which must outlive each use of the span. That is why the callers keep
  // their literals in named locals.
  xmlsource_span_t span() const { return {items_, count_}; }

 private:
  uint32_t items_[24] = {};
  uint32_t count_ = 0;
};

// Borrows the string's own code points, so the string must stay unchanged while the span is in
// use. A string without data gives an empty span.
xmlsource_span_t internal_span(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(s, &length);
  return {items, items == nullptr ? 0u : static_cast<uint32_t>(length)};
}

xmlnode_attribute_view_t internal_attribute(xmlsource_span_t name, xmlsource_span_t value) {
  return {name, value, {0, 0}, {0, 0}, {0, 0}};
}

// The nodes of one document, destroyed on every way out.
class internal_nodes {
 public:
  internal_nodes() = default;
  // A copy would destroy the same handles a second time.
  internal_nodes(const internal_nodes&) = delete;
  internal_nodes& operator=(const internal_nodes&) = delete;
  ~internal_nodes() {
    for (uint32_t i = 0; i < count_; ++i) xmlnode_object_destroy(nodes_[i]);
  }

  // A readable node under `parent` (none for 0); 0 on failure.
  xmlnode_object_t add(xmlnode_object_t parent, int32_t type, xmlsource_span_t text,
                       const xmlnode_attribute_view_t* attributes, int32_t count) {
    // Keeps nodes_ from overflowing; internal_set_usable bounds the pairs so that a checked
    // request does not get here.
    if (count_ == internal_max_nodes) return 0;
    const xmlnode_object_t n = xmlnode_object_create();
    if (n == 0) return 0;
    // Recorded before it is filled and linked, so that the destructor also releases a node whose
    // next step fails.
    nodes_[count_++] = n;
    const xmlsource_pos_t at{0, 0};
    const xmlnode_text_view_t view{text, at, at};
    const bool element = type == xmlnode_type_element;
    const bool has_text = type == xmlnode_type_text;
    // An element passes its text as the tag and a text node as its content. The declaration passes
    // neither and carries attributes alone. Linking comes last, so only a filled node enters the
    // tree.
    if (!xmlnode_init(n, type, count, &at, &at) ||
        !xmlnode_fill_item(n, element ? &view : nullptr, has_text ? &view : nullptr, attributes, count) ||
        (parent != 0 && !xmlnode_link_child(parent, n))) {
      return 0;
    }
    return n;
  }
  xmlnode_object_t element(xmlnode_object_t parent, const char* tag, const xmlnode_attribute_view_t* attributes,
                           int32_t count) {
    // The temporary literal lives until add returns, which is as long as its span is needed.
    return add(parent, xmlnode_type_element, internal_ascii(tag).span(), attributes, count);
  }

  // A "field" with its key attribute and its value as the only child.
  bool field(xmlnode_object_t list, ustring_object_t key, ustring_object_t value) {
    const internal_ascii name("key");
    const xmlnode_attribute_view_t attribute = internal_attribute(name.span(), internal_span(key));
    const xmlnode_object_t f = element(list, "field", &attribute, 1);
    return f != 0 && add(f, xmlnode_type_text, internal_span(value), nullptr, 0) != 0;
  }

  // Adds the pairs in index order. A set of 0, or a count of 0 or less, adds nothing and still
  // succeeds, which leaves the list element empty.
  bool fields(xmlnode_object_t list, setdata_object_t set) {
    const int32_t count = set == 0 ? -1 : setdata_get_count(set);
    for (int32_t i = 0; i < count; ++i) {
      if (!field(list, setdata_get_data_key_ref(set, i), setdata_get_data_value_ref(set, i))) return false;
    }
    return true;
  }

 private:
  xmlnode_object_t nodes_[internal_max_nodes] = {};
  uint32_t count_ = 0;
};

// A set that may go into the document: live, and complete when initialised.
bool internal_set_usable(setdata_object_t set) {
  // An uninitialised set passes because it adds no field. For an initialised one the upper bound
  // also protects the fixed node array, and a first pair without a key counts as incomplete.
  if (!setdata_object_is(set)) return false;
  if (!setdata_is_initialized(set)) return true;
  const int32_t count = setdata_get_count(set);
  return count >= 1 && count <= setdata_max_pairs && setdata_get_data_key_ref(set, 0) != 0;
}

// Overwrites the stream's bytes, up to the end of its array, and empties it.
void internal_wipe_stream(mstream_object_t stream) {
  // Works in two parts: growing to the next multiple of the capacity step zeroes the tail behind
  // the content, then the loop overwrites the content itself. A size of one step plus 1 is grown
  // to two steps.
  const int32_t size = mstream_get_size(stream);
  if (size > 0) {
    // Growing within the array zeroes its tail without moving it.
    const uint32_t held = (static_cast<uint32_t>(size) + mstream_capacity_step - 1) / mstream_capacity_step *
                          mstream_capacity_step;
    mstream_set_size(stream, held);
    static constexpr uint8_t zeros[mstream_capacity_step] = {};
    mstream_set_position(stream, 0);
    // Writes whole steps and then the rest: two steps plus 10 bytes take three writes, the last of
    // 10 bytes. `left` may end below 0, which also stops the loop.
    for (int32_t left = size; left > 0; left -= static_cast<int32_t>(sizeof zeros)) {
      mstream_write_from_buffer(stream, left < static_cast<int32_t>(sizeof zeros) ? left : sizeof zeros, zeros);
    }
  }
  // Must follow the overwriting, since the size that guides it is gone afterwards.
  mstream_clear(stream);
}

// Encodes the text into the emptied stream in one allocation, through a
// buffer that is wiped afterwards. The position ends at the end.
bool internal_encode(mstream_object_t stream, ustring_object_t text, int32_t encoding) {
  // The first pass adds up the exact byte count and the second writes the bytes. Both must sort
  // code points by the same limits, or the stream's size no longer matches its content.
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(text, &length);
  if (items == nullptr) return false;
  const bool utf8 = encoding == zsdlreq_encoding_utf8;
  // Starts with the byte order mark, 3 bytes in UTF-8 and 2 in UTF-16. The sum is 64 bits wide, so
  // even the longest string at 4 bytes a code point cannot wrap before the limit check.
  uint64_t size = utf8 ? 3 : 2;
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t c = items[i];
    size += utf8 ? (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4) : (c < 0x10000 ? 2 : 4);
  }
  if (size > mstream_max_size || !mstream_set_size(stream, static_cast<uint32_t>(size)) ||
      !mstream_set_position(stream, 0)) {
    return false;
  }
  uint8_t buffer[1024];
  uint32_t used = 0;
  bool ok = true;
  // Collects bytes and passes them on 1024 at a time. After a failed write `ok` stays false and
  // nothing more is written, but `used` still returns to 0, so the buffer cannot overrun.
  auto put = [&](uint32_t byte) {
    buffer[used++] = static_cast<uint8_t>(byte);
    if (used == sizeof buffer) {
      ok = ok && mstream_write_from_buffer(stream, used, buffer) == 1;
      used = 0;
    }
  };
  // Low byte first, so the mark 0xFEFF goes out as FF FE.
  auto put16 = [&](uint32_t unit) {
    put(unit & 0xFF);
    put(unit >> 8);
  };
  if (utf8) {
    put(0xEF), put(0xBB), put(0xBF);
  } else {
    put16(0xFEFF);
  }
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t c = items[i];
    if (!utf8) {
      if (c < 0x10000) {
        put16(c);
      } else {
        // Beyond 0xFFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        put16(0xD800 + ((c - 0x10000) >> 10));
        put16(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    } else if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    }
  }
  ok = ok && mstream_write_from_buffer(stream, used, buffer) == 1;
  // Runs whether or not the writes succeeded, as the buffer holds document text either way.
  callmem_zero_secure(buffer, sizeof buffer);
  return ok;
}

// Builds the tree top down and writes it into `text`. Returning early is fine at each step,
// because `nodes` releases what was built so far.
bool internal_write_document(ustring_object_t text, setdata_object_t session, setdata_object_t file_fields,
                             entry_object_t entry, internal_request request, int32_t encoding) {
  internal_nodes nodes;
  const internal_ascii version("version"), encoding_name("encoding"), xml_version("1.0"),
      encoding_value(encoding == zsdlreq_encoding_utf8 ? "utf-8" : "utf-16"), zsdl_version("3.0");
  const internal_request_words& words = internal_requests[static_cast<int>(request)];
  const internal_ascii wanted("wanted"), wanted_value(words.wanted), second(words.attribute), second_value(words.value);
  const xmlnode_attribute_view_t declaration[2] = {internal_attribute(version.span(), xml_version.span()),
                                                   internal_attribute(encoding_name.span(), encoding_value.span())};
  const xmlnode_attribute_view_t root_attributes[1] = {internal_attribute(version.span(), zsdl_version.span())};
  const xmlnode_attribute_view_t request_attributes[2] = {internal_attribute(wanted.span(), wanted_value.span()),
                                                          internal_attribute(second.span(), second_value.span())};

  // The container holds the declaration and the root side by side, and the writer is started from
  // it.
  const xmlnode_object_t container = nodes.element(0, "", nullptr, 0);
  if (container == 0 || nodes.add(container, xmlnode_type_xmldecl, {}, declaration, 2) == 0) return false;
  const xmlnode_object_t root = nodes.element(container, "zivaron-zsdl-request", root_attributes, 1);
  if (root == 0 || nodes.element(root, "request", request_attributes, 2) == 0) return false;
  const xmlnode_object_t session_list = nodes.element(root, "session-fields", nullptr, 0);
  // Each list is made only if the one before it was, so the single test of entry_list below covers
  // all three. The lists are present even when they stay empty.
  const xmlnode_object_t file_list = session_list == 0 ? 0 : nodes.element(root, "file-fields", nullptr, 0);
  const xmlnode_object_t entry_list = file_list == 0 ? 0 : nodes.element(root, "entry-fields", nullptr, 0);
  if (entry_list == 0 || !nodes.fields(session_list, session) || !nodes.fields(file_list, file_fields)) return false;
  if (entry != 0 && entry_is_initialized(entry) &&
      !nodes.field(entry_list, entry_get_common_data_key_ref(entry), entry_get_text_data_value_ref(entry))) {
    return false;
  }
  return c14n_xmlnode_to_zsdl_request_view(text, container, 1) == 1;
}

// `file_fields` is ignored for an open request and `entry` for all but a button, so callers may
// pass 0 there.
int internal_forge(mstream_object_t stream, setdata_object_t session, setdata_object_t file_fields,
                   entry_object_t entry, internal_request request, int32_t encoding) {
  const bool uses_files = request != internal_request::open;
  if (!mstream_object_is(stream) || !internal_set_usable(session)) return 0;
  if (encoding != zsdlreq_encoding_utf8 && encoding != zsdlreq_encoding_utf16) return 0;
  if (uses_files && !internal_set_usable(file_fields)) return 0;
  if (request == internal_request::button && !entry_object_is(entry)) return 0;
  const ustring_object_t text = ustring_object_create();
  if (text == 0) return 0;
  const bool written = internal_write_document(text, session, uses_files ? file_fields : 0,
                                               request == internal_request::button ? entry : 0, request, encoding);
  // Comes after the document is built and also when building failed, so the former request does
  // not remain in the stream.
  internal_wipe_stream(stream);
  const bool ok = written && internal_encode(stream, text, encoding);
  if (!ok) mstream_clear(stream);
  // The string may contain the entry's value and is wiped before its memory is released, on
  // success and failure alike.
  entry_wipe_string(text);
  ustring_object_destroy(text);
  return ok ? 1 : 0;
}

}  // namespace

int zsdlreq_forge_request_document_open(mstream_object_t stream, setdata_object_t session, int32_t encoding) {
  return internal_forge(stream, session, 0, 0, internal_request::open, encoding);
}

int zsdlreq_forge_request_document_button(mstream_object_t stream, setdata_object_t session,
                                          setdata_object_t file_fields, entry_object_t entry, int32_t encoding) {
  return internal_forge(stream, session, file_fields, entry, internal_request::button, encoding);
}

int zsdlreq_forge_request_document_next(mstream_object_t stream, setdata_object_t session,
                                        setdata_object_t file_fields, int32_t encoding) {
  return internal_forge(stream, session, file_fields, 0, internal_request::next, encoding);
}

int zsdlreq_forge_request_document_redirect(mstream_object_t stream, setdata_object_t session,
                                            setdata_object_t file_fields, int32_t encoding) {
  return internal_forge(stream, session, file_fields, 0, internal_request::redirect, encoding);
}

// The one request that asks for an auxiliary file and carries "kind" in place of "navigation".
int zsdlreq_forge_request_image_file(mstream_object_t stream, setdata_object_t session,
                                     setdata_object_t file_fields, int32_t encoding) {
  return internal_forge(stream, session, file_fields, 0, internal_request::image, encoding);
}
