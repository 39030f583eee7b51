#include "vuilistfile/vuilistfile_journal.h"

#include <algorithm>

#include "callmem/callmem.h"
#include "vuilistfile/vuilistfile.h"

namespace {

// Where `entry` is in the first `count` of `list`; -1 when absent.
int32_t internal_find(const vuilistfile_entry_t* const* list, uint32_t count, const vuilistfile_entry_t& entry) {
  for (uint32_t i = 0; i < count; ++i) {
    if (vuilistfile_same_entry(*list[i], entry)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Whether change `i` still counts: no later clear, no later change of its entry.
bool internal_held(const vuilistfile_change_t* changes, uint32_t count, uint32_t i) {
  for (uint32_t j = i + 1; j < count; ++j) {
    if (changes[j].kind == vuilistfile_change_clear) return false;
    if (changes[i].kind != vuilistfile_change_clear && vuilistfile_same_entry(changes[j].entry, changes[i].entry)) {
      return false;
    }
  }
  return true;
}

void internal_remove_at(const vuilistfile_entry_t** list, uint32_t* count, uint32_t at) {
  for (uint32_t i = at + 1; i < *count; ++i) list[i - 1] = list[i];
  --*count;
}

// The record's storage: `room` changes, then a byte for each.
uint8_t* internal_refused(vuilistfile_data_t* d) { return reinterpret_cast<uint8_t*>(d->changes + d->change_room); }

void internal_replay(vuilistfile_data_t* d, uint8_t* refused) {
  d->count = d->block == nullptr
                 ? 0
                 : vuilistfile_merge(d->rule, d->base, d->base_count, d->changes, d->change_count, d->items, refused);
}

// Drops change `at` from the record, destroying its entry.
void internal_drop_change(vuilistfile_data_t* d, uint32_t at) {
  vuilistfile_entry_destroy(&d->changes[at].entry);
  for (uint32_t i = at + 1; i < d->change_count; ++i) d->changes[i - 1] = d->changes[i];
  d->changes[--d->change_count] = {};
}

bool internal_in_base(const vuilistfile_data_t* d, const vuilistfile_entry_t& entry) {
  for (uint32_t i = 0; i < d->base_count; ++i) {
    if (vuilistfile_same_entry(d->base[i], entry)) return true;
  }
  return false;
}

// The last change is final: what it supersedes, and what no longer changes
// the list, leaves the record. The list stays as it is.
void internal_compact(vuilistfile_data_t* d) {
  d->undoable = 0;
  if (d->change_count == 0) return;
  for (uint32_t i = d->change_count - 1; i-- > 0;) {
    if (!internal_held(d->changes, d->change_count, i)) internal_drop_change(d, i);
  }
  const bool cleared = d->changes[0].kind == vuilistfile_change_clear;
  uint32_t puts = 0;
  for (uint32_t i = d->change_count; i-- > 0;) {
    const vuilistfile_change_t& c = d->changes[i];
    // A removal or a place after a clear, or of an entry a known file does
    // not hold, changes nothing: a put the place stood for is recorded as one.
    if ((c.kind == vuilistfile_change_remove || c.kind == vuilistfile_change_place) &&
        (cleared || (d->base_known && !internal_in_base(d, c.entry)))) {
      internal_drop_change(d, i);
    } else if (c.kind == vuilistfile_change_put && d->rule.to_front && ++puts > d->rule.cap) {
      internal_drop_change(d, i);  // pushed out by later visits
    }
  }
}

// The kind of the record's last change of `entry` since its last clear; 0 for none.
int32_t internal_last_kind(const vuilistfile_data_t* d, const vuilistfile_entry_t& entry) {
  for (uint32_t i = d->change_count; i-- > 0;) {
    if (d->changes[i].kind == vuilistfile_change_clear) return 0;
    if (vuilistfile_same_entry(d->changes[i].entry, entry)) return d->changes[i].kind;
  }
  return 0;
}

// Room for one more change. false when the record is at its bound or the heap refuses.
bool internal_grow(vuilistfile_data_t* d) {
  const uint32_t bound = vuilistfile_journal_bound(d->rule.cap);
  if (d->change_count < d->change_room) return true;
  if (d->change_room >= bound) return false;
  uint32_t room = d->change_room == 0 ? 8 : 2 * d->change_room;
  if (room > bound) room = bound;
  auto* grown =
      static_cast<vuilistfile_change_t*>(callmem_allocate(room, sizeof(vuilistfile_change_t) + sizeof(uint8_t)));
  if (grown == nullptr) return false;
  for (uint32_t i = 0; i < room; ++i) grown[i] = i < d->change_count ? d->changes[i] : vuilistfile_change_t{};
  callmem_deallocate(d->changes);
  d->changes = grown;
  d->change_room = room;
  return true;
}

}  // namespace

int vuilistfile_same_entry(const vuilistfile_entry_t& a, const vuilistfile_entry_t& b) {
  return a.key == b.key && ustring_same_value(a.reference, b.reference) == 1 ? 1 : 0;
}

void vuilistfile_entry_destroy(vuilistfile_entry_t* entry) {
  ustring_object_destroy(entry->reference);
  ustring_object_destroy(entry->display);
  *entry = {};
}

bool vuilistfile_display_before(ustring_object_t a, ustring_object_t b) {
  const xmlsource_span_t x = vuilistfile_span(a);
  const xmlsource_span_t y = vuilistfile_span(b);
  for (uint32_t i = 0; i < x.count && i < y.count; ++i) {
    if (x.items[i] != y.items[i]) return x.items[i] < y.items[i];
  }
  return x.count < y.count;
}

uint32_t vuilistfile_merge(const vuilistfile_rule_t& rule, const vuilistfile_entry_t* base, uint32_t base_count,
                           const vuilistfile_change_t* changes, uint32_t change_count, const vuilistfile_entry_t** out,
                           uint8_t* refused) {
  uint32_t first = 0;
  for (uint32_t i = change_count; i-- > 0;) {
    if (changes[i].kind == vuilistfile_change_clear) {
      first = i + 1;
      break;
    }
  }
  uint32_t count = 0;
  if (first == 0) {
    for (uint32_t i = 0; i < base_count && count < rule.cap; ++i) out[count++] = &base[i];
  }
  for (uint32_t i = 0; i < change_count; ++i) {
    if (refused != nullptr) refused[i] = 0;
  }
  // The file's entries the user removed since go first, so that the puts
  // find the room they left.
  for (uint32_t i = first; i < change_count; ++i) {
    if (changes[i].kind != vuilistfile_change_remove || !internal_held(changes, change_count, i)) continue;
    const int32_t at = internal_find(out, count, changes[i].entry);
    if (at >= 0) internal_remove_at(out, &count, static_cast<uint32_t>(at));
  }
  for (uint32_t i = first; i < change_count; ++i) {
    const int32_t kind = changes[i].kind;
    if ((kind != vuilistfile_change_put && kind != vuilistfile_change_place) ||
        !internal_held(changes, change_count, i)) {
      continue;
    }
    const vuilistfile_entry_t* put = &changes[i].entry;
    const int32_t at = internal_find(out, count, *put);
    if (kind == vuilistfile_change_place) {
      if (at >= 0) out[at] = put;
    } else if (rule.to_front) {
      // A listed entry moves first as it is, one of the file's pushed out
      // by the puts before too; a new one pushes out the oldest.
      const vuilistfile_entry_t* moved = put;
      uint32_t from = count;
      if (at >= 0) {
        moved = out[at];
        from = static_cast<uint32_t>(at);
      } else {
        for (uint32_t b = 0; first == 0 && b < base_count; ++b) {
          if (vuilistfile_same_entry(base[b], *put)) moved = &base[b];
        }
        if (count == rule.cap) from = --count;
      }
      for (uint32_t j = from; j > 0; --j) out[j] = out[j - 1];
      out[0] = moved;
      if (at < 0) ++count;
    } else if (at >= 0) {
      out[at] = put;
    } else if (count < rule.cap) {
      out[count++] = put;
    } else if (refused != nullptr) {
      refused[i] = 1;
    }
  }
  if (!rule.to_front) {
    // In place, allocating nothing; the reference orders equal texts, so
    // that the order is the entries' own.
    std::sort(out, out + count, [](const vuilistfile_entry_t* a, const vuilistfile_entry_t* b) {
      if (vuilistfile_display_before(a->display, b->display)) return true;
      return !vuilistfile_display_before(b->display, a->display) &&
             vuilistfile_display_before(a->reference, b->reference);
    });
  }
  return count;
}

int vuilistfile_data_ready(vuilistfile_data_t* d, const vuilistfile_rule_t& rule) {
  if (d->block != nullptr) return 1;
  const uint32_t size = rule.cap * (sizeof(vuilistfile_entry_t*) + 2 * sizeof(vuilistfile_entry_t));
  void* block = callmem_allocate(1, size);
  if (block == nullptr) return 0;
  callmem_set(block, 0, size);
  d->rule = rule;
  d->block = block;
  d->items = static_cast<const vuilistfile_entry_t**>(block);
  d->base = reinterpret_cast<vuilistfile_entry_t*>(d->items + rule.cap);
  d->next = d->base + rule.cap;
  return 1;
}

void vuilistfile_data_reset(vuilistfile_data_t* d) {
  for (uint32_t i = 0; i < d->base_count; ++i) vuilistfile_entry_destroy(&d->base[i]);
  for (uint32_t i = 0; i < d->change_count; ++i) vuilistfile_entry_destroy(&d->changes[i].entry);
  // Only the storage stays.
  *d = {d->rule, d->block, d->base, d->next, 0, 0, d->changes, 0, d->change_room, 0, 0, d->items, 0};
}

void vuilistfile_data_free(vuilistfile_data_t* d) {
  vuilistfile_data_reset(d);
  callmem_deallocate(d->block);
  callmem_deallocate(d->changes);
  *d = {};
}

int32_t vuilistfile_data_find(const vuilistfile_data_t* d, ustring_object_t reference) {
  vuilistfile_entry_t probe{};
  probe.reference = reference;
  probe.key = vuilistfile_key(reference);
  return internal_find(d->items, d->count, probe);
}

uint32_t vuilistfile_data_take_read(vuilistfile_data_t* d, uint32_t count) {
  for (uint32_t i = 0; i < d->base_count; ++i) vuilistfile_entry_destroy(&d->base[i]);
  vuilistfile_entry_t* const old = d->base;
  d->base = d->next;
  d->next = old;
  d->base_count = count;
  return vuilistfile_data_take_same(d);
}

uint32_t vuilistfile_data_take_same(vuilistfile_data_t* d) {
  d->base_known = 1;
  if (d->change_count == 0) {
    internal_replay(d, nullptr);
    return 0;
  }
  uint8_t* refused = internal_refused(d);
  internal_replay(d, refused);
  uint32_t dropped = 0;
  for (uint32_t i = d->change_count; i-- > 0;) {
    if (!refused[i]) continue;
    if (i == d->change_count - 1) d->undoable = 0;
    internal_drop_change(d, i);
    ++dropped;
  }
  if (dropped != 0) internal_replay(d, nullptr);
  return dropped;
}

int vuilistfile_data_change(vuilistfile_data_t* d, int32_t kind, vuilistfile_entry_t* entry, int32_t changed) {
  if (d->block == nullptr) return 0;
  internal_compact(d);
  if (kind == vuilistfile_change_place && internal_last_kind(d, *entry) == vuilistfile_change_put) {
    kind = vuilistfile_change_put;
  }
  const bool room = internal_grow(d);
  if (room) {
    d->changes[d->change_count++] = {kind, *entry};
    *entry = {};
    d->undoable = 1;
    d->changed_before = changed;
  }
  internal_replay(d, nullptr);
  return room ? 1 : 0;
}

int vuilistfile_data_undo(vuilistfile_data_t* d, int32_t* changed) {
  if (!d->undoable || d->change_count == 0) return 0;
  vuilistfile_entry_destroy(&d->changes[--d->change_count].entry);
  d->changes[d->change_count] = {};
  d->undoable = 0;
  if (changed != nullptr) *changed = d->changed_before;
  internal_replay(d, nullptr);
  return 1;
}

void vuilistfile_data_written(vuilistfile_data_t* d) {
  if (d->block == nullptr) return;
  // The list's entries move to the next half; what none of them holds goes.
  for (uint32_t i = 0; i < d->count; ++i) {
    auto* source = const_cast<vuilistfile_entry_t*>(d->items[i]);
    d->next[i] = *source;
    *source = {};
  }
  const uint32_t count = d->count;
  for (uint32_t i = 0; i < d->change_count; ++i) vuilistfile_entry_destroy(&d->changes[i].entry);
  d->change_count = 0;
  d->undoable = 0;
  vuilistfile_data_take_read(d, count);
}
