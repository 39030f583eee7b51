// Drawn-shape resources: every figure filled and outlined against goldens,
// the colour kept at alpha 0 outside the figure, refusals that change
// nothing, and a render that leaves the resource as it was.
#include <string>

#include "../restesting/res_testing.h"
#include "draw/draw.h"
#include "resdraw/resdraw.h"

namespace {

#define RESDRAW_TEST_UNITS FX_BITMAP_UNITS, TESTKIT_UNIT(draw), TESTKIT_UNIT(resdraw)

const bmp_color_t kBlue{20, 40, 200};

// Handles go to own() together with their destroy function, so no test here destroys one by hand.
class ResDraw : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{RESDRAW_TEST_UNITS});
  }
  resdraw_object_t res() { return own(resdraw_object_create(), resdraw_object_destroy); }
  bmp_rgba_object_t target() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
};

TEST_F(ResDraw, FiguresMatchTheirGoldens) {
  // Passed to all six figures, so the rectangle and ellipse are also shown to accept a rounding.
  const bmp_dim_t round{6, 4};
  struct shape {
    const char* name;
    int32_t figure, stroke, thickness;
  };
  for (const shape& s : {shape{"rect_area", 1, 0, 0}, shape{"rect_stroke_3", 1, 1, 3}, shape{"roundrect_area", 2, 0, 0},
                         shape{"roundrect_stroke_2", 2, 1, 2}, shape{"ellipse_area", 3, 0, 0},
                         shape{"ellipse_stroke_2", 3, 1, 2}}) {
    SCOPED_TRACE(s.name);
    const resdraw_object_t r = res();
    const bmp_dim_t size{23, 15};
    ASSERT_EQ(resdraw_init(r, &size, s.figure, s.stroke, s.thickness, &round, &kBlue), 1);
    const bmp_rgba_object_t t = target();
    ASSERT_EQ(resdraw_render(r, t), 1);
    res_expect_golden(t, RESDRAW_DATA_DIR, std::string("draw_") + s.name);
    // Outside the figure the colour stays at alpha 0; a second render is the same.
    if (s.figure != resdraw_figure_roundrect) {
      // Pixel 0 is the top left corner: a rectangle covers it, filled or outlined, while an
      // ellipse misses it. The rounded rectangle's corner is left to its golden.
      EXPECT_EQ(pixels(t)[0], (s.figure == resdraw_figure_rect ? px{20, 40, 200, 255} : px{20, 40, 200, 0}));
    }
    const bmp_rgba_object_t again = target();
    ASSERT_EQ(resdraw_render(r, again), 1);
    EXPECT_EQ(bmp_rgba_same_content(t, again), 1);
  }
}

TEST_F(ResDraw, OutlineLeavesTheInsideTransparent) {
  const resdraw_object_t r = res();
  const bmp_dim_t size{10, 8};
  ASSERT_EQ(resdraw_init(r, &size, resdraw_figure_rect, 1, 2, nullptr, &kBlue), 1);
  const bmp_rgba_object_t t = target();
  ASSERT_EQ(resdraw_render(r, t), 1);
  const std::vector<px> p = pixels(t);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      // Thickness 2 on 10 x 8 covers columns 0, 1, 8, 9 and rows 0, 1, 6, 7, leaving 6 x 4 clear
      // pixels. The outline thus grows inwards from the edge of the size.
      const bool border = x < 2 || x >= 8 || y < 2 || y >= 6;
      EXPECT_EQ(p[y * 10 + x].a, border ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(ResDraw, RefusalsChangeNothing) {
  const bmp_dim_t ok{8, 8};
  const bmp_dim_t round{2, 2};
  // Rounding and colour are pointers so that a row can leave them out.
  struct refusal {
    const char* why;
    bmp_dim_t size;
    int32_t figure, stroke, thickness;
    const bmp_dim_t* rounding;
    const bmp_color_t* colour;
  };
  const bmp_dim_t round_big{2049, 1};
  const bmp_dim_t round_negative{-1, 1};
  // Each row spoils one thing and keeps the rest valid, so the 0 can be put down to that value
  // alone.
  for (const refusal& c : {refusal{"width 0", {0, 8}, 1, 0, 0, nullptr, &kBlue},
                           refusal{"height 2049", {8, 2049}, 1, 0, 0, nullptr, &kBlue},
                           refusal{"figure 0", ok, 0, 0, 0, nullptr, &kBlue},
                           refusal{"figure 4", ok, 4, 0, 0, nullptr, &kBlue},
                           refusal{"stroke without thickness", ok, 1, 1, 0, nullptr, &kBlue},
                           refusal{"rounded without rounding", ok, 2, 0, 0, nullptr, &kBlue},
                           refusal{"rounding 2049", ok, 2, 0, 0, &round_big, &kBlue},
                           refusal{"rounding negative", ok, 2, 0, 0, &round_negative, &kBlue},
                           refusal{"no colour", ok, 1, 0, 0, nullptr, nullptr}}) {
    SCOPED_TRACE(c.why);
    const resdraw_object_t r = res();
    EXPECT_EQ(resdraw_init(r, &c.size, c.figure, c.stroke, c.thickness, c.rounding, c.colour), 0);
    // A resource whose init was refused must still be empty, and an empty one does not render.
    EXPECT_EQ(resdraw_render(r, target()), 0);
  }
  const resdraw_object_t r = res();
  // The same resource accepts a good init on the next line, so a refusal does not spoil it for
  // later use.
  EXPECT_EQ(resdraw_init(r, nullptr, 1, 0, 0, nullptr, &kBlue), 0);
  ASSERT_EQ(resdraw_init(r, &ok, 2, 0, 0, &round, &kBlue), 1);
  // Refilled only after a clear.
  EXPECT_EQ(resdraw_init(r, &ok, 1, 0, 0, nullptr, &kBlue), 0);
  // Neither a null handle nor an alpha-only bitmap can be the target.
  EXPECT_EQ(resdraw_render(r, 0), 0);
  EXPECT_EQ(resdraw_render(r, own(bmp_a_object_create(), bmp_a_object_destroy)), 0);
  // Clearing empties the resource but keeps its handle: the render is refused, then a new init
  // with another figure is accepted.
  ASSERT_EQ(resdraw_clear(r), 1);
  EXPECT_EQ(resdraw_render(r, target()), 0);
  EXPECT_EQ(resdraw_init(r, &ok, 1, 0, 0, nullptr, &kBlue), 1);
  EXPECT_EQ(resdraw_object_is(r), 1);
  // A live handle of another type answers 0 and not an error.
  EXPECT_EQ(resdraw_object_is(target()), 0);
}

TEST_F(ResDraw, AllocationFailuresFailCleanly) {
  const resdraw_object_t r = res();
  const bmp_dim_t size{30, 20};
  const bmp_dim_t round{5, 5};
  ASSERT_EQ(resdraw_init(r, &size, resdraw_figure_roundrect, 1, 3, &round, &kBlue), 1);
  const bmp_rgba_object_t t = target();
  // The lambda reuses one resource and one target, so each call meets whatever the call before it
  // left behind. The second lambda is empty because nothing further is checked between calls.
  EXPECT_GT(fx_allocation_sweep([&] { return resdraw_render(r, t); }, [](uint32_t) {}), 1);
}

}  // namespace
