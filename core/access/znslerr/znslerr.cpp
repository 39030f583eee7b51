#include "znslerr/znslerr.h"

#include "platform/unit.h"
#include "zsdlerr/docerr.h"

namespace {

unit_flag internal_flag;
docerr_family<znslerr_no_error> internal_records;

}  // namespace

int znslerr_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_records.register_class("znslerr", znslerr_max_instances); });
}
void znslerr_unit_landing() {
  internal_flag.landing([] { internal_records.unregister_class(); });
}
int znslerr_unit_is_cruising() { return internal_flag.is_cruising(); }

znslerr_object_t znslerr_object_create() { return internal_records.create(); }
int znslerr_object_destroy(znslerr_object_t err) { return internal_records.destroy(err); }
int znslerr_object_is(znslerr_object_t handle) { return internal_records.is(handle); }
int znslerr_clear(znslerr_object_t err) { return internal_records.clear(err); }

int znslerr_set_error_code(znslerr_object_t err, int32_t code) { return internal_records.set_code(err, code); }
int znslerr_set_error_pos(znslerr_object_t err, const znslerr_pos_t* start, const znslerr_pos_t* end) {
  return internal_records.set_pos(err, start, end);
}
int znslerr_set_error_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value) {
  return internal_records.set_pair(err, docerr_attribute_name, docerr_attribute_value, name, value);
}
int znslerr_set_error_attribute_name_str(znslerr_object_t err, const char* name) {
  return internal_records.set_text(err, docerr_attribute_name, name);
}
int znslerr_set_error_relative_attribute(znslerr_object_t err, ustring_object_t name, ustring_object_t value) {
  return internal_records.set_pair(err, docerr_relative_attribute_name, docerr_relative_attribute_value, name, value);
}
int znslerr_set_error_elem_name(znslerr_object_t err, ustring_object_t name) {
  return internal_records.set_string(err, docerr_elem_name, name);
}
int znslerr_set_error_elem_name_str(znslerr_object_t err, const char* name) {
  return internal_records.set_text(err, docerr_elem_name, name);
}
int znslerr_set_error_relative_elem_name(znslerr_object_t err, ustring_object_t name) {
  return internal_records.set_string(err, docerr_relative_elem_name, name);
}
int znslerr_set_error_relative_elem_name_str(znslerr_object_t err, const char* name) {
  return internal_records.set_text(err, docerr_relative_elem_name, name);
}
int znslerr_set_error_child_name(znslerr_object_t err, ustring_object_t name) {
  return internal_records.set_string(err, docerr_child_name, name);
}
int znslerr_set_error_child_name_str(znslerr_object_t err, const char* name) {
  return internal_records.set_text(err, docerr_child_name, name);
}
int znslerr_set_error_child_count(znslerr_object_t err, int32_t limit, int32_t count) {
  return internal_records.set_child_count(err, limit, count);
}
int znslerr_set_error_index(znslerr_object_t err, int32_t index) { return internal_records.set_index(err, index); }

int znslerr_raise_error(znslerr_object_t err) { return internal_records.raise(err); }
int znslerr_error_raised(znslerr_object_t err) { return internal_records.raised(err); }

int znslerr_get_error_info(znslerr_object_t err, int32_t* raised, int32_t* code, int32_t* start_line,
                           int32_t* start_column, int32_t* end_line, int32_t* end_column,
                           ustring_object_t attribute_name, ustring_object_t attribute_value,
                           ustring_object_t relative_attribute_name, ustring_object_t relative_attribute_value,
                           ustring_object_t elem_name, ustring_object_t relative_elem_name, ustring_object_t child_name,
                           int32_t* child_count_limit, int32_t* child_count, int32_t* index) {
  const ustring_object_t targets[docerr_string_count] = {
      attribute_name,     attribute_value, relative_attribute_name, relative_attribute_value, elem_name,
      relative_elem_name, child_name,
  };
  return internal_records.get_info(err, raised, code, start_line, start_column, end_line, end_column, targets,
                                   child_count_limit, child_count, index);
}
