// Drawn shapes: the worked figures pixel for pixel, their symmetry, the
// thickness and corner rules, and refusals that leave the bitmap as it was.
#include <string>

#include "../paintfixture/paint_fixture.h"
#include "draw/draw.h"

namespace {

class Draw : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{FX_BITMAP_UNITS, TESTKIT_UNIT(draw)});
  }
  // A w x h bitmap of stale content, so every function must write every pixel.
  bmp_a_object_t canvas(int32_t w, int32_t h) { return alpha_fill(w, h, 77); }
};

using figure = std::function<int(bmp_a_object_t)>;

// Each figure is wrapped to take a bitmap alone, so the tests can loop over them all alike. The
// corner is static because the rounded entries use it after this function has returned.
const std::vector<std::pair<std::string, figure>>& all_figures() {
  static const bmp_dim_t corner{5, 3};
  static const std::vector<std::pair<std::string, figure>> list = {
      {"rect area", [](bmp_a_object_t b) { return draw_rect_area_bmp_a(b); }},
      {"rect perimeter 2", [](bmp_a_object_t b) { return draw_rect_perimeter_bmp_a(b, 2); }},
      {"ellipse area", [](bmp_a_object_t b) { return draw_elli_area_bmp_a(b); }},
      {"ellipse perimeter 2", [](bmp_a_object_t b) { return draw_elli_perimeter_bmp_a(b, 2); }},
      {"rounded area", [](bmp_a_object_t b) { return draw_rrec_area_bmp_a(b, &corner); }},
      {"rounded perimeter 2", [](bmp_a_object_t b) { return draw_rrec_perimeter_bmp_a(b, &corner, 2); }},
  };
  return list;
}

// The rows of a picture, top first, as one plane.
std::vector<uint8_t> rows(std::initializer_list<std::vector<uint8_t>> r) {
  std::vector<uint8_t> out;
  // Rows are joined without padding, so pixel (x, y) is at y * width + x, the layout the tests
  // index alpha_values() with.
  for (const auto& row : r) out.insert(out.end(), row.begin(), row.end());
  return out;
}

}  // namespace

TEST_F(Draw, EllipseEightByEightMatchesTheWorkedFigure) {
  const bmp_a_object_t b = canvas(8, 8);
  ASSERT_EQ(draw_elli_area_bmp_a(b), 1);
  const std::vector<uint8_t> a = {0, 118, 222, 255, 255, 222, 118, 0};
  const std::vector<uint8_t> c = {118, 255, 255, 255, 255, 255, 255, 118};
  const std::vector<uint8_t> d = {222, 255, 255, 255, 255, 255, 255, 222};
  const std::vector<uint8_t> e(8, 255);
  // The lower half mirrors the upper, so four rows describe the picture. Partial pixels are cut,
  // not rounded: 222 is trunc((sqrt(15) - 3) x 255), where rounding would give 223, and 118 is
  // trunc((sqrt(12) - 3) x 255).
  EXPECT_EQ(alpha_values(b), rows({a, c, d, e, e, d, c, a}));
}

TEST_F(Draw, EllipseRingEightByEightIsTheOuterQuarterLessTheInner) {
  // Quarter of 4 x 4 (above) less the quarter of 3 x 3 (rows 255 255 255 /
  // 255 255 211 / 255 211 0), each pixel d * (255 - s) / 255: 211 leaves 44.
  const bmp_a_object_t b = canvas(8, 8);
  ASSERT_EQ(draw_elli_perimeter_bmp_a(b, 1), 1);
  const std::vector<uint8_t> r0 = {0, 118, 222, 255, 255, 222, 118, 0};
  // The 255 at column 1 is outer 255 less an inner corner of 0, so it stays full. Its neighbour is
  // 255 x (255 - 211) / 255 = 44, and further in both quarters are 255 and cancel to 0.
  const std::vector<uint8_t> r1 = {118, 255, 44, 0, 0, 44, 255, 118};
  const std::vector<uint8_t> r2 = {222, 44, 0, 0, 0, 0, 44, 222};
  const std::vector<uint8_t> r3 = {255, 0, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(alpha_values(b), rows({r0, r1, r2, r3, r3, r2, r1, r0}));
}

TEST_F(Draw, RectanglePerimeterBands) {
  // The inner rectangle is half open: x1 and y1 are the first column and row past the hole. For 10
  // x 6 with thickness 2 the hole covers columns 2 to 7 and rows 2 to 3. All zeros give no hole,
  // because x < 0 is false for every pixel.
  struct Case {
    int32_t w, h, t;
    int32_t inner_x0, inner_y0, inner_x1, inner_y1;  // the 0 rectangle; empty when x1 = 0
  } cases[] = {
      {10, 6, 2, 2, 2, 8, 4},  // a 6 x 2 hole
      {10, 6, 3, 0, 0, 0, 0},  // 3 reaches min(5, 3): filled
      {9, 7, 1, 1, 1, 8, 6},   // odd sizes keep their middle row and column
      {1, 1, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " t " << c.t);
    const bmp_a_object_t b = canvas(c.w, c.h);
    ASSERT_EQ(draw_rect_perimeter_bmp_a(b, c.t), 1);
    const std::vector<uint8_t> got = alpha_values(b);
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        const bool hole = x >= c.inner_x0 && x < c.inner_x1 && y >= c.inner_y0 && y < c.inner_y1;
        ASSERT_EQ(got[size_t(y) * c.w + x], hole ? 0 : 255) << x << "," << y;
      }
    }
  }
}

TEST_F(Draw, SmallestBitmapsAreFull) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 2}}) {
    for (const auto& [name, draw] : all_figures()) {
      SCOPED_TRACE(name + " " + std::to_string(w));
      const bmp_a_object_t b = canvas(w, h);
      ASSERT_EQ(draw(b), 1);
      // Thickness 2 and the 5 x 3 corner are larger than these bitmaps, and every figure must
      // still come out full, with no partly covered pixel.
      EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(size_t(w) * h, 255));
    }
  }
}

TEST_F(Draw, EveryFigureIsSymmetricAboutBothCentreLines) {
  // The sizes mix even and odd sides, since an odd side has a middle line shared by both halves.
  // 1x9 and 64x3 are thinner than the borders and corners that all_figures() asks for.
  for (auto [w, h] : {std::pair{20, 10}, std::pair{13, 7}, std::pair{1, 9}, std::pair{64, 3}, std::pair{31, 32}}) {
    for (const auto& [name, draw] : all_figures()) {
      SCOPED_TRACE(name + " " + std::to_string(w) + "x" + std::to_string(h));
      const bmp_a_object_t b = canvas(w, h);
      ASSERT_EQ(draw(b), 1);
      const std::vector<uint8_t> v = alpha_values(b);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t p = v[size_t(y) * w + x];
          ASSERT_EQ(p, v[size_t(y) * w + (w - 1 - x)]) << x << "," << y;
          ASSERT_EQ(p, v[size_t(h - 1 - y) * w + x]) << x << "," << y;
        }
      }
    }
  }
  // The middle rows of a wide ellipse run from edge to edge.
  const bmp_a_object_t b = canvas(20, 10);
  ASSERT_EQ(draw_elli_area_bmp_a(b), 1);
  const std::vector<uint8_t> v = alpha_values(b);
  // Rows 4 and 5 of a bitmap 20 wide, at offsets 80 to 119.
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 80, v.begin() + 120), std::vector<uint8_t>(40, 255));
}

TEST_F(Draw, RoundedRectangleCornerRules) {
  // same_as draws the reference into a second canvas of the same size. One side of 0 or less is
  // enough to make the corners square, as (0, 5) shows, and a corner beyond the bitmap is reduced
  // to its size.
  struct Case {
    const char* name;
    bmp_dim_t corner;
    figure same_as;
  } cases[] = {
      {"corner (0, 5) is the plain rectangle", {0, 5}, [](bmp_a_object_t b) { return draw_rect_area_bmp_a(b); }},
      {"corner (-3, -3) is the plain rectangle", {-3, -3}, [](bmp_a_object_t b) { return draw_rect_area_bmp_a(b); }},
      {"corner as large as the bitmap is the ellipse", {11, 8},
       [](bmp_a_object_t b) { return draw_elli_area_bmp_a(b); }},
      {"corner larger than the bitmap is held to it", {500, 900},
       [](bmp_a_object_t b) { return draw_elli_area_bmp_a(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bmp_a_object_t got = canvas(11, 8);
    const bmp_a_object_t want = canvas(11, 8);
    ASSERT_EQ(draw_rrec_area_bmp_a(got, &c.corner), 1);
    ASSERT_EQ(c.same_as(want), 1);
    EXPECT_EQ(alpha_values(got), alpha_values(want));
  }
  // Thickness 40 exceeds both sides of the 12 x 9 bitmap and covers the filled case. The second
  // pair of calls draws over the results of the first without a reset, which works because each
  // function writes every pixel.
  for (int32_t t : {1, 2, 3, 40}) {
    SCOPED_TRACE(t);
    const bmp_dim_t whole{12, 9};
    const bmp_dim_t flat{7, 0};
    const bmp_a_object_t got = canvas(12, 9);
    const bmp_a_object_t want = canvas(12, 9);
    ASSERT_EQ(draw_rrec_perimeter_bmp_a(got, &whole, t), 1);
    ASSERT_EQ(draw_elli_perimeter_bmp_a(want, t), 1);
    EXPECT_EQ(alpha_values(got), alpha_values(want));
    ASSERT_EQ(draw_rrec_perimeter_bmp_a(got, &flat, t), 1);
    ASSERT_EQ(draw_rect_perimeter_bmp_a(want, t), 1);
    EXPECT_EQ(alpha_values(got), alpha_values(want));
  }
}

TEST_F(Draw, RoundedBorderWithSmallCorners) {
  // Corner (4, 4): each corner is a 2 x 2 quarter ring of thickness 1, whose
  // outer pixel is trunc((sqrt(3) - 1) x 255) = 186 and whose inside is 0.
  const bmp_a_object_t b = canvas(10, 10);
  const bmp_dim_t corner{4, 4};
  ASSERT_EQ(draw_rrec_perimeter_bmp_a(b, &corner, 1), 1);
  const std::vector<uint8_t> v = alpha_values(b);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool edge_x = x == 0 || x == 9;
      const bool edge_y = y == 0 || y == 9;
      // The corner test comes first because a corner pixel lies on both edges. The remaining edge
      // pixels are full, including those inside the corner quarters, and pixel (1, 1) is already
      // 0.
      const uint8_t want = edge_x && edge_y ? 186 : edge_x || edge_y ? 255 : 0;
      ASSERT_EQ(v[size_t(y) * 10 + x], want) << x << "," << y;
    }
  }
}

TEST_F(Draw, NoThicknessClearsEveryPerimeter) {
  const bmp_dim_t corner{4, 4};
  // Thickness 0 and below is a valid request, not a refusal: the call returns 1 and must replace
  // the stale 77 with 0 in all 6 x 5 = 30 pixels.
  const std::vector<std::pair<std::string, figure>> perimeters = {
      {"rect", [](bmp_a_object_t b) { return draw_rect_perimeter_bmp_a(b, 0); }},
      {"ellipse", [](bmp_a_object_t b) { return draw_elli_perimeter_bmp_a(b, -5); }},
      {"rounded", [&](bmp_a_object_t b) { return draw_rrec_perimeter_bmp_a(b, &corner, 0); }},
      {"rounded, plain corner", [&](bmp_a_object_t b) { return draw_rrec_perimeter_bmp_a(b, &corner, -1); }},
  };
  for (const auto& [name, draw] : perimeters) {
    SCOPED_TRACE(name);
    const bmp_a_object_t b = canvas(6, 5);
    ASSERT_EQ(draw(b), 1);
    EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(30, 0));
  }
}

TEST_F(Draw, RefusalsAndFailuresLeaveTheBitmapAsItWas) {
  const bmp_a_object_t empty = own(bmp_a_object_create(), bmp_a_object_destroy);
  const bmp_rgba_object_t colour = rgba_fill(2, 2, {1, 2, 3, 4});
  const bmp_a_object_t b = canvas(9, 6);
  for (const auto& [name, draw] : all_figures()) {
    SCOPED_TRACE(name);
    // An alpha bitmap that was created but given no pixels, a bitmap of the colour kind and the
    // handle 0 are each refused with 0.
    EXPECT_EQ(draw(empty), 0);
    EXPECT_EQ(draw(colour), 0);
    EXPECT_EQ(draw(0), 0);
  }
  EXPECT_EQ(draw_rrec_area_bmp_a(b, nullptr), 0);
  EXPECT_EQ(draw_rrec_perimeter_bmp_a(b, nullptr, 2), 0);
  EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(54, 77));
  for (const auto& entry : all_figures()) {
    SCOPED_TRACE(entry.first);
    // A named reference instead of a structured binding, because the lambda below captures it and
    // C++17 does not let a lambda capture structured bindings.
    const figure& draw = entry.second;
    const bmp_a_object_t want = canvas(9, 6);
    ASSERT_EQ(draw(want), 1);
    const bmp_a_object_t got = canvas(9, 6);
    // The second callback checks that a failed draw left all 54 pixels at 77, so a figure must get
    // its memory before it writes. The result must exceed 0, or no failure was tried. The
    // comparison afterwards relies on the sweep ending with a draw that succeeded.
    EXPECT_GT(fx_allocation_sweep([&] { return draw(got); },
                                  [&](uint32_t n) { ASSERT_EQ(alpha_values(got), std::vector<uint8_t>(54, 77)) << n; }),
              0);
    EXPECT_EQ(alpha_values(got), alpha_values(want));
  }
}
