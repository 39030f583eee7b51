// Element objects: the unit's classes, creating, clearing and destroying a
// record of any kind, and the accessor family, all driven by the kind table.
#include <cstring>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "idset/idset.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "platform/unit.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

// Tracks whether the classes are registered. Takeoff runs register_all through it and landing runs
// the unregistering.
unit_flag internal_flag;
// The tree's class first, then one per kind in kind order.
rootclass_classid_t internal_classes[1 + zsdlelem_kind_count];

// Kind 2 maps to entry 1, as entry 0 belongs to the tree. The index is not checked, so callers
// with an outside kind must test is_kind first.
rootclass_classid_t class_of(int32_t kind) { return internal_classes[kind - zsdlelem_kind_first + 1]; }

bool is_kind(int32_t kind) { return kind >= zsdlelem_kind_first && kind < zsdlelem_kind_first + zsdlelem_kind_count; }

// Room for twenty documents' worth of a kind, each with one element beyond its limit: 32 gives
// 660. pools_hold_ten_documents in the kind table tests this same formula and must follow any
// change.
constexpr uint32_t capacity(uint32_t most) { return 20 * (most + 1); }

bool has_content(internal_tail t) { return t == tail_text || t == tail_pixels || t == tail_path || t == tail_stream; }
bool has_children(internal_tail t) { return t == tail_count || t == tail_root; }
// An address object is tied to a slot type and not to a tail, so the slots have to be searched.
bool has_address(const internal_kind_def& k) {
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    if (k.slots[i].type == vt_address) return true;
  }
  return false;
}

// Returns the first uri slot, or -1 for a kind without one.
int32_t uri_slot(const internal_kind_def& k) {
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    if (k.slots[i].type == vt_uri) return static_cast<int32_t>(i);
  }
  return -1;
}

// The handles a record owns, in record order: slot strings, content, stream,
// child list.
template <class Fn>
bool for_each_owned(internal_element* e, const internal_kind_def& k, const internal_layout& l, Fn&& fn) {
  // Calls fn with a reference to each handle and a letter for its class: s string, m stream, b
  // list, a address. Because it is a reference, fn can also zero the handle. String handles are
  // passed even when 0, the others only when set, and the walk stops at the first false.
  ustring_object_t* strings = internal_strings(e, k, l);
  for (uint32_t i = 0; i < l.strings; ++i) {
    if (!fn(strings[i], 's')) return false;
  }
  if (e->content != 0 && !fn(e->content, 's')) return false;
  if (e->stream != 0 && !fn(e->stream, 'm')) return false;
  if (e->children != 0 && !fn(e->children, 'b')) return false;
  if (e->address != 0 && !fn(e->address, 'a')) return false;
  return true;
}

// Resets values only. The owned handles and the pieces and extra pointers are left alone, so a
// caller that drops existing buffers has to free them itself, as do_clear does.
void reset_fields(internal_element* e, const internal_kind_def& k, const internal_layout& l) {
  e->initialised = 0;
  e->status = zsdlelem_status_created;
  e->start = e->end = {0, 0};
  e->parent = 0;
  e->child_count = 0;
  std::memset(e->counts, 0, sizeof e->counts);
  e->content_state = internal_content_none;
  e->piece_count = e->piece_capacity = 0;
  e->extra_count = e->extra_capacity = 0;
  internal_slot* slots = internal_slots(e);
  for (uint32_t i = 0; i < k.slot_count; ++i) slots[i] = {internal_slot_absent, -1, {0, 0}, {0, 0}, {0, 0}};
  int32_t* words = internal_words(e, k);
  std::memset(words, 0, 4 * l.words);
  const int32_t uri = uri_slot(k);
  // The scheme word is set to its own "none" value after the words have been zeroed, so the order
  // of these steps matters.
  if (uri >= 0) words[l.word[uri]] = internal_uri_none;
}

// Skips handles that are 0 and zeroes each one it destroys, so it works on a half-built record and
// does nothing when run twice. The callback returns true every time, so that one handle cannot
// stop the rest from being released.
void destroy_owned(internal_element* e, const internal_kind_def& k, const internal_layout& l) {
  for_each_owned(e, k, l, [](rootclass_object_t& h, char type) {
    if (h != 0) {
      if (type == 's') ustring_object_destroy(h);
      else if (type == 'm') mstream_object_destroy(h);
      else if (type == 'a') manizap_zivaron_address_object_destroy(h);
      else blist_object_destroy(h);
    }
    h = 0;
    return true;
  });
}

// The record of a validated object of `kind`, or null.
internal_element* validated(int32_t kind, rootclass_object_t handle) {
  // Every public reader goes through this test. An element that is only created, or has been
  // cleared since, has another status and looks to readers like a wrong handle.
  internal_element* e = internal_zsdlelem_record(kind, handle);
  return (e != nullptr && e->status == zsdlelem_status_validated) ? e : nullptr;
}

int32_t slot_index(const internal_kind_def& k, const char* name) {
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    if (std::strcmp(k.slots[i].name, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Returns the element's own string handle, not a copy, so the caller must not destroy it, and
// clearing the element empties it. The name must belong to a string slot: for goto in a button the
// string index would be 1, which is fileref. Returns 0 for an unvalidated element or an unknown
// name.
ustring_object_t att_ref(int32_t kind, rootclass_object_t handle, const char* name) {
  internal_element* e = validated(kind, handle);
  if (e == nullptr) return 0;
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const int32_t i = slot_index(k, name);
  return i < 0 ? 0 : internal_strings(e, k, internal_zsdlelem_layout(kind))[internal_zsdlelem_layout(kind).string[i]];
}

// Returns -1 for an unusable handle, as 0 is a valid count. The root keeps a count per child kind,
// so its total is summed.
int32_t child_count(int32_t kind, rootclass_object_t handle) {
  internal_element* e = validated(kind, handle);
  if (e == nullptr) return -1;
  if (kind != zsdlelem_kind_zivaron_zsdl) return e->child_count;
  int32_t sum = 0;
  for (int32_t c : e->counts) sum += c;
  return sum;
}

rootclass_object_t child(int32_t kind, rootclass_object_t handle, uint32_t index) {
  internal_element* e = validated(kind, handle);
  if (e == nullptr || e->children == 0) return 0;
  // A negative count from the list is caught before the cast, where it would otherwise turn into a
  // huge limit and let any index pass.
  const int32_t count = blist_get_count(e->children);
  return (count < 0 || index >= static_cast<uint32_t>(count)) ? 0 : blist_get_item(e->children, index);
}

rootclass_object_t content_ref(int32_t kind, rootclass_object_t handle) {
  internal_element* e = validated(kind, handle);
  if (e == nullptr) return 0;
  // A file has both a content string and a stream, and its stream is what is handed out.
  return kind == zsdlelem_kind_file ? e->stream : e->content;
}

template <class T>
void put(char* field, T value) {
  // Copies bytes, as the target is only a char pointer into a record of unknown type. The type of
  // the argument decides how many bytes are written, so callers must pass exactly the member's
  // type.
  std::memcpy(field, &value, sizeof value);
}

// Copies a string into the caller's handle when it is not 0.
bool put_string(char* field, ustring_object_t source) {
  // The target handle is read from the record before anything is written. The caller must
  // therefore fill in every handle field first, with 0 for a string that is not wanted, which
  // counts as success.
  uint32_t target = 0;
  std::memcpy(&target, field, sizeof target);
  return target == 0 || ustring_full_copy(target, source) == 1;
}

// Fills the public record of any kind from the table's offsets. The record is both input and
// output: handle fields name the caller's objects, the others are overwritten. A failed copy
// returns 0 at once and leaves the fields already written as they are.
int get_data(int32_t kind, rootclass_object_t handle, void* data) {
  internal_element* e = validated(kind, handle);
  if (e == nullptr || data == nullptr) return 0;
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const internal_layout& l = internal_zsdlelem_layout(kind);
  const int32_t* words = internal_words(e, k);
  const ustring_object_t* strings = internal_strings(e, k, l);
  char* out = static_cast<char*>(data);
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    char* field = out + l.field[i];
    const int32_t* w = words + l.word[i];
    switch (k.slots[i].type) {
      case vt_string:
        if (!put_string(field, strings[l.string[i]])) return 0;
        break;
      case vt_uri:
        if (!put_string(field, strings[l.string[i]])) return 0;
        // The scheme sits right behind the four-byte string handle, matching the eight bytes
        // data_shape gives a uri.
        put(field + 4, w[0]);
        break;
      case vt_color:
        // Each component occupies a whole word in the element but one byte in the record, so it is
        // narrowed here. The default color 0, 0, 255 becomes three bytes.
        for (int c = 0; c < 3; ++c) field[c] = static_cast<char>(static_cast<uint8_t>(w[c]));
        break;
      case vt_byte: field[0] = static_cast<char>(static_cast<uint8_t>(w[0])); break;
      case vt_address: {
        uint32_t target = 0;
        std::memcpy(&target, field, sizeof target);
        if (target != 0 && manizap_zivaron_address_full_copy(target, e->address) != 1) return 0;
        break;
      }
      // Pairs, quads, reals and scripts have the same bytes in the words as in the record, so they
      // are copied as they stand.
      default: std::memcpy(field, w, 4 * internal_vtype_words(k.slots[i].type)); break;
    }
  }
  char* tail = out + l.tail_field;
  switch (k.tail) {
    case tail_count: put(tail, e->child_count); break;
    case tail_root: std::memcpy(tail, e->counts, sizeof e->counts); break;
    case tail_text: return put_string(tail, e->content) ? 1 : 0;
    case tail_pixels:
    case tail_path:
      if (!put_string(tail, e->content)) return 0;
      put(tail + 4, e->extra_count);
      put(tail + 8, e->extra_capacity);
      // Hands out the element's own buffer, not a copy. do_clear frees it, so the pointer must not
      // be used after the element is cleared or destroyed.
      put(out + l.data_size - 8, static_cast<const void*>(e->extra));
      break;
    case tail_stream: {
      uint32_t target = 0;
      std::memcpy(&target, tail, sizeof target);
      if (target != 0 && mstream_full_copy(target, e->stream) != 1) return 0;
      break;
    }
    default: break;
  }
  return 1;
}

// All classes or none. If font, at entry 7, fails, the loop leaves done at 7 and entries 6 down to
// 0 are unregistered and zeroed. If the tree's class fails, done is 0 and there is nothing to
// undo.
bool register_all() {
  uint32_t done = 0;
  internal_classes[done] = rootclass_classid_register("zsdlelem-tree", zsdlelem_tree_max_instances,
                                                      sizeof(internal_tree));
  if (internal_classes[done] != 0) {
    for (done = 1; done <= zsdlelem_kind_count; ++done) {
      // Entry 1 is kind 2, hence the + 1.
      const internal_kind_def& k = internal_zsdlelem_kind(static_cast<int32_t>(done) + 1);
      internal_classes[done] = rootclass_classid_register(k.class_name, capacity(k.most),
                                                          internal_zsdlelem_layout(k.kind).record_size);
      if (internal_classes[done] == 0) break;
    }
    if (done > zsdlelem_kind_count) return true;
  }
  while (done-- > 0) {
    rootclass_classid_unregister(internal_classes[done]);
    internal_classes[done] = 0;
  }
  return false;
}

}  // namespace

int zsdlelem_unit_takeoff() { return internal_flag.takeoff(register_all); }
void zsdlelem_unit_landing() {
  internal_flag.landing([] {
    for (rootclass_classid_t& id : internal_classes) {
      // Zeroing each id after unregistering keeps zsdlelem_get_type from matching a class that no
      // longer exists.
      rootclass_classid_unregister(id);
      id = 0;
    }
  });
}
int zsdlelem_unit_is_cruising() { return internal_flag.is_cruising(); }

rootclass_classid_t internal_zsdlelem_tree_class() { return internal_classes[0]; }

internal_element* internal_zsdlelem_record(int32_t kind, rootclass_object_t handle) {
  // The range test must come first, because class_of indexes the array without checking.
  if (!is_kind(kind)) return nullptr;
  return static_cast<internal_element*>(rootclass_object_get_storage(class_of(kind), handle));
}

int32_t zsdlelem_get_type(rootclass_object_t handle) {
  // The bits outside the slot mask are the class id. A handle without them is turned away here,
  // since unregistered entries of internal_classes are 0 and would match it.
  const uint32_t bits = handle & ~rootclass_slot_mask;
  if (handle == 0 || bits == 0) return zsdlelem_kind_none;
  for (int32_t kind = zsdlelem_kind_first; kind < zsdlelem_kind_first + zsdlelem_kind_count; ++kind) {
    if (class_of(kind) == bits) return kind;
  }
  return zsdlelem_kind_none;
}

uint32_t zsdlelem_get_instance_count(int32_t kind) {
  // An unknown kind gives all ones, because 0 is a valid number of instances.
  return is_kind(kind) ? rootclass_get_instance_count(class_of(kind)) : 0xFFFFFFFFu;
}

uint32_t zsdlelem_get_capacity(int32_t kind) { return is_kind(kind) ? capacity(internal_zsdlelem_kind(kind).most) : 0; }

// Builds the record and then whatever the table says it owns. The new element has the status
// created, so the public readers refuse it until it has been validated.
rootclass_object_t internal_zsdlelem_object_create(int32_t kind) {
  if (!is_kind(kind)) return 0;
  const rootclass_object_t handle = rootclass_object_create(class_of(kind));
  internal_element* e = internal_zsdlelem_record(kind, handle);
  if (e == nullptr) return 0;
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const internal_layout& l = internal_zsdlelem_layout(kind);
  reset_fields(e, k, l);
  bool ok = true;
  ustring_object_t* strings = internal_strings(e, k, l);
  // The handle is stored before it is tested, and ok stops this loop and the steps after it at the
  // first failure.
  for (uint32_t i = 0; i < l.strings && ok; ++i) ok = (strings[i] = ustring_object_create()) != 0;
  if (ok && has_content(k.tail)) ok = (e->content = ustring_object_create()) != 0;
  if (ok && k.tail == tail_stream) ok = (e->stream = mstream_object_create()) != 0;
  if (ok && has_children(k.tail)) ok = (e->children = blist_object_create()) != 0;
  if (ok && has_address(k)) ok = (e->address = manizap_zivaron_address_object_create()) != 0;
  if (!ok) {
    // Handles not reached yet must be 0 here, as destroy_owned takes any other value for a live
    // object. The owned objects go first, because their handles are kept in the storage that the
    // next call releases.
    destroy_owned(e, k, l);
    rootclass_object_destroy(class_of(kind), handle);
    return 0;
  }
  return handle;
}

// Brings the element back to its created state while keeping its owned objects for reuse. The
// buffers are freed and their pointers set to null, so a second clear does not free them again. If
// an owned object fails to clear, the result is 0 and the objects after it are left uncleared,
// although the fields are already reset.
int internal_zsdlelem_do_clear(int32_t kind, internal_element* e) {
  if (!is_kind(kind) || e == nullptr) return 0;
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const internal_layout& l = internal_zsdlelem_layout(kind);
  reset_fields(e, k, l);
  callmem_deallocate(e->pieces);
  e->pieces = nullptr;
  callmem_deallocate(e->extra);
  e->extra = nullptr;
  return for_each_owned(e, k, l, [](rootclass_object_t& h, char type) {
           if (type == 's') return ustring_clear(h) == 1;
           if (type == 'm') return mstream_clear(h) == 1;
           if (type == 'a') return manizap_zivaron_address_clear(h) == 1;
           return blist_clear(h) == 1;
         })
             ? 1
             : 0;
}

int internal_zsdlelem_object_destroy(int32_t kind, rootclass_object_t handle) {
  internal_element* e = internal_zsdlelem_record(kind, handle);
  // Clearing comes first because pieces and extra are freed only there. If it fails, the object is
  // kept and 0 is returned, so the handle remains in use.
  if (e == nullptr || !internal_zsdlelem_do_clear(kind, e)) return 0;
  destroy_owned(e, internal_zsdlelem_kind(kind), internal_zsdlelem_layout(kind));
  return rootclass_object_destroy(class_of(kind), handle);
}

// --- the public names of every kind -------------------------------------------------------

#define ZSDLELEM_KIND_DEFINE(number, kind)                                                          \
  int zsdlelem_##kind##_object_is(rootclass_object_t handle) {                                      \
    return rootclass_object_is(class_of(number), handle);                                           \
  }                                                                                                 \
  int zsdlelem_##kind##_get_data(zsdlelem_element_object_t element, zsdlelem_##kind##_data_t* data) { \
    return get_data(number, element, data);                                                         \
  }                                                                                                 \
  int internal_zsdlelem_##kind##_object_destroy(rootclass_object_t handle) {                        \
    return internal_zsdlelem_object_destroy(number, handle);                                        \
  }                                                                                                 \
  int internal_zsdlelem_##kind##_do_clear(internal_element* record) {                               \
    return internal_zsdlelem_do_clear(number, record);                                              \
  }
// Expands to four functions per kind, each passing its number to the shared code. The typed data
// pointer of get_data is the only place where the compiler checks that record and kind belong
// together.
ZSDLELEM_KINDS(ZSDLELEM_KIND_DEFINE)
#undef ZSDLELEM_KIND_DEFINE

#define ZSDLELEM_ATT_REF_DEFINE(kind, att)                                           \
  ustring_object_t zsdlelem_##kind##_get_att_##att##_ref(zsdlelem_element_object_t element) { \
    return att_ref(zsdlelem_kind_##kind, element, #att);                             \
  }
ZSDLELEM_ATT_REFS(ZSDLELEM_ATT_REF_DEFINE)
#undef ZSDLELEM_ATT_REF_DEFINE

#define ZSDLELEM_CONTAINER_DEFINE(kind)                                                                  \
  int32_t zsdlelem_##kind##_get_child_count(zsdlelem_element_object_t element) {                         \
    return child_count(zsdlelem_kind_##kind, element);                                                   \
  }                                                                                                      \
  zsdlelem_element_object_t zsdlelem_##kind##_get_child(zsdlelem_element_object_t element, uint32_t index) { \
    return child(zsdlelem_kind_##kind, element, index);                                                  \
  }
ZSDLELEM_CONTAINERS(ZSDLELEM_CONTAINER_DEFINE)
#undef ZSDLELEM_CONTAINER_DEFINE

#define ZSDLELEM_CONTENT_DEFINE(kind)                                                          \
  rootclass_object_t zsdlelem_##kind##_get_freetext_content_ref(zsdlelem_element_object_t element) { \
    return content_ref(zsdlelem_kind_##kind, element);                                         \
  }
ZSDLELEM_CONTENTS(ZSDLELEM_CONTENT_DEFINE)
#undef ZSDLELEM_CONTENT_DEFINE

rootclass_object_t zsdlelem_button_get_att_address_ref(zsdlelem_element_object_t element) {
  // The handle still belongs to the button and is not a copy.
  internal_element* e = validated(zsdlelem_kind_button, element);
  return e == nullptr ? 0 : e->address;
}

// Returns the button's own string and writes its scheme to the caller. On failure the result is 0
// and scheme is left unwritten. uri_slot cannot give -1 here, since the button table has a uri
// slot at position 5.
ustring_object_t zsdlelem_button_get_att_uri_ref(zsdlelem_element_object_t element, int32_t* scheme) {
  internal_element* e = validated(zsdlelem_kind_button, element);
  if (e == nullptr || scheme == nullptr) return 0;
  const internal_kind_def& k = internal_zsdlelem_kind(zsdlelem_kind_button);
  const internal_layout& l = internal_zsdlelem_layout(zsdlelem_kind_button);
  const int32_t i = uri_slot(k);
  *scheme = internal_words(e, k)[l.word[i]];
  return internal_strings(e, k, l)[l.string[i]];
}
