/*
 * Keeps one outgoing URI with its kind and filters it on the way in. vacextlink_set_way_out checks
 * the scheme against the kind, has internal_build write a normalised URI into a temporary string,
 * and copies that into the record only once it is complete. For mail links the build step walks
 * the header fields and drops those whose name is on the refused list. The getters hand out what
 * was stored without checking it again, so every rule about the content must hold before the
 * record is written.
 */
#include "vacextlink/vacextlink.h"

#include <string_view>

#include "platform/unit.h"

namespace {

// The record owns `uri` from creation to destruction; setting and clearing change the string's
// content, not the handle, so a borrowed handle keeps working.
struct internal_record {
  ustring_object_t uri;
  int32_t kind;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// In the order of the kinds 301 to 303, because vacextlink_set_way_out indexes this array with
// `kind - vacextlink_kind_http`: 303 gives index 2, "mailto".
constexpr std::string_view internal_schemes[] = {"http", "https", "mailto"};
// Header fields that would have the mail program attach a local file.
constexpr std::string_view internal_refused_fields[] = {"attach", "attachment"};

constexpr uint32_t internal_lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

constexpr int internal_hex(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  c = internal_lower(c);
  return c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10) : -1;
}

// Whether the field name items[begin, end) reads `name`, ignoring ASCII case
// and percent-encoding.
bool internal_field_is(const uint32_t* items, int32_t begin, int32_t end, std::string_view name) {
  size_t n = 0;
  for (int32_t i = begin; i < end; ++i) {
    uint32_t c = items[i];
    // Decodes one escape before comparing: "%61ttach" gives 6 * 16 + 1 = 97, an 'a', and so
    // matches "attach". A '%' without two hex digits inside the range is compared as an ordinary
    // character.
    if (c == '%' && i + 2 < end) {
      const int high = internal_hex(items[i + 1]);
      const int low = internal_hex(items[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<uint32_t>(high * 16 + low);
        i += 2;
      }
    }
    // The length test comes first so that `name[n]` is never read past the end. It also makes the
    // match exact: "attachment" fails against "attach" at its seventh character and is caught by
    // its own list entry.
    if (n == name.size() || internal_lower(c) != static_cast<unsigned char>(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

// The name runs up to the first '='; a field without one is all name, so a bare "attach" is
// refused too.
bool internal_refused_field(const uint32_t* items, int32_t begin, int32_t end) {
  int32_t name_end = begin;
  while (name_end < end && items[name_end] != '=') ++name_end;
  for (std::string_view name : internal_refused_fields) {
    if (internal_field_is(items, begin, name_end, name)) return true;
  }
  return false;
}

// Appends items[begin, end) to `out`.
bool internal_append(ustring_object_t out, const uint32_t* items, int32_t begin, int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    if (!ustring_char_extend(out, items[i])) return false;
  }
  return true;
}

// Writes into `out` the URI as it is stored: the scheme in lower case, and for
// a mail link the header fields without the refused ones. `colon` is the
// index of the scheme's ':'.
bool internal_build(ustring_object_t out, const uint32_t* items, int32_t length, int32_t colon, bool mail) {
  if (!ustring_clear(out)) return false;
  for (int32_t i = 0; i <= colon; ++i) {
    if (!ustring_char_extend(out, internal_lower(items[i]))) return false;
  }
  // `query == length` means no header fields. Web links keep that value, so everything after their
  // colon, including any '?', is copied unchanged.
  int32_t query = length;
  if (mail) {
    for (int32_t i = colon + 1; i < length && query == length; ++i) {
      if (items[i] == '?') query = i;
    }
  }
  if (!internal_append(out, items, colon + 1, query)) return false;
  bool first = true;
  // With "mailto:a?attach=x&cc=b", the first field is skipped and `first` stays true, so "cc=b" is
  // written after a '?', giving "mailto:a?cc=b". Empty fields, as in "&&", are dropped as well.
  for (int32_t begin = query + 1; begin <= length && query < length;) {
    int32_t end = begin;
    while (end < length && items[end] != '&') ++end;
    if (end > begin && !internal_refused_field(items, begin, end)) {
      if (!ustring_char_extend(out, first ? '?' : '&') || !internal_append(out, items, begin, end)) return false;
      first = false;
    }
    begin = end + 1;
  }
  return true;
}

}  // namespace

int vacextlink_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vacextlink", 1); });
}
void vacextlink_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vacextlink_unit_is_cruising() { return internal_flag.is_cruising(); }

vacextlink_object_t vacextlink_object_create() {
  const vacextlink_object_t link = internal_class.create();
  internal_record* r = internal_class.get(link);
  if (r == nullptr) return 0;
  r->uri = ustring_object_create();
  if (r->uri == 0) {
    internal_class.destroy(link);
    return 0;
  }
  r->kind = vacextlink_kind_none;
  return link;
}

int vacextlink_object_destroy(vacextlink_object_t link) {
  internal_record* r = internal_class.get(link);
  if (r == nullptr) return 0;
  // The string goes first, since the record holding its handle is gone after the class destroys
  // the link.
  ustring_object_destroy(r->uri);
  return internal_class.destroy(link);
}

int vacextlink_object_is(vacextlink_object_t handle) { return internal_class.is(handle); }

int vacextlink_clear(vacextlink_object_t link) {
  internal_record* r = internal_class.get(link);
  if (r == nullptr) return 0;
  ustring_clear(r->uri);
  r->kind = vacextlink_kind_none;
  return 1;
}

int vacextlink_set_way_out(vacextlink_object_t link, ustring_object_t uri, int32_t kind) {
  internal_record* r = internal_class.get(link);
  // The range check on `kind` must come before the scheme lookup below, which uses it as an array
  // index.
  if (r == nullptr || kind < vacextlink_kind_http || kind > vacextlink_kind_mailto) return 0;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(uri, &length);
  if (items == nullptr || length <= 0) return 0;
  const std::string_view scheme = internal_schemes[kind - vacextlink_kind_http];
  const auto colon = static_cast<int32_t>(scheme.size());
  if (length <= colon || items[colon] != ':') return 0;
  for (int32_t i = 0; i < colon; ++i) {
    if (internal_lower(items[i]) != static_cast<unsigned char>(scheme[i])) return 0;
  }
  // Built aside, so that a failure leaves the stored link whole.
  const ustring_object_t built = ustring_object_create();
  if (built == 0) return 0;
  // `items` points into the caller's string, which may be the link's own from vacextlink_get_uri;
  // it is not written until the build has finished reading. The kind changes last, so it always
  // belongs to the stored URI.
  const bool ok = internal_build(built, items, length, colon, kind == vacextlink_kind_mailto) &&
                  ustring_full_copy(r->uri, built) == 1;
  ustring_object_destroy(built);
  if (!ok) return 0;
  r->kind = kind;
  return 1;
}

ustring_object_t vacextlink_get_uri(vacextlink_object_t link) {
  const internal_record* r = internal_class.get(link);
  return r != nullptr ? r->uri : 0;
}

int32_t vacextlink_get_uri_scheme(vacextlink_object_t link) {
  const internal_record* r = internal_class.get(link);
  return r != nullptr ? r->kind : vacextlink_kind_none;
}
