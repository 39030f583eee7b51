// Bitmap kinds: life cycle, init, data access, rectangle copies, placement and
// conversions.
#include <climits>
#include <functional>

#include "bmp_testing.h"

using BmpKinds = BmpFixture;

// Checks the mask, alpha, RGB and RGBA bitmaps through their handle calls: what is refused, what
// state the target is left in, and the exact pixels that copies, placements and conversions give.
// A test builds its sources with the fixture's helpers, runs a call, checks for 1 (done) or 0
// (refused), and reads the target back. Two kinds of failure must be kept apart: a call refused
// for its arguments leaves the target as it was, while a failed allocation leaves it
// uninitialised.
TEST_F(BmpKinds, HandlesResolveOnlyInTheirOwnClass) {
  const bmp_m_object_t m = own(bmp_m_object_create());
  const bmp_a_object_t a = own(bmp_a_object_create());
  const bmp_rgb_object_t c = own(bmp_rgb_object_create());
  const bmp_rgba_object_t r = own(bmp_rgba_object_create());
  EXPECT_EQ(bmp_m_object_is(m), 1);
  EXPECT_EQ(bmp_m_object_is(a), 0);
  EXPECT_EQ(bmp_a_object_is(a), 1);
  EXPECT_EQ(bmp_rgb_object_is(r), 0);
  EXPECT_EQ(bmp_rgba_object_is(r), 1);
  const bmp_dim_t d{2, 2};
  EXPECT_EQ(bmp_rgba_init(c, &d, 0, nullptr, 0), 0);  // an RGB handle given to an RGBA call
  EXPECT_EQ(bmp_rgba_clear(m), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(0), 0);
  // A destroyed handle no longer resolves.
  const bmp_rgba_object_t gone = bmp_rgba_object_create();
  // This handle does not go through own(), because the test destroys it here and then needs the
  // second destroy to return 0.
  EXPECT_EQ(bmp_rgba_init(gone, &d, 0, nullptr, 0), 1);
  EXPECT_EQ(bmp_rgba_object_destroy(gone), 1);
  EXPECT_EQ(bmp_rgba_object_destroy(gone), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(gone), 0);
}

// Creating an object gives a valid handle but no pixels; until an init, the data call returns 0. A
// copy from such a source is refused before the target is touched, so t keeps its four pixels.
TEST_F(BmpKinds, FreshObjectIsUninitialisedAndRefusedAsSource) {
  const bmp_rgba_object_t r = own(bmp_rgba_object_create());
  const bmp_rgba_object_t t = rgba_fill(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(bmp_rgba_is_initialized(r), 0);
  EXPECT_EQ(bmp_rgba_get_data(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rgba_full_copy(t, r), 0);
  EXPECT_EQ(pixels(t), std::vector<px>(4, px{1, 2, 3, 4}));
}

TEST_F(BmpKinds, MaskBitsArePackedAcrossRows) {
  // 1 x 1: one byte, the pixel in the most significant bit.
  const bmp_m_object_t one = mask(1, 1, {1});
  uint32_t bytes = 0;
  uint8_t* bits = nullptr;
  ASSERT_EQ(bmp_m_get_data(one, nullptr, &bytes, &bits), 1);
  EXPECT_EQ(bytes, 1u);
  // Looks at the top bit alone, as the seven bits after the single pixel carry no pixel.
  EXPECT_EQ(bits[0] & 0x80, 0x80);
  // 3 x 3: two bytes; the second row starts at bit 3, value 16 of byte 0.
  const bmp_m_object_t nine = own(bmp_m_object_create());
  const bmp_dim_t d{3, 3};
  ASSERT_EQ(bmp_m_init(nine, &d, 1, 0), 1);
  ASSERT_EQ(bmp_m_get_data(nine, nullptr, &bytes, &bits), 1);
  // Nine pixels take nine bits and so two bytes; rows padded to whole bytes would take three.
  EXPECT_EQ(bytes, 2u);
  bits[0] = 16;
  const bmp_a_object_t a = own(bmp_a_object_create());
  ASSERT_EQ(bmp_a_fill_from_m(a, nine), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 0, 0}));
}

// The argument after the size says whether to fill, and the ones after it give the value. The two
// must agree: a value without a fill is refused, and so is a fill without a colour. A side of 0 or
// 2049 is refused, and 2048 is the largest accepted.
TEST_F(BmpKinds, InitChecksItsArgumentsBeforeChangingTheObject) {
  const bmp_color_t red{255, 0, 0};
  const bmp_dim_t ok{2, 2}, wide{2049, 1}, zero{0, 5}, largest{2048, 2048};
  // Each kind's object is first initialised to 2 x 2 so a refusal can be seen
  // to leave it as it was.
  const bmp_m_object_t m = own(bmp_m_object_create());
  ASSERT_EQ(bmp_m_init(m, &ok, 1, 1), 1);
  EXPECT_EQ(bmp_m_init(m, &ok, 0, 1), 0);  // no fill but a value
  EXPECT_EQ(mask_values(m), std::vector<int>(4, 1));
  // A mask value other than 0 or 1 is accepted, and 7 reads back as set bits. The mask held ones
  // already, so the fill with 0 that follows is what shows that an init on a set-up object
  // rewrites its pixels.
  EXPECT_EQ(bmp_m_init(m, &ok, 1, 7), 1);
  EXPECT_EQ(mask_values(m), std::vector<int>(4, 1));
  EXPECT_EQ(bmp_m_init(m, &ok, 1, 0), 1);
  EXPECT_EQ(mask_values(m), std::vector<int>(4, 0));

  const bmp_a_object_t a = own(bmp_a_object_create());
  ASSERT_EQ(bmp_a_init(a, &ok, 1, 9), 1);
  EXPECT_EQ(bmp_a_init(a, &ok, 0, 9), 0);
  EXPECT_EQ(bmp_a_init(a, &zero, 1, 9), 0);
  EXPECT_EQ(bmp_a_init(a, nullptr, 1, 9), 0);
  EXPECT_EQ(alpha_values(a), std::vector<uint8_t>(4, 9));

  const bmp_rgb_object_t c = own(bmp_rgb_object_create());
  EXPECT_EQ(bmp_rgb_init(c, &ok, 1, nullptr), 0);
  EXPECT_EQ(bmp_rgb_init(c, &ok, 0, &red), 0);
  // This object has had no successful init yet, so here a refusal shows as the object still being
  // uninitialised.
  EXPECT_EQ(bmp_rgb_is_initialized(c), 0);
  EXPECT_EQ(bmp_rgb_init(c, &ok, 1, &red), 1);

  const bmp_rgba_object_t r = rgba_fill(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(bmp_rgba_init(r, &ok, 0, nullptr, 1), 0);  // no fill but an alpha
  EXPECT_EQ(bmp_rgba_init(r, &ok, 0, &red, 0), 0);     // no fill but a colour
  EXPECT_EQ(bmp_rgba_init(r, &ok, 1, nullptr, 0), 0);  // fill without a colour
  EXPECT_EQ(bmp_rgba_init(r, &wide, 1, &red, 255), 0);
  EXPECT_EQ(bmp_rgba_init(r, &zero, 1, &red, 255), 0);
  EXPECT_EQ(pixels(r), std::vector<px>(4, px{1, 2, 3, 4}));
  // Both sides at the limit give 2048 * 2048 = 4194304 pixels. Reading the last alpha byte checks
  // that the fill reached the end of the plane.
  EXPECT_EQ(bmp_rgba_init(r, &largest, 1, &red, 7), 1);
  bmp_dim_t got{};
  uint32_t n = 0;
  uint8_t* alpha_plane = nullptr;
  ASSERT_EQ(bmp_rgba_get_data(r, &got, &n, nullptr, nullptr, nullptr, &alpha_plane), 1);
  EXPECT_EQ(got.width, 2048);
  EXPECT_EQ(n, 2048u * 2048u);
  EXPECT_EQ(alpha_plane[n - 1], 7);
}

// Arming with 1 makes the next allocation fail. The targets start as 1 x 1 and are asked for
// another size, because a target that already has the right size keeps its block and would not
// allocate at all. The old content is lost in these cases: the target ends uninitialised and not
// with its former pixel.
TEST_F(BmpKinds, FailedAllocationLeavesTheTargetUninitialised) {
  const bmp_rgba_object_t source = rgba_fill(3, 2, {9, 8, 7, 6});
  const bmp_dim_t d{4, 4};
  const bmp_rgba_object_t t = rgba_fill(1, 1, {1, 1, 1, 1});
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_init(t, &d, 0, nullptr, 0), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(t), 0);

  // A new target can be built here without disarming first, since the failure was used up by the
  // call before.
  const bmp_rgba_object_t t2 = rgba_fill(1, 1, {1, 1, 1, 1});
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_full_copy(t2, source), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(t2), 0);

  const bmp_a_object_t a = alpha(1, 1, {5});
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_a_init_from_rgba(a, source), 0);
  EXPECT_EQ(bmp_a_is_initialized(a), 0);

  const bmp_m_object_t m = mask(1, 1, {1});
  const bmp_area_t area{0, 0, 2, 2};
  const bmp_m_object_t ms = mask(4, 4, {});
  // Armed after both masks exist, so that the failure falls on the copy and not on the building of
  // its source.
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_m_area_copy(m, ms, &area), 0);
  EXPECT_EQ(bmp_m_is_initialized(m), 0);
}

TEST_F(BmpKinds, FullCopyAndClear) {
  const bmp_rgba_object_t s = rgba(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_full_copy(t, s), 1);
  EXPECT_EQ(pixels(t), pixels(s));
  EXPECT_EQ(bmp_rgba_full_copy(s, s), 1);  // a copy of itself changes nothing
  EXPECT_EQ(pixels(s), pixels(t));
  EXPECT_EQ(bmp_rgba_clear(t), 1);
  EXPECT_EQ(bmp_rgba_is_initialized(t), 0);

  // 5 x 3 makes 15 bits, so the copy has to carry rows that start inside a byte and a last byte
  // that is partly used.
  const bmp_m_object_t m = mask(5, 3, {1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1});
  const bmp_m_object_t mc = own(bmp_m_object_create());
  ASSERT_EQ(bmp_m_full_copy(mc, m), 1);
  EXPECT_EQ(mask_values(mc), mask_values(m));
}

// A target that already has the wanted size is written in place, by a copy as well as by an init.
// The address of the red plane stands for the block: if it is unchanged, nothing was reallocated.
TEST_F(BmpKinds, ASameSizedTargetKeepsItsBlock) {
  const bmp_rgba_object_t s = rgba(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  const bmp_rgba_object_t t = rgba(2, 1, {{9, 9, 9, 9}, {9, 9, 9, 9}});
  const auto block = [](bmp_rgba_object_t o) {
    uint8_t* red = nullptr;
    EXPECT_EQ(bmp_rgba_get_data(o, nullptr, nullptr, &red, nullptr, nullptr, nullptr), 1);
    return red;
  };
  uint8_t* const kept = block(t);
  ASSERT_EQ(bmp_rgba_full_copy(t, s), 1);
  EXPECT_EQ(pixels(t), pixels(s));
  EXPECT_EQ(block(t), kept);
  // Set up again at its size it needs no allocation, and is filled whole.
  const bmp_dim_t d{2, 1};
  const bmp_color_t c{7, 7, 7};
  // With the next allocation set to fail, an init that returns 1 shows that it asked for none.
  // Nothing has used the failure up, so it is cancelled straight after.
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_init(t, &d, 1, &c, 3), 1);
  callmem_test_fail_nth(0);
  EXPECT_EQ(pixels(t), (std::vector<px>(2, px{7, 7, 7, 3})));
  EXPECT_EQ(block(t), kept);
}

// The comparison looks at the pixel bytes and their number, not at width and height: the same 16
// pixels are equal as 2 x 8 and as 4 x 4.
TEST_F(BmpKinds, SameContentComparesBytesNotShapes) {
  std::vector<px> p;
  for (uint8_t k = 0; k < 16; ++k) p.push_back({k, uint8_t(k + 1), uint8_t(k + 2), uint8_t(k + 3)});
  const bmp_rgba_object_t a = rgba(2, 8, p);
  const bmp_rgba_object_t b = rgba(4, 4, p);
  EXPECT_EQ(bmp_rgba_same_content(a, b), 1);
  // Changes one bit in the last byte of the last plane (alpha 18 becomes 19), so a comparison that
  // stopped early would miss it.
  p[15].a ^= 1;
  const bmp_rgba_object_t c = rgba(4, 4, p);
  EXPECT_EQ(bmp_rgba_same_content(a, c), 0);
  // The helper takes the first 12 of the 16 pixels, so d is an exact beginning of a in each plane
  // and differs by its length.
  const bmp_rgba_object_t d = rgba(4, 3, p);
  EXPECT_EQ(bmp_rgba_same_content(a, d), 0);
  EXPECT_EQ(bmp_rgba_same_content(a, own(bmp_rgba_object_create())), 0);
}

// An area is half open: x0 and y0 are inside, x1 and y1 are not. It is clipped to the source
// first, so {-5, -5, 3, 2} becomes columns 0 to 2 of rows 0 and 1, a 3 x 2 target. An area with
// nothing left after clipping is refused.
TEST_F(BmpKinds, AreaCopyClipsAndRefuses) {
  std::vector<px> p;
  std::vector<uint8_t> v;
  std::vector<int> bits;
  // Pixel k holds k = 10 * y + x, so a copied value tells where it came from. The mask sets every
  // third pixel, and as 10 is not a multiple of 3 the pattern shifts from row to row, which makes
  // a wrong row or column show.
  for (int k = 0; k < 100; ++k) {
    p.push_back({uint8_t(k), 0, 0, 255});
    v.push_back(uint8_t(k));
    bits.push_back((k * 7) % 3 == 0);
  }
  const bmp_rgba_object_t s = rgba(10, 10, p);
  const bmp_a_object_t sa = alpha(10, 10, v);
  const bmp_m_object_t sm = mask(10, 10, bits);
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_a_object_t ta = own(bmp_a_object_create());
  const bmp_m_object_t tm = own(bmp_m_object_create());

  const bmp_area_t corner{-5, -5, 3, 2};
  ASSERT_EQ(bmp_rgba_area_copy(t, s, &corner), 1);
  EXPECT_EQ(dim_of(t).width, 3);
  EXPECT_EQ(dim_of(t).height, 2);
  const std::vector<px> got = pixels(t);
  ASSERT_EQ(got.size(), 6u);
  const int expect[6] = {0, 1, 2, 10, 11, 12};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k].r, expect[k]);
  ASSERT_EQ(bmp_a_area_copy(ta, sa, &corner), 1);
  EXPECT_EQ(alpha_values(ta), (std::vector<uint8_t>{0, 1, 2, 10, 11, 12}));

  // A mask is re-packed at its new width: source columns 3..8 of rows 4..6.
  const bmp_area_t inner{3, 4, 9, 7};
  // The first bit wanted is source bit 4 * 10 + 3 = 43, which becomes bit 0. The next row starts
  // at source bit 53 but at target bit 6, so whole bytes can't simply be carried over.
  ASSERT_EQ(bmp_m_area_copy(tm, sm, &inner), 1);
  std::vector<int> want;
  for (int y = 4; y < 7; ++y)
    for (int x = 3; x < 9; ++x) want.push_back(bits[y * 10 + x]);
  EXPECT_EQ(mask_values(tm), want);

  // In order: no width, no height, wholly left of the source, right of it, below it, above it, and
  // x1 before x0. The ones that end at 0 or start at 10 touch the edge without covering a pixel.
  const bmp_area_t refused[] = {{4, 0, 4, 10}, {0, 5, 10, 5}, {-3, 0, 0, 10}, {10, 0, 12, 10},
                                {0, 10, 10, 12}, {0, -4, 10, 0}, {6, 0, 4, 10}};
  for (const bmp_area_t& area : refused) {
    SCOPED_TRACE(testing::Message() << area.x0 << "," << area.y0 << "," << area.x1 << "," << area.y1);
    EXPECT_EQ(bmp_rgba_area_copy(t, s, &area), 0);
    EXPECT_EQ(bmp_a_area_copy(ta, sa, &area), 0);
    EXPECT_EQ(bmp_m_area_copy(tm, sm, &area), 0);
  }
  EXPECT_EQ(bmp_rgba_area_copy(t, s, nullptr), 0);
  // The sizes are still those of the earlier successful copies, so the refused calls did not set
  // the targets up anew.
  EXPECT_EQ(dim_of(t).width, 3);
  EXPECT_EQ(dim_of(ta).width, 3);
  EXPECT_EQ(dim_of(tm).width, 6);
  // Copying a part of a bitmap into itself reads the old pixels.
  const bmp_area_t right{8, 0, 10, 1};
  ASSERT_EQ(bmp_a_area_copy(sa, sa, &right), 1);
  EXPECT_EQ(alpha_values(sa), (std::vector<uint8_t>{8, 9}));
}

// Which columns and rows a 4 x 3 rectangle covers when its anchor lies on
// (10, 10) of a 20 x 20 target.
TEST_F(BmpKinds, PlacementAnchorsFollowTheTable) {
  // Anchors are numbered down the columns: 1 to 3 hold the left edge, 4 to 6 the middle, 7 to 9
  // the right, each from top to bottom. A far edge lies on the anchor pixel itself, so anchor 9
  // gives left 10 - 4 + 1 = 7 and top 10 - 3 + 1 = 8. The middle is half the size rounded down:
  // left 10 - 2 = 8, top 10 - 1 = 9.
  struct Case {
    int anchor;
    int left, top;
  } cases[] = {{1, 10, 10}, {2, 10, 9}, {3, 10, 8}, {4, 8, 10}, {5, 8, 9},
               {6, 8, 8},   {7, 7, 10}, {8, 7, 9},  {9, 7, 8}};
  const bmp_dim_t rect{4, 3};
  const bmp_pos_t at{10, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    const bmp_a_object_t t = alpha(20, 20, std::vector<uint8_t>(400, 0));
    ASSERT_EQ(bmp_a_insert_alpha(t, &rect, 1, &at, c.anchor), 1);
    const std::vector<uint8_t> v = alpha_values(t);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        // All 400 pixels are compared, so a write outside the rectangle fails as surely as one
        // that is absent.
        const bool inside = x >= c.left && x < c.left + 4 && y >= c.top && y < c.top + 3;
        ASSERT_EQ(v[y * 20 + x], inside ? 1 : 0) << x << "," << y;
      }
    }
  }
}

// A rectangle partly outside the target is cut to it, and one wholly outside writes nothing; both
// return 1. Anchor 9 at x = 5 gives left 5 - 4 + 1 = 2 and fills columns 2 to 5, while at x = 8
// left is 5 and one column remains.
TEST_F(BmpKinds, PlacementClipsAndSkipsWithoutError) {
  const bmp_dim_t rect{4, 2};
  struct Case {
    bmp_pos_t pos;
    int anchor;
    std::vector<uint8_t> row0;  // first row of a 6 x 2 target
  } cases[] = {
      {{-4, 0}, 1, {0, 0, 0, 0, 0, 0}},            // left = -w: skipped
      {{-3, 0}, 1, {1, 0, 0, 0, 0, 0}},            // one column inside
      {{6, 0}, 1, {0, 0, 0, 0, 0, 0}},             // left = target width
      {{5, 0}, 9, {0, 0, 1, 1, 1, 1}},             // right anchor on the last column
      {{8, 0}, 9, {0, 0, 0, 0, 0, 1}},             // mostly beyond the right edge
      {{INT32_MIN, 0}, 9, {0, 0, 0, 0, 0, 0}},     // far out: no wrap-around
      {{INT32_MAX, INT32_MAX}, 1, {0, 0, 0, 0, 0, 0}},
      {{INT32_MIN, INT32_MIN}, 5, {0, 0, 0, 0, 0, 0}},
  };
  // The extreme positions test the arithmetic: anchor 9 at INT32_MIN puts the left edge at
  // INT32_MIN - 3, which 32 bits can't hold. A wrapped result would land far to the right instead
  // of far to the left.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.x << " anchor " << c.anchor);
    const bmp_a_object_t t = alpha(6, 2, std::vector<uint8_t>(12, 0));
    ASSERT_EQ(bmp_a_insert_alpha(t, &rect, 1, &c.pos, c.anchor), 1);
    const std::vector<uint8_t> v = alpha_values(t);
    // Row 0 is enough here. With anchor 9 at y = 0 the top is 0 - 2 + 1 = -1, so the rectangle's
    // second row falls on it and row 1 stays empty.
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 6), c.row0);
  }
}

// Mode 1 sets a bit where alpha is at or above the threshold, mode 2 where it is strictly above.
// They differ at alpha 128 alone in this data. Modes 0 and 3 are refused and leave the mask from
// the last successful call.
TEST_F(BmpKinds, MaskFromAlphaThresholdModes) {
  const bmp_a_object_t a = alpha(4, 1, {127, 128, 129, 0});
  const bmp_rgba_object_t r = rgba(4, 1, {{1, 1, 1, 127}, {1, 1, 1, 128}, {1, 1, 1, 129}, {1, 1, 1, 0}});
  const bmp_m_object_t m = own(bmp_m_object_create());
  ASSERT_EQ(bmp_m_init_from_a(m, a, 128, 1), 1);
  EXPECT_EQ(mask_values(m), (std::vector<int>{0, 1, 1, 0}));
  ASSERT_EQ(bmp_m_fill_from_a(m, a, 128, 2), 1);
  EXPECT_EQ(mask_values(m), (std::vector<int>{0, 0, 1, 0}));
  ASSERT_EQ(bmp_m_init_from_rgba(m, r, 128, 1), 1);
  EXPECT_EQ(mask_values(m), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(bmp_m_init_from_a(m, a, 128, 3), 0);
  EXPECT_EQ(bmp_m_fill_from_rgba(m, r, 128, 0), 0);
  EXPECT_EQ(mask_values(m), (std::vector<int>{0, 1, 1, 0}));
}

// Every conversion refuses a target or a source that resolves to nothing (no
// handle, or a destroyed one) and a source never initialised, and leaves an
// initialised target as it was.
TEST_F(BmpKinds, ConversionsRefuseBadHandlesAndUninitialisedSources) {
  enum kind { m, a, rgb, rgba };
  const bmp_color_t colour{1, 2, 3};
  const bmp_dim_t one{1, 1};
  // Every object is 1 x 1, so the conversions that need a target of the source's size are not
  // refused for that reason.
  const auto made = [&](kind k, bool initialised) {
    switch (k) {
      case m: {
        const bmp_m_object_t o = own(bmp_m_object_create());
        // Holds at once when no init is asked for; otherwise the init has to return 1.
        EXPECT_EQ(!initialised || bmp_m_init(o, &one, 1, 1) == 1, true);
        return o;
      }
      case a: {
        const bmp_a_object_t o = own(bmp_a_object_create());
        EXPECT_EQ(!initialised || bmp_a_init(o, &one, 1, 9) == 1, true);
        return o;
      }
      case rgb: {
        const bmp_rgb_object_t o = own(bmp_rgb_object_create());
        EXPECT_EQ(!initialised || bmp_rgb_init(o, &one, 1, &colour) == 1, true);
        return o;
      }
      default: {
        const bmp_rgba_object_t o = own(bmp_rgba_object_create());
        EXPECT_EQ(!initialised || bmp_rgba_init(o, &one, 1, &colour, 9) == 1, true);
        return o;
      }
    }
  };
  const auto initialised = [](kind k, rootclass_object_t o) {
    return k == m     ? bmp_m_is_initialized(o)
           : k == a   ? bmp_a_is_initialized(o)
           : k == rgb ? bmp_rgb_is_initialized(o)
                      : bmp_rgba_is_initialized(o);
  };
  const auto destroyed = [&](kind k) {
    // Set up before it is destroyed, so that a later refusal comes from the dead handle and not
    // from an object without pixels.
    const rootclass_object_t o = made(k, true);
    EXPECT_EQ(k == m     ? bmp_m_object_destroy(o)
              : k == a   ? bmp_a_object_destroy(o)
              : k == rgb ? bmp_rgb_object_destroy(o)
                         : bmp_rgba_object_destroy(o),
              1);
    return o;
  };
  struct conversion {
    const char* name;
    kind target, source;
    // Takes target and source in that order. Conversions with more arguments are wrapped in
    // lambdas that fix the rest, so one loop can run them all.
    std::function<int(rootclass_object_t, rootclass_object_t)> run;
  };
  const conversion conversions[] = {
      {"m_init_from_a", m, a, [](auto t, auto s) { return bmp_m_init_from_a(t, s, 128, 1); }},
      {"m_fill_from_a", m, a, [](auto t, auto s) { return bmp_m_fill_from_a(t, s, 128, 1); }},
      {"m_init_from_rgba", m, rgba, [](auto t, auto s) { return bmp_m_init_from_rgba(t, s, 128, 1); }},
      {"m_invert_m", m, m, bmp_m_invert_m},
      {"a_init_from_rgba", a, rgba, bmp_a_init_from_rgba},
      {"a_fill_from_m", a, m, bmp_a_fill_from_m},
      {"rgb_init_from_rgba", rgb, rgba, bmp_rgb_init_from_rgba},
      {"rgba_fill_from_m", rgba, m,
       [&](auto t, auto s) { return bmp_rgba_fill_from_m(t, s, &colour, 255, &colour, 0); }},
      {"rgba_init_from_a", rgba, a, [&](auto t, auto s) { return bmp_rgba_init_from_a(t, s, &colour); }},
      {"rgba_set_from_rgb", rgba, rgb, bmp_rgba_set_from_rgb},
      {"rgba_set_from_a", rgba, a, bmp_rgba_set_from_a},
  };
  for (const conversion& c : conversions) {
    SCOPED_TRACE(c.name);
    // Run with two good objects first; otherwise a 0 further down could come from the fixed
    // arguments and prove nothing about the handles.
    ASSERT_EQ(c.run(made(c.target, true), made(c.source, true)), 1) << "the conversion itself works";
    const rootclass_object_t target = made(c.target, true);
    EXPECT_EQ(c.run(0, made(c.source, true)), 0);
    // Each object is made before any is destroyed, so that no new one takes
    // a destroyed one's handle (the braces' order is the evaluation's).
    const rootclass_object_t working = made(c.source, true);
    EXPECT_EQ(c.run(destroyed(c.target), working), 0);
    for (const rootclass_object_t source : {rootclass_object_t{0}, made(c.source, false), destroyed(c.source)}) {
      EXPECT_EQ(c.run(target, source), 0);
      // Checks that the target is still initialised; its pixels are not compared here.
      EXPECT_EQ(initialised(c.target, target), 1);
    }
  }
}

TEST_F(BmpKinds, ConversionsBetweenKinds) {
  const bmp_color_t on{10, 20, 30}, off{40, 50, 60};
  const bmp_m_object_t m = mask(3, 1, {1, 0, 1});

  const bmp_rgba_object_t r = own(bmp_rgba_object_create());
  // A pixel whose alpha is 0 is stored as black: the off colour 40, 50, 60 is dropped with alpha 0
  // here, and the on colour is dropped in the next call.
  ASSERT_EQ(bmp_rgba_fill_from_m(r, m, &on, 200, &off, 0), 1);
  EXPECT_EQ(pixels(r), (std::vector<px>{{10, 20, 30, 200}, {0, 0, 0, 0}, {10, 20, 30, 200}}));
  ASSERT_EQ(bmp_rgba_fill_from_m(r, m, &on, 0, &off, 9), 1);
  EXPECT_EQ(pixels(r), (std::vector<px>{{0, 0, 0, 0}, {40, 50, 60, 9}, {0, 0, 0, 0}}));
  // Both colours are needed, even though the other one is given.
  EXPECT_EQ(bmp_rgba_fill_from_m(r, m, &on, 1, nullptr, 1), 0);

  const bmp_m_object_t inv = own(bmp_m_object_create());
  ASSERT_EQ(bmp_m_invert_m(inv, m), 1);
  EXPECT_EQ(mask_values(inv), (std::vector<int>{0, 1, 0}));
  // Source and target may be the same mask, and inverting twice gives the first one back.
  ASSERT_EQ(bmp_m_invert_m(inv, inv), 1);
  EXPECT_EQ(mask_values(inv), (std::vector<int>{1, 0, 1}));

  const bmp_a_object_t a = own(bmp_a_object_create());
  ASSERT_EQ(bmp_a_fill_from_m(a, m), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{255, 0, 255}));

  const bmp_a_object_t cov = alpha(3, 1, {0, 7, 255});
  ASSERT_EQ(bmp_rgba_init_from_a(r, cov, &on), 1);
  // The alpha values are taken over as they are and the colour is not scaled by them: 7 gives 10,
  // 20, 30 with alpha 7.
  EXPECT_EQ(pixels(r), (std::vector<px>{{0, 0, 0, 0}, {10, 20, 30, 7}, {10, 20, 30, 255}}));
  EXPECT_EQ(bmp_rgba_init_from_a(r, cov, nullptr), 0);

  const bmp_rgba_object_t src = rgba(3, 1, {{1, 2, 3, 0}, {4, 5, 6, 1}, {7, 8, 9, 255}});
  ASSERT_EQ(bmp_a_init_from_rgba(a, src), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{0, 1, 255}));
  const bmp_rgb_object_t c = own(bmp_rgb_object_create());
  ASSERT_EQ(bmp_rgb_init_from_rgba(c, src), 1);
  uint8_t *cr, *cg, *cb;
  ASSERT_EQ(bmp_rgb_get_data(c, nullptr, nullptr, &cr, &cg, &cb), 1);
  // Pixel 0 is read in all three planes, since its 1, 2, 3 must turn black under alpha 0; for the
  // other two the red value suffices.
  EXPECT_EQ((std::vector<uint8_t>{cr[0], cg[0], cb[0], cr[1], cr[2]}), (std::vector<uint8_t>{0, 0, 0, 4, 7}));

  // In place: colour planes from an RGB bitmap, black under alpha 0.
  const bmp_rgb_object_t white = own(bmp_rgb_object_create());
  const bmp_color_t w{255, 255, 255};
  const bmp_dim_t d31{3, 1};
  ASSERT_EQ(bmp_rgb_init(white, &d31, 1, &w), 1);
  // Alpha stays as it was, 0, 1 and 255, and decides which pixels take the white.
  ASSERT_EQ(bmp_rgba_set_from_rgb(src, white), 1);
  EXPECT_EQ(pixels(src), (std::vector<px>{{0, 0, 0, 0}, {255, 255, 255, 1}, {255, 255, 255, 255}}));
  const bmp_a_object_t a2 = alpha(3, 1, {9, 0, 9});
  ASSERT_EQ(bmp_rgba_set_from_a(src, a2), 1);
  // Pixel 0 gets alpha 9 but stays black, because its colour was already cleared under alpha 0 and
  // can't come back. Pixel 1 turns black as its alpha falls to 0.
  EXPECT_EQ(pixels(src), (std::vector<px>{{0, 0, 0, 9}, {0, 0, 0, 0}, {255, 255, 255, 9}}));
}

// The sources are 2 x 3 and 6 x 1 against a 3 x 2 target. All have 6 pixels, so a check of the
// pixel count alone would let them through; width and height both have to match.
TEST_F(BmpKinds, InPlaceConversionsNeedMatchingSizes) {
  const bmp_rgba_object_t t = rgba_fill(3, 2, {1, 2, 3, 4});
  const bmp_a_object_t wrong = alpha(2, 3, std::vector<uint8_t>(6, 0));
  const bmp_rgb_object_t rgb = own(bmp_rgb_object_create());
  const bmp_dim_t d{6, 1};
  const bmp_color_t k{0, 0, 0};
  ASSERT_EQ(bmp_rgb_init(rgb, &d, 1, &k), 1);
  EXPECT_EQ(bmp_rgba_set_from_a(t, wrong), 0);
  EXPECT_EQ(bmp_rgba_set_from_rgb(t, rgb), 0);
  // These conversions change a bitmap that exists and don't set one up, so an uninitialised target
  // is refused.
  EXPECT_EQ(bmp_rgba_set_from_a(own(bmp_rgba_object_create()), alpha(1, 1, {1})), 0);
  EXPECT_EQ(pixels(t), std::vector<px>(6, px{1, 2, 3, 4}));
}
