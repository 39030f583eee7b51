/*
 * Pins down how leap-to links and the scaling file are read, by tables of raw text with the result
 * each row must give. The parse tests feed text straight in, while the load tests write real files
 * into a folder, since a missing file and the read cap only matter there. The table loops print
 * the failing input, so a bad row is found at once.
 */
#include <gtest/gtest.h>

#include <string>

#include "file_test.h"
#include "leapto_link.h"
#include "scaling_file.h"

namespace {

// Refused rows expect an empty address, and it is compared too, so a refusal that leaks part of an
// address fails.
struct LinkCase {
  const char* raw;
  bool valid;
  const char* address;
};

TEST(LeapToLink, Table) {
  // The rows fix the order of the steps: escapes are decoded first, so %3A can complete the
  // scheme, which is then cut without regard to letter case. One broken escape refuses the whole
  // link instead of passing through as text.
  const LinkCase cases[] = {
      {"leaptozivaron:test*demo", true, "test*demo"},
      {"LeapToZivaron: test * demo ", true, "test*demo"},
      {"LEAPTOZIVARON:test%20%2A%20demo", true, "test*demo"},
      {"leaptozivaron%3Atest*demo", true, "test*demo"},  // the scheme itself encoded
      {"leaptozivaron:", true, ""},
      {"leaptozivaro", true, "leaptozivaro"},  // shorter than the scheme: unchanged
      {"ab", true, "ab"},
      {"", true, ""},
      {" \t\r\n", true, ""},
      {"zivaron:test*demo", true, "zivaron:test*demo"},
      {"leaptozivaron:leaptozivaron:x", true, "leaptozivaron:x"},  // cut once
      {"leaptozivaron:t%C3%A9st", true, "t\xC3\xA9st"},
      {"leaptozivaron:a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA9" "d", true, "abcd"},  // Unicode spaces
      {"leaptozivaron:100%", false, ""},
      {"leaptozivaron:%4", false, ""},
      {"leaptozivaron:%zz", false, ""},
      {"leaptozivaron:%FF", false, ""},       // decodes to a byte that is not UTF-8
      {"leaptozivaron:\xC3(", false, ""},     // raw bytes that are not UTF-8
      {"leaptozivaron:%ED%A0%80", false, ""}, // a surrogate
  };
  for (const LinkCase& c : cases) {
    const LeapToLink link = LeapToLink::parse(c.raw);
    EXPECT_EQ(link.isValid(), c.valid) << c.raw;
    EXPECT_EQ(link.address(), c.address) << c.raw;
  }
}

TEST(LeapToLink, InputAboveTheCapIsRefusedNotCut) {
  const std::string head = "leaptozivaron:";
  // The cap counts the scheme too: its 14 characters leave maxInput - 14 for the address.
  const std::string at_cap = head + std::string(LeapToLink::maxInput - head.size(), 'a');
  EXPECT_TRUE(LeapToLink::parse(at_cap).isValid());
  EXPECT_EQ(LeapToLink::parse(at_cap).address().size(), LeapToLink::maxInput - head.size());
  const LeapToLink over = LeapToLink::parse(at_cap + "a");
  EXPECT_FALSE(over.isValid());
  EXPECT_TRUE(over.address().empty());
}

// The factor is compared only where defined is true; the 0 in the other rows is a filler.
struct ScalingCase {
  const char* text;
  bool defined;
  int factor;
};

TEST(ScalingFile, Table) {
  // The number is an index from 1 to 7, clamped at both ends: 9 gives 2000 like 7, and -4 gives
  // 500 like 1. Text without a number gives 500 too, while +5x7 reads as 5.
  const ScalingCase cases[] = {
      {"scaling_factor=1", true, 500},
      {"scaling_factor=2", true, 625},
      {"scaling_factor=3", true, 750},
      {"scaling_factor=4", true, 1000},
      {"scaling_factor=5", true, 1250},
      {"scaling_factor=6", true, 1500},
      {"scaling_factor=7", true, 2000},
      {"scaling_factor=9", true, 2000},
      {"scaling_factor=0", true, 500},
      {"scaling_factor=-4", true, 500},
      {"scaling_factor=abc", true, 500},
      {"scaling_factor=", true, 500},
      {"scaling_factor=+5x7", true, 1250},
      {"SCALING_FACTOR = 3", true, 750},
      {"\tscaling _factor=\t3\r", true, 750},
      {"scaling_factor=99999999999999999999999", true, 2000},  // digits saturate
      {"scaling_factor=-99999999999999999999999", true, 500},
      {"scaling_factor=4294967301", true, 2000},  // would wrap to 5 in 32 bits
      {"// scaling_factor=3", false, 0},
      {" // scaling_factor=3", false, 0},  // not a comment, but no setting either
      {"scaling_factor 3", false, 0},
      {"factor=3", false, 0},
      {"", false, 0},
      {"\n\n\n", false, 0},
      {"scaling_factor=2\nscaling_factor=6\n", true, 1500},  // the last line wins
      {"scaling_factor=6\n// scaling_factor=2\nother=1\n", true, 1500},
      {"\xEF\xBB\xBFscaling_factor=3", false, 0},  // a byte order mark is not white space
      {"scaling_factor=3\n\xFF", false, 0},         // not UTF-8: nothing read
  };
  for (const ScalingCase& c : cases) {
    const ScalingFile s = ScalingFile::parse(c.text);
    EXPECT_EQ(s.hasUserDefinedScalingFactor(), c.defined) << c.text;
    if (c.defined) {
      EXPECT_EQ(s.scalingFactor(), c.factor) << c.text;
    }
  }
}

class ScalingFileLoad : public testkit_folder_test {
 protected:
  ScalingFileLoad() : testkit_folder_test("zprt-scaling") {}
};

TEST_F(ScalingFileLoad, MissingFileOrFolderSetsNothing) {
  EXPECT_FALSE(ScalingFile::load(dir_).hasUserDefinedScalingFactor());
  EXPECT_FALSE(ScalingFile::load(dir_ + "/nowhere").hasUserDefinedScalingFactor());
  // Now the path exists but is a folder. This comes last because the first check needs the name to
  // be free.
  std::filesystem::create_directory(dir_ + "/" + ScalingFile::fileName);
  EXPECT_FALSE(ScalingFile::load(dir_).hasUserDefinedScalingFactor());
}

TEST_F(ScalingFileLoad, ReadsTheFile) {
  put(ScalingFile::fileName, "// mine\r\nscaling_factor = 5\r\n");
  const ScalingFile s = ScalingFile::load(dir_);
  EXPECT_TRUE(s.hasUserDefinedScalingFactor());
  EXPECT_EQ(s.scalingFactor(), 1250);
}

TEST_F(ScalingFileLoad, ReadingStopsAtTheCapOnAWholeLine) {
  // 3 + (maxRead - 24) + 1 bytes make maxRead - 20, which leaves 20 for each tail. The 17 bytes of
  // scaling_factor=3 with its line feed fit. Of the longer line only scaling_factor=12345 lies
  // inside the cap, and using that stump would give 2000.
  const std::string filler = "// " + std::string(ScalingFile::maxRead, 'x').substr(0, ScalingFile::maxRead - 24) + "\n";
  ASSERT_EQ(filler.size(), ScalingFile::maxRead - 20);
  struct {
    std::string tail;
    bool defined;
    int factor;
  } cases[] = {
      {"scaling_factor=3\n", true, 750},                          // ends inside the cap
      {"scaling_factor=3\nscaling_factor=6\n", true, 750},        // the second line lies past it
      {"scaling_factor=12345678\n", false, 0},                    // cut at the cap: dropped whole
      {"scaling_factor=3\n" + std::string(1 << 20, ' '), true, 750},  // a huge rest is not read
  };
  for (const auto& c : cases) {
    put(ScalingFile::fileName, filler + c.tail);
    const ScalingFile s = ScalingFile::load(dir_);
    EXPECT_EQ(s.hasUserDefinedScalingFactor(), c.defined) << c.tail.substr(0, 40);
    if (c.defined) {
      EXPECT_EQ(s.scalingFactor(), c.factor) << c.tail.substr(0, 40);
    }
  }
}

}  // namespace
