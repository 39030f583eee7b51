/*
 * Sits between callers and the network back-ends as a dispatcher driven by a stored function
 * table. Opening a path validates its block, looks up the table for the network it names, creates
 * a back-end object from that table and records both. Each fetch call then finds the record, makes
 * the manager's own tests and jumps through the table, so the back-end's return value and code
 * reach the caller unchanged. Fetch ids are passed on untested, since only the back-end knows
 * them. The record is written without a lock, so opening, closing, clearing or destroying a
 * manager must not overlap other calls on it.
 */
#include "manucsr/manucsr.h"

#include "platform/unit.h"

namespace {

// The back-end object and the table belong together: path_open sets both just before the flag, and
// they may be used only while `open` is 1.
struct internal_record {
  int32_t open;
  rootclass_object_t backend;
  // Held by value, so fetches need no further registry lookup while the path is open.
  ucsrswitch_network_functions_t table;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Drops the back-end object without closing its path, and zeroes the record.
void internal_forget(internal_record* r) {
  // The flag must be tested first: a record that was already zeroed has null function pointers in
  // its table.
  if (r->open != 0) r->table.object_destroy(r->backend);
  *r = internal_record{};
}

// The record of an open manager for a fetch operation, after the manager's
// own tests: bad handle, the argument test, then the open flag.
internal_record* internal_fetch_record(manucsr_object_t manager, int32_t family, bool argument_ok,
                                       int32_t argument_code, int32_t not_open_code, int32_t* code) {
  // The handle's code is derived from the family: 210000 for proceed gives 210001, 290000 for end
  // gives 290001. The other codes are passed in because their last digits differ between
  // operations.
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return *code = family + 1, nullptr;
  if (!argument_ok) return *code = argument_code, nullptr;
  if (r->open == 0) return *code = not_open_code, nullptr;
  return r;
}

}  // namespace

int manucsr_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("manucsr", 1024); });
}
void manucsr_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int manucsr_unit_is_cruising() { return internal_flag.is_cruising(); }

manucsr_object_t manucsr_object_create() { return internal_class.create(); }

int manucsr_object_destroy(manucsr_object_t manager) {
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return 0;
  // Must come before the manager's own destruction, because the record holds the handle and the
  // table needed to destroy the back-end object.
  internal_forget(r);
  return internal_class.destroy(manager);
}

int manucsr_object_is(manucsr_object_t handle) { return internal_class.is(handle); }

int manucsr_clear(manucsr_object_t manager) {
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return 0;
  internal_forget(r);
  return 1;
}

int manucsr_path_open(manucsr_object_t manager, ustring_object_t path, int32_t max_fetches,
                      ucsrva_check_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return result->code = 100001, 0;
  if (!ustring_object_is(path)) return result->code = 100002, 0;
  if (max_fetches < 1 || max_fetches > 64) return result->code = 100005, 0;
  // Tested before the block is parsed, so a second open leaves the current back-end object
  // untouched.
  if (r->open != 0) return result->code = 100006, 0;

  const ustring_object_t network = ustring_object_create();
  if (network == 0) return result->code = 105001, 0;
  ucsrva_check_result_t check{};
  const int valid = ucsrva_validate_path_generic(path, network, &check);
  ucsrswitch_network_functions_t table{};
  // The lookup runs only for a valid block, as `network` is filled by the check. A back-end has to
  // be registered under that name beforehand, as the one for "FS" does in its unit's takeoff.
  const int found = valid && ucsrswitch_get_network_functions(network, &table);
  ustring_object_destroy(network);
  if (!valid) {
    // A syntax error is copied whole to keep its position.
    if (check.code > ucsrva_xml_error_base) {
      *result = check;
    } else {
      // For example, 305001 from the check becomes 105002, while 310003 becomes 100002.
      result->code = check.code >= 305001 && check.code <= 305006 ? 105002 : 100002;
    }
    return 0;
  }
  if (!found) return result->code = 100003, 0;

  const rootclass_object_t backend = table.object_create();
  if (backend == 0) return result->code = 105003, 0;
  int32_t code = 0;
  // The back-end's code goes through a local because `result` is a structure. On failure the new
  // object is destroyed here, since the record does not own it yet.
  if (!table.path_open(backend, path, max_fetches, &code)) {
    table.object_destroy(backend);
    return result->code = code, 0;
  }
  // The record changes only after every step has succeeded, so a failed open leaves the manager
  // closed and ready for another try.
  r->table = table;
  r->backend = backend;
  r->open = 1;
  result->code = 200;
  return 1;
}

int manucsr_path_is_open(manucsr_object_t manager) {
  const internal_record* r = internal_class.get(manager);
  return r == nullptr ? 0 : r->open;
}

int manucsr_path_close(manucsr_object_t manager, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return *code = 110001, 0;
  if (r->open == 0) return *code = 110002, 0;
  // On failure the back-end has already written the code, and the record keeps its object so that
  // the close can be repeated.
  if (!r->table.path_close(r->backend, code)) return 0;
  r->table.object_destroy(r->backend);
  // The table stays in the record, but with the flag at 0 no call reaches it, and the next open
  // overwrites it.
  r->backend = 0;
  r->open = 0;
  *code = 200;
  return 1;
}

int manucsr_fetch_begin(manucsr_object_t manager, ustring_object_t target, int32_t kind,
                        const manucsr_fetch_limits_t* limits, int32_t* fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return *code = 200001, 0;
  // The arguments are judged before the open flag, so kind 206 on a closed manager gives 200003,
  // not 200007.
  if ((*code = manucsr_check_fetch_arguments(target, kind, limits, fetch_id)) != 200) return 0;
  if (r->open == 0) return *code = 200007, 0;
  return r->table.fetch_begin(r->backend, target, kind, limits, fetch_id, code);
}

int manucsr_fetch_proceed(manucsr_object_t manager, int32_t fetch_id, int32_t* state,
                          manucsr_fetch_progress_t* progress, int32_t* code) {
  if (code == nullptr) return 0;
  // Only `state` is tested here; a null `progress` is handed on, as the caller may not want it.
  internal_record* r = internal_fetch_record(manager, 210000, state != nullptr, 210002, 210003, code);
  return r == nullptr ? 0 : r->table.fetch_proceed(r->backend, fetch_id, state, progress, code);
}

int manucsr_fetch_set_block(manucsr_object_t manager, int32_t fetch_id, mstream_object_t body, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 220000, mstream_object_is(body) == 1, 220002, 220003, code);
  return r == nullptr ? 0 : r->table.fetch_set_block(r->backend, fetch_id, body, code);
}

int manucsr_fetch_get_block(manucsr_object_t manager, int32_t fetch_id, mstream_object_t body, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 230000, mstream_object_is(body) == 1, 230002, 230003, code);
  return r == nullptr ? 0 : r->table.fetch_get_block(r->backend, fetch_id, body, code);
}

int manucsr_fetch_get_question(manucsr_object_t manager, int32_t fetch_id, ustring_object_t question, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 240000, ustring_object_is(question) == 1, 240002, 240003, code);
  return r == nullptr ? 0 : r->table.fetch_get_question(r->backend, fetch_id, question, code);
}

int manucsr_fetch_set_answer(manucsr_object_t manager, int32_t fetch_id, ustring_object_t answer, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 250000, ustring_object_is(answer) == 1, 250002, 250003, code);
  return r == nullptr ? 0 : r->table.fetch_set_answer(r->backend, fetch_id, answer, code);
}

int manucsr_fetch_stop(manucsr_object_t manager, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  // With no argument to test, the condition is always true and the argument code 0 is never
  // written.
  internal_record* r = internal_fetch_record(manager, 260000, true, 0, 260002, code);
  return r == nullptr ? 0 : r->table.fetch_stop(r->backend, fetch_id, code);
}

int manucsr_fetch_cancel(manucsr_object_t manager, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 270000, true, 0, 270003, code);
  return r == nullptr ? 0 : r->table.fetch_cancel(r->backend, fetch_id, code);
}

int manucsr_fetch_get_error(manucsr_object_t manager, int32_t fetch_id, int32_t* failure_kind,
                            manucsr_fetch_error_t* error, int32_t* code) {
  if (code == nullptr) return 0;
  // `error` is not tested here: the back-end receives it as given, and the "FS" one answers a null
  // with 280003.
  internal_record* r = internal_fetch_record(manager, 280000, failure_kind != nullptr, 280002, 280004, code);
  return r == nullptr ? 0 : r->table.fetch_get_error(r->backend, fetch_id, failure_kind, error, code);
}

int manucsr_fetch_end(manucsr_object_t manager, int32_t fetch_id, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_fetch_record(manager, 290000, true, 0, 290002, code);
  return r == nullptr ? 0 : r->table.fetch_end(r->backend, fetch_id, code);
}

int manucsr_validate_path_generic(ustring_object_t path, ustring_object_t network, ucsrva_check_result_t* result) {
  return ucsrva_validate_path_generic(path, network, result);
}

int manucsr_validate_path_for_network(ustring_object_t path, ustring_object_t network, ucsrswitch_path_check_t* check) {
  if (check == nullptr || !ustring_object_is(path) || !ustring_object_is(network)) return 0;
  // The table is used for this one call only; no back-end object is created and no manager is
  // involved.
  ucsrswitch_network_functions_t table{};
  if (!ucsrswitch_get_network_functions(network, &table)) {
    *check = {300003, 0};
    return 0;
  }
  // From here the verdict in `check` is the back-end's, with its own codes.
  return table.validate_path(path, check);
}

int manucsr_validate_network_identifier_generic(ustring_object_t string) {
  return ucsrva_validate_network_identifier_generic(string);
}

int manucsr_validate_target_name(ustring_object_t string) { return ucsrva_validate_target_name(string); }

int manucsr_normalize_path_generic(ustring_object_t path, ustring_object_t out) {
  return ucsrva_normalize_path_generic(path, out);
}
