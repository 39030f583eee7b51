// Library start-up as the front-end does it: initialise, start a controller,
// the first turn's run event (folders, font-pack check, demonstration
// configuration), stop nothing, finalise. Beside it OpenSSL's SHA-1 of the
// same pack read from disk, the floor of the check on a new resource root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zprt.h"

namespace {

// Both benchmarks and the cache drop use this one path, so the cold runs evict the very file that
// is then read.
const std::string pack = std::string(BENCH_RESOURCE_DIR) + "/zsdl-fonts.dat";

void ready_folders() {
  // The library calls a benchmark function several times while it settles the number of
  // iterations. The flag keeps one output folder for all those calls, and the variables are set
  // before the first start-up.
  static bool done = false;
  if (done) return;
  char out[] = "/tmp/zprt-bench-startup-XXXXXX";
  if (mkdtemp(out) == nullptr) std::abort();
  setenv("ZIVARON_RESDIR", BENCH_RESOURCE_DIR, 1);
  setenv("ZIVARON_OUTDIR", out, 1);
  done = true;
}

void drop_pack_from_cache() {
  const int fd = open(pack.c_str(), O_RDONLY);
  if (fd < 0) return;
  // DONTNEED drops only clean pages, so changed ones are written out first.
  fdatasync(fd);
  // A length of 0 means up to the end of the file.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

void start_up(benchmark::State& state) {
  int32_t handle = 0, status = 0;
  // The order matters: each call runs only if the one before it succeeded, and the run event below
  // needs the handle that the controller start fills in.
  if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1 || !zprt_controller_start(&handle, &status) ||
      !zprt_controller_sync_enter(handle, -1, &status)) {
    state.SkipWithError("start-up failed");
    return;
  }
  display_record display{1920, 1080, 100, 1000};
  int32_t languages[] = {3006000};
  const gui_information_record gui{
      ZPRT_CONTROLLER_EVENT_RUN, 3001000, 1, &display, 1, 3003007, 3003007, 3004002, 3002000, 3005000, 1, languages,
      3006000, 1};
  if (!zprt_controller_event_run_report(handle, &gui, &status)) state.SkipWithError("run event failed");
  benchmark::DoNotOptimize(status);
  zprt_library_finalize();
}

void BM_StartUp(benchmark::State& state) {
  ready_folders();
  // Argument 0 leaves the pack in the page cache, 1 evicts it before every turn.
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) {
      // The clock stands still during the eviction, so only the start-up itself is measured.
      state.PauseTiming();
      drop_pack_from_cache();
      state.ResumeTiming();
    }
    start_up(state);
  }
}
BENCHMARK(BM_StartUp)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenSslSha1OfThePack(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  std::vector<unsigned char> buffer(1 << 16);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      drop_pack_from_cache();
      state.ResumeTiming();
    }
    const int fd = open(pack.c_str(), O_RDONLY);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    // The pack is hashed in pieces of at most 64 KiB, and the loop ends when read returns 0 at the
    // end of the file.
    ssize_t n = 0;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    close(fd);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_OpenSslSha1OfThePack)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
