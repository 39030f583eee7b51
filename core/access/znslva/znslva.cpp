/*
 * Validates a lookup document and keeps the values read from it. znslva_parse empties the
 * validator, parses the text into a temporary tree and walks that tree from the root inwards, one
 * function per nesting level, copying values into the record on the way. The first broken rule
 * stops the walk and is raised in the caller's error record with its position, while XML syntax
 * errors go to a separate record. The getters then read the stored values, and those about the
 * site answer only when the document says it is online. The unit must have taken off before
 * validators are created, since that registers their class.
 */
#include "znslva/znslva.h"

#include "c14n/c14n.h"
#include "manucsr/manucsr.h"
#include "nlist/nlist.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"
#include "znslva/znslva_xml.h"

namespace {

// The five handles are created together with the record and owned by it. A new parse empties and
// refills them in place, so a reference taken through a getter keeps naming the same object until
// the validator is destroyed.
struct internal_record {
  int32_t parsed;
  int32_t record_type;
  mstring_object_t record_name;
  manizap_zivaron_address_object_t preferred_form;
  int32_t site_online;
  ustring_object_t root_directory;
  ustring_object_t zsdl_version;
  int32_t zsdl_encoding;
  ustring_object_t home_slide;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Parser options: declaration checked, comments, attribute values and text
// collapsed, blank text dropped.
constexpr int32_t internal_parse_options = 0x08 | 0x10 | 0x20 | 0x40 | 0x80;
constexpr int32_t internal_encoding_utf8 = 2;

// Resets the plain fields only; the owned strings and the address are emptied separately by
// znslva_clear.
void internal_reset(internal_record* r) {
  r->parsed = 0;
  r->record_type = znslva_record_none;
  r->site_online = znslva_online_unread;
  r->zsdl_encoding = znslva_encoding_none;
}

// Copes with a half-built record: handles that are 0 are skipped, and all five are zeroed
// afterwards so that a second call finds nothing to destroy.
void internal_destroy_owned(internal_record* r) {
  if (r->record_name != 0) mstring_object_destroy(r->record_name);
  if (r->preferred_form != 0) manizap_zivaron_address_object_destroy(r->preferred_form);
  for (ustring_object_t s : {r->root_directory, r->zsdl_version, r->home_slide}) {
    if (s != 0) ustring_object_destroy(s);
  }
  r->record_name = r->preferred_form = r->root_directory = r->zsdl_version = r->home_slide = 0;
}

// Owns the parse's tree and parser for one validation.
class internal_parse_scope {
 public:
  // Either creation can fail on its own, so ok() has to be tested before the handles are used.
  internal_parse_scope() : tree_(xmltree_object_create()), parser_(xmlpa_object_create()) {}
  ~internal_parse_scope() {
    if (parser_ != 0) xmlpa_object_destroy(parser_);
    if (tree_ != 0) xmltree_object_destroy(tree_);
  }
  // A copy would hold the same two handles and destroy them a second time.
  internal_parse_scope(const internal_parse_scope&) = delete;
  internal_parse_scope& operator=(const internal_parse_scope&) = delete;
  bool ok() const { return tree_ != 0 && parser_ != 0; }
  xmltree_object_t tree() const { return tree_; }
  xmlpa_object_t parser() const { return parser_; }

 private:
  xmltree_object_t tree_;
  xmlpa_object_t parser_;
};

// One run of the rules over a parsed tree; every check returns false after
// raising the first error.
class internal_validation {
 public:
  internal_validation(internal_record* r, znslerr_object_t err) : r_(r), err_(err) {}

  // Returns false in each case, so a rule can be written as "condition || fail(...)". The
  // positions start zeroed. The node is 0 when the failure comes before there is a tree to point
  // into.
  bool fail(int32_t code, xmlnode_object_t at) {
    xmlsource_pos_t start{}, end{};
    xmlnode_explore_get_pos(at, &start, &end);
    const znslerr_pos_t s{start.line, start.column}, e{end.line, end.column};
    znslerr_set_error_code(err_, code);
    znslerr_set_error_pos(err_, &s, &e);
    znslerr_raise_error(err_);
    return false;
  }

  // The child count of `node` must be exactly `count`.
  bool children(xmlnode_object_t node, int32_t count) {
    // Callers rely on this before they address children by a fixed index. With 4 required, 3 gives
    // the too-few code and 5 the too-many code, both placed at the parent.
    const int32_t n = xmlnode_explore_get_child_count(node);
    if (n < count) return fail(znslva_code_too_few_children, node);
    if (n > count) return fail(znslva_code_too_many_children, node);
    return true;
  }
  // No child at all.
  bool no_children(xmlnode_object_t node) {
    return xmlnode_explore_get_child_count(node) == 0 || fail(znslva_code_too_many_children, node);
  }
  // No attribute at all.
  bool no_attributes(xmlnode_object_t node) {
    return xmlnode_explore_get_attribute_count(node) == 0 || fail(znslva_code_too_many_attributes, node);
  }
  // Exactly one attribute, named `name`; its value into *value.
  bool one_attribute(xmlnode_object_t node, const char* name, xmlnode_attribute_view_t* value) {
    const int32_t n = xmlnode_explore_get_attribute_count(node);
    if (n > 1) return fail(znslva_code_too_many_attributes, node);
    // A single attribute with the wrong name is reported as the expected one missing. The count is
    // tested first, so attribute 0 is not read from a node that has none.
    if (n < 1 || !znslva_node_attribute(node, 0, value) || !xmlsource_span_is(value->name, name)) {
      return fail(znslva_code_attribute_missing, node);
    }
    return true;
  }
  // Child `index` of `parent` must be an element named `name`.
  xmlnode_object_t element(xmlnode_object_t parent, int32_t index, const char* name) {
    const xmlnode_object_t child = xmlnode_explore_get_child(parent, index);
    // A child of the wrong kind is reported at the parent, a wrongly named element at the element
    // itself. The comma expression raises the error and then yields 0 as the handle. A null name
    // accepts any element.
    if (znslva_node_type(child) != xmlnode_type_element) return fail(znslva_code_child_kind, parent), 0;
    if (name != nullptr && !znslva_node_named(child, name)) return fail(znslva_code_element_name, child), 0;
    return child;
  }
  // An element without attributes holding exactly one non-empty text node.
  bool single_text(xmlnode_object_t node, xmlsource_span_t* text) {
    if (!no_attributes(node)) return false;
    const int32_t n = xmlnode_explore_get_child_count(node);
    if (n == 0) return fail(znslva_code_empty_text, node);
    const xmlnode_object_t child = xmlnode_explore_get_child(node, 0);
    // Text mixed with a comment or an element has more than one child and is refused as a wrong
    // child kind, not as empty text.
    if (n > 1 || znslva_node_type(child) != xmlnode_type_text) return fail(znslva_code_child_kind, node);
    *text = znslva_node_text(child);
    return text->count > 0 || fail(znslva_code_empty_text, node);
  }

  bool document(xmlnode_object_t root);

 private:
  bool protect(xmlnode_object_t node);
  bool record(xmlnode_object_t node);
  bool lookup(xmlnode_object_t node);
  bool audience(xmlnode_object_t node);
  bool site(xmlnode_object_t node);
  bool online_site(xmlnode_object_t node);

  internal_record* r_;
  znslerr_object_t err_;
};

bool internal_validation::document(xmlnode_object_t root) {
  // A bare udsm-protect root has its own code, so it must be tested before the general root rule,
  // which would otherwise report it as an unknown root.
  if (znslva_node_named(root, "udsm-protect")) return fail(znslva_code_protected, root);
  if (!znslva_node_named(root, "zivaron-znsl")) return fail(znslva_code_root, root);
  xmlnode_attribute_view_t version{};
  const int32_t n = xmlnode_explore_get_attribute_count(root);
  if (n > 1) return fail(znslva_code_too_many_attributes, root);
  if (n < 1 || !znslva_node_attribute(root, 0, &version) || !xmlsource_span_is(version.name, "version")) {
    return fail(znslva_code_attribute_missing, root);
  }
  if (!xmlsource_span_is(version.value, "4.0")) return fail(znslva_code_attribute_value, root);
  if (!children(root, 1)) return false;
  const xmlnode_object_t child = element(root, 0, "udsm-protect");
  return child != 0 && protect(child);
}

// Expects exactly four children in this order: a comment, the record, the signature element, a
// comment. The key-name attribute must be present but empty, and the signature element must carry
// neither attributes nor content.
bool internal_validation::protect(xmlnode_object_t node) {
  xmlnode_attribute_view_t key{};
  if (!one_attribute(node, "key-name", &key)) return false;
  if (key.value.count != 0) return fail(znslva_code_attribute_value, node);
  // The comments count as children here. This fits the parser options, which keep comments and
  // drop blank text; if indentation were kept as text nodes, the count and the fixed indexes below
  // would no longer match.
  if (!children(node, 4)) return false;
  if (znslva_node_type(xmlnode_explore_get_child(node, 0)) != xmlnode_type_comment) {
    return fail(znslva_code_comment_expected, node);
  }
  const xmlnode_object_t rec = element(node, 1, "record");
  if (rec == 0 || !record(rec)) return false;
  const xmlnode_object_t signature = element(node, 2, "udsm-signature");
  if (signature == 0 || !no_attributes(signature) || !no_children(signature)) return false;
  if (znslva_node_type(xmlnode_explore_get_child(node, 3)) != xmlnode_type_comment) {
    return fail(znslva_code_comment_expected, node);
  }
  return true;
}

// The four attributes must come in the order of the names table. The same attributes in another
// order are refused as missing, because each is compared with the name at its own index.
bool internal_validation::record(xmlnode_object_t node) {
  const int32_t n = xmlnode_explore_get_attribute_count(node);
  if (n >= 5) return fail(znslva_code_too_many_attributes, node);
  if (n <= 3) return fail(znslva_code_attribute_missing, node);
  static constexpr const char* names[] = {"type", "name", "ttl", "expiration"};
  for (int32_t i = 0; i < 4; ++i) {
    xmlnode_attribute_view_t a{};
    if (!znslva_node_attribute(node, i, &a) || !xmlsource_span_is(a.name, names[i])) {
      return fail(znslva_code_attribute_missing, node);
    }
    if (i == 0) {
      if (!xmlsource_span_is(a.value, "zivaron-address-lookup")) return fail(znslva_code_attribute_value, node);
      // Stored at once, so the record type stays set even if a later rule refuses the document.
      r_->record_type = znslva_record_address_lookup;
      continue;
    }
    // Reached for name, ttl and expiration. For the last two, being non-empty is the whole rule,
    // and their text is not stored.
    if (a.value.count == 0) return fail(znslva_code_attribute_value, node);
    if (i == 1) {
      if (mstring_clear(r_->record_name) != 1) return fail(znslva_code_attribute_value, node);
      for (uint32_t k = 0; k < a.value.count; ++k) {
        // The name is stored one byte per code point, so anything outside ASCII is refused rather
        // than cut down: U+00E9 fails here, U+0065 is stored as one byte.
        if (a.value.items[k] >= 0x80) return fail(znslva_code_attribute_value, node);
        if (mstring_byte_extend(r_->record_name, a.value.items[k]) != 1) {
          return fail(znslva_code_attribute_value, node);
        }
      }
    }
  }
  if (!children(node, 1)) return false;
  const xmlnode_object_t child = element(node, 0, nullptr);
  // This has to come before the name comparison, because lookup() fills the preferred form from
  // which the expected file name is built.
  if (child == 0 || !lookup(child)) return false;
  // The record must name the file of its own preferred form.
  const mstring_object_t expected = mstring_object_create();
  const bool same = expected != 0 && znslva_build_lookup_file_name(r_->preferred_form, expected, nullptr) == 1 &&
                    mstring_same_value(expected, r_->record_name) == 1;
  // Released before the verdict is returned, so a match and a mismatch both free it. A failure to
  // build the name counts as a mismatch.
  if (expected != 0) mstring_object_destroy(expected);
  return same || fail(znslva_code_record_name, node);
}

// Takes four children in fixed order: the address, the audience, one further element and the site.
bool internal_validation::lookup(xmlnode_object_t node) {
  if (!znslva_node_named(node, "zivaron-address-lookup")) return fail(znslva_code_element_name, node);
  if (!no_attributes(node) || !children(node, 4)) return false;

  const xmlnode_object_t form = element(node, 0, "preferred-form-zivaron-address");
  xmlsource_span_t text{};
  if (form == 0 || !single_text(form, &text)) return false;
  // The address parser takes a list of code points, so the span is copied into one first. The loop
  // ends at the first failed add, and running out of resources is reported with the same code as a
  // malformed address.
  const nlist_int32_object_t points = nlist_int32_object_create();
  bool parsed = points != 0;
  for (uint32_t i = 0; parsed && i < text.count; ++i) {
    parsed = nlist_int32_add(points, static_cast<int32_t>(text.items[i])) >= 0;
  }
  int32_t status = 0;
  parsed = parsed && manizap_zivaron_address_parse(r_->preferred_form, points, &status) == 1;
  if (points != 0) nlist_int32_object_destroy(points);
  if (!parsed) return fail(znslva_code_text_value, form);

  const xmlnode_object_t audience_node = element(node, 1, "intended-audience");
  if (audience_node == 0 || !audience(audience_node)) return false;
  // The third child may be an element of any name; its name, attributes and content are not
  // examined.
  if (element(node, 2, nullptr) == 0) return false;
  const xmlnode_object_t site_node = element(node, 3, "zivaron-site");
  return site_node != 0 && site(site_node);
}

// Checks the audience without storing any of it, so no getter reports it.
bool internal_validation::audience(xmlnode_object_t node) {
  if (!no_attributes(node) || !children(node, 2)) return false;
  const xmlnode_object_t age = element(node, 0, "age");
  xmlnode_attribute_view_t a{};
  if (age == 0 || !one_attribute(age, "category", &a)) return false;
  if (!xmlsource_span_is(a.value, "suitable-for-all") && !xmlsource_span_is(a.value, "for-adults-only")) {
    return fail(znslva_code_attribute_value, age);
  }
  if (!no_children(age)) return false;
  const xmlnode_object_t location = element(node, 1, "location");
  if (location == 0 || !one_attribute(location, "countries", &a)) return false;
  // The word "all" leaves nothing to list, so the element must be empty. Both list forms instead
  // need exactly one non-empty text node, whose wording is not examined further.
  if (xmlsource_span_is(a.value, "all")) return no_children(location);
  if (!xmlsource_span_is(a.value, "include-list") && !xmlsource_span_is(a.value, "exclude-list")) {
    return fail(znslva_code_attribute_value, location);
  }
  if (!children(location, 1)) return false;
  const xmlnode_object_t list = xmlnode_explore_get_child(location, 0);
  if (znslva_node_type(list) != xmlnode_type_text) return fail(znslva_code_child_kind, location);
  return znslva_node_text(list).count > 0 || fail(znslva_code_empty_text, location);
}

bool internal_validation::site(xmlnode_object_t node) {
  xmlnode_attribute_view_t a{};
  if (!one_attribute(node, "online", &a)) return false;
  if (xmlsource_span_is(a.value, "no")) {
    r_->site_online = znslva_online_no;
    return no_children(node);
  }
  if (!xmlsource_span_is(a.value, "yes")) return fail(znslva_code_attribute_value, node);
  // Set before the content is checked. If a rule below fails, the site getters still answer, with
  // strings that may be empty or partly filled, so callers must go by the result of znslva_parse.
  r_->site_online = znslva_online_yes;
  return children(node, 3) && online_site(node);
}

bool internal_validation::online_site(xmlnode_object_t node) {
  const xmlnode_object_t root_dir = element(node, 0, "zivaron-site-root-directory");
  if (root_dir == 0 || !no_attributes(root_dir) || !children(root_dir, 1)) return false;
  const xmlnode_object_t path = element(root_dir, 0, "ucsr-path");
  if (path == 0) return false;
  // Scratch string for the network identifier. It starts empty and is handed to the generic check
  // first, then to the network-specific one, so those two calls must keep their order; it is not
  // kept in the record.
  const ustring_object_t network = ustring_object_create();
  bool accepted = network != 0 && c14n_xmlnode_to_ucsr_path_view(r_->root_directory, path, 0) == 1;
  ucsrva_check_result_t generic{};
  ucsrswitch_path_check_t check{};
  accepted = accepted && manucsr_validate_path_generic(r_->root_directory, network, &generic) == 1 &&
             manucsr_validate_path_for_network(r_->root_directory, network, &check) == 1;
  if (network != 0) ustring_object_destroy(network);
  if (!accepted) {
    // A refused path is removed, so the record does not go on offering it through
    // znslva_get_ucsr_path_ref.
    ustring_clear(r_->root_directory);
    return fail(znslva_code_root_directory, path);
  }

  const xmlnode_object_t documents = element(node, 1, "zsdl-documents");
  if (documents == 0 || !no_attributes(documents) || !children(documents, 2)) return false;
  const xmlnode_object_t version = element(documents, 0, "version");
  xmlsource_span_t text{};
  if (version == 0 || !single_text(version, &text)) return false;
  // The text is already known to be non-empty, so this reports a failed copy under the empty-text
  // code.
  if (znslva_span_to_string(r_->zsdl_version, text) != 1) return fail(znslva_code_empty_text, version);
  const xmlnode_object_t encoding = element(documents, 1, "encoding");
  if (encoding == 0) return false;
  if (!single_text(encoding, &text)) return false;
  if (znslva_span_is_lcase(text, "utf-8")) {
    r_->zsdl_encoding = znslva_encoding_utf8;
  } else if (znslva_span_is_lcase(text, "utf-16")) {
    r_->zsdl_encoding = znslva_encoding_utf16;
  } else {
    return fail(znslva_code_text_value, encoding);
  }

  const xmlnode_object_t home = element(node, 2, "home-slide-file");
  if (home == 0 || !single_text(home, &text)) return false;
  const int32_t verdict = znslva_check_home_slide(text.items, text.count);
  // The verdict is itself an error code and is raised unchanged, which keeps the difference
  // between a bad character and a bad form.
  if (verdict != 0) return fail(verdict, home);
  return znslva_span_to_string(r_->home_slide, text) == 1 || fail(znslva_code_empty_text, home);
}

// Upper case, spaces, "%" and "\" are all outside the set, so a path cannot contain percent
// escapes or backslash separators.
bool internal_home_char(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
}

}  // namespace

// Returns 0 for an acceptable path, otherwise the code of the first broken rule.
// "/start/page_1.html" passes; "start" fails on form for lack of the leading slash, "/Start" on
// its upper-case letter. Characters are checked before the ending, so "/A." reports the character,
// not the final dot.
int32_t znslva_check_home_slide(const uint32_t* text, uint32_t count) {
  if (text == nullptr || count == 0) return znslva_code_empty_text;
  if (text[0] != '/') return znslva_code_home_slide_form;
  for (uint32_t i = 0; i < count; ++i) {
    if (!internal_home_char(text[i])) return znslva_code_home_slide_char;
  }
  // The empty case has already returned, so count - 1 cannot wrap. A lone "/" passes the first
  // test and is refused here by its last character.
  const uint32_t last = text[count - 1];
  if (last == '-' || last == '.' || last == '/' || last == '_') return znslva_code_home_slide_form;
  // Looks at neighbouring pairs and refuses "..", "./", "/." and "//". "/a/../b" therefore fails
  // at its second slash, and so does "/a/.b", while "/a.b" passes. Writing i + 1 < count keeps
  // text[i + 1] inside the text.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t a = text[i], b = text[i + 1];
    if ((a == '.' && (b == '.' || b == '/')) || (a == '/' && (b == '.' || b == '/'))) {
      return znslva_code_home_slide_form;
    }
  }
  return 0;
}

// Registers the object class with its instance limit; landing unregisters it again.
int znslva_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("znslva", znslva_max_instances); });
}
void znslva_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int znslva_unit_is_cruising() { return internal_flag.is_cruising(); }

znslva_object_t znslva_object_create() {
  const znslva_object_t v = internal_class.create();
  internal_record* r = internal_class.get(v);
  if (r == nullptr) return 0;
  r->record_name = mstring_object_create();
  r->preferred_form = manizap_zivaron_address_object_create();
  r->root_directory = ustring_object_create();
  r->zsdl_version = ustring_object_create();
  r->home_slide = ustring_object_create();
  // All five handles are assigned before this test, so the clean-up sees either a real handle or 0
  // in each field and releases just what was made.
  if (r->record_name == 0 || r->preferred_form == 0 || r->root_directory == 0 || r->zsdl_version == 0 ||
      r->home_slide == 0) {
    internal_destroy_owned(r);
    internal_class.destroy(v);
    return 0;
  }
  internal_reset(r);
  return v;
}

int znslva_object_destroy(znslva_object_t validator) {
  internal_record* r = internal_class.get(validator);
  if (r == nullptr) return 0;
  // The owned objects go first, as their handles can no longer be reached once the record is gone.
  // References handed out by the getters end here too.
  internal_destroy_owned(r);
  return internal_class.destroy(validator);
}

int znslva_object_is(znslva_object_t handle) { return internal_class.is(handle); }

int znslva_clear(znslva_object_t validator) {
  internal_record* r = internal_class.get(validator);
  if (r == nullptr) return 0;
  internal_reset(r);
  // Uses & instead of && so that one failed clear does not keep the remaining strings from being
  // emptied. The result is 1 only when all of them succeeded.
  int ok = mstring_clear(r->record_name) & manizap_zivaron_address_clear(r->preferred_form);
  for (ustring_object_t s : {r->root_directory, r->zsdl_version, r->home_slide}) ok &= ustring_clear(s);
  return ok;
}

// Returns 1 only if both syntax and rules hold. A bad handle gives 0 with nothing raised in either
// record. Otherwise a refusal by the parser is found in xml_err and any other failure in err, so a
// caller that gets 0 has to look at both. This function clears neither record itself.
int znslva_parse(znslva_object_t validator, ustring_object_t document, znslerr_object_t err, xmlerr_object_t xml_err) {
  internal_record* r = internal_class.get(validator);
  if (r == nullptr || !ustring_object_is(document) || !znslerr_object_is(err) || !xmlerr_object_is(xml_err)) {
    return 0;
  }
  internal_validation rules(r, err);
  // Empties the results of an earlier parse first, so values of two documents cannot mix. Failing
  // here, or while setting up the parser, is reported under the root code without a node.
  if (znslva_clear(validator) != 1) return rules.fail(znslva_code_root, 0);
  internal_parse_scope parse;
  if (!parse.ok() || xmltree_init(parse.tree(), znslva_max_nodes, znslva_max_depth, 1) != 1 ||
      xmlpa_init(parse.parser(), 0) != 1) {
    return rules.fail(znslva_code_root, 0);
  }
  if (xmlpa_parse(parse.parser(), document, internal_encoding_utf8, internal_parse_options, parse.tree(), xml_err) !=
      1) {
    // The parser records its error; make sure a refusal never looks like success.
    if (!xmlerr_error_raised(xml_err)) xmlerr_raise_error(xml_err, 1, 0, 0);
    return 0;
  }
  r->parsed = 1;
  const xmlnode_object_t root = xmltree_explore_root(parse.tree());
  if (root == 0) return rules.fail(znslva_code_root, 0);
  // The tree is destroyed when this function returns, so whatever must outlive the call has to be
  // copied into the record during the walk.
  return rules.document(root) ? 1 : 0;
}

// The "none" value stands for a bad handle as well as for a document whose type attribute was not
// accepted.
int32_t znslva_get_record_type(znslva_object_t validator) {
  const internal_record* r = internal_class.get(validator);
  return r == nullptr ? znslva_record_none : r->record_type;
}

// The string belongs to the validator. It may hold a name, or the start of one, even after a
// refused parse.
mstring_object_t znslva_get_record_name_ref(znslva_object_t validator) {
  const internal_record* r = internal_class.get(validator);
  return r == nullptr ? 0 : r->record_name;
}

manizap_zivaron_address_object_t znslva_get_preferred_form_zivaron_address_ref(znslva_object_t validator) {
  const internal_record* r = internal_class.get(validator);
  return r == nullptr ? 0 : r->preferred_form;
}

// Unread is the answer for a bad handle and also until the online attribute has been accepted,
// which sets it apart from a site declared offline.
int32_t znslva_get_zivaron_site_online(znslva_object_t validator) {
  const internal_record* r = internal_class.get(validator);
  return r == nullptr ? znslva_online_unread : r->site_online;
}

namespace {
// Common gate of the site getters: an offline or unread site gives null just as a bad handle does,
// so their callers cannot tell these cases apart.
const internal_record* internal_online(znslva_object_t validator) {
  const internal_record* r = internal_class.get(validator);
  return (r == nullptr || r->site_online != znslva_online_yes) ? nullptr : r;
}
}  // namespace

// Gives 1 or -1, not 0, because an online site must have exactly one root directory path.
int32_t znslva_get_ucsr_path_count(znslva_object_t validator) { return internal_online(validator) ? 1 : -1; }

ustring_object_t znslva_get_ucsr_path_ref(znslva_object_t validator, int32_t index) {
  const internal_record* r = internal_online(validator);
  return (r == nullptr || index != 0) ? 0 : r->root_directory;
}

ustring_object_t znslva_get_zsdl_documents_version_ref(znslva_object_t validator) {
  const internal_record* r = internal_online(validator);
  return r == nullptr ? 0 : r->zsdl_version;
}

// For an online site this can still be "none" if the parse stopped before the encoding was
// accepted.
int32_t znslva_get_zsdl_documents_encoding(znslva_object_t validator) {
  const internal_record* r = internal_online(validator);
  return r == nullptr ? znslva_encoding_none : r->zsdl_encoding;
}

ustring_object_t znslva_get_home_slide_file_ref(znslva_object_t validator) {
  const internal_record* r = internal_online(validator);
  return r == nullptr ? 0 : r->home_slide;
}

// Joins network, ".lookup.", site and ".znsl": network "abc" and site "1" give
// "abc.lookup.1.znsl". If a later step fails, name may already be changed, so it counts only when
// 1 is returned.
int znslva_build_lookup_file_name(manizap_zivaron_address_object_t address, mstring_object_t name, int32_t* status) {
  if (!manizap_zivaron_address_object_is(address) || !mstring_object_is(name)) return 0;
  const mstring_object_t network = mstring_object_create();
  const mstring_object_t site = mstring_object_create();
  manizap_zivaron_address_data_t data{};
  data.network_base36 = network;
  data.site_base36 = site;
  int32_t code = 0;
  int ok = network != 0 && site != 0;
  // The status is written only when the address gives up no data. Bad handles and failed string
  // steps leave it as it was, so the caller should set it beforehand; null is accepted.
  if (ok && manizap_zivaron_address_get_data(address, &data, &code) != 1) {
    if (status != nullptr) *status = code;
    ok = 0;
  }
  ok = ok && mstring_full_copy(name, network) == 1 && mstring_from_string(name, ".lookup.", 1) == 1 &&
       mstring_concat(name, site) == 1 && mstring_from_string(name, ".znsl", 1) == 1;
  if (network != 0) mstring_object_destroy(network);
  if (site != 0) mstring_object_destroy(site);
  return ok;
}
