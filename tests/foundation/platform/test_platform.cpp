#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

struct folder_case {
  const char* label;
  std::string value;  // empty: the variable is unset
  uint32_t capacity;
  int result;
  std::string expected;
};

class PlatformFolders : public ::testing::TestWithParam<folder_case> {};

TEST_P(PlatformFolders, ReadsTheVariableAndEndsItWithASlash) {
  const folder_case& c = GetParam();
  for (auto [variable, getter] : {std::pair{"ZIVARON_OUTDIR", &platform_helper_get_outdir},
                                  std::pair{"ZIVARON_RESDIR", &platform_helper_get_resdir}}) {
    if (c.value.empty()) {
      unsetenv(variable);
    } else {
      setenv(variable, c.value.c_str(), 1);
    }
    std::string storage(c.capacity, '\x7f');
    platform_buffer_t buffer{c.capacity, storage.data()};
    EXPECT_EQ(getter(&buffer), c.result) << variable;
    if (c.result == 1) {
      EXPECT_EQ(std::string(storage.c_str()), c.expected) << variable;
    }
    unsetenv(variable);
  }
}

const std::string slash_1023 = "/" + std::string(1021, 'a') + "/";
const std::string plain_1023 = "/" + std::string(1022, 'a');
const std::string plain_1022 = "/" + std::string(1021, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformFolders,
    ::testing::Values(folder_case{"appends", "/tmp/out", 1024, 1, "/tmp/out/"},
                      folder_case{"keeps", "/tmp/out/", 1024, 1, "/tmp/out/"},
                      folder_case{"unset", "", 1024, 0, ""},
                      folder_case{"fills_to_the_last_byte", slash_1023, 1024, 1, slash_1023},
                      folder_case{"no_room_for_slash", plain_1023, 1024, 0, ""},
                      folder_case{"slash_just_fits", plain_1022, 1024, 1, plain_1022 + "/"},
                      folder_case{"too_long", std::string(1024, 'a'), 1024, 0, ""}),
    [](const ::testing::TestParamInfo<folder_case>& param_info) { return std::string(param_info.param.label); });

TEST(PlatformFolders, RefusesNullAndEmpty) {
  EXPECT_EQ(platform_helper_get_outdir(nullptr), 0);
  platform_buffer_t no_array{16, nullptr};
  EXPECT_EQ(platform_helper_get_outdir(&no_array), 0);
  setenv("ZIVARON_OUTDIR", "", 1);
  char storage[16];
  platform_buffer_t buffer{sizeof storage, storage};
  EXPECT_EQ(platform_helper_get_outdir(&buffer), 0);
  unsetenv("ZIVARON_OUTDIR");
}

TEST(PlatformUnit, RecordsTheMainThreadOncePerTakeoff) {
  EXPECT_EQ(platform_setjmp, nullptr);
  ASSERT_EQ(platform_unit_takeoff(), 1);
  EXPECT_NE(platform_setjmp, nullptr);
  EXPECT_NE(platform_longjmp, nullptr);
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 1);
  int other = -1;
  std::thread([&] { other = platform_unit_fct_is_main_thread(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(platform_unit_takeoff(), 0);  // a main thread is already recorded
  platform_unit_landing();
  EXPECT_EQ(platform_unit_is_cruising(), 0);
  EXPECT_EQ(platform_setjmp, nullptr);
  EXPECT_EQ(platform_unit_fct_is_main_thread(), 0);
  platform_unit_landing();  // harmless
  EXPECT_EQ(platform_unit_takeoff(), 1);
  platform_unit_landing();
}

TEST(PlatformJump, LongjmpReturnsToTheProtectedSite) {
  ASSERT_EQ(platform_unit_takeoff(), 1);
  jmp_buf env;
  volatile int passes = 0;
  if (setjmp(env) == 0) {
    passes = passes + 1;
    platform_longjmp(env, 7);
  }
  EXPECT_EQ(passes, 1);
  platform_unit_landing();
}

TEST(PlatformFiles, AnOpenStreamIsStatedAndMappedThroughItsDescriptor) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const char text[] = "mapped bytes";
  ASSERT_EQ(platform_fwrite(text, 1, sizeof text, file), sizeof text);
  ASSERT_EQ(platform_fflush(file), 0);
  const int fd = platform_fileno(file);
  ASSERT_GE(fd, 0);
  struct stat info = {};
  ASSERT_EQ(platform_fstat(fd, &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(sizeof text));
  void* bytes = platform_mmap(nullptr, sizeof text, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(bytes, MAP_FAILED);
  EXPECT_EQ(std::memcmp(bytes, text, sizeof text), 0);
  EXPECT_EQ(platform_munmap(bytes, sizeof text), 0);
  EXPECT_EQ(platform_fstat(-1, &info), -1);
  EXPECT_EQ(platform_fclose(file), 0);
}

// The memory functions are inline; their results must stay the C library's,
// with a length of 0 touching nothing, and overlap handled by the move alone.
TEST(PlatformMemory, FillCopyMoveAndCompareKeepTheLibraryResults) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{16}, size_t{33}, size_t{100}, size_t{300}}) {
    unsigned char a[320], b[320];
    std::memset(a, 0x11, sizeof a);
    std::memset(b, 0x22, sizeof b);
    EXPECT_EQ(platform_memset(a + 1, 0x1AB, length), a + 1) << length;  // the low 8 bits only
    for (size_t i = 0; i < sizeof a; ++i) ASSERT_EQ(a[i], i >= 1 && i < 1 + length ? 0xAB : 0x11) << length << " " << i;
    EXPECT_EQ(platform_memcpy(b + 2, a + 1, length), b + 2) << length;
    for (size_t i = 0; i < sizeof b; ++i) ASSERT_EQ(b[i], i >= 2 && i < 2 + length ? 0xAB : 0x22) << length << " " << i;
    EXPECT_EQ(platform_memcmp(a + 1, b + 2, length), 0) << length;
    if (length != 0) {
      b[2 + length - 1] = 0xAC;
      EXPECT_LT(platform_memcmp(a + 1, b + 2, length), 0) << length;
      EXPECT_GT(platform_memcmp(b + 2, a + 1, length), 0) << length;
    }
    // Overlapping forward and backward moves.
    unsigned char m[340];
    for (size_t i = 0; i < sizeof m; ++i) m[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(platform_memmove(m + 3, m, length), m + 3) << length;
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(m[3 + i], static_cast<unsigned char>(i)) << length;
    for (size_t i = 0; i < sizeof m; ++i) m[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(platform_memmove(m, m + 5, length), m) << length;
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(m[i], static_cast<unsigned char>(i + 5)) << length;
  }
  // Nothing is read or written for a length of 0, whatever the pointers.
  EXPECT_EQ(platform_memset(nullptr, 0, 0), nullptr);
  EXPECT_EQ(platform_memcpy(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(platform_memmove(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(platform_memcmp(nullptr, nullptr, 0), 0);
}

}  // namespace
