// Sequential writes and reads of 4 MiB through a byte stream in 4 KiB pieces,
// and byte-at-a-time appends, beside std::vector doing the same.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "testkit.h"

namespace {

// A whole multiple of the piece size: 4,194,304 / 4,096 = 1,024 pieces. The loops that step by
// piece therefore end exactly at the total, and the reported byte counts are right.
constexpr uint32_t total = 4 * 1024 * 1024;
constexpr uint32_t piece = 4096;

const std::vector<uint8_t>& source() {
  static const std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(piece);
    // The cast keeps the value modulo 256, so the bytes start 7, 138, 13 (2 * 131 + 7 = 269, less
    // 256). As 131 is odd, each byte value occurs once in every 256 places.
    for (uint32_t i = 0; i < piece; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
  }();
  return b;
}

void BM_StreamWrite4MiB(benchmark::State& state) {
  const auto& src = source();
  for (auto _ : state) {
    // Created and destroyed inside the loop, so growing from empty and giving the memory back are
    // part of what is timed.
    mstream_object_t s = mstream_object_create();
    for (uint32_t done = 0; done < total; done += piece) mstream_write_from_buffer(s, piece, src.data());
    benchmark::DoNotOptimize(mstream_get_size(s));
    mstream_object_destroy(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_StreamWrite4MiB);

void BM_VectorWrite4MiB(benchmark::State& state) {
  const auto& src = source();
  for (auto _ : state) {
    // A new vector for each pass, to match the stream run: its repeated growth and the final free
    // are timed too.
    std::vector<uint8_t> v;
    for (uint32_t done = 0; done < total; done += piece) v.insert(v.end(), src.begin(), src.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_VectorWrite4MiB);

// The vector's blocks go back to the system at every free, the runtime heap
// keeps its own: this variant keeps the vector's block across iterations, so
// that fresh pages are not what is being compared.
void BM_VectorWrite4MiBWarm(benchmark::State& state) {
  const auto& src = source();
  std::vector<uint8_t> v;
  for (auto _ : state) {
    // Sets the size to zero but keeps the capacity, so only the first pass has to grow the block.
    v.clear();
    for (uint32_t done = 0; done < total; done += piece) v.insert(v.end(), src.begin(), src.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_VectorWrite4MiBWarm);

// Writers that know the size reserve it first, then overwrite.
void BM_StreamWrite4MiBReserved(benchmark::State& state) {
  const auto& src = source();
  for (auto _ : state) {
    mstream_object_t s = mstream_object_create();
    mstream_set_size(s, total);
    // The writes have to begin at the start to land in the reserved bytes; starting at the end
    // would extend the stream to twice the size.
    mstream_set_position(s, 0);
    for (uint32_t done = 0; done < total; done += piece) mstream_write_from_buffer(s, piece, src.data());
    benchmark::DoNotOptimize(mstream_get_size(s));
    mstream_object_destroy(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_StreamWrite4MiBReserved);

void BM_StreamRead4MiB(benchmark::State& state) {
  mstream_object_t s = mstream_object_create();
  // Gives the stream its length without writing any data, since only the speed of reading matters
  // here.
  mstream_set_size(s, total);
  std::vector<uint8_t> out(piece);
  for (auto _ : state) {
    // The previous pass left the position at the end, so without this step only the first pass
    // would read anything.
    mstream_set_position(s, 0);
    uint32_t count = 0;
    // Runs until a read comes back short. The size is a whole number of pieces, so all 1,024 data
    // reads are full and one further call, which finds nothing left, ends the loop.
    do {
      mstream_read_to_buffer(s, piece, out.data(), &count);
    } while (count == piece);
    benchmark::DoNotOptimize(out.data());
  }
  mstream_object_destroy(s);
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_StreamRead4MiB);

void BM_VectorRead4MiB(benchmark::State& state) {
  const std::vector<uint8_t> v(total);
  std::vector<uint8_t> out(piece);
  for (auto _ : state) {
    for (uint32_t at = 0; at < total; at += piece) {
      std::memcpy(out.data(), v.data() + at, piece);
      // Each copy overwrites the one before it, so the compiler could drop all but the last. This
      // makes it treat every copy as seen.
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_VectorRead4MiB);

// 64 KiB one byte at a time: every call resolves the handle.
void BM_StreamExtendByte64KiB(benchmark::State& state) {
  for (auto _ : state) {
    mstream_object_t s = mstream_object_create();
    for (uint32_t i = 0; i < 65536; ++i) mstream_extend_byte(s, i);
    benchmark::DoNotOptimize(mstream_get_size(s));
    mstream_object_destroy(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_StreamExtendByte64KiB);

void BM_VectorPushBack64KiB(benchmark::State& state) {
  for (auto _ : state) {
    // No room is reserved, so the vector's growth is timed along with the appends.
    std::vector<uint8_t> v;
    // The cast keeps the low byte, so the values run from 0 to 255 and begin again at 256.
    for (uint32_t i = 0; i < 65536; ++i) v.push_back(static_cast<uint8_t>(i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_VectorPushBack64KiB);

}  // namespace

int main(int argc, char** argv) {
  // Has to outlive the benchmarks, which create their streams while it exists; a failed start ends
  // the program before any of them runs.
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
