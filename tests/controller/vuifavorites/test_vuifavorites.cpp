/*
 * Drives the favourites list through its functions and checks both the answers it gives and the
 * favorites.xml it leaves. The fixture creates and initialises one object per test; its helpers
 * build a site from plain text, add it, and read back the sorted list or one stored place. Tests
 * about the file put bytes in the folder, load them, change the list, then compare the file or
 * initialise and load again on the same object. Adds and removes save by themselves, so an
 * explicit save is needed only after one has failed.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "../vuilistfile/vuilists_fixture.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// The writer puts spaces around the equals signs, unlike the hand-written input above; the reader
// takes both forms.
const std::string written_declaration = "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n";

// A screen_id of -1 means that no place is kept: x and y then read back as 0 after an add or a
// load, whatever was given. The equality compares all four fields.
struct place {
  int32_t x, y, screen_id, user_size;
  bool operator==(const place&) const = default;
};

class Favorites : public vuilists_test {
 protected:
  Favorites() : vuilists_test({VUILISTS_UNITS, TESTKIT_UNIT(vuirecents), TESTKIT_UNIT(vuifavorites)}) {}
  void SetUp() override {
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before the object is created.
    ASSERT_NO_FATAL_FAILURE(vuilists_test::SetUp());
    state_ = vuifavorites_object_create();
    ASSERT_NE(state_, 0u);
    ASSERT_EQ(vuifavorites_init(state_), 1);
  }
  void TearDown() override {
    // The object goes before the base fixture is torn down, the reverse of the order in SetUp.
    EXPECT_EQ(vuifavorites_object_destroy(state_), 1);
    vuilists_test::TearDown();
  }
  std::vector<std::string> list() {
    return texts([this](blist_object_t out) { return vuifavorites_get_data(state_, out); });
  }
  static std::string lower(std::string s) {
    // Taking unsigned char matters for texts such as "demo*\xc3\xa9": a negative char passed to
    // tolower is undefined behaviour.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  }
  // The lowered address is the key by which entries are found and duplicates refused; the address
  // as typed is the text listed. So "Demo*zz" is shown as such but looked up as "demo*zz".
  vuifavorites_site_t site(const std::string& address, place p = {0, 0, -1, 1000}) {
    return {u(lower(address)), u(address), p.x, p.y, p.screen_id, p.user_size};
  }
  int add(const std::string& address, place p = {0, 0, -1, 1000}, int32_t* full = nullptr) {
    const vuifavorites_site_t s = site(address, p);
    return vuifavorites_add_favorite(state_, &s, full);
  }
  place stored(const std::string& address) {
    // No test expects a 7 in a place, so an output left unwritten shows up in the comparison.
    place p{7, 7, 7, 7};
    EXPECT_EQ(vuifavorites_get_pos_size(state_, u(lower(address)), &p.x, &p.y, &p.screen_id, &p.user_size), 1);
    return p;
  }
  vuifavorites_object_t state_ = 0;
};

TEST_F(Favorites, DialogStateAndTexts) {
  EXPECT_EQ(vuifavorites_object_create(), 0u) << "one object";
  EXPECT_EQ(vuifavorites_get_technical_state(state_), 2);
  EXPECT_EQ(vuifavorites_set_technical_state(state_, 3), 1);
  EXPECT_EQ(vuifavorites_get_technical_state(state_), 3);
  const ustring_object_t out = u("");
  const char* expected[] = {"Favorites", "Open", "Cancel"};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(vuifavorites_get_label(state_, 100 + i, out), 1);
    EXPECT_EQ(utf8(out), expected[i]);
  }
  EXPECT_EQ(vuifavorites_get_label(state_, 103, out), 0);
  // Clearing takes the object back to state 1, where the calls below are refused until it is
  // initialised again; the object itself stays.
  ASSERT_EQ(vuifavorites_clear(state_), 1);
  EXPECT_EQ(vuifavorites_get_technical_state(state_), 1);
  expect_refused({vuifavorites_update_language, vuifavorites_set_technical_state, vuifavorites_set_visibility,
                  vuifavorites_is_visible, vuifavorites_is_active, vuifavorites_get_label, vuifavorites_is_changed,
                  vuifavorites_get_count},
                 state_);
  EXPECT_EQ(add("demo*a"), 0);
  ASSERT_EQ(vuifavorites_init(state_), 1);
}

TEST_F(Favorites, AddsSortByCodePointAndRefuseDuplicates) {
  ASSERT_EQ(add("demo*b"), 1);
  ASSERT_EQ(add("demo*ab"), 1);
  ASSERT_EQ(add("Demo*zz"), 1);
  ASSERT_EQ(add("demo*a"), 1);
  ASSERT_EQ(add("demo*\xc3\xa9"), 1);  // U+00E9 sorts after every ASCII letter
  // The order follows the display text, not the reference form: 'D' (0x44) comes before 'd'
  // (0x64), so "Demo*zz" is first, although "demo*zz" would come after "demo*b". A text that is
  // the start of another precedes it, as "demo*a" does "demo*ab".
  EXPECT_EQ(list(), (std::vector<std::string>{"Demo*zz", "demo*a", "demo*ab", "demo*b", "demo*\xc3\xa9"}));
  EXPECT_EQ(add("DEMO*B"), 0) << "same reference form";
  EXPECT_EQ(add("demo*c", {0, 0, -1, 0}), 0) << "user size 0";
  EXPECT_EQ(vuifavorites_get_count(state_), 5);
  EXPECT_EQ(vuifavorites_remove_favorite(state_, u("demo*ab")), 1);
  EXPECT_EQ(vuifavorites_remove_favorite(state_, u("demo*ab")), 0);
  EXPECT_EQ(vuifavorites_site_is_favorite(state_, u("demo*ab")), 0);
  EXPECT_EQ(vuifavorites_site_is_favorite(state_, u("demo*zz")), 1);
  EXPECT_EQ(list(), (std::vector<std::string>{"Demo*zz", "demo*a", "demo*b", "demo*\xc3\xa9"}));
}

TEST_F(Favorites, UpdatesKeepThePlaceWhenTheWindowHasNone) {
  ASSERT_EQ(add("demo*a", {10, 20, 1, 500}), 1);
  EXPECT_EQ(stored("demo*a"), (place{10, 20, 1, 500}));
  // With screen_id -1 the position -5, 6 is ignored and the old 10, 20 on screen 1 stays, while
  // the size becomes 750 and the listed text takes the new capitals.
  vuifavorites_site_t moved = site("Demo*A", {-5, 6, -1, 750});
  ASSERT_EQ(vuifavorites_update_favorite(state_, &moved), 1);
  EXPECT_EQ(stored("demo*a"), (place{10, 20, 1, 750}));
  EXPECT_EQ(list(), std::vector<std::string>{"Demo*A"});
  // Screen 0 is a real screen, so the same position, ignored a moment ago, is now taken together
  // with it.
  moved.screen_id = 0;
  ASSERT_EQ(vuifavorites_update_favorite(state_, &moved), 1);
  EXPECT_EQ(stored("demo*a"), (place{-5, 6, 0, 750}));
  vuifavorites_site_t absent = site("demo*b");
  EXPECT_EQ(vuifavorites_update_favorite(state_, &absent), 0);
}

TEST_F(Favorites, AddsAndRemovesAreSavedAtOnceAndRoundTrip) {
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  ASSERT_EQ(add("demo*placed", {-10, 30, 0, 900}), 1);
  EXPECT_EQ(vuifavorites_is_changed(state_), 0);
  ASSERT_EQ(add("demo*free", {3, 4, -1, 600}), 1);
  // Entries are written in list order, so "demo*free" comes first though added second. Having no
  // screen, it is written with its size alone, and its 3, 4 is lost. Positions are written as
  // unsigned 32-bit numbers: -10 becomes 4294967296 - 10 = 4294967286, and the load below turns it
  // back into -10.
  EXPECT_EQ(get("favorites.xml"), written_declaration +
                                      "<favorites>\n"
                                      "\t<za user_size = \"600\">\n\t\tdemo*free\n\t</za>\n"
                                      "\t<za screen_id = \"0\" pos_left = \"4294967286\" pos_top = \"30\" "
                                      "user_size = \"900\">\n\t\tdemo*placed\n\t</za>\n"
                                      "</favorites>\n");
  ASSERT_EQ(vuifavorites_init(state_), 1);
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  EXPECT_EQ(list(), (std::vector<std::string>{"demo*free", "demo*placed"}));
  EXPECT_EQ(stored("demo*placed"), (place{-10, 30, 0, 900}));
  EXPECT_EQ(stored("demo*free"), (place{0, 0, -1, 600}));
  ASSERT_EQ(vuifavorites_remove_favorite(state_, u("demo*free")), 1);
  ASSERT_EQ(vuifavorites_init(state_), 1);
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  EXPECT_EQ(list(), std::vector<std::string>{"demo*placed"});
}

TEST_F(Favorites, ScratchFilesOfAWriteCutShortAreRemoved) {
  // The shared check is handed the load and the save as steps; an add serves as the save because
  // it writes the file at once.
  expect_leftovers_removed(
      vuifavorites_file_name, "recents.xml", [this] { ASSERT_EQ(vuifavorites_data_load(state_), 1); },
      [this] { ASSERT_EQ(add("demo*a"), 1); });
  EXPECT_EQ(list(), std::vector<std::string>{"demo*a"});
  EXPECT_TRUE(exists("favorites.xml"));
}

TEST_F(Favorites, LoadReadsPlacesAndSkipsBadEntries) {
  put("favorites.xml",
      declaration +
          "<favorites>"
          "<za user_size='x'>demo*skipped</za>"             // not a number: skipped
          "<za user_size='-1'>demo*negative</za>"           // not unsigned: skipped
          "<za user_size='4294967296'>demo*big</za>"        // beyond 32 bits: skipped
          "<za>demo*nosize</za>"                            // no size: 1000
          "<za user_size='100' other='q1'>demo*small</za>"  // any value not a number: skipped
          "<za user_size='250' other='7'>demo*low</za>"     // another name ignored
          "<za user_size='1'>demo*tiny</za>"                // out of range: 1000
          "<za screen_id='2' pos_left='4294967295' pos_top='5' user_size='1001'>demo*b</za>"
          "<za user_size='300'>DEMO*B</za>"  // duplicate: the first stands
          "<za>not an address</za>"
          "</favorites>");
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  // The result is sorted, not in file order. "demo*small" is missing although its size is a
  // number, because the unknown attribute beside it is not.
  EXPECT_EQ(list(), (std::vector<std::string>{"demo*b", "demo*low", "demo*nosize", "demo*tiny"}));
  EXPECT_EQ(stored("demo*tiny"), (place{0, 0, -1, 1000}));
  EXPECT_EQ(stored("demo*nosize"), (place{0, 0, -1, 1000}));
  EXPECT_EQ(stored("demo*low"), (place{0, 0, -1, 250}));
  // 4294967295 reads back as -1, and the size 1001 is out of range and becomes 1000. The later
  // "DEMO*B" has the same reference form, so its 300 changes nothing.
  EXPECT_EQ(stored("demo*b"), (place{-1, 5, 2, 1000}));
  // Skipping and correcting entries does not mark the list as changed, so loading alone gives no
  // reason to save.
  EXPECT_EQ(vuifavorites_is_changed(state_), 0);
}

TEST_F(Favorites, TheListIsFullAtFiveHundred) {
  std::string file = declaration + "<favorites>";
  // Numbering from 1000 keeps four digits throughout, so the sorted order is the numeric one. The
  // first 500 entries, s1000 to s1499, are kept and the last three are left out.
  for (int i = 0; i < 503; ++i) file += "<za user_size='500'>demo*s" + std::to_string(1000 + i) + "</za>";
  file += "</favorites>";
  put("favorites.xml", file);
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  ASSERT_EQ(vuifavorites_get_count(state_), 500);
  EXPECT_EQ(list().back(), "demo*s1499");
  int32_t full = 0;
  EXPECT_EQ(add("demo*a", {0, 0, -1, 1000}, &full), 0);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(vuifavorites_site_is_favorite(state_, u("demo*a")), 0);
  ASSERT_EQ(vuifavorites_remove_favorite(state_, u("demo*s1000")), 1);
  EXPECT_EQ(get("favorites.xml.bad"), file) << "the entries beyond were kept aside before the save";
  // The removal left 499 entries, so there is room for one. The variable still holds 1 from the
  // refused add, so the 0 below shows that a successful add writes it too.
  EXPECT_EQ(add("demo*a", {0, 0, -1, 1000}, &full), 1);
  EXPECT_EQ(full, 0);
}

TEST_F(Favorites, ADamagedFileIsKeptAsideAndAFailedSaveIsNotFatal) {
  // The root is never closed, so the text does not parse. The first aside name is already taken by
  // "older", and the copy goes to the next one.
  put("favorites.xml", "<favorites>");
  put("favorites.xml.bad", "older");
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  EXPECT_EQ(get("favorites.xml.bad2"), "<favorites>");
  EXPECT_EQ(get("favorites.xml"), "<favorites>") << "the name is never moved";
  EXPECT_EQ(vuifavorites_is_changed(state_), 1) << "so that the next save replaces it";
  ASSERT_EQ(add("demo*a"), 1);
  const std::string saved = get("favorites.xml");
  // A file limit of 16 bytes makes the save inside the add fail. The add still returns 1, because
  // the entry is in the list; the flag stays at 1 and the previous file stays whole, so the save
  // can be repeated once the limit is gone.
  ASSERT_NO_FATAL_FAILURE(testkit_with_file_size_limit(16, [&] { EXPECT_EQ(add("demo*b"), 1); }));
  EXPECT_EQ(vuifavorites_is_changed(state_), 1);
  EXPECT_EQ(get("favorites.xml"), saved);
  EXPECT_EQ(vuifavorites_site_is_favorite(state_, u("demo*b")), 1);
  ASSERT_EQ(vuifavorites_data_save(state_), 1);
  EXPECT_EQ(vuifavorites_is_changed(state_), 0);
  ASSERT_EQ(vuifavorites_init(state_), 1);
  ASSERT_EQ(vuifavorites_data_load(state_), 1);
  // Both entries come back from the file, so the repeated save wrote the one whose first save had
  // failed.
  EXPECT_EQ(list(), (std::vector<std::string>{"demo*a", "demo*b"}));
}

}  // namespace
