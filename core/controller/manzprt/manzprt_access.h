// The open-address dialog's area of the manager: the user's OK, cancel and
// typing in the dialog, the controller's leap-to link (an address offered
// for the user to confirm; one the dialog cannot hold goes to the error
// dialog) and its open-directly event (an address opened at once, its errors
// going to the error dialog), and the dialog's commands.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "nlist/nlist.h"
#include "vuiaccess/vuiaccess.h"

// Library kinds of the area's events and commands.
constexpr int32_t manzprt_access_event_open_ltz = 1101003;
constexpr int32_t manzprt_access_event_open_directly = 1101004;
constexpr int32_t manzprt_access_event_ok = 1101009;
constexpr int32_t manzprt_access_event_cancel = 1101010;
constexpr int32_t manzprt_access_event_input_text = 1101011;
constexpr int32_t manzprt_access_update_language = 2201006;
constexpr int32_t manzprt_access_raise_error = 2201007;
constexpr int32_t manzprt_access_reset_error = 2201008;
constexpr int32_t manzprt_access_reset_address = 2201009;
constexpr int32_t manzprt_access_show = 2201010;
constexpr int32_t manzprt_access_hide = 2201011;
constexpr int32_t manzprt_access_suggest = 2201012;

// Code points a leap-to link may offer; a longer one is told too long in the
// error dialog, never cut.
constexpr uint32_t manzprt_access_max_offered = 1024;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_access_module();

// The dialog's state (borrowed, lives as long as the area); 0 before the
// area's start or for a bad handle.
vuiaccess_object_t manzprt_access_get_state(manzprt_object_t manager);

// Offers `code_points` in the dialog when it is not opened (a site opened by
// its address failed and the address is kept for the user): stores them as
// the input address and pushes access reset_address. 1 (also when the dialog
// is opened and nothing changes); 0 with the queue-full error raised, or for a
// bad list or an area not started.
int manzprt_access_offer_address(manzprt_object_t manager, nlist_int32_object_t code_points);
