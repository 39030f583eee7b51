/*
 * Checks the state behind an about box: its label texts, the logo drawn for a scale factor, and
 * its visible and opened flags. The fixture hands each test a state already initialised from
 * labels_, with the logo of scale 500. Tests then update, clear or initialise it again and compare
 * what the getters return with a copy taken earlier. Most logo checks need only the size and the
 * middle pixel; the test of held logos compares whole colour planes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../vuidialog/vuidialog_test.h"
#include "../vuipictureset/picture_hold_testing.h"
#include "blist/blist.h"
#include "callmem/callmem.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "ustring_text.h"
#include "vuiabout/vuiabout.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

std::string str(ustring_object_t s) { return testkit_ascii(s); }

// The logo's size and its middle pixel, enough to tell one drawing from another.
struct logo_look {
  int32_t width, height;
  uint32_t middle;
  bool operator==(const logo_look&) const = default;
};

// A logo without pixel data gives all zeros, which no drawn logo matches because its width is
// above 0.
logo_look look(bmp_rgba_object_t logo) {
  bmp_dim_t size{};
  uint32_t count = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (bmp_rgba_get_data(logo, &size, &count, &r, &g, &b, &a) != 1 || count == 0) return {0, 0, 0};
  // Half the count alone would land on the left edge of the middle row, so half the width is
  // added. For 32 by 32, count is 1024 and the index is 512 + 16 = 528, which is row 16, column
  // 16.
  const uint32_t i = count / 2 + static_cast<uint32_t>(size.width) / 2;
  // Red is in the top byte and alpha in the lowest, so masking with 0xFF gives the alpha. The
  // widening to uint32_t comes before the shifts because a uint8_t would be promoted to a signed
  // int, which a shift by 24 can overflow.
  return {size.width, size.height, uint32_t{r[i]} << 24 | uint32_t{g[i]} << 16 | uint32_t{b[i]} << 8 | a[i]};
}

class VuiaboutTest : public vuidialog_test<vuidialog_destroy<vuiabout_object_is, vuiabout_object_destroy>,
                                           vuiabout_object_create, vuiabout_init> {
 protected:
  VuiaboutTest() : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_PICTURE_LABEL_UNITS, TESTKIT_UNIT(vuiabout)}) {}
  // Joins the three texts so that one comparison shows a change in any of them.
  std::string texts() const {
    return str(vuiabout_get_title_label(state_)) + "|" + str(vuiabout_get_text_information_label(state_)) + "|" +
           str(vuiabout_get_close_button_label(state_));
  }
};

TEST_F(VuiaboutTest, InitReadsTheLabelsAndDrawsTheSmallestLogo) {
  EXPECT_EQ(vuiabout_object_create(), 0u) << "one object";
  EXPECT_EQ(str(vuiabout_get_title_label(state_)), "About Zivaron Player for Developers");
  EXPECT_EQ(str(vuiabout_get_close_button_label(state_)), "Close");
  // The front-end fills the version in; the library hands the placeholder over.
  const std::string information = str(vuiabout_get_text_information_label(state_));
  // A find result of 0 means that the text starts this way; what follows is left open.
  EXPECT_EQ(information.find("Zivaron Player (Alpha) Version: {%VERSION%} "), 0u) << information;
  EXPECT_EQ(vuiabout_get_image_scale(state_), 500);
  EXPECT_EQ(look(vuiabout_get_image_information(state_)).width, 32);
  EXPECT_EQ(vuiabout_is_visible(state_) + vuiabout_is_opened(state_), 0);

  // A refused init (labels not loaded, not labels, not a state) changes nothing.
  ASSERT_EQ(vuiabout_open(state_), 1);
  // The box was opened just before because a successful init resets that flag. Were the state
  // cleared before the labels are checked, the opened flag below would read 0.
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  const ustring_object_t text = keep(ustring_object_create());
  for (rootclass_object_t bad : {unloaded, text, rootclass_object_t{0}}) EXPECT_EQ(vuiabout_init(state_, bad), 0);
  EXPECT_EQ(vuiabout_init(text, labels_), 0);
  EXPECT_EQ(vuiabout_is_opened(state_), 1);
  EXPECT_EQ(str(vuiabout_get_close_button_label(state_)), "Close");
}

TEST_F(VuiaboutTest, FlagsAndAnUninitialisedState) {
  for (int32_t bad : {2, -1}) EXPECT_EQ(vuiabout_set_visibility(state_, bad), 0);
  ASSERT_EQ(vuiabout_set_visibility(state_, 1), 1);
  ASSERT_EQ(vuiabout_open(state_), 1);
  EXPECT_EQ(vuiabout_is_visible(state_) + vuiabout_is_opened(state_), 2);
  ASSERT_EQ(vuiabout_close(state_), 1);
  EXPECT_EQ(vuiabout_is_opened(state_), 0);
  EXPECT_EQ(vuiabout_is_visible(state_), 1) << "closing leaves the visibility to the hide command";

  // Clearing takes the handles and the scale back to 0, and from then on the setters and updates
  // return 0 until init runs again. The sums below check several such results at once.
  ASSERT_EQ(vuiabout_clear(state_), 1);
  EXPECT_EQ(vuiabout_get_title_label(state_), 0u);
  EXPECT_EQ(vuiabout_get_image_information(state_), 0u);
  EXPECT_EQ(vuiabout_get_image_scale(state_), 0);
  EXPECT_EQ(vuiabout_is_visible(state_) + vuiabout_is_opened(state_), 0);
  EXPECT_EQ(vuiabout_set_visibility(state_, 1) + vuiabout_open(state_) + vuiabout_close(state_), 0);
  EXPECT_EQ(vuiabout_update_language(state_) + vuiabout_update_image(state_, 1000), 0);
  ASSERT_EQ(vuiabout_init(state_, labels_), 1);
  EXPECT_EQ(vuiabout_is_visible(state_), 0) << "init starts from a cleared state";
}

TEST_F(VuiaboutTest, EachScaleFactorHasItsLogo) {
  for (int32_t i = 0; i < vuiabout_scale_count; ++i) {
    SCOPED_TRACE(vuiabout_scales[i]);
    ASSERT_EQ(vuiabout_update_image(state_, vuiabout_scales[i]), 1);
    const logo_look l = look(vuiabout_get_image_information(state_));
    EXPECT_EQ(l.width, vuiabout_logo_sides[i]);
    EXPECT_EQ(l.height, vuiabout_logo_sides[i]);
    EXPECT_NE(l.middle & 0xFF, 0u) << "the emblem covers the middle";
    EXPECT_EQ(vuiabout_get_image_scale(state_), vuiabout_scales[i]);
  }
  // Another factor is refused and the logo stays the last one drawn.
  const bmp_rgba_object_t logo = vuiabout_get_image_information(state_);
  const logo_look before = look(logo);
  // 499 and 1001 lie next to accepted factors and 900 between two of them, so a factor must match
  // exactly and is not rounded to the nearest. The scale read afterwards is 2000 because the loop
  // above ends on that entry.
  for (int32_t bad : {0, 499, 900, 1001, -1000}) EXPECT_EQ(vuiabout_update_image(state_, bad), 0) << bad;
  EXPECT_EQ(look(vuiabout_get_image_information(state_)), before);
  EXPECT_EQ(vuiabout_get_image_information(state_), logo) << "the handle stays the state's";
  EXPECT_EQ(vuiabout_get_image_scale(state_), 2000);
}

TEST_F(VuiaboutTest, AFailedUpdateKeepsWhatTheBoxHad) {
  const logo_look small = look(vuiabout_get_image_information(state_));
  int result = 0;
  // Each round fails one allocation further into the update. The state starts at scale 500 with a
  // logo 32 wide and the update asks for 1000, 64 wide, so a half-made change would show in the
  // look or in the scale.
  for (uint32_t n = 1; n < 200 && result == 0; ++n) {
    callmem_test_fail_nth(n);
    result = vuiabout_update_image(state_, 1000);
    const bool fired = callmem_test_fail_pending() == 0;
    // Switched off before the checks, so that a failure still waiting can't strike in them or in
    // the next call.
    callmem_test_fail_nth(0);
    if (result == 0) {
      ASSERT_TRUE(fired) << n;
      ASSERT_EQ(look(vuiabout_get_image_information(state_)), small) << n;
      ASSERT_EQ(vuiabout_get_image_scale(state_), 500) << n;
    }
  }
  ASSERT_EQ(result, 1);
  EXPECT_EQ(look(vuiabout_get_image_information(state_)).width, 64);

  // Labels that can no longer be read leave the texts as they were.
  const std::string before = texts();
  ASSERT_EQ(zpuit_clear(labels_), 1);
  EXPECT_EQ(vuiabout_update_language(state_), 0);
  EXPECT_EQ(texts(), before);
  // Loading the labels again lets the same update succeed, which shows that the failed one left
  // the state usable.
  ASSERT_EQ(zpuit_init(labels_, 2), 1);
  EXPECT_EQ(vuiabout_update_language(state_), 1);
  EXPECT_EQ(texts(), before);
}

// Held logos are decoded once and handed out as copies: each scale's logo is
// the one decoded without a hold, whatever was done to the logo shown before
// it, a refused scale stays refused, and the last release gives every kept
// logo back.
TEST_F(VuiaboutTest, HeldLogosAreCopiesOfTheDecodedOnes) {
  expect_held_pictures_are_copies(vuiabout_pictures_hold, vuiabout_pictures_release, [&] {
    std::vector<std::vector<uint8_t>> seen;
    // 1000 comes twice with other scales between, so the second one is drawn after the first copy
    // was scribbled on. If the kept logo itself had been handed out, the fourth entry would carry
    // the scribbles.
    for (const int32_t scale : {1000, 500, 2000, 1000, 625}) {
      EXPECT_EQ(vuiabout_update_image(state_, scale), 1) << scale;
      // The planes are taken before the scribbling; in the other order the damaged pixels would be
      // recorded.
      seen.push_back(planes_of(vuiabout_get_image_information(state_)));
      scribble(vuiabout_get_image_information(state_));
    }
    EXPECT_EQ(vuiabout_update_image(state_, 900), 0);
    return seen;
  });
}

}  // namespace
