// The element tree: the list of every element built from one document, its
// root, its two document counters and its eleven identifier sets; and the
// document walk around the root element.
#include "blist/blist.h"
#include "callout/callout.h"
#include "idset/idset.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

// Gives the record only when the last validation succeeded. The root and the identifier sets are
// reached through here, so an unvalidated or failed tree shows neither.
internal_tree* validated_tree(zsdlelem_tree_object_t tree) {
  internal_tree* t = internal_zsdlelem_tree_record(tree);
  return (t != nullptr && t->validated == 1) ? t : nullptr;
}

// The set returned still belongs to the tree: callers must not destroy it, and it is gone once the
// tree is destroyed. 0 means a bad handle or an unvalidated tree.
rootclass_object_t set_ref(zsdlelem_tree_object_t tree, internal_idset set) {
  internal_tree* t = validated_tree(tree);
  return t == nullptr ? 0 : t->sets[set];
}

// Frees the containers, not the elements listed in them, so a filled tree must go through clear
// first. The tests for 0 let it also run on a record whose creation stopped halfway.
void destroy_parts(internal_tree* t) {
  if (t->elements != 0) blist_object_destroy(t->elements);
  t->elements = 0;
  for (rootclass_object_t& s : t->sets) {
    if (s != 0) idset_object_destroy(s);
    s = 0;
  }
}

// Destroys the elements and empties the list and sets, but keeps those containers allocated for
// the next document.
int clear(internal_tree* t) {
  const int32_t count = blist_get_count(t->elements);
  if (count < 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const rootclass_object_t element = blist_get_item(t->elements, static_cast<uint32_t>(i));
    // The kind is read from the element itself, since the list holds bare handles and the destroy
    // call needs to know which kind it is given.
    const int32_t kind = zsdlelem_get_type(element);
    if (kind == zsdlelem_kind_none) {
      callout_string("!SHOULD NEVER OCCUR: INTERNAL_ZSDLELEM_TREE_DESTROY_ZSDLELEM from core/zsdlelem/zsdlelem-tree line ", 0);
      callout_int32(__LINE__, 1);
      return 0;
    }
    // A destroy whose clear fails leaves its object allocated; the others go on.
    internal_zsdlelem_object_destroy(kind, element);
  }
  // Reset before the list and sets are emptied: should one of those steps fail, the tree already
  // counts as unvalidated and hands out nothing.
  t->validated = 0;
  t->root = 0;
  t->resource_count = t->layer_count = 0;
  if (!blist_clear(t->elements)) return 0;
  for (rootclass_object_t s : t->sets) {
    if (!idset_clear(s)) return 0;
  }
  return 1;
}

// An empty text is blank too. Between the top-level nodes only these four white space characters
// may appear.
bool is_blank(xmlsource_span_t v) {
  for (uint32_t i = 0; i < v.count; ++i) {
    const uint32_t c = v.items[i];
    if (c != 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) return false;
  }
  return true;
}

bool is_root_name(xmlnode_object_t node) {
  xmlnode_text_view_t name{};
  if (!xmlnode_explore_view_name(node, &name)) return false;
  constexpr char root[] = "zivaron-zsdl";
  // `sizeof root` includes the terminating zero, so the name must have 13 - 1 = 12 characters.
  // Comparing the length first keeps the loop inside both texts.
  if (name.text.count != sizeof root - 1) return false;
  for (uint32_t i = 0; i < name.text.count; ++i) {
    if (name.text.items[i] != static_cast<unsigned char>(root[i])) return false;
  }
  return true;
}

// Sets the code and position before raising the error, and returns 0 so callers can leave in one
// statement. `start` and `end` are given together or both null; null is used where there is no
// place in the document to name.
int fail(internal_ctx& c, int32_t code, const xmlsource_pos_t* start, const xmlsource_pos_t* end) {
  zsdlerr_set_error_code(c.err, code);
  if (start != nullptr) {
    const zsdlerr_pos_t s{start->line, start->column};
    const zsdlerr_pos_t e{end->line, end->column};
    zsdlerr_set_error_pos(c.err, &s, &e);
  }
  zsdlerr_raise_error(c.err);
  return 0;
}

// The nodes around the root: declarations, comments, processing
// instructions and blank text pass; the root goes to its validator.
int walk_document(internal_ctx& c, xmltree_object_t document) {
  const xmlnode_object_t top = xmltree_explore(document);
  if (top == 0) return fail(c, code_document_node, nullptr, nullptr);
  const int32_t count = xmlnode_explore_get_child_count(top);
  if (count < 0) return fail(c, code_document_child_count, nullptr, nullptr);
  for (int32_t i = 0; i < count; ++i) {
    const xmlnode_object_t node = xmlnode_explore_get_child(top, i);
    if (node == 0) return fail(c, code_document_child, nullptr, nullptr);
    xmlsource_pos_t start{}, end{};
    // Read before the node's type is looked at, so each refusal below can name the place.
    if (!xmlnode_explore_get_pos(node, &start, &end)) return fail(c, code_document_child_pos, nullptr, nullptr);
    switch (xmlnode_explore_get_type(node)) {
      case xmlnode_type_xmldecl:
      case xmlnode_type_comment:
      case xmlnode_type_pi:
      case xmlnode_type_doctype:
        break;
      case xmlnode_type_text: {
        xmlnode_text_view_t text{};
        if (!xmlnode_explore_view_text(node, &text)) return fail(c, code_document_text, nullptr, nullptr);
        if (!is_blank(text.text)) return fail(c, code_text_outside, &start, &end);
        break;
      }
      case xmlnode_type_element:
        if (!is_root_name(node)) return fail(c, code_root_name, &start, &end);
        // No code is set here when the root's validator returns 0, so reporting the error is that
        // validator's task. A second report would replace its code with a less exact one.
        if (!internal_zsdlelem_zivaron_zsdl_validate(c, node)) return 0;
        break;
      default:
        return fail(c, code_node_outside, &start, &end);
    }
  }
  return 1;
}

}  // namespace

// Null for a handle that is not a live tree. Says nothing about validation, so creating, clearing
// and destroying use it directly.
internal_tree* internal_zsdlelem_tree_record(zsdlelem_tree_object_t tree) {
  return static_cast<internal_tree*>(rootclass_object_get_storage(internal_zsdlelem_tree_class(), tree));
}

zsdlelem_tree_object_t zsdlelem_tree_object_create() {
  const zsdlelem_tree_object_t tree = rootclass_object_create(internal_zsdlelem_tree_class());
  internal_tree* t = internal_zsdlelem_tree_record(tree);
  if (t == nullptr) return 0;
  bool ok = (t->elements = blist_object_create()) != 0;
  for (rootclass_object_t& s : t->sets) {
    // After the first failure the remaining sets are not created and keep the value they had in
    // the new record. destroy_parts relies on that value being 0 to skip them.
    if (ok) ok = (s = idset_object_create()) != 0;
  }
  if (!ok) {
    destroy_parts(t);
    rootclass_object_destroy(internal_zsdlelem_tree_class(), tree);
    return 0;
  }
  return tree;
}

int zsdlelem_tree_object_destroy(zsdlelem_tree_object_t tree) {
  internal_tree* t = internal_zsdlelem_tree_record(tree);
  // clear must come first: the list holds the handles needed to destroy the elements, and
  // destroy_parts throws it away. If clear fails, the tree stays allocated and 0 is returned.
  if (t == nullptr || !clear(t)) return 0;
  destroy_parts(t);
  return rootclass_object_destroy(internal_zsdlelem_tree_class(), tree);
}

int zsdlelem_tree_object_is(rootclass_object_t handle) {
  return rootclass_object_is(internal_zsdlelem_tree_class(), handle);
}

int zsdlelem_tree_clear(zsdlelem_tree_object_t tree) {
  internal_tree* t = internal_zsdlelem_tree_record(tree);
  return (t != nullptr && clear(t)) ? 1 : 0;
}

int zsdlelem_tree_validate(zsdlelem_tree_object_t tree, xmltree_object_t document, zsdlerr_object_t err) {
  internal_tree* t = internal_zsdlelem_tree_record(tree);
  // clear is last in the chain, so a bad document or error handle leaves the tree's earlier
  // contents as they were. Once it has run, the previous document is gone even if the new one
  // fails.
  if (t == nullptr || !xmltree_object_is(document) || !zsdlerr_object_is(err) || !clear(t)) return 0;
  // The two strings are scratch space shared by the whole walk, created once here and destroyed
  // below whether or not it succeeds.
  internal_ctx c{t, err, ustring_object_create(), ustring_object_create()};
  int ok = 0;
  if (c.name == 0 || c.value == 0) {
    // The code tells which string is missing: code_scratch for the name, one more for the value.
    // If both failed, the name is reported.
    fail(c, code_scratch + (c.name == 0 ? 0 : 1), nullptr, nullptr);
  } else {
    ok = walk_document(c, document);
  }
  if (c.name != 0) ustring_object_destroy(c.name);
  if (c.value != 0) ustring_object_destroy(c.value);
  if (ok) {
    // Set only after the whole walk has passed, which is what opens the root and the sets to
    // callers.
    t->validated = 1;
    return 1;
  }
  // No element of a failed document stays in the pools.
  clear(t);
  return 0;
}

zsdlelem_element_object_t zsdlelem_tree_explore_root(zsdlelem_tree_object_t tree) {
  internal_tree* t = validated_tree(tree);
  return t == nullptr ? 0 : t->root;
}

// Each getter passes its own index to set_ref, so all of them return 0 until a validation has
// succeeded. Clearing or revalidating empties the same set objects, so a handle kept from before
// then shows the new contents.
rootclass_object_t zsdlelem_tree_get_butid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_button); }
rootclass_object_t zsdlelem_tree_get_global_ids_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_global); }
rootclass_object_t zsdlelem_tree_get_dataid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_data); }
rootclass_object_t zsdlelem_tree_get_entryid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_entry); }
rootclass_object_t zsdlelem_tree_get_fileid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_file); }
rootclass_object_t zsdlelem_tree_get_filterid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_filter); }
rootclass_object_t zsdlelem_tree_get_fontid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_font); }
rootclass_object_t zsdlelem_tree_get_layid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_layer); }
rootclass_object_t zsdlelem_tree_get_reliefid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_relief); }
rootclass_object_t zsdlelem_tree_get_resid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_resource); }
rootclass_object_t zsdlelem_tree_get_shadowid_set_ref(zsdlelem_tree_object_t tree) { return set_ref(tree, ids_shadow); }
