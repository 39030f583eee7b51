// Fake lookup and slide generators with real result records: each start
// takes the plan of its generator as it stands, and its records stay its own
// until it is destroyed. Zone runs on a worker thread; everything else on the
// test's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "callthrd/callthrd.h"
#include "gen/gen.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "list/list.h"
#include "nlist/nlist.h"
#include "ustring/ustring.h"
#include "ustring_text.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"

enum sitefake_kind : int32_t {
  sitefake_ok,     // a result after two slices
  sitefake_error,  // an error record after two slices
  sitefake_fail,   // zone fails: no record at all
  sitefake_block,  // slices until aborted or released
};

// The defaults describe a site that opens, so a test resets with sitefake_plan{} and then changes
// only the fields its case is about. lookup and slide choose the two endings separately: a lookup
// can succeed and the first slide after it still fail.
struct sitefake_plan {
  sitefake_kind lookup = sitefake_ok;
  sitefake_kind slide = sitefake_ok;
  int32_t network_type = 304;
  std::string root = "<ucsr-path network='FS'><folder>./site</folder></ucsr-path>";
  int32_t zsdl_version = 301;
  bool error_slide = false;
  // Zero leaves the timed next slide out of the record; another value is handed on as the delay,
  // in seconds.
  int32_t next_seconds = 0;
  int32_t buttons = 0;
  int32_t technical = 1;
  int32_t address_rejected = 0;
  // The site's preferred form, which its window shows and the lists keep.
  std::string preferred = "Demo*Site";
};

// What a slide start was asked.
struct sitefake_slide_start {
  std::string file;
  int32_t navigation;
  int32_t kind;
};

// A plain variable is enough here: only start reads it, on the test's thread, and zone works from
// the kind that start copied into the object.
inline sitefake_plan sitefake_now;
// Stays set once raised, so a test that wants to block again has to put it back to 0 first.
inline std::atomic<int> sitefake_released{0};
// Objects of both generators created and not yet destroyed; the fixture expects 0 once its manager
// is gone.
inline std::atomic<int> sitefake_live{0};
// The progress a blocked generator reports, and how many progress records the
// fakes have handed over: a test changes the one and waits on the other to
// know a worker has recorded a new progress, never for a fixed time.
inline std::atomic<int32_t> sitefake_block_progress{30};
// Only ever counts up, so a test compares it with a value it read earlier, not with a fixed
// number.
inline std::atomic<int> sitefake_progressed{0};
// While set, a blocked generator goes on slicing after an abort, so that a
// test sees the state before its task ends whatever the worker's speed.
inline std::atomic<int> sitefake_abort_held{0};
// One entry for each accepted slide start, in order, whatever its plan makes of it later.
inline std::vector<sitefake_slide_start> sitefake_slides;

// The caller gets a new string and has to destroy it or hand it to sitefake_own; 0 means that none
// could be created.
inline ustring_object_t sitefake_text(const std::string& ascii) {
  const ustring_object_t s = ustring_object_create();
  if (s != 0) ustring_from_string(s, ascii.c_str(), 0);
  return s;
}

inline std::string sitefake_ascii(ustring_object_t s) { return testkit_ascii(s); }

struct sitefake_object {
  bool used;
  int32_t generator;  // 1 lookup, 2 slide
  sitefake_kind kind;
  sitefake_plan plan;
  // Slices run so far: zone counts it up, and progress is worked out from it.
  int32_t done;
  // Atomic because abort may set it on the test's thread while zone reads it on the worker.
  std::atomic<int> aborted;
  bool ended;
  bool succeeded;
  bool started;
  std::vector<rootclass_object_t> owned;  // every object the records hold
  // Only the record that belongs to the object's generator is filled; the other keeps whatever the
  // slot held before.
  genznsl_result_t lookup;
  genzsdl_result_t slide;
};

constexpr uint32_t sitefake_slots = 64;
inline sitefake_object sitefake_objects[sitefake_slots];
inline std::mutex sitefake_lock;

// A handle is the slot's index plus one: 1 is slot 0 and 64 is slot 63, so 0 never names an
// object. The handle of a destroyed object gives null until its slot is taken again.
inline sitefake_object* sitefake_get(rootclass_object_t h) {
  return h >= 1 && h <= sitefake_slots && sitefake_objects[h - 1].used ? &sitefake_objects[h - 1] : nullptr;
}

// The generator's number is a template parameter because create takes no argument that could carry
// it. Slots are reused, so the flags, the slice count and the owned list are reset here; plan,
// kind and the records wait for start. Returns 0 when all 64 slots are taken.
template <int32_t Generator>
rootclass_object_t sitefake_create() {
  std::lock_guard<std::mutex> hold(sitefake_lock);
  for (uint32_t i = 0; i < sitefake_slots; ++i) {
    sitefake_object& o = sitefake_objects[i];
    if (o.used) continue;
    o.used = true;
    o.generator = Generator;
    o.done = 0;
    o.aborted = 0;
    o.ended = o.succeeded = o.started = false;
    o.owned.clear();
    ++sitefake_live;
    return i + 1;
  }
  return 0;
}

// The owned handles carry no type, so each is asked what it is before the matching destroy is
// called. A list's buttons go before the list, because nothing but the list knows them.
inline void sitefake_free_records(sitefake_object* o) {
  for (rootclass_object_t h : o->owned) {
    if (ustring_object_is(h)) {
      ustring_object_destroy(h);
    } else if (bmp_rgba_object_is(h)) {
      bmp_rgba_object_destroy(h);
    } else if (xrepresentation_object_is(h)) {
      xrepresentation_object_destroy(h);
    } else if (list_object_is(h)) {
      for (int32_t i = 0; i < list_get_count(h); ++i) xbutton_object_destroy(list_get_item_object_by_ref(h, i));
      list_object_destroy(h);
    } else if (nlist_int32_object_is(h)) {
      nlist_int32_object_destroy(h);
    }
  }
  o->owned.clear();
}

inline int sitefake_destroy(rootclass_object_t h) {
  std::lock_guard<std::mutex> hold(sitefake_lock);
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr) return 0;
  sitefake_free_records(o);
  o->used = false;
  --sitefake_live;
  return 1;
}
inline int sitefake_is(rootclass_object_t h) { return sitefake_get(h) != nullptr; }
// Leaves the object's state and records as they are and only reports whether the handle names an
// object.
inline int sitefake_clear(rootclass_object_t h) { return sitefake_get(h) != nullptr; }

// Passes the handle through, so that creating an object and noting its owner fit in one
// expression. An object put in a record without it is not freed by sitefake_destroy, unless it is
// a button in an owned list.
template <class T>
T sitefake_own(sitefake_object* o, T h) {
  o->owned.push_back(h);
  return h;
}

inline void sitefake_make_lookup(sitefake_object* o) {
  genznsl_result_t& r = o->lookup;
  r = genznsl_result_t{};
  r.preferred_form = sitefake_own(o, sitefake_text(o->plan.preferred));
  r.zsdl_version = o->plan.zsdl_version;
  r.zsdl_encoding = 401;
  r.home_slide_file = sitefake_own(o, sitefake_text("index.zsdl"));
  r.root_path_count = 1;
  r.root_paths[0] = sitefake_own(o, sitefake_text(o->plan.root));
  r.network_type = o->plan.network_type;
  r.background_colour[0] = 10;
  r.text_colour[2] = 200;
  r.address_picture = sitefake_own(o, bmp_rgba_object_create());
  const bmp_dim_t size{8, 4};
  const bmp_color_t colour{1, 2, 3};
  bmp_rgba_init(r.address_picture, &size, 1, &colour, 255);
  r.address_style = 1;
}

// The reload fields repeat what the start was asked, so a reload can ask for the same slide. The
// file name is copied into a string of the fake's own, which keeps the record independent of the
// caller's input.
inline void sitefake_make_slide(sitefake_object* o, const genzsdl_input_t* in) {
  genzsdl_result_t& r = o->slide;
  r = genzsdl_result_t{};
  r.reload_navigation = in->navigation;
  r.reload_file_name = sitefake_own(o, ustring_object_create());
  ustring_full_copy(r.reload_file_name, in->file_name);
  r.reload_file_kind = in->file_kind;
  r.document_text = sitefake_own(o, sitefake_text("<zsdl/>"));
  if (o->plan.next_seconds != 0) {
    r.next_flag = 1;
    r.next_delay = o->plan.next_seconds;
    r.next_file_name = sitefake_own(o, sitefake_text("next.zsdl"));
    r.next_file_kind = 401;
  }
  r.buttons = sitefake_own(o, list_object_create());
  list_init(r.buttons, list_type_object, sizeof(rootclass_object_t));
  // The buttons are not passed to sitefake_own: sitefake_free_records reaches them through the
  // list, and owning them as well would destroy them twice.
  for (int32_t i = 0; i < o->plan.buttons; ++i) list_add_object(r.buttons, xbutton_object_create());
  r.lead = sitefake_own(o, xrepresentation_object_create());
  r.vignette = sitefake_own(o, xrepresentation_object_create());
  // An error slide is still a successful result of the generator, unlike the sitefake_error kind,
  // which gives no result at all.
  if (o->plan.error_slide) {
    r.error_slide = 1;
    r.details_lead = sitefake_own(o, xrepresentation_object_create());
  }
}

// Builds the whole record at once, so zone only has to count slices and result only has to copy. A
// second start without a stop between is refused, as is a null input.
template <int32_t Generator>
int sitefake_start(rootclass_object_t h, const void* input) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr || o->started || input == nullptr) return 0;
  // Has to come before the record is built, since both make functions read o->plan.
  o->plan = sitefake_now;
  o->kind = Generator == 1 ? sitefake_now.lookup : sitefake_now.slide;
  if (Generator == 1) {
    sitefake_make_lookup(o);
  } else {
    const auto* in = static_cast<const genzsdl_input_t*>(input);
    sitefake_slides.push_back({sitefake_ascii(in->file_name), in->navigation, in->file_kind});
    sitefake_make_slide(o, in);
  }
  o->started = true;
  return 1;
}

// Only raises the flag; the generator ends in its next zone call.
inline int sitefake_abort(rootclass_object_t h) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr) return 0;
  o->aborted = 1;
  return 1;
}

// One slice of work. An ok plan reports more after its first call, then ends with success and more
// 0 in its second; an error plan takes the same two calls and ends without success. Once ended,
// further calls return 0.
inline int sitefake_zone(rootclass_object_t h, int* more) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr || !o->started || o->ended) return 0;
  ++o->done;
  // Returns before ended is set, so sitefake_get_error finds nothing to report either.
  if (o->kind == sitefake_fail) return 0;
  // Tested before the release and the slice count, so an aborted generator ends without success
  // even in the slice that would have completed it.
  if (o->aborted != 0 && (o->kind != sitefake_block || sitefake_abort_held.load() == 0)) {
    o->ended = true;
  } else if (o->kind == sitefake_block) {
    if (sitefake_released.load() != 0) {
      o->ended = o->succeeded = true;
    } else {
      callthrd_sleep(1);
    }
  } else if (o->done >= 2) {
    o->ended = true;
    o->succeeded = o->kind == sitefake_ok;
  }
  *more = o->ended ? 0 : 1;
  return 1;
}

// Gives 50 after the first slice and 100 after the second, or the value the test has set while
// blocked. The count goes up after the record is written, so whoever sees the new count knows the
// record is there.
inline int sitefake_progress(rootclass_object_t h, void* record) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr) return 0;
  *static_cast<int32_t*>(record) = o->kind == sitefake_block ? sitefake_block_progress.load() : 50 * o->done;
  ++sitefake_progressed;
  return 1;
}

inline int sitefake_is_succeeded(rootclass_object_t h) {
  sitefake_object* o = sitefake_get(h);
  return o != nullptr && o->succeeded ? 1 : 0;
}

// The record is copied, but the handles in it still belong to this object and end with it.
inline int sitefake_result(rootclass_object_t h, void* record) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr || !o->succeeded) return 0;
  if (o->generator == 1) {
    *static_cast<genznsl_result_t*>(record) = o->lookup;
  } else {
    *static_cast<genzsdl_result_t*>(record) = o->slide;
  }
  return 1;
}

// Also answers for an aborted generator, which has ended without success. Each call makes a new
// message, kept in owned until the object is destroyed.
inline int sitefake_get_error(rootclass_object_t h, void* record) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr || !o->ended || o->succeeded) return 0;
  const ustring_object_t message =
      sitefake_own(o, sitefake_text(o->generator == 1 ? "lookup said no" : "slide said no"));
  if (o->generator == 1) {
    const nlist_int32_object_t points = sitefake_own(o, nlist_int32_object_create());
    for (char c : std::string("bad*address")) nlist_int32_add(points, c);
    *static_cast<genznsl_error_t*>(record) = {message, o->plan.technical, o->plan.address_rejected, points};
  } else {
    *static_cast<genzsdl_error_t*>(record) = {message};
  }
  return 1;
}

// Leaves ended, succeeded and the records alone, so a result can still be fetched after the stop.
inline int sitefake_stop(rootclass_object_t h) {
  sitefake_object* o = sitefake_get(h);
  if (o == nullptr || !o->started) return 0;
  o->started = false;
  return 1;
}

// Filled by position, so the order must follow the members of gen_interface_t. Only create and
// start differ between the generators; the other functions find the number in the object.
template <int32_t Generator>
constexpr gen_interface_t sitefake_table() {
  return {sitefake_create<Generator>, sitefake_destroy,   sitefake_is,     sitefake_clear,
          sitefake_start<Generator>,  sitefake_abort,     sitefake_zone,   sitefake_progress,
          sitefake_is_succeeded,      sitefake_get_error, sitefake_result, sitefake_stop};
}
