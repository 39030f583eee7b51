// The favourite sites, each with the place and size of its window, kept in
// "favorites.xml" in the config folder, and the state of their dialog. An
// entry is found by the reference form of its address and shown by its
// display text; the list is sorted by display text, code point by code
// point (equal texts by reference form).
//
// The list the user sees is the file's entries as last read (or written)
// with the user's changes since replayed over them in order
// (vuilistfile_journal.h): an add or a new place puts the site's entry (a
// listed one takes its place and size), a remove or a clear drops the file's
// entries of them too. The list holds at most vuifavorites_max_entries: an
// add beyond is refused as full; the file's entries never make room for the
// user's (a merge refuses, in the record's order, the adds that find none);
// a file's entries beyond are kept aside with the file. A load keeps the
// first of two entries with one reference form, and reads a user size
// outside 250..1000 (or none) as 1000. One object; it belongs to the
// controller's thread.
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(vuifavorites);

using vuifavorites_object_t = rootclass_object_t;

constexpr uint32_t vuifavorites_max_entries = 500;
constexpr const char* vuifavorites_file_name = "favorites.xml";
constexpr int32_t vuifavorites_min_user_size = 250;
constexpr int32_t vuifavorites_max_user_size = 1000;

// Technical states of the dialog.
constexpr int32_t vuifavorites_state_closed = 2;
constexpr int32_t vuifavorites_state_opened = 3;
constexpr int32_t vuifavorites_state_shown = 4;

// What the list takes from a site window: its reference form and preferred
// form (the caller's strings, copied), its place (screen id -1: none) and its
// scale in thousandths.
struct vuifavorites_site_t {
  ustring_object_t reference;
  ustring_object_t preferred;
  int32_t x;
  int32_t y;
  int32_t screen_id;
  int32_t user_size;
};

// A new state, not initialised; 0 when the class is full. Owned by the caller.
vuifavorites_object_t vuifavorites_object_create();
// Clears and destroys the state. 1, 0 for a bad handle.
int vuifavorites_object_destroy(vuifavorites_object_t state);
// 1 when `handle` is a live favourites state.
int vuifavorites_object_is(vuifavorites_object_t handle);
// Destroys every item and text, frees the folder and zeroes every field (not
// initialised). 1, 0 for a bad handle.
int vuifavorites_clear(vuifavorites_object_t state);
// Clears, then sets the three texts ("Favorites", "Open", "Cancel"), state
// closed, not visible. 1/0.
int vuifavorites_init(vuifavorites_object_t state);
// Sets the three texts again. 1/0.
int vuifavorites_update_language(vuifavorites_object_t state);

// The dialog's technical state: set 2, 3 or 4 (else 0, nothing changed);
// get answers 1 for an uninitialised state and 0 for a bad handle.
int vuifavorites_set_technical_state(vuifavorites_object_t state, int32_t technical);
int32_t vuifavorites_get_technical_state(vuifavorites_object_t state);
// The visible flag (0 or 1). 1/0; is_visible answers 0 for a refused handle.
int vuifavorites_set_visibility(vuifavorites_object_t state, int32_t visible);
int vuifavorites_is_visible(vuifavorites_object_t state);
// 1 when the list holds an item.
int vuifavorites_is_active(vuifavorites_object_t state);
// Copies text `index` (100 title, 101 open, 102 cancel) into `out`. 1/0.
int vuifavorites_get_label(vuifavorites_object_t state, int32_t index, ustring_object_t out);
// Whether the list changed since it was loaded or last saved; -1 for a refused handle.
int32_t vuifavorites_is_changed(vuifavorites_object_t state);

// Destroys every item and marks the list changed. 1/0 (0: nothing changed,
// the record at its bound or the heap refusing).
int vuifavorites_clear_data(vuifavorites_object_t state);
// Makes the config folder's root (once) and reads the file it opens, to
// its end: a missing, empty or damaged file leaves the list empty (a damaged
// one's bytes are copied aside to the first free of favorites.xml.bad, .bad2
// ... .bad9, the name never moved); a file that cannot be read for a cause
// not its content (the heap's refusal included) is left as it is and the
// list empty but unread: the next save reads it again first. An entry that
// is not an element `za` holding a valid address with attribute values of
// unsigned 32-bit decimal numbers is skipped, and so are the entries beyond
// vuifavorites_max_entries: the file is then copied aside whole before the
// first save replaces it (for entries beyond the cap, the name it went to is
// told once by vuifavorites_take_set_aside). The user's changes not yet
// written are dropped. Changed afterwards only when a damaged file was set
// aside. 0 only when the folder cannot be made (the list is then empty).
int vuifavorites_data_load(vuifavorites_object_t state);
// Writes the list when it changed, replacing the file whole. The file is
// read first, as another process may have written it since the last read,
// and the user's changes since that read (or the last write) are replayed
// over its entries, the list becoming that merge: the list written holds
// them with the adds since (sorted), without those removed since, or only
// the adds since a clear. Every entry of the file
// stands but by the user's own later change: adds since that find no room
// beside them are refused in the record's order (they leave it), and the save
// then fails so that the user is told, the list as merged kept for the next
// save. 1 when nothing had to be written or the file was replaced (the
// record then empties: no change can be undone); 0, the list still changed
// and the old file as it was, when the write failed, the file still cannot
// be read, an add since was refused or a damaged one could not be kept aside.
int vuifavorites_data_save(vuifavorites_object_t state);

// Adds the site (display text its preferred form) and sorts the list, then
// saves at once when the folder is known; a failed save is not reported (the
// list stays changed; vuifavorites_undo_last_change undoes the add). 0 with
// nothing changed for a refused argument, a user size of 0, a reference form
// already listed, a full list (*full 1, else 0), the record at its bound or
// the heap; full too when the save read the file at last and its entries
// filled the list (they stand, the site is not added).
int vuifavorites_add_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site, int32_t* full);
// Removes the item of `reference`, then saves as an add does. While the file
// is unread the removal is kept until it reads, so that its entry of the
// site goes too; 0 with nothing changed when absent, the record at its bound
// (vuilistfile_journal_bound: only removals of sites the file is not known
// to hold, past 500 of them, meet it) or the heap refusing.
int vuifavorites_remove_favorite(vuifavorites_object_t state, ustring_object_t reference);
// 1 when the last add or remove changed the list but its file, the folder
// being known, could not be written (the list stays changed); else 0.
int vuifavorites_last_save_failed(vuifavorites_object_t state);
// Undoes the list's last change (an add, a remove, a clear or a new place)
// unless a later change, a save that wrote the file or a load made it
// final: the list, the changes kept for the merge and the changed flag are
// exactly as before it, and no change of the user's is recorded. Never
// refused after a change that answered 1 and whose save failed; allocates
// nothing. 1 when a change was undone, else 0 (nothing changed).
int vuifavorites_undo_last_change(vuifavorites_object_t state);
// Once a save copied aside a file whose entries beyond the cap the load
// skipped: loads `name` with the copy's file name in the config folder
// (favorites.xml.bad, .bad2 ... .bad9) and answers 1, once. 0 otherwise, or
// when the heap refuses (asked again, it answers then).
int vuifavorites_take_set_aside(vuifavorites_object_t state, ustring_object_t name);
// A favourite's window moved or was resized: its display text and user size
// are the site's again, and its place too unless the site's screen id is -1.
// Changed, not saved. The next save's merge changes the entry only where
// the file as read then still holds it (or the user's own add since): a
// favourite another process removed meanwhile is not brought back. 0 with
// nothing changed when absent or refused.
int vuifavorites_update_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site);
// 1 when `reference` is listed.
int vuifavorites_site_is_favorite(vuifavorites_object_t state, ustring_object_t reference);
// The stored place and user size of `reference`. 1/0 (outputs untouched).
int vuifavorites_get_pos_size(vuifavorites_object_t state, ustring_object_t reference, int32_t* x, int32_t* y,
                              int32_t* screen_id, int32_t* user_size);
// Appends the display texts, in list order, to `out`; the strings stay the
// state's and are valid until the list next changes. 1/0 (out unchanged).
int vuifavorites_get_data(vuifavorites_object_t state, blist_object_t out);
// The number of items; -1 for a refused handle.
int32_t vuifavorites_get_count(vuifavorites_object_t state);
