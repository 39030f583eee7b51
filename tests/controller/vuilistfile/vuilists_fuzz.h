// What the fuzz targets of the two site lists share: the units and a folder
// named in the root paths as the config folder, emptied for each input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vuilists_fixture.h"

class vuilists_fuzz_folder {
 public:
  explicit vuilists_fuzz_folder(std::initializer_list<testkit_unit> units) : units_(units) {
    if (!units_.ok()) abort();
    // Each input saves the list, and a save syncs the file: in memory where
    // the system offers a folder there, that costs no disk wait per input.
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/vuilists-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    dir_ = pattern;
    srvrootpaths_paths_t paths{};
    paths.path[4] = dir_.c_str();
    if (srvrootpaths_setup(&paths) != 1) abort();
  }
  ~vuilists_fuzz_folder() {
    srvrootpaths_clear();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Empties the folder and writes `name` with the bytes.
  void reset(const char* name, const uint8_t* data, size_t size) {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bool has(const char* name) const { return std::filesystem::exists(dir_ + "/" + name); }
  size_t count() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }

 private:
  testkit_units units_;
  std::string dir_;
};

inline std::vector<uint32_t> vuilists_fuzz_points(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(s, &length);
  return items == nullptr || length <= 0 ? std::vector<uint32_t>() : std::vector<uint32_t>(items, items + length);
}
