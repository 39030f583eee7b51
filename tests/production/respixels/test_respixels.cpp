// Pixel resources: each format's pixel as written, the worked 2 x 2 alpha
// example, completion, resizing to the resource size and refusals.
#include "../restesting/res_testing.h"
#include "bilinear/bilinear.h"
#include "resimage/resimage.h"
#include "respixels/respixels.h"

namespace {

// The list carries no braces of its own, so it has to stand inside an initializer list, as it does
// in take_off.
#define RESPIXELS_TEST_UNITS \
  FX_BITMAP_UNITS, TESTKIT_UNIT(bilinear), TESTKIT_UNIT(resimage), TESTKIT_UNIT(respixels)

const bmp_color_t kRed{255, 0, 0};

class ResPixels : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{RESPIXELS_TEST_UNITS});
  }
  // Creates, initialises and registers a resource for cleanup. The defaults feed the formats that
  // lack a channel: alpha 200 shows up in rgb and y pixels, red in pixels that carry alpha alone.
  // The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value.
  respixels_object_t res(int32_t w, int32_t h, int32_t columns, int32_t rows, int32_t format,
                         const bmp_color_t* colour = &kRed, uint8_t alpha = 200) {
    const respixels_object_t r = own(respixels_object_create(), respixels_object_destroy);
    const bmp_dim_t size{w, h};
    EXPECT_EQ(respixels_init(r, &size, columns, rows, format, colour, alpha), 1);
    return r;
  }
  bmp_rgba_object_t target() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
};

TEST_F(ResPixels, AlphaGridOnTheAntiDiagonal) {
  const respixels_object_t r = res(2, 2, 2, 2, respixels_format_a);
  // Pixels fill the grid row by row, so the two 255 values land at column 1 of row 0 and column 0
  // of row 1. A fifth value has no place left and is refused.
  for (uint8_t a : {0, 255, 255, 0}) ASSERT_EQ(respixels_add_a(r, a), 1);
  EXPECT_EQ(respixels_add_a(r, 255), 0);
  const bmp_rgba_object_t t = target();
  ASSERT_EQ(respixels_render(r, t), 1);
  const std::vector<px> p = pixels(t);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[1], (px{255, 0, 0, 255}));
  EXPECT_EQ(p[2], (px{255, 0, 0, 255}));
  // For the transparent pixels just the alpha is checked; their colour is left open.
  EXPECT_EQ(p[0].a, 0);
  EXPECT_EQ(p[3].a, 0);
}

TEST_F(ResPixels, EachFormatWritesItsPixel) {
  const bmp_color_t c{10, 20, 30};
  struct format_case {
    int32_t format;
    std::function<int(respixels_object_t)> add;  // the only adder of the format
    px expected;
  };
  // The expected pixels show where each channel comes from: rgba and ya keep their own alpha (40
  // and 90), rgb and y take the resource's 200, and the alpha format pairs its 55 with the
  // resource's red. Grey values are repeated over red, green and blue.
  const std::vector<format_case> cases = {
      {respixels_format_rgba, [&](respixels_object_t r) { return respixels_add_rgba(r, &c, 40); }, {10, 20, 30, 40}},
      {respixels_format_rgb, [&](respixels_object_t r) { return respixels_add_rgb(r, &c); }, {10, 20, 30, 200}},
      {respixels_format_ya, [](respixels_object_t r) { return respixels_add_ya(r, 77, 90); }, {77, 77, 77, 90}},
      {respixels_format_y, [](respixels_object_t r) { return respixels_add_y(r, 66); }, {66, 66, 66, 200}},
      {respixels_format_a, [](respixels_object_t r) { return respixels_add_a(r, 55); }, {255, 0, 0, 55}},
  };
  for (const format_case& f : cases) {
    SCOPED_TRACE(f.format);
    // Grid and resource are both 3 x 1, so no scaling can alter the pixels compared below.
    const respixels_object_t r = res(3, 1, 3, 1, f.format);
    // Every other format's adder is refused.
    for (const format_case& other : cases) {
      if (other.format != f.format) {
        EXPECT_EQ(other.add(r), 0) << other.format;
      }
    }
    EXPECT_EQ(respixels_render(r, target()), 0);  // incomplete
    // Three adds must still fit after the refused ones, which shows that a refusal uses up no
    // pixel; the fourth is one too many.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(f.add(r), 1);
    EXPECT_EQ(f.add(r), 0);
    const bmp_rgba_object_t t = target();
    ASSERT_EQ(respixels_render(r, t), 1);
    EXPECT_EQ(pixels(t), std::vector<px>(3, f.expected));
  }
  EXPECT_EQ(respixels_add_rgba(res(1, 1, 1, 1, respixels_format_rgba), nullptr, 1), 0);
  EXPECT_EQ(respixels_add_rgb(res(1, 1, 1, 1, respixels_format_rgb), nullptr), 0);
}

TEST_F(ResPixels, GridIsResizedToTheResource) {
  // Pixel i goes to column i mod columns, row i / columns.
  const respixels_object_t r = res(12, 5, 3, 2, respixels_format_ya);
  std::vector<px> grid;
  // Six greys from 0 to 200 in steps of 40. With 3 columns, k = 4 puts 160 at column 1, row 1.
  for (uint8_t k = 0; k < 6; ++k) {
    ASSERT_EQ(respixels_add_ya(r, uint8_t(k * 40), 255), 1);
    grid.push_back(px{uint8_t(k * 40), uint8_t(k * 40), uint8_t(k * 40), 255});
  }
  const bmp_rgba_object_t t = target();
  ASSERT_EQ(respixels_render(r, t), 1);
  const bmp_rgba_object_t expected = target();
  const bmp_dim_t size{12, 5};
  // The expected image is the same grid sent straight through the resize, so the test holds
  // whatever filter the resize uses.
  ASSERT_EQ(resimage_resize_rgba(expected, rgba(3, 2, grid), &size), 1);
  EXPECT_EQ(bmp_rgba_same_content(t, expected), 1);
  // Rendering again gives the same; a size beyond the resize fails.
  const bmp_rgba_object_t again = target();
  ASSERT_EQ(respixels_render(r, again), 1);
  EXPECT_EQ(bmp_rgba_same_content(t, again), 1);
  // Initialising accepts a width of 2048 and the add succeeds too; the failure appears when the 1
  // x 1 grid has to be enlarged at render time.
  const respixels_object_t far = res(2048, 1, 1, 1, respixels_format_y);
  ASSERT_EQ(respixels_add_y(far, 1), 1);
  EXPECT_EQ(respixels_render(far, target()), 0);
}

TEST_F(ResPixels, RefusalsChangeNothing) {
  const bmp_dim_t ok{4, 4};
  struct refusal {
    const char* why;
    bmp_dim_t size;
    int32_t columns, rows, format;
    const bmp_color_t* colour;
  };
  // Each case breaks one argument of an otherwise valid call. 65536 x 65536 is 2^32, which becomes
  // 0 in 32 bits, so a limit tested on a wrapped product would miss it.
  for (const refusal& c : {refusal{"width 0", {0, 4}, 2, 2, 1, &kRed}, refusal{"columns 0", ok, 0, 2, 1, &kRed},
                           refusal{"rows 0", ok, 2, 0, 1, &kRed}, refusal{"columns 2049", ok, 2049, 1, 1, &kRed},
                           refusal{"rows 65536", ok, 65536, 65536, 1, &kRed}, refusal{"format 0", ok, 2, 2, 0, &kRed},
                           refusal{"format 6", ok, 2, 2, 6, &kRed}, refusal{"alpha without colour", ok, 2, 2, 5, nullptr}}) {
    SCOPED_TRACE(c.why);
    const respixels_object_t r = own(respixels_object_create(), respixels_object_destroy);
    EXPECT_EQ(respixels_init(r, &c.size, c.columns, c.rows, c.format, c.colour, 0), 0);
    EXPECT_EQ(respixels_add_a(r, 1), 0);
  }
  const respixels_object_t r = res(4, 4, 2, 2, respixels_format_y);
  // An initialised resource refuses a second init and keeps its grid, as the next add shows. After
  // a clear it takes no pixels until it is initialised anew.
  EXPECT_EQ(respixels_init(r, &ok, 2, 2, respixels_format_y, nullptr, 0), 0);
  ASSERT_EQ(respixels_add_y(r, 1), 1);
  ASSERT_EQ(respixels_clear(r), 1);
  EXPECT_EQ(respixels_add_y(r, 1), 0);
  EXPECT_EQ(respixels_init(r, &ok, 1, 1, respixels_format_y, nullptr, 0), 1);
  ASSERT_EQ(respixels_add_y(r, 1), 1);
  // The one-pixel grid is complete here, so it is the target handle 0 that makes the render fail.
  EXPECT_EQ(respixels_render(r, 0), 0);
}

TEST_F(ResPixels, AllocationFailuresFailCleanly) {
  const respixels_object_t r = own(respixels_object_create(), respixels_object_destroy);
  const bmp_dim_t size{40, 3};
  // An init that fails for lack of memory must leave a resource that takes no pixels. The sweep
  // ends with r initialised, which the ten adds for its 5 x 2 grid rely on.
  EXPECT_GT(fx_allocation_sweep([&] { return respixels_init(r, &size, 5, 2, respixels_format_y, nullptr, 9); },
                                [&](uint32_t) { EXPECT_EQ(respixels_add_y(r, 1), 0); }),
            0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(respixels_add_y(r, uint8_t(k)), 1);
  const bmp_rgba_object_t t = target();
  // The 5 x 2 grid differs from the 40 x 3 size, so the sweep also covers the allocations of the
  // resize. Resource and target are reused across the attempts.
  EXPECT_GT(fx_allocation_sweep([&] { return respixels_render(r, t); }, [](uint32_t) {}), 1);
}

}  // namespace
