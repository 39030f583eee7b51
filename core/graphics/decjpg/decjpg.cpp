#include "decjpg/decjpg.h"

#include <atomic>

#include "callmem/callmem.h"
#include "libjpg/libjpg.h"
#include "platform/unit.h"

#ifdef __SSE2__
#include <immintrin.h>
#endif

ZPRT_DEFINE_FLAG_ONLY_UNIT(decjpg)

namespace {

// Supplied when the library runs out of data, so a cut file ends cleanly.
const JOCTET internal_end_of_image[2] = {0xFF, 0xD9};

void internal_decjpg_init_source(j_decompress_ptr) {}
void internal_decjpg_term_source(j_decompress_ptr) {}

boolean internal_decjpg_fill_input_buffer(j_decompress_ptr decompressor) {
  decompressor->src->next_input_byte = internal_end_of_image;
  decompressor->src->bytes_in_buffer = 2;
  return TRUE;
}

void internal_decjpg_skip_input_data(j_decompress_ptr decompressor, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = decompressor->src;
  const size_t n = static_cast<size_t>(count) < src->bytes_in_buffer ? static_cast<size_t>(count)
                                                                     : src->bytes_in_buffer;
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

// Real files carry a few dozen scans at most; a file of thousands of tiny
// refinement scans would keep a worker busy for minutes.
constexpr int internal_max_scans = 500;

struct internal_scan_limit {
  jpeg_progress_mgr manager;  // first member: the library hands back its address
  bool exceeded;
};

void internal_limit_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= internal_max_scans) return;
  reinterpret_cast<internal_scan_limit*>(info->progress)->exceeded = true;
  info->err->error_exit(info);  // ends the protected call in progress
}

// Everything one decode owns; released in reverse on every way out. No
// library call jumps across this frame: the jumps end in the libjpg calls.
struct internal_decode {
  libjpg_error_record* record = nullptr;
  jpeg_decompress_struct decompressor;
  bool created = false;
  jpeg_source_mgr* source = nullptr;
  uint8_t* file = nullptr;
  uint8_t* row = nullptr;
  internal_scan_limit scans{};

  internal_decode() { platform_memset(&decompressor, 0, sizeof decompressor); }
  internal_decode(const internal_decode&) = delete;
  internal_decode& operator=(const internal_decode&) = delete;
  ~internal_decode() {
    callmem_deallocate(row);
    if (created) libjpg_jpeg_destroy_decompress(&decompressor);
    callmem_deallocate(file);
    callmem_deallocate(source);
    libjpg_error_manager_release(record);
  }
};

std::atomic<int> internal_force_conversion{0};

// One row of the library's grey, RGB or CMYK samples into the four planes,
// starting at pixel index `k`.
void internal_convert_row(const uint8_t* p, uint32_t components, uint8_t* const planes[4], uint32_t k, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, ++k, p += components) {
    if (components == 1) {
      planes[0][k] = planes[1][k] = planes[2][k] = p[0];
    } else if (components == 3) {
      planes[0][k] = p[0];
      planes[1][k] = p[1];
      planes[2][k] = p[2];
    } else {
      planes[0][k] = static_cast<uint8_t>(p[0] * p[3] / 255);
      planes[1][k] = static_cast<uint8_t>(p[1] * p[3] / 255);
      planes[2][k] = static_cast<uint8_t>(p[2] * p[3] / 255);
    }
    planes[3][k] = 255;
  }
}

#ifdef __SSE2__
// Thirty-two pixels at a time where the processor has AVX2; returns how many
// pixels it split. Each 16-byte half is sorted into four reds, four greens,
// four blues and four unused bytes; two rounds of interleaving gather the
// reds (greens, blues) of the four registers, and a final move of 4-byte
// groups puts them back in pixel order.
[[gnu::target("avx2")]] uint32_t internal_split_rgbx_avx2(const uint8_t* __restrict p, uint8_t* __restrict r,
                                                         uint8_t* __restrict g, uint8_t* __restrict b,
                                                         uint8_t* __restrict a, uint32_t count) {
  const __m256i opaque = _mm256_set1_epi8(-1);
  const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                          13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t x = 0;
  for (; x + 32 <= count; x += 32, p += 128) {
    const __m256i t0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), gather);
    const __m256i t1 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), gather);
    const __m256i t2 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)), gather);
    const __m256i t3 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)), gather);
    const __m256i rg01 = _mm256_unpacklo_epi32(t0, t1);
    const __m256i bx01 = _mm256_unpackhi_epi32(t0, t1);
    const __m256i rg23 = _mm256_unpacklo_epi32(t2, t3);
    const __m256i bx23 = _mm256_unpackhi_epi32(t2, t3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + x),
                        _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(rg01, rg23), order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x),
                        _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(rg01, rg23), order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + x),
                        _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(bx01, bx23), order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + x), opaque);
  }
  return x;
}
#endif

// `count` four-byte pixels (red, green, blue, unused) into the colour planes,
// with an alpha of 255 beside them (the alpha is written here while the row's
// lines are in the cache, not in a pass of its own).
void internal_split_rgbx(const uint8_t* __restrict p, uint8_t* __restrict r, uint8_t* __restrict g,
                         uint8_t* __restrict b, uint8_t* __restrict a, uint32_t count) {
  uint32_t x = 0;
#ifdef __SSE2__
  static const bool avx2 = platform_cpu_form() >= platform_cpu_avx2;
  if (avx2) {
    x = internal_split_rgbx_avx2(p, r, g, b, a, count);
    p += 4 * x;
  }
  // Sixteen pixels at a time: three rounds of byte interleaving turn four
  // registers of pixels into registers of eight reds and eight greens, or
  // eight blues and eight unused bytes.
  for (; x + 16 <= count; x += 16, p += 64) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    const __m128i b0 = _mm_unpacklo_epi8(a0, a1);
    const __m128i b1 = _mm_unpackhi_epi8(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi8(a2, a3);
    const __m128i b3 = _mm_unpackhi_epi8(a2, a3);
    const __m128i c0 = _mm_unpacklo_epi8(b0, b1);
    const __m128i c1 = _mm_unpackhi_epi8(b0, b1);
    const __m128i c2 = _mm_unpacklo_epi8(b2, b3);
    const __m128i c3 = _mm_unpackhi_epi8(b2, b3);
    const __m128i rg_low = _mm_unpacklo_epi8(c0, c1);
    const __m128i bx_low = _mm_unpackhi_epi8(c0, c1);
    const __m128i rg_high = _mm_unpacklo_epi8(c2, c3);
    const __m128i bx_high = _mm_unpackhi_epi8(c2, c3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm_unpacklo_epi64(rg_low, rg_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), _mm_unpackhi_epi64(rg_low, rg_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), _mm_unpacklo_epi64(bx_low, bx_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), _mm_set1_epi8(-1));
  }
#endif
  for (; x < count; ++x, p += 4) {
    r[x] = p[0];
    g[x] = p[1];
    b[x] = p[2];
    a[x] = 255;
  }
}

J_COLOR_SPACE internal_output_space(J_COLOR_SPACE file, J_COLOR_SPACE chosen) {
  switch (file) {
    case JCS_UNKNOWN:
    case JCS_RGB:
    case JCS_YCbCr:
      return JCS_RGB;
    case JCS_GRAYSCALE:
      return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK:
      return JCS_CMYK;
    default:
      return chosen;
  }
}

int32_t internal_run(internal_decode& d, bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t& max) {
  d.record = libjpg_error_manager_acquire();
  if (d.record == nullptr) return 5000;
  jpeg_decompress_struct* c = &d.decompressor;
  c->err = &d.record->manager;
  libjpg_jpeg_CreateDecompress(c, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  if (libjpg_error_manager_is_raised(d.record)) return 6002;
  d.created = true;

  if (!mstream_set_position(stream, 0)) return 6003;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  if (!mstream_get_view(stream, &bytes, &size, &position) || bytes == nullptr) return 6003;
  // The decoder's own blocks come from the runtime heap and are checked here,
  // outside any protected call.
  d.source = static_cast<jpeg_source_mgr*>(callmem_allocate(1, sizeof(jpeg_source_mgr)));
  d.file = static_cast<uint8_t*>(callmem_allocate(1, size));
  if (d.source == nullptr || d.file == nullptr) return 5000;
  platform_memcpy(d.file, bytes, size);
  d.source->next_input_byte = d.file;
  d.source->bytes_in_buffer = size;
  d.source->init_source = internal_decjpg_init_source;
  d.source->fill_input_buffer = internal_decjpg_fill_input_buffer;
  d.source->skip_input_data = internal_decjpg_skip_input_data;
  d.source->resync_to_restart = libjpg_jpeg_resync_to_restart;
  d.source->term_source = internal_decjpg_term_source;
  c->src = d.source;

  libjpg_jpeg_read_header(c, TRUE);
  if (libjpg_error_manager_is_raised(d.record)) return 2000;
  const uint32_t width = c->image_width;
  const uint32_t height = c->image_height;
  if (width == 0 || height == 0) return 2001;
  const bool wide = width > static_cast<uint32_t>(max.width);
  if (height > static_cast<uint32_t>(max.height)) return wide ? 3002 : 3001;
  if (wide) return 3000;
  const bmp_dim_t dim{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  uint8_t* planes[4];
  if (!bmp_rgba_init(rgba, &dim, 0, nullptr, 0) ||
      !bmp_rgba_get_data(rgba, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3])) {
    return 6001;
  }

  c->scale_num = 1;
  c->scale_denom = 1;
  c->do_block_smoothing = TRUE;
  c->quantize_colors = FALSE;
  c->buffered_image = FALSE;
  c->out_color_space = internal_output_space(c->jpeg_color_space, c->out_color_space);
  uint32_t components = 0;
  switch (c->out_color_space) {
    case JCS_GRAYSCALE:
      components = 1;
      break;
    case JCS_RGB:
      components = 3;
      break;
    case JCS_CMYK:
      components = 4;
      break;
    default:
      return 6000;
  }
  const bool by_hand = internal_force_conversion.load(std::memory_order_relaxed) != 0;
  bool rgbx = false;
#ifdef JCS_EXTENSIONS
  if (!by_hand && components == 3 && libjpg_rgbx_supported()) {
    c->out_color_space = libjpg_rgbx_space;
    components = 4;
    rgbx = true;
  }
#endif
  d.scans.manager.progress_monitor = internal_limit_scans;
  c->progress = &d.scans.manager;
  if (!libjpg_jpeg_start_decompress(c) || libjpg_error_manager_is_raised(d.record)) {
    return d.scans.exceeded ? 4000 : 6000;
  }
  if (c->output_width != width || static_cast<uint32_t>(c->output_components) != components) return 6000;

  // The library hands out up to one row group per call (more than one row
  // only when chroma is halved vertically); the hand conversion takes one row
  // at a time. Grey rows are written by the library straight into the red
  // plane.
  const uint32_t group = by_hand ? 1 : static_cast<uint32_t>(c->max_v_samp_factor);
  if (group < 1 || group > 4) return 6000;
  const bool grey_in_place = !by_hand && components == 1;
  if (!grey_in_place) {
    d.row = static_cast<uint8_t*>(callmem_allocate(width * group, components));
    if (d.row == nullptr) return 5000;
  }
  for (uint32_t k = 0; c->output_scanline < c->output_height;) {
    const uint32_t left = c->output_height - c->output_scanline;
    const uint32_t wanted = group < left ? group : left;
    JSAMPROW rows[4];
    for (uint32_t i = 0; i < wanted; ++i) {
      rows[i] = grey_in_place ? planes[0] + k + i * width : d.row + i * width * components;
    }
    const JDIMENSION got = libjpg_jpeg_read_scanlines(c, rows, wanted);
    if (libjpg_error_manager_is_raised(d.record) || got < 1 || got > wanted) return 4000;  // also too many scans
    for (uint32_t i = 0; i < got; ++i, k += width) {
      if (grey_in_place) {
        platform_memcpy(planes[1] + k, planes[0] + k, width);
        platform_memcpy(planes[2] + k, planes[0] + k, width);
        platform_memset(planes[3] + k, 255, width);
      } else if (rgbx) {
        internal_split_rgbx(rows[i], planes[0] + k, planes[1] + k, planes[2] + k, planes[3] + k, width);
      } else {
        internal_convert_row(rows[i], components, planes, k, width);
      }
    }
  }
  libjpg_jpeg_finish_decompress(c);
  if (libjpg_error_manager_is_raised(d.record)) return 4000;
  return 0;
}

}  // namespace

int decjpg_to_rgba(bmp_rgba_object_t rgba, mstream_object_t stream, const bmp_dim_t* max, int32_t* code) {
  if (code == nullptr) return 0;
  if (rgba == 0 || stream == 0 || max == nullptr || mstream_get_size(stream) < 1 || !bmp_rgba_object_is(rgba) ||
      max->width < 1 || max->width > bmp_max_side || max->height < 1 || max->height > bmp_max_side) {
    *code = 1000;
    return 0;
  }
  *code = 6000;
  internal_decode d;
  *code = internal_run(d, rgba, stream, *max);
  return *code == 0 ? 1 : 0;
}

void decjpg_test_force_conversion(int on) {
  internal_force_conversion.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
}
