// GIF decoding of the same 640 x 480 file (256 colours, one image) by our
// decoder and by giflib, both to 8-bit RGBA.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decgif/decgif.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A file written by giflib: smooth bands with texture, so LZW has real work.
std::vector<uint8_t> make_file() {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_vector, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = GifPixelType((x / 3 + y / 5 + (((x * 7) ^ (y * 13)) & 15)) & 0xFF);
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

const std::vector<uint8_t>& file() {
  static const std::vector<uint8_t> f = make_file();
  return f;
}

void BM_DecodeOurs(benchmark::State& state) {
  const mstream_object_t s = mstream_object_create();
  mstream_write_from_buffer(s, uint32_t(file().size()), file().data());
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_dim_t max{2048, 2048};
  for (auto _ : state) {
    int32_t code = 0;
    if (!decgif_to_rgba(target, s, &max, &code)) state.SkipWithError("decode failed");
  }
  bmp_rgba_object_destroy(target);
  mstream_object_destroy(s);
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);

struct memory_reader {
  const std::vector<uint8_t>* data;
  size_t at;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<memory_reader*>(gif->UserData);
  const size_t n = std::min(size_t(length), r->data->size() - r->at);
  std::memcpy(out, r->data->data() + r->at, n);
  r->at += n;
  return int(n);
}

void BM_DecodeGiflib(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(width) * height * 4);
  for (auto _ : state) {
    memory_reader r{&file(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, read_from_memory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
      state.SkipWithError("decode failed");
      break;
    }
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifByteType* index = image.RasterBits;
    uint8_t* p = out.data();
    for (size_t k = 0; k < size_t(width) * height; ++k, p += 4) {
      const GifColorType& c = map->Colors[index[k]];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
    DGifCloseFile(gif, &error);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_DecodeGiflib)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                      TESTKIT_UNIT(bmp),      TESTKIT_UNIT(decgif)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
