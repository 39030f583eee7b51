// The font pack unit over a small pack made by the builder (its table is
// compiled into this test): windows, refusals, the integrity check and the
// root cache. Built twice: windows over the pack's mapping, and (with
// PACKFILE_TEST_READ_THROUGH_FILE) windows reading through their file, as
// where the pack cannot be mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "callfile/callfile.h"
#include "hash/hash.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

const std::string kPackDir = PACKFILE_TEST_PACK_DIR;
#ifdef PACKFILE_TEST_READ_THROUGH_FILE
constexpr bool kMapped = false;
#else
constexpr bool kMapped = true;
#endif

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Record {
  std::string name;
  int32_t offset;
  uint32_t size;
};

std::vector<Record> Records() {
  std::vector<Record> out;
  for (uint32_t i = 0; i < packfile_get_record_count(); ++i) {
    const char* name = nullptr;
    Record r{};
    EXPECT_EQ(packfile_get_record(i, &name, &r.offset, &r.size), 1);
    r.name = name;
    out.push_back(r);
  }
  return out;
}

class Pack : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile),
                       TESTKIT_UNIT(packfile)};
  std::vector<char> pack_;
  fs::path scratch_;
  uint64_t baseline_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    packfile_test_refuse_mapping(kMapped ? 0 : 1);
    pack_ = ReadAll(fs::path(kPackDir) / packfile_file_name);
    ASSERT_GT(pack_.size(), 1000u);
    std::string tmpl = (fs::temp_directory_path() / "packfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    // The root paths and the unit's root cache hold their copies until then.
    srvrootpaths_clear();
    packfile_unit_landing();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
    fs::remove_all(scratch_);
    packfile_test_refuse_mapping(0);
  }

  static void SetRoot(const std::string& folder) {
    srvrootpaths_paths_t paths = {};
    paths.path[0] = folder.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  // A folder of the scratch area holding `bytes` as the pack.
  std::string Folder(const std::string& name, const std::vector<char>& bytes) {
    const fs::path folder = scratch_ / name;
    fs::create_directories(folder);
    WriteAll(folder / packfile_file_name, bytes);
    return folder.string();
  }
  int32_t Check() {
    int32_t result = -1;
    const int ok = packfile_check_font_file_integrity(&result);
    EXPECT_EQ(ok, result == packfile_integrity_sound ? 1 : 0);
    return result;
  }
};

TEST_F(Pack, EveryRecordOpensAsAWindowOnItsFont) {
  SetRoot(kPackDir);
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 7u);
  for (const Record& r : records) {
    packfile_window_t* w = packfile_fopen(r.name.c_str(), "rb");
    ASSERT_NE(w, nullptr) << r.name;
    EXPECT_EQ(w->start, r.offset + 8) << r.name;
    EXPECT_EQ(w->size, static_cast<int32_t>(r.size)) << r.name;
    EXPECT_EQ(packfile_ftell(w), 0);
    char head[16] = {};
    ASSERT_EQ(packfile_fread(head, 1, sizeof head, w), sizeof head);
    EXPECT_EQ(std::memcmp(head, pack_.data() + w->start, sizeof head), 0) << r.name;
    EXPECT_EQ(packfile_fclose(w), 0);
  }
  // The collection's four records share one entry, and a name opens its first record.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(records[i].name, "105-1c-serif-r");
    EXPECT_EQ(records[i].offset, records[1].offset);
    EXPECT_EQ(records[i].size, records[1].size);
  }
  EXPECT_EQ(std::string(pack_.data() + records[1].offset + 8, 4), "ttcf");
  const char* name = nullptr;
  int32_t offset = 0;
  uint32_t size = 0;
  EXPECT_EQ(packfile_get_record(7, &name, &offset, &size), 0);
  EXPECT_EQ(packfile_get_record(0, nullptr, &offset, &size), 0);
}

TEST_F(Pack, WindowArithmetic) {
  SetRoot(kPackDir);
  packfile_window_t* w = packfile_fopen("111-1-sans-r", nullptr);
  ASSERT_NE(w, nullptr);
  const long size = w->size;
  // One step: a seek (whence, offset) or a read (elements of a size), what it
  // answers and where the position is afterwards.
  struct Step {
    const char* what;
    bool read;
    long a, b;  // seek: whence, offset; read: element size, count
    long answer;
    long position;
  };
  const Step steps[] = {
      {"to the end", false, 2, 0, 0, size},
      {"read at the end", true, 1, 1, 0, size},
      {"back 10 from the end", false, 2, -10, 0, size - 10},
      {"3 elements of 4 with 10 left", true, 4, 3, 2, size - 2},
      {"an element larger than what is left", true, 4, 1, 0, size - 2},
      {"the bytes that are left", true, 1, 5, 2, size},
      {"back 5 from the position", false, 1, -5, 0, size - 5},
      {"a negative position", false, 0, -1, -1, size - 5},
      {"before the start, from the end", false, 2, -(size + 1), -1, size - 5},
      {"before the start, from here", false, 1, -(size - 4), -1, size - 5},
      {"an unknown whence", false, 3, 0, -1, size - 5},
      {"a negative whence", false, -1, 0, -1, size - 5},
      {"an offset past int32", false, 1, LONG_MAX, -1, size - 5},
      {"a position the pack cannot hold", false, 0, INT32_MAX - w->start + 1, -1, size - 5},
      {"past the end", false, 0, size + 100, 0, size + 100},
      {"read past the end", true, 1, 1, 0, size + 100},
      {"to the start", false, 0, 0, 0, 0},
      {"a product past 32 bits", true, 0x10000, 0x10001, 0, 0},
      {"read 8 at the start", true, 8, 1, 1, 8},
  };
  std::vector<char> buffer(64);
  for (const Step& s : steps) {
    long answer;
    const long before = packfile_ftell(w);
    if (s.read) {
      answer = static_cast<long>(packfile_fread(buffer.data(), static_cast<size_t>(s.a), static_cast<size_t>(s.b), w));
      const long moved = packfile_ftell(w) - before;
      if (moved > 0) {
        EXPECT_EQ(std::memcmp(buffer.data(), pack_.data() + w->start + before, moved), 0) << s.what;
      }
    } else {
      answer = packfile_fseek(w, s.b, static_cast<int>(s.a));
    }
    EXPECT_EQ(answer, s.answer) << s.what;
    EXPECT_EQ(packfile_ftell(w), s.position) << s.what;
  }
  char byte = 0;
  EXPECT_EQ(packfile_fread(nullptr, 1, 1, w), 0u);
  EXPECT_EQ(packfile_fread(&byte, 0, 1, w), 0u);
  EXPECT_EQ(packfile_fread(&byte, 1, 0, w), 0u);
  EXPECT_EQ(packfile_fread(&byte, 1, 1, nullptr), 0u);
  EXPECT_EQ(packfile_fseek(nullptr, 0, 0), -1);
  EXPECT_EQ(packfile_ftell(nullptr), -1);
  EXPECT_EQ(packfile_fclose(nullptr), -1);
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, ScatteredReadsReturnThePackBytes) {
  // Small reads come through the window's cached blocks and large ones straight
  // from the pack; both must give the pack's bytes wherever they fall.
  SetRoot(kPackDir);
  packfile_window_t* w = packfile_fopen("105-1c-serif-r", "rb");
  ASSERT_NE(w, nullptr);
  const long size = w->size;
  ASSERT_GT(size, 40000);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  std::vector<char> buffer(24000);
  for (int i = 0; i < 600; ++i) {
    const long pos = i % 50 == 0 ? size - 3 : static_cast<long>(next(static_cast<uint32_t>(size + 100)));
    const size_t element = 1 + next(4);
    const size_t count = 1 + next(i % 3 == 0 ? 5000 : 300) / element;
    ASSERT_EQ(packfile_fseek(w, pos, 0), 0);
    const long left = pos < size ? size - pos : 0;
    const long bytes = std::min<long>(static_cast<long>(element * count), left / static_cast<long>(element) *
                                                                              static_cast<long>(element));
    ASSERT_EQ(packfile_fread(buffer.data(), element, count, w), static_cast<size_t>(bytes) / element) << i;
    ASSERT_EQ(packfile_ftell(w), pos + bytes) << i;
    ASSERT_EQ(std::memcmp(buffer.data(), pack_.data() + w->start + pos, static_cast<size_t>(bytes)), 0) << i;
  }
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, APackCutShortGivesOnlyTheBytesItHas) {
  const Record last = Records().back();
  const long cut_at = last.offset + 8 + 5000;  // 5,000 bytes into the last font
  SetRoot(Folder("cut-font", std::vector<char>(pack_.begin(), pack_.begin() + cut_at)));
  packfile_window_t* w = packfile_fopen(last.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  std::vector<char> buffer(last.size);
  ASSERT_EQ(packfile_fseek(w, 4990, 0), 0);
  EXPECT_EQ(packfile_fread(buffer.data(), 1, 100, w), 10u);  // through the cache
  EXPECT_EQ(std::memcmp(buffer.data(), pack_.data() + w->start + 4990, 10), 0);
  EXPECT_EQ(packfile_ftell(w), 5000);
  EXPECT_EQ(packfile_fread(buffer.data(), 1, 100, w), 0u);
  ASSERT_EQ(packfile_fseek(w, 0, 0), 0);
  EXPECT_EQ(packfile_fread(buffer.data(), 1, buffer.size(), w), 5000u);  // straight from the pack
  EXPECT_EQ(packfile_ftell(w), 5000);
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, OpensNothingItCannotVouchFor) {
  const std::vector<Record> records = Records();
  // The magic of the last entry broken, and a pack cut inside the collection.
  std::vector<char> bad_magic = pack_;
  bad_magic[records.back().offset + 3] ^= 0x20;
  std::vector<char> cut(pack_.begin(), pack_.begin() + records[1].offset + 4);
  const std::string bad_magic_root = Folder("magic", bad_magic);
  const std::string cut_root = Folder("cut", cut);
  const std::string empty_root = (scratch_ / "empty").string();
  fs::create_directories(empty_root);

  EXPECT_EQ(packfile_fopen("101-1-serif-r", "rb"), nullptr);  // no root yet
  struct Case {
    const char* what;
    const std::string* root;
    const char* name;
  };
  const std::string good_root = kPackDir;
  const Case cases[] = {
      {"unknown name", &good_root, "999-1-serif-r"},
      {"a prefix of a name", &good_root, "101-1-serif"},
      {"a name with more after it", &good_root, "101-1-serif-rx"},
      {"an empty name", &good_root, ""},
      {"a null name", &good_root, nullptr},
      {"no pack in the root", &empty_root, "101-1-serif-r"},
      {"a wrong magic", &bad_magic_root, records.back().name.c_str()},
      {"a pack cut before the magic ends", &cut_root, "105-1c-serif-r"},
  };
  for (const Case& c : cases) {
    SetRoot(*c.root);
    EXPECT_EQ(packfile_fopen(c.name, "rb"), nullptr) << c.what;
  }
  // Entries before the damage still open.
  SetRoot(bad_magic_root);
  packfile_window_t* w = packfile_fopen("101-1-serif-r", "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, IntegrityCheckOfFreshRoots) {
  EXPECT_EQ(packfile_check_font_file_integrity(nullptr), 0);
  EXPECT_EQ(Check(), packfile_integrity_no_root);

  std::vector<char> changed = pack_;
  changed[changed.size() / 2] ^= 0x01;
  std::vector<char> shorter(pack_.begin(), pack_.end() - 1);
  std::vector<char> longer = pack_;
  longer.push_back(0);
  const std::string missing = (scratch_ / "missing").string();
  fs::create_directories(missing);
  struct Case {
    const char* what;
    std::string root;
    int32_t expected;
  };
  const Case cases[] = {
      {"the pack", Folder("good", pack_), packfile_integrity_sound},
      {"one byte changed", Folder("changed", changed), packfile_integrity_damaged},
      {"one byte shorter", Folder("shorter", shorter), packfile_integrity_damaged},
      {"one byte longer", Folder("longer", longer), packfile_integrity_damaged},
      {"no pack", missing, packfile_integrity_cannot_open},
      {"no such folder", (scratch_ / "none").string(), packfile_integrity_no_root},
  };
  for (const Case& c : cases) {
    SetRoot(c.root);
    EXPECT_EQ(Check(), c.expected) << c.what;
  }
}

TEST_F(Pack, DigestRunsUntilThePackIsFoundSoundUnderItsRoot) {
  std::vector<char> changed = pack_;
  changed[100] ^= 0x40;
  const std::string root = Folder("root", pack_);
  SetRoot(root);
  EXPECT_EQ(Check(), packfile_integrity_sound);
  // Once sound under a root, later checks look at the size only.
  WriteAll(fs::path(root) / packfile_file_name, changed);
  EXPECT_EQ(Check(), packfile_integrity_sound);

  // A damaged pack stays damaged on the next check of the same root.
  const std::string damaged = Folder("damaged", changed);
  SetRoot(damaged);
  EXPECT_EQ(Check(), packfile_integrity_damaged);
  EXPECT_EQ(Check(), packfile_integrity_damaged);

  // A font opened first fills the root cache; the check still reads the digest.
  const std::string opened_first = Folder("opened-first", changed);
  SetRoot(opened_first);
  packfile_window_t* w = packfile_fopen("111-1-sans-r", "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(packfile_fclose(w), 0);
  EXPECT_EQ(Check(), packfile_integrity_damaged);
}

TEST_F(Pack, ASoundPackIsKnownAcrossRestartsOnlyWhileUnchanged) {
  const std::string root = Folder("settled", pack_);
  const fs::path file = fs::path(root) / packfile_file_name;
  // Only a pack whose status has not changed for a while is remembered.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto restart = [&] {
    packfile_unit_landing();
    ASSERT_EQ(packfile_unit_takeoff(), 1);
    SetRoot(root);
  };
  SetRoot(root);
  EXPECT_EQ(Check(), packfile_integrity_sound);
  restart();
  EXPECT_EQ(Check(), packfile_integrity_sound);

  // One byte changed in place, same size and file: the next start sees it.
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(pack_.size() / 3));
    const char flipped = static_cast<char>(pack_[pack_.size() / 3] ^ 0x10);
    f.write(&flipped, 1);
  }
  restart();
  EXPECT_EQ(Check(), packfile_integrity_damaged);
  // Written back whole, the pack is sound again (and checked again).
  WriteAll(file, pack_);
  restart();
  EXPECT_EQ(Check(), packfile_integrity_sound);
}

// A pack found sound is remembered across processes by a stamp in the config
// folder, naming the pack's path and file status: a later process spares the
// digest for that very file only, and any other stamp leaves the digest to
// decide.
TEST_F(Pack, ASoundPackIsKnownAcrossProcessesByItsStamp) {
  const std::string root = Folder("stamped", pack_), copy = Folder("copy", pack_);
  const fs::path config = scratch_ / "config", stamp = config / "fontpack-sound.stamp";
  fs::create_directories(config);
  const std::string config_slash = config.string() + "/";
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // only a settled pack is remembered
  // A new process on `folder`, with or without the config folder: the result
  // of its first check and the digests that check ran.
  auto first_check = [&](const std::string& folder, bool with_config) {
    srvrootpaths_clear();
    packfile_unit_landing();
    packfile_test_forget_sound_pack();
    EXPECT_EQ(packfile_unit_takeoff(), 1);
    srvrootpaths_paths_t paths = {};
    paths.path[0] = folder.c_str();
    if (with_config) paths.path[3] = paths.path[4] = config_slash.c_str();
    EXPECT_EQ(srvrootpaths_setup(&paths), 1);
    const uint32_t before = packfile_test_digest_count();
    const int32_t result = Check();
    return std::make_pair(result, packfile_test_digest_count() - before);
  };
  using outcome = std::pair<int32_t, uint32_t>;
  const outcome sound_by_digest{packfile_integrity_sound, 1}, sound_by_stamp{packfile_integrity_sound, 0};

  EXPECT_EQ(first_check(root, false), sound_by_digest);
  EXPECT_FALSE(fs::exists(stamp)) << "no config folder, no stamp";
  // A stamp's write cut short left its scratch file; the next write removes it.
  const fs::path leftover = config / ".fontpack-sound.stamp.0123abcd.tmp";
  WriteAll(leftover, {'x'});
  EXPECT_EQ(first_check(root, true), sound_by_digest);
  EXPECT_FALSE(fs::exists(leftover));
  const std::vector<char> written = ReadAll(stamp);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(std::string(written.begin(), written.end()).find(root), std::string::npos);
  EXPECT_EQ(first_check(root, true), sound_by_stamp);
  EXPECT_EQ(first_check(root, false), sound_by_digest) << "the stamp is read from the config folder only";
  // The same bytes at another path are another file: digested, and stamped
  // in turn.
  EXPECT_EQ(first_check(copy, true), sound_by_digest);
  EXPECT_EQ(first_check(copy, true), sound_by_stamp);
  EXPECT_EQ(first_check(root, true), sound_by_digest);
  EXPECT_EQ(ReadAll(stamp), written);

  // A stamp damaged in any way is not believed, and the digest writes it again.
  const std::string good(written.begin(), written.end());
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  const std::string damaged[] = {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), flipped, "",
                                 good + good, std::string(8192, 'x')};
  for (const std::string& text : damaged) {
    WriteAll(stamp, std::vector<char>(text.begin(), text.end()));
    EXPECT_EQ(first_check(root, true), sound_by_digest) << text;
    EXPECT_EQ(ReadAll(stamp), written) << text;
  }

  // One byte changed in place (same size, same file, mtime set back): caught.
  const fs::path file = fs::path(root) / packfile_file_name;
  const fs::file_time_type modified = fs::last_write_time(file);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(pack_.size() / 3));
    const char changed = static_cast<char>(pack_[pack_.size() / 3] ^ 0x10);
    f.write(&changed, 1);
  }
  fs::last_write_time(file, modified);
  EXPECT_EQ(first_check(root, true), outcome(packfile_integrity_damaged, 1));
  EXPECT_EQ(first_check(root, true), outcome(packfile_integrity_damaged, 1));
  // Written back whole, it is sound again by its digest.
  WriteAll(file, pack_);
  EXPECT_EQ(first_check(root, true), sound_by_digest);
}

TEST_F(Pack, ARootThatExtendsTheCachedOneIsANewRoot) {
  // "<scratch>/p" and "<scratch>/p2": the cached text is a prefix of the new one.
  std::vector<char> changed = pack_;
  changed[pack_.size() - 1] ^= 0x01;
  const std::string first = Folder("p", pack_);
  const std::string second = Folder("p2", changed);
  SetRoot(first);
  EXPECT_EQ(Check(), packfile_integrity_sound);
  SetRoot(second);
  EXPECT_EQ(Check(), packfile_integrity_damaged);
  // And a window opens the pack of the new root.
  packfile_window_t* w = packfile_fopen("111-2-sans-b", "rb");
  ASSERT_NE(w, nullptr);
  char last = 0;
  ASSERT_EQ(packfile_fseek(w, -1, 2), 0);
  ASSERT_EQ(packfile_fread(&last, 1, 1, w), 1u);
  EXPECT_EQ(last, changed.back());
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, CheckAndOpenSurviveEveryAllocationFailure) {
  const std::string root = Folder("sweep", pack_);
  for (uint32_t n = 1;; ++n) {
    ASSERT_LT(n, 100u);
    packfile_unit_landing();  // a fresh cache each round, so the digest runs
    ASSERT_EQ(packfile_unit_takeoff(), 1);
    SetRoot(root);
    const uint64_t before = testkit_heap_bytes();
    callmem_test_fail_nth(n);
    const int32_t result = Check();
    packfile_window_t* w = packfile_fopen("105-1c-serif-r", "rb");
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (w != nullptr) {
      EXPECT_EQ(packfile_fclose(w), 0);
    }
    EXPECT_TRUE(result == packfile_integrity_sound || result == packfile_integrity_no_root ||
                result == packfile_integrity_cannot_open || result == packfile_integrity_no_buffer)
        << n << ": " << result;
    EXPECT_LE(testkit_heap_bytes(), before + root.size()) << n;  // at most the cached root
    if (!fired) {
      EXPECT_EQ(result, packfile_integrity_sound);
      EXPECT_NE(w, nullptr);
      break;
    }
  }
}

TEST_F(Pack, WindowsOpenAndReadOnSeveralThreadsAtOnce) {
  SetRoot(kPackDir);
  const std::vector<Record> records = Records();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      char buffer[32];
      for (int i = 0; i < 40; ++i) {
        const Record& r = records[(t + i) % records.size()];
        packfile_window_t* w = packfile_fopen(r.name.c_str(), "rb");
        if (w == nullptr || packfile_fseek(w, (i * 97) % 1000, 0) != 0 ||
            packfile_fread(buffer, 1, sizeof buffer, w) != sizeof buffer ||
            std::memcmp(buffer, pack_.data() + w->start + (i * 97) % 1000, sizeof buffer) != 0) {
          ++failures;
        }
        if (w != nullptr && packfile_fclose(w) != 0) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// The root may be set again while fonts open on other threads: every window
// opens on one of the two roots, and no reader touches a root string that the
// new setting has freed.
TEST_F(Pack, WindowsOpenWhileTheRootIsSetAgain) {
  const std::string a = Folder("a", pack_);
  const std::string b = Folder("a-root-whose-path-is-much-longer-than-the-other", pack_);
  SetRoot(a);
  const std::vector<Record> records = Records();
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread setter([&] {
    for (int i = 0; i < 2000000 && !done.load(); ++i) {
      srvrootpaths_paths_t paths = {};
      paths.path[0] = (i % 2 == 0 ? b : a).c_str();
      if (srvrootpaths_setup(&paths) != 1) ++failures;
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        packfile_window_t* w = packfile_fopen(records[(t + i) % records.size()].name.c_str(), "rb");
        if (w == nullptr || packfile_fclose(w) != 0) ++failures;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  done = true;
  setter.join();
  EXPECT_EQ(failures.load(), 0);
}

// Reads `length` bytes at `position` of the window; empty when the read fails.
std::vector<char> ReadAt(packfile_window_t* w, long position, size_t length) {
  std::vector<char> bytes(length);
  if (packfile_fseek(w, position, 0) != 0 || packfile_fread(bytes.data(), 1, length, w) != length) return {};
  return bytes;
}

std::vector<char> Slice(const std::vector<char>& pack, long at, size_t length) {
  return {pack.begin() + at, pack.begin() + at + static_cast<long>(length)};
}

// Puts `bytes` in place of the pack in `folder` as a new file, the way an
// installer replaces it: written beside it, then renamed over it.
void ReplacePack(const std::string& folder, const std::vector<char>& bytes) {
  const fs::path next = fs::path(folder) / "next.tmp";
  WriteAll(next, bytes);
  fs::rename(next, fs::path(folder) / packfile_file_name);
}

TEST_F(Pack, MappedWindowsShowTheirFontInMemory) {
  const std::vector<Record> records = Records();
  const Record last = records.back();
  const std::string cut_root = Folder("cut", std::vector<char>(pack_.begin(), pack_.end() - 1));
  SetRoot(kPackDir);
  for (const Record& r : records) {
    packfile_window_t* w = packfile_fopen(r.name.c_str(), "rb");
    ASSERT_NE(w, nullptr) << r.name;
    size_t size = 0;
    const uint8_t* bytes = packfile_fview(w, &size);
    if (kMapped) {
      ASSERT_NE(bytes, nullptr) << r.name;
      EXPECT_EQ(size, r.size) << r.name;
      EXPECT_EQ(std::memcmp(bytes, pack_.data() + r.offset + 8, r.size), 0) << r.name;
      EXPECT_EQ(packfile_fview(w, nullptr), bytes);
    } else {
      EXPECT_EQ(bytes, nullptr) << r.name;
    }
    EXPECT_EQ(packfile_fclose(w), 0);
  }
  // A font the pack holds only in part is read, not shown.
  SetRoot(cut_root);
  packfile_window_t* w = packfile_fopen(last.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(packfile_fview(w, nullptr), nullptr);
  EXPECT_EQ(ReadAt(w, 0, last.size - 1), Slice(pack_, last.offset + 8, last.size - 1));
  EXPECT_TRUE(ReadAt(w, last.size - 1, 1).empty());
  EXPECT_EQ(packfile_fclose(w), 0);
  EXPECT_EQ(packfile_fview(nullptr, nullptr), nullptr);
}

TEST_F(Pack, APackReplacedOnDiskIsSeenByLaterWindowsOnly) {
  const Record font = Records()[0];
  const long at = font.offset + 8 + 100;
  std::vector<char> changed = pack_;
  for (long i = at; i < at + 16; ++i) changed[i] = static_cast<char>(~changed[i]);
  const std::string root = Folder("root", pack_);
  SetRoot(root);
  packfile_window_t* before = packfile_fopen(font.name.c_str(), "rb");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(ReadAt(before, 100, 16), Slice(pack_, at, 16));
  ReplacePack(root, changed);
  packfile_window_t* after = packfile_fopen(font.name.c_str(), "rb");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(ReadAt(after, 100, 16), Slice(changed, at, 16));
  // The earlier window keeps the pack it was opened on.
  EXPECT_EQ(ReadAt(before, 100, 16), Slice(pack_, at, 16));
  EXPECT_EQ(packfile_fclose(before), 0);
  EXPECT_EQ(packfile_fclose(after), 0);
}

TEST_F(Pack, APackCutShortInPlaceIsReadOnlyToItsNewEnd) {
  // The pack's own file shortened, then grown back: a mapping of the old size
  // would fault on the pages past the new end.
  const Record last = Records().back();
  const long cut_at = last.offset + 8 + 5000;
  const std::string root = Folder("root", pack_);
  const fs::path file = fs::path(root) / packfile_file_name;
  SetRoot(root);
  packfile_window_t* w = packfile_fopen(last.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ReadAt(w, last.size - 16, 16), Slice(pack_, last.offset + 8 + last.size - 16, 16));
  EXPECT_EQ(packfile_fclose(w), 0);

  fs::resize_file(file, static_cast<uintmax_t>(cut_at));
  w = packfile_fopen(last.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(packfile_fview(w, nullptr), nullptr);
  std::vector<char> buffer(100);
  ASSERT_EQ(packfile_fseek(w, 4990, 0), 0);
  EXPECT_EQ(packfile_fread(buffer.data(), 1, 100, w), 10u);
  EXPECT_EQ(std::memcmp(buffer.data(), pack_.data() + cut_at - 10, 10), 0);
  EXPECT_TRUE(ReadAt(w, last.size - 16, 16).empty());
  EXPECT_EQ(packfile_fclose(w), 0);
  EXPECT_EQ(Check(), packfile_integrity_damaged);

  WriteAll(file, pack_);
  w = packfile_fopen(last.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ReadAt(w, last.size - 16, 16), Slice(pack_, last.offset + 8 + last.size - 16, 16));
  EXPECT_EQ(packfile_fclose(w), 0);
  EXPECT_EQ(Check(), packfile_integrity_sound);
}

TEST_F(Pack, WindowsOnEarlierRootsKeepReadingTheirOwnPack) {
  // Each root's pack differs in one byte of the first font. More roots than
  // the unit keeps mappings for: the windows past them read through their file.
  const Record font = Records()[0];
  constexpr int kRoots = 12;
  std::vector<packfile_window_t*> windows;
  for (int i = 0; i < kRoots; ++i) {
    std::vector<char> bytes = pack_;
    bytes[font.offset + 8 + 50] = static_cast<char>(i);
    SetRoot(Folder("root" + std::to_string(i), bytes));
    windows.push_back(packfile_fopen(font.name.c_str(), "rb"));
    ASSERT_NE(windows.back(), nullptr) << i;
  }
  EXPECT_EQ(packfile_fview(windows.front(), nullptr) != nullptr, kMapped);
  EXPECT_EQ(packfile_fview(windows.back(), nullptr), nullptr);
  for (int i = 0; i < kRoots; ++i) {
    std::vector<char> expected = Slice(pack_, font.offset + 8 + 40, 20);
    expected[10] = static_cast<char>(i);
    EXPECT_EQ(ReadAt(windows[i], 40, 20), expected) << i;
  }
  for (packfile_window_t* w : windows) EXPECT_EQ(packfile_fclose(w), 0);
  // Closed windows give their mappings back.
  packfile_window_t* w = packfile_fopen(font.name.c_str(), "rb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(packfile_fview(w, nullptr) != nullptr, kMapped);
  EXPECT_EQ(packfile_fclose(w), 0);
}

TEST_F(Pack, WindowsReadWhileThePackIsReplacedOnDisk) {
  // Readers on several threads while the pack is replaced again and again:
  // every window reads one of the two packs whole, and the mappings let go by
  // the root are unmapped by whichever thread holds them last.
  const Record font = Records()[0];
  const long at = font.offset + 8 + 200;
  std::vector<char> other = pack_;
  for (long i = at; i < at + 64; ++i) other[i] = static_cast<char>(i);
  const std::vector<char> first = Slice(pack_, at, 64), second = Slice(other, at, 64);
  const std::string root = Folder("root", pack_);
  SetRoot(root);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 300 && !done.load(); ++i) {
        packfile_window_t* w = packfile_fopen(font.name.c_str(), "rb");
        if (w == nullptr) {
          ++failures;
          continue;
        }
        const std::vector<char> a = ReadAt(w, 200, 64), b = ReadAt(w, 200, 64);
        if ((a != first && a != second) || a != b) ++failures;
        if (packfile_fclose(w) != 0) ++failures;
      }
    });
  }
  for (int i = 0; i < 40; ++i) ReplacePack(root, i % 2 == 0 ? other : pack_);
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
