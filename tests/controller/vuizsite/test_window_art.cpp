// The pastille frames and the about logos drawn beside the site pictures:
// each decodes to its square size, and the animation frames move.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "object_test.h"
#include "vuipictureset/vuipictureset.h"
#include "vuizsite/vuizsite.h"

namespace {

using internal_art_entry = vuipictureset_art;

#include "window_art_about.inc"
#include "window_art_pastille.inc"

// Every test here runs on this fixture, which holds the units the decoding needs as a member, so
// they exist before SetUp checks them and last until the test's end. A failed check in SetUp is
// fatal and keeps the test body from running.
class WindowArtTest : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE,     TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp),
                       TESTKIT_UNIT(libz), TESTKIT_UNIT(hash),    TESTKIT_UNIT(decpng)};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }

  // The straight RGBA planes of a table entry, empty when it does not decode
  // at the size the table names.
  static std::vector<uint8_t> decode(const internal_art_entry& e) {
    std::vector<uint8_t> out;
    const bmp_rgba_object_t rgba = bmp_rgba_object_create();
    const mstream_object_t stream = mstream_object_create();
    const bmp_dim_t max{2048, 2048};
    int32_t code = 0;
    bmp_dim_t size{};
    uint32_t count = 0;
    // These stay unset until bmp_rgba_get_data succeeds. The && chain below stops at the first
    // failure, so they are read only after that.
    uint8_t *r, *g, *b, *a;
    // The planes are appended whole, in the order r, g, b, a. A 32 x 32 entry gives 4 x 1024
    // bytes, with alpha starting at byte 3072.
    if (mstream_write_from_buffer(stream, e.size, e.png) == 1 && decpng_to_rgba(rgba, stream, &max, &code) == 1 &&
        bmp_rgba_get_data(rgba, &size, &count, &r, &g, &b, &a) == 1 && size.width == e.width &&
        size.height == e.height)
      for (uint8_t* plane : {r, g, b, a}) out.insert(out.end(), plane, plane + count);
    mstream_object_destroy(stream);
    bmp_rgba_object_destroy(rgba);
    return out;
  }
};

constexpr int32_t sides[vuizsite_scale_count] = {32, 40, 48, 64, 80, 96, 128};

TEST_F(WindowArtTest, PastilleFramesAreSquareAndAnimated) {
  // Seven scales of twelve frames. The count is asserted first because the loops index the table
  // by row * 12 + frame: row 2, frame 5 is entry 29.
  ASSERT_EQ(std::size(internal_pastille_art), 84u);
  for (int32_t row = 0; row < vuizsite_scale_count; ++row) {
    std::vector<uint8_t> rest;
    for (int32_t frame = 0; frame < 12; ++frame) {
      const internal_art_entry& e = internal_pastille_art[row * 12 + frame];
      SCOPED_TRACE(std::to_string(e.scale) + " frame " + std::to_string(frame));
      EXPECT_EQ(e.scale, vuizsite_scales[row]);
      EXPECT_EQ(e.id, frame);
      EXPECT_EQ(e.width, sides[row]);
      EXPECT_EQ(e.height, sides[row]);
      const std::vector<uint8_t> pixels = decode(e);
      // Fatal, since the reads below would run past an empty vector.
      ASSERT_FALSE(pixels.empty());
      const size_t n = pixels.size() / 4;
      EXPECT_EQ(pixels[3 * n], 0);  // a round button: the corner is clear
      // With an even side, n / 2 is the start of the middle row: for 32 it is 512, and adding 16
      // gives row 16, column 16.
      EXPECT_EQ(pixels[3 * n + n / 2 + e.width / 2], 255);  // and its middle opaque
      // Later frames are compared with frame 0 of the same scale, not with the frame before them.
      if (frame == 0)
        rest = pixels;
      else
        EXPECT_NE(pixels, rest);
    }
  }
}

TEST_F(WindowArtTest, AboutLogosAreSquare) {
  ASSERT_EQ(std::size(internal_about_art), 7u);
  for (int32_t row = 0; row < vuizsite_scale_count; ++row) {
    const internal_art_entry& e = internal_about_art[row];
    EXPECT_EQ(e.scale, vuizsite_scales[row]);
    EXPECT_EQ(e.width, sides[row]);
    EXPECT_EQ(e.height, sides[row]);
    EXPECT_FALSE(decode(e).empty()) << e.scale;
  }
}

}  // namespace
