/*
 * Checks the pictures, masks and slides that pops hand out, byte by byte where the format allows
 * it. The fixture brings a controller to the point where a command queued by the fake areas can be
 * popped, and the tests compare the popped record with the source objects. Those objects belong to
 * the test and are destroyed after the controller and the fake that use them. The last test makes
 * allocations fail one after another inside the slide pop and checks that it can be repeated.
 */
#include <string>
#include <vector>

#include "bmpconv/bmpconv.h"
#include "callmem/callmem.h"
#include "maketiff/maketiff.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "zprt_kit.h"

namespace {

// A record without data has a null pointer, which becomes an empty vector here.
std::vector<uint8_t> bytes_of(const upil_buffer& b) {
  return b.data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(b.data, b.data + b.length);
}
std::vector<uint8_t> stream_bytes(mstream_object_t s) {
  std::vector<uint8_t> out(static_cast<size_t>(mstream_get_size(s)));
  uint32_t count = 0;
  // Reading starts at the stream's position, so it goes back to 0 to take in what was written from
  // the beginning.
  mstream_set_position(s, 0);
  mstream_read_to_buffer(s, static_cast<uint32_t>(out.size()), out.data(), &count);
  return out;
}

// Every pixel as (r, g, b, a), the colour of clear pixels left out.
std::vector<uint32_t> visible_pixels(bmp_rgba_object_t p) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t *r, *g, *b, *a;
  std::vector<uint32_t> out;
  if (!bmp_rgba_get_data(p, &size, &n, &r, &g, &b, &a)) return out;
  // Clear pixels become 0, so two of them compare equal whatever colour they carry. The first
  // pixel of make_picture, (200, 0, 90, 255), packs to 0xC8005AFF.
  for (uint32_t i = 0; i < n; ++i) out.push_back(a[i] == 0 ? 0 : (r[i] << 24 | g[i] << 16 | b[i] << 8 | a[i]));
  return out;
}

// A 3 x 2 picture with four alpha levels, so that every channel order and
// the premultiplication show.
bmp_rgba_object_t make_picture(int32_t width = 3, int32_t height = 2) {
  const bmp_rgba_object_t p = bmp_rgba_object_create();
  const bmp_dim_t size{width, height};
  const bmp_color_t black{0, 0, 0};
  EXPECT_EQ(bmp_rgba_init(p, &size, 1, &black, 255), 1);
  bmp_dim_t got{};
  uint32_t n = 0;
  uint8_t *r, *g, *b, *a;
  EXPECT_EQ(bmp_rgba_get_data(p, &got, &n, &r, &g, &b, &a), 1);
  // The first four pixels are (200, 0, 90, 255), (199, 10, 91, 128), (198, 20, 92, 1) and (197,
  // 30, 93, 0). In larger pictures the casts wrap the colours round at 256. The caller destroys
  // the picture.
  for (uint32_t i = 0; i < n; ++i) {
    r[i] = static_cast<uint8_t>(200 - i);
    g[i] = static_cast<uint8_t>(10 * i);
    b[i] = static_cast<uint8_t>(90 + i);
    a[i] = static_cast<uint8_t>(i % 4 == 0 ? 255 : i % 4 == 1 ? 128 : i % 4 == 2 ? 1 : 0);
  }
  return p;
}

class Bitmaps : public zprt_kit_test {
 protected:
  int32_t h_ = 0;
  // Runs a first turn that sets the formats, enters a second one and closes the about box so that
  // the fake's commands are queued. The get-next call at the end is what permits the pop. The fake
  // and its pushes must be set up before this is called.
  void open_turn(int32_t bitmap_format, int32_t slide_format = 3003007) {
    h_ = start();
    first_turn(h_, 3002000, bitmap_format, slide_format);
    int32_t status = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h_, 10, &status), 1);
    ASSERT_EQ(about_close(h_), 200);
    int32_t pending = 0, kind = 0;
    ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
  }
  // Destroys the controller in the middle of its turn, where a regular stop would be refused.
  // Clearing h_ makes a second call harmless, so a test can end the controller itself and TearDown
  // can still call this after an early return.
  void end_controller() {
    if (h_ != 0 && ctxlib_context_acquire(h_)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h_));
      ctxlib_context_destroy(h_);
    }
    h_ = 0;
  }
  void TearDown() override {
    end_controller();
    zprt_kit_test::TearDown();
  }
};

TEST_F(Bitmaps, EveryFormatOfThePicture) {
  using pack_fn = int (*)(uint32_t, uint8_t*, bmp_rgba_object_t);
  // Ordered by format number from 3003003 on, so format - 3003003 is the index: 3003007 picks
  // entry 4, the premultiplied RGBA packer.
  const pack_fn raw[] = {bmpconv_buffer_rgba_from_bmp,
                         bmpconv_buffer_abgr_from_bmp,
                         bmpconv_buffer_argb_from_bmp,
                         bmpconv_buffer_bgra_from_bmp,
                         bmpconv_buffer_rgba_premultiplied_from_bmp,
                         bmpconv_buffer_abgr_premultiplied_from_bmp,
                         bmpconv_buffer_argb_premultiplied_from_bmp,
                         bmpconv_buffer_bgra_premultiplied_from_bmp};
  for (int32_t format = 3003001; format <= 3003010; ++format) {
    SCOPED_TRACE(format);
    // Created outside the inner block, so that the controller and the fake are gone before the
    // picture is destroyed.
    const bmp_rgba_object_t picture = make_picture();
    {
      zprt_kit_fake fake;
      zprt_kit_fake::pushes = {{2201003, 0}};
      zprt_kit_fake::images = {picture};
      open_turn(format);
      image_record r{};
      int32_t status = 0, pool = 0;
      ASSERT_EQ(zprt_ui_about_command_update_image_pop(h_, &r, &status, &pool), 1) << status;
      pools_.push_back(pool);
      EXPECT_EQ(r.kind, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE);
      EXPECT_EQ(r.image.width, 3);
      EXPECT_EQ(r.image.height, 2);
      const std::vector<uint8_t> got = bytes_of(r.image.data);
      // The file's bytes depend on the encoder, so the decoded pixels are compared instead.
      if (format == 3003002) {  // a PNG file that decodes to the same picture
        const bmp_rgba_object_t back = bmp_rgba_object_create();
        ASSERT_EQ(bmpconv_bmp_from_buffer_png(back, static_cast<uint32_t>(got.size()), got.data()), 1);
        EXPECT_EQ(visible_pixels(back), visible_pixels(picture));
        bmp_rgba_object_destroy(back);
      } else if (format == 3003001) {  // a TIFF file of the picture on the checkerboard
        // TIFF output has no alpha here, so the expected file is built by laying the picture over
        // the same checkerboard and encoding the result. A change to the board's cell size or
        // colours has to be made here as well.
        const bmp_rgb_object_t flat = bmp_rgb_object_create();
        const bmp_dim_t size{3, 2};
        const bmp_color_t white{255, 255, 255}, black{0, 0, 0};
        const bmp_pattern_t board{2, white, black, 10, 10, 0, 0};
        const bmp_pos_t origin{0, 0};
        ASSERT_EQ(bmp_rgb_init(flat, &size, 1, &black), 1);
        ASSERT_EQ(bmp_rgb_fill_pattern(flat, &board), 1);
        ASSERT_EQ(bmp_rgb_insert_rgba(flat, picture, &origin, 1), 1);
        const mstream_object_t tiff = mstream_object_create();
        ASSERT_EQ(maketiff_mstream_from_bmp_rgb(tiff, flat), 1);
        EXPECT_EQ(got, stream_bytes(tiff));
        mstream_object_destroy(tiff);
        bmp_rgb_object_destroy(flat);
      } else {
        // 3 x 2 pixels of four bytes make 24.
        std::vector<uint8_t> expected(24);
        ASSERT_EQ(raw[format - 3003003](24, expected.data(), picture), 1);
        EXPECT_EQ(got, expected);
      }
      end_controller();
    }
    bmp_rgba_object_destroy(picture);
  }
}

// Straight and premultiplied bytes of one pixel, by hand: (200, 10, 91, 128).
TEST_F(Bitmaps, RawOrdersByHand) {
  // These bytes are written out, so they also catch a mistake in the packers, which the test above
  // uses for its own expectations. In the premultiplied case 199 * 128 / 255 is 99.9 and gives
  // 100, 10 gives 5, and 91 gives 45.7 and so 46.
  struct {
    int32_t format;
    std::vector<uint8_t> second_pixel;
  } const cases[] = {
      {3003003, {199, 10, 91, 128}}, {3003004, {128, 91, 10, 199}}, {3003005, {128, 199, 10, 91}},
      {3003006, {91, 10, 199, 128}}, {3003007, {100, 5, 46, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const bmp_rgba_object_t picture = make_picture();
    {
      zprt_kit_fake fake;
      zprt_kit_fake::pushes = {{2201003, 0}};
      zprt_kit_fake::images = {picture};
      open_turn(c.format);
      image_record r{};
      int32_t status = 0, pool = 0;
      ASSERT_EQ(zprt_ui_about_command_update_image_pop(h_, &r, &status, &pool), 1) << status;
      pools_.push_back(pool);
      const std::vector<uint8_t> got = bytes_of(r.image.data);
      ASSERT_EQ(got.size(), 24u);
      // Bytes 4 to 7 are the second pixel, whose alpha of 128 makes straight and premultiplied
      // values differ.
      EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.begin() + 8), c.second_pixel);
      end_controller();
    }
    bmp_rgba_object_destroy(picture);
  }
}

// The slide's objects, owned by the test.
struct slide_parts {
  bmp_rgba_object_t picture = 0, piece_image = 0, full_image = 0;
  bmp_m_object_t small_mask = 0, full_mask = 0;
  xrepresentation_object_t lead = 0, vignette = 0;
  std::vector<xbutton_object_t> buttons;
  // Buttons hold these texts by handle, so the strings are kept here and destroyed after the
  // buttons.
  std::vector<ustring_object_t> strings;
  manizap_zivaron_address_object_t address = 0;

  // A lead of three rollovers: a 3 x 2 piece with its picture, a mask-only
  // piece, and a piece as large as the slide; the vignette has none.
  slide_parts() {
    picture = make_picture(640, 480);
    piece_image = make_picture(3, 2);
    full_image = make_picture(640, 480);
    small_mask = bmp_m_object_create();
    full_mask = bmp_m_object_create();
    const bmp_dim_t small{3, 2}, full{640, 480};
    // The small mask is set throughout and the full one is clear, which is why the slide test
    // expects six hits in the small mask's single byte.
    EXPECT_EQ(bmp_m_init(small_mask, &small, 1, 1), 1);
    EXPECT_EQ(bmp_m_init(full_mask, &full, 1, 0), 1);
    lead = xrepresentation_object_create();
    vignette = xrepresentation_object_create();
    const xrepresentation_raw_data_t raw{640, 480, picture, 1, 2, 600, 400, 320, 240};
    EXPECT_EQ(xrepresentation_set_raw_data(lead, &raw), 1);
    EXPECT_EQ(xrepresentation_set_raw_data(vignette, &raw), 1);
    EXPECT_EQ(xrepresentation_set_rollover_extent(lead, 3), 1);
    // One piece for each kind of selection. The second has 0 for its image, and the first two
    // share small_mask, so the masks are destroyed once by this struct and not per piece.
    const xrepresentation_piece_data_t pieces[] = {
        {xrepresentation_piece_selected, 10, 20, 3, 2, small_mask, piece_image},
        {xrepresentation_piece_always, 30, 40, 3, 2, small_mask, 0},
        {xrepresentation_piece_not_selected, 0, 0, 640, 480, full_mask, full_image},
    };
    // Each rollover is given room for one piece before that piece is stored.
    for (int32_t i = 0; i < 3; ++i) {
      const xrepresentation_rollover_data_t area{i, i, 100, 100};
      EXPECT_EQ(xrepresentation_set_rollover_data(lead, &area), 1);
      EXPECT_EQ(xrepresentation_set_piece_extent(lead, i, 1), 1);
      EXPECT_EQ(xrepresentation_set_piece_data(lead, i, &pieces[i]), 1);
    }
  }
  ustring_object_t text(const char* t) {
    const ustring_object_t s = ustring_object_create();
    ustring_from_string(s, t, 0);
    strings.push_back(s);
    return s;
  }
  void add_button(xbutton_data_t data) {
    const xbutton_object_t b = xbutton_object_create();
    EXPECT_EQ(xbutton_set_data(b, &data), 1);
    buttons.push_back(b);
  }
  // Users go before what they refer to: buttons before their texts, and both representations
  // before the masks and pictures they share.
  ~slide_parts() {
    for (xbutton_object_t b : buttons) xbutton_object_destroy(b);
    for (ustring_object_t s : strings) ustring_object_destroy(s);
    xrepresentation_object_destroy(lead);
    xrepresentation_object_destroy(vignette);
    bmp_m_object_destroy(small_mask);
    bmp_m_object_destroy(full_mask);
    bmp_rgba_object_destroy(picture);
    bmp_rgba_object_destroy(piece_image);
    bmp_rgba_object_destroy(full_image);
  }
};

TEST_F(Bitmaps, ASlideWithItsRolloversPiecesMasksAndButtons) {
  slide_parts parts;
  parts.add_button({xbutton_kind_slide, parts.text("next.xml"), xbutton_nature_static, 0, 0, 0, 0, 0,
                    xbutton_uri_none});
  parts.add_button({xbutton_kind_uri, 0, xbutton_nature_none, 0, 0, 0, 0, parts.text("mailto:a@b.c"),
                    xbutton_uri_mailto});
  {
    zprt_kit_fake fake({manzprt_area_about, manzprt_area_zsites});
    // The argument 3 is the site's number and comes back as site_id in the popped record.
    zprt_kit_fake::pushes = {{2201024, 3}};
    zprt_kit_fake::lead = parts.lead;
    zprt_kit_fake::vignette = parts.vignette;
    zprt_kit_fake::buttons = parts.buttons;  // two buttons for three rollovers
    open_turn(3003007, 3003003);
    // Starting at -1 shows that a refused pop really sets the pool to 0.
    slide_record r{};
    int32_t status = 0, pool = -1;
    EXPECT_EQ(zprt_ui_zsites_command_site_update_slide_pop(h_, &r, &status, &pool), 0);
    // Two buttons do not match the lead's three rollovers, so the pop is refused. The command
    // stays pending, and the same pop succeeds below once the third button is there, without
    // another get-next call.
    EXPECT_EQ(status, 404207106);
    EXPECT_EQ(pool, 0);

    parts.add_button({xbutton_kind_uri, 0, xbutton_nature_none, 0, 0, 0, 0, parts.text("https://x.y/"),
                      xbutton_uri_https});
    zprt_kit_fake::buttons = parts.buttons;
    ASSERT_EQ(zprt_ui_zsites_command_site_update_slide_pop(h_, &r, &status, &pool), 1) << status;
    pools_.push_back(pool);
    EXPECT_EQ(r.site_id, 3);
    EXPECT_EQ(r.lead.width, 640);
    EXPECT_EQ(r.lead.visible_width, 600);
    EXPECT_EQ(r.lead.centre_y, 240);
    // Four bytes a pixel, so 1228800 bytes in all.
    EXPECT_EQ(r.lead.image.data.length, 640u * 480u * 4u);
    EXPECT_EQ(r.vignette.rollover_count, 0);
    EXPECT_EQ(r.vignette.rollovers, nullptr);
    ASSERT_EQ(r.lead.rollover_count, 3);
    const piece_record& small = r.lead.rollovers[0].pieces[0];
    EXPECT_EQ(small.kind, 2002);
    EXPECT_EQ(small.mask.bits.length, 1u);  // 3 x 2 bits in one byte
    // The mask 0xFC keeps the six pixel bits and leaves the two padding bits at the low end
    // unchecked.
    EXPECT_EQ(small.mask.bits.data[0] & 0xFC, 0xFC);  // six hits, most significant bit first
    EXPECT_EQ(small.image.data.length, 24u);
    const piece_record& mask_only = r.lead.rollovers[1].pieces[0];
    EXPECT_EQ(mask_only.kind, 2003);
    // A piece without a picture yields a null pointer and zero width, not an empty allocation.
    EXPECT_EQ(mask_only.image.data.data, nullptr);
    EXPECT_EQ(mask_only.image.width, 0);
    const piece_record& full = r.lead.rollovers[2].pieces[0];
    EXPECT_EQ(full.kind, 2001);
    // 640 bits take 80 bytes a row, and 480 rows make 38400.
    EXPECT_EQ(full.mask.bits.length, 38400u);
    ASSERT_EQ(r.button_count, 3);
    EXPECT_EQ(r.buttons[0].button_kind, 3001);
    // A slide button's target text is not handed out: its text is empty and its scheme is 4000,
    // although the button was given next.xml.
    EXPECT_EQ(r.buttons[0].text.length, 0u);
    EXPECT_EQ(r.buttons[0].way_out_scheme, 4000);
    EXPECT_EQ(r.buttons[1].button_kind, 3003);
    EXPECT_EQ(r.buttons[1].way_out_scheme, 4003);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.buttons[1].text.data), r.buttons[1].text.length),
              "mailto:a@b.c");
    EXPECT_EQ(r.buttons[2].way_out_scheme, 4002);
    end_controller();
  }
}

// However the heap fails inside the slide pop, no pool stays and the slide
// stays pending: pictures encoded one by one, and packed with the pieces'
// blocks allocated together.
TEST_F(Bitmaps, AFailingSlidePopLeavesNothing) {
  slide_parts parts;
  for (int i = 0; i < 3; ++i) {
    parts.add_button({xbutton_kind_uri, 0, xbutton_nature_none, 0, 0, 0, 0, parts.text("http://x.y/"),
                      xbutton_uri_http});
  }
  struct Case {
    int32_t format;
    // A lower bound on the failed rounds, so that the test cannot pass because the injected
    // failures never reached the pop.
    int least_failures;
  } cases[] = {{3003002, 11}, {3003007, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    zprt_kit_fake fake({manzprt_area_about, manzprt_area_zsites});
    zprt_kit_fake::pushes = {{2201024, 3}};
    zprt_kit_fake::lead = parts.lead;
    zprt_kit_fake::vignette = parts.vignette;
    zprt_kit_fake::buttons = parts.buttons;
    open_turn(c.format, c.format);
    int failures = 0;
    // Each round lets one more allocation succeed than the round before. The loop ends when n lies
    // beyond the last allocation the pop makes and the pop goes through; 400 merely bounds it.
    for (uint32_t n = 1; n < 400; ++n) {
      slide_record r{};
      int32_t status = 0, pool = -1;
      callmem_test_fail_nth(n);
      const int ok = zprt_ui_zsites_command_site_update_slide_pop(h_, &r, &status, &pool);
      // Switched off at once, so that a failure still armed cannot hit the checks that follow.
      callmem_test_fail_nth(0);
      if (ok) {
        EXPECT_EQ(zprt_library_free_allocated_arguments(pool), 1);
        break;
      }
      ++failures;
      EXPECT_EQ(pool, 0);
      int32_t bytes = 0, pools = 0;
      ASSERT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
      EXPECT_EQ(pools, 0) << n;
      int32_t pending = 0, kind = 0;
      // Shows that the failed pop did not consume the command.
      ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
      EXPECT_EQ(kind, ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE) << n;
    }
    EXPECT_GE(failures, c.least_failures);
    // Ends the controller while this round's fake still exists, so the next format starts with a
    // new one.
    end_controller();
  }
}

}  // namespace
