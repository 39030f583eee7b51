// Path resources: the point mapping of every box shape against paths built by
// hand, the margin bands of a custom crop, strokes and fills against goldens,
// empty boxes, refusals and allocation failures.
#include <string>

#include "../restesting/res_testing.h"
#include "libft/libft.h"
#include "path/path.h"
#include "respath/respath.h"

namespace {

#define RESPATH_TEST_UNITS FX_BITMAP_UNITS, TESTKIT_UNIT(libft), TESTKIT_UNIT(path), TESTKIT_UNIT(respath)

const bmp_color_t kGreen{0, 160, 60};

struct point {
  int32_t x, y;
};

// How a resource is set up.
struct setup {
  bmp_dim_t size;
  int32_t crop;
  bmp_area_t corners;
  int32_t stroke, spread, thickness, close, fill_rule, adjust;
};

class ResPath : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{RESPATH_TEST_UNITS});
  }
  bmp_rgba_object_t target() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
  // A resource of one contour through `points` (a jump, then lines).
  respath_object_t polygon(const setup& s, const std::vector<point>& points) {
    const respath_object_t r = own(respath_object_create(), respath_object_destroy);
    EXPECT_EQ(respath_init(r, &s.size, s.crop, &s.corners, s.stroke, s.spread, s.thickness, s.close, s.fill_rule,
                           s.adjust, &kGreen, 20),
              1);
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(k == 0 ? respath_add_jump_to(r, points[k].x, points[k].y)
                       : respath_add_line_to(r, points[k].x, points[k].y),
                1);
    }
    return r;
  }
  // The alpha of a render.
  std::vector<uint8_t> rendered(respath_object_t r) {
    const bmp_rgba_object_t t = target();
    EXPECT_EQ(respath_render(r, t), 1);
    const bmp_a_object_t a = own(bmp_a_object_create(), bmp_a_object_destroy);
    EXPECT_EQ(bmp_a_init_from_rgba(a, t), 1);
    return alpha_values(a);
  }
  // The same contour drawn directly at mapped points (1/64 pixel), with rows
  // or columns cleared as listed (inclusive corners).
  std::vector<uint8_t> by_hand(const setup& s, const std::vector<point>& mapped,
                               const std::vector<bmp_area_t>& cleared = {}) {
    const path_object_t p = own(path_object_create(), path_object_destroy);
    EXPECT_EQ(path_init(p, 64, mapped[0].x, mapped[0].y), 1);
    for (size_t k = 1; k < mapped.size(); ++k) EXPECT_EQ(path_line_to(p, mapped[k].x, mapped[k].y), 1);
    const bmp_a_object_t a = alpha_fill(s.size.width, s.size.height, 0);
    EXPECT_EQ(s.stroke ? path_curve_bmp_a(p, a, s.close, s.thickness * 32) : path_area_bmp_a(p, a, s.fill_rule == 2),
              1);
    for (const bmp_area_t& c : cleared) {
      const bmp_dim_t extent{c.x1 - c.x0 + 1, c.y1 - c.y0 + 1};
      const bmp_pos_t at{c.x0, c.y0};
      EXPECT_EQ(bmp_a_insert_alpha(a, &extent, 0, &at, 1), 1);
    }
    return alpha_values(a);
  }
};

TEST_F(ResPath, PointsMapFromTheBoxIntoTheResource) {
  struct mapping {
    const char* why;
    setup s;
    std::vector<point> points, mapped;
    std::vector<bmp_area_t> cleared;
  };
  const bmp_dim_t square{65, 65};
  const std::vector<point> wide_rect{{0, 0}, {200, 0}, {200, 100}, {0, 100}};
  const std::vector<mapping> cases = {
      {"crop none: 0..2048 onto 0..64 pixels",
       {square, respath_crop_none, {}, 0, 0, 0, 0, 1, 0},
       {{0, 0}, {2048, 0}, {1024, 2048}},
       {{0, 0}, {4096, 0}, {2048, 4096}},
       {}},
      {"wider custom box, centred, bands above and below",
       {square, respath_crop_custom, {0, 0, 200, 100}, 0, 0, 0, 0, 1, 0},
       wide_rect,
       {{0, 1024}, {4096, 1024}, {4096, 3072}, {0, 3072}},
       {{0, 0, 64, 16}, {0, 48, 64, 64}}},
      {"a path beyond its box is cut to the bands' edges",
       {square, respath_crop_custom, {0, 50, 200, 150}, 0, 0, 0, 0, 1, 0},
       {{0, 0}, {200, 0}, {200, 200}, {0, 200}},
       {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}},
       {{0, 0, 64, 16}, {0, 48, 64, 64}}},
      {"taller custom box at the start: only the right band",
       {square, respath_crop_custom, {0, 0, 100, 200}, 0, 0, 0, 0, 1, -100},
       {{0, 0}, {100, 0}, {100, 200}, {0, 200}},
       {{0, 0}, {2048, 0}, {2048, 4096}, {0, 4096}},
       {{32, 0, 64, 64}}},
      {"taller auto box at the end: no bands",
       {square, respath_crop_auto, {}, 0, 0, 0, 0, 1, 100},
       {{10, 10}, {110, 10}, {110, 210}, {10, 210}},
       {{2048, 0}, {4096, 0}, {4096, 4096}, {2048, 4096}},
       {}},
      {"spread stretches each axis",
       {square, respath_crop_custom, {0, 0, 200, 100}, 0, 1, 0, 0, 1, 0},
       wide_rect,
       {{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}},
       {}},
      {"a stroke keeps its half width inside",
       {square, respath_crop_none, {}, 1, 0, 2, 1, 1, 0},
       {{0, 0}, {2048, 0}, {2048, 2048}},
       {{64, 64}, {64 + 3968, 64}, {64 + 3968, 64 + 3968}},
       {}},
      {"zero-width box stroked: centred by adjust, scaled by height",
       {{33, 65}, respath_crop_auto, {}, 1, 0, 2, 0, 1, 0},
       {{10, 0}, {10, 100}},
       {{1024, 64}, {1024, 64 + 3968}},
       {}},
      {"zero-height box stroked, at the end",
       {{65, 33}, respath_crop_auto, {}, 1, 0, 2, 0, 1, 100},
       {{0, 7}, {100, 7}},
       {{64, 64 + 1920}, {64 + 3968, 64 + 1920}},
       {}},
  };
  for (const mapping& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> expected = by_hand(c.s, c.mapped, c.cleared);
    EXPECT_NE(expected, std::vector<uint8_t>(expected.size(), 0));
    EXPECT_EQ(rendered(polygon(c.s, c.points)), expected);
  }
}

TEST_F(ResPath, EmptyBoxesDrawNothing) {
  const setup fill{{33, 65}, respath_crop_auto, {}, 0, 0, 0, 0, 1, 0};
  const std::vector<uint8_t> none(33 * 65, 0);
  EXPECT_EQ(rendered(polygon(fill, {{10, 0}, {10, 100}})), none);  // zero width, filled
  EXPECT_EQ(rendered(polygon(fill, {{10, 5}})), none);              // one jump
  setup stroke = fill;
  stroke.stroke = 1;
  stroke.thickness = 3;
  EXPECT_EQ(rendered(polygon(stroke, {{10, 5}})), none);
  EXPECT_NE(rendered(polygon(stroke, {{10, 0}, {10, 100}})), none);
  // A pen as wide as the resource, or a negative one, leaves no room.
  stroke.thickness = 33;
  EXPECT_EQ(rendered(polygon(stroke, {{0, 0}, {10, 100}})), none);
  stroke.thickness = -2;
  EXPECT_EQ(rendered(polygon(stroke, {{0, 0}, {10, 100}})), none);
  // Outside the path the colour stays at alpha 0.
  const bmp_rgba_object_t t = target();
  ASSERT_EQ(respath_render(polygon(fill, {{10, 5}}), t), 1);
  EXPECT_EQ(pixels(t)[0], (px{0, 160, 60, 0}));
}

TEST_F(ResPath, CurvesAndRulesMatchTheirGoldens) {
  struct drawing {
    const char* name;
    setup s;
  };
  const bmp_dim_t size{48, 32};
  for (const drawing& d : {drawing{"fill_non_zero", {size, respath_crop_auto, {}, 0, 0, 0, 0, 1, 0}},
                           drawing{"fill_even_odd", {size, respath_crop_auto, {}, 0, 0, 0, 0, 2, 0}},
                           drawing{"stroke_open", {size, respath_crop_auto, {}, 1, 0, 2, 0, 1, 0}},
                           drawing{"stroke_closed", {size, respath_crop_auto, {}, 1, 0, 2, 1, 1, 0}},
                           drawing{"spread_custom", {size, respath_crop_custom, {20, 20, 120, 120}, 0, 1, 0, 0, 1, 0}}}) {
    SCOPED_TRACE(d.name);
    const respath_object_t r = own(respath_object_create(), respath_object_destroy);
    const setup& s = d.s;
    ASSERT_EQ(respath_init(r, &s.size, s.crop, &s.corners, s.stroke, s.spread, s.thickness, s.close, s.fill_rule,
                           s.adjust, &kGreen, 8),
              1);
    // Two overlapping contours: a curved drop and a square across it.
    ASSERT_EQ(respath_add_jump_to(r, 50, 0), 1);
    ASSERT_EQ(respath_add_conic_to(r, 100, 0, 100, 60), 1);
    ASSERT_EQ(respath_add_cubic_to(r, 100, 120, 0, 120, 0, 60), 1);
    ASSERT_EQ(respath_add_line_to(r, 50, 0), 1);
    ASSERT_EQ(respath_add_jump_to(r, 30, 30), 1);
    ASSERT_EQ(respath_add_line_to(r, 130, 30), 1);
    ASSERT_EQ(respath_add_line_to(r, 130, 90), 1);
    ASSERT_EQ(respath_add_line_to(r, 30, 90), 1);
    EXPECT_EQ(respath_add_line_to(r, 30, 30), 0);  // full
    const bmp_rgba_object_t t = target();
    ASSERT_EQ(respath_render(r, t), 1);
    res_expect_golden(t, RESPATH_DATA_DIR, std::string("path_") + d.name);
    const bmp_rgba_object_t again = target();
    ASSERT_EQ(respath_render(r, again), 1);
    EXPECT_EQ(bmp_rgba_same_content(t, again), 1);
  }
}

TEST_F(ResPath, RefusalsChangeNothing) {
  const bmp_dim_t ok{8, 8};
  const bmp_area_t corners{0, 0, 10, 10};
  struct refusal {
    const char* why;
    bmp_dim_t size;
    int32_t crop;
    bmp_area_t corners;
    int32_t stroke, spread, thickness, fill_rule, adjust, capacity;
  };
  for (const refusal& c : {refusal{"width 0", {0, 8}, 1, corners, 0, 0, 0, 1, 0, 4},
                           refusal{"height 2049", {8, 2049}, 1, corners, 0, 0, 0, 1, 0, 4},
                           refusal{"crop 0", ok, 0, corners, 0, 0, 0, 1, 0, 4},
                           refusal{"crop 4", ok, 4, corners, 0, 0, 0, 1, 0, 4},
                           refusal{"custom right = left", ok, 3, {10, 0, 10, 10}, 0, 0, 0, 1, 0, 4},
                           refusal{"custom left 2048", ok, 3, {2048, 0, 2048, 10}, 0, 0, 0, 1, 0, 4},
                           refusal{"custom bottom 2049", ok, 3, {0, 0, 10, 2049}, 0, 0, 0, 1, 0, 4},
                           refusal{"stroke without thickness", ok, 1, corners, 1, 0, 0, 1, 0, 4},
                           refusal{"fill rule 0 while stroking", ok, 1, corners, 1, 0, 2, 0, 0, 4},
                           refusal{"fill rule 3", ok, 1, corners, 0, 0, 0, 3, 0, 4},
                           refusal{"adjust 101", ok, 1, corners, 0, 0, 0, 1, 101, 4},
                           refusal{"capacity 1334", ok, 1, corners, 0, 0, 0, 1, 0, 1334},
                           refusal{"capacity -1", ok, 1, corners, 0, 0, 0, 1, 0, -1}}) {
    SCOPED_TRACE(c.why);
    const respath_object_t r = own(respath_object_create(), respath_object_destroy);
    ASSERT_EQ(respath_init(r, &ok, 1, nullptr, 0, 0, 0, 0, 1, 0, &kGreen, 4), 1);
    ASSERT_EQ(respath_add_jump_to(r, 1, 1), 1);
    // A failed init leaves the resource cleared.
    EXPECT_EQ(respath_init(r, &c.size, c.crop, &c.corners, c.stroke, c.spread, c.thickness, 0, c.fill_rule, c.adjust,
                           &kGreen, c.capacity),
              0);
    EXPECT_EQ(respath_add_jump_to(r, 1, 1), 0);
    EXPECT_EQ(respath_render(r, target()), 0);
  }
  const respath_object_t r = own(respath_object_create(), respath_object_destroy);
  EXPECT_EQ(respath_init(r, &ok, 1, nullptr, 0, 0, 0, 0, 1, 0, nullptr, 4), 0);
  EXPECT_EQ(respath_init(r, &ok, 3, nullptr, 0, 0, 0, 0, 1, 0, &kGreen, 4), 0);
  // Spread ignores the adjust.
  ASSERT_EQ(respath_init(r, &ok, 1, nullptr, 0, 1, 0, 0, 1, 500, &kGreen, 3), 1);
  EXPECT_EQ(respath_render(r, target()), 0);  // no segment
  EXPECT_EQ(respath_add_line_to(r, 1, 1), 0);
  EXPECT_EQ(respath_add_conic_to(r, 1, 1, 2, 2), 0);
  EXPECT_EQ(respath_add_cubic_to(r, 1, 1, 2, 2, 3, 3), 0);
  EXPECT_EQ(respath_add_jump_to(r, -1, 0), 0);
  ASSERT_EQ(respath_add_jump_to(r, 0, 0), 1);
  EXPECT_EQ(respath_add_cubic_to(r, 1, 1, 2, -2, 3, 3), 0);
  ASSERT_EQ(respath_add_line_to(r, 4, 4), 1);
  ASSERT_EQ(respath_add_jump_to(r, 5, 5), 1);
  EXPECT_EQ(respath_add_line_to(r, 6, 6), 0);
  EXPECT_EQ(respath_render(r, 0), 0);
  // A capacity of 0 holds nothing.
  ASSERT_EQ(respath_init(r, &ok, 1, nullptr, 0, 0, 0, 0, 1, 0, &kGreen, 0), 1);
  EXPECT_EQ(respath_add_jump_to(r, 0, 0), 0);
}

TEST_F(ResPath, FarPointsFailInsteadOfWrapping) {
  const setup fill{{64, 64}, respath_crop_none, {}, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(respath_render(polygon(fill, {{0, 0}, {2147483647, 0}, {0, 2048}}), target()), 0);
  // Far, but within reach, still draws.
  EXPECT_EQ(respath_render(polygon(fill, {{0, 0}, {200000, 0}, {0, 2048}}), target()), 1);
  // An auto box as large as the coordinates allows maps without overflow.
  const setup autofill{{64, 64}, respath_crop_auto, {}, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(respath_render(polygon(autofill, {{0, 0}, {2147483647, 0}, {0, 2147483647}}), target()), 1);
}

TEST_F(ResPath, AllocationFailuresFailCleanly) {
  const setup s{{40, 30}, respath_crop_custom, {0, 0, 100, 30}, 1, 0, 2, 1, 1, 20};
  const respath_object_t r = polygon(s, {{0, 0}, {100, 10}, {50, 30}});
  const bmp_rgba_object_t t = target();
  EXPECT_GT(fx_allocation_sweep([&] { return respath_render(r, t); }, [](uint32_t) {}), 1);
  const respath_object_t fresh = own(respath_object_create(), respath_object_destroy);
  EXPECT_GT(fx_allocation_sweep(
                [&] { return respath_init(fresh, &s.size, 1, nullptr, 0, 0, 0, 0, 1, 0, &kGreen, 100); },
                [&](uint32_t) { EXPECT_EQ(respath_add_jump_to(fresh, 0, 0), 0); }),
            0);
}

}  // namespace
