#include "bmpconv/bmpconv.h"

#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(bmpconv)

namespace {

// Which plane (0 red, 1 green, 2 blue, 3 alpha) each of a pixel's four bytes holds.
struct internal_layout {
  uint8_t plane[4];
};
constexpr internal_layout internal_rgba{{0, 1, 2, 3}};
constexpr internal_layout internal_abgr{{3, 2, 1, 0}};
constexpr internal_layout internal_argb{{3, 0, 1, 2}};
constexpr internal_layout internal_bgra{{2, 1, 0, 3}};

constexpr uint32_t internal_div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

struct internal_planes {
  bmp_dim_t dim;
  uint32_t count;
  uint8_t* plane[4];
};

bool internal_source(bmp_rgba_object_t rgba, internal_planes* p) {
  return bmp_rgba_get_data(rgba, &p->dim, &p->count, &p->plane[0], &p->plane[1], &p->plane[2], &p->plane[3]) == 1;
}

// 4 x count bytes, in 64 bits so that no count can wrap.
bool internal_fits(uint32_t size, uint32_t count) { return static_cast<uint64_t>(size) >= 4ull * count; }

int internal_pack(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba, internal_layout layout,
                  bool premultiplied) {
  internal_planes p;
  if (size == 0 || buffer == nullptr || !internal_source(rgba, &p) || !internal_fits(size, p.count)) return 0;
  for (uint32_t k = 0; k < p.count; ++k) {
    const uint32_t a = p.plane[3][k];
    uint8_t* out = buffer + 4ull * k;
    for (int b = 0; b < 4; ++b) {
      const uint8_t plane = layout.plane[b];
      const uint32_t v = p.plane[plane][k];
      out[b] = static_cast<uint8_t>(premultiplied && plane != 3 ? internal_div255(v * a) : v);
    }
  }
  return 1;
}

// The straight colour of a premultiplied byte under alpha a > 0.
uint8_t internal_unpremultiply(uint32_t c, uint32_t a) {
  const uint32_t v = (c * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

bool internal_dim_ok(const bmp_dim_t* dim) {
  return dim != nullptr && dim->width >= 1 && dim->width <= bmp_max_side && dim->height >= 1 &&
         dim->height <= bmp_max_side;
}

// Checks everything before the bitmap is touched, then sizes it and hands its
// planes to `fill`.
template <class Fill>
int internal_unpack(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer, Fill&& fill) {
  if (!bmp_rgba_object_is(rgba) || !internal_dim_ok(dim) || buffer == nullptr) return 0;
  const uint32_t count = static_cast<uint32_t>(dim->width) * static_cast<uint32_t>(dim->height);
  if (!internal_fits(size, count)) return 0;
  if (!bmp_rgba_init(rgba, dim, 0, nullptr, 0)) return 0;
  internal_planes p;
  internal_source(rgba, &p);
  fill(p);
  return 1;
}

int internal_unpack_interleaved(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer,
                                internal_layout layout, bool premultiplied) {
  return internal_unpack(rgba, dim, size, buffer, [&](const internal_planes& p) {
    for (uint32_t k = 0; k < p.count; ++k) {
      const uint8_t* in = buffer + 4ull * k;
      uint8_t v[4];
      for (int b = 0; b < 4; ++b) v[layout.plane[b]] = in[b];
      if (premultiplied) {
        if (v[3] == 0) {
          v[0] = v[1] = v[2] = 0;
        } else {
          for (int c = 0; c < 3; ++c) v[c] = internal_unpremultiply(v[c], v[3]);
        }
      }
      for (int c = 0; c < 4; ++c) p.plane[c][k] = v[c];
    }
  });
}

}  // namespace

int bmpconv_buffer_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_rgba, false);
}
int bmpconv_buffer_abgr_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_abgr, false);
}
int bmpconv_buffer_argb_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_argb, false);
}
int bmpconv_buffer_bgra_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_bgra, false);
}
int bmpconv_buffer_rgba_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_rgba, true);
}
int bmpconv_buffer_abgr_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_abgr, true);
}
int bmpconv_buffer_argb_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_argb, true);
}
int bmpconv_buffer_bgra_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  return internal_pack(size, buffer, rgba, internal_bgra, true);
}

int bmpconv_buffer_planes_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba) {
  internal_planes p;
  if (size == 0 || buffer == nullptr || !internal_source(rgba, &p) || !internal_fits(size, p.count)) return 0;
  for (int c = 0; c < 4; ++c) platform_memcpy(buffer + static_cast<uint64_t>(c) * p.count, p.plane[c], p.count);
  return 1;
}

int bmpconv_buffer_plane_m_from_bmp_m(uint32_t size, uint8_t* buffer, bmp_m_object_t mask) {
  uint32_t bytes = 0;
  uint8_t* bits = nullptr;
  if (size == 0 || buffer == nullptr || !bmp_m_get_data(mask, nullptr, &bytes, &bits) || size < bytes) return 0;
  platform_memcpy(buffer, bits, bytes);
  return 1;
}

int bmpconv_bmp_from_buffer_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_rgba, false);
}
int bmpconv_bmp_from_buffer_abgr(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_abgr, false);
}
int bmpconv_bmp_from_buffer_argb(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_argb, false);
}
int bmpconv_bmp_from_buffer_bgra(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_bgra, false);
}
int bmpconv_bmp_from_buffer_rgba_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_rgba, true);
}
int bmpconv_bmp_from_buffer_abgr_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_abgr, true);
}
int bmpconv_bmp_from_buffer_argb_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_argb, true);
}
int bmpconv_bmp_from_buffer_bgra_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer) {
  return internal_unpack_interleaved(rgba, dim, size, buffer, internal_bgra, true);
}

int bmpconv_bmp_from_buffer_planes_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                        const uint8_t* buffer) {
  return internal_unpack(rgba, dim, size, buffer, [&](const internal_planes& p) {
    for (int c = 0; c < 4; ++c) platform_memcpy(p.plane[c], buffer + static_cast<uint64_t>(c) * p.count, p.count);
  });
}

int bmpconv_bmp_from_buffer_png(bmp_rgba_object_t rgba, uint32_t length, const uint8_t* bytes) {
  if (bytes == nullptr || length == 0 || length > mstream_max_size || !bmp_rgba_object_is(rgba)) return 0;
  const mstream_object_t stream = mstream_object_create();
  if (stream == 0) return 0;
  const bmp_dim_t max{bmp_max_side, bmp_max_side};
  int32_t code = 0;
  const int ok = mstream_write_from_buffer(stream, length, bytes) && decpng_to_rgba(rgba, stream, &max, &code);
  mstream_object_destroy(stream);
  return ok;
}
