// Block layouts of random text in random scripts, fonts, settings and
// orientations: every layout returns 0 or 1, never touches memory it does not
// own, leaves the target at its size, and gives the heap back.
//
// The units, the root path and a palette of logical fonts are set up once, in
// the initialiser, so that a run pays for the layouts alone. One input of up
// to 1 KiB is a short header (block size, one or two orientations) and up to
// eight styled strings, each a few setting bytes and then text until a 0xFF:
// a byte below 0x80 is one character of the current block of characters, 0x80
// to 0xBF chooses the block, 0xC0 to 0xFE and the byte after it give a
// character anywhere in the block. The first byte's top bits choose the
// block's size: most inputs lay out small blocks, a quarter the sizes the
// program lays text out in (error-slide widths, up to a full slide).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callfile/callfile.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "mstring/mstring.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"

#include "libicuext_units.h"

namespace {

constexpr size_t max_input = 1024;
constexpr uint32_t max_strings = 8;
constexpr uint8_t end_of_string = 0xFF;
// Blocks up to a few lines of the largest fonts: wrapping, clipping and every
// alignment show at this size, and a target of at most 192 x 160 pixels is
// taken from the sanitizer's pooled sizes rather than mapped and faulted in
// afresh for every layout.
constexpr bmp_dim_t max_block{192, 160};
// The sizes the program lays text out in: error slides lay user text out 450
// to 462 pixels wide, and a slide's text blocks go up to 640 x 480.
constexpr int32_t slide_text_width = 450, slide_text_widths = 13;
constexpr bmp_dim_t max_slide_block{640, 480};
// Every this many inputs, the idle faces are closed and the heap compared
// with the state before: a leak of any input in between shows there.
constexpr uint32_t check_every = 16;

// Reads the input from the front; zeros once it runs out.
class reader {
 public:
  reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t pick(uint32_t n) { return byte() % n; }
  uint32_t pick16(uint32_t n) { return (byte() << 8 | byte()) % n; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct font_choice {
  int32_t script;
  int32_t physical_font;
};
constexpr font_choice font_choices[] = {
    {200, 1030001}, {700, 1020004},  {703, 1020001},  {1000, 1220004}, {2000, 1220026},
    {600, 1220010}, {3603, 1220006}, {3601, 1050004}, {300, 1060001},  {0, 1010001},
};

// Property sets the palette crosses with every font choice: sizes, scales,
// resolutions, spacing, stretching, weight, slant, lines and colours.
libicuext_logicalfont_props_t property_set(uint32_t k) {
  libicuext_logicalfont_props_t p{};
  p.height = 12.0f;
  p.scale_x = p.scale_y = 4.0f / 3.0f;
  p.resolution = 96;
  p.opacity = 100;
  switch (k) {
    case 1:
      p.height = 8.0f;
      p.scale_x = p.scale_y = 2.0f;
      p.underline = 1;
      p.opacity = 60;
      p.colour = {220, 20, 20};
      break;
    case 2:
      p.height = 20.0f;
      p.spacing = 30;
      p.stretching = -40;
      p.xbold = 50;
      p.xitalic = 30;
      p.strikeout = 1;
      p.colour = {20, 20, 220};
      break;
    case 3:
      p.height = 10.0f;
      p.spacing = -100;
      p.stretching = 100;
      p.xitalic = -100;
      p.underline = p.strikeout = 1;
      p.opacity = 0;
      break;
    case 4:
      p.height = 9.0f;
      p.scale_x = p.scale_y = 5.0f / 3.0f;
      p.resolution = 120;
      p.xbold = 100;
      p.underline = 1;
      p.colour = {20, 160, 20};
      break;
    case 5:
      p.height = 27.0f;
      p.scale_x = p.scale_y = 2.0f;
      p.spacing = 100;
      p.stretching = -100;
      p.opacity = 35;
      p.colour = {200, 200, 0};
      break;
    default:
      break;
  }
  return p;
}
constexpr uint32_t property_sets = 6;

// Blocks of characters from many scripts, and some that the text must cope
// with (marks, brackets, spaces, line ends, characters beyond the plane).
constexpr uint32_t character_blocks[][2] = {
    {0x0020, 0x007E}, {0x00A0, 0x017F}, {0x0300, 0x036F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},
    {0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0900, 0x097F}, {0x0E00, 0x0E7F}, {0x3000, 0x303F},
    {0x3040, 0x30FF}, {0x4E00, 0x8CFF}, {0xAC00, 0xAD00}, {0xFE10, 0xFE6F}, {0xFF00, 0xFF65},
    {0x20000, 0x20100}, {0x0009, 0x000D}, {0x2000, 0x206F}, {0x1F600, 0x1F64F}, {0xE000, 0xE0FF},
};
constexpr uint32_t block_count = sizeof(character_blocks) / sizeof(character_blocks[0]);

std::vector<libicuext_logicalfont_object_t>* palette = nullptr;

void set_up() {
  static testkit_units units{LIBICUEXT_TEST_UNITS};
  if (!units.ok()) abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = LIBICUEXT_RESOURCE_DIR;
  if (srvrootpaths_setup(&paths) != 1) abort();
  palette = new std::vector<libicuext_logicalfont_object_t>;
  for (const font_choice& c : font_choices) {
    for (uint32_t k = 0; k < property_sets; ++k) {
      const libicuext_logicalfont_props_t p = property_set(k);
      const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
      if (f == 0 || libicuext_logicalfont_init(f, c.script, c.physical_font, &p) != 1) abort();
      palette->push_back(f);
    }
  }
}

// The characters of one string, up to its end byte or the input's end.
void read_text(reader& in, ustring_object_t text) {
  uint32_t block = 0;
  while (!in.empty()) {
    const uint32_t b = in.byte();
    if (b == end_of_string) return;
    const uint32_t first = character_blocks[block][0];
    const uint32_t span = character_blocks[block][1] - first + 1;
    uint32_t c = 0;
    if (b < 0x80) {
      c = first + b % span;
    } else if (b < 0xC0) {
      block = (b - 0x80) % block_count;
      continue;
    } else {
      c = first + ((b - 0xC0) << 8 | in.byte()) % span;
    }
    if (ustring_is_unicode_char(c)) ustring_char_extend(text, c);
  }
}

// The objects of one input, destroyed with it.
struct input_objects {
  blist_object_t list = blist_object_create();
  bmp_rgba_object_t target = bmp_rgba_object_create();
  std::vector<libicuext_string_object_t> strings;
  ~input_objects() {
    for (libicuext_string_object_t s : strings) libicuext_string_object_destroy(s);
    blist_object_destroy(list);
    bmp_rgba_object_destroy(target);
  }
};

// Builds the input's strings and lays them out in each of its orientations.
void lay_out(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint32_t size_class = size > 0 ? data[0] >> 5 : 0;
  bmp_dim_t block{};
  if (size_class == 6) {
    block.width = slide_text_width + static_cast<int32_t>(in.pick16(slide_text_widths));
    block.height = static_cast<int32_t>(in.pick16(max_slide_block.height)) + 1;
  } else if (size_class == 7) {
    block.width = static_cast<int32_t>(in.pick16(max_slide_block.width)) + 1;
    block.height = static_cast<int32_t>(in.pick16(max_slide_block.height)) + 1;
  } else {
    block.width = static_cast<int32_t>(in.pick16(max_block.width)) + 1;
    block.height = static_cast<int32_t>(in.pick16(max_block.height)) + 1;
  }
  int32_t orientations[2] = {static_cast<int32_t>(in.pick(8)) + 1, static_cast<int32_t>(in.pick(9))};

  input_objects objects;
  if (objects.list == 0 || objects.target == 0) abort();
  const uint32_t palette_size = static_cast<uint32_t>(palette->size());
  while (!in.empty() && objects.strings.size() < max_strings) {
    const blist_object_t fonts = blist_object_create();
    const uint32_t font_count = in.pick(4);
    for (uint32_t k = 0; k < font_count; ++k) blist_add(fonts, (*palette)[in.pick(palette_size)]);
    const int32_t join = static_cast<int32_t>(in.pick(3)) + 1;
    const int32_t align = static_cast<int32_t>(in.pick(4)) + 1;
    const int32_t spacing = static_cast<int32_t>(in.pick(201)) - 100;
    const int32_t vertical_style = static_cast<int32_t>(in.pick(3)) + 1;
    const ustring_object_t text = ustring_object_create();
    read_text(in, text);
    const libicuext_string_object_t string = libicuext_string_object_create();
    objects.strings.push_back(string);
    libicuext_string_init(string, text, fonts, join, align, spacing, vertical_style);
    blist_add(objects.list, string);
    ustring_object_destroy(text);
    blist_object_destroy(fonts);
  }

  const bmp_color_t grey{50, 50, 50};
  for (int32_t orientation : orientations) {
    if (orientation == 0) continue;
    if (bmp_rgba_init(objects.target, &block, 1, &grey, 200) == 0) abort();
    const int result = libicuext_block_layout_rgba(objects.target, objects.list, orientation);
    if (result != 0 && result != 1) abort();
    bmp_dim_t after{};
    if (bmp_rgba_get_data(objects.target, &after, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) abort();
    if (after.width != block.width || after.height != block.height) abort();
  }
}

// The inputs since the last check, copied into slots kept for the process
// so that keeping them allocates nothing an input would be blamed for.
struct window {
  std::vector<uint8_t> inputs[check_every];
  uint32_t count = 0;
  window() {
    for (std::vector<uint8_t>& v : inputs) v.reserve(max_input);
  }
};
window* recent = nullptr;
uint64_t heap_baseline = 0;  // with no idle face, as the last check left it

// The heap with no idle face after laying out `data` again.
uint64_t bare_after(const std::vector<uint8_t>& data) {
  lay_out(data.data(), data.size());
  libftext_close_idle_faces();
  return testkit_heap_bytes();
}

// The idle faces closed and the heap compared with the last check. More can
// be a table read for the first time by one of the inputs since, or a leak:
// the same inputs again must then leave the heap as it is, and the one that
// does not is shown before the abort, as it need not be the current one.
void check_heap() {
  libftext_close_idle_faces();
  const uint64_t bare = testkit_heap_bytes();
  if (bare != heap_baseline) {
    for (uint32_t i = 0; i < recent->count; ++i) lay_out(recent->inputs[i].data(), recent->inputs[i].size());
    libftext_close_idle_faces();
    if (testkit_heap_bytes() != bare) {
      for (uint32_t i = 0; i < recent->count; ++i) {
        const std::vector<uint8_t>& input = recent->inputs[i];
        const uint64_t before = testkit_heap_bytes();
        if (bare_after(input) == before) continue;
        fprintf(stderr, "block layout leaks %llu bytes for the input of %zu bytes:\n",
                static_cast<unsigned long long>(testkit_heap_bytes() - before), input.size());
        for (uint8_t b : input) fprintf(stderr, "\\x%02x", b);
        fprintf(stderr, "\n");
        break;
      }
      abort();
    }
  }
  heap_baseline = testkit_heap_bytes();
  recent->count = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  set_up();
  recent = new window;
  libftext_close_idle_faces();
  heap_baseline = testkit_heap_bytes();
  // The inputs after the last check, at a normal exit (a run's end).
  std::atexit([] {
    if (recent->count > 0) check_heap();
  });
  // Inputs up to the size the format reads, from the start, unless the
  // command line says otherwise.
  static std::vector<char*> args;
  static char max_len[] = "-max_len=1024";
  static char len_control[] = "-len_control=0";
  bool has_max_len = false;
  for (int i = 0; i < *argc; ++i) {
    args.push_back((*argv)[i]);
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) has_max_len = true;
  }
  if (!has_max_len && *argc >= 1) {
    args.insert(args.begin() + 1, {max_len, len_control});
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) size = max_input;
  lay_out(data, size);
  // The font unit keeps idle faces between layouts (up to 32, each growing
  // with the largest glyph it loaded) and every table a layout reads; closing
  // and reopening the faces costs an input a few hundred allocations, so the
  // heap is checked every few inputs rather than after each.
  recent->inputs[recent->count++].assign(data, data + size);
  if (recent->count == check_every) check_heap();
  return 0;
}
