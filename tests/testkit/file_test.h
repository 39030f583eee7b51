// What the tests of the file layer share: a fresh folder per test, files in it
// written and read by name, a check that a test gave back every descriptor it
// took, and a file size limit that makes writes fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
