#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "callseed/callseed.h"
#include "callseed/sha256.h"
#include "testkit.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

TEST(Sha256, StandardVectors) {
  struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    sha256_state s;
    uint8_t d[32];
    sha256_init(&s);
    // Feed in uneven pieces to cross block boundaries.
    size_t at = 0;
    for (size_t piece = 1; at < c.input.size(); piece = piece * 3 + 1) {
      size_t n = std::min(piece, c.input.size() - at);
      sha256_update(&s, c.input.data() + at, n);
      at += n;
    }
    sha256_final(&s, d);
    EXPECT_EQ(hex(d, 32), c.digest) << c.input.size();
  }
}

class Seed : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                       TESTKIT_UNIT(callseed)};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
  void TearDown() override { callseed_test_set_device(nullptr); }
};

TEST_F(Seed, WhitensWhatTheDeviceGives) {
  // A device of known bytes: every output byte must differ from its input in
  // a way that depends on the round (windows of 32 bytes, 16 apart).
  const testkit_temp_folder folder("callseed");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.file("zero");
  std::ofstream(path, std::ios::binary) << std::string(64, '\0');
  callseed_test_set_device(path.c_str());
  // Zero input bytes XOR digests: a whitened buffer is all zero by a chance
  // of 2^-8 a byte, so a single byte is asked for over 8 calls (all of them
  // zero by a chance of 2^-64) and a longer buffer once.
  struct row {
    uint32_t bytes;
    int calls;
  };
  for (const row r : {row{1, 8}, row{16, 1}, row{17, 1}, row{48, 1}}) {
    int all_zero = 0;
    for (int call = 0; call < r.calls; ++call) {
      std::vector<uint8_t> buffer(r.bytes, 0xEE);
      ASSERT_EQ(callseed_buffer_copy(r.bytes, buffer.data()), 1) << r.bytes;
      all_zero += std::count(buffer.begin(), buffer.end(), 0) == static_cast<long>(r.bytes);
    }
    EXPECT_LT(all_zero, r.calls) << r.bytes << " bytes";
  }
}

TEST_F(Seed, FailsOnBadArgumentsOrDevice) {
  uint8_t b[8];
  EXPECT_EQ(callseed_buffer_copy(0, b), 0);
  EXPECT_EQ(callseed_buffer_copy(8, nullptr), 0);
  callseed_test_set_device("/nonexistent/zprt-device");
  EXPECT_EQ(callseed_buffer_copy(8, b), 0);
  const testkit_temp_folder folder("callseed");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.file("short");
  std::ofstream(path, std::ios::binary) << "abc";
  callseed_test_set_device(path.c_str());
  EXPECT_EQ(callseed_buffer_copy(8, b), 0);  // a short read fails
  callseed_test_set_device(nullptr);
  std::vector<uint8_t> one(64), two(64);
  ASSERT_EQ(callseed_buffer_copy(64, one.data()), 1);
  ASSERT_EQ(callseed_buffer_copy(64, two.data()), 1);
  EXPECT_NE(one, two);
}

}  // namespace
