// A 4 KiB whole-file read that keeps the exact case, beside 3, 10,000 and
// 100,000 other files, beside stdio's fopen and fread of the same file, and
// beside the same read made the earlier way (each read's check listing the
// whole folder), in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "callfileext/callfileext.h"
#include "testkit.h"

namespace {

// make_folder writes exactly this many bytes, the reads ask for as many, and the throughput
// figures multiply it by the iteration count.
constexpr int64_t file_size = 4096;
constexpr const char* file_name = "recents.xml";

std::string base;
// Filled by main in step with roots, so one index from folder_index picks the same folder in both.
std::vector<std::string> folders;  // one per count of other files, in range order
std::vector<callfile_path_t> roots;
// One string object reused by the string reads. main creates it before the benchmarks run and
// destroys it after them.
mstring_object_t text = 0;

// The order must match the list of counts in main. Any count other than 3 or 10000 gives 2, so a
// further size needs a case here as well as a folder in main.
int folder_index(int64_t others) { return others == 3 ? 0 : others == 10000 ? 1 : 2; }

// The earlier way: callfile lists the folder at every check.
struct listing_check {
  // The setting is made through a free function and outlives this object. The destructor puts it
  // to 0 whatever it was before, so an inner scope would switch off the listing of an outer one.
  explicit listing_check(bool earlier) : on(earlier) { callfile_test_set_list_always(on ? 1 : 0); }
  ~listing_check() { callfile_test_set_list_always(0); }
  bool on;
};

void read_string(benchmark::State& state, bool earlier) {
  listing_check check(earlier);
  callfile_path_t root = roots[folder_index(state.range(0))];
  for (auto _ : state) {
    if (!callfileext_read_mstring(text, root, file_name, 0)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}

void read_buffer(benchmark::State& state, bool earlier) {
  listing_check check(earlier);
  callfile_path_t root = roots[folder_index(state.range(0))];
  // Allocated once outside the loop, so the timed part holds the read and no allocation.
  std::vector<char> buffer(file_size);
  for (auto _ : state) {
    uint32_t count = 0;
    if (!callfile_read_buffer(file_size, buffer.data(), root, file_name, &count)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}

void BM_ExactCase_callfileext(benchmark::State& state) { read_string(state, false); }
void BM_ExactCase_callfileext_listing_earlier(benchmark::State& state) { read_string(state, true); }
void BM_ExactCase_callfile_buffer(benchmark::State& state) { read_buffer(state, false); }
void BM_ExactCase_callfile_buffer_listing_earlier(benchmark::State& state) { read_buffer(state, true); }

void BM_ExactCase_stdio(benchmark::State& state) {
  const std::string path = folders[folder_index(state.range(0))] + "/" + file_name;
  std::vector<char> buffer;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    // Allocates on the first pass only. After that the size is already 4096 and the call changes
    // nothing.
    buffer.resize(file_size);
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}

BENCHMARK(BM_ExactCase_stdio)->Arg(3)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ExactCase_callfileext)->Arg(3)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ExactCase_callfileext_listing_earlier)->Arg(3)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ExactCase_callfile_buffer)->Arg(3)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ExactCase_callfile_buffer_listing_earlier)->Arg(3)->Arg(10000)->Arg(100000);

// A folder of `others` empty files beside the 4 KiB one.
bool make_folder(const std::string& folder, int others) {
  // create_directory returns false for a folder that already exists, so a leftover folder counts
  // as a failure and the number of neighbours stays exact.
  if (!std::filesystem::create_directory(folder)) return false;
  for (int i = 0; i < others; ++i) {
    const std::string name = folder + "/other-" + std::to_string(i) + ".xml";
    // O_EXCL refuses an existing name, so each pass adds one new file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0) return false;
  }
  FILE* f = std::fopen((folder + "/" + file_name).c_str(), "w");
  const std::string data(file_size, 'r');
  const bool written = f != nullptr && std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose flushes the buffered bytes and can fail where fwrite did not, so both results count. It
  // comes before `written` in the chain so that the file is closed after a short write too.
  return f != nullptr && std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(callfile),
                      TESTKIT_UNIT(callfileext)};
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-exactcase-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name from here on.
  if (!units.ok() || mkdtemp(pattern.data()) == nullptr) return 1;
  base = pattern;
  bool ready = true;
  for (int others : {3, 10000, 100000}) {
    folders.push_back(base + "/beside-" + std::to_string(others));
    // After one failure ready stays false and no more folders are made. A null root is still
    // pushed, which keeps roots as long as folders.
    ready = ready && make_folder(folders.back(), others);
    roots.push_back(
        ready ? callfile_path_create_root_dir(static_cast<uint32_t>(folders.back().size()), folders.back().c_str(), 1)
              : nullptr);
    ready = ready && roots.back() != nullptr;
  }
  text = mstring_object_create();
  // The benchmarks index folders and roots without checks, so they run only when the whole setup
  // succeeded.
  if (ready && text != 0) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  mstring_object_destroy(text);
  for (callfile_path_t root : roots) callfile_path_destroy(root);
  std::error_code ignored;
  // The error_code overload does not throw on a file system error, so a failed removal leaves the
  // exit code as it is.
  std::filesystem::remove_all(base, ignored);
  return ready && text != 0 ? 0 : 1;
}
