#include "xmlpa/xmlpa.h"

#include <cstddef>

#include "platform/unit.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"

namespace {

struct internal_record {
  int32_t initialised;
  int32_t options;
  int32_t announced;
  int32_t added;
  xmltree_object_t tree;
  xmlnode_object_t doctype;
  xmlnode_object_t root;
  xmlnode_object_t parent;
  int32_t parsed;
  // The records of the three parts, which are no registry objects: a parser
  // is often made for one short document, and its parts then take neither
  // heap blocks nor handles of their own.
  xmlsource_record_t source;
  alignas(16) uint8_t resolver[xmlref_record_bytes];
  alignas(16) uint8_t reader[xmlmarkup_record_bytes];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

void internal_reset_fields(internal_record* r) {
  r->initialised = r->options = r->announced = r->added = r->parsed = 0;
  r->tree = r->doctype = r->root = r->parent = 0;
}

void internal_reset(internal_record* r) {
  xmlsource_record_clear(&r->source);
  xmlref_storage_clear(r->resolver);
  xmlmarkup_storage_clear(r->reader);
  internal_reset_fields(r);
}

// The error code of a builder code.
int32_t internal_builder_error(int32_t code) {
  switch (code) {
    case xmltree_code_node_limit: return 101014;
    case xmltree_code_depth_limit: return 101013;
    case xmltree_code_no_xmldecl: return 101004;
    case xmltree_code_second_xmldecl: return 101005;
    case xmltree_code_second_doctype: return 101007;
    case xmltree_code_doctype_after_root: return 101006;
    case xmltree_code_before_root: return 101008;
    case xmltree_code_after_root: return 101015;
    case xmltree_code_still_open: return 101012;
    case xmltree_code_memory: return 123010;
    case xmltree_code_copy: return 123009;
    default: return 123011;
  }
}

bool internal_same_span(xmlsource_span_t a, xmlsource_span_t b) {
  return a.count == b.count && (a.count == 0 || platform_memcmp(a.items, b.items, a.count * sizeof(uint32_t)) == 0);
}

// One parse, from the accepted arguments to the built or cleared tree.
class internal_parse {
 public:
  internal_parse(internal_record* r, xmltree_record_t* tree, xmlerr_object_t err) : r_(r), err_(err), tree_(tree) {}

  bool run(ustring_object_t text, int32_t length, int32_t encoding) {
    if (length == 0) return fail_start(101002);
    if (length > xmlpa_max_text_length) return fail_start(101001);
    if (!xmlsource_record_init_in_place(&r_->source, text, encoding)) return fail_start(123008);
    if (!xmlmarkup_storage_init(r_->reader, &r_->source, r_->resolver, r_->options)) return fail_start(123010);
    // The tree was looked up once; every node is built on its record.
    int32_t code = 0;
    r_->parent = xmltree_record_build_start(tree_, &code);
    if (r_->parent == 0) return fail_start(internal_builder_error(code));
    document_ = r_->parent;

    // A failing item and a failing reader both close with 123012 at the start
    // of the last item read.
    if (!xmlmarkup_storage_read_items(r_->reader, err_, visit, this)) return fail_item(0, at_);

    if (!xmltree_record_build_stop(tree_, &code)) {
      xmlsource_pos_t at = at_;
      if (code == xmltree_code_still_open) {
        xmlsource_pos_t ignored{0, 0};
        xmlnode_explore_get_pos(r_->parent, &at, &ignored);
      }
      return fail_end(internal_builder_error(code), at);
    }
    if (r_->root == 0) return fail_end(101009, at_);
    finish();
    r_->parsed = 1;
    return true;
  }

 private:
  bool raise(int32_t code, xmlsource_pos_t at) {
    xmlerr_raise_error(err_, code, at.line, at.column);
    return false;
  }

  void finish() {
    xmlsource_record_clear(&r_->source);
    xmlmarkup_storage_clear(r_->reader);
    r_->tree = r_->doctype = r_->root = r_->parent = 0;
  }

  bool fail_start(int32_t code) {
    raise(code, {0, 0});
    xmltree_clear(r_->tree);
    finish();
    return false;
  }

  bool fail_item(int32_t code, xmlsource_pos_t at) {
    if (code != 0) raise(code, at);
    raise(123012, at);
    xmltree_clear(r_->tree);
    finish();
    return false;
  }

  bool fail_end(int32_t code, xmlsource_pos_t at) {
    raise(code, at);
    xmltree_clear(r_->tree);
    finish();
    return false;
  }

  // The item's own failures raise their code at `at_` and return false.
  bool builder(xmlnode_object_t node, int32_t code) { return node != 0 || raise(internal_builder_error(code), at_); }
  bool node_op(int node_result) { return node_result != 0 || raise(123010, at_); }

  // The node of an item, made and filled in one step.
  xmlnode_object_t add(int32_t type, const xmlmarkup_item_t& it, bool name, bool field, int32_t blank) {
    // Most elements of a slide hold a few children.
    const uint32_t room = it.kind == xmlmarkup_kind_start_tag ? 4 : 0;
    const xmlnode_content_t content{name ? &it.name : nullptr, field ? &it.field : nullptr, it.attributes, it.count,
                                    room};
    int32_t code = 0;
    const xmlnode_object_t node =
        xmltree_record_build_new_filled(tree_, r_->parent, type, blank, &it.start, &it.end, &content, &code);
    builder(node, code);
    return node;
  }

  bool element(const xmlmarkup_item_t& it) {
    const xmlnode_object_t node = add(xmlnode_type_element, it, true, false, 0);
    if (node == 0) return false;
    if (r_->root == 0) {
      r_->root = node;
      if (r_->doctype != 0) {
        xmlsource_text_view_t root_name;
        if (!node_op(xmlnode_explore_view_name(r_->doctype, &root_name))) return false;
        if (!internal_same_span(root_name.text, it.name.text)) return raise(101011, it.name.start);
      }
    }
    if (it.kind == xmlmarkup_kind_start_tag) {
      r_->parent = node;
      return true;
    }
    int32_t code = 0;
    r_->parent = xmltree_record_build_pop_parent(tree_, node, &code);
    return builder(r_->parent, code);
  }

  bool end_tag(const xmlmarkup_item_t& it) {
    if (r_->root == 0) return raise(101008, at_);
    if (r_->parent == document_) return raise(101015, at_);
    int32_t code = 0;
    const xmlnode_object_t parent = xmltree_record_build_close_element(tree_, r_->parent, &it.name.text, &it.end, &code);
    if (parent == 0 && code == xmltree_code_name_mismatch) return raise(101010, at_);
    r_->parent = parent;
    return builder(r_->parent, code);
  }

  static int visit(void* context, const xmlmarkup_item_t* item) {
    return static_cast<internal_parse*>(context)->item(*item) ? 1 : 0;
  }

  bool item(const xmlmarkup_item_t& it) {
    at_ = it.start;
    switch (it.kind) {
      case xmlmarkup_kind_xmldecl:
        return add(xmlnode_type_xmldecl, it, false, false, 0) != 0;
      case xmlmarkup_kind_comment:
        return add(xmlnode_type_comment, it, false, true, 0) != 0;
      case xmlmarkup_kind_start_tag:
      case xmlmarkup_kind_empty_tag:
        return element(it);
      case xmlmarkup_kind_end_tag:
        return end_tag(it);
      case xmlmarkup_kind_text: {
        // No reference may stand outside the root element: blankness there is
        // judged on the text as written, so "&#32;" counts as character data.
        const int32_t blank = it.referenced && r_->parent == document_ ? 0 : it.blank;
        if (blank && (r_->options & xmlmarkup_option_drop_blank_text) != 0) {
          int32_t code = 0;
          return xmltree_check_xmldecl_already_exists(r_->tree, r_->parent, &it.start, &it.end, &code) ||
                 raise(internal_builder_error(code), at_);
        }
        return add(xmlnode_type_text, it, false, true, blank) != 0;
      }
      case xmlmarkup_kind_cdata:
        return add(xmlnode_type_cdata, it, false, true, 0) != 0;
      case xmlmarkup_kind_pi:
        return add(xmlnode_type_pi, it, true, true, 0) != 0;
      case xmlmarkup_kind_doctype:
        r_->doctype = add(xmlnode_type_doctype, it, true, true, 0);
        return r_->doctype != 0;
      default:
        return raise(123001, at_);
    }
  }

  internal_record* r_;
  xmlerr_object_t err_;
  xmltree_record_t* tree_;
  xmlnode_object_t document_ = 0;
  xmlsource_pos_t at_{0, 0};
};

}  // namespace

int xmlpa_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlpa", 1024); });
}
void xmlpa_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlpa_unit_is_cruising() { return internal_flag.is_cruising(); }

xmlpa_object_t xmlpa_object_create() {
  // Zeroed only as far as each part reads before it writes: the parser's
  // fields, the source and the resolver in the registry's call, the reader's
  // leading bytes in a second. Each stays under a kilobyte or so, where one
  // call for them all would be a string instruction, slow to start.
  static_assert(offsetof(internal_record, resolver) + xmlref_storage_zeroed_bytes <= offsetof(internal_record, reader));
  const xmlpa_object_t pa =
      internal_class.create_zeroing(offsetof(internal_record, resolver) + xmlref_storage_zeroed_bytes);
  internal_record* r = internal_class.get(pa);
  if (r == nullptr) return 0;
  platform_memset(r->reader, 0, xmlmarkup_storage_zeroed_bytes);
  return pa;
}

int xmlpa_object_destroy(xmlpa_object_t pa) {
  internal_record* r = internal_class.get(pa);
  if (r == nullptr) return 0;
  // Clearing the parts frees all they hold.
  xmlmarkup_storage_clear(r->reader);
  xmlref_storage_clear(r->resolver);
  xmlsource_record_clear(&r->source);
  return internal_class.destroy(pa);
}

int xmlpa_object_is(xmlpa_object_t handle) { return internal_class.is(handle); }

int xmlpa_clear(xmlpa_object_t pa) {
  internal_record* r = internal_class.get(pa);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int xmlpa_init(xmlpa_object_t pa, int32_t n) {
  internal_record* r = internal_class.get(pa);
  if (r == nullptr || n < 0 || n > xmlref_max_added_entities) return 0;
  // Every parse clears the source and the reader when it ends, and the
  // resolver's init clears it: only the parser's own fields are left.
  internal_reset_fields(r);
  if (!xmlref_storage_init(r->resolver, n)) return 0;
  r->announced = n;
  r->initialised = 1;
  return 1;
}

int xmlpa_add_entity_reference(xmlpa_object_t pa, ustring_object_t name, uint32_t point) {
  internal_record* r = internal_class.get(pa);
  if (r == nullptr || !r->initialised || r->added >= r->announced) return 0;
  if (!xmlref_storage_add_entity_reference(r->resolver, name, point)) return 0;
  ++r->added;
  return 1;
}

int xmlpa_parse(xmlpa_object_t pa, ustring_object_t text, int32_t encoding, int32_t options, xmltree_object_t tree,
                xmlerr_object_t err) {
  if (!xmlerr_object_is(err)) return 0;
  auto refuse = [err](int32_t code) {
    xmlerr_raise_error(err, code, 0, 0);
    return 0;
  };
  // Bad handles still record an error, so that a failed parse never reads as
  // "no error": the parser as not initialised, the text as unreadable, the
  // tree as the builder reports a bad tree.
  internal_record* r = internal_class.get(pa);
  if (r == nullptr) return refuse(123003);
  const int32_t length = ustring_length(text);
  if (length < 0) return refuse(123001);
  xmltree_record_t* tree_record = xmltree_get_record(tree);
  if (tree_record == nullptr) return refuse(internal_builder_error(xmltree_code_bad_tree));
  if (encoding < xmlsource_encoding_us_ascii || encoding > xmlsource_encoding_utf16) return refuse(123005);
  if (!xmlmarkup_options_are_valid(options)) return refuse(123006);
  if (!r->initialised) return refuse(123003);
  if (r->added < r->announced) return refuse(123004);
  if (r->parsed) return refuse(101003);
  r->options = options;
  r->tree = tree;
  return internal_parse(r, tree_record, err).run(text, length, encoding) ? 1 : 0;
}
