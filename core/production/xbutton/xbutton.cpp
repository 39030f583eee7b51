/*
 * Keeps the description of one button as plain words and owned objects, and lets in only
 * combinations that fit one kind. Setting checks the shape, makes a separate copy of each object
 * given and stores the result; a filled record must be cleared before it can be set again. Copying
 * between buttons empties the target and reuses the setter, so both ways in share the same checks.
 * Reading gives out the words with the record's own handles.
 */
#include "xbutton/xbutton.h"

#include "platform/unit.h"

namespace {

unit_flag internal_flag;
rootclass_family<xbutton_data_t> internal_class;

// The three codes are 100, 200 and 300 when empty, not zero, so a zeroed record would not count as
// empty.
constexpr xbutton_data_t internal_empty{xbutton_kind_none, 0, xbutton_nature_none, 0, 0, 0, 0, 0, xbutton_uri_none};

void internal_release(xbutton_data_t* r) {
  ustring_object_destroy(r->file_name);
  setdata_object_destroy(r->file_fields);
  entry_object_destroy(r->entry);
  manizap_zivaron_address_object_destroy(r->address);
  ustring_object_destroy(r->uri);
  *r = internal_empty;
}

// The cache word is left out: a filled record is already told apart by its kind, since the shape
// check refuses kind 100.
bool internal_is_empty(const xbutton_data_t& d) {
  return d.kind == xbutton_kind_none && d.file_nature == xbutton_nature_none && d.uri_kind == xbutton_uri_none &&
         d.file_name == 0 && d.file_fields == 0 && d.entry == 0 && d.address == 0 && d.uri == 0;
}

// The shape each kind must have.
bool internal_acceptable(const xbutton_data_t& d) {
  const bool no_slide = d.file_name == 0 && d.file_fields == 0 && d.entry == 0;
  const bool no_uri = d.uri == 0 && d.uri_kind == xbutton_uri_none;
  switch (d.kind) {
    case xbutton_kind_slide:
      // File fields need only be a live set here. An incomplete one passes this test and is turned
      // away later, when setdata_full_copy refuses it; an uninitialised one is copied as such.
      return d.file_nature >= xbutton_nature_static && d.file_nature <= xbutton_nature_embedded &&
             ustring_object_is(d.file_name) && (d.file_fields == 0 || setdata_object_is(d.file_fields)) &&
             (d.entry == 0 || entry_object_is(d.entry)) && d.address == 0 && no_uri;
    case xbutton_kind_site:
      return manizap_zivaron_address_object_is(d.address) && d.file_nature == xbutton_nature_none && no_slide &&
             no_uri;
    case xbutton_kind_uri:
      return ustring_object_is(d.uri) && d.uri_kind >= xbutton_uri_http && d.uri_kind <= xbutton_uri_mailto &&
             d.file_nature == xbutton_nature_none && no_slide && d.address == 0;
    default: return false;
  }
}

// Each maker: a new object equal to `source` (0 for 0), or 0 on failure.
template <class Create, class Copy, class Destroy>
rootclass_object_t internal_copy(rootclass_object_t source, Create create, Copy copy, Destroy destroy) {
  if (source == 0) return 0;
  const rootclass_object_t made = create();
  // A failed copy destroys the new object, so a result of 0 means either nothing given or a
  // failure; the caller tells them apart by looking at the source handle.
  if (made != 0 && !copy(made, source)) {
    destroy(made);
    return 0;
  }
  return made;
}

}  // namespace

int xbutton_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xbutton", xbutton_max_instances); });
}
void xbutton_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xbutton_unit_is_cruising() { return internal_flag.is_cruising(); }

xbutton_object_t xbutton_object_create() {
  const xbutton_object_t button = internal_class.create();
  xbutton_data_t* r = internal_class.get(button);
  if (r == nullptr) return 0;
  *r = internal_empty;
  return button;
}

int xbutton_object_destroy(xbutton_object_t button) {
  xbutton_data_t* r = internal_class.get(button);
  if (r == nullptr) return 0;
  internal_release(r);
  return internal_class.destroy(button);
}

int xbutton_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int xbutton_clear(xbutton_object_t button) {
  xbutton_data_t* r = internal_class.get(button);
  if (r == nullptr) return 0;
  internal_release(r);
  return 1;
}

int xbutton_set_data(xbutton_object_t button, const xbutton_data_t* data) {
  xbutton_data_t* r = internal_class.get(button);
  if (r == nullptr || data == nullptr || !internal_is_empty(*r) || !internal_acceptable(*data)) return 0;
  // Brings over the numbers; the five handles still belong to the caller and are each replaced
  // below.
  xbutton_data_t copy = *data;
  copy.file_name = internal_copy(data->file_name, ustring_object_create, ustring_full_copy, ustring_object_destroy);
  copy.file_fields =
      internal_copy(data->file_fields, setdata_object_create, setdata_full_copy, setdata_object_destroy);
  copy.entry = internal_copy(data->entry, entry_object_create, entry_full_copy, entry_object_destroy);
  copy.address = internal_copy(data->address, manizap_zivaron_address_object_create,
                               manizap_zivaron_address_full_copy, manizap_zivaron_address_object_destroy);
  copy.uri = internal_copy(data->uri, ustring_object_create, ustring_full_copy, ustring_object_destroy);
  // Every handle given must have been copied.
  const bool ok = (data->file_name == 0) == (copy.file_name == 0) &&
                  (data->file_fields == 0) == (copy.file_fields == 0) && (data->entry == 0) == (copy.entry == 0) &&
                  (data->address == 0) == (copy.address == 0) && (data->uri == 0) == (copy.uri == 0);
  *r = copy;
  // The partial copies are already in the record, so one release frees those that were made and
  // restores the empty values.
  if (!ok) internal_release(r);
  return ok ? 1 : 0;
}

int xbutton_get_data(xbutton_object_t button, xbutton_data_t* out) {
  const xbutton_data_t* r = internal_class.get(button);
  if (r == nullptr || out == nullptr) return 0;
  *out = *r;
  return 1;
}

int xbutton_full_copy(xbutton_object_t target, xbutton_object_t source) {
  const xbutton_data_t* s = internal_class.get(source);
  xbutton_data_t* t = internal_class.get(target);
  if (s == nullptr || t == nullptr) return 0;
  if (s == t) return 1;
  // The setter accepts only an empty target, hence the release first. An empty source is settled
  // apart, because the setter would refuse its kind 100.
  internal_release(t);
  return internal_is_empty(*s) ? 1 : xbutton_set_data(target, s);
}
