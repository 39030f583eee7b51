// The PNG writer: the file layout, the colour type chosen for each source,
// flattening, the stream size limit, and round trips through the decoder.
#include <zlib.h>

#include "../decpng/decpng_testing.h"
#include "libzext/libzext.h"
#include "makepng/makepng.h"

namespace {

class Makepng : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    // The writer needs libzext and makepng on top of the shared list, and decpng is there for the
    // round trips.
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        DECPNG_TEST_UNITS, TESTKIT_UNIT(libzext), TESTKIT_UNIT(makepng), TESTKIT_UNIT(decpng)});
  }
};

// Reads a big-endian 32-bit number, the byte order PNG uses: {0, 0, 8, 0} gives 2048. The casts
// come before the shifts because a byte is promoted to signed int, where 128 or more shifted by 24
// would reach the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The chunks of a PNG file, with their CRCs checked.
struct parsed {
  // Set only at the very end of parse, so after an early return the other fields may be partly
  // filled and must not be relied on.
  bool ok = false;
  uint32_t width = 0, height = 0;
  // Interlace starts at -1 because 0 is a real value, meaning no interlacing, and a file without
  // IHDR must not seem to have it.
  int depth = 0, colour = 0, interlace = -1;
  std::vector<std::string> types;
  std::vector<uint8_t> raw;  // the inflated IDAT data
};

parsed parse(const std::vector<uint8_t>& f) {
  parsed p;
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) return p;
  std::vector<uint8_t> idat;
  size_t at = 8;
  // A chunk takes at least 12 bytes: length, type and CRC of four bytes each, around data that may
  // be empty, as in IEND.
  while (at + 12 <= f.size()) {
    const uint32_t len = be32(&f[at]);
    if (at + 12 + len > f.size()) return p;
    const std::string type(f.begin() + at + 4, f.begin() + at + 8);
    // The CRC covers the type and the data but not the length field, hence len + 4 bytes starting
    // at the type.
    if (crc32(0, &f[at + 4], len + 4) != be32(&f[at + 8 + len])) return p;
    p.types.push_back(type);
    const uint8_t* d = &f[at + 8];
    if (type == "IHDR") {
      p.width = be32(d);
      p.height = be32(d + 4);
      p.depth = d[8];
      p.colour = d[9];
      p.interlace = d[12];
    }
    // The IDAT chunks together form one zlib stream, so their data is joined first and inflated
    // once after the loop.
    if (type == "IDAT") idat.insert(idat.end(), d, d + len);
    at += 12 + len;
  }
  // Room for the widest rows expected here: a filter byte and four bytes per pixel, plus 16 spare.
  // A 2 x 1 image gets 1 * (1 + 8) + 16 = 25 bytes. uncompress then puts the real length in size,
  // 7 for RGB, and raw is trimmed to it.
  uLongf size = uLongf(p.height) * (1 + p.width * 4) + 16;
  p.raw.resize(size);
  if (uncompress(p.raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK) return p;
  p.raw.resize(size);
  // Bytes left over after the last whole chunk make the file invalid.
  p.ok = at == f.size();
  return p;
}

}  // namespace

TEST_F(Makepng, OnePixelFileLayout) {
  const bmp_rgba_object_t b = rgba(1, 1, {{10, 20, 30, 40}});
  const mstream_object_t s = stream_of({});
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(s, b, nullptr, 0), 1);
  const parsed p = parse(stream_bytes(s));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.depth, 8);
  EXPECT_EQ(p.colour, 6);
  EXPECT_EQ(p.interlace, 0);
  // The leading 0 is the row's filter type, none, so the pixel bytes follow unchanged.
  EXPECT_EQ(p.raw, (std::vector<uint8_t>{0, 10, 20, 30, 40}));
}

TEST_F(Makepng, ColourTypeOfEachSource) {
  const bmp_m_object_t m = mask(2, 1, {1, 0});
  const bmp_a_object_t a = alpha(2, 1, {7, 200});
  const bmp_rgb_object_t c = own(bmp_rgb_object_create());
  const bmp_dim_t d{2, 1};
  const bmp_color_t col{1, 2, 3};
  ASSERT_EQ(bmp_rgb_init(c, &d, 1, &col), 1);
  const bmp_rgba_object_t r = rgba(2, 1, {{255, 0, 0, 0}, {0, 0, 255, 128}});
  const bmp_pattern_t white{1, {255, 255, 255}, {0, 0, 0}, 0, 0, 0, 0};
  const mstream_object_t s = stream_of({});
  // The final argument works in opposite directions. For masks, alpha and RGB bitmaps, 1 adds an
  // alpha channel (type 6). For RGBA over a pattern, 1 drops it (type 2) and 0 keeps it, filled
  // with 255. Without a pattern, RGBA is written as type 6 even with 1. On white, the pixel {0, 0,
  // 255, 128} gives red 255 * 127 / 255 = 127 and blue 255, while the pixel of alpha 0 becomes
  // pure white.
  struct Case {
    const char* what;
    std::function<int()> write;
    int colour;
    std::vector<uint8_t> raw;
  } cases[] = {
      {"mask", [&] { return makepng_mstream_from_bmp_m(s, m, 0); }, 2, {0, 255, 255, 255, 0, 0, 0}},
      {"mask with alpha", [&] { return makepng_mstream_from_bmp_m(s, m, 1); }, 6, {0, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"alpha", [&] { return makepng_mstream_from_bmp_a(s, a, 0); }, 2, {0, 7, 7, 7, 200, 200, 200}},
      {"rgb with alpha", [&] { return makepng_mstream_from_bmp_rgb(s, c, 1); }, 6, {0, 1, 2, 3, 255, 1, 2, 3, 255}},
      {"rgba", [&] { return makepng_mstream_from_bmp_rgba(s, r, nullptr, 1); }, 6, {0, 255, 0, 0, 0, 0, 0, 255, 128}},
      {"rgba on white, no alpha", [&] { return makepng_mstream_from_bmp_rgba(s, r, &white, 1); }, 2,
       {0, 255, 255, 255, 127, 127, 255}},
      {"rgba on white, alpha", [&] { return makepng_mstream_from_bmp_rgba(s, r, &white, 0); }, 6,
       {0, 255, 255, 255, 255, 127, 127, 255, 255}},
  };
  // All cases write to the same stream, so each must fully replace the file left by the one
  // before.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.write(), 1);
    const parsed p = parse(stream_bytes(s));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.colour, k.colour);
    EXPECT_EQ(p.raw, k.raw);
  }
}

TEST_F(Makepng, RoundTripsThroughTheDecoder) {
  std::vector<px> p;
  // The casts wrap the values at 256, giving varied bytes across the rows. Alpha k * 3 wraps to 0
  // at k = 0, 256, 512 and 768, so four of the 851 pixels exercise the fully transparent case
  // below.
  for (int k = 0; k < 37 * 23; ++k) p.push_back({uint8_t(k * 7), uint8_t(k * 13 + 5), uint8_t(k >> 2), uint8_t(k * 3)});
  const bmp_rgba_object_t src = rgba(37, 23, p);
  const mstream_object_t s = stream_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // old content is replaced
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(s, src, nullptr, 0), 1);
  const bmp_rgba_object_t back = own(bmp_rgba_object_create());
  const bmp_dim_t max{64, 64};
  int32_t code = 0;
  ASSERT_EQ(decpng_to_rgba(back, s, &max, &code), 1);
  // The decoder blackens pixels of alpha 0; everything else comes back as written.
  for (px& q : p) {
    if (q.a == 0) q = {0, 0, 0, 0};
  }
  EXPECT_EQ(pixels(back), p);

  // A checkerboard background, flattened the same way the composition does it.
  const bmp_pattern_t board{2, {255, 255, 255}, {0, 0, 0}, 10, 10, 0, 0};
  ASSERT_EQ(makepng_mstream_from_bmp_rgba(s, src, &board, 1), 1);
  ASSERT_EQ(decpng_to_rgba(back, s, &max, &code), 1);
  const bmp_rgb_object_t flat = own(bmp_rgb_object_create());
  const bmp_dim_t d{37, 23};
  const bmp_pos_t origin{0, 0};
  ASSERT_EQ(bmp_rgb_init(flat, &d, 0, nullptr), 1);
  // The background must be in place before the insert, which blends the source over what the
  // bitmap already holds.
  ASSERT_EQ(bmp_rgb_fill_pattern(flat, &board), 1);
  ASSERT_EQ(bmp_rgb_insert_rgba(flat, src, &origin, 1), 1);
  uint8_t *fr, *fg, *fb;
  bmp_rgb_get_data(flat, nullptr, nullptr, &fr, &fg, &fb);
  const std::vector<px> got = pixels(back);
  // The file was written without alpha, so the decoder has to report 255 for every pixel. One
  // index serves both sides because the planes hold their rows back to back.
  for (int k = 0; k < 37 * 23; ++k) ASSERT_EQ(got[k], (px{fr[k], fg[k], fb[k], 255})) << k;
}

TEST_F(Makepng, RefusalsAndTheStreamLimit) {
  const mstream_object_t s = stream_of({});
  const bmp_rgba_object_t empty = own(bmp_rgba_object_create());
  const bmp_rgba_object_t one = rgba(1, 1, {{1, 2, 3, 4}});
  // The patterns used elsewhere in these tests are of kind 1, a single colour, and kind 2, a
  // checkerboard. Kind 3 has to be refused.
  const bmp_pattern_t bad{3, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0};
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(s, empty, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(0, one, nullptr, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(s, one, &bad, 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_m(s, own(bmp_m_object_create()), 0), 0);
  EXPECT_EQ(makepng_mstream_from_bmp_a(s, one, 0), 0);  // a bitmap of another kind
  // 2048 x 2048 RGBA rows need 16,779,264 bytes, more than a stream holds.
  const bmp_rgba_object_t big = own(bmp_rgba_object_create());
  // The figure above is 2048 * (1 + 4 * 2048): the pixels alone are exactly 16 MiB, and the filter
  // bytes add another 2,048.
  const bmp_dim_t side{2048, 2048};
  const bmp_color_t grey{9, 9, 9};
  ASSERT_EQ(bmp_rgba_init(big, &side, 1, &grey, 255), 1);
  EXPECT_EQ(makepng_mstream_from_bmp_rgba(s, big, nullptr, 0), 0);
}

TEST_F(Makepng, AllocationFailuresFailCleanly) {
  const bmp_rgba_object_t src = rgba_fill(20, 10, {1, 2, 3, 4});
  const bmp_m_object_t m = mask(5, 5, {1, 0, 1});
  const bmp_pattern_t board{2, {255, 255, 255}, {0, 0, 0}, 3, 3, 0, 0};
  const mstream_object_t s = stream_of({});
  sweep_allocation_failures([&] { return makepng_mstream_from_bmp_rgba(s, src, &board, 0); },
                            [](int ok) { EXPECT_EQ(ok, 0); });
  sweep_allocation_failures([&] { return makepng_mstream_from_bmp_m(s, m, 1); }, [](int ok) { EXPECT_EQ(ok, 0); });
  // After the failed attempts, the same bitmap and stream must still give a file.
  EXPECT_EQ(makepng_mstream_from_bmp_m(s, m, 1), 1);
}
