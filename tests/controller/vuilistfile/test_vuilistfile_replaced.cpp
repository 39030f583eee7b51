// The recents and the favourites read while another process saves its own
// list over the name, as a second copy or a tool beside the player does: the
// read reads the file it opened, whole, and sets aside only a file it read
// and found damaged, never the other's whole list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vuifavorites/vuifavorites.h"
#include "vuilists_fixture.h"
#include "vuirecents/vuirecents.h"

namespace {

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// What a test needs of one list: its file and root, and its calls.
struct list_kind {
  const char* file;
  const char* root;
  const char* entry_attributes;  // of each `za` the test writes
  int (*load)(rootclass_object_t);
  int (*save)(rootclass_object_t);
  int (*get_data)(rootclass_object_t, blist_object_t);
  int32_t (*is_changed)(rootclass_object_t);
};
const list_kind recents{"recents.xml",        "recents",          "",
                        vuirecents_data_load, vuirecents_data_save, vuirecents_get_data,
                        vuirecents_is_changed};
const list_kind favorites{"favorites.xml",        "favorites",          " user_size='500'",
                          vuifavorites_data_load, vuifavorites_data_save, vuifavorites_get_data,
                          vuifavorites_is_changed};

// The file put under the name at the read's open: stage 0 just before it,
// 1 once the file is open; once per test. Or, once open, the read made to
// fail: the descriptor open on the file is made one of a folder.
struct swap_t {
  std::string path;
  std::string content;
  int at = -1;
  bool fail_read = false;
};
swap_t swap;

void fail_reads_of(const std::string& path) {
  struct stat file;
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat open_file;
    if (fstat(fd, &open_file) != 0 || open_file.st_dev != file.st_dev || open_file.st_ino != file.st_ino) continue;
    const int folder = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_GE(dup2(folder, fd), 0);
    close(folder);
    return;
  }
  FAIL() << "no descriptor open on " << path;
}

void swap_at_open(const char*, int opened) {
  if (opened != swap.at) return;
  swap.at = -1;
  if (swap.fail_read) {
    fail_reads_of(swap.path);
    return;
  }
  // Written beside the name, then renamed over it, as another process saves.
  std::ofstream(swap.path + ".other", std::ios::binary) << swap.content;
  std::filesystem::rename(swap.path + ".other", swap.path);
}

class ListReplaced : public vuilists_test {
 protected:
  ListReplaced() : vuilists_test({VUILISTS_UNITS, TESTKIT_UNIT(vuirecents), TESTKIT_UNIT(vuifavorites)}) {}
  // Each list is initialised afresh by start().
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vuilists_test::SetUp());
    callfileext_test_set_open_hook(swap_at_open);
    recents_ = vuirecents_object_create();
    favorites_ = vuifavorites_object_create();
    ASSERT_TRUE(recents_ != 0 && favorites_ != 0);
  }
  void TearDown() override {
    callfileext_test_set_open_hook(nullptr);
    swap = {};
    EXPECT_EQ(vuirecents_object_destroy(recents_), 1);
    EXPECT_EQ(vuifavorites_object_destroy(favorites_), 1);
    vuilists_test::TearDown();
  }
  rootclass_object_t state(const list_kind& k) const { return &k == &recents ? recents_ : favorites_; }
  static std::string file_of(const list_kind& k, const std::vector<std::string>& addresses) {
    std::string s = declaration + "<" + k.root + ">";
    for (const auto& a : addresses) s += "<za" + std::string(k.entry_attributes) + ">" + a + "</za>";
    return s + "</" + k.root + ">";
  }
  // Starts the list afresh with `file` under its name (nothing else in the
  // folder) and `content` put under the name at stage `at` of the read's open.
  void start(const list_kind& k, const std::string& file, int at, const std::string& content,
             bool fail_read = false) {
    for (const std::string& n : entries()) std::filesystem::remove(dir_ + "/" + n);
    put(k.file, file);
    swap = {dir_ + "/" + k.file, content, at, fail_read};
    ASSERT_EQ(&k == &recents ? vuirecents_init(recents_) : vuifavorites_init(favorites_), 1);
  }
  std::vector<std::string> list(const list_kind& k) {
    return texts([&](blist_object_t out) { return k.get_data(state(k), out); });
  }
  // A new entry, as a visit or an add makes it, then a save: 1 when the list
  // was written (no longer changed).
  bool change_and_save(const list_kind& k) {
    const ustring_object_t site = u("demo*added");
    if (&k == &recents) {
      EXPECT_EQ(vuirecents_za_visited(recents_, site, site), 1);
    } else {
      const vuifavorites_site_t added{site, site, 0, 0, -1, 500};
      EXPECT_EQ(vuifavorites_add_favorite(favorites_, &added, nullptr), 1);
    }
    EXPECT_EQ(k.save(state(k)), 1);
    return k.is_changed(state(k)) == 0;
  }

  rootclass_object_t recents_ = 0;
  rootclass_object_t favorites_ = 0;
};

// A longer, a shorter and a same-size whole list renamed over the name just
// before the read opens it: that list is read whole, nothing is set aside,
// the other's file stays as it wrote it, and the next save keeps its entries.
TEST_F(ListReplaced, AWholeListPutUnderTheNameAtTheOpenIsReadWhole) {
  const std::vector<std::string> old = {"demo*old1", "demo*old2", "demo*old3"};
  const struct {
    const char* what;
    std::vector<std::string> other;
  } cases[] = {
      {"longer", {"demo*new1", "demo*new2", "demo*new3", "demo*new4", "demo*new5"}},
      {"shorter", {"demo*new1"}},
      {"same size", {"demo*new1", "demo*new2", "demo*new3"}},
  };
  for (const list_kind* k : {&recents, &favorites}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k->file) + ", " + c.what);
      const std::string other = file_of(*k, c.other);
      ASSERT_NO_FATAL_FAILURE(start(*k, file_of(*k, old), 0, other));
      if (std::string(c.what) == "same size") {
        ASSERT_EQ(other.size(), get(k->file).size());
      }
      ASSERT_EQ(k->load(state(*k)), 1);
      EXPECT_EQ(list(*k), c.other);
      EXPECT_EQ(names(), std::vector<std::string>{k->file}) << "nothing set aside";
      EXPECT_EQ(get(k->file), other);
      ASSERT_TRUE(change_and_save(*k));
      const std::vector<std::string> saved = list(*k);
      EXPECT_EQ(saved.size(), c.other.size() + 1);
      ASSERT_EQ(k->load(state(*k)), 1);
      EXPECT_EQ(list(*k), saved);
    }
  }
}

// Only a file read and found damaged is set aside, and only while the name
// still leads to it. A whole list another process put under the name once
// the damaged file was open, and a file that did not open or whose read
// failed, stay as they are:
// the list reads empty and is not written over them (the favourites tell of
// the unsaved add).
TEST_F(ListReplaced, OnlyTheDamagedFileReadIsSetAside) {
  const std::string damaged = declaration + "<recents><za>demo*a</za>";
  const struct {
    const char* what;
    int swap_at;         // stage of the open the whole list is put at, -1 none
    bool no_descriptor;  // the open fails
    bool fail_read;      // the read fails once open
    bool set_aside;
  } cases[] = {
      {"a damaged file", -1, false, false, true},
      {"a whole list under the name once the damaged file is open", 1, false, false, false},
      {"a file that does not open", -1, true, false, false},
      {"a file whose read fails", 1, false, true, false},
  };
  for (const list_kind* k : {&recents, &favorites}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k->file) + ", " + c.what);
      const std::string whole = file_of(*k, {"demo*whole"});
      const std::string first = c.no_descriptor || c.fail_read ? whole : damaged;
      ASSERT_NO_FATAL_FAILURE(start(*k, first, c.swap_at, whole, c.fail_read));
      int loaded = -1;
      if (c.no_descriptor) {
        ASSERT_NO_FATAL_FAILURE(testkit_with_no_descriptor_left([&] { loaded = k->load(state(*k)); }));
      } else {
        loaded = k->load(state(*k));
      }
      EXPECT_EQ(loaded, 1);
      EXPECT_EQ(list(*k), std::vector<std::string>{});
      const std::string under_name = c.swap_at >= 0 ? whole : first;
      EXPECT_EQ(swap.at, -1) << "the hook ran";
      if (c.set_aside) {
        EXPECT_EQ(get(std::string(k->file) + ".bad"), damaged);
        EXPECT_FALSE(exists(k->file));
      } else {
        EXPECT_EQ(names(), std::vector<std::string>{k->file}) << "nothing set aside";
        EXPECT_EQ(get(k->file), under_name);
      }
      // A save writes the list only where the damaged file was set aside.
      EXPECT_EQ(change_and_save(*k), c.set_aside);
      if (!c.set_aside) {
        EXPECT_EQ(get(k->file), under_name);
        if (k == &favorites) {
          EXPECT_EQ(vuifavorites_last_save_failed(favorites_), 1) << "the user is told";
        }
      }
    }
  }
}

}  // namespace
