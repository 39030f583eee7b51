// The manager's record and the helpers its parse, rules and render share.
#pragma once

#include <cstdint>

#include "manzsdl/manzsdl.h"
#include "xmlerr/xmlerr.h"
#include "zpuit/zpuit.h"
#include "zsdlelem/zsdlelem.h"
#include "zsdlerr/zsdlerr.h"

namespace manzsdl_internal {

using element_t = zsdlelem_element_object_t;

constexpr int32_t type_none = 500;
constexpr int32_t type_image = 501;
constexpr int32_t type_pixels = 502;
constexpr int32_t type_drawing = 503;
constexpr int32_t type_path = 504;
constexpr int32_t type_text = 505;
constexpr int32_t type_merge = 506;

// The four set tables.
enum set_kind : int32_t { set_font = 0, set_filter = 1, set_relief = 2, set_shadow = 3, set_kinds = 4 };

struct resource_t {
  int32_t type;
  element_t element;
  ustring_object_t id;  // lent by the tree
  element_t file;       // image resources
  int32_t aux;          // image resources: index in the auxiliary files
  int32_t uses;
  int32_t created;
  int32_t remaining;
  bmp_rgba_object_t picture;
};

struct set_t {
  element_t element;
  ustring_object_t id;
  int32_t uses;
  int32_t created;
  int32_t remaining;
  rootclass_object_t object;
};

struct aux_t {
  int32_t embedded;
  element_t file;
  ustring_object_t id;
  mstream_object_t content;
  int32_t uses;
  int32_t decoded;
  int32_t remaining;
  bmp_rgba_object_t picture;
};

struct file_t {
  element_t element;
  ustring_object_t id;
  int32_t data;  // index in the data sets
};

struct layer_t {
  element_t element;
  int32_t in_lead;
  int32_t in_vignette;
  int32_t in_button;
  int32_t button;
  int32_t position;
  xlayer_object_t xlayer;
};

struct button_t {
  element_t element;
  ustring_object_t id;
  int32_t layer_count;
  int32_t file;   // index in the files, -1 none
  int32_t entry;  // index in the entries
};

struct data_set_t {
  element_t element;
  ustring_object_t id;
  setdata_object_t set;
};

struct entry_t {
  element_t element;
  ustring_object_t id;
  entry_object_t entry;
};

struct record_t {
  int32_t state;
  int32_t length;
  xmlerr_object_t xml_error;
  zsdlerr_object_t zsdl_error;
  zsdlelem_tree_object_t tree;
  int32_t kind;
  int32_t parse_mode;
  int32_t lead_layers;
  int32_t vignette_layers;

  uint32_t data_count;
  data_set_t data[manzsdl_max_data_sets + 1];
  uint32_t entry_count;
  entry_t entries[manzsdl_max_entries + 1];
  uint32_t aux_count;
  aux_t aux[manzsdl_max_files];
  uint32_t file_count;
  file_t files[manzsdl_max_files];
  uint32_t resource_count;
  resource_t resources[manzsdl_max_resources];
  uint32_t set_count[set_kinds];
  set_t sets[set_kinds][manzsdl_max_sets];
  uint32_t layer_count;
  layer_t layers[manzsdl_max_layers];
  uint32_t button_count;
  button_t buttons[manzsdl_max_buttons];

  int32_t next_flag;
  element_t next;
  int32_t next_file;  // index in the files
  int32_t session_flag;
  element_t session;
  int32_t session_data;
  int32_t redirect_file;

  // Rules.
  int32_t memory_failed;
  manzsdl_memory_usage_record_t memory;
  int32_t images_failed;
  int32_t images_max_side;
  int64_t images_total;
  int32_t images_limit;
  ustring_object_t images_file;  // owned
  int32_t images_rule;
  int32_t usability_failed;
  int32_t usability[9];
  manzsdl_button_result_t button_results[manzsdl_max_buttons];
  int32_t first_failing_button;
  ustring_object_t first_failing_id;  // owned
  int32_t usability_passed;
  int32_t first_broken_rule;
  int32_t render_mode;
  xrepresentation_object_t lead;
  xrepresentation_object_t vignette;
};

// Writes the status; 1 for 0 (success), else 0.
inline int done(int32_t* status, int32_t code) {
  *status = code;
  return code == 0 ? 1 : 0;
}

// Builds an error message into `message` (nothing for 0) with a label object
// of the built-in table of its own: 0, `no_label` or `not_built`.
template <class Build>
int32_t build_message(ustring_object_t text, int32_t no_label, int32_t not_built, Build build) {
  if (text == 0) return 0;
  const zpuit_object_t labels = zpuit_object_create();
  if (labels == 0) return no_label;
  int32_t code = 0;
  if (!zpuit_init(labels, 1)) {
    code = no_label;
  } else if (!build(labels)) {
    code = not_built;
  }
  zpuit_object_destroy(labels);
  return code;
}

// The record of a live manager, or null.
record_t* get(manzsdl_object_t h);

// The resource whose identifier equals `ref` exactly, or -1 (also for an
// empty or absent reference).
int32_t find_resource(const record_t* r, ustring_object_t ref);
int32_t find_set(const record_t* r, int32_t kind, ustring_object_t ref);
int32_t find_aux(const record_t* r, ustring_object_t ref);
int32_t find_file(const record_t* r, ustring_object_t ref);

// The declared size of a resource element; false when it cannot be read.
bool resource_size(int32_t type, element_t element, int32_t* width, int32_t* height);

// The memory-usage rules over a parsed document: fills r->memory. 0 on
// success, else the status (103041).
int32_t memory_usage_rules(record_t* r);

// Frees everything the render made (pictures, sets, exchange layers,
// representations) and resets the remaining uses.
void render_reset(record_t* r);

// The on-screen usability rules over r->lead and r->vignette: fills the
// rule fields. 0 when they could be computed, else the status.
int32_t usability_rules(record_t* r);

}  // namespace manzsdl_internal
