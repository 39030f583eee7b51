// Font objects on several threads at once: each thread its own context and
// fonts, all of them sharing the font-table cache and the pack's root cache.
#include <atomic>
#include <thread>

#include "libftext_testing.h"

namespace {

using FontThreads = FontFixture;

TEST_F(FontThreads, OpenRenderAndShareTablesOnSeveralThreads) {
  PackGlyphs glyphs;
  // Small faces, so that the test stays quick under the thread sanitizer.
  const int32_t ids[] = {1220010, 1220024, 1220028, 1210002};
  const uint32_t codes[] = {0x05D0, 0x0561, 0x0E81, 0x0786};
  int32_t glyph_of[4];
  for (int k = 0; k < 4; ++k) glyph_of[k] = static_cast<int32_t>(glyphs.Glyph(ids[k], codes[k]));

  constexpr int kThreads = 6;
  const void* tables[kThreads][4] = {};
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const libftext_context_object_t context = libftext_context_object_create();
      const libftext_object_t font = libftext_object_create();
      const bmp_a_object_t plane = NewPlane(64, 64);
      if (context == 0 || font == 0 || plane == 0 || libftext_context_init(context) != 1) ++failures;
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // miss the cache together
      for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 4; ++k) {
          const int pick = (k + t) % 4;
          libicuext_logicalfont_props_t p = TestProps(10.0f + round);
          p.xbold = 20 * t;
          if (libftext_init(font, context, ids[pick], &p, t % 4) != 1) {
            ++failures;
            continue;
          }
          const void* data = nullptr;
          uint32_t length = 0;
          if (libftext_get_font_table(font, &data, &length, 0x47535542 /* GSUB */) != 1) ++failures;
          if (round == 0) tables[t][pick] = data;
          if (data != tables[t][pick]) ++failures;
          const bmp_pos_t pen = {20, 40};
          if (libftext_rasterize_glyph_a(font, plane, &pen, glyph_of[pick]) != 1) ++failures;
        }
      }
      libftext_object_destroy(font);
      libftext_context_object_destroy(context);
      bmp_a_object_destroy(plane);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every thread was handed the one record kept for each font and tag.
  for (int k = 0; k < 4; ++k) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(tables[t][k], tables[0][k]) << ids[k];
  }
}

}  // namespace
