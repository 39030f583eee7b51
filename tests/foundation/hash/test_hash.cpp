/*
 * Checks MD4, MD5, SHA-1, SHA-256, SHA-512 and CRC-32 against known results and against a second
 * implementation in the reference namespace. make_kind wraps the four C functions of a digest in
 * closures that return lowercase hex, so the same loops can drive all five through the kinds
 * table. The tables are tied by position: index k has to mean the same digest in kinds, in the
 * expected digests of a vector and in the list of reference functions. Closures turn a refusal
 * into an empty string, so comparing with a real digest also catches refused calls. CRC-32 has no
 * context type, only a 32-bit state, and is tested by loops of its own.
 */
#include "hash/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "callseed/sha256.h"
#include "reference.h"
#include "testkit.h"

namespace {

// Writes the high nibble first, so byte 0xA9 becomes "a9". The expected digests are written in the
// same lowercase form, which lets the tests compare plain strings.
std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// One digest seen through its one-shot and streaming functions.
struct digest_kind {
  const char* name;
  // Digest length in bytes; the hex text is twice as long, so the 20 bytes of sha1 give 40
  // characters.
  uint32_t size;
  // Digest through the one-shot function; "" when it refuses.
  std::function<std::string(const std::string&)> one_shot;
  // Digest through start, steps of at most `chunk` bytes, stop; "" on refusal.
  std::function<std::string(const std::string&, size_t chunk)> streamed;
  // Digest of bytes [cuts.front(), cuts.back()) fed as the pieces between
  // consecutive cut points (empty pieces included); "" on refusal.
  std::function<std::string(const uint8_t*, const std::vector<size_t>& cuts)> pieces;
};

// Ctx is deduced from the function pointers and appears only inside the closures, which is how
// digests with different context types fit into one array. The closures capture the pointers and
// the size by value, so they stay valid after this function returns.
template <class Ctx>
digest_kind make_kind(const char* name, uint32_t size, int (*one)(uint8_t*, uint32_t, const void*), int (*start)(Ctx*),
                      int (*step)(Ctx*, uint32_t, const void*), int (*stop)(Ctx*, uint8_t*)) {
  digest_kind k{name, size, nullptr, nullptr, nullptr};
  k.one_shot = [=](const std::string& m) {
    // Room for the longest digest, the 64 bytes of SHA-512; only the first `size` bytes are
    // printed.
    uint8_t out[64];
    if (!one(out, static_cast<uint32_t>(m.size()), m.data())) return std::string();
    return hex(out, size);
  };
  k.streamed = [=](const std::string& m, size_t chunk) {
    Ctx c;
    // A start is refused on a context that is already started, so the stack memory must be zeroed
    // first. Clearing the raw bytes also gives any padding a known value for the comparison after
    // stop.
    std::memset(&c, 0, sizeof c);
    if (!start(&c)) return std::string();
    // An empty message makes no step at all: start is followed directly by stop, which yields the
    // digest of zero bytes that the one-shot function refuses to give. `chunk` must not be 0, or
    // `at` would never advance.
    for (size_t at = 0; at < m.size(); at += chunk) {
      // The last piece is cut to what remains: 300 bytes in chunks of 7 make 42 full pieces and
      // one of 6.
      const size_t n = std::min(chunk, m.size() - at);
      if (!step(&c, static_cast<uint32_t>(n), m.data() + at)) return std::string();
    }
    uint8_t out[64];
    if (!stop(&c, out)) return std::string();
    // A stopped context is wiped back to the free state.
    Ctx zero;
    // memcmp looks at padding too, so the comparison object is cleared bytewise rather than by an
    // initializer.
    std::memset(&zero, 0, sizeof zero);
    // This text can't equal a hex digest, so the caller's comparison fails and its message shows
    // the reason.
    if (std::memcmp(&c, &zero, sizeof c) != 0) return std::string("context not wiped");
    return hex(out, size);
  };
  // `cuts` must be in ascending order, because neighbours are subtracted as unsigned numbers. Cuts
  // {0, 5, 5, 9} give steps of 5, 0 and 4 bytes. Unlike `streamed`, this one doesn't look at the
  // context after stop.
  k.pieces = [=](const uint8_t* m, const std::vector<size_t>& cuts) {
    Ctx c;
    std::memset(&c, 0, sizeof c);
    if (!start(&c)) return std::string();
    for (size_t i = 1; i < cuts.size(); ++i) {
      if (!step(&c, static_cast<uint32_t>(cuts[i] - cuts[i - 1]), m + cuts[i - 1])) return std::string();
    }
    uint8_t out[64];
    if (!stop(&c, out)) return std::string();
    return hex(out, size);
  };
  return k;
}

// The order is relied on: tests walk indexes 0 to 4 beside other tables, and one test picks SHA-1
// and SHA-256 as 2 and 3.
const digest_kind kinds[] = {
    make_kind("md4", 16, hash_md4_from_buffer, hash_md4_from_buffer_start, hash_md4_from_buffer_step,
              hash_md4_from_buffer_stop),
    make_kind("md5", 16, hash_md5_from_buffer, hash_md5_from_buffer_start, hash_md5_from_buffer_step,
              hash_md5_from_buffer_stop),
    make_kind("sha1", 20, hash_sha1_from_buffer, hash_sha1_from_buffer_start, hash_sha1_from_buffer_step,
              hash_sha1_from_buffer_stop),
    make_kind("sha256", 32, hash_sha256_from_buffer, hash_sha256_from_buffer_start, hash_sha256_from_buffer_step,
              hash_sha256_from_buffer_stop),
    make_kind("sha512", 64, hash_sha512_from_buffer, hash_sha512_from_buffer_start, hash_sha512_from_buffer_step,
              hash_sha512_from_buffer_stop),
};

// Whether this processor has the SHA instructions (asked with the portable
// code not forced).
bool has_sha_hardware() {
  // This leaves forcing switched off after the call, so a caller that wants the portable code must
  // force it again afterwards.
  sha256_test_force_portable(0);
  return sha256_hardware_usable() != 0;
}

// Gives bytes 7, 38, 69 and so on, all in 0..250. The sequence repeats only after 251 bytes, which
// is no multiple of a block size, so neighbouring blocks differ and a skipped or swapped block
// would change the digest. Fixed digests and a CRC below were computed from this formula, so
// changing it invalidates them.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) % 251);
  return s;
}

// Expected digests: the published vectors (RFC 1320, RFC 1321, FIPS 180-4
// examples) as md5sum, sha1sum, sha256sum and sha512sum print them; MD4 from
// RFC 1320 and a reference implementation.
struct vector_case {
  // Shown in failure traces in place of the message, which can be a million bytes long.
  const char* label;
  std::string message;
  // A null entry means that no digest is listed for that algorithm, and the loop over all five
  // digests skips it.
  const char* expected[5];  // md4, md5, sha1, sha256, sha512
};

// The table is built on the first call and then shared by the tests that use it, so the long
// messages are created once.
const std::vector<vector_case>& vectors() {
  static const std::vector<vector_case> v = {
      {"empty", "",
       {"31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e",
        "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a8"
        "1a538327af927da3e"}},
      {"a", "a",
       {"bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661",
        "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
        "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb",
        "1f40fc92da241694750979ee6cf582f2d5d7d28e18335de05abc54d0560e0f5302860c652bf08d560252aa5e74210546f369fbbbce8c12c"
        "fc7957b2652fe9a75"}},
      {"abc", "abc",
       {"a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72",
        "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
        "e2a9ac94fa54ca49f"}},
      {"message digest", "message digest",
       {"d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0",
        "c12252ceda8be8994d5fa0290a47231c1d16aae3",
        "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
        "107dbf389d9e9f71a3a95f6c055b9251bc5268c2be16d6c13492ea45b0199f3309e16455ab1e96118e8a905d5597b72038ddb372a898260"
        "46de66687bb420e7c"}},
      {"alphabet", "abcdefghijklmnopqrstuvwxyz",
       {"d79e1c308aa5bbcdeea8ed63df412da9", "c3fcd3d76192e4007dfb496cca67e13b",
        "32d10c7b8cf96570ca04ce37f2a19d84240d3a89",
        "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73",
        "4dbff86cc2ca1bae1e16468a05cb9881c97f1753bce3619034898faa1aabe429955a1bf8ec483d7421fe3c1646613a59ed5441fb0f32138"
        "9f77f48a879c7b1f1"}},
      // 56 bytes: the length no longer fits the first block (extra padding block).
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {nullptr, "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
        "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70"
        "354ec631238ca3445"}},
      // 112 bytes: the same boundary for SHA-512's 128-byte block.
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       {nullptr, "03dd8807a93175fb062dfb55dc7d359c", "a49b2446a02c645bf419f995b67091253a04a259",
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd265"
        "45e96e55b874be909"}},
      {"80 digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       {"e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a",
        "50abf5706a150990a08b2c5ea40fa0e585554732",
        "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e",
        "72ec1ef1124a45b047e8b7c75a932195135bb61de24ec0d1914042246e0aec3a2354e093d76f3048b456764346900cb130d2a4fd5dd16ab"
        "b5e30bcb850dee843"}},
      {"million a", std::string(1000000, 'a'),
       {"bbce80cc6bb65e5c6745e30d4eeca9a4", "7707d6ae4e027c70eea2a935c2296f21",
        "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
        "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2"
        "e4eadb217ad8cc09b"}},
      {"pattern 100003", pattern(100003),
       {"6f66de8f90724395f664911c67639fc9", "b887867e88139cc54a257d173bc6d7aa",
        "58b8ef853d91d2e183d152b37b36831b6068decc",
        "2581069860d413c527e66278fefe7261689c85ee418255827ff3d1f8fb253404",
        "a95070dbaf43109f25d64570623f9abb33ad7561b91f099ebd9467cfdee753e9e19d7a9927bd01e9d8d788af713bb3d0a617236371b6b6b"
        "cffddc219afc3b97e"}},
  };
  return v;
}

class HashTest : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture for each test, so the units are brought up anew every time
  // and no test takes off by itself.
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(hash)};
};

TEST_F(HashTest, UnitTakesOffOnce) {
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(hash_unit_is_cruising(), 1);
  // The fixture has already brought the unit up, so one more takeoff reports 0.
  EXPECT_EQ(hash_unit_takeoff(), 0);
}

TEST_F(HashTest, PublishedVectorsInOneShotAndInPieces) {
  // Chunk sizes around every block boundary of both block sizes.
  const size_t chunks[] = {1, 3, 63, 64, 65, 127, 128, 129, 1000, 1u << 20};
  for (const vector_case& v : vectors()) {
    for (int k = 0; k < 5; ++k) {
      if (v.expected[k] == nullptr) continue;
      SCOPED_TRACE(std::string(kinds[k].name) + " of " + v.label);
      if (v.message.empty()) {
        EXPECT_EQ(kinds[k].one_shot(v.message), "");  // a length of 0 is refused
      } else {
        EXPECT_EQ(kinds[k].one_shot(v.message), v.expected[k]);
      }
      // The largest chunk, 1,048,576 bytes, exceeds the longest message and so feeds it in a
      // single step. For the empty message no chunk size makes a step, and the result must still
      // be the listed digest.
      for (size_t chunk : chunks) {
        if (v.message.size() > 100000 && chunk < 64) continue;  // keep the suite fast
        EXPECT_EQ(kinds[k].streamed(v.message, chunk), v.expected[k]) << "chunk " << chunk;
      }
    }
  }
}

TEST_F(HashTest, StreamingMatchesOneShotAcrossPaddingBoundaries) {
  // Every length 1..300 crosses the padding cases of 64- and 128-byte blocks.
  const std::string all = pattern(300);
  for (const digest_kind& k : kinds) {
    // With 64-byte blocks, 55 message bytes still leave room for the marker byte and the 8-byte
    // length, while 56 need another block. With 128-byte blocks and a 16-byte length the edge lies
    // between 111 and 112. Going up to 300 repeats both edges in later blocks.
    for (size_t n = 1; n <= 300; ++n) {
      const std::string m = all.substr(0, n);
      const std::string whole = k.one_shot(m);
      // Checked before the comparison because two refusals would both give "" and look like a
      // match.
      ASSERT_EQ(whole.size(), k.size * 2u) << k.name << " length " << n;
      // 7 divides neither block size, so pieces straddle the block edges: the tenth piece covers
      // bytes 63 to 69.
      ASSERT_EQ(k.streamed(m, 7), whole) << k.name << " length " << n;
    }
  }
}

TEST_F(HashTest, StartStepStopContract) {
  // Zeroed is the free state, the same one a context returns to after stop.
  hash_sha1_context_t c{};
  uint8_t out[20];
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 3, "abc"), 0);  // not started
  EXPECT_EQ(hash_sha1_from_buffer_stop(&c, out), 0);
  ASSERT_EQ(hash_sha1_from_buffer_start(&c), 1);
  const hash_sha1_context_t started = c;
  EXPECT_EQ(hash_sha1_from_buffer_start(&c), 0);  // already started: refused, unchanged
  EXPECT_EQ(std::memcmp(&c, &started, sizeof c), 0);
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 0, nullptr), 1);  // nothing to add
  // A null buffer is refused only when there are bytes to read; with length 0, just above, it is
  // accepted.
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 1, nullptr), 0);
  EXPECT_EQ(hash_sha1_from_buffer_step(nullptr, 1, "a"), 0);
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 2, "ab"), 1);
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 1, "c"), 1);
  // A refused stop must leave the context running, since the next line stops the same context and
  // expects a full digest.
  EXPECT_EQ(hash_sha1_from_buffer_stop(&c, nullptr), 0);
  ASSERT_EQ(hash_sha1_from_buffer_stop(&c, out), 1);
  // This is the digest of "abc", so neither the refused calls nor the empty step added anything to
  // the message.
  EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hash_sha1_from_buffer_step(&c, 1, "a"), 0);  // stopped: no longer started
  EXPECT_EQ(hash_sha1_from_buffer_start(&c), 1);         // and can start again
  EXPECT_EQ(hash_sha1_from_buffer_start(nullptr), 0);

  // The one-shot function refuses a length of 0 even with a valid buffer, unlike a step of 0
  // bytes.
  EXPECT_EQ(hash_md5_from_buffer(out, 0, "x"), 0);
  EXPECT_EQ(hash_md5_from_buffer(nullptr, 1, "x"), 0);
  EXPECT_EQ(hash_md5_from_buffer(out, 1, nullptr), 0);
}

TEST_F(HashTest, WholeBlocksAreProcessedAtOnce) {
  const std::string m = pattern(128);
  hash_md5_context_t c{};
  ASSERT_EQ(hash_md5_from_buffer_start(&c), 1);
  ASSERT_EQ(hash_md5_from_buffer_step(&c, 64, m.data()), 1);
  // `waiting` counts the bytes held back for an incomplete block. A full block is consumed within
  // the step, so nothing is left over.
  EXPECT_EQ(c.waiting, 0u);
  EXPECT_EQ(c.length_bits, 512u);
  // The data starts at the beginning of the pattern again; only the counters matter here, not the
  // digest.
  ASSERT_EQ(hash_md5_from_buffer_step(&c, 63, m.data()), 1);
  EXPECT_EQ(c.waiting, 63u);
  ASSERT_EQ(hash_md5_from_buffer_step(&c, 2, m.data()), 1);
  // 63 waiting bytes plus 2 make 65: one block is processed and one byte stays behind.
  EXPECT_EQ(c.waiting, 1u);
  // The length covers every byte fed, including the one still waiting: 129 bytes are 1032 bits.
  EXPECT_EQ(c.length_bits, (64u + 63u + 2u) * 8u);
  uint8_t out[16];
  EXPECT_EQ(hash_md5_from_buffer_stop(&c, out), 1);
}

TEST_F(HashTest, BitCounterLimitRefusesTheStepAndKeepsTheContext) {
  hash_sha256_context_t c{};
  ASSERT_EQ(hash_sha256_from_buffer_start(&c), 1);
  // The counter is set by hand because no test could feed that much data. Two bytes add 16 bits
  // and would wrap it to 0, while one byte adds 8 and ends at UINT64_MAX - 7.
  c.length_bits = UINT64_MAX - 15;  // room for one byte, not two
  const hash_sha256_context_t before = c;
  EXPECT_EQ(hash_sha256_from_buffer_step(&c, 2, "ab"), 0);
  // The limit has to be tested before anything is stored, or the refused step would leave a
  // changed buffer or count.
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
  EXPECT_EQ(hash_sha256_from_buffer_step(&c, 1, "a"), 1);
  // Sized for SHA-512, which writes to the same buffer further down.
  uint8_t out[64];
  EXPECT_EQ(hash_sha256_from_buffer_stop(&c, out), 1);

  hash_sha512_context_t d{};
  ASSERT_EQ(hash_sha512_from_buffer_start(&d), 1);
  d.length_bits_low = UINT64_MAX - 11;  // the low word carries into the high word
  ASSERT_EQ(hash_sha512_from_buffer_step(&d, 1, "a"), 1);
  EXPECT_EQ(d.length_bits_low, UINT64_MAX - 3);
  EXPECT_EQ(d.length_bits_high, 0u);
  // UINT64_MAX - 3 plus 8 passes 2^64 by 4, so the low word becomes 4 and the high word 1.
  ASSERT_EQ(hash_sha512_from_buffer_step(&d, 1, "a"), 1);
  EXPECT_EQ(d.length_bits_high, 1u);
  EXPECT_EQ(d.length_bits_low, 4u);
  d.length_bits_high = UINT64_MAX;
  // With the high word full there is nowhere left to carry. Two bytes would overflow the 128-bit
  // count and are refused; one byte brings the low word to exactly UINT64_MAX, the last value that
  // fits.
  d.length_bits_low = UINT64_MAX - 8;
  const hash_sha512_context_t before512 = d;
  EXPECT_EQ(hash_sha512_from_buffer_step(&d, 2, "ab"), 0);
  EXPECT_EQ(std::memcmp(&d, &before512, sizeof d), 0);
  EXPECT_EQ(hash_sha512_from_buffer_step(&d, 1, "a"), 1);
  EXPECT_EQ(hash_sha512_from_buffer_stop(&d, out), 1);
}

TEST_F(HashTest, Crc32) {
  struct {
    std::string data;
    uint32_t expected;
  } const cases[] = {
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {std::string(1000000, 'a'), 0xDC25BFBCu},
      {pattern(100003), 0xE5EA8637u},
  };
  for (const auto& c : cases) {
    // A fresh variable for every case, since the result is written through the pointer.
    uint32_t crc = 0;
    ASSERT_EQ(hash_crc32_from_buffer(&crc, static_cast<uint32_t>(c.data.size()), c.data.data()), 1);
    EXPECT_EQ(crc, c.expected) << c.data.size();
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{4096}}) {
      // The two long inputs skip chunks of 1 and 7 bytes, which would need up to a million calls;
      // the short inputs still cover them.
      if (c.data.size() > 100000 && chunk < 8) continue;
      uint32_t state = 0;
      ASSERT_EQ(hash_crc32_from_buffer_start(&state), 1);
      // The state is a plain number that the caller can read: start loads all ones, the usual
      // CRC-32 starting value.
      EXPECT_EQ(state, 0xFFFFFFFFu);
      for (size_t at = 0; at < c.data.size(); at += chunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(chunk, c.data.size() - at));
        ASSERT_EQ(hash_crc32_from_buffer_step(&state, n, c.data.data() + at), 1);
      }
      // Stop finishes the value in place, so the same variable holds first the running state and
      // then the result.
      ASSERT_EQ(hash_crc32_from_buffer_stop(&state), 1);
      EXPECT_EQ(state, c.expected) << "chunk " << chunk;
    }
  }
  // Any value that a refused call would visibly overwrite will do; it must still be 7 after the
  // refusals.
  uint32_t crc = 7;
  EXPECT_EQ(hash_crc32_from_buffer(&crc, 0, "a"), 0);
  EXPECT_EQ(hash_crc32_from_buffer(&crc, 1, nullptr), 0);
  EXPECT_EQ(hash_crc32_from_buffer(nullptr, 1, "a"), 0);
  EXPECT_EQ(crc, 7u);
  // A CRC step of 0 bytes is refused, while the digests accept an empty step. Callers that cut
  // data into pieces have to skip empty ones here.
  EXPECT_EQ(hash_crc32_from_buffer_step(&crc, 0, "a"), 0);
  EXPECT_EQ(crc, 7u);
  EXPECT_EQ(hash_crc32_from_buffer_start(nullptr), 0);
  EXPECT_EQ(hash_crc32_from_buffer_stop(nullptr), 0);
}

// Random messages of 0..4096 bytes at random alignments, fed whole and in
// pieces cut at random points, against the textbook version of kinds[k].
void check_against_reference(int k, std::mt19937& rng, int rounds) {
  using reference_fn = reference::bytes (*)(const uint8_t*, size_t);
  // Must list the digests in the order of `kinds`, since one index k selects from both.
  const reference_fn references[] = {reference::md4, reference::md5, reference::sha1, reference::sha256,
                                     reference::sha512};
  SCOPED_TRACE(kinds[k].name);
  // The offset is at most 15 and the length at most 4096, so the last byte used is always inside
  // the buffer.
  std::vector<uint8_t> storage(4096 + 16);
  for (int round = 0; round < rounds; ++round) {
    const size_t n = rng() % 4097;
    const size_t offset = rng() % 16;
    for (size_t i = 0; i < n; ++i) storage[offset + i] = static_cast<uint8_t>(rng());
    const uint8_t* m = storage.data() + offset;
    const reference::bytes expected = references[k](m, n);
    const std::string want = hex(expected.data(), expected.size());
    // The one-shot function refuses an empty message, so length 0 is checked through the pieces
    // alone.
    if (n > 0) {
      ASSERT_EQ(kinds[k].one_shot(std::string(reinterpret_cast<const char*>(m), n)), want) << n;
    }

    // Up to four inner cuts are drawn, then both ends are added and everything is sorted. For n =
    // 10 and cuts 7 and 3 the list becomes 0, 3, 7, 10, which means steps of 3, 4 and 3 bytes.
    // Equal cuts are kept on purpose, as they produce empty steps.
    std::vector<size_t> cuts(rng() % 5);
    for (size_t& cut : cuts) cut = n == 0 ? 0 : rng() % (n + 1);
    cuts.push_back(0);
    cuts.push_back(n);
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(kinds[k].pieces(m, cuts), want) << n;
  }
}

TEST_F(HashTest, MatchesTheReferenceAtRandomLengthsAndSplits) {
  // The standard fixes the output of mt19937 for a given seed, so a failure can be repeated. The
  // generator is passed on by reference, so each digest continues the sequence and gets messages
  // of its own.
  std::mt19937 rng(0x5eed1234u);
  for (int k = 0; k < 5; ++k) check_against_reference(k, rng, 120);
}

// SHA-1 and SHA-256 run on the processor's SHA instructions where it has them
// and on portable code elsewhere: both block functions must give the published
// and the reference digests, whichever this machine picks by default.
TEST_F(HashTest, PortableAndHardwareBlockFunctionsBothMatch) {
  // The destructor switches forcing off however the test body is left, so later tests in the same
  // process get the default choice.
  struct restore_choice {
    ~restore_choice() { sha256_test_force_portable(0); }
  } restore;
  const int sha1 = 2, sha256 = 3;
  for (int forced : {1, 0}) {
    sha256_test_force_portable(forced);
    // The order of the `||` matters: has_sha_hardware() switches forcing off, and with `forced` at
    // 1 it is never reached. Otherwise the portable pass would carry on with the processor's
    // instructions.
    EXPECT_EQ(sha256_hardware_usable() == 0, forced == 1 || !has_sha_hardware());
    SCOPED_TRACE(sha256_hardware_usable() ? "processor instructions" : "portable code");
    for (const vector_case& v : vectors()) {
      for (int k : {sha1, sha256}) {
        SCOPED_TRACE(std::string(kinds[k].name) + " of " + v.label);
        // The one-shot function refuses the empty message; the streamed checks below cover it.
        if (!v.message.empty()) {
          EXPECT_EQ(kinds[k].one_shot(v.message), v.expected[k]);
        }
        if (v.message.size() > 100000) continue;  // the one shot is enough: keep the suite fast
        for (size_t chunk : {size_t{63}, size_t{64}, size_t{1000}}) {
          EXPECT_EQ(kinds[k].streamed(v.message, chunk), v.expected[k]) << "chunk " << chunk;
        }
      }
    }
    // Seeded again in each pass, so both block functions get the same messages and the same cuts.
    std::mt19937 rng(0xb07b5u);
    check_against_reference(sha1, rng, 80);
    check_against_reference(sha256, rng, 80);
  }
  // Without the instructions both passes run the portable code and the test still passes, so the
  // log says that the hardware half was not covered.
  if (!has_sha_hardware()) std::printf("note: no SHA instructions here; only the portable code ran\n");
}

TEST_F(HashTest, Crc32MatchesTheBitwiseReference) {
  std::mt19937 rng(0xc4c32u);
  std::vector<uint8_t> storage(4096 + 16);
  for (int round = 0; round < 400; ++round) {
    // At least one byte, because the CRC functions refuse a length of 0.
    const size_t n = 1 + rng() % 4096;
    const size_t offset = rng() % 16;
    for (size_t i = 0; i < n; ++i) storage[offset + i] = static_cast<uint8_t>(rng());
    const uint8_t* m = storage.data() + offset;
    const uint32_t want = reference::crc32(m, n);
    uint32_t crc = 0;
    // Reads straight from the shifted buffer, so all sorts of start alignments reach the CRC code.
    ASSERT_EQ(hash_crc32_from_buffer(&crc, static_cast<uint32_t>(n), m), 1);
    ASSERT_EQ(crc, want) << n << " at offset " << offset;

    std::vector<size_t> cuts(rng() % 5);
    for (size_t& cut : cuts) cut = rng() % (n + 1);
    cuts.push_back(0);
    cuts.push_back(n);
    std::sort(cuts.begin(), cuts.end());
    uint32_t state = 0;
    ASSERT_EQ(hash_crc32_from_buffer_start(&state), 1);
    for (size_t i = 1; i < cuts.size(); ++i) {
      if (cuts[i] == cuts[i - 1]) continue;  // a step of 0 bytes is refused
      ASSERT_EQ(hash_crc32_from_buffer_step(&state, static_cast<uint32_t>(cuts[i] - cuts[i - 1]), m + cuts[i - 1]), 1);
    }
    ASSERT_EQ(hash_crc32_from_buffer_stop(&state), 1);
    // The two end points are subtracted, leaving the number of random cuts.
    ASSERT_EQ(state, want) << n << " cut " << cuts.size() - 2 << " times";
  }
}

}  // namespace
