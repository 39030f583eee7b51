/*
 * Checks the libzext compressors and decompressors for streams, byte strings and plain buffers
 * against zlib itself, which unpacks their output and packs their input. The tests separate three
 * outcomes of a failure: refused arguments leave the destination alone, a failure on the way
 * empties a separate destination, and an in-place failure keeps the old content. The fixture
 * records the objects its helpers create, destroys them at teardown and then expects the heap to
 * be back at its starting size.
 */
#include "libzext/libzext.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "libz/libz.h"
#include "testkit.h"

namespace {

using bytes = std::vector<uint8_t>;

// Repeats a 14-character text and adds 0, 1 or 2 to its letters, changing every 997 bytes: bytes
// 997 to 1993 are shifted by 1, and from byte 2991 the shift is 0 again. The result packs well
// without being one endless repeat.
bytes compressible(size_t n) {
  bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>("zivaron slide "[i % 14] + (i / 997) % 3);
  return v;
}

// Takes the top byte of a linear congruential generator, which deflate cannot shrink. The seed is
// fixed by default, so a failure can be repeated.
bytes noise(size_t n, uint32_t seed = 7) {
  bytes v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// zlib data made by zlib itself, to feed the decompressors.
bytes zlib_pack(const bytes& plain) {
  // Goes in as the capacity of out and comes back as the packed length.
  uLongf size = compressBound(plain.size());
  bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), plain.size(), 6), Z_OK);
  out.resize(size);
  return out;
}

// Plain bytes of zlib data, through zlib itself: shows that our output is a
// zlib stream (header and trailer), not raw deflate or gzip.
bool zlib_unpack(const bytes& packed, size_t expected_size, bytes* plain) {
  // One spare byte lets a result that is one byte too long come through and fail the caller's
  // comparison; anything longer makes uncompress fail for lack of room.
  plain->assign(expected_size + 1, 0);
  uLongf size = plain->size();
  if (uncompress(plain->data(), &size, packed.data(), packed.size()) != Z_OK) return false;
  plain->resize(size);
  return true;
}

class Libzext : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(libz),
                       TESTKIT_UNIT(libzext)};
  uint64_t baseline_ = 0;
  // Handles that teardown destroys. An object that a test destroys itself must not be entered
  // here, because each destroy is expected to return 1.
  std::vector<uint32_t> streams_, strings_;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    // Disarmed first, so that no injected refusal is left over for the clean-up or the next test.
    callmem_test_fail_nth(0);
    for (uint32_t s : streams_) EXPECT_EQ(mstream_object_destroy(s), 1);
    for (uint32_t s : strings_) EXPECT_EQ(mstring_object_destroy(s), 1);
    // Comes after the destroys, since the objects' own memory counts too.
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }

  // Creates a stream with the given content, owned by the fixture until teardown. Empty content
  // passes size 0 and perhaps a null pointer, which the write must accept.
  mstream_object_t stream(const bytes& content = {}) {
    const mstream_object_t s = mstream_object_create();
    EXPECT_NE(s, 0u);
    streams_.push_back(s);
    EXPECT_EQ(mstream_write_from_buffer(s, static_cast<uint32_t>(content.size()), content.data()), 1);
    return s;
  }
  mstring_object_t string(const bytes& content = {}) {
    const mstring_object_t s = mstring_object_create();
    EXPECT_NE(s, 0u);
    strings_.push_back(s);
    EXPECT_EQ(mstring_load_from_buffer(s, static_cast<uint32_t>(content.size()), content.data()), 1);
    return s;
  }
  // Copies the content out, so the result stays valid when the stream changes later. An empty view
  // returns early and its pointer is not used.
  static bytes content_of_stream(mstream_object_t s) {
    const uint8_t* p = nullptr;
    uint32_t size = 0, position = 0;
    EXPECT_EQ(mstream_get_view(s, &p, &size, &position), 1);
    return size == 0 ? bytes() : bytes(p, p + size);
  }
  static bytes content_of_string(mstring_object_t s) {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(mstring_get_view(s, &p, &size), 1);
    return size == 0 ? bytes() : bytes(p, p + size);
  }
};

struct cases_input {
  const char* label;
  bytes plain;
};

// Sizes chosen around the edges: a single byte, exactly 8192 bytes and one more, many chunks, and
// noise whose packed form is larger than the plain one. The table is built on first use and shared
// by the round-trip tests.
const std::vector<cases_input>& inputs() {
  static const std::vector<cases_input> v = {
      {"one byte", {0x5A}},
      {"short text", {'h', 'e', 'l', 'l', 'o'}},
      {"one chunk", compressible(8192)},
      {"a chunk and a byte", compressible(8193)},
      {"compressible 200 KiB", compressible(200000)},
      {"incompressible 70 KiB", noise(70000)},
  };
  return v;
}

TEST_F(Libzext, StreamRoundTrips) {
  for (const cases_input& in : inputs()) {
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(std::string(in.label) + " level " + std::to_string(level));
      const mstream_object_t plain = stream(in.plain);
      const mstream_object_t packed = stream({1, 2, 3});  // old content is replaced
      const mstream_object_t back = stream();
      // Filling the stream left its position at the end, so a good result also shows that the
      // whole content is compressed and not just what follows the position.
      ASSERT_EQ(libzext_compress_mstream(packed, plain, level), 1);
      EXPECT_EQ(mstream_get_position(plain), mstream_get_size(plain));  // read to its end
      EXPECT_EQ(mstream_get_position(packed), mstream_get_size(packed));
      bytes unpacked;
      // Unpacking with zlib itself keeps a matching mistake in our two directions from cancelling
      // out.
      ASSERT_TRUE(zlib_unpack(content_of_stream(packed), in.plain.size(), &unpacked));
      EXPECT_EQ(unpacked, in.plain);
      ASSERT_EQ(libzext_uncompress_mstream(back, packed), 1);
      EXPECT_EQ(content_of_stream(back), in.plain);
    }
  }
}

TEST_F(Libzext, StringRoundTrips) {
  for (const cases_input& in : inputs()) {
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(std::string(in.label) + " level " + std::to_string(level));
      const mstring_object_t plain = string(in.plain);
      // The old bytes must be gone afterwards; one left in front or behind would spoil the zlib
      // data.
      const mstring_object_t packed = string({9});
      const mstring_object_t back = string({9, 9});
      ASSERT_EQ(libzext_compress_mstring(packed, plain, level), 1);
      bytes unpacked;
      ASSERT_TRUE(zlib_unpack(content_of_string(packed), in.plain.size(), &unpacked));
      EXPECT_EQ(unpacked, in.plain);
      ASSERT_EQ(libzext_uncompress_mstring(back, packed), 1);
      EXPECT_EQ(content_of_string(back), in.plain);
    }
  }
}

TEST_F(Libzext, BufferRoundTrips) {
  for (const cases_input& in : inputs()) {
    for (int level = 1; level <= 3; ++level) {
      SCOPED_TRACE(std::string(in.label) + " level " + std::to_string(level));
      bytes packed(compressBound(in.plain.size()));
      // Starts at a wrong value, so a call that forgets to set it is noticed by the resize and
      // unpack below.
      uint32_t written = 99;
      ASSERT_EQ(libzext_compress_buffer(static_cast<uint32_t>(packed.size()), packed.data(),
                                        static_cast<uint32_t>(in.plain.size()), in.plain.data(), level, &written),
                1);
      packed.resize(written);
      bytes unpacked;
      ASSERT_TRUE(zlib_unpack(packed, in.plain.size(), &unpacked));
      EXPECT_EQ(unpacked, in.plain);
      // Exactly the size of the result: a destination without a spare byte must be enough.
      bytes back(in.plain.size());
      ASSERT_EQ(libzext_uncompress_buffer(static_cast<uint32_t>(back.size()), back.data(),
                                          static_cast<uint32_t>(packed.size()), packed.data(), &written),
                1);
      EXPECT_EQ(written, in.plain.size());
      EXPECT_EQ(back, in.plain);
    }
  }
}

TEST_F(Libzext, DestinationStringKeepsItsReservation) {
  const mstring_object_t plain = string(compressible(100000));
  const mstring_object_t packed = string();
  ASSERT_EQ(mstring_set_min_capacity(packed, 1000), 1);
  ASSERT_EQ(libzext_compress_mstring(packed, plain, 1), 1);
  // The requested 1000 was rounded up to 1024, and replacing the content must not lose it. The
  // second destination asked for nothing and must stay at 0.
  EXPECT_EQ(mstring_get_min_capacity(packed), 1024);
  const mstring_object_t back = string();
  ASSERT_EQ(libzext_uncompress_mstring(back, packed), 1);
  EXPECT_EQ(mstring_get_min_capacity(back), 0);
  EXPECT_EQ(content_of_string(back), content_of_string(plain));
}

// Arguments are checked before the destination is touched, so here the old content survives,
// unlike after corrupt data.
TEST_F(Libzext, RefusedArgumentsTouchNothing) {
  const bytes old = {7, 7, 7};
  const mstream_object_t src = stream({1, 2, 3});
  const mstream_object_t dst = stream(old);
  const mstream_object_t empty = stream();
  const mstring_object_t str = string({1, 2, 3});
  const mstring_object_t sdst = string(old);
  // Created directly and not through stream(), because teardown would otherwise destroy it a
  // second time.
  const mstream_object_t gone = mstream_object_create();
  ASSERT_EQ(mstream_object_destroy(gone), 1);
  // The valid levels are 1 to 3; these are the neighbours on both sides and a negative value.
  for (int level : {0, 4, -1}) {
    EXPECT_EQ(libzext_compress_mstream(dst, src, level), 0);
    EXPECT_EQ(libzext_compress_mstring(sdst, str, level), 0);
  }
  // An empty source is an error in both directions, not an empty result.
  EXPECT_EQ(libzext_compress_mstream(dst, empty, 1), 0);
  EXPECT_EQ(libzext_uncompress_mstream(dst, empty), 0);
  EXPECT_EQ(libzext_compress_mstream(dst, gone, 1), 0);
  EXPECT_EQ(libzext_compress_mstream(dst, 0, 1), 0);
  EXPECT_EQ(libzext_compress_mstream(dst, str, 1), 0);  // a byte string is not a stream
  EXPECT_EQ(libzext_uncompress_mstring(sdst, src), 0);
  EXPECT_EQ(libzext_compress_mstring(sdst, string(), 1), 0);
  EXPECT_EQ(content_of_stream(dst), old);
  EXPECT_EQ(content_of_string(sdst), old);
  // The position is where the initial write of three bytes left it, so no refused call has started
  // to read.
  EXPECT_EQ(mstream_get_position(src), 3);

  uint8_t out[64] = {};
  uint32_t written = 42;
  const uint8_t in[3] = {1, 2, 3};
  // Each call breaks one argument and leaves the others valid: the level, a zero size, or a null
  // pointer.
  EXPECT_EQ(libzext_compress_buffer(64, out, 3, in, 0, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(64, out, 3, in, 4, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(0, out, 3, in, 1, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(64, out, 0, in, 1, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(64, nullptr, 3, in, 1, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(64, out, 3, nullptr, 1, &written), 0);
  EXPECT_EQ(libzext_compress_buffer(64, out, 3, in, 1, nullptr), 0);
  EXPECT_EQ(libzext_uncompress_buffer(64, out, 3, in, nullptr), 0);
  // Refused arguments leave the count alone, while a decompression that starts and then fails sets
  // it to 0.
  EXPECT_EQ(written, 42u);
}

// Runs each damaged input through the stream, string and buffer calls. All three must fail, and
// the old destination content must be gone rather than replaced by a partial result.
TEST_F(Libzext, CorruptTruncatedAndTrailingDataFailAndLeaveTheDestinationEmpty) {
  const bytes plain = compressible(30000);
  const bytes good = zlib_pack(plain);
  std::vector<std::pair<std::string, bytes>> bad;
  bytes flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  bad.push_back({"a flipped bit", flipped});
  bytes trailer = good;
  trailer.back() ^= 1;
  bad.push_back({"a wrong Adler-32", trailer});
  // The packed data must end exactly where the source ends, so a valid stream with anything behind
  // it is refused.
  bytes extra = good;
  extra.push_back(0);
  bad.push_back({"one extra byte", extra});
  bad.push_back({"two streams", [&] {
                   bytes two = good;
                   two.insert(two.end(), good.begin(), good.end());
                   return two;
                 }()});
  bad.push_back({"not zlib", noise(500)});
  bad.push_back({"a gzip header", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}});
  // Tries each length from 1 to 40, which covers the header and the first codes, then every 97th:
  // 137, 234 and so on. The full length is excluded because it would be valid.
  for (size_t cut = 1; cut < good.size(); cut += (cut < 40 ? 1 : 97)) bad.push_back({"cut at " + std::to_string(cut), bytes(good.begin(), good.begin() + cut)});
  // Lacks one byte of the checksum alone, so the data decodes completely before the end is missed.
  bad.push_back({"cut before the last byte", bytes(good.begin(), good.end() - 1)});

  for (const auto& [label, data] : bad) {
    SCOPED_TRACE(label);
    const mstream_object_t src = stream(data);
    const mstream_object_t dst = stream({4, 4});
    EXPECT_EQ(libzext_uncompress_mstream(dst, src), 0);
    EXPECT_EQ(mstream_get_size(dst), 0);
    const mstring_object_t ssrc = string(data);
    const mstring_object_t sdst = string({4, 4});
    EXPECT_EQ(libzext_uncompress_mstring(sdst, ssrc), 0);
    EXPECT_EQ(mstring_length(sdst), 0);
    // Room for 60000 bytes, enough even for both results of the two-stream case, so a failure
    // cannot be blamed on a short buffer.
    bytes out(plain.size() * 2);
    uint32_t written = 5;
    EXPECT_EQ(libzext_uncompress_buffer(static_cast<uint32_t>(out.size()), out.data(),
                                        static_cast<uint32_t>(data.size()), data.data(), &written),
              0);
    EXPECT_EQ(written, 0u);
  }
}

// A failed in-place call keeps the object's content: the result is built
// aside and only a complete one replaces it.
TEST_F(Libzext, FailedInPlaceCallsKeepTheContent) {
  bytes corrupt = zlib_pack(compressible(20000));
  // Cuts three of the four Adler-32 bytes. All the data can be decoded before the failure shows,
  // so a call that wrote over its source early would be caught.
  corrupt.resize(corrupt.size() - 3);
  const mstream_object_t s = stream(corrupt);
  // A position in the middle shows that a failed call puts it back, or does not move it.
  ASSERT_EQ(mstream_set_position(s, 5), 1);
  EXPECT_EQ(libzext_uncompress_mstream(s, s), 0);
  EXPECT_EQ(content_of_stream(s), corrupt);
  EXPECT_EQ(mstream_get_position(s), 5);
  const mstring_object_t t = string(corrupt);
  EXPECT_EQ(libzext_uncompress_mstring(t, t), 0);
  EXPECT_EQ(content_of_string(t), corrupt);

  bytes buffer = corrupt;
  // Leaves ample room for the 20000 plain bytes, and the 0xEE filler reveals writes behind the
  // packed data as well.
  buffer.resize(100000, 0xEE);
  const bytes before = buffer;
  uint32_t written = 1;
  EXPECT_EQ(libzext_uncompress_buffer(static_cast<uint32_t>(buffer.size()), buffer.data(),
                                      static_cast<uint32_t>(corrupt.size()), buffer.data(), &written),
            0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer, before);

  // Too large for the byte string limit: the in-place expansion is refused
  // and the compressed content stays.
  const bytes bomb = zlib_pack(bytes(mstring_max_length + 1, 0));
  const mstring_object_t b = string(bomb);
  EXPECT_EQ(libzext_uncompress_mstring(b, b), 0);
  EXPECT_EQ(content_of_string(b), bomb);
}

TEST_F(Libzext, InPlaceCallsSucceed) {
  const bytes plain = compressible(50000);
  const mstream_object_t s = stream(plain);
  // Source and destination are the same handle, so the input must be read completely before it is
  // replaced.
  ASSERT_EQ(libzext_compress_mstream(s, s, 1), 1);
  EXPECT_LT(mstream_get_size(s), 50000);
  ASSERT_EQ(libzext_uncompress_mstream(s, s), 1);
  EXPECT_EQ(content_of_stream(s), plain);
  EXPECT_EQ(mstream_get_position(s), mstream_get_size(s));
  const mstring_object_t t = string(plain);
  ASSERT_EQ(libzext_compress_mstring(t, t, 2), 1);
  ASSERT_EQ(libzext_uncompress_mstring(t, t), 1);
  EXPECT_EQ(content_of_string(t), plain);

  // The same buffer, and a destination that overlaps the source's tail.
  bytes buffer(plain.size() + 100);
  std::memcpy(buffer.data(), plain.data(), plain.size());
  uint32_t packed = 0, unpacked = 0;
  // Both pointers are the start of the buffer, and the next call expands the packed bytes over
  // themselves in the same way.
  ASSERT_EQ(libzext_compress_buffer(static_cast<uint32_t>(buffer.size()), buffer.data(),
                                    static_cast<uint32_t>(plain.size()), buffer.data(), 3, &packed),
            1);
  ASSERT_EQ(libzext_uncompress_buffer(static_cast<uint32_t>(buffer.size()), buffer.data(), packed, buffer.data(),
                                      &unpacked),
            1);
  ASSERT_EQ(unpacked, plain.size());
  // Compares the first 50000 bytes; the 100 behind them are spare room and not part of the result.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin()));

  bytes shifted(200000);
  const bytes small = compressible(4000);
  std::memcpy(shifted.data() + 100, small.data(), small.size());
  // The source covers bytes 100 to 4099 and the destination bytes 150 to 1149. Output written
  // directly would overwrite input from its 51st byte on, before it was read.
  ASSERT_EQ(libzext_compress_buffer(1000, shifted.data() + 150, 4000, shifted.data() + 100, 1, &packed), 1);
  const bytes packed_copy(shifted.begin() + 150, shifted.begin() + 150 + packed);
  bytes back;
  ASSERT_TRUE(zlib_unpack(packed_copy, small.size(), &back));
  EXPECT_EQ(back, small);
}

// Refuses allocation 1, then 2, and so on, until a call completes without reaching the refused
// one. That walks through each allocation the operation makes without the test knowing how many
// there are.
TEST_F(Libzext, HeapExhaustionAtEveryStep) {
  const bytes plain = compressible(40000);
  const bytes packed = zlib_pack(plain);
  for (bool in_place : {false, true}) {
    for (bool compress : {true, false}) {
      const bytes& input = compress ? plain : packed;
      bool succeeded = false;
      for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE(std::string(in_place ? "in place " : "") + (compress ? "compress" : "uncompress") +
                     ", allocation " + std::to_string(n));
        // Objects are made before the refusal is armed, so n counts the allocations of the call
        // under test alone.
        const mstream_object_t src = stream(input);
        const mstream_object_t dst = in_place ? src : stream({1});
        callmem_test_fail_nth(n);
        const int r = compress ? libzext_compress_mstream(dst, src, 3) : libzext_uncompress_mstream(dst, src);
        // Read before the next line disarms the counter, which would lose whether the refusal was
        // used.
        const bool fired = callmem_test_fail_pending() == 0;
        callmem_test_fail_nth(0);
        if (r == 1) {
          // Success with a used-up refusal would mean that a failed allocation was ignored.
          EXPECT_FALSE(fired);
          succeeded = true;
          bytes result = content_of_stream(dst);
          if (compress) {
            // Works on a copy, because zlib_unpack clears its output before it reads the packed
            // bytes.
            ASSERT_TRUE(zlib_unpack(bytes(result), plain.size(), &result));
          }
          EXPECT_EQ(result, plain);
        } else {
          EXPECT_TRUE(fired);
          // Covers both modes: in place, src is also the destination, and its content must
          // survive.
          EXPECT_EQ(content_of_stream(src), input);
          if (!in_place) {
            EXPECT_EQ(mstream_get_size(dst), 0);
          }
        }
      }
      // Fails if 199 attempts were not enough, so the loop cannot run out unnoticed.
      EXPECT_TRUE(succeeded);
    }
  }
  // The same for strings and buffers, in place, where a failure must keep the content.
  bool string_done = false, buffer_done = false;
  // The two operations may need different numbers of allocations, so each has its own flag and
  // drops out once it has succeeded.
  for (uint32_t n = 1; n < 200 && !(string_done && buffer_done); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    if (!string_done) {
      const mstring_object_t t = string(packed);
      callmem_test_fail_nth(n);
      const int r = libzext_uncompress_mstring(t, t);
      callmem_test_fail_nth(0);
      string_done = r == 1;
      EXPECT_EQ(content_of_string(t), r == 1 ? plain : packed);
    }
    if (!buffer_done) {
      bytes buffer = packed;
      // Grown to the plain size, which is exactly the room the result needs. The packed data sits
      // at the front with zeros behind it.
      buffer.resize(plain.size());
      const bytes before = buffer;
      uint32_t written = 0;
      callmem_test_fail_nth(n);
      const int r = libzext_uncompress_buffer(static_cast<uint32_t>(buffer.size()), buffer.data(),
                                              static_cast<uint32_t>(packed.size()), buffer.data(), &written);
      callmem_test_fail_nth(0);
      buffer_done = r == 1;
      EXPECT_EQ(buffer, r == 1 ? plain : before);
    }
  }
  EXPECT_TRUE(string_done && buffer_done);
}

TEST_F(Libzext, DestinationLimits) {
  // Streams stop at 16 MiB, strings at 4 MiB.
  const bytes stream_bomb = zlib_pack(bytes(mstream_max_size + 1, 'z'));
  const mstream_object_t dst = stream({1});
  // The plain data is one byte over the stream limit, although its packed form is small.
  EXPECT_EQ(libzext_uncompress_mstream(dst, stream(stream_bomb)), 0);
  EXPECT_EQ(mstream_get_size(dst), 0);
  const bytes string_full = zlib_pack(bytes(mstring_max_length, 'z'));
  const mstring_object_t sdst = string();
  // Exactly the limit is still allowed.
  EXPECT_EQ(libzext_uncompress_mstring(sdst, string(string_full)), 1);
  EXPECT_EQ(mstring_length(sdst), static_cast<int32_t>(mstring_max_length));
  // Incompressible data grows a little: 4 MiB of noise does not fit a string.
  const mstring_object_t noisy = string(noise(mstring_max_length));
  EXPECT_EQ(libzext_compress_mstring(sdst, noisy, 2), 0);
  // The destination held the full 4 MiB from the call above, so the failure must have emptied it.
  EXPECT_EQ(mstring_length(sdst), 0);

  // A buffer that cannot take the whole result.
  const bytes plain = compressible(5000);
  // One byte cannot even hold the two-byte zlib header.
  uint8_t one = 0x33;
  uint32_t written = 9;
  EXPECT_EQ(libzext_compress_buffer(1, &one, static_cast<uint32_t>(plain.size()), plain.data(), 1, &written), 0);
  EXPECT_EQ(written, 0u);
  const bytes packed = zlib_pack(plain);
  // One byte short, 4999 for a 5000-byte result: nothing may be reported as written, although
  // nearly all of it would fit.
  bytes out(plain.size() - 1);
  EXPECT_EQ(libzext_uncompress_buffer(static_cast<uint32_t>(out.size()), out.data(),
                                      static_cast<uint32_t>(packed.size()), packed.data(), &written),
            0);
  EXPECT_EQ(written, 0u);
}

}  // namespace
