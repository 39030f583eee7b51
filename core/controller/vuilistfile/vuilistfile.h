// What the recents and the favourites share about their files in the config
// folder: reading one into a tree (a damaged file is kept aside, never lost),
// checking its entries, and writing a list back whole in the tree view with
// an atomic replace.
#pragma once

#include <cstdint>

#include "blist/blist.h"
#include "callfile/callfile.h"
#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// A list's side of its file.
struct vuilistfile_state_t {
  callfile_path_t folder;  // writable root on the config folder; null until the first load
  int32_t keep_aside;      // the file on disk must be copied aside before it is replaced
  int32_t blocked;         // a damaged file found no free name: the list never writes over it
};

// Results of vuilistfile_read.
constexpr int32_t vuilistfile_none = 0;     // no file, or an empty one
constexpr int32_t vuilistfile_damaged = 1;  // kept aside (or blocked)
constexpr int32_t vuilistfile_parsed = 2;   // the tree holds the document
constexpr int32_t vuilistfile_failed = 3;   // no folder

// Makes the folder's root from the config folder of the root paths unless one
// is already made. 1/0.
int vuilistfile_open_folder(vuilistfile_state_t* s);
// Frees the root and zeroes the state.
void vuilistfile_close(vuilistfile_state_t* s);

// Reads `name` and parses it into `tree` (initialised here) with the file
// limits: UTF-8, a declaration, 32,768 nodes, 32 levels, 262,144 characters,
// white space of texts collapsed and blank texts dropped, root `root`. A
// non-empty file that fails any of these is renamed to the first free name of
// name.bad, name.bad2 ... name.bad9 (none free: the state is blocked). One of
// the results above; a failure of the heap also counts as damage, so the file
// is kept rather than written over.
int32_t vuilistfile_read(vuilistfile_state_t* s, const char* name, const char* root, xmltree_object_t tree);

// The text of an element `za` whose only child is a text node; false otherwise.
bool vuilistfile_entry_text(xmlnode_object_t child, xmlsource_span_t* text);
// Loads `reference` with the reference form of the address `text`; 0 when the
// text is no valid address (or the heap refuses).
int vuilistfile_reference(const xmlsource_span_t& text, ustring_object_t reference);
// `span` as a string's borrowed code points.
xmlsource_span_t vuilistfile_span(ustring_object_t string);

// One entry as written: its display text and its attributes in order.
struct vuilistfile_item_t {
  ustring_object_t display;
  int32_t count;
  const char* names[4];
  uint32_t values[4];
};
using vuilistfile_item_fn = bool (*)(const void* list, uint32_t index, vuilistfile_item_t* out);

// Writes `count` entries given by `item` as the document of root `root` into
// `name`, replacing the file whole (a failure leaves the old file as it
// was). A file whose load skipped entries is first copied aside as a damaged
// one is renamed. *written 1 when the file was replaced; a blocked state
// writes nothing and succeeds with *written 0. 1/0.
int vuilistfile_write(vuilistfile_state_t* s, const char* name, const char* root, uint32_t count,
                      vuilistfile_item_fn item, const void* list, int32_t* written);

// --- the dialog's side, alike for both lists --------------------------------------

constexpr int32_t vuilistfile_max_texts = 4;

struct vuilistfile_dialog_t {
  int32_t initialised;
  int32_t visible;
  int32_t technical;  // 2 closed, 3 opened, 4 shown
  int32_t text_count;
  ustring_object_t texts[vuilistfile_max_texts];
};

// Replaces the texts with `count` (up to 4) new ones; false with the old kept.
bool vuilistfile_dialog_set_texts(vuilistfile_dialog_t* d, const char* const* texts, int32_t count);
// Frees the texts and zeroes the record.
void vuilistfile_dialog_drop(vuilistfile_dialog_t* d);
// Clears the record, sets the texts, state closed, initialised. 1/0.
int vuilistfile_dialog_init(vuilistfile_dialog_t* d, const char* const* texts, int32_t count);
// The state calls of both lists on a record (null: refused), as their headers say.
int vuilistfile_dialog_set_technical(vuilistfile_dialog_t* d, int32_t technical);
int vuilistfile_dialog_set_visibility(vuilistfile_dialog_t* d, int32_t visible);
int vuilistfile_dialog_get_label(const vuilistfile_dialog_t* d, int32_t index, ustring_object_t out);

// Appends `count` handles, each read by `at`, to `out`; all or none. 1/0.
template <class At>
int vuilistfile_append_all(blist_object_t out, uint32_t count, At&& at) {
  if (!blist_object_is(out)) return 0;
  const int32_t before = blist_get_count(out);
  for (uint32_t i = 0; i < count; ++i) {
    if (blist_add(out, at(i)) < 0) {
      while (blist_get_count(out) > before) blist_delete(out, static_cast<uint32_t>(blist_get_count(out) - 1));
      return 0;
    }
  }
  return 1;
}

// A digest of a reference form, so that a search compares whole strings only
// for the one that most likely matches.
uint32_t vuilistfile_key(ustring_object_t reference);

// A new copy of `source`; 0 on failure.
ustring_object_t vuilistfile_copy(ustring_object_t source);
// New strings for an entry read from the file: the reference form of the
// address `text` and the text itself. false (nothing made) when the text is
// no valid address or the heap refuses.
bool vuilistfile_entry_strings(const xmlsource_span_t& text, ustring_object_t* reference, ustring_object_t* display);

// --- the operations both lists share ------------------------------------------------
// `Record` holds `dialog`, `file`, `count`, `items` (each with its `reference`
// and `display` strings and the `key` of its reference) and `changed`; these are the bodies of the two
// units' functions of the same or like names. `clear`, `technical` and `init` take the record of a live
// handle, the others the record ready() answers; null refuses the call.
template <class Record>
struct vuilistfile_list {
  // The record once initialised; null for none or an uninitialised one.
  static Record* ready(Record* r) { return r != nullptr && r->dialog.initialised ? r : nullptr; }
  static void drop_items(Record* r) {
    for (uint32_t i = 0; i < r->count; ++i) {
      ustring_object_destroy(r->items[i].reference);
      ustring_object_destroy(r->items[i].display);
      r->items[i] = {};
    }
    r->count = 0;
  }
  static int32_t find(const Record* r, ustring_object_t reference) {
    const uint32_t key = vuilistfile_key(reference);
    for (uint32_t i = 0; i < r->count; ++i) {
      if (r->items[i].key == key && ustring_same_value(r->items[i].reference, reference) == 1) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  static int clear(Record* r) {
    if (r == nullptr) return 0;
    drop_items(r);
    vuilistfile_dialog_drop(&r->dialog);
    vuilistfile_close(&r->file);
    r->changed = 0;
    return 1;
  }
  static int32_t technical(const Record* r) {
    if (r == nullptr) return 0;
    return r->dialog.initialised ? r->dialog.technical : 1;
  }
  // Clears, then sets the texts, state closed.
  static int init(Record* r, const char* const* texts, int32_t count) {
    return clear(r) ? vuilistfile_dialog_init(&r->dialog, texts, count) : 0;
  }
  static int set_texts(Record* r, const char* const* texts, int32_t count) {
    return r != nullptr && vuilistfile_dialog_set_texts(&r->dialog, texts, count) ? 1 : 0;
  }
  static int set_technical(Record* r, int32_t technical) {
    return vuilistfile_dialog_set_technical(r == nullptr ? nullptr : &r->dialog, technical);
  }
  static int set_visibility(Record* r, int32_t visible) {
    return vuilistfile_dialog_set_visibility(r == nullptr ? nullptr : &r->dialog, visible);
  }
  static int is_visible(const Record* r) { return r != nullptr && r->dialog.visible ? 1 : 0; }
  static int is_active(const Record* r) { return r != nullptr && r->count > 0 ? 1 : 0; }
  static int get_label(const Record* r, int32_t index, ustring_object_t out) {
    return vuilistfile_dialog_get_label(r == nullptr ? nullptr : &r->dialog, index, out);
  }
  static int32_t is_changed(const Record* r) { return r == nullptr ? -1 : r->changed; }
  static int32_t count(const Record* r) { return r == nullptr ? -1 : static_cast<int32_t>(r->count); }
  // Reads the file; `child` appends the item of one child and answers false
  // when it skipped it (the file is then kept aside before the first save).
  static int load(Record* r, const char* name, const char* root, bool (*child)(Record*, xmlnode_object_t)) {
    if (r == nullptr) return 0;
    drop_items(r);
    r->changed = 0;
    r->file.keep_aside = 0;
    r->file.blocked = 0;
    if (!vuilistfile_open_folder(&r->file)) return 0;
    const xmltree_object_t tree = xmltree_object_create();
    if (tree == 0) {
      r->file.keep_aside = 1;  // unread: kept aside before a save replaces it
      return 1;
    }
    if (vuilistfile_read(&r->file, name, root, tree) == vuilistfile_parsed) {
      const xmlnode_object_t top = xmltree_explore_root(tree);
      const int32_t children = xmlnode_explore_get_child_count(top);
      for (int32_t i = 0; i < children; ++i) {
        if (!child(r, xmlnode_explore_get_child(top, i))) r->file.keep_aside = 1;
      }
    }
    xmltree_object_destroy(tree);
    return 1;
  }
  static int save(Record* r, const char* name, const char* root, vuilistfile_item_fn item) {
    if (r == nullptr) return 0;
    if (!r->changed) return 1;
    int32_t written = 0;
    if (!vuilistfile_write(&r->file, name, root, r->count, item, r, &written)) return 0;
    if (written) r->changed = 0;
    return 1;
  }
  static int get_data(const Record* r, blist_object_t out) {
    if (r == nullptr) return 0;
    return vuilistfile_append_all(out, r->count, [r](uint32_t i) { return r->items[i].display; });
  }
};
