#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../vuidialog/vuidialog_test.h"
#include "../vuipictureset/picture_hold_testing.h"
#include "blist/blist.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "vuipastille/vuipastille.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// The side of the picture on display, 0 when there is none.
int32_t side_of(vuipastille_object_t state) {
  bmp_dim_t size{};
  uint32_t count = 0;
  uint8_t *r, *g, *b, *a;
  if (bmp_rgba_get_data(vuipastille_get_image(state), &size, &count, &r, &g, &b, &a) != 1) return 0;
  EXPECT_EQ(size.width, size.height);
  return size.width;
}

class VuipastilleTest : public vuidialog_test<vuidialog_destroy<vuipastille_object_is, vuipastille_object_destroy>,
                                              vuipastille_object_create, vuipastille_init> {
 protected:
  VuipastilleTest() : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_PICTURE_LABEL_UNITS, TESTKIT_UNIT(vuipastille)}) {}

  struct step_result {
    uint32_t phase;
    int32_t changed;
    bool operator==(const step_result&) const = default;
  };
  step_result step(uint32_t elapsed, int32_t finish = 0, int32_t scale = 1000) {
    int32_t changed = -1;
    EXPECT_EQ(vuipastille_update_image(state_, scale, elapsed, finish, &changed), 1);
    return {vuipastille_get_phase(state_), changed};
  }
};

TEST_F(VuipastilleTest, InitReadsTheMenuAndDrawsTheSmallestRestingFrame) {
  EXPECT_EQ(vuipastille_get_technical_state(state_), vuipastille_state_closed);
  EXPECT_EQ(vuipastille_get_pos_mode(state_), vuipastille_pos_unset);
  EXPECT_EQ(vuipastille_get_screen_id(state_), -1);
  EXPECT_EQ(vuipastille_get_virtual_desktop_id(state_), -1);
  EXPECT_EQ(side_of(state_), 32);
  EXPECT_EQ(vuipastille_is_update_image_in_motion(state_), 0);
  const char* texts[] = {"Open a Zivaron site...", "Recently visited...", "Favorites...", "Show all", "Hide all",
                         "Close all", "Settings...", "About Zivaron Player...", "Exit"};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(vuidialog_text(vuipastille_get_label(state_, 100 + i)), texts[i]) << i;
  EXPECT_EQ(vuipastille_get_label(state_, 99), 0u);
  EXPECT_EQ(vuipastille_get_label(state_, 109), 0u);

  // The class holds one object.
  EXPECT_EQ(vuipastille_object_create(), 0u);

  // A refused init changes nothing; a cleared state answers its defaults.
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  EXPECT_EQ(vuipastille_init(state_, unloaded), 0);
  EXPECT_EQ(vuipastille_init(labels_, labels_), 0);
  EXPECT_EQ(vuidialog_text(vuipastille_get_label(state_, 108)), "Exit");
  ASSERT_EQ(vuipastille_clear(state_), 1);
  EXPECT_EQ(vuipastille_get_technical_state(state_), vuipastille_state_uninitialised);
  EXPECT_EQ(vuipastille_get_image(state_), 0u);
  int32_t changed = 0;
  EXPECT_EQ(vuipastille_update_image(state_, 1000, 10, 0, &changed), 0);
  EXPECT_EQ(vuipastille_update_language(state_), 0);
  EXPECT_EQ(vuipastille_set_technical_state(state_, 3), 0);
}

TEST_F(VuipastilleTest, SettersRefuseValuesOutsideTheirRanges) {
  struct row {
    const char* name;
    int (*set)(vuipastille_object_t, int32_t);
    int32_t (*get)(vuipastille_object_t);
    std::vector<int32_t> refused;
    int32_t accepted;
  };
  const row rows[] = {
      {"technical state", vuipastille_set_technical_state, vuipastille_get_technical_state, {1, 5, -1}, 3},
      {"position mode", vuipastille_set_pos_mode, vuipastille_get_pos_mode, {300, 304, 0}, 303},
      {"screen", vuipastille_set_screen_id, vuipastille_get_screen_id, {-1, -5}, 2},
      {"desktop", vuipastille_set_virtual_desktop_id, vuipastille_get_virtual_desktop_id, {-1}, 0},
      {"visibility", vuipastille_set_visibility, vuipastille_is_visible, {2, -1}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const int32_t before = r.get(state_);
    for (int32_t v : r.refused) {
      EXPECT_EQ(r.set(state_, v), 0) << v;
      EXPECT_EQ(r.get(state_), before);
    }
    EXPECT_EQ(r.set(state_, r.accepted), 1);
    EXPECT_EQ(r.get(state_), r.accepted);
  }
  int32_t x = 0, y = 0;
  EXPECT_EQ(vuipastille_set_pos(state_, -40, 7), 1);
  EXPECT_EQ(vuipastille_get_pos(state_, &x, nullptr), 0);
  EXPECT_EQ(vuipastille_get_pos(state_, &x, &y), 1);
  EXPECT_EQ(x, -40);
  EXPECT_EQ(y, 7);
  // Clearing forgets it all.
  EXPECT_EQ(vuipastille_clear(state_), 1);
  EXPECT_EQ(vuipastille_get_pos_mode(state_), vuipastille_pos_unset);
  EXPECT_EQ(vuipastille_get_screen_id(state_), -1);
  EXPECT_EQ(vuipastille_get_label(state_, 100), 0u);
}

TEST_F(VuipastilleTest, StepTable) {
  // From rest, 100 ms is 115.2 units: frame 1. 10 ms more (11.52 units and
  // the 0.2 carried) stays on frame 1.
  EXPECT_EQ(step(100), (step_result{115, 1}));
  EXPECT_EQ(side_of(state_), 64);
  EXPECT_EQ(step(10), (step_result{126, 0}));
  EXPECT_EQ(vuipastille_is_update_image_in_motion(state_), 1);
  // Past the cycle's end the phase goes round (126.72 + 691.2 = 817.92 -> 49, frame 0).
  EXPECT_EQ(step(600), (step_result{49, 1}));
  // A step that stays on the frame on display draws nothing, frame 0 included.
  EXPECT_EQ(step(5), (step_result{55, 0}));
  // A pause of any length counts as one second (1152 units): no overflow.
  EXPECT_EQ(step(4000000000u), (step_result{(55 + 1152 - 768) % 768, 1}));
  EXPECT_EQ(step(1000), (step_result{(439 + 1152 - 768) % 768, 1}));
}

// Steps as short as back-to-back turns add up to the time that passed, and
// each frame is drawn once, in the cycle's order.
TEST_F(VuipastilleTest, ShortStepsFollowTheTimeThatPassedAndDrawEachFrameOnce) {
  struct row {
    const char* name;
    uint32_t elapsed;
    int steps;
    int32_t finish;
    uint32_t phase;
    std::vector<uint32_t> frames;
  };
  const row rows[] = {
      {"1 ms steps for a second", 1, 1000, 0, 384, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6}},
      {"3 ms steps for 300 ms", 3, 100, 0, 345, {1, 2, 3, 4, 5}},
      {"0 ms steps", 0, 50, 0, 0, {}},
      {"finishing in 7 ms steps", 7, 96, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(vuipastille_init(state_, labels_), 1);
    ASSERT_EQ(step(0).changed, 1);  // the picture at the row's scale
    std::vector<uint32_t> frames;
    for (int i = 0; i < r.steps; ++i) {
      const step_result s = step(r.elapsed, r.finish);
      if (s.changed) frames.push_back(s.phase / vuipastille_frame_units);
    }
    EXPECT_EQ(vuipastille_get_phase(state_), r.phase);
    EXPECT_EQ(frames, r.frames);
  }
}

TEST_F(VuipastilleTest, FinishingDrawsEachNewFrameAndRestsAtFrameZero) {
  step(100);
  std::vector<step_result> seen;
  for (int guard = 0; guard < 20 && vuipastille_is_update_image_in_motion(state_); ++guard) {
    seen.push_back(step(100, 1));
  }
  const std::vector<step_result> expected = {{230, 1}, {345, 1}, {460, 1}, {576, 1}, {691, 1}, {0, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(vuipastille_get_phase(state_), 0u);
  // At rest, a step with E 0 draws frame 0 again only at another scale.
  EXPECT_EQ(step(0, 1), (step_result{0, 0}));
  EXPECT_EQ(step(0, 0, 2000), (step_result{0, 1}));
  EXPECT_EQ(side_of(state_), 128);
}

TEST_F(VuipastilleTest, AChangeOfScaleRedrawsTheSameFrame) {
  step(100);
  EXPECT_EQ(step(0, 0, 1000), (step_result{115, 0}));
  EXPECT_EQ(step(0, 0, 625), (step_result{115, 1}));
  EXPECT_EQ(side_of(state_), 40);
}

TEST_F(VuipastilleTest, ARefusedStepChangesNothing) {
  step(100);
  const bmp_rgba_object_t before = vuipastille_get_image(state_);
  int32_t changed = -1;
  for (int32_t scale : {900, 0, -1000, 1001}) {
    EXPECT_EQ(vuipastille_update_image(state_, scale, 100, 0, &changed), 0) << scale;
  }
  EXPECT_EQ(vuipastille_update_image(state_, 1000, 100, 2, &changed), 0);
  EXPECT_EQ(vuipastille_update_image(state_, 1000, 100, 0, nullptr), 0);
  EXPECT_EQ(changed, -1);
  EXPECT_EQ(vuipastille_get_phase(state_), 115u);
  EXPECT_EQ(vuipastille_get_image(state_), before);
  EXPECT_EQ(side_of(state_), 64);
}

TEST_F(VuipastilleTest, EveryScaleDrawsItsSide) {
  for (int32_t row = 0; row < vuipastille_scale_count; ++row) {
    int32_t changed = 0;
    ASSERT_EQ(vuipastille_update_image(state_, vuipastille_scales[row], 0, 0, &changed), 1);
    // The init drew the smallest already.
    EXPECT_EQ(changed, row == 0 ? 0 : 1);
    EXPECT_EQ(side_of(state_), vuipastille_sides[row]);
  }
}

// Held frames are decoded once and handed out as copies: every frame at every
// scale is the one decoded without a hold, whatever was done to the picture
// shown before it, and the last release gives every kept frame back.
TEST_F(VuipastilleTest, HeldFramesAreCopiesOfTheDecodedOnes) {
  expect_held_pictures_are_copies(vuipastille_pictures_hold, vuipastille_pictures_release, [&] {
    std::vector<std::vector<uint8_t>> seen;
    for (const int32_t scale : vuipastille_scales) {
      EXPECT_EQ(vuipastille_init(state_, labels_), 1);
      for (int32_t i = 0; i < vuipastille_frame_count; ++i) {
        int32_t changed = -1;
        EXPECT_EQ(vuipastille_update_image(state_, scale, i == 0 ? 0 : 56, 0, &changed), 1);
        EXPECT_EQ(changed, i == 0 && scale == 500 ? 0 : 1) << scale << " " << i;
        seen.push_back(planes_of(vuipastille_get_image(state_)));
        scribble(vuipastille_get_image(state_));
      }
    }
    return seen;
  });
}

}  // namespace
