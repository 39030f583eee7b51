// Fuzz target of the favourites file: any bytes as "favorites.xml" are
// loaded, one favourite added or removed (which saves at once), and the file
// loaded again, which must give the same items. Nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "../vuilistfile/vuilists_fuzz.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

using item = std::tuple<std::vector<uint32_t>, int32_t, int32_t, int32_t, int32_t>;

// Copies the code points of the listed entries in list order, so comparing two snapshots checks
// the order as well as the texts. The temporary list is destroyed here and cannot count as a leak
// later.
std::vector<item> snapshot(vuifavorites_object_t state) {
  std::vector<item> out;
  const blist_object_t list = blist_object_create();
  if (vuifavorites_get_data(state, list) == 1) {
    for (int32_t i = 0; i < blist_get_count(list); ++i) {
      out.emplace_back(vuilists_fuzz_points(blist_get_item(list, i)), 0, 0, 0, 0);
    }
  }
  blist_object_destroy(list);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the folder and its units are set up once per process; each input only resets the
  // file.
  static vuilists_fuzz_folder folder({VUILISTS_UNITS, TESTKIT_UNIT(vuirecents), TESTKIT_UNIT(vuifavorites)});
  folder.reset("favorites.xml", data, size);
  const uint64_t heap = testkit_heap_bytes();
  const vuifavorites_object_t state = vuifavorites_object_create();
  if (state == 0 || vuifavorites_init(state) != 1 || vuifavorites_data_load(state) != 1) abort();
  const ustring_object_t reference = ustring_object_create();
  // Already lower case, so one string can serve as both the reference form and the display text.
  ustring_from_string(reference, "fuzz*zz", 0);
  const vuifavorites_site_t site{reference, reference, -10, 20, 1, 800};
  int32_t full = 0;
  const bool listed = vuifavorites_site_is_favorite(state, reference) == 1;
  const int changed =
      listed ? vuifavorites_remove_favorite(state, reference) : vuifavorites_add_favorite(state, &site, &full);
  // A full list is the one refusal allowed. A removal leaves full at 0, so a failed removal
  // aborts.
  if (changed != 1 && full != 1) abort();
  // A damaged file leaves the changed flag at 1 after the load, so 0 here also shows that the save
  // replaced it.
  if (vuifavorites_is_changed(state) != 0) abort();  // saved at once
  const std::vector<item> before = snapshot(state);
  // A second object cannot be created while this one exists, so the reload initialises the same
  // one again.
  if (vuifavorites_init(state) != 1 || vuifavorites_data_load(state) != 1) abort();
  if (snapshot(state) != before) abort();
  int32_t x = 0, y = 0, screen = 0, user_size = 0;
  if (vuifavorites_get_pos_size(state, reference, &x, &y, &screen, &user_size) == 1 &&
      (user_size < vuifavorites_min_user_size || user_size > vuifavorites_max_user_size)) {
    abort();
  }
  // A new entry must come back with the values given above. The zeros set before the lookup differ
  // from them, so a lookup that finds nothing aborts too.
  if (!listed && changed == 1 && (x != -10 || y != 20 || screen != 1 || user_size != 800)) abort();
  ustring_object_destroy(reference);
  vuifavorites_object_destroy(state);
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
