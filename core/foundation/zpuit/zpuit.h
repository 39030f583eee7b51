// The UI label texts: every text the program shows comes from one table of
// numbered labels, parsed from the built-in label resource into an object,
// looked up by number, and turned into user messages by filling the
// placeholders ("{%" name "%}") of a label with the fields of an error record.
//
// Placeholders are filled in one pass over the label's text and values go in
// as they are: a value that itself looks like a placeholder is never replaced.
// An object is used by one thread at a time. The objects holding the table
// share one parsed copy, made by the first and freed with the last, under a
// lock that a fork holds.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "zsdlerr/zsdlerr.h"

ZPRT_UNIT_DECLARE(zpuit);

using zpuit_object_t = rootclass_object_t;

constexpr uint32_t zpuit_max_instances = 1024;
// Labels of the built-in resource.
constexpr uint32_t zpuit_builtin_label_count = 383;

// Fallback labels of the error-record builders, for codes without a label.
constexpr uint32_t zpuit_label_xmlerr_unknown = 1100;
constexpr uint32_t zpuit_label_zsdlerr_unknown = 1400;

// The built-in resource: UTF-8 bytes (no terminator counted) and their number
// in *size (may be null). Constant, never freed.
const char* zpuit_get_builtin_resource(uint32_t* size);

// --- life cycle ----------------------------------------------------------------

// A new object, not loaded, holding no table; 0 on failure (nothing left
// behind). Owned by the caller.
zpuit_object_t zpuit_object_create();
// Gives up the table and destroys the object. 1, or 0 for a bad handle.
int zpuit_object_destroy(zpuit_object_t labels);
// 1 when `handle` is a live object.
int zpuit_object_is(zpuit_object_t handle);
// Not loaded, table given up. 1, or 0 for a bad handle.
int zpuit_clear(zpuit_object_t labels);

// Loads the built-in table for `language` (1 or 2; both give the same English
// table): stores the language, marks the object loaded and takes the shared
// table, parsing the resource when no object holds it. 1 when the object holds
// the table. 0 for a bad handle or language (object unchanged); 0 when the
// parse failed, with the object left loaded and every lookup failing.
int zpuit_init(zpuit_object_t labels, int32_t language);
// For a loaded object and a language of 1 or 2: stores the language and takes
// the table again. 1/0 as zpuit_init.
int zpuit_update_language(zpuit_object_t labels, int32_t language);
// The language of a loaded object; -1 for a bad handle or an object not loaded.
int32_t zpuit_get_current_language(zpuit_object_t labels);

// Replaces the content of `result` with the text of label `label`. 1 when
// found; 0 (result unchanged) for a bad handle, an object not loaded or a
// label not found.
int zpuit_get_label_text_value(zpuit_object_t labels, uint32_t label, ustring_object_t result);

// --- message builders ------------------------------------------------------------
// Each replaces the content of `result` with the label's text and fills the
// placeholders it knows (numbers in unsigned decimal); a placeholder the label
// lacks is skipped, one the builder does not know stays as it is. String
// fields of the records are read, never changed; a field holding 0 counts as
// an empty text. Each returns 1, or 0 for a bad object handle, an object not
// loaded, a result that is not a string, a null record, a record string that
// is neither 0 nor a string, a label outside the builder's range or not
// found, or an error record that is not raised. On a failure after the
// lookup (a value too long for a string, an exhausted heap) `result` holds
// the label's text unfilled; before it, `result` is unchanged.

// The message of a raised XML error record: the label of its code (1104 to
// 1176, or 1100 for a code without one) with {%code%}, {%line%}, {%col%}.
int zpuit_get_xmlerr_message_value(zpuit_object_t labels, xmlerr_object_t error, ustring_object_t result);

// The message of a raised slide-language error record: the label of its code
// (or 1400 for a code without one) with its code, positions, names ('_'
// written '-'), values (cut to 14 characters and "..." when longer than 16),
// child counts and index.
int zpuit_get_zsdlerr_message_value(zpuit_object_t labels, zsdlerr_object_t error, ustring_object_t result);

// A failure of the slide task: labels 900 to 914, with {%code%}, {%nature%}
// and {%file%}.
struct zpuit_genzsdl_record_t {
  uint32_t code;
  ustring_object_t nature;
  ustring_object_t file;
};
int zpuit_get_genzsdl_message_value(zpuit_object_t labels, const zpuit_genzsdl_record_t* record, uint32_t label,
                                    ustring_object_t result);

// A failure of the lookup task: labels 950 to 968, with {%code%} and
// {%zivaron_address%} ('_' written '-').
struct zpuit_genznsl_record_t {
  uint32_t code;
  ustring_object_t address;
};
int zpuit_get_genznsl_message_value(zpuit_object_t labels, const zpuit_genznsl_record_t* record, uint32_t label,
                                    ustring_object_t result);

// A lookup-document or resource-path finding: labels 1200 to 1302, 1350 to
// 1378 or 1401 to 1414, with {%child_rank%}, {%line_start%}, {%col_start%},
// the names ('_' written '-') and {%att_value%} (cut).
struct zpuit_znsl_record_t {
  uint32_t child_rank;
  uint32_t start_line;
  uint32_t start_column;
  ustring_object_t elem_name;
  ustring_object_t child_name;
  ustring_object_t att_name;
  ustring_object_t att_value;
};
int zpuit_get_znsl_message_value(zpuit_object_t labels, const zpuit_znsl_record_t* record, uint32_t label,
                                 ustring_object_t result);

// The memory-usage rules of a slide: labels 1500 and 1501, one placeholder per
// field, named as the field.
struct zpuit_memory_usage_rules_record_t {
  uint32_t total_res_cost;
  uint32_t total_merge_cost;
  uint32_t total_out_layers_cost;
  uint32_t total_not_in_button_cost;
  uint32_t max_not_in_button_cost;
  uint32_t total_in_button_cost;
  uint32_t max_in_button_cost;
};
int zpuit_get_memory_usage_rules_message_value(zpuit_object_t labels, const zpuit_memory_usage_rules_record_t* record,
                                               uint32_t label, ustring_object_t result);

// The pre-authored image rules: labels 1700 to 1702, with
// {%dimension_pre_authored_image_max%}, {%total_surface%},
// {%surface_threshold_max%} and {%name_invalid_pre_authored_image%} (cut).
struct zpuit_pre_authored_images_record_t {
  uint32_t dimension_max;
  uint32_t total_surface;
  uint32_t surface_threshold_max;
  ustring_object_t image_name;
};
int zpuit_get_pre_authored_images_message_value(zpuit_object_t labels,
                                                const zpuit_pre_authored_images_record_t* record, uint32_t label,
                                                ustring_object_t result);

// The on-screen usability rules: labels 1600 to 1605, one placeholder per
// field, named as the field; {%lead_first_invalid_buttonid%} is cut.
struct zpuit_on_screen_usability_rules_record_t {
  uint32_t lead_total_pixel_visible;
  uint32_t lead_pixel_visible_threshold_min;
  uint32_t vignette_total_pixel_visible;
  uint32_t vignette_pixel_visible_threshold_min;
  uint32_t lead_rollover_collective_power_threshold_min;
  uint32_t lead_move_area_edge_size_threshold_min;
  uint32_t vignette_move_area_edge_size_threshold_min;
  uint32_t lead_rollover_area_edge_size_threshold_min;
  uint32_t lead_first_invalid_rollover_index;
  uint32_t lead_first_invalid_rollover_collective_power;
  ustring_object_t lead_first_invalid_buttonid;
};
int zpuit_get_on_screen_usability_rules_message_value(zpuit_object_t labels,
                                                      const zpuit_on_screen_usability_rules_record_t* record,
                                                      uint32_t label, ustring_object_t result);
