// One-axis bilinear resize steps and the resized position of a source pixel.
#include <cstring>

#include "../bmp/bmp_testing.h"
#include "bilinear/bilinear.h"

namespace {

// Brackets each test with bilinear_unit_takeoff and bilinear_unit_landing, nested inside the base
// fixture's own set-up and tear-down.
class Bilinear : public BmpFixture {
 protected:
  void SetUp() override {
    BmpFixture::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
    ASSERT_EQ(bilinear_unit_takeoff(), 1);
  }
  void TearDown() override {
    bilinear_unit_landing();
    BmpFixture::TearDown();
  }
};

// Opaque, so the result's alpha stays 255 and the expected values in the tests come from weighting
// the channel alone.
px grey(uint8_t v) { return {v, v, v, 255}; }

}  // namespace

// Results are truncated, not rounded. Widening black and white to 4 samples the second pixel a
// quarter of the way to white: 255 / 4 = 63.75 gives 63. In the five-pixel case the 16.16 scale is
// cut to 39321, which is why the outcome is the lopsided 101, 254, 102. In the red and blue case
// the clear pixel carries no colour weight, so the middle pixel stays pure red and only its alpha
// falls to 127.
TEST_F(Bilinear, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<px> row;
    int32_t width;
    std::vector<px> expected;
  } cases[] = {
      {"black, white to 4", {grey(0), grey(255)}, 4, {grey(0), grey(63), grey(191), grey(255)}},
      {"greys to 2", {grey(0), grey(100), grey(200), grey(255)}, 2, {grey(50), grey(227)}},
      {"red beside clear blue to 3",
       {{255, 0, 0, 255}, {0, 0, 255, 0}},
       3,
       {{255, 0, 0, 255}, {255, 0, 0, 127}, {0, 0, 0, 0}}},
      {"one pixel to 2", {{1, 2, 3, 4}}, 2, {{1, 2, 3, 4}, {1, 2, 3, 4}}},
      {"black, white, black to 5",
       {grey(0), grey(255), grey(0)},
       5,
       {grey(0), grey(101), grey(254), grey(102), grey(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.row.size());
    // Along the width (mode 1) and, transposed, along the height (mode 2).
    const bmp_rgba_object_t s = rgba(n, 1, c.row);
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    const bmp_dim_t wide{c.width, 1};
    ASSERT_EQ(bilinear_resize_rgba(t, s, &wide, 1), 1);
    EXPECT_EQ(dim_of(t).width, c.width);
    EXPECT_EQ(dim_of(t).height, 1);
    EXPECT_EQ(pixels(t), c.expected);
    const bmp_rgba_object_t sv = rgba(1, n, c.row);
    const bmp_dim_t tall{1, c.width};
    ASSERT_EQ(bilinear_resize_rgba(sv, sv, &tall, 2), 1);  // in place
    EXPECT_EQ(dim_of(sv).height, c.width);
    EXPECT_EQ(pixels(sv), c.expected);
  }
}

// The second row mirrors the first, so a row blended with its neighbour's pixels, or a repeat of
// the first row, would show up in the expected values. The source is also the target here.
TEST_F(Bilinear, EachRowIsResizedOnItsOwn) {
  const bmp_rgba_object_t s = rgba(2, 2, {grey(0), grey(255), grey(255), grey(0)});
  const bmp_dim_t d{4, 2};
  ASSERT_EQ(bilinear_resize_rgba(s, s, &d, 1), 1);
  EXPECT_EQ(pixels(s),
            (std::vector<px>{grey(0), grey(63), grey(191), grey(255), grey(255), grey(191), grey(63), grey(0)}));
}

// Each side may at most double and may shrink to no less than exactly half. Width 100 therefore
// accepts 200 and 50 but refuses 201, while 101 refuses 50 because half of it is 50.5.
TEST_F(Bilinear, RatioAndArgumentChecks) {
  const bmp_rgba_object_t s100 = rgba_fill(100, 10, grey(7));
  const bmp_rgba_object_t s101 = rgba_fill(101, 10, grey(7));
  const bmp_rgba_object_t t = rgba_fill(1, 1, {1, 2, 3, 4});
  struct Case {
    bmp_rgba_object_t source;
    bmp_dim_t size;
    int mode;
    int ok;
  } cases[] = {
      {s100, {201, 10}, 1, 0}, {s100, {200, 10}, 1, 1}, {s100, {50, 10}, 1, 1}, {s101, {50, 10}, 1, 0},
      {s100, {100, 21}, 1, 0},  // the height is checked even in mode 1
      {s100, {100, 5}, 2, 1},  {s100, {100, 4}, 2, 0},  {s100, {0, 10}, 1, 0},  {s100, {100, 10}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " mode " << c.mode);
    const bmp_rgba_object_t out = own(bmp_rgba_object_create());
    EXPECT_EQ(bilinear_resize_rgba(out, c.source, &c.size, c.mode), c.ok);
  }
  // A valid size for s100, so the three calls below are refused for their null size or their
  // source, not for the ratio.
  const bmp_dim_t d{100, 10};
  EXPECT_EQ(bilinear_resize_rgba(t, s100, nullptr, 1), 0);
  EXPECT_EQ(bilinear_resize_rgba(t, own(bmp_rgba_object_create()), &d, 1), 0);
  EXPECT_EQ(bilinear_resize_rgba(t, own(bmp_a_object_create()), &d, 1), 0);
  // The refused calls must have left the target's single pixel as it was.
  EXPECT_EQ(pixels(t), (std::vector<px>{{1, 2, 3, 4}}));
}

TEST_F(Bilinear, AllocationFailuresLeaveTheTargetAsDocumented) {
  const bmp_rgba_object_t s = rgba_fill(4, 4, grey(9));
  const bmp_dim_t d{8, 4};
  // Failures while preparing the work bitmaps leave the target unchanged;
  // only the final copy's failure leaves it uninitialised.
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const bmp_rgba_object_t t = rgba_fill(1, 1, {1, 2, 3, 4});
    callmem_test_fail_nth(nth);
    const int ok = bilinear_resize_rgba(t, s, &d, 1);
    // Has to be read before the reset below, which clears the armed failure so that the checks can
    // allocate normally.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (ok) {
      EXPECT_FALSE(fired);
      EXPECT_EQ(dim_of(t).width, 8);
      break;
    }
    if (bmp_rgba_is_initialized(t)) {
      EXPECT_EQ(pixels(t), (std::vector<px>{{1, 2, 3, 4}}));
    }
    // Ends the test if the resize still hasn't succeeded by the twentieth round, so the loop can't
    // run forever.
    ASSERT_LT(nth, 20u);
  }
}

// The expected positions agree with the first result pixel whose blend draws on the source pixel.
// Going from 4 to 8, result pixel 5 samples at 5.5 * 0.5 = 2.75 and is the first to mix in source
// pixel 3. Positions 4 and -1 lie outside the four-pixel source and are refused.
TEST_F(Bilinear, ResizedPositionOfASourcePixel) {
  const bmp_dim_t four{4, 1}, two{2, 1}, eight{8, 1};
  struct Case {
    bmp_pos_t source;
    const bmp_dim_t* resized;
    int ok;
    int32_t x;
  } cases[] = {{{0, 0}, &two, 1, 0},   {{2, 0}, &two, 1, 1}, {{3, 0}, &two, 1, 1}, {{1, 0}, &eight, 1, 1},
               {{3, 0}, &eight, 1, 5}, {{4, 0}, &two, 0, 0}, {{-1, 0}, &two, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.x);
    bmp_pos_t out{-1, -1};
    EXPECT_EQ(bilinear_get_resized_pos(&out, &c.source, c.resized, &four, 1), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.x, c.x);
      EXPECT_EQ(out.y, 0);
    }
  }
  // Mode 2 walks the height and keeps the column.
  const bmp_dim_t tall{3, 4}, halved{3, 2};
  const bmp_pos_t p{2, 3};
  bmp_pos_t out{};
  ASSERT_EQ(bilinear_get_resized_pos(&out, &p, &halved, &tall, 2), 1);
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 1);
  const bmp_dim_t too_short{3, 1};
  EXPECT_EQ(bilinear_get_resized_pos(&out, &p, &too_short, &tall, 1),
            0);  // height 4 to 1 in either mode
}

namespace {

// Noise with every alpha case: clear, opaque and partial, each kept for `run`
// pixels in a row.
std::vector<px> noise(int32_t w, int32_t h, uint32_t seed, int32_t run) {
  std::vector<px> p(size_t(w) * size_t(h));
  uint32_t s = seed * 2654435761u + 1;
  uint32_t kind = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    px& q = p[k];
    s = s * 1664525u + 1013904223u;
    // A new kind is drawn at pixel 0 and then every `run` pixels, counted across row ends. Kind 0
    // is clear, 1 takes its alpha from the noise, and both 2 and 3 are opaque; `run` must not be
    // zero.
    if (k % size_t(run) == 0) kind = (s >> 28) % 4;
    q = px{uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 4),
           uint8_t(kind == 0   ? 0
                   : kind == 1 ? uint8_t(s >> 20)
                               : 255)};
  }
  return p;
}

// The resize step written out plainly, one pixel at a time.
std::vector<px> reference(const std::vector<px>& in, int32_t w, int32_t h, int32_t m, int32_t mode) {
  const int32_t n = mode == 1 ? w : h;
  const int32_t rw = mode == 1 ? m : w, rh = mode == 1 ? h : m;
  // Source pixels per result pixel in 16.16 fixed point, rounded down. The product stays within
  // int32_t only while n is below 32768.
  const int32_t scale = (n * 65536) / m;
  std::vector<px> out(size_t(rw) * size_t(rh));
  for (int32_t y = 0; y < rh; ++y) {
    for (int32_t x = 0; x < rw; ++x) {
      const uint32_t k = uint32_t(mode == 1 ? x : y);
      // Maps the centre of result pixel k into the source; the product needs 64 bits even for
      // modest sizes. Going from 2 to 4, k = 1 gives 98304 * 32768 >> 16 = 49152, or 0.75 of a
      // pixel.
      const uint64_t p = ((uint64_t(k) * 65536 + 32768) * uint64_t(scale)) >> 16;
      const uint32_t i = uint32_t(p >> 16), f = uint32_t(p & 0xFFFF);
      uint32_t i0 = i, i1 = i, d = 0;
      // Source centres lie at fraction 32768. Past the centre the blend leans on the next pixel,
      // before it on the previous one, and d is the weight of the second. For 49152, d is 16384, a
      // quarter. At either border, or exactly on a centre, a single pixel supplies the whole
      // value.
      if (f > 32768) {
        i1 = i + 1 < uint32_t(n) ? i + 1 : i;
        d = f - 32768;
      } else if (f < 32768 && i > 0) {
        i0 = i - 1;
        d = f + 32768;
      }
      const uint32_t e = 65536 - d;
      const px& c0 = mode == 1 ? in[size_t(y) * w + i0] : in[size_t(i0) * w + x];
      const px& c1 = mode == 1 ? in[size_t(y) * w + i1] : in[size_t(i1) * w + x];
      const uint32_t g = e * c0.a + d * c1.a, alpha = g >> 16;
      const auto mix = [&](uint8_t v0, uint8_t v1) {
        // Partial alpha weights each colour by its own alpha and divides by the blended alpha, so
        // clear pixels don't tint the result. The sums fit 32 bits because e + d is 65536 and
        // 65536 * 255 * 255 is below 2^32. g can't be zero here, as mix runs only when alpha
        // isn't.
        return uint8_t(alpha == 255 ? (e * v0 + d * v1) >> 16 : (e * v0 * c0.a + d * v1 * c1.a) / g);
      };
      out[size_t(y) * rw + x] =
          alpha == 0 ? px{0, 0, 0, 0} : px{mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b), uint8_t(alpha)};
    }
  }
  return out;
}

}  // namespace

TEST_F(Bilinear, MatchesThePlainArithmeticPixelForPixel) {
  struct Case {
    int32_t w, h, to, mode;
    // Cases that leave this out change the alpha kind at each pixel.
    int32_t run = 1;
  } cases[] = {
      // Long clear and opaque stretches beside partial ones.
      {640, 9, 5, 2, 70},     {300, 5, 600, 1, 300}, {130, 4, 65, 1, 200}, {129, 9, 17, 2, 50}, {200, 8, 16, 2, 1600},
      {100, 12, 150, 1, 100}, {7, 5, 13, 1},         {7, 5, 9, 2},         {13, 3, 7, 1},       {5, 13, 7, 2},
      {101, 4, 51, 1},        {101, 4, 202, 1},      {3, 101, 51, 2},      {3, 5, 5, 1},        {1, 1, 2, 1},
      {1, 1, 2, 2},           {2, 1, 1, 1},          {1, 2, 1, 2},         {1, 7, 4, 2},        {37, 11, 37, 1},
      {37, 11, 11, 2},        {64, 9, 127, 1},       {2048, 2, 1024, 1},   {1024, 2, 2048, 1},  {2048, 1, 2048, 1},
      {2, 2048, 1024, 2},     {3, 1024, 2048, 2},    {640, 100, 200, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.to << " mode " << c.mode << " runs " << c.run);
    const std::vector<px> in = noise(c.w, c.h, uint32_t(c.w * 31 + c.h + c.mode), c.run);
    const std::vector<px> expected = reference(in, c.w, c.h, c.to, c.mode);
    const bmp_dim_t size = c.mode == 1 ? bmp_dim_t{c.to, c.h} : bmp_dim_t{c.w, c.to};
    // Into a fresh target, into ones already holding pixels of another size and
    // of the result's, and in place.
    const bmp_rgba_object_t s = rgba(c.w, c.h, in);
    const bmp_rgba_object_t fresh = own(bmp_rgba_object_create());
    const bmp_rgba_object_t used = rgba_fill(3, 2, {1, 2, 3, 4});
    const bmp_rgba_object_t sized = rgba_fill(size.width, size.height, {1, 2, 3, 4});
    ASSERT_EQ(bilinear_resize_rgba(fresh, s, &size, c.mode), 1);
    ASSERT_EQ(bilinear_resize_rgba(used, s, &size, c.mode), 1);
    ASSERT_EQ(bilinear_resize_rgba(sized, s, &size, c.mode), 1);
    // Must come before the in-place call, which overwrites s.
    EXPECT_EQ(pixels(s), in);
    ASSERT_EQ(bilinear_resize_rgba(s, s, &size, c.mode), 1);
    for (const bmp_rgba_object_t t : {fresh, used, sized, s}) {
      EXPECT_EQ(dim_of(t).width, size.width);
      EXPECT_EQ(dim_of(t).height, size.height);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel vectors.
      EXPECT_TRUE(pixels(t) == expected);
    }
  }
}

TEST_F(Bilinear, StepBetweenBarePlanes) {
  // One array per channel in the order red, green, blue, alpha, with two rows of three pixels
  // packed back to back. The second row's alpha covers clear, partial and opaque.
  uint8_t src[4][6] = {{0, 255, 0, 10, 20, 30}, {1, 2, 3, 4, 5, 6}, {9, 9, 9, 9, 9, 9}, {255, 255, 255, 0, 128, 255}};
  uint8_t dst[4][12] = {};
  const uint8_t* in[4] = {src[0], src[1], src[2], src[3]};
  uint8_t* out[4] = {dst[0], dst[1], dst[2], dst[3]};
  const bmp_dim_t three_by_two{3, 2};
  // The same pixels as the object step.
  ASSERT_EQ(bilinear_resize_planes(out, in, &three_by_two, 5, 1), 1);
  std::vector<px> from, got;
  for (int k = 0; k < 6; ++k) from.push_back(px{src[0][k], src[1][k], src[2][k], src[3][k]});
  for (int k = 0; k < 10; ++k) got.push_back(px{dst[0][k], dst[1][k], dst[2][k], dst[3][k]});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_dim_t five{5, 2};
  ASSERT_EQ(bilinear_resize_rgba(t, rgba(3, 2, from), &five, 1), 1);
  EXPECT_EQ(got, pixels(t));
  // Refusals write nothing.
  uint8_t* holed[4] = {dst[0], nullptr, dst[2], dst[3]};
  const bmp_dim_t wide{4097, 1}, flat{3, 0};
  struct Case {
    uint8_t* const* out;
    const bmp_dim_t* size;
    int32_t length, mode;
  } cases[] = {{nullptr, &three_by_two, 5, 1}, {holed, &three_by_two, 5, 1}, {out, nullptr, 5, 1},
               {out, &three_by_two, 7, 1},     {out, &three_by_two, 1, 1},   {out, &three_by_two, 5, 2},
               {out, &three_by_two, 2, 3},     {out, &wide, 2048, 1},        {out, &flat, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " mode " << c.mode);
    std::memset(dst, 7, sizeof dst);
    EXPECT_EQ(bilinear_resize_planes(c.out, in, c.size, c.length, c.mode), 0);
    // A 3 to 5 resize would store 0 here, the first red value, so a surviving 7 shows that the
    // plane wasn't written.
    EXPECT_EQ(dst[0][0], 7);
  }
}
