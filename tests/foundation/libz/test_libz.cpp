/*
 * Drives zlib through the libz unit: the version rule, deflate and inflate streams, and the
 * allocation helpers. The fixture brings the units up and records the heap's byte count, and
 * teardown expects the same count again, so a test that leaks fails even if its own checks pass.
 * The failure tests arm callmem_test_fail_nth to refuse a chosen allocation and then look at the
 * error that comes back.
 */
#include "libz/libz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

class Libz : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libz)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Measured after the units are up, so what they hold for themselves does not count as a leak.
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    // Disarms a refusal that is still pending, for instance when an ASSERT ended the test early.
    callmem_test_fail_nth(0);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }
};

std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  // The fixed seed gives the same bytes on each run. Bytes 0, 7, 14 and so on are noise and the
  // rest follow a five-letter cycle, so byte 8 is 'a' + 3, or 'd'.
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(i % 7 == 0 ? (x >> 16) : 'a' + i % 5);  // compressible, not trivial
  }
  return v;
}

TEST_F(Libz, TakeoffChecksTheLinkedVersion) {
  EXPECT_EQ(libz_unit_is_cruising(), 1);
  EXPECT_EQ(libz_unit_takeoff(), 0);  // already cruising
  EXPECT_EQ(libz_version_is_compatible(zlibVersion(), ZLIB_VERSION), 1);
}

TEST_F(Libz, VersionCompatibility) {
  // The linked library must share the major version and be no older than the headers. Missing
  // parts count as zero, so 1.2 equals 1.2.0, and a suffix such as -motley does not matter. Empty,
  // non-numeric and null versions are refused.
  struct {
    const char* linked;
    const char* compiled;
    int expected;
  } const cases[] = {
      {"1.2.13", "1.2.13", 1},
      {"1.2.14", "1.2.13", 1},
      {"1.3", "1.2.13", 1},
      {"1.3.0.1-motley", "1.3", 1},
      {"1.2.13.1", "1.2.13", 1},
      {"1.2", "1.2.0", 1},
      {"1.2.12", "1.2.13", 0},  // older than the headers
      {"1.2.3", "1.2.13", 0},   // compared as numbers, not as text
      {"2.0.0", "1.2.13", 0},   // another major version
      {"0.9.9", "1.2.13", 0},
      {"", "1.2.13", 0},
      {"x.2", "1.2.13", 0},
      {"1.2.13", "", 0},
      {nullptr, "1.2.13", 0},
      {"1.2.13", nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libz_version_is_compatible(c.linked, c.compiled), c.expected)
        << (c.linked ? c.linked : "null") << " vs " << (c.compiled ? c.compiled : "null");
  }
}

TEST_F(Libz, StreamsLiveInTheRuntimeHeapAndRoundTrip) {
  const std::vector<uint8_t> input = sample(100000);
  std::vector<uint8_t> packed(compressBound(input.size()));

  z_stream d{};
  ASSERT_EQ(libz_deflateInit_(&d, 9, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  EXPECT_GT(testkit_heap_bytes(), baseline_);  // zlib's state came from our heap
  d.next_in = const_cast<Bytef*>(input.data());
  d.avail_in = static_cast<uInt>(input.size());
  d.next_out = packed.data();
  d.avail_out = static_cast<uInt>(packed.size());
  // One call can finish the stream because the output holds compressBound bytes, the worst case
  // for this input.
  ASSERT_EQ(libz_deflate(&d, Z_FINISH), Z_STREAM_END);
  // Read before the reset, which sets total_out back to zero.
  packed.resize(d.total_out);
  ASSERT_EQ(libz_deflateReset(&d), Z_OK);
  ASSERT_EQ(libz_deflateEnd(&d), Z_OK);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);

  std::vector<uint8_t> output(input.size() + 10);
  z_stream i{};
  ASSERT_EQ(libz_inflateInit_(&i, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  EXPECT_GT(testkit_heap_bytes(), baseline_);
  for (int pass = 0; pass < 2; ++pass) {  // a reset stream inflates anew
    i.next_in = packed.data();
    i.avail_in = static_cast<uInt>(packed.size());
    i.next_out = output.data();
    i.avail_out = static_cast<uInt>(output.size());
    ASSERT_EQ(libz_inflate(&i, Z_FINISH), Z_STREAM_END);
    // The reset restarts total_out, so the second pass must reach the same count and not twice it.
    ASSERT_EQ(i.total_out, input.size());
    EXPECT_EQ(std::memcmp(output.data(), input.data(), input.size()), 0);
    ASSERT_EQ(libz_inflateReset(&i), Z_OK);
  }
  ASSERT_EQ(libz_inflateEnd(&i), Z_OK);
}

TEST_F(Libz, CorruptInputIsReportedByZlib) {
  const std::vector<uint8_t> input = sample(5000);
  uLongf size = compressBound(input.size());
  std::vector<uint8_t> packed(size);
  ASSERT_EQ(compress(packed.data(), &size, input.data(), input.size()), Z_OK);
  packed.resize(size);
  packed[packed.size() / 2] ^= 0x55;
  packed[packed.size() - 1] ^= 0xFF;  // the Adler-32 trailer at least is wrong now

  std::vector<uint8_t> output(input.size() * 2);
  z_stream i{};
  ASSERT_EQ(libz_inflateInit_(&i, ZLIB_VERSION, sizeof(z_stream)), Z_OK);
  i.next_in = packed.data();
  i.avail_in = static_cast<uInt>(packed.size());
  i.next_out = output.data();
  i.avail_out = static_cast<uInt>(output.size());
  const int r = libz_inflate(&i, Z_FINISH);
  // The damage may show as bad data, or as a stream that runs out of input or room before its end,
  // which Z_FINISH reports as Z_BUF_ERROR.
  EXPECT_TRUE(r == Z_DATA_ERROR || r == Z_BUF_ERROR) << r;
  // A failed inflate still owns its state, so the stream has to be ended here as well.
  EXPECT_EQ(libz_inflateEnd(&i), Z_OK);
}

TEST_F(Libz, InitialisationFailsCleanlyWhenTheHeapRefuses) {
  z_stream d{};
  callmem_test_fail_nth(1);
  EXPECT_EQ(libz_deflateInit_(&d, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, sizeof(z_stream)), Z_MEM_ERROR);
  z_stream i{};
  // Armed anew, since the refusal above was used up by the deflate call.
  callmem_test_fail_nth(1);
  EXPECT_EQ(libz_inflateInit_(&i, ZLIB_VERSION, sizeof(z_stream)), Z_MEM_ERROR);
  // A wrong stream size is refused by zlib before it allocates anything.
  z_stream w{};
  EXPECT_EQ(libz_inflateInit_(&w, ZLIB_VERSION, sizeof(z_stream) - 1), Z_VERSION_ERROR);
}

TEST_F(Libz, WrapperAllocations) {
  EXPECT_EQ(libz_wrapper_malloc(0), nullptr);
  EXPECT_EQ(libz_wrapper_calloc(0, 16), nullptr);
  EXPECT_EQ(libz_wrapper_calloc(0x10000, 0x10000), nullptr);  // 2^32 bytes: refused, not wrapped
  auto* z = static_cast<uint8_t*>(libz_wrapper_calloc(100, 3));
  ASSERT_NE(z, nullptr);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(z[k], 0) << k;
  void* m = libz_wrapper_malloc(1000);
  ASSERT_NE(m, nullptr);
  // 300 + 1000 bytes are live; the heap may round sizes up, so this is a lower bound.
  EXPECT_GE(testkit_heap_bytes(), baseline_ + 1300);
  libz_wrapper_free(z);
  libz_wrapper_free(m);
  libz_wrapper_free(nullptr);
  callmem_test_fail_nth(1);
  EXPECT_EQ(libz_wrapper_malloc(10), nullptr);
}

}  // namespace
