// The registry and the heap sit under every call of the runtime: handle
// resolution and small allocations, on one thread and on ten.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "testkit.h"

namespace {

struct record {
  uint64_t value[4];
};

rootclass_family<record> bench_class;
std::vector<rootclass_object_t> handles;

void BM_HandleResolution(benchmark::State& state) {
  size_t i = static_cast<size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    record* r = bench_class.get(handles[i++ & 1023]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleResolution)->Threads(1)->Threads(10)->UseRealTime();

void BM_ObjectCreateDestroy(benchmark::State& state) {
  for (auto _ : state) {
    rootclass_object_t h = bench_class.create();
    benchmark::DoNotOptimize(h);
    bench_class.destroy(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectCreateDestroy)->Threads(1)->Threads(10)->UseRealTime();

// An object whose record its owner provides, as the XML nodes are made.
void BM_ObjectCreateInDestroy(benchmark::State& state) {
  alignas(16) record storage;
  for (auto _ : state) {
    rootclass_object_t h = bench_class.create_in(&storage);
    benchmark::DoNotOptimize(h);
    bench_class.destroy(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectCreateInDestroy)->Threads(1)->Threads(10)->UseRealTime();

// One block made and freed at once, as a parse's buffers are: sizes up to a
// few KiB come back from the heap's kept blocks.
template <bool runtime_heap>
void BM_BlockPair(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    void* b = runtime_heap ? callmem_allocate(1, size) : malloc(size);
    benchmark::DoNotOptimize(b);
    if (runtime_heap) {
      callmem_deallocate(b);
    } else {
      free(b);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_BlockPair, true)->Name("BM_BlockPair/callmem")->Arg(16)->Arg(512)->Arg(3000)->UseRealTime();
BENCHMARK_TEMPLATE(BM_BlockPair, false)->Name("BM_BlockPair/malloc")->Arg(16)->Arg(512)->Arg(3000)->UseRealTime();

template <bool runtime_heap>
void BM_SmallBlocks(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  void* blocks[64];
  for (auto _ : state) {
    for (auto& b : blocks) b = runtime_heap ? callmem_allocate(1, size) : malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (auto* b : blocks) {
      if (runtime_heap) {
        callmem_deallocate(b);
      } else {
        free(b);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK_TEMPLATE(BM_SmallBlocks, true)->Name("BM_SmallBlocks/callmem")->Arg(16)->Arg(128)->Threads(1)->Threads(10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SmallBlocks, false)->Name("BM_SmallBlocks/malloc")->Arg(16)->Arg(128)->Threads(1)->Threads(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE};
  if (!units.ok() || !bench_class.register_class("bench-record", 65536)) return 1;
  for (int i = 0; i < 1024; ++i) handles.push_back(bench_class.create());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (rootclass_object_t h : handles) bench_class.destroy(h);
  bench_class.unregister_class();
  return 0;
}
