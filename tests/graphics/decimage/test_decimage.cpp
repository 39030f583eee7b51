// The decoder choice: the order by extension, the hand-over on "not my
// format" codes, and the codes of the failures that stop the search.
#include "../codecfixture/codec_testing.h"
#include "../decpng/png_builder.h"
#include "decimage_units.h"

namespace {

class Decimage : public CodecFixture {
 protected:
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{DECIMAGE_TEST_UNITS});
  }
  ustring_object_t text(const char* s) {
    const ustring_object_t u = ustring_object_create();
    strings_.push_back(u);
    EXPECT_EQ(ustring_from_string(u, s, 0), 1);
    return u;
  }
  struct result {
    int ok;
    int32_t format, code;
  };
  result decode(const std::vector<uint8_t>& file, ustring_object_t extension, bmp_dim_t max = {1024, 1024}) {
    result r{0, -1, -1};
    const bmp_rgba_object_t t = own(bmp_rgba_object_create());
    r.ok = decimage_decode_image_from_stream(t, stream_of(file), extension, &max, &r.format, &r.code);
    return r;
  }
  void TearDown() override {
    for (ustring_object_t u : strings_) ustring_object_destroy(u);
    CodecFixture::TearDown();
  }

 private:
  std::vector<ustring_object_t> strings_;
};

std::vector<uint8_t> fixture(const std::string& path) { return read_file(std::string(IMAGE_DATA) + "/" + path); }

}  // namespace

TEST_F(Decimage, EachFormatUnderAnyExtension) {
  struct Case {
    const char* file;
    int32_t format;
  } files[] = {{"decpng/data/c6_d8.png", 203}, {"decjpg/data/blocks_q100.jpg", 201}, {"decgif/data/basic.gif", 202}};
  const char* extensions[] = {nullptr, ".png", ".PNG", ".jpg", ".JpEg", ".gif", ".GIF", ".bmp", ""};
  for (const Case& f : files) {
    for (const char* e : extensions) {
      SCOPED_TRACE(testing::Message() << f.file << " as " << (e ? e : "(none)"));
      const result r = decode(fixture(f.file), e ? text(e) : 0);
      EXPECT_EQ(r.ok, 1);
      EXPECT_EQ(r.format, f.format);
      EXPECT_EQ(r.code, 0);
    }
  }
}

TEST_F(Decimage, StoppingFailures) {
  using namespace png_builder;
  const std::vector<uint8_t> jpg = fixture("decjpg/data/blocks_q100.jpg");  // 16 x 16
  const std::vector<uint8_t> png = fixture("decpng/data/c6_d8.png");        // 11 x 7
  const std::vector<uint8_t> gif = fixture("decgif/data/basic.gif");        // 9 x 6
  // Too large for the limit: the search stops with 103 whatever the order.
  EXPECT_EQ(decode(jpg, text(".png"), {8, 8}).code, 103);
  EXPECT_EQ(decode(png, 0, {8, 8}).code, 103);
  EXPECT_EQ(decode(gif, text(".gif"), {8, 8}).code, 103);
  // Data no decoder recognises.
  const result none = decode({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, 0);
  EXPECT_EQ(none.ok, 0);
  EXPECT_EQ(none.format, 200);
  EXPECT_EQ(none.code, 104);
  // A PNG whose image data are broken is still taken for a non-PNG: 4007.
  bytes broken = file({{"IHDR", ihdr(2, 2, 8, 0)}, {"IDAT", {1, 2, 3}}, {"IEND", {}}});
  EXPECT_EQ(decode(broken, text(".png")).code, 104);
  // A GIF whose only code size is refused stops the search with 106.
  std::vector<uint8_t> bad_gif = gif;
  bad_gif[13 + 12 + 10] = 12;  // header, 4-colour table, descriptor: the code size
  EXPECT_EQ(decode(bad_gif, text(".gif")).code, 106);
}

// Each decoder's "not my format" codes at the ends of its ranges hand the data
// on, whichever decoder the extension puts first: no decoder takes them.
TEST_F(Decimage, EveryDecodersRefusalHandsOn) {
  using namespace png_builder;
  std::vector<uint8_t> gif = fixture("decgif/data/basic.gif");
  std::vector<uint8_t> flat_gif = gif;  // a screen no pixel wide: 2003
  flat_gif[6] = flat_gif[7] = 0;
  std::vector<uint8_t> cut_gif(gif.begin(), gif.begin() + 13 + 12 + 5);  // ends in the descriptor: 4000
  bytes bad_crc = file({{"IHDR", ihdr(2, 2, 8, 0)}, {"IDAT", {1, 2, 3}}, {"IEND", {}}});
  bad_crc[8 + 25 + 8] ^= 1;  // the data's first byte no longer matches its check: 4000
  const struct {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"two bytes", {'G', 'I'}},  // too short for any signature: 2000, 2002
      {"a screen no pixel wide", flat_gif},
      {"a GIF cut in its descriptor", cut_gif},
      {"a PNG with a broken check", bad_crc},
  };
  for (const auto& c : cases) {
    for (const char* e : {".gif", ".png", ".jpg"}) {
      SCOPED_TRACE(testing::Message() << c.what << " as " << e);
      const result r = decode(c.data, text(e));
      EXPECT_EQ(r.ok, 0);
      EXPECT_EQ(r.code, 104);
      EXPECT_EQ(r.format, 200);
    }
  }
}

TEST_F(Decimage, BadArgumentsAndFailures) {
  const std::vector<uint8_t> png = fixture("decpng/data/c0_d8.png");
  const mstream_object_t s = stream_of(png);
  const mstream_object_t empty = stream_of({});
  const bmp_rgba_object_t t = own(bmp_rgba_object_create());
  const bmp_dim_t max{64, 64};
  int32_t format = -1, code = -1;
  EXPECT_EQ(decimage_decode_image_from_stream(t, s, 0, &max, &format, nullptr), 0);
  struct Case {
    bmp_rgba_object_t target;
    mstream_object_t stream;
    const bmp_dim_t* max;
    int32_t* format;
  } cases[] = {{0, s, &max, &format}, {t, 0, &max, &format}, {t, s, nullptr, &format},
               {t, s, &max, nullptr}, {t, empty, &max, &format}, {s, s, &max, &format}};
  for (const Case& c : cases) {
    code = -1;
    format = -1;
    EXPECT_EQ(decimage_decode_image_from_stream(c.target, c.stream, 0, c.max, c.format, &code), 0);
    EXPECT_EQ(code, 101);
    if (c.format != nullptr) {
      EXPECT_EQ(format, 200);
    }
  }
  // A limit the decoders refuse is "any other failure".
  const bmp_dim_t zero{0, 0};
  format = -1;
  EXPECT_EQ(decimage_decode_image_from_stream(t, s, 0, &zero, &format, &code), 0);
  EXPECT_EQ(code, 106);
  EXPECT_EQ(format, 200);
  // With or without an extension, every failed allocation stops the search.
  for (const ustring_object_t ext : {text(".png"), ustring_object_t{0}}) {
    sweep_allocation_failures(
        [&] {
          decimage_decode_image_from_stream(t, s, ext, &max, &format, &code);
          return code;
        },
        [&](int32_t c) {
          EXPECT_TRUE(c == 105 || c == 106) << c;
          EXPECT_EQ(format, 200);
        });
  }
  EXPECT_EQ(decimage_decode_image_from_stream(t, s, 0, &max, &format, &code), 1);
  EXPECT_EQ(format, 203);
}
