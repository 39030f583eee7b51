// Random causes, address styles and texts (messages, file names, addresses,
// network identifiers) through the three builders: every accepted build gives
// two pages that fit 65,536 bytes and read as slide documents with their
// buttons. A page renders in mode 1 as the slide task takes it when its
// skeleton (the same build with each text cut to one letter) is new, and one
// other page in eight: a whole slide costs some milliseconds even in an
// optimised build, so rendering every page would hold the target to a few
// dozen inputs a second, while a text's own layout is fuzzed on its own.
// Building and reading give the heap back; rendering is left out of that
// count, since the text engine keeps the font tables it read.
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

// Skeletons of pages rendered.
checked_pages& rendered_skeletons() {
  static checked_pages skeletons;
  return skeletons;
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

// What an input asks the builders for, its texts aside.
struct choices {
  int builder;
  int32_t code, style, encoding, go_back, component, issue;
  uint32_t detail;
};

// Builds both pages from the choices and the texts (address, slide file,
// auxiliary file, message, network identifier); the builder's status.
int32_t build(const choices& c, const ustring_object_t (&texts)[5], const mstring_object_t (&pages)[2]) {
  const ustring_object_t name = ustring_object_create();
  ustring_from_string(name, "n", 0);
  const errslide_request_t request{c.encoding, 1, 1, c.style, ustring_length(texts[0]) > 0 ? texts[0] : name,
                                   name, name, texts[1], texts[2], internal_labels, c.go_back};
  const errslide_failure_t failure{texts[4], c.component, c.detail, c.issue};
  int32_t status = 0;
  if (c.builder == 0) {
    errslide_build_from_genzsdl(pages[0], pages[1], c.code, &request, &status);
  } else if (c.builder == 1) {
    errslide_build_from_manzsdl(pages[0], pages[1], c.code, &request, texts[3], &status);
  } else {
    errslide_build_from_manucsr(pages[0], pages[1], c.code, &request, &failure, &status);
  }
  ustring_object_destroy(name);
  return status;
}

// The keys of the skeletons of both pages: built again in UTF-8 with each
// text that is not empty cut to one letter and the component's version, a
// number shown as text, at 0, so that two inputs differing only in their
// texts or their encoding share them (reading checks each encoding). Kept by
// the choices and which texts are empty, which is all a skeleton depends on.
void skeleton_keys(choices c, const ustring_object_t (&texts)[5], size_t (&keys)[2]) {
  c.detail = 0;
  c.encoding = errslide_encoding_utf8;
  uint32_t empty = 0;
  for (int i = 0; i < 5; ++i) empty |= (ustring_length(texts[i]) > 0 ? 0u : 1u) << i;
  struct known {
    size_t of = 0;
    size_t keys[2] = {};
  };
  static std::vector<known> memo(size_t{1} << 14);
  const size_t of = (std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&c), sizeof c)) ^
                     empty) | 1;
  known& k = memo[of % memo.size()];
  if (k.of != of) {
    ustring_object_t letters[5];
    for (int i = 0; i < 5; ++i) {
      letters[i] = ustring_object_create();
      ustring_from_string(letters[i], empty >> i & 1 ? "" : "x", 0);
    }
    const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
    check(build(c, letters, pages) == 1);
    for (int i = 0; i < 2; ++i) k.keys[i] = checked_pages::key_of(bytes_of(pages[i]), i);
    k.of = of;
    for (mstring_object_t page : pages) mstring_object_destroy(page);
    for (ustring_object_t s : letters) ustring_object_destroy(s);
  }
  keys[0] = k.keys[0];
  keys[1] = k.keys[1];
}

// Builds both pages from the input, reads and checks those not seen before,
// then renders those whose skeleton is new and one other in eight.
void run(const uint8_t* data, size_t size) {
  const uint64_t heap = testkit_heap_bytes();
  static const int32_t firsts[] = {1001, 2001, 3001};
  static const int32_t counts[] = {7, 9, 7};
  choices c{};
  c.builder = data[0] % 3;
  c.code = firsts[c.builder] + data[1] % counts[c.builder];
  c.style = data[2] % 12;  // 0 and 11 fail the build
  c.encoding = data[3] & 1 ? errslide_encoding_utf16 : errslide_encoding_utf8;
  c.go_back = (data[3] >> 1) & 1;
  c.component = data[4] % 8;  // 0 and 7 are none
  c.issue = data[5] % 10;
  c.detail = data[5];
  size_t at = 6;
  ustring_object_t texts[5];
  for (ustring_object_t& t : texts) t = next_text(data, size, &at);
  const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
  const int32_t status = build(c, texts, pages);
  static const int32_t issues[] = {3, 2, 8, 8, 7, 5};
  const bool known_issue = c.component >= 1 && c.component <= 6 && c.issue >= 1 && c.issue <= issues[c.component - 1];
  const bool styled = c.style >= 1 && c.style <= 10;
  std::string fresh[2];
  size_t keys[2] = {0, 0};
  bool render_page[2] = {false, false};
  if (!styled) {
    check(status == (c.builder == 2 ? (c.code >= 3005 && !known_issue ? 356 : 355) : 350));
  } else if (c.builder == 2 && c.code >= 3005 && !known_issue) {
    check(status == 356);
  } else {
    check(status == 1);
    zsdlelem_tree_object_t tree = 0;
    for (int i = 0; i < 2; ++i) {
      check(mstring_length(pages[i]) <= errslide_max_page_bytes);
      std::string bytes = bytes_of(pages[i]);
      const size_t key = checked_pages::key_of(bytes, c.encoding);
      if (checked().has(key)) continue;
      if (tree == 0) tree = zsdlelem_tree_object_create();
      check(errslide_read(pages[i], c.encoding, tree, false).stage == 0);
      check(errslide_button_count(tree) == (c.go_back ? 3u : 2u));
      checked().add(key);
      fresh[i] = std::move(bytes);
      keys[i] = key;
    }
    if (tree != 0) zsdlelem_tree_object_destroy(tree);
    if (keys[0] != 0 || keys[1] != 0) {
      size_t skeletons[2];
      skeleton_keys(c, texts, skeletons);
      for (int i = 0; i < 2; ++i) {
        if (keys[i] == 0) continue;
        render_page[i] = !rendered_skeletons().has(skeletons[i]) || (keys[i] >> 1) % 8 == 0;
        rendered_skeletons().add(skeletons[i]);
      }
    }
  }
  for (mstring_object_t page : pages) mstring_object_destroy(page);
  for (ustring_object_t s : texts) ustring_object_destroy(s);
  check(testkit_heap_bytes() == heap);
  for (int i = 0; i < 2; ++i) {
    if (render_page[i]) render(fresh[i], c.encoding);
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
