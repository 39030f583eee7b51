// Image resources: the resize steps, every aspect on the worked examples
// (base, zoom, echo, tile), extracts, refusals, and renders that leave the
// resource and the picture as they were.
#include "../restesting/res_testing.h"
#include "bilinear/bilinear.h"
#include "resimage/resimage.h"

namespace {

#define RESIMAGE_TEST_UNITS FX_BITMAP_UNITS, TESTKIT_UNIT(bilinear), TESTKIT_UNIT(resimage)

// The expected pictures come from resized() and cut(), which use a plain resize or area copy,
// while render() goes through a whole resource. Comparing the two tests the placing apart from the
// resampling.
class ResImage : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{RESIMAGE_TEST_UNITS});
  }
  resimage_object_t res() { return own(resimage_object_create(), resimage_object_destroy); }
  bmp_rgba_object_t target() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
  // An opaque picture whose every pixel differs from its neighbours.
  bmp_rgba_object_t picture(int32_t w, int32_t h) {
    std::vector<px> p;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // Red is distinct for every column and green for every row up to 256, since 7 and 5 are
        // odd and the bytes wrap only after that. The pictures here are at most 200 wide or high,
        // so a shift by any offset shows.
        p.push_back(px{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + 3 * y), 255});
      }
    }
    return rgba(w, h, p);
  }
  // Renders `pic` into w x h with the aspect and adjust.
  bmp_rgba_object_t render(bmp_rgba_object_t pic, int32_t w, int32_t h, int32_t aspect, int32_t adjust,
                           bmp_pos_t origin = {0, 0}) {
    const resimage_object_t r = res();
    const bmp_dim_t size{w, h};
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void. The origin is passed for every aspect, though only a tile is shown to need
    // one.
    EXPECT_EQ(resimage_init(r, &size, aspect, adjust, &origin, resimage_selection_entire, nullptr, pic), 1);
    const bmp_rgba_object_t t = target();
    EXPECT_EQ(resimage_render(r, t), 1);
    return t;
  }
  bmp_rgba_object_t resized(bmp_rgba_object_t pic, int32_t w, int32_t h) {
    const bmp_rgba_object_t t = target();
    const bmp_dim_t size{w, h};
    EXPECT_EQ(resimage_resize_rgba(t, pic, &size), 1);
    return t;
  }
  // The right and bottom edges are exclusive: {50, 0, 150, 100} cuts 100 x 100 pixels.
  bmp_rgba_object_t cut(bmp_rgba_object_t pic, bmp_area_t area) {
    const bmp_rgba_object_t t = target();
    EXPECT_EQ(bmp_rgba_area_copy(t, pic, &area), 1);
    return t;
  }
  // Pixel (x, y) of a w-wide picture.
  static px at(const std::vector<px>& p, int32_t w, int32_t x, int32_t y) { return p[size_t(y) * w + x]; }
};

TEST_F(ResImage, ResizeStepsStayWithinAFactorOfTwo) {
  struct steps {
    int32_t from, to, count;
  };
  // Each step at most doubles or halves, and ten is the limit. 100 to 201 goes 200, 201, so 2; 3
  // to 2048 reaches 1536 after nine doublings and needs a tenth step; 1 to 2048 would need eleven,
  // so the answer is -1. Equal lengths need 0 steps, and a length of 0 has no answer.
  for (const steps& c : {steps{5, 5, 0}, steps{100, 200, 1}, steps{100, 201, 2}, steps{200, 100, 1}, steps{200, 99, 2},
                         steps{3, 2048, 10}, steps{2, 2048, 10}, steps{1, 1024, 10}, steps{1, 2048, -1},
                         steps{2048, 2, 10}, steps{2048, 1, -1}, steps{0, 5, -1}}) {
    EXPECT_EQ(resimage_resize_steps(c.from, c.to), c.count) << c.from << " -> " << c.to;
  }
  const bmp_rgba_object_t t = target();
  const bmp_dim_t big{2048, 1};
  EXPECT_EQ(resimage_resize_rgba(t, rgba_fill(3, 1, {1, 2, 3, 255}), &big), 1);
  EXPECT_EQ(dim_of(t).width, 2048);
  // One flat colour must come through ten blending steps unchanged, so rounding may not drift.
  EXPECT_EQ(pixels(t)[1000], (px{1, 2, 3, 255}));
  // A change beyond 1024 fails and leaves the target as it was.
  EXPECT_EQ(resimage_resize_rgba(t, rgba_fill(1, 1, {1, 2, 3, 255}), &big), 0);
  EXPECT_EQ(dim_of(t).width, 2048);
  const bmp_dim_t one{1, 1};
  // The same limit downwards: 2048 to 1 would take eleven halvings.
  EXPECT_EQ(resimage_resize_rgba(t, rgba_fill(2048, 1, {1, 2, 3, 255}), &one), 0);
  EXPECT_EQ(resimage_resize_rgba(t, t, &one), 0);
}

TEST_F(ResImage, ResizeGoesWidthThenHeightByHalvesAndDoubles) {
  // The same steps by hand: 10 -> 20 -> 35 wide, then 6 -> 3 high.
  const bmp_rgba_object_t pic = picture(10, 6);
  const bmp_rgba_object_t hand = target();
  const bmp_dim_t s1{20, 6}, s2{35, 6}, s3{35, 3};
  // The last argument chooses the direction, 1 for width and 2 for height. The later calls use
  // hand as both source and target, so a step must work in place.
  ASSERT_EQ(bilinear_resize_rgba(hand, pic, &s1, 1), 1);
  ASSERT_EQ(bilinear_resize_rgba(hand, hand, &s2, 1), 1);
  ASSERT_EQ(bilinear_resize_rgba(hand, hand, &s3, 2), 1);
  // The second width step stops at 35 because a full doubling to 40 would overshoot.
  EXPECT_EQ(bmp_rgba_same_content(resized(pic, 35, 3), hand), 1);
}

// Rebuilds each resize from single bilinear steps and wants identical pixels, so a quicker way of
// doing the whole chain may not differ from it in even one rounding.
TEST_F(ResImage, ResizeEqualsItsChainOfSingleSteps) {
  struct Case {
    int32_t w, h, tw, th;
  } cases[] = {{200, 100, 640, 480}, {640, 480, 200, 100}, {7, 3, 5, 17},   {13, 9, 100, 2},
               {1, 1, 3, 1},         {3, 1, 2048, 1},      {1, 2, 1, 2048}, {2048, 2, 2, 1},
               {2, 2048, 1, 3},      {33, 17, 33, 40},     {99, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.tw << "x" << c.th);
    // Partly transparent, so every branch of a step is taken.
    std::vector<px> p;
    for (int32_t k = 0; k < c.w * c.h; ++k) {
      p.push_back(px{uint8_t(k * 7), uint8_t(k * 13 + 5), uint8_t(k * 3),
                     uint8_t(k % 3 == 0   ? 0
                             : k % 3 == 1 ? k
                                          : 255)});
    }
    const bmp_rgba_object_t pic = rgba(c.w, c.h, p);
    const bmp_rgba_object_t hand = target();
    // Starting from a copy leaves pic untouched by the in-place steps, and gives the right result
    // even for a direction with no steps.
    ASSERT_EQ(bmp_rgba_full_copy(hand, pic), 1);
    bmp_dim_t now{c.w, c.h};
    for (int32_t mode = 1; mode <= 2; ++mode) {
      // A reference into now, so changing length also changes the size handed to the bilinear
      // call. The width is finished before the height begins.
      int32_t& length = mode == 1 ? now.width : now.height;
      const int32_t to = mode == 1 ? c.tw : c.th;
      // Counted before the loop, because length moves towards the goal inside it.
      const int32_t steps = resimage_resize_steps(length, to);
      for (int32_t k = 1; k <= steps; ++k) {
        // The last step lands on the goal; earlier ones double, or halve rounding up. 200 to 640
        // goes 400, 640, and 99 to 1 goes 50, 25, 13, 7, 4, 2, 1. Rounding up keeps each step
        // within a factor of two for odd lengths.
        length = k == steps ? to : to > length ? length * 2 : (length + 1) / 2;
        ASSERT_EQ(bilinear_resize_rgba(hand, hand, &now, mode), 1);
      }
    }
    // Starts with another size and other content, so anything left over from before would show.
    const bmp_rgba_object_t out = rgba_fill(4, 4, {9, 9, 9, 9});
    const bmp_dim_t size{c.tw, c.th};
    ASSERT_EQ(resimage_resize_rgba(out, pic, &size), 1);
    EXPECT_EQ(dim_of(out).width, c.tw);
    EXPECT_EQ(dim_of(out).height, c.th);
    EXPECT_TRUE(pixels(out) == pixels(hand));
    // The source must come out exactly as it went in.
    EXPECT_TRUE(pixels(pic) == p);
    // Again into the target, now already of the wanted size.
    ASSERT_EQ(resimage_resize_rgba(out, pic, &size), 1);
    EXPECT_TRUE(pixels(out) == pixels(hand));
  }
}

TEST_F(ResImage, BasePlacesTheFittedPictureByAdjust) {
  const bmp_rgba_object_t pic = picture(200, 100);
  const std::vector<px> fitted = pixels(resized(pic, 100, 50));
  // The fitted picture is 50 high, which leaves 50 spare rows, and its top is (adjust + 100) * 50
  // / 200: 0, 25 and 50 for the three values.
  for (const auto& [adjust, top] : {std::pair{-100, 0}, std::pair{0, 25}, std::pair{100, 50}}) {
    SCOPED_TRACE(adjust);
    const std::vector<px> p = pixels(render(pic, 100, 100, resimage_aspect_base, adjust));
    for (int32_t y = 0; y < 100; ++y) {
      const bool inside = y >= top && y < top + 50;
      // Four sample columns, 0, 33, 66 and 99, are checked on every row.
      for (int32_t x = 0; x < 100; x += 33) {
        // Outside the picture all four channels are 0, not only alpha.
        ASSERT_EQ(at(p, 100, x, y), (inside ? at(fitted, 100, x, y - top) : px{0, 0, 0, 0})) << x << "," << y;
      }
    }
  }
  // A taller picture is fitted in height and placed along x.
  const bmp_rgba_object_t tall = picture(50, 100);
  // 50 x 100 already fits the height, so nothing is scaled; the spare 50 columns all go to the
  // left at adjust 100, and the picture starts at x = 50.
  const std::vector<px> p = pixels(render(tall, 100, 100, resimage_aspect_base, 100));
  EXPECT_EQ(at(p, 100, 49, 10).a, 0);
  EXPECT_EQ(at(p, 100, 50, 10), at(pixels(tall), 50, 0, 10));
}

TEST_F(ResImage, ZoomKeepsTheAdjustedWindowAtItsOwnScale) {
  const bmp_rgba_object_t pic = picture(200, 100);
  // The height already matches, so 100 columns are surplus. The window starts at (adjust + 100) *
  // 100 / 200, which is 50 here and 0 and 100 on the next two lines.
  EXPECT_EQ(bmp_rgba_same_content(render(pic, 100, 100, resimage_aspect_zoom, 0), cut(pic, {50, 0, 150, 100})), 1);
  EXPECT_EQ(bmp_rgba_same_content(render(pic, 100, 100, resimage_aspect_zoom, -100), cut(pic, {0, 0, 100, 100})), 1);
  EXPECT_EQ(bmp_rgba_same_content(render(pic, 100, 100, resimage_aspect_zoom, 100), cut(pic, {100, 0, 200, 100})), 1);
  // A taller picture is cut in height.
  const bmp_rgba_object_t tall = picture(40, 100);
  // 60 surplus rows, of which adjust 0 drops 30 above and 30 below.
  EXPECT_EQ(bmp_rgba_same_content(render(tall, 40, 40, resimage_aspect_zoom, 0), cut(tall, {0, 30, 40, 70})), 1);
}

TEST_F(ResImage, EchoRepeatsFromBeforeTheStart) {
  // Fitted 100 x 30 at offset 143 * 70 / 200 = 50: copies at 50, 20, -10
  // and 80.
  const bmp_rgba_object_t pic = picture(200, 60);
  const std::vector<px> fitted = pixels(resized(pic, 100, 30));
  const std::vector<px> p = pixels(render(pic, 100, 100, resimage_aspect_echo, 43));
  for (int32_t y = 0; y < 100; ++y) {
    // The copy at -10 makes row 0 show fitted row 10. Rows 20, 50 and 80 each begin a new copy, as
    // (20 + 10) % 30 = 0.
    ASSERT_EQ(at(p, 100, 7, y), at(fitted, 100, 7, (y + 10) % 30)) << y;
  }
  // Base with the same adjust draws the one copy at 50.
  const std::vector<px> b = pixels(render(pic, 100, 100, resimage_aspect_base, 43));
  EXPECT_EQ(at(b, 100, 7, 49).a, 0);
  EXPECT_EQ(at(b, 100, 7, 50), at(fitted, 100, 7, 0));
  // The single copy covers rows 50 to 79, so row 80 is clear again.
  EXPECT_EQ(at(b, 100, 7, 80).a, 0);
}

TEST_F(ResImage, TileShiftsEvenAPictureOfTheExactSize) {
  const bmp_rgba_object_t pic = picture(16, 10);
  const std::vector<px> src = pixels(pic);
  // The origin is the source position shown at the top left, wrapped by the picture's size: 12 on
  // a height of 10 acts as 2, hence the y + 2 below.
  const std::vector<px> p = pixels(render(pic, 16, 10, resimage_aspect_tile, 0, {3, 12}));
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(at(p, 16, x, y), at(src, 16, (x + 3) % 16, (y + 2) % 10));
  }
  // Every other aspect copies a picture of the exact size as it is.
  for (int32_t aspect = resimage_aspect_base; aspect < resimage_aspect_tile; ++aspect) {
    EXPECT_EQ(bmp_rgba_same_content(render(pic, 16, 10, aspect, 40), pic), 1) << aspect;
  }
  // A one-pixel picture far from its origin still covers the whole target.
  const std::vector<px> dot =
      pixels(render(rgba_fill(1, 1, {9, 8, 7, 255}), 300, 200, resimage_aspect_tile, 0, {2047, 2047}));
  for (const px& q : dot) ASSERT_EQ(q, (px{9, 8, 7, 255}));
}

TEST_F(ResImage, SpreadStretchesToTheSize) {
  const bmp_rgba_object_t pic = picture(30, 20);
  // Width and height scale independently, 30 to 70 and 20 to 9, without keeping the proportions.
  EXPECT_EQ(bmp_rgba_same_content(render(pic, 70, 9, resimage_aspect_spread, 0), resized(pic, 70, 9)), 1);
  // Beyond a factor of 1024 the render fails.
  const resimage_object_t r = res();
  const bmp_dim_t size{2048, 4};
  // The init accepts this, because the factor is only found too large when rendering: 1 to 2048
  // would take eleven steps. A null origin is accepted as the aspect is not tile.
  ASSERT_EQ(resimage_init(r, &size, resimage_aspect_spread, 0, nullptr, resimage_selection_entire, nullptr,
                          rgba_fill(1, 1, {1, 1, 1, 255})),
            1);
  EXPECT_EQ(resimage_render(r, target()), 0);
}

TEST_F(ResImage, ExtractCutsThePartOrNothing) {
  const bmp_rgba_object_t pic = picture(40, 30);
  struct extract {
    bmp_area_t bounds;
    bmp_area_t expected;  // empty: transparent
  };
  // Bounds may reach past the 40 x 30 picture and are clipped to it: {30, 20, 60, 50} leaves {30,
  // 20, 40, 30}. Starting at x = 40 or y = 30 leaves nothing, because the picture's last column is
  // 39 and its last row 29.
  for (const extract& c : {extract{{5, 6, 15, 16}, {5, 6, 15, 16}}, extract{{30, 20, 60, 50}, {30, 20, 40, 30}},
                           extract{{40, 0, 50, 10}, {}}, extract{{0, 30, 10, 40}, {}}}) {
    SCOPED_TRACE(c.bounds.x0);
    const resimage_object_t r = res();
    const int32_t w = c.expected.x1 - c.expected.x0;
    const int32_t h = c.expected.y1 - c.expected.y0;
    // The target has the size of the clipped part, so the base aspect copies it without scaling.
    // An empty part gives a width and height of 0, which would be refused as a size, so 10 x 10
    // stands in.
    const bmp_dim_t size{w > 0 ? w : 10, h > 0 ? h : 10};
    ASSERT_EQ(resimage_init(r, &size, resimage_aspect_base, 0, nullptr, resimage_selection_extract, &c.bounds, pic), 1);
    const bmp_rgba_object_t t = target();
    // Having nothing to draw still counts as success and gives a transparent target.
    ASSERT_EQ(resimage_render(r, t), 1);
    if (w > 0) {
      EXPECT_EQ(bmp_rgba_same_content(t, cut(pic, c.expected)), 1);
    } else {
      for (const px& q : pixels(t)) ASSERT_EQ(q, (px{0, 0, 0, 0}));
    }
  }
}

TEST_F(ResImage, RefusalsChangeNothing) {
  const bmp_rgba_object_t pic = picture(8, 8);
  const bmp_dim_t ok{8, 8};
  const bmp_pos_t origin{0, 0};
  const bmp_area_t part{0, 0, 4, 4};
  struct refusal {
    const char* why;
    bmp_dim_t size;
    int32_t aspect, adjust;
    bmp_pos_t origin;
    int32_t selection;
    bmp_area_t bounds;
  };
  // One value is wrong in each row. The origin rows use the tile aspect and the bounds rows the
  // extract selection, the settings under which those arguments count.
  for (const refusal& c : {
           refusal{"width 0", {0, 8}, 101, 0, origin, 201, part},
           refusal{"height 2049", {8, 2049}, 101, 0, origin, 201, part},
           refusal{"aspect 100", ok, 100, 0, origin, 201, part},
           refusal{"aspect 106", ok, 106, 0, origin, 201, part},
           refusal{"adjust 101", ok, 101, 101, origin, 201, part},
           refusal{"adjust -101", ok, 101, -101, origin, 201, part},
           refusal{"tile origin 2048", ok, 105, 0, {2048, 0}, 201, part},
           refusal{"tile origin -1", ok, 105, 0, {0, -1}, 201, part},
           refusal{"selection 203", ok, 101, 0, origin, 203, part},
           refusal{"left 2048", ok, 101, 0, origin, 202, {2048, 0, 2048, 4}},
           refusal{"right = left", ok, 101, 0, origin, 202, {4, 0, 4, 4}},
           refusal{"bottom 2049", ok, 101, 0, origin, 202, {0, 0, 4, 2049}},
           refusal{"top -1", ok, 101, 0, origin, 202, {0, -1, 4, 4}},
       }) {
    SCOPED_TRACE(c.why);
    const resimage_object_t r = res();
    EXPECT_EQ(resimage_init(r, &c.size, c.aspect, c.adjust, &c.origin, c.selection, &c.bounds, pic), 0);
    // The refused init must have left the resource empty.
    EXPECT_EQ(resimage_render(r, target()), 0);
  }
  const resimage_object_t r = res();
  // Tile needs an origin, extract needs bounds, and a picture that was created but never given a
  // size is refused.
  EXPECT_EQ(resimage_init(r, &ok, 105, 0, nullptr, 201, nullptr, pic), 0);
  EXPECT_EQ(resimage_init(r, &ok, 101, 0, nullptr, 202, nullptr, pic), 0);
  EXPECT_EQ(resimage_init(r, &ok, 101, 0, nullptr, 201, nullptr, target()), 0);
  // With base and the entire picture, both the origin and the bounds may be null.
  ASSERT_EQ(resimage_init(r, &ok, 101, 0, nullptr, 201, nullptr, pic), 1);
  // A filled resource refuses a second init, even a valid one.
  EXPECT_EQ(resimage_init(r, &ok, 102, 0, nullptr, 201, nullptr, pic), 0);
  // The picture is never the target, and a destroyed picture fails the render.
  EXPECT_EQ(resimage_render(r, pic), 0);
  // The refused render must not have emptied the picture it was offered as a target.
  EXPECT_EQ(bmp_rgba_is_initialized(pic), 1);
  const bmp_rgba_object_t gone = picture(4, 4);
  const resimage_object_t r2 = res();
  ASSERT_EQ(resimage_init(r2, &ok, 102, 0, nullptr, 201, nullptr, gone), 1);
  // Emptied after the init succeeded. The render then fails, so the resource looks at the picture
  // when it renders and keeps no pixels of its own; the picture must stay filled until then.
  ASSERT_EQ(bmp_rgba_clear(gone), 1);
  EXPECT_EQ(resimage_render(r2, target()), 0);
  ASSERT_EQ(resimage_clear(r), 1);
  // Clearing empties the resource, so the render is refused although the picture is still there.
  EXPECT_EQ(resimage_render(r, target()), 0);
}

TEST_F(ResImage, AllocationFailuresFailCleanly) {
  const bmp_rgba_object_t pic = picture(30, 20);
  const std::vector<px> before = pixels(pic);
  // The part is 26 x 16, which differs from the 61 x 17 target in both directions, so no aspect
  // can take the plain copy meant for a picture of the exact size.
  const bmp_area_t part{2, 2, 28, 18};
  for (int32_t aspect = resimage_aspect_base; aspect <= resimage_aspect_tile; ++aspect) {
    SCOPED_TRACE(aspect);
    const resimage_object_t r = res();
    const bmp_dim_t size{61, 17};
    const bmp_pos_t origin{5, 5};
    ASSERT_EQ(resimage_init(r, &size, aspect, 30, &origin, resimage_selection_extract, &part, pic), 1);
    const bmp_rgba_object_t t = target();
    // Resource and target are shared by all calls within one aspect, and are made anew for the
    // next.
    EXPECT_GT(fx_allocation_sweep([&] { return resimage_render(r, t); }, [](uint32_t) {}), 1);
    // However the renders ended, the source picture must keep its pixels; it is also the input for
    // the next aspect.
    EXPECT_EQ(pixels(pic), before);
  }
}

}  // namespace
