/*
 * Turns pixel planes into a PNG held in a byte stream. The entry points reduce their bitmap to
 * red, green and blue planes, a grey source passing one plane three times, and hand them to the
 * shared writer. That writer packs interleaved rows into one work stream, compresses them into a
 * second and frames the result as chunks in the caller's stream. Chunks land at the stream's
 * current position, so IHDR, IDAT and IEND must be written in that order.
 */
#include "makepng/makepng.h"

#include "hash/hash.h"
#include "libzext/libzext.h"
#include "makeflat/makeflat.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(makepng)

namespace {

constexpr uint8_t internal_makepng_header_table[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint32_t internal_crc_piece = 8192;

// PNG stores its integers most significant byte first, so 13 becomes 0, 0, 0, 13 on every host.
void internal_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Writes a chunk whose data are `length` bytes at `data`.
bool internal_write_chunk(mstream_object_t stream, const char* type, uint32_t length, const uint8_t* data) {
  uint8_t head[8];
  internal_be32(head, length);
  platform_memcpy(head + 4, type, 4);
  uint32_t crc = 0;
  hash_crc32_from_buffer_start(&crc);
  // The CRC covers the type and the data but not the length, hence the start at head + 4.
  hash_crc32_from_buffer_step(&crc, 4, head + 4);
  // The CRC carries on from piece to piece: 20000 bytes go in as 8192, 8192 and 3616. A length of
  // 0 skips the loop, so IEND's null data is not read here.
  for (uint32_t at = 0; at < length; at += internal_crc_piece) {
    const uint32_t piece = length - at < internal_crc_piece ? length - at : internal_crc_piece;
    hash_crc32_from_buffer_step(&crc, piece, data + at);
  }
  hash_crc32_from_buffer_stop(&crc);
  uint8_t tail[4];
  internal_be32(tail, crc);
  return mstream_write_from_buffer(stream, 8, head) && mstream_write_from_buffer(stream, length, data) &&
         mstream_write_from_buffer(stream, 4, tail);
}

// Owns a work stream.
struct internal_work_stream {
  mstream_object_t handle = mstream_object_create();
  internal_work_stream() = default;
  // A copy would destroy the same handle twice.
  internal_work_stream(const internal_work_stream&) = delete;
  internal_work_stream& operator=(const internal_work_stream&) = delete;
  ~internal_work_stream() {
    if (handle != 0) mstream_object_destroy(handle);
  }
};

// Writes the raw rows: per row a filter byte 0 (None), then each pixel's red,
// green, blue and, with four channels, alpha (255 without an alpha plane).
template <uint32_t channels>
void internal_pack_rows(uint8_t* out, uint32_t width, uint32_t height, const uint8_t* red, const uint8_t* green,
                        const uint8_t* blue, const uint8_t* alpha) {
  for (uint32_t y = 0; y < height; ++y) {
    *out++ = 0;
    // Cannot wrap: the caller has checked that width x height equals the 32-bit n.
    const uint32_t first = y * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t k = first + x;
      out[0] = red[k];
      out[1] = green[k];
      out[2] = blue[k];
      // Compiled only for four channels; with three, this write would run past the array on the
      // last pixel.
      if constexpr (channels == 4) out[3] = alpha != nullptr ? alpha[k] : 255;
      out += channels;
    }
  }
}

int internal_from_rgb(mstream_object_t stream, bmp_rgb_object_t rgb, int32_t with_alpha) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t *r, *g, *b;
  if (!bmp_rgb_get_data(rgb, &size, &n, &r, &g, &b)) return 0;
  return internal_makepng_do_mstream_from_rgba_planes(stream, &size, n, r, g, b, nullptr, with_alpha);
}

}  // namespace

int internal_makepng_do_mstream_from_rgba_planes(mstream_object_t stream, const bmp_dim_t* size, uint32_t n,
                                                 const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                                 const uint8_t* alpha, int32_t with_alpha) {
  if (!mstream_object_is(stream) || size == nullptr || red == nullptr || green == nullptr || blue == nullptr) {
    return 0;
  }
  const uint32_t width = static_cast<uint32_t>(size->width);
  const uint32_t height = static_cast<uint32_t>(size->height);
  // The signed tests catch zero and negative sizes that the casts above would turn into large
  // numbers. The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32.
  if (size->width < 1 || size->height < 1 || static_cast<uint64_t>(width) * height != n) return 0;
  const bool four = alpha != nullptr || with_alpha != 0;
  const uint32_t channels = four ? 4 : 3;
  // The extra height is one filter byte per row: 2 x 2 pixels in RGB take 4 x 3 + 2 = 14 bytes.
  const uint64_t raw_size = static_cast<uint64_t>(n) * channels + height;
  if (raw_size > mstream_max_size) return 0;

  // The old content is lost from here on; the argument and size checks above return with the
  // stream untouched.
  if (!mstream_set_size(stream, 0) || !mstream_write_from_buffer(stream, 8, internal_makepng_header_table)) return 0;
  uint8_t ihdr[13];
  internal_be32(ihdr, width);
  internal_be32(ihdr + 4, height);
  // Bit depth per channel, then the colour type: 6 is RGB with alpha, 2 plain RGB. The three zeros
  // are the compression method, the filter method and no interlacing.
  ihdr[8] = 8;
  ihdr[9] = four ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!internal_write_chunk(stream, "IHDR", 13, ihdr)) return 0;

  // Both work streams are destroyed on every return below.
  internal_work_stream raw;
  internal_work_stream packed;
  if (raw.handle == 0 || packed.handle == 0) return 0;
  // The rows go straight into the raw stream's array, which they fill.
  uint8_t* out = nullptr;
  if (!mstream_set_size_for_overwrite(raw.handle, static_cast<uint32_t>(raw_size), &out)) return 0;
  if (four) {
    internal_pack_rows<4>(out, width, height, red, green, blue, alpha);
  } else {
    internal_pack_rows<3>(out, width, height, red, green, blue, nullptr);
  }
  if (!libzext_compress_mstream(packed.handle, raw.handle, libzext_level_best_compression)) return 0;
  mstream_set_size(raw.handle, 0);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t position = 0;
  // The view looks into the packed stream, which must stay alive and unchanged until IDAT is
  // written.
  if (!mstream_get_view(packed.handle, &data, &length, &position)) return 0;
  // The whole file is known now: size it once, then write the chunks over it.
  const uint64_t total = uint64_t{static_cast<uint32_t>(mstream_get_position(stream))} + 12 + length + 12;
  uint8_t* array = nullptr;
  // Each chunk adds 12 bytes around its data: length, type and CRC. After the signature (8) and
  // IHDR (25) the position is 33, so 100 compressed bytes give 33 + 12 + 100 + 12 = 157.
  if (total > mstream_max_size || !mstream_set_size_for_overwrite(stream, static_cast<uint32_t>(total), &array)) {
    return 0;
  }
  if (internal_write_chunk(stream, "IDAT", length, data) && internal_write_chunk(stream, "IEND", 0, nullptr)) return 1;
  mstream_set_size(stream, 0);  // no unwritten bytes are left behind
  return 0;
}

int makepng_mstream_from_bmp_m(mstream_object_t stream, bmp_m_object_t mask, int32_t with_alpha) {
  // Checked early so that no grey plane is built for a stream that cannot take the file.
  if (!mstream_object_is(stream)) return 0;
  return makeflat_mask_as_grey(mask, [&](const bmp_dim_t& size, uint32_t n, const uint8_t* v) {
    return internal_makepng_do_mstream_from_rgba_planes(stream, &size, n, v, v, v, nullptr, with_alpha);
  });
}

int makepng_mstream_from_bmp_a(mstream_object_t stream, bmp_a_object_t alpha, int32_t with_alpha) {
  bmp_dim_t size{};
  uint32_t n = 0;
  uint8_t* v = nullptr;
  if (!bmp_a_get_data(alpha, &size, &n, &v)) return 0;
  return internal_makepng_do_mstream_from_rgba_planes(stream, &size, n, v, v, v, nullptr, with_alpha);
}

int makepng_mstream_from_bmp_rgb(mstream_object_t stream, bmp_rgb_object_t rgb, int32_t with_alpha) {
  return internal_from_rgb(stream, rgb, with_alpha);
}

int makepng_mstream_from_bmp_rgba(mstream_object_t stream, bmp_rgba_object_t rgba, const bmp_pattern_t* background,
                                  int32_t without_alpha) {
  if (!mstream_object_is(stream)) return 0;
  // With no background the bitmap's own alpha plane is written and without_alpha has no effect.
  if (background == nullptr) {
    bmp_dim_t size{};
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    if (!bmp_rgba_get_data(rgba, &size, &n, &r, &g, &b, &a)) return 0;
    return internal_makepng_do_mstream_from_rgba_planes(stream, &size, n, r, g, b, a, 1);
  }
  const bmp_rgb_object_t flat = makeflat_rgba(rgba, background);
  if (flat == 0) return 0;
  // The flag is inverted here: the caller asks to leave alpha out, the writer is told whether to
  // put it in.
  const int ok = internal_from_rgb(stream, flat, without_alpha ? 0 : 1);
  bmp_rgb_object_destroy(flat);
  return ok;
}
