// The way-out link's area: the link the last way-out click stored, made on
// first use, and its launch pop. The link stays until the next click
// replaces it; nothing of the area is shown, so no shutdown step is needed.
#include "manzprt/manzprt_extlink.h"

#include "callmem/callmem.h"

namespace {

struct internal_area {
  vacextlink_object_t link;
};

internal_area* internal_get(manzprt_object_t manager) {
  return static_cast<internal_area*>(manzprt_get_area_data(manager, manzprt_area_extlink));
}

void internal_clear(manzprt_object_t manager) {
  internal_area* a = internal_get(manager);
  if (a == nullptr) return;
  manzprt_set_area_data(manager, manzprt_area_extlink, nullptr);
  if (a->link != 0) vacextlink_object_destroy(a->link);
  callmem_deallocate(a);
}

// The area's link, made when first asked for: the link needs no labels, and
// the controller's start does not reach this area.
internal_area* internal_make(manzprt_object_t manager) {
  if (internal_area* a = internal_get(manager)) return a;
  if (!manzprt_object_is(manager)) return nullptr;
  auto* a = static_cast<internal_area*>(callmem_allocate(1, sizeof(internal_area)));
  if (a == nullptr) return nullptr;
  *a = internal_area{vacextlink_object_create()};
  if (a->link == 0) {
    callmem_deallocate(a);
    return nullptr;
  }
  manzprt_set_area_data(manager, manzprt_area_extlink, a);
  return a;
}

int internal_start(manzprt_object_t manager) { return internal_make(manager) != nullptr; }

int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  const internal_area* a = internal_get(manager);
  if (kind != manzprt_extlink_launch_way_out) return 0;
  const ustring_object_t uri = a != nullptr ? vacextlink_get_uri(a->link) : 0;
  if (uri == 0 || ustring_is_empty(uri)) return manzprt_extlink_result_no_uri;
  out->texts[out->text_count++] = uri;
  out->values[0] = vacextlink_get_uri_scheme(a->link);
  return 1;
}

constexpr manzprt_area_module_t internal_module = {
    .start = internal_start,
    .clear = internal_clear,
    .fill = internal_fill,
};

}  // namespace

const manzprt_area_module_t* internal_manzprt_extlink_module() { return &internal_module; }

vacextlink_object_t manzprt_extlink_get_state(manzprt_object_t manager) {
  const internal_area* a = internal_make(manager);
  return a != nullptr ? a->link : 0;
}

int manzprt_extlink_set_way_out(manzprt_object_t manager, ustring_object_t uri, int32_t kind) {
  const internal_area* a = internal_make(manager);
  return a != nullptr && vacextlink_set_way_out(a->link, uri, kind) ? 1 : 0;
}
