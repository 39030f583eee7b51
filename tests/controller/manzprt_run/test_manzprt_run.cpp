// The run event and the GUI information change through the manager: folders,
// the font pack, the demonstration configuration, the first commands in
// order, the image commands of a scale change and the refused records.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ustring_text.h"
#include "zprt_kit.h"

namespace {

std::string text_of(ustring_object_t s) { return s == 0 ? "<none>" : testkit_ascii(s); }

// Areas built enough to take part in the run: each has its labels step, the
// lists load, and the pastille's picture goes stale on every rescale once
// `shown` (the real one is closed during the run).
struct built_areas {
  // Static because the module callbacks get no more than the manager object and, for a rescale,
  // the scale. What they record has to live outside an instance, and the constructor resets it for
  // the next test.
  static inline bool shown = false;
  static inline std::vector<int32_t> rescaled;
  static inline std::vector<std::string> loaded;
  static int language(manzprt_object_t) { return 1; }
  // The comma expression records the call and still returns 1, the result of a step that went
  // well.
  static int load_recents(manzprt_object_t) { return loaded.push_back("recents"), 1; }
  static int load_favorites(manzprt_object_t) { return loaded.push_back("favorites"), 1; }
  // Returns 2 for a picture gone stale while `shown`, else 1. Each area gets this same function,
  // so `rescaled` counts the calls made over all areas and not those of one.
  static int rescale(manzprt_object_t, int32_t scale) { return rescaled.push_back(scale), shown ? 2 : 1; }
  // Starts from a zeroed module, so a callback not set here stays null. Every area gets labels and
  // rescale steps; just recents and favorites get a loader.
  static manzprt_area_module_t module(manzprt_area area) {
    manzprt_area_module_t m{};
    m.language = language;
    m.rescale = rescale;
    if (area == manzprt_area_recents) m.load = load_recents;
    if (area == manzprt_area_favorites) m.load = load_favorites;
    return m;
  }
  // The manager side is handed pointers into this array, so the object has to outlive every event
  // reported with the areas built.
  manzprt_area_module_t modules[manzprt_area_count];
  built_areas() {
    shown = false;
    rescaled.clear();
    loaded.clear();
    for (int a = 0; a < manzprt_area_count; ++a) {
      modules[a] = module(static_cast<manzprt_area>(a));
      manzprt_test_set_area_module(static_cast<manzprt_area>(a), &modules[a]);
    }
  }
  // Takes the pointers back before the array goes. In the tests the areas are a local, so this
  // runs ahead of TearDown and the manager is destroyed with no area module set.
  ~built_areas() {
    for (int a = 0; a < manzprt_area_count; ++a) manzprt_test_set_area_module(static_cast<manzprt_area>(a), nullptr);
  }
};

// Drives one manager object directly, without the interface. Tests that need several first runs
// call manzprt_init and manzprt_controller_start again on the same object.
class RunEvent : public zprt_kit_test {
 protected:
  // Leaves the manager started but in no turn: the first report() enters it, which lets each test
  // choose the elapsed value.
  void SetUp() override {
    zprt_kit_test::SetUp();
    m_ = manzprt_object_create();
    ASSERT_NE(m_, 0);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
  }
  void TearDown() override {
    manzprt_object_destroy(m_);
    zprt_kit_test::TearDown();
  }

  // Sync enter with `elapsed`, then the event; the manager code.
  int32_t report(const manzprt_gui_t& g, int32_t elapsed = -1) {
    int32_t code = 0;
    // A turn already entered is kept, and `elapsed` is then not used. After drain_manager has left
    // the turn, the next report enters a new one.
    if (manzprt_get_sync_state(m_) != manzprt_sync_entered) {
      EXPECT_EQ(manzprt_controller_sync_enter(m_, elapsed, &code), 1);
    }
    manzprt_event_t event{};
    event.kind = g.kind;
    event.gui = &g;
    // The result is not checked, because many tests report records that must be refused; the code
    // tells the outcome, 200 for an accepted event. Kind 1101001 goes out as event 201101, any
    // other kind as 201105.
    manzprt_event_report(m_, &event, g.kind == 1101001 ? 201101 : 201105, &code);
    return code;
  }
  // Every queued command in pop order, public numbers, then sync leave.
  std::vector<int32_t> drain_manager() {
    std::vector<int32_t> kinds;
    int32_t pending = 1, kind = 0, code = 0, delay = 0;
    // Stops when nothing is pending or when the call fails. Each command is committed before the
    // next is asked for.
    while (manzprt_controller_get_next_command(m_, &pending, &kind, &code) == 1 && pending == 1) {
      // Just the list gets the public number; the commit below needs the manager's own kind.
      kinds.push_back(internal_zprt_command_public_number(kind));
      EXPECT_EQ(manzprt_command_commit(m_, kind), 1);
    }
    // Leaving the turn here is what lets a following report() enter a new one with its own elapsed
    // value.
    EXPECT_EQ(manzprt_controller_sync_leave(m_, &delay, &code), 1);
    return kinds;
  }
  void put_demo(const std::string& content) {
    // The run creates this folder itself, but the file has to be there before the event, so the
    // helper cannot wait for it.
    std::filesystem::create_directories(folders_.out + "/config");
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the
    // event reads a complete file.
    std::ofstream(folders_.out + "/config/" + manzprt_demo_file_name, std::ios::binary) << content;
  }
  // Copies a fixture byte for byte under the one name the run looks for. It returns nothing
  // because ASSERT macros work only in void functions.
  void put_fixture(const std::string& name) {
    std::ifstream in(std::string(RUN_FIXTURES) + "/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::stringstream s;
    s << in.rdbuf();
    put_demo(s.str());
  }
  std::string shutdown_error() { return text_of(manzprt_get_shutdown_error(m_)); }

  manzprt_object_t m_ = 0;
};

TEST_F(RunEvent, FirstTurnQueuesEveryAreaCommandInOrder) {
  // Declared before the report, since the modules must be in place when the run asks the areas for
  // their steps.
  built_areas areas;
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  EXPECT_EQ(manzprt_get_phase(m_), manzprt_phase_running);
  // The first storing queues the about picture and the site windows'
  // resource images ahead of the labels step.
  EXPECT_EQ(drain_manager(), (std::vector<int32_t>{2201013, 2201022, 2201028, 2201026, 2201029, 2201003, 2201014, 2201002,
                                           2201006, 2201032, 2201054, 2201060, 2201062, 2201041, 2201043, 2201030}));
  // The lists load during the run itself, recents first, whatever the order of the commands.
  EXPECT_EQ(built_areas::loaded, (std::vector<std::string>{"recents", "favorites"}));
  // The first storing computes the pictures at the main display's scale.
  EXPECT_EQ(built_areas::rescaled, (std::vector<int32_t>{1000, 1000, 1000}));
  EXPECT_EQ(manzprt_get_shutdown_error(m_), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(folders_.out + "/config"));
}

// With no built_areas no module is set: the same run is accepted with 200 but queues nothing.
TEST_F(RunEvent, StubAreasGetNoCommandTheyCouldNotAnswer) {
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  EXPECT_EQ(drain_manager(), std::vector<int32_t>{});
}

TEST_F(RunEvent, ScaleChangeQueuesTheImageCommands) {
  built_areas areas;
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  // Empties the queue and leaves the first turn, so that the commands of the run do not mix with
  // those of the changes below.
  drain_manager();
  // Set only after the run, whose rescales must report 1; from here on each rescale reports a
  // stale picture.
  built_areas::shown = true;
  struct change {
    const char* name;
    int32_t scale;
    std::vector<int32_t> commands;
  };
  // The rows depend on their order, each starting from the scale the one before stored: 1000 to
  // 1000 changes nothing, 1000 to 2000 does, and 2000 to 1000 does again.
  const change changes[] = {
      {"same scale", 1000, {}},
      {"larger", 2000, {2201029, 2201003, 2201014}},
      {"back", 1000, {2201029, 2201003, 2201014}},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    built_areas::rescaled.clear();
    ASSERT_EQ(report(zprt_kit_library_gui(1101005, c.scale), 0), 200);
    EXPECT_EQ(drain_manager(), c.commands);
    EXPECT_EQ(manzprt_get_gui(m_)->displays[0].scale_factor, c.scale);
    // An unchanged scale must not reach the areas at all; a changed one makes three rescale calls,
    // as in the first run.
    EXPECT_EQ(built_areas::rescaled.size(), c.commands.empty() ? 0u : 3u);
  }
}

TEST_F(RunEvent, RefusedRecordsFailBeforeTheRunAndLeavePhaseAndQueues) {
  struct row {
    const char* name;
    int32_t elapsed;
    void (*edit)(manzprt_gui_t&);
    int32_t code;
  };
  // Each row spoils one thing in an otherwise accepted first run, so the code shows which check
  // refused it.
  const row rows[] = {
      {"elapsed not -1", 0, [](manzprt_gui_t&) {}, 2101005},
      {"display count 0", -1, [](manzprt_gui_t& g) { g.display_count = 0; }, 2101008},
      {"mask format", -1, [](manzprt_gui_t& g) { g.mask_format = 0; }, 2101012},
      {"language repeated", -1,
       [](manzprt_gui_t& g) {
         g.language_count = 2;
         g.languages[1] = g.languages[0];
       },
       2101017},
      {"last field", -1, [](manzprt_gui_t& g) { g.last_field = 0; }, 2101019},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh start for each row. If the turn of the refused row were still entered, report()
    // would skip the sync enter and the row's elapsed value would go unused.
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    manzprt_gui_t g = zprt_kit_library_gui();
    r.edit(g);
    EXPECT_EQ(report(g, r.elapsed), r.code);
    // A failed run blocks the later turns: the phase stays at start.
    EXPECT_EQ(manzprt_get_phase(m_), manzprt_phase_started);
    // The run creates this folder, so its absence shows that the record was refused before the
    // folder steps.
    EXPECT_FALSE(std::filesystem::exists(folders_.out + "/config"));
  }
}

TEST_F(RunEvent, FolderStepsFailCleanlyWithTheirCodes) {
  // The slash and manzprt_folder_capacity letters make a path one character longer than the
  // capacity.
  const std::string long_path = "/" + std::string(manzprt_folder_capacity, 'a');
  struct row {
    const char* name;
    const char* variable;
    std::string value;
    int32_t code;
  };
  // An empty value counts as unset. A path too long gives the same code as an unset one, 42424243,
  // while a path that fits but does not exist gets 42424245.
  const row rows[] = {
      {"resource folder unset", "ZIVARON_RESDIR", "", 42424242},
      {"output folder unset", "ZIVARON_OUTDIR", "", 42424243},
      {"output folder longer than the buffer", "ZIVARON_OUTDIR", long_path, 42424243},
      {"output folder missing", "ZIVARON_OUTDIR", folders_.out + "/missing", 42424245},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    // Copied into a string because the setenv below may invalidate what getenv returned. The
    // variable must be set at this point, as a string cannot be built from null.
    const std::string saved = getenv(r.variable);
    setenv(r.variable, r.value.c_str(), 1);
    EXPECT_EQ(report(zprt_kit_library_gui()), r.code);
    setenv(r.variable, saved.c_str(), 1);
  }
  // The interface turns the folder codes into its catch-all.
  const int32_t h = start();
  int32_t status = 0;
  setenv("ZIVARON_OUTDIR", long_path.c_str(), 1);
  ASSERT_EQ(zprt_controller_sync_enter(h, -1, &status), 1);
  zprt_kit_gui gui;
  EXPECT_EQ(zprt_controller_event_run_report(h, &gui.record, &status), 0);
  EXPECT_EQ(status, 201101102);
  setenv("ZIVARON_OUTDIR", folders_.out.c_str(), 1);
  // Freed by hand after the failed turn. The object is looked up through the context, so it must
  // be destroyed before the context is.
  if (ctxlib_context_acquire(h)) {
    manzprt_object_destroy(ctxlib_context_get_object_ref(h));
    ctxlib_context_destroy(h);
  }
}

TEST_F(RunEvent, MissingFontPackIsAShutdownErrorAndDropsTheItems) {
  // A writable array, since mkdtemp replaces the X's in place.
  char empty[] = "/tmp/zprt-nofont-XXXXXX";
  ASSERT_NE(mkdtemp(empty), nullptr);
  const std::string saved = getenv("ZIVARON_RESDIR");
  setenv("ZIVARON_RESDIR", empty, 1);
  // This file alone would give two items, so the count of 0 below shows that they were dropped. It
  // goes to the output folder, which the changed resource folder does not touch.
  put_fixture("valid.xml");
  // EXPECT and not ASSERT: a failure must still reach the lines that restore the variable and
  // remove the folder.
  EXPECT_EQ(report(zprt_kit_library_gui()), 200);
  setenv("ZIVARON_RESDIR", saved.c_str(), 1);
  std::filesystem::remove_all(empty);
  EXPECT_EQ(shutdown_error(), "File containing fonts not found.");
  EXPECT_EQ(manzprt_get_demo_item_count(m_), 0u);
  EXPECT_EQ(manzprt_get_phase(m_), manzprt_phase_running);
}

TEST_F(RunEvent, DemonstrationItemsInFileOrder) {
  put_fixture("valid.xml");
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  EXPECT_EQ(manzprt_get_shutdown_error(m_), 0u);
  // Must stop the test on failure, because the item pointers are dereferenced below.
  ASSERT_EQ(manzprt_get_demo_item_count(m_), 2u);
  const manzprt_demo_item_t* first = manzprt_get_demo_item(m_, 0);
  EXPECT_EQ(text_of(first->reference), "test*demo");
  EXPECT_EQ((std::vector<int32_t>{first->secure, first->adult, first->country}), (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(text_of(first->notification), "Mind the gap");
  EXPECT_EQ(text_of(first->description), "First");
  const manzprt_demo_item_t* second = manzprt_get_demo_item(m_, 1);
  EXPECT_EQ(text_of(second->reference), "");
  EXPECT_EQ(text_of(second->notification), "");
  // Two items make 0 and 1 the valid indexes; the index equal to the count gives null.
  EXPECT_EQ(manzprt_get_demo_item(m_, 2), nullptr);
  // Cleared with the manager's state.
  internal_manzprt_ui_zsites_config_clear(m_);
  EXPECT_EQ(manzprt_get_demo_item_count(m_), 0u);
}

TEST_F(RunEvent, EachDemonstrationFixtureGivesItsMessageAndNoItems) {
  struct row {
    const char* fixture;
    const char* message;  // null: no message
    uint32_t items;
  };
  // A missing file and an empty root are no errors: no message, no items. Each later row with a
  // message expects 0 items.
  const row rows[] = {
      {nullptr, nullptr, 0},
      {"empty_root.xml", nullptr, 0},
      {"bom.xml", nullptr, 1},
      {"not_utf8.xml", "configuration-for-demo.xml cannot be decoded as UTF-8.", 0},
      {"no_declaration.xml", "configuration-for-demo.xml is not XML file.", 0},
      {"wrong_root.xml", "configuration-for-demo.xml does not have a 'zivaron-addresses' root element.", 0},
      {"root_text.xml", "configuration-for-demo.xml: only TAG element are allowed in 'zivaron-addresses' element.", 0},
      {"root_other.xml",
       "configuration-for-demo.xml: only 'zivaron-address' element are allowed in 'zivaron-addresses' element.", 0},
      {"secure_upper.xml",
       "configuration-for-demo.xml: unexpected attribute value for 'secure' (only 'yes' or 'no' are valid).", 0},
      {"adult_value.xml",
       "configuration-for-demo.xml: unexpected attribute value for 'adult' (only 'yes' or 'no' are valid).", 0},
      {"country_value.xml",
       "configuration-for-demo.xml: unexpected attribute value for 'country' (only 'yes' or 'no' are valid).", 0},
      {"address_pattern.xml", "configuration-for-demo.xml: a Zivaron Address is not IZAP compliant.", 0},
      {"unknown_attribute.xml", "configuration-for-demo.xml: unexpected attribute found for a 'zivaron-address' element.",
       0},
      {"address_text.xml", "configuration-for-demo.xml: TAG node child expected for 'zivaron-address' element.", 0},
      {"notification_element.xml",
       "configuration-for-demo.xml: TEXT node child expected for 'zivaron-address' sub-element.", 0},
      {"other_text.xml", "configuration-for-demo.xml: unknown TAG node child expected for 'zivaron-address' element.",
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fixture != nullptr ? r.fixture : "no file");
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    // Clears the file of the row before, which the "no file" row and a failed copy would otherwise
    // read. Removing a file that does not exist is no error.
    std::filesystem::remove(folders_.out + "/config/" + manzprt_demo_file_name);
    if (r.fixture != nullptr) put_fixture(r.fixture);
    // Still 200 for a broken file: its message goes to the shutdown error and does not fail the
    // event.
    ASSERT_EQ(report(zprt_kit_library_gui()), 200);
    EXPECT_EQ(shutdown_error(), r.message != nullptr ? r.message : "<none>");
    EXPECT_EQ(manzprt_get_demo_item_count(m_), r.items);
  }
  // A file too large to be read whole.
  ASSERT_EQ(manzprt_init(m_), 1);
  int32_t code = 0;
  ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
  // The spaces alone fill 1048576 bytes, so the declaration and the tags take the file past that
  // size.
  put_demo("<?xml version=\"1.0\" encoding=\"UTF-8\"?><zivaron-addresses>" + std::string(1048576, ' ') +
           "</zivaron-addresses>");
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  EXPECT_EQ(shutdown_error(), "Could not read configuration-for-demo.xml file.");
  // An address longer than a code-point list holds is no address either.
  ASSERT_EQ(manzprt_init(m_), 1);
  ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
  // The address is 70002 characters long and has its star, like the accepted "test*demo", so the
  // length is what is tested here.
  put_demo("<?xml version=\"1.0\" encoding=\"UTF-8\"?><zivaron-addresses><zivaron-address address=\"" +
           std::string(70000, 'a') + "*b\"/></zivaron-addresses>");
  ASSERT_EQ(report(zprt_kit_library_gui()), 200);
  EXPECT_EQ(shutdown_error(), "configuration-for-demo.xml: a Zivaron Address is not IZAP compliant.");
}

// The interface's checks and the manager's, as the front-end sees them.
TEST_F(RunEvent, InterfaceStatuses) {
  struct row {
    const char* name;
    int32_t elapsed;
    void (*edit)(gui_information_record&);
    int32_t status;
  };
  // The three display rows share status 201101013, whether the count or the pointer is wrong. For
  // languages the two differ: 201101022 for the count, 201101020 for the null pointer.
  const row rows[] = {
      {"elapsed not -1", 5, [](gui_information_record&) {}, 201101010},
      {"mask format", -1, [](gui_information_record& g) { g.mask_format = 3004003; }, 201101017},
      {"string encoding", -1, [](gui_information_record& g) { g.string_encoding = 3002003; }, 201101018},
      {"display count 0", -1, [](gui_information_record& g) { g.display_count = 0; }, 201101013},
      {"eleven displays", -1, [](gui_information_record& g) { g.display_count = 11; }, 201101013},
      {"null displays", -1, [](gui_information_record& g) { g.displays = nullptr; }, 201101013},
      {"four languages", -1, [](gui_information_record& g) { g.language_count = 4; }, 201101022},
      {"null languages", -1, [](gui_information_record& g) { g.languages = nullptr; }, 201101020},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row takes a new controller, since a refused run event leaves the old one unfit for
    // another first turn.
    const int32_t h = start();
    int32_t status = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h, r.elapsed, &status), 1);
    zprt_kit_gui gui;
    r.edit(gui.record);
    EXPECT_EQ(zprt_controller_event_run_report(h, &gui.record, &status), 0);
    EXPECT_EQ(status, r.status);
    if (ctxlib_context_acquire(h)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h));
      ctxlib_context_destroy(h);
    }
  }
  // A second run event in the same turn.
  const int32_t h = start();
  int32_t status = 0;
  ASSERT_EQ(zprt_controller_sync_enter(h, -1, &status), 1);
  zprt_kit_gui gui;
  ASSERT_EQ(zprt_controller_event_run_report(h, &gui.record, &status), 1) << status;
  EXPECT_EQ(zprt_controller_event_run_report(h, &gui.record, &status), 0);
  EXPECT_EQ(status, 201101007);
  // The refused second event does not end the turn: the commands of the first are still drained
  // and the turn can be left.
  drain(h);
  int32_t delay = 0;
  ASSERT_EQ(zprt_controller_sync_leave(h, &delay, &status), 1);
  // The stop is expected to be refused here even though the turn was left, so the controller is
  // freed by hand below.
  ASSERT_EQ(zprt_controller_stop(h, &status), 0);
  if (ctxlib_context_acquire(h)) {
    manzprt_object_destroy(ctxlib_context_get_object_ref(h));
    ctxlib_context_destroy(h);
  }
}

TEST_F(RunEvent, ShuttingDownOnlyRunsTheBeats) {
  // Sets the phase directly, without going through a shutdown, so that the run event meets it in
  // its first turn.
  manzprt_set_phase(m_, manzprt_phase_shutting_down);
  manzprt_gui_t g = zprt_kit_library_gui();
  g.gui_kind = 0;  // not even checked
  EXPECT_EQ(report(g), 200);
  // No folder means the folder steps were skipped, although the event was accepted with 200.
  EXPECT_FALSE(std::filesystem::exists(folders_.out + "/config"));
}

}  // namespace
