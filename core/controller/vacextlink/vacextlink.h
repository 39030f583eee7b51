// The way-out link: the one URI that a slide's way-out button hands to the
// client to open outside the player (a web page or a mail address), with its
// kind. The link stays until the next way-out click replaces it. One object;
// it belongs to the controller's thread.
//
// The library never opens the link; it only makes sure that what it hands
// over is of the kind the client is told: the URI's scheme must be its kind's
// (letter case ignored, stored in lower case), and a mail link never asks the
// mail program to attach files.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(vacextlink);

using vacextlink_object_t = rootclass_object_t;

// URI kinds, as a slide button gives them.
constexpr int32_t vacextlink_kind_none = 300;
constexpr int32_t vacextlink_kind_http = 301;
constexpr int32_t vacextlink_kind_https = 302;
constexpr int32_t vacextlink_kind_mailto = 303;

// A new link, empty with kind 300; 0 when the class is full (one object) or
// the heap is exhausted. Owned by the caller.
vacextlink_object_t vacextlink_object_create();
// Destroys the link. 1, 0 for a bad handle.
int vacextlink_object_destroy(vacextlink_object_t link);
// 1 when `handle` is a live way-out link.
int vacextlink_object_is(vacextlink_object_t handle);
// URI emptied, kind 300. 1, 0 for a bad handle.
int vacextlink_clear(vacextlink_object_t link);
// Stores `uri` with `kind` (301 http, 302 https, 303 mailto). Refused (0,
// the link as it was) for a bad handle, a URI that is not a non-empty string,
// a kind outside 301 to 303, or a URI whose scheme, before its first ':', is
// not the kind's. The scheme is stored in lower case; from a mailto URI the
// `attach` and `attachment` header fields are left out (names compared
// ignoring case and percent-encoding), and the '?' too when no field is left.
// 1 when stored.
int vacextlink_set_way_out(vacextlink_object_t link, ustring_object_t uri, int32_t kind);
// The stored URI, borrowed: valid until the link is destroyed (a new way out
// or a clear changes its content); 0 for a bad handle.
ustring_object_t vacextlink_get_uri(vacextlink_object_t link);
// The stored kind (300 to 303); 300 for a bad handle.
int32_t vacextlink_get_uri_scheme(vacextlink_object_t link);
