// Filter sets: the parameter limits of every add function, the full set, and
// the per-pixel rules at their worked values and limits.
#include <functional>
#include <set>

#include "../paintfixture/paint_fixture.h"
#include "setfilter/setfilter.h"

namespace {

// Checks colour filters through their C interface: a set is created, filters are added, and the
// set is rendered onto a bitmap that changes in place. The tests split into what the add functions
// accept, how a set behaves as a container, and what each filter does to single pixels. Pixel
// tests go through filtered, which runs a callback on a new set, renders it over a one-row bitmap
// and returns the pixels in input order. Filters apply in the order they were added, and rounding
// and clamping happen after each one, so expected values depend on both.
class Setfilter : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{FX_BITMAP_UNITS, TESTKIT_UNIT(setfilter)});
  }
  setfilter_object_t set() { return own(setfilter_object_create(), setfilter_object_destroy); }

  // The pixels after rendering a set built by `build`.
  std::vector<px> filtered(const std::function<void(setfilter_object_t)>& build, const std::vector<px>& in) {
    const setfilter_object_t s = set();
    build(s);
    // One pixel per column and a height of 1, so element k of the result belongs to element k of
    // the input.
    const bmp_rgba_object_t b = rgba(static_cast<int32_t>(in.size()), 1, in);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function that
    // returns void.
    EXPECT_EQ(setfilter_render(s, b), 1);
    return pixels(b);
  }
};

// As a chroma key this has hue 0, so its tolerance range runs across the 360 to 0 seam.
const bmp_color_t red{255, 0, 0};
// Equal channels make its luma 100 and leave it without a hue. The luma key rows and the grey
// chroma key test depend on both.
const bmp_color_t grey{100, 100, 100};

// Builds a grey pixel, opaque unless an alpha is given. g(0, 0) is all zero in colour and alpha,
// which is what the key filters write for a cleared pixel.
px g(uint8_t v, uint8_t a = 255) { return px{v, v, v, a}; }

}  // namespace

// Limits are inclusive: 100 is accepted and 101 refused, and hue does the same at 180 and 181.
// Amounts below zero differ by filter: light, contrast, saturation, hue and addcolor take them as
// real settings, solarize and mixcolor report success but store nothing, and lumakey refuses them.
// A null colour is refused even when the amount is in range.
TEST_F(Setfilter, AddFunctionsCheckTheirParameters) {
  using add = std::function<int(setfilter_object_t)>;
  // The return value and the resulting count are kept apart because success does not imply a
  // stored filter: solarize -1 returns 1 and leaves the count at 0.
  struct Case {
    const char* name;
    add call;
    int result;
    int32_t added;
  } cases[] = {
      {"light 100", [](auto s) { return setfilter_add_light(s, 100); }, 1, 1},
      {"light -100", [](auto s) { return setfilter_add_light(s, -100); }, 1, 1},
      {"light 101", [](auto s) { return setfilter_add_light(s, 101); }, 0, 0},
      {"light -101", [](auto s) { return setfilter_add_light(s, -101); }, 0, 0},
      {"contrast 101", [](auto s) { return setfilter_add_contrast(s, 101); }, 0, 0},
      {"contrast -100", [](auto s) { return setfilter_add_contrast(s, -100); }, 1, 1},
      {"saturation -101", [](auto s) { return setfilter_add_saturation(s, -101); }, 0, 0},
      {"saturation 100", [](auto s) { return setfilter_add_saturation(s, 100); }, 1, 1},
      {"hue 180", [](auto s) { return setfilter_add_hue(s, 180); }, 1, 1},
      {"hue -180", [](auto s) { return setfilter_add_hue(s, -180); }, 1, 1},
      {"hue 181", [](auto s) { return setfilter_add_hue(s, 181); }, 0, 0},
      {"hue -181", [](auto s) { return setfilter_add_hue(s, -181); }, 0, 0},
      {"solarize 100", [](auto s) { return setfilter_add_solarize(s, 100); }, 1, 1},
      {"solarize 101", [](auto s) { return setfilter_add_solarize(s, 101); }, 0, 0},
      {"solarize -1 is accepted and adds nothing", [](auto s) { return setfilter_add_solarize(s, -1); }, 1, 0},
      {"addcolor -100", [](auto s) { return setfilter_add_addcolor(s, -100, &red); }, 1, 1},
      {"addcolor 101", [](auto s) { return setfilter_add_addcolor(s, 101, &red); }, 0, 0},
      {"addcolor without colour", [](auto s) { return setfilter_add_addcolor(s, 10, nullptr); }, 0, 0},
      {"mixcolor 100", [](auto s) { return setfilter_add_mixcolor(s, 100, &red); }, 1, 1},
      {"mixcolor 101", [](auto s) { return setfilter_add_mixcolor(s, 101, &red); }, 0, 0},
      {"mixcolor -5 is accepted and adds nothing", [](auto s) { return setfilter_add_mixcolor(s, -5, &red); }, 1,
       0},
      {"mixcolor without colour", [](auto s) { return setfilter_add_mixcolor(s, 5, nullptr); }, 0, 0},
      {"negative", [](auto s) { return setfilter_add_negative(s); }, 1, 1},
      {"lumakey 0", [](auto s) { return setfilter_add_lumakey(s, 0, &grey); }, 1, 1},
      {"lumakey 101", [](auto s) { return setfilter_add_lumakey(s, 101, &grey); }, 0, 0},
      {"lumakey -1", [](auto s) { return setfilter_add_lumakey(s, -1, &grey); }, 0, 0},
      {"lumakey without colour", [](auto s) { return setfilter_add_lumakey(s, 5, nullptr); }, 0, 0},
      {"chromakey 100", [](auto s) { return setfilter_add_chromakey(s, 100, &red); }, 1, 1},
      {"chromakey 101", [](auto s) { return setfilter_add_chromakey(s, 101, &red); }, 0, 0},
      {"chromakey without colour", [](auto s) { return setfilter_add_chromakey(s, 5, nullptr); }, 0, 0},
      {"lumatoalpha", [](auto s) { return setfilter_add_lumatoalpha(s); }, 1, 1},
      {"alphatoluma", [](auto s) { return setfilter_add_alphatoluma(s); }, 1, 1},
      {"bad handle", [](auto) { return setfilter_add_negative(0x7777u); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for each row, so the count afterwards is exactly what that row's call added. The
    // bad handle row ignores this set, which must stay at 0.
    const setfilter_object_t s = set();
    EXPECT_EQ(c.call(s), c.result);
    EXPECT_EQ(setfilter_get_count(s), c.added);
  }
}

// A full set refuses a real filter but still accepts a call that would store nothing. Rendering
// then shows that the refused filter left no trace.
TEST_F(Setfilter, ThirtyThirdFilterIsRefusedAndTheSetKeepsItsThirtyTwo) {
  const setfilter_object_t s = set();
  for (int i = 0; i < 32; ++i) ASSERT_EQ(setfilter_add_light(s, 1), 1) << i;
  EXPECT_EQ(setfilter_add_negative(s), 0);
  EXPECT_EQ(setfilter_add_solarize(s, -1), 1);  // still adds nothing
  EXPECT_EQ(setfilter_get_count(s), 32);
  // 32 lights of level 1 (+2 each) and no negative.
  const bmp_rgba_object_t b = rgba(1, 1, {g(0)});
  ASSERT_EQ(setfilter_render(s, b), 1);
  // Each light of level 1 adds trunc(2.55) = 2, so 32 of them give 64. Adding up the fractions
  // first would give 81, and a stored negative would turn 64 into 191.
  EXPECT_EQ(pixels(b)[0], g(64));
}

TEST_F(Setfilter, CopyClearAndHandles) {
  const setfilter_object_t a = set();
  const setfilter_object_t b = set();
  ASSERT_EQ(setfilter_add_negative(a), 1);
  ASSERT_EQ(setfilter_add_light(a, 10), 1);
  EXPECT_EQ(setfilter_full_copy(b, a), 1);
  EXPECT_EQ(setfilter_get_count(b), 2);
  // A copy from a bad handle must fail without emptying the destination, so the count is read
  // again and must still be 2.
  EXPECT_EQ(setfilter_full_copy(b, 0), 0);
  EXPECT_EQ(setfilter_get_count(b), 2);
  // A set renders onto many bitmaps and is not changed by it.
  const bmp_rgba_object_t x = rgba(1, 1, {g(0)});
  const bmp_rgba_object_t y = rgba(1, 1, {g(0)});
  ASSERT_EQ(setfilter_render(b, x), 1);
  ASSERT_EQ(setfilter_render(b, y), 1);
  EXPECT_EQ(pixels(x), pixels(y));
  // Black becomes 255 and the light then clamps at 255. In the other order it would be 0 + 25 = 25
  // and then 230, so this also shows that the copy kept the order.
  EXPECT_EQ(pixels(x)[0], g(255));  // negative first, then light
  EXPECT_EQ(setfilter_clear(b), 1);
  EXPECT_EQ(setfilter_get_count(b), 0);
  EXPECT_EQ(setfilter_clear(0), 0);
  // A bad handle gives -1, which keeps it distinct from an empty set's 0.
  EXPECT_EQ(setfilter_get_count(0), -1);
  EXPECT_EQ(setfilter_render(0, x), 0);
  EXPECT_EQ(setfilter_render(a, 0), 0);
  // A set's handle is no bitmap handle, so passing the set as its own target must be refused.
  EXPECT_EQ(setfilter_render(a, a), 0);
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create(), bmp_rgba_object_destroy);
  // Rendering a filled set onto a bitmap without pixels succeeds and must not initialise it.
  EXPECT_EQ(setfilter_render(a, empty), 1);
  EXPECT_EQ(bmp_rgba_is_initialized(empty), 0);
}

// Each row gives input pixels and the exact output. Scaled amounts are truncated and results
// clamped: light 10 adds 25, so 10, 200, 250 become 35, 225, 255, and addcolor -50 takes 50, 100
// and 127 from 100, leaving 50, 0, 0. Transparency matters too: light leaves pixels of alpha 0
// alone, and so does mixcolor 50, while mixcolor 100 recolours them but keeps their alpha. For
// lumatoalpha, opaque red gets alpha 77, white keeps its alpha of 100, and black is cleared
// entirely.
TEST_F(Setfilter, PixelRulesAtTheirWorkedValues) {
  using build = std::function<void(setfilter_object_t)>;
  struct Case {
    const char* name;
    build add;
    std::vector<px> in, expected;
  } cases[] = {
      {"light 100 saturates", [](auto s) { setfilter_add_light(s, 100); }, {{10, 200, 250, 255}}, {g(255)}},
      {"light -100 blackens", [](auto s) { setfilter_add_light(s, -100); }, {{10, 200, 250, 255}}, {g(0)}},
      {"light 10 adds trunc(25.5)", [](auto s) { setfilter_add_light(s, 10); }, {{10, 200, 250, 9}},
       {{35, 225, 255, 9}}},
      {"light skips transparent pixels", [](auto s) { setfilter_add_light(s, 100); }, {{10, 20, 30, 0}},
       {{10, 20, 30, 0}}},
      {"contrast 100 splits at 128", [](auto s) { setfilter_add_contrast(s, 100); },
       {g(129), g(127), g(128), g(0), g(255)}, {g(255), g(0), g(128), g(0), g(255)}},
      {"contrast -100 flattens to 128", [](auto s) { setfilter_add_contrast(s, -100); }, {g(0), g(255), g(77)},
       {g(128), g(128), g(128)}},
      {"saturation -100 gives the luma grey", [](auto s) { setfilter_add_saturation(s, -100); },
       {{200, 100, 50, 255}}, {g(124)}},
      {"saturation 100 on a grey keeps it", [](auto s) { setfilter_add_saturation(s, 100); }, {g(90)}, {g(90)}},
      {"hue 120 turns red to green", [](auto s) { setfilter_add_hue(s, 120); }, {{255, 0, 0, 255}},
       {{0, 255, 0, 255}}},
      {"hue 180 turns red to cyan", [](auto s) { setfilter_add_hue(s, 180); }, {{255, 0, 0, 255}},
       {{0, 255, 255, 255}}},
      {"hue -180 is hue 180", [](auto s) { setfilter_add_hue(s, -180); }, {{255, 0, 0, 255}},
       {{0, 255, 255, 255}}},
      {"hue 0 changes nothing", [](auto s) { setfilter_add_hue(s, 0); }, {{200, 100, 50, 255}},
       {{200, 100, 50, 255}}},
      {"hue leaves greys and black", [](auto s) { setfilter_add_hue(s, 90); }, {g(77), g(0)}, {g(77), g(0)}},
      {"solarize 100 is a threshold at 128", [](auto s) { setfilter_add_solarize(s, 100); },
       {g(127), g(128), g(0), g(255)}, {g(0), g(255), g(0), g(255)}},
      {"solarize 4 changes nothing", [](auto s) { setfilter_add_solarize(s, 4); }, {g(127), g(3)},
       {g(127), g(3)}},
      {"addcolor -50 subtracts half the colour", [](auto s) {
         const bmp_color_t c{100, 200, 255};
         setfilter_add_addcolor(s, -50, &c);
       },
       {g(100)}, {{50, 0, 0, 255}}},
      {"mixcolor 100 colours transparent pixels too", [](auto s) { setfilter_add_mixcolor(s, 100, &red); },
       {{1, 2, 3, 0}, {4, 5, 6, 255}}, {{255, 0, 0, 0}, {255, 0, 0, 255}}},
      {"mixcolor 50 mixes with k = 127", [](auto s) { setfilter_add_mixcolor(s, 50, &red); },
       {g(0), g(100), g(0, 0)}, {{127, 0, 0, 255}, {177, 50, 50, 255}, g(0, 0)}},
      {"negative", [](auto s) { setfilter_add_negative(s); }, {{0, 100, 255, 7}}, {{255, 155, 0, 7}}},
      {"lumakey 0 clears exactly the key's luma", [](auto s) { setfilter_add_lumakey(s, 0, &grey); },
       {g(100), g(101), g(99)}, {g(0, 0), g(101), g(99)}},
      {"lumakey 100 clears everything", [](auto s) { setfilter_add_lumakey(s, 100, &grey); },
       {g(0), g(255), {255, 0, 0, 3}}, {g(0, 0), g(0, 0), g(0, 0)}},
      {"lumatoalpha makes black transparent", [](auto s) { setfilter_add_lumatoalpha(s); },
       {g(0), g(255, 100), {255, 0, 0, 255}}, {g(0, 0), g(255, 100), {255, 0, 0, 77}}},
      {"alphatoluma", [](auto s) { setfilter_add_alphatoluma(s); }, {{255, 0, 0, 128}, {9, 9, 9, 0}},
       {g(128, 128), g(0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.add, c.in), c.expected);
  }
}

// Feeds in all 256 greys and collects the distinct outputs. Ten steps of 25.5 give eleven levels,
// so a set comparison catches both a missing level and an extra one.
TEST_F(Setfilter, SolarizeFiftyUsesElevenLevels) {
  std::vector<px> all;
  for (int v = 0; v < 256; ++v) all.push_back(g(uint8_t(v)));
  const std::vector<px> out = filtered([](auto s) { setfilter_add_solarize(s, 50); }, all);
  // These are the multiples of 25.5 with halves rounded up: 25.5 gives 26 and 76.5 gives 77.
  // Rounding halves to even would give 76 and 178 in place of 77 and 179.
  const std::set<int> levels{0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
  std::set<int> seen;
  for (const px& p : out) seen.insert(p.r);
  EXPECT_EQ(seen, levels);
  // Halves round away from zero: 13 / 25.5 is just above a half, 12 / 25.5 below.
  EXPECT_EQ(out[12].r, 0);
  EXPECT_EQ(out[13].r, 26);
}

// A key without a hue cannot select by hue, so the chroma key must match the luma key pixel for
// pixel, at both ends of the tolerance range and in between.
TEST_F(Setfilter, ChromakeyWithAGreyKeyIsLumakey) {
  std::vector<px> all;
  // Red rises while green falls, so the pixels are mostly coloured: v = 99 gives (99, 156, 49).
  // Alpha 200 would reveal a difference in how the two filters treat partly transparent pixels.
  for (int v = 0; v < 256; v += 3) all.push_back({uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), 200});
  for (int t : {0, 10, 37, 100}) {
    SCOPED_TRACE(t);
    const auto chroma = filtered([t](auto s) { setfilter_add_chromakey(s, t, &grey); }, all);
    const auto luma = filtered([t](auto s) { setfilter_add_lumakey(s, t, &grey); }, all);
    EXPECT_EQ(chroma, luma);
  }
}

// Tolerance 10 here clears hues within 18 degrees of red, so 342 to 359 and 0 to 18, provided
// saturation and value are at least 230. On the green side x = 80 has hue 18 and is cleared, while
// x = 81 has hue 19 and stays. The blue side mirrors this with 342 and 341.
TEST_F(Setfilter, ChromakeyOnRedClearsTheWrappedHueRange) {
  // Full-value, full-saturation pixels of every hue: (255, x, 0) has hue
  // trunc(60x / 255), (255, 0, x) hue trunc(-60x / 255), plus 360 when negative.
  std::vector<px> in;
  std::vector<int> hues;
  for (int x = 0; x <= 255; ++x) {
    in.push_back({255, uint8_t(x), 0, 255});
    hues.push_back(60 * x / 255);
    in.push_back({255, 0, uint8_t(x), 255});
    // Integer division truncates toward zero, so x = 4 gives -240 / 255 = 0 and stays at hue 0. x
    // = 5 gives -1, which wraps to 359.
    const int h = (-60 * x) / 255;
    hues.push_back(h < 0 ? h + 360 : h);
  }
  // Value and saturation just below the range keep a red pixel.
  in.push_back({229, 0, 0, 255});
  // A hue of -1 marks a pixel that must survive whatever its real hue is. These two are red, but
  // one falls short in value and the other in saturation.
  hues.push_back(-1);
  in.push_back({255, 26, 26, 255});  // saturation 229
  hues.push_back(-1);
  in.push_back({255, 25, 25, 255});  // saturation 230
  hues.push_back(0);
  const auto out = filtered([](auto s) { setfilter_add_chromakey(s, 10, &red); }, in);
  ASSERT_EQ(out.size(), in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    // The accepted range crosses 0, so its two ends are joined with "or"; "and" would match no
    // hue.
    const bool cleared = hues[k] >= 0 && (hues[k] >= 342 || hues[k] <= 18);
    // No input pixel is all zero, so an output of g(0, 0) can only come from clearing.
    EXPECT_EQ(out[k] == g(0, 0), cleared) << in[k] << " hue " << hues[k];
    if (!cleared) {
      EXPECT_EQ(out[k], in[k]);
    }
  }
}
