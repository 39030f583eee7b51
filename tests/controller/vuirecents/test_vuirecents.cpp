#include <algorithm>
#include <string>
#include <vector>

#include "../vuilistfile/vuilists_fixture.h"
#include "callmem/callmem.h"
#include "vuilistfile/vuilistfile_list.h"
#include "vuirecents/vuirecents.h"

namespace {

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const std::string written_declaration = "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n";

class Recents : public vuilists_test {
 protected:
  Recents() : vuilists_test({VUILISTS_UNITS, TESTKIT_UNIT(vuirecents)}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vuilists_test::SetUp());
    state_ = vuirecents_object_create();
    ASSERT_NE(state_, 0u);
    ASSERT_EQ(vuirecents_init(state_), 1);
  }
  void TearDown() override {
    EXPECT_EQ(vuirecents_object_destroy(state_), 1);
    vuilists_test::TearDown();
  }
  std::vector<std::string> list() {
    return texts([this](blist_object_t out) { return vuirecents_get_data(state_, out); });
  }
  // A visit of `address` (its reference form taken as its lower case).
  int visit(const std::string& address) {
    std::string lower = address;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return vuirecents_za_visited(state_, u(lower), u(address));
  }
  static std::string file_of(const std::vector<std::string>& displays) {
    if (displays.empty()) return written_declaration + "<recents/>\n";
    std::string s = written_declaration + "<recents>\n";
    for (const auto& d : displays) s += "\t<za>\n\t\t" + d + "\n\t</za>\n";
    return s + "</recents>\n";
  }
  vuirecents_object_t state_ = 0;
};

TEST_F(Recents, DialogStateAndTexts) {
  EXPECT_EQ(vuirecents_object_create(), 0u) << "one object";
  ASSERT_EQ(vuirecents_clear(state_), 1);
  EXPECT_EQ(vuirecents_get_technical_state(state_), 1);  // not initialised
  expect_refused(
      {vuirecents_update_language, vuirecents_set_technical_state, vuirecents_set_visibility, vuirecents_is_visible,
       vuirecents_is_active, vuirecents_get_label, vuirecents_is_changed, vuirecents_get_count},
      state_);
  EXPECT_EQ(vuirecents_set_technical_state(state_, 3), 0);
  EXPECT_EQ(vuirecents_data_load(state_), 0);
  ASSERT_EQ(vuirecents_init(state_), 1);
  EXPECT_EQ(vuirecents_get_technical_state(state_), 2);
  for (int32_t bad : {1, 5, 0}) EXPECT_EQ(vuirecents_set_technical_state(state_, bad), 0);
  EXPECT_EQ(vuirecents_set_technical_state(state_, 4), 1);
  EXPECT_EQ(vuirecents_get_technical_state(state_), 4);
  EXPECT_EQ(vuirecents_set_visibility(state_, 2), 0);
  EXPECT_EQ(vuirecents_set_visibility(state_, 1), 1);
  EXPECT_EQ(vuirecents_is_visible(state_), 1);
  const ustring_object_t out = u("");
  const char* expected[] = {"Recents visited", "Open", "Cancel", "Clear"};
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(vuirecents_get_label(state_, 100 + i, out), 1);
    EXPECT_EQ(utf8(out), expected[i]);
  }
  EXPECT_EQ(vuirecents_get_label(state_, 104, out), 0);
  EXPECT_EQ(vuirecents_get_label(state_, 99, out), 0);
  EXPECT_EQ(vuirecents_is_active(state_), 0);
  EXPECT_EQ(vuirecents_za_visited(state_, u(""), u("x")), 0);
}

TEST_F(Recents, VisitsMoveToTheFrontAndSurviveARestart) {
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  EXPECT_EQ(vuirecents_is_changed(state_), 0);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  EXPECT_FALSE(exists("recents.xml")) << "an unchanged list writes nothing";
  ASSERT_EQ(visit("Demo*Alpha"), 1);
  ASSERT_EQ(visit("demo*beta"), 1);
  ASSERT_EQ(visit("DEMO*ALPHA"), 1);  // same reference: moves, keeps its first display text
  EXPECT_EQ(list(), (std::vector<std::string>{"Demo*Alpha", "demo*beta"}));
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  EXPECT_EQ(vuirecents_is_changed(state_), 0);
  ASSERT_EQ(visit("demo*alpha"), 1);  // already first: stays, the visit kept for the merge
  EXPECT_EQ(list(), (std::vector<std::string>{"Demo*Alpha", "demo*beta"}));
  EXPECT_EQ(vuirecents_is_changed(state_), 1);
  EXPECT_EQ(get("recents.xml"), file_of({"Demo*Alpha", "demo*beta"}));
  ASSERT_EQ(vuirecents_init(state_), 1);
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  EXPECT_EQ(list(), (std::vector<std::string>{"Demo*Alpha", "demo*beta"}));
  EXPECT_EQ(vuirecents_is_active(state_), 1);
}

TEST_F(Recents, ScratchFilesOfAWriteCutShortAreRemoved) {
  expect_leftovers_removed(
      vuirecents_file_name, "favorites.xml", [this] { ASSERT_EQ(vuirecents_data_load(state_), 1); },
      [this] {
        ASSERT_EQ(visit("demo*alpha"), 1);
        ASSERT_EQ(vuirecents_data_save(state_), 1);
      });
  EXPECT_EQ(get("recents.xml"), file_of({"demo*alpha"}));
}

TEST_F(Recents, ClearingAnEmptyListWritesAnEmptyRootAtOnce) {
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  ASSERT_EQ(vuirecents_clear_data(state_), 1);
  EXPECT_EQ(get("recents.xml"), file_of({}));
  EXPECT_EQ(vuirecents_is_changed(state_), 0);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct load_case {
  const char* name;
  std::string file;
  std::vector<std::string> loaded;
  bool kept_aside;  // the file must be renamed aside at load
};

TEST_F(Recents, LoadSkipsBadEntriesAndKeepsDamagedFilesAside) {
  const std::string not_utf8 = declaration + "<recents><za>demo*\xff</za></recents>";
  const load_case cases[] = {
      {"layout",
       declaration + "<recents>\n  <za>  demo*a  </za><!-- c --><za>\n\tdemo*b\n</za>\n</recents>",
       {"demo*a", "demo*b"},
       false},
      {"duplicates keep the first",
       declaration + "<recents><za>Demo*A</za><za>demo*a</za><za>demo*b</za></recents>",
       {"Demo*A", "demo*b"},
       false},
      {"empty root", declaration + "<recents/>", {}, false},
      {"not XML", declaration + "<recents><za>demo*a</za>", {}, true},
      {"no declaration", "<recents><za>demo*a</za></recents>", {}, true},
      {"wrong root", declaration + "<favorites><za>demo*a</za></favorites>", {}, true},
      {"not UTF-8", not_utf8, {}, true},
      {"text in the root", declaration + "<recents>demo*a<za>demo*b</za></recents>", {"demo*b"}, false},
      {"too deep", declaration + "<recents>" + repeat("<a>", 40) + repeat("</a>", 40) + "</recents>", {}, true},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& n : entries()) std::filesystem::remove(dir_ + "/" + n);
    put("recents.xml", c.file);
    ASSERT_EQ(vuirecents_data_load(state_), 1);
    EXPECT_EQ(list(), c.loaded);
    EXPECT_EQ(exists("recents.xml.bad"), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_EQ(get("recents.xml.bad"), c.file);
    }
    EXPECT_TRUE(exists("recents.xml")) << "the name is never moved";
    EXPECT_EQ(vuirecents_is_changed(state_), c.kept_aside ? 1 : 0) << "the next save replaces a damaged file";
  }
}

TEST_F(Recents, SkippedEntriesAreCopiedAsideBeforeTheFirstSave) {
  const std::string file = declaration +
                           "<recents><za>demo*a</za><zb>demo*x</zb><za>no address</za><za><b/></za>"
                           "<za>demo*b</za></recents>";
  put("recents.xml", file);
  put("recents.xml.bad", "older");
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  EXPECT_EQ(list(), (std::vector<std::string>{"demo*a", "demo*b"}));
  EXPECT_EQ(get("recents.xml"), file) << "a load never writes";
  ASSERT_EQ(visit("demo*c"), 1);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  EXPECT_EQ(get("recents.xml.bad"), "older");
  EXPECT_EQ(get("recents.xml.bad2"), file);
  EXPECT_EQ(get("recents.xml"), file_of({"demo*c", "demo*a", "demo*b"}));
  ASSERT_EQ(visit("demo*d"), 1);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  EXPECT_FALSE(exists("recents.xml.bad3")) << "copied aside once";
}

TEST_F(Recents, ADamagedFileWithNoFreeNameIsNeverWrittenOver) {
  put("recents.xml", "damaged");
  put("recents.xml.bad", "1");
  for (int n = 2; n <= 9; ++n) put("recents.xml.bad" + std::to_string(n), std::to_string(n));
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  EXPECT_EQ(list(), std::vector<std::string>{});
  ASSERT_EQ(visit("demo*a"), 1);
  EXPECT_EQ(vuirecents_data_save(state_), 0) << "a write skipped is no success";
  EXPECT_EQ(vuirecents_is_changed(state_), 1);
  EXPECT_EQ(get("recents.xml"), "damaged");
  EXPECT_EQ(names().size(), 10u);
}

TEST_F(Recents, TheListKeepsTheNewestTwoHundred) {
  std::string file = declaration + "<recents>";
  for (int i = 0; i < 205; ++i) file += "<za>demo*s" + std::to_string(i) + "</za>";
  put("recents.xml", file + "</recents>");
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  ASSERT_EQ(vuirecents_get_count(state_), 200);
  EXPECT_EQ(list().back(), "demo*s199");
  ASSERT_EQ(visit("demo*new"), 1);
  ASSERT_EQ(vuirecents_get_count(state_), 200);
  EXPECT_EQ(list().front(), "demo*new");
  EXPECT_EQ(list().back(), "demo*s198");
  EXPECT_FALSE(exists("recents.xml.bad")) << "dropping the oldest is no damage";
}

TEST_F(Recents, AFailedSaveLeavesTheOldFileWhole) {
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  ASSERT_EQ(visit("demo*old"), 1);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  const std::string old = get("recents.xml");
  for (int i = 0; i < 40; ++i) ASSERT_EQ(visit("demo*site" + std::to_string(i)), 1);
  ASSERT_NO_FATAL_FAILURE(
      testkit_with_file_size_limit(old.size() + 16, [&] { EXPECT_EQ(vuirecents_data_save(state_), 0); }));
  EXPECT_EQ(get("recents.xml"), old);
  EXPECT_EQ(vuirecents_is_changed(state_), 1);
  EXPECT_EQ(names(), std::vector<std::string>{"recents.xml"}) << "no scratch file left";
  // A failed clear's immediate save is no failure of the clear.
  ASSERT_NO_FATAL_FAILURE(testkit_with_file_size_limit(8, [&] { EXPECT_EQ(vuirecents_clear_data(state_), 1); }));
  EXPECT_EQ(get("recents.xml"), old);
  EXPECT_EQ(vuirecents_is_changed(state_), 1);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  EXPECT_EQ(get("recents.xml"), file_of({}));
}

TEST_F(Recents, AllocationFailuresNeverCorruptTheFile) {
  ASSERT_EQ(vuirecents_data_load(state_), 1);
  ASSERT_EQ(visit("demo*old"), 1);
  ASSERT_EQ(vuirecents_data_save(state_), 1);
  const std::string old = get("recents.xml");
  ASSERT_EQ(visit("demo*new"), 1);
  const std::string updated = file_of({"demo*new", "demo*old"});
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int saved = vuirecents_data_save(state_);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    EXPECT_EQ(get("recents.xml"), saved ? updated : old) << n;
    if (!fired) break;
    ASSERT_EQ(names(), std::vector<std::string>{"recents.xml"}) << n;
  }
  EXPECT_EQ(vuirecents_is_changed(state_), 0);
  // A load that runs short of memory never takes the file for damaged.
  for (uint32_t n = 1; n < 400; n += 7) {
    callmem_test_fail_nth(n);
    vuirecents_data_load(state_);
    callmem_test_fail_nth(0);
    EXPECT_EQ(names(), std::vector<std::string>{"recents.xml"}) << n;
    EXPECT_EQ(get("recents.xml"), updated) << n;
  }
}

// The operations both lists share take a record only with every member they
// use, of the type they use it as.
template <class Data = vuilistfile_data_t, class Changed = int32_t>
struct list_record {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  Data data;
  Changed changed;
  int32_t save_failed;
};
struct record_without_changed {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  vuilistfile_data_t data;
  int32_t save_failed;
};
static_assert(vuilistfile_record<list_record<>>);
static_assert(!vuilistfile_record<list_record<vuilistfile_data_t*>>);
static_assert(!vuilistfile_record<list_record<vuilistfile_data_t, uint32_t>>);
static_assert(!vuilistfile_record<record_without_changed>);

}  // namespace
