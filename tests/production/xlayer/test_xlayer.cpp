/*
 * Checks a layer record that holds a rectangle, two codes, an optional image and mask, and a list
 * of shadows with bitmaps of their own. Shadows can be added only after an extent has reserved
 * places for them, and clearing the record drops that list. describe() prints the layer and its
 * shadows as one string, with bitmaps given by size. The last test lets allocations fail one after
 * another and expects the record to keep what it had.
 */
#include <gtest/gtest.h>

#include <string>

#include "object_test.h"
#include "testkit.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// The fixture keeps layers as well as both bitmap types, so the handle's own type picks the
// destroy call. Any other handle gives 0.
int destroy_any(rootclass_object_t h) {
  if (xlayer_object_is(h)) return xlayer_object_destroy(h);
  if (bmp_rgba_object_is(h)) return bmp_rgba_object_destroy(h);
  if (bmp_m_object_is(h)) return bmp_m_object_destroy(h);
  return 0;
}

class XlayerTest : public testkit_object_test<destroy_any> {
 protected:
  XlayerTest()
      : testkit_object_test(
            {TESTKIT_SPINE, TESTKIT_UNIT(bmp), TESTKIT_UNIT(xrepresentation), TESTKIT_UNIT(xlayer)}) {}

  bmp_rgba_object_t image(int32_t w, int32_t h) {
    const bmp_rgba_object_t b = keep(bmp_rgba_object_create());
    const bmp_dim_t size{w, h};
    const bmp_color_t colour{1, 2, 3};
    EXPECT_EQ(bmp_rgba_init(b, &size, 1, &colour, 200), 1);
    return b;
  }
  bmp_m_object_t mask(int32_t w, int32_t h) {
    const bmp_m_object_t m = keep(bmp_m_object_create());
    const bmp_dim_t size{w, h};
    EXPECT_EQ(bmp_m_init(m, &size, 1, 0), 1);
    return m;
  }
  // Gives the image size, a slash, then the mask size, as in "10x12/10x12". A handle without
  // readable data prints as "-", so "-/-" means neither bitmap is there.
  static std::string size_of(bmp_rgba_object_t image, bmp_m_object_t mask) {
    bmp_dim_t a{}, b{};
    const bool has_image = bmp_rgba_get_data(image, &a, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
    const bool has_mask = bmp_m_get_data(mask, &b, nullptr, nullptr) == 1;
    return (has_image ? std::to_string(a.width) + "x" + std::to_string(a.height) : "-") + "/" +
           (has_mask ? std::to_string(b.width) + "x" + std::to_string(b.height) : "-");
  }
  static std::string describe(xlayer_object_t xl) {
    xlayer_raw_data_t raw{};
    if (!xlayer_get_raw_data(xl, &raw)) return "bad";
    std::string out = std::to_string(raw.x) + "," + std::to_string(raw.y) + "," + std::to_string(raw.width) + "," +
                      std::to_string(raw.height) + " " + std::to_string(static_cast<int32_t>(raw.combine)) + " " +
                      std::to_string(static_cast<int32_t>(raw.visible)) + " " + size_of(raw.image, raw.mask);
    // Goes by the shadows added, not by the places reserved, so an extent without shadows does not
    // show in the text.
    for (int32_t i = 0; i < xlayer_get_shadow_count(xl); ++i) {
      xlayer_shadow_data_t s{};
      xlayer_get_shadow_data(xl, i, &s);
      out += " | " + std::to_string(s.x) + "," + std::to_string(s.y) + "," + std::to_string(s.width) + "," +
             std::to_string(s.height) + " " + size_of(s.image, s.mask);
    }
    return out;
  }
};

TEST_F(XlayerTest, CodesOfEachFamilyOnly) {
  struct code_case {
    int32_t combine, visible;
    int expected;
  };
  // Combine codes 11 to 14 and visibility codes 21 to 23 are accepted, as is the pair 0, 0. The
  // neighbours 10, 15, 20 and 24 mark the edges.
  const code_case cases[] = {
      {0, 0, 1},   {11, 21, 1}, {12, 22, 1}, {13, 23, 1}, {14, 21, 1},
      {10, 21, 0}, {15, 21, 0}, {21, 21, 0},  // a visibility code is no combine code
      {11, 11, 0}, {11, 24, 0}, {11, 20, 0},  // nor the other way round
      {301, 21, 0}, {11, 2002, 0},             // the slide language's own codes
  };
  for (const code_case& c : cases) {
    const xlayer_object_t xl = keep(xlayer_object_create());
    // The casts let numbers that belong to no enumerator reach the record's own check.
    const xlayer_raw_data_t raw{1, 2, 3, 4, static_cast<xlayer_combine_t>(c.combine),
                                static_cast<xlayer_visible_t>(c.visible), 0, 0};
    EXPECT_EQ(xlayer_set_raw_data(xl, &raw), c.expected) << c.combine << " " << c.visible;
    EXPECT_EQ(describe(xl), c.expected ? "1,2,3,4 " + std::to_string(c.combine) + " " + std::to_string(c.visible) + " -/-"
                                       : "0,0,0,0 0 0 -/-");
  }
}

TEST_F(XlayerTest, ShadowExtentAndShadows) {
  struct extent_case {
    int32_t first, second;
    int first_result, second_result;
  };
  // Extents from 0 to 32 are accepted, but a list can be reserved only once: after 2, a 3 is
  // refused. An extent of 0 reserves nothing, so 2 still works after it, and so does 1 after the
  // refused 33.
  for (const extent_case& c : {extent_case{2, 3, 1, 0}, {0, 2, 1, 1}, {32, 0, 1, 1}, {33, 1, 0, 1}, {-1, 1, 0, 1}}) {
    const xlayer_object_t xl = keep(xlayer_object_create());
    EXPECT_EQ(xlayer_set_shadow_extent(xl, c.first), c.first_result) << c.first;
    EXPECT_EQ(xlayer_set_shadow_extent(xl, c.second), c.second_result) << c.first << " " << c.second;
  }
  const xlayer_object_t xl = keep(xlayer_object_create());
  const xlayer_shadow_data_t shadow{-3, 4, 10, 12, image(10, 12), mask(10, 12)};
  EXPECT_EQ(xlayer_set_shadow_data(xl, &shadow), 0);  // no list
  ASSERT_EQ(xlayer_set_shadow_extent(xl, 2), 1);
  ASSERT_EQ(xlayer_set_shadow_data(xl, &shadow), 1);
  const xlayer_shadow_data_t bare{5, 6, 7, 8, 0, 0};
  ASSERT_EQ(xlayer_set_shadow_data(xl, &bare), 1);
  EXPECT_EQ(xlayer_set_shadow_data(xl, &bare), 0);  // full
  const xlayer_raw_data_t raw{7, 8, 20, 10, xlayer_combine_t::cutout, xlayer_visible_t::always, image(20, 10),
                              mask(20, 10)};
  ASSERT_EQ(xlayer_set_raw_data(xl, &raw), 1);
  // The enumerators cutout and always print as 13 and 23. The shadows follow in the order they
  // were added, and the bare one shows "-/-".
  EXPECT_EQ(describe(xl), "7,8,20,10 13 23 20x10/20x10 | -3,4,10,12 10x12/10x12 | 5,6,7,8 -/-");
  xlayer_shadow_data_t out{};
  ASSERT_EQ(xlayer_get_shadow_data(xl, 0, &out), 1);
  EXPECT_NE(out.image, shadow.image);  // its own copy
  EXPECT_NE(out.mask, shadow.mask);
  // Two shadows have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(xlayer_get_shadow_data(xl, 2, &out), 0);
  // A bad handle gives -1, which keeps it apart from a layer without shadows.
  EXPECT_EQ(xlayer_get_shadow_count(0), -1);
  ASSERT_EQ(xlayer_clear(xl), 1);
  EXPECT_EQ(describe(xl), "0,0,0,0 0 0 -/-");
  EXPECT_EQ(xlayer_set_shadow_extent(xl, 1), 1);  // a clear drops the list
}

TEST_F(XlayerTest, AFailedCopyChangesNothing) {
  const xlayer_object_t xl = keep(xlayer_object_create());
  const xlayer_raw_data_t first{1, 1, 4, 4, xlayer_combine_t::add, xlayer_visible_t::none, image(4, 4), mask(4, 4)};
  ASSERT_EQ(xlayer_set_raw_data(xl, &first), 1);
  ASSERT_EQ(xlayer_set_shadow_extent(xl, 1), 1);
  // Taken after the extent was set and while no shadow exists, so it ends with the 4x4 bitmaps.
  const std::string before = describe(xl);
  const xlayer_raw_data_t second{2, 2, 9, 9, xlayer_combine_t::clip, xlayer_visible_t::selected, image(9, 9),
                                 mask(9, 9)};
  const xlayer_shadow_data_t shadow{0, 0, 9, 9, image(9, 9), mask(9, 9)};
  // A failure on either bitmap must leave the rectangle, codes and 4x4 bitmaps of the first data
  // together. The loop stops at the first success, with the second data in place.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int set = xlayer_set_raw_data(xl, &second);
    callmem_test_fail_nth(0);
    if (set) break;
    EXPECT_EQ(describe(xl), before) << n;
  }
  // There is room for one shadow only. If a failed attempt used up that place, the later ones
  // would be refused as full and the loop would not end.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int set = xlayer_set_shadow_data(xl, &shadow);
    callmem_test_fail_nth(0);
    if (set) break;
    EXPECT_EQ(xlayer_get_shadow_count(xl), 0) << n;
  }
  // 12 and 21 are clip and selected; the one shadow was added exactly once despite the failed
  // attempts.
  EXPECT_EQ(describe(xl), "2,2,9,9 12 21 9x9/9x9 | 0,0,9,9 9x9/9x9");
}

}  // namespace
