/*
 * Holds what a controller knows about an open site in one record of plain words and owned objects,
 * and serves the labels of a context menu and the window pictures besides. Takeoff registers both
 * classes and has to come before any create. Setters check their argument, copy it and then
 * exchange the copy for the old object, while getters lend the record's own handles, which a later
 * set may replace. The reload and go-back data form two matching sides that are copied over each
 * other to save and restore a step. The menu is a separate object, initialised from a borrowed
 * label object and read again when the language changes.
 */
#include "vuizsite/vuizsite.h"

#include <utility>

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"
#include "vuipictureset/vuipictureset.h"

namespace {

// Owned strings, data sets, entries and renderings, by role.
enum internal_string : int {
  s_notification,
  s_description,
  s_ref_form,
  s_pref_form,
  s_network_name,
  s_site_name,
  s_network_id,
  // Start of a block of vuizsite_max_root_paths slots: path i sits at s_root_first + i. The next
  // enumerator is placed after the block by hand, so a role inserted between the two would overlap
  // the paths.
  s_root_first,
  s_next_name = s_root_first + vuizsite_max_root_paths,
  s_reload_name,
  s_goback_name,
  s_source_text,
  s_source_message,
  s_count
};
// The three field sets belong to the file infos of next, reload and go back; the other three are
// sessions.
enum internal_set : int { d_next_fields, d_reload_fields, d_goback_fields, d_actual, d_reload, d_goback, d_count };
enum internal_entry : int { e_reload, e_goback, e_count };
// The error rendering stands beside the lead one, and vuizsite_get_lead_representation chooses
// between them.
enum internal_rendering : int { r_lead, r_vignette, r_error, r_count };

// The plain words, with their initial values.
struct internal_words {
  // These initialisers are also the cleared state, as create and clear both assign a fresh
  // internal_words. A new word therefore gets its reset value here and nowhere else.
  int32_t visible = 0;
  int32_t error_slide = 0;
  int32_t state = vuizsite_state_free;
  int32_t screen = -1;
  int32_t desktop = -1;
  int32_t position_mode = vuizsite_position_none;
  int32_t x = 0;
  int32_t y = 0;
  int32_t user_size = 0;
  int32_t favourite = 0;
  int32_t adult = 0;
  int32_t secure = 0;
  int32_t country = 0;
  int32_t category = vuizsite_category_none;
  uint8_t background[3] = {0, 0, 0};
  uint8_t foreground[3] = {0, 0, 0};
  int32_t network_type = vuizsite_network_none;
  int32_t progression = -1;
  int32_t zsdl_version = vuizsite_zsdl_version_none;
  int32_t zsdl_encoding = vuizsite_encoding_none;
  // Number of path slots in use, 0 to vuizsite_max_root_paths. The slots past it hold empty
  // strings.
  int32_t root_count = 0;
  int32_t next_state = vuizsite_next_none;
  int32_t next_delay = 0;
  int32_t next_kind = vuizsite_file_none;
  int32_t next_cache = 0;
  // Flips between 0 and 1, and has an effect only while error_slide is 1.
  int32_t switch_flag = 0;
  int32_t refresh_error = 0;
  int32_t source_status = 0;
  int32_t source_line = 0;
  int32_t source_column = 0;
  int32_t reload_navigation = 0;
  int32_t reload_kind = vuizsite_file_none;
  int32_t reload_cache = 0;
  // The go-back words have no setters of their own: apart from a clear, they change through
  // internal_copy_side.
  int32_t goback_navigation = 0;
  int32_t goback_kind = vuizsite_file_none;
  int32_t goback_cache = 0;
};

// Owns each object it names. In a site returned by create every handle is live; in a half-made one
// the later handles may still be 0, and internal_release has to cope with that.
struct internal_site {
  internal_words w;
  ustring_object_t strings[s_count];
  setdata_object_t sets[d_count];
  entry_object_t entries[e_count];
  xrepresentation_object_t renderings[r_count];
  manizap_zivaron_address_object_t address;
  bmp_rgba_object_t picture;
  manucsr_object_t paths;
  // The list stores handles, so destroying the list does not by itself destroy the buttons;
  // internal_destroy_buttons does that.
  list_object_t buttons;  // owned button records
};

struct internal_menu {
  int32_t initialised;
  // Borrowed from the caller of init and read again on a language update, so it must stay alive as
  // long as the menu is initialised.
  zpuit_object_t labels;
  int32_t count;  // labels read: all of them, or none
  vuidialog_labelset<vuizsite_menu_count> texts;
};

unit_flag internal_flag;
rootclass_family<internal_site> internal_class;
rootclass_family<internal_menu> internal_menu_class;

// Labels 400..414 and then 102 ("Close"), for indexes 100..115.
constexpr uint32_t internal_menu_labels[vuizsite_menu_count] = {400, 401, 402, 403, 404, 405, 406, 407,
                                                                408, 409, 410, 411, 412, 413, 414, 102};

// --- the window pictures, drawn at build time -----------------------------------

using internal_art_entry = vuipictureset_art;

#include "window_art_site.inc"

// The table runs scale by scale, with vuizsite_image_count pictures in each row, and is indexed by
// row * vuizsite_image_count + index. This check catches a missing or surplus picture but not two
// in the wrong order.
static_assert(sizeof(internal_site_art) / sizeof(internal_site_art[0]) ==
              vuizsite_scale_count * vuizsite_image_count);

// Pictures decoded once while held and copied for every later request, so
// that each controller started under a holder decodes nothing.
vuipictureset<vuizsite_scale_count * vuizsite_image_count, platform_fork_rank::vuizsite> internal_pictures;

// --- helpers ---------------------------------------------------------------------

bool internal_flag_value(int32_t v) { return v == 0 || v == 1; }

// The buttons go before the purge, because the list holds the sole record of their handles. The
// list object itself stays usable, which vuizsite_clear depends on.
void internal_destroy_buttons(internal_site* r) {
  const int32_t count = list_get_count(r->buttons);
  for (int32_t i = 0; i < count; ++i) xbutton_object_destroy(list_get_item_object_by_ref(r->buttons, i));
  list_purge(r->buttons);
}

// Leaves the dead handles in the record, so the record must be destroyed straight afterwards, as
// both callers do. The buttons are guarded because a creation that failed early has no list to
// walk.
void internal_release(internal_site* r) {
  if (r->buttons != 0) internal_destroy_buttons(r);
  list_object_destroy(r->buttons);
  for (ustring_object_t s : r->strings) ustring_object_destroy(s);
  for (setdata_object_t s : r->sets) setdata_object_destroy(s);
  for (entry_object_t e : r->entries) entry_object_destroy(e);
  for (xrepresentation_object_t x : r->renderings) xrepresentation_object_destroy(x);
  manizap_zivaron_address_object_destroy(r->address);
  bmp_rgba_object_destroy(r->picture);
  manucsr_object_destroy(r->paths);
}

// Makes every part; false when one fails (the caller releases the rest).
bool internal_make_parts(internal_site* r) {
  // Stops at the first failure. Parts not reached keep the value the new record came with, and the
  // release that follows needs this to be 0.
  for (ustring_object_t& s : r->strings)
    if ((s = ustring_object_create()) == 0) return false;
  for (setdata_object_t& s : r->sets)
    if ((s = setdata_object_create()) == 0) return false;
  for (entry_object_t& e : r->entries)
    if ((e = entry_object_create()) == 0) return false;
  for (xrepresentation_object_t& x : r->renderings)
    if ((x = xrepresentation_object_create()) == 0) return false;
  // These four are made without stopping in between and judged together below. The list is set up
  // last in that test, so list_init runs only when the list exists.
  r->address = manizap_zivaron_address_object_create();
  r->picture = bmp_rgba_object_create();
  r->paths = manucsr_object_create();
  r->buttons = list_object_create();
  return r->address != 0 && r->picture != 0 && r->paths != 0 && r->buttons != 0 &&
         list_init(r->buttons, list_type_object, sizeof(rootclass_object_t)) == 1;
}

// Replaces `*field` by a new object equal to `source`, so that a failed copy
// leaves the field as it was. Borrowed handles of the old object die with it.
template <class Create, class Copy, class Destroy>
bool internal_replace(rootclass_object_t* field, rootclass_object_t source, Create create, Copy copy,
                      Destroy destroy) {
  // The copy is finished before the old object is touched. That keeps the field intact on failure,
  // and it also lets `source` be the field's own object, for instance a handle just obtained from
  // a getter.
  const rootclass_object_t made = create();
  if (made == 0) return false;
  if (!copy(made, source)) {
    destroy(made);
    return false;
  }
  // From here nothing can fail, so the old object may go.
  destroy(*field);
  *field = made;
  return true;
}

bool internal_replace_set(setdata_object_t* field, setdata_object_t source) {
  return internal_replace(field, source, setdata_object_create, setdata_full_copy, setdata_object_destroy);
}
bool internal_replace_entry(entry_object_t* field, entry_object_t source) {
  return internal_replace(field, source, entry_object_create, entry_full_copy, entry_object_destroy);
}
bool internal_replace_rendering(xrepresentation_object_t* field, xrepresentation_object_t source) {
  return internal_replace(field, source, xrepresentation_object_create, xrepresentation_full_copy,
                          xrepresentation_object_destroy);
}

// A new string equal to `source`; 0 on failure.
ustring_object_t internal_string_copy(ustring_object_t source) {
  // A failed create falls through and returns 0, and a failed copy destroys the new string first,
  // so the caller sees one kind of failure and has nothing to free.
  const ustring_object_t made = ustring_object_create();
  if (made != 0 && ustring_full_copy(made, source) != 1) {
    ustring_object_destroy(made);
    return 0;
  }
  return made;
}

// As with internal_replace, passing the field's own string works, because the copy is made before
// the old one is destroyed.
bool internal_replace_string(ustring_object_t* field, ustring_object_t source) {
  const ustring_object_t made = internal_string_copy(source);
  if (made == 0) return false;
  ustring_object_destroy(*field);
  *field = made;
  return true;
}

// A data set that holds pairs (an uninitialised one holds nothing).
bool internal_holds(setdata_object_t set) { return setdata_get_count(set) > 0; }

// A copy of `source`, or an empty set when it holds nothing; 0 on failure.
setdata_object_t internal_set_copy_or_empty(setdata_object_t source) {
  // A set without pairs is not copied at all; the fresh set stands in for it. So an unused set
  // does not make the whole side copy fail.
  const setdata_object_t made = setdata_object_create();
  if (made != 0 && internal_holds(source) && setdata_full_copy(made, source) != 1) {
    setdata_object_destroy(made);
    return 0;
  }
  return made;
}

// A data set argument: 0 (empty it) or a live set.
bool internal_set_argument(setdata_object_t set) { return set == 0 || setdata_object_is(set); }

// Sets a data-set field from an argument checked by internal_set_argument.
bool internal_assign_set(setdata_object_t* field, setdata_object_t source) {
  // The two branches treat borrowed handles differently: 0 empties the same set object, while a
  // live argument puts a new object in its place and ends the old one.
  if (source == 0) return setdata_clear(*field) == 1;
  return internal_replace_set(field, source);
}

// The lower bound is vuizsite_file_none itself, so a file info without a definite kind is
// accepted.
bool internal_file_kind(int32_t kind) { return kind >= vuizsite_file_none && kind <= vuizsite_file_embedded; }

// A file name argument: a live, non-empty string.
bool internal_file_name(ustring_object_t name) { return ustring_object_is(name) && !ustring_is_empty(name); }

// A file info argument: a live, non-empty name, a kind 400..403 and a data
// set or 0 for its fields.
bool internal_file_argument(const vuizsite_file_info_t& f) {
  // The cache word is not checked and is stored as given.
  return internal_file_name(f.file_name) && internal_file_kind(f.file_kind) && internal_set_argument(f.fields);
}

// Stores a checked file info into a name, a data set and the kind and cache
// words; a failed copy changes nothing.
bool internal_assign_file(ustring_object_t* name_field, setdata_object_t* fields_field, int32_t* kind,
                          int32_t* cache, const vuizsite_file_info_t& f) {
  // Name and fields are both prepared before either is stored, so a name can't end up beside the
  // fields of another file.
  ustring_object_t name = internal_string_copy(f.file_name);
  setdata_object_t fields = setdata_object_create();
  // With f.fields at 0 the new set simply stays empty, which drops the fields of the previous
  // file.
  const bool ok = name != 0 && fields != 0 && (f.fields == 0 || setdata_full_copy(fields, f.fields) == 1);
  if (ok) {
    // After the swaps the locals hold the old objects. The two destroys below thus free the old
    // pair on success and the unused new pair on failure.
    std::swap(name, *name_field);
    std::swap(fields, *fields_field);
    *kind = f.file_kind;
    *cache = f.cache;
  }
  ustring_object_destroy(name);
  setdata_object_destroy(fields);
  return ok;
}

// One side of reload and go back.
struct internal_side {
  // A side is a bundle of pointers into one site's record, so it is built for a single call and
  // not kept. It lets one copy routine serve both directions.
  int32_t* navigation;
  int32_t* kind;
  int32_t* cache;
  ustring_object_t* name;
  setdata_object_t* fields;
  entry_object_t* entry;
  setdata_object_t* session;
};

// Must list the same members in the same order as internal_goback_side: the initialiser is
// positional, and several members share a type, so a mix-up would still compile.
internal_side internal_reload_side(internal_site* r) {
  return {&r->w.reload_navigation, &r->w.reload_kind, &r->w.reload_cache, &r->strings[s_reload_name],
          &r->sets[d_reload_fields], &r->entries[e_reload], &r->sets[d_reload]};
}
internal_side internal_goback_side(internal_site* r) {
  return {&r->w.goback_navigation, &r->w.goback_kind, &r->w.goback_cache, &r->strings[s_goback_name],
          &r->sets[d_goback_fields], &r->entries[e_goback], &r->sets[d_goback]};
}

// Copies one side over the other: every copy is made first, so a failure
// changes nothing.
int internal_copy_side(const internal_side& from, const internal_side& to) {
  // The four objects are made first and judged together further down, with 0 standing for any
  // failure.
  const ustring_object_t name = internal_string_copy(*from.name);
  const setdata_object_t fields = internal_set_copy_or_empty(*from.fields);
  const setdata_object_t session = internal_set_copy_or_empty(*from.session);
  entry_object_t entry = entry_object_create();
  // A failed entry copy is turned into 0 so that the common test below catches it too.
  if (entry != 0 && entry_full_copy(entry, *from.entry) != 1) {
    entry_object_destroy(entry);
    entry = 0;
  }
  if (name == 0 || fields == 0 || session == 0 || entry == 0) {
    // Some of these may be 0 and others live; the live ones would leak without this.
    ustring_object_destroy(name);
    setdata_object_destroy(fields);
    setdata_object_destroy(session);
    entry_object_destroy(entry);
    return 0;
  }
  // The target's old objects are freed before their slots are overwritten. Sources are only read,
  // so the side copied from stays complete and can be copied again.
  ustring_object_destroy(*to.name);
  setdata_object_destroy(*to.fields);
  setdata_object_destroy(*to.session);
  entry_object_destroy(*to.entry);
  *to.name = name;
  *to.fields = fields;
  *to.session = session;
  *to.entry = entry;
  *to.navigation = *from.navigation;
  *to.kind = *from.kind;
  *to.cache = *from.cache;
  return 1;
}

internal_site* internal_get(vuizsite_object_t site) { return internal_class.get(site); }

// Word accessors: a setter that checks the value, a getter with a default.
template <class Accept>
int internal_set_word(vuizsite_object_t site, int32_t internal_words::*word, int32_t value, Accept accept) {
  // The member pointer picks the word and `accept` judges the value. For example progression 101
  // is refused with 0 and the former progression remains.
  internal_site* r = internal_get(site);
  if (r == nullptr || !accept(value)) return 0;
  r->w.*word = value;
  return 1;
}
// The fallback is given for a bad handle only. It may differ from the initial value: a new site
// reports vuizsite_state_free, a bad handle vuizsite_state_none.
int32_t internal_get_word(vuizsite_object_t site, int32_t internal_words::*word, int32_t fallback) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? fallback : r->w.*word;
}

bool internal_any(int32_t) { return true; }

// Lends the site's own string. A later set of the same role destroys it and stores another, so
// callers fetch it again after a set; a clear merely empties it.
ustring_object_t internal_get_string(vuizsite_object_t site, int role) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->strings[role];
}

// Copies a live string into a string field; `non_empty` refuses an empty one.
int internal_set_string(vuizsite_object_t site, int role, ustring_object_t text, bool non_empty) {
  // The role is not range-checked: callers pass the enumerators above.
  internal_site* r = internal_get(site);
  if (r == nullptr || !ustring_object_is(text) || (non_empty && ustring_is_empty(text))) return 0;
  return internal_replace_string(&r->strings[role], text) ? 1 : 0;
}

int internal_set_rendering(vuizsite_object_t site, int role, xrepresentation_object_t rendering) {
  internal_site* r = internal_get(site);
  if (r == nullptr || !xrepresentation_object_is(rendering)) return 0;
  return internal_replace_rendering(&r->renderings[role], rendering) ? 1 : 0;
}

// A session of 0 is allowed and empties the stored one.
int internal_set_session(vuizsite_object_t site, int role, setdata_object_t session) {
  internal_site* r = internal_get(site);
  if (r == nullptr || !internal_set_argument(session)) return 0;
  return internal_assign_set(&r->sets[role], session) ? 1 : 0;
}

void internal_menu_empty(internal_menu* m) {
  m->texts.clear();
  m->count = 0;
}

// Loads the sixteen labels; on the first failure every label is emptied.
bool internal_menu_load(internal_menu* m) {
  // A failed load, on a language update as well, leaves count at 0, so vuizsite_menu_get_label
  // then refuses every index instead of lending stale words.
  const bool ok = m->texts.read(m->labels, internal_menu_labels);
  m->count = ok ? vuizsite_menu_count : 0;
  return ok;
}

}  // namespace

int vuizsite_unit_takeoff() {
  return internal_flag.takeoff([] {
    // Comes first, while nothing is registered, so a failure here has nothing to undo.
    if (platform_fork_hold_lock<internal_pictures>() == 0) return false;
    if (!internal_class.register_class("vuizsite", vuizsite_max_instances)) return false;
    if (internal_menu_class.register_class("vuizsite-menu", 1)) return true;
    // The site class is already registered at this point. Taking it back leaves a failed takeoff
    // with neither class, and a later attempt starts from the beginning.
    internal_class.unregister_class();
    return false;
  });
}
void vuizsite_unit_landing() {
  internal_flag.landing([] {
    // The kept pictures are dropped before the classes, which go in the reverse order of their
    // registration.
    internal_pictures.drop();
    internal_menu_class.unregister_class();
    internal_class.unregister_class();
  });
}
int vuizsite_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- life cycle -------------------------------------------------------------------

vuizsite_object_t vuizsite_object_create() {
  const vuizsite_object_t site = internal_class.create();
  internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  // Assigned explicitly because several defaults are not 0, such as the screen, the desktop and
  // the progression at -1.
  r->w = internal_words{};
  if (!internal_make_parts(r)) {
    // The parts that were made are freed while the record still holds their handles; only then is
    // the record given back.
    internal_release(r);
    internal_class.destroy(site);
    return 0;
  }
  return site;
}

int vuizsite_object_destroy(vuizsite_object_t site) {
  internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  internal_release(r);
  return internal_class.destroy(site);
}

int vuizsite_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

// Empties the objects in place, so handles lent by the getters stay live. The calls run through
// without stopping, and the result is 1 for any live site.
int vuizsite_clear(vuizsite_object_t site) {
  internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  r->w = internal_words{};
  for (ustring_object_t s : r->strings) ustring_clear(s);
  for (setdata_object_t s : r->sets) setdata_clear(s);
  for (entry_object_t e : r->entries) entry_clear(e);
  for (xrepresentation_object_t x : r->renderings) xrepresentation_clear(x);
  manizap_zivaron_address_clear(r->address);
  bmp_rgba_clear(r->picture);
  manucsr_clear(r->paths);
  // The exception to that: the button objects are destroyed, so a button handle borrowed from the
  // list ends here.
  internal_destroy_buttons(r);
  return 1;
}

// --- plain fields ---------------------------------------------------------------------

#define VUIZSITE_WORD(name, word, accept, fallback)                                   \
  int vuizsite_set_##name(vuizsite_object_t site, int32_t value) {                    \
    return internal_set_word(site, &internal_words::word, value, accept);             \
  }                                                                                   \
  int32_t vuizsite_get_##name(vuizsite_object_t site) {                               \
    return internal_get_word(site, &internal_words::word, fallback);                  \
  }

// Each line below yields one setter and one getter, and the last argument is what the getter gives
// for a bad handle. A setter may refuse the word's own initial value: reload_navigation starts at
// 0 but takes 1 to 4, so it returns to 0 only by a clear or by copying a go-back side that is
// still 0. Words tied to other fields, such as root_count or next_state, are left out and change
// together with their data.
VUIZSITE_WORD(visibility, visible, internal_flag_value, 0)
VUIZSITE_WORD(error_slide, error_slide, internal_flag_value, 0)
VUIZSITE_WORD(refresh_error_representation, refresh_error, internal_flag_value, 0)
VUIZSITE_WORD(favourite, favourite, internal_flag_value, 0)
VUIZSITE_WORD(adult, adult, internal_flag_value, 0)
VUIZSITE_WORD(secure, secure, internal_flag_value, 0)
VUIZSITE_WORD(country, country, internal_flag_value, 0)
VUIZSITE_WORD(technical_state, state, [](int32_t v) { return v >= 101 && v <= 105; }, vuizsite_state_none)
VUIZSITE_WORD(screen_id, screen, internal_any, -1)
VUIZSITE_WORD(virtual_desktop_id, desktop, internal_any, -1)
VUIZSITE_WORD(user_size, user_size, internal_any, 0)
VUIZSITE_WORD(window_position_mode, position_mode, [](int32_t v) { return v >= 301 && v <= 303; },
              vuizsite_position_none)
VUIZSITE_WORD(linguistic_category, category, [](int32_t v) { return v >= 201 && v <= 210; },
              vuizsite_category_none)
VUIZSITE_WORD(network_type, network_type, [](int32_t v) { return v >= 301 && v <= 304; }, vuizsite_network_none)
VUIZSITE_WORD(progression, progression, [](int32_t v) { return v >= -1 && v <= 100; }, -1)
VUIZSITE_WORD(zsdl_version, zsdl_version, [](int32_t v) { return v == vuizsite_zsdl_version_3; },
              vuizsite_zsdl_version_none)
VUIZSITE_WORD(zsdl_encoding, zsdl_encoding,
              [](int32_t v) { return v == vuizsite_encoding_utf8 || v == vuizsite_encoding_utf16; },
              vuizsite_encoding_none)
VUIZSITE_WORD(reload_navigation, reload_navigation, [](int32_t v) { return v >= 1 && v <= 4; }, 0)

#undef VUIZSITE_WORD

int vuizsite_set_window_position(vuizsite_object_t site, int32_t x, int32_t y) {
  // Negative coordinates are accepted, and the position mode is not touched.
  internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  r->w.x = x;
  r->w.y = y;
  return 1;
}

int vuizsite_get_window_position(vuizsite_object_t site, int32_t* x, int32_t* y) {
  const internal_site* r = internal_get(site);
  // Both pointers are required, and a refusal writes to neither.
  if (r == nullptr || x == nullptr || y == nullptr) return 0;
  *x = r->w.x;
  *y = r->w.y;
  return 1;
}

// The final `false` lets an empty text through, which is how a notification is taken away without
// clearing the site.
int vuizsite_set_notification(vuizsite_object_t site, ustring_object_t text) {
  return internal_set_string(site, s_notification, text, false);
}
ustring_object_t vuizsite_get_notification(vuizsite_object_t site) { return internal_get_string(site, s_notification); }
int vuizsite_set_description(vuizsite_object_t site, ustring_object_t text) {
  return internal_set_string(site, s_description, text, false);
}
ustring_object_t vuizsite_get_description(vuizsite_object_t site) { return internal_get_string(site, s_description); }

// --- address ---------------------------------------------------------------------------

int vuizsite_set_manizap_zivaron_address(vuizsite_object_t site, manizap_zivaron_address_object_t address) {
  // The address and the two names derived from it are prepared first and exchanged together, so
  // the stored names match the stored address even after a failure.
  internal_site* r = internal_get(site);
  if (r == nullptr || !manizap_zivaron_address_object_is(address)) return 0;
  manizap_zivaron_address_object_t copy = manizap_zivaron_address_object_create();
  ustring_object_t network = ustring_object_create();
  ustring_object_t name = ustring_object_create();
  const bool ok = copy != 0 && network != 0 && name != 0 && manizap_zivaron_address_full_copy(copy, address) == 1 &&
                  manizap_get_network_name(network, address) == 1 && manizap_get_site_name(name, address) == 1;
  if (ok) {
    // The locals now carry the previous objects, and the destroys after this block free them; when
    // a step failed, the same destroys free the unused new ones.
    std::swap(copy, r->address);
    std::swap(network, r->strings[s_network_name]);
    std::swap(name, r->strings[s_site_name]);
  }
  manizap_zivaron_address_object_destroy(copy);
  ustring_object_destroy(network);
  ustring_object_destroy(name);
  return ok ? 1 : 0;
}

manizap_zivaron_address_object_t vuizsite_get_manizap_zivaron_address(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->address;
}

// The reference and preferred forms are not derived from the address. Setting a new address leaves
// them as they were, so the caller sets them as well.
int vuizsite_set_address_ref_form(vuizsite_object_t site, ustring_object_t form) {
  return internal_set_string(site, s_ref_form, form, true);
}
int vuizsite_set_address_pref_form(vuizsite_object_t site, ustring_object_t form) {
  return internal_set_string(site, s_pref_form, form, true);
}
ustring_object_t vuizsite_get_address_ref_form(vuizsite_object_t site) { return internal_get_string(site, s_ref_form); }
// This form is the one the caller stored, whereas the next two getters return names worked out by
// the address setter.
ustring_object_t vuizsite_get_pref_form_za(vuizsite_object_t site) { return internal_get_string(site, s_pref_form); }
ustring_object_t vuizsite_get_pref_form_nn(vuizsite_object_t site) {
  return internal_get_string(site, s_network_name);
}
ustring_object_t vuizsite_get_pref_form_sn(vuizsite_object_t site) { return internal_get_string(site, s_site_name); }

int vuizsite_set_address_colors(vuizsite_object_t site, const uint8_t background[3], const uint8_t foreground[3]) {
  internal_site* r = internal_get(site);
  // The parameters are plain pointers in spite of the [3], so the caller must supply at least
  // three bytes in each; only null is caught.
  if (r == nullptr || background == nullptr || foreground == nullptr) return 0;
  for (int i = 0; i < 3; ++i) {
    r->w.background[i] = background[i];
    r->w.foreground[i] = foreground[i];
  }
  return 1;
}

int vuizsite_get_address_background(vuizsite_object_t site, uint8_t out[3]) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  for (int i = 0; i < 3; ++i) out[i] = r->w.background[i];
  return 1;
}

int vuizsite_get_address_foreground(vuizsite_object_t site, uint8_t out[3]) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  for (int i = 0; i < 3; ++i) out[i] = r->w.foreground[i];
  return 1;
}

int vuizsite_set_address_picture(vuizsite_object_t site, bmp_rgba_object_t picture) {
  internal_site* r = internal_get(site);
  // Stricter than a liveness test: a live picture object that has not been initialised is refused.
  if (r == nullptr || bmp_rgba_is_initialized(picture) != 1) return 0;
  return internal_replace(&r->picture, picture, bmp_rgba_object_create, bmp_rgba_full_copy, bmp_rgba_object_destroy)
             ? 1
             : 0;
}

bmp_rgba_object_t vuizsite_get_address_picture(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->picture;
}

// --- resource paths ----------------------------------------------------------------------

manucsr_object_t vuizsite_get_manucsr_ref(vuizsite_object_t site) {
  // Lent for the caller to fill directly; there is no setter for it here. It is separate from the
  // root path strings set below.
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->paths;
}

int vuizsite_set_ucsr_path(vuizsite_object_t site, int32_t count, const ustring_object_t texts[]) {
  internal_site* r = internal_get(site);
  // A count of 0 may come with a null array and removes the paths.
  if (r == nullptr || count < 0 || count > vuizsite_max_root_paths || (count > 0 && texts == nullptr)) return 0;
  // The texts are checked before any copy is made, so a bad handle in the last place costs nothing
  // and changes nothing.
  for (int32_t i = 0; i < count; ++i)
    if (!ustring_object_is(texts[i])) return 0;
  // Starts at 0 because the loop below can stop early and the destroys still walk the whole array.
  ustring_object_t made[vuizsite_max_root_paths] = {};
  bool ok = true;
  // Fills all the slots, not just `count` of them. With a count of 2, slots 0 and 1 get copies and
  // the rest get new empty strings, so paths from a longer earlier list do not linger.
  for (int32_t i = 0; i < vuizsite_max_root_paths && ok; ++i)
    ok = (made[i] = i < count ? internal_string_copy(texts[i]) : ustring_object_create()) != 0;
  for (int32_t i = 0; i < vuizsite_max_root_paths; ++i) {
    // On success made[i] holds the old string after the swap, on failure the unused new one;
    // either way it is the one to destroy.
    if (ok) std::swap(made[i], r->strings[s_root_first + i]);
    ustring_object_destroy(made[i]);
  }
  if (ok) r->w.root_count = count;
  return ok ? 1 : 0;
}

// A bad handle gives -1, which sets it apart from a site with 0 paths.
int32_t vuizsite_get_ucsr_path_count(vuizsite_object_t site) { return internal_get_word(site, &internal_words::root_count, -1); }

ustring_object_t vuizsite_get_ucsr_path_ref(vuizsite_object_t site, int32_t index) {
  const internal_site* r = internal_get(site);
  // Bounded by the count in use, not by the capacity, so the empty filler strings are not lent
  // out.
  if (r == nullptr || index < 0 || index >= r->w.root_count) return 0;
  return r->strings[s_root_first + index];
}

int vuizsite_set_network_id(vuizsite_object_t site, ustring_object_t id) {
  return internal_set_string(site, s_network_id, id, true);
}
ustring_object_t vuizsite_get_network_id(vuizsite_object_t site) { return internal_get_string(site, s_network_id); }

// --- timed next slide ------------------------------------------------------------------------

int vuizsite_set_next(vuizsite_object_t site, const vuizsite_next_t* next) {
  internal_site* r = internal_get(site);
  if (r == nullptr || next == nullptr) return 0;
  // The state decides what else is read from `next`: nothing for none, the delay and the file for
  // set, the delay alone for counting.
  switch (next->state) {
    case vuizsite_next_none:
      setdata_clear(r->sets[d_next_fields]);
      ustring_clear(r->strings[s_next_name]);
      r->w.next_state = vuizsite_next_none;
      r->w.next_delay = 0;
      r->w.next_kind = vuizsite_file_none;
      r->w.next_cache = 0;
      return 1;
    case vuizsite_next_set:
      // The storing call stands last in the chain, so it runs only after the delay and the file
      // have passed, and a refusal keeps the earlier next slide.
      if (next->delay == 0 || !internal_file_argument(next->file) ||
          !internal_assign_file(&r->strings[s_next_name], &r->sets[d_next_fields], &r->w.next_kind,
                                &r->w.next_cache, next->file))
        return 0;
      // Also applies while counting: a new file puts the state back to set.
      r->w.next_state = vuizsite_next_set;
      r->w.next_delay = next->delay;
      return 1;
    case vuizsite_next_counting:
      if (next->delay == 0) return 0;
      // Counting is entered from set only, and later calls just update the delay. Set with delay 5
      // followed by counting with 4 and then 3 leaves the state counting and the delay 3, with the
      // file unchanged.
      if (r->w.next_state == vuizsite_next_set) r->w.next_state = vuizsite_next_counting;
      r->w.next_delay = next->delay;
      return 1;
    default: return 0;
  }
}

// The name and the field set inside `out` are borrowed, and the next successful set call that
// stores a file replaces both.
int vuizsite_get_next(vuizsite_object_t site, vuizsite_next_t* out) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->w.next_state,
          r->w.next_delay,
          {r->strings[s_next_name], r->w.next_kind, r->w.next_cache, r->sets[d_next_fields]}};
  return 1;
}

// --- buttons and renderings --------------------------------------------------------------------

int vuizsite_set_button_list(vuizsite_object_t site, list_object_t buttons) {
  internal_site* r = internal_get(site);
  // The type test comes before the items are read as objects below.
  if (r == nullptr || list_get_item_type(buttons) != list_type_object) return 0;
  const int32_t wanted = list_get_count(buttons);
  for (int32_t i = 0; i < wanted; ++i)
    if (!xbutton_object_is(list_get_item_object_by_ref(buttons, i))) return 0;
  // Existing button objects are reused, so first the number is adjusted and then the contents are
  // copied. Buttons that remain keep their handles.
  const int32_t had = list_get_count(r->buttons);
  for (int32_t i = had; i < wanted; ++i) {
    const xbutton_object_t made = xbutton_object_create();
    if (made == 0 || list_add_object(r->buttons, made) < 0) {
      // Here the button was either not made or not taken by the list, so the list walk below would
      // not find it.
      xbutton_object_destroy(made);
      // Undoes the growth. Going from 2 to 5 with a failure at the last one leaves 4 in the list,
      // and items 3 and 2 are removed to get back to 2.
      while (list_get_count(r->buttons) > had) {
        const int32_t last = list_get_count(r->buttons) - 1;
        xbutton_object_destroy(list_get_item_object_by_ref(r->buttons, last));
        list_remove_item(r->buttons, last);
      }
      return 0;
    }
  }
  // Shrinks from the end, so the indexes of the buttons that stay do not move. From 5 to 2 it
  // removes items 4, 3 and 2.
  while (list_get_count(r->buttons) > wanted) {
    const int32_t last = list_get_count(r->buttons) - 1;
    // The handle is read from the list, so the button must be destroyed before its item is
    // removed.
    xbutton_object_destroy(list_get_item_object_by_ref(r->buttons, last));
    list_remove_item(r->buttons, last);
  }
  for (int32_t i = 0; i < wanted; ++i)
    if (xbutton_full_copy(list_get_item_object_by_ref(r->buttons, i), list_get_item_object_by_ref(buttons, i)) != 1)
      return 0;
  return 1;
}

list_object_t vuizsite_get_button_list(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->buttons;
}

int vuizsite_set_lead_representation(vuizsite_object_t site, xrepresentation_object_t rendering) {
  return internal_set_rendering(site, r_lead, rendering);
}
int vuizsite_set_vignette_representation(vuizsite_object_t site, xrepresentation_object_t rendering) {
  return internal_set_rendering(site, r_vignette, rendering);
}
int vuizsite_set_lead_representation_error(vuizsite_object_t site, xrepresentation_object_t rendering) {
  return internal_set_rendering(site, r_error, rendering);
}

xrepresentation_object_t vuizsite_get_vignette_representation(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->renderings[r_vignette];
}

// Gives the error rendering only when the site is marked as an error slide and the switch stands
// at 1. With error_slide 1 and the switch at 0 the lead rendering still shows. Lowering
// error_slide brings the lead back whatever the switch says.
xrepresentation_object_t vuizsite_get_lead_representation(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  return r->w.error_slide == 1 && r->w.switch_flag == 1 ? r->renderings[r_error] : r->renderings[r_lead];
}

int vuizsite_switch_representations_error(vuizsite_object_t site) {
  internal_site* r = internal_get(site);
  if (r == nullptr) return 0;
  // Turns 0 into 1 and 1 into 0. The flag flips even when error_slide is 0, and then shows its
  // effect once that is raised.
  r->w.switch_flag = 1 - r->w.switch_flag;
  return 1;
}

int32_t vuizsite_get_representation_switch(vuizsite_object_t site) {
  return internal_get_word(site, &internal_words::switch_flag, 0);
}

// --- view source ----------------------------------------------------------------------------------

int vuizsite_set_viewsource(vuizsite_object_t site, ustring_object_t text, int32_t status, int32_t line,
                            int32_t column) {
  internal_site* r = internal_get(site);
  // The text is stored first, and a failed copy returns before the status and position change, so
  // these stay with the text they describe. Status, line and column are taken unchecked.
  if (r == nullptr || !ustring_object_is(text) || !internal_replace_string(&r->strings[s_source_text], text)) return 0;
  r->w.source_status = status;
  r->w.source_line = line;
  r->w.source_column = column;
  return 1;
}

int vuizsite_get_viewsource_ref(vuizsite_object_t site, vuizsite_viewsource_t* out) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->strings[s_source_text], r->w.source_status, r->strings[s_source_message], r->w.source_line,
          r->w.source_column};
  return 1;
}

// --- reload and go back ------------------------------------------------------------------------------

int vuizsite_set_reload_zsdl_file_info(vuizsite_object_t site, const vuizsite_file_info_t* file) {
  internal_site* r = internal_get(site);
  // The handles may come from vuizsite_get_reload_zsdl_file_info itself, since
  // internal_assign_file copies before it frees.
  if (r == nullptr || file == nullptr || !internal_file_argument(*file)) return 0;
  return internal_assign_file(&r->strings[s_reload_name], &r->sets[d_reload_fields], &r->w.reload_kind,
                              &r->w.reload_cache, *file)
             ? 1
             : 0;
}

int vuizsite_get_reload_zsdl_file_info(vuizsite_object_t site, vuizsite_file_info_t* out) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->strings[s_reload_name], r->w.reload_kind, r->w.reload_cache, r->sets[d_reload_fields]};
  return 1;
}

int vuizsite_set_reload_entry(vuizsite_object_t site, entry_object_t entry) {
  internal_site* r = internal_get(site);
  if (r == nullptr || (entry != 0 && !entry_object_is(entry))) return 0;
  // An entry of 0 empties the stored one in place, so its handle stays the same; a live entry
  // replaces the object.
  if (entry == 0) return entry_clear(r->entries[e_reload]);
  return internal_replace_entry(&r->entries[e_reload], entry) ? 1 : 0;
}

entry_object_t vuizsite_get_reload_entry(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->entries[e_reload];
}

int vuizsite_set_reload_session(vuizsite_object_t site, setdata_object_t session) {
  return internal_set_session(site, d_reload, session);
}
setdata_object_t vuizsite_get_reload_session(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->sets[d_reload];
}
// The actual session belongs to neither side, so saving and loading a go-back step leave it alone.
int vuizsite_set_actual_session(vuizsite_object_t site, setdata_object_t session) {
  return internal_set_session(site, d_actual, session);
}
setdata_object_t vuizsite_get_actual_session(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->sets[d_actual];
}

// Stays 0 until a save copies a reload navigation here.
int32_t vuizsite_get_goback_navigation(vuizsite_object_t site) {
  return internal_get_word(site, &internal_words::goback_navigation, 0);
}

int vuizsite_get_goback_zsdl_file_info(vuizsite_object_t site, vuizsite_file_info_t* out) {
  const internal_site* r = internal_get(site);
  if (r == nullptr || out == nullptr) return 0;
  *out = {r->strings[s_goback_name], r->w.goback_kind, r->w.goback_cache, r->sets[d_goback_fields]};
  return 1;
}

entry_object_t vuizsite_get_goback_entry(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->entries[e_goback];
}

setdata_object_t vuizsite_get_goback_session(vuizsite_object_t site) {
  const internal_site* r = internal_get(site);
  return r == nullptr ? 0 : r->sets[d_goback];
}

// Overwrites the previous go-back side, so a single step is remembered. The reload side is left as
// it was.
int vuizsite_save_reload_to_goback(vuizsite_object_t site) {
  internal_site* r = internal_get(site);
  return r == nullptr ? 0 : internal_copy_side(internal_reload_side(r), internal_goback_side(r));
}

// The go-back side survives the load. With reload navigation 2 saved and then changed to 3, a load
// gives 2 again, and so would a second load.
int vuizsite_load_goback_to_reload(vuizsite_object_t site) {
  internal_site* r = internal_get(site);
  return r == nullptr ? 0 : internal_copy_side(internal_goback_side(r), internal_reload_side(r));
}

// --- window pictures ------------------------------------------------------------------------------------

int vuizsite_get_resource_image(int32_t index, int32_t scale, bmp_rgba_object_t rgba, int32_t* id) {
  if (index < 0 || index >= vuizsite_image_count || id == nullptr || !bmp_rgba_object_is(rgba)) return 0;
  // Finds the row of the requested scale. Only an exact match counts; a scale between two listed
  // ones is refused, not rounded.
  int32_t row = -1;
  for (int32_t i = 0; i < vuizsite_scale_count; ++i)
    if (vuizsite_scales[i] == scale) row = i;
  if (row < 0) return 0;
  // Flat position in the table and in the picture set: row 1 with index 3 gives
  // vuizsite_image_count + 3.
  const int32_t k = row * vuizsite_image_count + index;
  const internal_art_entry& art = internal_site_art[k];
  // The decoder is passed as a callback, so the picture set can run it when it has no decoded copy
  // to hand. `id` is written only after this succeeded.
  const bool ok = internal_pictures.get(static_cast<size_t>(k), rgba,
                                        [&](bmp_rgba_object_t to) { return vuipictureset_decode(art, 2048, to); });
  if (!ok) return 0;
  *id = art.id;
  return 1;
}

// A hold is to be matched by a release from the same holder. Holding cannot be refused here, while
// the release passes on the answer of the picture set.
int vuizsite_pictures_hold() {
  internal_pictures.hold();
  return 1;
}
int vuizsite_pictures_release() { return internal_pictures.release() ? 1 : 0; }

// --- the context menu ---------------------------------------------------------------------------------------

vuizsite_menu_object_t vuizsite_menu_object_create() {
  const vuizsite_menu_object_t menu = internal_menu_class.create();
  internal_menu* m = internal_menu_class.get(menu);
  if (m == nullptr) return 0;
  // A failed make may have left some texts behind, so they are released before the record is given
  // back.
  if (!m->texts.make()) {
    m->texts.release();
    internal_menu_class.destroy(menu);
    return 0;
  }
  return menu;
}

int vuizsite_menu_object_destroy(vuizsite_menu_object_t menu) {
  internal_menu* m = internal_menu_class.get(menu);
  if (m == nullptr) return 0;
  // The texts go while the record is still valid; the borrowed label object is not touched.
  m->texts.release();
  return internal_menu_class.destroy(menu);
}

int vuizsite_menu_object_is(rootclass_object_t handle) { return internal_menu_class.is(handle); }

// Works on a menu that is not initialised, because init uses it as its clearing step. Forgetting
// `labels` prevents a later read through an old handle.
int vuizsite_menu_clear(vuizsite_menu_object_t menu) {
  internal_menu* m = internal_menu_class.get(menu);
  if (m == nullptr) return 0;
  internal_menu_empty(m);
  m->initialised = 0;
  m->labels = 0;
  return 1;
}

int vuizsite_menu_init(vuizsite_menu_object_t menu, zpuit_object_t labels) {
  return vuidialog_init(internal_menu_class, menu, labels, vuizsite_menu_clear, internal_menu_load);
}

int vuizsite_menu_update_language(vuizsite_menu_object_t menu) {
  // Uses the label object kept by init, so the caller passes none.
  return vuidialog_update_language(internal_menu_class, menu, internal_menu_load);
}

// Either 0 or 16, as a partial load is not kept.
int32_t vuizsite_menu_get_label_count(vuizsite_menu_object_t menu) {
  const internal_menu* m = internal_menu_class.get(menu);
  return m == nullptr ? 0 : m->count;
}

ustring_object_t vuizsite_menu_get_label(vuizsite_menu_object_t menu, int32_t index) {
  const internal_menu* m = internal_menu_class.get(menu);
  // Turns the public index into an array position: 100 becomes 0, and 115 becomes 15, the close
  // label.
  const int32_t i = index - vuizsite_menu_first;
  // The test against count also covers an initialised menu whose last language update failed:
  // count is 0 there, so no index passes.
  if (m == nullptr || m->initialised != 1 || i < 0 || i >= m->count) return 0;
  return m->texts[static_cast<size_t>(i)];
}
