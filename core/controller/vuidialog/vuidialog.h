// What every dialog's state unit keeps in the same shape: the texts it reads
// from the UI labels (as the site windows' context menu does), its record
// found only once initialised, its init and change of language, and the
// visible and opened flags its calls answer. Headers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

// N texts of a state record, read from labels `ids` of one label object. The
// record is zeroed by its class, so a set starts with no string made.
template <size_t N>
struct vuidialog_labelset {
  ustring_object_t texts[N];

  ustring_object_t operator[](size_t i) const { return texts[i]; }

  // Makes the strings, in order; false at the first that cannot be made
  // (release() frees those made).
  bool make() {
    for (ustring_object_t& s : texts) {
      if ((s = ustring_object_create()) == 0) return false;
    }
    return true;
  }

  // Destroys the strings made.
  void release() {
    for (ustring_object_t& s : texts) {
      if (s != 0) ustring_object_destroy(s);
      s = 0;
    }
  }

  // Empties every text.
  void clear() const {
    for (ustring_object_t s : texts) ustring_clear(s);
  }

  // Reads label ids[i] into text i, in order; a missing label empties every
  // text. 1/0.
  bool read(zpuit_object_t labels, std::span<const uint32_t, N> ids) {
    for (size_t i = 0; i < N; ++i) {
      if (zpuit_get_label_text_value(labels, ids[i], texts[i]) != 1) {
        clear();
        return false;
      }
    }
    return true;
  }

  // Reads the labels into new strings that take the place of the old ones
  // only when every label was read: a missing label (or a string that cannot
  // be made) leaves the texts as they were. 1/0.
  bool read_whole(zpuit_object_t labels, std::span<const uint32_t, N> ids) {
    ustring_object_t fresh[N] = {};
    bool ok = true;
    for (size_t i = 0; ok && i < N; ++i) {
      fresh[i] = ustring_object_create();
      ok = fresh[i] != 0 && zpuit_get_label_text_value(labels, ids[i], fresh[i]) == 1;
    }
    for (size_t i = 0; i < N; ++i) {
      if (ok) {
        const ustring_object_t old = texts[i];
        texts[i] = fresh[i];
        fresh[i] = old;
      }
      if (fresh[i] != 0) ustring_object_destroy(fresh[i]);
    }
    return ok;
  }
};

// The record of `state` in `family` when it is initialised (its field
// `initialised` set); null for a bad handle or an uninitialised state.
template <class Record>
Record* vuidialog_ready(rootclass_family<Record>& family, rootclass_object_t state) {
  Record* r = family.get(state);
  return r != nullptr && r->initialised ? r : nullptr;
}

// The flags of a dialog's state record (its fields `visible` and, for the
// dialogs that have it, `opened`), for the record `Ready` finds from a
// handle: null for a bad handle or an uninitialised state, which every call
// refuses with 0.
template <auto Ready>
struct vuidialog_flags {
  using record_t = std::remove_pointer_t<decltype(Ready(rootclass_object_t{}))>;

  // Visible 0 or 1 (else 0, nothing changed). 1/0.
  static int set_visibility(rootclass_object_t state, int32_t visible) {
    return set(state, &record_t::visible, visible);
  }
  static int is_visible(rootclass_object_t state) { return get(state, &record_t::visible); }
  // Opened 1 (open) or 0 (close) (else 0, nothing changed). 1/0.
  static int set_opened(rootclass_object_t state, int32_t opened) { return set(state, &record_t::opened, opened); }
  static int is_opened(rootclass_object_t state) { return get(state, &record_t::opened); }

 private:
  static int set(rootclass_object_t state, int32_t record_t::*flag, int32_t value) {
    record_t* r = Ready(state);
    if (r == nullptr || (value != 0 && value != 1)) return 0;
    r->*flag = value;
    return 1;
  }
  static int get(rootclass_object_t state, int32_t record_t::*flag) {
    const record_t* r = Ready(state);
    return r != nullptr ? r->*flag : 0;
  }
};

// The init of a dialog's state: refuses (0, nothing changed) a bad handle or a
// label object that is not loaded; else clears the state (`clear`, the
// unit's own), keeps `labels` in the record's field `labels` and reads what
// the unit reads at init (`read(record)`, true when all of it was had): 1
// and initialised, or 0 with the state cleared again.
template <class Record, class Read>
int vuidialog_init(rootclass_family<Record>& family, rootclass_object_t state, zpuit_object_t labels,
                   int (*clear)(rootclass_object_t), Read&& read) {
  Record* r = family.get(state);
  if (r == nullptr || zpuit_get_current_language(labels) < 0) return 0;
  clear(state);
  r->labels = labels;
  if (!read(r)) {
    clear(state);
    return 0;
  }
  r->initialised = 1;
  return 1;
}

// A change of language: `read(record)` again from the labels kept at init. 1;
// 0 for a bad handle, an uninitialised state or a failed read, which leaves
// what the unit's read leaves (its texts emptied, or as they were).
template <class Record, class Read>
int vuidialog_update_language(rootclass_family<Record>& family, rootclass_object_t state, Read&& read) {
  Record* r = vuidialog_ready(family, state);
  return r != nullptr && read(r) ? 1 : 0;
}
