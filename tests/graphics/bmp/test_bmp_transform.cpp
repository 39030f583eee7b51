// Transforms: quarter turns, flips, the rotation geometry and sampling.
#include "bmp/bmp_private.h"
#include "bmp_testing.h"

using BmpTransform = BmpFixture;

namespace {
// A w x h bitmap whose pixel k is (k, 2k, 3k, 255 - k).
std::vector<px> numbered(int w, int h) {
  std::vector<px> p;
  // The red byte is the pixel's own index, so a test can read the reds alone and see where each
  // pixel went. The casts wrap past 255, which keeps indexes distinct up to 256 pixels; the
  // bitmaps built here have 6 or 8.
  for (int k = 0; k < w * h; ++k) p.push_back({uint8_t(k), uint8_t(2 * k), uint8_t(3 * k), uint8_t(255 - k)});
  return p;
}
}  // namespace

// Expected values are cosine and sine times 65536, rounded to nearest: cos 30 is 0.866025, which
// gives 56755.8 and so 56756. A negative angle keeps the cosine and negates the sine, as 30 and
// -30 show.
TEST(BmpTrig, TableValuesIn1616) {
  struct Case {
    int degrees, c, s;
  } cases[] = {{0, 65536, 0},        {30, 56756, 32768},   {45, 46341, 46341},  {60, 32768, 56756},
               {90, 0, 65536},       {135, -46341, 46341}, {180, -65536, 0},    {-30, 56756, -32768},
               {-135, -46341, -46341}, {-180, -65536, 0}};
  for (const Case& k : cases) {
    // No case expects 1, so an output that was never written fails the comparison.
    int32_t c = 1, s = 1;
    internal_bmp_trig(k.degrees, &c, &s);
    EXPECT_EQ(c, k.c) << k.degrees;
    EXPECT_EQ(s, k.s) << k.degrees;
  }
}

// Centres are 16.16 pixel coordinates, and anchors run down the columns: 1 to 3 are the left edge
// from top to bottom, 7 to 9 the right edge. A middle is normally cut to a whole pixel, so height
// 3 gives 1, or 65536. Anchor 5 of a 3 x 3 bitmap keeps the half, 1.5 * 65536 = 98304, but 3 x 4
// gives whole numbers on both axes.
TEST(BmpRotateGeometry, RotationCentreOfEachAnchor) {
  struct Case {
    bmp_dim_t size;
    int anchor;
    int32_t x, y;
  } cases[] = {
      {{3, 3}, 5, 98304, 98304},       {{3, 4}, 5, 65536, 131072},     {{4, 3}, 5, 131072, 65536},
      {{4, 2}, 1, 0, 0},               {{4, 2}, 2, 0, 65536},          {{4, 2}, 3, 0, 131072},
      {{4, 2}, 4, 131072, 0},          {{4, 2}, 6, 131072, 131072},    {{4, 2}, 7, 262144, 0},
      {{4, 2}, 8, 262144, 65536},      {{4, 2}, 9, 262144, 131072},    {{5, 3}, 2, 0, 65536},
  };
  for (const Case& c : cases) {
    int32_t p[2] = {-1, -1};
    ASSERT_EQ(bmp_rotate_get_source_rotation_center(&c.size, c.anchor, p), 1);
    EXPECT_EQ(p[0], c.x) << c.size.width << "x" << c.size.height << " anchor " << c.anchor;
    EXPECT_EQ(p[1], c.y) << c.size.width << "x" << c.size.height << " anchor " << c.anchor;
  }
  int32_t p[2];
  const bmp_dim_t d{4, 4}, huge{40000, 4};
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&d, 0, p), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&d, 10, p), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(nullptr, 1, p), 0);
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&d, 1, nullptr), 0);
  // The right edge would lie at 40000 * 65536 = 2621440000, more than an int32_t can hold.
  EXPECT_EQ(bmp_rotate_get_source_rotation_center(&huge, 9, p), 0);
}

// The turned box is rounded outwards on each side of the rotation point, not once over its whole
// width. A 10 x 10 bitmap at 45 degrees reaches 7.07 each way from its middle, so it takes 8 + 8 =
// 16 pixels, where rounding 14.14 up would give 15. The position is the rotation point within that
// box: 100 x 50 turned by 30 about its top-left reaches 50 * 0.5 = 25 to the left, hence x = 25.
TEST(BmpRotateGeometry, TurnedSizeAndPosition) {
  struct Case {
    bmp_dim_t size;
    int anchor, degrees;
    bmp_dim_t turned;
    bmp_pos_t position;
  } cases[] = {
      {{100, 50}, 1, 30, {112, 94}, {25, 0}},
      {{10, 10}, 5, 45, {16, 16}, {8, 8}},
      {{4, 2}, 1, 90, {2, 4}, {2, 0}},
      {{4, 2}, 1, -90, {2, 4}, {0, 4}},
      {{6, 4}, 5, 180, {6, 4}, {3, 2}},
      {{6, 4}, 9, 0, {6, 4}, {6, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " by " << c.degrees);
    int32_t point[2];
    ASSERT_EQ(bmp_rotate_get_source_rotation_center(&c.size, c.anchor, point), 1);
    bmp_dim_t turned{};
    bmp_pos_t position{};
    int32_t shift[2];
    ASSERT_EQ(bmp_rotate_get_target_dim(&c.size, point, c.degrees, &turned, shift, &position), 1);
    EXPECT_EQ(turned.width, c.turned.width);
    EXPECT_EQ(turned.height, c.turned.height);
    EXPECT_EQ(position.x, c.position.x);
    EXPECT_EQ(position.y, c.position.y);
  }
  const bmp_dim_t d{4, 4};
  const int32_t point[2] = {0, 0};
  bmp_dim_t out;
  // The accepted range is -180 to 180 with both ends included; one degree past either end is
  // refused.
  EXPECT_EQ(bmp_rotate_get_target_dim(&d, point, 181, &out, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&d, point, -181, &out, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&d, nullptr, 10, &out, nullptr, nullptr), 0);
  EXPECT_EQ(bmp_rotate_get_target_dim(&d, point, 10, nullptr, nullptr, nullptr), 0);
  // The shift and the position are optional outputs, while the size just above is required.
  EXPECT_EQ(bmp_rotate_get_target_dim(&d, point, 10, &out, nullptr, nullptr), 1);
}

TEST_F(BmpTransform, QuarterTurnsMovePixelsAsSpecified) {
  // 3 x 2 source: pixel (x, y) numbered y * 3 + x.
  const bmp_rgba_object_t s = rgba(3, 2, numbered(3, 2));
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_quarter_turn(t, s, 1), 1);
  ASSERT_EQ(dim_of(t).width, 2);
  ASSERT_EQ(dim_of(t).height, 3);
  // Clockwise: (x, y) -> (h - 1 - y, x); the top-left lands top-right.
  std::vector<uint8_t> reds;
  for (const px& p : pixels(t)) reds.push_back(p.r);
  EXPECT_EQ(reds, (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
  // Direction 0 turns counter-clockwise, so the source's right column, 2 and 5, becomes the top
  // row. The target still holds the first turn's result and is replaced.
  ASSERT_EQ(bmp_rgba_quarter_turn(t, s, 0), 1);
  reds.clear();
  for (const px& p : pixels(t)) reds.push_back(p.r);
  EXPECT_EQ(reds, (std::vector<uint8_t>{2, 5, 1, 4, 0, 3}));
  EXPECT_EQ(bmp_rgba_quarter_turn(s, s, 1), 0);

  const bmp_a_object_t a = alpha(3, 2, {0, 1, 2, 3, 4, 5});
  // The alpha turn, unlike the rgba one, is given a target that already has the swapped size; the
  // 3 x 2 target below is refused.
  const bmp_a_object_t turned = alpha(2, 3, {});
  ASSERT_EQ(bmp_a_quarter_turn(turned, a, 1), 1);
  EXPECT_EQ(alpha_values(turned), (std::vector<uint8_t>{3, 0, 4, 1, 5, 2}));
  const bmp_a_object_t unturned = alpha(3, 2, {});
  EXPECT_EQ(bmp_a_quarter_turn(unturned, a, 1), 0);
  const bmp_a_object_t square = alpha(2, 2, {1, 2, 3, 4});
  const bmp_a_object_t square_t = alpha(2, 2, {});
  ASSERT_EQ(bmp_a_quarter_turn(square_t, square, 0), 1);
  EXPECT_EQ(alpha_values(square_t), (std::vector<uint8_t>{2, 4, 1, 3}));
}

// The first flag mirrors left to right and the second top to bottom. Any non-zero value counts as
// set, which is why 7 and -1 appear among the cases.
TEST_F(BmpTransform, FlipsMirrorRowsAndColumns) {
  const bmp_rgba_object_t s = rgba(3, 2, numbered(3, 2));
  struct Case {
    int h, v;
    std::vector<uint8_t> reds;
  } cases[] = {{0, 0, {0, 1, 2, 3, 4, 5}},
               {1, 0, {2, 1, 0, 5, 4, 3}},
               {0, 7, {3, 4, 5, 0, 1, 2}},
               {-1, 1, {5, 4, 3, 2, 1, 0}}};
  for (const Case& c : cases) {
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    ASSERT_EQ(bmp_rgba_flip(t, s, c.h, c.v), 1);
    std::vector<uint8_t> reds;
    for (const px& p : pixels(t)) reds.push_back(p.r);
    EXPECT_EQ(reds, c.reds) << c.h << "," << c.v;
  }
  EXPECT_EQ(bmp_rgba_flip(s, s, 1, 0), 0);
  EXPECT_EQ(bmp_rgba_flip(own(bmp_rgba_object_create()), own(bmp_rgba_object_create()), 1, 0), 0);
}

TEST_F(BmpTransform, RightAnglesAreExactTurnsAndFlips) {
  const bmp_rgba_object_t s = rgba(4, 2, numbered(4, 2));
  struct Case {
    int degrees, anchor;
    bmp_pos_t position;
  } cases[] = {{0, 9, {4, 2}}, {90, 1, {2, 0}}, {-90, 1, {0, 4}}, {180, 5, {2, 1}}, {-180, 5, {2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    const bmp_rgba_object_t want = own(bmp_rgba_object_create());
    bmp_pos_t position{-1, -1};
    ASSERT_EQ(bmp_rgba_rotate(t, s, c.degrees, c.anchor, &position), 1);
    // This stays 0 when no branch below matches, so a new angle without a reference bitmap fails
    // instead of passing unchecked.
    int made = 0;
    if (c.degrees == 0) made = bmp_rgba_full_copy(want, s);
    if (c.degrees == 90 || c.degrees == -90) made = bmp_rgba_quarter_turn(want, s, c.degrees == 90);
    if (c.degrees == 180 || c.degrees == -180) made = bmp_rgba_flip(want, s, 1, 1);
    ASSERT_EQ(made, 1);
    EXPECT_EQ(pixels(t), pixels(want));
    EXPECT_EQ(dim_of(t).width, dim_of(want).width);
    EXPECT_EQ(position.x, c.position.x);
    EXPECT_EQ(position.y, c.position.y);
  }
}

TEST_F(BmpTransform, FreeRotationLeavesCornersEmpty) {
  const bmp_rgba_object_t s = rgba_fill(10, 10, {200, 100, 50, 255});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  bmp_pos_t position{};
  ASSERT_EQ(bmp_rgba_rotate(t, s, 45, 5, &position), 1);
  ASSERT_EQ(dim_of(t).width, 16);
  ASSERT_EQ(dim_of(t).height, 16);
  EXPECT_EQ(position.x, 8);
  EXPECT_EQ(position.y, 8);
  const std::vector<px> p = pixels(t);
  const px empty{0, 0, 0, 0};
  // In a 16-wide bitmap, indexes 0, 15, 15 * 16 and 255 are the four corners.
  EXPECT_EQ(p[0], empty);
  EXPECT_EQ(p[15], empty);
  EXPECT_EQ(p[15 * 16], empty);
  EXPECT_EQ(p[255], empty);
  // The middle is the opaque source colour, and every pixel is either fully
  // transparent or of that colour: alpha weighting keeps the edge untinted.
  EXPECT_EQ(p[8 * 16 + 8], (px{200, 100, 50, 255}));
  int partial = 0;
  for (const px& q : p) {
    if (q.a == 0) {
      EXPECT_EQ(q, empty);
    } else {
      // Plain averaging with an empty neighbour would darken the edge: half of 200 and half of 0
      // is 100. Weighting by alpha leaves 200 and lowers only the alpha.
      EXPECT_EQ(q.r, 200);
      EXPECT_EQ(q.g, 100);
      EXPECT_EQ(q.b, 50);
      partial += q.a < 255;
    }
  }
  // Without a partly covered pixel, the colour checks above would have said nothing about blended
  // edges.
  EXPECT_GT(partial, 0);
}

TEST_F(BmpTransform, SamplesOnAPixelCentreAreTakenUnchanged) {
  // 3 x 3 about anchor 5: the rotation point is the middle pixel's centre, and
  // it falls on the centre of the target pixel at the returned position.
  std::vector<px> p(9, px{0, 0, 0, 255});
  // The middle pixel differs from its opaque black neighbours in colour and alpha, so even a small
  // share of them in the sample would show.
  p[4] = {10, 20, 30, 100};
  const bmp_rgba_object_t s = rgba(3, 3, p);
  for (int degrees : {30, -17, 133}) {
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    bmp_pos_t at{};
    ASSERT_EQ(bmp_rgba_rotate(t, s, degrees, 5, &at), 1);
    EXPECT_EQ(pixels(t)[at.y * dim_of(t).width + at.x], (px{10, 20, 30, 100})) << degrees;
  }
}

TEST_F(BmpTransform, EdgesFadeOverHalfAPixel) {
  // A 1-degree turn of an opaque block: along the middle row, alpha falls
  // from 255 inside to 0 outside, through partial values, never rising again.
  const bmp_rgba_object_t s = rgba_fill(8, 8, {255, 255, 255, 255});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  ASSERT_EQ(bmp_rgba_rotate(t, s, 1, 5, nullptr), 1);
  const bmp_dim_t d = dim_of(t);
  const std::vector<px> p = pixels(t);
  const int row = d.height / 2;
  const int mid = d.width / 2;
  EXPECT_EQ(p[row * d.width + mid].a, 255);
  int partial = 0;
  // The scan starts inside the block and stops one short of the last column, because each step
  // also reads x + 1.
  for (int x = mid; x + 1 < d.width; ++x) {
    EXPECT_GE(p[row * d.width + x].a, p[row * d.width + x + 1].a);
    partial += p[row * d.width + x].a > 0 && p[row * d.width + x].a < 255;
  }
  EXPECT_GT(partial, 0);
  EXPECT_EQ(p[row * d.width + d.width - 1].a, 0);
}

TEST_F(BmpTransform, RotationRefusals) {
  const bmp_rgba_object_t s = rgba_fill(4, 4, {1, 2, 3, 4});
  const bmp_rgba_object_t t = rgba_fill(1, 1, {9, 9, 9, 9});
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create());
  EXPECT_EQ(bmp_rgba_rotate(t, s, 10, 0, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, 10, 10, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, 181, 1, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, s, -181, 1, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(t, empty, 10, 1, nullptr), 0);
  EXPECT_EQ(bmp_rgba_rotate(s, s, 10, 1, nullptr), 0);
  // The refusals above came before the target was touched, so its old pixel is still there.
  EXPECT_EQ(pixels(t), (std::vector<px>{{9, 9, 9, 9}}));
  // A failed allocation leaves the target uninitialised; the position of a
  // free angle is written before it.
  bmp_pos_t at{-1, -1};
  // Armed only after the bitmaps exist, so that the failure hits the rotation's own allocation and
  // not the setup.
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_rotate(t, s, 30, 1, &at), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(t), 0);
  // Turning 4 x 4 by 30 about its top-left reaches 4 * 0.5 = 2 to the left, so a written x cannot
  // be the initial -1.
  EXPECT_NE(at.x, -1);
  // The failed rotation left the first target uninitialised, so a fresh initialised one is needed
  // to show that the quarter turn clears it too.
  const bmp_rgba_object_t t2 = rgba_fill(1, 1, {9, 9, 9, 9});
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_quarter_turn(t2, s, 1), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(t2), 0);
}
