// The site windows' events. Until they are handled here each is refused as
// an area not built yet refuses it.
#include "manzprt/manzprt_zsites.h"

int32_t internal_manzprt_ui_zsites_event(manzprt_object_t manager, const manzprt_event_t* event) {
  return manzprt_get_stub_module(manzprt_area_zsites)->event(manager, event);
}
