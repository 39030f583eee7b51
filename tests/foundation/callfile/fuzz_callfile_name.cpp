// Names come from outside (slide documents, typed addresses): whatever the
// bytes, the check must hold its rules and a checked operation must stay in
// its folder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "callfile/callfile.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "testkit.h"

namespace {

struct folder {
  char path[32];
  callfile_path_t root;
};

// An empty scratch folder with a root of the given kind. The path lives in
// plain storage so that the exit handler can still read it.
void internal_make(folder* f, int read_only) {
  std::strcpy(f->path, "/tmp/fuzz-callfile-XXXXXX");
  if (mkdtemp(f->path) == nullptr) std::abort();
  f->root = callfile_path_create_root_dir(static_cast<uint32_t>(std::strlen(f->path)), f->path, read_only);
}

folder internal_ro;
folder internal_rw;

void internal_setup() {
  static testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                             TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callfile)};
  static const bool made = [] {
    internal_make(&internal_ro, 1);
    internal_make(&internal_rw, 0);
    std::atexit([] {
      rmdir(internal_ro.path);
      rmdir(internal_rw.path);
    });
    return true;
  }();
  (void)made;
}

bool inside(unsigned char c) {
  return std::isalnum(c) || std::strchr("(),[]^-._~", c) != nullptr;
}
bool edge(unsigned char c) { return std::isalnum(c) || std::strchr("(),[]^", c) != nullptr; }

// The name rule as written down, for names of at most `max` bytes.
bool follows_rule(const char* name, size_t max, bool dir) {
  const size_t length = std::strlen(name);
  if (length < 1 || length > max || !edge(name[0]) || !edge(name[length - 1])) return false;
  for (size_t i = 0; i < length; ++i) {
    if ((name[i] & 0x80) != 0 || !inside(static_cast<unsigned char>(name[i]))) return false;
    if (dir && i > 0 && name[i] == '.' && name[i - 1] == '.') return false;
  }
  return true;
}

size_t entry_count(const char* path) {
  DIR* d = opendir(path);
  if (d == nullptr) std::abort();
  size_t n = 0;
  while (const dirent* e = readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
  closedir(d);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  internal_setup();
  const folder& ro = internal_ro;
  const folder& rw = internal_rw;
  if (ro.root == nullptr || rw.root == nullptr) std::abort();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* name = bytes.c_str();
  const bool file_rule = follows_rule(name, callfile_max_file_name, false);
  const bool dir_rule = follows_rule(name, callfile_max_dir_name, true);
  if (callfile_validate_filename(name) != (file_rule ? 1 : 0)) std::abort();
  // A read-only root changes nothing and finds nothing in its empty folder.
  if (callfile_get_size(ro.root, name) != -1) std::abort();
  if (callfile_path_is_dir(ro.root, name) != 0) std::abort();
  if (callfile_open(ro.root, name) != nullptr) std::abort();
  if (ro.root->depth != 0 || ro.root->open_files != 0) std::abort();

  // On a writable root a name reaches exactly the entry of that name in the
  // folder, or nothing at all.
  const std::string entry = std::string(rw.path) + "/" + name;
  struct stat info;
  if (callfile_path_make_dir(rw.root, name) == 1) {
    if (!dir_rule || stat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || rmdir(entry.c_str()) != 0) std::abort();
  } else if (dir_rule && std::strlen(name) <= 255) {
    std::abort();  // a valid name that the file system takes
  }
  if (callfile_write_buffer(rw.root, name, 1, "x", 0) == 1) {
    if (!file_rule || stat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || unlink(entry.c_str()) != 0) std::abort();
  } else if (file_rule) {
    std::abort();
  }
  if (entry_count(rw.path) != 0 || rw.root->open_files != 0 || rw.root->depth != 0) std::abort();
  return 0;
}
