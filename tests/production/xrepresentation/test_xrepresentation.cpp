/*
 * Checks a record of a rendered slide: its size and image, plus a list of rollover areas that each
 * hold a list of pieces with a mask and an image. The lists are filled from the outside in:
 * reserve rollovers, add one, reserve its pieces, add them. Bitmaps enter in two ways, either
 * copied by the set calls or handed over by the take calls, after which the record owns them.
 * describe() prints the whole record as text, and the tests use it to compare copies and to show
 * that refusals and failures leave the state they should.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_test.h"
#include "testkit.h"
#include "xrepresentation/xrepresentation.h"

namespace {

// Three handle types end up in keep(), so the handle's type decides which destroy call fits. Any
// other handle gives 0.
int destroy_any(rootclass_object_t h) {
  if (xrepresentation_object_is(h)) return xrepresentation_object_destroy(h);
  if (bmp_rgba_object_is(h)) return bmp_rgba_object_destroy(h);
  if (bmp_m_object_is(h)) return bmp_m_object_destroy(h);
  return 0;
}

class XrepresentationTest : public testkit_object_test<destroy_any> {
 protected:
  XrepresentationTest()
      : testkit_object_test({TESTKIT_SPINE, TESTKIT_UNIT(bmp), TESTKIT_UNIT(xrepresentation)}) {}

  // The red value serves as a marker: describe() prints the first red byte, so two images of equal
  // size can still be told apart.
  bmp_rgba_object_t image(int32_t w, int32_t h, uint8_t red = 10) {
    const bmp_rgba_object_t b = keep(bmp_rgba_object_create());
    const bmp_dim_t size{w, h};
    const bmp_color_t colour{red, 20, 30};
    EXPECT_EQ(bmp_rgba_init(b, &size, 1, &colour, 255), 1);
    return b;
  }
  bmp_m_object_t mask(int32_t w, int32_t h) {
    const bmp_m_object_t m = keep(bmp_m_object_create());
    const bmp_dim_t size{w, h};
    EXPECT_EQ(bmp_m_init(m, &size, 1, 1), 1);
    return m;
  }
  xrepresentation_object_t record() { return keep(xrepresentation_object_create()); }
  // A record with one rollover prepared for `pieces` pieces.
  xrepresentation_object_t with_rollover(int32_t pieces) {
    // The order of these calls matters: a rollover needs a reserved place, and pieces can be
    // reserved only for a rollover already added. With pieces at 0 the last call succeeds but
    // leaves no room for a piece.
    const xrepresentation_object_t xr = record();
    const xrepresentation_rollover_data_t area{1, 2, 30, 40};
    EXPECT_EQ(xrepresentation_set_rollover_extent(xr, 1), 1);
    EXPECT_EQ(xrepresentation_set_rollover_data(xr, &area), 1);
    EXPECT_EQ(xrepresentation_set_piece_extent(xr, 0, pieces), 1);
    return xr;
  }
  // A slide with three rollovers holding 2, 0 and 1 pieces.
  xrepresentation_object_t slide() {
    // Builds a fresh record on each call, with the same content each time, so tests can use one as
    // source and another as target.
    const xrepresentation_object_t xr = record();
    const xrepresentation_raw_data_t raw{640, 480, image(640, 480), 5, 6, 100, 200, 55, 106};
    EXPECT_EQ(xrepresentation_set_raw_data(xr, &raw), 1);
    // One place more than the three rollovers added below. The copy test uses the spare one to
    // show that capacities are copied too.
    EXPECT_EQ(xrepresentation_set_rollover_extent(xr, 4), 1);
    const int32_t counts[3] = {2, 0, 1};
    for (int32_t r = 0; r < 3; ++r) {
      const xrepresentation_rollover_data_t area{r, r + 1, 10 + r, 20 + r};
      EXPECT_EQ(xrepresentation_set_rollover_data(xr, &area), 1);
      // A rollover with pieces gets three places though it holds two or one, so here too the
      // capacity differs from the count.
      EXPECT_EQ(xrepresentation_set_piece_extent(xr, r, counts[r] == 0 ? 0 : 3), 1);
      for (int32_t p = 0; p < counts[r]; ++p) {
        // Stays within 101 to 103: rollover 0 gets 101 and 102, rollover 2 gets 103. Kind 103 is
        // the one built without an image.
        const int32_t kind = 101 + p + r;
        // Width and red both depend on p, so a swapped or repeated piece would change the text:
        // piece 0 is 4x3 with red 0, piece 1 is 5x3 with red 1.
        const xrepresentation_piece_data_t piece{kind, p, r, 4 + p, 3, mask(4 + p, 3),
                                                 kind == 103 ? 0 : image(4 + p, 3, static_cast<uint8_t>(p))};
        EXPECT_EQ(xrepresentation_set_piece_data(xr, r, &piece), 1);
      }
    }
    return xr;
  }
  // Everything the record tells, with the bitmaps' sizes and first red byte.
  static std::string describe(xrepresentation_object_t xr) {
    xrepresentation_raw_data_t raw{};
    if (!xrepresentation_get_raw_data(xr, &raw)) return "bad";
    // Prints size and first red byte, such as "640x480r10", or "-" when the handle has no pixels
    // to read. The red pointer is only read and not freed here.
    auto rgba = [](bmp_rgba_object_t b) {
      bmp_dim_t size{};
      uint8_t* red = nullptr;
      if (!bmp_rgba_get_data(b, &size, nullptr, &red, nullptr, nullptr, nullptr)) return std::string("-");
      return std::to_string(size.width) + "x" + std::to_string(size.height) + "r" + std::to_string(red[0]);
    };
    auto m = [](bmp_m_object_t b) {
      bmp_dim_t size{};
      if (!bmp_m_get_data(b, &size, nullptr, nullptr)) return std::string("-");
      return std::to_string(size.width) + "x" + std::to_string(size.height);
    };
    std::string out = std::to_string(raw.width) + "," + std::to_string(raw.height) + " " + rgba(raw.image) + " " +
                      std::to_string(raw.visible_x) + "," + std::to_string(raw.visible_y) + "," +
                      std::to_string(raw.visible_width) + "," + std::to_string(raw.visible_height) + " " +
                      std::to_string(raw.centre_x) + "," + std::to_string(raw.centre_y);
    for (int32_t r = 0; r < xrepresentation_get_rollover_count(xr); ++r) {
      xrepresentation_rollover_data_t area{};
      xrepresentation_get_rollover_data(xr, r, &area);
      out += " | " + std::to_string(area.x) + "," + std::to_string(area.y) + "," + std::to_string(area.width) + "," +
             std::to_string(area.height) + ":";
      // A rollover without pieces still prints its area and a colon, so an empty one in the middle
      // of the list remains visible.
      for (int32_t p = 0; p < xrepresentation_get_piece_count(xr, r); ++p) {
        xrepresentation_piece_data_t piece{};
        xrepresentation_get_piece_data(xr, r, p, &piece);
        out += " " + std::to_string(piece.kind) + "@" + std::to_string(piece.x) + "," + std::to_string(piece.y) +
               "," + std::to_string(piece.width) + "," + std::to_string(piece.height) + " m" + m(piece.mask) +
               " i" + rgba(piece.image);
      }
    }
    return out;
  }
};

TEST_F(XrepresentationTest, Extents) {
  struct extent_case {
    int32_t n;
    int rollovers, pieces;  // results of each extent call
  };
  // The two limits differ by one: 128 rollovers are accepted but only 127 pieces. 0 counts as
  // success for both.
  for (const extent_case& c : {extent_case{-1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {127, 1, 1}, {128, 1, 0}, {129, 0, 0}}) {
    const xrepresentation_object_t xr = with_rollover(2);
    // Tried before the rollover extent, because an accepted new rollover extent drops the rollover
    // with index 0 that this call needs. Two places are already reserved here, so this also shows
    // that a piece extent can be set again.
    EXPECT_EQ(xrepresentation_set_piece_extent(xr, 0, c.n), c.pieces) << c.n;
    EXPECT_EQ(xrepresentation_set_rollover_extent(xr, c.n), c.rollovers) << c.n;
    // 0 and refusals change nothing; a new extent drops every rollover.
    EXPECT_EQ(xrepresentation_get_rollover_count(xr), c.n > 0 && c.rollovers ? 0 : 1) << c.n;
  }
  const xrepresentation_object_t xr = record();
  const xrepresentation_rollover_data_t area{0, 0, 1, 1};
  EXPECT_EQ(xrepresentation_set_rollover_data(xr, &area), 0);  // no extent
  ASSERT_EQ(xrepresentation_set_rollover_extent(xr, 1), 1);
  // The place for rollover 0 is reserved, but that alone does not make it a rollover that can hold
  // pieces.
  EXPECT_EQ(xrepresentation_set_piece_extent(xr, 0, 1), 0);  // rollover not added yet
  EXPECT_EQ(xrepresentation_set_rollover_data(xr, &area), 1);
  EXPECT_EQ(xrepresentation_set_rollover_data(xr, &area), 0);  // full
  // 0 means a rollover without pieces, -1 an index that has no rollover.
  EXPECT_EQ(xrepresentation_get_piece_count(xr, 0), 0);
  EXPECT_EQ(xrepresentation_get_piece_count(xr, 1), -1);
  EXPECT_EQ(xrepresentation_get_piece_count(xr, -1), -1);
  EXPECT_EQ(xrepresentation_get_rollover_count(0), -1);
}

TEST_F(XrepresentationTest, PiecesAreCheckedAgainstTheirRectangle) {
  struct piece_case {
    const char* what;
    int32_t kind;
    int32_t mask_w, mask_h;    // 0: none
    int32_t image_w, image_h;  // 0: none
    int expected;
  };
  // The sizes are held against the piece's rectangle of 8 by 6, set in the loop below. A bitmap
  // may be left out, but one that is given must match in both width and height.
  const piece_case cases[] = {
      {"selected", 101, 8, 6, 8, 6, 1},
      {"not selected", 102, 8, 6, 8, 6, 1},
      {"always, no image", 103, 8, 6, 0, 0, 1},
      {"no bitmaps", 101, 0, 0, 0, 0, 1},
      {"kind none", 100, 8, 6, 8, 6, 0},
      {"kind 104", 104, 8, 6, 8, 6, 0},
      {"mask wider", 101, 9, 6, 8, 6, 0},
      {"mask shorter", 103, 8, 5, 0, 0, 0},
      {"image wider", 101, 8, 6, 9, 6, 0},
      {"image taller", 102, 8, 6, 8, 7, 0},
  };
  for (const piece_case& c : cases) {
    // Room for exactly one piece, so an accepted piece also fills the list.
    const xrepresentation_object_t xr = with_rollover(1);
    const xrepresentation_piece_data_t piece{c.kind, 3, 4, 8, 6, c.mask_w ? mask(c.mask_w, c.mask_h) : 0,
                                             c.image_w ? image(c.image_w, c.image_h) : 0};
    EXPECT_EQ(xrepresentation_set_piece_data(xr, 0, &piece), c.expected) << c.what;
    // The expected result doubles as the count: 1 after an accepted piece, 0 after a refusal.
    EXPECT_EQ(xrepresentation_get_piece_count(xr, 0), c.expected) << c.what;
    // Full now, or still empty after a refusal.
    EXPECT_EQ(xrepresentation_set_piece_data(xr, 0, &piece), 0) << c.what;
  }
  // An extent of 0 was accepted for this rollover, yet it gives no place, so even a valid piece
  // without bitmaps is refused.
  const xrepresentation_object_t unprepared = with_rollover(0);
  const xrepresentation_piece_data_t piece{101, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(xrepresentation_set_piece_data(unprepared, 0, &piece), 0);
  // Here the rollover itself is absent: only index 0 exists.
  EXPECT_EQ(xrepresentation_set_piece_data(unprepared, 1, &piece), 0);
}

TEST_F(XrepresentationTest, TheRecordOwnsCopiesOfItsBitmaps) {
  const xrepresentation_object_t xr = record();
  const bmp_rgba_object_t picture = image(640, 480, 77);
  const xrepresentation_raw_data_t raw{640, 480, picture, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(xrepresentation_set_raw_data(xr, &raw), 1);
  xrepresentation_raw_data_t out{};
  ASSERT_EQ(xrepresentation_get_raw_data(xr, &out), 1);
  // Another handle with the same pixels: the caller's bitmap was copied and remains the caller's.
  EXPECT_NE(out.image, picture);
  EXPECT_EQ(bmp_rgba_same_content(out.image, picture), 1);
  // A second raw record replaces the image; a dead handle gives none.
  const xrepresentation_raw_data_t dead{640, 480, 12345, 0, 0, 0, 0, 0, 0};
  // Accepted although 12345 is no bitmap: the numbers are stored and the former image goes.
  // xrepresentation_take_raw_data() is stricter and refuses an image without pixels.
  ASSERT_EQ(xrepresentation_set_raw_data(xr, &dead), 1);
  EXPECT_EQ(describe(xr), "640,480 - 0,0,0,0 0,0");
  EXPECT_EQ(xrepresentation_set_raw_data(xr, nullptr), 0);
  ASSERT_EQ(xrepresentation_clear(xr), 1);
  EXPECT_EQ(describe(xr), "0,0 - 0,0,0,0 0,0");
}

// A caller done with its bitmaps hands them over: the record holds those
// very objects (and later destroys them), gives back its former image or a
// new empty bitmap, and a refused hand-over changes nothing.
TEST_F(XrepresentationTest, TakenBitmapsAreHeldThemselves) {
  // Makes a bitmap that the fixture does not keep. It is meant to be handed over, and the record
  // would then be the one to destroy it; the kept original only lends its pixels.
  const auto unkept = [](bmp_rgba_object_t like) {
    const bmp_rgba_object_t b = bmp_rgba_object_create();
    EXPECT_EQ(bmp_rgba_full_copy(b, like), 1);
    return b;
  };
  const xrepresentation_object_t xr = record();
  const bmp_rgba_object_t first = unkept(image(640, 480, 77)), second = unkept(image(640, 480, 88));
  const xrepresentation_raw_data_t raw{640, 480, first, 1, 2, 3, 4, 5, 6};
  bmp_rgba_object_t back = 0;
  ASSERT_EQ(xrepresentation_take_raw_data(xr, &raw, &back), 1);
  // The record had no image to give back, so this is a new empty bitmap. It belongs to the caller,
  // hence keep().
  keep(back);
  EXPECT_EQ(bmp_rgba_is_initialized(back), 0);
  EXPECT_EQ(describe(xr), "640,480 640x480r77 1,2,3,4 5,6");
  xrepresentation_raw_data_t out{};
  ASSERT_EQ(xrepresentation_get_raw_data(xr, &out), 1);
  // The very handle passed in, where xrepresentation_set_raw_data() would have stored a copy under
  // another one.
  EXPECT_EQ(out.image, first);
  // Offers the image the record already holds. Accepting it would make the same bitmap both the
  // new image and the one given back.
  const xrepresentation_raw_data_t own_image{640, 480, first, 0, 0, 0, 0, 0, 0};
  const xrepresentation_raw_data_t no_pixels{640, 480, back, 0, 0, 0, 0, 0, 0};
  // Must still be 0 after the refusals: a refused call writes nothing to the handle it would give
  // back.
  bmp_rgba_object_t unchanged = 0;
  for (const xrepresentation_raw_data_t* refused :
       {&own_image, &no_pixels, static_cast<const xrepresentation_raw_data_t*>(nullptr)}) {
    EXPECT_EQ(xrepresentation_take_raw_data(xr, refused, &unchanged), 0);
  }
  const xrepresentation_raw_data_t next{640, 480, second, 7, 8, 9, 10, 11, 12};
  // Without a place to put the former image the hand-over is refused. The second bitmap therefore
  // still belongs to the test and can be offered again below.
  EXPECT_EQ(xrepresentation_take_raw_data(xr, &next, nullptr), 0);
  EXPECT_EQ(unchanged, 0u);
  EXPECT_EQ(describe(xr), "640,480 640x480r77 1,2,3,4 5,6");
  // The first image comes back under its own handle and is the caller's again, so it goes to
  // keep(). The record now owns the second.
  ASSERT_EQ(xrepresentation_take_raw_data(xr, &next, &back), 1);
  EXPECT_EQ(keep(back), first);
  EXPECT_EQ(describe(xr), "640,480 640x480r88 7,8,9,10 11,12");

  const xrepresentation_object_t pieces = with_rollover(3);
  // Created without keep(), as both masks are to pass into the record's ownership.
  const bmp_m_object_t m = bmp_m_object_create(), m_only = bmp_m_object_create();
  ASSERT_EQ(bmp_m_full_copy(m, mask(4, 3)), 1);
  ASSERT_EQ(bmp_m_full_copy(m_only, mask(4, 3)), 1);
  const bmp_rgba_object_t i = unkept(image(4, 3, 5));
  const bmp_m_object_t blank = keep(bmp_m_object_create());
  // The rows offer m and i again and again, and both are taken for real afterwards. That works
  // only because a refusal leaves the bitmaps alive and with the caller.
  struct {
    const char* why;
    xrepresentation_piece_data_t piece;
  } const refusals[] = {
      {"kind 100", {100, 0, 0, 4, 3, m, i}},
      {"mask of another size", {101, 0, 0, 4, 3, mask(3, 3), i}},
      {"image of another size", {101, 0, 0, 4, 3, m, image(4, 4)}},
      {"a mask without pixels", {101, 0, 0, 4, 3, blank, i}},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(xrepresentation_take_piece_data(pieces, 0, &c.piece), 0);
    // The refused piece must not use up one of the three reserved places either.
    EXPECT_EQ(xrepresentation_get_piece_count(pieces, 0), 0);
  }
  // One piece with both bitmaps and one with a mask alone, so a hand-over without an image is
  // covered too.
  const xrepresentation_piece_data_t selected{101, 1, 2, 4, 3, m, i}, always{103, 0, 0, 4, 3, m_only, 0};
  ASSERT_EQ(xrepresentation_take_piece_data(pieces, 0, &selected), 1);
  ASSERT_EQ(xrepresentation_take_piece_data(pieces, 0, &always), 1);
  xrepresentation_piece_data_t got{};
  ASSERT_EQ(xrepresentation_get_piece_data(pieces, 0, 0, &got), 1);
  EXPECT_EQ(got.mask, m);
  EXPECT_EQ(got.image, i);
  ASSERT_EQ(xrepresentation_get_piece_data(pieces, 0, 1, &got), 1);
  EXPECT_EQ(got.mask, m_only);
  // A missing image stays 0; the record does not put an empty bitmap in its place.
  EXPECT_EQ(got.image, 0u);
  // The record owns them now.
  ASSERT_EQ(xrepresentation_clear(pieces), 1);
  ASSERT_EQ(xrepresentation_clear(xr), 1);
  // Clearing destroyed the bitmaps that were handed over, so their handles no longer name an
  // object. The first image is not in this list because it was given back earlier.
  EXPECT_EQ(bmp_m_object_is(m), 0);
  EXPECT_EQ(bmp_m_object_is(m_only), 0);
  EXPECT_EQ(bmp_rgba_object_is(i), 0);
  EXPECT_EQ(bmp_rgba_object_is(second), 0);
}

TEST_F(XrepresentationTest, ADeepCopyKeepsEveryRolloverAndOutlivesItsSource) {
  const xrepresentation_object_t source = slide();
  const std::string expected = describe(source);
  // Written out in full to pin down what slide() builds: rollover 0 with kinds 101 and 102,
  // rollover 1 with no piece, rollover 2 with a 103 that has a mask but no image.
  EXPECT_EQ(expected,
            "640,480 640x480r10 5,6,100,200 55,106"
            " | 0,1,10,20: 101@0,0,4,3 m4x3 i4x3r0 102@1,0,5,3 m5x3 i5x3r1"
            " | 1,2,11,21:"
            " | 2,3,12,22: 103@0,2,4,3 m4x3 i-");
  // The target is already filled, so the copy has to replace its rollovers and not add to them.
  const xrepresentation_object_t target = slide();
  ASSERT_EQ(xrepresentation_full_copy(target, source), 1);
  // Copying a record onto itself succeeds and must not empty it first; the comparison below would
  // show the loss.
  EXPECT_EQ(xrepresentation_full_copy(target, target), 1);
  // With the source gone, the target can match only if its bitmaps are its own.
  ASSERT_EQ(xrepresentation_object_destroy(source), 1);
  EXPECT_EQ(describe(target), expected);
  // The capacities come along: the fourth rollover can still be added.
  const xrepresentation_rollover_data_t area{0, 0, 1, 1};
  // The source reserved four places and used three. A copy that took the count for the capacity
  // would refuse this one.
  EXPECT_EQ(xrepresentation_set_rollover_data(target, &area), 1);
  EXPECT_EQ(xrepresentation_full_copy(target, 0), 0);

  const xrepresentation_object_t empty = record();
  // An empty record is a valid source, unlike handle 0 just above, and it clears the rollovers as
  // well as the image.
  ASSERT_EQ(xrepresentation_full_copy(target, empty), 1);
  EXPECT_EQ(describe(target), "0,0 - 0,0,0,0 0,0");
}

TEST_F(XrepresentationTest, AFailedCopyLeavesTheTargetEmpty) {
  const xrepresentation_object_t source = slide();
  const std::string expected = describe(source);
  const xrepresentation_object_t target = record();
  for (uint32_t n = 1;; ++n) {
    // The target is refilled in each round, since the failure before it left it empty. This copy
    // runs before the failure is armed, so it has to succeed.
    ASSERT_EQ(xrepresentation_full_copy(target, slide()), 1);  // something to lose
    callmem_test_fail_nth(n);
    const int copied = xrepresentation_full_copy(target, source);
    // Disarmed at once, so that neither describe() nor the next round's slide() meets a failure
    // still pending.
    callmem_test_fail_nth(0);
    // Success means that n lies beyond the last allocation of the copy, so each earlier one has
    // failed once by then.
    if (copied) {
      EXPECT_EQ(describe(target), expected);
      break;
    }
    // The former content is not restored: whichever allocation fails, the target ends up as a
    // cleared record with no rollovers.
    EXPECT_EQ(describe(target), "0,0 - 0,0,0,0 0,0") << n;
    // Stops the test if the copy keeps failing, which would otherwise loop without end.
    ASSERT_LT(n, 1000u);
  }
}

}  // namespace
