// What the tests of the file layer share: a fresh folder per test, files in it
// written and read by name, a check that a test gave back every descriptor it
// took, and a file size limit that makes writes fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "testkit.h"

// The base of a file test's fixture. SetUp makes the folder `dir_`, named
// "/tmp/<prefix>-" and six random characters, and counts the descriptors;
// TearDown checks that the count is back and removes the folder with
// everything in it. A derived fixture calls both from its own.
class testkit_folder_test : public ::testing::Test {
 protected:
  explicit testkit_folder_test(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fds_before_ = testkit_open_descriptors();
  }
  void TearDown() override {
    EXPECT_EQ(testkit_open_descriptors(), fds_before_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }

  std::string dir_;

 private:
  std::string prefix_;
  size_t fds_before_ = 0;
};

// Runs `run` while files may grow to `bytes` only: a write beyond fails
// (SIGXFSZ is ignored) instead of ending the process. Call it through
// ASSERT_NO_FATAL_FAILURE.
template <class Run>
void testkit_with_file_size_limit(rlim_t bytes, Run&& run) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  run();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
}

// Runs `run` with no descriptor to spare: the limit on open descriptors is
// set to the lowest free one, so every open fails (EMFILE). Call it through
// ASSERT_NO_FATAL_FAILURE.
template <class Run>
void testkit_with_no_descriptor_left(Run&& run) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct rlimit none = old_limit;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  run();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
}

// Case-blindness as this process's lookups see it, made in a folder that
// keeps case: before a call, every spelling a lookup may try (the asked name,
// all lower case, all upper case) becomes a link to the stored entry (a hard
// link to a file, a symbolic one to a folder); as the folder is about to be
// listed, the links go, so that the listing shows the stored spelling alone,
// as a case-blind folder's does. listed() goes to the exact-case check's
// listing hook and counts the listings.
class testkit_case_blindness {
 public:
  static inline testkit_case_blindness* active = nullptr;
  static inline int listings = 0;

  static void listed(const char*) {
    ++listings;
    if (active != nullptr) active->forget();
  }

  // Makes `asked` and its other spellings reach the entry `stored` of `folder`.
  void reach(const std::string& folder, const std::string& stored, const std::string& asked) {
    std::string lower = asked;
    std::string upper = asked;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::filesystem::path target = folder + "/" + stored;
    const bool is_folder = std::filesystem::is_directory(target);
    for (const std::string& spelling : {asked, lower, upper}) {
      const std::string link = folder + "/" + spelling;
      std::error_code error;
      if (spelling == stored || std::filesystem::exists(std::filesystem::symlink_status(link))) continue;
      if (is_folder) {
        std::filesystem::create_directory_symlink(stored, link, error);
      } else {
        std::filesystem::create_hard_link(target, link, error);
      }
      ASSERT_FALSE(error) << link;
      links_.push_back(link);
    }
  }

  void forget() {
    std::error_code ignored;
    for (const std::string& link : links_) std::filesystem::remove(link, ignored);
    links_.clear();
  }

 private:
  std::vector<std::string> links_;
};

// The folders an exact-case read meets. Each holds "0123.(4)" ("digits"),
// a name no other case spells, "ab~1" ("tilde"), one that may be a FAT or
// NTFS short name, and:
enum class testkit_case_folder {
  keeps_case,   // "recents.xml" ("lower")
  two_files,    // that and another file, "RECENTS.XML" ("upper")
  second_link,  // that and "RECENTS.XML", a second link of the same file
  blind,        // ignores case: "recents.xml", reached by every spelling
  blind_upper,  // ignores case: "RECENTS.XML" ("upper") alone
};

struct testkit_case_row {
  testkit_case_folder folder;
  const char* name;
  const char* read;  // what reading `name` gives; null: no file of that name
  bool listed;       // whether telling its case lists the folder
};

inline constexpr testkit_case_row testkit_case_rows[] = {
    {testkit_case_folder::keeps_case, "recents.xml", "lower", false},
    {testkit_case_folder::keeps_case, "RECENTS.XML", nullptr, false},
    {testkit_case_folder::keeps_case, "Recents.xml", nullptr, false},
    {testkit_case_folder::keeps_case, "0123.(4)", "digits", false},
    {testkit_case_folder::keeps_case, "ab~1", "tilde", true},
    {testkit_case_folder::two_files, "recents.xml", "lower", false},
    {testkit_case_folder::two_files, "RECENTS.XML", "upper", false},
    {testkit_case_folder::two_files, "Recents.xml", nullptr, false},
    {testkit_case_folder::second_link, "recents.xml", "lower", true},
    {testkit_case_folder::second_link, "RECENTS.XML", "lower", true},
    {testkit_case_folder::second_link, "Recents.xml", nullptr, false},
    {testkit_case_folder::blind, "recents.xml", "lower", true},
    {testkit_case_folder::blind, "RECENTS.XML", nullptr, true},
    {testkit_case_folder::blind, "Recents.xml", nullptr, true},
    {testkit_case_folder::blind, "0123.(4)", "digits", false},
    {testkit_case_folder::blind_upper, "recents.xml", nullptr, true},
    {testkit_case_folder::blind_upper, "RECENTS.XML", "upper", true},
    {testkit_case_folder::blind_upper, "Recents.xml", nullptr, true},
};

// Runs `read(folder, name)` (the bytes read, empty for a call that tells a
// file found without its bytes, or nullopt for no file) for every row in a
// fresh folder of its kind below `dir`, and checks what it read and whether
// the folder was listed. The caller sets the exact-case check's listing hook
// to testkit_case_blindness::listed.
template <class Read>
void testkit_check_exact_case(const std::string& dir, const char* what, Read&& read) {
  int n = 0;
  for (const testkit_case_row& row : testkit_case_rows) {
    const std::string folder = dir + "/" + what + "-" + std::to_string(n++);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const auto put = [&](const char* name, const char* content) {
      std::ofstream(folder + "/" + name, std::ios::binary) << content;
    };
    put("0123.(4)", "digits");
    put("ab~1", "tilde");
    const bool upper_alone = row.folder == testkit_case_folder::blind_upper;
    put(upper_alone ? "RECENTS.XML" : "recents.xml", upper_alone ? "upper" : "lower");
    if (row.folder == testkit_case_folder::two_files) put("RECENTS.XML", "upper");
    if (row.folder == testkit_case_folder::second_link) {
      std::filesystem::create_hard_link(folder + "/recents.xml", folder + "/RECENTS.XML");
    }
    testkit_case_blindness blindness;
    const bool blind = row.folder == testkit_case_folder::blind || upper_alone;
    if (blind) {
      ASSERT_NO_FATAL_FAILURE(blindness.reach(folder, upper_alone ? "RECENTS.XML" : "recents.xml", row.name));
      testkit_case_blindness::active = &blindness;
    }
    testkit_case_blindness::listings = 0;
    const std::optional<std::string> got = read(folder, row.name);
    testkit_case_blindness::active = nullptr;
    blindness.forget();
    const char* kinds[] = {"keeping case", "of two files", "of a second link", "ignoring case",
                           "ignoring case, upper case stored"};
    SCOPED_TRACE(std::string(what) + ": " + row.name + " in a folder " + kinds[static_cast<int>(row.folder)]);
    EXPECT_EQ(got.has_value(), row.read != nullptr);
    if (got.has_value() && row.read != nullptr && !got->empty()) {
      EXPECT_EQ(*got, row.read);
    }
    EXPECT_EQ(testkit_case_blindness::listings > 0, row.listed) << testkit_case_blindness::listings << " listings";
  }
}
