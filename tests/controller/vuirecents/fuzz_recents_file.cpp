// Fuzz target of the recents file: any bytes as "recents.xml" are loaded, a
// visit is added, the list saved and loaded again, which must give the same
// entries; a saved file always loads again. Nothing may leak.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../vuilistfile/vuilists_fuzz.h"
#include "vuirecents/vuirecents.h"

namespace {

using entries = std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>;

entries snapshot(vuirecents_object_t state) {
  entries out;
  const blist_object_t list = blist_object_create();
  if (vuirecents_get_data(state, list) == 1) {
    for (int32_t i = 0; i < blist_get_count(list); ++i) {
      out.emplace_back(vuilists_fuzz_points(vuirecents_get_reference(state, i)),
                       vuilists_fuzz_points(blist_get_item(list, i)));
    }
  }
  blist_object_destroy(list);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vuilists_fuzz_folder folder({VUILISTS_UNITS, TESTKIT_UNIT(vuirecents)});
  folder.reset("recents.xml", data, size);
  const uint64_t heap = testkit_heap_bytes();
  const vuirecents_object_t state = vuirecents_object_create();
  if (state == 0 || vuirecents_init(state) != 1 || vuirecents_data_load(state) != 1) abort();
  entries expected = snapshot(state);
  const ustring_object_t reference = ustring_object_create();
  ustring_from_string(reference, "fuzz*zz", 0);
  if (vuirecents_za_visited(state, reference, reference) != 1) abort();
  const std::vector<uint32_t> visit = vuilists_fuzz_points(reference);
  ustring_object_destroy(reference);
  size_t at = 0;
  while (at < expected.size() && expected[at].first != visit) ++at;
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> front{visit, visit};
  if (at < expected.size()) {
    front = expected[at];
    expected.erase(expected.begin() + static_cast<long>(at));
  } else if (expected.size() == vuirecents_max_entries) {
    expected.pop_back();
  }
  expected.insert(expected.begin(), front);
  if (snapshot(state) != expected) abort();
  if (vuirecents_data_save(state) != 1 || vuirecents_is_changed(state) != 0) abort();
  if (vuirecents_init(state) != 1 || vuirecents_data_load(state) != 1) abort();
  if (snapshot(state) != expected) abort();
  if (folder.has("recents.xml.bad") && folder.count() != 2) abort();  // kept aside once, beside the new file
  vuirecents_object_destroy(state);
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
