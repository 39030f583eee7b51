// JPEG decoding of the same 640 x 480 and 1,024 x 1,024 files (quality 85,
// 4:2:0), into an output kept or allocated for each decode as the labels say,
// through our
// decoder and through libjpeg-turbo called directly on the same memory, both
// to 8-bit RGB(A) with the library's default decoding settings: once with the
// RGBA rows built by hand from RGB, once with the library writing RGBA itself
// (the peer to beat).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decjpg/decjpg.h"
#include "images_bench.h"
#include "libjpg/libjpg.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

std::vector<uint8_t> make_file(int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(width * 3);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < width; ++x) {
      const int texture = ((x * 7) ^ (y * 13)) & 31;
      row[x * 3] = uint8_t(x * 255 / (width - 1) ^ texture);
      row[x * 3 + 1] = uint8_t(y * 255 / (height - 1) + texture);
      row[x * 3 + 2] = uint8_t((x + y) / 5 + texture * 2);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return file;
}

const std::vector<uint8_t>& file(int64_t size) {
  static const std::vector<uint8_t> files[] = {make_file(640, 480), make_file(1024, 1024)};
  return files[size];
}

void BM_DecodeOurs(benchmark::State& state) {
  const images_size& p = images_sizes[state.range(0)];
  images_decode_ours(state, file(state.range(0)), p.width, p.height, decjpg_to_rgba);
}
BENCHMARK(BM_DecodeOurs)->IMAGES_SIZES_AND_OUTPUTS->Unit(benchmark::kMillisecond);

// One decode of `f` by the library alone in `space`; `read_rows` takes the
// started decompressor and reads every row.
template <class ReadRows>
void decode_with_library(const std::vector<uint8_t>& f, J_COLOR_SPACE space, ReadRows&& read_rows) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, f.data(), f.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = space;
  jpeg_start_decompress(&d);
  read_rows(d);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// The library alone, one scan line at a time into interleaved RGBA.
void BM_DecodeLibjpeg(benchmark::State& state) {
  const images_size& p = images_sizes[state.range(0)];
  std::vector<uint8_t> row(size_t(p.width) * 3);
  images_decode_peer(state, file(state.range(0)), p.width, p.height, [&](const std::vector<uint8_t>& f, std::vector<uint8_t>& out) {
    decode_with_library(f, JCS_RGB, [&](jpeg_decompress_struct& d) {
      uint8_t* o = out.data();
      while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        for (int x = 0; x < p.width; ++x, o += 4) {
          o[0] = row[x * 3];
          o[1] = row[x * 3 + 1];
          o[2] = row[x * 3 + 2];
          o[3] = 255;
        }
      }
    });
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_DecodeLibjpeg)->IMAGES_SIZES_AND_OUTPUTS->Unit(benchmark::kMillisecond);

// The library writing interleaved RGBA itself, every row straight into the
// output: the floor for a decode that ends in four bytes per pixel.
void BM_DecodeLibjpegRgba(benchmark::State& state) {
  const images_size& p = images_sizes[state.range(0)];
  std::vector<JSAMPROW> rows(size_t(p.height));
  images_decode_peer(state, file(state.range(0)), p.width, p.height, [&](const std::vector<uint8_t>& f, std::vector<uint8_t>& out) {
    for (int y = 0; y < p.height; ++y) rows[size_t(y)] = out.data() + size_t(y) * p.width * 4;
    decode_with_library(f, JCS_EXT_RGBA, [&](jpeg_decompress_struct& d) {
      while (d.output_scanline < d.output_height) {
        jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
      }
    });
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_DecodeLibjpegRgba)->IMAGES_SIZES_AND_OUTPUTS->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                      TESTKIT_UNIT(bmp),      TESTKIT_UNIT(libjpg),    TESTKIT_UNIT(decjpg)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
