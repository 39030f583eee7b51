// The UI areas' modules. The recents and favourites have theirs in
// manzprt_lists.cpp. Until an area is built its module is a stub: it
// keeps no state, refuses every event of its own with the refusal the
// interface table gives it, queues nothing, and its shutdown step succeeds.
// The pastille's stub beat still ends a run: once shutting down with no
// window slot in use, it queues the controller's shutdown command.
#include <array>

#include "manzprt/manzprt.h"
#include "manzprt/manzprt_access.h"
#include "manzprt/manzprt_pastille.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_about.h"
#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_extlink.h"
#include "manzprt/manzprt_viewsource.h"
#include "manzprt/manzprt_zsites.h"

namespace {

struct internal_stub_row {
  int32_t kind;
  int32_t refusal;  // 0: the event passes
};

constexpr internal_stub_row internal_stub_rows[] = {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) {library, stub},
#include "manzprt/zprt.inc"
};

int32_t internal_stub_event(manzprt_object_t, const manzprt_event_t* event) {
  for (const auto& row : internal_stub_rows) {
    if (row.kind == event->kind) return row.refusal == 0 ? manzprt_success : row.refusal;
  }
  return manzprt_success;
}

int internal_stub_pastille_beat(manzprt_object_t manager) {
  if (manzprt_get_phase(manager) != manzprt_phase_shutting_down || manzprt_get_used_window_slots(manager) != 0) {
    return 1;
  }
  return manzprt_push(manager, 2201001, 0);
}

constexpr manzprt_area_module_t internal_stub = {.event = internal_stub_event};
constexpr manzprt_area_module_t internal_stub_pastille = {.event = internal_stub_event,
                                                          .beat = internal_stub_pastille_beat};

// Each area's built module, by area.
using internal_module_of = const manzprt_area_module_t* (*)();
constexpr auto internal_modules = [] {
  std::array<internal_module_of, manzprt_area_count> t{};
  t[manzprt_area_about] = internal_manzprt_about_module;
  t[manzprt_area_access] = internal_manzprt_access_module;
  t[manzprt_area_zsites] = internal_manzprt_zsites_module;
  t[manzprt_area_error] = internal_manzprt_error_module;
  t[manzprt_area_pastille] = internal_manzprt_pastille_module;
  t[manzprt_area_entry] = internal_manzprt_entry_module;
  t[manzprt_area_viewsource] = internal_manzprt_viewsource_module;
  t[manzprt_area_extlink] = internal_manzprt_extlink_module;
  t[manzprt_area_recents] = [] { return internal_manzprt_list_module(manzprt_area_recents); };
  t[manzprt_area_favorites] = [] { return internal_manzprt_list_module(manzprt_area_favorites); };
  return t;
}();

const manzprt_area_module_t* internal_replacements[manzprt_area_count] = {};

}  // namespace

const manzprt_area_module_t* manzprt_get_stub_module(manzprt_area area) {
  return area == manzprt_area_pastille ? &internal_stub_pastille : &internal_stub;
}

const manzprt_area_module_t* manzprt_get_area_module(manzprt_area area) {
  if (area < 0 || area >= manzprt_area_count) return &internal_stub;
  if (internal_replacements[area] != nullptr) return internal_replacements[area];
  return internal_modules[area] != nullptr ? internal_modules[area]() : manzprt_get_stub_module(area);
}

void manzprt_test_set_area_module(manzprt_area area, const manzprt_area_module_t* module) {
  if (area >= 0 && area < manzprt_area_count) internal_replacements[area] = module;
}
