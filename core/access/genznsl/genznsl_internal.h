// The generator's state and the functions its regions share. Not part of the
// module's interface.
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "genznsl/genznsl.h"
#include "libftext/libftext.h"
#include "manucsr/manucsr.h"
#include "manznsl/manznsl.h"
#include "mstring/mstring.h"
#include "ucsranswer/ucsranswer.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// One zone state's step record.
struct genznsl_step_t {
  int32_t next;
  int32_t current;
  int32_t last;
  int32_t progress;
};

// Where a technical error's detail comes from.
constexpr int32_t genznsl_detail_none = 11;
constexpr int32_t genznsl_detail_ucsr = 12;
constexpr int32_t genznsl_detail_znsl = 14;
constexpr int32_t genznsl_detail_izap = 15;

struct genznsl_state_t {
  int32_t started;
  int32_t abort;

  manizap_zivaron_address_object_t address;
  zpuit_object_t zpuit;
  int32_t origin_network_type;
  int32_t scale;
  int32_t picture_kind;

  int32_t zone_state;
  int32_t progress;  // overall, as reached when the zone state was entered
  int32_t reported_progress;  // the highest progress handed out in this run

  struct {
    ustring_object_t message;
    int32_t technical;
    int32_t address_rejected;
    int32_t raised;
  } global_error;

  blist_object_t servers;  // owned strings: path blocks

  // The result being built.
  ustring_object_t preferred_form;
  int32_t zsdl_version;
  int32_t zsdl_encoding;
  ustring_object_t home_slide_file;
  int32_t root_path_count;
  ustring_object_t root_paths[genznsl_max_root_paths];
  int32_t network_type;
  bmp_rgba_object_t picture;
  int32_t address_style;

  genznsl_step_t steps[7];  // by zone state, 1..6

  // Test region.
  xmltree_object_t config;
  xmlnode_object_t site_element;

  // Lookup region.
  int32_t fetch_bonus;
  manucsr_fetch_progress_t fetch_progress;
  ustring_object_t target;
  mstring_object_t document;
  ustring_object_t server_slots[genznsl_max_servers];
  int32_t server_count;
  int32_t server_index;
  int32_t fetch_id;
  int32_t fetch_begun;
  uint32_t fetch_start;
  manznsl_object_t lookup;
  manucsr_object_t paths;
  ucsranswer_object_t answerer;
  ustring_object_t question;
  ustring_object_t answer;
  int32_t first_server_taken;

  // Address picture.
  uint8_t text_colour[3];
  uint8_t background_colour[3];
  int32_t script_code;
  int32_t physical_font;
  libicuext_logicalfont_props_t font_properties;
  blist_object_t styled_strings;
  bmp_rgba_object_t text_bitmap;

  // What is handed out.
  genznsl_result_t result_copy;
  genznsl_error_t error_copy;
  int32_t failed;
  nlist_int32_object_t error_code_points;
};

// Records the first error of the run (a later one is dropped and reported as
// recorded). 1 when recorded or already recorded; 0 when the message cannot
// be built.
int internal_genznsl_raise_technical_error(genznsl_state_t* st, int32_t code, int32_t detail_source, int32_t detail);
int internal_genznsl_raise_error(genznsl_state_t* st, uint32_t label, int32_t address_rejected);
// Records a message built by the caller (technical 0, address not rejected).
int internal_genznsl_raise_message(genznsl_state_t* st, ustring_object_t message);

// Fills whichever outputs are not 0 from the address data (code points,
// reference form, network reference form, network and site base-36 forms).
int internal_genznsl_zivaron_address_get_data(manizap_zivaron_address_object_t address,
                                              nlist_int32_object_t code_points, nlist_int32_object_t reference,
                                              nlist_int32_object_t network_reference, mstring_object_t network_base36,
                                              mstring_object_t site_base36, int32_t* status);

// Enters zone state `zone` with its step record at (zone*100+1, zone*100, zone*100, 0).
void internal_genznsl_enter(genznsl_state_t* st, int32_t zone);
// Enters zone state 8 when the abort flag is set; true then.
bool internal_genznsl_aborted(genznsl_state_t* st);

// The regions: each runs the step named by its zone state's record. 1, or 0
// when a failure could not be recorded.
int internal_genznsl_region_testza_do_zone(genznsl_state_t* st);
int internal_genznsl_region_zal_do_zone(genznsl_state_t* st);
int internal_genznsl_region_picture_do_zone(genznsl_state_t* st);

// Empties what the lookup region holds: fetch ended, path closed (the manager
// cleared when either fails). 1/0.
int internal_genznsl_zal_release(genznsl_state_t* st);

// The server list a run reads: the test seam's paths when set, else the first
// group of the built-in table turned into path blocks. Appends owned strings
// to `list`. 1, or 0 with a technical code in *code.
int internal_genznsl_build_server_list(blist_object_t list, int32_t* code);
