// The pastille's area of the manager: its state object, the nine menu
// selections and two placement events, its six pops, the animation while a
// site opens, and the last two commands of a run.
//
// Everything here runs on the front-end's thread inside a turn.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "vuipastille/vuipastille.h"

// Library kinds of the area's commands.
constexpr int32_t manzprt_pastille_open = 2201026;
constexpr int32_t manzprt_pastille_close = 2201027;
constexpr int32_t manzprt_pastille_update_language = 2201028;
constexpr int32_t manzprt_pastille_update_image = 2201029;
constexpr int32_t manzprt_pastille_show = 2201030;
constexpr int32_t manzprt_pastille_hide = 2201031;

// The wake-up delay while the picture moves.
constexpr int32_t manzprt_pastille_animation_delay_ms = 20;
// Internal-failure location of an animation step that fails.
constexpr int32_t manzprt_interr_pastille_step = 511;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_pastille_module();

// The pastille's state object (borrowed, lives as long as the area); 0
// before the area's start.
vuipastille_object_t manzprt_pastille_get_state(manzprt_object_t manager);
// The technical state: 2 closed, 3 opened, 4 shown; 1 before the area's start.
int32_t manzprt_pastille_get_technical_state(manzprt_object_t manager);

// The pastille's beat, run after the zsites beat at the end of every event:
// with the turn's animation request, or while the picture has not come to
// rest, an opened or shown pastille steps its animation by the time between
// the last two sync enters at the main display's scale (finishing the cycle
// when no request was made), queues update_image when the picture changed
// and asks for a wake-up within 20 ms. Then, once shutting down with every
// window slot free, it queues pastille close (when opened or shown) and the
// controller's shutdown. 1, or 0 with an internal error raised (511 for a
// failed step).
int internal_manzprt_ui_pastille_beat(manzprt_object_t manager);
