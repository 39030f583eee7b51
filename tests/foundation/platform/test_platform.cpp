#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/fork.h"
#include "platform/platform.h"
#include "testkit.h"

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

void no_fork_step() {}

// A rank past the enum names no slot: refused, nothing stored. A rank of the
// enum that no unit of this program holds is taken.
TEST(PlatformFork, AHoldOfARankOutOfRangeIsRefused) {
  const platform_fork_handlers& none = platform_fork_handlers_of<no_fork_step, no_fork_step, no_fork_step>;
  for (const int rank : {platform_fork_rank_count, platform_fork_rank_count + 1, 255}) {
    EXPECT_EQ(platform_fork_hold(static_cast<platform_fork_rank>(rank), none), 0) << rank;
  }
  EXPECT_EQ(platform_fork_hold(platform_fork_rank::vuipastille, none), 1);
}

// The fork handlers' calls in this process, in order, one letter each.
char fork_calls[8];
int fork_call_count = 0;
template <char Letter>
void note_fork_call() {
  if (fork_call_count < static_cast<int>(sizeof fork_calls)) fork_calls[fork_call_count++] = Letter;
}
std::string noted_fork_calls() { return std::string(fork_calls, fork_call_count); }

// A fork runs the held ranks' prepare handlers in the order and their parent
// and child handlers in reverse, the first rank's among them: one left out
// would leave its lock held, and the next fork would wait on it for ever.
TEST(PlatformFork, AForkRunsTheFirstAndALateRanksHandlersOnBothSides) {
  ASSERT_EQ((platform_fork_hold_with<note_fork_call<'a'>, note_fork_call<'A'>, note_fork_call<'1'>>(
                platform_fork_rank::vuipastille)),
            1);
  ASSERT_EQ((platform_fork_hold_with<note_fork_call<'z'>, note_fork_call<'Z'>, note_fork_call<'9'>>(
                platform_fork_rank::libmm_arena)),
            1);
  fork_call_count = 0;
  EXPECT_EQ(testkit_run_child([] { return noted_fork_calls() == "az91" ? 0 : 1; }, 20000), 0)
      << "the child's calls (1: not prepare, prepare, child, child)";
  EXPECT_EQ(noted_fork_calls(), "azZA");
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

// --- Processor forms ---------------------------------------------------------

// The widest form and the SHA instructions as this test asks the processor.
int processor_form() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return platform_cpu_sse2;
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? platform_cpu_avx512
                                                                                   : platform_cpu_avx2;
}

// Asked of the processor here, as leaf 7 answers: 1 when it has the SHA
// instructions and SSE4.1.
int processor_sha() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSE4_1) == 0) return 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_SHA) != 0 ? 1 : 0;
#else
  return 0;
#endif
}

struct cap_case {
  const char* value;  // null: unset
  int cap;  // the form it names, -1 for none
};

// AVX-512 counts only with AVX2 and both its parts, whatever non-zero value
// each answer has.
TEST(PlatformCpu, TheFormIsTheWidestAllOfWhoseAnswersAreThere) {
  const struct {
    int avx2, avx512f, avx512bw;
    int form;
  } cases[] = {
      {0, 0, 0, platform_cpu_sse2}, {0, 1, 1, platform_cpu_sse2},    {1, 0, 0, platform_cpu_avx2},
      {1, 1, 0, platform_cpu_avx2}, {1, 0, 1, platform_cpu_avx2},    {1, 1, 1, platform_cpu_avx512},
      {4, 0, 0, platform_cpu_avx2}, {-1, 8, 256, platform_cpu_avx512}, {0, 8, 256, platform_cpu_sse2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_cpu_form_found(c.avx2, c.avx512f, c.avx512bw), c.form)
        << c.avx2 << ' ' << c.avx512f << ' ' << c.avx512bw;
  }
}

// Only the exact lower-case names cap; anything else is no cap at all.
const cap_case cap_cases[] = {
    {nullptr, -1},  {"", -1},      {"sse2", platform_cpu_sse2}, {"avx2", platform_cpu_avx2},
    {"avx512", platform_cpu_avx512}, {"SSE2", -1}, {"avx", -1},  {"sse2 ", -1},
    {"avx2x", -1},  {"sse", -1},   {"avx512f", -1},             {"sse2,avx2", -1},
};

int expected_form(int widest, int cap) { return cap >= 0 && cap < widest ? cap : widest; }

TEST(PlatformCpu, ACapLowersTheFormAndNeverRaisesIt) {
  for (int widest : {platform_cpu_sse2, platform_cpu_avx2, platform_cpu_avx512}) {
    for (const cap_case& c : cap_cases) {
      EXPECT_EQ(platform_cpu_form_capped(widest, c.value), expected_form(widest, c.cap))
          << platform_cpu_form_name(widest) << " capped by " << (c.value ? c.value : "(unset)");
    }
  }
  EXPECT_STREQ(platform_cpu_form_name(platform_cpu_sse2), "sse2");
  EXPECT_STREQ(platform_cpu_form_name(platform_cpu_avx2), "avx2");
  EXPECT_STREQ(platform_cpu_form_name(platform_cpu_avx512), "avx512");
  EXPECT_STREQ(platform_cpu_form_name(-1), "");
  EXPECT_STREQ(platform_cpu_form_name(3), "");
}

// The form of this process follows the processor and this process's
// ZPRT_CPU; run alone by the next test under each value, it writes what it
// found where ZPRT_TEST_CPU_REPORT says.
TEST(PlatformCpu, TheProcessRunsTheProcessorsFormUnderItsCap) {
  const char* value = getenv("ZPRT_CPU");
  int cap = -1;
  for (const cap_case& c : cap_cases) {
    if (c.value != nullptr && value != nullptr && strcmp(c.value, value) == 0) cap = c.cap;
  }
  EXPECT_EQ(platform_cpu_form(), expected_form(processor_form(), cap)) << (value ? value : "(unset)");
  const bool narrowest = value != nullptr && strcmp(value, "sse2") == 0;
  EXPECT_EQ(platform_cpu_sha(), narrowest ? 0 : processor_sha()) << (value ? value : "(unset)");
  if (const char* report = getenv("ZPRT_TEST_CPU_REPORT")) {
    std::ofstream(report) << platform_cpu_form_name(platform_cpu_form()) << ' ' << platform_cpu_sha();
  }
}

#if defined(__x86_64__) || defined(__i386__)
// SHA counts only with its own bit of leaf 7 and SSE4.1's of leaf 1, whatever
// else either leaf holds; a processor without leaf 7 answers 0 there.
TEST(PlatformCpu, TheShaInstructionsNeedTheirBitAndSse41s) {
  constexpr uint32_t sse41 = bit_SSE4_1, sha = bit_SHA, all = ~0u;
  const struct {
    uint32_t leaf1_ecx, leaf7_ebx;
    int sha;
  } cases[] = {
      {sse41, sha, 1},  {all, all, 1},  {sse41, ~sha, 0}, {all, ~sha, 0},
      {~sse41, sha, 0}, {~sse41, all, 0}, {sse41, 0, 0},    {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_cpu_sha_found(c.leaf1_ecx, c.leaf7_ebx), c.sha) << std::hex << c.leaf1_ecx << ' ' << c.leaf7_ebx;
  }
}
#endif

TEST(PlatformCpu, EachValueOfTheVariableIsReadAtLoad) {
  const testkit_temp_folder folder("platform-cpu");
  ASSERT_FALSE(folder.path().empty());
  const std::string report = folder.file("report");
  // Runs the test above in a process of its own with ZPRT_CPU set to
  // `value` (null: unset); returns its report, "" when it failed.
  auto run = [&](const char* value) -> std::string {
    std::remove(report.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "ZPRT_CPU=", 9) != 0 && strncmp(*e, "ZPRT_TEST_CPU_REPORT=", 21) != 0) env.emplace_back(*e);
    }
    if (value != nullptr) env.push_back(std::string("ZPRT_CPU=") + value);
    env.push_back("ZPRT_TEST_CPU_REPORT=" + report);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=PlatformCpu.TheProcessRunsTheProcessorsFormUnderItsCap";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) return "";
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    std::ifstream in(report);
    std::string form, sha;
    in >> form >> sha;
    return form + " " + sha;
  };
  const std::string unset = run(nullptr);
  ASSERT_NE(unset, "");
  const std::string sha = unset.substr(unset.find(' ') + 1);
  for (const cap_case& c : cap_cases) {
    const int form = expected_form(processor_form(), c.cap);
    EXPECT_EQ(run(c.value), std::string(platform_cpu_form_name(form)) + " " + (c.cap == platform_cpu_sse2 ? "0" : sha))
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
