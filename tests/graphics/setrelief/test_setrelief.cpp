// Relief sets: the limits of adding, the worked reliefs, and that a relief
// that cannot be painted leaves the bitmap as it was.
#include "../effectset/effect_set_testing.h"
#include "setrelief/setrelief.h"

namespace {

// Checks reliefs, which paint a colour into the parts of a shape that its own shifted and blurred
// copy does not cover. Tests build a set, usually through set_with, render it onto a bitmap in
// place and compare pixels. Reliefs are painted in the order they were added, so a failure partway
// keeps the earlier ones. The relief that fails must leave no partial result of its own.
class Setrelief : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{FX_BITMAP_UNITS, TESTKIT_UNIT(setrelief)});
  }
  setrelief_object_t set() { return own(setrelief_object_create(), setrelief_object_destroy); }
  // Takes the structs by value so that tests can pass brace lists. The addresses handed to add are
  // those of parameters that end with this call, so later renders rely on the values and not on
  // these pointers.
  setrelief_object_t set_with(bmp_pos_t offset, bmp_color_t colour, bmp_blur_amounts_t blur, uint32_t opacity) {
    const setrelief_object_t s = set();
    EXPECT_EQ(setrelief_add_relief(s, &offset, &colour, &blur, opacity), 1);
    return s;
  }
};

const bmp_color_t white{255, 255, 255};
const px blue{10, 20, 200, 255};

}  // namespace

TEST_F(Setrelief, AddingChecksEveryLimit) {
  const fx_effect_set kind{setrelief_add_relief, setrelief_get_count, setrelief_full_copy, setrelief_clear, 64};
  fx_check_effect_set_adding(kind, [&] { return set(); }, {1, -1}, white, {64, 0});
}

// Shifting the square by (2, 2) uncovers its first two rows and columns, 36 of 100 pixels. At
// opacity 100 these become pure white, while (2, 2) is the first pixel still covered and stays
// blue.
TEST_F(Setrelief, OffsetTwoTwoLightsTheTopAndLeftEdges) {
  const bmp_rgba_object_t image = rgba_fill(10, 10, blue);
  ASSERT_EQ(setrelief_render(set_with({2, 2}, white, {0, 0}, 100), image), 1);
  const std::vector<px> out = pixels(image);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const px want = (x < 2 || y < 2) ? px{255, 255, 255, 255} : blue;
      ASSERT_EQ(out[size_t(y) * 10 + x], want) << x << "," << y;
    }
  }
}

// With no shift and no blur the copy covers the shape exactly, so nothing is left to paint at any
// opacity. The transparent frame must stay untouched as well.
TEST_F(Setrelief, UnshiftedUnblurredReliefLeavesAHardShapeAsItWas) {
  // An opaque square on a transparent frame.
  std::vector<px> in(36, px{0, 0, 0, 0});
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) in[size_t(y) * 6 + x] = blue;
  for (uint32_t opacity : {0u, 37u, 100u}) {
    SCOPED_TRACE(opacity);
    const bmp_rgba_object_t image = rgba(6, 6, in);
    ASSERT_EQ(setrelief_render(set_with({0, 0}, white, {0, 0}, opacity), image), 1);
    EXPECT_EQ(pixels(image), in);
  }
}

// White relief on opaque black makes the red channel a direct measure of the relief's strength.
// Mirroring in x, mirroring in y and swapping the axes must each give the same image, so a blur
// that is off centre by one pixel would fail.
TEST_F(Setrelief, BlurredReliefShadesEveryEdgeAlike) {
  const int n = 16;
  std::vector<px> in(size_t(n) * n, px{0, 0, 0, 255});
  const bmp_rgba_object_t image = rgba(n, n, in);
  ASSERT_EQ(setrelief_render(set_with({0, 0}, white, {2, 2}, 100), image), 1);
  const std::vector<px> out = pixels(image);
  auto at = [&](int x, int y) { return out[size_t(y) * n + x]; };
  // A corner loses cover from two sides, the middle of an edge from only one.
  EXPECT_GT(at(0, 0).r, at(0, 5).r);  // corners take the most relief
  EXPECT_GT(at(0, 5).r, 0);
  EXPECT_GT(at(n - 1, 5).r, 0);
  EXPECT_EQ(at(8, 8), (px{0, 0, 0, 255}));  // beyond the blur's reach of the border
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      ASSERT_EQ(at(x, y).a, 255);
      ASSERT_EQ(at(x, y).r, at(x, y).b);
      ASSERT_EQ(at(x, y), at(n - 1 - x, y)) << x << "," << y;
      ASSERT_EQ(at(x, y), at(x, n - 1 - y)) << x << "," << y;
      ASSERT_EQ(at(x, y), at(y, x)) << x << "," << y;
    }
  }
}

// Adding accepts a blur of 40 and only rendering refuses it. Render therefore returns 0 with the
// first relief already painted, and there is no rollback of the whole set.
TEST_F(Setrelief, ARadiusTheBlurRefusesFailsAfterTheReliefsBeforeIt) {
  const bmp_pos_t two{2, 2};
  const bmp_color_t black{0, 0, 0};
  const bmp_blur_amounts_t none{0, 0}, forty{40, 0};
  const setrelief_object_t s = set();
  ASSERT_EQ(setrelief_add_relief(s, &two, &white, &none, 100), 1);
  ASSERT_EQ(setrelief_add_relief(s, &two, &black, &forty, 100), 1);  // stored
  const bmp_rgba_object_t image = rgba_fill(4, 4, blue);
  EXPECT_EQ(setrelief_render(s, image), 0);
  const std::vector<px> out = pixels(image);
  // Both reliefs reach pixel 0, so white here shows that the black one painted nothing. Pixel 15,
  // at (3, 3), lies outside the first relief's two rows and columns and stays blue.
  EXPECT_EQ(out[0], (px{255, 255, 255, 255}));  // the first relief stays painted
  EXPECT_EQ(out[15], blue);
}

TEST_F(Setrelief, RenderHandlesAndEmptyCases) {
  const bmp_rgba_object_t image = rgba_fill(3, 3, blue);
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create(), bmp_rgba_object_destroy);
  const setrelief_object_t none = set();
  const setrelief_object_t one = set_with({1, 1}, white, {0, 0}, 100);
  EXPECT_EQ(setrelief_render(none, image), 1);
  // An empty set has nothing to paint and succeeds even on a bitmap without pixels. One relief is
  // enough to make the same bitmap an error.
  EXPECT_EQ(setrelief_render(none, empty), 1);
  EXPECT_EQ(setrelief_render(one, empty), 0);
  EXPECT_EQ(setrelief_render(0, image), 0);
  EXPECT_EQ(setrelief_render(one, 0), 0);
  // Offsets far outside any bitmap shift the whole shape away: all relief.
  const setrelief_object_t far = set_with({INT32_MIN, INT32_MAX}, white, {1, 1}, 100);
  EXPECT_EQ(setrelief_render(far, image), 1);
  for (const px& p : pixels(image)) ASSERT_EQ(p, (px{255, 255, 255, 255}));
}

// The expected result is rendered before the sweep. The sweep then renders onto one and the same
// image each time, so any change left by a failed attempt would also spoil the final comparison. A
// single relief is used because an earlier one in the set would rightly stay painted.
TEST_F(Setrelief, FailedAllocationLeavesTheBitmapAsItWas) {
  const setrelief_object_t s = set_with({1, 2}, white, {3, 1}, 60);
  const std::vector<px> in{blue, {0, 0, 0, 0}, blue, blue, {1, 2, 3, 128}, blue};
  const bmp_rgba_object_t want = rgba(3, 2, in);
  ASSERT_EQ(setrelief_render(s, want), 1);
  const bmp_rgba_object_t image = rgba(3, 2, in);
  const int n = fx_allocation_sweep([&] { return setrelief_render(s, image); },
                                    [&](uint32_t k) { ASSERT_EQ(pixels(image), in) << k; });
  EXPECT_GT(n, 1);
  EXPECT_EQ(pixels(image), pixels(want));
}
