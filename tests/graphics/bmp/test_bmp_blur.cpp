// Box blur and 3 x 3 convolution: the worked examples bit for bit, the
// refusals (which leave the target as it was), and allocation failures.
#include <climits>

#include "bmp/bmp_blur.h"
#include "bmp_testing.h"

using BmpBlur = BmpFixture;

namespace {

// Keeps the pixel order while dropping the colours, so a table can pin the alphas alone and two
// blurs can be compared in alpha only.
std::vector<uint8_t> alphas_of(const std::vector<px>& p) {
  std::vector<uint8_t> out;
  for (const px& q : p) out.push_back(q.a);
  return out;
}

}  // namespace

// The extent is the growth on each side for one amount, and it does not rise in proportion: 1
// gives 2 but 4 gives 11. The largest amount, 32, gives 98. For 33 the answer is -1, and the blur
// itself refuses that amount.
TEST(BmpBlurExtent, TableEndsAndRefusal) {
  EXPECT_EQ(bmp_blur_extent(0), 0);
  EXPECT_EQ(bmp_blur_extent(1), 2);
  EXPECT_EQ(bmp_blur_extent(4), 11);
  EXPECT_EQ(bmp_blur_extent(17), 52);
  EXPECT_EQ(bmp_blur_extent(32), 98);
  EXPECT_EQ(bmp_blur_extent(33), -1);
}

// The numbers fit three passes of a 3-wide average in the enlarged bitmap, with edge pixels
// repeated. One white pixel in 5 columns spreads to 0 1 1 1 0, then 1 2 3 2 1, then 4 6 7 6 4, out
// of 27. So the outer alpha is 255 x 4 / 27 = 37.8, stored as 38. Red beside blue gives 5 9 13 13
// 9 5 for alpha; red holds 4 of the first 5 parts, hence 255 x 4 / 5 = 204.
TEST_F(BmpBlur, WorkedExamples) {
  const px white{255, 255, 255, 255};
  struct Case {
    const char* name;
    int32_t w, h;
    std::vector<px> source;
    bmp_blur_amounts_t amounts;
    bmp_dim_t size;
    int32_t ex, ey;
    std::vector<px> expected;  // empty: check alphas only
    // Used where expected is empty. The 5 x 5 table is not symmetric about its diagonal: the top
    // middle is 10 but the left middle is 9, so across and down do not round alike and cannot be
    // swapped freely.
    std::vector<uint8_t> alphas;
  } cases[] = {
      {"white pixel by (1, 0)",
       1,
       1,
       {white},
       {1, 0},
       {5, 1},
       2,
       0,
       {{253, 253, 253, 38}, {253, 253, 253, 57}, {255, 255, 255, 66}, {253, 253, 253, 57}, {253, 253, 253, 38}},
       {}},
      {"white pixel by (1, 1)",
       1,
       1,
       {white},
       {1, 1},
       {5, 5},
       2,
       2,
       {},
       {5, 8, 10, 8, 5, 8, 13, 15, 13, 8, 9, 15, 17, 15, 9, 8, 13, 15, 13, 8, 5, 8, 10, 8, 5}},
      {"red beside blue by (1, 0)",
       2,
       1,
       {{255, 0, 0, 255}, {0, 0, 255, 255}},
       {1, 0},
       {6, 1},
       2,
       0,
       {{204, 0, 51, 47},
        {170, 0, 85, 85},
        {137, 0, 117, 123},
        {117, 0, 137, 123},
        {85, 0, 170, 85},
        {51, 0, 204, 47}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bmp_rgba_object_t s = rgba(c.w, c.h, c.source);
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    // No case has a negative extent, so a value still at -7 means the blur did not report one.
    int32_t ex = -7, ey = -7;
    // The two flags after the amounts are alpha-only and keep-size. With both at 0 the blur gives
    // the uninitialised target its enlarged size: 1 + 2 x 2 = 5 columns for an amount of 1.
    ASSERT_EQ(bmp_rgba_box_blur(t, s, &c.amounts, 0, 0, &ex, &ey), 1);
    EXPECT_EQ(ex, c.ex);
    EXPECT_EQ(ey, c.ey);
    const bmp_dim_t d = dim_of(t);
    EXPECT_EQ(d.width, c.size.width);
    EXPECT_EQ(d.height, c.size.height);
    if (!c.expected.empty()) {
      EXPECT_EQ(pixels(t), c.expected);
    }
    if (!c.alphas.empty()) {
      EXPECT_EQ(alphas_of(pixels(t)), c.alphas);
    }
  }
}

// Both blurs share source and amounts and differ only in the alpha-only flag, so a faster
// alpha-only path must round exactly like the full one.
TEST_F(BmpBlur, AlphaOnlyBlursTheSameAlphaAndBlackensColours) {
  const bmp_rgba_object_t s = rgba(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  const bmp_rgba_object_t full = own(bmp_rgba_object_create());
  const bmp_rgba_object_t only = own(bmp_rgba_object_create());
  const bmp_blur_amounts_t amounts{3, 2};
  ASSERT_EQ(bmp_rgba_box_blur(full, s, &amounts, 0, 0, nullptr, nullptr), 1);
  ASSERT_EQ(bmp_rgba_box_blur(only, s, &amounts, 1, 0, nullptr, nullptr), 1);
  EXPECT_EQ(alphas_of(pixels(only)), alphas_of(pixels(full)));
  // The channels are promoted to int before adding, so the sum cannot wrap and is 0 only when all
  // three are 0.
  for (const px& p : pixels(only)) ASSERT_EQ(p.r + p.g + p.b, 0);
}

TEST_F(BmpBlur, OpaqueAreaKeepsAlphaAndLosesAUnitOfColourPerRoundingStep) {
  // Each radius-1 pass takes a premultiplied 65,025 to 65,024, 65,023, 65,022:
  // 65,022 / 255 truncates to 254, while alpha 255 stays 255.
  const bmp_rgba_object_t s = rgba_fill(4, 3, {255, 255, 255, 255});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_blur_amounts_t amounts{1, 0};
  // Keep-size is set because an enlarged target would mix in the transparent border and the alpha
  // would no longer be 255 throughout.
  ASSERT_EQ(bmp_rgba_box_blur(t, s, &amounts, 0, 1, nullptr, nullptr), 1);
  for (const px& p : pixels(t)) ASSERT_EQ(p, (px{254, 254, 254, 255}));
  // Alpha 255 survives every radius.
  for (uint32_t r : {2u, 16u, 32u}) {
    const bmp_blur_amounts_t both{r, r};
    // The target still holds the previous result; each successful blur replaces it. Alpha-only is
    // on, so only the alpha is checked here.
    ASSERT_EQ(bmp_rgba_box_blur(t, s, &both, 1, 1, nullptr, nullptr), 1);
    for (const px& p : pixels(t)) ASSERT_EQ(p.a, 255) << r;
  }
}

// The second source pixel has a colour under alpha 0, which a real blur would turn to black. With
// both amounts at 0 the extents are 0, so even without keep-size the bitmap stays 3 wide.
TEST_F(BmpBlur, ZeroAmountsCopyExactlyEvenWhenEnlarging) {
  const bmp_rgba_object_t s = rgba(3, 2, {{1, 2, 3, 4}, {50, 60, 70, 0}, {9, 8, 7, 255}, {}, {}, {255, 0, 0, 10}});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  int32_t ex = -1, ey = -1;
  const bmp_blur_amounts_t zero{0, 0};
  ASSERT_EQ(bmp_rgba_box_blur(t, s, &zero, 0, 0, &ex, &ey), 1);
  EXPECT_EQ(ex, 0);
  EXPECT_EQ(ey, 0);
  EXPECT_EQ(bmp_rgba_same_content(t, s), 1);
  EXPECT_EQ(dim_of(t).width, 3);
}

// The extents come from the amounts and not from the change in size: 4 reports 11 and 17 reports
// 52 although the target stays 7 x 5.
TEST_F(BmpBlur, KeepSizeStillReportsTheExtents) {
  const bmp_rgba_object_t s = rgba_fill(7, 5, {10, 20, 30, 200});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  int32_t ex = 0, ey = 0;
  const bmp_blur_amounts_t amounts{4, 17};
  ASSERT_EQ(bmp_rgba_box_blur(t, s, &amounts, 0, 1, &ex, &ey), 1);
  EXPECT_EQ(ex, 11);
  EXPECT_EQ(ey, 52);
  EXPECT_EQ(dim_of(t).width, 7);
  EXPECT_EQ(dim_of(t).height, 5);
}

// Where the blurred alpha is 0 there is nothing to divide the premultiplied colour by, so the
// result must be black and not the source's 200, 100, 50. The enlargement still happens: amounts 5
// and 9 add 14 and 27 on each side.
TEST_F(BmpBlur, TransparentSourceBlursToNothing) {
  const bmp_rgba_object_t s = rgba_fill(6, 4, {200, 100, 50, 0});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_blur_amounts_t amounts{5, 9};
  ASSERT_EQ(bmp_rgba_box_blur(t, s, &amounts, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(dim_of(t).width, 6 + 2 * 14);
  EXPECT_EQ(dim_of(t).height, 4 + 2 * 27);
  for (const px& p : pixels(t)) ASSERT_EQ(p, (px{0, 0, 0, 0}));
}

// Each case breaks one rule while the rest of the call is valid. The size limit is checked on the
// enlarged size, 2048 + 2 x 98 = 2244, whereas an amount of 33 is refused even with keep-size on,
// where nothing would grow.
TEST_F(BmpBlur, RefusalsLeaveTheTargetAndExtentsAsTheyWere) {
  const bmp_rgba_object_t small = rgba_fill(3, 3, {1, 1, 1, 255});
  const bmp_rgba_object_t wide = rgba_fill(2048, 1, {1, 1, 1, 255});
  const bmp_rgba_object_t tall = rgba_fill(1, 1900, {1, 1, 1, 255});
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create());
  const bmp_rgba_object_t t = rgba(2, 1, {{9, 8, 7, 6}, {5, 4, 3, 2}});
  // Taken once before the loop, since no case may alter the shared target, including the one that
  // passes it as its own source.
  const std::vector<px> before = pixels(t);
  const bmp_blur_amounts_t big{33, 0}, big_y{0, 33}, most{32, 32}, some_y{0, 32}, one{1, 1};
  struct Case {
    const char* name;
    bmp_rgba_object_t target, source;
    const bmp_blur_amounts_t* amounts;
    int32_t keep;
  } cases[] = {
      {"amount 33 across", t, small, &big, 0},
      {"amount 33 down", t, small, &big_y, 1},
      {"2048 wide grows to 2244", t, wide, &most, 0},
      {"1900 tall grows to 2096", t, tall, &some_y, 0},
      {"null amounts", t, small, nullptr, 0},
      {"uninitialised source", t, empty, &one, 0},
      {"target is source", t, t, &one, 0},
      {"bad source handle", t, 0, &one, 0},
      {"bad target handle", 0x12345u, small, &one, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t ex = -5, ey = -5;
    EXPECT_EQ(bmp_rgba_box_blur(c.target, c.source, c.amounts, 0, c.keep, &ex, &ey), 0);
    EXPECT_EQ(pixels(t), before);
    EXPECT_EQ(dim_of(t).width, 2);
    EXPECT_EQ(ex, -5);
    EXPECT_EQ(ey, -5);
  }
  // At the limit the enlarged size is allowed: 1852 + 2 x 98 = 2048.
  const bmp_rgba_object_t fits = rgba_fill(1852, 1, {1, 1, 1, 255});
  const bmp_blur_amounts_t across{32, 0};
  EXPECT_EQ(bmp_rgba_box_blur(t, fits, &across, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(dim_of(t).width, 2048);
}

// Fails the first allocation, then the second and so on, until a call gets through. That visits
// each allocation the blur makes without the test knowing their number.
TEST_F(BmpBlur, FailedAllocationLeavesTheTargetUnchanged) {
  const bmp_rgba_object_t s = rgba(2, 2, {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {}});
  const bmp_rgba_object_t want = own(bmp_rgba_object_create());
  const bmp_blur_amounts_t amounts{2, 3};
  ASSERT_EQ(bmp_rgba_box_blur(want, s, &amounts, 0, 0, nullptr, nullptr), 1);
  const bmp_rgba_object_t t = rgba(1, 1, {{1, 2, 3, 4}});
  int result = 0;
  // The bound is also a limit: a blur making more than 8 allocations would still fail at n = 9,
  // and the check after the loop would report it.
  for (uint32_t n = 1; n < 10 && result == 0; ++n) {
    callmem_test_fail_nth(n);
    result = bmp_rgba_box_blur(t, s, &amounts, 0, 0, nullptr, nullptr);
    // Read before the hook is reset, while it still tells whether the armed failure was reached. A
    // 0 without it means the blur refused for some other reason.
    const bool fired = callmem_test_fail_pending() == 0;
    // Disarmed before the assertions, which may leave the test early and which read the bitmap
    // back.
    callmem_test_fail_nth(0);
    if (result == 0) {
      ASSERT_TRUE(fired);
      ASSERT_EQ(pixels(t), (std::vector<px>{{1, 2, 3, 4}})) << n;
    }
  }
  ASSERT_EQ(result, 1);
  EXPECT_EQ(bmp_rgba_same_content(t, want), 1);
}

// --- convolution ------------------------------------------------------------------

TEST_F(BmpBlur, ConvolutionCases) {
  const bmp_kernel_t identity{{0, 0, 0, 0, 1, 0, 0, 0, 0}};
  const bmp_kernel_t cross500{{0, -100, 0, -100, 500, -100, 0, -100, 0}};
  const bmp_kernel_t row{{0, 0, 0, 1, 1, 1, 0, 0, 0}};
  const bmp_kernel_t box{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
  const bmp_kernel_t zero_sum{{0, 0, 0, -1, 0, 1, 0, 0, 0}};
  // Two such weights already exceed a signed 32-bit sum, before they are multiplied by a colour.
  const bmp_kernel_t huge{{0, 0, 0, INT32_MAX, INT32_MAX, 0, 0, 0, 0}};
  auto g = [](uint8_t v, uint8_t a = 255) { return px{v, v, v, a}; };
  struct Case {
    const char* name;
    const bmp_kernel_t* kernel;
    int32_t w, h;
    std::vector<px> in, expected;
  } cases[] = {
      {"identity keeps colours and blackens transparency",
       &identity,
       3,
       1,
       {{10, 20, 30, 255}, {40, 50, 60, 0}, {70, 80, 90, 1}},
       {{10, 20, 30, 255}, {0, 0, 0, 0}, {70, 80, 90, 1}}},
      {"cross of centre 500 clamps -300 to 0",
       &cross500,
       3,
       3,
       {g(200), g(200), g(200), g(200), g(100), g(200), g(200), g(200), g(200)},
       // The edge middles see the 100 below a repeated 200: 30,000 / 100, clamped.
       {g(200), g(255), g(200), g(255), g(0), g(255), g(200), g(255), g(200)}},
      {"edges repeat and transparent neighbours drop out of both sums",
       &row,
       3,
       1,
       {g(100), g(200), g(77, 0)},
       {g(133), g(150), g(0, 0)}},
      {"a flat colour stays under a kernel that does not sum to 0",
       &cross500,
       2,
       2,
       {{9, 99, 199, 255}, {9, 99, 199, 255}, {9, 99, 199, 255}, {9, 99, 199, 255}},
       {{9, 99, 199, 255}, {9, 99, 199, 255}, {9, 99, 199, 255}, {9, 99, 199, 255}}},
      {"the top-left corner reads itself for the missing cells",
       &box,
       2,
       2,
       {g(90), g(0), g(0), g(0)},
       // 4 x 90 + 5 x 0 over 9 cells = 40; the others see 90 once or twice.
       {g(40), g(20), g(20), g(10)}},
      {"weights that sum to 0 divide by 1",
       &zero_sum,
       3,
       1,
       {g(10), g(50), g(90)},
       {g(40), g(80), g(40)}},
      {"huge weights neither overflow nor wrap",
       &huge,
       2,
       1,
       {g(100), g(200)},
       {g(100), g(150)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bmp_rgba_object_t b = rgba(c.w, c.h, c.in);
    // The bitmap is both input and output, so neighbours must be read as they were before the
    // call. With the weights -1, 0, 1 the middle pixel is 90 - 10 = 80; reading the new left
    // value, 40, would give 50.
    ASSERT_EQ(bmp_rgba_apply_convolution_matrix(b, c.kernel), 1);
    EXPECT_EQ(pixels(b), c.expected);
  }
}

TEST_F(BmpBlur, ConvolutionRefusalsAndFailedAllocationChangeNothing) {
  const bmp_kernel_t box{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
  const std::vector<px> in{{255, 0, 0, 255}, {0, 0, 255, 255}};
  const bmp_rgba_object_t b = rgba(2, 1, in);
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create());
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(b, nullptr), 0);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(empty, &box), 0);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(0, &box), 0);
  // The same call succeeds below once the hook is off, so this 0 can only come from the
  // allocation.
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(b, &box), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(pixels(b), in);
  EXPECT_EQ(bmp_rgba_apply_convolution_matrix(b, &box), 1);
  // Missing rows and columns repeat the edge, so the left pixel sees red in 6 of 9 cells and blue
  // in 3: 255 x 6 / 9 = 170 and 85.
  EXPECT_EQ(pixels(b), (std::vector<px>{{170, 0, 85, 255}, {85, 0, 170, 255}}));
}
