// The site windows' pops (what each command hands out, and the state change
// once it is popped), their labels and pictures, and the pastille's show-all
// and hide-all for the windows.
#include <initializer_list>

#include "manzprt/manzprt_zsites_area.h"
#include "vuifavorites/vuifavorites.h"

namespace {

// Turns each queued site command into the data handed to the interface, and changes the window's
// state only once that command has been popped. The fill step looks up the window by site id,
// checks it and writes the output, returning 1 when it is ready, 0 for a missing area or unknown
// kind, and a code from 207 up for a refusal. The apply step then marks the window open, shown or
// hidden, or frees its slot. The remaining functions refresh labels and pictures or queue commands
// for several windows at once; both steps and these functions share the area's window, id and
// picture arrays.
constexpr int32_t internal_opened_category = 201;

// The window a site command's argument names, or null.
vuizsite_object_t internal_window(manzprt_object_t manager, const internal_zsites_area* a, int32_t site_id,
                                  uint32_t* slot) {
  // The slot is looked up before it is used as an index, so a caller may rely on it only when the
  // window returned is not 0.
  return manzprt_zsites_slot_of(manager, site_id, slot) ? a->windows[*slot] : 0;
}

// A window that is closing but still on screen counts as shown, so its slide and properties can
// still be filled.
bool internal_shown_state(vuizsite_object_t w) {
  const int32_t state = vuizsite_get_technical_state(w);
  return state == vuizsite_state_open || state == vuizsite_state_closing_shown;
}

// A pop's own refusals: the site id names no window (207), then each check
// of the command from 208 on; the labels and pictures count from 207.
constexpr int internal_no_window = 207;
constexpr int internal_first_check = 208;

// The result names the missing label: 207 for the first menu entry, 209 for the third. Labels go
// out in menu order.
int internal_fill_labels(const internal_zsites_area* a, manzprt_command_t* out) {
  for (int32_t i = 0; i < vuizsite_menu_count; ++i) {
    const ustring_object_t label = vuizsite_menu_get_label(a->menu, vuizsite_menu_first + i);
    if (label == 0) return internal_no_window + i;
    out->texts[out->text_count++] = label;
  }
  return 1;
}

int internal_fill_images(const internal_zsites_area* a, manzprt_command_t* out) {
  static_assert(vuizsite_image_count <= manzprt_max_command_images);
  for (int32_t i = 0; i < vuizsite_image_count; ++i) {
    // A missing picture gives 207 and an id of 0 gives 208, whichever picture it is, unlike the
    // labels, whose code moves with the index.
    if (!bmp_rgba_object_is(a->images[i])) return internal_no_window;
    if (a->image_ids[i] == 0) return internal_first_check;
    out->images[out->image_count] = a->images[i];
    out->image_ids[out->image_count++] = a->image_ids[i];
  }
  return 1;
}

// {site id, progression} of each open window whose slide task is running.
int internal_fill_progress(const internal_zsites_area* a, manzprt_command_t* out) {
  // One value holds the count and each window takes two more, so even with every slot running the
  // pairs fit in the command.
  static_assert(1 + 2 * manzprt_window_slots <= manzprt_max_command_values);
  int32_t count = 0;
  for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
    const vuizsite_object_t w = a->windows[i];
    const int32_t progression = vuizsite_get_progression(w);
    // A progression of -1 means no bar, so the window is left out; with none left the command
    // still succeeds, with a count of 0.
    if (vuizsite_get_technical_state(w) != vuizsite_state_open || progression == -1) continue;
    // Pairs are packed without gaps: the second window listed goes to values 3 and 4, whatever its
    // slot.
    out->values[1 + 2 * count] = a->site_ids[i];
    out->values[2 + 2 * count] = progression;
    ++count;
  }
  out->values[0] = count;
  return 1;
}

// The first of `checks` that fails gives its result, counted from 208.
int internal_first_failed(std::initializer_list<bool> checks) {
  // The position in the list decides the code, so inserting or reordering checks changes the
  // results callers see. For a slide, a null lead is the second check and gives 209. All the
  // checks are evaluated before this runs, so a failed one does not keep the later ones from being
  // called.
  int result = internal_first_check;
  for (bool ok : checks) {
    if (!ok) return result;
    ++result;
  }
  return 1;
}

// Nothing is written to the command until every check has passed. The codes run from 208 for the
// state to 217 for the desktop; a size of 0, the sixth check, gives 213.
int internal_fill_open(vuizsite_object_t w, manzprt_command_t* out) {
  uint8_t background[3] = {}, foreground[3] = {};
  int32_t x = 0, y = 0;
  const bmp_rgba_object_t picture = vuizsite_get_address_picture(w);
  const ustring_object_t preferred = vuizsite_get_pref_form_za(w);
  const int32_t mode = vuizsite_get_window_position_mode(w);
  const int32_t size = vuizsite_get_user_size(w);
  const int32_t screen = vuizsite_get_screen_id(w);
  const int32_t desktop = vuizsite_get_virtual_desktop_id(w);
  // Place, screen and desktop are required only when the mode is stored; in the other modes x and
  // y go out as 0.
  const bool stored = mode == vuizsite_position_stored;
  const int checked = internal_first_failed({
      vuizsite_get_technical_state(w) > vuizsite_state_free,
      vuizsite_get_address_background(w, background) == 1,
      vuizsite_get_address_foreground(w, foreground) == 1,
      picture != 0,
      ustring_length(preferred) > 0,
      size != 0,
      mode != vuizsite_position_none,
      !stored || vuizsite_get_window_position(w, &x, &y) == 1,
      !stored || screen != -1,
      !stored || desktop != -1,
  });
  if (checked != 1) return checked;
  // The checks above filled x, y and both colours through their pointers, so this array must be
  // built after them. The order here is the layout of the command's values.
  const int32_t values[] = {
      size,          mode,          screen,        desktop,      x, y, background[0], background[1],
      background[2], foreground[0], foreground[1], foreground[2]};
  for (uint32_t i = 0; i < sizeof values / sizeof values[0]; ++i) out->values[i] = values[i];
  out->images[out->image_count++] = picture;
  out->texts[out->text_count++] = preferred;
  return 1;
}

// The button array belongs to the area, not to the command: the next slide filled overwrites it,
// so one slide's buttons must be used before another is filled.
int internal_fill_slide(internal_zsites_area* a, vuizsite_object_t w, manzprt_command_t* out) {
  const list_object_t buttons = vuizsite_get_button_list(w);
  const xrepresentation_object_t lead = vuizsite_get_lead_representation(w);
  const xrepresentation_object_t vignette = vuizsite_get_vignette_representation(w);
  const int32_t count = list_get_count(buttons);
  // The upper bound on the count protects the copy into the area's button array below.
  const int checked = internal_first_failed({internal_shown_state(w), lead != 0, vignette != 0,
                                             buttons != 0 && count >= 0 && count <= xrepresentation_max_rollovers});
  if (checked != 1) return checked;
  for (int32_t i = 0; i < count; ++i) a->buttons[i] = list_get_item_object_by_ref(buttons, static_cast<uint32_t>(i));
  out->lead = lead;
  out->vignette = vignette;
  out->button_count = count;
  out->buttons = a->buttons;
  return 1;
}

// A window that has just opened has category 201, which goes out as 101. Notification and
// description must exist as string objects, but their length is not checked.
int internal_fill_properties(vuizsite_object_t w, manzprt_command_t* out) {
  const ustring_object_t notification = vuizsite_get_notification(w);
  const ustring_object_t description = vuizsite_get_description(w);
  const int checked = internal_first_failed({internal_shown_state(w), notification != 0, description != 0});
  if (checked != 1) return checked;
  // The interface numbers the categories from 101.
  const int32_t values[] = {vuizsite_get_favourite(w), vuizsite_get_secure(w), vuizsite_get_adult(w),
                            vuizsite_get_country(w), vuizsite_get_linguistic_category(w) - 100};
  for (uint32_t i = 0; i < sizeof values / sizeof values[0]; ++i) out->values[i] = values[i];
  out->texts[out->text_count++] = notification;
  out->texts[out->text_count++] = description;
  return 1;
}

// Pushes `kind` for every window that `wanted` picks.
template <class Pick>
int internal_push_each(manzprt_object_t manager, int32_t kind, Pick wanted) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return 1;
  for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
    // A failed push stops the loop at once and returns 0; commands already pushed for earlier
    // slots are not taken back here.
    if (wanted(a->windows[i]) && !manzprt_push(manager, kind, a->site_ids[i])) return 0;
  }
  return 1;
}

}  // namespace

int internal_manzprt_zsites_fill(manzprt_object_t manager, int32_t kind, int32_t argument, manzprt_command_t* out) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || out == nullptr) return 0;
  switch (kind) {
    case manzprt_zsites_update_language:
      return internal_fill_labels(a, out);
    case manzprt_zsites_update_images:
      return internal_fill_images(a, out);
    case manzprt_zsites_update_progress:
      return internal_fill_progress(a, out);
    default:
      break;
  }
  // The three kinds handled above concern all the windows and may carry an argument of 0, so the
  // site id is looked up only from here on.
  uint32_t slot = 0;
  const vuizsite_object_t w = internal_window(manager, a, argument, &slot);
  if (w == 0) return internal_no_window;
  switch (kind) {
    case manzprt_zsites_site_open:
      return internal_fill_open(w, out);
    case manzprt_zsites_site_close:
      // Only a window already in its closing state may be closed: another state gives 208, a null
      // reference 209.
      return internal_first_failed(
          {vuizsite_get_technical_state(w) == vuizsite_state_closing_shown, vuizsite_get_manucsr_ref(w) != 0});
    case manzprt_zsites_site_show:
    case manzprt_zsites_site_hide:
      return 1;
    case manzprt_zsites_site_update_slide:
      return internal_fill_slide(a, w, out);
    case manzprt_zsites_site_update_properties:
      return internal_fill_properties(w, out);
    default:
      return 0;
  }
}

void internal_manzprt_zsites_apply(manzprt_object_t manager, int32_t kind, int32_t argument) {
  internal_zsites_area* a = internal_zsites_get(manager);
  uint32_t slot = 0;
  const vuizsite_object_t w = a != nullptr ? internal_window(manager, a, argument, &slot) : 0;
  // Commands that name no window end here, as they have no state to change.
  if (w == 0) return;
  switch (kind) {
    case manzprt_zsites_site_open:
      vuizsite_set_technical_state(w, vuizsite_state_open);
      vuizsite_set_linguistic_category(w, internal_opened_category);
      break;
    case manzprt_zsites_site_close:
      // The slot is freed only now, since filling the close command still needed the window; the
      // used slots are synced after it so that they reflect the removal.
      internal_zsites_free_window(a, slot);
      internal_zsites_sync_used_slots(manager, a);
      break;
    case manzprt_zsites_site_show:
      vuizsite_set_visibility(w, 1);
      break;
    case manzprt_zsites_site_hide:
      vuizsite_set_visibility(w, 0);
      break;
    default:
      break;
  }
}

int internal_manzprt_zsites_language(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr && vuizsite_menu_update_language(a->menu);
}

// The pictures of the resource-image pop, drawn again for the main display's
// scale factor (1000 for one the pictures are not drawn at).
int internal_manzprt_zsites_rescale(manzprt_object_t manager, int32_t scale_factor) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return 0;
  int32_t scale = 1000;
  for (int32_t s : vuizsite_scales) {
    if (s == scale_factor) scale = s;
  }
  for (int32_t i = 0; i < vuizsite_image_count; ++i) {
    // The id is cleared before drawing, so a failure leaves 0 and the images command is refused
    // instead of pairing an old id with a half-drawn picture. Pictures before the failed one have
    // the new scale, later ones keep the old.
    a->image_ids[i] = 0;
    int32_t id = 0;
    if (!vuizsite_get_resource_image(i, scale, a->images[i], &id)) return 0;
    a->image_ids[i] = id;
  }
  return 1;
}

// Visibility does not change here but when each show command is popped. A closing window is not
// picked, so it is not brought back.
int internal_manzprt_zsites_show_all(manzprt_object_t manager) {
  return internal_push_each(manager, manzprt_zsites_site_show, [](vuizsite_object_t w) {
    return vuizsite_get_technical_state(w) == vuizsite_state_open && vuizsite_get_visibility(w) == 0;
  });
}

// Unlike showing, hiding does not look at the state, so a visible window that is closing is hidden
// too.
int internal_manzprt_zsites_hide_all(manzprt_object_t manager) {
  return internal_push_each(manager, manzprt_zsites_site_hide,
                            [](vuizsite_object_t w) { return vuizsite_get_visibility(w) != 0; });
}

int manzprt_zsites_favourites_follow(manzprt_object_t manager) {
  const rootclass_object_t favorites = manzprt_favorites_get_state(manager);
  if (favorites == 0) return 1;
  // A window not open yet takes its flag from the list when it opens.
  return internal_push_each(manager, manzprt_zsites_site_update_properties, [favorites](vuizsite_object_t w) {
    if (vuizsite_get_technical_state(w) != vuizsite_state_open) return false;
    const int32_t listed = vuifavorites_site_is_favorite(favorites, vuizsite_get_address_ref_form(w));
    // The choice also updates the flag, so the properties command sent for this window carries the
    // new value. A window whose flag already matches the list gets no command.
    return vuizsite_get_favourite(w) != listed && vuizsite_set_favourite(w, listed) == 1;
  });
}
