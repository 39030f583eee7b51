// The source view's area of the manager: its state object and the site whose
// source it shows, its close event and its four pops, and its step of the
// shutdown sequence. The site windows' "select source" fills the view
// (manzprt_viewsource_fill) and pushes its hide, update and show.
//
// Everything here runs on the front-end's thread inside a turn.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "vuiviewsource/vuiviewsource.h"

// Library kinds of the area's event and commands (their public numbers are
// 1101042 and 2201054 to 2201057).
constexpr int32_t manzprt_viewsource_event_close = 1101039;
constexpr int32_t manzprt_viewsource_update_language = 2201048;
constexpr int32_t manzprt_viewsource_update_viewsource = 2201049;
constexpr int32_t manzprt_viewsource_show = 2201050;
constexpr int32_t manzprt_viewsource_hide = 2201051;

// Result of the close event when the view is not shown.
constexpr int32_t manzprt_viewsource_result_not_visible = 5;

// The update pop's own failures: 207 address, 208 file name, 209 content,
// 210 no source put in yet (status not set), 211 status message; the
// language pop's 207 to 212 name its six texts in order.
constexpr int32_t manzprt_viewsource_result_no_source = 210;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_viewsource_module();

// The source view's state object (borrowed, lives as long as the area); 0
// before the area's start.
vuiviewsource_object_t manzprt_viewsource_get_state(manzprt_object_t manager);
// The view's visible flag (its show popped, no hide since); 0 before the
// area's start.
int manzprt_viewsource_is_visible(manzprt_object_t manager);
// The site whose source the view holds; 0 when none or before the area's start.
int32_t manzprt_viewsource_get_site_id(manzprt_object_t manager);
// Records the site whose source the view holds (0: none). 1, 0 before the
// area's start.
int manzprt_viewsource_set_site_id(manzprt_object_t manager, int32_t site_id);

// What a site window gives the view: its preferred address form, the reload
// file name, its source text, its view-source status (1 to 6; any other
// value leaves the view's status not set, which its update pop refuses) with
// the status message, line and column.
struct manzprt_viewsource_source_t {
  ustring_object_t address;
  ustring_object_t file_name;
  ustring_object_t content;
  int32_t status;
  ustring_object_t message;
  int32_t line;
  int32_t column;
};

// Replaces whatever the view held with `source` (copied; nothing of the
// previous source stays, its status included) and records `site_id`. The
// caller pushes the view's hide (when visible), update and show. 1; 0 before
// the area's start, for a null `source` or a field that is not a string,
// with nothing raised (the caller raises its own location), the view
// emptied and no site recorded.
int manzprt_viewsource_fill(manzprt_object_t manager, int32_t site_id, const manzprt_viewsource_source_t* source);
