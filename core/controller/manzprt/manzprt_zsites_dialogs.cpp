// What closing a site and a refused lookup ask of the other dialogs.
#include "manzprt/manzprt_access.h"
#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_viewsource.h"
#include "manzprt/manzprt_zsites_area.h"

// Clears the dialogs tied to a closing site, and sends a refused lookup to the access dialog; the
// entry goes whichever site it belongs to, the source view only when visible for this site.
int internal_manzprt_zsites_close_dialogs(manzprt_object_t manager, int32_t site_id) {
  if (!manzprt_entry_dismiss(manager)) return 0;
  if (manzprt_viewsource_get_site_id(manager) == site_id && manzprt_viewsource_is_visible(manager) &&
      !manzprt_push(manager, manzprt_viewsource_hide, 0)) {
    return 0;
  }
  return 1;
}

int internal_manzprt_zsites_lookup_address_rejected(manzprt_object_t manager, nlist_int32_object_t code_points) {
  // A failed offer is raised as a step error, whose result is returned instead of 1.
  return manzprt_access_offer_address(manager, code_points)
             ? 1
             : internal_zsites_fail(manager, manzprtinterr_zsites_step_error);
}
