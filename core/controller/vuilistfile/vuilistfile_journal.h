// The one rule of both lists: the file's entries as last read well (or
// written), the user's changes since as one ordered record, and the list
// the user sees as a pure function of the two (vuilistfile_merge). Every
// save reads the file again, which another process may have written, and
// replays the record over it; an undone change leaves the record, so that
// the list and what the merge keeps are as before it.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

// One entry: its address's reference form and display text (owned by the
// entry's holder), the reference's key, and the favourites' place and size.
struct vuilistfile_entry_t {
  ustring_object_t reference;
  ustring_object_t display;
  uint32_t key;
  int32_t x;
  int32_t y;
  int32_t screen_id;  // -1: no place stored
  int32_t user_size;
};

// Kinds of a change.
constexpr int32_t vuilistfile_change_put = 1;     // an add, a visit or a favourite's new place
constexpr int32_t vuilistfile_change_remove = 2;  // its entry goes, the file's too
constexpr int32_t vuilistfile_change_clear = 3;   // every entry goes, the file's too
// A listed entry's new place and size: it changes the entry where the list
// holds it and adds none, so that a window moved brings back no favourite
// another process removed. Recorded as a put where the record's last change
// of its entry is the user's put, which it then stands for.
constexpr int32_t vuilistfile_change_place = 4;

struct vuilistfile_change_t {
  int32_t kind;
  vuilistfile_entry_t entry;  // its strings null for a clear
};

// How a list replays a put. `to_front`: the entry (the listed one, if any)
// goes first and the oldest beyond `cap` is dropped (the recents); else a
// listed entry takes the put's text, place and size, a new one joins when
// the list has room and is refused otherwise, and the list is sorted by
// display text, code point by code point, then by reference form (the
// favourites); a list of the
// first kind records no removal. `aside_beyond_cap`:
// a file's entries beyond the cap are kept aside with the file, not dropped.
struct vuilistfile_rule_t {
  uint32_t cap;
  int32_t to_front;
  int32_t aside_beyond_cap;
};

// The record's bound: a put per entry the list can hold, a removal per entry
// of the file as read, one clear and the change that may still be undone.
constexpr uint32_t vuilistfile_journal_bound(uint32_t cap) { return 2 * cap + 2; }

// The list of `base` (the file's entries) with `changes` replayed in order:
// a change is skipped when a later one supersedes it (a clear supersedes all
// before it, a change of an entry the earlier changes of that entry). The
// file's entries stand unless a held removal or a clear drops them; held
// puts are replayed in order by `rule`, held places change the entry where
// it is listed then. Fills `out` (room for rule.cap)
// and, when `refused` is not null, refused[i] with 1 for each put that found
// no room, else 0. Pure: reads its inputs only, allocates nothing. The
// number of entries in `out`.
uint32_t vuilistfile_merge(const vuilistfile_rule_t& rule, const vuilistfile_entry_t* base, uint32_t base_count,
                           const vuilistfile_change_t* changes, uint32_t change_count, const vuilistfile_entry_t** out,
                           uint8_t* refused);

// 1 when both entries have one reference form.
int vuilistfile_same_entry(const vuilistfile_entry_t& a, const vuilistfile_entry_t& b);
// Destroys the entry's strings and zeroes it.
void vuilistfile_entry_destroy(vuilistfile_entry_t* entry);
// Code point by code point by value; a prefix comes first.
bool vuilistfile_display_before(ustring_object_t a, ustring_object_t b);

// A list's data: the file's entries (`base`), the record of the user's
// changes since, and the list the user sees (`items`, borrowed from the
// two). The entries and the record go through the runtime heap: the entries
// in one block of twice the cap (the base and the next read's), the record
// grown by doubling up to vuilistfile_journal_bound(cap) changes.
struct vuilistfile_data_t {
  vuilistfile_rule_t rule;
  void* block;
  vuilistfile_entry_t* base;
  vuilistfile_entry_t* next;
  uint32_t base_count;
  int32_t base_known;  // the base is the file as read or written, not an unread file's stand-in
  vuilistfile_change_t* changes;
  uint32_t change_count;
  uint32_t change_room;
  int32_t undoable;        // the last change may still be undone
  int32_t changed_before;  // the list's changed flag before that change
  const vuilistfile_entry_t** items;
  uint32_t count;
};

// Makes the block for `rule` unless it is made. 1/0.
int vuilistfile_data_ready(vuilistfile_data_t* d, const vuilistfile_rule_t& rule);
// Destroys every entry and change and frees the storage; zeroed.
void vuilistfile_data_free(vuilistfile_data_t* d);
// Destroys the base's entries and the record; the list is empty and the
// base unknown. The block stays.
void vuilistfile_data_reset(vuilistfile_data_t* d);
// The index of `reference` in the list; -1 when absent.
int32_t vuilistfile_data_find(const vuilistfile_data_t* d, ustring_object_t reference);
// A read's entries go to d->next (room for rule.cap): the first `count`
// become the base, known, and the old base's are destroyed; the list is
// replayed over it and the puts it refuses leave the record. The number of
// puts refused.
uint32_t vuilistfile_data_take_read(vuilistfile_data_t* d, uint32_t count);
// A read found the file holding the bytes whose entries are the base: the
// list is replayed over it as take_read does. The number of puts refused.
uint32_t vuilistfile_data_take_same(vuilistfile_data_t* d);
// Records the user's change (the entry's strings are taken on success) and
// replays the list. The change before it can no longer be undone, and the
// changes it leaves without effect leave the record. 0, with nothing
// changed and the strings still the caller's, when the record is at its
// bound or the heap refuses.
int vuilistfile_data_change(vuilistfile_data_t* d, int32_t kind, vuilistfile_entry_t* entry, int32_t changed);
// Undoes the last change unless a later one, a write or a load made it
// final: the record and the list are as before it. Allocates nothing. 1
// when a change was undone (*changed set to the list's changed flag before
// it), else 0.
int vuilistfile_data_undo(vuilistfile_data_t* d, int32_t* changed);
// The list was written: its entries become the base, known, and the record
// empties. Allocates nothing.
void vuilistfile_data_written(vuilistfile_data_t* d);
