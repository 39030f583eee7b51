// The cost of the font-object layer: opening a face, and rendering 1,000
// glyphs of Latin and of Han text at 16 and 48 pixels per em, through
// libftext (a face opened from the pack, glyphs composed into a coverage
// plane) and through FreeType called directly on the same font file (glyphs
// composed into a plain buffer the same way). libftext keeps idle faces: a
// font object opened again borrows the face kept (the warm row) unless the
// idle faces were closed first (the cold row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callfile/callfile.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "list/list.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"

namespace {

// Argument 0 of every benchmark picks the script.
struct Script {
  // The id is what libftext opens, while font_file and face_index are what FreeType opens. Both
  // must lead to the same face, because glyph indexes looked up in one are drawn with the other.
  int32_t physical_font_id;
  const char* font_file;  // the same face in the Debian font folder
  // Counts from 0 within the file. A .ttc collection holds several faces, so 2 takes the third; a
  // single-face .ttf uses 0.
  long face_index;
  std::u32string text;
};

// The position is the value of argument 0, shown as "cjk" in the rows: 0 for the Latin text, 1 for
// the Han text.
const Script kScripts[] = {
    {1110001, "truetype/noto/NotoSans-Regular.ttf", 0,
     U"The quick brown fox jumps over the lazy dog, 0123456789 times; Pack my box with five dozen liquor jugs."},
    {1220009, "opentype/noto/NotoSansCJK-Regular.ttc", 2,
     U"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈"},
};
constexpr int kGlyphs = 1000;
// Edge of the square plane. At 16 pixels it has 32 x 32 = 1024 cells, enough for all 1,000 glyphs.
// At 48 pixels it has 10 x 10 cells, so one iteration goes over it ten times.
constexpr int kPlane = 512;

// This context and the FreeType library below are set up in main before the benchmarks run and
// released after them.
libftext_context_object_t context = 0;
FT_Library direct = nullptr;

std::string FontPath(const Script& s) { return std::string(FONTS_FONT_DIR) + "/" + s.font_file; }

// Em of `px` pixels at 96 dpi and scale 4/3.
libicuext_logicalfont_props_t Props(int64_t px) {
  libicuext_logicalfont_props_t p = {};
  // Converts pixels to points: 16 pixels give 12 and 48 give 36, the sizes the direct FreeType
  // rows also ask for.
  p.height = static_cast<float>(px) * 72.0f / 96.0f;
  p.scale_x = p.scale_y = 4.0f / 3.0f;
  p.resolution = 96;
  p.opacity = 100;
  return p;
}

// 1,000 glyph indexes of the script's text, in reading order, wrapping.
std::vector<FT_UInt> GlyphRun(FT_Face face, const Script& s) {
  std::vector<FT_UInt> out;
  // The indexes belong to this face alone. A character the face lacks gives index 0, the
  // missing-glyph shape, and still counts as one of the 1,000.
  for (int i = 0; i < kGlyphs; ++i) out.push_back(FT_Get_Char_Index(face, s.text[i % s.text.size()]));
  return out;
}

void BM_OpenFace_libftext(benchmark::State& state) {
  const Script& s = kScripts[state.range(0)];
  // Argument 1 is 0 for cold and 1 for warm.
  const bool cold = state.range(1) == 0;
  const libftext_object_t font = libftext_object_create();
  const libicuext_logicalfont_props_t p = Props(16);
  for (auto _ : state) {
    // Runs inside the timed loop, so the cold row includes closing the face that the previous
    // iteration left idle.
    if (cold) libftext_close_idle_faces();
    if (libftext_init(font, context, s.physical_font_id, &p, 0) != 1) state.SkipWithError("init failed");
    // Gives the face back at the end of the iteration, which is what lets the next one borrow it
    // or close it.
    libftext_clear(font);
  }
  libftext_object_destroy(font);
}

void BM_OpenFace_freetype(benchmark::State& state) {
  const Script& s = kScripts[state.range(0)];
  const std::string path = FontPath(s);
  for (auto _ : state) {
    FT_Face face = nullptr;
    // FreeType takes sizes in 1/64 point, so 12 * 64 is 12 points, which at 96 dpi is 16 pixels:
    // the same em as Props(16).
    if (FT_New_Face(direct, path.c_str(), s.face_index, &face) != 0 ||
        FT_Set_Char_Size(face, 12 * 64, 12 * 64, 96, 96) != 0) {
      state.SkipWithError("open failed");
    }
    FT_Done_Face(face);
  }
}

void BM_Render1000_libftext(benchmark::State& state) {
  const Script& s = kScripts[state.range(0)];
  FT_Face face = nullptr;
  // This face serves only to turn the text into glyph indexes and is closed before the timing. The
  // drawing below goes through libftext.
  FT_New_Face(direct, FontPath(s).c_str(), s.face_index, &face);
  const std::vector<FT_UInt> run = GlyphRun(face, s);
  FT_Done_Face(face);
  const libftext_object_t font = libftext_object_create();
  const libicuext_logicalfont_props_t p = Props(state.range(1));
  const bmp_a_object_t plane = bmp_a_object_create();
  const bmp_dim_t size = {kPlane, kPlane};
  if (libftext_init(font, context, s.physical_font_id, &p, 0) != 1 || !bmp_a_init(plane, &size, 1, 0)) {
    state.SkipWithError("setup failed");
  }
  const int32_t step = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    bmp_pos_t pen = {0, step};
    for (FT_UInt glyph : run) {
      libftext_rasterize_glyph_a(font, plane, &pen, static_cast<int32_t>(glyph));
      pen.x += step;
      // Starts a new row when the next cell would cross the right edge, and returns to the first
      // row when the next one would pass the bottom. At 48 pixels x runs from 0 to 432, since 480
      // is above 464, and y runs from 48 to 480.
      if (pen.x > kPlane - step) pen = {0, pen.y + step > kPlane ? step : pen.y + step};
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  bmp_a_object_destroy(plane);
  libftext_object_destroy(font);
}

void BM_Render1000_freetype(benchmark::State& state) {
  const Script& s = kScripts[state.range(0)];
  FT_Face face = nullptr;
  const int64_t px = state.range(1);
  // Multiplying before dividing keeps the integer result exact: 16 pixels give 768, which is 12 *
  // 64, and 48 give 2304, which is 36 * 64.
  if (FT_New_Face(direct, FontPath(s).c_str(), s.face_index, &face) != 0 ||
      FT_Set_Char_Size(face, px * 72 * 64 / 96, px * 72 * 64 / 96, 96, 96) != 0) {
    state.SkipWithError("setup failed");
  }
  const std::vector<FT_UInt> run = GlyphRun(face, s);
  // Starts at zero and is not cleared between iterations, so later passes compose over the
  // coverage already there.
  std::vector<uint8_t> plane(kPlane * kPlane);
  const int32_t step = static_cast<int32_t>(px);
  for (auto _ : state) {
    int32_t x = 0, y = step;
    for (FT_UInt glyph : run) {
      // Without hinting or embedded bitmaps, each glyph is rendered from its scaled outline.
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT) == 0 &&
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // y is the baseline and grows downwards, while bitmap_top counts upwards from the baseline
        // to the top row, hence the subtraction.
        const int32_t left = x + face->glyph->bitmap_left, top = y - face->glyph->bitmap_top;
        for (uint32_t j = 0; j < b.rows; ++j) {
          const int32_t row = top + static_cast<int32_t>(j);
          // Parts of a glyph can reach past its cell and the plane. Rows and columns outside are
          // skipped, as the index below would otherwise leave the vector.
          if (row < 0 || row >= kPlane) continue;
          for (uint32_t i = 0; i < b.width; ++i) {
            const int32_t col = left + static_cast<int32_t>(i);
            if (col < 0 || col >= kPlane) continue;
            uint8_t& d = plane[static_cast<size_t>(row) * kPlane + col];
            // Where glyphs overlap, the greater coverage stays. Source rows are pitch bytes apart,
            // which can be more than the width.
            d = std::max(d, b.buffer[j * static_cast<uint32_t>(b.pitch) + i]);
          }
        }
      }
      x += step;
      if (x > kPlane - step) x = 0, y = y + step > kPlane ? step : y + step;
    }
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  FT_Done_Face(face);
}

BENCHMARK(BM_OpenFace_libftext)->ArgNames({"cjk", "warm"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_OpenFace_freetype)->ArgName("cjk")->Arg(0)->Arg(1);
BENCHMARK(BM_Render1000_libftext)->ArgNames({"cjk", "px"})->ArgsProduct({{0, 1}, {16, 48}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render1000_freetype)->ArgNames({"cjk", "px"})->ArgsProduct({{0, 1}, {16, 48}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE,         TESTKIT_UNIT(list),    TESTKIT_UNIT(blist),    TESTKIT_UNIT(bmp),
                      TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile), TESTKIT_UNIT(libft),
                      TESTKIT_UNIT(packfile), TESTKIT_UNIT(libftext)};
  if (!units.ok()) return 1;
  srvrootpaths_paths_t paths = {};
  paths.path[0] = FONTS_RESOURCE_DIR;
  context = libftext_context_object_create();
  // The chain stops at the first failure. The resource folder is registered before the context is
  // initialised.
  if (srvrootpaths_setup(&paths) != 1 || libftext_context_init(context) != 1 || FT_Init_FreeType(&direct) != 0) {
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FT_Done_FreeType(direct);
  libftext_context_object_destroy(context);
  return 0;
}
