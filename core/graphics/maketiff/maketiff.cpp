/*
 * Writes pixel planes as a TIFF with a fixed 164-byte head followed by interleaved RGB rows. Each
 * entry point reduces its bitmap to three planes, grey sources passing one plane three times and
 * colour-and-alpha ones going through a flattened copy, and calls the shared writer. The writer
 * fills a head from the tag template, sizes the stream for the whole file, then appends the rows
 * one by one. The offsets are constants tied to the number of tags, so these must change together.
 */
#include "maketiff/maketiff.h"

#include "callmem/callmem.h"
#include "makeflat/makeflat.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(maketiff)

namespace {

// "II", 42, first IFD at offset 8.
constexpr uint8_t internal_maketiff_header_table[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
// Three 16-bit 8s, at offset 158.
constexpr uint8_t internal_maketiff_bits_per_sample_table[6] = {8, 0, 8, 0, 8, 0};

// One directory entry in memory. It is written field by field, so neither padding nor the host's
// byte order reaches the file.
struct internal_tag {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG
  uint32_t count;
  // The value itself, or its file offset when it needs more than four bytes.
  uint32_t value;
};

// TIFF wants entries in ascending tag order, so a new one goes in its numeric place in the
// template, and this count and both offsets below grow with it.
constexpr uint32_t internal_entry_count = 12;
// Header 8, entry count 2, 12 entries of 12 bytes and the next-directory offset 4 make 158; the
// six bytes of sample sizes then end at 164.
constexpr uint32_t internal_bits_offset = 158;
constexpr uint32_t internal_pixels_offset = 164;

// The IFD entries in file order; the zero values of ImageWidth, ImageLength,
// BitsPerSample, StripOffsets, RowsPerStrip and StripByteCounts are filled in.
constexpr internal_tag internal_maketiff_tags_template_table[internal_entry_count] = {
    {254, 4, 1, 0}, {256, 3, 1, 0}, {257, 3, 1, 0}, {258, 3, 3, 0}, {259, 3, 1, 1}, {262, 3, 1, 2},
    {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 4, 1, 0}, {279, 4, 1, 0}, {284, 3, 1, 1}, {296, 3, 1, 2}};

// Keeps the low 16 bits only, which internal_le32 relies on for its lower half.
void internal_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void internal_le32(uint8_t* p, uint32_t v) {
  internal_le16(p, v);
  internal_le16(p + 2, v >> 16);
}

}  // namespace

int internal_maketiff_do_mstream_from_rgb_planes(mstream_object_t stream, const bmp_dim_t* size, uint32_t n,
                                                 const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  if (!mstream_object_is(stream) || size == nullptr || red == nullptr || green == nullptr || blue == nullptr) {
    return 0;
  }
  if (size->width < 1 || size->height < 1 ||
      static_cast<uint64_t>(size->width) * static_cast<uint64_t>(size->height) != n) {
    return 0;
  }
  // Summed in 64 bits so that the limit is tested before anything can wrap; 2 x 2 pixels give 164
  // + 12 = 176. Passing it also keeps the 32-bit products 3 * n and 3 * width below in range.
  const uint64_t total = internal_pixels_offset + 3ull * n;
  if (total > mstream_max_size) return 0;
  const uint32_t width = static_cast<uint32_t>(size->width);
  const uint32_t height = static_cast<uint32_t>(size->height);

  uint8_t head[internal_pixels_offset];
  platform_memcpy(head, internal_maketiff_header_table, 8);
  internal_le16(head + 8, internal_entry_count);
  for (uint32_t i = 0; i < internal_entry_count; ++i) {
    internal_tag t = internal_maketiff_tags_template_table[i];
    switch (t.tag) {
      case 256:
        t.value = width;
        break;
      case 257:
      // The single strip holds every row, so the rows per strip equal the image height.
      case 278:
        t.value = height;
        break;
      case 258:
        // Three 16-bit values take six bytes and do not fit the four-byte field, so the entry
        // points to them.
        t.value = internal_bits_offset;
        break;
      case 273:
        t.value = internal_pixels_offset;
        break;
      case 279:
        t.value = 3 * n;
        break;
      default:
        break;
    }
    // Entries start after the header and the two-byte count; the last begins at 10 + 132 = 142 and
    // ends at 154.
    uint8_t* e = head + 10 + 12 * i;
    internal_le16(e, t.tag);
    internal_le16(e + 2, t.type);
    internal_le32(e + 4, t.count);
    // A SHORT value sits in the first two bytes of the field.
    internal_le32(e + 8, t.value);
  }
  // A next-directory offset of 0 marks this directory as the last.
  internal_le32(head + 154, 0);
  platform_memcpy(head + internal_bits_offset, internal_maketiff_bits_per_sample_table, 6);

  // The position is reset first because the caller's stream may stand anywhere; the rows then
  // follow the head directly.
  if (!mstream_set_position(stream, 0) || !mstream_set_size(stream, static_cast<uint32_t>(total)) ||
      !mstream_write_from_buffer(stream, internal_pixels_offset, head)) {
    return 0;
  }
  const uint32_t row_bytes = 3 * width;
  // One row buffer serves all rows, which lie end to end without padding.
  callmem_ptr<uint8_t> row(static_cast<uint8_t*>(callmem_allocate(1, row_bytes)));
  if (!row) return 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = row.get();
    // k indexes the planes: with a width of 3, row 2 covers 6, 7 and 8.
    for (uint32_t k = y * width; k < (y + 1) * width; ++k) {
      *out++ = red[k];
      *out++ = green[k];
      *out++ = blue[k];
    }
    if (!mstream_write_from_buffer(stream, row_bytes, row.get())) return 0;
  }
  return 1;
}

int maketiff_mstream_from_bmp_m(mstream_object_t stream, bmp_m_object_t mask) {
  if (!mstream_object_is(stream)) return 0;
  return makeflat_mask_as_grey(mask, [&](const bmp_dim_t& size, uint32_t n, const uint8_t* v) {
    return internal_maketiff_do_mstream_from_rgb_planes(stream, &size, n, v, v, v);
  });
}

int maketiff_mstream_from_bmp_a(mstream_object_t stream, bmp_a_object_t alpha) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t* v = nullptr;
  if (!bmp_a_get_data(alpha, &size, &n, &v)) return 0;
  return internal_maketiff_do_mstream_from_rgb_planes(stream, &size, n, v, v, v);
}

int maketiff_mstream_from_bmp_rgb(mstream_object_t stream, bmp_rgb_object_t rgb) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t *r, *g, *b;
  if (!bmp_rgb_get_data(rgb, &size, &n, &r, &g, &b)) return 0;
  return internal_maketiff_do_mstream_from_rgb_planes(stream, &size, n, r, g, b);
}

int maketiff_mstream_from_bmp_rgba(mstream_object_t stream, bmp_rgba_object_t rgba, const bmp_pattern_t* background) {
  // A background is required, as this file format is written here without an alpha channel.
  if (!mstream_object_is(stream) || background == nullptr) return 0;
  const bmp_rgb_object_t flat = makeflat_rgba(rgba, background);
  if (flat == 0) return 0;
  const int ok = maketiff_mstream_from_bmp_rgb(stream, flat);
  // The flattened copy belongs to this function and goes whether or not the writing succeeded.
  bmp_rgb_object_destroy(flat);
  return ok;
}
