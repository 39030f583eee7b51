// Random causes, address styles and texts (messages, file names, addresses,
// network identifiers) through the three builders: every accepted build gives
// two pages that fit 65,536 bytes and read as slide documents with their
// buttons. Every text resource of a new page is laid out and painted at the
// size and in the fonts the page gives it, as the renderer does, so that
// every input's texts reach the text engine where the program puts them. A
// whole page renders in mode 1 as the slide task takes it when its skeleton
// (the same build with each text cut to one letter) is new, and others as
// far as a time budget an input allows: a whole slide costs some
// milliseconds under the sanitizer, most of them in drawing and composing
// the same card, so rendering every page would hold the target to a few
// dozen inputs a second. Building and reading give the heap back; laying out
// and rendering are left out of that count, since the text engine keeps the
// font tables it read and the faces it opened.
#include <cstddef>
#include <cstdint>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errslide_test.h"
#include "manzsdl/manzsdl_fonts.h"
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

// The font set of the page's setfont `id`, made as the renderer makes it.
restext_setfont_object_t font_set(zsdlelem_element_object_t root, ustring_object_t id) {
  const int32_t n = zsdlelem_zivaron_zsdl_get_child_count(root);
  for (int32_t i = 0; i < n; ++i) {
    const zsdlelem_element_object_t e = zsdlelem_zivaron_zsdl_get_child(root, static_cast<uint32_t>(i));
    if (zsdlelem_get_type(e) != 7 || ustring_same_value(zsdlelem_setfont_get_att_fontid_ref(e), id) != 1) continue;
    const restext_setfont_object_t set = restext_setfont_object_create();
    check(set != 0 && manzsdl_internal::fill_font_set(set, e) == 0);
    return set;
  }
  check(false);
  return 0;
}

// A digest of a text resource: its size, orientation and runs with their
// fonts and settings.
size_t text_key(const zsdlelem_restext_data_t& d, zsdlelem_element_object_t restext) {
  std::string key(reinterpret_cast<const char*>(&d.width), 3 * sizeof(int32_t));
  for (int32_t i = 0; i < d.text_count; ++i) {
    const zsdlelem_element_object_t text = zsdlelem_restext_get_child(restext, static_cast<uint32_t>(i));
    zsdlelem_text_data_t t{};
    check(zsdlelem_text_get_data(text, &t) == 1);
    key.append(reinterpret_cast<const char*>(&t.talign), 4 * sizeof(int32_t));
    for (ustring_object_t s : {zsdlelem_text_get_att_fontref_ref(text),
                               static_cast<ustring_object_t>(zsdlelem_text_get_freetext_content_ref(text))}) {
      int32_t length = 0;
      const uint32_t* items = ustring_get_data(s, &length);
      key.append(reinterpret_cast<const char*>(&length), sizeof length);
      if (items != nullptr) key.append(reinterpret_cast<const char*>(items), static_cast<size_t>(length) * 4);
    }
  }
  return checked_pages::key_of(key, 0);
}

// Text resources laid out, by their digest.
checked_pages& laid_out_texts() {
  static checked_pages texts;
  return texts;
}

// Lays out and paints every text resource of a read page not laid out
// before at its size, in its fonts and settings, as the renderer does.
void lay_out_texts(zsdlelem_tree_object_t tree, bmp_rgba_object_t target) {
  const zsdlelem_element_object_t root = zsdlelem_tree_explore_root(tree);
  check(root != 0);
  const int32_t n = zsdlelem_zivaron_zsdl_get_child_count(root);
  for (int32_t i = 0; i < n; ++i) {
    const zsdlelem_element_object_t e = zsdlelem_zivaron_zsdl_get_child(root, static_cast<uint32_t>(i));
    if (zsdlelem_get_type(e) != 9) continue;
    zsdlelem_restext_data_t d{};
    check(zsdlelem_restext_get_data(e, &d) == 1);
    const size_t key = text_key(d, e);
    if (laid_out_texts().has(key)) continue;
    laid_out_texts().add(key);
    const restext_object_t res = restext_object_create();
    const bmp_dim_t size{d.width, d.height};
    check(res != 0 && restext_init(res, &size, manzsdl_internal::text_orientation(d.orientation), d.text_count) == 1);
    std::vector<restext_setfont_object_t> sets;
    for (int32_t k = 0; k < d.text_count; ++k) {
      const zsdlelem_element_object_t text = zsdlelem_restext_get_child(e, static_cast<uint32_t>(k));
      zsdlelem_text_data_t t{};
      check(zsdlelem_text_get_data(text, &t) == 1);
      sets.push_back(font_set(root, zsdlelem_text_get_att_fontref_ref(text)));
      const ustring_object_t content = zsdlelem_text_get_freetext_content_ref(text);
      check(restext_add(res, content, sets.back(), manzsdl_internal::text_align(t.talign), t.linespace,
                        manzsdl_internal::text_vstyle(t.vstyle), manzsdl_internal::text_join(t.join)) == 1);
    }
    check(restext_render(res, target) == 1);
    bmp_dim_t painted{};
    check(bmp_rgba_get_data(target, &painted, nullptr, nullptr, nullptr, nullptr, nullptr) == 1);
    check(painted.width == size.width && painted.height == size.height);
    restext_object_destroy(res);
    for (restext_setfont_object_t set : sets) restext_setfont_object_destroy(set);
  }
}

// Milliseconds of whole renders an input may spend beyond those of new
// skeletons, saved up over the inputs that spend none, to a cap: about one
// input in twenty renders a page its texts alone make new. Counted in the
// thread's processor time, which other programs on the machine leave as it is.
constexpr double render_ms_per_input = 0.5, render_ms_saved_most = 100.0;
double render_ms_credit = render_ms_saved_most;

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

// Builds both pages from the input, reads and checks those not seen before
// and lays out their texts, then renders those whose skeleton is new and
// others as the time budget allows.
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
  zsdlelem_tree_object_t trees[2] = {0, 0};
  if (!styled) {
    check(status == (c.builder == 2 ? (c.code >= 3005 && !known_issue ? 356 : 355) : 350));
  } else if (c.builder == 2 && c.code >= 3005 && !known_issue) {
    check(status == 356);
  } else {
    check(status == 1);
    for (int i = 0; i < 2; ++i) {
      check(mstring_length(pages[i]) <= errslide_max_page_bytes);
      std::string bytes = bytes_of(pages[i]);
      const size_t key = checked_pages::key_of(bytes, c.encoding);
      if (checked().has(key)) continue;
      trees[i] = zsdlelem_tree_object_create();
      check(errslide_read(pages[i], c.encoding, trees[i], false).stage == 0);
      check(errslide_button_count(trees[i]) == (c.go_back ? 3u : 2u));
      checked().add(key);
      fresh[i] = std::move(bytes);
      keys[i] = key;
    }
    if (keys[0] != 0 || keys[1] != 0) {
      size_t skeletons[2];
      skeleton_keys(c, texts, skeletons);
      for (int i = 0; i < 2; ++i) {
        if (keys[i] == 0) continue;
        render_page[i] = !rendered_skeletons().has(skeletons[i]);
        rendered_skeletons().add(skeletons[i]);
      }
    }
  }
  // What building and reading hold now, laid out apart: the text engine
  // keeps tables and faces, so the heap is checked by what the build and the
  // reading give back.
  const uint64_t read = testkit_heap_bytes();
  if (trees[0] != 0 || trees[1] != 0) {
    const bmp_rgba_object_t target = bmp_rgba_object_create();
    check(target != 0);
    for (zsdlelem_tree_object_t tree : trees) {
      if (tree != 0) lay_out_texts(tree, target);
    }
    bmp_rgba_object_destroy(target);
  }
  const uint64_t laid_out = testkit_heap_bytes();
  for (zsdlelem_tree_object_t tree : trees) {
    if (tree != 0) zsdlelem_tree_object_destroy(tree);
  }
  for (mstring_object_t page : pages) mstring_object_destroy(page);
  for (ustring_object_t s : texts) ustring_object_destroy(s);
  check(laid_out - testkit_heap_bytes() == read - heap);
  render_ms_credit = std::min(render_ms_credit + render_ms_per_input, render_ms_saved_most);
  for (int i = 0; i < 2; ++i) {
    if (keys[i] == 0 || (!render_page[i] && render_ms_credit <= 0)) continue;
    const double start = thread_ms();
    render(fresh[i], c.encoding);
    if (!render_page[i]) render_ms_credit -= thread_ms() - start;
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
