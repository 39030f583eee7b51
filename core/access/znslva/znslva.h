// The lookup document validator: parses a znsl document (version "4.0"),
// enforces every rule of the language in document order and keeps the values
// the address-resolution task needs: the record name, the preferred address
// form, whether the site is online and, for an online site, its root
// directory (canonical path block), zsdl version, encoding and home slide.
//
// The first rule broken goes to a `znslerr` record (code and the start and
// end positions of the element concerned), an XML syntax error to an `xmlerr`
// record. A validator belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "manizap/manizap.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "znslerr/znslerr.h"

ZPRT_UNIT_DECLARE(znslva);

using znslva_object_t = rootclass_object_t;

constexpr uint32_t znslva_max_instances = 1024;

// Record types.
constexpr int32_t znslva_record_none = 100;
constexpr int32_t znslva_record_address_lookup = 103;
// Online flags.
constexpr int32_t znslva_online_unread = 200;
constexpr int32_t znslva_online_yes = 201;
constexpr int32_t znslva_online_no = 202;
// Encodings.
constexpr int32_t znslva_encoding_none = 300;
constexpr int32_t znslva_encoding_utf8 = 301;
constexpr int32_t znslva_encoding_utf16 = 302;

// Validation codes.
enum znslva_code : int32_t {
  znslva_code_root = 301003,
  znslva_code_protected = 301004,
  znslva_code_too_many_attributes = 303001,
  znslva_code_attribute_missing = 303002,
  znslva_code_attribute_value = 303007,
  znslva_code_empty_text = 304003,
  znslva_code_home_slide_form = 304005,
  znslva_code_home_slide_char = 304006,
  znslva_code_text_value = 304014,
  znslva_code_element_name = 305001,
  znslva_code_child_kind = 305002,
  znslva_code_too_few_children = 305003,
  znslva_code_too_many_children = 305004,
  znslva_code_root_directory = 305007,
  znslva_code_comment_expected = 306002,
  znslva_code_record_name = 307001,
};

// Largest document the validator reads, in nodes and element levels.
constexpr int32_t znslva_max_nodes = 32768;
constexpr int32_t znslva_max_depth = 32;

// A new cleared validator with its strings and preferred-form address; 0 when
// any creation fails (nothing is left behind).
znslva_object_t znslva_object_create();
// Destroys the validator and what it owns. 1, or 0 for a bad handle.
int znslva_object_destroy(znslva_object_t validator);
// 1 when `handle` is a live validator.
int znslva_object_is(znslva_object_t handle);
// Back to the unparsed state: record type 100, online 200, encoding 300,
// strings and address emptied. 1, or 0 for a bad handle.
int znslva_clear(znslva_object_t validator);

// Parses and validates `document` (a string), clearing the validator first.
// 1 when the document follows the language. 0 with the first error raised in
// `err` (validation) or `xml_err` (syntax); the values read before the error
// stay. Both records are untouched, and 0 is returned, when an argument is
// not a live object of its kind. A resource failure inside the validation
// is raised as the code of the rule being checked.
int znslva_parse(znslva_object_t validator, ustring_object_t document, znslerr_object_t err, xmlerr_object_t xml_err);

// Accessors. The `_ref` ones return the validator's own objects (0 for a bad
// handle or a value not available); never destroy them.
int32_t znslva_get_record_type(znslva_object_t validator);                // 100 for a bad handle
mstring_object_t znslva_get_record_name_ref(znslva_object_t validator);  // ASCII bytes
manizap_zivaron_address_object_t znslva_get_preferred_form_zivaron_address_ref(znslva_object_t validator);
int32_t znslva_get_zivaron_site_online(znslva_object_t validator);  // 200 for a bad handle
// For an online site only (else -1, 0 or 300):
int32_t znslva_get_ucsr_path_count(znslva_object_t validator);  // 1
ustring_object_t znslva_get_ucsr_path_ref(znslva_object_t validator, int32_t index);  // index 0 only
ustring_object_t znslva_get_zsdl_documents_version_ref(znslva_object_t validator);
int32_t znslva_get_zsdl_documents_encoding(znslva_object_t validator);
ustring_object_t znslva_get_home_slide_file_ref(znslva_object_t validator);

// The lookup file name of a compliant address: the base-36 form of the network
// part's reference form, ".lookup.", that of the site part, ".znsl", written
// into `name` as ASCII bytes (replacing its content). 1; 0 for a bad handle,
// an address that is not compliant or a resource failure, with *status the
// address manager's code when it refused (else left alone; may be null).
int znslva_build_lookup_file_name(manizap_zivaron_address_object_t address, mstring_object_t name, int32_t* status);

// The home slide rule of lookup documents: 0 when `text` passes, else 304003
// (empty), 304005 (first or last character, or a forbidden sequence) or
// 304006 (a character outside a-z, 0-9, '-', '.', '/', '_').
int32_t znslva_check_home_slide(const uint32_t* text, uint32_t count);
