#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "file_test.h"
#include "libmm/libmm.h"
#include "testkit.h"

namespace {

class CallFile : public testkit_folder_test {
 protected:
  CallFile() : testkit_folder_test("callfile") {}

  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callfile)};
  uint64_t heap_before_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    ASSERT_NO_FATAL_FAILURE(testkit_folder_test::SetUp());
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override {
    callfile_path_reset_root_resdir();
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
    testkit_folder_test::TearDown();
  }

  // The folder's entries, sorted.
  std::vector<std::string> names() {
    std::vector<std::string> all = entries();
    std::sort(all.begin(), all.end());
    return all;
  }

  callfile_path_t root(int read_only, const std::string& path = "") {
    const std::string& p = path.empty() ? dir_ : path;
    return callfile_path_create_root_dir(static_cast<uint32_t>(p.size()), p.c_str(), read_only);
  }
};

// Path objects are plain heap records: destroy them at the end of a scope.
struct path_guard {
  callfile_path_t p;
  ~path_guard() {
    if (p != nullptr) {
      EXPECT_EQ(callfile_path_destroy(p), 1);
    }
  }
};

TEST(CallFileNames, FileAndDirectoryRules) {
  struct name_case {
    std::string name;
    int file;
  };
  const std::vector<name_case> cases = {
      {"recents.xml", 1}, {"zsdl-fonts.dat", 1}, {"a(1)", 1},   {"a~b", 1},     {"[x]", 1},    {"a", 1},
      {"^", 1},           {"9", 1},              {"a..b", 1},   {"A_b-c.d~e", 1}, {",", 1},    {"", 0},
      {".hidden", 0},     {"-a", 0},             {"~a", 0},     {"a~", 0},      {"a-", 0},     {"_a", 0},
      {"a.", 0},          {".", 0},              {"..", 0},     {"a b", 0},     {"a/b", 0},    {"/a", 0},
      {"a\\b", 0},        {"a:b", 0},            {"a\tb", 0},   {"a*b", 0},     {"caf\xc3\xa9", 0}, {"a\x7f", 0},
      {"a%2fb", 0},       {std::string(128, 'a'), 1},           {std::string(129, 'a'), 0},
  };
  for (const name_case& c : cases) EXPECT_EQ(callfile_validate_filename(c.name.c_str()), c.file) << c.name;
  EXPECT_EQ(callfile_validate_filename(nullptr), 0);
}

TEST_F(CallFile, DirectoryRuleRefusesTwoDotsThatTheFileRuleAccepts) {
  path_guard g{root(0)};
  ASSERT_NE(g.p, nullptr);
  EXPECT_EQ(callfile_path_make_dir(g.p, "a..b"), 0);
  EXPECT_FALSE(exists("a..b"));
  EXPECT_EQ(callfile_path_make_dir(g.p, ".."), 0);
  EXPECT_EQ(callfile_path_make_dir(g.p, "a/b"), 0);
  EXPECT_EQ(callfile_path_make_dir(g.p, "config"), 1);
  EXPECT_EQ(callfile_path_make_dir(g.p, "a.b"), 1);
  EXPECT_EQ(callfile_write_buffer(g.p, "a..b", 1, "x", 0), 1);
  EXPECT_EQ(get("a..b"), "x");
  // Traversal through a directory name is refused at every entry point.
  for (const char* bad : {"..", ".", "../x", "config/..", "config/../..", ""}) {
    EXPECT_EQ(callfile_path_is_dir(g.p, bad), 0) << bad;
    EXPECT_EQ(callfile_path_change_dir(g.p, bad), 0) << bad;
  }
  EXPECT_EQ(g.p->depth, 0);
}

TEST_F(CallFile, RootsFromGivenPaths) {
  put("plain", "x");
  const std::string slash = dir_ + "/";
  EXPECT_EQ(root(0, dir_ + "/missing"), nullptr);
  EXPECT_EQ(root(0, dir_ + "/plain"), nullptr);  // a file is no folder
  EXPECT_EQ(callfile_path_create_root_dir(0, dir_.c_str(), 0), nullptr);
  EXPECT_EQ(callfile_path_create_root_dir(0, nullptr, 0), nullptr);
  EXPECT_EQ(callfile_path_create_root_dir(5, nullptr, 0), nullptr);
  EXPECT_EQ(callfile_path_create_root_dir(static_cast<uint32_t>(dir_.size()), dir_.c_str(), 2), nullptr);
  // A NUL inside the given length would silently name another folder.
  const std::string with_nul = dir_ + std::string("\0/x", 3);
  EXPECT_EQ(callfile_path_create_root_dir(static_cast<uint32_t>(with_nul.size()), with_nul.data(), 0), nullptr);
  // 511 bytes are allowed, 512 are not: "/tmp////...////<dir>" names the same folder.
  const std::string long_ok = std::string("/") + std::string(510 - dir_.size(), '/') + dir_;
  ASSERT_EQ(long_ok.size(), 511u);
  path_guard l{root(0, long_ok)};
  EXPECT_NE(l.p, nullptr);
  EXPECT_EQ(root(0, "/" + long_ok), nullptr);

  path_guard ro{root(1)};
  path_guard rw{root(0, slash)};
  ASSERT_NE(ro.p, nullptr);
  ASSERT_NE(rw.p, nullptr);
  EXPECT_EQ(ro.p->kind, callfile_kind_read_only);
  EXPECT_EQ(rw.p->kind, callfile_kind_writable);
  EXPECT_EQ(ro.p->capacity, callfile_text_capacity);
  EXPECT_STREQ(ro.p->text, dir_.c_str());  // kept as given
  EXPECT_STREQ(rw.p->text, slash.c_str());
  EXPECT_EQ(callfile_path_destroy(nullptr), 0);

  ASSERT_EQ(callfile_path_make_dir(rw.p, "sub"), 1);
  ASSERT_EQ(callfile_path_change_dir(rw.p, "sub"), 1);
  EXPECT_EQ(std::string(rw.p->text), slash + "sub");  // no doubled '/'
  path_guard copy{callfile_path_create_full_copy(rw.p)};
  ASSERT_NE(copy.p, nullptr);
  EXPECT_STREQ(copy.p->text, rw.p->text);
  EXPECT_EQ(copy.p->kind, callfile_kind_writable);
  EXPECT_EQ(copy.p->depth, 0);
  EXPECT_EQ(copy.p->open_files, 0);
  EXPECT_EQ(callfile_path_create_full_copy(nullptr), nullptr);
  const int32_t kind = ro.p->kind;
  ro.p->kind = 3;
  EXPECT_EQ(callfile_path_create_full_copy(ro.p), nullptr);
  ro.p->kind = kind;
}

TEST_F(CallFile, RootsFromTheEnvironmentAndTheOverride) {
  ASSERT_EQ(mkdir((dir_ + "/res").c_str(), 0777), 0);
  ASSERT_EQ(setenv("ZIVARON_OUTDIR", dir_.c_str(), 1), 0);
  ASSERT_EQ(setenv("ZIVARON_RESDIR", (dir_ + "/res/").c_str(), 1), 0);
  {
    path_guard out{callfile_path_create_root_outdir()};
    ASSERT_NE(out.p, nullptr);
    EXPECT_EQ(std::string(out.p->text), dir_ + "/");  // '/' appended
    EXPECT_EQ(out.p->kind, callfile_kind_writable);
    path_guard res{callfile_path_create_root_resdir()};
    ASSERT_NE(res.p, nullptr);
    EXPECT_EQ(std::string(res.p->text), dir_ + "/res/");
    EXPECT_EQ(res.p->kind, callfile_kind_read_only);
  }
  // The override takes the place of the variable until it is reset.
  const std::string other = dir_;
  EXPECT_EQ(callfile_path_setup_root_resdir(static_cast<uint32_t>(other.size()), other.c_str()), 1);
  EXPECT_EQ(callfile_path_setup_root_resdir(static_cast<uint32_t>(other.size()), other.c_str()), 0);
  {
    path_guard res{callfile_path_create_root_resdir()};
    ASSERT_NE(res.p, nullptr);
    EXPECT_EQ(std::string(res.p->text), other);
  }
  EXPECT_EQ(callfile_path_reset_root_resdir(), 1);
  EXPECT_EQ(callfile_path_reset_root_resdir(), 1);
  const std::string missing = dir_ + "/nope";
  EXPECT_EQ(callfile_path_setup_root_resdir(static_cast<uint32_t>(missing.size()), missing.c_str()), 0);
  EXPECT_EQ(callfile_path_setup_root_resdir(0, other.c_str()), 0);
  EXPECT_EQ(callfile_path_setup_root_resdir(512, std::string(512, '/').c_str()), 0);

  ASSERT_EQ(setenv("ZIVARON_RESDIR", (dir_ + "/none").c_str(), 1), 0);
  EXPECT_EQ(callfile_path_create_root_resdir(), nullptr);
  ASSERT_EQ(unsetenv("ZIVARON_OUTDIR"), 0);
  EXPECT_EQ(callfile_path_create_root_outdir(), nullptr);
  ASSERT_EQ(setenv("ZIVARON_OUTDIR", "", 1), 0);
  EXPECT_EQ(callfile_path_create_root_outdir(), nullptr);
  unsetenv("ZIVARON_OUTDIR");
  unsetenv("ZIVARON_RESDIR");
}

TEST_F(CallFile, LevelsEnterAndLeave) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  EXPECT_EQ(callfile_path_remove_dir(rw.p), 0);  // depth 0
  ASSERT_EQ(callfile_path_make_dir(rw.p, "config"), 1);
  EXPECT_EQ(callfile_path_make_dir(rw.p, "config"), 0);  // exists
  EXPECT_EQ(callfile_path_is_dir(rw.p, "config"), 1);
  EXPECT_EQ(callfile_path_is_dir(rw.p, "Config"), 0);  // exact case
  EXPECT_EQ(callfile_path_is_dir(rw.p, "missing"), 0);
  put("file", "x");
  EXPECT_EQ(callfile_path_is_dir(rw.p, "file"), 0);
  EXPECT_EQ(callfile_path_change_dir(rw.p, "file"), 0);

  ASSERT_EQ(callfile_path_change_dir(rw.p, "config"), 1);
  EXPECT_EQ(rw.p->depth, 1);
  EXPECT_EQ(std::string(rw.p->text), dir_ + "/config");
  ASSERT_EQ(callfile_write_buffer(rw.p, "recents.xml", 3, "abc", 0), 1);
  EXPECT_EQ(get("config/recents.xml"), "abc");
  EXPECT_EQ(callfile_path_remove_dir(rw.p), 0);  // not empty
  ASSERT_EQ(callfile_remove(rw.p, "recents.xml"), 1);
  ASSERT_EQ(callfile_path_remove_dir(rw.p), 1);
  EXPECT_EQ(rw.p->depth, 0);
  EXPECT_EQ(std::string(rw.p->text), dir_ + "/");
  EXPECT_FALSE(exists("config"));

  // A read-only root enters folders but changes none.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
  path_guard ro{root(1)};
  ASSERT_NE(ro.p, nullptr);
  EXPECT_EQ(callfile_path_make_dir(ro.p, "new"), 0);
  EXPECT_FALSE(exists("new"));
  ASSERT_EQ(callfile_path_change_dir(ro.p, "sub"), 1);
  EXPECT_EQ(callfile_path_remove_dir(ro.p), 0);
  EXPECT_TRUE(exists("sub"));
}

TEST_F(CallFile, LevelTextLimitIsExact) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  // Deepen until one more name of at most 255 bytes reaches the limit exactly.
  while (std::strlen(rw.p->text) < 769) {
    const std::string name(std::min<size_t>(250, 769 - std::strlen(rw.p->text)), 'd');
    ASSERT_EQ(callfile_path_make_dir(rw.p, name.c_str()), 1);
    ASSERT_EQ(callfile_path_change_dir(rw.p, name.c_str()), 1);
  }
  const size_t text = std::strlen(rw.p->text);
  const std::string fits(1024 - text, 'f');  // text + name + 2 == 1026
  const std::string over(1025 - text, 'o');
  ASSERT_LE(over.size(), 255u);
  EXPECT_EQ(callfile_path_make_dir(rw.p, over.c_str()), 0);
  ASSERT_EQ(callfile_path_make_dir(rw.p, fits.c_str()), 1);
  ASSERT_EQ(callfile_path_change_dir(rw.p, fits.c_str()), 1);
  EXPECT_EQ(std::strlen(rw.p->text), 1025u);
  // The full 1026-byte text still composes file paths: a 128-byte name fits.
  const std::string name(128, 'n');
  EXPECT_EQ(callfile_write_buffer(rw.p, name.c_str(), 1, "x", 0), 1);
  EXPECT_EQ(callfile_get_size(rw.p, name.c_str()), 1);
}

TEST_F(CallFile, SizesAndWholeFileReadsAtTheLimits) {
  put("recents.xml", "0123456789");
  put("empty", "");
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
  path_guard ro{root(1)};
  path_guard rw{root(0)};
  ASSERT_NE(ro.p, nullptr);
  ASSERT_NE(rw.p, nullptr);
  EXPECT_EQ(callfile_get_size(ro.p, "recents.xml"), 10);
  EXPECT_EQ(callfile_get_size(ro.p, "RECENTS.XML"), -1);
  EXPECT_EQ(callfile_get_size(ro.p, "Recents.xml"), -1);
  EXPECT_EQ(callfile_get_size(ro.p, "empty"), 0);
  EXPECT_EQ(callfile_get_size(ro.p, "missing"), -1);
  EXPECT_EQ(callfile_get_size(ro.p, "folder"), -1);
  EXPECT_EQ(callfile_get_size(ro.p, "pipe"), -1);
  EXPECT_EQ(callfile_get_size(ro.p, "../recents.xml"), -1);
  EXPECT_EQ(callfile_get_size(nullptr, "recents.xml"), -1);

  char buffer[16];
  uint32_t count = 99;
  struct read_case {
    callfile_path_t p;
    const char* name;
    uint32_t capacity;
    int result;
    uint32_t count;
  };
  const read_case cases[] = {
      {ro.p, "recents.xml", 10, 1, 10}, {ro.p, "recents.xml", 16, 1, 10}, {ro.p, "recents.xml", 9, 0, 0},
      {ro.p, "empty", 16, 0, 0},        {ro.p, "RECENTS.XML", 16, 0, 0},  {ro.p, "pipe", 16, 0, 0},
      {ro.p, "folder", 16, 0, 0},       {rw.p, "recents.xml", 10, 1, 10}, {rw.p, "missing", 16, 0, 0},
      {rw.p, "recents.xml", 0, 0, 0},
  };
  for (const read_case& c : cases) {
    count = 99;
    EXPECT_EQ(callfile_read_buffer(c.capacity, buffer, c.p, c.name, &count), c.result) << c.name << " " << c.capacity;
    EXPECT_EQ(count, c.count) << c.name;
  }
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(callfile_read_buffer(16, nullptr, ro.p, "recents.xml", &count), 0);
  EXPECT_EQ(callfile_read_buffer(16, buffer, ro.p, "recents.xml", nullptr), 0);
  // A read never creates what it did not find, on a writable root either.
  EXPECT_FALSE(exists("missing"));
}

// The exact-case check a file opened by its name is held to: the folder's
// entry spelled so, byte for byte, or none; a folder gone is no answer.
TEST_F(CallFile, ListsOnlyTheEntrySpelledExactlySo) {
  put("recents.xml", "x");
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/gone").c_str(), 0777), 0);
  path_guard ro{root(1)};
  path_guard gone{root(1, dir_ + "/gone")};
  ASSERT_NE(ro.p, nullptr);
  ASSERT_NE(gone.p, nullptr);
  ASSERT_EQ(rmdir((dir_ + "/gone").c_str()), 0);
  const struct {
    callfile_path_t p;
    const char* name;
    int listed;
  } cases[] = {
      {ro.p, "recents.xml", 1}, {ro.p, "folder", 1},      {ro.p, "RECENTS.XML", 0}, {ro.p, "recents.xm", 0},
      {ro.p, "recents.xml~", 0}, {ro.p, "../recents.xml", 0}, {ro.p, nullptr, 0},     {nullptr, "recents.xml", 0},
      {gone.p, "recents.xml", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callfile_lists_file(c.p, c.name), c.listed) << (c.name == nullptr ? "null" : c.name);
  }
  // Where case is ignored, the lookup of another spelling finds the file;
  // the folder lists none of them.
  testkit_case_blindness blindness;
  callfile_test_set_listing(testkit_case_blindness::listed);
  testkit_case_blindness::active = &blindness;
  for (const char* name : {"RECENTS.XML", "Recents.xml", "recents.xml"}) {
    ASSERT_NO_FATAL_FAILURE(blindness.reach(dir_, "recents.xml", name));
    EXPECT_EQ(callfile_lists_file(ro.p, name), std::string(name) == "recents.xml" ? 1 : 0) << name << ", case ignored";
    blindness.forget();
  }
  testkit_case_blindness::active = nullptr;
  callfile_test_set_listing(nullptr);
}

// Every call that finds a file by its name keeps the exact case in each kind
// of folder, and lists the folder only where another spelling reaches the
// same file.
TEST_F(CallFile, EveryCallKeepsTheExactCaseListingOnlyWhereAnotherCaseFindsTheSameFile) {
  using answer = std::optional<std::string>;
  using call_t = answer (*)(callfile_path_t, const char*);
  const struct {
    const char* what;
    call_t call;
  } calls[] = {
      {"lists",
       [](callfile_path_t p, const char* name) { return callfile_lists_file(p, name) == 1 ? answer("") : answer(); }},
      {"size",
       [](callfile_path_t p, const char* name) { return callfile_get_size(p, name) >= 0 ? answer("") : answer(); }},
      {"read buffer",
       [](callfile_path_t p, const char* name) {
         char buffer[16];
         uint32_t count = 0;
         return callfile_read_buffer(sizeof buffer, buffer, p, name, &count) == 1 ? answer(std::string(buffer, count))
                                                                                  : answer();
       }},
      {"open",
       [](callfile_path_t p, const char* name) {
         callfile_t f = callfile_open_read(p, name);
         if (f == nullptr) return answer();
         char buffer[16];
         uint32_t count = 0;
         callfile_read(sizeof buffer, buffer, sizeof buffer, f, &count);
         EXPECT_EQ(callfile_close(f), 1);
         return answer(std::string(buffer, count));
       }},
  };
  callfile_test_set_listing(testkit_case_blindness::listed);
  for (const auto& c : calls) {
    testkit_check_exact_case(dir_, c.what, [&](const std::string& folder, const char* name) {
      path_guard ro{root(1, folder)};
      return ro.p == nullptr ? answer("no root") : c.call(ro.p, name);
    });
  }

  // A folder's entries the same way.
  ASSERT_EQ(mkdir((dir_ + "/config").c_str(), 0777), 0);
  path_guard ro{root(1)};
  ASSERT_NE(ro.p, nullptr);
  testkit_case_blindness blindness;
  const struct {
    bool blind;
    const char* name;
    int is_dir;
    bool listed;
  } folders[] = {
      {false, "config", 1, false}, {false, "Config", 0, false}, {true, "config", 1, true}, {true, "Config", 0, true}};
  for (const auto& c : folders) {
    SCOPED_TRACE(std::string(c.name) + (c.blind ? " where case is ignored" : ""));
    if (c.blind) {
      ASSERT_NO_FATAL_FAILURE(blindness.reach(dir_, "config", c.name));
    }
    testkit_case_blindness::active = c.blind ? &blindness : nullptr;
    testkit_case_blindness::listings = 0;
    EXPECT_EQ(callfile_path_is_dir(ro.p, c.name), c.is_dir);
    EXPECT_EQ(testkit_case_blindness::listings > 0, c.listed);
    testkit_case_blindness::active = nullptr;
    blindness.forget();
  }
  callfile_test_set_listing(nullptr);
}

// Another process may rename a whole file of another size over the name
// between the read's sizing and its open: the file opened is read to its
// end, or refused when it holds more than the buffer.
TEST_F(CallFile, AWholeFileReadReadsTheFileItOpened) {
  struct read_case {
    const char* what;
    std::string put;  // renamed over the name at the open
    int result;
  };
  const read_case cases[] = {
      {"longer", "0123456789abcd", 1},
      {"shorter", "0123", 1},
      {"same size", "abcdefghij", 1},
      {"longer than the buffer", std::string(17, 'x'), 0},
  };
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  static std::string swap_from;
  callfile_test_set_read_buffer_opening([](const char*) {
    if (swap_from.empty()) return;
    std::filesystem::rename(swap_from, std::filesystem::path(swap_from).parent_path() / "stamp");
    swap_from.clear();
  });
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    put("stamp", "0123456789");
    put("next", c.put);
    swap_from = dir_ + "/next";
    char buffer[16];
    uint32_t count = 99;
    EXPECT_EQ(callfile_read_buffer(sizeof buffer, buffer, rw.p, "stamp", &count), c.result);
    EXPECT_TRUE(swap_from.empty()) << "the hook ran";
    EXPECT_EQ(std::string(buffer, c.result == 1 ? count : 0), c.result == 1 ? c.put : "");
    EXPECT_EQ(count, c.result == 1 ? c.put.size() : 0u);
  }
  callfile_test_set_read_buffer_opening(nullptr);
}

TEST_F(CallFile, WritesKeepTheOldTailAndAppend) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  ASSERT_EQ(callfile_write_buffer(rw.p, "f.txt", 11, "hello world", 0), 1);
  ASSERT_EQ(callfile_write_buffer(rw.p, "f.txt", 3, "HEY", 0), 1);
  EXPECT_EQ(get("f.txt"), "HEYlo world");
  ASSERT_EQ(callfile_write_buffer(rw.p, "f.txt", 1, "!", 1), 1);
  EXPECT_EQ(get("f.txt"), "HEYlo world!");
  ASSERT_EQ(callfile_write_buffer(rw.p, "new", 2, "ab", 1), 1);  // append creates
  EXPECT_EQ(get("new"), "ab");
  ASSERT_EQ(callfile_write_buffer(rw.p, "touched", 0, nullptr, 0), 1);
  EXPECT_TRUE(exists("touched"));
  EXPECT_EQ(get("touched"), "");
  EXPECT_EQ(callfile_write_buffer(rw.p, "x", 0, "ab", 0), 0);
  EXPECT_EQ(callfile_write_buffer(rw.p, "x", 2, nullptr, 0), 0);
  EXPECT_EQ(callfile_write_buffer(rw.p, "x", 2, "ab", 2), 0);
  EXPECT_EQ(callfile_write_buffer(rw.p, "-x", 2, "ab", 0), 0);
  EXPECT_FALSE(exists("x"));
  EXPECT_FALSE(exists("-x"));

  path_guard ro{root(1)};
  ASSERT_NE(ro.p, nullptr);
  EXPECT_EQ(callfile_write_buffer(ro.p, "f.txt", 1, "Z", 0), 0);
  EXPECT_EQ(callfile_write_buffer(ro.p, "other", 1, "Z", 0), 0);
  EXPECT_EQ(callfile_remove(ro.p, "f.txt"), 0);
  EXPECT_EQ(callfile_replace_buffer(ro.p, "f.txt", 1, "Z"), 0);
  EXPECT_EQ(get("f.txt"), "HEYlo world!");
  EXPECT_FALSE(exists("other"));

  // Removing: exact case, regular files only.
  ASSERT_EQ(mkdir((dir_ + "/empty-folder").c_str(), 0777), 0);
  EXPECT_EQ(callfile_remove(rw.p, "F.TXT"), 0);
  EXPECT_EQ(callfile_remove(rw.p, "empty-folder"), 0);
  EXPECT_TRUE(exists("empty-folder"));
  EXPECT_EQ(callfile_remove(rw.p, "missing"), 0);
  EXPECT_EQ(callfile_remove(rw.p, "f.txt"), 1);
  EXPECT_FALSE(exists("f.txt"));
}

TEST_F(CallFile, ReplaceLeavesExactlyTheNewBytesOrTheOldFile) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  put("recents.xml", "a long old content");
  ASSERT_EQ(callfile_replace_buffer(rw.p, "recents.xml", 3, "new"), 1);
  EXPECT_EQ(get("recents.xml"), "new");
  ASSERT_EQ(callfile_replace_buffer(rw.p, "favorites.xml", 2, "fa"), 1);
  EXPECT_EQ(get("favorites.xml"), "fa");
  ASSERT_EQ(callfile_replace_buffer(rw.p, "favorites.xml", 0, nullptr), 1);
  EXPECT_EQ(get("favorites.xml"), "");
  EXPECT_EQ(callfile_replace_buffer(rw.p, "favorites.xml", 0, "x"), 0);
  EXPECT_EQ(callfile_replace_buffer(rw.p, "../recents.xml", 1, "x"), 0);
  EXPECT_EQ(callfile_replace_buffer(rw.p, "Recents.xml", 1, "x"), 1);  // another file here
  EXPECT_EQ(get("recents.xml"), "new");

  // A folder in the way: refused, nothing left behind.
  ASSERT_EQ(mkdir((dir_ + "/taken").c_str(), 0777), 0);
  EXPECT_EQ(callfile_replace_buffer(rw.p, "taken", 1, "x"), 0);

  // A write that fails half-way (file size limit) keeps the old file whole.
  const std::string big(4096, 'b');
  int replaced = -1;
  ASSERT_NO_FATAL_FAILURE(testkit_with_file_size_limit(8, [&] {
    replaced = callfile_replace_buffer(rw.p, "recents.xml", static_cast<uint32_t>(big.size()), big.data());
  }));
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(get("recents.xml"), "new");

  EXPECT_EQ(names(), (std::vector<std::string>{"Recents.xml", "favorites.xml", "recents.xml", "taken"}));
}

// A replace in steps on which a call failed, whether the system cut a write
// (a file size limit), dropped one stdio held until a later seek or read had
// to flush it, or refused a call, is never committed: the old file stays
// whole and the scratch file goes. A commit of no replace is refused and
// leaves the file it was given open.
TEST_F(CallFile, AReplaceOnWhichACallFailedIsNeverCommitted) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  const std::string big(8192, 'b');
  // 3000 bytes stdio holds, then `call` under a 1000-byte limit has to flush them.
  const auto cut_at_flush = [&big](std::function<int(callfile_t)> call) {
    return [&big, call](callfile_t f) {
      EXPECT_EQ(callfile_write(f, 3000, big.data()), 1) << "held in the stream's buffer";
      int result = -1;
      testkit_with_file_size_limit(1000, [&] { result = call(f); });
      return result;
    };
  };
  struct failed_call {
    const char* what;
    std::function<int(callfile_t)> fail;
  };
  const failed_call cases[] = {
      {"cut at 4096 bytes",
       [&](callfile_t f) {
         int wrote = -1;
         testkit_with_file_size_limit(4096, [&] { wrote = callfile_write(f, 8192, big.data()); });
         return wrote;
       }},
      {"no data", [](callfile_t f) { return callfile_write(f, 3, nullptr); }},
      {"a seek that flushes a cut write", cut_at_flush([](callfile_t f) { return callfile_seek(f, 0, 1); })},
      {"a read that flushes a cut write", cut_at_flush([](callfile_t f) {
         char out[8];
         uint32_t count = 0;
         return callfile_read(sizeof out, out, sizeof out, f, &count);
       })},
      {"a seek before the start", [](callfile_t f) { return callfile_seek(f, -100, 2); }},
  };
  for (const failed_call& c : cases) {
    SCOPED_TRACE(c.what);
    put("recents.xml", "12345");
    callfile_t f = callfile_replace_begin(rw.p, "recents.xml");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(callfile_write(f, 2, "ok"), 1);
    EXPECT_EQ(c.fail(f), 0);
    ASSERT_EQ(callfile_write(f, 2, "ok"), 1);  // a later write does not make it whole
    EXPECT_EQ(callfile_replace_commit(f), 0);
    EXPECT_EQ(rw.p->open_files, 0);
    EXPECT_EQ(get("recents.xml"), "12345");
    EXPECT_EQ(entries(), std::vector<std::string>{"recents.xml"});
  }

  EXPECT_EQ(callfile_replace_commit(nullptr), 0);
  callfile_t plain = callfile_open(rw.p, "recents.xml");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(callfile_replace_commit(plain), 0);
  EXPECT_EQ(rw.p->open_files, 1);
  EXPECT_EQ(callfile_write(plain, 1, "X"), 1);
  EXPECT_EQ(callfile_close(plain), 1);
  EXPECT_EQ(get("recents.xml"), "X2345");
}

// Refusals root never meets: a folder without write permission and a file
// without read permission. Every write is refused and leaves the folder as it
// was (no scratch file, the old bytes whole); reads of what may be read go on.
TEST_F(CallFile, PermissionsRefuseWhatTheyForbid) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder and read any file: run as an ordinary user";
  put("recents.xml", "old");
  put("secret", "hidden");
  ASSERT_EQ(chmod((dir_ + "/secret").c_str(), 0200), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  struct writable_again {
    std::string dir;
    ~writable_again() { chmod(dir.c_str(), 0755); }
  } again{dir_};
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  EXPECT_EQ(callfile_replace_buffer(rw.p, "recents.xml", 3, "new"), 0);
  EXPECT_EQ(callfile_write_buffer(rw.p, "new.txt", 1, "x", 0), 0);
  EXPECT_EQ(callfile_path_make_dir(rw.p, "sub"), 0);
  EXPECT_EQ(callfile_remove(rw.p, "recents.xml"), 0);
  char buffer[16];
  uint32_t count = 0;
  EXPECT_EQ(callfile_read_buffer(sizeof buffer, buffer, rw.p, "recents.xml", &count), 1);
  EXPECT_EQ(std::string(buffer, count), "old");
  EXPECT_EQ(callfile_read_buffer(sizeof buffer, buffer, rw.p, "secret", &count), 0);
  EXPECT_EQ(callfile_open_read(rw.p, "secret"), nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"recents.xml", "secret"}));
}

TEST_F(CallFile, OpenReadWriteSeekTell) {
  put("data", "abcdef");
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  callfile_t f = callfile_open(rw.p, "data");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(callfile_get_path(f), rw.p);
  EXPECT_EQ(callfile_get_path(nullptr), nullptr);
  EXPECT_EQ(rw.p->open_files, 1);
  EXPECT_EQ(callfile_path_destroy(rw.p), 0);  // a file is open through it

  char buffer[8] = {};
  uint32_t count = 0;
  ASSERT_EQ(callfile_read(8, buffer, 2, f, &count), 1);
  EXPECT_EQ(count, 2u);
  // A write right after a read lands at the position, not at the buffered end.
  ASSERT_EQ(callfile_write(f, 2, "XY"), 1);
  EXPECT_EQ(callfile_tell(f), 4);
  ASSERT_EQ(callfile_read(8, buffer, 8, f, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "ef");
  EXPECT_EQ(callfile_read(8, buffer, 8, f, &count), 0);  // at the end
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(callfile_read(8, buffer, 0, f, &count), 0);
  EXPECT_EQ(callfile_read(8, buffer, 9, f, &count), 0);
  EXPECT_EQ(callfile_read(8, nullptr, 1, f, &count), 0);
  EXPECT_EQ(callfile_read(8, buffer, 1, f, nullptr), 0);
  EXPECT_EQ(callfile_write(f, 0, nullptr), 1);
  EXPECT_EQ(callfile_write(f, 1, nullptr), 0);

  struct seek_case {
    int32_t offset;
    int whence;
    int result;
    int32_t tell;
  };
  const seek_case seeks[] = {{1, 1, 1, 1}, {2, 2, 1, 3}, {-1, 2, 1, 2}, {0, 3, 1, 6}, {-2, 3, 1, 4},
                             {1, 3, 0, 4}, {0, 4, 0, 4}, {0, 0, 0, 4}, {-1, 1, 0, 4}, {-9, 2, 0, 4}};
  for (const seek_case& s : seeks) {
    EXPECT_EQ(callfile_seek(f, s.offset, s.whence), s.result) << s.offset << "," << s.whence;
    EXPECT_EQ(callfile_tell(f), s.tell) << s.offset << "," << s.whence;
  }
  EXPECT_EQ(callfile_seek(nullptr, 0, 1), 0);
  EXPECT_EQ(callfile_tell(nullptr), -1);
  ASSERT_EQ(callfile_close(f), 1);
  EXPECT_EQ(callfile_close(nullptr), 0);
  EXPECT_EQ(rw.p->open_files, 0);
  EXPECT_EQ(get("data"), "abXYef");

  // Exact case on open; on a read-only root nothing is created or written.
  path_guard ro{root(1)};
  ASSERT_NE(ro.p, nullptr);
  EXPECT_EQ(callfile_open(ro.p, "DATA"), nullptr);
  EXPECT_EQ(callfile_open(ro.p, "missing"), nullptr);
  EXPECT_EQ(callfile_open(ro.p, "pipe-less"), nullptr);
  EXPECT_EQ(ro.p->open_files, 0);
  callfile_t r = callfile_open(ro.p, "data");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(callfile_write(r, 1, "z"), 0);
  ASSERT_EQ(callfile_close(r), 1);
  EXPECT_EQ(get("data"), "abXYef");

  // Reading only: nothing created, nothing written, on a writable root too.
  EXPECT_EQ(callfile_open_read(rw.p, "absent"), nullptr);
  EXPECT_FALSE(exists("absent"));
  EXPECT_EQ(callfile_open_read(rw.p, "DATA"), nullptr);
  callfile_t rd = callfile_open_read(rw.p, "data");
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(callfile_write(rd, 1, "z"), 0);
  ASSERT_EQ(callfile_read(8, buffer, 8, rd, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "abXYef");
  ASSERT_EQ(callfile_close(rd), 1);
  EXPECT_EQ(get("data"), "abXYef");

  // On a writable root a missing file is created, an existing one not truncated.
  callfile_t c = callfile_open(rw.p, "created");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(callfile_close(c), 1);
  EXPECT_TRUE(exists("created"));
}

TEST_F(CallFile, APositionPastWhatTellCanCarryIsAFailure) {
  // Sparse files: at the end of each, tell gives the size, or -1 where an
  // int32_t cannot hold it, never the size cut to fewer bits.
  struct size_case {
    int64_t size;
    int32_t tell;
  };
  const size_case sizes[] = {{0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000, -1}, {(int64_t{1} << 32) + 10, -1}};
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  for (const size_case& c : sizes) {
    const std::string path = dir_ + "/sparse";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A file size limit would end the process at the truncate instead of refusing it.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    const int grown = ftruncate(fd, static_cast<off_t>(c.size));
    const int cause = errno;
    std::signal(SIGXFSZ, old_handler);
    struct stat st {};
    const bool sparse = grown == 0 && fstat(fd, &st) == 0 && st.st_blocks * 512 < c.size / 2;
    ::close(fd);
    if (!sparse) {
      ::unlink(path.c_str());
      GTEST_SKIP() << "the file system refuses a sparse file of " << c.size
                   << " bytes: " << (grown == 0 ? "it allocates it" : std::strerror(cause));
    }
    callfile_t f = callfile_open_read(rw.p, "sparse");
    ASSERT_NE(f, nullptr) << c.size;
    EXPECT_EQ(callfile_seek(f, 0, 3), 1) << c.size;
    EXPECT_EQ(callfile_tell(f), c.tell) << c.size;
    ASSERT_EQ(callfile_close(f), 1);
    ::unlink(path.c_str());
  }
}

TEST_F(CallFile, FailedCloseKeepsTheRecordAndASecondCloseFreesIt) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  callfile_t f = callfile_open(rw.p, "big");
  ASSERT_NE(f, nullptr);
  const std::string data(100, 'd');
  ASSERT_EQ(callfile_write(f, static_cast<uint32_t>(data.size()), data.data()), 1);  // buffered
  // The flush at close runs into the file size limit.
  int closed = -1;
  ASSERT_NO_FATAL_FAILURE(testkit_with_file_size_limit(10, [&] { closed = callfile_close(f); }));
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(rw.p->open_files, 1);
  EXPECT_EQ(callfile_path_destroy(rw.p), 0);
  EXPECT_EQ(callfile_write(f, 1, "x"), 0);  // the stream is gone
  EXPECT_EQ(callfile_tell(f), -1);
  EXPECT_EQ(callfile_close(f), 1);
  EXPECT_EQ(rw.p->open_files, 0);
}

TEST_F(CallFile, AllocationFailuresLeaveNothingBehind) {
  put("data", "abc");
  for (uint32_t n = 1; n <= 2; ++n) {
    callmem_test_fail_nth(n);
    EXPECT_EQ(root(0), nullptr) << n;
    callmem_test_fail_nth(0);
  }
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  callmem_test_fail_nth(1);
  EXPECT_EQ(callfile_open(rw.p, "data"), nullptr);
  callmem_test_fail_nth(1);
  EXPECT_EQ(callfile_open(rw.p, "fresh"), nullptr);
  callmem_test_fail_nth(1);
  EXPECT_EQ(callfile_path_create_full_copy(rw.p), nullptr);
  callmem_test_fail_nth(1);
  const std::string d = dir_;
  EXPECT_EQ(callfile_path_setup_root_resdir(static_cast<uint32_t>(d.size()), d.c_str()), 0);
  for (uint32_t n = 1; n <= 2; ++n) {  // a replace's paths, then its record
    callmem_test_fail_nth(n);
    EXPECT_EQ(callfile_replace_buffer(rw.p, "data", 1, "x"), 0) << n;
  }
  callmem_test_fail_nth(0);
  EXPECT_EQ(rw.p->open_files, 0);
  EXPECT_FALSE(exists("fresh"));
  EXPECT_EQ(entries(), std::vector<std::string>{"data"});
  EXPECT_EQ(get("data"), "abc");
}

// --- the replace's scratch files ----------------------------------------------

// What a folder beside the file `name` holds when replaces of it were cut
// short, and the entries a clean-up must leave: near names, another file's
// scratch name, and entries of a scratch name that are no regular file (a
// link to a regular file, which must not be taken for its target, a dangling
// link, a link to a folder, a folder, a FIFO).
class CallFileScratch : public CallFile {
 protected:
  std::vector<std::string> leftovers_, kept_, others_;

  void stage(const std::string& name) {
    leftovers_ = {"." + name + ".0123abcd.tmp", "." + name + ".ffffffff.tmp"};
    kept_ = {"." + name + ".tmp",           "." + name + ".zz.tmp",        name + ".1234.tmp",
             name + ".0123abcd.tmp",        "." + name + ".0123ABCD.tmp",  "." + name + ".0123abc.tmp",
             "." + name + ".0123abcd0.tmp", "." + name + ".0123abcd.tmp~", ".other.0123abcd.tmp",
             "target"};
    others_ = {"." + name + ".0000000a.tmp", "." + name + ".0000000b.tmp", "." + name + ".0000000c.tmp",
               "." + name + ".0000000d.tmp", "." + name + ".0000000e.tmp"};
    for (const std::string& n : leftovers_) put(n, "cut short");
    for (const std::string& n : kept_) put(n, "kept");
    ASSERT_EQ(symlink("target", (dir_ + "/" + others_[0]).c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir_ + "/" + others_[1]).c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0777), 0);
    ASSERT_EQ(symlink("folder", (dir_ + "/" + others_[2]).c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/" + others_[3]).c_str(), 0777), 0);
    ASSERT_EQ(mkfifo((dir_ + "/" + others_[4]).c_str(), 0666), 0);
  }
  void expect_only_leftovers_gone() {
    for (const std::string& n : leftovers_) EXPECT_FALSE(exists(n)) << n;
    for (const std::string& n : kept_) EXPECT_EQ(get(n), "kept") << n;
    struct stat info;
    for (const std::string& n : others_) EXPECT_EQ(lstat((dir_ + "/" + n).c_str(), &info), 0) << n;
    EXPECT_EQ(lstat((dir_ + "/" + others_[0]).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link to a regular file stays a link";
  }
  // The entries that are scratch names of `name`.
  std::vector<std::string> scratch_of(const std::string& name) {
    std::vector<std::string> out;
    const std::string prefix = "." + name + ".";
    for (const std::string& n : entries()) {
      if (n.size() == prefix.size() + 12 && n.compare(0, prefix.size(), prefix) == 0 && n.ends_with(".tmp")) {
        out.push_back(n);
      }
    }
    return out;
  }
};

// The clean-up, called alone and run by each replace, of a list's file and of
// the font pack's stamp alike.
TEST_F(CallFileScratch, LeftoversOfAReplaceCutShortGoAndNothingElse) {
  struct step {
    const char* what;
    std::function<void(callfile_path_t, const std::string&)> run;
  };
  const step steps[] = {
      {"clean-up", [](callfile_path_t p, const std::string& n) { EXPECT_EQ(callfile_remove_scratch(p, n.c_str()), 2); }},
      {"replace",
       [this](callfile_path_t p, const std::string& n) {
         ASSERT_EQ(callfile_replace_buffer(p, n.c_str(), 3, "new"), 1);
         EXPECT_EQ(get(n), "new");
       }},
      {"replace in steps",
       [this](callfile_path_t p, const std::string& n) {
         callfile_t f = callfile_replace_begin(p, n.c_str());
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(callfile_close(f), 1);  // abandoned: its own scratch file goes too
         EXPECT_FALSE(exists(n));
       }},
  };
  for (const char* name : {"recents.xml", "fontpack-sound.stamp"}) {
    for (const step& s : steps) {
      SCOPED_TRACE(std::string(name) + ", " + s.what);
      ASSERT_NO_FATAL_FAILURE(stage(name));
      {
        path_guard rw{root(0)};
        ASSERT_NE(rw.p, nullptr);
        ASSERT_NO_FATAL_FAILURE(s.run(rw.p, name));
      }
      expect_only_leftovers_gone();
      std::error_code ignored;
      for (const std::string& n : entries()) std::filesystem::remove_all(dir_ + "/" + n, ignored);
    }
  }
  path_guard ro{root(1)};
  EXPECT_EQ(callfile_remove_scratch(ro.p, "recents.xml"), -1);
  EXPECT_EQ(callfile_remove_scratch(nullptr, "recents.xml"), -1);
  path_guard rw{root(0)};
  EXPECT_EQ(callfile_remove_scratch(rw.p, ".recents.xml"), -1);
  EXPECT_EQ(callfile_remove_scratch(rw.p, nullptr), -1);
}

// Waits for one byte from `fd`, a minute at most; false on the end of the pipe or the time-out.
bool wait_byte(int fd) {
  struct pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 60000) == 1 && read(fd, &byte, 1) == 1;
}

// A replace under way holds its scratch file: another replace of the same
// file and every clean-up leave it, whether it is in this process or another,
// and it ends as it would alone. Once its process is gone, it is a leftover.
TEST_F(CallFileScratch, AReplaceUnderWayKeepsItsScratchFileUntilItsProcessEnds) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  const std::string name = "recents.xml";

  // Here, on another open file description than the clean-up's.
  callfile_t f = callfile_replace_begin(rw.p, name.c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(callfile_write(f, 4, "mine"), 1);
  ASSERT_EQ(scratch_of(name).size(), 1u);
  EXPECT_EQ(callfile_remove_scratch(rw.p, name.c_str()), 0);
  EXPECT_EQ(callfile_replace_buffer(rw.p, name.c_str(), 5, "other"), 1);
  EXPECT_EQ(scratch_of(name).size(), 1u);
  EXPECT_EQ(callfile_replace_commit(f), 1);
  EXPECT_EQ(get(name), "mine");
  EXPECT_EQ(rw.p->open_files, 0);

  // In a child process, held until told to commit, or ended before it.
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "the child commits" : "the child ends first");
    int begun[2], go[2];
    ASSERT_EQ(pipe(begun), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(begun[0]);
      close(go[1]);
      callfile_t mine = callfile_replace_begin(rw.p, name.c_str());
      if (mine == nullptr || callfile_write(mine, 5, "child") != 1 || write(begun[1], "b", 1) != 1) _exit(2);
      if (!commits) _exit(0);  // its descriptor, and so its lock, goes with it
      _exit(wait_byte(go[0]) && callfile_replace_commit(mine) == 1 ? 0 : 1);
    }
    close(begun[1]);
    close(go[0]);
    const bool child_begun = wait_byte(begun[0]);
    close(begun[0]);
    EXPECT_TRUE(child_begun);
    if (commits) {
      EXPECT_EQ(callfile_remove_scratch(rw.p, name.c_str()), 0);
      EXPECT_EQ(callfile_replace_buffer(rw.p, name.c_str(), 4, "here"), 1);
      EXPECT_EQ(scratch_of(name).size(), 1u);
      EXPECT_EQ(write(go[1], "g", 1), 1);
    }
    close(go[1]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (commits) {
      EXPECT_EQ(get(name), "child");
      EXPECT_TRUE(scratch_of(name).empty());
    } else {
      EXPECT_EQ(scratch_of(name).size(), 1u);
      EXPECT_EQ(callfile_remove_scratch(rw.p, name.c_str()), 1);
      EXPECT_TRUE(scratch_of(name).empty());
    }
  }
}

// The lock a replace holds and a clean-up takes: a write lock on the whole
// file owned by the open file description, the kind NFS serves (a whole-file
// flock there is one), which both take on an open for writing.
int whole_file_lock(int fd, int command, struct flock* lock) {
  *lock = {};
  lock->l_type = F_WRLCK;
  lock->l_whence = SEEK_SET;
  return fcntl(fd, command, lock);
}

TEST_F(CallFileScratch, AScratchFileIsHeldWithAWholeFileLockOfItsOpenFileDescription) {
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  callfile_t f = callfile_replace_begin(rw.p, "recents.xml");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(scratch_of("recents.xml").size(), 1u);
  const int fd = open((dir_ + "/" + scratch_of("recents.xml")[0]).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock seen;
  EXPECT_EQ(whole_file_lock(fd, F_OFD_GETLK, &seen), 0);
  EXPECT_EQ(seen.l_type, F_WRLCK) << "the writer's lock";
  EXPECT_EQ(seen.l_pid, -1) << "an open file description's lock";
  close(fd);
  EXPECT_EQ(callfile_replace_commit(f), 1);

  // A leftover held so by another writer stays; released, it goes.
  const std::string held = ".recents.xml.0123abcd.tmp";
  put(held, "held");
  const int other = open((dir_ + "/" + held).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock taken;
  ASSERT_EQ(whole_file_lock(other, F_OFD_SETLK, &taken), 0);
  EXPECT_EQ(callfile_remove_scratch(rw.p, "recents.xml"), 0);
  EXPECT_TRUE(exists(held));
  close(other);
  EXPECT_EQ(callfile_remove_scratch(rw.p, "recents.xml"), 1);
  EXPECT_FALSE(exists(held));
}

// A lock as a file system may answer it: `error` for the first `refusals`
// calls (-1: every call), then the real lock. Each call's file is noted.
struct scripted_lock {
  int error = 0;
  int refusals = 0;
  std::vector<std::string> files;
};
scripted_lock lock_script;

int lock_as_scripted(int fd) {
  char file[4096] = {};
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), file, sizeof file - 1);
  lock_script.files.emplace_back(file, length > 0 ? static_cast<size_t>(length) : 0);
  if (lock_script.refusals < 0 || static_cast<int>(lock_script.files.size()) <= lock_script.refusals) {
    errno = lock_script.error;
    return -1;
  }
  struct flock taken;
  return whole_file_lock(fd, F_OFD_SETLK, &taken);
}

class CallFileLock : public CallFileScratch {
 protected:
  void TearDown() override {
    callfile_test_set_lock(nullptr);
    CallFileScratch::TearDown();
  }
};

// Where the file system refuses locks the list is saved unlocked; a lock
// another holds means another name; any other failure, no save. No path
// leaves a scratch file behind.
TEST_F(CallFileLock, ALockTheFileSystemCannotGiveLosesNoSaveAndLeavesNoScratchFile) {
  struct lock_case {
    const char* what;
    int error;
    int refusals;
    int saved;
    size_t calls;
  };
  const lock_case cases[] = {
      {"ENOLCK", ENOLCK, -1, 1, 1},        {"EOPNOTSUPP", EOPNOTSUPP, -1, 1, 1},
      {"ENOSYS", ENOSYS, -1, 1, 1},        {"EINVAL", EINVAL, -1, 1, 1},
      {"held once", EWOULDBLOCK, 1, 1, 2}, {"held throughout", EWOULDBLOCK, -1, 0, 8},
      {"another failure", EIO, -1, 0, 1},
  };
  callfile_test_set_lock(lock_as_scripted);
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.what);
    put("recents.xml", "old");
    lock_script = {c.error, c.refusals, {}};
    EXPECT_EQ(callfile_replace_buffer(rw.p, "recents.xml", 3, "new"), c.saved);
    EXPECT_EQ(get("recents.xml"), c.saved == 1 ? "new" : "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"recents.xml"});
    ASSERT_EQ(lock_script.files.size(), c.calls);
    std::vector<std::string> files = lock_script.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::unique(files.begin(), files.end()), files.end()) << "each try on another name";
  }

  // Abandoned unlocked, a replace in steps leaves nothing either; a leftover
  // that cannot be locked may be a live writer's, and stays.
  lock_script = {ENOLCK, -1, {}};
  put(".recents.xml.0123abcd.tmp", "cut short");
  callfile_t f = callfile_replace_begin(rw.p, "recents.xml");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(callfile_close(f), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{".recents.xml.0123abcd.tmp", "recents.xml"}));
}

// A folder the user may write but not list: the clean-up finds nothing, and a
// replace there goes on. Root lists any folder, so as root the calls run in a
// child that is an ordinary user.
TEST_F(CallFileScratch, AFolderThatCannotBeListedIsCleanedOfNothingAndSavedIn) {
  put(".recents.xml.0123abcd.tmp", "cut short");
  path_guard rw{root(0)};
  ASSERT_NE(rw.p, nullptr);
  const bool as_root = geteuid() == 0;
  const struct passwd* nobody = as_root ? getpwnam("nobody") : nullptr;
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  if (as_root) {
    ASSERT_EQ(chown(dir_.c_str(), uid, gid), 0);
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0300), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (as_root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(10);
    if (DIR* listed = opendir(dir_.c_str())) {
      closedir(listed);
      _exit(11);
    }
    if (callfile_remove_scratch(rw.p, "recents.xml") != 0) _exit(12);
    _exit(callfile_replace_buffer(rw.p, "favorites.xml", 3, "new") == 1 ? 0 : 13);
  }
  int status = -1;
  const pid_t waited = child > 0 ? waitpid(child, &status, 0) : -1;
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no ordinary user; 11: listed; 12: cleaned; 13: not saved";
  EXPECT_EQ(get("favorites.xml"), "new");
  EXPECT_EQ(get(".recents.xml.0123abcd.tmp"), "cut short");
}
}  // namespace
