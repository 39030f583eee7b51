// The way-out link's area of the manager: the link a slide's way-out button
// hands to the client, and its launch pop. The site windows' "activate
// button" of a way-out button stores the link (manzprt_extlink_set_way_out)
// and then pushes manzprt_extlink_launch_way_out.
//
// Everything here runs on the front-end's thread inside a turn.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "vacextlink/vacextlink.h"

// Library kind of the launch command (its public number is 2201058).
constexpr int32_t manzprt_extlink_launch_way_out = 2201052;

// The launch pop's own failure: no link stored yet.
constexpr int32_t manzprt_extlink_result_no_uri = 207;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_extlink_module();

// The way-out link object (borrowed, lives as long as the area); made on
// first use; 0 when it cannot be made.
vacextlink_object_t manzprt_extlink_get_state(manzprt_object_t manager);
// Stores `uri` with its kind (301 http, 302 https, 303 mailto) as the link
// the next launch pop hands over (vacextlink_set_way_out: the scheme must be
// the kind's, a mail link loses its attach fields). 1; 0 with the link as it
// was for a refused URI or kind or a link that cannot be made, nothing raised
// (the caller raises its own location and pushes nothing).
int manzprt_extlink_set_way_out(manzprt_object_t manager, ustring_object_t uri, int32_t kind);
