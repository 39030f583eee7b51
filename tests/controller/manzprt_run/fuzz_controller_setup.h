// What every controller fuzz target sets up once per process: the library,
// an output folder of its own, the font pack's digest (the run events of the
// inputs then only look at the file's status), the label table and the
// dialogs' pictures, each held for every controller started.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
  if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1) std::abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = FUZZ_RESOURCE_DIR;
  int32_t result = 0;
  if (!srvrootpaths_setup(&paths) || !packfile_check_font_file_integrity(&result)) std::abort();
  // A labels object held for the process keeps the label table parsed: the
  // controller of each input shares it instead of parsing it again.
  const zpuit_object_t labels = zpuit_object_create();
  if (labels == 0 || zpuit_init(labels, 1) != 1) std::abort();
  if (vuizsite_pictures_hold() != 1 || vuipastille_pictures_hold() != 1 || vuiabout_pictures_hold() != 1) std::abort();
  return pattern;
}
