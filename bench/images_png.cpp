// PNG decoding of the same 640 x 480 files (RGBA, grey, palette, Adam7 RGBA)
// and 1,024 x 1,024 RGBA files by our decoder, libpng and libspng, all to
// 8-bit RGBA; and PNG writing of one RGBA bitmap by our writer and by libpng
// with the same settings (no filter, zlib level 9). The output of a decode is
// kept or allocated for each one, on both sides alike, as the labels say.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstring>
#include <vector>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "images_bench.h"
#include "libma/libma.h"
#include "libpng_peer.h"
#include "libmm/libmm.h"
#include "libz/libz.h"
#include "libzext/libzext.h"
#include "makepng/makepng.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// Builds five PNG files in memory with libpng, times three decoders on them, then times two
// writers on one shared picture. sample() supplies the pixel values for both halves. A kind
// travels as the benchmark's argument 0 and selects the picture size, the colour type and the
// cached file. Decoders go through the shared loops for our side and for peers, while the writers
// have their own loops and also report the size of the file they produce.
constexpr int width = 640;
constexpr int height = 480;

// The order is fixed in three places: the benchmark argument, the index into the array in file()
// and the words of the argument's name. kind_count must stay last, as it sizes that array.
enum kind { rgba_kind, grey_kind, palette_kind, adam7_kind, large_rgba_kind, kind_count };
int width_of(kind k) { return k == large_rgba_kind ? 1024 : width; }
int height_of(kind k) { return k == large_rgba_kind ? 1024 : height; }

// The sample of pixel (x, y), channel c of a picture of w x h:
// smooth ramps with some texture, so that the filters and deflate have real work.
uint8_t sample(int x, int y, int c, int w = width, int h = height) {
  // A value from 0 to 31 that changes from pixel to pixel.
  const int texture = ((x * 7) ^ (y * 13)) & 31;
  switch (c) {
    case 0:
      // The division binds tighter than the xor. At x = 100, y = 0 in a 640-wide picture the ramp
      // gives 39 and the texture 28, so the sample is 39 ^ 28 = 59.
      return uint8_t(x * 255 / (w - 1) ^ texture);
    case 1:
      return uint8_t(y * 255 / (h - 1) + texture);
    case 2:
      return uint8_t((x + y) / 5 + texture * 2);
    default:
      // Alpha is constant in blocks of 16 x 16 and steps by 20 from 255 down to 115. Pixel (48, 0)
      // lies in block 3 and gets 195.
      return uint8_t(255 - ((x / 16 + y / 16) & 7) * 20);
  }
}

// A file written by libpng with its default filters and level.
std::vector<uint8_t> make_file(kind k) {
  const int w = width_of(k), h = height_of(k);
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, libpng_write_to_vector, nullptr);
  // The interlaced and the large kind both fall through to RGBA.
  const int colour = k == grey_kind ? PNG_COLOR_TYPE_GRAY : k == palette_kind ? PNG_COLOR_TYPE_PALETTE
                                                                              : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, w, h, 8, colour, k == adam7_kind ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  // The palette has to be set before png_write_info, which writes it out. With 256 entries, any
  // byte that sample() returns is a valid index.
  if (k == palette_kind) {
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    png_set_PLTE(png, info, palette, 256);
  }
  png_write_info(png, info);
  // Grey and palette files store one byte per pixel, taken from channel 0 of sample().
  const int channels = k == grey_kind || k == palette_kind ? 1 : 4;
  std::vector<uint8_t> image(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) image[(size_t(y) * w + x) * channels + c] = sample(x, y, c, w, h);
  std::vector<png_bytep> rows(h);
  // The rows point into image, which must therefore outlive the write. png_write_image takes the
  // whole picture because an Adam7 file needs several passes over its rows.
  for (int y = 0; y < h; ++y) rows[y] = image.data() + size_t(y) * w * channels;
  png_write_image(png, rows.data());
  // Writes the closing chunk. Without it the file in out would be incomplete.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

const std::vector<uint8_t>& file(kind k) {
  // The entries must follow the order of the enum. All five files are encoded on the first call,
  // before the timed loop of the benchmark that makes it.
  static const std::vector<uint8_t> files[kind_count] = {make_file(rgba_kind), make_file(grey_kind),
                                                         make_file(palette_kind), make_file(adam7_kind),
                                                         make_file(large_rgba_kind)};
  return files[k];
}

void BM_DecodeOurs(benchmark::State& state) {
  const kind k = kind(state.range(0));
  images_decode_ours(state, file(k), width_of(k), height_of(k), decpng_to_rgba);
}

// A peer's `decode(file, out)` on the benchmark's file.
template <class Decode>
void decode_peer(benchmark::State& state, Decode&& decode) {
  const kind k = kind(state.range(0));
  images_decode_peer(state, file(k), width_of(k), height_of(k), decode);
}

void BM_DecodeLibpng(benchmark::State& state) {
  decode_peer(state, [&](const std::vector<uint8_t>& f, std::vector<uint8_t>& out) {
    png_image image;
    // libpng's simplified API expects a cleared structure with the version filled in before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, f.data(), f.size());
    // The format is set after the header has been read, because that call stores the file's own
    // format here. The row stride of 0 below means tightly packed rows, which matches the output
    // vector.
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("decode failed");
  });
}

void BM_DecodeSpng(benchmark::State& state) {
  decode_peer(state, [&](const std::vector<uint8_t>& f, std::vector<uint8_t>& out) {
    // A context decodes one image, so its creation and release are part of each measured decode.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, f.data(), f.size());
    // The flag applies transparency from a tRNS chunk. The files made here have none, so alpha
    // comes from the RGBA samples or is 255.
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      state.SkipWithError("decode failed");
    }
    spng_ctx_free(ctx);
  });
}

// The two products add up: five kinds with a kept output, then the two plain RGBA kinds with an
// allocated one, which makes seven runs for each decoder.
#define IMAGE_KINDS                                                                                         \
  ArgNames({"rgba_grey_palette_adam7_rgba1024", "output_allocated"})                                        \
      ->ArgsProduct({{rgba_kind, grey_kind, palette_kind, adam7_kind, large_rgba_kind}, {0}})               \
      ->ArgsProduct({{rgba_kind, large_rgba_kind}, {1}})
BENCHMARK(BM_DecodeOurs)->IMAGE_KINDS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibpng)->IMAGE_KINDS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSpng)->IMAGE_KINDS->Unit(benchmark::kMillisecond);

// Interleaved RGBA rows from which both writers start, so that they compress the same picture.
std::vector<uint8_t> rgba_samples() {
  std::vector<uint8_t> v(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) v[(size_t(y) * width + x) * 4 + c] = sample(x, y, c);
  return v;
}

void BM_WriteOurs(benchmark::State& state) {
  const std::vector<uint8_t> v = rgba_samples();
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  const bmp_dim_t d{width, height};
  bmp_rgba_init(b, &d, 0, nullptr, 0);
  uint8_t* planes[4];
  bmp_rgba_get_data(b, nullptr, nullptr, &planes[0], &planes[1], &planes[2], &planes[3]);
  // Our bitmap keeps each channel in its own plane, so the samples are split up before timing.
  // Green of pixel 10, for example, comes from v[41].
  for (size_t k = 0; k < size_t(width) * height; ++k)
    for (int c = 0; c < 4; ++c) planes[c][k] = v[k * 4 + c];
  const mstream_object_t s = mstream_object_create();
  for (auto _ : state) {
    if (!makepng_mstream_from_bmp_rgba(s, b, nullptr, 0)) state.SkipWithError("write failed");
  }
  // Read once after the loop, so it is the size of the stream after the last write. Beside the
  // libpng counter it shows whether a faster time was paid for with a larger file.
  state.counters["bytes"] = mstream_get_size(s);
  mstream_object_destroy(s);
  bmp_rgba_object_destroy(b);
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);

void BM_WriteLibpng(benchmark::State& state) {
  std::vector<uint8_t> v = rgba_samples();
  std::vector<png_bytep> rows(height);
  // The row pointers refer to v and are prepared once, outside the measured time.
  for (int y = 0; y < height; ++y) rows[y] = v.data() + size_t(y) * width * 4;
  size_t bytes = 0;
  for (auto _ : state) bytes = libpng_write_rgba_rows(rows.data(), width, height);
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_WriteLibpng)->Unit(benchmark::kMillisecond);

}  // namespace

// The units must be up before the benchmarks run, since these create bitmap and stream objects.
int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libma),     TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
                      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream),  TESTKIT_UNIT(bmp),       TESTKIT_UNIT(libz),    TESTKIT_UNIT(libzext),
                      TESTKIT_UNIT(hash),     TESTKIT_UNIT(makepng),   TESTKIT_UNIT(decpng)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
