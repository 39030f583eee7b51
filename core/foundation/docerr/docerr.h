// The engine of a document's error record: the first rule a document breaks,
// with its code, where it lies and the names and values involved. The slide
// language's record (zsdlerr) and the lookup document's (znslerr) are the
// same record under two registry classes and two "no error" codes; each unit
// keeps its own exported functions (docerr_functions.h declares them, and
// ZPRT_DOCERR_DEFINE below defines them, forwarding here). Headers only.
//
// A raised record is frozen until it is cleared: every setter and a second
// raise are refused, so the first error raised is the one reported. A record
// is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/unit.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

// The seven strings, in the order the get-info functions take them.
enum docerr_string_slot : int {
  docerr_attribute_name,
  docerr_attribute_value,
  docerr_relative_attribute_name,
  docerr_relative_attribute_value,
  docerr_elem_name,
  docerr_relative_elem_name,
  docerr_child_name,
  docerr_string_count,
};

// One unit's records: `NoError` is the code of a record never given one.
template <int32_t NoError>
class docerr_family {
 public:
  bool register_class(const char* name, uint32_t max_instances) { return class_.register_class(name, max_instances); }
  void unregister_class() { class_.unregister_class(); }

  // A new record in the cleared state, owning its seven strings; 0 when the
  // registry or the heap refuses (nothing is left behind).
  rootclass_object_t create() const {
    const rootclass_object_t err = class_.create();
    record* r = class_.get(err);
    if (r == nullptr) return 0;
    for (ustring_object_t& s : r->strings) {
      s = ustring_object_create();
      if (s == 0) {
        destroy_strings(r);
        class_.destroy(err);
        return 0;
      }
    }
    reset_numbers(r);
    return err;
  }
  int destroy(rootclass_object_t err) const {
    record* r = class_.get(err);
    if (r == nullptr) return 0;
    destroy_strings(r);
    return class_.destroy(err);
  }
  int is(rootclass_object_t handle) const { return class_.is(handle); }
  int clear(rootclass_object_t err) const {
    record* r = class_.get(err);
    if (r == nullptr) return 0;
    int ok = 1;
    for (ustring_object_t s : r->strings) ok &= ustring_clear(s);
    reset_numbers(r);
    return ok;
  }

  int set_code(rootclass_object_t err, int32_t code) const {
    record* r = writable(err);
    if (r == nullptr) return 0;
    r->code = code;
    return 1;
  }
  // `end` may be null: the end stored before stays.
  template <class Pos>
  int set_pos(rootclass_object_t err, const Pos* start, const Pos* end) const {
    record* r = writable(err);
    if (r == nullptr || start == nullptr) return 0;
    r->start_line = start->line;
    r->start_column = start->column;
    if (end != nullptr) {
      r->end_line = end->line;
      r->end_column = end->column;
    }
    return 1;
  }
  int set_string(rootclass_object_t err, docerr_string_slot slot, ustring_object_t value) const {
    record* r = writable(err);
    if (r == nullptr) return 0;
    // A failed copy leaves the target as it was.
    return ustring_full_copy(r->strings[slot], value);
  }
  int set_text(rootclass_object_t err, docerr_string_slot slot, const char* text) const {
    record* r = writable(err);
    if (r == nullptr || text == nullptr) return 0;
    return ustring_from_string(r->strings[slot], text, 0);
  }
  // A name and a value together, or neither: the name goes into a fresh
  // string that replaces the old one only once the value was copied too.
  int set_pair(rootclass_object_t err, docerr_string_slot name_slot, docerr_string_slot value_slot,
               ustring_object_t name, ustring_object_t value) const {
    record* r = writable(err);
    if (r == nullptr || !ustring_object_is(name) || !ustring_object_is(value)) return 0;
    const ustring_object_t fresh = ustring_object_create();
    if (fresh == 0) return 0;
    if (!ustring_full_copy(fresh, name) || !ustring_full_copy(r->strings[value_slot], value)) {
      ustring_object_destroy(fresh);
      return 0;
    }
    ustring_object_destroy(r->strings[name_slot]);
    r->strings[name_slot] = fresh;
    return 1;
  }
  int set_child_count(rootclass_object_t err, int32_t limit, int32_t count) const {
    record* r = writable(err);
    if (r == nullptr) return 0;
    r->child_count_limit = limit;
    r->child_count = count;
    return 1;
  }
  int set_index(rootclass_object_t err, int32_t index) const {
    record* r = writable(err);
    if (r == nullptr) return 0;
    r->index = index;
    return 1;
  }
  int raise(rootclass_object_t err) const {
    record* r = writable(err);
    if (r == nullptr) return 0;
    r->raised = 1;
    return 1;
  }
  int raised(rootclass_object_t err) const {
    const record* r = class_.get(err);
    return r == nullptr ? 0 : r->raised;
  }

  // Writes every out pointer that is not null and copies each string into the
  // matching target when that target is a live string. 1; 0 for a bad handle
  // (nothing written) or a failed copy (what came before it is written).
  int get_info(rootclass_object_t err, int32_t* raised, int32_t* code, int32_t* start_line, int32_t* start_column,
               int32_t* end_line, int32_t* end_column, const ustring_object_t (&targets)[docerr_string_count],
               int32_t* child_count_limit, int32_t* child_count, int32_t* index) const {
    const record* r = class_.get(err);
    if (r == nullptr) return 0;
    const struct {
      int32_t* out;
      int32_t value;
    } numbers[] = {
        {raised, r->raised},
        {code, r->code},
        {start_line, r->start_line},
        {start_column, r->start_column},
        {end_line, r->end_line},
        {end_column, r->end_column},
        {child_count_limit, r->child_count_limit},
        {child_count, r->child_count},
        {index, r->index},
    };
    for (const auto& n : numbers) {
      if (n.out != nullptr) *n.out = n.value;
    }
    for (int i = 0; i < docerr_string_count; ++i) {
      if (!ustring_object_is(targets[i])) continue;
      if (!ustring_full_copy(targets[i], r->strings[i])) return 0;
    }
    return 1;
  }

 private:
  struct record {
    int32_t raised;
    int32_t code;
    int32_t start_line;
    int32_t start_column;
    int32_t end_line;
    int32_t end_column;
    ustring_object_t strings[docerr_string_count];
    int32_t child_count_limit;
    int32_t child_count;
    int32_t index;
  };

  static void reset_numbers(record* r) {
    r->raised = 0;
    r->code = NoError;
    r->start_line = r->start_column = r->end_line = r->end_column = 0;
    r->child_count_limit = r->child_count = r->index = 0;
  }
  static void destroy_strings(record* r) {
    for (ustring_object_t& s : r->strings) {
      if (s != 0) ustring_object_destroy(s);
      s = 0;
    }
  }
  // The record of a live handle that setters may still change; null otherwise.
  record* writable(rootclass_object_t err) const {
    record* r = class_.get(err);
    return (r == nullptr || r->raised) ? nullptr : r;
  }

  rootclass_family<record> class_;
};

// Defines what ZPRT_UNIT_DECLARE(unit) and ZPRT_DOCERR_DECLARE(unit) declare:
// the takeoff (which registers the class under the unit's name, for at most
// <unit>_max_instances records), the landing and the cruising check, and the
// record functions, each forwarding to the unit's one family, whose cleared
// code is <unit>_no_error. Written once in the unit's source file.
#define ZPRT_DOCERR_DEFINE(unit)                                                                                    \
  namespace {                                                                                                       \
  unit_flag internal_flag;                                                                                          \
  docerr_family<unit##_no_error> internal_records;                                                                  \
  }                                                                                                                 \
  int unit##_unit_takeoff() {                                                                                       \
    return internal_flag.takeoff([] { return internal_records.register_class(#unit, unit##_max_instances); });      \
  }                                                                                                                 \
  void unit##_unit_landing() {                                                                                      \
    internal_flag.landing([] { internal_records.unregister_class(); });                                            \
  }                                                                                                                 \
  int unit##_unit_is_cruising() { return internal_flag.is_cruising(); }                                             \
  unit##_object_t unit##_object_create() { return internal_records.create(); }                                      \
  int unit##_object_destroy(unit##_object_t err) { return internal_records.destroy(err); }                          \
  int unit##_object_is(unit##_object_t handle) { return internal_records.is(handle); }                              \
  int unit##_clear(unit##_object_t err) { return internal_records.clear(err); }                                     \
  int unit##_set_error_code(unit##_object_t err, int32_t code) { return internal_records.set_code(err, code); }     \
  int unit##_set_error_pos(unit##_object_t err, const unit##_pos_t* start, const unit##_pos_t* end) {               \
    return internal_records.set_pos(err, start, end);                                                               \
  }                                                                                                                 \
  int unit##_set_error_attribute(unit##_object_t err, ustring_object_t name, ustring_object_t value) {              \
    return internal_records.set_pair(err, docerr_attribute_name, docerr_attribute_value, name, value);              \
  }                                                                                                                 \
  int unit##_set_error_attribute_name_str(unit##_object_t err, const char* name) {                                  \
    return internal_records.set_text(err, docerr_attribute_name, name);                                             \
  }                                                                                                                 \
  int unit##_set_error_relative_attribute(unit##_object_t err, ustring_object_t name, ustring_object_t value) {     \
    return internal_records.set_pair(err, docerr_relative_attribute_name, docerr_relative_attribute_value, name,    \
                                     value);                                                                        \
  }                                                                                                                 \
  int unit##_set_error_elem_name(unit##_object_t err, ustring_object_t name) {                                      \
    return internal_records.set_string(err, docerr_elem_name, name);                                                \
  }                                                                                                                 \
  int unit##_set_error_elem_name_str(unit##_object_t err, const char* name) {                                       \
    return internal_records.set_text(err, docerr_elem_name, name);                                                  \
  }                                                                                                                 \
  int unit##_set_error_relative_elem_name(unit##_object_t err, ustring_object_t name) {                             \
    return internal_records.set_string(err, docerr_relative_elem_name, name);                                       \
  }                                                                                                                 \
  int unit##_set_error_relative_elem_name_str(unit##_object_t err, const char* name) {                              \
    return internal_records.set_text(err, docerr_relative_elem_name, name);                                         \
  }                                                                                                                 \
  int unit##_set_error_child_name(unit##_object_t err, ustring_object_t name) {                                     \
    return internal_records.set_string(err, docerr_child_name, name);                                               \
  }                                                                                                                 \
  int unit##_set_error_child_name_str(unit##_object_t err, const char* name) {                                      \
    return internal_records.set_text(err, docerr_child_name, name);                                                 \
  }                                                                                                                 \
  int unit##_set_error_child_count(unit##_object_t err, int32_t limit, int32_t count) {                             \
    return internal_records.set_child_count(err, limit, count);                                                     \
  }                                                                                                                 \
  int unit##_set_error_index(unit##_object_t err, int32_t index) { return internal_records.set_index(err, index); } \
  int unit##_raise_error(unit##_object_t err) { return internal_records.raise(err); }                               \
  int unit##_error_raised(unit##_object_t err) { return internal_records.raised(err); }                             \
  int unit##_get_error_info(unit##_object_t err, int32_t* raised, int32_t* code, int32_t* start_line,               \
                            int32_t* start_column, int32_t* end_line, int32_t* end_column,                          \
                            ustring_object_t attribute_name, ustring_object_t attribute_value,                      \
                            ustring_object_t relative_attribute_name, ustring_object_t relative_attribute_value,    \
                            ustring_object_t elem_name, ustring_object_t relative_elem_name,                        \
                            ustring_object_t child_name, int32_t* child_count_limit, int32_t* child_count,          \
                            int32_t* index) {                                                                       \
    const ustring_object_t targets[docerr_string_count] = {                                                         \
        attribute_name, attribute_value,    relative_attribute_name, relative_attribute_value,                      \
        elem_name,      relative_elem_name, child_name,                                                             \
    };                                                                                                              \
    return internal_records.get_info(err, raised, code, start_line, start_column, end_line, end_column, targets,    \
                                     child_count_limit, child_count, index);                                        \
  }
