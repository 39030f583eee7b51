/*
 * Steps through the fields of one checked block in order, behind an opaque handle. Init parses the
 * text once into a field set and two strings; each read then compares the caller's key with the
 * item under the cursor, copies its value out and moves on. The state gates the reads: a
 * successful init opens them, and a missed required key or a read past the last field closes them
 * until the next init.
 */
#include "ucsrfields/ucsrfields.h"

#include "platform/unit.h"
#include "ucsrtoolbox/ucsrtoolbox.h"

namespace {

struct internal_record {
  int32_t state;
  // Index of the next item to read; it moves only after a hit, so it never passes the set's used
  // count.
  uint32_t cursor;
  ucsrtoolbox_fieldset_t* set;
  ustring_object_t network;  // or the component
  ustring_object_t subject;
  int32_t kind;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Answers can carry credentials: the set wipes its values whenever it is
// emptied or freed.
bool internal_reset(internal_record* r) {
  r->state = ucsrfields_state_none;
  r->cursor = 0;
  r->kind = 0;
  // Each clear runs before the results are combined: chaining the calls with && would leave the
  // later members full after a failure.
  const bool a = ucsrtoolbox_fieldset_clear(r->set) == 1;
  const bool b = ustring_clear(r->network) == 1;
  const bool c = ustring_clear(r->subject) == 1;
  return a && b && c;
}

// Create also calls this when only some of the three members exist. The record itself stays for
// the caller to destroy afterwards.
void internal_free(internal_record* r) {
  ucsrtoolbox_fieldset_destroy(r->set);
  ustring_object_destroy(r->network);
  ustring_object_destroy(r->subject);
}

}  // namespace

int ucsrfields_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrfields", 1024); });
}
void ucsrfields_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int ucsrfields_unit_is_cruising() { return internal_flag.is_cruising(); }

ucsrfields_object_t ucsrfields_object_create() {
  const ucsrfields_object_t reader = internal_class.create();
  internal_record* r = internal_class.get(reader);
  if (r == nullptr) return 0;
  r->set = ucsrtoolbox_fieldset_create(ucsrtoolbox_max_fields);
  r->network = ustring_object_create();
  r->subject = ustring_object_create();
  if (r->set == nullptr || r->network == 0 || r->subject == 0) {
    internal_free(r);
    internal_class.destroy(reader);
    return 0;
  }
  return reader;
}

int ucsrfields_object_destroy(ucsrfields_object_t reader) {
  internal_record* r = internal_class.get(reader);
  if (r == nullptr) return 0;
  internal_free(r);
  return internal_class.destroy(reader);
}

int ucsrfields_object_is(ucsrfields_object_t handle) { return internal_class.is(handle); }

int ucsrfields_clear(ucsrfields_object_t reader) {
  internal_record* r = internal_class.get(reader);
  if (r == nullptr) return 0;
  return internal_reset(r) ? 1 : 0;
}

int ucsrfields_init(ucsrfields_object_t reader, int32_t kind, ustring_object_t text, ucsrva_check_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(reader);
  if (r == nullptr) return result->code = ucsrva_code_bad_reader, 0;
  if (kind < ucsrva_kind_path || kind > ucsrva_kind_answer) return result->code = ucsrva_code_kind, 0;
  if (!ustring_object_is(text)) return result->code = ucsrva_code_text_not_string, 0;
  // Arguments are checked first, so a refused kind or text leaves the previous block readable.
  // From here it is gone, and `text` must not be one of the reader's own strings, which this
  // empties.
  if (!internal_reset(r)) return result->code = 305001, 0;
  const ustring_object_t subject = kind == ucsrva_kind_path ? 0 : r->subject;
  // One parse checks the block and takes its fields.
  if (!ucsrva_read_ucsr_block(kind, text, r->network, subject, r->set, result)) {
    if (result->code == ucsrva_code_fields_not_taken) result->code = 305002;
    // Drops whatever the failed parse stored; the state stays none, so later reads answer 5.
    internal_reset(r);
    return 0;
  }
  r->kind = kind;
  r->state = ucsrfields_state_reading;
  result->code = ucsrva_code_ok;
  return 1;
}

int ucsrfields_get_fields_value(ucsrfields_object_t reader, const char* key, ustring_object_t value, int32_t required,
                                int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(reader);
  if (r == nullptr) return *code = 1, 0;
  if (key == nullptr) return *code = 2, 0;
  if (!ustring_object_is(value)) return *code = 3, 0;
  switch (r->state) {
    case ucsrfields_state_none:
      return *code = 5, 0;
    case ucsrfields_state_stopped:
      return *code = 6, 0;
    case ucsrfields_state_exhausted:
      return *code = 8, 0;
    case ucsrfields_state_reading:
      break;
    default:
      return *code = 5011, 0;
  }
  // With two items, two hits bring the cursor to 2 and the third read ends here, whether or not
  // the key was required.
  if (r->cursor >= r->set->used) {
    r->state = ucsrfields_state_exhausted;
    return *code = 8, 0;
  }
  const ucsrtoolbox_fielditem_t& item = r->set->items[r->cursor];
  // For items a, c: after a, an optional b answers 7 and c can still be read; a required b stops
  // the reader, and c then answers 6.
  if (!ustring_same_string(item.key, key)) {
    if (required != 0) r->state = ucsrfields_state_stopped;
    return *code = 7, 0;
  }
  // The cursor moves only after the copy, so a failed copy leaves the same field next.
  if (!ustring_full_copy(value, item.value)) return *code = 5012, 0;
  ++r->cursor;
  *code = ucsrva_code_ok;
  return 1;
}

int32_t ucsrfields_get_current_index(ucsrfields_object_t reader) {
  const internal_record* r = internal_class.get(reader);
  return r == nullptr ? -1 : static_cast<int32_t>(r->cursor);
}

int32_t ucsrfields_get_remaining_field_count(ucsrfields_object_t reader) {
  const internal_record* r = internal_class.get(reader);
  if (r == nullptr) return -1;
  // The comparison keeps the unsigned subtraction from wrapping. With 5 items and the cursor at 2
  // this gives 3.
  return r->cursor >= r->set->used ? 0 : static_cast<int32_t>(r->set->used - r->cursor);
}

ustring_object_t ucsrfields_get_path_network_ref(ucsrfields_object_t reader) {
  const internal_record* r = internal_class.get(reader);
  // The kind test matters because the same string holds the component for other kinds. The next
  // init or clear empties the string returned.
  return r == nullptr || r->kind != ucsrva_kind_path ? 0 : r->network;
}

ustring_object_t ucsrfields_get_qa_component_ref(ucsrfields_object_t reader) {
  const internal_record* r = internal_class.get(reader);
  return r == nullptr || (r->kind != ucsrva_kind_question && r->kind != ucsrva_kind_answer) ? 0 : r->network;
}

ustring_object_t ucsrfields_get_qa_subject_ref(ucsrfields_object_t reader) {
  const internal_record* r = internal_class.get(reader);
  // Depends on the kind alone, so a stopped or exhausted reader still gives its subject.
  return r == nullptr || (r->kind != ucsrva_kind_question && r->kind != ucsrva_kind_answer) ? 0 : r->subject;
}
