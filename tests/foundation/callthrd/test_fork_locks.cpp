// A fork copies only the calling thread: a lock another thread held at that
// moment would stay held in the child for ever, and the child's first call
// that needs it would wait on it. The runtime holds its locks across a fork.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../access/manucsr4fr0/fetchtest.h"
#include "../../controller/vuidialog/vuidialog_test.h"
#include "../../graphics/libftext/libftext_testing.h"
#include "callmem/callmem.h"
#include "ctxlib/ctxlib.h"
#include "genznsl/genznsl.h"
#include "libicu/libicu.h"
#include "libmm/libmm_keeper.h"
#include "platform/fork.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "testkit.h"
#include "vuiabout/vuiabout.h"
#include "vuipastille/vuipastille.h"
#include "vuizsite/vuizsite.h"

// The worker pool's child makes a thread, which the sanitizer refuses after a
// fork of a threaded process unless told otherwise.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }

namespace {

// The spine and the contexts' registry, which comes right after it.
#define FORK_SPINE_UNITS TESTKIT_SPINE, TESTKIT_UNIT(ctxlib)
// The font pack, the font objects and the paragraph layout.
#define FORK_FONT_UNITS LIBFTEXT_BASE_UNITS, TESTKIT_UNIT(packfile), TESTKIT_UNIT(libftext), TESTKIT_UNIT(libicu)

// A font of the player's pack, and tables of it.
const fontpack_sample_record& fork_font = fontpack_samples[0];
constexpr uint32_t fork_font_tags[] = {0x636D6170, 0x68656164, 0x68686561, 0x686D7478, 0x6D617870, 0x6E616D65,
                                       0x4F532F32, 0x706F7374, 0x47535542, 0x47504F53, 0x47444546, 0x6B65726E};

struct record {
  uint32_t value;
};

ustring_object_t fork_string(const char* text) {
  const ustring_object_t s = ustring_object_create();
  if (s != 0 && ustring_from_string(s, text, 0) != 1) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

// What a row's threads work on and what its child uses; each row makes and
// frees only its own part.
struct fork_world {
  uint64_t round = 0;  // the churning thread's only
  int fork_index = 0;
  rootclass_family<record> family;
  libmm_mspace heap = nullptr;
  void* theirs[64] = {};  // blocks of the churning thread's shard
  zpuit_object_t labels = 0;
  vuiabout_object_t about = 0;
  vuipastille_object_t pastille = 0;
  bmp_rgba_object_t site_picture = 0;
  std::vector<std::string> servers;
  const char* server_paths[genznsl_max_servers] = {};
  rootclass_object_t backend = 0;
  int32_t fetch = 0;
  ustring_object_t network = 0;
  ustring_object_t fs = 0;
  ucsrswitch_network_functions_t fs_table{};
  ExternalCallBack font_table{};
  LEFontInstance* font = nullptr;
  libftext_context_object_t context = 0;
  libftext_object_t ftext = 0;
  std::vector<callthrd_thread_t> batch;
};

std::string fork_resource_dir() { return LIBFTEXT_RESOURCE_DIR; }

bool set_resource_root(fork_world&) {
  static const std::string dir = fork_resource_dir();
  srvrootpaths_paths_t paths = {};
  paths.path[0] = dir.c_str();
  return srvrootpaths_setup(&paths) == 1;
}

// --- the object registry -------------------------------------------------------------

bool register_family(fork_world& w) { return w.family.register_class("fork-churned", 64); }
void unregister_family(fork_world& w) {
  EXPECT_EQ(w.family.count(), 0u);
  EXPECT_TRUE(w.family.unregister_class());
}
void make_objects(fork_world& w) {
  const rootclass_object_t h = w.family.create();
  w.family.destroy(h);
  // Registration allocates under the registry's lock; a retired class keeps
  // its entry, so a few hundred at most.
  if (w.round % 64 == 0 && w.round / 64 < 256) {
    char name[32];
    std::snprintf(name, sizeof name, "fork-class-%u", static_cast<uint32_t>(w.round / 64));
    rootclass_classid_unregister(rootclass_classid_register(name, 8, 16));
  }
}
bool child_makes_an_object(fork_world& w) {
  const rootclass_object_t h = w.family.create();
  return h != 0 && w.family.get(h) != nullptr && w.family.destroy(h) == 1;
}

// --- the spine's own locks -------------------------------------------------------------

void read_heap_figures(fork_world&) {
  callmem_usage_t usage;
  callmem_get_usage(&usage);
}
bool child_reads_heap_figures(fork_world&) {
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  void* block = callmem_allocate_array<uint8_t>(64);
  callmem_deallocate(block);
  return block != nullptr && usage.blocks_in_use > 0;
}

void draw_numbers(fork_world&) { random_uint32(); }
bool child_draws_a_number(fork_world&) {
  uint8_t bytes[8];
  return random_buffer(sizeof bytes, bytes) == 1;
}

void ask_main_thread(fork_world&) { platform_unit_fct_is_main_thread(); }
bool child_asks_main_thread(fork_world&) { return platform_unit_fct_is_main_thread() == 1; }

// Small and large blocks of one heap, and heaps made and destroyed: its
// shards, its large-block lock and the records lock. A thread allocates from
// a shard of its own; a child meets the other thread's shard by freeing one
// of its blocks.
constexpr size_t fork_large = 256 * 1024;
bool make_heap(fork_world& w) { return (w.heap = libmm_create_mspace(0, 0)) != nullptr; }
void destroy_heap(fork_world& w) {
  for (void* b : w.theirs) libmm_mspace_free(w.heap, b);
  EXPECT_EQ(libmm_destroy_mspace(w.heap), 0u);
}
void use_heap(fork_world& w) {
  if (w.round == 1) {
    for (void*& b : w.theirs) b = libmm_mspace_malloc(w.heap, 40);
  }
  void* blocks[4];
  for (size_t i = 0; i < 4; ++i) blocks[i] = libmm_mspace_malloc(w.heap, 16 + i * 1000);
  void* big = libmm_mspace_malloc(w.heap, fork_large);
  for (void* b : blocks) libmm_mspace_free(w.heap, b);
  libmm_mspace_free(w.heap, big);
  if (w.round % 16 == 0) libmm_destroy_mspace(libmm_create_mspace(0, 0));
}
// Where the keeper maps large blocks, the child takes only those: any other
// block would come from the sanitizer's allocator (see row_forks).
bool child_uses_heap(fork_world& w) {
  void* big = libmm_mspace_malloc(w.heap, fork_large);
  const bool large = big != nullptr;
  libmm_mspace_free(w.heap, big);
  if (libmm_keeper_takes(fork_large)) return large;
  // Taken off the list, for a row run without the fork (see row_forks).
  libmm_mspace_free(w.heap, std::exchange(w.theirs[w.fork_index % 64], nullptr));
  void* small = libmm_mspace_malloc(w.heap, 24);
  const bool made = small != nullptr;
  libmm_mspace_free(w.heap, small);
  const libmm_mspace own = libmm_create_mspace(0, 0);
  return large && made && own != nullptr && libmm_destroy_mspace(own) == 0;
}

// The worker pool: only the thread that took the unit off hands out work, so
// the forking thread starts a batch of records before each fork, and their
// workers take the pool's lock to pick them up and to end them while it forks.
int end_at_once(callthrd_thread_t, void*) { return 1; }
void finish_batch(fork_world& w) {
  for (callthrd_thread_t t : w.batch) callthrd_thread_destroy(t);
  w.batch.clear();
}
// Workers parked by ended records, which a child has none of.
bool park_workers(fork_world& w) {
  for (int i = 0; i < 16; ++i) {
    const callthrd_thread_t t = callthrd_thread_create(end_at_once, nullptr);
    if (t == nullptr) return false;
    w.batch.push_back(t);
    callthrd_thread_start(t);
  }
  finish_batch(w);
  return true;
}
void hand_out_work(fork_world& w) {
  finish_batch(w);
  for (int i = 0; i < 8; ++i) {
    const callthrd_thread_t t = callthrd_thread_create(end_at_once, nullptr);
    if (t == nullptr) continue;
    w.batch.push_back(t);
    callthrd_thread_start(t);
  }
}
bool child_hands_out_work(fork_world&) {
  const callthrd_thread_t t = callthrd_thread_create(end_at_once, nullptr);
  if (t == nullptr) return false;
  callthrd_thread_start(t);
  callthrd_thread_wait_for(t);
  const bool ok = callthrd_thread_is_succeeded(t) == 1;
  callthrd_thread_destroy(t);
  return ok;
}

// --- the contexts and argument pools -------------------------------------------------------

bool use_registries(fork_world&) {
  int32_t context = 0, pool = 0;
  const bool made = ctxlib_context_create(1, 0, nullptr, &context) == 1 && ctxlib_context_acquire(context) == 1 &&
                    ctxlib_context_get_object_ref(context) == 1 && ctxlib_context_destroy(context) == 1;
  if (ctxlib_mempool_create(&pool) != 1) return false;
  void* block = ctxlib_mempool_allocate(pool, 64);
  return ctxlib_mempool_destroy(pool) == 1 && made && block != nullptr;
}
// A pool's blocks are made and freed under the pools' lock: many at once
// keep it held long enough for a fork to meet it.
void make_contexts_and_pools(fork_world& w) {
  use_registries(w);
  int32_t pool = 0;
  if (ctxlib_mempool_create(&pool) != 1) return;
  uint32_t sizes[64];
  void* blocks[64];
  for (uint32_t& size : sizes) size = 48;
  ctxlib_mempool_allocate_blocks(pool, 64, sizes, blocks);
  ctxlib_mempool_destroy(pool);
}

// --- the picture sets ----------------------------------------------------------------------------

bool make_picture_states(fork_world& w) {
  w.labels = zpuit_object_create();
  w.about = vuiabout_object_create();
  w.pastille = vuipastille_object_create();
  w.site_picture = bmp_rgba_object_create();
  return zpuit_init(w.labels, 1) == 1 && vuiabout_init(w.about, w.labels) == 1 &&
         vuipastille_init(w.pastille, w.labels) == 1 && w.site_picture != 0;
}
void destroy_picture_states(fork_world& w) {
  vuipastille_object_destroy(w.pastille);
  vuiabout_object_destroy(w.about);
  bmp_rgba_object_destroy(w.site_picture);
  zpuit_object_destroy(w.labels);
}
// Each set decodes a picture under its lock when nothing is held; a round
// ends on the pictures it started with, so that the heap holds what it held.
void decode_pictures(fork_world& w) {
  const auto k = static_cast<int32_t>(w.round % vuiabout_scale_count);
  vuiabout_update_image(w.about, vuiabout_scales[k]);
  vuiabout_update_image(w.about, vuiabout_scales[0]);
  int32_t changed = 0;
  vuipastille_update_image(w.pastille, vuipastille_scales[0], 60, 0, &changed);
  int32_t id = 0;
  vuizsite_get_resource_image(static_cast<int32_t>(w.round % vuizsite_image_count), vuizsite_scales[k],
                              w.site_picture, &id);
  vuizsite_get_resource_image(0, vuizsite_scales[0], w.site_picture, &id);
}
bool child_holds_pictures(fork_world&) {
  return vuiabout_pictures_hold() == 1 && vuiabout_pictures_release() == 1 && vuizsite_pictures_hold() == 1 &&
         vuizsite_pictures_release() == 1 && vuipastille_pictures_hold() == 1 && vuipastille_pictures_release() == 1;
}

// --- the label table --------------------------------------------------------------------------------

// The last object to let the table go frees it and the next one parses it
// again, under the table's lock.
bool read_a_label(fork_world&) {
  const zpuit_object_t labels = zpuit_object_create();
  const ustring_object_t text = ustring_object_create();
  const bool ok = zpuit_init(labels, 1) == 1 && zpuit_get_label_text_value(labels, vuiabout_label_title, text) == 1;
  ustring_object_destroy(text);
  return zpuit_object_destroy(labels) == 1 && ok;
}
void read_labels(fork_world& w) { read_a_label(w); }

// --- the test seam of the name-system generator ------------------------------------------------------

bool make_server_paths(fork_world& w) {
  w.servers.assign(genznsl_max_servers, std::string(6000, 's'));
  for (int i = 0; i < genznsl_max_servers; ++i) w.server_paths[i] = w.servers[i].c_str();
  return true;
}
void set_servers(fork_world& w) {
  genznsl_test_set_servers(w.server_paths, genznsl_max_servers);
  genznsl_test_set_servers(nullptr, 0);
}
bool child_sets_servers(fork_world& w) {
  return genznsl_test_set_servers(w.server_paths, 1) == 1 && genznsl_test_set_servers(nullptr, 0) == 1;
}

// --- the local-folder back-end and the network table -------------------------------------------------

bool open_backend(fork_world& w) {
  const ustring_object_t path = fork_string("<ucsr-path network='FS'><folder>/tmp</folder></ucsr-path>");
  const ustring_object_t target = fork_string("/fork.txt");
  const manucsr_fetch_limits_t limits{1000, 1000};
  int32_t code = 0;
  w.backend = manucsr4fr0_object_create();
  const bool ok = manucsr4fr0_path_open(w.backend, path, 4, &code) == 1 &&
                  manucsr4fr0_fetch_begin(w.backend, target, manucsr_kind_static, &limits, &w.fetch, &code) == 1;
  ustring_object_destroy(path);
  ustring_object_destroy(target);
  return ok;
}
void close_backend(fork_world& w) { EXPECT_EQ(manucsr4fr0_object_destroy(w.backend), 1); }
// A running fetch's error is read under its object's mutex: 280006, not failed.
bool backend_answers(fork_world& w) {
  int32_t kind = 0, code = 0;
  manucsr_fetch_error_t error{};
  manucsr4fr0_fetch_get_error(w.backend, w.fetch, &kind, &error, &code);
  return code == 280006;
}
// Mostly lookups, each under the object's mutex, for a fork to meet it.
void use_backends(fork_world& w) {
  for (int i = 0; i < 64; ++i) backend_answers(w);
  manucsr4fr0_object_destroy(manucsr4fr0_object_create());
}
bool child_uses_backends(fork_world& w) {
  const rootclass_object_t own = manucsr4fr0_object_create();
  return backend_answers(w) && own != 0 && manucsr4fr0_object_destroy(own) == 1;
}

bool find_fs_network(fork_world& w) {
  w.fs = fork_string("FS");
  w.network = fork_string("FORK");
  return w.network != 0 && ucsrswitch_get_network_functions(w.fs, &w.fs_table) == 1;
}
void forget_networks(fork_world& w) {
  ustring_object_destroy(w.fs);
  ustring_object_destroy(w.network);
}
void register_networks(fork_world& w) {
  ucsrswitch_network_register(w.network, &w.fs_table);
  ucsrswitch_network_functions_t table;
  for (int i = 0; i < 4; ++i) ucsrswitch_get_network_functions(w.network, &table);
  ucsrswitch_network_unregister(w.network);
}
bool child_finds_a_network(fork_world& w) {
  ucsrswitch_network_functions_t table{};
  return ucsrswitch_get_network_functions(w.fs, &table) == 1 && table.fetch_begin == w.fs_table.fetch_begin &&
         ucsrswitch_get_network_count() >= 1;
}

// --- the resource-folder override and the root paths ---------------------------------------------------

bool override_resource_folder(fork_world&) {
  static const std::string dir = fork_resource_dir();
  callfile_path_reset_root_resdir();
  const bool set = callfile_path_setup_root_resdir(static_cast<uint32_t>(dir.size()), dir.c_str()) == 1;
  const callfile_path_t root = callfile_path_create_root_resdir();
  const bool made = root != nullptr;
  callfile_path_destroy(root);
  callfile_path_reset_root_resdir();
  return set && made;
}
void override_resource_folders(fork_world& w) { override_resource_folder(w); }

// The copy is sized from the path, which holds the checkout's own, and must
// give back the whole of it.
bool copy_root_paths(fork_world& w) {
  static const std::string dir = fork_resource_dir();
  std::vector<char> buffer(dir.size() + 1);
  uint32_t length = 0;
  return set_resource_root(w) &&
         srvrootpaths_copy_path(0, static_cast<uint32_t>(buffer.size()), buffer.data(), &length) == 1 &&
         length == dir.size() && std::string(buffer.data()) == dir;
}
void set_root_paths(fork_world& w) {
  static const std::string long_path = fork_resource_dir() + std::string(400, '/');
  srvrootpaths_paths_t paths = {};
  for (const char*& p : paths.path) p = long_path.c_str();
  srvrootpaths_setup(&paths);
  std::vector<char> buffer(long_path.size() + 1);
  srvrootpaths_copy_path(0, static_cast<uint32_t>(buffer.size()), buffer.data(), nullptr);
  srvrootpaths_clear();
}
bool child_copies_root_paths(fork_world& w) {
  const bool ok = copy_root_paths(w);
  srvrootpaths_clear();
  return ok;
}

// --- the font pack, the font objects and the paragraph layout -------------------------------------------

bool read_pack(fork_world&) {
  packfile_window_t* window = packfile_fopen(fork_font.name, "rb");
  char tag[4] = {};
  const bool read = window != nullptr && packfile_fread(tag, 4, 1, window) == 1;
  return window != nullptr && packfile_fclose(window) == 0 && read;
}
void read_packs(fork_world& w) { read_pack(w); }

bool read_font_tables(fork_world&) {
  for (uint32_t tag : fork_font_tags) {
    const void* data = nullptr;
    uint32_t length = 0;
    if (libftext_get_physical_font_table(fork_font.id, &data, &length, tag) != 1) return false;
  }
  return true;
}
// Absent tables cached ahead of those looked up later, which the lookup then
// passes under the tables' lock: the lookups, and the layout's making of a
// kept face (which looks one up under the kept faces' lock), hold their locks
// long enough for a fork to meet them.
bool cache_absent_tables() {
  for (uint32_t k = 0; k < 800; ++k) {
    const void* data = nullptr;
    uint32_t length = 0;
    if (libftext_get_physical_font_table(fork_font.id, &data, &length, 0x7A000000u + k) != 1 || data != nullptr) {
      return false;
    }
  }
  return true;
}
bool open_font_objects(fork_world& w) {
  w.context = libftext_context_object_create();
  w.ftext = libftext_object_create();
  return set_resource_root(w) && libftext_is_physical_font_id(fork_font.id) == 1 &&
         libftext_context_init(w.context) == 1 && cache_absent_tables() && read_font_tables(w);
}
void close_font_objects(fork_world& w) {
  libftext_object_destroy(w.ftext);
  libftext_context_object_destroy(w.context);
}
// Opening a font object borrows a face, opened anew once the idle ones are
// closed, under the faces' lock; tables are looked up in the shared cache
// under theirs.
void open_faces(fork_world& w) {
  const libicuext_logicalfont_props_t p = TestProps();
  libftext_init(w.ftext, w.context, fork_font.id, &p, 0);
  libftext_clear(w.ftext);
  libftext_close_idle_faces();
  for (int i = 0; i < 4; ++i) read_font_tables(w);
}
// The child opens a face of its own, with the font library's instance and a
// window of the pack, which the other thread holds while it opens one.
bool child_opens_a_face(fork_world& w) {
  const libicuext_logicalfont_props_t p = TestProps();
  const libftext_object_t own = libftext_object_create();
  const bool ok = libftext_init(own, w.context, fork_font.id, &p, 0) == 1 && read_font_tables(w);
  return libftext_object_destroy(own) == 1 && ok;
}

// A font instance over the pack's font, its tables from the font objects'
// cache and a face key, so that the layout keeps a shaping face for it.
const void* fork_face_table(uintptr_t key, LETag tag, size_t* length) {
  const void* data = nullptr;
  uint32_t size = 0;
  const bool ok = libftext_get_physical_font_table(static_cast<int32_t>(key), &data, &size, tag) == 1;
  *length = ok ? size : 0;
  return ok ? data : nullptr;
}
void fork_advance(uintptr_t, LEGlyphID, LEPoint* advance) { *advance = {10.0f, 0.0f}; }
bool fork_point(uintptr_t, LEGlyphID, le_int32, LEPoint*) { return false; }
le_int32 fork_units_per_em(uintptr_t) { return 2048; }
le_int32 fork_ascent(uintptr_t) { return 18; }
le_int32 fork_descent(uintptr_t) { return 5; }
le_int32 fork_leading(uintptr_t) { return 0; }
float fork_pixels_per_em(uintptr_t) { return 24.0f; }
float fork_scale(uintptr_t) { return 1.0f; }

bool make_layout_font(fork_world& w) {
  w.font_table = {fork_font.id,      fork_face_table,    fork_advance,       fork_point,   fork_units_per_em,
                  fork_ascent,       fork_descent,       fork_leading,       fork_pixels_per_em,
                  fork_pixels_per_em, fork_scale,        fork_scale,         fork_font.id, fork_face_table};
  LEErrorCode status = LE_NO_ERROR;
  w.font = set_resource_root(w) && cache_absent_tables() ? libicu_le_extfontCreate(&w.font_table, &status) : nullptr;
  return w.font != nullptr && status == LE_NO_ERROR;
}
void destroy_layout_font(fork_world& w) {
  libicu_pl_releaseFaces();
  libicu_le_extfontDestroy(w.font);
}
// A paragraph takes spare BiDi objects and a line breaker and gives them back
// under their lock, and shapes with the kept face under that one's.
bool lay_out_paragraph(fork_world& w) {
  static const char16_t text[] = u"Forty forks of a threaded host, each child laying out one more line.";
  const auto count = static_cast<le_int32>(std::char_traits<char16_t>::length(text));
  const LEFontInstance* fonts[] = {w.font};
  const le_int32 limits[] = {count};
  pl_fontRuns* runs = libicu_pl_openFontRuns(fonts, limits, 1);
  LEErrorCode status = LE_NO_ERROR;
  pl_paragraph* paragraph = libicu_pl_create(reinterpret_cast<const UChar*>(text), count, runs, nullptr, nullptr,
                                             nullptr, 0, false, &status);
  int lines = 0;
  for (pl_line* line; paragraph != nullptr && (line = libicu_pl_nextLine(paragraph, 200.0f)) != nullptr; ++lines) {
    libicu_pl_closeLine(line);
  }
  libicu_pl_close(paragraph);
  libicu_pl_closeFontRuns(runs);
  return lines > 1;
}
// The kept face is made again under its lock after each release.
void lay_out_paragraphs(fork_world& w) {
  libicu_pl_releaseFaces();
  lay_out_paragraph(w);
}

// --- the table --------------------------------------------------------------------------------------------

struct fork_row {
  const char* name;
  std::initializer_list<testkit_unit> units;
  // Makes what the row works on (null: nothing); its undoing after the forks.
  bool (*setup)(fork_world&);
  void (*teardown)(fork_world&);
  // One round of work that takes the lock and lets it go: looped by another
  // thread, or, when `on_forking_thread`, run once before each fork by the
  // forking thread, handing work to other threads.
  void (*churn)(fork_world&);
  bool on_forking_thread;
  // What the child does; true when every call did its work.
  bool (*in_child)(fork_world&);
  int forks;
};

const fork_row fork_rows[] = {
    {"the picture sets",
     {TESTKIT_SPINE, VUIDIALOG_PICTURE_LABEL_UNITS, TESTKIT_UNIT(vuiabout), TESTKIT_UNIT(vuizsite), TESTKIT_UNIT(vuipastille)}, make_picture_states, destroy_picture_states, decode_pictures, false,
     child_holds_pictures, 50},
    {"the contexts' and argument pools' registries", {FORK_SPINE_UNITS}, nullptr, nullptr, make_contexts_and_pools,
     false, use_registries, 50},
    {"the name-system generator's test seam", {FETCHTEST_UNITS, TESTKIT_UNIT(genznsl)}, make_server_paths, nullptr, set_servers, false,
     child_sets_servers, 50},
    {"the local-folder back-ends' chain and mutexes", {FETCHTEST_UNITS}, open_backend, close_backend,
     use_backends, false, child_uses_backends, 50},
    {"the network table", {FETCHTEST_UNITS}, find_fs_network, forget_networks, register_networks, false,
     child_finds_a_network, 50},
    {"the layout's spares and kept shaping faces", {FORK_FONT_UNITS}, make_layout_font, destroy_layout_font,
     lay_out_paragraphs, false, lay_out_paragraph, 50},
    {"the font objects' idle faces and font tables", {FORK_FONT_UNITS}, open_font_objects, close_font_objects,
     open_faces, false, child_opens_a_face, 50},
    {"the pack cache", {FORK_FONT_UNITS}, set_resource_root, nullptr, read_packs, false, read_pack, 50},
    {"the shared label table", {TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS}, nullptr, nullptr, read_labels, false, read_a_label, 50},
    {"the resource-folder override", {FORK_FONT_UNITS}, nullptr, nullptr, override_resource_folders, false,
     override_resource_folder, 50},
    {"the root paths", {FORK_FONT_UNITS}, nullptr, nullptr, set_root_paths, false, child_copies_root_paths, 50},
    {"the object registry's lock", {FORK_SPINE_UNITS}, register_family, unregister_family, make_objects, false,
     child_makes_an_object, 200},
    {"the random generator's mutex", {FORK_SPINE_UNITS}, nullptr, nullptr, draw_numbers, false, child_draws_a_number,
     50},
    {"the worker pool", {FORK_SPINE_UNITS}, park_workers, finish_batch, hand_out_work, true, child_hands_out_work, 50},
    {"the heap mutex", {FORK_SPINE_UNITS}, nullptr, nullptr, read_heap_figures, false, child_reads_heap_figures, 50},
    {"the heap's records, shards and large-block locks", {FORK_SPINE_UNITS}, make_heap, destroy_heap, use_heap, false,
     child_uses_heap, 50},
    {"the platform's main-thread lock", {FORK_SPINE_UNITS}, nullptr, nullptr, ask_main_thread, false,
     child_asks_main_thread, 50},
};

// The sanitizers' own allocators, in the version we build with, hold none of
// their locks across a fork: a child forked while the other thread was inside
// one waits there for ever, whatever the runtime holds (seen here under the
// AddressSanitizer: a child opening a face, waiting for a size class's lock
// in its allocator's refill; under the ThreadSanitizer, see LibmmFork). So
// their builds fork only in the rows whose child meets no other thread in
// that allocator: the runtime's spine, whose other thread allocates nothing
// (the registry's row, whose other thread makes objects, is left to the
// normal build), and, in the AddressSanitizer build, the heap's large-block
// locks, whose child there takes only large blocks, which the keeper maps
// itself. Every other row runs the fork's handlers there without the fork,
// beside its other thread, and then does its child's work, so that the
// order's witness, which those builds have, checks every nesting of the
// three. The normal build, whose C library
// holds its allocator across a fork, forks in every row.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool fork_sanitizer_build = true;
#elif defined(__has_feature)
constexpr bool fork_sanitizer_build = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool fork_sanitizer_build = false;
#endif
const char* const fork_sanitizer_rows[] = {"the random generator's mutex", "the heap mutex",
                                           "the platform's main-thread lock"};

bool row_forks(const fork_row& r) {
  const bool spine = std::any_of(std::begin(fork_sanitizer_rows), std::end(fork_sanitizer_rows),
                                 [&](const char* name) { return std::strcmp(name, r.name) == 0; });
  const bool kept_blocks = libmm_keeper_takes(fork_large) && r.in_child == child_uses_heap;
  return !fork_sanitizer_build || spine || kept_blocks;
}
// Rounds of a row's other thread and of its child's work, without the fork.
constexpr int unforked_rounds = 10;

class ForkLocks : public ::testing::TestWithParam<const fork_row*> {};

// The child of each fork made while another thread takes and lets go one of
// the runtime's locks without pause uses what that lock guards; the parent
// kills a child that overstays its bound, and the case fails. A round of
// work leaves the heap as it found it once its caches are warm. Where the
// row does not fork, this thread does the child's work itself.
TEST_P(ForkLocks, AChildForkedWhileAnotherThreadTakesTheLockUsesWhatItGuards) {
  const fork_row& row = *GetParam();
  const bool forks = row_forks(row);
  testkit_units units{row.units};
  ASSERT_TRUE(units.ok());
  fork_world world;
  ASSERT_TRUE(row.setup == nullptr || row.setup(world));
  row.churn(world);
  const uint64_t baseline = testkit_heap_bytes();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rounds{0};
  std::thread other;
  if (!row.on_forking_thread) {
    other = std::thread([&] {
      for (world.round = 1; !stop.load(std::memory_order_relaxed); ++world.round) {
        row.churn(world);
        rounds.store(world.round, std::memory_order_relaxed);
      }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rounds.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  bool failed = !row.on_forking_thread && rounds.load() == 0;
  if (!forks) {
    // The fork's handlers take every lock beside the other thread's rounds.
    // Without the fork the child's work would race that thread's on what the
    // lock guards: its rounds first, then this one's alone, as in a child.
    for (int i = 0; i < unforked_rounds; ++i) platform_fork_test_handlers();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rounds.load() < unforked_rounds && !row.on_forking_thread && std::chrono::steady_clock::now() < end) {
      std::this_thread::yield();
    }
    stop = true;
    if (other.joinable()) other.join();
  }
  for (int i = 0; i < (forks ? row.forks : unforked_rounds) && !failed; ++i) {
    if (row.on_forking_thread) row.churn(world);
    world.fork_index = i;
    const auto child = [&] { return row.in_child(world) ? 0 : 2; };
    const int code = forks ? testkit_run_child(child, 20000) : child();
    EXPECT_EQ(code, 0) << "child " << i << " (-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
    failed = code != 0;
  }
  stop = true;
  if (other.joinable()) other.join();
  EXPECT_TRUE(row.on_forking_thread || rounds.load() != 0);
  // The child's work done here may leave caches warm (an idle face).
  if (forks) {
    EXPECT_EQ(testkit_heap_bytes(), baseline);
  }
  if (row.teardown != nullptr) row.teardown(world);
}

std::string fork_row_name(const ::testing::TestParamInfo<const fork_row*>& info) {
  std::string name;
  for (const char* c = info.param->name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

std::vector<const fork_row*> all_rows() {
  std::vector<const fork_row*> rows;
  for (const fork_row& r : fork_rows) rows.push_back(&r);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Runtime, ForkLocks, ::testing::ValuesIn(all_rows()), fork_row_name);

}  // namespace
