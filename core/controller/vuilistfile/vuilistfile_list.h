// The operations the recents and the favourites share over their records:
// the bodies of the two units' functions of the same or like names, over the
// file (vuilistfile.h), the dialog record (vuilistfile_dialog.h) and the
// list's data (vuilistfile_journal.h) a record holds.
#pragma once

#include <concepts>
#include <cstdint>
#include <utility>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "ustring/ustring.h"
#include "vuilistfile/vuilistfile.h"
#include "vuilistfile/vuilistfile_dialog.h"
#include "vuilistfile/vuilistfile_journal.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"

// A list's record: its dialog and its file, its data (the file's entries,
// the user's changes since and the list they make, vuilistfile_journal.h),
// whether the list changed since the file was read or written, and whether
// the last change saved at once could not be written.
template <class Record>
concept vuilistfile_record = requires(Record r) {
  requires std::same_as<decltype(r.dialog), vuilistfile_dialog_t>;
  requires std::same_as<decltype(r.file), vuilistfile_state_t>;
  requires std::same_as<decltype(r.data), vuilistfile_data_t>;
  requires std::same_as<decltype(r.changed), int32_t>;
  requires std::same_as<decltype(r.save_failed), int32_t>;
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

// Reads one child of the file into an entry (strings made, place read);
// false, nothing made, when the child breaks a rule.
using vuilistfile_parse_fn = bool (*)(xmlnode_object_t child, vuilistfile_entry_t* entry);
// The written form of one entry.
using vuilistfile_form_fn = void (*)(const vuilistfile_entry_t& entry, vuilistfile_item_t* out);

// `clear`, `technical` and `init` take the record of a live handle, the
// others the record ready() answers; null refuses the call. `Rule` is the
// list's replay rule (vuilistfile_rule_t).
template <vuilistfile_record Record, const vuilistfile_rule_t& Rule>
struct vuilistfile_list {
  // The record once initialised; null for none or an uninitialised one.
  static Record* ready(Record* r) { return r != nullptr && r->dialog.initialised ? r : nullptr; }
  static int32_t find(const Record* r, ustring_object_t reference) {
    return vuilistfile_data_find(&r->data, reference);
  }
  static const vuilistfile_entry_t& at(const Record* r, uint32_t index) { return *r->data.items[index]; }
  // Records the user's change (the entry's strings taken on success): the
  // list is replayed and changed. 0 with nothing changed when the record is
  // at its bound or the heap refuses.
  static int change(Record* r, int32_t kind, vuilistfile_entry_t* entry) {
    if (!vuilistfile_data_ready(&r->data, Rule) || !vuilistfile_data_change(&r->data, kind, entry, r->changed)) {
      return 0;
    }
    r->changed = 1;
    return 1;
  }
  // Undoes the last change unless a later change, a write or a load made
  // it final: the list, the record and the changed flag are as before it.
  // Allocates nothing. 1/0.
  static int undo(Record* r) {
    int32_t changed = 1;
    if (r == nullptr || !vuilistfile_data_undo(&r->data, &changed)) return 0;
    r->changed = changed;
    r->save_failed = 0;
    return 1;
  }
  // The user emptied the list. 1/0 as change().
  static int clear_items(Record* r) {
    vuilistfile_entry_t none{};
    return change(r, vuilistfile_change_clear, &none);
  }
  static int clear(Record* r) {
    if (r == nullptr) return 0;
    vuilistfile_data_free(&r->data);
    vuilistfile_dialog_drop(&r->dialog);
    vuilistfile_close(&r->file);
    r->changed = 0;
    r->save_failed = 0;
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
  static int is_active(const Record* r) { return r != nullptr && r->data.count > 0 ? 1 : 0; }
  static int get_label(const Record* r, int32_t index, ustring_object_t out) {
    return vuilistfile_dialog_get_label(r == nullptr ? nullptr : &r->dialog, index, out);
  }
  static int32_t is_changed(const Record* r) { return r == nullptr ? -1 : r->changed; }
  static int32_t count(const Record* r) { return r == nullptr ? -1 : static_cast<int32_t>(r->data.count); }
  // Reads the file afresh; the user's changes kept so far are dropped.
  static int load(Record* r, const char* name, const char* root, vuilistfile_parse_fn parse) {
    if (r == nullptr) return 0;
    vuilistfile_data_reset(&r->data);
    r->changed = 0;
    r->save_failed = 0;
    r->file.keep_aside = 0;
    r->file.blocked = 0;
    r->file.unread = 0;
    r->file.beyond_cap = 0;
    r->file.aside_kept = 0;
    r->file.remember = 1;
    forget(r);
    if (!vuilistfile_open_folder(&r->file)) return 0;
    read_into(r, name, root, parse);
    return 1;
  }
  // Reads the file as the base of the list: the first of two entries with
  // one reference form stands; beyond the cap they are dropped, or for a
  // rule that keeps them aside skipped with the file kept aside before the
  // first save that replaces it, as for an entry that breaks a rule. The
  // user's changes are replayed over it; the number of puts it refused
  // (they leave the record). A read that fails, the heap refusing anywhere
  // in it, changes nothing and leaves the list unread. A damaged file set
  // aside leaves it changed, so that the next save replaces the name.
  static uint32_t read_into(Record* r, const char* name, const char* root, vuilistfile_parse_fn parse,
                            bool* same = nullptr) {
    vuilistfile_data_t* d = &r->data;
    const int32_t keep_aside = r->file.keep_aside;
    const uint64_t refused = callmem_refused_on_thread();
    if (same != nullptr) *same = false;
    if (!vuilistfile_data_ready(d, Rule)) {
      r->file.unread = 1;
      return 0;
    }
    const xmltree_object_t tree = xmltree_object_create();
    const int32_t got = tree == 0 ? vuilistfile_failed : vuilistfile_read(&r->file, name, root, tree);
    if (got == vuilistfile_same) {
      // The bytes whose entries are the base, still there: nothing to parse.
      xmltree_object_destroy(tree);
      if (same != nullptr) *same = true;
      return vuilistfile_data_take_same(d);
    }
    uint32_t n = 0;
    int32_t beyond = 0;
    if (got == vuilistfile_parsed) {
      const xmlnode_object_t top = xmltree_explore_root(tree);
      const int32_t children = xmlnode_explore_get_child_count(top);
      for (int32_t i = 0; i < children; ++i) {
        vuilistfile_entry_t e{};
        if (!parse(xmlnode_explore_get_child(top, i), &e)) {
          r->file.keep_aside = 1;
          continue;
        }
        e.key = vuilistfile_key(e.reference);
        bool listed = false;
        for (uint32_t j = 0; j < n && !listed; ++j) listed = vuilistfile_same_entry(d->next[j], e);
        if (!listed && n == Rule.cap && Rule.aside_beyond_cap) {
          r->file.keep_aside = 1;
          beyond = 1;
        }
        if (listed || n == Rule.cap) {
          vuilistfile_entry_destroy(&e);
        } else {
          d->next[n++] = e;
        }
      }
    }
    xmltree_object_destroy(tree);
    if (got == vuilistfile_failed || callmem_refused_on_thread() != refused) {
      for (uint32_t i = 0; i < n; ++i) vuilistfile_entry_destroy(&d->next[i]);
      r->file.keep_aside = keep_aside;
      r->file.unread = 1;
      return 0;
    }
    if (beyond) r->file.beyond_cap = 1;
    forget(r);
    if (got == vuilistfile_parsed) std::swap(r->file.known, r->file.parsed);
    const uint32_t dropped = vuilistfile_data_take_read(d, n);
    if (got == vuilistfile_damaged) {
      r->changed = 1;
      d->changed_before = 1;
    }
    return dropped;
  }
  // Writes the file if the list changed; `form` gives the written form of
  // an entry. The file is read first (`parse` as for load), whatever was
  // read before, since another process may have written it meanwhile, and
  // the user's changes are replayed over it: the list becomes that merge.
  // While it cannot be read, nothing is written and the save fails. A put the replay refused
  // (an add with no room beside the file's entries) leaves the record: the
  // save then writes nothing and fails, so that the user is told, and the
  // list as replayed stays changed for the next save. 1 only when nothing
  // was to be written or the file was replaced; the list's entries are then
  // the file's as read and the record is empty.
  static int save(Record* r, const char* name, const char* root, vuilistfile_form_fn form, vuilistfile_parse_fn parse) {
    if (r == nullptr || form == nullptr || parse == nullptr) return 0;
    if (!r->changed) return 1;
    if (r->file.folder != nullptr) {
      // What the file asks of the write is the file's as read now (the
      // same bytes as before ask the same); a copy aside that failed is
      // tried again.
      const vuilistfile_state_t before = r->file;
      r->file.keep_aside = 0;
      r->file.blocked = 0;
      r->file.beyond_cap = 0;
      bool same = false;
      const uint32_t dropped = read_into(r, name, root, parse, &same);
      if (r->file.unread || same) {
        r->file.keep_aside = before.keep_aside;
        r->file.beyond_cap = before.beyond_cap;
      }
      if (r->file.unread) r->file.blocked = before.blocked;
      if (r->file.unread || dropped != 0) return 0;
    }
    // The writer goes through the file layer untyped; only this pairing of
    // list and form is ever handed back to it.
    struct writer_t {
      const vuilistfile_data_t* data;
      vuilistfile_form_fn form;
    } const writer{&r->data, form};
    const vuilistfile_item_fn each = [](const void* w, uint32_t index, vuilistfile_item_t* out) {
      const auto* typed = static_cast<const writer_t*>(w);
      if (index >= typed->data->count) return false;
      *out = {};
      typed->form(*typed->data->items[index], out);
      return true;
    };
    int32_t written = 0;
    if (!vuilistfile_write(&r->file, name, root, r->data.count, each, &writer, &written) || !written) return 0;
    vuilistfile_data_written(&r->data);
    r->changed = 0;
    return 1;
  }
  // The bytes of the base are no longer known.
  static void forget(Record* r) {
    if (r->file.known != 0) mstring_object_destroy(r->file.known);
    r->file.known = 0;
  }
  static int get_data(const Record* r, blist_object_t out) {
    if (r == nullptr) return 0;
    return vuilistfile_append_all(out, r->data.count, [r](uint32_t i) { return r->data.items[i]->display; });
  }
};
