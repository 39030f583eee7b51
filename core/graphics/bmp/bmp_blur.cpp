// The alpha-weighted box blur and the alpha-aware 3 x 3 convolution.
//
// The blur works on premultiplied planes (alpha in 8 bits, colour x alpha in
// 16 bits) so that transparent pixels do not darken their neighbours, and runs
// each box pass as a running sum scaled by a reciprocal: O(1) per pixel
// whatever the radius.
#include "bmp/bmp_blur.h"

#include "bmp/bmp_private.h"

namespace {

struct internal_blur_row {
  int32_t extent;  // spread on each side, and the margin of an enlarged result
  int32_t first;   // box radius of the first round
  int32_t later;   // box radius of the two later rounds
};

constexpr internal_blur_row internal_bmp_blur_lookup_table[33] = {
    {0, 0, 0},    {2, 1, 1},    {5, 1, 2},    {8, 2, 3},    {11, 3, 4},   {14, 4, 5},   {18, 5, 6},
    {21, 6, 7},   {24, 7, 8},   {27, 8, 9},   {30, 9, 10},  {33, 10, 11}, {36, 11, 12}, {39, 12, 13},
    {42, 13, 14}, {45, 14, 15}, {48, 15, 16}, {52, 16, 17}, {55, 17, 18}, {58, 18, 19}, {61, 19, 20},
    {64, 20, 21}, {67, 21, 22}, {70, 22, 23}, {73, 23, 24}, {76, 24, 25}, {79, 25, 26}, {83, 26, 27},
    {86, 27, 28}, {89, 28, 29}, {92, 29, 30}, {95, 30, 31}, {98, 31, 32},
};

constexpr bool internal_table_ok() {
  for (int32_t r = 0; r <= 32; ++r) {
    const internal_blur_row& row = internal_bmp_blur_lookup_table[r];
    if (row.later != r) return false;
    if (row.first != (r <= 1 ? r : r - 1)) return false;
    if (r > 0 && row.extent <= internal_bmp_blur_lookup_table[r - 1].extent) return false;
  }
  return true;
}
static_assert(internal_table_ok());

// The premultiplied planes one pass reads or writes.
struct internal_planes {
  uint8_t* alpha;
  uint16_t* colour[3];
};

// One box pass over R neighbouring rows of n values, edge values repeated.
// The rows run side by side so that their running sums, each a chain of
// dependent additions, overlap in time. M * S stays below 2^32: M * (2K + 1)
// <= 65,536 and a value is at most 65,025.
template <class T, int R>
void internal_box_lines(T* out, const T* in, int32_t n, int32_t k, uint32_t m) {
  const int32_t last = n - 1;
  uint32_t s[R];
  for (int r = 0; r < R; ++r) {
    const T* line = in + static_cast<intptr_t>(r) * n;
    s[r] = static_cast<uint32_t>(k + 1) * line[0];
    for (int32_t i = 0; i < k; ++i) s[r] += line[i < last ? i : last];
  }
  auto step = [&](int32_t x, int32_t enter, int32_t leave) {
    for (int r = 0; r < R; ++r) {
      const intptr_t row = static_cast<intptr_t>(r) * n;
      s[r] += in[row + enter];
      s[r] -= in[row + leave];
      out[row + x] = static_cast<T>((m * s[r] + 32768u) >> 16);
    }
  };
  // Only the ends need clamped positions: the window leaves the line for
  // x <= K and for x >= n - K.
  const int32_t mid_lo = k + 1 < n ? k + 1 : n;
  const int32_t mid_hi = n - k > mid_lo ? n - k : mid_lo;
  int32_t x = 0;
  for (; x < mid_lo; ++x) step(x, x + k < last ? x + k : last, x - k - 1 > 0 ? x - k - 1 : 0);
  for (; x < mid_hi; ++x) step(x, x + k, x - k - 1);
  for (; x < n; ++x) step(x, x + k < last ? x + k : last, x - k - 1 > 0 ? x - k - 1 : 0);
}

template <class T>
void internal_box_rows(T* out, const T* in, int32_t w, int32_t h, int32_t k, uint32_t m) {
  int32_t y = 0;
  for (; y + 4 <= h; y += 4) {
    const intptr_t row = static_cast<intptr_t>(y) * w;
    internal_box_lines<T, 4>(out + row, in + row, w, k, m);
  }
  for (; y < h; ++y) {
    const intptr_t row = static_cast<intptr_t>(y) * w;
    internal_box_lines<T, 1>(out + row, in + row, w, k, m);
  }
}

// One output row of the vertical pass: the column sums move down a row.
// The rows never overlap the sums or each other.
template <class T>
void internal_box_row_step(T* __restrict out, const T* __restrict enter, const T* __restrict leave,
                           uint32_t* __restrict sums, int32_t w, uint32_t m) {
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t s = sums[x] + enter[x] - leave[x];
    sums[x] = s;
    out[x] = static_cast<T>((m * s + 32768u) >> 16);
  }
}

// The vertical pass keeps one running sum per column and walks the rows in
// order, which reads memory row by row instead of striding down columns.
template <class T>
void internal_box_columns(T* out, const T* in, int32_t w, int32_t h, int32_t k, uint32_t m, uint32_t* sums) {
  const int32_t last = h - 1;
  auto row = [&](const T* plane, int32_t y) { return plane + static_cast<intptr_t>(y) * w; };
  for (int32_t x = 0; x < w; ++x) sums[x] = static_cast<uint32_t>(k + 1) * in[x];
  for (int32_t i = 0; i < k; ++i) {
    const T* r = row(in, i < last ? i : last);
    for (int32_t x = 0; x < w; ++x) sums[x] += r[x];
  }
  for (int32_t y = 0; y < h; ++y) {
    internal_box_row_step(out + static_cast<intptr_t>(y) * w, row(in, y + k < last ? y + k : last),
                          row(in, y - k - 1 > 0 ? y - k - 1 : 0), sums, w, m);
  }
}

uint32_t internal_reciprocal(int32_t k) { return 65536u / static_cast<uint32_t>(2 * k + 1); }

void internal_bmp_rgba_box_blur_horizontal(const internal_planes& out, const internal_planes& in, int32_t w, int32_t h,
                                           int32_t k, bool alpha_only) {
  const uint32_t m = internal_reciprocal(k);
  internal_box_rows(out.alpha, in.alpha, w, h, k, m);
  if (alpha_only) return;
  for (int c = 0; c < 3; ++c) internal_box_rows(out.colour[c], in.colour[c], w, h, k, m);
}

void internal_bmp_rgba_box_blur_vertical(const internal_planes& out, const internal_planes& in, int32_t w, int32_t h,
                                         int32_t k, bool alpha_only, uint32_t* sums) {
  const uint32_t m = internal_reciprocal(k);
  internal_box_columns(out.alpha, in.alpha, w, h, k, m, sums);
  if (alpha_only) return;
  for (int c = 0; c < 3; ++c) internal_box_columns(out.colour[c], in.colour[c], w, h, k, m, sums);
}

// Two sets of working planes and the column sums in one heap block.
class internal_work {
 public:
  bool allocate(int32_t w, int32_t h, bool alpha_only) {
    const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const uint64_t per_set = alpha_only ? n : 7 * n;
    const uint64_t bytes = 4 * static_cast<uint64_t>(w) + 2 * per_set;
    if (bytes > 0x7FFFFFFEu) return false;
    block_.reset(static_cast<uint8_t*>(callmem_allocate(1, static_cast<uint32_t>(bytes))));
    if (block_ == nullptr) return false;
    uint8_t* p = block_.get();
    sums = reinterpret_cast<uint32_t*>(p);
    p += 4 * static_cast<uint64_t>(w);
    if (!alpha_only) {
      for (internal_planes* set : {&a, &b}) {
        for (uint16_t*& c : set->colour) {
          c = reinterpret_cast<uint16_t*>(p);
          p += 2 * n;
        }
      }
    }
    a.alpha = p;
    b.alpha = p + n;
    return true;
  }

  uint32_t* sums = nullptr;
  internal_planes a{};
  internal_planes b{};

 private:
  callmem_ptr<uint8_t> block_;
};

// Width, height and placement of the source in the blurred picture.
struct internal_blur_frame {
  int32_t width;
  int32_t height;
  int32_t left;
  int32_t top;
};

// The source, premultiplied, on a transparent frame.
void internal_load(const internal_planes& p, const internal_bmp_rgba_record* s, const internal_blur_frame& f,
                   bool alpha_only) {
  const uint64_t n = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
  platform_memset(p.alpha, 0, n);
  if (!alpha_only) {
    for (uint16_t* c : p.colour) platform_memset(c, 0, 2 * n);
  }
  const uint8_t* from[3] = {s->red, s->green, s->blue};
  for (int32_t y = 0; y < s->height; ++y) {
    const intptr_t src = static_cast<intptr_t>(y) * s->width;
    const intptr_t dst = static_cast<intptr_t>(y + f.top) * f.width + f.left;
    platform_memcpy(p.alpha + dst, s->alpha + src, static_cast<size_t>(s->width));
    if (alpha_only) continue;
    for (int c = 0; c < 3; ++c) {
      for (int32_t x = 0; x < s->width; ++x) {
        p.colour[c][dst + x] = static_cast<uint16_t>(from[c][src + x] * s->alpha[src + x]);
      }
    }
  }
}

// floor(v / a) = (v * ceil(2^24 / a)) >> 24 for every v below 2^16 and a
// from 1 to 255 (the error of the rounded-up reciprocal stays below 1 / a).
struct internal_reciprocal_table {
  uint32_t value[256];
  constexpr internal_reciprocal_table() : value{} {
    for (uint32_t a = 1; a < 256; ++a) value[a] = ((1u << 24) + a - 1) / a;
  }
};
constexpr internal_reciprocal_table internal_reciprocals;

// Straight colours back from the premultiplied planes.
void internal_store(internal_bmp_rgba_record* t, const internal_planes& p, bool alpha_only) {
  const uint32_t n = t->pixel_count;
  platform_memcpy(t->alpha, p.alpha, n);
  uint8_t* to[3] = {t->red, t->green, t->blue};
  for (int c = 0; c < 3; ++c) {
    if (alpha_only) {
      platform_memset(to[c], 0, n);
      continue;
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint64_t reciprocal = internal_reciprocals.value[p.alpha[k]];
      const auto v = static_cast<uint32_t>((p.colour[c][k] * reciprocal) >> 24);
      to[c][k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace

int32_t bmp_blur_extent(uint32_t amount) {
  return amount > bmp_blur_max_amount ? -1 : internal_bmp_blur_lookup_table[amount].extent;
}

int bmp_rgba_box_blur(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_blur_amounts_t* amounts,
                      int32_t alpha_only, int32_t keep_size, int32_t* extent_x, int32_t* extent_y) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || t == s || !s->initialized || amounts == nullptr) return 0;
  const uint32_t rx = amounts->horizontal;
  const uint32_t ry = amounts->vertical;
  if (rx > bmp_blur_max_amount || ry > bmp_blur_max_amount) return 0;

  if (rx == 0 && ry == 0) {
    if (!internal_bmp_rgba_full_copy(t, s)) return 0;
    if (extent_x != nullptr) *extent_x = 0;
    if (extent_y != nullptr) *extent_y = 0;
    return 1;
  }

  const internal_blur_row& row_x = internal_bmp_blur_lookup_table[rx];
  const internal_blur_row& row_y = internal_bmp_blur_lookup_table[ry];
  internal_blur_frame f{s->width, s->height, 0, 0};
  if (!keep_size) {
    f = {s->width + 2 * row_x.extent, s->height + 2 * row_y.extent, row_x.extent, row_y.extent};
  }
  // The size is checked before anything is touched, so a blur that would grow
  // too large leaves the target as it was.
  if (f.width > bmp_max_side || f.height > bmp_max_side) return 0;

  const bool only = alpha_only != 0;
  internal_work work;
  if (!work.allocate(f.width, f.height, only)) return 0;
  internal_bmp_rgba_record fresh{};
  if (!internal_bmp_allocate(&fresh, f.width, f.height)) return 0;

  internal_load(work.a, s, f, only);
  const internal_planes* in = &work.a;
  const internal_planes* out = &work.b;
  auto horizontal = [&](int32_t k) {
    if (rx == 0) return;
    internal_bmp_rgba_box_blur_horizontal(*out, *in, f.width, f.height, k, only);
    const internal_planes* swap = in;
    in = out;
    out = swap;
  };
  auto vertical = [&](int32_t k) {
    if (ry == 0) return;
    internal_bmp_rgba_box_blur_vertical(*out, *in, f.width, f.height, k, only, work.sums);
    const internal_planes* swap = in;
    in = out;
    out = swap;
  };
  horizontal(row_x.first);
  vertical(row_y.first);
  horizontal(row_x.later);
  vertical(row_y.later);
  horizontal(row_x.later);
  vertical(row_y.later);

  internal_store(&fresh, *in, only);
  internal_bmp_install(t, fresh);
  if (extent_x != nullptr) *extent_x = row_x.extent;
  if (extent_y != nullptr) *extent_y = row_y.extent;
  return 1;
}

int bmp_rgba_apply_convolution_matrix(bmp_rgba_object_t bitmap, const bmp_kernel_t* kernel) {
  internal_bmp_rgba_record* b = internal_bmp_rgba_class.get(bitmap);
  if (b == nullptr || kernel == nullptr || !b->initialized) return 0;
  internal_bmp_rgba_record fresh{};
  if (!internal_bmp_allocate(&fresh, b->width, b->height)) return 0;

  const int32_t w = b->width;
  const int32_t h = b->height;
  platform_memcpy(fresh.alpha, b->alpha, b->pixel_count);
  const uint8_t* from[3] = {b->red, b->green, b->blue};
  uint8_t* to[3] = {fresh.red, fresh.green, fresh.blue};
  for (int32_t y = 0; y < h; ++y) {
    const int32_t rows[3] = {y > 0 ? y - 1 : 0, y, y < h - 1 ? y + 1 : h - 1};
    for (int32_t x = 0; x < w; ++x) {
      const intptr_t k = static_cast<intptr_t>(y) * w + x;
      if (b->alpha[k] == 0) {
        for (uint8_t* plane : to) plane[k] = 0;
        continue;
      }
      const int32_t cols[3] = {x > 0 ? x - 1 : 0, x, x < w - 1 ? x + 1 : w - 1};
      // 64-bit sums: any int32 weights are accepted, so 32 bits could overflow.
      int64_t sw = 0;
      int64_t sc[3] = {0, 0, 0};
      for (int cell = 0; cell < 9; ++cell) {
        const intptr_t n = static_cast<intptr_t>(rows[cell / 3]) * w + cols[cell % 3];
        if (b->alpha[n] == 0) continue;
        const int64_t weight = kernel->weight[cell];
        sw += weight;
        for (int c = 0; c < 3; ++c) sc[c] += weight * from[c][n];
      }
      if (sw == 0) sw = 1;
      for (int c = 0; c < 3; ++c) {
        const int64_t v = sc[c] / sw;
        to[c][k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  internal_bmp_install(b, fresh);
  return 1;
}
