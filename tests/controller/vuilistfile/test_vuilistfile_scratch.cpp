// The list file and the scratch files beside it: the list's read and its
// write leave what the replace's clean-up leaves, a link named like a scratch
// file and the scratch file of a write under way among them.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rootclass/rootclass.h"
#include "vuilistfile_fixture.h"

namespace {

const char* const list_name = "recents.xml";
const std::string stale = std::string(".") + list_name + ".0123abcd.tmp";

class ListFileScratch : public vuilistfile_test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vuilistfile_test::SetUp());
    tree_ = xmltree_object_create();
    ASSERT_NE(tree_, 0u);
  }
  void TearDown() override {
    xmltree_object_destroy(tree_);
    vuilistfile_test::TearDown();
  }
  // The list's read, then its write of an empty list, each in its own trace.
  std::vector<std::pair<const char*, std::function<void()>>> steps() {
    return {{"read", [this] { EXPECT_EQ(vuilistfile_read(&state_, list_name, "recents", tree_), vuilistfile_none); }},
            {"write", [this] {
               int32_t written = 0;
               ASSERT_EQ(vuilistfile_write(&state_, list_name, "recents", 0, no_items, nullptr, &written), 1);
               EXPECT_EQ(written, 1);
               ASSERT_EQ(callfile_remove(state_.folder, list_name), 1);  // the next read finds no list again
             }}};
  }
  static bool no_items(const void*, uint32_t, vuilistfile_item_t*) { return false; }
  bool is_link(const std::string& name) {
    struct stat info;
    return lstat((dir_ + "/" + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  xmltree_object_t tree_ = 0;
};

TEST_F(ListFileScratch, ALinkNamedLikeAScratchFileAndItsTargetOutliveTheListsReadAndWrite) {
  const std::string link = std::string(".") + list_name + ".0000000a.tmp";
  put("favorites.xml", "the other list");
  ASSERT_EQ(symlink("favorites.xml", (dir_ + "/" + link).c_str()), 0);
  for (const auto& [step, run] : steps()) {
    SCOPED_TRACE(step);
    put(stale, "cut short");
    run();
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(get("favorites.xml"), "the other list");
  }
}

// Another writer of the same list file (a second process sharing the config
// folder holds the file on its own open description, as this one does).
TEST_F(ListFileScratch, AWriteUnderWayKeepsItsScratchFileThroughTheListsReadAndWrite) {
  const callfile_path_t other = callfile_path_create_full_copy(state_.folder);
  ASSERT_NE(other, nullptr);
  for (const auto& [step, run] : steps()) {
    SCOPED_TRACE(step);
    callfile_t writer = callfile_replace_begin(other, list_name);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(callfile_write(writer, 5, "other"), 1);
    put(stale, "cut short");
    const std::vector<std::string> before = names();
    run();
    EXPECT_FALSE(exists(stale));
    std::vector<std::string> held = before;
    std::erase(held, stale);
    EXPECT_EQ(names(), held) << "the writer's scratch file stays";
    EXPECT_EQ(callfile_replace_commit(writer), 1);
    EXPECT_EQ(get(list_name), "other");
    ASSERT_EQ(callfile_remove(other, list_name), 1);
  }
  EXPECT_EQ(callfile_path_destroy(other), 1);
}

}  // namespace
