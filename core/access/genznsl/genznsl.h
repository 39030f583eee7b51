// The address-resolution generator: from a valid address it produces what is
// needed to open the site: the preferred form, the zsdl version and encoding,
// the home slide, the root directories, the network type and a picture of
// the address. Addresses of the network "test" are read from the local test
// configuration; every other one is looked up on the name-system servers
// over HTTP and read as a lookup document.
//
// A state machine run one step per `genznsl_zone` call through the generator
// interface. Create, start, read and stop on the controller's thread; zone,
// abort and progress on the worker thread only. The object takes no lock: the
// task processor guards the hand-over between the two threads.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "gen/gen.h"
#include "manizap/manizap.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(genznsl);

using genznsl_object_t = rootclass_object_t;

constexpr uint32_t genznsl_max_instances = 1024;
constexpr int32_t genznsl_max_root_paths = 8;
constexpr int32_t genznsl_max_servers = 8;

// Network types.
constexpr int32_t genznsl_network_unclassified = 300;
constexpr int32_t genznsl_network_zns = 301;
constexpr int32_t genznsl_network_test = 304;
// Picture kinds: fixed width, or as wide as the text plus a margin.
constexpr int32_t genznsl_picture_fixed = 101;
constexpr int32_t genznsl_picture_fitted = 102;
// A run of the lookup fetch may last this long.
constexpr uint32_t genznsl_fetch_timeout_ms = 20000;
// The local test configuration, in the output folder.
constexpr const char* genznsl_test_config_name = "configuration-for-testing.xml";
constexpr int32_t genznsl_test_config_max_bytes = 65536;

// The start record: a parsed valid address (copied), the label texts with a
// language loaded (not owned), the origin's network type (300 when typed),
// the display scale in thousandths (500, 625, 750, 1000, 1250, 1500 or 2000)
// and the picture kind.
struct genznsl_input_t {
  manizap_zivaron_address_object_t address;
  zpuit_object_t zpuit;
  int32_t origin_network_type;
  int32_t scale;
  int32_t picture_kind;
};

// The result. Handles stay the generator's until its next clear or stop.
struct genznsl_result_t {
  ustring_object_t preferred_form;
  int32_t zsdl_version;   // 301: zsdl "3.0"
  int32_t zsdl_encoding;  // 401 UTF-8, 402 UTF-16
  ustring_object_t home_slide_file;
  int32_t root_path_count;
  ustring_object_t root_paths[genznsl_max_root_paths];
  int32_t network_type;
  uint8_t background_colour[3];
  uint8_t text_colour[3];
  bmp_rgba_object_t address_picture;
  int32_t address_style;  // 1..10
};

// The error. `message` is the whole user message; `technical` 1 for a
// technical failure; `address_rejected` 1 when the address itself is at fault;
// `code_points` the requested address as typed. Handles as for the result.
struct genznsl_error_t {
  ustring_object_t message;
  int32_t technical;
  int32_t address_rejected;
  nlist_int32_object_t code_points;
};

// A new object, not started, with everything it owns; 0 when any creation
// fails (nothing is left behind).
genznsl_object_t genznsl_object_create();
// Clears, then destroys the object and what it owns. 1/0 (nothing destroyed
// when the clear fails).
int genznsl_object_destroy(genznsl_object_t gen);
// 1 for a live generator.
int genznsl_object_is(genznsl_object_t handle);
// Back to the created state: not started, every owned object emptied, an open
// fetch path closed and dropped. 1/0.
int genznsl_clear(genznsl_object_t gen);
// Checks the record (address, label texts with a language, scale, kind),
// copies the address and starts the run at zone state 1. 0 with nothing
// changed when the object is started or a check fails.
int genznsl_start(genznsl_object_t gen, const genznsl_input_t* input);
// Asks the run to end early, without result or error. 1/0.
int genznsl_abort(genznsl_object_t gen);
// Runs one step; *more 1 while work remains, 0 once the run has ended. 0 only
// when a failure could not even be recorded (or for a bad handle, a null
// `more` or an object not started).
int genznsl_zone(genznsl_object_t gen, int32_t* more);
// The overall progress, 0..100, never falling during a run. 1/0.
int genznsl_get_progress(genznsl_object_t gen, int32_t* progress);
// 1 unless the run ended with an error (a run ended by abort counts as
// succeeded and has no result).
int genznsl_is_succeeded(genznsl_object_t gen);
// Copy the error / result record of an ended run. 1/0.
int genznsl_get_error(genznsl_object_t gen, genznsl_error_t* error);
int genznsl_get_result(genznsl_object_t gen, genznsl_result_t* result);
// Ends a started run: clears the object, which may then start again. 1/0.
int genznsl_stop(genznsl_object_t gen);

// Copies the module's twelve operations into `table`. 1, 0 for null or a unit
// that does not cruise.
int genznsl_get_interface_functions(gen_interface_t* table);

// Test seam: runs use the `count` (1..8) ready path blocks of `paths` as the
// name-system server list in place of the built-in table; null (or a count
// of 0) restores the table. 1, or 0 for a bad count or a path too long. Not a
// setting: nothing else sets the servers.
int genznsl_test_set_servers(const char* const* paths, uint32_t count);

// The built-in name-system hosts read by a run: the first group of the table.
uint32_t genznsl_builtin_server_count();
const char* genznsl_builtin_server(uint32_t index);

// The rows of the picture's prefix table: a network part's reference form
// followed by "*" (NUL-terminated) and, in *style when not null, the style
// it selects. Null past the last row.
uint32_t genznsl_network_prefix_count();
const char32_t* genznsl_network_prefix(uint32_t row, int32_t* style);

// The rule for the root of a lookup document fetched from `server_path`: 1
// when `root_path` is a path block of the network "IP_DNS_TCP_HTTP" whose
// location equals the server's; 0 otherwise (another network, another
// location class, a block that does not read).
int genznsl_lookup_root_allowed(ustring_object_t server_path, ustring_object_t root_path);
