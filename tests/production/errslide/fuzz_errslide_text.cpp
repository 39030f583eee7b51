// Random causes, address styles and texts (messages, file names, addresses,
// network identifiers) through the three builders: every accepted build gives
// two pages that fit 65,536 bytes, read as slide documents, and parse and
// render in mode 1 as the slide task takes them (a page once, however many
// inputs build it). Building and reading give the heap back; rendering is
// left out of that count, since the text engine keeps the font tables it
// read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errslide_test.h"
#include "manzsdl_testing.h"

namespace {

testkit_units* internal_units = nullptr;
zpuit_object_t internal_labels = 0;

// The input's bytes up to the next 0x00, decoded as UTF-8 with every byte
// that cannot be taken written as an escape.
ustring_object_t next_text(const uint8_t* data, size_t size, size_t* at) {
  const size_t start = *at;
  while (*at < size && data[*at] != 0) ++*at;
  const mstring_object_t bytes = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  mstring_load_from_buffer(bytes, static_cast<uint32_t>(*at - start), data + start);
  stringconv_ustring_from_mstring_utf8_protected(text, bytes);
  mstring_object_destroy(bytes);
  if (*at < size) ++*at;
  return text;
}

void check(bool ok) {
  if (!ok) abort();
}

// The bytes of a page, outside the runtime's heap.
std::string bytes_of(mstring_object_t page) {
  std::string out(static_cast<size_t>(mstring_length(page)), '\0');
  uint32_t count = 0;
  if (!out.empty()) check(mstring_save_to_buffer(static_cast<uint32_t>(out.size()), out.data(), page, &count) == 1);
  return out;
}

// Pages already checked, by a digest of their bytes and encoding: a page
// reads and renders as its bytes say, so one seen before by an earlier input
// is not read or rendered again. A table made once, so that an input
// allocates nothing here that libFuzzer would take for a leak to look into.
class checked_pages {
 public:
  static size_t key_of(const std::string& bytes, int32_t encoding) {
    return (std::hash<std::string_view>{}(bytes) ^ static_cast<size_t>(encoding)) | 1;  // 0: empty slot
  }
  bool has(size_t key) const { return slots_[key % slots_.size()] == key; }
  void add(size_t key) { slots_[key % slots_.size()] = key; }

 private:
  std::vector<size_t> slots_ = std::vector<size_t>(size_t{1} << 16);
};

checked_pages& checked() {
  static checked_pages pages;
  return pages;
}

// Parses and renders a page as the slide task does.
void render(const std::string& bytes, int32_t encoding) {
  const mstring_object_t page = mstring_object_create();
  check(mstring_load_from_buffer(page, static_cast<uint32_t>(bytes.size()), bytes.data()) == 1);
  const manzsdl_object_t manager = manzsdl_object_create();
  int32_t parsed = 0, rendered_status = 0;
  check(manzsdl_parse_perform(manager, encoding, manzsdl_version, 1, page, &parsed) == 1);
  check(manzsdl_render_perform(manager, 1, &rendered_status) == 1);
  manzsdl_object_destroy(manager);
  mstring_object_destroy(page);
}

// Builds both pages from the input, reads and checks those not seen before,
// then renders them.
void run(const uint8_t* data, size_t size) {
  const uint64_t heap = testkit_heap_bytes();
  static const int32_t firsts[] = {1001, 2001, 3001};
  static const int32_t counts[] = {7, 9, 7};
  const int builder = data[0] % 3;
  const int32_t code = firsts[builder] + data[1] % counts[builder];
  const int32_t style = data[2] % 12;  // 0 and 11 fail the build
  const int32_t encoding = data[3] & 1 ? errslide_encoding_utf16 : errslide_encoding_utf8;
  const int32_t go_back = (data[3] >> 1) & 1;
  const int32_t component = data[4] % 8;  // 0 and 7 are none
  const int32_t issue = data[5] % 10;
  size_t at = 6;
  const ustring_object_t address = next_text(data, size, &at), slide = next_text(data, size, &at),
                         auxiliary = next_text(data, size, &at), message = next_text(data, size, &at),
                         network_id = next_text(data, size, &at);
  const zpuit_object_t labels = internal_labels;
  const ustring_object_t name = ustring_object_create();
  ustring_from_string(name, "n", 0);
  const bool usable_address = ustring_length(address) > 0;
  const errslide_request_t request{encoding, 1, 1, style, usable_address ? address : name, name, name,
                                   slide, auxiliary, labels, go_back};
  const errslide_failure_t failure{network_id, component, static_cast<uint32_t>(data[5]), issue};
  const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
  int32_t status = 0;
  if (builder == 0) {
    errslide_build_from_genzsdl(pages[0], pages[1], code, &request, &status);
  } else if (builder == 1) {
    errslide_build_from_manzsdl(pages[0], pages[1], code, &request, message, &status);
  } else {
    errslide_build_from_manucsr(pages[0], pages[1], code, &request, &failure, &status);
  }
  static const int32_t issues[] = {3, 2, 8, 8, 7, 5};
  const bool known_issue = component >= 1 && component <= 6 && issue >= 1 && issue <= issues[component - 1];
  const bool styled = style >= 1 && style <= 10;
  std::string fresh[2];
  size_t keys[2] = {0, 0};
  if (!styled) {
    check(status == (builder == 2 ? (code >= 3005 && !known_issue ? 356 : 355) : 350));
  } else if (builder == 2 && code >= 3005 && !known_issue) {
    check(status == 356);
  } else {
    check(status == 1);
    zsdlelem_tree_object_t tree = 0;
    for (int i = 0; i < 2; ++i) {
      check(mstring_length(pages[i]) <= errslide_max_page_bytes);
      std::string bytes = bytes_of(pages[i]);
      const size_t key = checked_pages::key_of(bytes, encoding);
      if (checked().has(key)) continue;
      if (tree == 0) tree = zsdlelem_tree_object_create();
      check(errslide_read(pages[i], encoding, tree, false).stage == 0);
      check(errslide_button_count(tree) == (go_back ? 3u : 2u));
      fresh[i] = std::move(bytes);
      keys[i] = key;
    }
    if (tree != 0) zsdlelem_tree_object_destroy(tree);
  }
  for (mstring_object_t page : pages) mstring_object_destroy(page);
  for (ustring_object_t s : {address, slide, auxiliary, message, network_id, name}) ustring_object_destroy(s);
  check(testkit_heap_bytes() == heap);
  for (int i = 0; i < 2; ++i) {
    if (keys[i] == 0) continue;
    render(fresh[i], encoding);
    checked().add(keys[i]);
  }
}

}  // namespace

// The units, the root path and the labels once per process; then one page of
// each builder rendered, so that the text engine has read the font tables the
// pages use before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  internal_units = new testkit_units{MANZSDL_TEST_UNITS, TESTKIT_UNIT(errslide)};
  srvrootpaths_paths_t p{};
  p.path[0] = ERRSLIDE_RESOURCE_DIR;
  if (!internal_units->ok() || srvrootpaths_setup(&p) != 1) abort();
  internal_labels = zpuit_object_create();
  if (internal_labels == 0 || !zpuit_init(internal_labels, 1)) abort();
  for (uint8_t builder = 0; builder < 3; ++builder) {
    const uint8_t input[] = {builder, 0, 1, 0, 1, 1, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e'};
    run(input, sizeof input);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  run(data, size);
  return 0;
}
