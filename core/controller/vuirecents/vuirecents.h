// The recently visited sites, newest first, kept in "recents.xml" in the
// config folder, and the state of their dialog. An entry is found by the
// reference form of its address and shown by its display text.
//
// The list the user sees is the file's entries as last read (or written)
// with the user's changes since replayed over them in order
// (vuilistfile_journal.h): a visit puts its entry first, a clear drops the
// file's entries too. The list holds at most vuirecents_max_entries: a visit
// or a load drops the oldest beyond. A load keeps the first of two entries
// with one reference form. One object; it belongs to the controller's
// thread.
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(vuirecents);

using vuirecents_object_t = rootclass_object_t;

constexpr uint32_t vuirecents_max_entries = 200;
constexpr const char* vuirecents_file_name = "recents.xml";

// Technical states of the dialog.
constexpr int32_t vuirecents_state_closed = 2;
constexpr int32_t vuirecents_state_opened = 3;
constexpr int32_t vuirecents_state_shown = 4;

// A new state, not initialised; 0 when the class is full. Owned by the caller.
vuirecents_object_t vuirecents_object_create();
// Clears and destroys the state. 1, 0 for a bad handle.
int vuirecents_object_destroy(vuirecents_object_t state);
// 1 when `handle` is a live recents state.
int vuirecents_object_is(vuirecents_object_t handle);
// Destroys every entry and text, frees the folder and zeroes every field (not
// initialised). 1, 0 for a bad handle.
int vuirecents_clear(vuirecents_object_t state);
// Clears, then sets the four texts ("Recents visited", "Open", "Cancel",
// "Clear"), state closed, not visible. 1/0 (a failure leaves it cleared).
int vuirecents_init(vuirecents_object_t state);
// Sets the four texts again. 1/0.
int vuirecents_update_language(vuirecents_object_t state);

// The dialog's technical state: set 2, 3 or 4 (else 0, nothing changed);
// get answers 1 for an uninitialised state and 0 for a bad handle.
int vuirecents_set_technical_state(vuirecents_object_t state, int32_t technical);
int32_t vuirecents_get_technical_state(vuirecents_object_t state);
// The visible flag (0 or 1). 1/0; is_visible answers 0 for a refused handle.
int vuirecents_set_visibility(vuirecents_object_t state, int32_t visible);
int vuirecents_is_visible(vuirecents_object_t state);
// 1 when the list holds an entry.
int vuirecents_is_active(vuirecents_object_t state);
// Copies text `index` (100 title, 101 open, 102 cancel, 103 clear) into `out`. 1/0.
int vuirecents_get_label(vuirecents_object_t state, int32_t index, ustring_object_t out);
// Whether the list changed since it was loaded or last saved; -1 for a refused handle.
int32_t vuirecents_is_changed(vuirecents_object_t state);

// Destroys every entry and marks the list changed (also when it was empty),
// then saves at once when the folder is known; a failed save leaves the list
// changed for the next save and vuirecents_last_save_failed 1. 1/0 (0:
// nothing changed, the heap refusing).
int vuirecents_clear_data(vuirecents_object_t state);
// 1 when the last clear's save, the folder being known, failed (the list
// stays changed); else 0.
int vuirecents_last_save_failed(vuirecents_object_t state);
// Makes the config folder's root (once) and reads the file it opens, to
// its end: a missing, empty or damaged file leaves the list empty (a damaged
// one's bytes are copied aside to the first free of recents.xml.bad, .bad2 ...
// .bad9, the name never moved); a file that cannot be read for a cause not its
// content (the heap's refusal included) is left as it is and the list empty
// but unread: the next save reads it again first. An entry that is not an
// element `za` holding a valid address is skipped (the file is then copied
// aside before the first save replaces it). The user's changes not yet
// written are dropped. Changed afterwards only when a damaged file was set
// aside. 0 only when the folder cannot be made (the list is then empty).
int vuirecents_data_load(vuirecents_object_t state);
// Writes the list when it changed, replacing the file whole. The file is
// read first, as another process may have written it since the last read,
// and the user's changes since that read (or the last write) are replayed
// over its entries, the list becoming that merge: the list written holds
// the visits since in front of them (a listed one moved with its stored
// text), or only those since a clear. A written file empties the record: no
// change can be undone. 1 when nothing had to be written or the file was
// replaced; 0, the list still changed and the old file as it was, when the
// write failed, the file still cannot be read or a damaged one could not be
// kept aside.
int vuirecents_data_save(vuirecents_object_t state);
// A visit of the site with `reference` form and `display` text: a listed
// entry moves to the front (or stays there) with its stored display text; a
// new one is inserted first (the oldest beyond the cap is dropped). Changed,
// an entry already first too: the next save's merge puts the site first in
// the file as it reads then. 1, 0 with nothing changed (refused, or the heap
// refusing).
int vuirecents_za_visited(vuirecents_object_t state, ustring_object_t reference, ustring_object_t display);
// Undoes the list's last change (a visit or a clear) unless a later change,
// a save that wrote the file or a load made it final: the list, the
// changes kept for the merge and the changed flag are exactly as before it.
// Allocates nothing. 1 when a change was undone, else 0 (nothing changed).
int vuirecents_undo_last_change(vuirecents_object_t state);
// Appends the state's display texts, in list order, to `out`; the strings stay
// the state's and are valid until the list next changes. 1/0 (out unchanged).
int vuirecents_get_data(vuirecents_object_t state, blist_object_t out);
// The number of entries; -1 for a refused handle.
int32_t vuirecents_get_count(vuirecents_object_t state);
// The reference form of entry `index`, borrowed; 0 when there is none.
ustring_object_t vuirecents_get_reference(vuirecents_object_t state, uint32_t index);
