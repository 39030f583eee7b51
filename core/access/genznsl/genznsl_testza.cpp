// The test region: addresses of the network "test" resolved from the local
// test configuration in the output folder, read, parsed and validated afresh
// by every resolution.

#include <algorithm>

#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "genznsl/genznsl_internal.h"
#include "manucsr/manucsr.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "znslva/znslva.h"
#include "znslva/znslva_xml.h"

namespace {

// Passed unchanged to xmlpa_parse in step 301, so it decides which node types the validation below
// gets to see.
constexpr int32_t internal_parse_options = 248;
constexpr int32_t internal_encoding_utf8 = 2;
// Tested in file() after the walk over the sites, so a fault inside a seventeenth site is reported
// before the excess itself.
constexpr int32_t internal_max_sites = 16;
// Start value of the error record. The raising function returns 0 for it without recording a
// message, which step 302 turns into a technical error.
constexpr int32_t internal_kind_none = 300;
// Highest kind that has a label of its own. A larger kind carries an XML error code as an offset:
// kind 344 stands for XML error 1, because 344 - 343 = 1.
constexpr int32_t internal_kind_xml_base = 343;

// These element names serve twice, for matching nodes and as the names written into the error
// record, so changing one alters both the accepted file and its messages.
constexpr const char* internal_root_name = "zivaron-player-configuration-for-testing";
constexpr const char* internal_site_name = "test-zivaron-site";
constexpr const char* internal_root_dir_name = "zivaron-site-root-directory";
constexpr const char* internal_documents_name = "zsdl-documents";
constexpr const char* internal_home_name = "home-slide-file";

// The validation error record: the kind and where, with the names involved.
struct genznsl_testza_error_t {
  // 300 means nothing recorded, 301 to 343 go through internal_label, and larger values are XML
  // error codes shifted by 343.
  int32_t kind;
  int32_t line;
  int32_t column;
  // Zero-based. path_block sets it from the network check, and the raising function adds 1 before
  // the number reaches the message.
  int32_t child_rank;
  // The four strings are handles created and destroyed by step 302; the record itself releases
  // nothing, so it must not be used after that step has dropped them.
  ustring_object_t elem_name;
  ustring_object_t child_name;
  ustring_object_t att_name;
  ustring_object_t att_value;
};

// Slot 3 belongs to this region, the same number step 302 compares with zone_state. The steps
// write next and progress here, while the dispatcher at the end reads current and last.
genznsl_step_t* internal_step(genznsl_state_t* st) { return &st->steps[3]; }

// Ends the zone with state 9 whatever the raising call returns, so a failure to record the error
// cannot keep the zone running. The return value tells whether the recording worked.
int internal_technical(genznsl_state_t* st, int32_t code) {
  st->zone_state = 9;
  return internal_genznsl_raise_technical_error(st, code, genznsl_detail_none, 0);
}

// The same ending for errors the user can act on. In this region rejected is 1 just for an address
// absent from the configuration (956) and 0 for the faults of the file.
int internal_user(genznsl_state_t* st, uint32_t label, int32_t rejected) {
  st->zone_state = 9;
  return internal_genznsl_raise_error(st, label, rejected);
}

// The label of a validation kind; 0 for none.
uint32_t internal_label(int32_t kind) {
  struct row {
    int32_t kind;
    uint32_t label;
  };
  // Holds the kinds whose labels do not follow a run; 318 to 321 and 326 to 336 are computed
  // below, for example 330 gives 1361 + 4 = 1365. Unlisted kinds such as 303 or 310 yield 0, and
  // the raising function then fails instead of showing a wrong message.
  static constexpr row rows[] = {
      {301, 1350}, {302, 1202}, {304, 1224}, {305, 1203}, {306, 1210}, {307, 1228}, {308, 1256},
      {309, 1219}, {311, 1223}, {312, 1351}, {313, 1295}, {316, 1292}, {317, 1352}, {324, 1360},
      {325, 1358}, {337, 1372}, {338, 1373}, {339, 1374}, {340, 1375}, {341, 1376}, {342, 1377},
      {343, 1378},
  };
  for (const row& r : rows) {
    if (r.kind == kind) return r.label;
  }
  if (kind >= 318 && kind <= 321) return static_cast<uint32_t>(1353 + kind - 318);
  if (kind >= 326 && kind <= 336) return static_cast<uint32_t>(1361 + kind - 326);
  return 0;
}

// A generic path status as a kind.
int32_t internal_generic_kind(int32_t status) {
  // XML errors found inside a path block keep their code: 1000001 - 999657 = 344, from which the
  // raising function later subtracts 343 to get XML error 1. The two constants must change
  // together.
  if (status >= 1000001) return status - 999657;
  switch (status) {
    case 310004: return 317;
    // Runs of statuses map onto runs of kinds by offset, so 310012 becomes 318 + 2 = 320, and in
    // the later run 310020 becomes 326 + 2 = 328.
    case 310010: case 310011: case 310012: case 310013: return 318 + status - 310010;
    case 310016: return 324;
    case 310017: return 325;
    case 310018: case 310019: case 310020: case 310021: return 326 + status - 310018;
    default: return 301;
  }
}

// A network status as a kind.
int32_t internal_network_kind(int32_t status, ustring_object_t network) {
  switch (status) {
    // One status has two meanings for the user, so the network name picks the kind: LOCAL gets its
    // own message, other networks share 321 with the generic status 310013.
    case 300003: return ustring_same_string(network, "LOCAL") ? 343 : 321;
    case 300004: case 300005: case 300006: return 330 + status - 300004;
    case 300007: case 300008: case 300009: case 300010: return 333 + status - 300007;
    // The pair is crossed, 300011 giving 338 and 300012 giving 337, so these cases cannot be
    // folded into the offset arithmetic used above.
    case 300011: return 338;
    case 300012: return 337;
    case 300013: return 339;
    default: return 301;
  }
}

// Declared ahead of the class because children() calls it, while its body follows further down.
bool internal_blank(const xmlsource_span_t& text);

// One run of the validation over the parsed file; every check returns false
// once it recorded the first problem in the record (or on a resource failure,
// with `technical` set).
class internal_validation {
 public:
  // Keeps a plain pointer to the caller's record, which therefore has to outlive the validation
  // object.
  explicit internal_validation(genznsl_testza_error_t* err) : err_(err) {}
  // Stays 0 for faults of the file. When it is set the record may be untouched, so the caller has
  // to look at it before reading the record.
  int32_t technical = 0;

  // Takes the position from the start of the node and always returns false, which lets a check
  // record its problem and stop in a single return statement.
  bool fail(int32_t kind, xmlnode_object_t at, const char* elem = nullptr, const char* child = nullptr) {
    xmlsource_pos_t start{}, end{};
    xmlnode_explore_get_pos(at, &start, &end);
    return fail_at(kind, start.line, start.column, at, elem, child);
  }
  // Separate from fail() so that path_block can report a position inside the block. Without an
  // explicit elem the name is read from the node; a node that yields no name leaves elem_name as
  // it was, which is why the text check in children() passes the name along.
  bool fail_at(int32_t kind, int32_t line, int32_t column, xmlnode_object_t named, const char* elem = nullptr,
               const char* child = nullptr) {
    err_->kind = kind;
    err_->line = line;
    err_->column = column;
    xmlnode_text_view_t view{};
    if (elem != nullptr) {
      ustring_from_string(err_->elem_name, elem, 0);
    } else if (xmlnode_explore_view_name(named, &view) == 1) {
      znslva_span_to_string(err_->elem_name, view.text);
    }
    if (child != nullptr) ustring_from_string(err_->child_name, child, 0);
    return false;
  }
  // Reads the child's name from the document instead of from a constant, since the refused element
  // can be called anything. The element name in the record is that of the parent.
  bool fail_child(int32_t kind, xmlnode_object_t at, xmlnode_object_t child) {
    xmlnode_text_view_t view{};
    fail(kind, at);
    if (xmlnode_explore_view_name(child, &view) == 1) znslva_span_to_string(err_->child_name, view.text);
    return false;
  }
  // Puts both name and value of the attribute into the record, so the message can quote what was
  // written in the file.
  bool fail_attribute(int32_t kind, xmlnode_object_t at, const xmlnode_attribute_view_t& a) {
    fail(kind, at);
    znslva_span_to_string(err_->att_name, a.name);
    znslva_span_to_string(err_->att_value, a.value);
    return false;
  }

  // A node among validated children that is neither element, comment nor
  // text: refused as a child that is not allowed, named by its kind.
  bool other_node(xmlnode_object_t parent, xmlnode_object_t node) {
    const int32_t type = znslva_node_type(node);
    return fail(309, parent, nullptr, type == xmlnode_type_pi ? "processing-instruction" : "cdata-section");
  }
  // An element whose attributes are all refused.
  bool no_attributes(xmlnode_object_t node) {
    xmlnode_attribute_view_t a{};
    // Looking at index 0 is enough: one attribute already refuses the element, and the first one
    // is the one named.
    if (znslva_node_attribute(node, 0, &a)) return fail_attribute(305, node, a);
    return true;
  }

  // Walks the children of `node`: comments skipped, text that is not blank
  // refused (named after `name`), each element handed to `element`, any
  // other node refused.
  template <class Element>
  bool children(xmlnode_object_t node, const char* name, Element&& element) {
    // Problems surface in document order, because the walk stops at the first false. The callback
    // must have recorded its problem or set technical before returning false; nothing is added
    // here on its behalf.
    const int32_t n = xmlnode_explore_get_child_count(node);
    for (int32_t i = 0; i < n; ++i) {
      const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
      switch (znslva_node_type(child)) {
        case xmlnode_type_comment: continue;
        case xmlnode_type_text:
          // Indentation and line breaks between elements arrive as text nodes, so blank text has
          // to pass for a normally laid out file to be accepted.
          if (!internal_blank(znslva_node_text(child))) return fail(316, child, name);
          continue;
        case xmlnode_type_element:
          if (!element(child)) return false;
          continue;
        default: return other_node(node, child);
      }
    }
    return true;
  }

  bool file(xmlnode_object_t root);

 private:
  bool site(xmlnode_object_t root, xmlnode_object_t node, int32_t rank);
  bool address(xmlnode_object_t root, xmlnode_object_t node, int32_t rank, const xmlnode_attribute_view_t& a);
  bool root_directory(xmlnode_object_t node);
  bool path_block(xmlnode_object_t node);
  bool documents(xmlnode_object_t node);
  bool home(xmlnode_object_t node);
  bool count_one(xmlnode_object_t parent, xmlnode_object_t at, const char* name);

  genznsl_testza_error_t* err_;
};

// The number of element children of `node` named `name`; -1 on failure.
int32_t internal_genznsl_validate_children_together_children_count(xmlnode_object_t node, const char* name) {
  // Passes a failed count on as -1, which count_one treats like a missing child.
  const int32_t n = xmlnode_explore_get_child_count(node);
  if (n < 0) return -1;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) count += znslva_node_named(xmlnode_explore_get_child(node, i), name) ? 1 : 0;
  return count;
}

// The first text child of an element; false when there is none.
bool internal_first_text(xmlnode_object_t node, xmlsource_span_t* text) {
  // Text that follows a comment or a nested element is not looked at, and *text stays untouched
  // when false is returned.
  const int32_t n = xmlnode_explore_get_child_count(node);
  for (int32_t i = 0; i < n; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
    if (znslva_node_type(child) == xmlnode_type_text) {
      *text = znslva_node_text(child);
      return true;
    }
  }
  return false;
}

// An empty span counts as blank. The four characters compared are the white space of XML, so a
// no-break space, for example, makes the text refused.
bool internal_blank(const xmlsource_span_t& text) {
  for (uint32_t i = 0; i < text.count; ++i) {
    const uint32_t c = text.items[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// The home slide rule of the test configuration: 2 to 128 characters.
bool internal_home_ok(const xmlsource_span_t& text) {
  // The length is tested first, so the character check is reached just for 2 to 128 characters; it
  // reports success as 0.
  return text.count >= 2 && text.count <= 128 && znslva_check_home_slide(text.items, text.count) == 0;
}

bool internal_validation::count_one(xmlnode_object_t parent, xmlnode_object_t at, const char* name) {
  // Kind 311 covers both 0 and the failure value -1, kind 304 covers two or more. Callers run this
  // after the walk over the children, so a faulty child is reported before a missing or repeated
  // one.
  const int32_t n = internal_genznsl_validate_children_together_children_count(parent, name);
  if (n == 1) return true;
  return fail(n < 1 ? 311 : 304, at, nullptr, name);
}

bool internal_validation::file(xmlnode_object_t root) {
  // Entry point of the validation: root name, root attributes, each site in turn, then the number
  // of sites. A root without sites passes; step 303 then answers that the address is not there.
  if (!znslva_node_named(root, internal_root_name)) return fail(302, root);
  if (!no_attributes(root)) return false;
  int32_t sites = 0;
  const bool walked = children(root, internal_root_name, [&](xmlnode_object_t child) {
    if (!znslva_node_named(child, internal_site_name)) return fail_child(309, root, child);
    // The rank handed on is zero-based and equals the number of sites already accepted, which
    // address() uses to limit its search for duplicates.
    return site(root, child, sites++);
  });
  if (!walked) return false;
  if (sites > internal_max_sites) return fail(304, root, nullptr, internal_site_name);
  return true;
}

bool internal_validation::address(xmlnode_object_t root, xmlnode_object_t node, int32_t rank,
                                  const xmlnode_attribute_view_t& a) {
  // An empty value gets its own kind before the address parser is asked, so the user does not see
  // it as a malformed address.
  if (a.value.count == 0) return fail_attribute(307, node, a);
  // An address met before, compared as written.
  int32_t seen = 0;
  // Visits the earlier sites and no others: with rank 2 two sites are compared, with rank 0 the
  // loop does not start. Two spellings of the same address are not caught here, as the code points
  // must be equal; step 303 compares parsed addresses instead.
  const int32_t n = xmlnode_explore_get_child_count(root);
  for (int32_t i = 0; i < n && seen < rank; ++i) {
    const xmlnode_object_t other = xmlnode_explore_get_child(root, i);
    if (other == node) break;
    if (!znslva_node_named(other, internal_site_name)) continue;
    ++seen;
    const int32_t count = xmlnode_explore_get_attribute_count(other);
    for (int32_t k = 0; k < count; ++k) {
      xmlnode_attribute_view_t b{};
      if (!znslva_node_attribute(other, k, &b) || !xmlsource_span_is(b.name, "address")) continue;
      if (b.value.count == a.value.count &&
          std::equal(b.value.items, b.value.items + b.value.count, a.value.items)) {
        return fail_attribute(340, node, a);
      }
    }
  }
  const nlist_int32_object_t points = nlist_int32_object_create();
  const manizap_zivaron_address_object_t parsed = manizap_zivaron_address_object_create();
  bool made = points != 0 && parsed != 0;
  // Feeds the address parser a list of code points. The first failed append clears made, which
  // ends the loop and leads to technical error 10111.
  for (uint32_t i = 0; made && i < a.value.count; ++i) made = nlist_int32_add(points, static_cast<int32_t>(a.value.items[i])) >= 0;
  int32_t status = 0;
  int32_t kind = 0;
  if (!made) {
    technical = 10111;
  } else if (manizap_zivaron_address_parse(parsed, points, &status) != 1) {
    kind = 308;
    manizap_zivaron_address_compliance_error_t error{};
    if (status == manizap_parse_not_compliant &&
        manizap_zivaron_address_get_compliance_error(parsed, &error, &status) == 1) {
      // Some syntax errors come from a hyphen in the wrong place. When the reported position
      // really holds a hyphen, the fault becomes kind 342, the one used for bad characters after
      // the prefix, instead of the general 308.
      const bool connector = error.code == 210032 || (error.code >= 210064 && error.code <= 210066);
      // The sign is tested before the cast, and the range before the array access, so a position
      // outside the value leaves kind at 308.
      if (connector && error.position >= 0 && static_cast<uint32_t>(error.position) < a.value.count &&
          a.value.items[error.position] == '-') {
        kind = 342;
      }
    }
  } else if (!(a.value.count > 5 && a.value.items[0] == 't' && a.value.items[1] == 'e' && a.value.items[2] == 's' &&
               a.value.items[3] == 't' && a.value.items[4] == '*')) {
    // The value parsed but is not a test address: it must start with test* and go on for at least
    // one character. With six characters test*a meets the length rule, while test* alone has five
    // and fails it.
    kind = 341;
  } else {
    // Begins at index 5, just past test*, and allows lower-case ASCII letters, digits and hyphens.
    // An address test*Shop that got through the parser would stop at index 5 on the capital S with
    // kind 342.
    for (uint32_t i = 5; i < a.value.count && kind == 0; ++i) {
      const uint32_t c = a.value.items[i];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) kind = 342;
    }
  }
  // Both handles are released before the returns below, so success, refusal and resource failure
  // share this one release.
  if (points != 0) nlist_int32_object_destroy(points);
  if (parsed != 0) manizap_zivaron_address_object_destroy(parsed);
  // A resource failure leaves without touching the record; otherwise the user would be told of a
  // fault in the file that nobody found.
  if (technical != 0) return false;
  return kind == 0 || fail_attribute(kind, node, a);
}

bool internal_validation::site(xmlnode_object_t root, xmlnode_object_t node, int32_t rank) {
  // An element without attributes skips the loop and falls to kind 306, the same kind as an
  // attribute that cannot be read. Attributes are checked before children, so a bad address is
  // reported ahead of faults inside the site.
  const int32_t attributes = xmlnode_explore_get_attribute_count(node);
  bool has_address = false;
  for (int32_t i = 0; i < attributes; ++i) {
    xmlnode_attribute_view_t a{};
    if (!znslva_node_attribute(node, i, &a)) return fail(306, node);
    if (!xmlsource_span_is(a.name, "address")) return fail_attribute(305, node, a);
    if (!address(root, node, rank, a)) return false;
    has_address = true;
  }
  if (!has_address) return fail(306, node);

  // The three children may stand in any order, since each is recognised by name. Repeats are
  // noticed afterwards by the counts.
  const bool walked = children(node, internal_site_name, [&](xmlnode_object_t child) {
    if (znslva_node_named(child, internal_root_dir_name)) return root_directory(child);
    if (znslva_node_named(child, internal_documents_name)) return documents(child);
    if (znslva_node_named(child, internal_home_name)) return home(child);
    return fail_child(309, node, child);
  });
  // When several children are missing, the chain stops at the first in this order: root directory,
  // documents, home slide.
  return walked && count_one(node, node, internal_root_dir_name) && count_one(node, node, internal_documents_name) &&
         count_one(node, node, internal_home_name);
}

bool internal_validation::root_directory(xmlnode_object_t node) {
  if (!no_attributes(node)) return false;
  // Any element but ucsr-path is refused, and the count after the walk demands exactly one, which
  // step 304 relies on when it fetches a single path.
  const bool walked = children(node, internal_root_dir_name, [&](xmlnode_object_t child) {
    if (!znslva_node_named(child, "ucsr-path")) return fail_child(309, node, child);
    return path_block(child);
  });
  return walked && count_one(node, node, "ucsr-path");
}

bool internal_validation::path_block(xmlnode_object_t node) {
  // Turns the block into its text form, then checks it twice: first against the generic rules,
  // then against those of its network. The network string is handed to the generic check first and
  // reused by the second check, so the two cannot change places.
  const ustring_object_t text = ustring_object_create();
  const ustring_object_t network = ustring_object_create();
  // Two creations and the conversion share one technical code, because none of them says anything
  // about the rules the file has to follow.
  if (text == 0 || network == 0 || c14n_xmlnode_to_ucsr_path_view(text, node, 0) != 1) {
    if (text != 0) ustring_object_destroy(text);
    if (network != 0) ustring_object_destroy(network);
    technical = 10118;
    return false;
  }
  bool ok = true;
  ucsrva_check_result_t generic{};
  if (manucsr_validate_path_generic(text, network, &generic) != 1) {
    xmlsource_pos_t start{}, end{};
    xmlnode_explore_get_pos(node, &start, &end);
    ok = fail_at(internal_generic_kind(generic.code), start.line + generic.line, start.column + generic.column, node);
  } else {
    ucsrswitch_path_check_t check{};
    if (manucsr_validate_path_for_network(text, network, &check) != 1) {
      ok = fail(internal_network_kind(check.code, network), node);
      // Set after fail(), which leaves child_rank alone. It tells the user which field of the path
      // the network check refused.
      err_->child_rank = check.field_index;
    }
  }
  // Released this late because internal_network_kind still reads the network name while choosing
  // the kind.
  ustring_object_destroy(text);
  ustring_object_destroy(network);
  return ok;
}

bool internal_validation::documents(xmlnode_object_t node) {
  if (!no_attributes(node)) return false;
  const bool walked = children(node, internal_documents_name, [&](xmlnode_object_t child) {
    const bool version = znslva_node_named(child, "version");
    if (!version && !znslva_node_named(child, "encoding")) return fail_child(309, node, child);
    xmlsource_span_t text{};
    const char* name = version ? "version" : "encoding";
    // Missing text (312) and a wrong value (313) stay apart so that the messages can differ. The
    // text is compared untrimmed, so spaces around 3.0 are part of the value.
    if (!internal_first_text(child, &text)) return fail(312, child, internal_documents_name, name);
    const bool valid =
        version ? xmlsource_span_is(text, "3.0") : xmlsource_span_is(text, "UTF-8") || xmlsource_span_is(text, "UTF-16");
    return valid || fail(313, child, internal_documents_name, name);
  });
  // Both elements are required. Step 304 reads them without validating again and treats a missing
  // one as a technical error.
  return walked && count_one(node, node, "version") && count_one(node, node, "encoding");
}

bool internal_validation::home(xmlnode_object_t node) {
  xmlsource_span_t text{};
  // No text gives 312, text that breaks the length or character rule gives 313; both name the
  // element itself.
  if (!internal_first_text(node, &text)) return fail(312, node);
  return internal_home_ok(text) || fail(313, node);
}

// Turns the record into the user message and records it.
int internal_genznsl_raise_address_config_file_validation_error(genznsl_state_t* st,
                                                                const genznsl_testza_error_t* err) {
  // Returning 0 tells step 302 that no message was recorded, and it raises a technical error
  // instead, so a refusal never passes in silence.
  if (err->kind == internal_kind_none) return 0;
  const ustring_object_t message = ustring_object_create();
  if (message == 0) return 0;
  int ok = 0;
  if (err->kind > internal_kind_xml_base) {
    const xmlerr_object_t xml = xmlerr_object_create();
    // Rebuilds an XML error from the shifted kind, 344 giving code 1, so that path blocks show the
    // same messages as a file the parser rejects.
    ok = xml != 0 && xmlerr_raise_error(xml, err->kind - internal_kind_xml_base, err->line, err->column) == 1 &&
         zpuit_get_xmlerr_message_value(st->zpuit, xml, message) == 1;
    if (xml != 0) xmlerr_object_destroy(xml);
  } else {
    const uint32_t label = internal_label(err->kind);
    // Ranks are shown counted from 1, hence the addition. The strings are lent to the record as
    // handles and remain the caller's.
    const zpuit_znsl_record_t record{static_cast<uint32_t>(err->child_rank + 1), static_cast<uint32_t>(err->line),
                                     static_cast<uint32_t>(err->column),       err->elem_name,
                                     err->child_name,                          err->att_name,
                                     err->att_value};
    ok = label != 0 && zpuit_get_znsl_message_value(st->zpuit, &record, label, message) == 1;
  }
  // The message is recorded just when its text was built, and its string is released on either
  // outcome.
  ok = ok && internal_genznsl_raise_message(st, message);
  ustring_object_destroy(message);
  return ok;
}

// --- the steps --------------------------------------------------------------------------

// Owns what step 301 makes and drops at its end.
struct internal_read_scope {
  // Starts null and is filled in by step 301. The destructor skips null handles, so the step can
  // return early at any point without releasing things by hand.
  callfile_path_t folder = nullptr;
  mstring_object_t bytes = mstring_object_create();
  ustring_object_t text = ustring_object_create();
  xmlpa_object_t parser = xmlpa_object_create();
  xmlerr_object_t err = xmlerr_object_create();
  ~internal_read_scope() {
    if (folder != nullptr) callfile_path_destroy(folder);
    if (bytes != 0) mstring_object_destroy(bytes);
    if (text != 0) ustring_object_destroy(text);
    if (parser != 0) xmlpa_object_destroy(parser);
    if (err != 0) xmlerr_object_destroy(err);
  }
};

// Brings the configuration file into the tree st->config in stages: size, bytes, UTF-8 decoding,
// parse. The file's own faults become user errors 952 to 955 or an XML message, while failing
// resources become technical errors.
int internal_step_301(genznsl_state_t* st) {
  internal_read_scope scope;
  if (scope.bytes == 0) return internal_technical(st, 10100);
  if (scope.text == 0) return internal_technical(st, 10101);
  if (scope.parser == 0) return internal_technical(st, 10102);
  if (scope.err == 0) return internal_technical(st, 10103);
  char path[4096];
  uint32_t length = 0;
  // The assignment sits inside the condition so that the folder handle belongs to the scope at
  // once and is destroyed on the later returns as well.
  if (srvrootpaths_copy_path(1, sizeof path, path, &length) != 1 ||
      (scope.folder = callfile_path_create_root_dir(length, path, 1)) == nullptr) {
    return internal_technical(st, 10104);
  }
  const int32_t size = callfile_get_size(scope.folder, genznsl_test_config_name);
  if (size < 0) return internal_user(st, 952, 0);
  if (size == 0) return internal_user(st, 953, 0);
  // Refused before it is read: the size is known.
  if (size > genznsl_test_config_max_bytes) return internal_user(st, 954, 0);
  if (callfileext_read_mstring(scope.bytes, scope.folder, genznsl_test_config_name, 0) != 1) {
    return internal_technical(st, 10105);
  }
  // The limits are applied again to what was really read, since the file can grow or be emptied
  // between the size query and the read.
  const int32_t read = mstring_length(scope.bytes);
  if (read < 0) return internal_technical(st, 10106);
  if (read == 0) return internal_user(st, 953, 0);
  if (read > genznsl_test_config_max_bytes) return internal_user(st, 954, 0);
  if (stringconv_ustring_from_mstring_utf8(scope.text, scope.bytes) != 1) return internal_user(st, 955, 0);
  // The tree lives in the state, not in the scope, because steps 302 to 304 go on reading it. It
  // has to be initialised before the parser writes into it.
  if (xmltree_init(st->config, xmltree_max_nodes, xmltree_max_depth, 1) != 1) return internal_technical(st, 10107);
  if (xmlpa_init(scope.parser, 0) != 1) return internal_technical(st, 10108);
  if (xmlpa_parse(scope.parser, scope.text, internal_encoding_utf8, internal_parse_options, st->config, scope.err) !=
      1) {
    if (!xmlerr_error_raised(scope.err)) return 0;
    const ustring_object_t message = ustring_object_create();
    // The parser's own error supplies the message. The zone ends with state 9 even when building
    // or recording that message fails, and ok passes the failure on.
    const int ok = message != 0 && zpuit_get_xmlerr_message_value(st->zpuit, scope.err, message) == 1 &&
                   internal_genznsl_raise_message(st, message);
    if (message != 0) ustring_object_destroy(message);
    st->zone_state = 9;
    return ok;
  }
  // Names the following step; the change of step itself happens outside this function.
  internal_step(st)->next = 302;
  internal_step(st)->progress = 70;
  internal_genznsl_aborted(st);
  return 1;
}

int internal_step_302(genznsl_state_t* st) {
  // Starts with kind 300, so a record that no check has touched can be told from a real fault.
  genznsl_testza_error_t err{internal_kind_none, 0, 0, 0, ustring_object_create(), ustring_object_create(),
                             ustring_object_create(), ustring_object_create()};
  // The same handles again as an array, so creation can be checked and release done in loops. The
  // index also picks the code, 10112 for elem_name up to 10115 for att_value.
  const ustring_object_t strings[4] = {err.elem_name, err.child_name, err.att_name, err.att_value};
  int result = 1;
  int32_t code = 0;
  for (int i = 0; i < 4 && code == 0; ++i) {
    if (strings[i] == 0) code = 10112 + i;
  }
  const xmlnode_object_t root = code == 0 ? xmltree_explore_root(st->config) : 0;
  if (code == 0 && root == 0) code = 10116;
  if (code == 0) {
    internal_validation rules(&err);
    if (!rules.file(root)) {
      // Asked before the record is used: after a resource failure the record may still hold kind
      // 300.
      if (rules.technical != 0) {
        code = rules.technical;
      } else if (!internal_genznsl_raise_address_config_file_validation_error(st, &err)) {
        code = 10118;
      } else {
        // The fault has been recorded for the user, so the step itself succeeded: result stays 1
        // while the zone ends.
        st->zone_state = 9;
      }
    }
  }
  if (code != 0) result = internal_technical(st, code);
  for (ustring_object_t s : strings) {
    if (s != 0) ustring_object_destroy(s);
  }
  // Both failure routes have set state 9 by now. A state still equal to 3 therefore means the file
  // was accepted and step 303 may follow.
  if (st->zone_state != 3) return result;
  internal_step(st)->next = 303;
  internal_step(st)->progress = 80;
  internal_genznsl_aborted(st);
  return 1;
}

// Picks the site whose address matches the requested one. The first match ends the loop, and its
// node is kept in the state for step 304, so the tree must not be rebuilt in between.
int internal_step_303(genznsl_state_t* st) {
  const xmlnode_object_t root = xmltree_explore_root(st->config);
  if (root == 0) return internal_technical(st, 10120);
  if (!znslva_node_named(root, internal_root_name)) return internal_technical(st, 10123);
  const int32_t n = xmlnode_explore_get_child_count(root);
  st->site_element = 0;
  for (int32_t i = 0; i < n && st->site_element == 0; ++i) {
    const xmlnode_object_t site = xmlnode_explore_get_child(root, i);
    xmlnode_attribute_view_t a{};
    // Index 0 is the address, because validation refuses a site carrying an attribute of another
    // name.
    if (!znslva_node_named(site, internal_site_name) || !znslva_node_attribute(site, 0, &a)) continue;
    const nlist_int32_object_t points = nlist_int32_object_create();
    const manizap_zivaron_address_object_t parsed = manizap_zivaron_address_object_create();
    bool made = points != 0 && parsed != 0;
    for (uint32_t k = 0; made && k < a.value.count; ++k) made = nlist_int32_add(points, static_cast<int32_t>(a.value.items[k])) >= 0;
    int32_t status = 0, same = 0;
    // Both sides are compared as parsed addresses, so a result other than different counts as a
    // match even when the spelling in the file is not the one requested.
    if (made && manizap_zivaron_address_parse(parsed, points, &status) == 1 &&
        manizap_zivaron_address_check_identical(parsed, st->address, &same, &status) == 1 &&
        same != manizap_identical_different) {
      st->site_element = site;
    }
    if (points != 0) nlist_int32_object_destroy(points);
    if (parsed != 0) manizap_zivaron_address_object_destroy(parsed);
  }
  // The file is valid but does not list the address; this also answers a configuration without
  // sites.
  if (st->site_element == 0) return internal_user(st, 956, 1);
  internal_step(st)->next = 304;
  internal_step(st)->progress = 90;
  internal_genznsl_aborted(st);
  return 1;
}

// The first element child of `node` named `name`; 0 when none.
xmlnode_object_t internal_genznsl_testza_get_child(xmlnode_object_t node, const char* name) {
  // Document order decides among several matches. Validation has already limited the elements
  // looked up here to one each.
  const int32_t n = xmlnode_explore_get_child_count(node);
  for (int32_t i = 0; i < n; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
    if (znslva_node_named(child, name)) return child;
  }
  return 0;
}

// Copies the chosen site into the result fields of the state. The values passed validation in step
// 302, so something missing here is a technical error and not a fault of the file.
int internal_step_304(genznsl_state_t* st) {
  const xmlnode_object_t site = st->site_element;
  if (site == 0) return internal_technical(st, 10125);
  xmlnode_attribute_view_t a{};
  // The preferred form is the address as the configuration spells it, which can differ from the
  // spelling that was requested.
  if (!znslva_node_attribute(site, 0, &a) || znslva_span_to_string(st->preferred_form, a.value) != 1) {
    return internal_technical(st, 10126);
  }
  const xmlnode_object_t path = internal_genznsl_testza_get_child(internal_genznsl_testza_get_child(site, internal_root_dir_name), "ucsr-path");
  // Uses the same conversion as path_block, so the stored text is the form that was validated.
  if (path == 0 || c14n_xmlnode_to_ucsr_path_view(st->root_paths[0], path, 0) != 1) {
    return internal_technical(st, 10127);
  }
  // A test site has exactly one root directory, whereas a lookup document can supply several.
  st->root_path_count = 1;
  const xmlnode_object_t documents = internal_genznsl_testza_get_child(site, internal_documents_name);
  xmlsource_span_t version{}, encoding{};
  if (!internal_first_text(internal_genznsl_testza_get_child(documents, "version"), &version) ||
      !internal_first_text(internal_genznsl_testza_get_child(documents, "encoding"), &encoding) ||
      !xmlsource_span_is(version, "3.0")) {
    return internal_technical(st, 10128);
  }
  st->zsdl_version = manznsl_zsdl_version_3_0;
  // Validation let through UTF-8 and UTF-16 and nothing else, so whatever is not UTF-16 must be
  // UTF-8.
  st->zsdl_encoding = xmlsource_span_is(encoding, "UTF-16") ? manznsl_zsdl_encoding_utf16 : manznsl_zsdl_encoding_utf8;
  xmlsource_span_t home{};
  if (!internal_first_text(internal_genznsl_testza_get_child(site, internal_home_name), &home) ||
      znslva_span_to_string(st->home_slide_file, home) != 1) {
    return internal_technical(st, 10129);
  }
  internal_step(st)->progress = 100;
  // Leaves the region for zone 6, the same exit the lookup region takes when it succeeds.
  internal_genznsl_enter(st, 6);
  internal_genznsl_aborted(st);
  return 1;
}

}  // namespace

// Runs one step per call, normally 301 to 304 in order.
int internal_genznsl_region_testza_do_zone(genznsl_state_t* st) {
  genznsl_step_t* step = internal_step(st);
  static constexpr int32_t repeated[] = {10099, 10109, 10119, 10124};
  // No step here may run twice in a row, so last equal to current means the sequence is stuck. The
  // range test comes first because it guards the table index: step 303 reads entry 2, code 10119.
  if (step->current >= 301 && step->current <= 304 && step->last == step->current) {
    return internal_technical(st, repeated[step->current - 301]);
  }
  switch (step->current) {
    case 301: return internal_step_301(st);
    case 302: return internal_step_302(st);
    case 303: return internal_step_303(st);
    case 304: return internal_step_304(st);
    default: return internal_technical(st, 10130);
  }
}
