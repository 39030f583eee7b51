#include "znslerr/znslerr.h"

#include "platform/unit.h"

namespace {

constexpr int internal_string_count = 7;

// The seven strings, in the order znslerr_get_error_info takes them.
enum internal_string_slot {
  internal_attribute_name,
  internal_attribute_value,
  internal_relative_attribute_name,
  internal_relative_attribute_value,
  internal_elem_name,
  internal_relative_elem_name,
  internal_child_name,
};

struct internal_record {
  int32_t raised;
  int32_t code;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
  ustring_object_t strings[internal_string_count];
  int32_t child_count_limit;
  int32_t child_count;
  int32_t index;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

void internal_reset_numbers(internal_record* r) {
  r->raised = 0;
  r->code = znslerr_no_error;
  r->start_line = r->start_column = r->end_line = r->end_column = 0;
  r->child_count_limit = r->child_count = r->index = 0;
}

void internal_destroy_strings(internal_record* r) {
  for (ustring_object_t& s : r->strings) {
    if (s != 0) ustring_object_destroy(s);
    s = 0;
  }
}

// The record of a live handle that setters may still change; null otherwise.
internal_record* internal_writable(znslerr_object_t err) {
  internal_record* r = internal_class.get(err);
  return (r == nullptr || r->raised) ? nullptr : r;
}

int internal_set_string(znslerr_object_t err, internal_string_slot slot, ustring_object_t value) {
  internal_record* r = internal_writable(err);
  if (r == nullptr) return 0;
  // A failed copy leaves the target as it was.
  return ustring_full_copy(r->strings[slot], value);
}

int internal_set_text(znslerr_object_t err, internal_string_slot slot, const char* text) {
  internal_record* r = internal_writable(err);
  if (r == nullptr || text == nullptr) return 0;
  return ustring_from_string(r->strings[slot], text, 0);
}

// Sets a name and a value together, or neither: the name goes into a fresh
// string that replaces the old one only once the value was copied too.
int internal_set_pair(znslerr_object_t err, internal_string_slot name_slot, internal_string_slot value_slot,
                      ustring_object_t name, ustring_object_t value) {
  internal_record* r = internal_writable(err);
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

}  // namespace

int znslerr_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("znslerr", znslerr_max_instances); });
}
void znslerr_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int znslerr_unit_is_cruising() { return internal_flag.is_cruising(); }

znslerr_object_t znslerr_object_create() {
  const znslerr_object_t err = internal_class.create();
  internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  for (ustring_object_t& s : r->strings) {
    s = ustring_object_create();
    if (s == 0) {
      internal_destroy_strings(r);
      internal_class.destroy(err);
      return 0;
    }
  }
  internal_reset_numbers(r);
  return err;
}

int znslerr_object_destroy(znslerr_object_t err) {
  internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  internal_destroy_strings(r);
  return internal_class.destroy(err);
}

int znslerr_object_is(znslerr_object_t handle) { return internal_class.is(handle); }

int znslerr_clear(znslerr_object_t err) {
  internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  int ok = 1;
  for (ustring_object_t s : r->strings) ok &= ustring_clear(s);
  internal_reset_numbers(r);
  return ok;
}

int znslerr_set_error_code(znslerr_object_t err, int32_t code) {
  internal_record* r = internal_writable(err);
  if (r == nullptr) return 0;
  r->code = code;
  return 1;
}

int znslerr_set_error_pos(znslerr_object_t err, const znslerr_pos_t* start, const znslerr_pos_t* end) {
  internal_record* r = internal_writable(err);
  if (r == nullptr || start == nullptr) return 0;
  r->start_line = start->line;
  r->start_column = start->column;
  if (end != nullptr) {
    r->end_line = end->line;
    r->end_column = end->column;
  }
  return 1;
}

int znslerr_set_error_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value) {
  return internal_set_pair(err, internal_attribute_name, internal_attribute_value, name, value);
}

int znslerr_set_error_attribute_name_str(znslerr_object_t err, const char* name) {
  return internal_set_text(err, internal_attribute_name, name);
}

int znslerr_set_error_relative_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value) {
  return internal_set_pair(err, internal_relative_attribute_name, internal_relative_attribute_value, name, value);
}

int znslerr_set_error_elem_name(znslerr_object_t err, ustring_object_t name) {
  return internal_set_string(err, internal_elem_name, name);
}
int znslerr_set_error_elem_name_str(znslerr_object_t err, const char* name) {
  return internal_set_text(err, internal_elem_name, name);
}
int znslerr_set_error_relative_elem_name(znslerr_object_t err, ustring_object_t name) {
  return internal_set_string(err, internal_relative_elem_name, name);
}
int znslerr_set_error_relative_elem_name_str(znslerr_object_t err, const char* name) {
  return internal_set_text(err, internal_relative_elem_name, name);
}
int znslerr_set_error_child_name(znslerr_object_t err, ustring_object_t name) {
  return internal_set_string(err, internal_child_name, name);
}
int znslerr_set_error_child_name_str(znslerr_object_t err, const char* name) {
  return internal_set_text(err, internal_child_name, name);
}

int znslerr_set_error_child_count(znslerr_object_t err, int32_t limit, int32_t count) {
  internal_record* r = internal_writable(err);
  if (r == nullptr) return 0;
  r->child_count_limit = limit;
  r->child_count = count;
  return 1;
}

int znslerr_set_error_index(znslerr_object_t err, int32_t index) {
  internal_record* r = internal_writable(err);
  if (r == nullptr) return 0;
  r->index = index;
  return 1;
}

int znslerr_raise_error(znslerr_object_t err) {
  internal_record* r = internal_writable(err);
  if (r == nullptr) return 0;
  r->raised = 1;
  return 1;
}

int znslerr_error_raised(znslerr_object_t err) {
  const internal_record* r = internal_class.get(err);
  return r == nullptr ? 0 : r->raised;
}

int znslerr_get_error_info(znslerr_object_t err, int32_t* raised, int32_t* code, int32_t* start_line,
                           int32_t* start_column, int32_t* end_line, int32_t* end_column,
                           ustring_object_t attribute_name, ustring_object_t attribute_value,
                           ustring_object_t relative_attribute_name, ustring_object_t relative_attribute_value,
                           ustring_object_t elem_name, ustring_object_t relative_elem_name,
                           ustring_object_t child_name, int32_t* child_count_limit, int32_t* child_count,
                           int32_t* index) {
  const internal_record* r = internal_class.get(err);
  if (r == nullptr) return 0;
  const struct {
    int32_t* out;
    int32_t value;
  } numbers[] = {
      {raised, r->raised},       {code, r->code},
      {start_line, r->start_line}, {start_column, r->start_column},
      {end_line, r->end_line},   {end_column, r->end_column},
      {child_count_limit, r->child_count_limit}, {child_count, r->child_count},
      {index, r->index},
  };
  for (const auto& n : numbers) {
    if (n.out != nullptr) *n.out = n.value;
  }
  const ustring_object_t targets[internal_string_count] = {
      attribute_name, attribute_value, relative_attribute_name, relative_attribute_value,
      elem_name,      relative_elem_name, child_name,
  };
  for (int i = 0; i < internal_string_count; ++i) {
    if (!ustring_object_is(targets[i])) continue;
    if (!ustring_full_copy(targets[i], r->strings[i])) return 0;
  }
  return 1;
}
