// What the image decoding benchmarks share: every decode runs into an RGBA
// output that is either kept between decodes or allocated for each one (the
// benchmark's argument 1, said in its label), on both sides alike; either way
// each decoder allocates its own working memory on every decode.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

// Argument 1: true when each decode allocates its output.
inline bool images_output_allocated(benchmark::State& state) {
  const bool allocated = state.range(1) != 0;
  state.SetLabel(allocated ? "output allocated each decode" : "output kept");
  return allocated;
}

// A peer's `decode(file, out)` into `width` x `height` RGBA bytes.
template <class Decode>
void images_decode_peer(benchmark::State& state, const std::vector<uint8_t>& file, int width, int height,
                        Decode&& decode) {
  const bool allocated = images_output_allocated(state);
  const size_t bytes = size_t(width) * height * 4;
  std::vector<uint8_t> kept(allocated ? 0 : bytes);
  for (auto _ : state) {
    if (allocated) {
      std::vector<uint8_t> out(bytes);
      decode(file, out);
      benchmark::DoNotOptimize(out.data());
    } else {
      decode(file, kept);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

// Our decoder, `decode(target, stream, max, code)`, on `file` of `width` x `height`.
template <class Decode>
void images_decode_ours(benchmark::State& state, const std::vector<uint8_t>& file, int width, int height,
                        Decode&& decode) {
  const bool allocated = images_output_allocated(state);
  const mstream_object_t s = mstream_object_create();
  mstream_write_from_buffer(s, uint32_t(file.size()), file.data());
  const bmp_rgba_object_t kept = bmp_rgba_object_create();
  const bmp_dim_t max{2048, 2048};
  for (auto _ : state) {
    const bmp_rgba_object_t target = allocated ? bmp_rgba_object_create() : kept;
    int32_t code = 0;
    if (!decode(target, s, &max, &code)) state.SkipWithError("decode failed");
    if (allocated) bmp_rgba_object_destroy(target);
  }
  bmp_rgba_object_destroy(kept);
  mstream_object_destroy(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

// Argument 0 of the GIF and JPEG benchmarks: 640 x 480 or 1,024 x 1,024.
struct images_size {
  int width, height;
};
constexpr images_size images_sizes[] = {{640, 480}, {1024, 1024}};
#define IMAGES_SIZES_AND_OUTPUTS ArgNames({"size_640x480_1024x1024", "output_allocated"})->ArgsProduct({{0, 1}, {0, 1}})
