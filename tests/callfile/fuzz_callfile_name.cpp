// Names come from outside (slide documents, typed addresses): whatever the
// bytes, the check must hold its rules and a checked operation must stay in
// its folder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "testkit.h"

namespace {

callfile_path_t internal_root() {
  static testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                             TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callfile)};
  static callfile_path_t root = [] {
    static char pattern[] = "/tmp/fuzz-callfile-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    std::atexit([] { rmdir(pattern); });
    return callfile_path_create_root_dir(static_cast<uint32_t>(std::strlen(pattern)), pattern, 1);
  }();
  return root;
}

bool inside(unsigned char c) {
  return std::isalnum(c) || std::strchr("(),[]^-._~", c) != nullptr;
}
bool edge(unsigned char c) { return std::isalnum(c) || std::strchr("(),[]^", c) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  callfile_path_t root = internal_root();
  if (root == nullptr) std::abort();
  const std::string name(reinterpret_cast<const char*>(data), size);
  const int valid = callfile_validate_filename(name.c_str());
  const size_t length = std::strlen(name.c_str());
  bool expected = length >= 1 && length <= 128 && edge(name[0]) && edge(name[length - 1]);
  for (size_t i = 0; expected && i < length; ++i) expected = inside(static_cast<unsigned char>(name[i])) && (name[i] & 0x80) == 0;
  if (valid != (expected ? 1 : 0)) std::abort();
  // A read-only root changes nothing and finds nothing in its empty folder.
  if (callfile_get_size(root, name.c_str()) != -1) std::abort();
  if (callfile_path_is_dir(root, name.c_str()) != 0) std::abort();
  if (callfile_open(root, name.c_str()) != nullptr) std::abort();
  if (root->depth != 0 || root->open_files != 0) std::abort();
  return 0;
}
