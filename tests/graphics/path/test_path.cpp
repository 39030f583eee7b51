// Vector paths: capacity rules, fills under both rules, strokes, and failures
// that never leave a partly drawn bitmap behind a success.
#include "../paintfixture/paint_fixture.h"
#include "libft/libft.h"
#include "path/path.h"

namespace {

// Draws small paths into alpha bitmaps and compares the coverage, pixel by pixel, with values
// worked out from the geometry. Most bitmaps start at 99, which tells three outcomes apart:
// refused calls return 0 and leave the 99s, failed renderings return 0 with zeros, and successful
// ones return 1 with the shape or a blank plane. Paths and bitmaps are handed to the base fixture,
// which destroys them in reverse order and then compares the heap with its level at the start, so
// a leak in a failing call shows up too.
#define PATH_TEST_UNITS FX_BITMAP_UNITS, TESTKIT_UNIT(libft), TESTKIT_UNIT(path)

// A pixel centre in path units; edge(k) is the edge left of (or above) pixel k.
constexpr int32_t centre(int32_t k) { return 64 * k; }
// Pixel 2 spans 96 to 160 around its centre at 128, so edge(k + 1) is the far side of pixel k.
constexpr int32_t edge(int32_t k) { return 64 * k - 32; }

// Supplies the units and the shape helpers. The base SetUp calls take_off before it records the
// heap level, so the units' own memory is not counted against a test.
class Path : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{PATH_TEST_UNITS});
  }
  // The capacity includes the start point given here. Ownership is registered before path_init, so
  // the object is destroyed even when the init fails.
  path_object_t path(int32_t capacity, int32_t x, int32_t y) {
    const path_object_t p = own(path_object_create(), path_object_destroy);
    EXPECT_EQ(path_init(p, capacity, x, y), 1);
    return p;
  }
  static void set_alpha(bmp_a_object_t b, uint8_t value) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(bmp_a_get_data(b, nullptr, &n, &p), 1);
    for (uint32_t k = 0; k < n; ++k) p[k] = value;
  }
  // A square contour with corners on pixel edges a..b, clockwise on screen.
  static void square(path_object_t p, int32_t a, int32_t b, bool jump) {
    // Without a jump the path must already start at the top left corner. Only three sides are
    // added, as the fill closes the contour itself; a square therefore takes four points.
    if (jump) {
      ASSERT_EQ(path_jump_to(p, edge(a), edge(a)), 1);
    }
    ASSERT_EQ(path_line_to(p, edge(b), edge(a)), 1);
    ASSERT_EQ(path_line_to(p, edge(b), edge(b)), 1);
    ASSERT_EQ(path_line_to(p, edge(a), edge(b)), 1);
  }
  // 255 on columns and rows [a, b) and 0 elsewhere, less the [ha, hb) hole.
  static std::vector<uint8_t> box(int32_t n, int32_t a, int32_t b, int32_t ha = 0, int32_t hb = 0) {
    std::vector<uint8_t> v(size_t(n) * n, 0);
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const bool in = x >= a && x < b && y >= a && y < b;
        // The default hole is [0, 0), which no pixel falls in, so the box stays solid.
        const bool hole = x >= ha && x < hb && y >= ha && y < hb;
        v[size_t(y) * n + x] = in && !hole ? 255 : 0;
      }
    return v;
  }
};

// Rows follow each other without padding: in a plane 10 wide, (2, 5) is index 52.
uint8_t at(const std::vector<uint8_t>& v, int32_t w, int32_t x, int32_t y) { return v[size_t(y) * w + x]; }

}  // namespace

TEST_F(Path, CapacityCountsTheStartPointAndEveryCurvePoint) {
  const path_object_t p = own(path_object_create(), path_object_destroy);
  EXPECT_EQ(path_init(p, 4001, 0, 0), 0);
  EXPECT_EQ(path_init(p, -1, 0, 0), 0);
  EXPECT_EQ(path_line_to(p, 1, 1), 0);  // still uninitialised

  // The start point and the cubic's three points fill all four places, so even a jump is refused
  // after it.
  ASSERT_EQ(path_init(p, 4, 0, 0), 1);
  EXPECT_EQ(path_cubic_to(p, 1, 1, 2, 2, 3, 3), 1);
  EXPECT_EQ(path_jump_to(p, 1, 1), 0);
  EXPECT_EQ(path_line_to(p, 1, 1), 0);
  EXPECT_EQ(path_conic_to(p, 1, 1, 2, 2), 0);

  // The cubic would need four points. Its refusal takes up no room, since the conic's two points
  // still fit beside the start.
  ASSERT_EQ(path_init(p, 3, 0, 0), 1);
  EXPECT_EQ(path_cubic_to(p, 1, 1, 2, 2, 3, 3), 0);
  EXPECT_EQ(path_conic_to(p, 1, 1, 2, 2), 1);
  EXPECT_EQ(path_line_to(p, 1, 1), 0);

  // A capacity of 0 is accepted by the init, but leaves no room for a segment.
  ASSERT_EQ(path_init(p, 0, 5, 5), 1);
  EXPECT_EQ(path_line_to(p, 1, 1), 0);
  // The largest capacity allowed. The start and 3,999 lines fill it, so the jump that follows is
  // one point too many.
  ASSERT_EQ(path_init(p, 4000, 5, 5), 1);
  for (int i = 1; i < 4000; ++i) ASSERT_EQ(path_line_to(p, i, i), 1) << i;
  EXPECT_EQ(path_jump_to(p, 0, 0), 0);

  EXPECT_EQ(path_clear(p), 1);
  EXPECT_EQ(path_line_to(p, 1, 1), 0);
  EXPECT_EQ(path_init(0, 4, 0, 0), 0);
  EXPECT_EQ(path_clear(0), 0);
  EXPECT_EQ(path_object_destroy(0), 0);
}

// A lone start point is a valid path: both drawings return 1 and replace the 99s with zeros, even
// for a closed stroke with a thick pen.
TEST_F(Path, PathWithoutSegmentsClearsInBothDrawings) {
  const path_object_t p = path(10, centre(3), centre(3));
  const bmp_a_object_t b = alpha_fill(6, 6, 99);
  EXPECT_EQ(path_area_bmp_a(p, b, 0), 1);
  EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(36, 0));
  const bmp_a_object_t c = alpha_fill(6, 6, 99);
  EXPECT_EQ(path_curve_bmp_a(p, c, 1, 64), 1);
  EXPECT_EQ(alpha_values(c), std::vector<uint8_t>(36, 0));
}

TEST_F(Path, SquaresUnderBothFillRules) {
  // Both squares run the same way round, so the winding number inside the inner one is 2: non-zero
  // fills it, and even-odd leaves columns and rows 3 to 6 empty.
  struct Case {
    const char* name;
    bool nested;
    int32_t even_odd;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"square, non-zero", false, 0, box(10, 2, 8)},
      {"square, even-odd", false, 1, box(10, 2, 8)},
      {"nested squares, non-zero: no hole", true, 0, box(10, 1, 9)},
      {"nested squares, even-odd: a hole", true, 1, box(10, 1, 9, 3, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t outer = c.nested ? 1 : 2;
    const path_object_t p = path(16, edge(outer), edge(outer));
    square(p, outer, c.nested ? 9 : 8, false);
    // The jump starts a second contour, and the outer one is filled as if its left side had been
    // drawn.
    if (c.nested) square(p, 3, 7, true);
    const bmp_a_object_t b = alpha_fill(10, 10, 99);
    ASSERT_EQ(path_area_bmp_a(p, b, c.even_odd), 1);
    EXPECT_EQ(alpha_values(b), c.expected);
  }
}

TEST_F(Path, EdgesOffPixelBoundariesGivePartialCoverage) {
  // Left edge half way into column 2, top edge a quarter into row 2.
  const int32_t left = edge(2) + 32;
  // With edge(2) at 96, left is 128 and top is 112. The shape covers 32 of the 64 units across
  // column 2 and 48 of the 64 down row 2.
  const int32_t top = edge(2) + 16;
  const path_object_t p = path(8, left, top);
  ASSERT_EQ(path_line_to(p, edge(8), top), 1);
  ASSERT_EQ(path_line_to(p, edge(8), edge(8)), 1);
  ASSERT_EQ(path_line_to(p, left, edge(8)), 1);
  const bmp_a_object_t b = alpha_fill(10, 10, 0);
  ASSERT_EQ(path_area_bmp_a(p, b, 0), 1);
  const std::vector<uint8_t> v = alpha_values(b);
  // Each sample lies on one partial edge and well away from the other, so it measures a single
  // fraction: 32/64 of 256 is 128 and 48/64 is 192. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(at(v, 10, 2, 5), 128, 1);  // half a pixel
  EXPECT_NEAR(at(v, 10, 5, 2), 192, 1);  // three quarters
  EXPECT_EQ(at(v, 10, 5, 5), 255);
  EXPECT_EQ(at(v, 10, 1, 5), 0);
  EXPECT_EQ(at(v, 10, 5, 1), 0);
}

TEST_F(Path, StrokedLineIsATwoPixelBandWithRoundEnds) {
  // A line along the edge between rows 4 and 5, pen radius one pixel.
  const path_object_t p = path(2, centre(2), edge(5));
  ASSERT_EQ(path_line_to(p, centre(8), edge(5)), 1);
  const bmp_a_object_t b = alpha_fill(12, 10, 99);
  // The line lies at y = 288, so a radius of 64 covers 224 to 352, exactly rows 4 and 5. The caps
  // end at x = 64 and 576, the centres of columns 1 and 9.
  ASSERT_EQ(path_curve_bmp_a(p, b, 0, 64), 1);
  const std::vector<uint8_t> v = alpha_values(b);
  for (int32_t x = 3; x <= 7; ++x) {
    EXPECT_EQ(at(v, 12, x, 4), 255) << x;
    EXPECT_EQ(at(v, 12, x, 5), 255) << x;
  }
  for (int32_t x = 0; x < 12; ++x) {
    EXPECT_EQ(at(v, 12, x, 2), 0) << x;
    EXPECT_EQ(at(v, 12, x, 7), 0) << x;
  }
  // The round caps reach one pixel beyond each end, partly covering the
  // columns there, and no further.
  EXPECT_GT(at(v, 12, 1, 4), 0);
  EXPECT_LT(at(v, 12, 1, 4), 255);
  EXPECT_GT(at(v, 12, 9, 5), 0);
  EXPECT_LT(at(v, 12, 9, 5), 255);
  EXPECT_EQ(at(v, 12, 0, 4), 0);
  EXPECT_EQ(at(v, 12, 10, 5), 0);
}

TEST_F(Path, ClosedStrokeGoesBackToTheStart) {
  // An L from (2, 2) over (8, 2) to (8, 8): only a closed stroke crosses the
  // diagonal back through (5, 5).
  const path_object_t p = path(3, centre(2), centre(2));
  ASSERT_EQ(path_line_to(p, centre(8), centre(2)), 1);
  ASSERT_EQ(path_line_to(p, centre(8), centre(8)), 1);
  const bmp_a_object_t open = alpha_fill(11, 11, 0);
  const bmp_a_object_t closed = alpha_fill(11, 11, 0);
  // The thickness is a radius, so 32 gives a band one pixel wide.
  ASSERT_EQ(path_curve_bmp_a(p, open, 0, 32), 1);
  ASSERT_EQ(path_curve_bmp_a(p, closed, 1, 32), 1);
  EXPECT_EQ(at(alpha_values(open), 11, 5, 5), 0);
  // The diagonal band misses only two small corners of pixel (5, 5), about 9% of its area, which
  // puts the coverage near 233.
  EXPECT_GT(at(alpha_values(closed), 11, 5, 5), 200);  // a one-pixel band across the diagonal
  EXPECT_EQ(at(alpha_values(open), 11, 5, 2), 255);
}

TEST_F(Path, CurvesStayInsideTheirControlHull) {
  // A conic and a cubic bulging downwards from row 2 to row 6 at most.
  const path_object_t p = path(8, centre(1), centre(2));
  // The end point comes first and the control point after it. With the control at row 10 the curve
  // sinks halfway, from row 2 to row 6; the cubic's controls at row 7 take it to 5.75.
  ASSERT_EQ(path_conic_to(p, centre(9), centre(2), centre(5), centre(10)), 1);
  ASSERT_EQ(path_jump_to(p, centre(1), centre(2)), 1);
  ASSERT_EQ(path_cubic_to(p, centre(9), centre(2), centre(3), centre(7), centre(7), centre(7)), 1);
  const bmp_a_object_t b = alpha_fill(11, 11, 0);
  ASSERT_EQ(path_area_bmp_a(p, b, 0), 1);
  const std::vector<uint8_t> v = alpha_values(b);
  EXPECT_EQ(at(v, 11, 5, 4), 255);
  for (int32_t x = 0; x < 11; ++x) {
    EXPECT_EQ(at(v, 11, x, 0), 0);
    EXPECT_EQ(at(v, 11, x, 7), 0);
  }
}

TEST_F(Path, NoThicknessClearsAndSucceeds) {
  const path_object_t p = path(2, 0, 0);
  ASSERT_EQ(path_line_to(p, centre(3), centre(3)), 1);
  // A pen of zero or negative thickness counts as a successful blank drawing, not as a refusal, so
  // the 99s must go.
  for (int32_t t : {0, -64}) {
    const bmp_a_object_t b = alpha_fill(4, 4, 99);
    EXPECT_EQ(path_curve_bmp_a(p, b, 0, t), 1);
    EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(16, 0));
  }
}

// Uninitialised objects and zero handles are turned down before the bitmap is touched, unlike a
// rendering that fails later and clears it.
TEST_F(Path, RefusalsLeaveTheBitmapAsItWas) {
  const path_object_t ready = path(2, 0, 0);
  ASSERT_EQ(path_line_to(ready, centre(3), centre(3)), 1);
  const path_object_t blank = own(path_object_create(), path_object_destroy);
  const bmp_a_object_t b = alpha_fill(4, 4, 99);
  const bmp_a_object_t empty = own(bmp_a_object_create(), bmp_a_object_destroy);
  EXPECT_EQ(path_area_bmp_a(blank, b, 0), 0);
  EXPECT_EQ(path_curve_bmp_a(blank, b, 0, 64), 0);
  EXPECT_EQ(path_area_bmp_a(0, b, 0), 0);
  EXPECT_EQ(path_curve_bmp_a(0, b, 0, 64), 0);
  EXPECT_EQ(path_area_bmp_a(ready, empty, 0), 0);
  EXPECT_EQ(path_curve_bmp_a(ready, 0, 0, 64), 0);
  EXPECT_EQ(alpha_values(b), std::vector<uint8_t>(16, 99));
}

TEST_F(Path, FailedAllocationLeavesTheBitmapAsItWasOrCleared) {
  const path_object_t p = path(12, centre(1), centre(1));
  ASSERT_EQ(path_conic_to(p, centre(6), centre(1), centre(4), centre(-2)), 1);
  ASSERT_EQ(path_line_to(p, centre(6), centre(6)), 1);
  ASSERT_EQ(path_cubic_to(p, centre(1), centre(6), centre(5), centre(8), centre(2), centre(8)), 1);
  for (int stroke = 0; stroke < 2; ++stroke) {
    SCOPED_TRACE(stroke ? "stroke" : "fill");
    auto draw = [&](bmp_a_object_t b) {
      return stroke ? path_curve_bmp_a(p, b, 1, 40) : path_area_bmp_a(p, b, 1);
    };
    const bmp_a_object_t want = alpha_fill(8, 9, 99);
    // Drawn before any failure is injected, as the reference for the call that finally succeeds.
    ASSERT_EQ(draw(want), 1);
    const bmp_a_object_t b = alpha_fill(8, 9, 99);
    const int n = fx_allocation_sweep([&] { return draw(b); },
                                      [&](uint32_t k) {
                                        const std::vector<uint8_t> v = alpha_values(b);
                                        const bool kept = v == std::vector<uint8_t>(72, 99);
                                        const bool cleared = v == std::vector<uint8_t>(72, 0);
                                        ASSERT_TRUE(kept || cleared) << k;
                                        // Back to 99 for the next round; otherwise zeros left by
                                        // this failure would pass for a clear by the next one.
                                        set_alpha(b, 99);
                                      });
    // The sweep returns the number of the first call to succeed, so this demands at least four
    // failed allocations for the stroke and three for the fill. It also catches the -1 of a sweep
    // that broke off.
    EXPECT_GT(n, stroke ? 4 : 3);
    EXPECT_EQ(alpha_values(b), alpha_values(want));
  }
}

TEST_F(Path, RenderingTheRasteriserRefusesReturnsZeroWithTheBitmapCleared) {
  // A zigzag crossing both rows 4,000 times, half a pixel apart: more cells in
  // a row than the rasteriser's fixed pool holds, which it reports as a
  // failure after part of the plane may have been written.
  const path_object_t p = path(4000, 0, -64);
  // The points alternate between y = -64 and 128, beyond both rows, which span -32 to 96. The last
  // x is 1,999.5 pixels, so the zigzag stays within the 2,048 columns.
  for (int i = 1; i < 4000; ++i) ASSERT_EQ(path_line_to(p, i * 32, (i % 2) ? 128 : -64), 1);
  const bmp_a_object_t fill = alpha_fill(2048, 2, 99);
  EXPECT_EQ(path_area_bmp_a(p, fill, 0), 0);
  EXPECT_EQ(alpha_values(fill), std::vector<uint8_t>(4096, 0));
  // A fresh bitmap of 99s, so that the stroke has to do its own clearing.
  const bmp_a_object_t stroke = alpha_fill(2048, 2, 99);
  EXPECT_EQ(path_curve_bmp_a(p, stroke, 0, 20), 0);
  EXPECT_EQ(alpha_values(stroke), std::vector<uint8_t>(4096, 0));
}

// Without the font library the rasteriser and the stroker cannot be had: the
// drawing fails and the bitmap is cleared, never left half drawn.
class PathWithoutFontLibrary : public Path {
 protected:
  // Leaves libft out of the list. SetUp still requires the remaining units to start, and paths can
  // be built as usual; only the drawings fail.
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{FX_BITMAP_UNITS, TESTKIT_UNIT(path)});
  }
};

// Path and bitmap are both valid here, so this is a failed rendering and not a refusal: the 99s
// must become zeros.
TEST_F(PathWithoutFontLibrary, FailedRenderingReturnsZeroWithTheBitmapCleared) {
  const path_object_t p = path(8, edge(1), edge(1));
  square(p, 1, 3, false);
  const bmp_a_object_t fill = alpha_fill(4, 4, 99);
  EXPECT_EQ(path_area_bmp_a(p, fill, 0), 0);
  EXPECT_EQ(alpha_values(fill), std::vector<uint8_t>(16, 0));
  const bmp_a_object_t stroke = alpha_fill(4, 4, 99);
  EXPECT_EQ(path_curve_bmp_a(p, stroke, 1, 64), 0);
  EXPECT_EQ(alpha_values(stroke), std::vector<uint8_t>(16, 0));
}
