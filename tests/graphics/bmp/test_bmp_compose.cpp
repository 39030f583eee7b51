// Composition: the div255 rule, over, the alpha and mask operations, fills and
// the check order of the placing operations.
#include <cmath>

#include "bmp/bmp_private.h"
#include "bmp_testing.h"

using BmpCompose = BmpFixture;

namespace {
const bmp_pos_t origin{0, 0};

// Expects a value from 0 to 255; anything larger would wrap in the cast.
uint8_t rounded(double v) { return static_cast<uint8_t>(std::lround(v)); }
}  // namespace

// 65,025 is 255 x 255, the largest product of two channel values. As 255 is odd, no quotient ends
// in exactly one half, so the way lround treats ties never matters.
TEST(BmpDiv255, EqualsRoundedDivisionForEveryProduct) {
  for (uint32_t t = 0; t <= 65025; ++t) {
    ASSERT_EQ(internal_bmp_div255(t), static_cast<uint32_t>(std::lround(t / 255.0))) << t;
  }
}

// The new alpha is d = a + s - a x s / 255, and each colour moves from the target towards the
// source by s / d, truncated. For alphas 100 and 100, d = 200 - 39 = 161, and 0 moves towards 255
// by 100 x 255 / 161 = 158. The other way round, 255 drops by 158 to 97.
TEST_F(BmpCompose, OverMatchesTheWorkedExamples) {
  struct Case {
    px target, source, expected;
  } cases[] = {
      {{0, 0, 0, 100}, {255, 255, 255, 100}, {158, 158, 158, 161}},
      {{255, 255, 255, 100}, {0, 0, 0, 100}, {97, 97, 97, 161}},
      {{10, 10, 10, 255}, {200, 200, 200, 128}, {105, 105, 105, 255}},
      {{10, 20, 30, 77}, {200, 100, 50, 255}, {200, 100, 50, 255}},  // opaque source wins
      {{10, 20, 30, 0}, {200, 100, 50, 60}, {200, 100, 50, 60}},     // empty target takes the source
      {{10, 20, 30, 40}, {200, 100, 50, 0}, {10, 20, 30, 40}},       // empty source leaves it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " under " << c.source);
    const bmp_rgba_object_t t = rgba(1, 1, {c.target});
    const bmp_rgba_object_t s = rgba(1, 1, {c.source});
    ASSERT_EQ(bmp_rgba_insert_rgba(t, s, &origin, 1, 0), 1);
    EXPECT_EQ(pixels(t)[0], c.expected);
  }
}

TEST_F(BmpCompose, OverAgreesWithTheFormulaOnASweep) {
  // Every target/source alpha pair against the formula written out in doubles.
  std::vector<px> tp, sp;
  // Steps of 5 and 3 both divide 255, so the sweep includes the special alphas 0 and 255 on either
  // side: 52 target values by 86 source values.
  for (int a = 0; a < 256; a += 5)
    for (int s = 0; s < 256; s += 3) {
      // Colours vary with the alphas so that some channels rise towards the source and others
      // fall, which exercises truncation in both directions.
      tp.push_back({uint8_t(a), uint8_t(255 - a), 40, uint8_t(a)});
      sp.push_back({uint8_t(s), 200, uint8_t(s / 2), uint8_t(s)});
    }
  const int32_t n = static_cast<int32_t>(tp.size());
  ASSERT_EQ(n, 52 * 86);
  const bmp_rgba_object_t t = rgba(86, 52, tp);
  const bmp_rgba_object_t s = rgba(86, 52, sp);
  ASSERT_EQ(bmp_rgba_insert_rgba(t, s, &origin, 1, 0), 1);
  const std::vector<px> got = pixels(t);
  for (int32_t k = 0; k < n; ++k) {
    const int a = tp[k].a, sa = sp[k].a;
    // A transparent source leaves the target as it was, even if the target is transparent too and
    // has a colour.
    px want = tp[k];
    if (sa != 0 && a == 0) want = sp[k];
    if (sa != 0 && a != 0) {
      // Both alphas are at least 1 here, so d is at least 1 and the division below is defined.
      const int d = a + sa - rounded(a * sa / 255.0);
      // Truncates the signed step, not the final colour. A step of -158.4 becomes -158, so 255
      // ends at 97; rounding down would give 96.
      auto mix = [&](int c, int cs) { return uint8_t(c + std::trunc(double(sa) * (cs - c) / d)); };
      want = {mix(tp[k].r, sp[k].r), mix(tp[k].g, sp[k].g), mix(tp[k].b, sp[k].b), uint8_t(d)};
    }
    ASSERT_EQ(got[k], want) << "target " << tp[k] << " source " << sp[k];
  }
}

// The target has no alpha and counts as opaque, so the result is (c x (255 - s) + cs x s) / 255,
// rounded. For the last case: (100 x 204 + 50 x 51) / 255 = 90.
TEST_F(BmpCompose, OverOpaqueColourBitmap) {
  struct Case {
    uint8_t c, cs, s, expected;
  } cases[] = {{0, 255, 128, 128}, {10, 200, 0, 10}, {10, 200, 255, 200}, {100, 50, 51, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.s));
    const bmp_rgb_object_t t = own(bmp_rgb_object_create());
    const bmp_dim_t d{1, 1};
    const bmp_color_t base{c.c, c.c, c.c};
    ASSERT_EQ(bmp_rgb_init(t, &d, 1, &base), 1);
    const bmp_rgba_object_t s = rgba(1, 1, {{c.cs, c.cs, c.cs, c.s}});
    ASSERT_EQ(bmp_rgb_insert_rgba(t, s, &origin, 1), 1);
    uint8_t* r;
    // Outputs that are not wanted are passed as null. One channel is enough, as all colours in the
    // table are grey.
    bmp_rgb_get_data(t, nullptr, nullptr, &r, nullptr, nullptr);
    EXPECT_EQ(r[0], c.expected);
  }
}

// The 256 x 256 bitmaps hold the target value by row and the source value by column, so one call
// covers all 65,536 pairs.
TEST_F(BmpCompose, AlphaOperationsMatchTheirFormulas) {
  // Every (d, s) pair, in rows long enough for any vectorised path.
  std::vector<uint8_t> dv, sv;
  for (int d = 0; d < 256; ++d)
    for (int s = 0; s < 256; ++s) {
      dv.push_back(uint8_t(d));
      sv.push_back(uint8_t(s));
    }
  struct Op {
    const char* name;
    int (*call)(bmp_a_object_t, bmp_a_object_t, const bmp_pos_t*, int32_t);
    // The formulas are lambdas without captures and so convert to plain function pointers; one
    // that captured a variable would not fit this field.
    uint8_t (*want)(int d, int s);
  } ops[] = {
      {"copy", bmp_a_insert_a_copy, [](int, int s) { return uint8_t(s); }},
      {"or", bmp_a_insert_a_or, [](int d, int s) { return uint8_t(d + s - rounded(d * s / 255.0)); }},
      {"and", bmp_a_insert_a_and, [](int d, int s) { return rounded(d * s / 255.0); }},
      {"diff", bmp_a_insert_a_diff, [](int d, int s) { return rounded(d * (255 - s) / 255.0); }},
      {"sup", bmp_a_insert_a_sup, [](int d, int s) { return uint8_t(d > s ? d : s); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    const bmp_a_object_t t = alpha(256, 256, dv);
    const bmp_a_object_t s = alpha(256, 256, sv);
    ASSERT_EQ(op.call(t, s, &origin, 1), 1);
    const std::vector<uint8_t> got = alpha_values(t);
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], op.want(dv[k], sv[k])) << dv[k] << "," << sv[k];
  }
  // The worked examples.
  struct Case {
    int (*call)(bmp_a_object_t, bmp_a_object_t, const bmp_pos_t*, int32_t);
    uint8_t d, s, expected;
  } cases[] = {{bmp_a_insert_a_or, 128, 128, 192},
               {bmp_a_insert_a_and, 128, 128, 64},
               {bmp_a_insert_a_diff, 200, 100, 122},
               {bmp_a_insert_a_sup, 200, 10, 200}};
  for (const Case& c : cases) {
    const bmp_a_object_t t = alpha(1, 1, {c.d});
    ASSERT_EQ(c.call(t, alpha(1, 1, {c.s}), &origin, 1), 1);
    EXPECT_EQ(alpha_values(t)[0], c.expected);
  }
}

// Outside its rectangle the source counts as 0, so "and" reaches the whole target. Inside, 200 x
// 255 / 255 stays 200 and 200 x 128 / 255 gives 100, at columns 1 and 2 of row 1.
TEST_F(BmpCompose, AlphaAndClearsEverythingOutsideTheSource) {
  const bmp_a_object_t t = alpha(4, 3, std::vector<uint8_t>(12, 200));
  const bmp_a_object_t s = alpha(2, 1, {255, 128});
  const bmp_pos_t at{1, 1};
  ASSERT_EQ(bmp_a_insert_a_and(t, s, &at, 1), 1);
  EXPECT_EQ(alpha_values(t), (std::vector<uint8_t>{0, 0, 0, 0, 0, 200, 100, 0, 0, 0, 0, 0}));

  // A source placed wholly outside still clears the target; returning early because nothing
  // overlaps would be wrong for this operation.
  const bmp_a_object_t missed = alpha(4, 3, std::vector<uint8_t>(12, 200));
  const bmp_pos_t away{40, 0};
  ASSERT_EQ(bmp_a_insert_a_and(missed, s, &away, 1), 1);
  EXPECT_EQ(alpha_values(missed), std::vector<uint8_t>(12, 0));

  // An uninitialised source is a different matter from one that misses: the call succeeds and
  // clears nothing.
  const bmp_a_object_t kept = alpha(4, 3, std::vector<uint8_t>(12, 200));
  ASSERT_EQ(bmp_a_insert_a_and(kept, own(bmp_a_object_create()), &at, 1), 1);
  EXPECT_EQ(alpha_values(kept), std::vector<uint8_t>(12, 200));
}

// Unlike the alpha "and", the mask "and" leaves cells outside the source alone: columns 0 and 3 of
// the first row stay 1 in that case.
TEST_F(BmpCompose, MaskOperationsTouchOnlyTheOverlap) {
  const bmp_pos_t at{1, 0};
  struct Case {
    int (*call)(bmp_m_object_t, bmp_m_object_t, const bmp_pos_t*, int32_t);
    std::vector<int> expected;
  } cases[] = {
      {bmp_m_insert_m_or, {1, 1, 1, 1, 0, 1, 1, 0}},
      {bmp_m_insert_m_and, {1, 1, 0, 1, 0, 0, 1, 0}},
      {bmp_m_insert_m_diff, {1, 0, 1, 1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    // Target 4 x 2; source 2 x 2 {1, 0 / 0, 1} placed at column 1.
    const bmp_m_object_t t = mask(4, 2, {1, 1, 1, 1, 0, 1, 1, 0});
    const bmp_m_object_t s = mask(2, 2, {1, 0, 0, 1});
    ASSERT_EQ(c.call(t, s, &at, 1), 1);
    EXPECT_EQ(mask_values(t), c.expected);
  }
  // A source reaching over the right edge of a 3-wide mask, whose rows do not
  // start on byte boundaries.
  const bmp_m_object_t t = mask(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  const bmp_m_object_t s = mask(2, 2, {1, 1, 1, 1});
  const bmp_pos_t edge{2, 1};
  // Only the source's left column lands inside, at column 2 of rows 1 and 2. The bits cut off on
  // the right must not spill into column 0 of the next row.
  ASSERT_EQ(bmp_m_insert_m_or(t, s, &edge, 1), 1);
  EXPECT_EQ(mask_values(t), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 1}));
}

// Where the target already has the colour being placed, the larger alpha wins: 150 stays and 80
// rises to 100. Other colours are composed as usual: over blue at 150, alpha is 150 + 100 - 59 =
// 191 and red is 100 x 255 / 191 = 133.
TEST_F(BmpCompose, ComposeKeepsTheStrongerAlphaOfTheSameColour) {
  const bmp_color_t red{255, 0, 0};
  struct Case {
    px target, expected;
  } cases[] = {
      {{255, 0, 0, 150}, {255, 0, 0, 150}},
      {{255, 0, 0, 80}, {255, 0, 0, 100}},
      {{0, 0, 255, 150}, {133, 0, 122, 191}},
      {{0, 0, 255, 0}, {255, 0, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target);
    const bmp_rgba_object_t t = rgba(1, 1, {c.target});
    ASSERT_EQ(bmp_rgba_insert_a_and_color_compose(t, alpha(1, 1, {100}), &red, &origin, 1), 1);
    EXPECT_EQ(pixels(t)[0], c.expected);
    // A constant rectangle of alpha 100 must give the same result as an alpha plane filled with
    // 100.
    const bmp_rgba_object_t t2 = rgba(1, 1, {c.target});
    const bmp_dim_t one{1, 1};
    ASSERT_EQ(bmp_rgba_insert_alpha_and_color_compose(t2, &one, 100, &red, &origin, 1), 1);
    EXPECT_EQ(pixels(t2)[0], c.expected);
  }
  // Without the same-colour rule, red over red still composes.
  const bmp_rgba_object_t t = rgba(1, 1, {{255, 0, 0, 150}});
  ASSERT_EQ(bmp_rgba_insert_a_and_color(t, alpha(1, 1, {100}), &red, &origin, 1), 1);
  EXPECT_EQ(pixels(t)[0], (px{255, 0, 0, 191}));
}

// The last argument selects replacing. Composing instead would keep the first target pixel, since
// its source is transparent.
TEST_F(BmpCompose, ReplaceCopiesTransparentPixelsToo) {
  const bmp_rgba_object_t t = rgba_fill(2, 1, {9, 9, 9, 255});
  const bmp_rgba_object_t s = rgba(2, 1, {{1, 2, 3, 0}, {4, 5, 6, 7}});
  ASSERT_EQ(bmp_rgba_insert_rgba(t, s, &origin, 1, 1), 1);
  EXPECT_EQ(pixels(t), (std::vector<px>{{1, 2, 3, 0}, {4, 5, 6, 7}}));
}

// The plane replaces the alpha and keeps the colour, 44 over 255 here, except that alpha 0 also
// clears the colour. Column 0 lies left of the placed plane and is not touched.
TEST_F(BmpCompose, InsertAlphaPlaneBlackensCleared) {
  const bmp_rgba_object_t t = rgba_fill(3, 1, {9, 8, 7, 255});
  const bmp_pos_t at{1, 0};
  ASSERT_EQ(bmp_rgba_insert_a(t, alpha(2, 1, {0, 44}), &at, 1), 1);
  EXPECT_EQ(pixels(t), (std::vector<px>{{9, 8, 7, 255}, {0, 0, 0, 0}, {9, 8, 7, 44}}));
}

// The steps build on each other's result. 255 x 99 / 100 gives 252, then reversing takes 252 to 3.
// Percentages of 100 or more change nothing and negative ones count as 0.
TEST_F(BmpCompose, OpacityOperations) {
  const bmp_a_object_t a = alpha(3, 1, {255, 100, 0});
  ASSERT_EQ(bmp_a_adjust_opacity(a, 99), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{252, 99, 0}));
  ASSERT_EQ(bmp_a_adjust_opacity(a, 100), 1);
  ASSERT_EQ(bmp_a_adjust_opacity(a, 250), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{252, 99, 0}));
  ASSERT_EQ(bmp_a_reverse_opacity(a), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{3, 156, 255}));
  ASSERT_EQ(bmp_a_adjust_opacity(a, -5), 1);
  EXPECT_EQ(alpha_values(a), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(bmp_a_adjust_opacity(own(bmp_a_object_create()), 50), 0);
  EXPECT_EQ(bmp_a_reverse_opacity(own(bmp_a_object_create())), 0);

  uint8_t out = 0;
  struct Case {
    uint32_t opacity;
    int ok;
    uint8_t alpha;
  } cases[] = {{0, 1, 0}, {1, 1, 2}, {50, 1, 127}, {100, 1, 255}, {101, 0, 0}};
  for (const Case& c : cases) {
    // Reset for each case, or the 255 from 100 percent would still be there when 101 is refused.
    out = 0;
    EXPECT_EQ(bmp_opacity_to_alpha(c.opacity, &out), c.ok);
    EXPECT_EQ(out, c.alpha);
  }
  EXPECT_EQ(bmp_opacity_to_alpha(50, nullptr), 0);
}

namespace {
// The colour-2 cells of a pattern on a w x h bitmap, as 0/1 per pixel.
std::vector<int> pattern_cells(bmp_rgb_object_t t) {
  bmp_dim_t d{};
  uint32_t n = 0;
  uint8_t* r;
  bmp_rgb_get_data(t, &d, &n, &r, nullptr, nullptr);
  std::vector<int> out(n);
  // The red channel is enough, because the patterns below use 1, 1, 1 and 2, 2, 2 as their
  // colours.
  for (uint32_t k = 0; k < n; ++k) out[k] = r[k] == 2;
  return out;
}
}  // namespace

// Tiles whose column and row numbers add up to an odd number take the second colour, and the last
// two fields shift the grid. With 2 x 2 tiles shifted right by 1, the first row is 1 0 0 1. The
// pattern repeats every two tiles, so shifts of 5 and 4 equal 1 and 0. Kind 1 uses one colour and
// is refused unless the second colour and tile fields are 0.
TEST_F(BmpCompose, FillPatternCheckerboard) {
  const bmp_dim_t d{4, 4};
  const bmp_color_t black{0, 0, 0};
  struct Case {
    bmp_pattern_t p;
    int ok;
    std::vector<int> cells;
  } cases[] = {
      {{2, {1, 1, 1}, {2, 2, 2}, 2, 2, 0, 0}, 1, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0}},
      {{2, {1, 1, 1}, {2, 2, 2}, 2, 2, 1, 0}, 1, {1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0}},
      {{2, {1, 1, 1}, {2, 2, 2}, 2, 2, 5, 4}, 1, {1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0}},  // mod 2*tile
      {{2, {1, 1, 1}, {2, 2, 2}, 1, 4, -1, 0}, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {{2, {1, 1, 1}, {2, 2, 2}, 3000, 2, 1, 0}, 1, std::vector<int>(16, 0)},  // tile above 2048
      {{1, {1, 1, 1}, {0, 0, 0}, 0, 0, 0, 0}, 1, std::vector<int>(16, 0)},
      {{1, {1, 1, 1}, {0, 0, 0}, 2, 0, 0, 0}, 0, {}},
      {{1, {1, 1, 1}, {0, 1, 0}, 0, 0, 0, 0}, 0, {}},
      {{2, {1, 1, 1}, {2, 2, 2}, 0, 2, 0, 0}, 0, {}},
      {{3, {1, 1, 1}, {2, 2, 2}, 2, 2, 0, 0}, 0, {}},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    const bmp_rgb_object_t t = own(bmp_rgb_object_create());
    ASSERT_EQ(bmp_rgb_init(t, &d, 1, &black), 1);
    ASSERT_EQ(bmp_rgb_fill_pattern(t, &cases[i].p), cases[i].ok);
    if (cases[i].ok) {
      EXPECT_EQ(pattern_cells(t), cases[i].cells);
    } else {
      EXPECT_EQ(pattern_cells(t), std::vector<int>(16, 0));  // untouched black
    }
  }
}

TEST_F(BmpCompose, RgbInsertColourAndCoverage) {
  const bmp_rgb_object_t t = own(bmp_rgb_object_create());
  const bmp_dim_t d{3, 1};
  const bmp_color_t black{0, 0, 0}, white{255, 255, 255};
  ASSERT_EQ(bmp_rgb_init(t, &d, 1, &black), 1);
  const bmp_dim_t two{2, 1}, big{2049, 1};
  const bmp_pos_t right{2, 0};
  EXPECT_EQ(bmp_rgb_insert_color(t, &big, &white, &right, 9), 0);
  EXPECT_EQ(bmp_rgb_insert_color(t, &two, &white, &right, 0), 0);
  // Anchor 9 puts the rectangle's bottom right pixel at the position, so two columns ending at
  // column 2 cover columns 1 and 2.
  ASSERT_EQ(bmp_rgb_insert_color(t, &two, &white, &right, 9), 1);
  uint8_t* r;
  // This pointer serves all later checks in the test, so it relies on the insert calls writing
  // into the existing buffer.
  bmp_rgb_get_data(t, nullptr, nullptr, &r, nullptr, nullptr);
  EXPECT_EQ((std::vector<uint8_t>{r[0], r[1], r[2]}), (std::vector<uint8_t>{0, 255, 255}));

  // Coverage in one colour: the same as composing the matching RGBA bitmap.
  const bmp_a_object_t cov = alpha(3, 1, {0, 128, 255});
  const bmp_color_t grey{100, 100, 100};
  // The middle pixel is (255 x 127 + 100 x 128) / 255 = 177.2, rounded to 177. The truncated step
  // used for RGBA targets would give 178, so the two rules are not interchangeable.
  ASSERT_EQ(bmp_rgb_insert_a_and_color(t, cov, &grey, &origin, 1), 1);
  EXPECT_EQ((std::vector<uint8_t>{r[0], r[1], r[2]}), (std::vector<uint8_t>{0, 177, 100}));
  EXPECT_EQ(bmp_rgb_insert_a_and_color(t, cov, nullptr, &origin, 1), 0);
  EXPECT_EQ(bmp_rgb_insert_a_and_color(t, own(bmp_a_object_create()), &grey, &origin, 1), 0);
  // Its work bitmap cannot be had: 0 and the target untouched.
  callmem_test_fail_nth(1);
  // Black at coverage 128 and 255 would darken the last two pixels, so unchanged values show that
  // nothing was written before the failure.
  EXPECT_EQ(bmp_rgb_insert_a_and_color(t, cov, &black, &origin, 1), 0);
  EXPECT_EQ((std::vector<uint8_t>{r[0], r[1], r[2]}), (std::vector<uint8_t>{0, 177, 100}));
}

// The order in which the placing operations check their arguments decides
// which refusals win; an empty source succeeds before the position is looked at.
TEST_F(BmpCompose, PlacingCheckOrder) {
  const bmp_a_object_t t = alpha(2, 2, {1, 2, 3, 4});
  const bmp_a_object_t empty = own(bmp_a_object_create());
  const bmp_a_object_t s = alpha(1, 1, {9});
  const bmp_rgba_object_t rt = rgba_fill(2, 2, {1, 1, 1, 1});
  const bmp_rgba_object_t rempty = own(bmp_rgba_object_create());
  // Null position and anchor 0 are both invalid, yet the empty source ends the call with success
  // first. The next two calls show the same faults refused once the source has pixels.
  EXPECT_EQ(bmp_a_insert_a_copy(t, empty, nullptr, 0), 1);
  EXPECT_EQ(bmp_a_insert_a_copy(t, s, nullptr, 1), 0);
  EXPECT_EQ(bmp_a_insert_a_copy(t, s, &origin, 10), 0);
  EXPECT_EQ(bmp_a_insert_a_copy(empty, s, &origin, 1), 0);  // uninitialised target
  EXPECT_EQ(bmp_a_insert_a_copy(t, rt, &origin, 1), 0);     // source of another kind
  EXPECT_EQ(bmp_a_insert_a_copy(t, t, &origin, 1), 0);      // itself
  EXPECT_EQ(alpha_values(t), (std::vector<uint8_t>{1, 2, 3, 4}));
  // The RGBA insert checks anchor and position before anything else.
  EXPECT_EQ(bmp_rgba_insert_rgba(rt, rempty, &origin, 0, 0), 0);
  EXPECT_EQ(bmp_rgba_insert_rgba(rt, rempty, nullptr, 1, 0), 0);
  EXPECT_EQ(bmp_rgba_insert_rgba(rt, rempty, &origin, 1, 0), 1);
  EXPECT_EQ(bmp_rgba_insert_rgba(rt, rt, &origin, 1, 0), 0);
  // The colour pointer is checked with the source handle.
  const bmp_color_t black{0, 0, 0}, grey{9, 9, 9};
  // A null colour is refused even with an empty source, while a null position in the next call
  // passes, because the empty source is recognised between those two checks.
  EXPECT_EQ(bmp_rgba_insert_a_and_color(rt, empty, nullptr, &origin, 1), 0);
  EXPECT_EQ(bmp_rgba_insert_a_and_color(rt, empty, &black, nullptr, 1), 1);
  // Constant rectangles check their sizes last.
  const bmp_dim_t huge{2049, 1};
  // Alpha 0 would draw nothing, but a width above 2048 is still refused; being invisible does not
  // excuse a bad size.
  EXPECT_EQ(bmp_a_insert_alpha(t, &huge, 0, &origin, 1), 0);
  EXPECT_EQ(bmp_rgba_insert_alpha_and_color_compose(rt, &huge, 0, &black, &origin, 1), 0);
  const bmp_dim_t one{1, 1};
  // A valid size with alpha 0 succeeds and leaves the pixels alone, as the final check of all four
  // confirms.
  EXPECT_EQ(bmp_rgba_insert_alpha_and_color_compose(rt, &one, 0, &grey, &origin, 1), 1);
  EXPECT_EQ(pixels(rt), std::vector<px>(4, px{1, 1, 1, 1}));
}
