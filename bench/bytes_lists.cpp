// Sorting 65,536 random 32-bit items: the typed list (item-pointer compares)
// and the handle list (value compares) beside std::sort on the same values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "blist/blist.h"
#include "list/list.h"
#include "testkit.h"

namespace {

// Also the item count of each pass, so the reported rates are items sorted per second.
constexpr uint32_t count = 65536;

const std::vector<uint32_t>& values() {
  static const std::vector<uint32_t> v = [] {
    // The fixed seed gives the same sequence in every run, so all the sorts here face the same
    // input and results can be compared between runs.
    std::mt19937 random(1);
    std::vector<uint32_t> r(count);
    for (auto& x : r) x = random();
    return r;
  }();
  return v;
}

// Compares instead of subtracting, because a 32-bit difference can wrap: for 0 and 4294967295 the
// subtraction gives 1, which has the wrong sign, while this returns -1. The third argument is not
// needed.
int compare_items(const void* item, const void* pivot, uint32_t) {
  const uint32_t a = *static_cast<const uint32_t*>(item);
  const uint32_t b = *static_cast<const uint32_t*>(pivot);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The same order as compare_items, but on the values themselves, with no pointers to follow.
int compare_values(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

void BM_ListSort(benchmark::State& state) {
  list_object_t l = list_object_create();
  for (auto _ : state) {
    // A sort leaves its input in order, so the list must be filled again for each pass or later
    // passes would sort sorted data. The refill is kept out of the timing.
    state.PauseTiming();
    list_init(l, list_type_uint32, 4);
    for (uint32_t v : values()) list_add_uint32(l, v);
    state.ResumeTiming();
    list_sort_items(l, compare_items);
  }
  list_object_destroy(l);
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ListSort)->Unit(benchmark::kMillisecond);

void BM_BlistSort(benchmark::State& state) {
  blist_object_t l = blist_object_create();
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied before refilling, otherwise the list would grow by 65,536 items with each pass.
    blist_clear(l);
    for (uint32_t v : values()) blist_add(l, v);
    state.ResumeTiming();
    blist_sort(l, compare_values);
  }
  blist_object_destroy(l);
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_BlistSort)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state) {
  std::vector<uint32_t> v;
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the unsorted order. After the first pass the vector already has the room and only
    // the values are copied.
    v = values();
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

// The same comparator call through a function pointer, as the lists pay it.
void BM_StdSortFunctionPointer(benchmark::State& state) {
  std::vector<uint32_t> v;
  int (*compare)(uint32_t, uint32_t) = compare_values;
  // Hides the pointer's value from the compiler, which could otherwise see which function it names
  // and inline the comparison.
  benchmark::DoNotOptimize(compare);
  for (auto _ : state) {
    state.PauseTiming();
    v = values();
    state.ResumeTiming();
    // std::sort wants a strict less-than, so the three-way result is tested with < 0. Using <=
    // would call equal items less than each other and break the sort's precondition.
    std::sort(v.begin(), v.end(), [compare](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_StdSortFunctionPointer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Lives to the end of main, so the units are there for every list created in the benchmarks.
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(list), TESTKIT_UNIT(blist)};
  if (!units.ok()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
