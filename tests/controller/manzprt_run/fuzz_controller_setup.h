// What every controller fuzz target sets up once per process: the library,
// an output folder of its own, the font pack's digest (the run events of the
// inputs then only look at the file's status), the label table and the
// dialogs' pictures, each held for every controller started. A few inputs
// run cold instead (fuzz_controller_is_cold): nothing held, so that their
// controllers parse the labels and decode the pictures themselves, and the
// library landed under the live controller and taken off again after it.
// Also the reader that hands out an input's bytes in order.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "callmem/callmem.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "vuiabout/vuiabout.h"
#include "vuipastille/vuipastille.h"
#include "vuizsite/vuizsite.h"
#include "zpuit/zpuit.h"
#include "zprt_interface.h"

inline std::string& fuzz_controller_folder() {
  static std::string folder;
  return folder;
}

inline zpuit_object_t& fuzz_controller_labels() {
  static zpuit_object_t labels = 0;
  return labels;
}

// Takes the library off over the build's resources and the output folder.
inline void fuzz_controller_take_off() {
  if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1) std::abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = FUZZ_RESOURCE_DIR;
  int32_t result = 0;
  if (!srvrootpaths_setup(&paths) || !packfile_check_font_file_integrity(&result)) std::abort();
}

// A labels object held keeps the label table parsed, and the held pictures
// stay decoded: the controllers started meanwhile share them.
inline void fuzz_controller_hold() {
  zpuit_object_t& labels = fuzz_controller_labels();
  labels = zpuit_object_create();
  if (labels == 0 || zpuit_init(labels, 1) != 1) std::abort();
  if (vuizsite_pictures_hold() != 1 || vuipastille_pictures_hold() != 1 || vuiabout_pictures_hold() != 1) std::abort();
}

inline void fuzz_controller_let_go() {
  zpuit_object_t& labels = fuzz_controller_labels();
  if (zpuit_object_destroy(labels) != 1) std::abort();
  labels = 0;
  if (vuizsite_pictures_release() != 1 || vuipastille_pictures_release() != 1 || vuiabout_pictures_release() != 1) {
    std::abort();
  }
}

// The output folder (`name` in its own), in memory where the system offers
// a folder there: inputs write and look up files in it. Removed at exit.
inline std::string fuzz_controller_setup(const char* name) {
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  pattern += name;
  pattern += "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  fuzz_controller_folder() = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_controller_folder(), ignored);
  });
  setenv("ZIVARON_RESDIR", FUZZ_RESOURCE_DIR, 1);
  setenv("ZIVARON_OUTDIR", pattern.c_str(), 1);
  fuzz_controller_take_off();
  fuzz_controller_hold();
  return pattern;
}

// Whether an input runs cold: one in `share`, by the sum of its bytes, so
// that any input, a well-formed file too, can be made cold by one byte. A
// cold input costs some tens of milliseconds (two label parses, a takeoff and
// a landing); each target takes a share that keeps this to about a
// millisecond an input, or less where its inputs are far cheaper.
inline bool fuzz_controller_is_cold(const uint8_t* data, size_t size, uint32_t share) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return size > 0 && sum % share == 11;
}

// An input's bytes in order; 0 once they run out.
struct fuzz_controller_reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

// Before a cold input: nothing held.
inline void fuzz_controller_go_cold() { fuzz_controller_let_go(); }

// After a cold input: the library lands under whatever the input left live,
// which the landing must free to the last block, then takes off and holds
// again.
inline void fuzz_controller_land_and_take_off() {
  if (zprt_library_finalize() != 1 || callmem_get_leaked_blocks_at_landing() != 0) std::abort();
  fuzz_controller_take_off();
  fuzz_controller_hold();
}
