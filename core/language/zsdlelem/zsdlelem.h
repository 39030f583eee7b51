// The element model of slide documents: one typed element object per element
// of a validated document, the element tree that owns them with its eleven
// identifier sets, and the validation that turns a parsed document into that
// tree or into the first violation of the language.
//
// Element objects are read only through the accessors below, and only once
// the tree that holds them is validated: an object that is not (status 100),
// a destroyed one, or a handle of another kind gives 0 (or -1 for a count).
// Handles returned by `_ref` accessors are borrowed and stay valid until the
// tree is cleared. A tree, its elements and the error record of one
// validation belong to one thread; the element pools are shared by every
// document alive at once.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

ZPRT_UNIT_DECLARE(zsdlelem);

using zsdlelem_tree_object_t = rootclass_object_t;
using zsdlelem_element_object_t = rootclass_object_t;

// Element kinds, in kind order (zsdlelem_get_type numbers them 2 to 27).
#define ZSDLELEM_KINDS(X)                                                                                  \
  X(2, zivaron_zsdl) X(3, resimage) X(4, respixels) X(5, resdraw) X(6, respath) X(7, setfont) X(8, font) \
  X(9, restext) X(10, text) X(11, setfilter) X(12, filter) X(13, setrelief) X(14, relief) X(15, setshadow) \
  X(16, shadow) X(17, resmerge) X(18, merge) X(19, layer) X(20, file) X(21, button) X(22, next)             \
  X(23, redirect) X(24, setdata) X(25, data) X(26, session) X(27, entry)

enum zsdlelem_kind : int32_t {
#define ZSDLELEM_KIND_ENUM(number, kind) zsdlelem_kind_##kind = number,
  ZSDLELEM_KINDS(ZSDLELEM_KIND_ENUM)
#undef ZSDLELEM_KIND_ENUM
};
constexpr int32_t zsdlelem_kind_none = 1;
constexpr int32_t zsdlelem_kind_first = 2;
constexpr int32_t zsdlelem_kind_count = 26;

constexpr uint32_t zsdlelem_tree_max_instances = 1024;

// Element status.
constexpr int32_t zsdlelem_status_created = 100;
constexpr int32_t zsdlelem_status_validated = 101;

// Codes of the first violation, beyond those the attribute rules set.
constexpr int32_t zsdlelem_code_internal_pool = 220024;   // an object, string or list could not be made
constexpr int32_t zsdlelem_code_kind_pending = 220099;    // an element kind this build does not validate yet

// A colour as the data records hold it.
struct zsdlelem_color_t {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// One pixel of a `respixels` element and one path item of a `respath`
// element, owned by the element.
struct zsdlelem_pixel_t {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
  uint8_t luma;
};
// A path item: its kind (1 jump, 2 line, 3 conic, 4 cubic) and the values of
// that kind only, in text order, x before y; the others stay 0.
struct zsdlelem_path_item_t {
  int32_t kind;
  uint16_t jump[2];
  uint16_t line[2];
  uint16_t conic[4];
  uint16_t cubic[6];
};

// --- data records -----------------------------------------------------------------
// Filled by zsdlelem_<kind>_get_data, one field per parsed value in the
// element's attribute order, then its child count or content. A string
// (ustring_object_t) or stream field is the caller's: its handle is put into
// the record and the value is copied into it; a field left 0 is skipped.

struct zsdlelem_zivaron_zsdl_data_t {
  ustring_object_t version;
  int32_t resimage_count, respixels_count, resdraw_count, respath_count, setfont_count, restext_count,
      setfilter_count, setrelief_count, setshadow_count, resmerge_count, layer_count, file_count, button_count,
      next_count, redirect_count, setdata_count, session_count, entry_count;
};
struct zsdlelem_resimage_data_t {
  ustring_object_t resid;
  int32_t width, height;
  ustring_object_t fileref;
  int32_t selection;
  int32_t bounds_left, bounds_top, bounds_right, bounds_bottom;
  int32_t aspect, adjust;
  int32_t origin_x, origin_y;
};
struct zsdlelem_respixels_data_t {
  ustring_object_t resid;
  int32_t width, height, columns, rows, pix;
  zsdlelem_color_t color;
  uint8_t alpha;
  ustring_object_t content;
  int32_t pixel_count, pixel_capacity;
  const zsdlelem_pixel_t* pixels;
};
struct zsdlelem_resdraw_data_t {
  ustring_object_t resid;
  int32_t width, height, figure, stroke, thick, round_first, round_second;
  zsdlelem_color_t color;
};
struct zsdlelem_respath_data_t {
  ustring_object_t resid;
  int32_t width, height, crop;
  int32_t corners_left, corners_top, corners_right, corners_bottom;
  int32_t stroke, thick, close, fill, spread, adjust;
  zsdlelem_color_t color;
  ustring_object_t content;
  int32_t item_count, item_capacity;
  const zsdlelem_path_item_t* items;
};
struct zsdlelem_setfont_data_t {
  ustring_object_t fontid;
  int32_t font_count;
};
struct zsdlelem_font_data_t {
  int32_t scripts[16];
  int32_t pfont;
  double height;
  int32_t spacing, stretching, xbold, xitalic, underline, strikeout, opacity;
  zsdlelem_color_t color;
};
struct zsdlelem_restext_data_t {
  ustring_object_t resid;
  int32_t width, height, orientation;
  ustring_object_t fontref;
  int32_t talign, linespace, vstyle, text_count;
};
struct zsdlelem_text_data_t {
  ustring_object_t fontref;
  int32_t talign, linespace, vstyle, join;
  ustring_object_t content;
};
struct zsdlelem_setfilter_data_t {
  ustring_object_t filterid;
  int32_t filter_count;
};
struct zsdlelem_filter_data_t {
  int32_t effect, level, angle, tolerance;
  zsdlelem_color_t color;
};
struct zsdlelem_setrelief_data_t {
  ustring_object_t reliefid;
  int32_t relief_count;
};
struct zsdlelem_relief_data_t {
  int32_t rpos_x, rpos_y;
  zsdlelem_color_t color;
  int32_t blur_x, blur_y, opacity;
};
struct zsdlelem_setshadow_data_t {
  ustring_object_t shadowid;
  int32_t shadow_count;
};
using zsdlelem_shadow_data_t = zsdlelem_relief_data_t;
struct zsdlelem_resmerge_data_t {
  ustring_object_t resid;
  int32_t width, height, merge_count;
};
struct zsdlelem_merge_data_t {
  ustring_object_t resref;
  int32_t flip;
  ustring_object_t filterref;
  ustring_object_t reliefref;
  int32_t blur_x, blur_y, opacity, angle, sharpness, pos_x, pos_y, align, combine;
  ustring_object_t shadowref;
};
struct zsdlelem_layer_data_t {
  ustring_object_t layerid;
  int32_t leapout;
  ustring_object_t resref;
  int32_t flip;
  ustring_object_t filterref;
  ustring_object_t reliefref;
  int32_t blur_x, blur_y, opacity, angle, sharpness, pos_x, pos_y, align, combine;
  ustring_object_t shadowref;
  int32_t visible;
  uint8_t reactivity;
};
struct zsdlelem_file_data_t {
  ustring_object_t fileid;
  int32_t nature;
  ustring_object_t name;
  int32_t cache;
  ustring_object_t dataref;
  rootclass_object_t content;  // a byte stream of the caller's
};
struct zsdlelem_button_data_t {
  ustring_object_t buttonid;
  int32_t go_to;
  ustring_object_t fileref;
  ustring_object_t entryref;
  rootclass_object_t address;  // an address object of the caller's
  ustring_object_t uri;
  int32_t uri_scheme, layer_count;
};
struct zsdlelem_next_data_t {
  int32_t delay;
  ustring_object_t fileref;
};
struct zsdlelem_redirect_data_t {
  ustring_object_t fileref;
};
struct zsdlelem_setdata_data_t {
  ustring_object_t dataid;
  int32_t data_count;
};
struct zsdlelem_data_data_t {
  ustring_object_t key;
  ustring_object_t content;
};
struct zsdlelem_session_data_t {
  ustring_object_t dataref;
  int32_t remember;
};
struct zsdlelem_entry_data_t {
  ustring_object_t entryid;
  ustring_object_t key;
  int32_t input, max;
  ustring_object_t preset;
};

// --- kind dispatch -------------------------------------------------------------------

// The kind (2..27) named by the handle's class bits, 1 for any other handle;
// whether the object is alive is not tested.
int32_t zsdlelem_get_type(rootclass_object_t handle);

// --- accessors of every kind -----------------------------------------------------------
// zsdlelem_<kind>_object_is: 1 for a live object of the kind, whatever its status.
// zsdlelem_<kind>_get_data: 1 after filling `data`; 0 with the record untouched
// for a null record or an object that is not validated, and 0 part-filled when
// a copy into one of the caller's handles fails.
#define ZSDLELEM_KIND_DECLARE(number, kind)                                  \
  int zsdlelem_##kind##_object_is(rootclass_object_t handle);                \
  int zsdlelem_##kind##_get_data(zsdlelem_element_object_t element, zsdlelem_##kind##_data_t* data);
ZSDLELEM_KINDS(ZSDLELEM_KIND_DECLARE)
#undef ZSDLELEM_KIND_DECLARE

// The string of a string-valued attribute (empty when the attribute was not
// given), or 0.
#define ZSDLELEM_ATT_REFS(X)                                                                                   \
  X(zivaron_zsdl, version) X(resimage, resid) X(resimage, fileref) X(respixels, resid) X(resdraw, resid)       \
  X(respath, resid) X(setfont, fontid) X(restext, resid) X(restext, fontref) X(text, fontref)                 \
  X(setfilter, filterid) X(setrelief, reliefid) X(setshadow, shadowid) X(resmerge, resid) X(merge, resref)    \
  X(merge, filterref) X(merge, reliefref) X(merge, shadowref) X(layer, layerid) X(layer, resref)              \
  X(layer, filterref) X(layer, reliefref) X(layer, shadowref) X(file, fileid) X(file, name) X(file, dataref)  \
  X(button, buttonid) X(button, fileref) X(button, entryref) X(next, fileref) X(redirect, fileref)            \
  X(setdata, dataid) X(data, key) X(session, dataref) X(entry, entryid) X(entry, key) X(entry, preset)
#define ZSDLELEM_ATT_REF_DECLARE(kind, att) \
  ustring_object_t zsdlelem_##kind##_get_att_##att##_ref(zsdlelem_element_object_t element);
ZSDLELEM_ATT_REFS(ZSDLELEM_ATT_REF_DECLARE)
#undef ZSDLELEM_ATT_REF_DECLARE

// Containers: the number of children (the root: all its direct children), or
// -1; the child at 0-based `index` in document order, or 0 (also at or beyond
// the count).
#define ZSDLELEM_CONTAINERS(X) \
  X(zivaron_zsdl) X(setfont) X(restext) X(setfilter) X(setrelief) X(setshadow) X(resmerge) X(button) X(setdata)
#define ZSDLELEM_CONTAINER_DECLARE(kind)                                    \
  int32_t zsdlelem_##kind##_get_child_count(zsdlelem_element_object_t element); \
  zsdlelem_element_object_t zsdlelem_##kind##_get_child(zsdlelem_element_object_t element, uint32_t index);
ZSDLELEM_CONTAINERS(ZSDLELEM_CONTAINER_DECLARE)
#undef ZSDLELEM_CONTAINER_DECLARE

// The text content string of the element (for `file` its byte stream of
// decoded content), or 0.
#define ZSDLELEM_CONTENTS(X) X(respixels) X(respath) X(text) X(file) X(data)
#define ZSDLELEM_CONTENT_DECLARE(kind) \
  rootclass_object_t zsdlelem_##kind##_get_freetext_content_ref(zsdlelem_element_object_t element);
ZSDLELEM_CONTENTS(ZSDLELEM_CONTENT_DECLARE)
#undef ZSDLELEM_CONTENT_DECLARE

// The button's own address object (unparsed when the button has no
// `address`), or 0.
rootclass_object_t zsdlelem_button_get_att_address_ref(zsdlelem_element_object_t element);
// The button's `uri` string, after writing its scheme code (1900 to 1902, or
// 400 without a URI) through `scheme`; 0 with nothing written for a null
// pointer or an element that is not a validated button.
ustring_object_t zsdlelem_button_get_att_uri_ref(zsdlelem_element_object_t element, int32_t* scheme);

// --- the tree ------------------------------------------------------------------------

// A new empty tree with its element list and eleven identifier sets; 0, with
// nothing left behind, when any of them cannot be made.
zsdlelem_tree_object_t zsdlelem_tree_object_create();
// Clears the tree, then destroys its list, its sets and the tree. 1; 0 for a
// bad handle or a failed clear (nothing is freed then).
int zsdlelem_tree_object_destroy(zsdlelem_tree_object_t tree);
// 1 for a live tree.
int zsdlelem_tree_object_is(rootclass_object_t handle);
// Destroys every element of the tree and empties its list and sets: not
// validated. 1; 0 for a bad handle or a failed clear.
int zsdlelem_tree_clear(zsdlelem_tree_object_t tree);

// Validates the parsed document `document` into the tree, after clearing it.
// 1 with the tree validated; 0 with the first violation raised in `err` and
// the tree cleared again (no element of the failed document is kept). 0 with
// `err` untouched when an argument is not a live object of its kind or the
// clear fails.
int zsdlelem_tree_validate(zsdlelem_tree_object_t tree, xmltree_object_t document, zsdlerr_object_t err);

// The root element of a validated tree, else 0.
zsdlelem_element_object_t zsdlelem_tree_explore_root(zsdlelem_tree_object_t tree);

// The tree's own identifier sets (borrowed) when it is validated, else 0:
// button, global, data, entry, file, filter, font, layer, relief, resource
// and shadow identifiers.
rootclass_object_t zsdlelem_tree_get_butid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_global_ids_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_dataid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_entryid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_fileid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_filterid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_fontid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_layid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_reliefid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_resid_set_ref(zsdlelem_tree_object_t tree);
rootclass_object_t zsdlelem_tree_get_shadowid_set_ref(zsdlelem_tree_object_t tree);

// Live objects of kind 2..27 in all documents together (for leak checks and
// pool tests); 0xFFFFFFFF for another kind.
uint32_t zsdlelem_get_instance_count(int32_t kind);
// Most live objects of kind 2..27: 20 × (the most one valid document holds +
// 1); 0 for another kind.
uint32_t zsdlelem_get_capacity(int32_t kind);
