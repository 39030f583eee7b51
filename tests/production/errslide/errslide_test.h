// Helpers of the error-slide tests and fuzz target: the units to fly, a
// request with strings of its own, and checking a page as the slide task
// would read it: decoded, parsed and validated as a slide document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "elemva/elemva.h"
#include "errslide/errslide.h"
#include "hash/hash.h"
#include "idset/idset.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltest.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlelem/zsdlelem.h"
#include "zsdlerr/zsdlerr.h"

#define ERRSLIDE_TEST_UNITS                                                                                    \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),       \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm),                \
      TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),              \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa),              \
      TESTKIT_UNIT(idset), TESTKIT_UNIT(elemva), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zpuit),                   \
      TESTKIT_UNIT(zsdlelem), TESTKIT_UNIT(errslide)

// A Unicode string from UTF-8, destroyed with its owner.
class errslide_string {
 public:
  explicit errslide_string(const std::string& utf8 = "") : handle_(ustring_object_create()) { set(utf8); }
  ~errslide_string() { ustring_object_destroy(handle_); }
  errslide_string(const errslide_string&) = delete;
  errslide_string& operator=(const errslide_string&) = delete;
  void set(const std::string& utf8) {
    const std::vector<uint32_t> points = xmltest_code_points(utf8);
    std::vector<uint32_t> copy = points;
    ustring_load_from_buffer(handle_, {static_cast<uint32_t>(copy.size()), copy.data()}, 0);
  }
  operator ustring_object_t() const { return handle_; }

 private:
  ustring_object_t handle_;
};

inline std::string errslide_utf8(ustring_object_t s) {
  int32_t n = 0;
  const uint32_t* items = ustring_get_data(s, &n);
  return items == nullptr ? std::string() : xmltest_utf8(items, static_cast<size_t>(n));
}

// A request of the slide task with strings and a label object of its own.
class errslide_fixture_request {
 public:
  errslide_fixture_request() : labels_(zpuit_object_create()) {
    zpuit_init(labels_, 1);
    request = {errslide_encoding_utf8, 1, 1, 1, address, network, site, slide_file, auxiliary_file, labels_, 0};
  }
  ~errslide_fixture_request() { zpuit_object_destroy(labels_); }
  errslide_fixture_request(const errslide_fixture_request&) = delete;
  errslide_fixture_request& operator=(const errslide_fixture_request&) = delete;

  errslide_string address{"demo*site"}, network{"demo"}, site{"site"}, slide_file{"/slides/home.zsdl"},
      auxiliary_file{"/images/logo.png"};
  errslide_request_t request{};

 private:
  zpuit_object_t labels_;
};

inline std::string errslide_bytes(mstring_object_t m) {
  std::string out(static_cast<size_t>(mstring_length(m)), '\0');
  uint32_t written = 0;
  if (!out.empty()) mstring_save_to_buffer(static_cast<uint32_t>(out.size()), &out[0], m, &written);
  out.resize(written);
  return out;
}

// What reading a page as a slide document gave.
struct errslide_reading {
  int32_t stage = 0;   // 0 read; 1 not decoded; 2 XML error; 3 validation error
  int32_t code = 0;    // the XML or validation error's code
  int32_t line = 0, column = 0;
  std::string text;    // the decoded page, UTF-8
};

// Decodes the page in `encoding` (101, 102) as the document manager does,
// parses it (32,768 nodes, depth 32, option 8) and validates it into `tree`
// (left validated for the caller to read). Without `with_text`, r.text stays
// empty: the fuzz target only asks whether the page reads.
inline errslide_reading errslide_read(mstring_object_t bytes, int32_t encoding, zsdlelem_tree_object_t tree,
                                      bool with_text = true) {
  errslide_reading r;
  const ustring_object_t text = ustring_object_create();
  const bool decoded = encoding == errslide_encoding_utf16 ? stringconv_ustring_from_mstring_utf16(text, bytes)
                                                          : stringconv_ustring_from_mstring_utf8(text, bytes);
  if (with_text) r.text = errslide_utf8(text);
  if (!decoded) {
    r.stage = 1;
    ustring_object_destroy(text);
    return r;
  }
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmlerr_object_t xe = xmlerr_object_create();
  const xmltree_object_t doc = xmltree_object_create();
  const zsdlerr_object_t ze = zsdlerr_object_create();
  if (!(xmlpa_init(pa, 0) && xmltree_init(doc, 32768, 32, 1) &&
        xmlpa_parse(pa, text, encoding == errslide_encoding_utf16 ? 3 : 2, 8, doc, xe))) {
    r.stage = 2;
    int32_t raised = 0;
    xmlerr_get_error_info(xe, &raised, &r.code, &r.line, &r.column);
  } else if (!zsdlelem_tree_validate(tree, doc, ze)) {
    r.stage = 3;
    int32_t raised = 0, end_line = 0, end_column = 0, limit = 0, count = 0, index = 0;
    zsdlerr_get_error_info(ze, &raised, &r.code, &r.line, &r.column, &end_line, &end_column, 0, 0, 0, 0, 0, 0, 0,
                           &limit, &count, &index);
  }
  zsdlerr_object_destroy(ze);
  xmltree_object_destroy(doc);
  xmlerr_object_destroy(xe);
  xmlpa_object_destroy(pa);
  ustring_object_destroy(text);
  return r;
}

// What a validated page holds that the tests look at.
struct errslide_outline {
  std::vector<std::string> buttons;           // button ids, in order
  std::vector<std::string> button_files;      // the names of the files they lead to
  std::vector<std::string> lead_runs;         // the runs of the lead message text
  std::vector<std::string> document_runs;     // the runs naming the slide document, if any
  std::vector<std::string> address_runs;      // the lead's address, if any
  std::vector<std::string> vignette_address;  // the vignette's address
};

inline std::vector<std::string> errslide_runs(zsdlelem_element_object_t restext) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < zsdlelem_restext_get_child_count(restext); ++i) {
    out.push_back(errslide_utf8(zsdlelem_text_get_freetext_content_ref(zsdlelem_restext_get_child(restext, i))));
  }
  return out;
}

// The number of buttons of a validated page.
inline size_t errslide_button_count(zsdlelem_tree_object_t tree) {
  const zsdlelem_element_object_t root = zsdlelem_tree_explore_root(tree);
  size_t count = 0;
  for (int32_t i = 0; i < zsdlelem_zivaron_zsdl_get_child_count(root); ++i) {
    count += zsdlelem_button_object_is(zsdlelem_zivaron_zsdl_get_child(root, static_cast<uint32_t>(i))) ? 1 : 0;
  }
  return count;
}

inline errslide_outline errslide_outline_of(zsdlelem_tree_object_t tree) {
  errslide_outline o;
  const zsdlelem_element_object_t root = zsdlelem_tree_explore_root(tree);
  std::vector<std::pair<std::string, std::string>> files;  // id, name
  for (int32_t i = 0; i < zsdlelem_zivaron_zsdl_get_child_count(root); ++i) {
    const zsdlelem_element_object_t e = zsdlelem_zivaron_zsdl_get_child(root, static_cast<uint32_t>(i));
    if (zsdlelem_file_object_is(e)) {
      files.emplace_back(errslide_utf8(zsdlelem_file_get_att_fileid_ref(e)), errslide_utf8(zsdlelem_file_get_att_name_ref(e)));
    } else if (zsdlelem_button_object_is(e)) {
      o.buttons.push_back(errslide_utf8(zsdlelem_button_get_att_buttonid_ref(e)));
      const std::string ref = errslide_utf8(zsdlelem_button_get_att_fileref_ref(e));
      for (const auto& [id, name] : files) {
        if (id == ref) o.button_files.push_back(name);
      }
    } else if (zsdlelem_restext_object_is(e)) {
      const std::string id = errslide_utf8(zsdlelem_restext_get_att_resid_ref(e));
      if (id == "txt_err_msg_l") o.lead_runs = errslide_runs(e);
      if (id == "txt_doc_file_l") o.document_runs = errslide_runs(e);
      if (id == "txt_address_l") o.address_runs = errslide_runs(e);
      if (id == "txt_address_v") o.vignette_address = errslide_runs(e);
    }
  }
  return o;
}
