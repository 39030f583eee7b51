/* The exported interface of libzprt: the library's life cycle, the
 * controller and its turns, and one report per event and one pop per command,
 * with the plain records that cross the boundary.
 *
 * Every function returns 1 on success and 0 on failure, and (except the life
 * cycle's first four) writes a status: 100 not set, 200 success, otherwise a
 * nine-digit code AAABNNRRR naming the area, the function and the result.
 * Records use the platform's natural alignment. Texts are never terminated;
 * their lengths count bytes. What a pop hands out lies in an argument pool
 * that the client frees with zprt_library_free_allocated_arguments. */
#ifndef ZPRT_H
#define ZPRT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version text zprt_library_initialize expects (9 bytes). */
#define ZPRT_INTERFACE_VERSION "demo1.5.8"

/* --- shared pieces ----------------------------------------------------------- */

typedef struct message_record {
  int32_t kind; /* the event's or command's public number */
} message_record;

/* Every event's and command's public number by name: the function's name in
 * capitals without its _report or _pop (ZPRT_UI_ABOUT_EVENT_CLOSE 1101008),
 * made from the interface table. */
#include "zprt_kinds.h"
/* The kind zprt_controller_get_next_command gives when no command is pending. */
#define ZPRT_NO_COMMAND 2201000

/* A text or a block of bytes; an empty one has length 0 and a null pointer. */
typedef struct upil_buffer {
  uint32_t length;
  const uint8_t* data;
} upil_buffer;

typedef struct bitmap_record {
  int32_t width;
  int32_t height;
  upil_buffer data;
} bitmap_record;

/* A pop whose command carries nothing but its kind writes it into an int. */
typedef int32_t kind_only;

/* --- event records (built by the client) ------------------------------------- */

typedef struct display_record {
  int32_t work_width;
  int32_t work_height;
  int32_t third;
  int32_t scale_factor; /* thousandths: 500, 625, 750, 1000, 1250, 1500, 2000 */
} display_record;

typedef struct gui_information_record {
  int32_t kind;
  int32_t gui_kind;
  int32_t display_count;
  const display_record* displays;
  int32_t desktop_count;
  int32_t bitmap_format;
  int32_t slide_bitmap_format;
  int32_t mask_format;
  int32_t string_encoding;
  int32_t setting;
  int32_t language_count;
  const int32_t* languages;
  int32_t current_language;
  int32_t last_field;
} gui_information_record;

typedef struct address_text_record {
  int32_t kind;
  upil_buffer text;
} address_text_record;

typedef struct button_activation_record {
  int32_t kind;
  int32_t site_id;
  int32_t button_index;
} button_activation_record;

typedef struct site_place_record {
  int32_t kind;
  int32_t site_id;
  int32_t screen_id;
  int32_t desktop_id;
  int32_t x;
  int32_t y;
} site_place_record;

typedef struct site_size_record {
  int32_t kind;
  int32_t site_id;
  int32_t user_size;
} site_size_record;

typedef struct site_ref_record {
  int32_t kind;
  int32_t site_id;
} site_ref_record;

typedef struct site_confirmation_record {
  int32_t kind;
  int32_t site_id;
  int32_t answer;
} site_confirmation_record;

typedef struct pastille_place_record {
  int32_t kind;
  int32_t screen_id;
  int32_t desktop_id;
  int32_t x;
  int32_t y;
} pastille_place_record;

typedef struct entry_submit_item_record {
  upil_buffer key;
  int32_t input_type;
  upil_buffer input_text;
} entry_submit_item_record;

typedef struct entry_submit_record {
  int32_t kind;
  int32_t site_id;
  int32_t item_count;
  const entry_submit_item_record* items;
} entry_submit_record;

/* --- command records (filled by the pops) ------------------------------------ */

typedef struct labels3_record {
  int32_t kind;
  upil_buffer labels[3];
} labels3_record;
typedef struct labels4_record {
  int32_t kind;
  upil_buffer labels[4];
} labels4_record;
typedef struct labels6_record {
  int32_t kind;
  upil_buffer labels[6];
} labels6_record;
typedef struct labels9_record {
  int32_t kind;
  upil_buffer labels[9];
} labels9_record;
typedef struct labels16_record {
  int32_t kind;
  upil_buffer labels[16];
} labels16_record;

typedef struct image_record {
  int32_t kind;
  bitmap_record image;
} image_record;

typedef struct text_record {
  int32_t kind;
  upil_buffer text;
} text_record;

typedef struct error_raise_record {
  int32_t kind;
  upil_buffer error_text;
  upil_buffer link_text;
} error_raise_record;

typedef struct resource_image_record {
  int32_t id;
  bitmap_record image;
} resource_image_record;

typedef struct resource_images_record {
  int32_t kind;
  int32_t count;
  resource_image_record* images;
} resource_images_record;

typedef struct progress_item_record {
  int32_t site_id;
  int32_t progression;
} progress_item_record;

typedef struct progress_list_record {
  int32_t kind;
  int32_t count;
  progress_item_record* items;
} progress_list_record;

typedef struct site_open_record {
  int32_t kind;
  int32_t site_id;
  int32_t user_size;
  int32_t position_mode;
  int32_t screen_id;
  int32_t desktop_id;
  int32_t x;
  int32_t y;
  upil_buffer address;
  int32_t background_red;
  int32_t background_green;
  int32_t background_blue;
  int32_t foreground_red;
  int32_t foreground_green;
  int32_t foreground_blue;
  bitmap_record address_picture;
} site_open_record;

typedef struct mask_record {
  int32_t width;
  int32_t height;
  upil_buffer bits; /* ceil(width x height / 8) bytes, rows unpadded, MSB first */
} mask_record;

typedef struct piece_record {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t kind;
  mask_record mask;
  bitmap_record image;
} piece_record;

typedef struct rollover_record {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t piece_count;
  piece_record* pieces;
} rollover_record;

typedef struct representation_record {
  int32_t width;
  int32_t height;
  bitmap_record image;
  int32_t visible_x;
  int32_t visible_y;
  int32_t visible_width;
  int32_t visible_height;
  int32_t centre_x;
  int32_t centre_y;
  int32_t rollover_count;
  rollover_record* rollovers;
} representation_record;

typedef struct rollover_info_record {
  int32_t button_kind;
  upil_buffer text;
  int32_t way_out_scheme;
} rollover_info_record;

typedef struct slide_record {
  int32_t kind;
  int32_t site_id;
  representation_record lead;
  representation_record vignette;
  int32_t button_count;
  rollover_info_record* buttons;
} slide_record;

typedef struct site_properties_record {
  int32_t kind;
  int32_t site_id;
  int32_t favourite;
  int32_t secure;
  int32_t adult;
  int32_t country;
  int32_t linguistic_category;
  upil_buffer notification;
  upil_buffer description;
} site_properties_record;

typedef struct pastille_open_record {
  int32_t kind;
  int32_t position_mode;
  int32_t screen_id;
  int32_t desktop_id;
  int32_t x;
  int32_t y;
} pastille_open_record;

typedef struct entry_field_record {
  upil_buffer key;
  upil_buffer label;
  upil_buffer description;
  upil_buffer error;
  int32_t notice;
  int32_t read_only;
  int32_t input_type;
  upil_buffer preset_text;
  int32_t concealed;
  int32_t maximum_length;
} entry_field_record;

typedef struct entry_record {
  int32_t kind;
  int32_t site_id;
  upil_buffer title;
  int32_t field_count;
  entry_field_record* fields;
} entry_record;

typedef struct viewsource_record {
  int32_t kind;
  upil_buffer address;
  upil_buffer source_file_name;
  upil_buffer source_content;
  int32_t status_code;
  upil_buffer status_message;
  int32_t line;
  int32_t column;
} viewsource_record;

typedef struct way_out_record {
  int32_t kind;
  upil_buffer uri;
  int32_t way_out_scheme;
} way_out_record;

typedef struct text_list_record {
  int32_t kind;
  int32_t count;
  upil_buffer* items;
} text_list_record;

typedef struct menu_state_record {
  int32_t kind;
  int32_t non_empty;
} menu_state_record;

/* --- the library's life cycle ----------------------------------------------- */

/* Checks the version text (exactly the 9 bytes of ZPRT_INTERFACE_VERSION; no
 * terminator is read) and takes off every unit of the runtime on the calling
 * thread, which becomes the main thread. */
int zprt_library_initialize(int32_t length, const char* version_text);
/* Lands every unit, last first. */
int zprt_library_finalize(void);
/* The library state, the initialisation error and the finalisation error. */
int zprt_library_get_state(int32_t* state, int32_t* initialize_error, int32_t* finalize_error);
/* Frees the argument pool `argument_pool_id` with everything in it (0: nothing to free). */
int zprt_library_free_allocated_arguments(int32_t argument_pool_id);
/* The bytes held by argument pools not yet freed, and their number. */
int zprt_library_get_unfreed_arguments(int32_t* bytes, int32_t* pools, int32_t* status);

/* --- the controller and its turns ------------------------------------------- */

/* Starts a controller and hands back its handle. */
int zprt_controller_start(int32_t* controller_handle, int32_t* status);
/* Opens a turn; `elapsed_ms` is -1 for the first turn and whenever unknown. */
int zprt_controller_sync_enter(int32_t controller_handle, int32_t elapsed_ms, int32_t* status);
/* Tells whether a command is pending (1/0) and its public kind (ZPRT_NO_COMMAND: none). */
int zprt_controller_get_next_command(int32_t controller_handle, int32_t* pending, int32_t* kind, int32_t* status);
/* Closes the turn once no command is left; the delay before the next turn in
 * milliseconds (-1: no request). */
int zprt_controller_sync_leave(int32_t controller_handle, int32_t* delay_ms, int32_t* status);
/* Stops the controller: allowed before its first turn and once it has shut down. */
int zprt_controller_stop(int32_t controller_handle, int32_t* status);

/* --- event reports and command pops -------------------------------------------
 * A report takes the controller handle, its record and the status. A pop takes
 * the controller handle, the record it fills (zeroed first) and the status,
 * and, when its record is pooled, the id of the argument pool it made. */

#define ZPRT_POP_PROTOTYPE_0(name, record) int name(int32_t controller_handle, record* out, int32_t* status);
#define ZPRT_POP_PROTOTYPE_1(name, record) \
  int name(int32_t controller_handle, record* out, int32_t* status, int32_t* argument_pool_id);
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  int name(int32_t controller_handle, const record* event, int32_t* status);
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  ZPRT_POP_PROTOTYPE_##pooled(name, record)
#include "manzprt/zprt.inc"
#undef ZPRT_POP_PROTOTYPE_0
#undef ZPRT_POP_PROTOTYPE_1

#ifdef __cplusplus
}
#endif

#endif /* ZPRT_H */
