/*
 * Decodes a whole PNG stream into the four planes of a bitmap and reports one status code.
 * decpng_to_rgba checks its arguments and hands over to internal_decode, which reads the signature
 * and IHDR, sizes the bitmap, then walks the chunks up to IEND, testing each CRC.
 * internal_chunk_rule checks the order of the chunks, records palette, key colour and gamma in the
 * shared internal_header, and appends IDAT data to a temporary stream. Only after the walk does
 * internal_decode_rows inflate that stream row by row, undo the row filters and convert the
 * samples, so compressed data errors surface last. Steps that yield a code return 0 to go on.
 */
#include "decpng/decpng.h"

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "libma/libma.h"
#include "libz/libz.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(decpng)

namespace {

// Chunk kinds, as internal_decpng_get_chunk_mode numbers them.
enum internal_kind : int32_t {
  internal_ancillary = 0,
  internal_ihdr = 1,
  internal_chrm = 2,
  internal_gama = 3,
  internal_sbit = 4,
  internal_plte = 5,
  internal_bkgd = 6,
  internal_hist = 7,
  internal_trns = 8,
  internal_phys = 9,
  internal_idat = 10,
  internal_iend = 11,
  internal_time = 12,
  internal_text = 13,
  internal_ztxt = 14,
  internal_critical = 15,
};

// The order must follow internal_kind: internal_decpng_get_chunk_mode returns the index plus one,
// so index 0 is internal_ihdr and index 9 is internal_idat.
constexpr char internal_chunk_names[14][5] = {"IHDR", "cHRM", "gAMA", "sBIT", "PLTE", "bKGD", "hIST",
                                              "tRNS", "pHYs", "IDAT", "IEND", "tIME", "tEXt", "zTXt"};

constexpr uint8_t internal_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Adam7 pass geometry; the eighth entries end the tables.
constexpr uint32_t internal_decpng_row_start[8] = {0, 0, 4, 0, 2, 0, 1, 0};
// The same index in the four tables describes one pass: index 4 takes rows 2, 6, 10 and so on, and
// in them columns 0, 2, 4 and so on.
constexpr uint32_t internal_decpng_row_increment[8] = {8, 8, 8, 4, 4, 2, 2, 0};
constexpr uint32_t internal_decpng_column_start[8] = {0, 4, 0, 2, 0, 1, 0, 0};
constexpr uint32_t internal_decpng_column_increment[8] = {8, 8, 4, 4, 2, 2, 1, 0};

constexpr uint32_t internal_input_size = 65536;

uint32_t internal_be32(const uint8_t* p) {
  // The widening comes before the shift because a byte promotes to signed int, where a top byte of
  // 128 or more shifted by 24 would not fit.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t internal_be16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// Reads exactly n bytes; false when fewer remain.
bool internal_read(mstream_object_t stream, uint32_t n, void* out) {
  uint32_t got = 0;
  return mstream_read_to_buffer(stream, n, out, &got) == 1 && got == n;
}

// The sum covers the four type bytes and the data, but not the length field, as PNG defines it. A
// chunk without data passes a null pointer, so the second step is skipped for it.
uint32_t internal_crc(const uint8_t* type, const uint8_t* data, uint32_t length) {
  uint32_t state = 0;
  hash_crc32_from_buffer_start(&state);
  hash_crc32_from_buffer_step(&state, 4, type);
  if (length != 0) hash_crc32_from_buffer_step(&state, length, data);
  hash_crc32_from_buffer_stop(&state);
  return state;
}

// What the chunk sequence tells about the image.
struct internal_header {
  uint32_t width;
  uint32_t height;
  uint32_t depth;
  uint32_t colour;
  uint32_t interlace;
  // Indexed by internal_kind. Kinds 0, 13 and 14 are never marked, as those chunks may repeat
  // anywhere.
  bool seen[16];
  // Kind of the chunk before the current one; it shows whether IDAT chunks follow each other
  // directly and ends the walk at IEND.
  int32_t last_kind;
  // Red, green, blue, alpha. The colours are stored with the gamma already applied.
  uint8_t palette[256][4];
  uint32_t entries;
  // Set for grey and RGB images with a tRNS chunk; palette images keep their transparency in the
  // palette's alpha instead.
  bool has_key;
  // Held at the file's own depth, so a 16-bit key is compared with both bytes of a sample.
  uint32_t key[3];  // grey, or red, green, blue
  bool has_gamma;
  uint8_t gamma[256];
};

// Builds the table that maps a file sample to a display sample for a gAMA value g, which is the
// gamma times 100000. With g = 100000 the exponent is 1 / 2.2, so sample 128 becomes 186; with g =
// 45455 the exponent is almost 1 and the samples stay as they are.
void internal_build_gamma(internal_header* h, uint32_t g) {
  // This is the exponent that g = 10000 gives, so smaller values, zero included, are treated as
  // 10000 and cannot cause a division by zero.
  double exponent = 4.545454545454545;
  if (g >= 10000) {
    const uint32_t capped = g < 1000000 ? g : 1000000;
    exponent = 1.0 / ((capped / 100000.0) * 2.2);
  }
  for (int i = 0; i < 256; ++i) {
    const double v = libma_round(libma_pow(i / 255.0, exponent) * 255.0);
    h->gamma[i] = static_cast<uint8_t>(static_cast<int32_t>(v));
  }
  h->has_gamma = true;
}

// The rule of one chunk kind; 0 to go on, else the status code.
int32_t internal_chunk_rule(internal_header* h, int32_t kind, const uint8_t* data, uint32_t length,
                            mstream_object_t idat) {
  bool* seen = h->seen;
  switch (kind) {
    case internal_ihdr:
      // internal_decode has already consumed the one IHDR before the walk starts, so another one
      // is a repeat.
      return 4003;
    case internal_chrm:
    case internal_sbit:
      if (seen[kind]) return 4003;
      if (seen[internal_plte] || seen[internal_idat]) return 4002;
      break;
    case internal_gama:
      if (seen[kind]) return 4003;
      // Being refused after PLTE and IDAT means the table is final before a palette entry or pixel
      // is passed through it.
      if (seen[internal_plte] || seen[internal_idat]) return 4002;
      if (length < 4) return 4004;
      internal_build_gamma(h, internal_be32(data));
      break;
    case internal_plte: {
      if (seen[kind]) return 4003;
      if (seen[internal_bkgd] || seen[internal_idat] || seen[internal_trns]) return 4002;
      if (h->colour == 0 || h->colour == 4) return 4005;
      if (length % 3 != 0 || length < 3 || length > 768) return 4004;
      // Indices of the image's depth must be able to reach every entry: at depth 2 a palette of 5
      // colours is refused, one of 4 is accepted.
      if (h->colour == 3 && length / 3 > (1u << h->depth)) return 4006;
      h->entries = length / 3;
      for (uint32_t i = 0; i < h->entries; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
          const uint8_t v = data[3 * i + c];
          h->palette[i][c] = h->has_gamma ? h->gamma[v] : v;
        }
        // Entries start opaque; a tRNS chunk, which must come later, lowers the alpha of the first
        // ones.
        h->palette[i][3] = 255;
      }
      break;
    }
    case internal_bkgd:
    case internal_phys:
      if (seen[kind]) return 4003;
      if (seen[internal_idat]) return 4002;
      break;
    case internal_hist:
      if (seen[kind]) return 4003;
      if (!seen[internal_plte] || seen[internal_idat]) return 4002;
      break;
    case internal_trns: {
      if (seen[kind]) return 4003;
      if (seen[internal_idat]) return 4002;
      // The key is stored in two bytes at any depth, so its value must be held against the depth:
      // at depth 4 a key of 16 can match no sample and gives 4008.
      const uint32_t largest = (1u << h->depth) - 1;
      if (h->colour == 0) {
        if (length < 2) return 4004;
        h->key[0] = internal_be16(data);
        if (h->key[0] > largest) return 4008;
        h->has_key = true;
      } else if (h->colour == 2) {
        if (length < 6) return 4004;
        for (int c = 0; c < 3; ++c) {
          h->key[c] = internal_be16(data + 2 * c);
          if (h->key[c] > largest) return 4008;
        }
        h->has_key = true;
      } else if (h->colour == 3) {
        if (!seen[internal_plte]) return 4002;
        // Fewer alphas than entries are allowed, and the remaining entries stay at 255.
        if (length > h->entries) return 4004;
        for (uint32_t i = 0; i < length; ++i) h->palette[i][3] = data[i];
      } else {
        return 4005;
      }
      break;
    }
    case internal_idat:
      // The IDAT chunks form one compressed stream and must be adjacent, so even an ancillary
      // chunk between two of them is refused.
      if (seen[kind] && h->last_kind != internal_idat) return 4002;
      // The data is only gathered here; inflating waits until the whole chunk sequence has been
      // accepted.
      if (length != 0 && !mstream_write_from_buffer(idat, length, data)) return 6002;
      break;
    case internal_iend:
      if (length != 0) return 4004;
      break;
    case internal_time:
      if (seen[kind]) return 4003;
      break;
    case internal_critical:
      return 4005;
    default:  // tEXt, zTXt and ancillary chunks of other names pass untested
      return 0;
  }
  seen[kind] = true;
  return 0;
}

// Inflates the IDAT data one row at a time.
struct internal_reader {
  mstream_object_t idat = 0;
  int32_t position = 0;
  z_stream z{};
  uint8_t* input = nullptr;
  // Set once inflateInit succeeded, so that the destructor ends only a stream that was begun.
  bool started = false;
  bool out_of_memory = false;  // inflate could not get its window

  internal_reader() = default;
  internal_reader(const internal_reader&) = delete;
  internal_reader& operator=(const internal_reader&) = delete;
  ~internal_reader() {
    if (started) libz_inflateEnd(&z);
    callmem_deallocate(input);
  }

  bool open(mstream_object_t stream) {
    idat = stream;
    if (mstream_get_position(idat) < 0) return false;
    input = static_cast<uint8_t*>(callmem_allocate(1, internal_input_size));
    if (input == nullptr) return false;
    // zlib reads the allocator and input fields of the stream here; the zeroed z selects its
    // default allocator and no input.
    if (libz_inflateInit_(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) < 0) return false;
    started = true;
    position = 0;
    return mstream_set_position(idat, 0) == 1;
  }
};

// Fills `length` bytes of `destination` with inflated IDAT data. 1/0.
int internal_decpng_decompressionstream_read(internal_reader* reader, uint8_t* destination, uint32_t length) {
  // Reading resumes where the last refill stopped; the seek is needed only if the stream has been
  // moved since.
  if (mstream_get_position(reader->idat) != reader->position &&
      !mstream_set_position(reader->idat, static_cast<uint32_t>(reader->position))) {
    return 0;
  }
  z_stream& z = reader->z;
  // Only the output side is set per call. Input left over from the previous row stays in z and is
  // used up first, so rows need not line up with refills.
  z.next_out = destination;
  z.avail_out = length;
  while (z.avail_out != 0) {
    if (z.avail_in == 0) {
      uint32_t got = 0;
      // At the end of the data got is 0, and inflate then reports that it cannot progress, which
      // ends the loop with a failure instead of spinning.
      if (!mstream_read_to_buffer(reader->idat, internal_input_size, reader->input, &got)) return 0;
      reader->position = mstream_get_position(reader->idat);
      if (reader->position < 0) return 0;
      z.next_in = reader->input;
      z.avail_in = got;
    }
    const int result = libz_inflate(&z, Z_SYNC_FLUSH);
    if (result == Z_MEM_ERROR) reader->out_of_memory = true;
    // The end of the compressed stream is a success only if it falls exactly on the end of this
    // row; ending earlier leaves the row incomplete and fails it.
    if (result != Z_OK) return result == Z_STREAM_END && z.avail_out == 0 ? 1 : 0;
  }
  return 1;
}

// The distance the row filters look back, in whole bytes. Pixels smaller than a byte count as 1:
// 1-bit grey gives 1, 8-bit RGB 3, 16-bit RGB with alpha 8.
uint32_t internal_bytes_per_pixel(const internal_header& h) {
  switch (h.colour) {
    case 0:
      return (h.depth + 7) / 8;
    case 2:
      return h.depth * 3 / 8;
    case 4:
      return h.depth / 4;
    case 6:
      return h.depth / 2;
    default:
      return 1;
  }
}

uint32_t internal_row_bytes(const internal_header& h, uint32_t pixels) {
  // One channel's bits are rounded up to bytes, then multiplied by the bytes per pixel. Ten 1-bit
  // pixels take 2 bytes. At depth 16 both factors contain the two bytes per sample, so the product
  // is halved: ten RGB pixels give 20 * 6 / 2 = 60.
  const uint32_t bytes = ((h.depth * pixels + 7) / 8) * internal_bytes_per_pixel(h);
  return h.depth == 16 ? bytes / 2 : bytes;
}

struct internal_target {
  uint32_t width;
  uint8_t* plane[4];
};

// Stores one pixel: black where the alpha is 0, gamma on the colour only.
inline void internal_store(const internal_header& h, const internal_target& t, uint32_t k, uint32_t red,
                           uint32_t green, uint32_t blue, uint32_t alpha) {
  // At depth 16 the caller passes the high byte of the alpha, so a 16-bit alpha below 256 also
  // counts as 0.
  if (alpha == 0) {
    t.plane[0][k] = t.plane[1][k] = t.plane[2][k] = t.plane[3][k] = 0;
    return;
  }
  if (h.has_gamma) {
    red = h.gamma[red];
    green = h.gamma[green];
    blue = h.gamma[blue];
  }
  t.plane[0][k] = static_cast<uint8_t>(red);
  t.plane[1][k] = static_cast<uint8_t>(green);
  t.plane[2][k] = static_cast<uint8_t>(blue);
  t.plane[3][k] = static_cast<uint8_t>(alpha);
}

// Writes n converted pixels of one unfiltered row to row y, columns x0, x0+dx...
// One loop per colour type, so the type is not tested per pixel. `ready`
// holds each palette index's pixel (internal_palette_pixels).
void internal_convert(const internal_header& h, const uint32_t* ready, const uint8_t* row, uint32_t n,
                      uint8_t* samples, const internal_target& t, uint32_t y, uint32_t x0, uint32_t dx) {
  const uint32_t d = h.depth;
  // Samples below 8 bits are packed from the high bits down and are spread to one per byte first.
  // At depth 2, sample 1 starts at bit 2 and is shifted right by 8 - 2 - 2 = 4. Only grey and
  // palette images get here.
  if (d < 8) {
    const uint32_t mask = (1u << d) - 1;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t bit = i * d;
      samples[i] = static_cast<uint8_t>((row[bit >> 3] >> (8 - d - (bit & 7))) & mask);
    }
  }
  const bool wide = d == 16;
  const uint32_t step = wide ? 2 : 1;
  const uint32_t first = y * t.width + x0;
  switch (h.colour) {
    case 0: {
      // Stretches the depth's range to 0..255: the factor is 255 at depth 1, 85 at depth 2 and 17
      // at depth 4.
      const uint32_t scale = d < 8 ? 255 / ((1u << d) - 1) : 1;
      for (uint32_t i = 0, k = first; i < n; ++i, k += dx) {
        // The key is compared with the unscaled sample, while the stored value is the scaled one
        // or, at depth 16, the high byte.
        const uint32_t raw = d < 8 ? samples[i] : wide ? internal_be16(row + 2 * i) : row[i];
        const uint32_t v = d < 8 ? raw * scale : row[i * step];
        internal_store(h, t, k, v, v, v, h.has_key && raw == h.key[0] ? 0 : 255);
      }
      break;
    }
    case 2:
      for (uint32_t i = 0, k = first; i < n; ++i, k += dx) {
        const uint8_t* p = row + i * 3 * step;
        uint32_t alpha = 255;
        if (h.has_key) {
          const uint32_t kr = wide ? internal_be16(p) : p[0];
          const uint32_t kg = wide ? internal_be16(p + 2) : p[1];
          const uint32_t kb = wide ? internal_be16(p + 4) : p[2];
          if (kr == h.key[0] && kg == h.key[1] && kb == h.key[2]) alpha = 0;
        }
        internal_store(h, t, k, p[0], p[step], p[2 * step], alpha);
      }
      break;
    // The ready pixels already carry gamma and alpha, so internal_store is not used. The plane
    // pointers are moved to the first pixel, hence k counts from 0 here.
    case 3: {
      const uint8_t* index = d < 8 ? samples : row;
      uint8_t* __restrict p0 = t.plane[0] + first;
      uint8_t* __restrict p1 = t.plane[1] + first;
      uint8_t* __restrict p2 = t.plane[2] + first;
      uint8_t* __restrict p3 = t.plane[3] + first;
      for (uint32_t i = 0, k = 0; i < n; ++i, k += dx) {
        const uint32_t v = ready[index[i]];
        p0[k] = static_cast<uint8_t>(v);
        p1[k] = static_cast<uint8_t>(v >> 8);
        p2[k] = static_cast<uint8_t>(v >> 16);
        p3[k] = static_cast<uint8_t>(v >> 24);
      }
      break;
    }
    case 4:
      for (uint32_t i = 0, k = first; i < n; ++i, k += dx) {
        const uint8_t* p = row + i * 2 * step;
        internal_store(h, t, k, p[0], p[0], p[0], p[step]);
      }
      break;
    default:  // 6
      // The common 8-bit case without gamma avoids the branch in internal_store: the mask is 0 for
      // alpha 0, which blackens the colour, and 0xFF otherwise.
      if (!wide && !h.has_gamma) {
        for (uint32_t i = 0, k = first; i < n; ++i, k += dx) {
          const uint8_t* p = row + i * 4;
          const uint8_t visible = p[3] != 0 ? 0xFF : 0;
          t.plane[0][k] = p[0] & visible;
          t.plane[1][k] = p[1] & visible;
          t.plane[2][k] = p[2] & visible;
          t.plane[3][k] = p[3];
        }
        break;
      }
      for (uint32_t i = 0, k = first; i < n; ++i, k += dx) {
        const uint8_t* p = row + i * 4 * step;
        internal_store(h, t, k, p[0], p[step], p[2 * step], p[3 * step]);
      }
      break;
  }
}

// The pixel of each of the 256 indices, red in the low byte: an index beyond
// the palette takes entry 0, and a colour under alpha 0 is black (the
// palette's colours already carry the gamma).
void internal_palette_pixels(const internal_header& h, uint32_t* ready) {
  // All 256 slots are filled, so an index byte from the file can be looked up without a range
  // check.
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* e = h.palette[i < h.entries ? i : 0];
    const uint32_t colour = e[3] != 0 ? e[0] | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 : 0;
    ready[i] = colour | uint32_t{e[3]} << 24;
  }
}

// Inflates, unfilters and converts every row into the target.
int32_t internal_decode_rows(const internal_header& h, mstream_object_t idat, const internal_target& t) {
  uint32_t ready[256];
  if (h.colour == 3) internal_palette_pixels(h, ready);
  const uint32_t full = internal_row_bytes(h, h.width);
  // Each row is preceded by its filter type byte, hence the extra byte. The buffers are sized for
  // a full row, which also holds the shorter rows of the interlace passes.
  callmem_ptr<uint8_t> current(static_cast<uint8_t*>(callmem_allocate(1, full + 1)));
  callmem_ptr<uint8_t> previous(static_cast<uint8_t*>(callmem_allocate(1, full + 1)));
  if (!current || !previous) return 5000;
  callmem_ptr<uint8_t> samples;
  if (h.depth < 8) {
    samples.reset(static_cast<uint8_t*>(callmem_allocate(1, h.width)));
    if (!samples) return 5000;
  }
  internal_reader reader;
  if (!reader.open(idat)) return 6004;
  const uint32_t bpp = internal_bytes_per_pixel(h);
  // Only these plain pointers are exchanged between rows; the owning pointers keep their buffers
  // and free them on return.
  uint8_t* cur = current.get();
  uint8_t* prev = previous.get();

  // Reads the filter byte with the row and unfilters the row in place, which needs the previous
  // row already unfiltered. False covers both missing data and an unknown filter type.
  auto one_row = [&](uint32_t bytes) -> bool {
    if (!internal_decpng_decompressionstream_read(&reader, cur, bytes + 1)) return false;
    if (!internal_decpng_filter_row(cur[0], cur + 1, prev + 1, bpp, bytes)) return false;
    return true;
  };

  if (h.interlace == 0) {
    // The filters treat the row above the first one as zeros.
    platform_memset(prev, 0, full + 1);
    for (uint32_t y = 0; y < h.height; ++y) {
      // A failed row is bad image data unless inflate reported a lack of memory. Rows converted
      // before it stay in the bitmap.
      if (!one_row(full)) return reader.out_of_memory ? 5000 : 4007;
      internal_convert(h, ready, cur + 1, h.width, samples.get(), t, y, 0, 1);
      uint8_t* swap = cur;
      cur = prev;
      prev = swap;
    }
    return 0;
  }
  for (uint32_t pass = 0; pass < 7; ++pass) {
    const uint32_t row0 = internal_decpng_row_start[pass];
    const uint32_t col0 = internal_decpng_column_start[pass];
    // A pass without pixels has no bytes in the stream, not even filter bytes, so reading for it
    // would shift all later passes. A 4-pixel-wide image has no second pass, as that starts at
    // column 4.
    if (row0 >= h.height || col0 >= h.width) continue;
    const uint32_t dx = internal_decpng_column_increment[pass];
    // Rounds up the number of columns the pass touches: for width 10 the first pass gives (9 - 0 +
    // 8) / 8 = 2, columns 0 and 8, and the second (9 - 4 + 8) / 8 = 1, column 4.
    const uint32_t pixels = (h.width - 1 - col0 + dx) / dx;
    const uint32_t bytes = internal_row_bytes(h, pixels);
    // Each pass is filtered as an image of its own, so the last row of the pass before must not
    // serve as its previous row.
    platform_memset(prev, 0, bytes + 1);
    for (uint32_t y = row0; y < h.height; y += internal_decpng_row_increment[pass]) {
      if (!one_row(bytes)) return reader.out_of_memory ? 5000 : 4007;
      internal_convert(h, ready, cur + 1, pixels, samples.get(), t, y, col0, dx);
      uint8_t* swap = cur;
      cur = prev;
      prev = swap;
    }
  }
  return 0;
}

bool internal_depth_allowed(uint32_t colour, uint32_t depth) {
  switch (colour) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:  // 2, 4, 6
      return depth == 8 || depth == 16;
  }
}

// Owns the IDAT stream of one decode.
struct internal_idat_stream {
  mstream_object_t handle = mstream_object_create();
  internal_idat_stream() = default;
  internal_idat_stream(const internal_idat_stream&) = delete;
  internal_idat_stream& operator=(const internal_idat_stream&) = delete;
  ~internal_idat_stream() {
    if (handle != 0) mstream_object_destroy(handle);
  }
};

int32_t internal_decode(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t& max) {
  if (!mstream_set_position(stream, 0)) return 6001;
  internal_idat_stream idat;
  if (idat.handle == 0) return 5000;

  uint8_t signature[8];
  if (!internal_read(stream, 8, signature)) return 2002;
  if (platform_memcmp(signature, internal_signature, 8) != 0) return 2000;
  uint8_t head[8];
  if (!internal_read(stream, 4, head)) return 2002;
  // IHDR has a fixed length of 13, which lets the next read use a fixed buffer of 17 bytes: the
  // data and its CRC.
  if (internal_be32(head) != 13) return 2003;
  if (!internal_read(stream, 4, head + 4)) return 2002;
  if (internal_decpng_get_chunk_mode(head + 4) != internal_ihdr) return 2001;
  uint8_t ihdr[17];
  if (!internal_read(stream, 17, ihdr)) return 2002;
  if (internal_crc(head + 4, ihdr, 13) != internal_be32(ihdr + 13)) return 2004;

  internal_header h{};
  h.width = internal_be32(ihdr);
  h.height = internal_be32(ihdr + 4);
  h.depth = ihdr[8];
  h.colour = ihdr[9];
  h.interlace = ihdr[12];
  if (h.width == 0 || h.height == 0) return 2010;
  // The size limits are tested before the bitmap is set up, so a huge declared size costs no
  // memory. They also keep the row byte calculations far from overflow.
  const bool wide = h.width > static_cast<uint32_t>(max.width);
  if (h.height > static_cast<uint32_t>(max.height)) return wide ? 3002 : 3001;
  if (wide) return 3000;
  const bmp_dim_t size{static_cast<int32_t>(h.width), static_cast<int32_t>(h.height)};
  internal_target t{h.width, {}};
  // From here on the caller's bitmap has the new size, even if a later check fails. The plane
  // pointers in t point into that bitmap.
  if (!bmp_rgba_init(rgba, &size, 0, nullptr, 0) ||
      !bmp_rgba_get_data(rgba, nullptr, nullptr, &t.plane[0], &t.plane[1], &t.plane[2], &t.plane[3])) {
    return 6003;
  }
  // The colour type is checked before the depth, because internal_depth_allowed takes any type
  // other than 0 and 3 for one of 2, 4 and 6.
  if (h.colour == 1 || h.colour == 5 || h.colour > 6) return 2006;
  if (!internal_depth_allowed(h.colour, h.depth)) return 2005;
  if (ihdr[11] != 0) return 2007;
  if (ihdr[10] != 0) return 2008;
  if (h.interlace > 1) return 2009;

  h.last_kind = internal_ihdr;
  h.seen[internal_ihdr] = true;
  for (;;) {
    if (h.last_kind == internal_iend) break;
    // Reaching the end of the stream between two chunks means that IEND never came; ending inside
    // a chunk gives 4001 instead.
    if (mstream_get_position(stream) == mstream_get_size(stream)) return 4010;
    uint8_t chunk[8];
    if (!internal_read(stream, 8, chunk)) return 4001;
    const uint32_t length = internal_be32(chunk);
    const int32_t kind = internal_decpng_get_chunk_mode(chunk + 4);
    // The declared length is held against what the file still holds before
    // anything is allocated for it.
    if (length > static_cast<uint32_t>(mstream_get_remaining_size(stream))) return 4001;
    callmem_ptr<uint8_t> data;
    if (length != 0) {
      data.reset(static_cast<uint8_t*>(callmem_allocate(1, length)));
      if (!data) return 5000;
      if (!internal_read(stream, length, data.get())) return 4001;
    }
    uint8_t crc[4];
    if (!internal_read(stream, 4, crc)) return 4001;
    // The CRC is tested before the rule sees the data, so a damaged chunk changes neither the
    // header nor the IDAT stream.
    if (internal_crc(chunk + 4, data.get(), length) != internal_be32(crc)) return 4000;
    const int32_t rule = internal_chunk_rule(&h, kind, data.get(), length, idat.handle);
    if (rule != 0) return rule;
    h.last_kind = kind;
  }
  // These can be judged only once the walk is over: a palette image needs a PLTE, and any image
  // needs an IDAT.
  if (h.colour == 3 && !h.seen[internal_plte]) return 4006;
  if (!h.seen[internal_idat]) return 4009;
  const int32_t rows = internal_decode_rows(h, idat.handle, t);
  return rows != 0 ? rows : decpng_code_success;
}

}  // namespace

int32_t internal_decpng_get_chunk_mode(const uint8_t* type) {
  for (int32_t k = 0; k < 14; ++k) {
    if (platform_memcmp(type, internal_chunk_names[k], 4) == 0) return k + 1;
  }
  // Reached only by names outside the table. An iCCP chunk begins with a lower-case letter, has
  // the bit set and is passed over; an unknown name with a capital first letter makes
  // internal_chunk_rule return 4005.
  return (type[0] & 0x20) != 0 ? internal_ancillary : internal_critical;
}

int internal_decpng_filter_row(uint32_t filter_type, uint8_t* row, const uint8_t* previous, uint32_t bytes_per_pixel,
                               uint32_t length) {
  const uint32_t bpp = bytes_per_pixel;
  switch (filter_type) {
    case 0:
      return 1;
    case 1:
      // The first pixel has no left neighbour and stays as it is. Going upwards matters, as row[i
      // - bpp] must already be unfiltered.
      for (uint32_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return 1;
    case 2:
      for (uint32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      return 1;
    case 3:
      for (uint32_t i = 0; i < length; ++i) {
        const uint32_t left = i >= bpp ? row[i - bpp] : 0;
        // The sum is formed in 32 bits, so its carry survives the halving: 200 and 100 average to
        // 150. Only the final addition wraps to a byte.
        row[i] = static_cast<uint8_t>(row[i] + ((left + previous[i]) >> 1));
      }
      return 1;
    case 4:
      for (uint32_t i = 0; i < length; ++i) {
        const int32_t a = i >= bpp ? row[i - bpp] : 0;
        const int32_t b = previous[i];
        const int32_t c = i >= bpp ? previous[i - bpp] : 0;
        const int32_t p = a + b - c;
        const int32_t pa = p > a ? p - a : a - p;
        const int32_t pb = p > b ? p - b : b - p;
        const int32_t pc = p > c ? p - c : c - p;
        // Picks the neighbour nearest to p, with ties going to left, then above, then upper left;
        // another order would decode wrong values. For a = 10, b = 20, c = 12, p is 18 and the
        // distances are 8, 2 and 6, so b is added.
        const int32_t predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] = static_cast<uint8_t>(row[i] + predictor);
      }
      return 1;
    default:
      return 0;
  }
}

int decpng_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code) {
  if (code == nullptr) return 0;
  // The tests run from left to right, so max is dereferenced only after its null check. The limits
  // on max keep both sides positive, which the unsigned comparisons in internal_decode rely on.
  if (rgba == 0 || stream == 0 || max == nullptr || mstream_get_size(stream) < 1 || !bmp_rgba_object_is(rgba) ||
      max->width < 1 || max->width > bmp_max_side || max->height < 1 || max->height > bmp_max_side) {
    *code = decpng_code_bad_argument;
    return 0;
  }
  *code = 6000;
  *code = internal_decode(rgba, stream, *max);
  return *code == decpng_code_success ? 1 : 0;
}
