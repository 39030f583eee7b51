// Bytes as the demonstration configuration, read by the run event: either
// items and no message, or no items and exactly one of the reader's messages.
// A cold input (fuzz_controller_setup.h) ends by landing the library under
// its controller.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_controller_setup.h"
#include "manzprt/manzprt.h"
#include "ustring_text.h"
#include "zprt.h"

namespace {

// One input in this many runs cold (fuzz_controller_setup.h).
constexpr uint32_t cold_share = 32;

const char* const internal_prefixes[] = {"Could not read configuration-for-demo.xml", "configuration-for-demo.xml"};

std::string internal_text(ustring_object_t s) { return testkit_ascii(s); }

std::string internal_file;

void internal_setup() {
  const std::string folder = fuzz_controller_setup("zprt-fuzz-demo");
  std::filesystem::create_directories(folder + "/config");
  internal_file = folder + "/config/" + manzprt_demo_file_name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  internal_setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Written straight: a stream's buffer and its C library file cost more
  // under the sanitizer than the write.
  const bool cold = fuzz_controller_is_cold(data, size, cold_share);
  if (cold) fuzz_controller_go_cold();
  const int fd = open(internal_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) std::abort();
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
  if (cold) {
    fuzz_controller_land_and_take_off();
  } else {
    manzprt_object_destroy(m);
  }
  return 0;
}
