// Hand-built PNG files for the decoder tests: chunks with their CRC, image
// data from a sample function in any colour type, bit depth, filter and
// interlace, so every expected pixel is known from the samples themselves.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace png_builder {

using bytes = std::vector<uint8_t>;

// The type must be exactly four characters, because append_chunk computes the CRC over 4 +
// data.size() bytes. Setting bad_crc flips the lowest bit of the stored CRC and leaves the rest of
// the chunk intact.
struct chunk {
  std::string type;
  bytes data;
  bool bad_crc = false;
};

// PNG integers are big-endian, so the highest byte goes first.
inline void put32(bytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

inline bytes be32(uint32_t v) {
  bytes b;
  put32(b, v);
  return b;
}

inline bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace = 0,
                  uint8_t compression = 0, uint8_t filter = 0) {
  bytes b;
  put32(b, w);
  put32(b, h);
  // The stored order differs from the parameter order: interlace is the last byte, though callers
  // pass it before compression and filter.
  b.insert(b.end(), {depth, colour, compression, filter, interlace});
  return b;
}

inline void append_chunk(bytes& out, const chunk& c) {
  put32(out, uint32_t(c.data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), c.type.begin(), c.type.end());
  out.insert(out.end(), c.data.begin(), c.data.end());
  // The length field counts the data alone, while the CRC covers the type and the data but not the
  // length.
  uLong crc = crc32(0, out.data() + type_at, uInt(4 + c.data.size()));
  if (c.bad_crc) crc ^= 1;
  put32(out, uint32_t(crc));
}

inline bytes file(const std::vector<chunk>& chunks) {
  bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const chunk& c : chunks) append_chunk(out, c);
  return out;
}

inline bytes deflate(const bytes& raw) {
  // compressBound gives the worst-case size; compress2 then overwrites it with the real one, to
  // which the buffer is cut.
  uLongf size = compressBound(uLong(raw.size()));
  bytes out(size);
  compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
  out.resize(size);
  return out;
}

inline int channels(int colour) {
  switch (colour) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// sample(x, y, channel) gives the raw sample, 0 .. 2^depth - 1.
using sampler = std::function<uint32_t(uint32_t x, uint32_t y, int channel)>;

inline bytes pack_row(uint32_t n, int depth, int colour, const std::function<uint32_t(uint32_t, int)>& sample) {
  const int ch = channels(colour);
  bytes row;
  if (depth < 8) {
    // The bytes must start at zero because samples are ORed in; unused bits at the end of the row
    // stay zero.
    row.assign((n * depth + 7) / 8, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t bit = i * depth;
      // The leftmost sample takes the highest bits. At depth 2, sample 1 starts at bit 2 and is
      // shifted by 8 - 2 - 2 = 4. A sample above 2^depth - 1 would spill into its neighbour.
      row[bit / 8] |= uint8_t(sample(i, 0) << (8 - depth - bit % 8));
    }
    return row;
  }
  for (uint32_t i = 0; i < n; ++i) {
    for (int c = 0; c < ch; ++c) {
      const uint32_t v = sample(i, c);
      if (depth == 16) row.push_back(uint8_t(v >> 8));
      row.push_back(uint8_t(v));
    }
  }
  return row;
}

// Ties go to a, then b, then c, the order a decoder must share to undo the filter. For a = 10, b =
// 20, c = 15, p is 15 and the distances are 5, 5 and 0, so c is chosen.
inline uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row against the previous unfiltered row; returns filter byte + data.
inline bytes filter_row(int type, const bytes& row, const bytes& prev, int bpp) {
  bytes out = {uint8_t(type)};
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= size_t(bpp) ? row[i - bpp] : 0;
    const int b = prev.empty() ? 0 : prev[i];
    const int c = i >= size_t(bpp) && !prev.empty() ? prev[i - bpp] : 0;
    // Stays 0 for type 0 and for any type above 4, so such a row is stored unchanged behind its
    // type byte.
    int predictor = 0;
    if (type == 1) predictor = a;
    if (type == 2) predictor = b;
    if (type == 3) predictor = (a + b) / 2;
    if (type == 4) predictor = paeth(a, b, c);
    // The difference wraps modulo 256: a byte of 3 with a predictor of 5 is stored as 254.
    out.push_back(uint8_t(row[i] - predictor));
  }
  return out;
}

inline int bytes_per_pixel(int depth, int colour) {
  const int bits = depth * channels(colour);
  // Below 8 bits a pixel the filters look back one whole byte, so the distance is never 0. RGB at
  // depth 16 gives 48 / 8 = 6.
  return bits < 8 ? 1 : bits / 8;
}

// The uncompressed image data; row r of the whole stream (counting every pass)
// uses filter type filters(r).
inline bytes raw_image(uint32_t w, uint32_t h, int depth, int colour, bool adam7, const sampler& sample,
                       const std::function<int(uint32_t)>& filters = [](uint32_t r) { return int(r % 5); }) {
  // Adam7 geometry for each pass: rs and cs are the first row and column, ri and ci the steps
  // between them.
  static const uint32_t rs[7] = {0, 0, 4, 0, 2, 0, 1}, ri[7] = {8, 8, 8, 4, 4, 2, 2};
  static const uint32_t cs[7] = {0, 4, 0, 2, 0, 1, 0}, ci[7] = {8, 8, 4, 4, 2, 2, 1};
  bytes raw;
  uint32_t count = 0;
  const int bpp = bytes_per_pixel(depth, colour);
  const int passes = adam7 ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    const uint32_t r0 = adam7 ? rs[p] : 0, dr = adam7 ? ri[p] : 1, c0 = adam7 ? cs[p] : 0, dc = adam7 ? ci[p] : 1;
    // A pass without pixels adds nothing, not even filter bytes, and does not advance the row
    // count. An image 4 wide skips the second pass, which starts at column 4.
    if (r0 >= h || c0 >= w) continue;
    // Rounds up to count a last partial step: width 11 from column 2 in steps of 4 gives 12 / 4 =
    // 3, columns 2, 6 and 10.
    const uint32_t n = (w - c0 + dc - 1) / dc;
    // Emptied for each pass, since a pass's first row is filtered as if the row above were all
    // zeros.
    bytes prev;
    for (uint32_t y = r0; y < h; y += dr) {
      const bytes row =
          pack_row(n, depth, colour, [&](uint32_t i, int c) { return sample(c0 + i * dc, y, c); });
      const bytes f = filter_row(filters(count++), row, prev, bpp);
      raw.insert(raw.end(), f.begin(), f.end());
      // Keeps the unfiltered row, because predictors work on the original bytes.
      prev = row;
    }
  }
  return raw;
}

// A complete file of one IHDR, optional chunks before the data, one IDAT and IEND.
inline bytes image(uint32_t w, uint32_t h, int depth, int colour, bool adam7, const sampler& sample,
                   const std::vector<chunk>& before_data = {}) {
  std::vector<chunk> chunks = {{"IHDR", ihdr(w, h, uint8_t(depth), uint8_t(colour), adam7 ? 1 : 0)}};
  // Colour type 3 needs its PLTE chunk passed here, as none is generated.
  chunks.insert(chunks.end(), before_data.begin(), before_data.end());
  chunks.push_back({"IDAT", deflate(raw_image(w, h, depth, colour, adam7, sample))});
  chunks.push_back({"IEND", {}});
  return file(chunks);
}

}  // namespace png_builder
