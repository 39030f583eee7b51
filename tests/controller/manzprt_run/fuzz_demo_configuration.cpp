// Bytes as the demonstration configuration, read by the run event: either
// items and no message, or no items and exactly one of the reader's messages.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "manzprt/manzprt.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "vuiabout/vuiabout.h"
#include "vuipastille/vuipastille.h"
#include "vuizsite/vuizsite.h"
#include "zpuit/zpuit.h"
#include "zprt.h"

namespace {

const char* const internal_prefixes[] = {"Could not read configuration-for-demo.xml", "configuration-for-demo.xml"};

std::string internal_text(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* data = ustring_get_data(s, &length);
  std::string out;
  for (int32_t i = 0; i < length; ++i) out += static_cast<char>(data[i]);
  return out;
}

std::string internal_file;

// The library once per process, and the font pack's digest checked here:
// the run events of the inputs then only look at the file's status.
void internal_setup() {
  char pattern[] = "/tmp/zprt-fuzz-demo-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  setenv("ZIVARON_RESDIR", FUZZ_RESOURCE_DIR, 1);
  setenv("ZIVARON_OUTDIR", pattern, 1);
  std::filesystem::create_directories(std::string(pattern) + "/config");
  if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1) std::abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = FUZZ_RESOURCE_DIR;
  int32_t result = 0;
  if (!srvrootpaths_setup(&paths) || !packfile_check_font_file_integrity(&result)) std::abort();
  // A labels object held for the process keeps the label table parsed: the
  // controller of each input shares it instead of parsing it again.
  const zpuit_object_t labels = zpuit_object_create();
  if (labels == 0 || zpuit_init(labels, 1) != 1) std::abort();
  // The site windows', pastille's and About box's pictures decoded once, for
  // every controller started.
  if (vuizsite_pictures_hold() != 1 || vuipastille_pictures_hold() != 1 || vuiabout_pictures_hold() != 1) std::abort();
  internal_file = std::string(pattern) + "/config/" + manzprt_demo_file_name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  internal_setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(internal_file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const manzprt_object_t m = manzprt_object_create();
  int32_t code = 0;
  if (m == 0 || !manzprt_init(m) || !manzprt_controller_start(m, &code) ||
      !manzprt_controller_sync_enter(m, -1, &code)) {
    std::abort();
  }
  manzprt_gui_t g{};
  g = {1101001, 3001000, 1, {{640, 480, 100, 1000}}, 1, 3003007, 3003007, 3004001, 3005000, 3006000, 1,
       {3007000}, 3007000, 1};
  manzprt_event_t event{};
  event.kind = 1101001;
  event.gui = &g;
  if (!manzprt_event_report(m, &event, 201101, &code)) std::abort();
  const ustring_object_t message = manzprt_get_shutdown_error(m);
  const uint32_t items = manzprt_get_demo_item_count(m);
  if (message != 0) {
    const std::string text = internal_text(message);
    bool known = false;
    for (const char* prefix : internal_prefixes) known |= text.rfind(prefix, 0) == 0;
    if (!known || items != 0) std::abort();
  }
  manzprt_object_destroy(m);
  return 0;
}
