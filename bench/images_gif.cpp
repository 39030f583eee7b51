// GIF decoding of the same 640 x 480 and 1,024 x 1,024 files (256 colours,
// one image) by our decoder and by giflib, both to 8-bit RGBA, into an output
// kept between decodes or allocated for each, as the labels say.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "decgif/decgif.h"
#include "images_bench.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// Encodes two GIF files in memory with giflib and times two decoders on the same bytes. giflib
// does its input and output through callbacks here: write_to_vector appends to the vector passed
// as UserData, and read_from_memory advances a memory_reader over the finished file. The files are
// made on the first call of file(), which happens before the timed loop starts. The giflib side
// also expands palette indices to RGBA, so that both decoders end with the same kind of pixels.
int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  // giflib takes a count other than the requested one as a write error.
  return length;
}

// A file written by giflib: smooth bands with texture, so LZW has real work.
std::vector<uint8_t> make_file(int width, int height) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_vector, &error);
  GifColorType colours[256];
  // Entry 100, for example, is (100, 155, 188), as 700 wraps to 188.
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // No local colour map is given, so the image uses the global one from the screen descriptor.
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    // At x = 10, y = 5 the index is 3 + 1 + ((70 ^ 65) & 15) = 11. The mask wraps the sums that
    // pass 255 towards the far corner.
    for (int x = 0; x < width; ++x) row[x] = GifPixelType((x / 3 + y / 5 + (((x * 7) ^ (y * 13)) & 15)) & 0xFF);
    EGifPutLine(gif, row.data(), width);
  }
  // Closing writes the trailer, so the vector is complete only after this call. It also frees gif,
  // but not map: giflib made its own copy of that.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

const std::vector<uint8_t>& file(int64_t size) {
  static const std::vector<uint8_t> files[] = {make_file(640, 480), make_file(1024, 1024)};
  return files[size];
}

void BM_DecodeOurs(benchmark::State& state) {
  const images_size& p = images_sizes[state.range(0)];
  images_decode_ours(state, file(state.range(0)), p.width, p.height, decgif_to_rgba);
}
BENCHMARK(BM_DecodeOurs)->IMAGES_SIZES_AND_OUTPUTS->Unit(benchmark::kMillisecond);

// The read position in a borrowed file. at never exceeds the size of data, so the subtraction in
// read_from_memory cannot wrap.
struct memory_reader {
  const std::vector<uint8_t>* data;
  size_t at;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<memory_reader*>(gif->UserData);
  // A request for 256 bytes with 10 left copies 10 and returns 10; at the end it returns 0.
  const size_t n = std::min(size_t(length), r->data->size() - r->at);
  std::memcpy(out, r->data->data() + r->at, n);
  r->at += n;
  return int(n);
}

void BM_DecodeGiflib(benchmark::State& state) {
  const images_size& p = images_sizes[state.range(0)];
  images_decode_peer(state, file(state.range(0)), p.width, p.height, [&](const std::vector<uint8_t>& f, std::vector<uint8_t>& out) {
    // A fresh reader for each decode starts again at byte 0. It must stay alive until gif is
    // closed, as giflib keeps its address.
    memory_reader r{&f, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, read_from_memory, &error);
    // The order matters: nothing is slurped from a null handle, and the image count is checked
    // before SavedImages[0] is read.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
      state.SkipWithError("decode failed");
      if (gif != nullptr) DGifCloseFile(gif, &error);
      return;
    }
    const SavedImage& image = gif->SavedImages[0];
    // A local colour map takes precedence over the global one, as the GIF format requires.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifByteType* index = image.RasterBits;
    uint8_t* o = out.data();
    for (size_t k = 0; k < size_t(p.width) * p.height; ++k, o += 4) {
      const GifColorType& c = map->Colors[index[k]];
      o[0] = c.Red;
      o[1] = c.Green;
      o[2] = c.Blue;
      o[3] = 255;
    }
    // image, map and index point into memory that gif owns, so closing comes after the last pixel.
    DGifCloseFile(gif, &error);
  });
}
BENCHMARK(BM_DecodeGiflib)->IMAGES_SIZES_AND_OUTPUTS->Unit(benchmark::kMillisecond);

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
