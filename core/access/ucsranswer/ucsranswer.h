// The built-in answerer: reads a question that a back-end asks during a fetch,
// recognises its component and subject, and writes the answer block the
// fetch expects. There is no proxy configuration and no credential store: the
// proxy question is answered with a direct connection, and a credential
// question is recognised but gets no answer. One answerer belongs to one task
// and is used on that task's thread only.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(ucsranswer);

using ucsranswer_object_t = rootclass_object_t;

// Component ids.
constexpr int32_t ucsranswer_component_tcp = 3;
constexpr int32_t ucsranswer_component_http = 5;
constexpr int32_t ucsranswer_component_fs = 6;

// Subject ids.
constexpr int32_t ucsranswer_subject_folder_path = 1;
constexpr int32_t ucsranswer_subject_proxy_info = 2;
constexpr int32_t ucsranswer_subject_socks4_cleartext = 3;
constexpr int32_t ucsranswer_subject_socks5_cleartext = 4;
constexpr int32_t ucsranswer_subject_user_agent = 5;
constexpr int32_t ucsranswer_subject_proxy_basic = 6;

// A new answerer with no question recorded; 0 on failure.
ucsranswer_object_t ucsranswer_object_create();
// Frees its strings and the answerer. 1/0.
int ucsranswer_object_destroy(ucsranswer_object_t answerer);
// 1 for a live answerer.
int ucsranswer_object_is(ucsranswer_object_t handle);
// Forgets the question and the folder: nothing recorded, ids 0, direct
// connection. 1/0.
int ucsranswer_clear(ucsranswer_object_t answerer);

// Resets, then records the question block `question`. 1 when it is a valid
// question whose component and subject are one of the six known pairs
// (compared exactly); 0 with nothing recorded otherwise, also for a bad
// handle or a non-string.
int ucsranswer_init(ucsranswer_object_t answerer, ustring_object_t question);

// The recorded component / subject id; 0 for a bad handle or none recorded.
int32_t ucsranswer_get_component_id(ucsranswer_object_t answerer);
int32_t ucsranswer_get_subject_id(ucsranswer_object_t answerer);

// Stores the folder that answers the folder question, given as UTF-8. 1 with
// *code 200; else 0 with *code: 200 bad handle, 201 null path, 202 the
// recorded question is not the folder question, 251 the path is not UTF-8 or
// cannot be an answer value (one line of 1 to 768 characters, single spaces,
// no space at either end). 0 without a code for a null `code`.
int ucsranswer_set_folder_path(ucsranswer_object_t answerer, const char* path, int32_t* code);

// Writes the answer block of the recorded question into `out` (replacing it),
// in the canonical block form. 1; 0 with `out` unchanged when nothing is
// recorded, the question has no answer (credentials), the folder question
// has no folder yet, `out` is not a string, or a resource fails.
int ucsranswer_build_answer(ucsranswer_object_t answerer, ustring_object_t out);
