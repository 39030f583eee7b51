// The recents and the favourites read while another process saves its own
// list over the name, as a second copy or a tool beside the player does: the
// read reads the file it opened, whole, and sets aside only a file it read
// and found damaged, never the other's whole list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "vuifavorites/vuifavorites.h"
#include "vuilistfile/vuilistfile_journal.h"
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

// The file put under the name at stage `at` of a read's open: 0 just before
// it, 1 once the file is open, 2 just before a copy aside is created; once
// per test.
struct swap_t {
  std::string path;
  std::string content;
  int at = -1;
};
swap_t swap;

void swap_at_open(const char*, int opened) {
  if (opened != swap.at) return;
  swap.at = -1;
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
  void start(const list_kind& k, const std::string& file, int at, const std::string& content) {
    for (const std::string& n : entries()) std::filesystem::remove(dir_ + "/" + n);
    put(k.file, file);
    swap = {dir_ + "/" + k.file, content, at};
    ASSERT_EQ(&k == &recents ? vuirecents_init(recents_) : vuifavorites_init(favorites_), 1);
  }
  // The file as the list writes `addresses`.
  static std::string file_of_saved(const list_kind& k, const std::vector<std::string>& addresses) {
    std::string s = "<?xml version = \"1.0\" encoding = \"utf-8\"?>\n<" + std::string(k.root) + ">\n";
    for (const auto& a : addresses) {
      s += "\t<za" + std::string(&k == &favorites ? " user_size = \"500\"" : "") + ">\n\t\t" + a + "\n\t</za>\n";
    }
    return s + "</" + k.root + ">\n";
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

// A damaged file read is copied aside to name.bad, created exclusively; the
// name itself is never moved: a whole list another process put under it once
// the damaged file was open, or just before the copy, stays as it wrote it.
// The list is changed, so that its next save replaces the name; that save
// reads the name again, so the whole list another process put there stands
// beside the user's change, and the damage read again is not copied twice.
TEST_F(ListReplaced, TheDamagedBytesReadAreCopiedAsideAndTheNameNeverMoved) {
  const std::string damaged = declaration + "<recents><za>demo*a</za>";
  const struct {
    const char* what;
    int swap_at;  // stage the whole list is put under the name at, -1 none
  } cases[] = {
      {"a damaged file", -1},
      {"a whole list under the name once the damaged file is open", 1},
      {"a whole list under the name just before the copy aside", 2},
  };
  for (const list_kind* k : {&recents, &favorites}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k->file) + ", " + c.what);
      const std::string whole = file_of(*k, {"demo*whole"});
      ASSERT_NO_FATAL_FAILURE(start(*k, damaged, c.swap_at, whole));
      EXPECT_EQ(k->load(state(*k)), 1);
      EXPECT_EQ(swap.at, -1) << "the hook ran";
      EXPECT_EQ(list(*k), std::vector<std::string>{});
      EXPECT_EQ(get(std::string(k->file) + ".bad"), damaged);
      EXPECT_EQ(get(k->file), c.swap_at >= 0 ? whole : damaged) << "the name never moved";
      EXPECT_EQ(k->is_changed(state(*k)), 1);
      EXPECT_TRUE(change_and_save(*k));
      EXPECT_EQ(get(k->file), file_of_saved(*k, c.swap_at >= 0 ? std::vector<std::string>{"demo*added", "demo*whole"}
                                                               : std::vector<std::string>{"demo*added"}));
      EXPECT_EQ(names().size(), 2u) << "one copy aside";
    }
  }
}
// Every save reads the file again: what another process wrote there since
// the last read stands (its removals, its Clear, its adds) and the user's
// changes since are replayed over it, the list the user sees becoming that
// merge.
TEST_F(ListReplaced, ASaveReadsTheFileAgainAndKeepsWhatAnotherProcessWroteSince) {
  const std::vector<std::string> first = {"demo*a", "demo*b", "demo*c"};
  const struct {
    const list_kind* kind;
    const char* what;
    std::vector<std::string> other;  // the file another process writes after the load
    std::vector<std::string> saved;  // with the user's change, demo*added
  } rows[] = {
      {&recents, "a Clear", {}, {"demo*added"}},
      {&recents,
       "a visit",
       {"demo*x", "demo*a", "demo*b", "demo*c"},
       {"demo*added", "demo*x", "demo*a", "demo*b", "demo*c"}},
      {&favorites, "a removal", {"demo*a", "demo*c"}, {"demo*a", "demo*added", "demo*c"}},
      {&favorites,
       "an add",
       {"demo*a", "demo*b", "demo*c", "demo*x"},
       {"demo*a", "demo*added", "demo*b", "demo*c", "demo*x"}},
  };
  for (const auto& w : rows) {
    const list_kind& k = *w.kind;
    SCOPED_TRACE(std::string(k.file) + ", another process's " + w.what);
    ASSERT_NO_FATAL_FAILURE(start(k, file_of(k, first), -1, ""));
    ASSERT_EQ(k.load(state(k)), 1);
    ASSERT_EQ(list(k), first);
    put(k.file, file_of(k, w.other));
    EXPECT_TRUE(change_and_save(k));
    EXPECT_EQ(get(k.file), file_of_saved(k, w.saved));
    EXPECT_EQ(list(k), w.saved);
    EXPECT_EQ(names(), std::vector<std::string>{k.file}) << "nothing set aside";
  }
}

// A favourite's window moved or resized changes its entry only where the
// file still holds it as the save reads it: a favourite another process
// removed meanwhile is not brought back by a move.
TEST_F(ListReplaced, AMovedFavouriteBringsBackNoneAnotherProcessRemoved) {
  const std::vector<std::string> first = {"demo*a", "demo*b"};
  const struct {
    const char* what;
    std::vector<std::string> other;  // the file another process writes after the load
    std::vector<std::string> saved;
  } rows[] = {
      {"removed demo*b", {"demo*a"}, {"demo*a"}},
      {"kept demo*b", {"demo*a", "demo*b"}, {"demo*a", "demo*b"}},
      {"wrote demo*b alone", {"demo*b"}, {"demo*b"}},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(std::string("another process ") + w.what);
    ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, first), -1, ""));
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    put(favorites.file, file_of(favorites, w.other));
    const ustring_object_t site = u("demo*b");
    const vuifavorites_site_t moved{site, site, 0, 0, -1, 700};
    ASSERT_EQ(vuifavorites_update_favorite(favorites_, &moved), 1);
    EXPECT_EQ(vuifavorites_data_save(favorites_), 1);
    EXPECT_EQ(list(favorites), w.saved);
    // demo*b, where it stands, at its new size.
    std::string expected = file_of_saved(favorites, w.saved);
    const std::string b = "500\">\n\t\tdemo*b";
    if (const size_t at = expected.find(b); at != std::string::npos) expected.replace(at, 3, "700");
    EXPECT_EQ(get(favorites.file), expected);
  }
}

// The fault put into a read of the list file: `error` for the call `call`,
// `times` times (-1: every time).
struct fault_t {
  std::string name;
  int call = -1;
  int error = 0;
  int times = 0;
};
fault_t fault;

int fault_at(const char* name, int call) {
  if (call != fault.call || fault.times == 0 || fault.name != name) return 0;
  if (fault.times > 0) --fault.times;
  return fault.error;
}

class ListUnread : public ListReplaced {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ListReplaced::SetUp());
    callfileext_test_set_fault_hook(fault_at);
  }
  void TearDown() override {
    callfileext_test_set_fault_hook(nullptr);
    fault = {};
    ListReplaced::TearDown();
  }
  // A visit of the recents, an add of the favourites, of `site`.
  void visit(const list_kind& k, const char* site) {
    const ustring_object_t s = u(site);
    if (&k == &recents) {
      EXPECT_EQ(vuirecents_za_visited(recents_, s, s), 1);
    } else {
      const vuifavorites_site_t added{s, s, 0, 0, -1, 500};
      EXPECT_EQ(vuifavorites_add_favorite(favorites_, &added, nullptr), 1);
    }
  }
  void clear(const list_kind& k) {
    EXPECT_EQ(&k == &recents ? vuirecents_clear_data(recents_) : vuifavorites_clear_data(favorites_), 1);
  }
  // Whether the last save the list made at once (a clear of the recents, an
  // add of the favourites) failed, as the player tells the user.
  int last_save_failed(const list_kind& k) {
    return &k == &recents ? vuirecents_last_save_failed(recents_) : vuifavorites_last_save_failed(favorites_);
  }
};

// A read that fails for a cause not the file's content leaves the list empty
// and unread, sets nothing aside and writes nothing over the file. While the
// cause lasts, every save fails, and the user is told: a visit or a clear is
// never dropped under a reported success. Once the file reads, the save
// keeps its entries with what the user did since: visits in front, a clear
// empties it. The next load reads what was saved.
TEST_F(ListUnread, AListThatCouldNotBeReadIsReadAgainBeforeItsSave) {
  enum cause_kind { injected, mode_000, heap };
  const struct {
    const char* what;
    cause_kind kind;
    int call;
    int error;
  } causes[] = {
      {"ESTALE at every status", injected, callfileext_fault_status, ESTALE},
      {"ESTALE at every open", injected, callfileext_fault_open, ESTALE},
      {"EIO at the open", injected, callfileext_fault_open, EIO},
      {"EIO at the read", injected, callfileext_fault_read, EIO},
      {"mode 000", mode_000, 0, 0},
      {"the heap refusing the read's first allocation", heap, 0, 0},
  };
  const std::vector<std::string> old = {"demo*old1", "demo*old2"};
  for (const list_kind* k : {&recents, &favorites}) {
    for (const auto& c : causes) {
      for (const bool cleared : {false, true}) {
        SCOPED_TRACE(std::string(k->file) + ", " + c.what + (cleared ? ", cleared" : ""));
        if (c.kind == mode_000 && geteuid() == 0) {
          RecordProperty("skipped", "mode 000 as root: root reads any file");
          continue;
        }
        ASSERT_NO_FATAL_FAILURE(start(*k, file_of(*k, old), -1, ""));
        const std::string before = get(k->file);
        const std::string path = dir_ + "/" + k->file;
        if (c.kind == injected) fault = {k->file, c.call, c.error, -1};
        if (c.kind == mode_000) {
          ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        if (c.kind == heap) {
          ASSERT_EQ(k->load(state(*k)), 1);  // the folder's root made, so the next refusal is the read's
          callmem_test_fail_nth(1);
        }
        EXPECT_EQ(k->load(state(*k)), 1);
        callmem_test_fail_nth(0);
        EXPECT_EQ(list(*k), std::vector<std::string>{});
        if (c.kind != heap) {
          // The cause lasts: nothing written, every save fails, told.
          if (cleared) clear(*k);
          visit(*k, "demo*first");
          EXPECT_EQ(k->save(state(*k)), 0);
          EXPECT_EQ(k->is_changed(state(*k)), 1);
          // The recents save at once only on a clear; their other saves
          // are told by the player from the failed save.
          if (cleared || k == &favorites) {
            EXPECT_EQ(last_save_failed(*k), 1) << "the user is told";
          }
          fault = {};
          ASSERT_EQ(chmod(path.c_str(), 0644), 0);
          EXPECT_EQ(get(k->file), before);
        } else if (cleared) {
          clear(*k);
        }
        EXPECT_EQ(names(), std::vector<std::string>{k->file}) << "nothing set aside";
        visit(*k, "demo*added");
        EXPECT_EQ(k->save(state(*k)), 1);
        EXPECT_EQ(k->is_changed(state(*k)), 0);
        std::vector<std::string> expected = {"demo*added"};
        if (c.kind != heap) expected.push_back("demo*first");
        if (k == &favorites) std::sort(expected.begin(), expected.end());
        if (!cleared) expected.insert(expected.end(), old.begin(), old.end());
        EXPECT_EQ(list(*k), expected);
        EXPECT_EQ(get(k->file), file_of_saved(*k, expected));
        ASSERT_EQ(k->load(state(*k)), 1);
        EXPECT_EQ(list(*k), expected) << "the next load";
        EXPECT_EQ(names(), std::vector<std::string>{k->file});
      }
    }
  }
}

// ESTALE met once at the status, the open or the read: the name is opened
// again and the list read whole.
TEST_F(ListUnread, AStaleFileIsOpenedAgain) {
  const std::vector<std::string> old = {"demo*old1", "demo*old2"};
  for (const list_kind* k : {&recents, &favorites}) {
    for (const int call : {callfileext_fault_open, callfileext_fault_status, callfileext_fault_read}) {
      SCOPED_TRACE(std::string(k->file) + ", call " + std::to_string(call));
      ASSERT_NO_FATAL_FAILURE(start(*k, file_of(*k, old), -1, ""));
      fault = {k->file, call, ESTALE, 3};
      EXPECT_EQ(k->load(state(*k)), 1);
      EXPECT_EQ(fault.times, 0);
      EXPECT_EQ(list(*k), old);
      EXPECT_EQ(k->is_changed(state(*k)), 0);
    }
  }
}

// Each allocation of a load refused in turn: the heap's failure is never
// taken for damage nor for an invalid entry. Nothing is set aside, the file
// stays, and the list is whole or unread; either way the next save keeps
// every entry.
TEST_F(ListUnread, ARefusedAllocationWhileLoadingDropsNothing) {
  const std::vector<std::string> old = {"demo*old1", "demo*old2", "demo*old3"};
  for (const list_kind* k : {&recents, &favorites}) {
    uint32_t whole = 0, unread = 0;
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(k->file) + ", allocation " + std::to_string(n));
      ASSERT_NO_FATAL_FAILURE(start(*k, file_of(*k, old), -1, ""));
      const std::string before = get(k->file);
      ASSERT_EQ(k->load(state(*k)), 1);  // the folder's root made: each refusal below is the read's
      callmem_test_fail_nth(n);
      EXPECT_EQ(k->load(state(*k)), 1);
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      EXPECT_EQ(names(), std::vector<std::string>{k->file}) << "nothing set aside";
      EXPECT_EQ(get(k->file), before);
      const std::vector<std::string> loaded = list(*k);
      EXPECT_TRUE(loaded == old || loaded.empty());
      (loaded == old ? whole : unread) += 1;
      EXPECT_EQ(k->is_changed(state(*k)), 0);
      visit(*k, "demo*added");
      ASSERT_EQ(k->save(state(*k)), 1);
      std::vector<std::string> expected = {"demo*added"};
      expected.insert(expected.end(), old.begin(), old.end());
      EXPECT_EQ(get(k->file), file_of_saved(*k, expected)) << "no entry dropped";
      if (!fired) break;
    }
    EXPECT_GT(unread, 0u);
    EXPECT_GT(whole, 0u);
  }
}

// The favourites' file of `count` entries demo*s1000, demo*s1001 ..., in order.
std::vector<std::string> favorite_sites(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("demo*s" + std::to_string(1000 + i));
  return out;
}

// A merge never sets the file's entries aside for the cap: they all stand,
// and an add made since that finds no room beside them, in the order they
// were made, is refused and told: the add whose save read the file as a full
// list (the site is no favourite), an earlier one by a failed save. An add of a site the file
// holds too takes no room: the user's place of it stands.
TEST_F(ListUnread, AMergePastTheFavouritesCapKeepsEveryEntryOfTheFile) {
  const struct {
    const char* what;
    int in_file;
    std::vector<std::string> unread_adds;  // made while every open fails
    std::string add;                       // once the file reads
    int added, full, failed;               // the add's answers, last_save_failed
    std::vector<std::string> kept;         // the adds in the list afterwards
  } rows[] = {
      {"a full file", 500, {}, "demo*a", 0, 1, 0, {}},
      {"a full file, a site it holds and one more", 500, {"demo*a"}, "demo*s1499", 1, 0, 1, {"demo*s1499"}},
      {"room for the add", 499, {}, "demo*zz", 1, 0, 0, {"demo*zz"}},
      {"room for the first of two adds", 499, {"demo*b"}, "demo*a", 0, 1, 0, {"demo*b"}},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(w.what);
    const std::vector<std::string> sites = favorite_sites(w.in_file);
    ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, sites), -1, ""));
    const std::string before = get(favorites.file);
    fault = {favorites.file, callfileext_fault_open, EIO, w.unread_adds.empty() ? 1 : -1};
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    EXPECT_EQ(list(favorites), std::vector<std::string>{});
    for (const std::string& a : w.unread_adds) {
      visit(favorites, a.c_str());
      EXPECT_EQ(last_save_failed(favorites), 1);
    }
    fault = {};
    const vuifavorites_site_t site{u(w.add), u(w.add), 0, 0, -1, 700};
    int32_t full = -1;
    EXPECT_EQ(vuifavorites_add_favorite(favorites_, &site, &full), w.added);
    EXPECT_EQ(full, w.full);
    EXPECT_EQ(last_save_failed(favorites), w.failed) << "told";
    EXPECT_EQ(vuifavorites_site_is_favorite(favorites_, site.reference), w.added);
    EXPECT_EQ(names(), std::vector<std::string>{favorites.file}) << "nothing set aside";
    if (w.full || w.failed) {
      EXPECT_TRUE(get(favorites.file) == before) << "the file as it was";
    }
    std::vector<std::string> expected = sites;
    for (const std::string& a : w.kept) {
      if (std::find(expected.begin(), expected.end(), a) == expected.end()) expected.push_back(a);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(vuifavorites_data_save(favorites_), 1);
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    const std::vector<std::string> loaded = list(favorites);
    EXPECT_TRUE(loaded == expected) << "the next load: " << loaded.size() << " entries, from "
                                    << (loaded.empty() ? "" : loaded.front()) << " to "
                                    << (loaded.empty() ? "" : loaded.back());
    for (const std::string& a : w.kept) {
      int32_t x = 0, y = 0, screen = 0, size = 0;
      ASSERT_EQ(vuifavorites_get_pos_size(favorites_, u(a), &x, &y, &screen, &size), 1) << a;
      EXPECT_EQ(size, a == w.add ? 700 : 500) << a;  // an add while unread is made at 500
    }
    EXPECT_EQ(names(), std::vector<std::string>{favorites.file});
  }
}

// A favourite removed while the file could not be read stays removed once
// it reads: the merge drops the file's entry of it, as a clear drops all,
// whether the save that reads it is an add's or the list's own; one added
// again since stands, with its new place.
TEST_F(ListUnread, AFavouriteRemovedWhileTheFileCouldNotBeReadStaysRemoved) {
  const std::vector<std::string> old = {"demo*old1", "demo*old2", "demo*x"};
  const struct {
    const char* what;
    bool added_again;
    const char* add;  // once the file reads; null: the list's own save
    std::vector<std::string> expected;
  } rows[] = {
      {"the next add", false, "demo*y", {"demo*old1", "demo*old2", "demo*y"}},
      {"the list's save", false, nullptr, {"demo*old1", "demo*old2"}},
      {"added again", true, "demo*y", {"demo*old1", "demo*old2", "demo*x", "demo*y"}},
  };
  const ustring_object_t x = u("demo*x");
  for (const auto& w : rows) {
    SCOPED_TRACE(w.what);
    ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, old), -1, ""));
    fault = {favorites.file, callfileext_fault_open, EIO, -1};
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    const vuifavorites_site_t site{x, x, 0, 0, -1, 700};
    EXPECT_EQ(vuifavorites_add_favorite(favorites_, &site, nullptr), 1);
    EXPECT_EQ(last_save_failed(favorites), 1);
    EXPECT_EQ(vuifavorites_remove_favorite(favorites_, x), 1);
    EXPECT_EQ(last_save_failed(favorites), 1) << "told";
    EXPECT_EQ(list(favorites), std::vector<std::string>{});
    if (w.added_again) {
      EXPECT_EQ(vuifavorites_add_favorite(favorites_, &site, nullptr), 1);
    }
    fault = {};
    if (w.add != nullptr) {
      visit(favorites, w.add);
      EXPECT_EQ(last_save_failed(favorites), 0);
    } else {
      EXPECT_EQ(vuifavorites_data_save(favorites_), 1);
    }
    EXPECT_EQ(vuifavorites_is_changed(favorites_), 0);
    EXPECT_EQ(list(favorites), w.expected);
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    EXPECT_EQ(list(favorites), w.expected) << "the next load";
    int32_t px = 0, py = 0, screen = 0, size = 0;
    if (w.added_again) {
      ASSERT_EQ(vuifavorites_get_pos_size(favorites_, x, &px, &py, &screen, &size), 1);
      EXPECT_EQ(size, 700);
    }
  }
  // Each removal is kept until the file reads, up to the record's bound: one
  // more is refused, with the favourite still listed.
  ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, old), -1, ""));
  fault = {favorites.file, callfileext_fault_open, EIO, -1};
  ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
  const auto bound = static_cast<int>(vuilistfile_journal_bound(vuifavorites_max_entries));
  const std::vector<std::string> sites = favorite_sites(bound);
  for (const std::string& a : sites) {
    const ustring_object_t s = u(a);
    const vuifavorites_site_t site{s, s, 0, 0, -1, 700};
    ASSERT_EQ(vuifavorites_add_favorite(favorites_, &site, nullptr), 1);
    EXPECT_EQ(vuifavorites_remove_favorite(favorites_, s), a != sites.back() ? 1 : 0) << a;
  }
  EXPECT_EQ(list(favorites), std::vector<std::string>{sites.back()});
}

// A change the user was told failed changes nothing: the undo of an add of
// a site the file holds (and, with the file replaced meanwhile, one another
// process added), of hundreds of adds each undone, and of a removal while
// the file cannot be read leaves the list, what the merge keeps and the
// changed flag as they were. An undo is never refused right after the
// change and allocates nothing; once the file reads, the save writes the
// file's entries untouched, or with the favourite removed and put back as
// it was.
TEST_F(ListUnread, AChangeUndoneLeavesTheListAndTheMergeAsTheyWere) {
  const std::vector<std::string> old = {"demo*b", "demo*c", "demo*d"};
  const struct {
    const char* what;
    std::vector<std::string> adds;  // each undone
    bool replaced;                  // another process writes the file meanwhile
    bool placed;                    // an add kept, then removed and the removal undone
  } rows[] = {
      {"a site the file holds", {"demo*b"}, false, false},
      {"a site another process added", {"demo*x"}, true, false},
      {"600 sites", favorite_sites(600), false, false},
      {"a removal", {}, false, true},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(w.what);
    ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, old), -1, ""));
    fault = {favorites.file, callfileext_fault_open, EIO, -1};
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    std::vector<std::string> expected = old;
    if (w.replaced) {
      expected.push_back("demo*x");
      put(favorites.file, file_of(favorites, expected));
    }
    const std::string before = get(favorites.file);
    const vuifavorites_site_t kept{u("demo*p"), u("demo*p"), 7, 8, 1, 700};
    if (w.placed) {
      ASSERT_EQ(vuifavorites_add_favorite(favorites_, &kept, nullptr), 1);
      expected.push_back("demo*p");
    }
    const int32_t changed = vuifavorites_is_changed(favorites_);
    for (const std::string& a : w.adds) {
      const ustring_object_t s = u(a);
      const vuifavorites_site_t site{s, s, 0, 0, -1, 600};
      ASSERT_EQ(vuifavorites_add_favorite(favorites_, &site, nullptr), 1) << a;
      ASSERT_EQ(last_save_failed(favorites), 1) << a;
      callmem_test_fail_nth(1);
      ASSERT_EQ(vuifavorites_undo_last_change(favorites_), 1) << a;
      EXPECT_EQ(callmem_test_fail_pending(), 1) << "no allocation";
      callmem_test_fail_nth(0);
      EXPECT_EQ(vuifavorites_undo_last_change(favorites_), 0) << "once";
    }
    if (w.placed) {
      ASSERT_EQ(vuifavorites_remove_favorite(favorites_, kept.reference), 1);
      ASSERT_EQ(last_save_failed(favorites), 1);
      callmem_test_fail_nth(1);
      ASSERT_EQ(vuifavorites_undo_last_change(favorites_), 1);
      EXPECT_EQ(callmem_test_fail_pending(), 1) << "no allocation";
      callmem_test_fail_nth(0);
    }
    EXPECT_EQ(list(favorites), w.placed ? std::vector<std::string>{"demo*p"} : std::vector<std::string>{});
    EXPECT_EQ(vuifavorites_is_changed(favorites_), changed);
    EXPECT_EQ(last_save_failed(favorites), 0);
    fault = {};
    ASSERT_EQ(vuifavorites_data_save(favorites_), 1);
    if (!w.placed) {
      EXPECT_EQ(get(favorites.file), before) << "the file untouched";
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    EXPECT_EQ(list(favorites), expected);
    if (w.placed) {
      int32_t x = 0, y = 0, screen = 0, size = 0;
      ASSERT_EQ(vuifavorites_get_pos_size(favorites_, kept.reference, &x, &y, &screen, &size), 1);
      EXPECT_EQ(std::vector<int32_t>({x, y, screen, size}), std::vector<int32_t>({7, 8, 1, 700}));
    }
  }
}

// Each allocation of a merge refused in turn: the save fails with the
// user's items as they were, in order, and what they removed still kept
// aside, or merges; either way the next save writes the file's entries with
// every change the user made since.
TEST_F(ListUnread, AMergeThatRunsShortOfMemoryKeepsWhatTheUserDid) {
  const std::vector<std::string> user = {"demo*a", "demo*x", "demo*z"};
  const std::vector<std::string> merged = {"demo*a", "demo*b", "demo*x", "demo*z"};
  uint32_t failed = 0;
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NO_FATAL_FAILURE(start(favorites, file_of(favorites, {"demo*x", "demo*b", "demo*r"}), -1, ""));
    fault = {favorites.file, callfileext_fault_open, EIO, -1};
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    for (const char* a : {"demo*a", "demo*r", "demo*z"}) visit(favorites, a);
    const vuifavorites_site_t placed{u("demo*x"), u("demo*x"), 0, 0, -1, 700};
    ASSERT_EQ(vuifavorites_add_favorite(favorites_, &placed, nullptr), 1);
    ASSERT_EQ(vuifavorites_remove_favorite(favorites_, u("demo*r")), 1);
    fault = {};
    callmem_test_fail_nth(n);
    const int saved = vuifavorites_data_save(favorites_);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    // A save that fails once merged leaves the list merged, still changed.
    const std::vector<std::string> now = list(favorites);
    EXPECT_TRUE(now == merged || (saved == 0 && now == user)) << testing::PrintToString(now);
    failed += now == user ? 1 : 0;
    EXPECT_EQ(vuifavorites_data_save(favorites_), 1);
    ASSERT_EQ(vuifavorites_data_load(favorites_), 1);
    EXPECT_EQ(list(favorites), merged);
    int32_t x = 0, y = 0, screen = 0, size = 0;
    ASSERT_EQ(vuifavorites_get_pos_size(favorites_, u("demo*x"), &x, &y, &screen, &size), 1);
    EXPECT_EQ(size, 700) << "the user's place of an entry the file holds";
    EXPECT_EQ(names(), std::vector<std::string>{favorites.file});
    if (!fired) break;
  }
  EXPECT_GT(failed, 0u);
}

// A copy aside cut short (here by the file size limit, as on a full disk)
// leaves no half copy under an aside name, whether the load copies a
// damaged file or a save one whose entry was skipped: the list is blocked,
// its saves fail and are told, and the file stays; the next save that can
// copy it (each save reads the file again) sets it aside whole first.
TEST_F(ListUnread, ACopyAsideCutShortLeavesNoHalfCopy) {
  const std::string padding(300, ' ');
  for (const list_kind* k : {&recents, &favorites}) {
    for (const bool on_load : {true, false}) {
      SCOPED_TRACE(std::string(k->file) + (on_load ? ", damaged" : ", an entry skipped"));
      const std::string file = on_load ? declaration + "<" + k->root + ">" + padding + "<za>demo*a</za>"
                                       : file_of(*k, {"demo*a", "not an address" + padding});
      ASSERT_NO_FATAL_FAILURE(start(*k, file, -1, ""));
      ASSERT_NO_FATAL_FAILURE(testkit_with_file_size_limit(64, [&] {
        EXPECT_EQ(k->load(state(*k)), 1);
        visit(*k, "demo*cut");
        EXPECT_EQ(k->save(state(*k)), 0) << "blocked";
        if (k == &favorites) {
          EXPECT_EQ(last_save_failed(*k), 1) << "told";
        }
      }));
      EXPECT_EQ(names(), std::vector<std::string>{k->file}) << "no half copy";
      EXPECT_EQ(get(k->file), file);
      visit(*k, "demo*added");
      EXPECT_EQ(k->save(state(*k)), 1);
      EXPECT_EQ(get(std::string(k->file) + ".bad"), file);
      EXPECT_EQ(names().size(), 2u);
    }
  }
}

// The dialog's list with each allocation refused in turn, handed after what
// the caller's list held already (so that it grows in the middle): the whole
// list is appended, or the call fails with the caller's list as it was;
// never a part of the list reported whole.
TEST_F(ListReplaced, TheListHandedOutIsWholeOrNone) {
  const std::vector<std::string> sites = favorite_sites(40);
  for (const list_kind* k : {&recents, &favorites}) {
    SCOPED_TRACE(k->file);
    ASSERT_NO_FATAL_FAILURE(start(*k, file_of(*k, sites), -1, ""));
    ASSERT_EQ(k->load(state(*k)), 1);
    const blist_object_t out = blist_object_create();
    ASSERT_NE(out, 0u);
    std::vector<uint32_t> held;
    for (uint32_t i = 1; i <= 20; ++i) {
      ASSERT_GE(blist_add(out, i), 0);
      held.push_back(i);
    }
    uint32_t failed = 0;
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(n);
      callmem_test_fail_nth(n);
      const int got = k->get_data(state(*k), out);
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      std::vector<uint32_t> items;
      std::vector<std::string> handed;
      for (int32_t i = 0; i < blist_get_count(out); ++i) {
        (i < 20 ? items.push_back(blist_get_item(out, i)) : handed.push_back(utf8(blist_get_item(out, i))));
      }
      EXPECT_EQ(items, held);
      EXPECT_EQ(handed, got == 1 ? sites : std::vector<std::string>{});
      failed += got == 0 ? 1 : 0;
      while (blist_get_count(out) > 20) blist_delete(out, static_cast<uint32_t>(blist_get_count(out) - 1));
      if (!fired) {
        EXPECT_EQ(got, 1) << "with every allocation made";
        break;
      }
    }
    EXPECT_GT(failed, 0u) << "a refusal reached the list";
    blist_object_destroy(out);
  }
}

// A FIFO put under the name: the load neither waits for a writer nor reads
// it; bounded, so that a hang fails the test.
TEST_F(ListReplaced, AFifoUnderTheNameDoesNotHangTheLoad) {
  for (const list_kind* k : {&recents, &favorites}) {
    SCOPED_TRACE(k->file);
    ASSERT_NO_FATAL_FAILURE(start(*k, "", -1, ""));
    const std::string path = dir_ + "/" + k->file;
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int ended = testkit_run_child(
        [&] { return k->load(state(*k)) == 1 && list(*k).empty() && k->is_changed(state(*k)) == 0 ? 0 : 1; },
        30000);
    EXPECT_EQ(ended, 0) << "-2: the load hung on the FIFO";
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

}  // namespace
