// What the interface tests share: a library initialised for one test, a
// started controller, the GUI information of a plain run event, a fake UI
// area that queues any command with canned texts, and (zprt_kit_pop.h) a
// caller of every pop by its public number.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctxlib/ctxlib.h"
#include "manzprt/manzprt.h"
#include "zprt.h"
#include "zprt_interface.h"
#include "zprt_kit_pop.h"

// The GUI information the front-end sends, with the string encoding to use.
struct zprt_kit_gui {
  display_record display{1920, 1080, 100, 1000};
  int32_t languages[1] = {3006000};
  gui_information_record record{};
  explicit zprt_kit_gui(int32_t encoding = 3002000, int32_t kind = ZPRT_CONTROLLER_EVENT_RUN,
                        int32_t bitmap_format = 3003007, int32_t slide_format = 3003007) {
    record = {kind,          3001000,  1,       &display, 1,         bitmap_format, slide_format,
              3004002,       encoding, 3005000, 1,        languages, 3006000,       1};
  }
};

// The same GUI information as the manager stores it, for tests that drive the
// manager directly: one 1920x1080 display at `scale`, one language.
inline manzprt_gui_t zprt_kit_library_gui(int32_t kind = 1101001, int32_t scale = 1000) {
  manzprt_gui_t g{};
  g.kind = kind;
  g.gui_kind = 3001000;
  g.display_count = 1;
  g.displays[0] = {1920, 1080, 100, scale};
  g.desktop_count = 1;
  g.bitmap_format = g.slide_bitmap_format = 3003007;
  g.mask_format = 3004001;
  g.string_encoding = 3005000;
  g.setting = 3006000;
  g.language_count = 1;
  g.languages[0] = 3007000;
  g.current_language = 3007000;
  g.last_field = 1;
  return g;
}

// A command a fake area queues when its event arrives, and what its pop gives.
struct zprt_kit_push {
  int32_t kind;  // library number
  int32_t argument;
};

// The fake area: replaces the modules of the given areas (the about box's by
// default) for its lifetime. The about box's close event pushes `pushes` and
// asks for `delays`; the pops of its areas give `texts` and `values`.
struct zprt_kit_fake {
  static inline std::vector<zprt_kit_push> pushes;
  static inline std::vector<std::pair<manzprt_area, int32_t>> delays;
  static inline std::vector<std::u32string> texts;
  static inline std::vector<int32_t> values;
  static inline std::vector<bmp_rgba_object_t> images;  // the test's own
  static inline std::vector<int32_t> image_ids;
  static inline xrepresentation_object_t lead = 0, vignette = 0;
  static inline std::vector<xbutton_object_t> buttons;
  static inline std::vector<int32_t> applied;
  static inline int fill_calls = 0;
  static inline bool refuse_fill = false;

  static int32_t event(manzprt_object_t m, const manzprt_event_t*) {
    for (const auto& p : pushes) {
      if (!manzprt_push(m, p.kind, p.argument)) return manzprt_result_internal;
    }
    for (const auto& d : delays) manzprt_request_delay(m, d.first, d.second);
    return manzprt_success;
  }
  static int fill(manzprt_object_t, int32_t, int32_t, manzprt_command_t* out) {
    ++fill_calls;
    if (refuse_fill) return 0;
    for (size_t i = 0; i < values.size() && i < manzprt_max_command_values; ++i) out->values[i] = values[i];
    for (size_t i = 0; i < images.size() && i < manzprt_max_command_images; ++i) {
      out->images[out->image_count] = images[i];
      out->image_ids[out->image_count++] = i < image_ids.size() ? image_ids[i] : 0;
    }
    out->lead = lead;
    out->vignette = vignette;
    out->button_count = static_cast<int32_t>(buttons.size());
    out->buttons = buttons.data();
    for (const auto& t : texts) {
      const ustring_object_t s = ustring_object_create();
      if (s == 0) return 0;
      made().push_back(s);
      for (char32_t c : t) {
        if (!ustring_char_extend(s, c)) return 0;
      }
      out->texts[out->text_count++] = s;
    }
    return 1;
  }
  static void apply(manzprt_object_t, int32_t kind, int32_t) { applied.push_back(kind); }
  // The strings its pops handed out; they are the area's, freed with the fake.
  static std::vector<ustring_object_t>& made() {
    static std::vector<ustring_object_t> list;
    return list;
  }
  static inline const manzprt_area_module_t module = {nullptr, nullptr, event,   nullptr, nullptr, fill,
                                                            apply,   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr};

  explicit zprt_kit_fake(std::initializer_list<manzprt_area> areas = {manzprt_area_about}) : areas_(areas) {
    pushes.clear();
    delays.clear();
    texts.clear();
    values.clear();
    images.clear();
    image_ids.clear();
    lead = vignette = 0;
    buttons.clear();
    applied.clear();
    fill_calls = 0;
    refuse_fill = false;
    for (manzprt_area a : areas_) manzprt_test_set_area_module(a, &module);
  }
  ~zprt_kit_fake() {
    for (manzprt_area a : areas_) manzprt_test_set_area_module(a, nullptr);
    for (ustring_object_t s : made()) ustring_object_destroy(s);
    made().clear();
  }

 private:
  std::vector<manzprt_area> areas_;
};

// The folders of a run event: the build's resources (with the font pack) and
// a fresh output folder, removed at the end.
struct zprt_kit_folders {
  zprt_kit_folders();
  ~zprt_kit_folders();
  std::string out;
};

// A library initialised for the test, landed at its end with no pool left.
class zprt_kit_test : public ::testing::Test {
 protected:
  zprt_kit_folders folders_;

  void SetUp() override;
  void TearDown() override;

  // A started controller; fails the test when it cannot start.
  int32_t start();
  // One whole first turn: sync enter (-1), the run event, every command
  // popped, sync leave. The statuses are checked.
  void first_turn(int32_t handle, int32_t encoding = 3002000, int32_t bitmap_format = 3003007,
                  int32_t slide_format = 3003007);
  // Asks for and pops every pending command; returns the public kinds.
  std::vector<int32_t> drain(int32_t handle);
  // Reports the about box's close event (the fake area's trigger).
  int32_t about_close(int32_t handle);

  std::vector<int32_t> pools_;  // pools the test's pops made, freed at the end
};
