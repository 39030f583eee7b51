// The lookup document manager: takes the bytes of one lookup document, checks
// their size and encoding, has the validator read them, ties the document to
// the address that was asked for, and answers the resolution task's questions.
// A manager is used once per document (perform, then the accessors) and
// cleared before the next one. It belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "manizap/manizap.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(manznsl);

using manznsl_object_t = rootclass_object_t;

constexpr uint32_t manznsl_max_instances = 1024;
// The only lookup and document kinds there are.
constexpr int32_t manznsl_lookup_kind = 101;
constexpr int32_t manznsl_document_kind = 201;
// Largest document, in bytes.
constexpr int32_t manznsl_max_document = 5120;

// Version and encoding codes of the site's slide documents.
constexpr int32_t manznsl_zsdl_version_none = 300;
constexpr int32_t manznsl_zsdl_version_3_0 = 301;
constexpr int32_t manznsl_zsdl_encoding_none = 400;
constexpr int32_t manznsl_zsdl_encoding_utf8 = 401;
constexpr int32_t manznsl_zsdl_encoding_utf16 = 402;

// Perform statuses.
enum manznsl_status : int32_t {
  manznsl_bad_argument = 100101,
  manznsl_bad_lookup_kind = 100102,
  manznsl_bad_document_kind = 100103,
  manznsl_empty = 100104,
  manznsl_too_large = 100105,
  manznsl_already_performed = 100106,
  manznsl_not_utf8 = 100107,
  manznsl_xml_error = 100108,
  manznsl_protected = 100109,
  manznsl_invalid = 100110,
  manznsl_other_address = 100111,
  manznsl_inconsistent = 100120,
};

// Accessor codes: family base + 1 bad manager, + 2 output missing or of the
// wrong kind, + 3 nothing performed, + 4 the last perform failed (succeeded,
// for the two error accessors), + 5 no such error / index out of range,
// + 10 value unavailable.
constexpr int32_t manznsl_xml_error_info_base = 100200;
constexpr int32_t manznsl_validation_error_info_base = 100300;
constexpr int32_t manznsl_online_base = 100400;
constexpr int32_t manznsl_zsdl_info_base = 100500;
constexpr int32_t manznsl_home_slide_base = 100600;
constexpr int32_t manznsl_root_dir_count_base = 100700;
constexpr int32_t manznsl_root_dir_base = 100800;
constexpr int32_t manznsl_preferred_form_base = 100900;

// An error's code, line and column.
struct manznsl_error_info_t {
  int32_t code;
  int32_t line;
  int32_t column;
};

// A new manager, not performed, with its two error records and its
// validator; 0 when any creation fails (nothing is left behind).
manznsl_object_t manznsl_object_create();
// Destroys the manager and what it owns. 1, or 0 for a bad handle.
int manznsl_object_destroy(manznsl_object_t manager);
// 1 when `handle` is a live manager.
int manznsl_object_is(manznsl_object_t handle);
// Back to not performed (codes 300 and 400), its three objects cleared. 1/0.
int manznsl_clear(manznsl_object_t manager);

// Reads `document` (a byte string) as the lookup document of `address`, with
// the kinds 101 and 201. 1 when accepted; otherwise 0 with *code one of the
// perform statuses above, the first failure winning. 0 without a code for a
// null `code`. A refused argument, an empty or oversized document and a second
// perform leave the manager unchanged.
int manznsl_parse_lookup_perform(manznsl_object_t manager, manizap_zivaron_address_object_t address,
                                 int32_t lookup_kind, int32_t document_kind, mstring_object_t document, int32_t* code);

// Each accessor returns 1 with its outputs written, or 0 with *code from its
// family (nothing else written); 0 without a code for a null `code`.

// The parser's code, line and column after a perform that failed on syntax.
int manznsl_parse_lookup_get_xml_error_info(manznsl_object_t manager, manznsl_error_info_t* info, int32_t* code);
// The validation code and the start line and column of the element concerned
// after a perform that failed validation.
int manznsl_parse_lookup_get_validation_error_info(manznsl_object_t manager, manznsl_error_info_t* info,
                                                   int32_t* code);
// A full copy of the preferred form into the caller's address object.
int manznsl_parse_lookup_get_preferred_form(manznsl_object_t manager, manizap_zivaron_address_object_t address,
                                            int32_t* code);
// 1 for an online site, 0 for an offline one.
int manznsl_parse_lookup_get_site_is_online(manznsl_object_t manager, int32_t* online, int32_t* code);
// The version code (301 or 300) and the encoding code (401, 402 or 400).
int manznsl_parse_lookup_get_zsdl_documents_info(manznsl_object_t manager, int32_t* version, int32_t* encoding,
                                                 int32_t* code);
// The home slide file into the caller's string (online sites only).
int manznsl_parse_lookup_get_zsdl_home_slide(manznsl_object_t manager, ustring_object_t home, int32_t* code);
// The number of root directories: 1 for an online site.
int manznsl_parse_lookup_get_site_root_dir_count(manznsl_object_t manager, int32_t* count, int32_t* code);
// Root directory `index` (0-based), as a canonical path block, into `path`.
int manznsl_parse_lookup_get_site_root_dir(manznsl_object_t manager, int32_t index, ustring_object_t path,
                                           int32_t* code);
