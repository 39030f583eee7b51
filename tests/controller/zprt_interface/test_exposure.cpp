/*
 * Drives controller turns against a fake that decides which commands get queued and what data they
 * carry, then pops those commands and checks the records, argument pools and statuses. The fake is
 * filled in before open_turn, because the about close event run there is what queues the pushes.
 * After that a test alternates next(), which only looks at the pending command, with the pop made
 * for that kind. A pop that fails must leave the command where it was, so next() doubles as the
 * proof that nothing moved.
 */
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "zprt_kit.h"

namespace {

// Null data gives an empty vector whatever the length says, so play_case checks the length and
// pointer of the empty label separately.
std::vector<uint8_t> bytes_of(const upil_buffer& b) {
  return b.data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(b.data, b.data + b.length);
}

class Exposure : public zprt_kit_test {
 protected:
  // Zero stands for no controller, and TearDown then has nothing to destroy.
  int32_t h_ = 0;
  // A controller whose first turn chose `encoding`, then a turn whose about
  // close event queues what the fake was told.
  void open_turn(int32_t encoding) {
    h_ = start();
    first_turn(h_, encoding);
    int32_t status = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h_, 10, &status), 1);
    ASSERT_EQ(about_close(h_), 200);
  }
  // Returns the pending kind without consuming it: two calls with no successful pop between them
  // give the same answer. An empty queue is no failure; the call still returns 1 and the kind is
  // ZPRT_NO_COMMAND.
  int32_t next() {
    int32_t pending = 0, kind = 0, status = 0;
    EXPECT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
    return kind;
  }
  void play_case(int32_t encoding, const std::vector<uint8_t>& ok_bytes, const std::vector<uint8_t>& e_acute);
  int32_t unfreed_pools() {
    int32_t bytes = 0, pools = 0, status = 0;
    EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
    return pools;
  }
  // Ends the controller whatever its state; a pop that keeps failing leaves
  // its command pending for ever, which only a fatal end can leave.
  void TearDown() override {
    // The object is reached through the context, so the context is acquired first and destroyed
    // last.
    if (h_ != 0 && ctxlib_context_acquire(h_)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h_));
      ctxlib_context_destroy(h_);
    }
    zprt_kit_test::TearDown();
  }
};

TEST_F(Exposure, TextsInEveryEncoding) {
  struct {
    int32_t encoding;
    std::vector<uint8_t> ok;
    std::vector<uint8_t> e_acute;
  } const cases[] = {
      {3002000, {0x4F, 0x4B}, {0xC3, 0xA9}},
      {3002001, {0xFF, 0xFE, 0x4F, 0x00, 0x4B, 0x00}, {0xFF, 0xFE, 0xE9, 0x00}},
      {3002002, {0xFE, 0xFF, 0x00, 0x4F, 0x00, 0x4B}, {0xFE, 0xFF, 0x00, 0xE9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    play_case(c.encoding, c.ok, c.e_acute);
    // Each encoding needs a fresh controller, so the fixture is torn down and rebuilt by hand
    // between cases.
    TearDown();
    SetUp();
    // The framework calls TearDown once more after the last case; without this reset it would be
    // given a handle already destroyed.
    h_ = 0;
  }
}

void Exposure::play_case(int32_t encoding, const std::vector<uint8_t>& ok_bytes,
                         const std::vector<uint8_t>& e_acute) {
  {
    zprt_kit_fake fake;
    // A push is a library number with a value. The two numberings agree for 2201002, but 2201022
    // in ListsValuesAndSchemes comes out as site show, whose public number is 2201017.
    zprt_kit_fake::pushes = {{2201002, 0}};
    zprt_kit_fake::texts = {U"OK", U"", U"\u00E9"};
    open_turn(encoding);
    ASSERT_EQ(next(), ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE);
    labels3_record r{};
    int32_t status = 0, pool = 0;
    ASSERT_EQ(zprt_ui_about_command_update_language_pop(h_, &r, &status, &pool), 1) << status;
    pools_.push_back(pool);
    EXPECT_NE(pool, 0);
    EXPECT_EQ(r.kind, ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE);
    EXPECT_EQ(bytes_of(r.labels[0]), ok_bytes);
    EXPECT_EQ(r.labels[1].length, 0u);
    EXPECT_EQ(r.labels[1].data, nullptr);
    EXPECT_EQ(bytes_of(r.labels[2]), e_acute);
    int32_t bytes = 0, pools = 0;
    ASSERT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
    EXPECT_EQ(pools, 1);
    // Both non-empty texts share the one pool, and byte order marks count: encoding 3002001 gives
    // 6 + 4 = 10 bytes. The empty text adds none, not even a mark.
    EXPECT_EQ(bytes, static_cast<int32_t>(ok_bytes.size() + e_acute.size()));
    EXPECT_EQ(zprt_kit_fake::applied, std::vector<int32_t>{2201002});
  }
}

// A pop builds its whole record before the queue moves: a failure anywhere
// leaves no pool, the command pending and the area's state untouched.
TEST_F(Exposure, AnAllocationFailureAtEveryStepLeavesTheCommandPending) {
  zprt_kit_fake fake;
  zprt_kit_fake::pushes = {{2201002, 0}};
  zprt_kit_fake::texts = {U"title", U"some text", U"close"};
  open_turn(3002001);
  ASSERT_EQ(next(), ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE);
  int failures = 0;
  // Each round makes a later allocation fail, until n lies beyond the last one the pop needs and
  // the pop succeeds. The bound of 100 only stops a pop that never succeeds.
  for (uint32_t n = 1; n < 100; ++n) {
    labels3_record r{};
    // The pool starts at -1 so that the 0 expected after a failure must have been written by the
    // pop.
    int32_t status = 0, pool = -1;
    callmem_test_fail_nth(n);
    const int ok = zprt_ui_about_command_update_language_pop(h_, &r, &status, &pool);
    callmem_test_fail_nth(0);
    if (ok) {
      pools_.push_back(pool);
      break;
    }
    ++failures;
    EXPECT_EQ(pool, 0) << n;
    EXPECT_GE(status, 402201101) << n;
    EXPECT_LE(status, 402201105) << n;
    EXPECT_EQ(unfreed_pools(), 0) << n;
    EXPECT_TRUE(zprt_kit_fake::applied.empty()) << n;
    EXPECT_EQ(next(), ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE) << n;
  }
  // A pop that succeeded at once would skip every check in the loop, so several failures must have
  // been seen.
  EXPECT_GT(failures, 3);
  EXPECT_EQ(zprt_kit_fake::applied, std::vector<int32_t>{2201002});
  EXPECT_EQ(next(), ZPRT_NO_COMMAND);
}

TEST_F(Exposure, AnAreaThatCannotGiveItsDataFailsThePopWithTheCommandPending) {
  zprt_kit_fake fake;
  zprt_kit_fake::pushes = {{2201004, 0}};
  zprt_kit_fake::refuse_fill = true;
  open_turn(3002000);
  ASSERT_EQ(next(), ZPRT_UI_ABOUT_COMMAND_SHOW);
  int32_t kind = 0, status = 0;
  EXPECT_EQ(zprt_ui_about_command_show_pop(h_, &kind, &status), 0);
  // The status is the command's AAABNN, 402203, followed by the three-digit reason 101.
  EXPECT_EQ(status, 402203101);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(next(), ZPRT_UI_ABOUT_COMMAND_SHOW);
}

TEST_F(Exposure, ListsValuesAndSchemes) {
  zprt_kit_fake fake({manzprt_area_about, manzprt_area_pastille, manzprt_area_extlink, manzprt_area_recents,
                      manzprt_area_zsites});
  zprt_kit_fake::pushes = {{2201026, 0}, {2201059, 0}, {2201019, 0}, {2201052, 0}, {2201022, 9}};
  // For the pastille, 302 becomes position mode 3007001, and 1 and 2 become screen and desktop.
  // The 30 and 40 are there to show that x and y are dropped, not merely absent.
  zprt_kit_fake::values = {302, 1, 2, 30, 40};
  open_turn(3002000);
  int32_t status = 0, pool = -1;

  ASSERT_EQ(next(), ZPRT_UI_PASTILLE_COMMAND_OPEN);  // first queue: the pastille opens at the mouse pointer
  pastille_open_record open{};
  ASSERT_EQ(zprt_ui_pastille_command_open_pop(h_, &open, &status), 1);
  EXPECT_EQ(open.kind, ZPRT_UI_PASTILLE_COMMAND_OPEN);
  EXPECT_EQ(open.position_mode, 3007001);
  EXPECT_EQ(open.screen_id, 1);
  EXPECT_EQ(open.desktop_id, 2);
  EXPECT_EQ(open.x, 0);  // x and y only with the given-position mode
  EXPECT_EQ(open.y, 0);

  ASSERT_EQ(next(), ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST);  // an empty list still has its pool
  text_list_record list{};
  ASSERT_EQ(zprt_ui_recents_command_update_list_pop(h_, &list, &status, &pool), 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_NE(pool, 0);
  pools_.push_back(pool);

  ASSERT_EQ(next(), ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS);  // an empty progress list has none
  // Replacing the values after the command was queued still works, because the area is asked for
  // its data during the pop.
  zprt_kit_fake::values = {0};
  progress_list_record progress{};
  ASSERT_EQ(zprt_ui_zsites_command_update_progress_pop(h_, &progress, &status, &pool), 1);
  EXPECT_EQ(progress.count, 0);
  EXPECT_EQ(progress.items, nullptr);
  EXPECT_EQ(pool, 0);

  ASSERT_EQ(next(), ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT);
  zprt_kit_fake::values = {303};
  zprt_kit_fake::texts = {U"mailto:a@b.c"};
  way_out_record way{};
  ASSERT_EQ(zprt_ac_extlink_command_launch_way_out_pop(h_, &way, &status, &pool), 1);
  pools_.push_back(pool);
  EXPECT_EQ(way.way_out_scheme, 4003);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(way.uri.data), way.uri.length), "mailto:a@b.c");

  ASSERT_EQ(next(), ZPRT_UI_ZSITES_COMMAND_SITE_SHOW);  // a site command carries its site id
  site_ref_record site{};
  ASSERT_EQ(zprt_ui_zsites_command_site_show_pop(h_, &site, &status), 1);
  EXPECT_EQ(site.site_id, 9);
  EXPECT_EQ(next(), ZPRT_NO_COMMAND);
}

}  // namespace
