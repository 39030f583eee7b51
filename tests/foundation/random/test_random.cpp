/*
 * Checks the random unit from two sides. Reseeded with a fixed seed, its draws repeat, so bounded
 * draws and byte fills can be compared with plain 32-bit results. Seeded by takeoff, two runs must
 * differ, and a missing device must fail the takeoff.
 */
#include <gtest/gtest.h>

#include <set>

#include "testkit.h"

namespace {

class Random : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
};

TEST_F(Random, MatchesThePublishedIsaacSequence) {
  // With an all-zero seed, the published test output starts with the second
  // batch of results.
  const uint32_t zero[8] = {};
  ASSERT_EQ(random_test_reseed(zero), 1);
  for (int i = 0; i < 256; ++i) random_uint32();
  const uint32_t expected[] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f, 0x433f1afb, 0xedec154a, 0xd8370487,
                               0x46ca4f9a};
  for (uint32_t e : expected) EXPECT_EQ(random_uint32(), e);
}

TEST_F(Random, BoundedDrawsAndBytes) {
  const uint32_t zero[8] = {};
  ASSERT_EQ(random_test_reseed(zero), 1);
  const uint32_t first = random_uint32();
  ASSERT_EQ(random_test_reseed(zero), 1);
  EXPECT_EQ(random_uint32_max(0), 0u);  // consumes nothing
  // The full range returns the raw result, so equality with first also proves that the draw
  // bounded by 0 used none.
  EXPECT_EQ(random_uint32_max(0xFFFFFFFF), first);

  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = random_uint32_max(255);
    ASSERT_LE(v, 255u);
    seen.insert(v);
  }
  // 2000 even draws over 256 values miss fewer than one on average, so 200 leaves a wide margin.
  EXPECT_GT(seen.size(), 200u);
  for (int i = 0; i < 100; ++i) EXPECT_LE(random_uint32_max(1), 1u);

  // 7 bytes take two results: all 4 of the first, the 3 low bytes of the second.
  ASSERT_EQ(random_test_reseed(zero), 1);
  const uint32_t w0 = random_uint32(), w1 = random_uint32(), w2 = random_uint32();
  ASSERT_EQ(random_test_reseed(zero), 1);
  uint8_t b[7];
  ASSERT_EQ(random_buffer(7, b), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], static_cast<uint8_t>(w0 >> (8 * i)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[4 + i], static_cast<uint8_t>(w1 >> (8 * i)));
  // The unused high byte of w1 is dropped, not kept for the next draw.
  EXPECT_EQ(random_uint32(), w2);
  EXPECT_EQ(random_buffer(0, b), 0);
  EXPECT_EQ(random_buffer(4, nullptr), 0);
}

TEST(RandomTakeoff, ReseedsFromTheDeviceEachTime) {
  uint32_t a, b;
  {
    testkit_units units{TESTKIT_SPINE};
    ASSERT_TRUE(units.ok());
    a = random_uint32();
  }
  {
    testkit_units units{TESTKIT_SPINE};
    ASSERT_TRUE(units.ok());
    b = random_uint32();
  }
  // Two independent 32-bit results still collide once in 2^32 runs.
  EXPECT_NE(a, b);
}

TEST(RandomTakeoff, FailsWithoutSeed) {
  // Must precede the units, whose construction runs the takeoff that reads the seed.
  callseed_test_set_device("/nonexistent/zprt-device");
  testkit_units units{TESTKIT_SPINE};
  EXPECT_FALSE(units.ok());
  EXPECT_EQ(random_unit_is_cruising(), 0);
  EXPECT_EQ(platform_unit_is_cruising(), 0);
  callseed_test_set_device(nullptr);
}

}  // namespace
