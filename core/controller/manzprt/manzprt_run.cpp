// The run event's own steps: the folders, the font pack, the demonstration
// configuration, the lists and the first commands of every dialog.
#include <cstdio>
#include <initializer_list>

#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "manizap/manizap.h"
#include "manzprt/manzprt.h"
#include "manzprt/manzprt_error.h"
#include "mstring/mstring.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"
#include "znslva/znslva_xml.h"

namespace {

// --- folders ------------------------------------------------------------------

struct internal_root_scope {
  // Owned from the moment it is set. It stays null on the returns before the root is created, so
  // the destructor then has nothing to free.
  callfile_path_t root = nullptr;
  ~internal_root_scope() {
    if (root != nullptr) callfile_path_destroy(root);
  }
};

// The result is manzprt_success, or manzprt_folder_code_first plus the number of the failed step:
// 0 resource folder, 1 output folder, 2 first path setup, 3 opening the output root, 4 making the
// config folder, 5 building or setting the config path. internal_manzprt_run hands this code back
// unchanged, so the offsets must stay in step with the returns below.
int32_t internal_folders() {
  char resdir[manzprt_folder_capacity];
  char outdir[manzprt_folder_capacity];
  char config[manzprt_folder_capacity];
  platform_buffer_t res{sizeof resdir, resdir};
  platform_buffer_t out{sizeof outdir, outdir};
  if (!platform_helper_get_resdir(&res)) return manzprt_folder_code_first;
  if (!platform_helper_get_outdir(&out)) return manzprt_folder_code_first + 1;
  srvrootpaths_paths_t paths{};
  paths.path[0] = resdir;
  // Slots 3 and 4 stay null in this first setup, because the config folder they name may not exist
  // until it is made below.
  paths.path[1] = paths.path[2] = outdir;
  if (!srvrootpaths_setup(&paths)) return manzprt_folder_code_first + 2;
  const size_t out_length = platform_strlen(outdir);
  internal_root_scope scope;
  scope.root = callfile_path_create_root_dir(static_cast<uint32_t>(out_length), outdir, 0);
  if (scope.root == nullptr) return manzprt_folder_code_first + 3;
  // Made only when it is missing, so a later run that finds the folder already there does not
  // depend on what making it twice would answer.
  if (!callfile_path_is_dir(scope.root, "config") && !callfile_path_make_dir(scope.root, "config")) {
    return manzprt_folder_code_first + 4;
  }
  // The output folder ends in '/'; the config folder keeps that form.
  const int written = std::snprintf(config, sizeof config, "%sconfig/", outdir);
  // snprintf answers the length it wanted to write, without the terminator, so a length equal to
  // the buffer size already means that the last character was cut off.
  if (written < 0 || static_cast<size_t>(written) >= sizeof config) return manzprt_folder_code_first + 5;
  paths = srvrootpaths_paths_t{};
  // Slot 3 is the one internal_demo_read copies its folder from, so this setup has to be done
  // before the demonstration configuration is read.
  paths.path[3] = paths.path[4] = config;
  if (!srvrootpaths_setup(&paths)) return manzprt_folder_code_first + 5;
  return manzprt_success;
}

// --- messages -------------------------------------------------------------------

// The font pack's message: label 507 missing, 508 damaged, else 509 with its
// code filled in.
int internal_font_pack(manzprt_object_t manager) {
  // An intact pack answers 1 at once. For a bad pack the answer is that of raising the shutdown
  // error, so when raising works the run event goes on and still queues its commands. A message
  // that cannot be built raises an internal error instead and answers 0.
  int32_t result = 0;
  if (packfile_check_font_file_integrity(&result)) return 1;
  const uint32_t label = result == packfile_integrity_no_root || result == packfile_integrity_cannot_open ? 507
                         : result == packfile_integrity_damaged                                        ? 508
                                                                                                       : 509;
  const ustring_object_t message = ustring_object_create();
  const ustring_object_t pattern = ustring_object_create();
  const ustring_object_t value = ustring_object_create();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(result));
  // The chain stops at the first failure, so no label is loaded and no string is filled unless all
  // three objects were created.
  bool made = message != 0 && pattern != 0 && value != 0 &&
              zpuit_get_label_text_value(manzprt_get_labels(manager), label, message) &&
              ustring_from_string(pattern, "{%code%}", 0) && ustring_from_string(value, digits, 0);
  // Only label 509 goes through the replacement: a result of 12, for example, puts "12" where its
  // text has {%code%}. Labels 507 and 508 go out as loaded, so their texts need no placeholder.
  if (made && label == 509) made = ustring_find_and_replace(message, pattern, value) == 1;
  int ok = 0;
  if (made) {
    ok = manzprt_raise_shutdown_error(manager, message);
  } else {
    manzprtinterr_raise_error(manzprt_get_interr(manager), manzprt_interr_run_labels);
  }
  // Reached with and without a raised message, so all three strings are freed on both paths; an id
  // of 0 is one whose creation failed.
  for (ustring_object_t s : {message, pattern, value}) {
    if (s != 0) ustring_object_destroy(s);
  }
  return ok;
}

// --- the demonstration configuration ------------------------------------------------

// The reader's messages, in the order of its checks.
enum internal_demo_message : int32_t {
  // Starting at -1 makes the first message 0, so an error value is also its index in
  // internal_demo_texts: internal_demo_root is 3 and picks the fourth text, the one about the root
  // element.
  internal_demo_ok = -1,
  internal_demo_unreadable,
  internal_demo_not_utf8,
  internal_demo_not_xml,
  internal_demo_root,
  internal_demo_root_child_kind,
  internal_demo_root_child_name,
  internal_demo_secure,
  internal_demo_adult,
  internal_demo_country,
  internal_demo_address,
  internal_demo_attribute,
  internal_demo_address_child_kind,
  internal_demo_sub_child_kind,
  internal_demo_unknown_child,
  // Has to stay last. It is 14, one past the last text, and stands for failures that are not the
  // file's fault; internal_manzprt_read_demo_configuration raises an internal error for it instead
  // of showing a text.
  internal_demo_technical,
};

// Indexed by internal_demo_message, so a new message needs its enum value and its text at the same
// position.
constexpr const char* internal_demo_texts[] = {
    "Could not read configuration-for-demo.xml file.",
    "configuration-for-demo.xml cannot be decoded as UTF-8.",
    "configuration-for-demo.xml is not XML file.",
    "configuration-for-demo.xml does not have a 'zivaron-addresses' root element.",
    "configuration-for-demo.xml: only TAG element are allowed in 'zivaron-addresses' element.",
    "configuration-for-demo.xml: only 'zivaron-address' element are allowed in 'zivaron-addresses' element.",
    "configuration-for-demo.xml: unexpected attribute value for 'secure' (only 'yes' or 'no' are valid).",
    "configuration-for-demo.xml: unexpected attribute value for 'adult' (only 'yes' or 'no' are valid).",
    "configuration-for-demo.xml: unexpected attribute value for 'country' (only 'yes' or 'no' are valid).",
    "configuration-for-demo.xml: a Zivaron Address is not IZAP compliant.",
    "configuration-for-demo.xml: unexpected attribute found for a 'zivaron-address' element.",
    "configuration-for-demo.xml: TAG node child expected for 'zivaron-address' element.",
    "configuration-for-demo.xml: TEXT node child expected for 'zivaron-address' sub-element.",
    "configuration-for-demo.xml: unknown TAG node child expected for 'zivaron-address' element.",
};
// Compares the counts only, 14 texts against the value 14 of internal_demo_technical. Two texts in
// swapped places would still compile.
static_assert(sizeof internal_demo_texts / sizeof internal_demo_texts[0] == internal_demo_technical);

// Files above the string conversion's limit cannot be read whole.
constexpr int32_t internal_demo_max_bytes = 1048576;
// XML declaration required, no node for blank text.
constexpr int32_t internal_demo_parse_options = 0x08 | 0x80;
constexpr int32_t internal_encoding_utf8 = 2;

// The parts of one reading, freed at its end.
struct internal_demo_scope {
  // Not created with the other parts: internal_demo_read opens it once the config path is known,
  // which is why made() does not ask for it.
  callfile_path_t folder = nullptr;
  mstring_object_t bytes = mstring_object_create();
  ustring_object_t text = ustring_object_create();
  xmlpa_object_t parser = xmlpa_object_create();
  xmltree_object_t tree = xmltree_object_create();
  xmlerr_object_t err = xmlerr_object_create();
  nlist_int32_object_t points = nlist_int32_object_create();
  nlist_int32_object_t reference = nlist_int32_object_create();
  manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
  // Its strings belong to this scope from new_item until manzprt_demo_item_append takes them over.
  // After that the item must be zeroed, or the destructor would free them too.
  manzprt_demo_item_t item{};
  ~internal_demo_scope() {
    drop_item();
    if (folder != nullptr) callfile_path_destroy(folder);
    if (bytes != 0) mstring_object_destroy(bytes);
    if (text != 0) ustring_object_destroy(text);
    if (parser != 0) xmlpa_object_destroy(parser);
    if (tree != 0) xmltree_object_destroy(tree);
    if (err != 0) xmlerr_object_destroy(err);
    if (points != 0) nlist_int32_object_destroy(points);
    if (reference != 0) nlist_int32_object_destroy(reference);
    if (address != 0) manizap_zivaron_address_object_destroy(address);
  }
  bool made() const {
    return bytes != 0 && text != 0 && parser != 0 && tree != 0 && err != 0 && points != 0 && reference != 0 &&
           address != 0;
  }
  // Zeroing the item afterwards makes a second call harmless and also puts the flags back to 0, so
  // a "yes" of one address does not carry over to the next.
  void drop_item() {
    for (ustring_object_t s : {item.reference, item.notification, item.description}) {
      if (s != 0) ustring_object_destroy(s);
    }
    item = manzprt_demo_item_t{};
  }
  // When only some of the strings could be made, they stay in the item and the next drop_item or
  // the destructor frees them.
  bool new_item() {
    drop_item();
    item.reference = ustring_object_create();
    item.notification = ustring_object_create();
    item.description = ustring_object_create();
    return item.reference != 0 && item.notification != 0 && item.description != 0;
  }
};

// A flag attribute's value: 1 "yes", 0 "no", -1 anything else.
int32_t internal_flag(const xmlsource_span_t& value) {
  if (xmlsource_span_is(value, "yes")) return 1;
  if (xmlsource_span_is(value, "no")) return 0;
  return -1;
}

// The address attribute's reference form into the item.
int32_t internal_address(internal_demo_scope& s, const xmlsource_span_t& value) {
  // More than a list holds is far beyond any address: refused as one.
  if (value.count > nlist_int32_max_count) return internal_demo_address;
  // The list is shared by all addresses of the file, so the code points of the previous one have
  // to go first.
  if (!nlist_int32_clear(s.points)) return internal_demo_technical;
  for (uint32_t i = 0; i < value.count; ++i) {
    if (nlist_int32_add(s.points, static_cast<int32_t>(value.items[i])) < 0) return internal_demo_technical;
  }
  int32_t status = 0;
  // The status decides who is to blame. The four refusals below are the file's fault and lead to
  // the address text; any other status is a technical failure and ends in an internal error.
  if (manizap_zivaron_address_parse(s.address, s.points, &status) != 1) {
    const bool refused = status == manizap_parse_empty || status == manizap_parse_too_long ||
                         status == manizap_parse_not_compliant || status == manizap_parse_unstable_reference;
    return refused ? internal_demo_address : internal_demo_technical;
  }
  manizap_zivaron_address_data_t data{};
  // The list is handed in for the call to fill. The item thus gets the reference the parser worked
  // out, not the attribute's text as it was written.
  data.reference = s.reference;
  if (manizap_zivaron_address_get_data(s.address, &data, &status) != 1) return internal_demo_technical;
  uint32_t count = 0;
  const int32_t* points = nlist_int32_get_data(s.reference, &count);
  if (!ustring_clear(s.item.reference)) return internal_demo_technical;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ustring_char_extend(s.item.reference, static_cast<uint32_t>(points[i]))) return internal_demo_technical;
  }
  return internal_demo_ok;
}

// The attributes of one `zivaron-address`, in order.
int32_t internal_attributes(internal_demo_scope& s, xmlnode_object_t node) {
  // Absent attributes are no error here: a flag that is not given keeps the 0 set by drop_item,
  // the same value as "no".
  const int32_t n = xmlnode_explore_get_attribute_count(node);
  for (int32_t i = 0; i < n; ++i) {
    xmlnode_attribute_view_t a{};
    if (!znslva_node_attribute(node, i, &a)) return internal_demo_technical;
    struct flag_row {
      const char* name;
      int32_t* field;
      int32_t message;
    };
    // Ties each flag's name to the item's field and to the message for a bad value: adult="maybe"
    // matches the second row, internal_flag gives -1 and the result is internal_demo_adult. The
    // table is built inside the function because its pointers lead into the current item.
    const flag_row flags[] = {{"secure", &s.item.secure, internal_demo_secure},
                              {"adult", &s.item.adult, internal_demo_adult},
                              {"country", &s.item.country, internal_demo_country}};
    bool known = false;
    for (const flag_row& f : flags) {
      if (!xmlsource_span_is(a.name, f.name)) continue;
      known = true;
      const int32_t value = internal_flag(a.value);
      if (value < 0) return f.message;
      *f.field = value;
    }
    // The loop above can only leave itself, so `known` carries the match out here; without it a
    // flag would fall through to the address test and be refused as an unexpected attribute.
    if (known) continue;
    if (!xmlsource_span_is(a.name, "address")) return internal_demo_attribute;
    const int32_t result = internal_address(s, a.value);
    if (result != internal_demo_ok) return result;
  }
  return internal_demo_ok;
}

// The children of one `zivaron-address`: its notification and description
// texts, joined in order.
int32_t internal_texts(internal_demo_scope& s, xmlnode_object_t node) {
  const int32_t n = xmlnode_explore_get_child_count(node);
  for (int32_t i = 0; i < n; ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
    const int32_t type = znslva_node_type(child);
    if (type == xmlnode_type_comment) continue;
    if (type != xmlnode_type_element) return internal_demo_address_child_kind;
    // A name that is neither of the two is not refused yet. Target 0 becomes an error only when a
    // text node turns up below, so an empty element of another name is passed over.
    const ustring_object_t target = znslva_node_named(child, "notification") ? s.item.notification
                                    : znslva_node_named(child, "description") ? s.item.description
                                                                               : 0;
    const int32_t m = xmlnode_explore_get_child_count(child);
    for (int32_t k = 0; k < m; ++k) {
      const xmlnode_object_t inner = xmlnode_explore_get_child(child, k);
      const int32_t inner_type = znslva_node_type(inner);
      if (inner_type == xmlnode_type_comment) continue;
      if (inner_type != xmlnode_type_text) return internal_demo_sub_child_kind;
      // Text in an element of another name.
      if (target == 0) return internal_demo_unknown_child;
      // A comment can split one text into several nodes: "ab", a comment, then "cd" are loaded one
      // after the other into the same target and read "abcd". Two notification elements in one
      // address are joined the same way.
      const xmlsource_span_t text = znslva_node_text(inner);
      if (text.count != 0 &&
          !ustring_load_from_buffer(target, {text.count, const_cast<uint32_t*>(text.items)}, 1)) {
        return internal_demo_technical;
      }
    }
  }
  return internal_demo_ok;
}

// Reads and checks the file, appending each valid item.
int32_t internal_demo_read(manzprt_object_t manager, internal_demo_scope& s) {
  // The parts were created in the scope's initialisers, which cannot report a failure, so it is
  // checked here before any of them is used.
  if (!s.made()) return internal_demo_technical;
  char config[manzprt_folder_capacity];
  uint32_t length = 0;
  // Relies on internal_folders having set slot 3.
  if (!srvrootpaths_copy_path(3, sizeof config, config, &length)) return internal_demo_technical;
  s.folder = callfile_path_create_root_dir(length, config, 1);
  if (s.folder == nullptr) return internal_demo_unreadable;
  const int32_t size = callfile_get_size(s.folder, manzprt_demo_file_name);
  if (size < 0) return internal_demo_ok;  // no file: no items
  // A file of exactly 1048576 bytes still passes; one byte more is reported as unreadable without
  // being opened for reading.
  if (size > internal_demo_max_bytes) return internal_demo_unreadable;
  if (size > 0 && callfileext_read_mstring(s.bytes, s.folder, manzprt_demo_file_name, 0) != 1) {
    return internal_demo_unreadable;
  }
  if (!stringconv_ustring_from_mstring_utf8(s.text, s.bytes)) return internal_demo_not_utf8;
  // Tree and parser are prepared only after the text has been decoded, and a failure here is
  // technical, since it says nothing about the file.
  if (!xmltree_init(s.tree, xmltree_max_nodes, xmltree_max_depth, 1) || !xmlpa_init(s.parser, 0)) {
    return internal_demo_technical;
  }
  // An empty text is turned away before the parser sees it and gets the same message as text that
  // does not parse.
  if (ustring_length(s.text) <= 0 ||
      xmlpa_parse(s.parser, s.text, internal_encoding_utf8, internal_demo_parse_options, s.tree, s.err) != 1) {
    return internal_demo_not_xml;
  }
  const xmlnode_object_t root = xmltree_explore_root(s.tree);
  if (!znslva_node_named(root, "zivaron-addresses")) return internal_demo_root;
  const int32_t n = xmlnode_explore_get_child_count(root);
  for (int32_t i = 0; i < n; ++i) {
    const xmlnode_object_t node = xmlnode_explore_get_child(root, i);
    const int32_t type = znslva_node_type(node);
    if (type == xmlnode_type_comment) continue;
    if (type != xmlnode_type_element) return internal_demo_root_child_kind;
    if (!znslva_node_named(node, "zivaron-address")) return internal_demo_root_child_name;
    // A fresh item for each address, so no flag or text of the one before can show up in it.
    if (!s.new_item()) return internal_demo_technical;
    int32_t result = internal_attributes(s, node);
    if (result == internal_demo_ok) result = internal_texts(s, node);
    // The first bad address ends the reading. Items appended before it are still in the manager at
    // this point, and the caller clears them.
    if (result != internal_demo_ok) return result;
    // The append takes the strings even when it fails, so the item is emptied before the result is
    // looked at. Returning first would let the scope's destructor destroy them a second time.
    const int appended = manzprt_demo_item_append(manager, &s.item);
    s.item = manzprt_demo_item_t{};  // the manager has its strings now, or freed them
    if (!appended) return internal_demo_technical;
  }
  return internal_demo_ok;
}

// --- the first commands ---------------------------------------------------------------

// Queues `kind` for `area` when the area has its labels step; an area not
// built yet gets no command it could not answer.
int internal_push(manzprt_object_t manager, manzprt_area area, int32_t kind) {
  // A skipped command answers 1, so the && chains in internal_manzprt_run carry on past an area
  // without a labels step; 0 means that the push itself failed.
  return manzprt_get_area_module(area)->language == nullptr || manzprt_push(manager, kind, 0);
}

// The labels step of each area, in the run event's order.
int internal_languages(manzprt_object_t manager) {
  // The order of the steps is that of the manzprt_area values. A failed step raises its internal
  // error here, so the caller only has to stop.
  for (int a = 0; a < manzprt_area_count; ++a) {
    const manzprt_area_module_t* module = manzprt_get_area_module(static_cast<manzprt_area>(a));
    if (module->language != nullptr && !module->language(manager)) {
      manzprtinterr_raise_error(manzprt_get_interr(manager), manzprt_interr_run_labels);
      return 0;
    }
  }
  return 1;
}

// An area without a load step counts as loaded. A failing load raises the internal error here, and
// its 0 breaks the caller's chain.
int internal_load(manzprt_object_t manager, manzprt_area area) {
  const manzprt_area_module_t* module = manzprt_get_area_module(area);
  if (module->load == nullptr || module->load(manager)) return 1;
  manzprtinterr_raise_error(manzprt_get_interr(manager), manzprt_interr_run_lists);
  return 0;
}

}  // namespace

int internal_manzprt_read_demo_configuration(manzprt_object_t manager) {
  // Emptied first, so that reading again replaces the items instead of adding to them.
  internal_manzprt_ui_zsites_config_clear(manager);
  int32_t result = internal_demo_ok;
  {
    // The inner block ends the scope early: parser, tree and strings are freed before any error is
    // raised below.
    internal_demo_scope scope;
    result = internal_demo_read(manager, scope);
  }
  if (result == internal_demo_ok) return 1;
  // All or nothing: if the third address of a file is bad, the two items already appended are
  // dropped as well.
  internal_manzprt_ui_zsites_config_clear(manager);
  if (result == internal_demo_technical) {
    manzprtinterr_raise_error(manzprt_get_interr(manager), manzprt_interr_run_demo);
    return 0;
  }
  // Here the result lies between 0 and 13, so it is a valid index. A faulty file is thus shown to
  // the user, and the run goes on if raising the message works.
  return internal_manzprt_ui_error_raise_error_string(manager, internal_demo_texts[result]);
}

// The order matters: the folders must be set before the demonstration file can be found, and every
// labels step runs before the first command is queued. Only the folder step has codes of its own;
// each later failure answers manzprt_result_internal.
int32_t internal_manzprt_run(manzprt_object_t manager, const manzprt_gui_t* gui) {
  const int32_t folders = internal_folders();
  if (folders != manzprt_success) return folders;
  if (!internal_font_pack(manager)) return manzprt_result_internal;
  if (!internal_manzprt_controller_gui_information_change(manager, gui, 0)) return manzprt_result_internal;
  // Labels of every area; the about box's and the open-address dialog's
  // commands come first.
  const bool labels = internal_languages(manager) && internal_push(manager, manzprt_area_about, 2201002) &&
                      internal_push(manager, manzprt_area_about, 2201003) &&
                      internal_push(manager, manzprt_area_access, 2201006);
  if (!labels) return manzprt_result_internal;
  if (!internal_manzprt_read_demo_configuration(manager)) return manzprt_result_internal;
  // The chain fixes the queue order. Each list is loaded between its area's two commands, so a
  // failed load leaves the second one unqueued and ends the event with a failure.
  const bool languages = internal_push(manager, manzprt_area_zsites, 2201017) &&
                         internal_push(manager, manzprt_area_error, 2201013) &&
                         internal_push(manager, manzprt_area_pastille, 2201028) &&
                         internal_push(manager, manzprt_area_entry, 2201032) &&
                         internal_push(manager, manzprt_area_viewsource, 2201048) &&
                         internal_push(manager, manzprt_area_recents, 2201058) &&
                         internal_load(manager, manzprt_area_recents) &&
                         internal_push(manager, manzprt_area_recents, 2201060) &&
                         internal_push(manager, manzprt_area_favorites, 2201041) &&
                         internal_load(manager, manzprt_area_favorites) &&
                         internal_push(manager, manzprt_area_favorites, 2201043);
  if (!languages) return manzprt_result_internal;
  // Open, picture, show, in that order: the pastille's fill refuses the picture and the show while
  // it is still closed, and it is the applying of open that changes this. Open in turn needs the
  // position mode set by the pastille's labels step.
  const bool pastille = internal_push(manager, manzprt_area_pastille, 2201026) &&
                        internal_push(manager, manzprt_area_pastille, 2201029) &&
                        internal_push(manager, manzprt_area_pastille, 2201030);
  if (!pastille) return manzprt_result_internal;
  // A shutdown error raised in this event drops the demonstration items.
  if (manzprt_shutdown_raised_in_event(manager)) internal_manzprt_ui_zsites_config_clear(manager);
  return manzprt_success;
}
