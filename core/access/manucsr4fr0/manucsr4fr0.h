// The local-folder back-end, registered as network "FS": a path names one
// folder of the local file system, and every fetch reads one whole file from
// below it, one step per proceed. A folder that begins with "." is relative:
// the fetch asks its caller which folder the "." stands for. It only reads:
// kinds 202 and 204 are refused and no request body is ever asked for.
//
// Several tasks may fetch on one open path at once, each driving its own
// fetch; the object's mutex guards the fetch table and the folder, and a
// fork holds every object's. Opening, closing and clearing must not overlap
// running fetches.
#pragma once

#include <cstdint>

#include "manucsr/manucsr.h"
#include "rootclass/rootclass.h"
#include "ucsrswitch/ucsrswitch.h"

ZPRT_UNIT_DECLARE(manucsr4fr0);

// The question a relative folder raises, exactly.
constexpr const char* manucsr4fr0_folder_question = "<ucsr-question component='FS' subject='folder_path'/>";

// Failure details of a fetch (component 6, version 1), with their kinds:
constexpr int32_t manucsr4fr0_detail_no_folder = 1;     // kind 3: the folder is not a directory
constexpr int32_t manucsr4fr0_detail_no_directory = 2;  // kind 4: a directory of the target is missing
constexpr int32_t manucsr4fr0_detail_no_file = 3;       // kind 4: the file is missing or has no size
constexpr int32_t manucsr4fr0_detail_unreadable = 4;    // kind 6: the file cannot be read whole
constexpr int32_t manucsr4fr0_detail_too_large = 5;     // kind 5: above the response body limit

// The operations of the network table, with its arguments; the manager
// forwards to them after its own tests, and tests them again here. Codes as
// the manager's families give them (see manucsr.h); in addition:
//   path_open: 100004 the folder field refused, 105001..105004 resources;
//   path_close: 115001;
//   fetch_begin: 200008 kind 202 or 204, 200009 every fetch slot busy,
//     205000..205003 resources;
//   fetch_proceed: 210004 no such fetch, 210005 not in 101, 105, 106 or 108;
//     215001..215035 an internal failure in a step (the call still returns 1
//     with the state unchanged), then 215000 on the next proceed;
//   other fetch operations: xx0004 (260003, 270004, 280005, 290003) no such
//     fetch, then xx0005 (280006) the wrong state; 235001, 245001/245002 and
//     255001..255005 resources and answer refusals, 250002 an answer that is
//     not the folder answer.
rootclass_object_t manucsr4fr0_object_create();
int manucsr4fr0_object_destroy(rootclass_object_t backend);
int manucsr4fr0_object_is(rootclass_object_t handle);
int manucsr4fr0_clear(rootclass_object_t backend);
int manucsr4fr0_path_open(rootclass_object_t backend, ustring_object_t path, int32_t max_fetches, int32_t* code);
int manucsr4fr0_path_close(rootclass_object_t backend, int32_t* code);
int manucsr4fr0_fetch_begin(rootclass_object_t backend, ustring_object_t target, int32_t kind,
                            const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code);
// A file whose size changes between the size step and the read step fails as
// unreadable (kind 6, detail 4) rather than handing out part of it.
int manucsr4fr0_fetch_proceed(rootclass_object_t backend, int32_t fetch_id, int32_t* state,
                              manucsr_fetch_progress_t* progress, int32_t* code);
int manucsr4fr0_fetch_set_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
// Copies the response body into `body` with its position at 0.
int manucsr4fr0_fetch_get_block(rootclass_object_t backend, int32_t fetch_id, mstream_object_t body, int32_t* code);
int manucsr4fr0_fetch_get_question(rootclass_object_t backend, int32_t fetch_id, ustring_object_t question,
                                   int32_t* code);
int manucsr4fr0_fetch_set_answer(rootclass_object_t backend, int32_t fetch_id, ustring_object_t answer, int32_t* code);
int manucsr4fr0_fetch_stop(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
int manucsr4fr0_fetch_cancel(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
int manucsr4fr0_fetch_get_error(rootclass_object_t backend, int32_t fetch_id, int32_t* failure_kind,
                                manucsr_fetch_error_t* error, int32_t* code);
// Frees the fetch in 107, 109 or 110, or one that an internal failure stopped.
int manucsr4fr0_fetch_end(rootclass_object_t backend, int32_t fetch_id, int32_t* code);
// 1 with {200, 0} for a valid path of this network; else 0 with: 300001 not a
// string, 1,000,000 plus the parser's code, 300002 block refused, 300003
// another network, 300004 (index 1) a second field, 300005 (index 0) no
// `folder` field first, 300011 empty folder, 300012 folder of 256 characters
// or more, 300008 ".." in it, 300013 ending with "/" or "\", 305001..305003
// resources. 0 without a code for a null `check`.
int manucsr4fr0_validate_path(ustring_object_t path, ucsrswitch_path_check_t* check);

// Test hook: 1 resolves every name below the folder with the back-end's own
// walk, as where the kernel lacks openat2; 0 lets the kernel resolve again.
void manucsr4fr0_test_set_walk(int on);
