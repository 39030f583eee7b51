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

}  // namespace
