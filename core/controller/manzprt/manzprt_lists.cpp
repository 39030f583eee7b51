// The recents and favourites areas: each keeps its list object and the
// strings its pops hand out, loads in the run event, saves on entering the
// background and at shutdown, and moves its dialog through closed (2),
// opened (3) and shown (4).
#include "callmem/callmem.h"
#include "manzprt/manzprt.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"

namespace {

constexpr uint32_t internal_max_labels = 4;

// The calls and numbers in which the two lists differ.
struct internal_list_kind {
  manzprt_area area;
  uint32_t label_count;
  int32_t open, language, list, menu, close, show, hide;  // command kinds
  int32_t cancel, clear;                                  // event kinds (0: none)
  int32_t init_error, load_error, save_error;
  rootclass_object_t (*create)();
  int (*destroy)(rootclass_object_t);
  int (*init)(rootclass_object_t);
  int (*update_language)(rootclass_object_t);
  int (*set_state)(rootclass_object_t, int32_t);
  int32_t (*get_state)(rootclass_object_t);
  int (*set_visibility)(rootclass_object_t, int32_t);
  int (*is_visible)(rootclass_object_t);
  int (*is_active)(rootclass_object_t);
  int (*get_label)(rootclass_object_t, int32_t, ustring_object_t);
  int (*clear_data)(rootclass_object_t);
  int (*load)(rootclass_object_t);
  int (*save)(rootclass_object_t);
  int (*get_data)(rootclass_object_t, blist_object_t);
  int (*last_save_failed)(rootclass_object_t);
};

constexpr internal_list_kind internal_recents = {
    manzprt_area_recents, 4, 2201057, 2201058, 2201059, 2201060, 2201063, 2201061, 2201062, 1101043, 1101044,
    manzprtinterr_recents_init, manzprt_interr_recents_load, manzprtinterr_recents_save,
    vuirecents_object_create, vuirecents_object_destroy, vuirecents_init, vuirecents_update_language,
    vuirecents_set_technical_state, vuirecents_get_technical_state, vuirecents_set_visibility,
    vuirecents_is_visible, vuirecents_is_active, vuirecents_get_label, vuirecents_clear_data,
    vuirecents_data_load, vuirecents_data_save, vuirecents_get_data, vuirecents_last_save_failed};

constexpr internal_list_kind internal_favorites = {
    manzprt_area_favorites, 3, 2201044, 2201041, 2201042, 2201043, 2201045, 2201046, 2201047, 1101042, 0,
    manzprtinterr_favorites_init, manzprt_interr_favorites_load, manzprtinterr_favorites_save,
    vuifavorites_object_create, vuifavorites_object_destroy, vuifavorites_init, vuifavorites_update_language,
    vuifavorites_set_technical_state, vuifavorites_get_technical_state, vuifavorites_set_visibility,
    vuifavorites_is_visible, vuifavorites_is_active, vuifavorites_get_label, vuifavorites_clear_data,
    vuifavorites_data_load, vuifavorites_data_save, vuifavorites_get_data, vuifavorites_last_save_failed};

static_assert(vuirecents_max_entries <= manzprt_max_command_texts);
static_assert(vuifavorites_max_entries <= manzprt_max_command_texts);

// What an area keeps in the manager: the list object, the label copies and
// the display texts handed to the last list pop.
struct internal_area {
  rootclass_object_t list;
  ustring_object_t labels[internal_max_labels];
  blist_object_t texts;
};

void internal_free(internal_area* a, const internal_list_kind& k) {
  if (a->list != 0) k.destroy(a->list);
  for (ustring_object_t s : a->labels) {
    if (s != 0) ustring_object_destroy(s);
  }
  if (a->texts != 0) blist_object_destroy(a->texts);
  callmem_deallocate(a);
}

template <const internal_list_kind& K>
internal_area* internal_get(manzprt_object_t manager) {
  return static_cast<internal_area*>(manzprt_get_area_data(manager, K.area));
}

template <const internal_list_kind& K>
void internal_clear(manzprt_object_t manager) {
  internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return;
  manzprt_set_area_data(manager, K.area, nullptr);
  internal_free(a, K);
}

// A controller start makes a fresh list object in closed state; the manager
// raises the area's error on 0.
template <const internal_list_kind& K>
int internal_start(manzprt_object_t manager) {
  internal_clear<K>(manager);
  auto* a = static_cast<internal_area*>(callmem_allocate(1, sizeof(internal_area)));
  if (a == nullptr) return 0;
  *a = internal_area{};
  a->list = K.create();
  a->texts = blist_object_create();
  bool ok = a->list != 0 && a->texts != 0 && K.init(a->list);
  for (uint32_t i = 0; ok && i < K.label_count; ++i) ok = (a->labels[i] = ustring_object_create()) != 0;
  if (!ok) {
    internal_free(a, K);
    return 0;
  }
  manzprt_set_area_data(manager, K.area, a);
  return 1;
}

template <const internal_list_kind& K>
int internal_tell_unsaved(manzprt_object_t manager);

template <const internal_list_kind& K>
int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr || K.get_state(a->list) != 4) return 5;
  if (event->kind == K.cancel) {
    return manzprt_push(manager, K.hide, 0) && manzprt_push(manager, K.close, 0) ? manzprt_success
                                                                                : manzprt_result_internal;
  }
  if (K.clear != 0 && event->kind == K.clear) {
    // A failed immediate save is not fatal: the list stays changed, the
    // shutdown saves again, and the user is told now.
    if (!K.clear_data(a->list)) return manzprt_result_internal;
    if (K.last_save_failed(a->list) && !internal_tell_unsaved<K>(manager)) return manzprt_result_internal;
    return manzprt_push(manager, K.list, 0) && manzprt_push(manager, K.menu, 0) ? manzprt_success
                                                                               : manzprt_result_internal;
  }
  return manzprt_success;
}

// The user's message for the lists that could not be saved in one event,
// by the manager's mask of them: the dialog shows the last message raised,
// so the one raised for the second list names the first too.
const char* internal_unsaved_message(uint32_t lists) {
  constexpr uint32_t recents = 1u << manzprt_area_recents, favorites = 1u << manzprt_area_favorites;
  if ((lists & (recents | favorites)) == (recents | favorites)) {
    return "Error: The lists of recent sites and of favorites could not be saved.";
  }
  return (lists & recents) != 0 ? "Error: The list of recent sites could not be saved."
                                : "Error: The list of favorites could not be saved.";
}

// A favourites file of more sites than the list holds: the whole file was
// copied aside before the first save replaced it.
constexpr const char* internal_set_aside_message =
    "Error: The list of favorites had more than 500 sites. The whole list was kept in ";
constexpr const char* internal_set_aside_end = ".";
static_assert(vuifavorites_max_entries == 500);

// Writes the list. A file that cannot be written (a read-only folder) is the
// user's to know, never an end of the player: the error dialog says so and
// the list stays changed for a later save. 0 only when the telling failed,
// with the area's save error raised.
template <const internal_list_kind& K>
int internal_save(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return 1;
  if (!K.save(a->list)) return internal_tell_unsaved<K>(manager);
  return K.area != manzprt_area_favorites || manzprt_favorites_tell_set_aside(manager);
}

// The background's save: the merge with the file may change which sites
// are favourites, and the open windows follow.
template <const internal_list_kind& K>
int internal_background_save(manzprt_object_t manager) {
  if (!internal_save<K>(manager)) return 0;
  return K.area != manzprt_area_favorites || manzprt_zsites_favourites_follow(manager);
}

// The error dialog tells the user `text`, then `name` when not 0. 0 only
// when the telling failed, with the area's save error raised.
template <const internal_list_kind& K>
int internal_tell(manzprt_object_t manager, const char* text, ustring_object_t name = 0, const char* end = "") {
  const ustring_object_t message = ustring_object_create();
  bool ok = message != 0 && ustring_from_string(message, text, 0) == 1;
  ok = ok && (name == 0 || ustring_concat(message, name) == 1) && ustring_from_string(message, end, 1) == 1;
  ok = ok && internal_manzprt_ui_error_raise_error_message(manager, message, 0, 0);
  if (message != 0) ustring_object_destroy(message);
  if (!ok) manzprtinterr_raise_error(manzprt_get_interr(manager), K.save_error);
  return ok ? 1 : 0;
}

// Tells the user the list could not be saved. 0 only when the telling
// failed, with the area's save error raised.
template <const internal_list_kind& K>
int internal_tell_unsaved(manzprt_object_t manager) {
  return internal_tell<K>(manager, internal_unsaved_message(manzprt_note_unsaved_list(manager, K.area)));
}

// Quit: the dialog is hidden and closed, then the list is written.
template <const internal_list_kind& K>
int internal_shutdown(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return 1;
  const int32_t state = K.get_state(a->list);
  if (state == 4 && !manzprt_push(manager, K.hide, 0)) return 0;
  if ((state == 4 || state == 3) && !manzprt_push(manager, K.close, 0)) return 0;
  return internal_save<K>(manager);
}

template <const internal_list_kind& K>
int internal_language(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  return a != nullptr && K.update_language(a->list);
}

template <const internal_list_kind& K>
int internal_load(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a != nullptr && K.load(a->list)) return 1;
  manzprtinterr_raise_error(manzprt_get_interr(manager), K.load_error);
  return 0;
}

// A refused pop answers its own 207 (the dialog's state, the first text or
// the list), 208 to 210 for the later texts of update language.
template <const internal_list_kind& K>
int internal_fill(manzprt_object_t manager, int32_t kind, int32_t, manzprt_command_t* out) {
  constexpr int refused = 207;
  internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return refused;
  const int32_t state = K.get_state(a->list);
  auto allowed = [](bool ok) { return ok ? 1 : refused; };
  if (kind == K.open) return allowed(state == 2);
  if (kind == K.close) return allowed(state == 3);
  if (kind == K.show) return allowed(K.is_visible(a->list) || state == 3);
  if (kind == K.hide) return allowed(state == 4);
  if (kind == K.menu) {
    out->values[0] = K.is_active(a->list);
    return 1;
  }
  if (kind == K.language) {
    for (uint32_t i = 0; i < K.label_count; ++i) {
      if (!K.get_label(a->list, 100 + static_cast<int32_t>(i), a->labels[i])) return refused + static_cast<int>(i);
      out->texts[out->text_count++] = a->labels[i];
    }
    return 1;
  }
  if (kind == K.list) {
    // The texts stay the list's until it next changes, which no pop does.
    if (!blist_clear(a->texts) || !K.get_data(a->list, a->texts)) return refused;
    const int32_t count = blist_get_count(a->texts);
    if (count < 0 || static_cast<uint32_t>(count) > manzprt_max_command_texts) return refused;
    for (int32_t i = 0; i < count; ++i) out->texts[out->text_count++] = blist_get_item(a->texts, i);
    return 1;
  }
  return 0;
}

template <const internal_list_kind& K>
void internal_apply(manzprt_object_t manager, int32_t kind, int32_t) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return;
  if (kind == K.open) {
    K.set_state(a->list, 3);
  } else if (kind == K.close) {
    K.set_state(a->list, 2);
  } else if (kind == K.show && !K.is_visible(a->list)) {
    K.set_state(a->list, 4);
    K.set_visibility(a->list, 1);
  } else if (kind == K.hide) {
    K.set_state(a->list, 3);
    K.set_visibility(a->list, 0);
  }
}

// The pastille's show all: an opened dialog that is hidden is shown again.
template <const internal_list_kind& K>
int internal_show_all(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr || K.get_state(a->list) != 3 || K.is_visible(a->list)) return 1;
  return manzprt_push(manager, K.show, 0);
}

// Its hide all: a visible dialog is hidden; the technical state follows the pop.
template <const internal_list_kind& K>
int internal_hide_all(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr || !K.is_visible(a->list)) return 1;
  return manzprt_push(manager, K.hide, 0);
}

template <const internal_list_kind& K>
int internal_dialog_request(manzprt_object_t manager) {
  const internal_area* a = internal_get<K>(manager);
  if (a == nullptr) return 1;
  if (K.get_state(a->list) == 2 && (!manzprt_push(manager, K.open, 0) || !manzprt_push(manager, K.list, 0))) {
    return 0;
  }
  return manzprt_push(manager, K.show, 0);
}

template <const internal_list_kind& K>
constexpr manzprt_area_module_t internal_module = {
    internal_start<K>,    internal_clear<K>,   internal_event<K>, nullptr,
    internal_shutdown<K>, internal_fill<K>,    internal_apply<K>, internal_background_save<K>,
    internal_language<K>, internal_load<K>,    nullptr,           nullptr,
    internal_show_all<K>, internal_hide_all<K>};

}  // namespace

const manzprt_area_module_t* internal_manzprt_list_module(manzprt_area area) {
  if (area == manzprt_area_recents) return &internal_module<internal_recents>;
  if (area == manzprt_area_favorites) return &internal_module<internal_favorites>;
  return nullptr;
}

int manzprt_list_dialog_request(manzprt_object_t manager, manzprt_area area) {
  if (area == manzprt_area_recents) return internal_dialog_request<internal_recents>(manager);
  if (area == manzprt_area_favorites) return internal_dialog_request<internal_favorites>(manager);
  return 0;
}

int manzprt_recents_za_visited(manzprt_object_t manager, ustring_object_t reference, ustring_object_t preferred) {
  if (!manzprt_object_is(manager)) return 0;
  const manzprtinterr_object_t interr = manzprt_get_interr(manager);
  if (!ustring_object_is(reference)) return manzprtinterr_raise_error(interr, manzprt_interr_visit_reference), 0;
  if (!ustring_object_is(preferred)) return manzprtinterr_raise_error(interr, manzprt_interr_visit_preferred), 0;
  const internal_area* a = internal_get<internal_recents>(manager);
  const bool was_empty = a != nullptr && !vuirecents_is_active(a->list);
  if (a == nullptr || !vuirecents_za_visited(a->list, reference, preferred)) {
    return manzprtinterr_raise_error(interr, manzprt_interr_visit), 0;
  }
  if (vuirecents_get_technical_state(a->list) != 2 && !manzprt_push(manager, internal_recents.list, 0)) return 0;
  return !was_empty || manzprt_push(manager, internal_recents.menu, 0);
}

ustring_object_t manzprt_recents_get_reference(manzprt_object_t manager, uint32_t index) {
  const internal_area* a = internal_get<internal_recents>(manager);
  return a != nullptr ? vuirecents_get_reference(a->list, index) : 0;
}

int32_t manzprt_recents_get_count(manzprt_object_t manager) {
  const internal_area* a = internal_get<internal_recents>(manager);
  return a != nullptr ? vuirecents_get_count(a->list) : -1;
}

int manzprt_favorites_tell_set_aside(manzprt_object_t manager) {
  const internal_area* a = internal_get<internal_favorites>(manager);
  const ustring_object_t name = ustring_object_create();
  int told = 1;
  // The list's note stays until it is told; a refused string asks again at the next save.
  if (a != nullptr && name != 0 && vuifavorites_take_set_aside(a->list, name)) {
    told = internal_tell<internal_favorites>(manager, internal_set_aside_message, name, internal_set_aside_end);
  }
  if (name != 0) ustring_object_destroy(name);
  return told;
}

rootclass_object_t manzprt_favorites_get_state(manzprt_object_t manager) {
  const internal_area* a = internal_get<internal_favorites>(manager);
  return a != nullptr ? a->list : 0;
}
