// A progressive file padded with thousands of refinement scans is refused
// instead of keeping its worker busy.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp/bmp.h"
#include "decjpg/decjpg.h"
#include "jpeg_maker.h"
#include "libjpg/libjpg.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "testkit.h"

namespace {

// The file with its last scan (from its SOS marker to EOI) repeated `extra` more times.
std::vector<uint8_t> with_repeated_last_scan(const std::vector<uint8_t>& file, int extra) {
  const uint8_t sos[2] = {0xFF, 0xDA};
  // Entropy-coded bytes cannot fake this marker, since JPEG stuffs a 00 after every FF in them, so
  // the last FF DA starts the final scan. The file must hold at least one such marker and end in
  // EOI; otherwise the range built below would run backwards.
  auto last = std::find_end(file.begin(), file.end(), sos, sos + 2);
  const std::vector<uint8_t> scan(last, file.end() - 2);  // without EOI
  std::vector<uint8_t> out(file.begin(), file.end() - 2);
  for (int i = 0; i < extra; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Returns just the status code, which stays -1 if the decoder never writes one. Both objects are
// destroyed first, so a later heap comparison sees only what the decoder itself left behind.
int32_t decode(const std::vector<uint8_t>& file) {
  mstream_object_t stream = mstream_object_create();
  bmp_rgba_object_t rgba = bmp_rgba_object_create();
  mstream_write_from_buffer(stream, static_cast<uint32_t>(file.size()), file.data());
  const bmp_dim_t max{2048, 2048};
  int32_t code = -1;
  decjpg_to_rgba(rgba, stream, &max, &code);
  bmp_rgba_object_destroy(rgba);
  mstream_object_destroy(stream);
  return code;
}

TEST(DecjpgScans, ThousandsOfScansAreRefused) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                      TESTKIT_UNIT(bmp),      TESTKIT_UNIT(libjpg),  TESTKIT_UNIT(decjpg)};
  ASSERT_TRUE(units.ok());
  // Taken once the units are up and before the first decode, so the check at the end covers
  // refused files as well as accepted ones.
  const uint64_t baseline = testkit_heap_bytes();
  std::vector<uint8_t> samples(16 * 16 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> progressive = make_jpeg(16, 16, JCS_RGB, 3, samples, true);
  EXPECT_EQ(decode(progressive), 0);
  EXPECT_EQ(decode(with_repeated_last_scan(progressive, 100)), 0);  // odd but harmless
  EXPECT_EQ(decode(with_repeated_last_scan(progressive, 2000)), 4000);
  // The limit itself: 500 scans are read, 501 refused.
  const uint8_t sos[2] = {0xFF, 0xDA};
  int scans = 0;
  // Stepping one byte past each match is needed, or the search would find the same marker again
  // without end.
  for (auto at = progressive.begin(); (at = std::search(at, progressive.end(), sos, sos + 2)) != progressive.end(); ++at)
    ++scans;
  ASSERT_GT(scans, 1);
  // Copies come on top of the scans already in the file: with 10 of its own, 490 copies make 500.
  EXPECT_EQ(decode(with_repeated_last_scan(progressive, 500 - scans)), 0);
  EXPECT_EQ(decode(with_repeated_last_scan(progressive, 501 - scans)), 4000);
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

}  // namespace
