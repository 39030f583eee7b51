// The about box's area of the manager: its state object, its close event,
// its four pops, the logo redrawn when the main display's scale changes, and
// its steps of the shutdown sequence and of the pastille's show all and hide
// all. The pastille's help entry shows the box by pushing
// manzprt_about_show.
//
// Everything here runs on the front-end's thread inside a turn.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "vuiabout/vuiabout.h"

// Library kinds of the area's event and commands.
constexpr int32_t manzprt_about_event_close = 1101008;
constexpr int32_t manzprt_about_update_language = 2201002;
constexpr int32_t manzprt_about_update_image = 2201003;
constexpr int32_t manzprt_about_show = 2201004;
constexpr int32_t manzprt_about_hide = 2201005;

// Results of the close event: the box is not shown, its state cannot be closed.
constexpr int32_t manzprt_about_result_not_visible = 5;
constexpr int32_t manzprt_about_result_not_closed = 207;

// The pops' own failure (207 on): a missing text (207 title, 208
// information, 209 close button), no logo, or a state that takes no flags.
constexpr int32_t manzprt_about_result_pop_missing = 207;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_about_module();

// The about box's state object (borrowed, lives as long as the area); 0
// before the area's start.
vuiabout_object_t manzprt_about_get_state(manzprt_object_t manager);
// The box's flags: visible (its show popped, no hide since) and opened; 0
// before the area's start.
int manzprt_about_is_visible(manzprt_object_t manager);
int manzprt_about_is_opened(manzprt_object_t manager);
// The about box's step of every shutdown sequence: pushes about hide when the
// box is visible, then closes its state (always). 1; 0 with the queue-full
// error raised, or with nothing raised for a state that cannot be closed.
// Also the area's `shutdown` operation.
int manzprt_about_shutdown(manzprt_object_t manager);
