// Way-out URIs come from slide documents: whatever the text and the kind, a
// stored link has its kind's scheme and a mail link asks for no attachment;
// a refused one leaves the link as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "testkit.h"
#include "vacextlink/vacextlink.h"

namespace {

constexpr const char* internal_schemes[] = {"http:", "https:", "mailto:"};

std::u32string text_of(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* data = ustring_get_data(s, &length);
  return std::u32string(data, data + length);
}

char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int hex(char32_t c) {
  c = lower(c);
  return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10) : -1;
}

// A header field's name as the mail program reads it.
std::u32string field_name(const std::u32string& field) {
  std::u32string name;
  for (size_t i = 0; i < field.size() && field[i] != '='; ++i) {
    char32_t c = field[i];
    if (c == '%' && i + 2 < field.size() && hex(field[i + 1]) >= 0 && hex(field[i + 2]) >= 0) {
      c = static_cast<char32_t>(hex(field[i + 1]) * 16 + hex(field[i + 2]));
      i += 2;
    }
    name += lower(c);
  }
  return name;
}

bool asks_for_attachment(const std::u32string& uri) {
  const size_t query = uri.find(U'?');
  if (query == std::u32string::npos) return false;
  size_t begin = query + 1;
  while (begin <= uri.size()) {
    size_t end = uri.find(U'&', begin);
    if (end == std::u32string::npos) end = uri.size();
    const std::u32string name = field_name(uri.substr(begin, end - begin));
    if (name == U"attach" || name == U"attachment") return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(ustring), TESTKIT_UNIT(vacextlink)};
  static const vacextlink_object_t link = vacextlink_object_create();
  if (!units.ok() || link == 0 || size == 0) return 0;
  // The first byte picks the kind (300 to 304); each further byte is a code
  // point, the ones a string refuses left out.
  const int32_t kind = 300 + data[0] % 5;
  const ustring_object_t uri = ustring_object_create();
  const ustring_object_t before = ustring_object_create();
  if (uri == 0 || before == 0) std::abort();
  for (size_t i = 1; i < size; ++i) ustring_char_extend(uri, data[i]);
  ustring_full_copy(before, vacextlink_get_uri(link));
  const int32_t kind_before = vacextlink_get_uri_scheme(link);

  const int stored = vacextlink_set_way_out(link, uri, kind);
  const std::u32string got = text_of(vacextlink_get_uri(link));
  if (stored == 1) {
    if (kind < 301 || kind > 303 || vacextlink_get_uri_scheme(link) != kind) std::abort();
    const std::string scheme = internal_schemes[kind - 301];
    if (got.size() < scheme.size() || got.size() > text_of(uri).size()) std::abort();
    for (size_t i = 0; i < scheme.size(); ++i) {
      if (got[i] != static_cast<char32_t>(scheme[i])) std::abort();
    }
    if (kind == 303 && asks_for_attachment(got)) std::abort();
    if (kind != 303 && got.substr(scheme.size()) != text_of(uri).substr(scheme.size())) std::abort();
  } else if (got != text_of(before) || vacextlink_get_uri_scheme(link) != kind_before) {
    std::abort();
  }
  ustring_object_destroy(uri);
  ustring_object_destroy(before);
  return 0;
}
