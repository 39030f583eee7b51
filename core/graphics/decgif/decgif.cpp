#include "decgif/decgif.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(decgif)

namespace {

constexpr uint32_t internal_table_size = 4096;
constexpr uint16_t internal_none = 4096;
// A larger minimum code size would put the clear code outside the tables.
constexpr uint32_t internal_max_code_size = 11;

enum class internal_read { ok, short_read, error };

internal_read internal_get(mstream_object_t stream, uint32_t n, void* out) {
  uint32_t got = 0;
  if (!mstream_read_to_buffer(stream, n, out, &got)) return internal_read::error;
  return got == n ? internal_read::ok : internal_read::short_read;
}

uint32_t internal_le16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

struct internal_screen {
  uint32_t width;
  uint32_t height;
  uint8_t palette[256][3];
  uint32_t entries;
  bool transparent;
  uint8_t transparent_index;
};

// Reads a colour table of 2^(size+1) entries into the palette; 0 or 2002.
int32_t internal_read_table(mstream_object_t stream, uint32_t size_field, internal_screen* s) {
  const uint32_t entries = 2u << (size_field & 7);
  if (internal_get(stream, entries * 3, s->palette) != internal_read::ok) return 2002;
  s->entries = entries;
  return 0;
}

// Skips data sub-blocks up to and including the terminating size byte 0.
int32_t internal_skip_sub_blocks(mstream_object_t stream) {
  for (;;) {
    uint8_t size = 0;
    if (internal_get(stream, 1, &size) != internal_read::ok) return 4000;
    if (size == 0) return 0;
    if (!mstream_seek_from_current(stream, size)) return 4000;
  }
}

// The LZW tables. Besides prefix and suffix, each entry keeps the length and
// the first index of its string, so a string that lands wholly off the screen
// is counted without walking it.
struct internal_lzw {
  uint16_t prefix[internal_table_size];
  uint16_t length[internal_table_size];
  uint8_t suffix[internal_table_size];
  uint8_t first[internal_table_size];
  uint8_t stack[internal_table_size];
};

// The bitmap row that the n-th row of indexes goes to.
uint32_t internal_interlaced_row(uint32_t n, uint32_t height) {
  static constexpr uint32_t start[4] = {0, 4, 2, 1};
  static constexpr uint32_t step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const uint32_t rows = start[pass] < height ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (n < rows) return start[pass] + n * step[pass];
    n -= rows;
  }
  return height - 1;  // not reached: the passes hold every row
}

// Where the expanded indexes go: rows of the image's width in the order the
// data hold them; only the part of the image inside the screen (its first
// `shown_width` columns of its first `shown_height` rows) is kept, in `kept`.
class internal_sink {
 public:
  internal_sink(uint32_t width, uint32_t height, bool interlaced, uint32_t shown_width, uint32_t shown_height,
                uint8_t* kept)
      : width_(width), height_(height), interlaced_(interlaced), shown_width_(shown_width),
        shown_height_(shown_height), kept_(kept) {
    // Indexes after the last row that reaches the screen are never needed.
    if (shown_width_ > 0) {
      for (uint32_t n = 0; n < height_; ++n) {
        if (row_at(n) != nullptr) wanted_ = (static_cast<uint64_t>(n) + 1) * width_;
      }
    }
    row_ = row_at(0);
  }
  bool full() const { return written_ >= wanted_; }
  // Whether none of the next `n` indexes lands on the screen.
  bool hidden(uint32_t n) const {
    if (row_ != nullptr && x_ < shown_width_) return false;
    uint32_t rest = x_ + n;
    // Rows on the screen show their first column, so each row the run reaches
    // after this one must be off the screen entirely.
    for (uint32_t r = n_ + 1; rest > width_; ++r) {
      if (row_at(r) != nullptr) return false;
      rest -= width_;
    }
    return true;
  }
  void skip(uint32_t n) {
    written_ += n;
    while (n > 0) {
      const uint32_t step = n < width_ - x_ ? n : width_ - x_;
      x_ += step;
      n -= step;
      if (x_ == width_) next_row();
    }
  }
  void put(uint8_t index) {
    if (row_ != nullptr && x_ < shown_width_) row_[x_] = index;
    ++written_;
    if (++x_ == width_) next_row();
  }

 private:
  uint8_t* row_at(uint32_t n) const {
    if (n >= height_) return nullptr;
    const uint32_t y = interlaced_ ? internal_interlaced_row(n, height_) : n;
    return y < shown_height_ ? kept_ + static_cast<size_t>(y) * shown_width_ : nullptr;
  }
  void next_row() {
    x_ = 0;
    row_ = row_at(++n_);
  }

  const uint32_t width_, height_;
  const bool interlaced_;
  const uint32_t shown_width_, shown_height_;
  uint8_t* const kept_;
  uint64_t wanted_ = 0;
  uint64_t written_ = 0;
  uint32_t x_ = 0;  // column in the current row
  uint32_t n_ = 0;  // the current row, in data order
  uint8_t* row_ = nullptr;
};

// Expands GIF's variable-length LZW codes of `data` into `out`, stopping once
// it wants no more. Every table index stays below 4,096. A string starts from
// a root code after a clear, so every entry's prefix chain leads down to a
// root through older entries and its length and first index are known.
void internal_expand(const uint8_t* data, uint32_t length, uint32_t code_size, internal_lzw& t, internal_sink& out) {
  const uint32_t clear = 1u << code_size;
  const uint32_t end = clear + 1;
  for (uint32_t i = 0; i < clear; ++i) {
    t.prefix[i] = internal_none;
    t.suffix[i] = static_cast<uint8_t>(i);
    t.first[i] = static_cast<uint8_t>(i);
    t.length[i] = 1;
  }
  uint32_t width = code_size + 1;
  uint32_t next = clear + 2;
  uint32_t previous = internal_none;
  uint32_t accumulator = 0;
  uint32_t bits = 0;
  for (uint32_t k = 0; k < length; ++k) {
    if (out.full()) return;
    accumulator |= static_cast<uint32_t>(data[k]) << bits;
    bits += 8;
    while (bits >= width) {
      const uint32_t code = accumulator & ((1u << width) - 1);
      accumulator >>= width;
      bits -= width;
      if (code == clear) {
        width = code_size + 1;
        next = clear + 2;
        previous = internal_none;
        continue;
      }
      if (code == end || code > next) continue;
      if (previous == internal_none) {
        // Only a root is defined here; anything else would read a stale entry.
        if (code > clear) continue;
        out.put(t.suffix[code]);
        previous = code;
        continue;
      }
      const bool fresh = code == next;  // the previous string and its own first index
      const uint32_t count = fresh ? t.length[previous] + 1u : t.length[code];
      const uint8_t string_first = t.first[fresh ? previous : code];
      if (out.hidden(count)) {
        out.skip(count);
      } else {
        uint32_t depth = 0;
        uint32_t walk = code;
        if (fresh) {
          t.stack[depth++] = string_first;
          walk = previous;
        }
        // The chains are bounded by construction; the checks keep it so.
        while (walk > clear && walk < internal_table_size) {
          if (depth >= internal_table_size) return;
          t.stack[depth++] = t.suffix[walk];
          walk = t.prefix[walk];
        }
        if (depth >= internal_table_size || walk >= internal_table_size) return;
        t.stack[depth++] = t.suffix[walk];
        while (depth > 0) out.put(t.stack[--depth]);
      }
      if (next < internal_table_size) {
        t.prefix[next] = static_cast<uint16_t>(previous);
        t.suffix[next] = string_first;
        t.first[next] = t.first[previous];
        t.length[next] = static_cast<uint16_t>(t.length[previous] + 1);
        ++next;
        if (next - 1 == (1u << width) - 1 && width <= 11) ++width;
      }
      previous = code;
    }
  }
}

int32_t internal_image(mstream_object_t stream, internal_screen* s, uint8_t* const planes[4]) {
  uint8_t d[9];  // left, top, width, height, packed byte
  if (internal_get(stream, 9, d) != internal_read::ok) return 4000;
  const uint32_t left = internal_le16(d);
  const uint32_t top = internal_le16(d + 2);
  const uint32_t width = internal_le16(d + 4);
  const uint32_t height = internal_le16(d + 6);
  const uint8_t packed = d[8];
  if ((packed & 0x80) != 0) {
    const int32_t table = internal_read_table(stream, packed & 7, s);
    if (table != 0) return table;
  }
  const bool interlaced = (packed & 0x40) != 0;
  uint8_t code_size = 0;
  if (internal_get(stream, 1, &code_size) != internal_read::ok) return 4000;
  const int32_t data_at = mstream_get_position(stream);
  if (data_at < 0) return 6002;
  uint64_t total = 0;
  for (;;) {
    uint8_t size = 0;
    if (internal_get(stream, 1, &size) != internal_read::ok) return 4000;
    if (size == 0) break;
    if (!mstream_seek_from_current(stream, size)) return 4000;
    total += size;
  }
  if (total == 0) return 4001;
  // The part of the image inside the screen; the rest is clipped.
  const uint32_t shown_width = left < s->width ? (width < s->width - left ? width : s->width - left) : 0;
  const uint32_t shown_height = top < s->height ? (height < s->height - top ? height : s->height - top) : 0;
  const uint32_t shown = shown_width * shown_height;  // at most the screen's area
  callmem_ptr<uint8_t> data(static_cast<uint8_t*>(callmem_allocate(1, static_cast<uint32_t>(total))));
  callmem_ptr<uint8_t> kept(shown > 0 ? callmem_allocate_array<uint8_t>(shown) : nullptr);
  if (!data || (shown > 0 && !kept)) return 5000;
  if (!mstream_set_position(stream, static_cast<uint32_t>(data_at))) return 6002;
  uint32_t filled = 0;
  for (;;) {
    uint8_t size = 0;
    if (internal_get(stream, 1, &size) != internal_read::ok) return 4000;
    if (size == 0) break;
    if (filled + size > total || internal_get(stream, size, data.get() + filled) != internal_read::ok) return 4000;
    filled += size;
  }
  if (code_size > internal_max_code_size) return 4003;
  callmem_ptr<internal_lzw> tables(callmem_allocate_array<internal_lzw>(1));
  if (!tables) return 5000;
  // Entries the data use before defining them read zeros, never stale memory.
  platform_memset(tables.get(), 0, sizeof(internal_lzw));
  if (shown > 0) {
    // Pixels the data do not reach stay transparent when an index is, else 0.
    platform_memset(kept.get(), s->transparent ? s->transparent_index : 0, shown);
    internal_sink sink(width, height, interlaced, shown_width, shown_height, kept.get());
    internal_expand(data.get(), filled, code_size, *tables, sink);
  }
  tables.reset();

  // The screen outside the image is fully transparent.
  if (shown_width < s->width || shown_height < s->height) {
    for (int c = 0; c < 4; ++c) platform_memset(planes[c], 0, s->width * s->height);
  }
  for (uint32_t y = 0; y < shown_height; ++y) {
    const uint8_t* row = kept.get() + y * shown_width;
    for (uint32_t x = 0; x < shown_width; ++x) {
      const uint32_t k = (top + y) * s->width + left + x;
      const uint8_t index = row[x];
      if (s->transparent && index == s->transparent_index) {
        planes[0][k] = planes[1][k] = planes[2][k] = planes[3][k] = 0;
        continue;
      }
      if (index >= s->entries) return 4002;
      planes[0][k] = s->palette[index][0];
      planes[1][k] = s->palette[index][1];
      planes[2][k] = s->palette[index][2];
      planes[3][k] = 255;
    }
  }
  return 0;
}

int32_t internal_decode(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t& max) {
  if (!mstream_set_position(stream, 0)) return 5000;
  uint8_t signature[3];
  if (internal_get(stream, 3, signature) != internal_read::ok) return 2000;
  if ((signature[0] | 0x20) != 'g' || (signature[1] | 0x20) != 'i' || (signature[2] | 0x20) != 'f') return 2001;
  uint8_t h[10];  // version, screen width and height, packed byte, background, aspect
  if (internal_get(stream, 10, h) != internal_read::ok) return 2000;
  internal_screen s{};
  s.width = internal_le16(h + 3);
  s.height = internal_le16(h + 5);
  if (s.width == 0 || s.height == 0) return 2003;
  const bool wide = s.width > static_cast<uint32_t>(max.width);
  if (s.height > static_cast<uint32_t>(max.height)) return wide ? 3002 : 3001;
  if (wide) return 3000;
  const bmp_dim_t screen{static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
  uint8_t* planes[4];
  if (!bmp_rgba_init(rgba, &screen, 0, nullptr, 0) ||
      !bmp_rgba_get_data(rgba, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3])) {
    return 6001;
  }
  if ((h[7] & 0x80) != 0) {
    const int32_t table = internal_read_table(stream, h[7] & 7, &s);
    if (table != 0) return table;
  }
  for (;;) {
    uint8_t block = 0;
    internal_read r = internal_get(stream, 1, &block);
    if (r == internal_read::error) return 4000;
    if (r == internal_read::short_read) return 2002;
    if (block == 0x21) {
      uint8_t label = 0;
      r = internal_get(stream, 1, &label);
      if (r == internal_read::error) return 4000;
      if (r == internal_read::short_read) return 2002;
      if (label == 0xF9) {
        uint8_t g[6];  // block size, packed byte, delay (2), transparent index, terminator
        if (internal_get(stream, 6, g) != internal_read::ok) return 4000;
        s.transparent = (g[1] & 1) != 0;
        s.transparent_index = g[4];
        continue;
      }
      if (label == 0xFE || label == 0xFF || label == 0x01) {
        if (label == 0x01) {
          uint8_t size = 0;
          if (internal_get(stream, 1, &size) != internal_read::ok) return 4000;
          if (!mstream_seek_from_current(stream, size)) return 4000;
        }
        const int32_t skipped = internal_skip_sub_blocks(stream);
        if (skipped != 0) return skipped;
        continue;
      }
      block = label;  // an unknown label counts as a block byte of its own
    }
    if (block == 0x2C) return internal_image(stream, &s, planes);
    if (block == 0x3B) return 6000;
  }
}

}  // namespace

int decgif_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code) {
  if (code == nullptr) return 0;
  if (rgba == 0 || stream == 0 || max == nullptr || mstream_get_size(stream) < 1 || !bmp_rgba_object_is(rgba) ||
      max->width < 1 || max->width > bmp_max_side || max->height < 1 || max->height > bmp_max_side) {
    *code = 1000;
    return 0;
  }
  *code = 6000;
  *code = internal_decode(rgba, stream, *max);
  return *code == 0 ? 1 : 0;
}
