// The record of the first slide-language violation of a document: its code,
// where it lies, and the names and values involved, from which the label
// texts build the user's message.
//
// Its functions, zsdlerr_object_create to zsdlerr_get_error_info, are those
// of every document error record: docerr/docerr_functions.h lists and describes
// them.
#pragma once

#include <cstdint>

#include "docerr/docerr_functions.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(zsdlerr);

// The code of a record that was never given one.
constexpr int32_t zsdlerr_no_error = 200000;
constexpr uint32_t zsdlerr_max_instances = 1024;

ZPRT_DOCERR_DECLARE(zsdlerr);
