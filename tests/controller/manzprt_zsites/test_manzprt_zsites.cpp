// The site windows through the manager: opening sites over fake lookup and
// slide generators on the real processors, the zsites beat, closing, the
// timed next slides and the area's pops.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>

#include "calltime/calltime.h"
#include "manzprt/manzprt_access.h"
#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_viewsource.h"
#include "manzprt/manzprt_zsites.h"
#include "manzprt/manzprt_zsites_area.h"
#include "sitefake.h"
#include "vuifavorites/vuifavorites.h"
#include "zprt_kit.h"

namespace {

// The kinds of event that a turn reports; the next line has two kinds of command that the tests
// look for.
constexpr int32_t run = 1101001, timeout = 1101002, about_close_event = 1101008;
constexpr int32_t error_raise = 2201014, entry_reset = 2201034;

// At file scope because the task manager is given pointers to the tables, which have to stay valid
// for the whole test.
constexpr gen_interface_t lookup_table = sitefake_table<1>();
constexpr gen_interface_t slide_table = sitefake_table<2>();

// The manager's tick, moved by the tests.
std::atomic<uint32_t> tick_now{1000};
// The comma expression stores the tick and then returns 1 for success. The seconds below come from
// the real clock; only the tick is under the tests' control.
int fake_tick(uint32_t* out) { return *out = tick_now.load(), 1; }
int fake_seconds(uint64_t* out) { return *out = static_cast<uint64_t>(std::time(nullptr)), 1; }


// A popped command: its kind, argument and the words of its record.
struct popped {
  int32_t kind;
  int32_t argument;
  // What a word means depends on the kind: a site open has the user size in values[0], while a
  // progress command has the site id in values[1] and the progress in values[2].
  int32_t values[13];
  uint32_t texts;
  uint32_t images;
  int32_t buttons;
};

// An address parsed as the open-address dialog parses it, freed at the end
// of its scope.
struct parsed {
  // The struct holds bare handles that its destructor destroys, so it must not be copied: both
  // copies would destroy the same objects.
  nlist_int32_object_t points = nlist_int32_object_create();
  manizap_zivaron_address_object_t za = manizap_zivaron_address_object_create();
  ustring_object_t text = ustring_object_create();
  ustring_object_t reference = ustring_object_create();
  int32_t label = 0;
  int valid = 0;
  explicit parsed(const std::string& address) {
    for (char c : address) nlist_int32_add(points, c);
    // The member initialisers have already created the four objects this call fills. The label is
    // written only when a rule is broken, so 0 remains for a valid address.
    valid = internal_manzprt_zivaron_address_is_valid(points, za, text, reference, &label);
  }
  ~parsed() {
    nlist_int32_object_destroy(points);
    manizap_zivaron_address_object_destroy(za);
    ustring_object_destroy(text);
    ustring_object_destroy(reference);
  }
};

// The about box's event runs the test's action inside a turn.
std::function<int32_t()> action;
// The action's result becomes the event's result, so a test reports a failed manager call by
// returning manzprt_result_internal. Without an action the event succeeds and does nothing.
int32_t about_event(manzprt_object_t, const manzprt_event_t*) { return action ? action() : manzprt_success; }
const manzprt_area_module_t about_module = {.event = about_event};

// Each test gets a started manager and drives it turn by turn. The generators work on worker
// threads between the turns, so what they finish reaches the windows and the command queue only
// through later beats. What a turn found besides its commands stays in code_, delay_, refused_ and
// animated_.
class Sites : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    std::error_code copied;
    // The real generators read a site from disk, so the demo site has to be in the output folder
    // before the controller starts.
    if (real_generators_) {
      std::filesystem::copy(ZPRT_DEMO_SITE, folders_.out, std::filesystem::copy_options::recursive, copied);
      ASSERT_FALSE(copied) << copied.message();
    }
    // No replacement module for these areas, since the tests check the commands and state they
    // produce themselves. Only the about area gets one, as the way for a test's action to run
    // inside an event.
    for (manzprt_area a : {manzprt_area_zsites, manzprt_area_error, manzprt_area_access, manzprt_area_entry,
                           manzprt_area_viewsource, manzprt_area_recents, manzprt_area_favorites}) {
      manzprt_test_set_area_module(a, nullptr);
    }
    manzprt_test_set_area_module(manzprt_area_about, &about_module);
    // Type 1 is the lookup and type 2 the slide. A null table stands for the real generator.
    ASSERT_EQ(taskmanager_test_set_interface(1, real_generators_ ? nullptr : &lookup_table), 1);
    ASSERT_EQ(taskmanager_test_set_interface(2, real_generators_ ? nullptr : &slide_table), 1);
    // Installed before the manager is created, so that its timing follows tick_now from the first
    // turn on.
    calltime_test_set_clock(fake_tick, fake_seconds);
    // The fake's switches are globals that outlive a test, so each test puts them back to their
    // starting values.
    sitefake_now = sitefake_plan{};
    sitefake_released = 0;
    sitefake_block_progress = 30;
    sitefake_abort_held = 0;
    sitefake_slides.clear();
    std::filesystem::create_directories(folders_.out + "/site");
    m_ = manzprt_object_create();
    ASSERT_NE(m_, 0u);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    // The run event is the only one here that carries the interface's description.
    turn_with(run, &gui_);
    ASSERT_EQ(code_, 200);
  }
  void TearDown() override {
    // A blocked generator must be able to end before the manager that runs it is destroyed. The
    // live count is checked after that, when the manager should have destroyed its generators, and
    // the tables are taken away last.
    sitefake_released = 1;
    sitefake_abort_held = 0;
    manzprt_object_destroy(m_);
    EXPECT_EQ(sitefake_live.load(), 0);
    action = nullptr;
    calltime_test_set_clock(nullptr, nullptr);
    taskmanager_test_set_interface(1, nullptr);
    taskmanager_test_set_interface(2, nullptr);
    manzprt_test_set_area_module(manzprt_area_about, nullptr);
    zprt_kit_test::TearDown();
  }

  // One turn: sync enter `ms` after the last, the event, every command
  // popped, sync leave.
  std::vector<popped> turn_with(int32_t kind, const manzprt_gui_t* gui = nullptr, uint32_t ms = 10) {
    int32_t code = 0;
    // A refused event leaves its turn open for the next one.
    if (manzprt_get_sync_state(m_) != manzprt_sync_entered) {
      // The tick moves only when a new turn is entered. A run passes -1 to the enter below, as no
      // turn came before it.
      tick_now += ms;
      EXPECT_EQ(manzprt_controller_sync_enter(m_, kind == run ? -1 : static_cast<int32_t>(ms), &code), 1);
    }
    manzprt_event_t event{};
    event.kind = kind;
    event.gui = gui;
    manzprt_event_report(m_, &event, kind == about_close_event ? 402101 : 201102, &code_);
    animated_ = manzprt_pastille_animation_requested(m_) != 0;
    std::vector<popped> out;
    // A failed event pops nothing and does not leave the turn, so the next call reports its event
    // in the same turn, without moving the tick.
    if (code_ != manzprt_success) return out;
    int32_t pending = 1, next = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &next, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      // A command can be refused at this point even though its push was accepted. The loop then
      // stops, and the refused command stays uncommitted.
      if (manzprt_command_prepare(m_, next, 0, &c, &code) != 1) {
        refused_ = code;
        break;
      }
      popped p{next, c.argument, {}, c.text_count, c.image_count, c.button_count};
      for (int i = 0; i < 13; ++i) p.values[i] = c.values[i];
      out.push_back(p);
      EXPECT_EQ(manzprt_command_commit(m_, next), 1);
    }
    // refused_ is not put back to 0 during a test, so after a refusal neither this turn nor a
    // later one is left.
    if (refused_ == 0) {
      EXPECT_EQ(manzprt_controller_sync_leave(m_, &delay_, &code), 1);
    }
    return out;
  }
  // A turn whose event runs `act` (a manager result).
  std::vector<popped> turn(std::function<int32_t()> act, uint32_t ms = 10) {
    // The action is cleared after the turn because it usually captures the test's locals by
    // reference and must not run once they are gone.
    action = std::move(act);
    auto out = turn_with(about_close_event, nullptr, ms);
    action = nullptr;
    return out;
  }
  std::vector<popped> beat(uint32_t ms = 10) { return turn_with(timeout, nullptr, ms); }

  // Beats until `done`, gathering every popped command; bounded in time.
  std::vector<popped> beat_until(const std::function<bool()>& done, uint32_t ms = 10, int seconds = 10) {
    std::vector<popped> all;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      callthrd_sleep(2);
      for (const popped& p : beat(ms)) all.push_back(p);
    }
    EXPECT_TRUE(done());
    return all;
  }
  bool idle() const { return !taskmanager_is_task_in_progress(manzprt_zsites_get_tasks(m_)); }

  // Opens `address` as the open-directly event would; the do_open code. The
  // commands of its turn are in opened_.
  int32_t open(const std::string& address) {
    int32_t code = 0;
    opened_ = turn([&] {
      const parsed p(address);
      EXPECT_EQ(p.valid, 1);
      const int done = internal_manzprt_zivaron_address_do_open(m_, p.za, p.reference, p.text, 1000000, &code);
      return done ? manzprt_success : manzprt_result_internal;
    });
    return code;
  }
  // Opens `address` and beats until its site open command was popped.
  std::vector<popped> open_shown(const std::string& address) {
    EXPECT_EQ(open(address), 200);
    return beat_until([&] { return idle(); });
  }
  // The slot of the window showing `reference`.
  uint32_t slot_of(const std::string& reference) {
    const ustring_object_t r = sitefake_text(reference);
    const int32_t slot = internal_manzprt_ui_zsites_site_open_at_this_address(m_, r);
    ustring_object_destroy(r);
    EXPECT_GE(slot, 0) << reference;
    return static_cast<uint32_t>(slot);
  }
  vuizsite_object_t window(uint32_t slot) { return manzprt_zsites_get_window(m_, slot); }
  int32_t id(uint32_t slot) { return manzprt_zsites_site_id(m_, slot); }

  static std::vector<int32_t> kinds(const std::vector<popped>& list) {
    std::vector<int32_t> out;
    for (const popped& p : list) out.push_back(p.kind);
    return out;
  }
  // The pointer leads into `list`, so the caller keeps the list in a variable for as long as it
  // uses the result. Only the first command of the kind is found.
  static const popped* find(const std::vector<popped>& list, int32_t kind) {
    for (const popped& p : list) {
      if (p.kind == kind) return &p;
    }
    return nullptr;
  }

  const manzprt_gui_t gui_ = zprt_kit_library_gui();
  std::vector<popped> opened_;
  // A derived fixture sets this before it calls Sites::SetUp, which reads it.
  bool real_generators_ = false;
  manzprt_object_t m_ = 0;
  int32_t code_ = 0;
  int32_t delay_ = 0;
  int32_t refused_ = 0;
  bool animated_ = false;
};

// --- the address check -----------------------------------------------------------------

using AddressCheck = zprt_kit_test;

TEST_F(AddressCheck, GivesTheLabelOfTheFirstBrokenRule) {
  struct row {
    std::string address;
    int valid;
    int32_t label;  // a valid address leaves it as it was (0)
  } const rows[] = {
      {"", 0, 305},
      {std::string(129, 'a'), 0, 306},
      {"demosite", 0, 318},
      {"*demo", 0, 313},
      {"demo*", 0, 315},
      {"a*b*c", 0, 329},
      {"de--mo*site", 0, 328},
      {"demo*si--te", 0, 332},
      {"Demo*Site", 1, 0},
  };
  // The rows also fix the order of the rules: 129 letters have no star either, yet they give 306
  // for their length and not 318. In the valid row the text keeps its capitals as typed.
  for (const row& r : rows) {
    SCOPED_TRACE(r.address);
    const parsed p(r.address);
    EXPECT_EQ(p.valid, r.valid);
    EXPECT_EQ(p.label, r.label);
    if (r.valid) {
      EXPECT_EQ(sitefake_ascii(p.text), r.address);
      EXPECT_FALSE(sitefake_ascii(p.reference).empty());
    }
  }
}

// --- opening ------------------------------------------------------------------------------

TEST_F(Sites, ASiteReachesTheFrontEndOnlyOnceItsFirstSlideIsReady) {
  // The open's own turn only reserves the window: its slot counts as used and its state is
  // opening, while the lookup and the first slide are still to come.
  ASSERT_EQ(open("demo*site"), 200);
  const uint32_t slot = slot_of("demo*site");
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_opening);
  EXPECT_EQ(manzprt_get_used_window_slots(m_), 1u);
  // The cast turns a negative delay into a huge number, so this one check demands a delay from 0
  // to 40.
  EXPECT_LE(static_cast<uint32_t>(delay_), 40u);
  const auto all = beat_until([&] { return idle(); });
  const int32_t site = id(slot);
  // Site open and slide first, in the first queue; properties, the recents
  // and the show in the second.
  const std::vector<int32_t> expected = {manzprt_zsites_site_open, manzprt_zsites_site_update_slide,
                                         manzprt_zsites_update_progress, manzprt_zsites_site_update_properties};
  // Progress commands are left out of the comparison because how many arrive, and when, depends on
  // the speed of the workers.
  std::vector<int32_t> seen;
  for (int32_t k : kinds(all)) {
    if (std::find(expected.begin(), expected.end(), k) != expected.end() && k != manzprt_zsites_update_progress) {
      seen.push_back(k);
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{manzprt_zsites_site_open, manzprt_zsites_site_update_slide,
                                        manzprt_zsites_site_update_properties}));
  const popped* opened = find(all, manzprt_zsites_site_open);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->argument, site);
  EXPECT_EQ(opened->values[0], 1000);  // user size
  EXPECT_EQ(opened->values[1], 301);   // centred
  EXPECT_EQ(opened->images, 1u);
  ASSERT_NE(find(all, manzprt_zsites_site_show), nullptr);
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_open);
  EXPECT_EQ(vuizsite_get_visibility(window(slot)), 1);
  EXPECT_EQ(sitefake_ascii(vuizsite_get_pref_form_za(window(slot))), "Demo*Site");
  EXPECT_EQ(manzprt_recents_get_count(m_), 1);
  // Exactly one slide was asked for: the home file named in the lookup's record, with navigation
  // 1.
  ASSERT_EQ(sitefake_slides.size(), 1u);
  EXPECT_EQ(sitefake_slides[0].file, "index.zsdl");
  EXPECT_EQ(sitefake_slides[0].navigation, 1);
}

TEST_F(Sites, TheTurnsOfAnOpenAnimateThePastille) {
  // Blocking the lookup keeps the task alive over the next beat, however fast the worker is.
  sitefake_now.lookup = sitefake_block;
  ASSERT_EQ(open("demo*site"), 200);
  beat();
  EXPECT_TRUE(animated_);
  EXPECT_LE(static_cast<uint32_t>(delay_), 40u);
  sitefake_released = 1;
  beat_until([&] { return idle(); });
  // The beat that took the last result may still have asked for the animation, so one more is run
  // before checking that it has stopped.
  beat();
  EXPECT_FALSE(animated_);
}

TEST_F(Sites, AnOpenSiteIsSentItsSlideAgainNotOpenedTwice) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  ASSERT_EQ(open("demo*site"), 200);
  // Holds right after the turn, without a beat: the second open started no lookup and no slide.
  EXPECT_TRUE(idle());
  EXPECT_EQ(manzprt_zsites_site_count(m_), 1);
  // The turn that reported the second open re-sent the slide.
  const auto& again = opened_;
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].kind, manzprt_zsites_site_update_slide);
  EXPECT_EQ(again[0].argument, id(slot));
}

TEST_F(Sites, ASeventeenthSiteRaisesLabel103AndLeavesTheSixteen) {
  // Fills the slots with site*na to site*np, one open in each turn, and lets their tasks run side
  // by side before the beats take the results.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(open("site*n" + std::string(1, static_cast<char>('a' + i))), 200);
  beat_until([&] { return idle(); });
  ASSERT_EQ(manzprt_zsites_site_count(m_), 16);
  std::vector<int32_t> ids;
  for (uint32_t s = 0; s < 16; ++s) ids.push_back(id(s));
  // The open still answers 200. The refusal arrives as a command that raises the error, in the
  // same turn, and no task is started.
  ASSERT_EQ(open("one*more"), 200);
  const auto& popped17 = opened_;
  EXPECT_NE(find(popped17, error_raise), nullptr);
  EXPECT_TRUE(idle());
  EXPECT_EQ(manzprt_zsites_site_count(m_), 16);
  for (uint32_t s = 0; s < 16; ++s) {
    EXPECT_EQ(id(s), ids[s]);
    EXPECT_EQ(vuizsite_get_technical_state(window(s)), vuizsite_state_open);
  }
}

// A lookup or first slide that fails, or a root path that may not be used,
// never reaches the front-end and frees the slot at once.
TEST_F(Sites, AFailedOpenLeavesNoTrace) {
  // Each row changes one thing in a plan that would otherwise open, through a lambda without
  // captures so that it fits a plain function pointer.
  struct row {
    const char* name;
    void (*plan)(sitefake_plan&);
  } const rows[] = {
      {"lookup error record", [](sitefake_plan& p) { p.lookup = sitefake_error; }},
      {"lookup failed", [](sitefake_plan& p) { p.lookup = sitefake_fail; }},
      {"slide error record", [](sitefake_plan& p) { p.slide = sitefake_error; }},
      {"slide failed", [](sitefake_plan& p) { p.slide = sitefake_fail; }},
      {"folder root from a name server", [](sitefake_plan& p) { p.network_type = 301; }},
      {"root path refused", [](sitefake_plan& p) { p.root = "<ucsr-path network='FS'>"; }},
  };
  // The rows share one manager, so a slot or window left behind by one row would spoil the counts
  // of the next.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sitefake_now = sitefake_plan{};
    r.plan(sitefake_now);
    ASSERT_EQ(open("demo*site"), 200);
    const auto all = beat_until([&] { return idle(); });
    EXPECT_EQ(find(all, manzprt_zsites_site_open), nullptr);
    EXPECT_NE(find(all, error_raise), nullptr);
    EXPECT_EQ(manzprt_zsites_site_count(m_), 0);
    EXPECT_EQ(manzprt_get_used_window_slots(m_), 0u);
    EXPECT_EQ(vuizsite_get_technical_state(window(0)), vuizsite_state_free);
    EXPECT_EQ(manzprt_recents_get_count(m_), 0);
  }
  // A lookup that refuses the address typed offers it in the open-address
  // dialog.
  sitefake_now = sitefake_plan{};
  sitefake_now.lookup = sitefake_error;
  // Only the lookup's error record carries this flag, so the lookup is made to end with an error
  // as well.
  sitefake_now.address_rejected = 1;
  ASSERT_EQ(open("demo*site"), 200);
  const auto offered = beat_until([&] { return idle(); });
  EXPECT_NE(find(offered, manzprt_access_reset_address), nullptr);
  EXPECT_EQ(manzprt_zsites_site_count(m_), 0);
  // The test configuration's network type may open a folder root.
  sitefake_now = sitefake_plan{};
  // The default plan has the same folder root as the refused row and differs from it only in its
  // network type, 304 instead of 301. It also shows that the slot can be used again after all the
  // failures.
  open_shown("demo*site");
  EXPECT_EQ(vuizsite_get_technical_state(window(slot_of("demo*site"))), vuizsite_state_open);
}

TEST_F(Sites, ANotificationHoldsTheShowAndTheVisit) {
  manzprt_demo_item_t item{sitefake_text("x"), 1, 0, 1, sitefake_text("Adults only"), sitefake_text("About")};
  // The item's reference form is the address's own.
  const parsed p("demo*site");
  // Replaces the x given above, so that the item carries the same reference form as the site
  // opened below.
  ASSERT_EQ(ustring_full_copy(item.reference, p.reference), 1);
  ASSERT_EQ(manzprt_demo_item_append(m_, &item), 1);
  const auto all = open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  EXPECT_NE(find(all, manzprt_zsites_site_open), nullptr);
  EXPECT_NE(find(all, manzprt_zsites_site_update_slide), nullptr);
  const popped* properties = find(all, manzprt_zsites_site_update_properties);
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->values[1], 1);    // secure
  EXPECT_EQ(properties->values[3], 1);    // country
  EXPECT_EQ(properties->values[4], 101);  // category 201 as the interface numbers it
  // The site has been opened and has its slide, but it stays hidden and no visit is recorded in
  // the recents.
  EXPECT_EQ(find(all, manzprt_zsites_site_show), nullptr);
  EXPECT_EQ(vuizsite_get_visibility(window(slot)), 0);
  EXPECT_EQ(manzprt_recents_get_count(m_), 0);
}

// Only screen 0 gives mode 303 with the favourite's own position. Screens 1 and -1 fall back to
// the centred mode 301, yet the saved size of 750 is used in all three rows.
TEST_F(Sites, AFavouriteOpensAtItsPlaceOnlyOnADisplayThereIs) {
  struct row {
    int32_t screen;
    int32_t mode;
  } const rows[] = {{0, 303}, {1, 301}, {-1, 301}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.screen);
    const rootclass_object_t favorites = manzprt_favorites_get_state(m_);
    ASSERT_NE(favorites, 0u);
    // The rows share one manager, so the favourite of the row before has to go first.
    ASSERT_EQ(vuifavorites_clear_data(favorites), 1);
    const parsed p("demo*site");
    int32_t full = 0;
    const vuifavorites_site_t site{p.reference, p.text, 40, 50, r.screen, 750};
    ASSERT_EQ(vuifavorites_add_favorite(favorites, &site, &full), 1);

    const auto all = open_shown("demo*site");
    const popped* opened = find(all, manzprt_zsites_site_open);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->values[0], 750);
    EXPECT_EQ(opened->values[1], r.mode);
    if (r.mode == 303) {
      EXPECT_EQ(opened->values[2], 0);
      EXPECT_EQ(opened->values[4], 40);
      EXPECT_EQ(opened->values[5], 50);
    }
    const uint32_t slot = slot_of("demo*site");
    EXPECT_EQ(vuizsite_get_favourite(window(slot)), 1);
    // The site has to be closed before the next row, as opening it again would otherwise only send
    // its slide once more.
    turn([&] {
      return internal_manzprt_ui_zsites_prepare_to_close(m_, slot) ? manzprt_success : manzprt_result_internal;
    });
    beat_until([&] { return manzprt_zsites_site_count(m_) == 0; });
  }
}

// --- slides ----------------------------------------------------------------------------

TEST_F(Sites, ASecondErrorSlideKeepsTheGoodSlideToGoBackTo) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  // Set after the open, so index.zsdl is a good slide and only the slides that follow are error
  // slides.
  sitefake_now.error_slide = true;
  for (const char* file : {"a.zsdl", "b.zsdl"}) {
    SCOPED_TRACE(file);
    const auto all = turn([&] {
      const ustring_object_t name = sitefake_text(file);
      const vuizsite_file_info_t info{name, 401, 0, 0};
      // For b.zsdl the window already shows the error slide of a.zsdl. The place to go back to
      // must still be index.zsdl, not a.zsdl.
      const int ok = internal_manzprt_ui_zsites_task_slide_begin(m_, slot, taskmanager_type_slide, 2, 0, 0, &info);
      // The name can be destroyed as soon as the begin has returned, before the slide has been
      // made.
      ustring_object_destroy(name);
      return ok ? manzprt_success : manzprt_result_internal;
    });
    const auto later = beat_until([&] { return idle(); });
    ASSERT_NE(find(later, manzprt_zsites_site_update_slide), nullptr);
    EXPECT_EQ(vuizsite_get_error_slide(window(slot)), 1);
    vuizsite_file_info_t back{};
    ASSERT_EQ(vuizsite_get_goback_zsdl_file_info(window(slot), &back), 1);
    EXPECT_EQ(sitefake_ascii(back.file_name), "index.zsdl");
  }
}

TEST_F(Sites, ASlideTaskShowsItsProgressInTheWindow) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  sitefake_now.slide = sitefake_block;
  turn([&] {
    return internal_manzprt_ui_zsites_task_slide_reload_begin(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  // 30 is the progress that SetUp gives to blocked generators.
  const auto all = beat_until([&] { return vuizsite_get_progression(window(slot)) == 30; });
  const popped* progress = nullptr;
  // Keeps the last match, because earlier commands may carry a progress from before the generator
  // reported 30.
  for (const popped& p : all) {
    if (p.kind == manzprt_zsites_update_progress && p.values[0] == 1) progress = &p;
  }
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->values[1], id(slot));
  EXPECT_EQ(progress->values[2], 30);
  sitefake_released = 1;
  beat_until([&] { return idle(); });
  // -1 means that the window has no slide task to show progress for.
  EXPECT_EQ(vuizsite_get_progression(window(slot)), -1);
}

// While a step runs the next turn comes a quarter of the time since its
// launch later (2 ms at least, 40 at most), so that its result is taken soon
// after it ends.
TEST_F(Sites, WhileAStepRunsTheTurnsFollowAQuarterOfItsAge) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  beat(1000);  // the pastille's cycle ends: only the task asks for turns
  sitefake_now.slide = sitefake_block;
  turn([&] {
    return internal_manzprt_ui_zsites_task_slide_reload_begin(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  EXPECT_EQ(delay_, 2);  // launched in this turn
  // The ages add up over the rows: 6 ms gives 1, raised to 2; 6 + 14 = 20 gives 5; 100 gives 25;
  // 400 would give 100 and is cut to 40. The rows therefore depend on their order.
  const struct {
    uint32_t ms;
    int32_t delay;
  } rows[] = {{6, 2}, {14, 5}, {80, 25}, {300, 40}};
  for (const auto& r : rows) {
    beat(r.ms);
    EXPECT_EQ(delay_, r.delay) << r.ms;
  }
  sitefake_released = 1;
  beat_until([&] { return idle(); });
}

// A timed next slide starts counting in the beat of its slide, is held while
// the site's entry form is pending or a slide or reload task of the site
// exists, and otherwise starts a type 5 task once its delay has passed.
TEST_F(Sites, ATimedNextSlideCountsDownUnlessHeld) {
  struct row {
    const char* name;
    int hold;  // 0 none, 1 entry form, 3 slide task, 4 reload task
  } const rows[] = {{"not held", 0}, {"entry form pending", 1}, {"slide task", 3}, {"reload task", 4}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sitefake_now = sitefake_plan{};
    sitefake_now.next_seconds = 5;
    open_shown("demo*site");
    const uint32_t slot = slot_of("demo*site");
    vuizsite_next_t next{};
    ASSERT_EQ(vuizsite_get_next(window(slot), &next), 1);
    ASSERT_EQ(next.state, vuizsite_next_counting);
    // Five seconds are 5000 ms at most; beats after the slide was taken may already have used up
    // some of them, so the checks below count from the value read here.
    const int32_t start = next.delay;
    EXPECT_LE(start, 5000);
    // Slides made from now on carry no next slide of their own, so only the first countdown is
    // being watched.
    sitefake_now.next_seconds = 0;
    if (r.hold == 1) manzprt_zsites_set_entry(m_, id(slot), 0);
    if (r.hold >= 3) {
      // A blocked slide keeps the holding task in existence over both long beats.
      sitefake_now.slide = sitefake_block;
      turn([&] {
        const ustring_object_t name = sitefake_text("other.zsdl");
        const vuizsite_file_info_t info{name, 401, 0, 0};
        const int ok = r.hold == 3 ? internal_manzprt_ui_zsites_task_slide_begin(m_, slot, 3, 2, 0, 0, &info)
                                   : internal_manzprt_ui_zsites_task_slide_reload_begin(m_, slot);
        ustring_object_destroy(name);
        return ok ? manzprt_success : manzprt_result_internal;
      });
    }
    // From here on the list shows only slides started after the countdown was read.
    sitefake_slides.clear();
    // Two of the five seconds pass. Without a hold the delay drops by 2000; with one it must not
    // have moved at all.
    beat(2000);
    ASSERT_EQ(vuizsite_get_next(window(slot), &next), 1);
    EXPECT_EQ(next.delay, r.hold == 0 ? start - 2000 : start);
    EXPECT_LE(static_cast<uint32_t>(delay_), static_cast<uint32_t>(next.delay));
    // With this beat 5000 ms have passed since the delay was read, which is enough for any start
    // value, so a countdown that is not held must fire now.
    beat(3000);
    const int32_t timed = taskmanager_get_task_from_site_and_type(manzprt_zsites_get_tasks(m_), id(slot), 5);
    if (r.hold == 0) {
      EXPECT_GE(timed, 0);
      ASSERT_EQ(vuizsite_get_next(window(slot), &next), 1);
      EXPECT_EQ(next.state, vuizsite_next_none);
      // The task exists already, but its generator may be started only in a later beat. Navigation
      // 3 is what marks the start as a timed one.
      beat_until([&] { return !sitefake_slides.empty(); });
      EXPECT_EQ(sitefake_slides.back().file, "next.zsdl");
      EXPECT_EQ(sitefake_slides.back().navigation, 3);
    } else {
      EXPECT_EQ(timed, -1);
      ASSERT_EQ(vuizsite_get_next(window(slot), &next), 1);
      EXPECT_EQ(next.state, vuizsite_next_counting);
    }
    // Takes the pending entry form away from the site again, so that it cannot hold the next row.
    manzprt_zsites_set_entry(m_, 0, -1);
    sitefake_released = 1;
    turn([&] {
      return internal_manzprt_ui_zsites_prepare_to_close(m_, slot) ? manzprt_success : manzprt_result_internal;
    });
    beat_until([&] { return manzprt_zsites_site_count(m_) == 0 && idle(); });
    // The release stays set otherwise, and the blocked slide of the next row would end at its
    // first slice.
    sitefake_released = 0;
  }
}

TEST_F(Sites, ATimedNextDelayTooLongForMillisecondsIsClampedNotWrapped) {
  // 3,000,000 seconds are 3,000,000,000 ms, more than the 2,147,483,647 an int32_t can hold.
  // Wrapped, the delay would be -1,294,967,296 and already over, so the check on delay_ below
  // demands a positive wait as well.
  sitefake_now.next_seconds = 3000000;  // 3e9 ms
  open_shown("demo*site");
  vuizsite_next_t next{};
  ASSERT_EQ(vuizsite_get_next(window(slot_of("demo*site")), &next), 1);
  EXPECT_EQ(next.delay, std::numeric_limits<int32_t>::max());
  EXPECT_GT(delay_, 0);
}

// --- closing ----------------------------------------------------------------------------

TEST_F(Sites, ClosingAnOpeningSiteFreesItsSlotWithNoCommand) {
  sitefake_now.lookup = sitefake_block;
  ASSERT_EQ(open("demo*site"), 200);
  const uint32_t slot = slot_of("demo*site");
  // Keeps the aborted lookup slicing past the turn, so that the closing state can be seen before
  // the slot is freed.
  sitefake_abort_held = 1;
  const auto closing = turn([&] {
    return internal_manzprt_ui_zsites_prepare_to_close(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_closing_unshown);
  sitefake_abort_held = 0;
  const auto all = beat_until([&] { return vuizsite_get_technical_state(window(slot)) == vuizsite_state_free; });
  // Both lists are searched, because a command for the window could come in the closing turn or in
  // a later beat. The front-end was never told of this site, so there is nothing to hide or close.
  for (const auto* list : {&closing, &all}) {
    for (const popped& p : *list) EXPECT_NE(manzprt_kind_area(p.kind), manzprt_area_zsites) << p.kind;
  }
  EXPECT_EQ(manzprt_zsites_site_count(m_), 0);
  EXPECT_EQ(manzprt_get_used_window_slots(m_), 0u);
}

TEST_F(Sites, ClosingAnOpenSiteHidesItAtOnceAndClosesItOnceItsTasksEnded) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  const int32_t site = id(slot);
  // A running reload gives the close something to wait for. Without it the window could be closed
  // too soon for the state between to be seen.
  sitefake_now.slide = sitefake_block;
  turn([&] {
    return internal_manzprt_ui_zsites_task_slide_reload_begin(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  beat();
  // The entry form (whichever site it belongs to) and the source view of
  // this site are shown.
  ASSERT_EQ(vuientry_set_visibility(manzprt_entry_get_state(m_), 1), 1);
  ASSERT_EQ(manzprt_viewsource_set_site_id(m_, site), 1);
  ASSERT_EQ(vuiviewsource_set_visibility(manzprt_viewsource_get_state(m_), 1), 1);
  // With the abort held, the reload outlives the closing turn: the hide must come at once, the
  // close must not come yet.
  sitefake_abort_held = 1;
  const auto closing = turn([&] {
    return internal_manzprt_ui_zsites_prepare_to_close(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  EXPECT_NE(find(closing, manzprt_zsites_site_hide), nullptr);
  EXPECT_NE(find(closing, manzprt_entry_hide), nullptr);
  EXPECT_NE(find(closing, entry_reset), nullptr);
  EXPECT_NE(find(closing, manzprt_viewsource_hide), nullptr);
  EXPECT_EQ(find(closing, manzprt_zsites_site_close), nullptr);
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_closing_shown);
  EXPECT_EQ(vuizsite_get_visibility(window(slot)), 0);
  // The cancelled task's processor is still busy: the close waits for it.
  sitefake_abort_held = 0;
  const auto all = beat_until([&] { return vuizsite_get_technical_state(window(slot)) == vuizsite_state_free; });
  const popped* closed = find(all, manzprt_zsites_site_close);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->argument, site);
  EXPECT_EQ(manzprt_zsites_site_count(m_), 0);
  // The closed site's id must no longer lead to a slot.
  uint32_t s = 0;
  EXPECT_EQ(manzprt_zsites_slot_of(m_, site, &s), 0);
}

TEST_F(Sites, ASiteClosePopForAnOpenWindowIsRefused) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  // Pushes the close directly, without preparing the window for it. The push itself is accepted;
  // the refusal comes when the command is prepared for the front-end.
  turn([&] {
    return manzprt_push(m_, manzprt_zsites_site_close, id(slot)) ? manzprt_success : manzprt_result_internal;
  });
  // The last three digits of the code carry the result.
  EXPECT_EQ(refused_ % 1000, 208);
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_open);
  EXPECT_EQ(manzprt_zsites_site_count(m_), 1);
}

// A beat that fails half-way (here its queue is full) fails its event; the
// next beats finish the task manager's cycle and go on.
TEST_F(Sites, ABeatFailingHalfWayDoesNotStopTheLaterOnes) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  sitefake_now.slide = sitefake_block;
  turn([&] {
    return internal_manzprt_ui_zsites_task_slide_reload_begin(m_, slot) ? manzprt_success : manzprt_result_internal;
  });
  beat();
  // The next beat pushes a progress only when the worker has recorded one the
  // window does not show yet: the record after next is made after the change.
  sitefake_block_progress = 40;
  const int progressed = sitefake_progressed.load() + 2;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sitefake_progressed.load() < progressed && std::chrono::steady_clock::now() < limit) callthrd_sleep(1);
  ASSERT_GE(sitefake_progressed.load(), progressed);
  // The pushes run in the event's action, and the beat of the same turn then has its own progress
  // to add to a queue that is already full. As the event fails, nothing is popped and the list
  // stays empty.
  const auto flooded = turn([&] {
    for (int32_t i = 1; i <= 64; ++i) {
      if (!manzprt_push(m_, manzprt_zsites_update_progress, i)) return manzprt_result_internal;
    }
    return manzprt_success;
  });
  EXPECT_TRUE(flooded.empty());
  EXPECT_EQ(code_ % 1000, manzprt_result_internal);
  int32_t raised = 0, location = 0;
  // The code says only that something internal failed; the recorded location shows that it was the
  // full queue.
  manzprtinterr_get_error_info(manzprt_get_interr(m_), &raised, &location);
  EXPECT_EQ(location, manzprtinterr_queue_full);
  sitefake_released = 1;
  // The first of these beats carries on in the turn the failed event left open, whose queued
  // commands are still there to be popped.
  const auto all = beat_until([&] { return idle(); });
  EXPECT_EQ(code_, 200);
  EXPECT_NE(find(all, manzprt_zsites_site_update_slide), nullptr);
  EXPECT_EQ(vuizsite_get_progression(window(slot)), -1);
}

// The site id's random byte changes at every open of a slot, so an id of the
// slot's last site never names the new one.
TEST_F(Sites, ASlotNeverGetsItsLastSiteIdAgain) {
  // A lookup that fails frees the slot after a few beats, so the same slot can be opened forty
  // times.
  sitefake_now.lookup = sitefake_fail;
  int32_t last = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(open("demo*site"), 200);
    const int32_t now = id(0);
    uint32_t slot = 99;
    ASSERT_EQ(manzprt_zsites_slot_of(m_, now, &slot), 1);
    EXPECT_EQ(slot, 0u);
    // The low byte stays the same because it belongs to the slot, while the part above it must
    // differ from the last id. The old id then finds no slot, even though the slot is in use
    // again.
    if (last != 0) {
      EXPECT_NE(now >> 8, last >> 8);
      EXPECT_EQ(now & 0xFF, last & 0xFF);
      EXPECT_EQ(manzprt_zsites_slot_of(m_, last, &slot), 0);
    }
    last = now;
    beat_until([&] { return vuizsite_get_technical_state(window(0)) == vuizsite_state_free && idle(); });
    EXPECT_EQ(manzprt_zsites_slot_of(m_, now, &slot), 0);
  }
}

// Quit closes every window: an open one is hidden and closed once its tasks
// ended, an opening one freed; no timed next slide starts; the run ends with
// the controller's shutdown once no slot is in use.
TEST_F(Sites, QuitClosesEverySiteBeforeTheShutdown) {
  // The open site gets a timed next slide due after one second; the plan is then reset, so the
  // second site only blocks in its lookup.
  sitefake_now.next_seconds = 1;
  open_shown("demo*site");
  const uint32_t open_slot = slot_of("demo*site");
  sitefake_now = sitefake_plan{};
  sitefake_now.lookup = sitefake_block;
  ASSERT_EQ(open("other*site"), 200);
  const uint32_t opening_slot = slot_of("other*site");
  const int32_t open_id = id(open_slot), opening_id = id(opening_slot);
  sitefake_slides.clear();
  auto all = turn_with(1101007);
  ASSERT_EQ(code_, 200);
  // Each beat moves the tick by 2000 ms, longer than the next slide's delay, so the slide would
  // start here if quitting did not prevent it.
  for (const popped& p : beat_until([&] { return manzprt_get_used_window_slots(m_) == 0; }, 2000)) all.push_back(p);
  // Progress commands are left out, as they name no single site and their number depends on
  // timing.
  std::vector<std::pair<int32_t, int32_t>> site_commands;
  for (const popped& p : all) {
    if (manzprt_kind_area(p.kind) == manzprt_area_zsites && p.kind != manzprt_zsites_update_progress) {
      site_commands.emplace_back(p.kind, p.argument);
    }
  }
  // Exactly two commands, both for the open site and in this order. The opening site, which the
  // front-end never saw, must not appear.
  EXPECT_EQ(site_commands, (std::vector<std::pair<int32_t, int32_t>>{{manzprt_zsites_site_hide, open_id},
                                                                     {manzprt_zsites_site_close, open_id}}));
  EXPECT_NE(opening_id, open_id);
  EXPECT_TRUE(sitefake_slides.empty());
  EXPECT_EQ(manzprt_zsites_site_count(m_), 0);
  // The shutdown comes in the turn whose beat found no slot in use.
  if (manzprt_get_phase(m_) != manzprt_phase_shut_down) {
    for (const popped& p : beat()) all.push_back(p);
  }
  EXPECT_NE(find(all, 2201001), nullptr);
  EXPECT_EQ(manzprt_get_phase(m_), manzprt_phase_shut_down);
}

// The bundled demo site through the real lookup and slide generators.
class DemoSite : public Sites {
 protected:
  void SetUp() override {
    // Set first, because Sites::SetUp reads it to copy the demo site and to choose the generators.
    real_generators_ = true;
    Sites::SetUp();
  }
};

TEST_F(DemoSite, OpensWithItsFirstSlideButtonsAndProperties) {
  ASSERT_EQ(open("test*demo"), 200);
  // The real generators get up to sixty seconds instead of ten.
  const auto all = beat_until([&] { return idle(); }, 10, 60);
  const popped* opened = find(all, manzprt_zsites_site_open);
  ASSERT_NE(opened, nullptr) << "commands: " << all.size();
  const popped* slide = find(all, manzprt_zsites_site_update_slide);
  ASSERT_NE(slide, nullptr);
  EXPECT_NE(find(all, manzprt_zsites_site_update_properties), nullptr);
  EXPECT_NE(find(all, manzprt_zsites_site_show), nullptr);
  const uint32_t slot = slot_of("test*demo");
  const vuizsite_object_t w = window(slot);
  EXPECT_EQ(vuizsite_get_technical_state(w), vuizsite_state_open);
  EXPECT_EQ(vuizsite_get_network_type(w), vuizsite_network_test);
  EXPECT_EQ(vuizsite_get_error_slide(w), 0);
  EXPECT_GT(slide->buttons, 0);
  // The command must offer as many buttons as the lead representation kept in the window has
  // rollovers.
  EXPECT_EQ(slide->buttons, xrepresentation_get_rollover_count(vuizsite_get_lead_representation(w)));
  EXPECT_EQ(manzprt_recents_get_count(m_), 1);
}

// Every draw gives a high byte other than the slot's last one, and no draw
// gives site id 0, which stands for no site.
TEST(SiteIds, NeverRepeatTheSlotsLastOneNorZero) {
  for (uint32_t previous = 0; previous < 256; ++previous) {
    // With low byte 0 a high byte of 0 would give site id 0, so that draw has to be avoided; with
    // 5 the id cannot be 0. The two values cover both cases.
    for (uint32_t low : {0u, 5u}) {
      for (uint32_t draw = 0; draw < 255; ++draw) {
        // The first argument is the slot's last id, with the high byte above the low one: 7 and 5
        // make 7 * 256 + 5 = 1797. The new id must keep the 5 and have anything but 7 above it.
        const int32_t id = internal_zsites_new_site_id(static_cast<int32_t>(previous << 8 | low), low, draw);
        ASSERT_NE(static_cast<uint32_t>(id) >> 8, previous) << previous << " " << draw;
        ASSERT_EQ(static_cast<uint32_t>(id) & 0xFFu, low);
        ASSERT_NE(id, 0) << previous << " " << draw;
      }
    }
  }
}

// --- pops ------------------------------------------------------------------------------------

TEST_F(Sites, TheLabelAndPicturePopsHandOutWhatTheWindowsNeed) {
  // The three commands are pushed in one event and must come out in the same order, each with its
  // own texts, pictures or words.
  const auto all = turn([&] {
    return manzprt_push(m_, manzprt_zsites_update_language, 0) && manzprt_push(m_, manzprt_zsites_update_images, 0) &&
                   manzprt_push(m_, manzprt_zsites_update_progress, 0)
               ? manzprt_success
               : manzprt_result_internal;
  });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].texts, 16u);
  EXPECT_EQ(all[1].kind, manzprt_zsites_update_images);
  EXPECT_EQ(all[1].images, 18u);
  EXPECT_EQ(all[2].values[0], 0);  // no slide task in progress
}

TEST_F(Sites, ShowAllAndHideAllPushOnlyWhatChanges) {
  open_shown("demo*site");
  const uint32_t slot = slot_of("demo*site");
  // Calls the area's functions directly, inside a turn, so that the commands popped are theirs
  // alone.
  const manzprt_area_module_t* module = manzprt_get_area_module(manzprt_area_zsites);
  // The window is already visible, so showing everything changes nothing and pushes nothing.
  auto hidden = turn([&] { return module->show_all(m_) ? manzprt_success : manzprt_result_internal; });
  EXPECT_TRUE(hidden.empty());
  hidden = turn([&] { return module->hide_all(m_) ? manzprt_success : manzprt_result_internal; });
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].kind, manzprt_zsites_site_hide);
  EXPECT_EQ(vuizsite_get_visibility(window(slot)), 0);
  // The same call as the first one now pushes a show, because the window was hidden in between.
  const auto shown = turn([&] { return module->show_all(m_) ? manzprt_success : manzprt_result_internal; });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, manzprt_zsites_site_show);
  EXPECT_EQ(vuizsite_get_visibility(window(slot)), 1);
}

}  // namespace
