// Zivaron addresses: whether a list of code points is an address of the
// pattern (a network name, "*", a site name; 1 to 128 code points in any
// script), and, when it is, its two parts, direction, reference form
// (compatibility-normalised and case-folded: two addresses with equal
// reference forms name the same site) and base-36 forms. Two smaller classes
// check a network name or a site name alone by the same rules.
//
// An address that breaks the pattern is not an error of the module: the parse
// returns 0 with status 110104 (120104, 130104) and the object keeps the code
// of the first rule broken (2100xx, 2200xx, 2300xx) and the 0-based index of
// the code point it names. Every call that takes a status pointer returns 0
// and writes nothing when it is null; a status is written only on failure.
// The module has no lock: an object belongs to one thread at a time, the
// tables are constant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

// Takeoff registers the three classes, then checks the seven character tables
// against their SHA-1 digests; a mismatch makes it fail. Landing unregisters
// the classes (site name, network name, address).
ZPRT_UNIT_DECLARE(manizap);

using manizap_zivaron_address_object_t = rootclass_object_t;
using manizap_network_name_object_t = rootclass_object_t;
using manizap_site_name_object_t = rootclass_object_t;

constexpr uint32_t manizap_max_instances = 65536;
// Code points of an address, and of the reference form of each part.
constexpr int32_t manizap_max_code_points = 128;
constexpr int32_t manizap_max_part_reference = 28;

// Directions.
constexpr int32_t manizap_direction_ltr = 1;
constexpr int32_t manizap_direction_rtl = 2;

// Compliance codes of an address: the rule broken. 210000 means none.
enum manizap_compliance : int32_t {
  manizap_za_none = 210000,
  manizap_za_character_set = 210001,
  manizap_za_nfkc = 210010,
  manizap_za_marks_run = 210011,
  manizap_za_zwnj = 210012,
  manizap_za_zwj = 210013,
  manizap_za_eligible = 210020,
  manizap_za_direction_start = 210030,
  manizap_za_ltr_holds_rtl = 210031,
  manizap_za_ltr_end = 210032,
  manizap_za_rtl_holds_ltr = 210033,
  manizap_za_rtl_end = 210034,
  manizap_za_no_asterisk = 210040,
  manizap_za_asterisks = 210041,
  manizap_za_asterisk_first = 210042,
  manizap_za_asterisk_last = 210043,
  manizap_za_network_first_mark = 210050,
  manizap_za_network_first_digit = 210051,
  manizap_za_network_first_sign = 210052,
  manizap_za_site_first_mark = 210053,
  manizap_za_network_connector_first = 210060,  // .. 210063
  manizap_za_site_connector_first = 210064,     // .. 210067
  manizap_za_network_reference = 210070,
  manizap_za_site_reference = 210071,
};
// The network-name and site-name codes: the same rules from 220000 and
// 230000 (see the parse functions for their numbers).
constexpr int32_t manizap_nn_none = 220000;
constexpr int32_t manizap_sn_none = 230000;

// Statuses. Those of the network-name and site-name classes are the same
// numbers with 120xxx and 130xxx in place of 110xxx.
enum manizap_status : int32_t {
  manizap_parse_bad_argument = 110101,
  manizap_parse_empty = 110102,
  manizap_parse_too_long = 110103,
  manizap_parse_not_compliant = 110104,
  manizap_parse_no_memory = 110111,
  manizap_parse_unstable_reference = 110112,
  manizap_parse_base36_failed = 110113,
  manizap_parse_reset_failed = 110114,
  manizap_error_bad_handle = 110201,
  manizap_error_no_record = 110202,
  manizap_error_never_parsed = 110203,
  manizap_error_compliant = 110204,
  manizap_error_copy_failed = 110211,
  manizap_data_bad_handle = 110301,
  manizap_data_no_record = 110302,
  manizap_data_never_parsed = 110303,
  manizap_data_not_compliant = 110304,
  manizap_data_copy_failed = 110311,
  manizap_identical_bad_handle = 110401,
  manizap_identical_no_result = 110402,
  manizap_identical_never_parsed = 110403,
  manizap_identical_not_compliant = 110404,
};
// Added to an address status for the network-name and site-name classes.
constexpr int32_t manizap_status_nn_offset = 10000;
constexpr int32_t manizap_status_sn_offset = 20000;

// Results of the identity checks.
constexpr int32_t manizap_identical_different = 1;
constexpr int32_t manizap_identical_same_reference = 2;
constexpr int32_t manizap_identical_same_code_points = 3;

// What `manizap_zivaron_address_get_data` fills, one field per slot in slot
// order (see manizap_data_slot). Each handle is either 0 (the slot is skipped) or a caller's
// live object of the named kind, which is overwritten with a copy; the
// integers are always written.
struct manizap_zivaron_address_data_t {
  nlist_int32_object_t code_points;
  int32_t direction;
  nlist_int32_object_t reference;
  int32_t reference_length;
  mstring_object_t base36;
  nlist_int32_object_t network_code_points;
  nlist_int32_object_t network_reference;
  int32_t network_reference_length;
  mstring_object_t network_base36;
  nlist_int32_object_t site_code_points;
  nlist_int32_object_t site_reference;
  int32_t site_reference_length;
  mstring_object_t site_base36;
};

// The slots of the data record numbered from 0 in record order, for callers
// that name a slot by its number: the base-36 forms of the two parts are
// manizap_slot_network_base36 (8) and manizap_slot_site_base36 (12).
enum manizap_data_slot : uint32_t {
  manizap_slot_code_points,
  manizap_slot_direction,
  manizap_slot_reference,
  manizap_slot_reference_length,
  manizap_slot_base36,
  manizap_slot_network_code_points,
  manizap_slot_network_reference,
  manizap_slot_network_reference_length,
  manizap_slot_network_base36,
  manizap_slot_site_code_points,
  manizap_slot_site_reference,
  manizap_slot_site_reference_length,
  manizap_slot_site_base36,
  manizap_slot_count,
};
#define MANIZAP_SLOT_AT(field, slot) \
  static_assert(offsetof(manizap_zivaron_address_data_t, field) == (slot) * sizeof(int32_t))
MANIZAP_SLOT_AT(code_points, manizap_slot_code_points);
MANIZAP_SLOT_AT(direction, manizap_slot_direction);
MANIZAP_SLOT_AT(reference, manizap_slot_reference);
MANIZAP_SLOT_AT(reference_length, manizap_slot_reference_length);
MANIZAP_SLOT_AT(base36, manizap_slot_base36);
MANIZAP_SLOT_AT(network_code_points, manizap_slot_network_code_points);
MANIZAP_SLOT_AT(network_reference, manizap_slot_network_reference);
MANIZAP_SLOT_AT(network_reference_length, manizap_slot_network_reference_length);
MANIZAP_SLOT_AT(network_base36, manizap_slot_network_base36);
MANIZAP_SLOT_AT(site_code_points, manizap_slot_site_code_points);
MANIZAP_SLOT_AT(site_reference, manizap_slot_site_reference);
MANIZAP_SLOT_AT(site_reference_length, manizap_slot_site_reference_length);
MANIZAP_SLOT_AT(site_base36, manizap_slot_site_base36);
static_assert(sizeof(manizap_zivaron_address_data_t) == manizap_slot_count * sizeof(int32_t));
#undef MANIZAP_SLOT_AT

// The first five slots, for a network name or a site name checked alone.
struct manizap_name_data_t {
  nlist_int32_object_t code_points;
  int32_t direction;
  nlist_int32_object_t reference;
  int32_t reference_length;
  mstring_object_t base36;
};

// The broken rule: its code, the 0-based index it names, and, when
// `overlong_reference` is a caller's list (0 skips it), a copy of the first
// 28 code points of a part's reference form that was too long.
struct manizap_zivaron_address_compliance_error_t {
  int32_t code;
  int32_t position;
  nlist_int32_object_t overlong_reference;
};

// --- addresses -----------------------------------------------------------------

// A new unparsed address (code 210000) with its ten empty lists and strings;
// 0 when the class is full or one of them cannot be made (nothing is left).
manizap_zivaron_address_object_t manizap_zivaron_address_object_create();
// Destroys the address and its lists and strings. 1, or 0 for a bad handle.
int manizap_zivaron_address_object_destroy(manizap_zivaron_address_object_t address);
// 1 when `handle` is a live address.
int manizap_zivaron_address_object_is(rootclass_object_t handle);
// Back to unparsed: flags, position, direction and lengths 0, code 210000,
// every list and string emptied. 1, or 0 for a bad handle.
int manizap_zivaron_address_clear(manizap_zivaron_address_object_t address);
// Parses the code points of `list` (read as unsigned values). 1 when they form
// a compliant address: the object then holds every field. 0 with *status:
// 110101 bad handle or list, 110102 empty list, 110103 more than 128 code
// points (the object is untouched by these three); 110104 not compliant (code
// and position kept); 110111 out of memory, 110112 a reference form that is
// not stable, 110113 a base-36 form not written, 110114 the reset failed
// (each of these four leaves it parsed, not valid, code 210000, except that a
// failed reset leaves it unparsed).
int manizap_zivaron_address_parse(manizap_zivaron_address_object_t address, nlist_int32_object_t list,
                                  int32_t* status);
// The rule a parsed, non-compliant address breaks. 1 after filling *record
// (and copying the over-long reference form into its list when that is not
// 0); 0 with 110201 bad handle, 110202 null record, 110203 never parsed,
// 110204 compliant, 110211 the record's list is not a live list or the copy
// failed (code and position not written).
int manizap_zivaron_address_get_compliance_error(manizap_zivaron_address_object_t address,
                                                 manizap_zivaron_address_compliance_error_t* record,
                                                 int32_t* status);
// Fills *record from a compliant address, slot by slot. 0 with 110301 bad
// handle, 110302 null record, 110303 never parsed, 110304 not compliant,
// 110311 a slot's handle is not a live object of its kind (nothing written)
// or a copy failed (the slots before it keep their new contents).
int manizap_zivaron_address_get_data(manizap_zivaron_address_object_t address,
                                     manizap_zivaron_address_data_t* record, int32_t* status);
// *result 1 when the reference forms of two compliant addresses differ, 2
// when they are equal, 3 when the code points are equal as well. 0 with
// 110401 a bad handle, 110402 null result, 110403 one never parsed, 110404
// one not compliant.
int manizap_zivaron_address_check_identical(manizap_zivaron_address_object_t a,
                                            manizap_zivaron_address_object_t b, int32_t* result, int32_t* status);
// Makes `destination` a copy of `source` (1 at once for the same handle).
// 0 for a bad handle, or when a list or string copy fails: the destination is
// then unparsed and empty, never valid over a mix of old and new contents.
int manizap_zivaron_address_full_copy(manizap_zivaron_address_object_t destination,
                                      manizap_zivaron_address_object_t source);
// Fills the empty `string` with the network-name code points of `address`,
// which stays empty for an address that is not compliant. 1, or 0 for a bad
// handle, a string that is not empty, or a failed fill (the string is then
// emptied again).
int manizap_get_network_name(ustring_object_t string, manizap_zivaron_address_object_t address);
// The same with the site-name code points.
int manizap_get_site_name(ustring_object_t string, manizap_zivaron_address_object_t address);

// --- network names and site names checked alone --------------------------------
//
// The same family as the address, with statuses 1201xx..1204xx (1301xx..
// 1304xx) and compliance codes from 220000 (230000). Objects hold the first
// ten fields of an address and fill the five-slot data record.

// A new unparsed network name (code 220000) with its four empty lists and
// strings; 0 when the class is full or one of them cannot be made.
manizap_network_name_object_t manizap_network_name_object_create();
// Destroys the name and its lists and strings. 1, or 0 for a bad handle.
int manizap_network_name_object_destroy(manizap_network_name_object_t name);
// 1 when `handle` is a live network name.
int manizap_network_name_object_is(rootclass_object_t handle);
// Back to unparsed, as manizap_zivaron_address_clear. 1, or 0 for a bad handle.
int manizap_network_name_clear(manizap_network_name_object_t name);
// Character rules as for an address (220001, 220010..220013, 220020), then:
// 220030 first code point neither L nor R nor AL, 220031 a left-to-right name
// holds R, AL or AN, 220032 a right-to-left name holds L; 220040 an asterisk;
// first code point a mark 220050, a digit 220051, one of U+0375 U+05F3 U+05F4
// U+06FD U+06FE 220052; connectors 220060..220063; a reference form of 1 to 28
// code points, else 220070.
// Statuses as for an address, from 120101.
int manizap_network_name_parse(manizap_network_name_object_t name, nlist_int32_object_t list, int32_t* status);
// As manizap_zivaron_address_get_compliance_error, statuses from 120201.
int manizap_network_name_get_compliance_error(manizap_network_name_object_t name,
                                              manizap_zivaron_address_compliance_error_t* record, int32_t* status);
// As manizap_zivaron_address_get_data over the five slots, statuses from 120301.
int manizap_network_name_get_data(manizap_network_name_object_t name, manizap_name_data_t* record,
                                  int32_t* status);
// As manizap_zivaron_address_check_identical, statuses from 120401.
int manizap_network_name_check_identical(manizap_network_name_object_t a, manizap_network_name_object_t b,
                                         int32_t* result, int32_t* status);
// As manizap_zivaron_address_full_copy.
int manizap_network_name_full_copy(manizap_network_name_object_t destination, manizap_network_name_object_t source);

// A new unparsed site name (code 230000) with its four empty lists and
// strings; 0 when the class is full or one of them cannot be made.
manizap_site_name_object_t manizap_site_name_object_create();
// Destroys the name and its lists and strings. 1, or 0 for a bad handle.
int manizap_site_name_object_destroy(manizap_site_name_object_t name);
// 1 when `handle` is a live site name.
int manizap_site_name_object_is(rootclass_object_t handle);
// Back to unparsed, as manizap_zivaron_address_clear. 1, or 0 for a bad handle.
int manizap_site_name_clear(manizap_site_name_object_t name);
// `direction` (1 left-to-right, 2 right-to-left; else 130101) is the caller's
// and is stored. Character rules as for an address (230001, 230010..230013,
// 230020), then: 230030 a left-to-right name holds R, AL or AN, 230031 its end
// is not L or EN, 230032 a right-to-left name holds L, 230033 its end is not
// R, AL, EN or AN; 230040 an asterisk; 230050 a mark first; connectors
// 230060..230063; a reference form of 1 to 28 code points, else 230070.
// Statuses as for an address, from 130101.
int manizap_site_name_parse(manizap_site_name_object_t name, nlist_int32_object_t list, int32_t direction,
                            int32_t* status);
// As manizap_zivaron_address_get_compliance_error, statuses from 130201.
int manizap_site_name_get_compliance_error(manizap_site_name_object_t name,
                                           manizap_zivaron_address_compliance_error_t* record, int32_t* status);
// As manizap_zivaron_address_get_data over the five slots, statuses from 130301.
int manizap_site_name_get_data(manizap_site_name_object_t name, manizap_name_data_t* record, int32_t* status);
// As manizap_zivaron_address_check_identical, statuses from 130401.
int manizap_site_name_check_identical(manizap_site_name_object_t a, manizap_site_name_object_t b, int32_t* result,
                                      int32_t* status);
// As manizap_zivaron_address_full_copy.
int manizap_site_name_full_copy(manizap_site_name_object_t destination, manizap_site_name_object_t source);
