// Shadow sets: the limits of adding and the masks they hand back.
#include "../effectset/effect_set_testing.h"
#include "setshadow/setshadow.h"

namespace {

// Checks shadows, which are not painted into the source: render takes the index of one shadow and
// hands back an alpha mask with that shadow's colour, offset and blur extents. The mask comes from
// the source's alpha, blurred and scaled by the opacity. Blurring enlarges it, and the extents
// tell the caller by how much on each side. Tests preset the outputs to recognisable values, so
// that a write on a refused or failed call shows up.
class Setshadow : public EffectsFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{FX_BITMAP_UNITS, TESTKIT_UNIT(setshadow)});
  }
  setshadow_object_t set() { return own(setshadow_object_create(), setshadow_object_destroy); }
  // The result of add is tested with EXPECT because a fatal assertion cannot be used in a function
  // that returns a value.
  setshadow_object_t set_with(bmp_pos_t offset, bmp_color_t colour, bmp_blur_amounts_t blur, uint32_t opacity) {
    const setshadow_object_t s = set();
    EXPECT_EQ(setshadow_add_shadow(s, &offset, &colour, &blur, opacity), 1);
    return s;
  }
  bmp_a_object_t mask() { return own(bmp_a_object_create(), bmp_a_object_destroy); }
};

const bmp_color_t grey{60, 60, 60};

}  // namespace

TEST_F(Setshadow, AddingChecksEveryLimit) {
  const fx_effect_set kind{setshadow_add_shadow, setshadow_get_count, setshadow_full_copy, setshadow_clear, 32};
  fx_check_effect_set_adding(kind, [&] { return set(); }, {3, 4}, grey, {32, 32});
}

// Opacity 50 halves each alpha and truncates: 255 gives 127 and 7 gives 3. The source colour plays
// no part. Without blur the mask keeps the source's size and the extents are not written at all.
TEST_F(Setshadow, UnblurredMaskIsTheScaledAlphaAndLeavesTheExtents) {
  const setshadow_object_t s = set_with({-3, 7}, grey, {0, 0}, 50);
  const bmp_rgba_object_t image = rgba(4, 1, {{9, 9, 9, 0}, {9, 9, 9, 100}, {9, 9, 9, 255}, {9, 9, 9, 7}});
  const bmp_a_object_t m = mask();
  bmp_color_t colour{};
  bmp_pos_t offset{};
  // Preset to -9 and not 0, because a write of 0 would otherwise look the same as no write.
  int32_t ex = -9, ey = -9;
  ASSERT_EQ(setshadow_render(s, image, 0, m, &colour, &offset, &ex, &ey), 1);
  EXPECT_EQ(alpha_values(m), (std::vector<uint8_t>{0, 50, 127, 3}));
  EXPECT_EQ(colour.red, 60);
  EXPECT_EQ(offset.x, -3);
  EXPECT_EQ(offset.y, 7);
  EXPECT_EQ(ex, -9);
  EXPECT_EQ(ey, -9);
  // Outputs are optional.
  EXPECT_EQ(setshadow_render(s, image, 0, m, nullptr, nullptr, nullptr, nullptr), 1);
}

// A horizontal blur of 4 widens the mask by 11 pixels on each side, so 5 becomes 27. With no
// vertical blur the height stays 3 and that extent is written as 0, unlike the unblurred case,
// which leaves both alone.
TEST_F(Setshadow, BlurredMaskGrowsByTheExtents) {
  const bmp_rgba_object_t image = rgba_fill(5, 3, {200, 0, 0, 255});
  const setshadow_object_t s = set_with({2, 2}, grey, {4, 0}, 100);
  const bmp_a_object_t m = mask();
  int32_t ex = 0, ey = 0;
  ASSERT_EQ(setshadow_render(s, image, 0, m, nullptr, nullptr, &ex, &ey), 1);
  EXPECT_EQ(ex, 11);
  EXPECT_EQ(ey, 0);
  EXPECT_EQ(dim_of(m).width, 5 + 22);
  EXPECT_EQ(dim_of(m).height, 3);
  // The mask is the alpha of the enlarged alpha-only blur.
  const bmp_rgba_object_t blurred = own(bmp_rgba_object_create(), bmp_rgba_object_destroy);
  const bmp_blur_amounts_t amounts{4, 0};
  // Opacity is 100, so the mask must equal the alpha of this blur without further scaling.
  ASSERT_EQ(bmp_rgba_box_blur(blurred, image, &amounts, 1, 0, nullptr, nullptr), 1);
  std::vector<uint8_t> want;
  for (const px& p : pixels(blurred)) want.push_back(p.a);
  EXPECT_EQ(alpha_values(m), want);
}

// Each row spoils one argument and leaves the others valid, so the refusal can be put down to that
// argument. The set holds one shadow, so index 0 is the only valid one.
TEST_F(Setshadow, RefusalsWriteNothing) {
  const bmp_rgba_object_t image = rgba_fill(2, 2, {1, 1, 1, 255});
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create(), bmp_rgba_object_destroy);
  const setshadow_object_t s = set_with({1, 1}, grey, {1, 1}, 100);
  // A filled mask of one pixel, so that a resize or an overwrite by a refused call would both
  // show.
  const bmp_a_object_t m = alpha(1, 1, {42});
  struct Case {
    const char* name;
    setshadow_object_t set;
    bmp_rgba_object_t source;
    int32_t index;
    bmp_a_object_t mask;
  } cases[] = {
      {"index at the count", s, image, 1, m},   {"negative index", s, image, -1, m},
      {"bad set", 0, image, 0, m},              {"uninitialised source", s, empty, 0, m},
      {"bad source", s, 0, 0, m},               {"mask is not an alpha bitmap", s, image, 0, image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bmp_color_t colour{7, 7, 7};
    int32_t ex = -1, ey = -1;
    EXPECT_EQ(setshadow_render(c.set, c.source, c.index, c.mask, &colour, nullptr, &ex, &ey), 0);
    EXPECT_EQ(alpha_values(m), std::vector<uint8_t>{42});
    EXPECT_EQ(colour.red, 7);
    EXPECT_EQ(ex, -1);
    EXPECT_EQ(ey, -1);
  }
}

// While allocations fail, the extent must not be written. The mask may keep its old pixel or end
// up uninitialised, but must never hold new content. The attempt that succeeds must match the mask
// rendered beforehand.
TEST_F(Setshadow, FailedAllocationHandsOutNoPartialMask) {
  const bmp_rgba_object_t image = rgba(3, 1, {{0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 90}});
  const setshadow_object_t s = set_with({0, 0}, grey, {2, 1}, 70);
  const bmp_a_object_t want = mask();
  ASSERT_EQ(setshadow_render(s, image, 0, want, nullptr, nullptr, nullptr, nullptr), 1);
  const bmp_a_object_t m = alpha(1, 1, {42});
  int32_t ex = -1;
  const int n = fx_allocation_sweep([&] { return setshadow_render(s, image, 0, m, nullptr, nullptr, &ex, nullptr); },
                                    [&](uint32_t k) {
                                      ASSERT_EQ(ex, -1) << k;
                                      // As it was, or emptied by its own failed allocation.
                                      if (bmp_a_is_initialized(m)) {
                                        ASSERT_EQ(alpha_values(m), std::vector<uint8_t>{42}) << k;
                                      }
                                    });
  EXPECT_GT(n, 1);
  EXPECT_EQ(alpha_values(m), alpha_values(want));
  // Written only by the successful render: a horizontal blur of 2 extends the mask by 5 on each
  // side.
  EXPECT_EQ(ex, 5);
}
