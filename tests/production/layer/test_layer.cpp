// Layers: placement by anchor, blur and rotation, every effect against a
// golden, opacity and reactivity at their ends, shadows with their hit masks,
// refusals that leave the layer as it was, the code families, the export into
// an xlayer, and allocation failures at every step.
#include "layer_testing.h"

namespace {

// Drives layers through init, render and clear and compares what comes out with values worked out
// by hand, with the same bitmap steps called directly, or with stored golden pictures. Most tests
// reuse one layer over a table of cases, each passing through render, which clears first. The
// later tests fail allocations in turn or compare heap totals, to pin down which state a failed
// call leaves and who owns the bitmaps and effect sets. The two helpers supply a picture and
// parameters in which a lost or repeated step would show.
class Layer : public LayerFixture {
 protected:
  // A 6 x 5 picture whose colour and alpha change at every pixel.
  static std::vector<px> graded_grid() {
    std::vector<px> grid;
    // The casts wrap on purpose for the last alpha only: k = 28 gives 252, k = 29 gives 261 - 256
    // = 5. Pixel 0 is fully transparent.
    for (int k = 0; k < 30; ++k) grid.push_back(px{uint8_t(k * 8), 40, uint8_t(200 - k), uint8_t(k * 9)});
    return grid;
  }
  // A filter, a shadow, a turn and an opacity: each step changes the pixels.
  layer_param_t every_effect(int32_t x, int32_t y) {
    // The sets stay the test's own: the layer works from copies taken at init, so the same
    // parameters can serve several layers.
    const setfilter_object_t filters = own(setfilter_object_create(), setfilter_object_destroy);
    EXPECT_EQ(setfilter_add_negative(filters), 1);
    layer_param_t every = plain(x, y);
    every.filters = filters;
    every.shadows = shadow_set({2, 2}, {0, 0, 0}, {2, 2}, 50);
    every.angle = 10;
    every.opacity = 70;
    return every;
  }
};

const px kRed{200, 10, 10, 255};

TEST_F(Layer, AnchorsPlaceOddSizes) {
  const bmp_rgba_object_t src = rgba_fill(5, 3, kRed);
  // Halves truncated: 5 / 2 = 2, 3 / 2 = 1.
  const bmp_pos_t placed[9] = {{100, 50}, {100, 49}, {100, 47}, {98, 50}, {98, 49},
                               {98, 47},  {95, 50},  {95, 49},  {95, 47}};
  const layer_object_t l = layer();
  // The codes run down a column before moving right: 1 to 3 anchor the left edge at its top,
  // middle and bottom, 4 to 6 the centre, 7 to 9 the right edge. Code 5 gives 100 - 2 = 98 and 50
  // - 1 = 49; code 9 gives 100 - 5 = 95 and 50 - 3 = 47.
  for (int32_t align = 1; align <= 9; ++align) {
    SCOPED_TRACE(align);
    layer_param_t p = plain(100, 50);
    p.align = align;
    ASSERT_TRUE(render(l, src, p));
    const layer_raw_t r = raw(l);
    EXPECT_EQ(r.x, placed[align - 1].x);
    EXPECT_EQ(r.y, placed[align - 1].y);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 3);
  }
}

TEST_F(Layer, FlipsMirrorColumnsRowsOrBoth) {
  // Only red differs, so the order of the four values tells which way the picture was mirrored.
  const px a{1, 0, 0, 255}, b{2, 0, 0, 255}, c{3, 0, 0, 255}, d{4, 0, 0, 255};
  const bmp_rgba_object_t src = rgba(2, 2, {a, b, c, d});
  struct flip {
    layer_flip_t code;
    std::vector<px> expected;
  };
  const layer_object_t l = layer();
  // xdir swaps the pixels within each row (a b becomes b a), ydir swaps the rows, and xydir does
  // both, which for this picture reverses the whole list.
  for (const flip& f : {flip{layer_flip_t::none, {a, b, c, d}}, flip{layer_flip_t::xdir, {b, a, d, c}},
                        flip{layer_flip_t::ydir, {c, d, a, b}}, flip{layer_flip_t::xydir, {d, c, b, a}}}) {
    SCOPED_TRACE(static_cast<int>(f.code));
    layer_param_t p = plain(0, 0);
    p.flip = f.code;
    ASSERT_TRUE(render(l, src, p));
    EXPECT_EQ(pixels(raw(l).image), f.expected);
  }
}

TEST_F(Layer, BlurEnlargesOnlyAlongItsAxisAndMovesThePlacement) {
  const bmp_rgba_object_t src = rgba_fill(6, 4, kRed);
  // The margin comes from the bitmap library, so the expected sizes follow the blur in use rather
  // than a number fixed here.
  const int32_t e = bmp_blur_extent(5);
  struct blur {
    uint32_t x, y;
    int32_t width, height, px, py;
  };
  const layer_object_t l = layer();
  // A blurred axis gains the margin at both ends, hence 2 * e in size, and the placement moves
  // back by one e so that the picture itself stays where it was asked to be. The other axis must
  // keep its size and place.
  for (const blur& c : {blur{0, 0, 6, 4, 20, 30}, blur{0, 5, 6, 4 + 2 * e, 20, 30 - e},
                        blur{5, 0, 6 + 2 * e, 4, 20 - e, 30}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    layer_param_t p = plain(20, 30);
    p.blur_x = c.x;
    p.blur_y = c.y;
    ASSERT_TRUE(render(l, src, p));
    const layer_raw_t r = raw(l);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.x, c.px);
    EXPECT_EQ(r.y, c.py);
  }
}

TEST_F(Layer, AnAngleReplacesThePlacementByTheTurnedAnchor) {
  const bmp_rgba_object_t src = rgba_fill(7, 3, kRed);
  const layer_object_t l = layer();
  // Top-left, centre and bottom-right: three anchors that lie at clearly different points of the
  // turned bitmap.
  for (int32_t align : {1, 5, 9}) {
    for (uint32_t blur : {0u, 3u}) {
      SCOPED_TRACE(std::to_string(align) + " blur " + std::to_string(blur));
      layer_param_t p = plain(300, 200);
      p.align = align;
      p.angle = 30;
      p.blur_x = p.blur_y = blur;
      ASSERT_TRUE(render(l, src, p));
      // The same steps by hand: blur with its margins, then the turn about
      // the anchor of the blurred bitmap.
      const bmp_rgba_object_t blurred = empty_rgba();
      const bmp_blur_amounts_t amounts{blur, blur};
      ASSERT_EQ(bmp_rgba_box_blur(blurred, src, &amounts, 0, 0, nullptr, nullptr), 1);
      const bmp_rgba_object_t turned = empty_rgba();
      bmp_pos_t point{};
      // point receives where the anchor lies within the turned bitmap, whose size and corner
      // differ from those of the blurred one.
      ASSERT_EQ(bmp_rgba_rotate(turned, blurred, 30, align, &point), 1);
      const layer_raw_t r = raw(l);
      // Taking point away from the requested place brings the anchor itself to (300, 200),
      // whatever the turned bitmap's size.
      EXPECT_EQ(r.x, 300 - point.x);
      EXPECT_EQ(r.y, 200 - point.y);
      EXPECT_EQ(bmp_rgba_same_content(r.image, turned), 1);
    }
  }
}

TEST_F(Layer, OpacityAndReactivityAtTheirEnds) {
  // Alphas on either side of each limit: 0 and 1 for reactivity 0, 127 and 128 for reactivity 127,
  // and 255, which even the highest reactivity does not let through.
  const bmp_rgba_object_t src = rgba(5, 1, {{9, 9, 9, 0}, {9, 9, 9, 1}, {9, 9, 9, 127}, {9, 9, 9, 128}, kRed});
  struct look {
    uint32_t opacity;
    uint8_t reactivity;
    std::vector<uint8_t> alpha;
    const char* mask;
  };
  const layer_object_t l = layer();
  // A pixel is hit only when its alpha is greater than the reactivity, so 127 misses at 127 and
  // 128 hits. Opacity scales first and rounds down: at 50, alpha 1 becomes 0, 127 becomes 63 and
  // 255 becomes 127. The mask is judged on the scaled alpha, which is why the pixel of alpha 1 is
  // hit at opacity 100 but not at 50.
  for (const look& c : {look{100, 127, {0, 1, 127, 128, 255}, "...##"}, look{100, 0, {0, 1, 127, 128, 255}, ".####"},
                        look{100, 255, {0, 1, 127, 128, 255}, "....."}, look{50, 0, {0, 0, 63, 64, 127}, "..###"},
                        look{0, 0, {0, 0, 0, 0, 0}, "....."}}) {
    SCOPED_TRACE(std::to_string(c.opacity) + "/" + std::to_string(c.reactivity));
    layer_param_t p = plain(0, 0);
    p.opacity = c.opacity;
    p.reactivity = c.reactivity;
    ASSERT_TRUE(render(l, src, p));
    const layer_raw_t r = raw(l);
    std::vector<uint8_t> alpha;
    for (const px& q : pixels(r.image)) {
      alpha.push_back(q.a);
      // Left out at opacity 100, where the source's own transparent pixel has colour 9 and no
      // scaling took its alpha.
      if (q.a == 0 && c.opacity < 100) {
        EXPECT_EQ(q, (px{0, 0, 0, 0}));  // no colour left where the opacity took the alpha
      }
    }
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(bits(r.mask), c.mask);
  }
}

TEST_F(Layer, ShadowsArePlacedFromTheLayerWithTheirOwnHitMasks) {
  const bmp_rgba_object_t src = rgba_fill(8, 6, kRed);
  // The first shadow is blurred along x only and the second not at all, so each margin can be told
  // apart in the places and sizes below.
  const setshadow_object_t set = shadow_set({3, -2}, {0, 0, 90}, {2, 0}, 100);
  const bmp_pos_t second{-1, 1};
  const bmp_color_t grey{50, 50, 50};
  const bmp_blur_amounts_t none{0, 0};
  ASSERT_EQ(setshadow_add_shadow(set, &second, &grey, &none, 40), 1);
  layer_param_t p = plain(10, 20);
  p.shadows = set;
  // The layer's own blur grows it along y only, so r.y carries a margin that the shadows must
  // inherit while x stays 10.
  p.blur_y = 1;
  const layer_object_t l = layer();
  ASSERT_EQ(layer_init(l, src, &p), 1);
  // -1 means that there is no rendered result to count, as distinct from 0 shadows.
  EXPECT_EQ(layer_get_shadow_count(l), -1);  // not rendered yet
  ASSERT_EQ(layer_render(l), 1);
  ASSERT_EQ(layer_get_shadow_count(l), 2);
  const layer_raw_t r = raw(l);
  const int32_t my = bmp_blur_extent(1), mx = bmp_blur_extent(2);
  EXPECT_EQ(r.y, 20 - my);
  layer_shadow_t s0{}, s1{};
  ASSERT_EQ(layer_get_shadow(l, 0, &s0), 1);
  ASSERT_EQ(layer_get_shadow(l, 1, &s1), 1);
  EXPECT_EQ(layer_get_shadow(l, 2, &s1), 0);
  // A shadow starts from the layer's rendered place, moves by its offset and goes back by its own
  // blur margin. Along x that is 10 + 3 - mx; along y it has no blur, so only the offset of -2
  // counts.
  EXPECT_EQ(s0.x, 10 + 3 - mx);
  EXPECT_EQ(s0.y, r.y - 2);
  EXPECT_EQ(s0.width, r.width + 2 * mx);
  EXPECT_EQ(s0.height, r.height);
  EXPECT_EQ(s0.colour.blue, 90);
  // Without blur there is no margin to take off, and the coverage keeps the layer's width.
  EXPECT_EQ(s1.x, 10 - 1);
  EXPECT_EQ(s1.y, r.y + 1);
  EXPECT_EQ(dim_of(s1.coverage).width, r.width);
  // 40 % of the layer's alpha stays under the reactivity 127: no hits.
  EXPECT_EQ(bits(s1.mask).find('#'), std::string::npos);
  // At opacity 100 the blurred coverage is still above 127 somewhere, so this shadow does take
  // hits.
  EXPECT_NE(bits(s0.mask).find('#'), std::string::npos);
  // The set was copied at init: the caller's set may go at once.
  const layer_object_t other = layer();
  // A separate copy is destroyed between init and render, so that the render fails if it still
  // reads the caller's set.
  const setshadow_object_t gone = setshadow_object_create();
  ASSERT_EQ(setshadow_full_copy(gone, set), 1);
  p.shadows = gone;
  ASSERT_EQ(layer_init(other, src, &p), 1);
  setshadow_object_destroy(gone);
  ASSERT_EQ(layer_render(other), 1);
  EXPECT_EQ(layer_get_shadow_count(other), 2);
}

TEST_F(Layer, FarShadowOffsetsSaturateAndStayOffTheSlide) {
  const bmp_rgba_object_t src = rgba_fill(4, 4, kRed);
  // The offsets push in the same direction as the layer's place, which is at the largest x and
  // smallest y that init accepts. Both sums leave the 32-bit range.
  const setshadow_object_t set = shadow_set({INT32_MAX, INT32_MIN}, {0, 0, 0}, {3, 0}, 100);
  layer_param_t p = plain(1280, -480);
  p.shadows = set;
  const layer_object_t l = layer();
  ASSERT_TRUE(render(l, src, p));
  layer_shadow_t s{};
  ASSERT_EQ(layer_get_shadow(l, 0, &s), 1);
  // The full sum has to be limited, blur margin included: stopping at INT32_MAX first and then
  // taking the margin off would give a smaller x.
  EXPECT_EQ(s.x, INT32_MAX);
  EXPECT_EQ(s.y, INT32_MIN);
  // Composed beside a visible layer, it changes nothing.
  const layer_object_t back = layer();
  ASSERT_TRUE(render(back, src, plain(0, 0)));
  const representation_object_t rep = composer();
  ASSERT_EQ(representation_init(rep, 2, 0), 1);
  ASSERT_EQ(representation_add_layer(rep, back), 1);
  ASSERT_EQ(representation_add_layer(rep, l), 1);
  const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  ASSERT_EQ(representation_fill_xrepresentation(rep, xr), 1);
  xrepresentation_raw_data_t r{};
  ASSERT_EQ(xrepresentation_get_raw_data(xr, &r), 1);
  // The visible area is that of the 4 x 4 layer at the origin alone. A far coordinate that wrapped
  // when the width was added could bring the shadow back onto the slide and enlarge it.
  EXPECT_EQ(r.visible_width, 4);
  EXPECT_EQ(r.visible_height, 4);
}

TEST_F(Layer, EveryEffectMatchesItsGolden) {
  std::vector<px> grid;
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 13; ++x) {
      // No channel wraps: red ends at 12 * 19 = 228, green at 8 * 28 = 224, blue at 120 + 96 =
      // 216, and alpha falls from 255 to 175. The first column is transparent, so the effects also
      // meet colour without alpha.
      grid.push_back(px{uint8_t(x * 19), uint8_t(y * 28), uint8_t(120 + x * y), uint8_t(x == 0 ? 0 : 255 - y * 10)});
    }
  }
  const bmp_rgba_object_t src = rgba(13, 9, grid);
  const setfilter_object_t filters = own(setfilter_object_create(), setfilter_object_destroy);
  ASSERT_EQ(setfilter_add_contrast(filters, 30), 1);
  ASSERT_EQ(setfilter_add_hue(filters, 40), 1);
  const setrelief_object_t reliefs = own(setrelief_object_create(), setrelief_object_destroy);
  const bmp_pos_t shift{1, 1};
  const bmp_color_t dark{20, 20, 60};
  const bmp_blur_amounts_t soft{1, 1};
  ASSERT_EQ(setrelief_add_relief(reliefs, &shift, &dark, &soft, 70), 1);
  // All effects are on at once, so the golden can show a changed order of steps as well as a
  // change in one of them.
  layer_param_t p = plain(40, 40);
  p.align = 5;
  p.flip = layer_flip_t::xydir;
  p.filters = filters;
  p.reliefs = reliefs;
  p.angle = -25;
  p.blur_x = 2;
  p.blur_y = 1;
  p.sharpness = 3;
  p.opacity = 80;
  p.shadows = shadow_set({4, 3}, {10, 0, 40}, {3, 3}, 60);
  const layer_object_t l = layer();
  ASSERT_TRUE(render(l, src, p));
  const layer_raw_t r = raw(l);
  res_expect_golden(r.image, LAYER_DATA_DIR, "chain_every_effect");
  layer_shadow_t s{};
  ASSERT_EQ(layer_get_shadow(l, 0, &s), 1);
  const bmp_rgba_object_t shadow = empty_rgba();
  // The coverage holds alpha only; the shadow's colour has to be joined to it before it can be
  // compared as a picture.
  ASSERT_EQ(bmp_rgba_init_from_a(shadow, s.coverage, &s.colour), 1);
  res_expect_golden(shadow, LAYER_DATA_DIR, "chain_every_effect_shadow");
  // Placement and mask follow the picture.
  EXPECT_EQ(bits(r.mask), [&] {
    const bmp_m_object_t m = own(bmp_m_object_create(), bmp_m_object_destroy);
    bmp_m_init_from_rgba(m, r.image, 127, 2);
    return bits(m);
  }());
}

TEST_F(Layer, RefusedInitLeavesTheLayerAsItWas) {
  const bmp_rgba_object_t src = rgba_fill(3, 3, kRed);
  const bmp_rgba_object_t blank = empty_rgba();
  const setfilter_object_t filters = own(setfilter_object_create(), setfilter_object_destroy);
  struct refusal {
    const char* why;
    // A plain function pointer: the lambdas capture nothing and get the filter set as an argument.
    // They can still call in_button because it is static.
    void (*change)(layer_param_t*, setfilter_object_t);
    bmp_rgba_object_t bitmap;
  };
  // The numeric cases lie one step outside a limit, which gives the accepted ranges: x -640 to
  // 1280, y -480 to 960, align 1 to 9, angle -180 to 180, blur up to 32, sharpness up to 8 and
  // opacity up to 100. The handle cases pass a set of the wrong class, and the button cases break
  // the rule that ties visibility to combine.
  const refusal cases[] = {
      {"x -641", [](layer_param_t* p, setfilter_object_t) { p->x = -641; }, src},
      {"x 1281", [](layer_param_t* p, setfilter_object_t) { p->x = 1281; }, src},
      {"y -481", [](layer_param_t* p, setfilter_object_t) { p->y = -481; }, src},
      {"y 961", [](layer_param_t* p, setfilter_object_t) { p->y = 961; }, src},
      {"align 0", [](layer_param_t* p, setfilter_object_t) { p->align = 0; }, src},
      {"align 10", [](layer_param_t* p, setfilter_object_t) { p->align = 10; }, src},
      {"flip 21 (a merge code)", [](layer_param_t* p, setfilter_object_t) { p->flip = layer_flip_t(21); }, src},
      {"flip 10", [](layer_param_t* p, setfilter_object_t) { p->flip = layer_flip_t(10); }, src},
      {"filters as reliefs", [](layer_param_t* p, setfilter_object_t f) { p->reliefs = f; }, src},
      {"filters as shadows", [](layer_param_t* p, setfilter_object_t f) { p->shadows = f; }, src},
      {"angle 181", [](layer_param_t* p, setfilter_object_t) { p->angle = 181; }, src},
      {"angle -181", [](layer_param_t* p, setfilter_object_t) { p->angle = -181; }, src},
      {"blur y 33", [](layer_param_t* p, setfilter_object_t) { p->blur_y = 33; }, src},
      {"sharpness 9", [](layer_param_t* p, setfilter_object_t) { p->sharpness = 9; }, src},
      {"opacity 101", [](layer_param_t* p, setfilter_object_t) { p->opacity = 101; }, src},
      {"combine 11 (a merge code)", [](layer_param_t* p, setfilter_object_t) { p->combine = layer_combine_t(11); },
       src},
      {"button add selected",
       [](layer_param_t* p, setfilter_object_t) {
         *p = in_button(0, 0, layer_visible_t::selected, layer_combine_t::add);
       },
       src},
      {"button cutout not-selected",
       [](layer_param_t* p, setfilter_object_t) {
         *p = in_button(0, 0, layer_visible_t::not_selected, layer_combine_t::cutout);
       },
       src},
      {"button visible 0",
       [](layer_param_t* p, setfilter_object_t) {
         *p = in_button(0, 0, layer_visible_t::none, layer_combine_t::clip);
       },
       src},
      {"button visible 21 (an xlayer code)",
       [](layer_param_t* p, setfilter_object_t) {
         *p = in_button(0, 0, layer_visible_t(21), layer_combine_t::clip);
       },
       src},
      {"no pixels", [](layer_param_t*, setfilter_object_t) {}, blank},
      {"no bitmap", [](layer_param_t*, setfilter_object_t) {}, 0},
  };
  const layer_object_t l = layer();
  // Placed at (7, 8), unlike the refused parameters at (0, 0), so the final check can tell whose
  // values the layer holds.
  layer_param_t first = plain(7, 8);
  first.filters = filters;
  ASSERT_EQ(layer_init(l, src, &first), 1);
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.why);
    layer_param_t p = plain(0, 0);
    c.change(&p, filters);
    EXPECT_EQ(layer_init(l, c.bitmap, &p), 0);
    EXPECT_EQ(layer_is_initialized(l), 1);
  }
  EXPECT_EQ(layer_init(l, src, nullptr), 0);
  // A live handle of another class in place of the layer is refused as well.
  EXPECT_EQ(layer_init(filters, src, &first), 0);
  // Rendering works only because the first init is still in force, and x = 7 shows that no refused
  // case replaced its values.
  ASSERT_EQ(layer_render(l), 1);
  EXPECT_EQ(raw(l).x, 7);
}

TEST_F(Layer, ButtonVisibilityRule) {
  const bmp_rgba_object_t src = rgba_fill(2, 2, kRed);
  struct rule {
    uint32_t inside;
    layer_visible_t visible;
    layer_combine_t combine;
    int accepted;
  };
  const layer_object_t l = layer();
  // Inside a button, add needs always, while clip also takes selected and not_selected. Outside a
  // button the visibility is not checked: even 99 is accepted and read back unchanged.
  for (const rule& c : {rule{1, layer_visible_t::selected, layer_combine_t::add, 0},
                        rule{1, layer_visible_t::selected, layer_combine_t::clip, 1},
                        rule{1, layer_visible_t::not_selected, layer_combine_t::clip, 1},
                        rule{1, layer_visible_t::always, layer_combine_t::inter, 1},
                        rule{1, layer_visible_t::always, layer_combine_t::add, 1},
                        rule{0, layer_visible_t::selected, layer_combine_t::add, 1},
                        rule{0, layer_visible_t(99), layer_combine_t::cutout, 1}}) {
    SCOPED_TRACE(std::to_string(c.inside) + " " + std::to_string(int(c.visible)) + " " +
                 std::to_string(int(c.combine)));
    layer_param_t p = plain(0, 0);
    p.inside_button = c.inside;
    p.visible = c.visible;
    p.combine = c.combine;
    // A refused init keeps the earlier state, so each case starts from a cleared layer.
    ASSERT_EQ(layer_clear(l), 1);
    EXPECT_EQ(layer_init(l, src, &p), c.accepted);
    if (c.accepted == 1) {
      ASSERT_EQ(layer_render(l), 1);
      EXPECT_EQ(layer_is_inside_button(l), int(c.inside));
      layer_visible_t v{};
      ASSERT_EQ(layer_get_att_visible(l, &v), 1);
      EXPECT_EQ(v, c.visible);
    }
  }
}

TEST_F(Layer, LifeCycle) {
  const bmp_rgba_object_t src = rgba_fill(2, 2, kRed);
  const layer_object_t l = layer();
  layer_raw_t out{};
  EXPECT_EQ(layer_render(l), 0);  // not initialised
  EXPECT_EQ(layer_was_rendered(l), 0);
  const layer_param_t p = plain(1, 1);
  ASSERT_EQ(layer_init(l, src, &p), 1);
  // An init alone gives no result: the raw data and the visibility can be read only after the
  // render.
  EXPECT_EQ(layer_get_raw_layer(l, &out), 0);
  EXPECT_EQ(layer_is_inside_button(l), 0);
  layer_visible_t visible{};
  EXPECT_EQ(layer_get_att_visible(l, &visible), 0);
  ASSERT_EQ(layer_render(l), 1);
  EXPECT_EQ(layer_was_rendered(l), 1);
  EXPECT_EQ(layer_get_att_visible(l, nullptr), 0);
  // A render uses up its init, so a second one is refused until the layer is given a new init.
  EXPECT_EQ(layer_render(l), 0);  // once per init
  ASSERT_EQ(layer_clear(l), 1);
  EXPECT_EQ(layer_is_initialized(l), 0);
  EXPECT_EQ(layer_was_rendered(l), 0);
  EXPECT_EQ(layer_get_shadow_count(l), -1);
  // The null handle and a live bitmap: both must be refused by class, and the bitmap must survive
  // the destroy call because the test still owns it.
  for (rootclass_object_t bad : {rootclass_object_t(0), src}) {
    EXPECT_EQ(layer_object_is(bad), 0);
    EXPECT_EQ(layer_clear(bad), 0);
    EXPECT_EQ(layer_render(bad), 0);
    EXPECT_EQ(layer_object_destroy(bad), 0);
  }
}

TEST_F(Layer, FillsAnXlayerWithItsOwnCodes) {
  const bmp_rgba_object_t src = rgba_fill(3, 2, kRed);
  const xlayer_object_t xl = own(xlayer_object_create(), xlayer_object_destroy);
  const layer_object_t l = layer();
  EXPECT_EQ(layer_fill_xlayer(l, xl), 0);  // not rendered
  struct codes {
    layer_combine_t combine;
    layer_visible_t visible;
    xlayer_combine_t x_combine;
    xlayer_visible_t x_visible;
  };
  // Each family numbers its codes in its own way, so the fill has to translate by meaning rather
  // than copy the number. A visibility outside the family, here 40, becomes none.
  for (const codes& c :
       {codes{layer_combine_t::add, layer_visible_t::none, xlayer_combine_t::add, xlayer_visible_t::none},
        codes{layer_combine_t::clip, layer_visible_t::selected, xlayer_combine_t::clip, xlayer_visible_t::selected},
        codes{layer_combine_t::cutout, layer_visible_t::not_selected, xlayer_combine_t::cutout,
              xlayer_visible_t::not_selected},
        codes{layer_combine_t::inter, layer_visible_t::always, xlayer_combine_t::inter, xlayer_visible_t::always},
        codes{layer_combine_t::add, layer_visible_t(40), xlayer_combine_t::add, xlayer_visible_t::none}}) {
    SCOPED_TRACE(int(c.combine));
    layer_param_t p = plain(5, 6);
    p.combine = c.combine;
    p.visible = c.visible;
    p.shadows = shadow_set({1, 1}, {0, 200, 0}, {0, 0}, 100);
    ASSERT_TRUE(render(l, src, p));
    ASSERT_EQ(layer_fill_xlayer(l, xl), 1);
    xlayer_raw_data_t x{};
    ASSERT_EQ(xlayer_get_raw_data(xl, &x), 1);
    EXPECT_EQ(x.combine, c.x_combine);
    EXPECT_EQ(x.visible, c.x_visible);
    EXPECT_EQ(x.x, 5);
    EXPECT_EQ(x.width, 3);
    EXPECT_NE(x.image, raw(l).image);  // a copy
    EXPECT_EQ(bmp_rgba_same_content(x.image, raw(l).image), 1);
    // The same xlayer is filled on every pass, so a count of 1 also shows that a fill replaces the
    // earlier shadows and does not add to them.
    ASSERT_EQ(xlayer_get_shadow_count(xl), 1);
    xlayer_shadow_data_t s{};
    ASSERT_EQ(xlayer_get_shadow_data(xl, 0, &s), 1);
    // The layer's 5 plus the offset of 1. The shadow has full opacity and no blur, so its image is
    // its plain colour at alpha 255 and each of the 3 x 2 pixels takes a hit.
    EXPECT_EQ(s.x, 6);
    EXPECT_EQ(at(s.image, 0, 0), (px{0, 200, 0, 255}));
    EXPECT_EQ(bits(s.mask), "###/###");
  }
}

TEST_F(Layer, AllocationFailuresLeaveTheirStates) {
  const std::vector<px> grid = graded_grid();
  const bmp_rgba_object_t src = rgba(6, 5, grid);
  layer_param_t every = every_effect(3, 3);
  every.blur_x = 2;
  every.sharpness = 2;
  // No step changes the pixels: the source itself becomes the result, and a
  // failure after that must give it back.
  layer_param_t unchanged = plain(3, 3);
  // The shadow set still gives this case something to allocate at init, although the picture
  // passes through unaltered.
  unchanged.shadows = every.shadows;
  for (const layer_param_t& p : {every, unchanged}) {
    SCOPED_TRACE(p.filters != 0 ? "every effect" : "no change");
    const layer_object_t l = layer();
    // The clear inside each try puts the layer back to empty, so the check after a failure sees
    // only what that init left behind.
    const int n_init = fx_allocation_sweep([&] { return layer_clear(l) == 1 ? layer_init(l, src, &p) : 0; },
                                           [&](int) { EXPECT_EQ(layer_is_initialized(l), 0); });
    // The sweep counts the successful try too, so more than 1 means that at least one allocation
    // really was made to fail.
    EXPECT_GT(n_init, 1);
    ASSERT_EQ(layer_is_initialized(l), 1);
    // Each retry renders from the same init, so a failed render must keep the source picture and
    // the effect sets intact. After the first success another render would be refused.
    const int n_render = fx_allocation_sweep([&] { return layer_render(l); },
                                             [&](int) {
                                               EXPECT_EQ(layer_is_initialized(l), 1);
                                               EXPECT_EQ(layer_was_rendered(l), 0);
                                             });
    EXPECT_GT(n_render, 1);
    // The fill makes the masks, which nothing asked for before it; a failed
    // fill leaves the xlayer cleared.
    const xlayer_object_t xl = own(xlayer_object_create(), xlayer_object_destroy);
    EXPECT_GT(fx_allocation_sweep([&] { return layer_fill_xlayer(l, xl); },
                                  [&](int) {
                                    xlayer_raw_data_t x{};
                                    EXPECT_EQ(xlayer_get_raw_data(xl, &x), 1);
                                    EXPECT_EQ(x.image, 0u);
                                    EXPECT_EQ(xlayer_get_shadow_count(xl), 0);
                                  }),
              1);
    // The same picture as a render without failures.
    const layer_object_t clean = layer();
    ASSERT_TRUE(render(clean, src, p));
    EXPECT_EQ(bmp_rgba_same_content(raw(l).image, raw(clean).image), 1);
    EXPECT_EQ(bits(raw(l).mask), bits(raw(clean).mask));
  }
  EXPECT_EQ(pixels(src), grid);  // the caller's bitmap is never touched
}

// An init again without a clear between replaces the first: once the layer
// goes, nothing of the first init's copies is kept.
TEST_F(Layer, AnInitAgainLetsTheFirstGo) {
  const bmp_rgba_object_t src = rgba_fill(2, 2, kRed);
  const layer_param_t every = every_effect(1, 1);
  // Measured once the bitmap and the sets exist. They live on past the last check, so any
  // difference comes from the layer.
  const uint64_t heap = testkit_heap_bytes();
  // Not handed to own, because the layer has to be gone before the heap is compared.
  const layer_object_t l = layer_object_create();
  ASSERT_EQ(layer_init(l, src, &every), 1);
  ASSERT_EQ(layer_init(l, src, &every), 1);
  ASSERT_EQ(layer_render(l), 1);
  // One shadow, not two: the second init replaced the set and did not append to it.
  EXPECT_EQ(layer_get_shadow_count(l), 1);
  EXPECT_EQ(layer_object_destroy(l), 1);
  EXPECT_EQ(testkit_heap_bytes(), heap);
}

// Each allocation of a creation failing in turn: no handle, neither 1 nor
// another object's, and nothing kept; the first creation that can allocate
// all it needs gives a layer.
TEST_F(Layer, AFailedCreationGivesNoHandleAndKeepsNothing) {
  const uint64_t heap = testkit_heap_bytes();
  // Kept outside the lambda so that the check after a failed try can look at the handle it gave.
  layer_object_t made = 0;
  const int tries = fx_allocation_sweep(
      [&] {
        made = layer_object_create();
        return layer_object_is(made);
      },
      [&](int) {
        EXPECT_EQ(made, 0u);
        EXPECT_EQ(testkit_heap_bytes(), heap);
      });
  // Four failing allocations and the try that succeeds make at least 5.
  EXPECT_GT(tries, 4);  // the record and its three bitmaps
  ASSERT_EQ(layer_object_is(made), 1);
  EXPECT_EQ(layer_object_destroy(made), 1);
  EXPECT_EQ(testkit_heap_bytes(), heap);
}

// A render drops the layer's copies of its effect sets. A set made after it
// takes a dropped copy's handle (the last freed goes first), and the layer's
// later clear, init or destroy leaves that other object's set alone.
TEST_F(Layer, ASetMadeAfterTheRenderIsNotTheLayers) {
  struct set_kind {
    const char* name;
    // A pointer to a member chooses which of the three set fields a kind fills, so one loop serves
    // them all through p.*k.slot.
    rootclass_object_t layer_param_t::*slot;
    rootclass_object_t (*make)();  // a set of one item
    int (*is)(rootclass_object_t);
    int32_t (*count)(rootclass_object_t);
    int (*destroy)(rootclass_object_t);
  };
  // Static, so the lambdas below can take the addresses of these values without a capture and
  // still convert to plain function pointers.
  static constexpr bmp_pos_t offset{1, 1};
  static constexpr bmp_color_t colour{0, 0, 0};
  static constexpr bmp_blur_amounts_t blur{0, 0};
  const set_kind kinds[] = {
      {"filters", &layer_param_t::filters,
       [] {
         const setfilter_object_t s = setfilter_object_create();
         setfilter_add_negative(s);
         return s;
       },
       setfilter_object_is, setfilter_get_count, setfilter_object_destroy},
      {"reliefs", &layer_param_t::reliefs,
       [] {
         const setrelief_object_t s = setrelief_object_create();
         setrelief_add_relief(s, &offset, &colour, &blur, 50);
         return s;
       },
       setrelief_object_is, setrelief_get_count, setrelief_object_destroy},
      {"shadows", &layer_param_t::shadows,
       [] {
         const setshadow_object_t s = setshadow_object_create();
         setshadow_add_shadow(s, &offset, &colour, &blur, 50);
         return s;
       },
       setshadow_object_is, setshadow_get_count, setshadow_object_destroy},
  };
  struct later_step {
    const char* name;
    int (*run)(layer_object_t, bmp_rgba_object_t);
  };
  // The three calls that release what a layer holds. Each must know that the render has already
  // dropped the set copies.
  const later_step steps[] = {
      {"clear", [](layer_object_t l, bmp_rgba_object_t) { return layer_clear(l); }},
      {"init", [](layer_object_t l, bmp_rgba_object_t src) {
         const layer_param_t p = plain(0, 0);
         return layer_init(l, src, &p);
       }},
      {"destroy", [](layer_object_t l, bmp_rgba_object_t) { return layer_object_destroy(l); }},
  };
  const bmp_rgba_object_t src = rgba_fill(2, 2, kRed);
  for (const set_kind& k : kinds) {
    // One original per kind serves all three steps, since each layer copies it at init.
    const rootclass_object_t given = own(k.make(), k.destroy);
    for (const later_step& step : steps) {
      SCOPED_TRACE(std::string(k.name) + ", " + step.name);
      const layer_object_t l = layer_object_create();
      layer_param_t p = plain(0, 0);
      p.*k.slot = given;
      ASSERT_TRUE(render(l, src, p));
      // Made straight after the render, while the freed handle is the next to be given out.
      // Creating anything in between could take that handle and leave the test with nothing to
      // catch.
      const rootclass_object_t other = k.make();
      EXPECT_EQ(step.run(l, src), 1);
      // A layer that still remembered its old copy would have destroyed this set through the
      // reused handle; the class, the count of 1 and the successful destroy show that it is
      // untouched.
      EXPECT_EQ(k.is(other), 1);
      EXPECT_EQ(k.count(other), 1);
      EXPECT_EQ(k.destroy(other), 1);
      // The answer is not checked, because after the destroy step the layer has already gone.
      layer_object_destroy(l);
    }
  }
}

// A caller done with its bitmap hands it to the layer instead of a copy: the
// layer renders from that object what a copy gives, the caller gets the
// layer's empty source object back, and a refused or failed init leaves the
// caller its bitmap as it was.
TEST_F(Layer, AHandedBitmapRendersAsACopyWithoutOne) {
  const std::vector<px> grid = graded_grid();
  const bmp_rgba_object_t src = rgba(6, 5, grid);
  const layer_param_t every = every_effect(3, 3);
  // A negative x is an ordinary place within the accepted range.
  layer_param_t unchanged = plain(-2, 4);
  unchanged.shadows = every.shadows;
  layer_param_t refused = plain(0, 0);
  refused.opacity = 101;
  for (const layer_param_t& p : {every, unchanged, plain(1, 1)}) {
    SCOPED_TRACE(p.filters != 0 ? "every effect" : p.shadows != 0 ? "shadow only" : "plain");
    // The reference goes through the copying init with the same parameters; everything the second
    // layer gives is compared with it.
    const layer_object_t copied = layer();
    ASSERT_TRUE(render(copied, src, p));
    const layer_object_t l = layer();
    bmp_rgba_object_t given = bmp_rgba_object_create();
    ASSERT_EQ(bmp_rgba_full_copy(given, src), 1);
    // Remembers the handle, since a successful init changes the caller's variable.
    const bmp_rgba_object_t handed = given;
    // A value out of range, missing parameters and a missing bitmap pointer: after all three the
    // variable must still name the same bitmap.
    EXPECT_EQ(layer_init_take(l, &given, &refused), 0);
    EXPECT_EQ(layer_init_take(l, &given, nullptr), 0);
    EXPECT_EQ(layer_init_take(l, nullptr, &p), 0);
    EXPECT_EQ(given, handed);
    // Failures on the way (the effect-set copies) keep the bitmap the caller's.
    const int tries = fx_allocation_sweep([&] { return layer_init_take(l, &given, &p); },
                                          [&](int) {
                                            EXPECT_EQ(given, handed);
                                            EXPECT_EQ(pixels(given), grid);
                                            EXPECT_EQ(layer_is_initialized(l), 0);
                                          });
    // Only the copies of effect sets allocate here. The plain case carries none and succeeds at
    // the first try, which also shows that no pixels were copied.
    EXPECT_EQ(tries > 1, p.shadows != 0);
    ASSERT_GT(tries, 0);
    // Handed to own only now: given names the object that came back from the layer, while the
    // original bitmap belongs to the layer.
    own(given, bmp_rgba_object_destroy);
    EXPECT_NE(given, handed);
    // What comes back is a live bitmap object without pixels, not a null handle.
    EXPECT_EQ(bmp_rgba_object_is(given), 1);
    EXPECT_EQ(bmp_rgba_is_initialized(given), 0);
    ASSERT_EQ(layer_render(l), 1);
    EXPECT_EQ(bmp_rgba_same_content(raw(l).image, raw(copied).image), 1);
    EXPECT_EQ(bits(raw(l).mask), bits(raw(copied).mask));
    EXPECT_EQ(raw(l).x, raw(copied).x);
    ASSERT_EQ(layer_get_shadow_count(l), layer_get_shadow_count(copied));
    // The layer owns the handed object: its clear and destroy release it.
    ASSERT_EQ(layer_clear(l), 1);
  }
}

}  // namespace

// The hit masks are made at their first use: read without them, a layer
// gives the same placed result with no mask; asked for after, they hold the
// reactive pixels, and a layer rendered again makes its new picture's.
TEST_F(Layer, MasksAreMadeAtTheirFirstUse) {
  const layer_object_t l = layer();
  const bmp_rgba_object_t src = rgba(3, 2, {{9, 9, 9, 255}, {9, 9, 9, 0}, {9, 9, 9, 200},
                                            {9, 9, 9, 100}, {9, 9, 9, 255}, {9, 9, 9, 128}});
  layer_param_t p = plain(4, 1);
  p.shadows = shadow_set({1, 0}, {0, 200, 0}, {0, 0}, 100);
  // The second pass renders the same layer again at another reactivity, so a mask kept from the
  // first pass would show as wrong.
  for (const uint8_t reactivity : {127, 200}) {
    SCOPED_TRACE(int(reactivity));
    p.reactivity = reactivity;
    ASSERT_TRUE(render(l, src, p));
    layer_raw_t bare{};
    layer_shadow_t bare_shadow{};
    // These reads must come before raw and layer_get_shadow, which make the masks; after them the
    // mask fields could not show that nothing had been made yet.
    ASSERT_EQ(layer_get_raw_layer_without_mask(l, &bare), 1);
    ASSERT_EQ(layer_get_shadow_without_mask(l, 0, &bare_shadow), 1);
    EXPECT_EQ(bare.mask, 0u);
    EXPECT_EQ(bare_shadow.mask, 0u);
    const layer_raw_t full = raw(l);
    EXPECT_EQ(full.x, bare.x);
    EXPECT_EQ(full.width, bare.width);
    // The same image handle: asking for the mask adds to the rendered result and does not make the
    // picture again.
    EXPECT_EQ(full.image, bare.image);
    // The alphas are 255, 0, 200 in the first row and 100, 255, 128 in the second. Above 127 lie
    // 255, 200, 255 and 128; above 200 only the two 255s, since 200 itself does not count.
    EXPECT_EQ(bits(full.mask), reactivity == 127 ? "#.#/.##" : "#../.#.");
    layer_shadow_t s{};
    ASSERT_EQ(layer_get_shadow(l, 0, &s), 1);
    // Without blur and at full opacity the shadow's coverage equals the layer's alpha, so its mask
    // has the same pattern.
    EXPECT_EQ(bits(s.mask), reactivity == 127 ? "#.#/.##" : "#../.#.");
    EXPECT_EQ(bare_shadow.coverage, s.coverage);
  }
}
