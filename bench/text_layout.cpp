// Laying out and drawing a paragraph of about 500 characters into a 640 × 480
// colour-and-alpha block: Latin, Han, and Arabic mixed with Latin, through the
// text engine (styled strings, fonts from the pack, our paragraph layout over
// HarfBuzz, glyphs drawn by the font objects), and beside it the same text
// shaped by HarfBuzz and rasterised by FreeType called directly on the same
// font files, wrapped greedily at spaces and composed into a plain RGBA buffer.
//
// The direct peer does less than the engine: it splits runs by script only
// (no bidirectional algorithm beyond shaping Arabic runs right to left), breaks
// only at spaces, and draws no underline; it stands for the floor of the job.
// Like the engine, it rasterises each distinct glyph once a paragraph and
// draws every other occurrence from that.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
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

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kPixelsPerEm = 16;

struct Face {
  int32_t script;
  int32_t physical_font_id;
  const char* font_file;  // the same face in the Debian font folder
  long face_index;
};

constexpr Face kLatin = {200, 1030001, "truetype/dejavu/DejaVuSans.ttf", 0};
constexpr Face kHan = {3603, 1220006, "opentype/noto/NotoSansCJK-Regular.ttc", 0};
constexpr Face kArabic = {700, 1020004, "truetype/noto/NotoNaskhArabic-Regular.ttf", 0};

std::u32string Repeat(const std::u32string& piece, size_t length) {
  std::u32string out;
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

struct Text {
  const char* name;
  std::u32string characters;
  std::vector<const Face*> faces;  // the default face first
};

const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"latin",
       Repeat(U"The quick brown fox jumps over the lazy dog while five wizards box quickly and pack my bag. ", 500),
       {&kLatin}},
      {"han",
       Repeat(U"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈",
              500),
       {&kHan}},
      {"arabic_latin",
       Repeat(U"مرحبا بالعالم hello world كيف حالك today ", 500),
       {&kLatin, &kArabic}},
  };
  return texts;
}

libicuext_logicalfont_props_t Props() {
  libicuext_logicalfont_props_t p = {};
  p.height = kPixelsPerEm * 72.0f / 96.0f;
  p.scale_x = p.scale_y = 4.0f / 3.0f;
  p.resolution = 96;
  p.opacity = 100;
  return p;
}

// --- the text engine -------------------------------------------------------------

void BM_Block_libicuext(benchmark::State& state) {
  const Text& text = Texts()[state.range(0)];
  const int32_t orientation = static_cast<int32_t>(state.range(1));
  const libicuext_logicalfont_props_t p = Props();
  const blist_object_t fonts = blist_object_create();
  std::vector<libicuext_logicalfont_object_t> made;
  for (const Face* face : text.faces) {
    made.push_back(libicuext_logicalfont_object_create());
    libicuext_logicalfont_init(made.back(), face->script, face->physical_font_id, &p);
    blist_add(fonts, made.back());
  }
  const ustring_object_t characters = ustring_object_create();
  std::vector<uint32_t> items(text.characters.begin(), text.characters.end());
  ustring_load_from_buffer(characters, {static_cast<uint32_t>(items.size()), items.data()}, 0);
  const libicuext_string_object_t string = libicuext_string_object_create();
  libicuext_string_init(string, characters, fonts, libicuext_join_paragraph, libicuext_align_justify, 0,
                        libicuext_vertical_natural);
  const blist_object_t strings = blist_object_create();
  blist_add(strings, string);
  const bmp_rgba_object_t block = bmp_rgba_object_create();
  const bmp_dim_t size{kWidth, kHeight};
  bmp_rgba_init(block, &size, 0, nullptr, 0);

  for (auto _ : state) {
    if (libicuext_block_layout_rgba(block, strings, orientation) != 1) state.SkipWithError("layout failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.characters.size()));

  bmp_rgba_object_destroy(block);
  blist_object_destroy(strings);
  libicuext_string_object_destroy(string);
  ustring_object_destroy(characters);
  for (libicuext_logicalfont_object_t f : made) libicuext_logicalfont_object_destroy(f);
  blist_object_destroy(fonts);
}

// --- HarfBuzz and FreeType directly ------------------------------------------------

FT_Library direct = nullptr;

struct DirectFont {
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
};

DirectFont OpenDirect(const Face& f) {
  DirectFont d;
  const std::string path = std::string(TEXT_FONT_DIR) + "/" + f.font_file;
  if (FT_New_Face(direct, path.c_str(), f.face_index, &d.face) != 0) return d;
  FT_Set_Char_Size(d.face, 0, kPixelsPerEm * 64 * 72 / 96, 96, 96);
  d.font = hb_ft_font_create_referenced(d.face);
  hb_ft_font_set_load_flags(d.font, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  return d;
}

void CloseDirect(DirectFont& d) {
  if (d.font != nullptr) hb_font_destroy(d.font);
  if (d.face != nullptr) FT_Done_Face(d.face);
}

struct Placed {
  DirectFont* font;
  hb_codepoint_t glyph;
  int32_t advance;  // pixels
  int32_t x_offset;
  int32_t y_offset;
  bool space;
};

bool IsArabic(char32_t c) { return c >= 0x0600 && c <= 0x06FF; }

// A glyph rasterised once for the paragraph: its coverage rows and where
// they stand from the pen and the baseline.
struct Rendered {
  bool drawn = false;
  int32_t left = 0, top = 0;
  unsigned rows = 0, width = 0;
  std::vector<uint8_t> coverage;  // rows × width
};

// The glyph `g` of `fonts`, rasterised by FreeType at its first use in the
// paragraph and taken from `cache` after.
const Rendered& RenderOnce(std::unordered_map<uint64_t, Rendered>& cache, const std::vector<DirectFont>& fonts,
                           const Placed& g) {
  const uint64_t key = (static_cast<uint64_t>(g.font - fonts.data()) << 32) | g.glyph;
  auto [at, added] = cache.try_emplace(key);
  Rendered& r = at->second;
  if (!added) return r;
  if (FT_Load_Glyph(g.font->face, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return r;
  const FT_GlyphSlot slot = g.font->face->glyph;
  const FT_Bitmap& b = slot->bitmap;
  r.drawn = true;
  r.left = slot->bitmap_left;
  r.top = slot->bitmap_top;
  r.rows = b.rows;
  r.width = b.width;
  r.coverage.resize(static_cast<size_t>(b.rows) * b.width);
  for (unsigned row = 0; row < b.rows; ++row) {
    std::copy_n(b.buffer + static_cast<ptrdiff_t>(row) * b.pitch, b.width, r.coverage.begin() + row * b.width);
  }
  return r;
}

// Shapes the text run by run (a run ends where Arabic starts or stops; spaces
// stay in the run they follow), wraps greedily at spaces, and draws every
// distinct glyph once with FreeType, drawing it into `rgba` (four bytes a
// pixel, black, the greater coverage wins) wherever it occurs.
void DirectLayout(const Text& text, std::vector<DirectFont>& fonts, std::vector<uint8_t>& rgba) {
  std::fill(rgba.begin(), rgba.end(), 0);
  std::vector<Placed> glyphs;
  hb_buffer_t* buffer = hb_buffer_create();
  size_t start = 0;
  while (start < text.characters.size()) {
    const bool arabic = IsArabic(text.characters[start]);
    size_t end = start + 1;
    while (end < text.characters.size() &&
           (text.characters[end] == U' ' || IsArabic(text.characters[end]) == arabic)) {
      ++end;
    }
    DirectFont& f = fonts[arabic && fonts.size() > 1 ? 1 : 0];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.characters.data()),
                        static_cast<int>(text.characters.size()), static_cast<unsigned>(start),
                        static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(f.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      glyphs.push_back({&f, info[i].codepoint, static_cast<int32_t>(pos[i].x_advance / 64),
                        static_cast<int32_t>(pos[i].x_offset / 64), static_cast<int32_t>(pos[i].y_offset / 64),
                        text.characters[info[i].cluster] == U' '});
    }
    start = end;
  }
  hb_buffer_destroy(buffer);

  std::unordered_map<uint64_t, Rendered> rendered;
  const int32_t line_height = kPixelsPerEm * 3 / 2;
  int32_t baseline = kPixelsPerEm;
  size_t line_start = 0;
  while (line_start < glyphs.size() && baseline + kPixelsPerEm / 2 <= kHeight) {
    // The longest run of whole words that fits.
    int32_t width = 0;
    size_t line_end = line_start;
    size_t last_break = line_start;
    while (line_end < glyphs.size() && width + glyphs[line_end].advance <= kWidth) {
      width += glyphs[line_end].advance;
      if (glyphs[line_end].space) last_break = line_end + 1;
      ++line_end;
    }
    if (line_end < glyphs.size() && last_break > line_start) line_end = last_break;
    if (line_end == line_start) line_end = line_start + 1;
    int32_t pen = 0;
    for (size_t i = line_start; i < line_end; ++i) {
      const Placed& g = glyphs[i];
      const Rendered& r = RenderOnce(rendered, fonts, g);
      if (r.drawn) {
        const int32_t left = pen + g.x_offset + r.left;
        const int32_t top = baseline - g.y_offset - r.top;
        for (unsigned row = 0; row < r.rows; ++row) {
          const int32_t y = top + static_cast<int32_t>(row);
          if (y < 0 || y >= kHeight) continue;
          for (unsigned col = 0; col < r.width; ++col) {
            const int32_t x = left + static_cast<int32_t>(col);
            if (x < 0 || x >= kWidth) continue;
            uint8_t& a = rgba[(static_cast<size_t>(y) * kWidth + x) * 4 + 3];
            a = std::max(a, r.coverage[row * r.width + col]);
          }
        }
      }
      pen += g.advance;
    }
    line_start = line_end;
    baseline += line_height;
  }
}

void BM_Block_harfbuzz_freetype(benchmark::State& state) {
  const Text& text = Texts()[state.range(0)];
  std::vector<DirectFont> fonts;
  for (const Face* face : text.faces) {
    fonts.push_back(OpenDirect(*face));
    if (fonts.back().font == nullptr) state.SkipWithError("cannot open the font file");
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    DirectLayout(text, fonts, rgba);
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.characters.size()));
  for (DirectFont& f : fonts) CloseDirect(f);
}

BENCHMARK(BM_Block_libicuext)
    ->ArgNames({"text", "o"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 5})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Block_harfbuzz_freetype)->ArgName("text")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform),   TESTKIT_UNIT(libma),     TESTKIT_UNIT(callstr),
                      TESTKIT_UNIT(callout),    TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                      TESTKIT_UNIT(calltime),   TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(callseed),
                      TESTKIT_UNIT(random),     TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool),
                      TESTKIT_UNIT(blist),      TESTKIT_UNIT(mstring),   TESTKIT_UNIT(bmp),
                      TESTKIT_UNIT(ustring),    TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths),
                      TESTKIT_UNIT(hash),       TESTKIT_UNIT(callfile),  TESTKIT_UNIT(libft),
                      TESTKIT_UNIT(packfile),   TESTKIT_UNIT(libftext),  TESTKIT_UNIT(libicu),
                      TESTKIT_UNIT(libicuext)};
  if (!units.ok()) return 1;
  srvrootpaths_paths_t paths = {};
  paths.path[0] = TEXT_RESOURCE_DIR;
  if (srvrootpaths_setup(&paths) != 1 || FT_Init_FreeType(&direct) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FT_Done_FreeType(direct);
  srvrootpaths_clear();
  return 0;
}
