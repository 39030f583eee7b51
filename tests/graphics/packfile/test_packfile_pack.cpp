// The font pack unit as built, over the player's pack in the build's resource
// folder: the table matches the pack, and the pack passes its check.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "callfile/callfile.h"
#include "hash/hash.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"

namespace {

class PlayerPack : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile),
                       TESTKIT_UNIT(packfile)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    srvrootpaths_paths_t paths = {};
    paths.path[0] = PACKFILE_RESOURCE_DIR;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
};

TEST_F(PlayerPack, HasTheNinetyOneRecordsInEightyTwoEntries) {
  ASSERT_EQ(packfile_get_record_count(), 91u);
  std::set<int32_t> entries;
  std::string previous;
  for (uint32_t i = 0; i < 91; ++i) {
    const char* name = nullptr;
    int32_t offset = 0;
    uint32_t size = 0;
    ASSERT_EQ(packfile_get_record(i, &name, &offset, &size), 1);
    entries.insert(offset);
    packfile_window_t* w = packfile_fopen(name, "rb");
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->start, offset + 8);
    EXPECT_EQ(w->size, static_cast<int32_t>(size));
    // Every window holds a TrueType or OpenType font; collection records a collection.
    char tag[4] = {};
    ASSERT_EQ(packfile_fread(tag, 4, 1, w), 1u) << name;
    const std::string n = name;  // family-n[c]-style-weight
    const bool collection = n[n.find('-', 4) - 1] == 'c';
    if (collection) {
      EXPECT_EQ(std::memcmp(tag, "ttcf", 4), 0) << name;
    } else {
      EXPECT_TRUE(std::memcmp(tag, "OTTO", 4) == 0 || std::memcmp(tag, "\0\1\0\0", 4) == 0) << name;
    }
    EXPECT_EQ(packfile_fclose(w), 0);
  }
  EXPECT_EQ(entries.size(), 82u);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PACKFILE_SANITIZED 1
#endif
#endif

TEST_F(PlayerPack, PassesTheIntegrityCheck) {
#ifdef PACKFILE_SANITIZED
  // The digest runs over the whole pack; the sanitized builds check the same
  // code on the small pack and leave this full pass to the plain build.
  GTEST_SKIP() << "the full digest is left to the unsanitized build";
#endif
  int32_t result = 0;
  EXPECT_EQ(packfile_check_font_file_integrity(&result), 1);
  EXPECT_EQ(result, packfile_integrity_sound);
}

}  // namespace
