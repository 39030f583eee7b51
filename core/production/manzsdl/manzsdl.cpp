/*
 * Turns the bytes of a slide description into tables a renderer can use, and answers questions
 * about them. A parse decodes the bytes, reads them as XML, validates the result into an element
 * tree, then walks the root's children once to fill the file, data, resource, set, layer, button
 * and entry tables of the manager's record. The tables mostly hold elements and identifiers
 * obtained from that tree, so they are emptied together with it. The record's state gates the
 * calls: a parse needs an empty manager, the error queries a failed parse, and the document
 * queries a successful one.
 */
#include "manzsdl/manzsdl.h"

#include "manzsdl/manzsdl_internal.h"
#include "platform/unit.h"
#include "restext/restext.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "stringconv/stringconv.h"
#include "xbutton/xbutton.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"

using namespace manzsdl_internal;

namespace {

// Guards the registration of the class below: takeoff registers it and landing unregisters it.
unit_flag internal_flag;
rootclass_family<record_t> internal_class;

// Exact identifier match of a reference against a declared identifier.
bool internal_same(ustring_object_t ref, ustring_object_t id) {
  // An empty identifier matches nothing, not even another empty one. The callers that give an
  // empty reference a meaning of its own must therefore test for it before they search.
  return ref != 0 && id != 0 && ustring_length(ref) > 0 && ustring_same_value(ref, id) == 1;
}

// Each resource kind keeps its identifier behind its own accessor. A 0 from here makes
// internal_add_resource reject the element.
ustring_object_t internal_resource_id(int32_t type, element_t e) {
  switch (type) {
    case type_image: return zsdlelem_resimage_get_att_resid_ref(e);
    case type_pixels: return zsdlelem_respixels_get_att_resid_ref(e);
    case type_drawing: return zsdlelem_resdraw_get_att_resid_ref(e);
    case type_path: return zsdlelem_respath_get_att_resid_ref(e);
    case type_text: return zsdlelem_restext_get_att_resid_ref(e);
    case type_merge: return zsdlelem_resmerge_get_att_resid_ref(e);
    default: return 0;
  }
}

// type_none tells internal_visit that the element is not a resource and has to go through its own
// switch.
int32_t internal_resource_type(int32_t kind) {
  switch (kind) {
    case zsdlelem_kind_resimage: return type_image;
    case zsdlelem_kind_respixels: return type_pixels;
    case zsdlelem_kind_resdraw: return type_drawing;
    case zsdlelem_kind_respath: return type_path;
    case zsdlelem_kind_restext: return type_text;
    case zsdlelem_kind_resmerge: return type_merge;
    default: return type_none;
  }
}

int32_t internal_file_kind(element_t file) {
  zsdlelem_file_data_t d{};
  if (file == 0 || !zsdlelem_file_get_data(file, &d)) return manzsdl_file_none;
  // The three natures map by offset, so 1301 becomes manzsdl_file_static + 1. This relies on the
  // file kinds being numbered consecutively in the same order as the natures.
  if (d.nature >= 1300 && d.nature <= 1302) return manzsdl_file_static + (d.nature - 1300);
  return manzsdl_file_none;
}

// Destroys what the record owns but leaves the counts and handles as they were. It must be
// followed by internal_reset or by destroying the record, otherwise a second call would destroy
// the same handles again.
void internal_free_owned(record_t* r) {
  render_reset(r);
  for (uint32_t i = 0; i < r->data_count; ++i) setdata_object_destroy(r->data[i].set);
  for (uint32_t i = 0; i < r->entry_count; ++i) entry_object_destroy(r->entries[i].entry);
  for (uint32_t i = 0; i < r->aux_count; ++i) mstream_object_destroy(r->aux[i].content);
  ustring_object_destroy(r->images_file);
  ustring_object_destroy(r->first_failing_id);
}

// Back to the idle values, keeping the error records and the tree.
void internal_reset(record_t* r) {
  // The three long-lived handles are saved across the wipe, because assigning a fresh record would
  // lose them and they are made only once, at creation. Everything else owned must have been freed
  // before this point.
  const xmlerr_object_t xe = r->xml_error;
  const zsdlerr_object_t ze = r->zsdl_error;
  const zsdlelem_tree_object_t tree = r->tree;
  *r = record_t{};
  r->xml_error = xe;
  r->zsdl_error = ze;
  r->tree = tree;
  r->state = manzsdl_state_empty;
  r->kind = manzsdl_kind_none;
  // Minus one marks "no such file" or "no such button", since 0 is a valid table index.
  r->next_file = -1;
  r->redirect_file = -1;
  r->first_failing_button = -1;
  r->memory.result = manzsdl_memory_passed;
}

void internal_do_clear(record_t* r) {
  // The order matters: freeing walks the tables by their counts, which the reset then sets to
  // zero. The tree is cleared last, after the table rows that hold its elements are gone.
  internal_free_owned(r);
  internal_reset(r);
  xmlerr_clear(r->xml_error);
  zsdlerr_clear(r->zsdl_error);
  zsdlelem_tree_clear(r->tree);
}

// --- the parse ------------------------------------------------------------------------

constexpr int32_t st_ok = 0;
// The general code for an element that does not fit the tables: a full table, an unresolved or
// missing reference, or an accessor that fails.
constexpr int32_t st_misfit = 101050;

// The data set named exactly by `ref` (the default one for an empty
// reference), or -1.
int32_t internal_data_index(const record_t* r, ustring_object_t ref) {
  // A reference of 0 is a failed read and gives -1, while an empty string is a legal reference to
  // the default set in slot 0. The search starts at 1 because slot 0 is made by the parse and has
  // no identifier.
  if (ref == 0) return -1;
  if (ustring_length(ref) == 0) return 0;
  for (uint32_t i = 1; i < r->data_count; ++i) {
    if (internal_same(ref, r->data[i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Follows the same scheme as internal_data_index: -1 for a missing or unknown reference, 0 for the
// empty one, and 1 or more for a declared entry.
int32_t internal_entry_index(const record_t* r, ustring_object_t ref) {
  if (ref == 0) return -1;
  if (ustring_length(ref) == 0) return 0;
  for (uint32_t i = 1; i < r->entry_count; ++i) {
    if (internal_same(ref, r->entries[i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

// One more use of a named set (an empty reference names none).
int32_t internal_use_set(record_t* r, int32_t kind, ustring_object_t ref) {
  // A missing reference is an error, an empty one is a valid "no set" that counts nothing. A named
  // set must already be in its table, so sets have to be declared before the layers that lead to
  // them.
  if (ref == 0) return st_misfit;
  if (ustring_length(ref) == 0) return st_ok;
  const int32_t i = find_set(r, kind, ref);
  if (i < 0) return st_misfit;
  ++r->sets[kind][i].uses;
  return st_ok;
}

// One more use of a resource. What a resource takes from others (its file,
// its font sets, its merge parts) is counted on its first use only, since a
// render prepares it once and consumes those uses once; counting them per use
// of a nested merge would also grow without bound.
int32_t internal_use_resource(record_t* r, ustring_object_t ref, int depth) {
  const int32_t i = find_resource(r, ref);
  // The depth test bounds the recursion through nested merges, whose parts call this method again
  // with depth + 1.
  if (i < 0 || depth > manzsdl_max_resources) return st_misfit;
  resource_t& res = r->resources[i];
  // The count goes up before the parts are walked, so a resource met again returns here at once.
  // Example: two layers show merge M, whose two parts both use image A. The first layer sets M to
  // 1 and A to 2; the second sets M to 2 and leaves A at 2.
  if (res.uses++ > 0) return st_ok;
  switch (res.type) {
    case type_image:
      if (res.aux < 0 || res.aux >= static_cast<int32_t>(r->aux_count)) return st_misfit;
      // Uses are counted on the shared file row, not on the image, so two different images naming
      // one file bring it to 2.
      ++r->aux[res.aux].uses;
      return st_ok;
    case type_text: {
      const int32_t n = zsdlelem_restext_get_child_count(res.element);
      if (n < 0) return st_misfit;
      for (int32_t c = 0; c < n; ++c) {
        const ustring_object_t font = zsdlelem_text_get_att_fontref_ref(zsdlelem_restext_get_child(res.element, c));
        // A text child must name a font. The test is needed here because internal_use_set would
        // accept an empty reference as "no set".
        if (font == 0 || ustring_length(font) == 0) return st_misfit;
        if (internal_use_set(r, set_font, font) != st_ok) return st_misfit;
      }
      return st_ok;
    }
    case type_merge: {
      const int32_t n = zsdlelem_resmerge_get_child_count(res.element);
      if (n < 0) return st_misfit;
      for (int32_t c = 0; c < n; ++c) {
        const element_t part = zsdlelem_resmerge_get_child(res.element, c);
        const ustring_object_t sub = zsdlelem_merge_get_att_resref_ref(part);
        if (sub == 0 || ustring_length(sub) == 0) return st_misfit;
        // The part's resource is counted first, then its three optional sets, for which an empty
        // reference is fine. A failure leaves the counts already raised as they are, which is
        // harmless only because it also fails the whole parse.
        if (internal_use_resource(r, sub, depth + 1) != st_ok ||
            internal_use_set(r, set_filter, zsdlelem_merge_get_att_filterref_ref(part)) != st_ok ||
            internal_use_set(r, set_relief, zsdlelem_merge_get_att_reliefref_ref(part)) != st_ok ||
            internal_use_set(r, set_shadow, zsdlelem_merge_get_att_shadowref_ref(part)) != st_ok) {
          return st_misfit;
        }
      }
      return st_ok;
    }
    default: return st_ok;
  }
}

// Adds one layer row and counts the uses it causes. A layer outside any button is passed 0 for
// in_button, button and position, so button is meaningful only when in_button is set: 0 is also
// the index of the first button.
int32_t internal_explore_layer(record_t* r, element_t layer, int32_t in_button, int32_t button, int32_t position) {
  if (r->layer_count >= manzsdl_max_layers) return st_misfit;
  zsdlelem_layer_data_t d{};
  if (!zsdlelem_layer_get_data(layer, &d)) return st_misfit;
  layer_t& l = r->layers[r->layer_count];
  l = layer_t{};
  l.element = layer;
  // Code 1200 puts the layer in both the lead and the vignette, 1201 in the lead only and 1202 in
  // the vignette only. Any other code leaves both flags at 0, and the layer adds to neither total.
  l.in_lead = d.leapout == 1200 || d.leapout == 1201;
  l.in_vignette = d.leapout == 1200 || d.leapout == 1202;
  l.in_button = in_button;
  l.button = button;
  l.position = position;
  r->lead_layers += l.in_lead;
  r->vignette_layers += l.in_vignette;
  ++r->layer_count;
  const ustring_object_t res = zsdlelem_layer_get_att_resref_ref(layer);
  if (res == 0 || ustring_length(res) == 0) return st_misfit;
  // Resources and sets are looked up in the tables as filled so far, so they must come before the
  // layers in the document, or this lookup fails with st_misfit.
  if (internal_use_resource(r, res, 0) != st_ok ||
      internal_use_set(r, set_filter, zsdlelem_layer_get_att_filterref_ref(layer)) != st_ok ||
      internal_use_set(r, set_relief, zsdlelem_layer_get_att_reliefref_ref(layer)) != st_ok ||
      internal_use_set(r, set_shadow, zsdlelem_layer_get_att_shadowref_ref(layer)) != st_ok) {
    return st_misfit;
  }
  return st_ok;
}

// Registers a resource without counting a use; uses come only from layers, through
// internal_use_resource. An image is also tied to its file row here, so the file must have been
// visited earlier.
int32_t internal_add_resource(record_t* r, element_t e, int32_t type) {
  if (r->resource_count >= manzsdl_max_resources) return st_misfit;
  resource_t res{};
  res.type = type;
  res.element = e;
  res.id = internal_resource_id(type, e);
  // Stays -1 for every type but an image, which gets the index of its auxiliary file below.
  res.aux = -1;
  if (res.id == 0) return st_misfit;
  if (type == type_image) {
    const ustring_object_t ref = zsdlelem_resimage_get_att_fileref_ref(e);
    if (ref == 0 || ustring_length(ref) == 0) return st_misfit;
    // The declared file, through the tree's identifier set.
    const rootclass_object_t ids = zsdlelem_tree_get_fileid_set_ref(r->tree);
    element_t file = 0;
    for (uint32_t i = 0; i < r->file_count && file == 0; ++i) {
      if (internal_same(ref, r->files[i].id)) file = r->files[i].element;
    }
    if (file == 0 || ids == 0) return st_misfit;
    res.file = file;
    // Images that name the same file share one auxiliary row, so its content is held once. The
    // comparison is on the file element, already resolved from the identifier.
    for (uint32_t i = 0; i < r->aux_count && res.aux < 0; ++i) {
      if (r->aux[i].file == file) res.aux = static_cast<int32_t>(i);
    }
    if (res.aux < 0) {
      if (r->aux_count >= manzsdl_max_files) return st_misfit;
      aux_t a{};
      a.file = file;
      a.id = zsdlelem_file_get_att_fileid_ref(file);
      // The stream exists from the start but stays empty for a file that must be fetched;
      // manzsdl_hold_auxiliary_file_content fills it later. Only an embedded file gets its content
      // during the parse.
      a.content = mstream_object_create();
      if (a.content == 0) return 101021;
      if (internal_file_kind(file) == manzsdl_file_embedded) {
        a.embedded = 1;
        const rootclass_object_t content = zsdlelem_file_get_freetext_content_ref(file);
        if (content == 0 || !mstream_full_copy(a.content, content)) {
          // The stream is not in the table yet, so clearing the manager would not reach it and it
          // has to be destroyed here.
          mstream_object_destroy(a.content);
          return 101021;
        }
      }
      res.aux = static_cast<int32_t>(r->aux_count);
      // From here the record owns the stream, and internal_free_owned destroys it.
      r->aux[r->aux_count++] = a;
    }
  }
  // The resource is appended last, so one that was rejected never becomes visible to
  // find_resource.
  r->resources[r->resource_count++] = res;
  return st_ok;
}

// The four set kinds share this one method and differ only in the table row chosen by kind. The
// uses start at 0 and are raised by internal_use_set.
int32_t internal_add_set(record_t* r, int32_t kind, element_t e, ustring_object_t id) {
  if (r->set_count[kind] >= manzsdl_max_sets || id == 0) return st_misfit;
  set_t s{};
  s.element = e;
  s.id = id;
  r->sets[kind][r->set_count[kind]++] = s;
  return st_ok;
}

int32_t internal_add_file(record_t* r, element_t e) {
  if (r->file_count >= manzsdl_max_files) return st_misfit;
  file_t f{};
  f.element = e;
  f.id = zsdlelem_file_get_att_fileid_ref(e);
  // An empty data reference gives index 0, the default set, and so passes the test below. Only a
  // missing or undeclared one is rejected, which means a data set must precede the files that name
  // it.
  f.data = internal_data_index(r, zsdlelem_file_get_att_dataref_ref(e));
  if (f.id == 0 || f.data < 0) return st_misfit;
  r->files[r->file_count++] = f;
  return st_ok;
}

int32_t internal_add_button(record_t* r, element_t e) {
  if (r->button_count >= manzsdl_max_buttons) return st_misfit;
  zsdlelem_button_data_t d{};
  if (!zsdlelem_button_get_data(e, &d)) return st_misfit;
  button_t b{};
  b.element = e;
  b.id = zsdlelem_button_get_att_buttonid_ref(e);
  // These values stand for a button that opens no slide: no file, and the default entry. Only
  // action 900 replaces them.
  b.file = -1;
  b.entry = 0;
  if (d.go_to == 900) {
    const ustring_object_t ref = zsdlelem_button_get_att_fileref_ref(e);
    if (ref == 0 || ustring_length(ref) == 0) return st_misfit;
    b.file = find_file(r, ref);
    // The entry reference may be empty and then gives the default entry 0, whereas the file
    // reference above must name a declared file.
    b.entry = internal_entry_index(r, zsdlelem_button_get_att_entryref_ref(e));
    if (b.file < 0 || b.entry < 0) return st_misfit;
  }
  const int32_t n = zsdlelem_button_get_child_count(e);
  if (n < 0) return st_misfit;
  // The layers are explored before the button is appended, so they are given the index it is about
  // to take. With two buttons stored, the new layers record button 2, which becomes valid at the
  // append below. Nothing in between may add a button.
  const int32_t index = static_cast<int32_t>(r->button_count);
  for (int32_t c = 0; c < n; ++c) {
    const int32_t s = internal_explore_layer(r, zsdlelem_button_get_child(e, c), 1, index, c);
    if (s != st_ok) return s;
  }
  b.layer_count = n;
  r->buttons[r->button_count++] = b;
  return st_ok;
}

int32_t internal_add_data_set(record_t* r, element_t e) {
  // The extra slot is the default set at index 0, so a document can still declare the full
  // manzsdl_max_data_sets.
  if (r->data_count >= manzsdl_max_data_sets + 1) return st_misfit;
  const int32_t n = zsdlelem_setdata_get_child_count(e);
  data_set_t d{};
  d.element = e;
  d.id = zsdlelem_setdata_get_att_dataid_ref(e);
  if (d.id == 0 || n < 0) return st_misfit;
  d.set = setdata_object_create();
  if (d.set == 0) return 101035;
  // The set is sized for exactly the number of children that the loop below adds.
  if (!setdata_init(d.set, n)) {
    setdata_object_destroy(d.set);
    return 101035;
  }
  r->data[r->data_count++] = d;  // owned from here, freed by clearing
  for (int32_t c = 0; c < n; ++c) {
    const element_t item = zsdlelem_setdata_get_child(e, c);
    const ustring_object_t key = zsdlelem_data_get_att_key_ref(item);
    const rootclass_object_t value = zsdlelem_data_get_freetext_content_ref(item);
    // Both key and value must be present and non-empty. A bad item stops the parse with the set
    // already in the table, where clearing the manager frees it.
    if (key == 0 || value == 0 || ustring_length(key) == 0 || ustring_length(value) == 0) return st_misfit;
    if (!setdata_add_data(d.set, key, value)) return st_misfit;
  }
  return st_ok;
}

int32_t internal_add_entry(record_t* r, element_t e) {
  // As with the data sets, one slot more than the declared maximum is allowed for the default
  // entry at index 0.
  if (r->entry_count >= manzsdl_max_entries + 1) return st_misfit;
  zsdlelem_entry_data_t d{};
  if (!zsdlelem_entry_get_data(e, &d)) return st_misfit;
  const ustring_object_t key = zsdlelem_entry_get_att_key_ref(e);
  const ustring_object_t preset = zsdlelem_entry_get_att_preset_ref(e);
  if (key == 0 || ustring_length(key) == 0 || preset == 0) return st_misfit;
  entry_t en{};
  en.element = e;
  en.id = zsdlelem_entry_get_att_entryid_ref(e);
  if (en.id == 0) return st_misfit;
  en.entry = entry_object_create();
  if (en.entry == 0) return 101021;
  // Stays 0 for an input code other than 1000 and 1001, so an unknown kind is treated like a
  // failed initialisation and the entry is destroyed. The preset is passed on for plain text only.
  int ok = 0;
  if (d.input == 1000) ok = entry_init_text(en.entry, key, d.max, preset);
  if (d.input == 1001) ok = entry_init_concealed_text(en.entry, key, d.max);
  if (!ok) {
    entry_object_destroy(en.entry);
    return st_misfit;
  }
  r->entries[r->entry_count++] = en;
  return st_ok;
}

// Files one child of the root into its table. The walk is a single pass and references are
// resolved at once, so an element can refer only to those that came before it. Any result but
// st_ok ends the parse.
int32_t internal_visit(record_t* r, element_t e) {
  const int32_t kind = zsdlelem_get_type(e);
  const int32_t type = internal_resource_type(kind);
  if (type != type_none) return internal_add_resource(r, e, type);
  switch (kind) {
    case zsdlelem_kind_setfont: return internal_add_set(r, set_font, e, zsdlelem_setfont_get_att_fontid_ref(e));
    case zsdlelem_kind_setfilter:
      return internal_add_set(r, set_filter, e, zsdlelem_setfilter_get_att_filterid_ref(e));
    case zsdlelem_kind_setrelief:
      return internal_add_set(r, set_relief, e, zsdlelem_setrelief_get_att_reliefid_ref(e));
    case zsdlelem_kind_setshadow:
      return internal_add_set(r, set_shadow, e, zsdlelem_setshadow_get_att_shadowid_ref(e));
    case zsdlelem_kind_layer: return internal_explore_layer(r, e, 0, 0, 0);
    case zsdlelem_kind_file: return internal_add_file(r, e);
    case zsdlelem_kind_button: return internal_add_button(r, e);
    case zsdlelem_kind_next: {
      const ustring_object_t ref = zsdlelem_next_get_att_fileref_ref(e);
      // A second next element is rejected, as is one without a file reference.
      if (r->next_flag || ref == 0 || ustring_length(ref) == 0) return st_misfit;
      r->next_file = find_file(r, ref);
      if (r->next_file < 0) return st_misfit;
      r->next = e;
      r->next_flag = 1;
      return st_ok;
    }
    case zsdlelem_kind_redirect: {
      const ustring_object_t ref = zsdlelem_redirect_get_att_fileref_ref(e);
      if (ref == 0 || ustring_length(ref) == 0) return st_misfit;
      r->redirect_file = find_file(r, ref);
      if (r->redirect_file < 0) return st_misfit;
      // Set during the walk and kept by internal_parse, which marks a document as a slide only
      // when no redirect was met.
      r->kind = manzsdl_kind_redirection;
      return st_ok;
    }
    case zsdlelem_kind_setdata: return internal_add_data_set(r, e);
    case zsdlelem_kind_session: {
      const ustring_object_t ref = zsdlelem_session_get_att_dataref_ref(e);
      if (r->session_flag || ref == 0 || ustring_length(ref) == 0) return st_misfit;
      r->session_data = internal_data_index(r, ref);
      // A session must name a declared data set. Both -1, for an unknown one, and 0, the default,
      // are refused, so a set session_flag goes with an index of at least 1.
      if (r->session_data <= 0) return st_misfit;
      r->session = e;
      r->session_flag = 1;
      return st_ok;
    }
    case zsdlelem_kind_entry: return internal_add_entry(r, e);
    default: return st_misfit;
  }
}

// Steps 3 to 9 of the parse, on a cleared manager in state 111.
int32_t internal_parse(record_t* r, int32_t encoding, mstring_object_t bytes) {
  // Holds the working objects of the parse and destroys them on every return path. The decoded
  // text and the XML document live only for this call; what remains afterwards is the tree and the
  // tables in the record.
  struct owned {
    ustring_object_t text = ustring_object_create();
    xmltree_object_t doc = xmltree_object_create();
    xmlpa_object_t pa = xmlpa_object_create();
    ~owned() {
      ustring_object_destroy(text);
      xmltree_object_destroy(doc);
      xmlpa_object_destroy(pa);
    }
  } o;
  if (o.text == 0) return 101021;
  const bool utf16 = encoding == manzsdl_encoding_utf16;
  // The encoding picks both the converter and the failure code, 101009 for UTF-16 and 101008 for
  // UTF-8, so a caller can tell which decoding was refused.
  if (utf16 ? !stringconv_ustring_from_mstring_utf16(o.text, bytes)
            : !stringconv_ustring_from_mstring_utf8(o.text, bytes)) {
    return utf16 ? 101009 : 101008;
  }
  if (o.doc == 0 || !xmltree_init(o.doc, 32768, 32, 1)) return 101023;
  if (o.pa == 0 || !xmlpa_init(o.pa, 0)) return 101022;
  // Parsing and validation each report into their own error record, which the two error queries
  // later turn into messages. Validation is reached only after a clean XML parse, so at most one
  // of the two stages has failed.
  if (!xmlpa_parse(o.pa, o.text, utf16 ? 3 : 2, 8, o.doc, r->xml_error)) return 101010;
  if (!zsdlelem_tree_validate(r->tree, o.doc, r->zsdl_error)) return 101011;

  // The defaults for empty references.
  r->data[0].set = setdata_object_create();
  if (r->data[0].set == 0) return 101035;
  // The count is raised only once the object exists, so freeing never meets a slot whose creation
  // failed. Both defaults must be in place before the walk, because an empty reference resolves to
  // index 0.
  r->data_count = 1;
  r->entries[0].entry = entry_object_create();
  if (r->entries[0].entry == 0) return 101021;
  r->entry_count = 1;

  const element_t root = zsdlelem_tree_explore_root(r->tree);
  if (root == 0 || !zsdlelem_zivaron_zsdl_object_is(root)) return 101024;
  const int32_t n = zsdlelem_zivaron_zsdl_get_child_count(root);
  if (n < 0) return st_misfit;
  for (int32_t c = 0; c < n; ++c) {
    const int32_t s = internal_visit(r, zsdlelem_zivaron_zsdl_get_child(root, c));
    // The first failure ends the walk with the tables partly filled. The manager stays in the
    // failed state, and those rows are freed by the next clear or by destroying it.
    if (s != st_ok) return s;
  }
  if (r->kind != manzsdl_kind_redirection) r->kind = manzsdl_kind_slide;
  // Runs last, since it needs the kind and the complete use counts. Its findings on the limits go
  // into r->memory; manzsdl_parse_perform decides whether exceeding them fails the parse.
  return memory_usage_rules(r);
}

// The common state checks of the queries: empty, parse failed, not a slide.
int32_t internal_query_state(const record_t* r, int32_t base, bool slide) {
  // The three codes sit at fixed distances from the caller's base: with 104221 an empty manager
  // gives 104223, a failed parse 104224 and a redirection 104225. Zero means the query may go on.
  if (r->state == manzsdl_state_empty) return base + 2;
  if (r->state == manzsdl_state_parse_failed) return base + 3;
  if (slide && r->kind != manzsdl_kind_slide) return base + 4;
  return 0;
}

void internal_file_info(const record_t* r, int32_t file, manzsdl_file_info_t* info) {
  // The index and the element are not checked here, so callers must pass internal_file_readable
  // first. The name and the fields set are handed out as handles, not copies, and the set is
  // destroyed when the manager is cleared.
  const file_t& f = r->files[file];
  zsdlelem_file_data_t d{};
  zsdlelem_file_get_data(f.element, &d);
  info->name = zsdlelem_file_get_att_name_ref(f.element);
  info->kind = internal_file_kind(f.element);
  info->cache = d.cache;
  info->fields = r->data[f.data].set;
}

// Tests in advance what internal_file_info takes for granted: an index inside the table, readable
// data and a name that is present.
bool internal_file_readable(const record_t* r, int32_t file) {
  if (file < 0 || file >= static_cast<int32_t>(r->file_count)) return false;
  zsdlelem_file_data_t d{};
  return zsdlelem_file_get_data(r->files[file].element, &d) && zsdlelem_file_get_att_name_ref(r->files[file].element) != 0;
}

// The action of a button as its query reports it.
bool internal_button_info(const record_t* r, int32_t index, manzsdl_button_info_t* info) {
  // On a failure *info may already be partly filled, so callers pass a local variable and copy it
  // out only on success. A button whose action is none of 900 to 902 keeps kind 100 and still
  // succeeds.
  const button_t& b = r->buttons[index];
  zsdlelem_button_data_t d{};
  if (!zsdlelem_button_get_data(b.element, &d)) return false;
  *info = manzsdl_button_info_t{100, 0, manzsdl_file_none, 0, 0, 0, 0, 0, 500};
  if (d.go_to == 900) {
    if (!internal_file_readable(r, b.file) || b.entry < 0 || b.entry >= static_cast<int32_t>(r->entry_count)) {
      return false;
    }
    manzsdl_file_info_t f{};
    internal_file_info(r, b.file, &f);
    info->kind = 101;
    info->name = f.name;
    info->file_kind = f.kind;
    info->cache = f.cache;
    info->fields = f.fields;
    info->entry = r->entries[b.entry].entry;
  } else if (d.go_to == 901) {
    info->kind = 102;
    info->address = zsdlelem_button_get_att_address_ref(b.element);
    if (info->address == 0) return false;
  } else if (d.go_to == 902) {
    int32_t scheme = 0;
    info->kind = 103;
    info->uri = zsdlelem_button_get_att_uri_ref(b.element, &scheme);
    if (info->uri == 0) return false;
    // The scheme codes map by offset: 1900 gives 501, 1901 gives 502 and 1902 gives 503. Any other
    // scheme is reported as 500 without failing the query.
    info->uri_kind = scheme >= 1900 && scheme <= 1902 ? 501 + (scheme - 1900) : 500;
  }
  return true;
}

uint32_t internal_clamp(int64_t v) {
  // Limits a 64-bit cost to what the message record can hold: -5 becomes 0 and 5000000000 becomes
  // 4294967295.
  if (v < 0) return 0;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

namespace manzsdl_internal {

// Gives other code of this unit the record behind a handle, or null when there is none.
record_t* get(manzsdl_object_t h) { return internal_class.get(h); }

// The four searches below return the first match, or -1. They compare through internal_same, so a
// missing or empty reference finds nothing.
int32_t find_resource(const record_t* r, ustring_object_t ref) {
  for (uint32_t i = 0; i < r->resource_count; ++i) {
    if (internal_same(ref, r->resources[i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t find_set(const record_t* r, int32_t kind, ustring_object_t ref) {
  // The kind selects a row of the sets table, so it is checked before it is used as an index.
  if (kind < 0 || kind >= set_kinds) return -1;
  for (uint32_t i = 0; i < r->set_count[kind]; ++i) {
    if (internal_same(ref, r->sets[kind][i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t find_aux(const record_t* r, ustring_object_t ref) {
  for (uint32_t i = 0; i < r->aux_count; ++i) {
    if (internal_same(ref, r->aux[i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t find_file(const record_t* r, ustring_object_t ref) {
  for (uint32_t i = 0; i < r->file_count; ++i) {
    if (internal_same(ref, r->files[i].id)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace manzsdl_internal

// --- unit and life cycle ------------------------------------------------------------------

int manzsdl_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("manzsdl", manzsdl_max_instances); });
}
void manzsdl_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int manzsdl_unit_is_cruising() { return internal_flag.is_cruising(); }

manzsdl_object_t manzsdl_object_create() {
  const manzsdl_object_t h = internal_class.create();
  record_t* r = internal_class.get(h);
  // A failed creation shows up here as a null record, so the handle needs no test of its own.
  if (r == nullptr) return 0;
  r->xml_error = xmlerr_object_create();
  r->zsdl_error = zsdlerr_object_create();
  r->tree = zsdlelem_tree_object_create();
  // The three helpers are tested together, and on a failure those that were made are destroyed
  // along with the manager, so nothing is left behind.
  if (r->xml_error == 0 || r->zsdl_error == 0 || r->tree == 0) {
    xmlerr_object_destroy(r->xml_error);
    zsdlerr_object_destroy(r->zsdl_error);
    zsdlelem_tree_object_destroy(r->tree);
    internal_class.destroy(h);
    return 0;
  }
  // Must come after the handles are stored, because the reset carries them over into the fresh
  // record.
  internal_reset(r);
  return h;
}

int manzsdl_object_destroy(manzsdl_object_t h) {
  record_t* r = internal_class.get(h);
  if (r == nullptr) return 0;
  // The owned rows go first, then the three long-lived helpers, and the record itself last, since
  // the handles are read from it.
  internal_free_owned(r);
  xmlerr_object_destroy(r->xml_error);
  zsdlerr_object_destroy(r->zsdl_error);
  zsdlelem_tree_object_destroy(r->tree);
  return internal_class.destroy(h);
}

int manzsdl_object_is(rootclass_object_t h) { return internal_class.is(h); }

int manzsdl_clear(manzsdl_object_t h) {
  record_t* r = internal_class.get(h);
  if (r == nullptr) return 0;
  internal_do_clear(r);
  return 1;
}

// --- parse ------------------------------------------------------------------------------

int manzsdl_parse_perform(manzsdl_object_t h, int32_t encoding, int32_t version, int32_t mode, mstring_object_t bytes,
                          int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 101001);
  // All checks up to the state test leave the manager untouched, so a call refused for its
  // arguments can simply be repeated with correct ones.
  if (encoding != manzsdl_encoding_utf8 && encoding != manzsdl_encoding_utf16) return done(status, 101002);
  if (version != manzsdl_version) return done(status, 101003);
  if (mode != 1 && mode != 2) return done(status, 101004);
  if (!mstring_object_is(bytes)) return done(status, 101001);
  const int32_t length = mstring_length(bytes);
  if (length <= 0) return done(status, 101005);
  if (length > manzsdl_max_document_bytes) return done(status, 101006);
  // A manager takes one parse per clear. After a failure too, manzsdl_clear is needed before the
  // next attempt, which keeps the error details available until then.
  if (r->state != manzsdl_state_empty) return done(status, 101007);

  internal_do_clear(r);
  // Stored after the clear, which would otherwise wipe both values.
  r->parse_mode = mode;
  r->length = length;
  // The failed state is set in advance, so every early return below leaves the manager failed
  // without further work. Only the last step changes it to parsed.
  r->state = manzsdl_state_parse_failed;
  const int32_t code = internal_parse(r, encoding, bytes);
  if (code != 0) return done(status, code);
  // Mode 1 turns an exceeded memory limit into a failure, while mode 2 lets the slide through with
  // the figures still in r->memory. A redirection is not held to the limits in either mode.
  if (mode == 1 && r->kind == manzsdl_kind_slide && !r->memory.passed) {
    r->memory_failed = 1;
    return done(status, 101012);
  }
  r->state = manzsdl_state_parsed;
  return done(status, 0);
}

// Explains a parse that failed with 101010. The message handle may be 0, but anything else must be
// a live string. A parse that failed at another stage raised no XML error and gives 101105.
int manzsdl_parse_get_xml_error_info(manzsdl_object_t h, ustring_object_t message, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 101101);
  if (message != 0 && !ustring_object_is(message)) return done(status, 101102);
  if (r->state == manzsdl_state_empty) return done(status, 101103);
  if (r->state == manzsdl_state_parsed) return done(status, 101104);
  if (!xmlerr_error_raised(r->xml_error)) return done(status, 101105);
  return done(status, build_message(message, 101021, 101038, [&](zpuit_object_t labels) {
                         return zpuit_get_xmlerr_message_value(labels, r->xml_error, message);
                       }));
}

// The counterpart for a parse that failed with 101011; when the failure lies elsewhere the answer
// is 101205.
int manzsdl_parse_get_validation_error_info(manzsdl_object_t h, ustring_object_t message, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 101201);
  if (message != 0 && !ustring_object_is(message)) return done(status, 101202);
  if (r->state == manzsdl_state_empty) return done(status, 101203);
  if (r->state == manzsdl_state_parsed) return done(status, 101204);
  if (!zsdlerr_error_raised(r->zsdl_error)) return done(status, 101205);
  return done(status, build_message(message, 101211, 101228, [&](zpuit_object_t labels) {
                         return zpuit_get_zsdlerr_message_value(labels, r->zsdl_error, message);
                       }));
}

int manzsdl_parse_get_memory_usage_rules_error_info(manzsdl_object_t h, ustring_object_t message,
                                                    manzsdl_memory_usage_record_t* record, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 101301);
  if (message != 0 && !ustring_object_is(message)) return done(status, 101302);
  if (r->state == manzsdl_state_empty) return done(status, 101303);
  if (r->state == manzsdl_state_parsed) return done(status, 101304);
  // The flag is set only when mode 1 refused the slide for its memory use, so any other failure
  // ends here with 101305.
  if (!r->memory_failed) return done(status, 101305);
  const manzsdl_memory_usage_record_t& m = r->memory;
  const int32_t code = build_message(message, 101311, 101328, [&](zpuit_object_t labels) {
    // Only the message clamps: the figures themselves stay exact.
    const zpuit_memory_usage_rules_record_t rec{internal_clamp(m.resources_cost),     internal_clamp(m.merge_parts_cost),
                                                internal_clamp(m.outside_layers_cost), internal_clamp(m.outside_total),
                                                internal_clamp(m.outside_limit),       internal_clamp(m.inside_layers_cost),
                                                internal_clamp(m.inside_limit)};
    // The last code picks the wording: 1500 when the limit outside the buttons was exceeded, 1501
    // otherwise.
    return zpuit_get_memory_usage_rules_message_value(
        labels, &rec, m.result == manzsdl_memory_outside_exceeded ? 1500 : 1501, message);
  });
  // The record is optional and is written only once the message step has succeeded, so the
  // caller's copy is unchanged on a failure.
  if (code == 0 && record != nullptr) *record = m;
  return done(status, code);
}

// --- auxiliary files and document queries ----------------------------------------------------

int manzsdl_hold_auxiliary_file_content(manzsdl_object_t h, ustring_object_t file_identifier,
                                        mstream_object_t stream, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr || !ustring_object_is(file_identifier) || !mstream_object_is(stream)) {
    return done(status, 102001);
  }
  if (r->state == manzsdl_state_empty) return done(status, 102002);
  if (r->state == manzsdl_state_parse_failed) return done(status, 102003);
  if (r->kind != manzsdl_kind_slide) return done(status, 102004);
  if (mstream_get_size(stream) <= 0) return done(status, 102005);
  const rootclass_object_t ids = zsdlelem_tree_get_fileid_set_ref(r->tree);
  if (ids == 0) return done(status, 102040);
  // An identifier the document does not declare is an error. A declared file that no image uses
  // has no auxiliary row; its content is not needed, so the call succeeds below without storing
  // anything.
  if (find_file(r, file_identifier) < 0) return done(status, 102006);
  const int32_t a = find_aux(r, file_identifier);
  if (a < 0) return done(status, 0);
  // The manager takes a copy, so the caller's stream remains its own. Calling again for the same
  // file copies into the same row.
  if (!mstream_full_copy(r->aux[a].content, stream)) return done(status, 102011);
  return done(status, 0);
}

int manzsdl_helper_get_document_info(manzsdl_object_t h, manzsdl_document_info_t* info, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 104001);
  if (info == nullptr) return done(status, 104002);
  if (r->state == manzsdl_state_empty) return done(status, 104003);
  if (r->state == manzsdl_state_parse_failed) return done(status, 104004);
  info->kind = r->kind;
  // For a redirection only the kind and the session flag are written; the counts in *info keep
  // whatever the caller had there.
  if (r->kind == manzsdl_kind_slide) {
    int32_t fetch = 0;
    // Embedded files already have their content from the parse and are left out: three auxiliary
    // files with one embedded give 2 to fetch.
    for (uint32_t i = 0; i < r->aux_count; ++i) fetch += r->aux[i].embedded ? 0 : 1;
    info->files_to_fetch = fetch;
    info->resources = static_cast<int32_t>(r->resource_count);
    info->layers = static_cast<int32_t>(r->layer_count);
    info->buttons = static_cast<int32_t>(r->button_count);
    info->next_flag = r->next_flag;
  }
  info->session_flag = r->session_flag;
  return done(status, 0);
}

int manzsdl_helper_get_auxiliary_file_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                                 int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 104101);
  if (identifier == nullptr) return done(status, 104102);
  if (const int32_t s = internal_query_state(r, 104101, true)) return done(status, s);
  if (index < 0 || index >= static_cast<int32_t>(r->aux_count)) return done(status, 104106);
  int32_t seen = 0;
  for (uint32_t i = 0; i < r->aux_count; ++i) {
    // The index counts only the files to fetch, skipping embedded ones. With A to fetch, B
    // embedded and C to fetch, index 0 gives A and index 1 gives C. The number of valid indexes is
    // files_to_fetch from the document info.
    if (r->aux[i].embedded) continue;
    if (seen++ == index) {
      if (r->aux[i].id == 0) return done(status, 104140);
      *identifier = r->aux[i].id;
      return done(status, 0);
    }
  }
  return done(status, 104140);
}

// Works for a slide as well as a redirection, so it tests the two state codes itself instead of
// asking internal_query_state for a slide.
int manzsdl_helper_get_file_info(manzsdl_object_t h, ustring_object_t file_identifier, manzsdl_file_info_t* info,
                                 int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr || !ustring_object_is(file_identifier)) return done(status, 104211);
  if (info == nullptr) return done(status, 104212);
  if (r->state == manzsdl_state_empty) return done(status, 104213);
  if (r->state == manzsdl_state_parse_failed) return done(status, 104214);
  const int32_t f = find_file(r, file_identifier);
  if (f < 0) return done(status, 104216);
  if (!internal_file_readable(r, f)) return done(status, 104250);
  internal_file_info(r, f, info);
  return done(status, 0);
}

int manzsdl_helper_get_next_info(manzsdl_object_t h, manzsdl_next_info_t* info, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 104231);
  if (info == nullptr) return done(status, 104232);
  if (const int32_t s = internal_query_state(r, 104231, true)) return done(status, s);
  // Having no next element is a normal answer, not an error. Only the flag is written then, so the
  // caller must read it before the other fields.
  if (!r->next_flag) {
    info->flag = 0;
    return done(status, 0);
  }
  zsdlelem_next_data_t d{};
  if (!zsdlelem_next_get_data(r->next, &d) || !internal_file_readable(r, r->next_file)) {
    return done(status, 104270);
  }
  manzsdl_file_info_t f{};
  internal_file_info(r, r->next_file, &f);
  *info = manzsdl_next_info_t{1, d.delay, f.name, f.kind, f.cache, f.fields};
  return done(status, 0);
}

int manzsdl_helper_get_session_info(manzsdl_object_t h, manzsdl_session_info_t* info, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 104251);
  if (info == nullptr) return done(status, 104252);
  if (r->state == manzsdl_state_empty) return done(status, 104253);
  if (r->state == manzsdl_state_parse_failed) return done(status, 104254);
  // Without a session element the caller still gets a usable set, the default one made by the
  // parse, together with flag 0.
  if (!r->session_flag) {
    *info = manzsdl_session_info_t{0, r->data[0].set, 0};
    return done(status, 0);
  }
  zsdlelem_session_data_t d{};
  if (!zsdlelem_session_get_data(r->session, &d) || r->session_data <= 0 ||
      r->session_data >= static_cast<int32_t>(r->data_count)) {
    return done(status, 104290);
  }
  *info = manzsdl_session_info_t{1, r->data[r->session_data].set, d.remember};
  return done(status, 0);
}

int manzsdl_helper_get_redirect_info(manzsdl_object_t h, manzsdl_file_info_t* info, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, 104261);
  if (info == nullptr) return done(status, 104262);
  if (r->state == manzsdl_state_empty) return done(status, 104263);
  if (r->state == manzsdl_state_parse_failed) return done(status, 104264);
  if (r->kind != manzsdl_kind_redirection) return done(status, 104265);
  // The kind is set to redirection only after its file was found, so the index is valid here; the
  // test covers the file's data and name.
  if (!internal_file_readable(r, r->redirect_file)) return done(status, 104300);
  internal_file_info(r, r->redirect_file, info);
  return done(status, 0);
}

int manzsdl_helper_get_button_list(manzsdl_object_t h, list_object_t list, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr || !list_object_is(list)) return done(status, 104301);
  // The base is 104300, one below the code for a bad handle, so that the state codes become 104302
  // to 104304 and stay apart from 104305, which reports an unsuitable list.
  if (const int32_t s = internal_query_state(r, 104300, true)) return done(status, s);
  // The caller supplies one xbutton for each button, in table order. Count and items are all
  // checked before anything is written, so an unsuitable list leaves its xbuttons unchanged. A
  // failure in the second loop can leave the earlier ones filled.
  if (list_get_count(list) != static_cast<int32_t>(r->button_count)) return done(status, 104305);
  for (uint32_t i = 0; i < r->button_count; ++i) {
    if (!xbutton_object_is(list_get_item_object_by_ref(list, i))) return done(status, 104305);
  }
  for (uint32_t i = 0; i < r->button_count; ++i) {
    const xbutton_object_t xb = list_get_item_object_by_ref(list, i);
    manzsdl_button_info_t b{};
    if (!internal_button_info(r, static_cast<int32_t>(i), &b) || !xbutton_clear(xb)) {
      return done(status, 104340);
    }
    xbutton_data_t d{xbutton_kind_none, 0, xbutton_nature_none, 0, 0, 0, 0, 0, xbutton_uri_none};
    // The kind is taken over as a number and then compared with the xbutton constants, so both
    // families must keep the same values.
    d.kind = b.kind;
    if (b.kind == xbutton_kind_slide) {
      d.file_name = b.name;
      // Natures are translated by offset from the first constant, so the second file kind becomes
      // xbutton_nature_static + 1. A kind outside the range becomes none.
      d.file_nature = b.file_kind >= manzsdl_file_static && b.file_kind <= manzsdl_file_embedded
                          ? xbutton_nature_static + (b.file_kind - manzsdl_file_static)
                          : xbutton_nature_none;
      d.file_cache = b.cache;
      d.file_fields = b.fields;
      d.entry = b.entry;
    } else if (b.kind == xbutton_kind_site) {
      d.address = b.address;
    } else if (b.kind == xbutton_kind_uri) {
      d.uri = b.uri;
      // The same offset rule applies to the schemes: 502 becomes xbutton_uri_http + 1, and 500
      // becomes none.
      d.uri_kind = b.uri_kind >= 501 && b.uri_kind <= 503 ? xbutton_uri_http + (b.uri_kind - 501) : xbutton_uri_none;
    }
    // An xbutton without an action needs no data; clearing it above is enough.
    if (b.kind != xbutton_kind_none && !xbutton_set_data(xb, &d)) return done(status, 104340);
  }
  return done(status, 0);
}

int manzsdl_helper_get_button_info(manzsdl_object_t h, ustring_object_t button_identifier,
                                   manzsdl_button_info_t* info, int32_t* status) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr || !ustring_object_is(button_identifier)) return done(status, 104221);
  if (info == nullptr) return done(status, 104222);
  if (const int32_t s = internal_query_state(r, 104221, true)) return done(status, s);
  for (uint32_t i = 0; i < r->button_count; ++i) {
    if (!internal_same(button_identifier, r->buttons[i].id)) continue;
    // Filled locally first, so *info is unchanged when the details cannot be read.
    manzsdl_button_info_t b{};
    if (!internal_button_info(r, static_cast<int32_t>(i), &b)) return done(status, 104260);
    *info = b;
    return done(status, 0);
  }
  return done(status, 104226);
}

namespace {

// Shared body of the three identifier queries below. The codes follow from base: the bad handle is
// base itself, a null output base + 1, the states base + 2 to base + 4 and a bad index base + 5.
// The two functions passed in supply the table's size and the identifier of one row.
template <class Id>
int internal_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier, int32_t* status,
                        int32_t base, int32_t missing, uint32_t (*count)(const record_t*), Id id) {
  if (status == nullptr) return 0;
  record_t* r = internal_class.get(h);
  if (r == nullptr) return done(status, base);
  if (identifier == nullptr) return done(status, base + 1);
  if (const int32_t s = internal_query_state(r, base, true)) return done(status, s);
  // The sign is tested first, because a negative index turns into a huge number in the unsigned
  // comparison.
  if (index < 0 || static_cast<uint32_t>(index) >= count(r)) return done(status, base + 5);
  const ustring_object_t s = id(r, index);
  // The row exists but its identifier could not be read, which is reported with the code given by
  // the caller. On success the handle itself is passed on, not a copy of the string.
  if (s == 0) return done(status, missing);
  *identifier = s;
  return done(status, 0);
}

}  // namespace

int manzsdl_helper_get_resource_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                           int32_t* status) {
  return internal_identifier(
      h, index, identifier, status, 104111, 104150, [](const record_t* r) { return r->resource_count; },
      [](const record_t* r, int32_t i) { return r->resources[i].id; });
}

int manzsdl_helper_get_layer_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                        int32_t* status) {
  // Layers inside buttons are in the same table as the others, in the order the walk met them, so
  // one index range covers both. The identifier is read from the element on demand, as the row
  // does not store it.
  return internal_identifier(
      h, index, identifier, status, 104121, 104160, [](const record_t* r) { return r->layer_count; },
      [](const record_t* r, int32_t i) { return zsdlelem_layer_get_att_layerid_ref(r->layers[i].element); });
}

int manzsdl_helper_get_button_identifier(manzsdl_object_t h, int32_t index, ustring_object_t* identifier,
                                         int32_t* status) {
  return internal_identifier(
      h, index, identifier, status, 104131, 104170, [](const record_t* r) { return r->button_count; },
      [](const record_t* r, int32_t i) { return r->buttons[i].id; });
}
