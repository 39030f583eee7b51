// The record of the first rule a lookup document breaks: its code, where it
// lies, and the names and values involved. The lookup validator fills only
// the code and the positions; the other fields serve callers that build a
// message from the record.
//
// Its functions, znslerr_object_create to znslerr_get_error_info, are those
// of every document error record: docerr/docerr_functions.h lists and
// describes them.
#pragma once

#include <cstdint>

#include "docerr/docerr_functions.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(znslerr);

// The code of a record that was never given one.
constexpr int32_t znslerr_no_error = 300000;
constexpr uint32_t znslerr_max_instances = 1024;

ZPRT_DOCERR_DECLARE(znslerr);
