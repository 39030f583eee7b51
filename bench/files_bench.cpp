// Whole-file reads and writes through path objects and byte strings, beside
// the C library's own stdio on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "callfileext/callfileext.h"
#include "testkit.h"

namespace {

std::string folder;
// root stands for the same directory as folder: our calls take it with a bare file name, while the
// stdio side joins a path string.
callfile_path_t root = nullptr;
// One byte string serves all our reads and writes, so each read replaces what the last one left
// there.
mstring_object_t text = 0;

std::string name_for(int64_t size) { return "data-" + std::to_string(size); }

void BM_ReadWhole_callfileext(benchmark::State& state) {
  const std::string name = name_for(state.range(0));
  for (auto _ : state) {
    if (!callfileext_read_mstring(text, root, name.c_str(), 0)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReadWhole_stdio(benchmark::State& state) {
  const std::string path = folder + "/" + name_for(state.range(0));
  // The buffer outlives the loop, so only the first turn allocates and fills it; later calls of
  // resize change nothing.
  std::vector<char> buffer;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    buffer.resize(static_cast<size_t>(state.range(0)));
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WriteWhole_callfileext(benchmark::State& state) {
  // The bytes to write come from the prepared file of the same size, read once before the timing
  // starts.
  if (!callfileext_read_mstring(text, root, name_for(state.range(0)).c_str(), 0)) state.SkipWithError("setup failed");
  for (auto _ : state) {
    if (!callfileext_write_mstring(root, "out", text, 0)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WriteWhole_stdio(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'w');
  const std::string path = folder + "/out";
  for (auto _ : state) {
    // r+ opens an existing file without emptying it, so its bytes are overwritten in place. It
    // fails when the file is missing, and then w+ creates it.
    FILE* f = std::fopen(path.c_str(), "r+");
    if (f == nullptr) f = std::fopen(path.c_str(), "w+");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The read benchmarks and our write benchmark open data- files of these sizes, so a new size has
// to be added to the list in main as well.
BENCHMARK(BM_ReadWhole_callfileext)->Arg(4096)->Arg(262144)->Arg(4194304);
BENCHMARK(BM_ReadWhole_stdio)->Arg(4096)->Arg(262144)->Arg(4194304);
BENCHMARK(BM_WriteWhole_callfileext)->Arg(4096)->Arg(262144)->Arg(4194304);
BENCHMARK(BM_WriteWhole_stdio)->Arg(4096)->Arg(262144)->Arg(4194304);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(callfile),
                      TESTKIT_UNIT(callfileext)};
  char pattern[] = "/tmp/bench-files-XXXXXX";
  if (!units.ok() || mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  // Each size gets a file named after it, such as data-4096 with 4096 bytes, written before any
  // benchmark runs.
  for (int64_t size : {4096, 262144, 4194304}) {
    FILE* f = std::fopen((folder + "/" + name_for(size)).c_str(), "w");
    const std::string data(static_cast<size_t>(size), 'r');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  root = callfile_path_create_root_dir(static_cast<uint32_t>(folder.size()), folder.c_str(), 0);
  text = mstring_object_create();
  if (root == nullptr || text == 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The string and the root path are released before the folder is removed and before the units go
  // out of scope.
  mstring_object_destroy(text);
  callfile_path_destroy(root);
  std::filesystem::remove_all(folder);
  return 0;
}
