// The operations the recents and the favourites share over their records:
// the bodies of the two units' functions of the same or like names, over the
// file (vuilistfile.h) and the dialog record (vuilistfile_dialog.h) a record
// holds.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "ustring/ustring.h"
#include "vuilistfile/vuilistfile.h"
#include "vuilistfile/vuilistfile_dialog.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// A list's record: its dialog and its file, the items in use (`count` of the
// array `items`, each with the `reference` form and `display` text of its
// address as strings, and the `key` of its reference, emptied by
// assigning {}), and whether they changed since the file was read or written.
template <class Record>
concept vuilistfile_record = std::is_array_v<decltype(Record::items)> && requires(Record r, uint32_t i) {
  requires std::same_as<decltype(r.dialog), vuilistfile_dialog_t>;
  requires std::same_as<decltype(r.file), vuilistfile_state_t>;
  requires std::same_as<decltype(r.count), uint32_t>;
  requires std::same_as<decltype(r.changed), int32_t>;
  requires std::same_as<decltype(r.items[i].reference), ustring_object_t>;
  requires std::same_as<decltype(r.items[i].display), ustring_object_t>;
  requires std::same_as<decltype(r.items[i].key), uint32_t>;
  r.items[i] = {};
};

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

// `clear`, `technical` and `init` take the record of a live handle, the
// others the record ready() answers; null refuses the call.
template <vuilistfile_record Record>
struct vuilistfile_list {
  // The record once initialised; null for none or an uninitialised one.
  static Record* ready(Record* r) { return r != nullptr && r->dialog.initialised ? r : nullptr; }
  // Destroys the items from index `from` on.
  static void drop_items(Record* r, uint32_t from = 0) {
    for (uint32_t i = from; i < r->count; ++i) {
      ustring_object_destroy(r->items[i].reference);
      ustring_object_destroy(r->items[i].display);
      r->items[i] = {};
    }
    r->count = from < r->count ? from : r->count;
  }
  // The user emptied the list: changed, and a file not read yet loses its
  // entries once it reads.
  static void clear_items(Record* r) {
    drop_items(r);
    r->changed = 1;
    if (r->file.unread) r->file.cleared = 1;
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
  using child_fn = bool (*)(Record*, xmlnode_object_t);
  // Reads the file; `child` appends the item of one child and answers false
  // when it skipped it (the file is then kept aside before the first save).
  static int load(Record* r, const char* name, const char* root, child_fn child) {
    if (r == nullptr) return 0;
    drop_items(r);
    r->changed = 0;
    r->file.keep_aside = 0;
    r->file.blocked = 0;
    r->file.unread = 0;
    r->file.cleared = 0;
    if (!vuilistfile_open_folder(&r->file)) return 0;
    read_into(r, name, root, child);
    return 1;
  }
  // Appends the file's entries after the items held, which are the user's
  // since a read that failed (their number in file.held, for `child` and the
  // save's `merged`); a file the user cleared since adds none. A
  // read that fails, the heap refusing anywhere in it, adds nothing and
  // leaves the list unread. A damaged file set aside leaves it changed, so
  // that the next save replaces the name.
  static void read_into(Record* r, const char* name, const char* root, child_fn child) {
    const uint32_t held = r->count;
    r->file.held = held;
    const int32_t keep_aside = r->file.keep_aside;
    const uint64_t refused = callmem_refused_on_thread();
    const xmltree_object_t tree = xmltree_object_create();
    const int32_t got = tree == 0 ? vuilistfile_failed : vuilistfile_read(&r->file, name, root, tree);
    if (got == vuilistfile_parsed && !r->file.cleared) {
      const xmlnode_object_t top = xmltree_explore_root(tree);
      const int32_t children = xmlnode_explore_get_child_count(top);
      for (int32_t i = 0; i < children; ++i) {
        if (!child(r, xmlnode_explore_get_child(top, i))) r->file.keep_aside = 1;
      }
    }
    xmltree_object_destroy(tree);
    if (got == vuilistfile_failed || callmem_refused_on_thread() != refused) {
      drop_items(r, held);
      r->file.keep_aside = keep_aside;
      r->file.unread = 1;
      return;
    }
    r->file.cleared = 0;
    if (got == vuilistfile_damaged) r->changed = 1;
  }
  // Writes the file if the items changed; `item` gives the entry of one
  // index and answers false past the last. A list whose file could not be
  // read reads it first (`child` as for load, then `merged`, may be null, on
  // the list); while it still cannot, nothing is written and the save fails.
  // `merged` answers false when it left out something the user did since
  // (an add with no room beside the file's entries): the save then writes
  // nothing and fails, so that the user is told, and the list as merged stays
  // changed for the next save. 1 only when nothing was to be written or the
  // file was replaced.
  static int save(Record* r, const char* name, const char* root,
                  bool (*item)(const Record*, uint32_t, vuilistfile_item_t*), child_fn child,
                  bool (*merged)(Record*) = nullptr) {
    if (r == nullptr || item == nullptr || child == nullptr) return 0;
    if (!r->changed) return 1;
    if (r->file.unread && r->file.folder != nullptr) {
      read_into(r, name, root, child);
      if (r->file.unread) return 0;
      if (merged != nullptr && !merged(r)) return 0;
    }
    // The writer goes through the file layer untyped; only this pairing of
    // record and writer is ever handed back to it.
    struct writer_t {
      const Record* record;
      bool (*item)(const Record*, uint32_t, vuilistfile_item_t*);
    } const writer{r, item};
    const vuilistfile_item_fn each = [](const void* w, uint32_t index, vuilistfile_item_t* out) {
      const auto* typed = static_cast<const writer_t*>(w);
      return typed->item(typed->record, index, out);
    };
    int32_t written = 0;
    if (!vuilistfile_write(&r->file, name, root, r->count, each, &writer, &written) || !written) return 0;
    r->changed = 0;
    return 1;
  }
  static int get_data(const Record* r, blist_object_t out) {
    if (r == nullptr) return 0;
    return vuilistfile_append_all(out, r->count, [r](uint32_t i) { return r->items[i].display; });
  }
};
