/*
 * Takes one document through size, encoding, syntax, content and address checks, then lets
 * accessors read what was learned. The record behind a handle owns two error objects and a
 * validator; perform fills them and sets the performed and failed flags. Those flags decide which
 * accessors answer: the two for errors after a failed perform, the others after a successful one.
 * The site state, home slide, preferred form and root directories stay in the validator and are
 * fetched from there on request. A second perform is refused until manznsl_clear has run.
 */
#include "manznsl/manznsl.h"

#include "callout/callout.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "znslerr/znslerr.h"
#include "znslva/znslva.h"

namespace {

// The record owns the three handles. The failed flag has a meaning only while performed is 1, and
// version and encoding keep their none codes unless an online site's document sets them.
struct internal_record {
  int32_t performed;
  int32_t failed;
  xmlerr_object_t xml_err;
  znslerr_object_t err;
  znslva_object_t validator;
  int32_t zsdl_version;
  int32_t zsdl_encoding;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Handles that are 0 are skipped, so this also serves a creation that got only part of the way.
// Zeroing them afterwards keeps a second call from destroying the same objects twice.
void internal_destroy_owned(internal_record* r) {
  if (r->xml_err != 0) xmlerr_object_destroy(r->xml_err);
  if (r->err != 0) znslerr_object_destroy(r->err);
  if (r->validator != 0) znslva_object_destroy(r->validator);
  r->xml_err = r->err = r->validator = 0;
}

// A state that no document can bring about: traced with the line it comes from.
int internal_inconsistent(int line, int32_t* code) {
  // The traced line is what tells one inconsistency from another, as the caller gets 100120 for
  // each of them. The result is 0 so that perform can return this call directly.
  callout_string("core/manznsl/manznsl-lookup: inconsistent state at line ", 0);
  callout_int32(line, 1);
  *code = manznsl_inconsistent;
  return 0;
}

// The common checks of the accessors: `base` + 1..4. For the error accessors
// (`want_failure`) the fourth means the last perform succeeded.
internal_record* internal_access(manznsl_object_t manager, bool output_ok, int32_t base, bool want_failure,
                                 int32_t* code) {
  // The tests go from handle to output to state, and the first to fail gives the code. With base
  // 100200, a null output on a manager that has performed nothing gives 100202, not 100203.
  internal_record* r = internal_class.get(manager);
  int32_t c = 0;
  if (r == nullptr) {
    c = base + 1;
  } else if (!output_ok) {
    c = base + 2;
  } else if (!r->performed) {
    c = base + 3;
  } else if ((r->failed != 0) != want_failure) {
    // After a successful perform the syntax error accessor ends here with 100204; after a failed
    // one the online accessor does, with 100404.
    c = base + 4;
  }
  if (c != 0) {
    *code = c;
    return nullptr;
  }
  return r;
}

}  // namespace

int manznsl_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("manznsl", manznsl_max_instances); });
}
void manznsl_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int manznsl_unit_is_cruising() { return internal_flag.is_cruising(); }

manznsl_object_t manznsl_object_create() {
  const manznsl_object_t m = internal_class.create();
  internal_record* r = internal_class.get(m);
  if (r == nullptr) return 0;
  r->xml_err = xmlerr_object_create();
  r->err = znslerr_object_create();
  r->validator = znslva_object_create();
  // All three creations are tried before this test, and whichever succeeded are undone together.
  if (r->xml_err == 0 || r->err == 0 || r->validator == 0) {
    internal_destroy_owned(r);
    internal_class.destroy(m);
    return 0;
  }
  r->zsdl_version = manznsl_zsdl_version_none;
  r->zsdl_encoding = manznsl_zsdl_encoding_none;
  return m;
}

int manznsl_object_destroy(manznsl_object_t manager) {
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return 0;
  internal_destroy_owned(r);
  return internal_class.destroy(manager);
}

int manznsl_object_is(manznsl_object_t handle) { return internal_class.is(handle); }

int manznsl_clear(manznsl_object_t manager) {
  internal_record* r = internal_class.get(manager);
  if (r == nullptr) return 0;
  r->performed = r->failed = 0;
  r->zsdl_version = manznsl_zsdl_version_none;
  r->zsdl_encoding = manznsl_zsdl_encoding_none;
  // The single & makes all three clears run even when one fails; && would stop at the first
  // failure and leave old errors or parsed data behind.
  return xmlerr_clear(r->xml_err) & znslerr_clear(r->err) & znslva_clear(r->validator);
}

int manznsl_parse_lookup_perform(manznsl_object_t manager, manizap_zivaron_address_object_t address,
                                 int32_t lookup_kind, int32_t document_kind, mstring_object_t document, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(manager);
  if (r == nullptr || !manizap_zivaron_address_object_is(address)) return *code = manznsl_bad_argument, 0;
  if (lookup_kind != manznsl_lookup_kind) return *code = manznsl_bad_lookup_kind, 0;
  if (document_kind != manznsl_document_kind) return *code = manznsl_bad_document_kind, 0;
  if (!mstring_object_is(document)) return *code = manznsl_bad_argument, 0;
  const int32_t length = mstring_length(document);
  if (length < 1) return *code = manznsl_empty, 0;
  // 5120 bytes pass and 5121 do not. The test is on the bytes and comes before the conversion, so
  // an oversized document is not decoded.
  if (length > manznsl_max_document) return *code = manznsl_too_large, 0;
  if (r->performed) return *code = manznsl_already_performed, 0;

  const ustring_object_t text = ustring_object_create();
  if (text == 0) return internal_inconsistent(__LINE__, code);
  // A failure here returns before performed is set, so the manager can take another document
  // without a clear, and its accessors still answer with base + 3.
  if (stringconv_ustring_from_mstring_utf8(text, document) != 1) {
    ustring_object_destroy(text);
    return *code = manznsl_not_utf8, 0;
  }
  // Failure is assumed from here on: each early return below leaves failed at 1, and only the end
  // of the method sets it to 0. A document that parses but fails the version or address test
  // therefore never opens the success accessors.
  r->performed = 1;
  r->failed = 1;
  const int parsed = znslva_parse(r->validator, text, r->err, r->xml_err);
  ustring_object_destroy(text);
  if (!parsed) {
    if (xmlerr_error_raised(r->xml_err)) return *code = manznsl_xml_error, 0;
    if (znslerr_error_raised(r->err)) {
      int32_t v = 0;
      znslerr_get_error_info(r->err, nullptr, &v, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr);
      *code = v == znslva_code_protected ? manznsl_protected : manznsl_invalid;
      return 0;
    }
    return internal_inconsistent(__LINE__, code);
  }
  // An offline site skips this block and keeps the codes 300 and 400 that create or clear put
  // there.
  if (znslva_get_zivaron_site_online(r->validator) == znslva_online_yes) {
    const ustring_object_t version = znslva_get_zsdl_documents_version_ref(r->validator);
    if (version == 0) return internal_inconsistent(__LINE__, code);
    // The version must be exactly 3.0, which becomes 301; another one ends as 100110 even though
    // the parse succeeded.
    if (!ustring_same_string(version, "3.0")) return *code = manznsl_invalid, 0;
    r->zsdl_version = manznsl_zsdl_version_3_0;
    const int32_t encoding = znslva_get_zsdl_documents_encoding(r->validator);
    if (encoding == znslva_encoding_utf8) {
      r->zsdl_encoding = manznsl_zsdl_encoding_utf8;
    } else if (encoding == znslva_encoding_utf16) {
      r->zsdl_encoding = manznsl_zsdl_encoding_utf16;
    } else {
      return internal_inconsistent(__LINE__, code);
    }
  }
  const manizap_zivaron_address_object_t preferred = znslva_get_preferred_form_zivaron_address_ref(r->validator);
  int32_t identical = 0, status = 0;
  // A comparison that could not be made is kept apart from one that found a difference: the first
  // gives 100120, the second 100111.
  if (manizap_zivaron_address_check_identical(preferred, address, &identical, &status) != 1) {
    return internal_inconsistent(__LINE__, code);
  }
  if (identical == manizap_identical_different) return *code = manznsl_other_address, 0;
  r->failed = 0;
  return 1;
}

int manznsl_parse_lookup_get_xml_error_info(manznsl_object_t manager, manznsl_error_info_t* info, int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, info != nullptr, manznsl_xml_error_info_base, true, code);
  if (r == nullptr) return 0;
  int32_t raised = 0;
  // The values are gathered in a local so that the caller's struct stays untouched on both
  // failures below.
  manznsl_error_info_t out{};
  if (xmlerr_get_error_info(r->xml_err, &raised, &out.code, &out.line, &out.column) != 1) {
    return *code = manznsl_xml_error_info_base + 10, 0;
  }
  if (!raised) return *code = manznsl_xml_error_info_base + 5, 0;
  *info = out;
  return 1;
}

int manznsl_parse_lookup_get_validation_error_info(manznsl_object_t manager, manznsl_error_info_t* info,
                                                   int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, info != nullptr, manznsl_validation_error_info_base, true, code);
  if (r == nullptr) return 0;
  int32_t raised = 0;
  manznsl_error_info_t out{};
  if (znslerr_get_error_info(r->err, &raised, &out.code, &out.line, &out.column, nullptr, nullptr, 0, 0, 0, 0, 0, 0,
                             0, nullptr, nullptr, nullptr) != 1) {
    return *code = manznsl_validation_error_info_base + 10, 0;
  }
  // A perform can also fail on syntax or on the address, so this point can be reached with no
  // validation error raised; the answer is then 100305.
  if (!raised) return *code = manznsl_validation_error_info_base + 5, 0;
  *info = out;
  return 1;
}

int manznsl_parse_lookup_get_preferred_form(manznsl_object_t manager, manizap_zivaron_address_object_t address,
                                            int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r =
      internal_access(manager, manizap_zivaron_address_object_is(address), manznsl_preferred_form_base, false, code);
  if (r == nullptr) return 0;
  const manizap_zivaron_address_object_t preferred = znslva_get_preferred_form_zivaron_address_ref(r->validator);
  if (manizap_zivaron_address_full_copy(address, preferred) != 1) return *code = manznsl_preferred_form_base + 10, 0;
  return 1;
}

int manznsl_parse_lookup_get_site_is_online(manznsl_object_t manager, int32_t* online, int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, online != nullptr, manznsl_online_base, false, code);
  if (r == nullptr) return 0;
  *online = znslva_get_zivaron_site_online(r->validator) == znslva_online_yes ? 1 : 0;
  return 1;
}

int manznsl_parse_lookup_get_zsdl_documents_info(manznsl_object_t manager, int32_t* version, int32_t* encoding,
                                                 int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r =
      internal_access(manager, version != nullptr && encoding != nullptr, manznsl_zsdl_info_base, false, code);
  if (r == nullptr) return 0;
  *version = r->zsdl_version;
  *encoding = r->zsdl_encoding;
  return 1;
}

int manznsl_parse_lookup_get_zsdl_home_slide(manznsl_object_t manager, ustring_object_t home, int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, ustring_object_is(home), manznsl_home_slide_base, false, code);
  if (r == nullptr) return 0;
  const ustring_object_t value = znslva_get_home_slide_file_ref(r->validator);
  if (value == 0 || ustring_full_copy(home, value) != 1) return *code = manznsl_home_slide_base + 10, 0;
  return 1;
}

int manznsl_parse_lookup_get_site_root_dir_count(manznsl_object_t manager, int32_t* count, int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, count != nullptr, manznsl_root_dir_count_base, false, code);
  if (r == nullptr) return 0;
  const int32_t n = znslva_get_ucsr_path_count(r->validator);
  // A negative count from the validator becomes 100710, and the caller's count is left alone.
  if (n < 0) return *code = manznsl_root_dir_count_base + 10, 0;
  *count = n;
  return 1;
}

int manznsl_parse_lookup_get_site_root_dir(manznsl_object_t manager, int32_t index, ustring_object_t path,
                                           int32_t* code) {
  if (code == nullptr) return 0;
  const internal_record* r = internal_access(manager, ustring_object_is(path), manznsl_root_dir_base, false, code);
  if (r == nullptr) return 0;
  const int32_t n = znslva_get_ucsr_path_count(r->validator);
  if (n < 0) return *code = manznsl_root_dir_base + 10, 0;
  // With one directory, index 0 passes and index 1 gives 100805. A negative count has to be caught
  // before this, or it would make every index look out of range.
  if (index < 0 || index >= n) return *code = manznsl_root_dir_base + 5, 0;
  const ustring_object_t value = znslva_get_ucsr_path_ref(r->validator, index);
  if (value == 0 || ustring_full_copy(path, value) != 1) return *code = manznsl_root_dir_base + 10, 0;
  return 1;
}
