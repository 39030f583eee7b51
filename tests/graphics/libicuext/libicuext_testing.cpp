/*
 * Turns bitmaps from the text engine into pictures, measures where their ink lies, and compares
 * them with stored PNG images. A test builds fonts and styled strings through the fixture, which
 * records each handle it creates; a layout then draws into a new bitmap and is read back as a
 * picture. Set-up brings the units up before any handle exists, and tear-down destroys the handles
 * before it lets the units go and counts leaked blocks.
 */
#include "libicuext_testing.h"

#include <png.h>

#include <cstdio>

// A negative x1 or y1 means the picture's right or bottom edge. Other bounds are not clamped, so
// the caller must keep the rectangle inside the picture.
picture::box picture::ink(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  if (x1 < 0) x1 = w;
  if (y1 < 0) y1 = h;
  // Starts inside out, so the first inked pixel sets all four sides. Over a whole 10 x 10 picture
  // it starts as {10, 10, 0, 0}, and a single inked pixel at (3, 4) makes it {3, 4, 4, 5}.
  box b{x1, y1, x0, y0};
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      if (at(x, y).a == 0) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x + 1);
      b.y1 = std::max(b.y1, y + 1);
    }
  }
  // Without ink the box is still inside out; callers get zeros instead of those leftover bounds.
  if (b.empty()) return box{};
  return b;
}

namespace {
// Merges neighbouring true entries into half-open runs: {0, 1, 1, 0, 1} gives [1, 3) and [4, 5).
std::vector<std::pair<int32_t, int32_t>> bands(const std::vector<bool>& inked) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < static_cast<int32_t>(inked.size()); ++i) {
    if (!inked[i]) continue;
    if (!out.empty() && out.back().second == i) {
      out.back().second = i + 1;
    } else {
      out.emplace_back(i, i + 1);
    }
  }
  return out;
}
}  // namespace

std::vector<std::pair<int32_t, int32_t>> picture::ink_row_bands() const {
  std::vector<bool> inked(h, false);
  for (int32_t y = 0; y < h; ++y) {
    // The scan must stop at the first inked pixel, because each step overwrites the flag and a
    // later clear pixel would reset it.
    for (int32_t x = 0; x < w && !inked[y]; ++x) inked[y] = at(x, y).a != 0;
  }
  return bands(inked);
}

std::vector<std::pair<int32_t, int32_t>> picture::ink_column_bands() const {
  std::vector<bool> inked(w, false);
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h && !inked[x]; ++y) inked[x] = at(x, y).a != 0;
  }
  return bands(inked);
}

picture picture::turned(bool clockwise) const {
  picture t;
  t.w = h;
  t.h = w;
  t.px.resize(px.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Clockwise: (x, y) goes to (h - 1 - y, x).
      const int32_t tx = clockwise ? h - 1 - y : y;
      // Counter-clockwise, (x, y) goes to (y, w - 1 - x): in a picture 3 wide and 2 high, (0, 0)
      // lands at (0, 2), the bottom left of the 2 x 3 result.
      const int32_t ty = clockwise ? x : w - 1 - x;
      t.px[static_cast<size_t>(ty) * t.w + tx] = at(x, y);
    }
  }
  return t;
}

bool testing_write_png(const std::string& path, const picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.w);
  image.height = static_cast<png_uint_32>(p.h);
  image.format = PNG_FORMAT_RGBA;
  // The row stride of 0 tells libpng that the rows are packed without padding, as px holds them.
  return png_image_write_to_file(&image, path.c_str(), 0, p.px.data(), 0, nullptr) != 0;
}

bool testing_read_png(const std::string& path, picture* p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Set between the two libpng calls: the header has been read by now, and the final read converts
  // whatever the file holds to this format, four bytes for each rgba_px.
  image.format = PNG_FORMAT_RGBA;
  p->w = static_cast<int32_t>(image.width);
  p->h = static_cast<int32_t>(image.height);
  // From here on *p is already overwritten, so after a failed final read it has the image's size
  // but no dependable pixels.
  p->px.assign(static_cast<size_t>(p->w) * p->h, rgba_px{});
  if (png_image_finish_read(&image, nullptr, p->px.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  return true;
}

void TextFixture::SetUp() {
  units_ = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{LIBICUEXT_TEST_UNITS});
  ASSERT_TRUE(units_->ok());
  srvrootpaths_paths_t paths{};
  paths.path[0] = LIBICUEXT_RESOURCE_DIR;
  ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  heap_ = testkit_heap_bytes();
}

void TextFixture::TearDown() {
  callmem_test_fail_nth(0);
  // The handles go while the units that serve them are still up, and styled strings go before the
  // fonts, texts and lists they were built from.
  for (rootclass_object_t h : strings_) libicuext_string_object_destroy(h);
  for (rootclass_object_t h : fonts_) libicuext_logicalfont_object_destroy(h);
  for (rootclass_object_t h : ustrings_) ustring_object_destroy(h);
  for (rootclass_object_t h : lists_) blist_object_destroy(h);
  for (rootclass_object_t h : bitmaps_) bmp_rgba_object_destroy(h);
  srvrootpaths_clear();
  // The font table cache keeps the tables that layouts read until its unit
  // lands, so leaks are counted at landing.
  units_.reset();
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
}

libicuext_logicalfont_props_t TextFixture::props(float height) {
  libicuext_logicalfont_props_t p{};
  p.height = height;
  p.scale_x = 4.0f / 3.0f;
  p.scale_y = 4.0f / 3.0f;
  p.resolution = 96;
  p.opacity = 100;
  return p;
}

libicuext_logicalfont_object_t TextFixture::font(int32_t script, int32_t physical_font,
                                                 const libicuext_logicalfont_props_t& properties) {
  const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
  EXPECT_NE(f, 0u);
  // Recorded before initialising, so that tear-down also destroys a font whose initialisation
  // failed; the other builders do the same.
  fonts_.push_back(f);
  EXPECT_EQ(libicuext_logicalfont_init(f, script, physical_font, &properties), 1);
  return f;
}

ustring_object_t TextFixture::text(const std::u32string& characters) {
  const ustring_object_t s = ustring_object_create();
  EXPECT_NE(s, 0u);
  ustrings_.push_back(s);
  if (!characters.empty()) {
    std::vector<uint32_t> items(characters.begin(), characters.end());
    EXPECT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1);
  }
  return s;
}

blist_object_t TextFixture::list(std::initializer_list<uint32_t> items) {
  // The parentheses build a vector, which selects the other overload; passing the braced list on
  // would call this one again.
  return list(std::vector<uint32_t>(items));
}

blist_object_t TextFixture::list(const std::vector<uint32_t>& items) {
  const blist_object_t l = blist_object_create();
  EXPECT_NE(l, 0u);
  lists_.push_back(l);
  for (uint32_t item : items) EXPECT_GE(blist_add(l, item), 0);
  return l;
}

libicuext_string_object_t TextFixture::styled(const std::u32string& characters, const std::vector<uint32_t>& fonts,
                                              int32_t join, int32_t align, int32_t line_spacing,
                                              int32_t vertical_style) {
  const libicuext_string_object_t s = libicuext_string_object_create();
  EXPECT_NE(s, 0u);
  strings_.push_back(s);
  // The text and the font list are fixture handles too, so they last until tear-down.
  EXPECT_EQ(libicuext_string_init(s, text(characters), list(fonts), join, align, line_spacing, vertical_style), 1);
  return s;
}

bmp_rgba_object_t TextFixture::bitmap(int32_t w, int32_t h, rgba_px fill) {
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  EXPECT_NE(b, 0u);
  bitmaps_.push_back(b);
  const bmp_dim_t size{w, h};
  const bmp_color_t colour{fill.r, fill.g, fill.b};
  EXPECT_EQ(bmp_rgba_init(b, &size, 1, &colour, fill.a), 1);
  return b;
}

picture TextFixture::read(bmp_rgba_object_t bitmap) {
  picture p;
  bmp_dim_t size{};
  uint32_t count = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  // On failure the picture stays 0 x 0 with no pixels.
  if (bmp_rgba_get_data(bitmap, &size, &count, &r, &g, &b, &a) == 0) return p;
  p.w = size.width;
  p.h = size.height;
  p.px.resize(count);
  for (uint32_t i = 0; i < count; ++i) p.px[i] = {r[i], g[i], b[i], a[i]};
  return p;
}

picture TextFixture::layout(int32_t w, int32_t h, const std::vector<uint32_t>& strings, int32_t orientation,
                            int* result) {
  // The fill has a non-zero alpha, so any pixel the layout leaves untouched counts as ink in the
  // result.
  const bmp_rgba_object_t b = bitmap(w, h, {9, 9, 9, 9});
  const int r = libicuext_block_layout_rgba(b, list(strings), orientation);
  if (result != nullptr) {
    *result = r;
  } else {
    // Success is demanded only when the caller did not ask for the result; a test that expects a
    // failure passes a pointer.
    EXPECT_EQ(r, 1);
  }
  return read(b);
}

void TextFixture::dump(const picture& p, const std::string& name) {
  const char* folder = std::getenv("ZPRT_LIBICUEXT_DUMP");
  if (folder == nullptr || folder[0] == 0) return;
  // On white and three times larger, to be looked at.
  constexpr int32_t k = 3;
  picture view;
  view.w = p.w * k;
  view.h = p.h * k;
  view.px.resize(static_cast<size_t>(view.w) * view.h);
  for (int32_t y = 0; y < view.h; ++y) {
    for (int32_t x = 0; x < view.w; ++x) {
      const rgba_px& s = p.at(x / k, y / k);
      // Blends over white in integers, rounding down: black at alpha 128 gives 255 * 127 / 255 =
      // 127, and alpha 0 gives plain white.
      const auto over = [&](uint8_t c) { return static_cast<uint8_t>((c * s.a + 255 * (255 - s.a)) / 255); };
      view.px[static_cast<size_t>(y) * view.w + x] = {over(s.r), over(s.g), over(s.b), 255};
    }
  }
  testing_write_png(std::string(folder) + "/" + name + ".png", view);
}

void TextFixture::expect_golden(const picture& p, const std::string& name) {
  // Comes before the comparison, so the picture can be looked at even when the golden is missing
  // or differs.
  dump(p, name);
  const std::string path = std::string(LIBICUEXT_DATA_DIR) + "/" + name + ".png";
  const char* rewrite = std::getenv("ZPRT_LIBICUEXT_REWRITE_GOLDENS");
  if (rewrite != nullptr && rewrite[0] == '1') {
    EXPECT_TRUE(testing_write_png(path, p)) << path;
    return;
  }
  picture golden;
  ASSERT_TRUE(testing_read_png(path, &golden)) << "missing golden " << path;
  // Equal sizes are required first, as the loop below indexes both pixel arrays with one counter.
  ASSERT_EQ(golden.w, p.w) << name;
  ASSERT_EQ(golden.h, p.h) << name;
  size_t differing = 0;
  for (size_t i = 0; i < p.px.size(); ++i) differing += golden.px[i] == p.px[i] ? 0 : 1;
  EXPECT_EQ(differing, 0u) << name << ": pixels differ from the golden";
}
