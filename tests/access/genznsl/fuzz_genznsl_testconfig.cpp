// Fuzz target of the test region: the bytes are the local test configuration
// and test*my-site is resolved from it. No crash; the run ends with exactly
// one of a result or an error; a failed run gives back every heap block and
// every node of the parsed file once the generator is cleared.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "genztest.h"

namespace {

struct fuzz_world {
  testkit_units units{GENZTEST_UNITS};
  std::string out;
  zpuit_object_t labels = 0;
  fuzz_world() {
    char pattern[] = "/tmp/genzfuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    out = pattern;
    srvrootpaths_paths_t paths{};
    paths.path[0] = GENZTEST_RESOURCE_DIR;
    paths.path[1] = out.c_str();
    if (!units.ok() || srvrootpaths_setup(&paths) != 1) abort();
    labels = zpuit_object_create();
    if (zpuit_init(labels, 1) != 1) abort();
  }
  // The folder goes with the process, at its normal exit.
  ~fuzz_world() {
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
  }
};

fuzz_world& world() {
  static fuzz_world w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_world& w = world();
  std::ofstream(w.out + "/configuration-for-testing.xml", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const uint64_t heap = testkit_heap_bytes();
  const uint32_t nodes = xmlnode_live_count();
  bool succeeded = false;
  {
    znsltest_address address("test*my-site");
    const genznsl_object_t gen = genznsl_object_create();
    const genznsl_input_t input{address, w.labels, 300, 1000, 101};
    if (genznsl_start(gen, &input) != 1) abort();
    int32_t more = 1;
    for (int calls = 0; more; ++calls) {
      if (calls > 100 || genznsl_zone(gen, &more) != 1) abort();
    }
    genznsl_result_t result{};
    genznsl_error_t error{};
    if (genznsl_get_result(gen, &result) != 1 || genznsl_get_error(gen, &error) != 1) abort();
    succeeded = genznsl_is_succeeded(gen) == 1;
    const bool has_result = result.preferred_form != 0;
    const bool has_error = error.message != 0 && ustring_length(error.message) > 0;
    if (has_result == has_error || has_result != succeeded) abort();
    if (genznsl_stop(gen) != 1 || genznsl_object_destroy(gen) != 1) abort();
  }
  if (xmlnode_live_count() != nodes) abort();
  // A drawn picture leaves font tables in the text engine's cache.
  if (!succeeded && testkit_heap_bytes() != heap) abort();
  return 0;
}
