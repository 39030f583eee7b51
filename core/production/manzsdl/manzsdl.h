// The slide document manager: one slide document from its bytes to its
// rendered lead and vignette. It decodes and parses the document, has the
// slide language validate it, records what it declares (resources, effect
// and font sets, layers, buttons, files, data sets, entries, the next slide,
// the session, a redirection) with how often each resource and set is used,
// checks the memory-usage rules, holds the image files fetched for it,
// answers the slide task's questions, renders the slide and checks the
// pre-authored image and on-screen usability rules.
//
// Every operation that reports a status writes one code through its last
// argument and returns 1 or 0; with a null status pointer it returns 0 at
// once. A refused call changes nothing. References between declarations are
// matched exactly, as the slide language compares identifiers. Strings and
// objects that queries hand out are lent: they live until the manager is
// cleared. A manager is used by one thread at a time.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "list/list.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "entry/entry.h"
#include "ustring/ustring.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

ZPRT_UNIT_DECLARE(manzsdl);

using manzsdl_object_t = rootclass_object_t;

constexpr uint32_t manzsdl_max_instances = 1024;

// States.
constexpr int32_t manzsdl_state_empty = 100;
constexpr int32_t manzsdl_state_parsed = 110;
constexpr int32_t manzsdl_state_parse_failed = 111;
constexpr int32_t manzsdl_state_rendered = 120;
constexpr int32_t manzsdl_state_render_failed = 121;

// Document kinds.
constexpr int32_t manzsdl_kind_none = 300;
constexpr int32_t manzsdl_kind_slide = 301;
constexpr int32_t manzsdl_kind_redirection = 302;

// Encodings and the one document version.
constexpr int32_t manzsdl_encoding_utf8 = 101;
constexpr int32_t manzsdl_encoding_utf16 = 102;
constexpr int32_t manzsdl_version = 201;

// Table capacities and limits.
constexpr int32_t manzsdl_max_document_bytes = 65536;
constexpr int32_t manzsdl_max_render_bytes = 262144;
constexpr int32_t manzsdl_max_resources = 128;
constexpr int32_t manzsdl_max_layers = 128;
constexpr int32_t manzsdl_max_files = 64;
constexpr int32_t manzsdl_max_sets = 32;
constexpr int32_t manzsdl_max_buttons = 32;
constexpr int32_t manzsdl_max_data_sets = 32;
constexpr int32_t manzsdl_max_entries = 16;

// File kinds as queries report them.
constexpr int32_t manzsdl_file_none = 400;
constexpr int32_t manzsdl_file_static = 401;
constexpr int32_t manzsdl_file_dynamic = 402;
constexpr int32_t manzsdl_file_embedded = 403;

// Rule figures.
constexpr int64_t manzsdl_max_outside_buttons_bytes = 18432000;
constexpr int64_t manzsdl_max_inside_buttons_bytes = 6144000;
constexpr int32_t manzsdl_max_image_side = 1024;
constexpr int32_t manzsdl_max_image_pixels = 3072000;
constexpr int32_t manzsdl_min_opaque_pixels = 76800;
constexpr int32_t manzsdl_min_selection_score = 2964;
constexpr int32_t manzsdl_lead_move_side = 40;
constexpr int32_t manzsdl_vignette_move_side = 80;
constexpr int32_t manzsdl_button_side = 20;

// Memory-usage results.
constexpr int32_t manzsdl_memory_passed = 400;
constexpr int32_t manzsdl_memory_outside_exceeded = 401;
constexpr int32_t manzsdl_memory_inside_exceeded = 402;

// The seven words of the document info.
struct manzsdl_document_info_t {
  int32_t kind;            // 300, 301, 302
  int32_t files_to_fetch;  // auxiliary files that are not embedded
  int32_t resources;
  int32_t layers;
  int32_t buttons;
  int32_t next_flag;
  int32_t session_flag;
};

// A file: its name, kind 401..403 (400 otherwise), cache and file fields.
struct manzsdl_file_info_t {
  ustring_object_t name;
  int32_t kind;
  int32_t cache;
  setdata_object_t fields;
};

struct manzsdl_next_info_t {
  int32_t flag;
  int32_t delay;  // seconds
  ustring_object_t name;
  int32_t kind;
  int32_t cache;
  setdata_object_t fields;
};

struct manzsdl_session_info_t {
  int32_t flag;
  setdata_object_t data;
  int32_t remember;
};

// The action of one button: kind 101 slide, 102 site, 103 way-out (100
// otherwise); for a slide the file's name, kind 401..403, cache, fields and
// entry; for a site its address; for a way-out its URI and URI kind 501..503
// (500 otherwise).
struct manzsdl_button_info_t {
  int32_t kind;
  ustring_object_t name;
  int32_t file_kind;
  int32_t cache;
  setdata_object_t fields;
  entry_object_t entry;
  manizap_zivaron_address_object_t address;
  ustring_object_t uri;
  int32_t uri_kind;
};

// The memory-usage figures. Costs are in bytes and summed in 64 bits.
struct manzsdl_memory_usage_record_t {
  int64_t resources_cost;
  int64_t merge_parts_cost;
  int64_t outside_layers_cost;
  int64_t outside_total;  // the sum of the first three
  int64_t outside_limit;  // 18,432,000
  int64_t inside_layers_cost;
  int64_t inside_limit;  // 6,144,000
  int32_t passed;
  int32_t result;  // 400, 401, 402
};

// The pre-authored image figures.
struct manzsdl_pre_authored_images_record_t {
  int32_t max_side;      // 1024
  int32_t total_pixels;  // of the decoded pictures so far
  int32_t pixel_limit;   // 3,072,000
  ustring_object_t file_identifier;  // lent
  int32_t spare;
  int32_t rule;  // 1 too large, 2 invalid format, 3 too many pixels in total
};

// One button's selection result.
struct manzsdl_button_result_t {
  int32_t score;
  int32_t passed;
};

// The on-screen usability figures. `buttons` is the caller's array of room
// for 32 results, required.
struct manzsdl_usability_record_t {
  int32_t lead_opaque_pixels;
  int32_t lead_min_pixels;  // 76,800
  int32_t vignette_opaque_pixels;
  int32_t vignette_min_pixels;  // 76,800
  int32_t min_selection_score;  // 2,964
  int32_t lead_move_side;       // 40
  int32_t vignette_move_side;   // 80
  int32_t button_side;          // 20
  int32_t buttons_checked;
  manzsdl_button_result_t* buttons;
  int32_t first_failing_button;  // -1 none
  ustring_object_t first_failing_identifier;  // lent
  int32_t passed;
  int32_t first_broken_rule;  // 0 none; 1, 2, 3, 5, 6, 7
};

// A prepared resource (modes 3 and 4).
struct manzsdl_prepared_resource_t {
  int32_t width;
  int32_t height;
  bmp_rgba_object_t picture;  // lent
};

// --- life cycle -------------------------------------------------------------------

// A new empty manager (state 100) with its error records and element tree;
// 0 on failure, nothing left behind.
manzsdl_object_t manzsdl_object_create();
// Clears the manager and destroys it with its records and tree. 1/0.
int manzsdl_object_destroy(manzsdl_object_t h);
// 1 when `h` is a live manager.
int manzsdl_object_is(rootclass_object_t h);
// Frees everything the manager owns and goes back to state 100, document
// kind 300, with empty error records and tree. 1/0 (bad handle).
int manzsdl_clear(manzsdl_object_t h);

// --- parse ------------------------------------------------------------------------

// Parses the byte string `bytes` (encoding 101 UTF-8 or 102 UTF-16, version
// 201, mode 1 or 2) into an empty manager: checked in that order, then 1..65,536
// bytes and state 100 (101001..101007, nothing changed). Then state 111 until
// it succeeds: 101008/101009 bad encoding, 101010 XML error, 101011 validation
// error, 101012 a broken memory-usage rule (mode 1, slides only), 101024 not a
// slide document root, 101050 declarations that do not fit, 101021/101022/
// 101023/101035 an object that could not be made, 103041 a cost that could
// not be computed. Success: state 110.
int manzsdl_parse_perform(manzsdl_object_t h, int32_t encoding, int32_t version, int32_t mode, mstring_object_t bytes,
                          int32_t* status);
// The user message of the parse's XML error into `message` (a string, or 0
// to only confirm that the error exists): 101101..101105, 101021, 101038.
int manzsdl_parse_get_xml_error_info(manzsdl_object_t h, ustring_object_t message, int32_t* status);
// The same for the validation error: 101201..101205, 101211, 101228.
int manzsdl_parse_get_validation_error_info(manzsdl_object_t h, ustring_object_t message, int32_t* status);
// The message of the broken memory-usage rule into `message` (0: none) and
// the figures into `record` (null: none): 101301..101305, 101311, 101328.
int manzsdl_parse_get_memory_usage_rules_error_info(manzsdl_object_t h, ustring_object_t message,
                                                    manzsdl_memory_usage_record_t* record, int32_t* status);

// --- auxiliary files and document queries ------------------------------------------

// Copies `stream` into the auxiliary file named by `file_identifier` of a
// parsed slide: 102001..102006, 102011, 102040. A declared file that no image
// uses is accepted and nothing is held.
int manzsdl_hold_auxiliary_file_content(manzsdl_object_t h, ustring_object_t file_identifier,
                                        mstream_object_t stream, int32_t* status);
// The seven-word document info: 104001..104004. For a redirection only the
// kind and the session flag are written.
int manzsdl_helper_get_document_info(manzsdl_object_t h, manzsdl_document_info_t* info, int32_t* status);
// The identifier (lent) of the index-th auxiliary file to fetch, counting
// only files that are not embedded: 104101..104106, 104140.
int manzsdl_helper_get_auxiliary_file_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                                 int32_t* status);
// The first file whose identifier equals `file_identifier`: 104211..104214,
// 104216, 104250.
int manzsdl_helper_get_file_info(manzsdl_object_t h, ustring_object_t file_identifier, manzsdl_file_info_t* info,
                                 int32_t* status);
// The next slide; without one only the flag (0) is written: 104231..104235,
// 104270.
int manzsdl_helper_get_next_info(manzsdl_object_t h, manzsdl_next_info_t* info, int32_t* status);
// The session, or flag 0 with the default empty data set: 104251..104254,
// 104290.
int manzsdl_helper_get_session_info(manzsdl_object_t h, manzsdl_session_info_t* info, int32_t* status);
// The redirection's target file: 104261..104265, 104300.
int manzsdl_helper_get_redirect_info(manzsdl_object_t h, manzsdl_file_info_t* info, int32_t* status);
// Fills the button records (xbutton_object_t, emptied first) that `list`
// holds, one per button in order: 104301..104305, 104340.
int manzsdl_helper_get_button_list(manzsdl_object_t h, list_object_t list, int32_t* status);
// The action of the button whose identifier equals `button_identifier`:
// 104221..104226, 104260.
int manzsdl_helper_get_button_info(manzsdl_object_t h, ustring_object_t button_identifier,
                                   manzsdl_button_info_t* info, int32_t* status);
// The identifier (lent) of the index-th resource, layer or button:
// 104111..104116/104150, 104121..104126/104160, 104131..104136/104170.
int manzsdl_helper_get_resource_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                           int32_t* status);
int manzsdl_helper_get_layer_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                        int32_t* status);
int manzsdl_helper_get_button_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                         int32_t* status);

// --- render ----------------------------------------------------------------------

// Renders a parsed slide in `mode` 1..4 (1 and 2 free each prepared picture
// after its last use; 1 and 3 enforce the usability rules, 2 and 4 only
// record them): 103001..103008, 1030xx for the part that failed. Success:
// state 120; failure: state 121.
int manzsdl_render_perform(manzsdl_object_t h, int32_t mode, int32_t* status);
// The lead and vignette representations (lent) of a rendered slide:
// 1037xx.
int manzsdl_render_get_rendered_slide(manzsdl_object_t h, xrepresentation_object_t* lead,
                                      xrepresentation_object_t* vignette, int32_t* status);
// One of them: 1035xx, 1036xx.
int manzsdl_render_get_lead_representation(manzsdl_object_t h, xrepresentation_object_t* lead, int32_t* status);
int manzsdl_render_get_vignette_representation(manzsdl_object_t h, xrepresentation_object_t* vignette,
                                               int32_t* status);
// Modes 3 and 4: a prepared resource by identifier (1033xx) and a layer's
// exchange record by identifier (1034xx).
int manzsdl_render_get_prepared_resource(manzsdl_object_t h, ustring_object_t resource_identifier,
                                         manzsdl_prepared_resource_t* record, int32_t* status);
int manzsdl_render_get_layer(manzsdl_object_t h, ustring_object_t layer_identifier, xlayer_object_t* layer,
                             int32_t* status);
// The message and figures of the broken pre-authored image rule:
// 103101..103107, 103111, 103128.
int manzsdl_render_get_pre_authored_images_error_info(manzsdl_object_t h, ustring_object_t message,
                                                      manzsdl_pre_authored_images_record_t* record,
                                                      int32_t* status);
// The message and figures of the broken usability rule: 103201..103207,
// 103211, 103228.
int manzsdl_render_get_on_screen_usability_rules_error_info(manzsdl_object_t h, ustring_object_t message,
                                                            manzsdl_usability_record_t* record, int32_t* status);

// --- rule helpers, exposed for tests and benchmarks --------------------------------

// The margin that the memory-usage rules count for a blur radius 0..32 on
// each side; -1 outside.
int32_t manzsdl_blur_margin(int32_t radius);
// The L*a*b* cell of a colour (red, green, blue reduced to four bits each).
struct manzsdl_lab_t {
  int8_t l, a, b;
};
manzsdl_lab_t manzsdl_lab_cell(uint8_t red, uint8_t green, uint8_t blue);
// Whether a row-major mask of width × height bytes (non-zero set) holds a
// side × side square of set cells: in one pass (fast) and by trying every
// place (naive).
bool manzsdl_mask_has_square(const uint8_t* mask, int32_t width, int32_t height, int32_t side);
bool manzsdl_mask_has_square_naive(const uint8_t* mask, int32_t width, int32_t height, int32_t side);
// The selection score of a row-major mask of width × height bytes (0 or 1):
// over each set cell, the set cells among its eight neighbours.
int32_t manzsdl_marked_neighbours(const uint8_t* marked, int32_t width, int32_t height);
// The count of alphas above 63 among `n`; where `mask` is given, it gets 1
// for each of them and 0 for the others.
uint32_t manzsdl_opaque_alphas(const uint8_t* alpha, uint32_t n, uint8_t* mask);
