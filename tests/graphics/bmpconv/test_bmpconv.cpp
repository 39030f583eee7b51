// Pixel buffer exchange: packing layouts, premultiplication both ways, size
// checks that leave buffers and bitmaps untouched.
#include "../decpng/decpng_testing.h"
#include "bmpconv/bmpconv.h"
#include "bmpconv/bmpconv_private.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace {

class Bmpconv : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
        TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),
        TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp), TESTKIT_UNIT(bmpconv), TESTKIT_UNIT(libz), TESTKIT_UNIT(hash),
        TESTKIT_UNIT(decpng)});
  }
};

using pack_fn = int (*)(uint32_t, uint8_t*, bmp_rgba_object_t);
using unpack_fn = int (*)(bmp_rgba_object_t, const bmp_dim_t*, uint32_t, const uint8_t*);

struct Layout {
  const char* name;
  pack_fn pack;
  unpack_fn unpack;
  bool premultiplied;
  uint8_t expected[4];  // packing of (200, 100, 50, 128)
};

// 200*128/255 = 100.39, 100*128/255 = 50.2, 50*128/255 = 25.1
const Layout layouts[] = {
    {"rgba", bmpconv_buffer_rgba_from_bmp, bmpconv_bmp_from_buffer_rgba, false, {200, 100, 50, 128}},
    {"abgr", bmpconv_buffer_abgr_from_bmp, bmpconv_bmp_from_buffer_abgr, false, {128, 50, 100, 200}},
    {"argb", bmpconv_buffer_argb_from_bmp, bmpconv_bmp_from_buffer_argb, false, {128, 200, 100, 50}},
    {"bgra", bmpconv_buffer_bgra_from_bmp, bmpconv_bmp_from_buffer_bgra, false, {50, 100, 200, 128}},
    {"rgba*", bmpconv_buffer_rgba_premultiplied_from_bmp, bmpconv_bmp_from_buffer_rgba_premultiplied, true,
     {100, 50, 25, 128}},
    {"abgr*", bmpconv_buffer_abgr_premultiplied_from_bmp, bmpconv_bmp_from_buffer_abgr_premultiplied, true,
     {128, 25, 50, 100}},
    {"argb*", bmpconv_buffer_argb_premultiplied_from_bmp, bmpconv_bmp_from_buffer_argb_premultiplied, true,
     {128, 100, 50, 25}},
    {"bgra*", bmpconv_buffer_bgra_premultiplied_from_bmp, bmpconv_bmp_from_buffer_bgra_premultiplied, true,
     {25, 50, 100, 128}},
};

// Byte i of pixel p packed by the one-pixel rule for `l`.
int packed_byte(const Layout& l, const px& p, int i) {
  const uint8_t straight[4] = {p.r, p.g, p.b, p.a};
  const char plane = l.name[i];
  const int index = plane == 'r' ? 0 : plane == 'g' ? 1 : plane == 'b' ? 2 : 3;
  const int value = straight[index];
  return l.premultiplied && index != 3 ? (value * p.a + 127) / 255 : value;
}

// Each byte of `buf` is the one-pixel rule's for `l` on the pixels `p`.
void expect_packed(const Layout& l, const std::vector<px>& p, const std::vector<uint8_t>& buf) {
  for (size_t k = 0; k < p.size(); ++k) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(buf[4 * k + i], packed_byte(l, p[k], i)) << "pixel " << k << " byte " << i;
  }
}

}  // namespace

TEST_F(Bmpconv, EveryLayoutPacksOnePixelInFourBytes) {
  const bmp_rgba_object_t b = rgba(1, 1, {{200, 100, 50, 128}});
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    uint8_t out[4] = {};
    ASSERT_EQ(l.pack(4, out, b), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(l.expected, l.expected + 4));
  }
}

// Wide bitmaps go through the vector path and their last pixels through the
// scalar one: every byte must still be the one-pixel rule's, for every pair
// of colour and alpha.
TEST_F(Bmpconv, WideBitmapsPackAsPixelByPixel) {
  std::vector<px> p;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; c += 3)
      p.push_back({uint8_t(c), uint8_t(255 - c), uint8_t((c * 7 + a) & 255), uint8_t(a)});
  }
  const int width = 37;
  const int height = static_cast<int>(p.size()) / width;  // leaves a tail of fewer than 16 pixels
  p.resize(static_cast<size_t>(width) * height);
  const bmp_rgba_object_t b = rgba(width, height, p);
  std::vector<uint8_t> buf(p.size() * 4);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ASSERT_EQ(l.pack(static_cast<uint32_t>(buf.size()), buf.data(), b), 1);
    expect_packed(l, p, buf);
  }
}

namespace {

// Every pair of colour and alpha in every plane at even and at odd pixels,
// the two neighbours' alphas always different, then `count` filled up with
// any pixels.
std::vector<px> every_pair_pixels(size_t count) {
  std::vector<px> p;
  p.reserve(count);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      p.push_back({uint8_t(c), uint8_t(255 - c), uint8_t(c), uint8_t(a)});
      p.push_back({uint8_t(255 - c), uint8_t(c), uint8_t(255 - c), uint8_t(255 - a)});
    }
  }
  for (size_t k = p.size(); k < count; ++k) {
    p.push_back({uint8_t(k * 7), uint8_t(k * 11), uint8_t(k * 13), uint8_t(k * 29)});
  }
  return p;
}

// The bytes the one-pixel rule packs for `l`.
std::vector<uint8_t> expected_bytes(const Layout& l, const std::vector<px>& p) {
  std::vector<uint8_t> expected(p.size() * 4);
  for (size_t k = 0; k < p.size(); ++k) {
    for (int i = 0; i < 4; ++i) expected[4 * k + i] = uint8_t(packed_byte(l, p[k], i));
  }
  return expected;
}

}  // namespace

// Colours are premultiplied as even and odd bytes apart: every pair at even
// and odd pixels, with steps of each narrower form and single pixels left
// after the widest steps.
TEST_F(Bmpconv, EveryPairPacksAlikeAtEvenAndOddPixels) {
  const int width = 1048, height = 129;  // 24 pixels past a multiple of 32
  const std::vector<px> p = every_pair_pixels(static_cast<size_t>(width) * height);
  const bmp_rgba_object_t b = rgba(width, height, p);
  std::vector<uint8_t> buf(p.size() * 4);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::vector<uint8_t> expected = expected_bytes(l, p);
    ASSERT_EQ(l.pack(static_cast<uint32_t>(buf.size()), buf.data(), b), 1);
    const auto miss = std::mismatch(buf.begin(), buf.end(), expected.begin());
    EXPECT_EQ(miss.first, buf.end()) << "first difference at byte " << (miss.first - buf.begin());
  }
}

// The forms packing runs are those the process runs (ZPRT_CPU may cap them).
TEST_F(Bmpconv, TheFormsRunAreThoseTheProcessRuns) {
  ASSERT_EQ(internal_bmpconv_vector_step_count, 3u);
  for (int form = platform_cpu_avx512, f = 0; form >= platform_cpu_sse2; --form, ++f) {
    const internal_bmpconv_steps& steps = internal_bmpconv_vector_steps[f];
    EXPECT_STREQ(steps.name, platform_cpu_form_name(form));
    EXPECT_EQ(steps.runs, platform_cpu_form() >= form) << steps.name;
  }
}

// Packing runs the widest form first, so each form the processor runs is
// held to the one-pixel rule on its own: every pair in every premultiplied
// layout, from a first pixel other than 0, and no byte written outside its
// whole steps.
TEST_F(Bmpconv, EachVectorFormPacksEveryPairAlike) {
  const std::vector<px> p = every_pair_pixels(2 * 256 * 256 + 77);
  std::vector<uint8_t> planes[4];
  for (int c = 0; c < 4; ++c) planes[c].resize(p.size());
  for (size_t k = 0; k < p.size(); ++k) {
    const uint8_t v[4] = {p[k].r, p[k].g, p[k].b, p[k].a};
    for (int c = 0; c < 4; ++c) planes[c][k] = v[c];
  }
  const uint8_t* const in[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
  const uint32_t count = static_cast<uint32_t>(p.size());
  const uint32_t from = 1;  // each pair still met at even and odd pixels
  std::vector<uint8_t> buf(p.size() * 4);
  const std::vector<uint8_t> untouched(buf.size(), 0xEE);
  for (int i = 4; i < 8; ++i) {  // the straight layouts have no arithmetic to get wrong by pair
    const Layout& l = layouts[i];
    const std::vector<uint8_t> expected = expected_bytes(l, p);
    for (uint32_t f = 0; f < internal_bmpconv_vector_step_count; ++f) {
      const internal_bmpconv_steps& form = internal_bmpconv_vector_steps[f];
      if (!form.runs) continue;
      SCOPED_TRACE(testing::Message() << form.name << " " << l.name);
      const uint32_t end = from + (count - from) / form.step * form.step;
      std::fill(buf.begin(), buf.end(), 0xEE);
      ASSERT_EQ(form.pack[i](in, from, count, buf.data()), end);
      if (std::memcmp(buf.data() + 4 * from, expected.data() + 4 * from, 4 * (end - from)) != 0) {
        const auto miss = std::mismatch(buf.begin() + 4 * from, buf.begin() + 4 * end, expected.begin() + 4 * from);
        ADD_FAILURE() << "first difference at byte " << (miss.first - buf.begin());
      }
      EXPECT_EQ(std::memcmp(buf.data(), untouched.data(), 4 * from), 0);
      EXPECT_EQ(std::memcmp(buf.data() + 4 * end, untouched.data(), buf.size() - 4 * end), 0);
    }
  }
}

// Widths around the 16- and 32-pixel steps, with runs of clear, opaque,
// partial and mixed alpha: every layout packs each pixel by the one-pixel
// rule, the steps' shortcuts and the tail included.
TEST_F(Bmpconv, PackingOverEdgeWidthsEqualsTheOnePixelRule) {
  const int widths[] = {1, 15, 16, 17, 31, 32, 33, 63, 65};
  auto alpha = [](int kind, int k) {
    const int values[] = {0, 255, 1 + (k * 37) % 254, (k % 3 == 0) ? 0 : (k % 3 == 1) ? 255 : (k * 91) & 255};
    return uint8_t(values[kind]);
  };
  for (int width : widths) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<px> p(static_cast<size_t>(width) * 3);
      for (size_t k = 0; k < p.size(); ++k) {
        p[k] = {uint8_t(k * 7 + 3), uint8_t(255 - k * 5), uint8_t(k * 13), alpha(kind, int(k))};
      }
      const bmp_rgba_object_t b = rgba(width, 3, p);
      std::vector<uint8_t> buf(p.size() * 4);
      for (const Layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << l.name << " width " << width << " alpha kind " << kind);
        ASSERT_EQ(l.pack(static_cast<uint32_t>(buf.size()), buf.data(), b), 1);
        expect_packed(l, p, buf);
      }
    }
  }
}

TEST_F(Bmpconv, PremultiplyRoundsToNearest) {
  struct Case {
    uint8_t c, a, expected;
  } cases[] = {{255, 128, 128}, {1, 128, 1}, {1, 127, 0}, {77, 255, 77}, {200, 0, 0}};
  for (const Case& c : cases) {
    const bmp_rgba_object_t b = rgba(1, 1, {{c.c, c.c, c.c, c.a}});
    uint8_t out[4];
    ASSERT_EQ(bmpconv_buffer_rgba_premultiplied_from_bmp(4, out, b), 1);
    EXPECT_EQ(out[0], c.expected) << int(c.c) << " at " << int(c.a);
    EXPECT_EQ(out[3], c.a);
  }
}

TEST_F(Bmpconv, SizeChecksLeaveTheBufferUntouched) {
  const bmp_rgba_object_t b = rgba_fill(3, 2, {1, 2, 3, 4});
  std::vector<uint8_t> buf(24, 0xEE);
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.pack(23, buf.data(), b), 0);
    EXPECT_EQ(l.pack(0, buf.data(), b), 0);
    EXPECT_EQ(l.pack(24, nullptr, b), 0);
    EXPECT_EQ(l.pack(24, buf.data(), own(bmp_rgba_object_create())), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(24, 0xEE));
    EXPECT_EQ(l.pack(24, buf.data(), b), 1);
    std::fill(buf.begin(), buf.end(), 0xEE);
  }
  EXPECT_EQ(bmpconv_buffer_planes_rgba_from_bmp(23, buf.data(), b), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(24, 0xEE));
  ASSERT_EQ(bmpconv_buffer_planes_rgba_from_bmp(24, buf.data(), b), 1);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4}));
}

// Planes a caller already holds pack as their bitmap does, in each layout by
// its number; every refusal leaves the buffer untouched.
TEST_F(Bmpconv, PlanesAtHandPackAsTheirBitmap) {
  std::vector<px> p;
  for (int k = 0; k < 7 * 11; ++k) p.push_back({uint8_t(k * 3), uint8_t(255 - k), uint8_t(k * 29), uint8_t(k * 41)});
  const bmp_rgba_object_t b = rgba(7, 11, p);
  bmp_dim_t dim{};
  uint32_t count = 0;
  uint8_t* plane[4] = {};
  ASSERT_EQ(bmp_rgba_get_data(b, &dim, &count, &plane[0], &plane[1], &plane[2], &plane[3]), 1);
  const uint8_t* const planes[4] = {plane[0], plane[1], plane[2], plane[3]};
  const uint8_t* const missing_alpha[4] = {plane[0], plane[1], plane[2], nullptr};
  const uint32_t size = 4 * count;
  std::vector<uint8_t> buf(size, 0xEE), expected(size);
  struct Refusal {
    const char* why;
    int32_t layout;
    const uint8_t* const* planes;
    uint32_t size;
    uint8_t* buffer;
  } refusals[] = {
      {"layout below 0", -1, planes, size, buf.data()},
      {"layout above 7", 8, planes, size, buf.data()},
      {"no planes", bmpconv_layout_rgba, nullptr, size, buf.data()},
      {"a null plane", bmpconv_layout_rgba, missing_alpha, size, buf.data()},
      {"size 0", bmpconv_layout_rgba, planes, 0, buf.data()},
      {"short buffer", bmpconv_layout_rgba, planes, size - 1, buf.data()},
      {"no buffer", bmpconv_layout_rgba, planes, size, nullptr},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(bmpconv_buffer_from_planes(r.layout, count, r.planes, r.size, r.buffer), 0) << r.why;
    EXPECT_EQ(buf, std::vector<uint8_t>(size, 0xEE)) << r.why;
  }
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(layouts[i].name);
    ASSERT_EQ(layouts[i].pack(size, expected.data(), b), 1);
    ASSERT_EQ(bmpconv_buffer_from_planes(i, count, planes, size, buf.data()), 1);
    EXPECT_EQ(buf, expected);
  }
}

TEST_F(Bmpconv, MaskBitsAreCopiedAsPacked) {
  const bmp_m_object_t m = mask(3, 3, {1, 0, 0, 1, 0, 0, 0, 0, 1});
  uint8_t out[2] = {0, 0};
  EXPECT_EQ(bmpconv_buffer_plane_m_from_bmp_m(1, out, m), 0);
  ASSERT_EQ(bmpconv_buffer_plane_m_from_bmp_m(2, out, m), 1);
  EXPECT_EQ(out[0], 0x90);
  EXPECT_EQ(out[1] & 0x80, 0x80);
}

TEST_F(Bmpconv, StraightLayoutsRoundTrip) {
  std::vector<px> p;
  for (int k = 0; k < 12; ++k) p.push_back({uint8_t(k * 20), uint8_t(255 - k), uint8_t(k * 7), uint8_t(k * 23)});
  const bmp_rgba_object_t b = rgba(4, 3, p);
  const bmp_dim_t d{4, 3};
  std::vector<uint8_t> buf(48);
  for (const Layout& l : layouts) {
    if (l.premultiplied) continue;
    SCOPED_TRACE(l.name);
    ASSERT_EQ(l.pack(48, buf.data(), b), 1);
    const bmp_rgba_object_t back = own(bmp_rgba_object_create());
    ASSERT_EQ(l.unpack(back, &d, 48, buf.data()), 1);
    EXPECT_EQ(pixels(back), p);
  }
  ASSERT_EQ(bmpconv_buffer_planes_rgba_from_bmp(48, buf.data(), b), 1);
  const bmp_rgba_object_t back = own(bmp_rgba_object_create());
  ASSERT_EQ(bmpconv_bmp_from_buffer_planes_rgba(back, &d, 48, buf.data()), 1);
  EXPECT_EQ(pixels(back), p);
}

TEST_F(Bmpconv, UnpremultiplyRoundsCapsAndClearsTransparent) {
  struct Case {
    uint8_t c, a;
    px expected;
  } cases[] = {
      {100, 128, {199, 199, 199, 128}},  // 100 * 255 / 128 = 199.2
      {64, 128, {128, 128, 128, 128}},   // 127.5 rounds up
      {200, 100, {255, 255, 255, 100}},  // more than the alpha allows: capped
      {50, 0, {0, 0, 0, 0}},
      {255, 255, {255, 255, 255, 255}},
  };
  const bmp_dim_t one{1, 1};
  for (const Case& c : cases) {
    const uint8_t buf[4] = {c.c, c.c, c.c, c.a};
    const bmp_rgba_object_t b = own(bmp_rgba_object_create());
    ASSERT_EQ(bmpconv_bmp_from_buffer_rgba_premultiplied(b, &one, 4, buf), 1);
    EXPECT_EQ(pixels(b)[0], c.expected) << int(c.c) << " at " << int(c.a);
  }
  // Every straight colour survives premultiplying and back when alpha is 255.
  std::vector<px> p;
  for (int v = 0; v < 256; ++v) p.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 255});
  const bmp_rgba_object_t b = rgba(16, 16, p);
  std::vector<uint8_t> buf(1024);
  ASSERT_EQ(bmpconv_buffer_argb_premultiplied_from_bmp(1024, buf.data(), b), 1);
  const bmp_dim_t d{16, 16};
  const bmp_rgba_object_t back = own(bmp_rgba_object_create());
  ASSERT_EQ(bmpconv_bmp_from_buffer_argb_premultiplied(back, &d, 1024, buf.data()), 1);
  EXPECT_EQ(pixels(back), p);
}

// The buffer's size is checked before the bitmap is re-initialised, so a
// short buffer leaves the bitmap as it was.
TEST_F(Bmpconv, RefusedUnpackLeavesTheBitmapAsItWas) {
  const bmp_rgba_object_t b = rgba_fill(2, 2, {9, 8, 7, 6});
  std::vector<uint8_t> buf(64, 1);
  const bmp_dim_t d{4, 4}, zero{0, 10}, wide{2049, 1};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.unpack(b, &d, 63, buf.data()), 0);
    EXPECT_EQ(l.unpack(b, &zero, 64, buf.data()), 0);
    EXPECT_EQ(l.unpack(b, &wide, 64, buf.data()), 0);
    EXPECT_EQ(l.unpack(b, nullptr, 64, buf.data()), 0);
    EXPECT_EQ(l.unpack(b, &d, 64, nullptr), 0);
    EXPECT_EQ(pixels(b), std::vector<px>(4, px{9, 8, 7, 6}));
  }
  EXPECT_EQ(bmpconv_bmp_from_buffer_planes_rgba(b, &d, 63, buf.data()), 0);
  EXPECT_EQ(bmpconv_bmp_from_buffer_rgba(own(bmp_a_object_create()), &d, 64, buf.data()), 0);
  EXPECT_EQ(pixels(b), std::vector<px>(4, px{9, 8, 7, 6}));
  callmem_test_fail_nth(1);
  EXPECT_EQ(bmpconv_bmp_from_buffer_rgba(b, &d, 64, buf.data()), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(b), 0);
}

TEST_F(Bmpconv, PngBytesIntoABitmap) {
  using namespace png_builder;
  const bytes png = image(3, 2, 8, 6, true, [](uint32_t x, uint32_t y, int c) { return (x * 50 + y * 9 + c) & 0xFF; });
  const bmp_rgba_object_t b = own(bmp_rgba_object_create());
  ASSERT_EQ(bmpconv_bmp_from_buffer_png(b, uint32_t(png.size()), png.data()), 1);
  EXPECT_EQ(dim_of(b).width, 3);
  EXPECT_EQ(pixels(b)[4], (px{59, 60, 61, 62}));
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(b, 0, png.data()), 0);
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(b, uint32_t(png.size()), nullptr), 0);
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(own(bmp_a_object_create()), uint32_t(png.size()), png.data()), 0);
  EXPECT_EQ(dim_of(b).width, 3);
  // Wider than 2048: refused by the decoder's limit.
  const bytes wide = file({{"IHDR", ihdr(2049, 1, 8, 0)}, {"IEND", {}}});
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(b, uint32_t(wide.size()), wide.data()), 0);
  const bytes not_png = {1, 2, 3};
  EXPECT_EQ(bmpconv_bmp_from_buffer_png(b, 3, not_png.data()), 0);
}
