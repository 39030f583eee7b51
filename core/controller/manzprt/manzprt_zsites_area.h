// What the site windows' area keeps in the manager, shared by its files.
#pragma once

#include "manzprt/manzprt_zsites.h"
#include "processor/processor.h"

struct internal_zsites_area {
  int32_t site_count;
  int32_t site_ids[manzprt_window_slots];
  vuizsite_object_t windows[manzprt_window_slots];
  vuizsite_menu_object_t menu;
  int32_t entry_site_id;
  int32_t entry_button;
  taskmanager_object_t tasks;
  processor_object_t processors[manzprt_zsites_processors];
  bool busy[manzprt_zsites_processors];
  // The pictures of the resource-image pop, drawn at the main scale factor.
  bmp_rgba_object_t images[vuizsite_image_count];
  int32_t image_ids[vuizsite_image_count];
  // The button records handed to the last slide pop.
  xbutton_object_t buttons[xrepresentation_max_rollovers];
};

// The area of `manager`; null before its start.
internal_zsites_area* internal_zsites_get(manzprt_object_t manager);
// Raises `location` in the manager's internal-error record and gives 0.
int internal_zsites_fail(manzprt_object_t manager, int32_t location);
// Frees the slot's window at once: root path closed, object cleared, one
// site fewer. 1/0 (nothing raised).
int internal_zsites_free_window(internal_zsites_area* a, uint32_t slot);
// Keeps the manager's count of window slots in use in step with the slots.
void internal_zsites_sync_used_slots(manzprt_object_t manager, const internal_zsites_area* a);
// The id of a site opening in a slot: `low` is the slot XOR the salt, `draw`
// a random 0..254. Its high byte differs from `previous_id`'s, and it is
// never 0.
int32_t internal_zsites_new_site_id(int32_t previous_id, uint32_t low, uint32_t draw);
// The address style a slide task gets for a linguistic category.
int32_t internal_zsites_address_style(int32_t category);

// The area's operations kept in its other files.
int internal_manzprt_zsites_fill(manzprt_object_t manager, int32_t kind, int32_t argument, manzprt_command_t* out);
void internal_manzprt_zsites_apply(manzprt_object_t manager, int32_t kind, int32_t argument);
int internal_manzprt_zsites_language(manzprt_object_t manager);
int internal_manzprt_zsites_rescale(manzprt_object_t manager, int32_t scale_factor);
int internal_manzprt_zsites_show_all(manzprt_object_t manager);
int internal_manzprt_zsites_hide_all(manzprt_object_t manager);
// Closing an open site: the entry form is hidden when visible and reset, and
// the source view hidden when it shows the site. 1, or 0 with an internal
// error raised.
int internal_manzprt_zsites_close_dialogs(manzprt_object_t manager, int32_t site_id);
// A lookup refused the address typed for an open by address: the open-address
// dialog, when it is not open, takes it as its input. 1, or 0 with an
// internal error raised.
int internal_manzprt_zsites_lookup_address_rejected(manzprt_object_t manager, nlist_int32_object_t code_points);
