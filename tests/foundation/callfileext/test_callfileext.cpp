#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "callfileext/callfileext.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "file_test.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

class CallFileExt : public testkit_folder_test {
 protected:
  CallFileExt() : testkit_folder_test("callfileext") {}

  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),
                       TESTKIT_UNIT(mstream),  TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext)};
  uint64_t heap_before_ = 0;
  callfile_path_t rw_ = nullptr;
  callfile_path_t ro_ = nullptr;
  mstring_object_t ms_ = 0;
  mstream_object_t st_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    ASSERT_NO_FATAL_FAILURE(testkit_folder_test::SetUp());
    heap_before_ = testkit_heap_bytes();
    rw_ = callfile_path_create_root_dir(static_cast<uint32_t>(dir_.size()), dir_.c_str(), 0);
    ro_ = callfile_path_create_root_dir(static_cast<uint32_t>(dir_.size()), dir_.c_str(), 1);
    ms_ = mstring_object_create();
    st_ = mstream_object_create();
    ASSERT_NE(rw_, nullptr);
    ASSERT_NE(ro_, nullptr);
    ASSERT_NE(ms_, 0u);
    ASSERT_NE(st_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(callfile_path_destroy(rw_), 1);
    EXPECT_EQ(callfile_path_destroy(ro_), 1);
    EXPECT_EQ(mstring_object_destroy(ms_), 1);
    EXPECT_EQ(mstream_object_destroy(st_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
    testkit_folder_test::TearDown();
  }

  static std::string text(mstring_object_t ms) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(mstring_get_view(ms, &bytes, &length), 1);
    return length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes), length);
  }
  static std::string content(mstream_object_t st) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    EXPECT_EQ(mstream_get_view(st, &bytes, &size, &position), 1);
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes), size);
  }
  void set(mstring_object_t ms, const std::string& s) {
    ASSERT_EQ(mstring_load_from_buffer(ms, static_cast<uint32_t>(s.size()), s.data()), 1);
  }
  static std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 1024) & 0xFF);
    return s;
  }
};

TEST_F(CallFileExt, ReadsWholeFilesIntoByteStrings) {
  put("recents.xml", "hello");
  put("empty", "");
  set(ms_, "abc");
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "recents.xml", 1), 1);
  EXPECT_EQ(text(ms_), "abchello");
  ASSERT_EQ(callfileext_read_mstring(ms_, rw_, "recents.xml", 0), 1);
  EXPECT_EQ(text(ms_), "hello");
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "empty", 1), 1);
  EXPECT_EQ(text(ms_), "hello");
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "empty", 0), 1);
  EXPECT_EQ(text(ms_), "");

  // Refused arguments change nothing; a missing file empties unless appending.
  set(ms_, "keep");
  EXPECT_EQ(callfileext_read_mstring(ms_, ro_, "../recents.xml", 0), 0);
  EXPECT_EQ(callfileext_read_mstring(ms_, nullptr, "recents.xml", 0), 0);
  EXPECT_EQ(callfileext_read_mstring(ms_, ro_, "recents.xml", 2), 0);
  EXPECT_EQ(callfileext_read_mstring(0, ro_, "recents.xml", 0), 0);
  EXPECT_EQ(callfileext_read_mstring(st_, ro_, "recents.xml", 0), 0);  // a stream is no string
  EXPECT_EQ(text(ms_), "keep");
  EXPECT_EQ(callfileext_read_mstring(ms_, ro_, "RECENTS.XML", 1), 0);
  EXPECT_EQ(text(ms_), "keep");
  EXPECT_EQ(callfileext_read_mstring(ms_, rw_, "missing", 0), 0);
  EXPECT_EQ(text(ms_), "");
  EXPECT_FALSE(exists("missing"));  // a read creates nothing
}

TEST_F(CallFileExt, ChunkBoundariesAndTheFourMebibyteLimit) {
  for (size_t n : {1u, 1024u, 32767u, 32768u, 32769u, 70000u}) {
    const std::string data = pattern(n);
    put("f", data);
    ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "f", 0), 1) << n;
    EXPECT_EQ(text(ms_), data) << n;
  }
  const std::string full = pattern(mstring_max_length);
  put("full", full);
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "full", 0), 1);
  EXPECT_EQ(mstring_length(ms_), static_cast<int32_t>(mstring_max_length));
  EXPECT_EQ(text(ms_), full);
  EXPECT_EQ(mstring_get_min_capacity(ms_), 0);  // the reservation was only for the read
  // One byte too many, on its own or with what the string already holds.
  set(ms_, "x");
  EXPECT_EQ(callfileext_read_mstring(ms_, ro_, "full", 1), 0);
  EXPECT_EQ(text(ms_), "x");
  put("over", full + "!");
  EXPECT_EQ(callfileext_read_mstring(ms_, ro_, "over", 1), 0);
  EXPECT_EQ(text(ms_), "x");
  ASSERT_EQ(mstring_set_min_capacity(ms_, 4096), 1);
  put("f", "abc");
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "f", 1), 1);
  EXPECT_EQ(mstring_get_min_capacity(ms_), 4096);  // the caller's own reservation stays
}

// A file changed at the read's open: another process's save renames a whole
// file over the name just before the open or once it is open, or a writer
// changes the open file in place. The read takes its size from the file it
// opened and reads that file to its end, whatever size the name had.
struct change_t {
  int at;         // the hook's stage: 0 just before the open, 1 once open
  bool in_place;  // rewritten in place, else a new file renamed over the name
  std::string content;
};
std::string changing_dir;
change_t change;

void change_file(const char* name, int opened) {
  if (opened != change.at) return;
  const std::string path = changing_dir + "/" + name;
  if (change.in_place) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << change.content;
    return;
  }
  std::ofstream(path + ".new", std::ios::binary) << change.content;
  std::filesystem::rename(path + ".new", path);
}

TEST_F(CallFileExt, AReadReadsTheFileItOpenedToItsEnd) {
  constexpr size_t old_size = 70000;
  struct Case {
    const char* what;
    int at;
    bool in_place;
    size_t after;    // bytes of the changed file
    bool read_new;   // the changed file is the one read, else the old one
  };
  constexpr Case cases[] = {
      {"a longer file renamed over the name at the open", 0, false, 90000, true},
      {"a shorter one", 0, false, 40000, true},
      {"one of the same size", 0, false, old_size, true},
      {"an empty one", 0, false, 0, true},
      {"a longer file renamed over the name once open", 1, false, 90000, false},
      {"a shorter one once open", 1, false, 40000, false},
      {"the open file grown in place", 1, true, 90000, true},
      {"the open file cut short in place", 1, true, 40000, true},
      {"the open file emptied in place", 1, true, 0, true},
  };
  changing_dir = dir_;
  callfileext_test_set_open_hook(change_file);
  for (const Case& c : cases) {
    for (int append : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (append == 1 ? ", appended" : ""));
      const std::string old = std::string(old_size, 'x');
      const std::string later = pattern(c.after);
      put("f", old);
      change = {c.at, c.in_place, later};
      set(ms_, "ab");
      ASSERT_EQ(mstring_set_min_capacity(ms_, 256), 1);
      EXPECT_EQ(callfileext_read_file(ms_, ro_, "f", append), callfileext_read_whole);
      const std::string expected = (append == 1 ? "ab" : "") + (c.read_new ? later : old);
      EXPECT_EQ(text(ms_).size(), expected.size());
      EXPECT_TRUE(text(ms_) == expected) << "not the bytes of the file opened";
      EXPECT_EQ(mstring_get_min_capacity(ms_), 256);
      ASSERT_EQ(mstring_set_min_capacity(ms_, 0), 1);
      // A stream's read goes the same way.
      if (append == 0) {
        put("f", old);
        ASSERT_EQ(mstream_clear(st_), 1);
        EXPECT_EQ(callfileext_read_mstream(st_, ro_, "f"), 1);
        EXPECT_EQ(content(st_).size(), (c.read_new ? later : old).size());
      }
    }
  }
  // A file grown in place beyond the string's limit adds nothing.
  put("f", "small");
  change = {1, true, pattern(mstring_max_length)};
  set(ms_, "ab");
  EXPECT_EQ(callfileext_read_file(ms_, ro_, "f", 1), callfileext_read_too_long);
  EXPECT_EQ(text(ms_), "ab");
  callfileext_test_set_open_hook(nullptr);
}

// Only a name that leads to no regular file is no file; a file that would
// not open is a failure, never taken for an absent one.
// An errno left at EINTR by an earlier call is no interrupted read: a read
// that finds the end of the file ends the read, however errno stands. In a
// child, bounded, so that a read that never ends fails.
int stale_interrupt_at_open(const char*, int opened) {
  if (opened == 1) errno = EINTR;
  return 0;
}

TEST_F(CallFileExt, AStaleInterruptBesideTheEndIsNoInterruption) {
  callfileext_test_set_open_hook([](const char* name, int opened) { stale_interrupt_at_open(name, opened); });
  for (const std::string& file : {std::string(), std::string("abc"), pattern(70000)}) {
    SCOPED_TRACE(file.size());
    put("f", file);
    const int ended = testkit_run_child(
        [&] {
          const bool read = callfileext_read_file(ms_, ro_, "f", 0) == callfileext_read_whole &&
                            text(ms_) == file && callfileext_read_mstream(st_, ro_, "f") == 1;
          return read ? 0 : 1;
        },
        30000);
    EXPECT_EQ(ended, 0) << "-2: the read did not end";
  }
  callfileext_test_set_open_hook(nullptr);
}

// A file that grows, once open, past what the string may hold, at and
// around the one offset where the last piece read fills the room to the
// limit exactly: too long, nothing added, and the piece never read beyond
// its buffer (ASan tells an overrun of one byte).
TEST_F(CallFileExt, AFileGrowingPastTheLimitAtTheLastPiece) {
  constexpr uint32_t limit = 65536;  // what the string has room for
  constexpr uint32_t piece = 32768;  // the read's own piece
  const std::string held(mstring_max_length - limit, 'h');
  changing_dir = dir_;
  callfileext_test_set_open_hook(change_file);
  for (const uint32_t opened_size : {limit - piece - 1, limit - piece, limit - piece + 1, limit - 1, limit}) {
    SCOPED_TRACE(opened_size);
    put("f", std::string(opened_size, 'x'));
    change = {1, true, pattern(limit + piece)};
    set(ms_, held);
    EXPECT_EQ(callfileext_read_file(ms_, ro_, "f", 1), callfileext_read_too_long);
    EXPECT_EQ(mstring_length(ms_), static_cast<int32_t>(held.size()));
  }
  callfileext_test_set_open_hook(nullptr);
}

TEST_F(CallFileExt, AFileThatDoesNotOpenIsNoMissingFile) {
  put("f", "kept");
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/folder"));
  set(ms_, "ab");
  EXPECT_EQ(callfileext_read_file(ms_, ro_, "missing", 1), callfileext_read_no_file);
  EXPECT_EQ(callfileext_read_file(ms_, ro_, "folder", 1), callfileext_read_no_file);
  int32_t result = -1;
  ASSERT_NO_FATAL_FAILURE(
      testkit_with_no_descriptor_left([&] { result = callfileext_read_file(ms_, ro_, "f", 1); }));
  EXPECT_EQ(result, callfileext_read_failed);
  EXPECT_EQ(text(ms_), "ab");
  EXPECT_EQ(callfileext_read_file(ms_, ro_, "f", 1), callfileext_read_whole);
  EXPECT_EQ(text(ms_), "abkept");
}

// Where a lookup ignores case, the open of "RECENTS.XML" reaches the file the
// folder lists as "recents.xml". Here a link of the asked name, made just
// before the open and gone once the file is open, leaves a read the same.
std::string case_blind_dir;
int case_blind_opens = 0;

void case_blind_open(const char* name, int opened) {
  const std::string asked = case_blind_dir + "/" + name;
  if (std::string(name) == "recents.xml") return;
  std::error_code error;
  if (opened == 0) {
    std::filesystem::create_hard_link(case_blind_dir + "/recents.xml", asked, error);
    if (!error) ++case_blind_opens;
  }
  if (opened == 1) std::filesystem::remove(asked, error);
}

TEST_F(CallFileExt, OnlyTheEntryOfExactlyTheGivenCaseIsRead) {
  put("recents.xml", "hello");
  case_blind_dir = dir_;
  case_blind_opens = 0;
  callfileext_test_set_open_hook(case_blind_open);
  for (const char* name : {"RECENTS.XML", "Recents.xml"}) {
    SCOPED_TRACE(name);
    set(ms_, "ab");
    EXPECT_EQ(callfileext_read_file(ms_, ro_, name, 1), callfileext_read_no_file);
    EXPECT_EQ(text(ms_), "ab");
    EXPECT_EQ(callfileext_read_mstring(ms_, rw_, name, 1), 0);
    EXPECT_EQ(text(ms_), "ab");
    ASSERT_EQ(mstream_clear(st_), 1);
    ASSERT_EQ(mstream_write_from_buffer(st_, 2, "01"), 1);
    EXPECT_EQ(callfileext_read_mstream(st_, ro_, name), 0);
    EXPECT_EQ(content(st_), "01");
    EXPECT_EQ(mstream_get_position(st_), 2);
  }
  EXPECT_EQ(case_blind_opens, 6) << "each read opened the file under the other case";
  EXPECT_EQ(entries(), std::vector<std::string>{"recents.xml"});
  // The entry's own name reads.
  ASSERT_EQ(callfileext_read_mstring(ms_, ro_, "recents.xml", 1), 1);
  EXPECT_EQ(text(ms_), "abhello");
  ASSERT_EQ(callfileext_read_mstream(st_, ro_, "recents.xml"), 1);
  EXPECT_EQ(content(st_), "01hello");

  // Where the folder keeps case, its case is told with no listing: a read
  // left no descriptor to spare once its file is open reads it. Where a
  // second link of another case reaches the same file, only a listing tells,
  // and a folder that cannot then be listed tells no case: the read fails,
  // never no file.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  callfileext_test_set_open_hook([](const char*, int opened) {
    if (opened != 1) return;
    const int lowest = dup(0);
    close(lowest);
    struct rlimit none;
    getrlimit(RLIMIT_NOFILE, &none);
    none.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &none);
  });
  for (const bool second_link : {false, true}) {
    SCOPED_TRACE(second_link ? "a second link" : "one link");
    if (second_link) std::filesystem::create_hard_link(dir_ + "/recents.xml", dir_ + "/RECENTS.XML");
    set(ms_, "ab");
    const int32_t unlisted = callfileext_read_file(ms_, ro_, "recents.xml", 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    EXPECT_EQ(unlisted, second_link ? callfileext_read_failed : callfileext_read_whole);
    EXPECT_EQ(text(ms_), second_link ? "ab" : "abhello");
  }
  callfileext_test_set_open_hook(nullptr);
}

// Every read keeps the exact case in each kind of folder, and lists the
// folder only where another spelling reaches the same file.
TEST_F(CallFileExt, EveryReadKeepsTheExactCaseListingOnlyWhereAnotherCaseFindsTheSameFile) {
  using answer = std::optional<std::string>;
  using read_t = answer (*)(callfile_path_t, const char*, mstring_object_t, mstream_object_t);
  const struct {
    const char* what;
    read_t read;
  } reads[] = {
      {"file",
       [](callfile_path_t p, const char* name, mstring_object_t ms, mstream_object_t) {
         const int32_t result = callfileext_read_file(ms, p, name, 0);
         EXPECT_NE(result, callfileext_read_failed);
         return result == callfileext_read_whole ? answer(text(ms)) : answer();
       }},
      {"string",
       [](callfile_path_t p, const char* name, mstring_object_t ms, mstream_object_t) {
         return callfileext_read_mstring(ms, p, name, 0) == 1 ? answer(text(ms)) : answer();
       }},
      {"stream",
       [](callfile_path_t p, const char* name, mstring_object_t, mstream_object_t st) {
         EXPECT_EQ(mstream_clear(st), 1);
         return callfileext_read_mstream(st, p, name) == 1 ? answer(content(st)) : answer();
       }},
  };
  callfile_test_set_listing(testkit_case_blindness::listed);
  for (const auto& r : reads) {
    testkit_check_exact_case(dir_, r.what, [&](const std::string& folder, const char* name) {
      callfile_path_t p = callfile_path_create_root_dir(static_cast<uint32_t>(folder.size()), folder.c_str(), 1);
      const answer got = p == nullptr ? answer("no root") : r.read(p, name, ms_, st_);
      EXPECT_EQ(callfile_path_destroy(p), 1);
      return got;
    });
  }

  // One folder whose rule changes between reads, as when a case-blind file
  // system is mounted over it or case folding is set on it: each read
  // follows the folder as it is now.
  put("recents.xml", "lower");
  testkit_case_blindness blindness;
  const struct {
    bool blind;
    const char* other;  // a file of its own put under this name first
    const char* name;
    int32_t result;
    bool listed;
  } steps[] = {
      {false, nullptr, "recents.xml", callfileext_read_whole, false},
      {true, nullptr, "RECENTS.XML", callfileext_read_no_file, true},
      {true, nullptr, "recents.xml", callfileext_read_whole, true},
      {false, "RECENTS.XML", "RECENTS.XML", callfileext_read_whole, false},
      {false, nullptr, "recents.xml", callfileext_read_whole, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.name) + (step.blind ? ", case ignored" : ", case kept"));
    if (step.other != nullptr) put(step.other, step.other);
    if (step.blind) {
      ASSERT_NO_FATAL_FAILURE(blindness.reach(dir_, "recents.xml", step.name));
    }
    testkit_case_blindness::active = step.blind ? &blindness : nullptr;
    testkit_case_blindness::listings = 0;
    EXPECT_EQ(callfileext_read_file(ms_, ro_, step.name, 0), step.result);
    EXPECT_EQ(testkit_case_blindness::listings > 0, step.listed);
    testkit_case_blindness::active = nullptr;
    blindness.forget();
  }
  callfile_test_set_listing(nullptr);
}

// The fault the hook puts into the reads below: `error` at the call `call`
// from its `from`th asking on (1: the first), `times` times (-1: every
// time). Every asking is counted, by call.
struct read_fault_t {
  int call = -1;
  int error = 0;
  int from = 1;
  int times = 0;
  int asked[3] = {};
};
read_fault_t read_fault;

int read_fault_at(const char*, int call) {
  const int n = ++read_fault.asked[call];
  if (call != read_fault.call || n < read_fault.from || read_fault.times == 0) return 0;
  if (read_fault.times > 0) --read_fault.times;
  return read_fault.error;
}

// ESTALE (a file renamed over the name on a network or FUSE mount) at an
// open, a status or a read opens the name again, 4 opens in all at most;
// what a stale open read is dropped. EAGAIN (a read that heeds the open's
// O_NONBLOCK) is read again once, blocking; any other failure never. The
// string's and the stream's read alike.
TEST_F(CallFileExt, AStaleFileIsOpenedAgainFourTimesAtMost) {
  struct Case {
    const char* what;
    int call;
    int error;
    int from;
    int times;
    bool whole;  // else failed, with what was read so far
    int opens;
  };
  constexpr Case cases[] = {
      {"ESTALE at the open, once", callfileext_fault_open, ESTALE, 1, 1, true, 2},
      {"ESTALE at the status, 3 times", callfileext_fault_status, ESTALE, 1, 3, true, 4},
      {"ESTALE at the second read, once", callfileext_fault_read, ESTALE, 2, 1, true, 2},
      {"ESTALE at every open", callfileext_fault_open, ESTALE, 1, -1, false, 4},
      {"ESTALE at every status", callfileext_fault_status, ESTALE, 1, -1, false, 4},
      {"ESTALE at every read", callfileext_fault_read, ESTALE, 1, -1, false, 4},
      {"EIO at the open, once", callfileext_fault_open, EIO, 1, 1, false, 1},
      {"EIO at the second read, once", callfileext_fault_read, EIO, 2, 1, false, 1},
      // A file system that heeds the open's O_NONBLOCK: the read waits instead.
      {"EAGAIN at the first read, once", callfileext_fault_read, EAGAIN, 1, 1, true, 1},
      {"EAGAIN at every read", callfileext_fault_read, EAGAIN, 1, -1, false, 1},
  };
  const std::string data = pattern(70000);  // more than one piece of a stream's read
  put("f", data);
  callfileext_test_set_fault_hook(read_fault_at);
  for (const Case& c : cases) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? ", into a stream" : ", into a string"));
      const std::string before = stream ? "0123" : "ab";
      std::string got;
      read_fault = {c.call, c.error, c.from, c.times, {}};
      if (stream) {
        ASSERT_EQ(mstream_clear(st_), 1);
        ASSERT_EQ(mstream_write_from_buffer(st_, 4, before.data()), 1);
        EXPECT_EQ(callfileext_read_mstream(st_, ro_, "f"), c.whole ? 1 : 0);
        got = content(st_);
        if (c.whole) {
          EXPECT_EQ(mstream_get_position(st_), static_cast<int32_t>(before.size() + data.size()));
        }
      } else {
        set(ms_, before);
        EXPECT_EQ(callfileext_read_file(ms_, ro_, "f", 1), c.whole ? callfileext_read_whole : callfileext_read_failed);
        got = text(ms_);
      }
      EXPECT_EQ(read_fault.asked[callfileext_fault_open], c.opens) << "opens";
      if (c.whole) {
        EXPECT_TRUE(got == before + data) << "not the file's bytes once: " << got.size() << " bytes";
      } else {
        EXPECT_TRUE(got.size() >= before.size() && (before + data).compare(0, got.size(), got) == 0)
            << "not what was read so far: " << got.size() << " bytes";
      }
    }
  }
  callfileext_test_set_fault_hook(nullptr);
}

TEST_F(CallFileExt, ReadsIntoStreamsAtThePosition) {
  put("abc", "abc");
  put("empty", "");
  ASSERT_EQ(mstream_write_from_buffer(st_, 10, "0123456789"), 1);
  ASSERT_EQ(mstream_set_position(st_, 4), 1);
  ASSERT_EQ(callfileext_read_mstream(st_, ro_, "abc"), 1);
  EXPECT_EQ(content(st_), "0123abc");  // the size is position + file size
  EXPECT_EQ(mstream_get_position(st_), 7);
  ASSERT_EQ(mstream_set_position(st_, 2), 1);
  ASSERT_EQ(callfileext_read_mstream(st_, ro_, "empty"), 1);
  EXPECT_EQ(content(st_), "01");
  EXPECT_EQ(mstream_get_position(st_), 2);

  EXPECT_EQ(callfileext_read_mstream(st_, ro_, "missing"), 0);
  EXPECT_EQ(callfileext_read_mstream(st_, ro_, "ABC"), 0);
  EXPECT_EQ(callfileext_read_mstream(st_, ro_, "-abc"), 0);
  EXPECT_EQ(callfileext_read_mstream(ms_, ro_, "abc"), 0);
  EXPECT_EQ(callfileext_read_mstream(st_, nullptr, "abc"), 0);
  EXPECT_EQ(content(st_), "01");

  // The 16 MiB limit counts from the position.
  ASSERT_EQ(mstream_set_size(st_, mstream_max_size - 2), 1);
  ASSERT_EQ(mstream_set_position(st_, mstream_max_size - 2), 1);
  EXPECT_EQ(callfileext_read_mstream(st_, ro_, "abc"), 0);
  EXPECT_EQ(mstream_get_size(st_), static_cast<int32_t>(mstream_max_size - 2));
  put("ab", "ab");
  ASSERT_EQ(callfileext_read_mstream(st_, ro_, "ab"), 1);
  EXPECT_EQ(mstream_get_size(st_), static_cast<int32_t>(mstream_max_size));
  EXPECT_EQ(mstream_get_position(st_), static_cast<int32_t>(mstream_max_size));
}

TEST_F(CallFileExt, WritesByteStringsAndStreams) {
  EXPECT_EQ(callfileext_write_mstring(rw_, "f.xml", ms_, 0), 0);  // empty string
  EXPECT_FALSE(exists("f.xml"));
  set(ms_, "hello world");
  EXPECT_EQ(callfileext_write_mstring(ro_, "f.xml", ms_, 0), 0);
  EXPECT_EQ(callfileext_write_mstring(rw_, "f/xml", ms_, 0), 0);
  EXPECT_EQ(callfileext_write_mstring(rw_, "f.xml", ms_, 2), 0);
  EXPECT_EQ(callfileext_write_mstring(rw_, "f.xml", st_, 0), 0);
  EXPECT_FALSE(exists("f.xml"));
  ASSERT_EQ(callfileext_write_mstring(rw_, "f.xml", ms_, 0), 1);
  EXPECT_EQ(get("f.xml"), "hello world");
  set(ms_, "HEY");
  ASSERT_EQ(callfileext_write_mstring(rw_, "f.xml", ms_, 0), 1);
  EXPECT_EQ(get("f.xml"), "HEYlo world");  // no truncation: the old tail stays
  ASSERT_EQ(callfileext_write_mstring(rw_, "f.xml", ms_, 1), 1);
  EXPECT_EQ(get("f.xml"), "HEYlo worldHEY");

  const std::string big = pattern(70000);
  set(ms_, big);
  ASSERT_EQ(callfileext_write_mstring(rw_, "big", ms_, 0), 1);
  EXPECT_EQ(get("big"), big);

  ASSERT_EQ(mstream_write_from_buffer(st_, 10, "0123456789"), 1);
  EXPECT_EQ(callfileext_write_mstream(rw_, "s", st_, 0), 0);  // position at the end: nothing to write
  EXPECT_FALSE(exists("s"));
  ASSERT_EQ(mstream_set_position(st_, 6), 1);
  ASSERT_EQ(callfileext_write_mstream(rw_, "s", st_, 0), 1);
  EXPECT_EQ(get("s"), "6789");
  EXPECT_EQ(mstream_get_position(st_), 6);
  ASSERT_EQ(callfileext_write_mstream(rw_, "s", st_, 1), 1);
  EXPECT_EQ(get("s"), "67896789");
  EXPECT_EQ(callfileext_write_mstream(ro_, "s", st_, 1), 0);
  EXPECT_EQ(callfileext_write_mstream(rw_, "s", ms_, 1), 0);
}

TEST_F(CallFileExt, AWriteWhoseBytesNeverReachTheFileFails) {
  // The bytes sit in the stream's buffer until the close, which runs into the
  // file size limit: the write must not be reported as done.
  set(ms_, pattern(100));
  int written = -1;
  ASSERT_NO_FATAL_FAILURE(
      testkit_with_file_size_limit(10, [&] { written = callfileext_write_mstring(rw_, "limited", ms_, 0); }));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(rw_->open_files, 0);
}

TEST_F(CallFileExt, ReplaceRewritesTheWholeFile) {
  put("favorites.xml", "<favorites><a/><b/><c/></favorites>");
  set(ms_, "<favorites/>");
  ASSERT_EQ(callfileext_replace_mstring(rw_, "favorites.xml", ms_), 1);
  EXPECT_EQ(get("favorites.xml"), "<favorites/>");
  mstring_object_t back = mstring_object_create();
  ASSERT_EQ(callfileext_read_mstring(back, ro_, "favorites.xml", 0), 1);
  EXPECT_EQ(text(back), "<favorites/>");
  EXPECT_EQ(mstring_object_destroy(back), 1);
  ASSERT_EQ(mstring_clear(ms_), 1);
  ASSERT_EQ(callfileext_replace_mstring(rw_, "favorites.xml", ms_), 1);
  EXPECT_EQ(get("favorites.xml"), "");
  set(ms_, "x");
  ASSERT_EQ(mstring_clear_keep_min_capacity(ms_), 1);
  ASSERT_EQ(callfileext_replace_mstring(rw_, "favorites.xml", ms_), 1);
  EXPECT_EQ(callfileext_replace_mstring(ro_, "favorites.xml", ms_), 0);
  EXPECT_EQ(callfileext_replace_mstring(rw_, "favorites.xml", 0), 0);
  EXPECT_EQ(callfileext_replace_mstring(rw_, ".favorites", ms_), 0);
}

TEST_F(CallFileExt, AllocationFailuresNeverCorrupt) {
  const std::string data = pattern(70000);
  put("f", data);
  for (uint32_t n = 1; n <= 12; ++n) {
    set(ms_, "ab");
    callmem_test_fail_nth(n);
    const int result = callfileext_read_mstring(ms_, ro_, "f", 1);
    callmem_test_fail_nth(0);
    const std::string got = text(ms_);
    if (result == 1) {
      EXPECT_EQ(got, "ab" + data) << n;
    } else {
      EXPECT_EQ(got, ("ab" + data).substr(0, got.size())) << n;  // a prefix of the right bytes
    }
    ASSERT_EQ(mstream_clear(st_), 1);
    callmem_test_fail_nth(n);
    const int streamed = callfileext_read_mstream(st_, ro_, "f");
    callmem_test_fail_nth(0);
    if (streamed == 1) {
      EXPECT_EQ(content(st_), data) << n;
    }
  }
}

}  // namespace
