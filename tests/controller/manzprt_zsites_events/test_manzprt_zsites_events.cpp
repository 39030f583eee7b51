// The site windows' events through the manager, on sites opened over fake
// lookup and slide generators: the button actions (error-slide commands,
// forms, other sites, way-out links), place and size, the context menu and
// the notification's answer.
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "calltime/calltime.h"
#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_viewsource.h"
#include "manzprt/manzprt_zsites.h"
#include "sitefake.h"
#include "vuifavorites/vuifavorites.h"
#include "zprt_kit.h"

namespace {

// Drives a manager one controller turn at a time with the site windows' events, then checks the
// result code, the commands queued, and the state of the windows, the favourites and the fakes.
// The fixture starts the manager over two fake task interfaces and a fake clock. A test opens
// windows with open(), may give them buttons with set_buttons(), and sends events with event().
// The commands of the last turn stay in popped_, which the next turn clears, so they must be
// checked before another event or beat. Slides are loaded by tasks, which need further turns to
// finish, hence beat_until_idle().
constexpr int32_t run = 1101001, timeout = 1101002, background = 1101006;
constexpr int32_t activate = 1101013, moved = 1101014, resized = 1101015, reload = 1101016, favorite_add = 1101017,
                  favorite_remove = 1101018, shortcut = 1101019, copy_address = 1101020, copy_slide = 1101021,
                  source = 1101022, info = 1101023, close_site = 1101024, confirmation = 1101025;
constexpr int32_t error_raise = 2201014, entry_update = 2201033, entry_show = 2201035, favorites_menu = 2201043,
                  viewsource_update = 2201049, viewsource_show = 2201050, way_out = 2201052;

// The template number matches the interface number that SetUp registers the table under: 1 for
// lookups, 2 for slides.
constexpr gen_interface_t lookup_table = sitefake_table<1>();
constexpr gen_interface_t slide_table = sitefake_table<2>();

// Moves on by 10 with each turn and each open(), never with real time. SetUp does not set it back,
// so it keeps rising from one test to the next.
std::atomic<uint32_t> tick_now{1000};
int fake_tick(uint32_t* out) { return *out = tick_now.load(), 1; }
int fake_seconds(uint64_t* out) { return *out = static_cast<uint64_t>(std::time(nullptr)), 1; }

struct popped {
  int32_t kind;
  int32_t argument;
};

// The aaabnn of each event, for its code.
int32_t aaabnn_of(int32_t kind) { return 404101 + (kind - activate); }

// A button action of one kind, made from the test's own objects.
struct button_spec {
  // A default button_spec is already usable: a plain file button to /next.zsdl. Tests that only
  // need a button to exist rely on that.
  int32_t kind = 101;
  std::string file = "/next.zsdl";
  bool form = false;
  std::string address;
  std::string uri;
  // Read by set_buttons() for kind 103 alone; the other kinds get 300 whatever stands here.
  int32_t uri_kind = 300;
};

// A button of `kind` leading to `file`, or to `address` for another site.
button_spec button(int32_t kind, std::string file, bool form = false, std::string address = {}) {
  button_spec b;
  b.kind = kind;
  b.file = std::move(file);
  b.form = form;
  b.address = std::move(address);
  return b;
}

// Each test gets its own manager in m_, but the fakes, the clock and the task interfaces are
// global to the process. SetUp therefore resets or installs them and TearDown takes them out
// again.
class Events : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    for (manzprt_area a : {manzprt_area_zsites, manzprt_area_error, manzprt_area_entry, manzprt_area_viewsource,
                           manzprt_area_extlink, manzprt_area_recents, manzprt_area_favorites}) {
      manzprt_test_set_area_module(a, nullptr);
    }
    // The fake interfaces and the clock go in before the manager is created, so that no task or
    // time reading of the manager can use the real ones.
    ASSERT_EQ(taskmanager_test_set_interface(1, &lookup_table), 1);
    ASSERT_EQ(taskmanager_test_set_interface(2, &slide_table), 1);
    calltime_test_set_clock(fake_tick, fake_seconds);
    // What an earlier test planned, released or recorded must not leak into this one; the tests
    // count sitefake_slides from zero.
    sitefake_now = sitefake_plan{};
    sitefake_released = 0;
    sitefake_slides.clear();
    std::filesystem::create_directories(folders_.out + "/site");
    m_ = manzprt_object_create();
    ASSERT_NE(m_, 0u);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    // The run event carries only a pointer to this local. That holds because turn() completes the
    // whole turn before SetUp returns.
    const manzprt_gui_t g = zprt_kit_library_gui();
    manzprt_event_t e{};
    e.kind = run;
    e.gui = &g;
    ASSERT_EQ(turn(e, 201101), 200);
  }
  // The order matters: blocked fakes are released before the manager is destroyed, the count of
  // live fakes must then be zero, and only after that are the real clock and interfaces put back.
  void TearDown() override {
    callfileext_test_set_fault_hook(nullptr);
    sitefake_released = 1;
    manzprt_object_destroy(m_);
    EXPECT_EQ(sitefake_live.load(), 0);
    calltime_test_set_clock(nullptr, nullptr);
    taskmanager_test_set_interface(1, nullptr);
    taskmanager_test_set_interface(2, nullptr);
    zprt_kit_test::TearDown();
  }

  // One turn with `event`: its manager code, every command popped into
  // popped_.
  int32_t turn(const manzprt_event_t& event, int32_t aaabnn) {
    // Runs enter, report, pop and leave in that order. The result returned is that of the given
    // event, even when an idle event follows it in the same turn.
    int32_t code = 0, result = 0;
    tick_now += 10;
    EXPECT_EQ(manzprt_controller_sync_enter(m_, event.kind == run ? -1 : 10, &code), 1);
    manzprt_event_report(m_, &event, aaabnn, &result);
    // Compares the last three digits only. Endings such as 5, 300 and also 208 count as refused
    // here, so a timeout event follows them.
    if (result % 1000 != 200) {
      // A refused event leaves the turn open for another one.
      manzprt_event_t idle{};
      idle.kind = timeout;
      // The idle event's result goes to code, not to result, so the caller still sees why its own
      // event was refused.
      EXPECT_EQ(manzprt_event_report(m_, &idle, 201102, &code), 1);
    }
    // Cleared for each turn, so an empty popped_ after an event means that this turn queued
    // nothing.
    popped_.clear();
    int32_t pending = 1, next = 0;
    // Commands come out one by one until pending turns 0 or the call fails. Each is prepared and
    // then committed before the next is asked for.
    while (manzprt_controller_get_next_command(m_, &pending, &next, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      const int prepared = manzprt_command_prepare(m_, next, 0, &c, &code);
      EXPECT_EQ(prepared, 1) << next << " " << code;
      // A command that cannot be prepared is not committed, so the loop stops rather than asking
      // for the next one. The turn is still left properly below.
      if (prepared != 1) break;
      popped_.push_back({next, c.argument});
      EXPECT_EQ(manzprt_command_commit(m_, next), 1);
    }
    int32_t delay = 0;
    manzprt_controller_sync_leave(m_, &delay, &code);
    return result;
  }
  // A site window event: its result (the code's last three digits).
  int32_t event(int32_t kind, int32_t site, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    // The window's id is values[0] and a to d follow it. A move, for example, passes screen,
    // desktop, x and y; a resize passes the size in a.
    manzprt_event_t e{};
    e.kind = kind;
    const int32_t values[] = {site, a, b, c, d};
    for (int i = 0; i < 5; ++i) e.values[i] = values[i];
    return turn(e, aaabnn_of(kind)) % 1000;
  }
  // A timeout turn gives the manager the chance to take in finished tasks. It replaces popped_, so
  // look at an event's commands before beating.
  void beat() {
    manzprt_event_t e{};
    e.kind = timeout;
    turn(e, 201102);
  }
  bool idle() const { return !taskmanager_is_task_in_progress(manzprt_zsites_get_tasks(m_)); }
  void beat_until_idle() {
    // The limit of ten seconds is real time from the steady clock. The fake tick moves only with
    // the beats, so it could not bound a wait.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!idle() && std::chrono::steady_clock::now() < limit) {
      callthrd_sleep(2);
      beat();
    }
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(idle());
  }

  // Opens `address` through the site windows' open and waits for its
  // first slide; the window's slot.
  uint32_t open(const std::string& address) {
    // Plays a turn by hand, because the window is opened by direct calls between entering the turn
    // and reporting its event, which turn() has no place for.
    manzprt_event_t e{};
    e.kind = timeout;
    tick_now += 10;
    int32_t code = 0, done = 0;
    EXPECT_EQ(manzprt_controller_sync_enter(m_, 10, &code), 1);
    const nlist_int32_object_t points = nlist_int32_object_create();
    const manizap_zivaron_address_object_t za = manizap_zivaron_address_object_create();
    const ustring_object_t text = ustring_object_create(), reference = ustring_object_create();
    // Takes one list entry per char, which is right for ASCII addresses such as the ones used in
    // these tests.
    for (char c : address) nlist_int32_add(points, c);
    int32_t label = 0;
    // The check also fills the address object, the text and the reference form, and the open below
    // works from these. It has to come first.
    EXPECT_EQ(internal_manzprt_zivaron_address_is_valid(points, za, text, reference, &label), 1);
    EXPECT_EQ(internal_manzprt_zivaron_address_do_open(m_, za, reference, text, 1000000, &done), 1);
    // The slot is looked up by the reference form, so this must happen before that string is
    // destroyed.
    const int32_t slot = internal_manzprt_ui_zsites_site_open_at_this_address(m_, reference);
    nlist_int32_object_destroy(points);
    manizap_zivaron_address_object_destroy(za);
    ustring_object_destroy(text);
    ustring_object_destroy(reference);
    // The timeout event completes the turn that the open was made in. The commands popped below
    // are committed but not kept in popped_.
    manzprt_event_report(m_, &e, 201102, &code);
    int32_t pending = 1, next = 0, delay = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &next, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      if (manzprt_command_prepare(m_, next, 0, &c, &code) != 1) break;
      manzprt_command_commit(m_, next);
    }
    manzprt_controller_sync_leave(m_, &delay, &code);
    // The open above only starts the work; the lookup and the first slide arrive over the
    // following beats, after which the window must be open.
    beat_until_idle();
    EXPECT_GE(slot, 0);
    EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_open);
    return static_cast<uint32_t>(slot);
  }
  // Windows are reached by slot, while events and commands name them by id. The helpers here take
  // the slot.
  vuizsite_object_t window(uint32_t slot) { return manzprt_zsites_get_window(m_, slot); }
  // Read the id before an event that closes the window: the slot is free afterwards, but the
  // commands queued still carry the old id.
  int32_t id(uint32_t slot) { return manzprt_zsites_site_id(m_, slot); }

  // Gives the window of `slot` these buttons.
  void set_buttons(uint32_t slot, const std::vector<button_spec>& specs) {
    const list_object_t list = list_object_create();
    ASSERT_EQ(list_init(list, list_type_object, sizeof(rootclass_object_t)), 1);
    std::vector<rootclass_object_t> made;
    for (const button_spec& s : specs) {
      xbutton_data_t d{};
      // Starts from values that hold for a button without file or link. Kind 101 then changes the
      // file nature and kind 103 the link kind; kind 102 keeps both.
      d.kind = s.kind;
      d.file_nature = 200;
      d.uri_kind = 300;
      if (s.kind == 101) {
        d.file_name = own(sitefake_text(s.file));
        d.file_nature = 201;
        // A form button is a file button with an entry object added; the file stays set.
        if (s.form) {
          d.entry = own(entry_object_create());
          ASSERT_EQ(entry_init_text(d.entry, own(sitefake_text("name")), 20, own(sitefake_text(""))), 1);
        }
      } else if (s.kind == 102) {
        const nlist_int32_object_t points = own(nlist_int32_object_create());
        for (char c : s.address) nlist_int32_add(points, c);
        d.address = own(manizap_zivaron_address_object_create());
        int32_t status = 0;
        ASSERT_EQ(manizap_zivaron_address_parse(d.address, points, &status), 1);
      } else if (s.kind == 103) {
        d.uri = own(sitefake_text(s.uri));
        d.uri_kind = s.uri_kind;
      }
      // The strings, entries and addresses in d went through own() and stay alive until
      // free_owned(), which the tests call after their last button event.
      const xbutton_object_t b = xbutton_object_create();
      ASSERT_EQ(xbutton_set_data(b, &d), 1) << s.kind;
      made.push_back(b);
      list_add_object(list, b);
    }
    EXPECT_EQ(vuizsite_set_button_list(window(slot), list), 1);
    // The test gives up its own button handles and the list only once the window has been given
    // the list.
    for (rootclass_object_t b : made) xbutton_object_destroy(b);
    list_object_destroy(list);
  }
  template <class T>
  T own(T h) {
    // Hands the object straight back, so that a call can be wrapped in place, as in
    // own(sitefake_text(s.file)).
    owned_.push_back(h);
    return h;
  }
  void free_owned() {
    // The handles are kept without their type, so each is asked what it is to find its destroy
    // function. A new type passed to own() needs a branch here, or it is dropped without being
    // destroyed.
    for (rootclass_object_t h : owned_) {
      if (ustring_object_is(h)) {
        ustring_object_destroy(h);
      } else if (entry_object_is(h)) {
        entry_object_destroy(h);
      } else if (manizap_zivaron_address_object_is(h)) {
        manizap_zivaron_address_object_destroy(h);
      } else if (nlist_int32_object_is(h)) {
        nlist_int32_object_destroy(h);
      }
    }
    // Emptied so that a second call in the same test does not destroy the same handles again.
    owned_.clear();
  }

  // Keeps the order of the queue. Comparing with a full list thus also proves that nothing else
  // was queued, which queued() cannot show.
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> out;
    for (const popped& p : popped_) out.push_back(p.kind);
    return out;
  }
  // Both kind and argument must match; position and other commands are ignored.
  bool queued(int32_t kind, int32_t argument) const {
    for (const popped& p : popped_) {
      if (p.kind == kind && p.argument == argument) return true;
    }
    return false;
  }

  manzprt_object_t m_ = 0;
  std::vector<popped> popped_;
  std::vector<rootclass_object_t> owned_;
};

// --- the site id and the menu on a hidden window ------------------------------------------

TEST_F(Events, AnIdThatNamesNoWindowIsRefusedForEveryEvent) {
  const uint32_t slot = open("demo*site");
  // The xor flips a single bit, so the id is sure to differ from the real one whatever its random
  // byte is.
  const int32_t other = id(slot) ^ 0x100;  // the slot's, another random byte
  // The event codes from activate to confirmation are consecutive, 1101013 to 1101025, so the loop
  // meets all thirteen. aaabnn_of() counts on the same order.
  for (int32_t kind = activate; kind <= confirmation; ++kind) {
    SCOPED_TRACE(kind);
    // As a button index 1000 would give 6 and as a screen 7. Getting 5 for those events shows that
    // the id is checked before the values.
    EXPECT_EQ(event(kind, other, 1000, 0), 5);
    EXPECT_EQ(event(kind, 0, 1000, 0), 5);
    EXPECT_TRUE(popped_.empty());
  }
}

TEST_F(Events, MenuEntriesOfAHiddenWindowAreRefusedAndTheFrontEndsOwnQueueNothing) {
  const uint32_t slot = open("demo*site");
  const int32_t site = id(slot);
  for (int32_t kind : {shortcut, copy_address, copy_slide, info}) {
    EXPECT_EQ(event(kind, site), 200) << kind;
    EXPECT_TRUE(popped_.empty()) << kind;
  }
  // Hides the window without closing it. The technical state stays open, so the 6 below can only
  // come from the visibility.
  ASSERT_EQ(vuizsite_set_visibility(window(slot), 0), 1);
  for (int32_t kind :
       {reload, favorite_add, favorite_remove, shortcut, copy_address, copy_slide, source, info, close_site}) {
    EXPECT_EQ(event(kind, site), 6) << kind;
  }
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_open);
  // The refused reload must not have started a task.
  EXPECT_TRUE(idle());
}

// --- place and size ---------------------------------------------------------------------------

TEST_F(Events, AMoveNeedsAScreenAndADesktopThereAre) {
  const uint32_t slot = open("demo*site");
  const int32_t site = id(slot);
  struct row {
    const char* name;
    // The result tells which value was refused: 7 for the screen, 8 for the desktop. The fixture
    // has one of each, so 0 is the only valid number and 1 is the first beyond the end.
    int32_t screen, desktop, result;
  } const rows[] = {
      {"screen -1", -1, 0, 7},
      {"screen = display count", 1, 0, 7},
      {"desktop -1", 0, -1, 8},
      {"desktop = desktop count", 0, 1, 8},
      {"first screen and desktop", 0, 0, 200},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The values after the desktop are x and y, read back from the window once the last row has
    // been accepted.
    EXPECT_EQ(event(moved, site, r.screen, r.desktop, 120, 80), r.result);
  }
  int32_t x = 0, y = 0;
  ASSERT_EQ(vuizsite_get_window_position(window(slot), &x, &y), 1);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 80);
  EXPECT_EQ(vuizsite_get_screen_id(window(slot)), 0);
  EXPECT_EQ(vuizsite_get_virtual_desktop_id(window(slot)), 0);
}

TEST_F(Events, ASizeFrom250To1000IsTaken) {
  const uint32_t slot = open("demo*site");
  // Tries both ends of the range and the values next to them. The 0 comes last, when the size
  // stands at 1000, so its refusal must leave 1000 in place.
  for (const auto& [size, result] : {std::pair{249, 7}, {1001, 7}, {250, 200}, {1000, 200}, {0, 7}}) {
    const int32_t before = vuizsite_get_user_size(window(slot));
    EXPECT_EQ(event(resized, id(slot), size), result) << size;
    EXPECT_EQ(vuizsite_get_user_size(window(slot)), result == 200 ? size : before) << size;
  }
}

TEST_F(Events, AFavouriteFollowsItsWindowAndLeavesTheListWhenRemoved) {
  const uint32_t slot = open("demo*site");
  const int32_t site = id(slot);
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  ASSERT_EQ(event(favorite_add, site), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 1);
  EXPECT_EQ(vuifavorites_get_count(favorites), 1);
  // The list was empty: its menu changes, and the window's properties.
  EXPECT_TRUE(queued(favorites_menu, 0));
  EXPECT_TRUE(queued(manzprt_zsites_site_update_properties, site));
  // A second add is not an error for the user: it ends in 208 and the window stays a favourite.
  EXPECT_EQ(event(favorite_add, site), 208);

  // Moving and resizing the window must also update its stored entry, which is read back by the
  // window's reference address.
  ASSERT_EQ(event(moved, site, 0, 0, 300, 200), 200);
  ASSERT_EQ(event(resized, site, 500), 200);
  // The screen starts at -1, so finding 0 proves that the call wrote it.
  int32_t x = 0, y = 0, screen = -1, size = 0;
  ASSERT_EQ(vuifavorites_get_pos_size(favorites, vuizsite_get_address_ref_form(window(slot)), &x, &y, &screen, &size),
            1);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(screen, 0);
  EXPECT_EQ(size, 500);

  // Sets the mode to stored first, so that the removal's change back to centred can be seen.
  ASSERT_EQ(vuizsite_set_window_position_mode(window(slot), vuizsite_position_stored), 1);
  ASSERT_EQ(event(favorite_remove, site), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 0);
  EXPECT_EQ(vuizsite_get_window_position_mode(window(slot)), vuizsite_position_centred);
  EXPECT_EQ(vuifavorites_get_count(favorites), 0);
  EXPECT_TRUE(queued(favorites_menu, 0));
  EXPECT_TRUE(queued(manzprt_zsites_site_update_properties, site));
  EXPECT_EQ(event(favorite_remove, site), 208);
}

TEST_F(Events, AFavouriteBeyondAFullListIsAnErrorForTheUserAndTheSiteStaysNoFavourite) {
  const uint32_t slot = open("demo*site");
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  // Fills the list directly rather than through events. The names site*n0, site*n1 and so on are
  // distinct, and none is the open window's address.
  for (uint32_t i = 0; i < vuifavorites_max_entries; ++i) {
    const ustring_object_t name = sitefake_text("site*n" + std::to_string(i));
    const vuifavorites_site_t s{name, name, 0, 0, -1, 1000};
    int32_t full = 0;
    ASSERT_EQ(vuifavorites_add_favorite(favorites, &s, &full), 1) << i;
    ustring_object_destroy(name);
  }
  // The event itself is accepted with 200. The failure reaches the user through the error window
  // instead of through the result code.
  EXPECT_EQ(event(favorite_add, id(slot)), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 0);
  EXPECT_EQ(vuifavorites_get_count(favorites), static_cast<int32_t>(vuifavorites_max_entries));
  EXPECT_TRUE(queued(error_raise, 0));
  EXPECT_FALSE(queued(manzprt_zsites_site_update_properties, id(slot)));
  const vuierror_object_t error = manzprt_error_get_state(m_);
  EXPECT_EQ(sitefake_ascii(vuierror_get_text_information_label(error)), "Error: The list of favorites is full.");
  EXPECT_EQ(vuierror_is_shutdown_error(error), 0);
}

// A favourite whose list cannot be written (a folder in the file's place,
// which holds even for root) is none: the user is told, the site stays no
// favourite and nothing else is queued for it.
TEST_F(Events, AFavouriteThatCannotBeSavedIsAnErrorForTheUserAndTheSiteStaysNoFavourite) {
  // The entry inside keeps the folder from being empty, so neither a file renamed onto it nor a
  // plain rmdir can clear the path.
  std::filesystem::create_directories(folders_.out + "/config/favorites.xml/kept");
  const uint32_t slot = open("demo*site");
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  EXPECT_EQ(event(favorite_add, id(slot)), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 0);
  // The entry must not stay in memory either when the save fails, or the list would disagree with
  // the window.
  EXPECT_EQ(vuifavorites_get_count(favorites), 0);
  EXPECT_TRUE(queued(error_raise, 0));
  EXPECT_FALSE(queued(favorites_menu, 0));
  EXPECT_FALSE(queued(manzprt_zsites_site_update_properties, id(slot)));
  const vuierror_object_t error = manzprt_error_get_state(m_);
  EXPECT_EQ(sitefake_ascii(vuierror_get_text_information_label(error)),
            "Error: The list of favorites could not be saved.");
  EXPECT_EQ(vuierror_is_shutdown_error(error), 0);
}

// Every write's lock refused (EIO): the favourites file reads as it was and
// no write of it lands, which holds even for root.
int refused_write_lock(int) {
  errno = EIO;
  return -1;
}

// Its removal likewise: a removal that the next start would undo is none.
// The user is told, the site stays a favourite at its stored place and its
// menu and properties are left as they were.
TEST_F(Events, AFavouriteRemovalThatCannotBeSavedIsAnErrorForTheUserAndTheSiteStaysAFavourite) {
  const uint32_t slot = open("demo*site");
  const int32_t site = id(slot);
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  ASSERT_EQ(event(favorite_add, site), 200);
  ASSERT_EQ(event(moved, site, 0, 0, 300, 200), 200);
  ASSERT_EQ(vuizsite_set_window_position_mode(window(slot), vuizsite_position_stored), 1);
  // Set only now, so that the add above is still saved normally and the removal is the write that
  // fails.
  callfile_test_set_lock(refused_write_lock);
  // Restores the lock in a destructor, because a failed ASSERT leaves the test early and the
  // refusal would otherwise reach later tests.
  struct restored {
    ~restored() { callfile_test_set_lock(nullptr); }
  } lock_restored;

  EXPECT_EQ(event(favorite_remove, site), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 1);
  EXPECT_EQ(vuizsite_get_window_position_mode(window(slot)), vuizsite_position_stored);
  EXPECT_EQ(vuifavorites_get_count(favorites), 1);
  int32_t x = 0, y = 0, screen = -1, size = 0;
  ASSERT_EQ(vuifavorites_get_pos_size(favorites, vuizsite_get_address_ref_form(window(slot)), &x, &y, &screen, &size),
            1);
  // The entry is back with its position, not merely counted: a removal undone with default values
  // would fail here.
  EXPECT_EQ(std::pair(x, y), std::pair(300, 200));
  EXPECT_TRUE(queued(error_raise, 0));
  EXPECT_FALSE(queued(favorites_menu, 0));
  EXPECT_FALSE(queued(manzprt_zsites_site_update_properties, site));
  EXPECT_EQ(sitefake_ascii(vuierror_get_text_information_label(manzprt_error_get_state(m_))),
            "Error: The list of favorites could not be saved.");
}

// While set, every open of the favourites file fails with EIO.
bool favorites_unreadable = false;
int favorites_open_fault(const char* name, int call) {
  // Returns the errno to fail with, or 0 to let the call through. Other files and other calls on
  // this file are not touched.
  return favorites_unreadable && call == callfileext_fault_open && std::string(name) == "favorites.xml" ? EIO : 0;
}

// An add of a site the favourites file holds, made while the file cannot be
// read, is told failed and changes nothing, ever: once the file reads, the
// next saves (entering the background) leave it as it was, its entry of the
// site included, and the next load lists it.
TEST_F(Events, AFavouriteAddToldFailedWhileTheFileIsUnreadLeavesTheFilesEntry) {
  const std::string file = folders_.out + "/config/favorites.xml";
  // The three entries have different sizes, so the 300 read back at the end can only be the entry
  // of demo*site.
  const std::string old =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<favorites><za user_size='300'>demo*site</za>"
      "<za user_size='400'>demo*wc</za><za user_size='500'>demo*wd</za></favorites>";
  std::filesystem::create_directories(folders_.out + "/config");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // anything reads it.
  std::ofstream(file, std::ios::binary) << old;
  callfileext_test_set_fault_hook(favorites_open_fault);
  favorites_unreadable = true;
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  ASSERT_EQ(vuifavorites_data_load(favorites), 1);  // as the first turn's load meets it
  const uint32_t slot = open("demo*site");
  // The file lists this site, but it could not be read, so the window opens as no favourite. This
  // is what makes the add below possible.
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 0);
  EXPECT_EQ(event(favorite_add, id(slot)), 200);
  EXPECT_EQ(sitefake_ascii(vuierror_get_text_information_label(manzprt_error_get_state(m_))),
            "Error: The list of favorites could not be saved.");
  EXPECT_EQ(vuizsite_get_favourite(window(slot)), 0);
  // The file must be readable again before the background turns. Otherwise an unchanged file would
  // only show that the fault was still on.
  favorites_unreadable = false;
  for (int i = 0; i < 2; ++i) {
    manzprt_event_t e{};
    e.kind = background;
    EXPECT_EQ(turn(e, 201106) % 1000, 200);
  }
  callfileext_test_set_fault_hook(nullptr);
  std::ifstream in(file, std::ios::binary);
  // Compared byte for byte, so even rewriting the same entries in another form would fail.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
  ASSERT_EQ(vuifavorites_data_load(favorites), 1);
  EXPECT_EQ(vuifavorites_get_count(favorites), 3);
  int32_t x = 0, y = 0, screen = 0, size = 0;
  ASSERT_EQ(vuifavorites_get_pos_size(favorites, vuizsite_get_address_ref_form(window(slot)), &x, &y, &screen, &size),
            1);
  EXPECT_EQ(size, 300);
}

// Each save of the favourites reads the file again, which another player may
// have written: every open window's favourite follows the merged list, and
// the front-end gets its properties, whether the save was an add's, a
// removal's or the background's; its Add or Remove then holds.
TEST_F(Events, OpenWindowsFollowTheFavouritesAsASaveMergesThem) {
  const std::string file = folders_.out + "/config/favorites.xml";
  // Writes a side file and renames it over the real one, so the favourites file is replaced whole.
  // The temporary stream has closed the side file before the rename.
  const auto other_writes = [&file](const std::vector<std::string>& sites) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<favorites>";
    for (const std::string& s : sites) text += "<za user_size='1000'>" + s + "</za>";
    std::ofstream(file + ".other", std::ios::binary) << text + "</favorites>";
    std::filesystem::rename(file + ".other", file);
  };
  const uint32_t a = open("demo*wa"), b = open("demo*wb"), c = open("demo*wc");
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  ASSERT_EQ(event(favorite_add, id(a)), 200);

  other_writes({"demo*wa", "demo*wb"});
  // Leaves an unsaved change in the list, so that the background event has something to save and
  // with it a reason to merge.
  ASSERT_EQ(event(moved, id(a), 0, 0, 300, 200), 200);  // changed, not saved
  manzprt_event_t e{};
  e.kind = background;
  EXPECT_EQ(turn(e, 201106) % 1000, 200);
  // The own entry demo*wa and the other player's demo*wb make two.
  EXPECT_EQ(vuifavorites_get_count(favorites), 2);
  EXPECT_EQ(vuizsite_get_favourite(window(b)), 1) << "the background's merge";
  EXPECT_TRUE(queued(manzprt_zsites_site_update_properties, id(b)));
  // demo*wc is in neither list, so its window has no change to report.
  EXPECT_FALSE(queued(manzprt_zsites_site_update_properties, id(c)));

  // The file now lacks demo*wb, which this manager had only taken over from it. The save made by
  // adding demo*wc must drop it again.
  other_writes({"demo*wa"});
  ASSERT_EQ(event(favorite_add, id(c)), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(b)), 0) << "the add's merge";
  EXPECT_TRUE(queued(manzprt_zsites_site_update_properties, id(b)));
  EXPECT_EQ(vuizsite_get_favourite(window(c)), 1);

  // demo*wb returns through the file while demo*wa is being removed. Removing demo*wb next leaves
  // demo*wc as the one entry.
  other_writes({"demo*wa", "demo*wb", "demo*wc"});
  ASSERT_EQ(event(favorite_remove, id(a)), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(b)), 1) << "the removal's merge";
  EXPECT_TRUE(queued(manzprt_zsites_site_update_properties, id(b)));
  ASSERT_EQ(event(favorite_remove, id(b)), 200);
  EXPECT_EQ(vuizsite_get_favourite(window(b)), 0);
  EXPECT_EQ(vuifavorites_get_count(favorites), 1);
  EXPECT_EQ(vuifavorites_site_is_favorite(favorites, vuizsite_get_address_ref_form(window(c))), 1);
  EXPECT_EQ(vuierror_is_shutdown_error(manzprt_error_get_state(m_)), 0);
}

// --- buttons ---------------------------------------------------------------------------------

TEST_F(Events, AButtonIndexOutsideTheListIsRefused) {
  const uint32_t slot = open("demo*site");
  // Two buttons make 0 and 1 the valid indexes, so 2 is the first one beyond the end.
  set_buttons(slot, {button_spec{}, button_spec{}});
  for (int32_t index : {-1, 2, 1000}) EXPECT_EQ(event(activate, id(slot), index), 6) << index;
  EXPECT_TRUE(idle());
  free_owned();
}

TEST_F(Events, GoBackReloadsTheSavedSlideOnAnErrorSlideAndIsAFileOnANormalOne) {
  const uint32_t slot = open("demo*site");
  const vuizsite_object_t w = window(slot);
  set_buttons(slot, {button(101, "/go_back")});
  // A normal slide: an ordinary slide file, asked with the button's navigation.
  ASSERT_EQ(event(activate, id(slot), 0), 200);
  beat_until_idle();
  // The first recorded slide is the one open() waited for, so the button's request is at index 1.
  ASSERT_EQ(sitefake_slides.size(), 2u);
  EXPECT_EQ(sitefake_slides[1].file, "/go_back");
  EXPECT_EQ(sitefake_slides[1].navigation, 2);

  // An error slide: its reload is the broken file; going back reloads the
  // slide saved before it.
  ASSERT_EQ(vuizsite_save_reload_to_goback(w), 1);
  const ustring_object_t broken = sitefake_text("/broken.zsdl");
  const vuizsite_file_info_t file{broken, vuizsite_file_static, 0, 0};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(w, &file), 1);
  ustring_object_destroy(broken);
  ASSERT_EQ(vuizsite_set_error_slide(w, 1), 1);
  // The slide loaded above replaced the window's buttons, so the button is set again.
  set_buttons(slot, {button(101, "/go_back")});
  ASSERT_EQ(event(activate, id(slot), 0), 200);
  EXPECT_EQ(vuizsite_get_refresh_error_representation(w), 1);
  ASSERT_EQ(sitefake_slides.size(), 3u);
  EXPECT_EQ(sitefake_slides[2].file, "/go_back");  // the normal slide's reload, saved above
  free_owned();
}

TEST_F(Events, AnErrorSlidesCommandsAndAnUnknownOne) {
  const uint32_t slot = open("demo*site");
  const vuizsite_object_t w = window(slot);
  // The window is marked as an error slide directly, without a failing load; its commands depend
  // on this mark.
  ASSERT_EQ(vuizsite_set_error_slide(w, 1), 1);
  set_buttons(slot, {button(101, "/details"), button(101, "/try_again"), button(101, "/elsewhere")});
  ASSERT_EQ(event(activate, id(slot), 0), 200);
  EXPECT_EQ(vuizsite_get_representation_switch(w), 1);
  // Showing the details only switches between representations of the same slide: one update
  // command.
  EXPECT_EQ(kinds(), std::vector<int32_t>{manzprt_zsites_site_update_slide});
  ASSERT_EQ(event(activate, id(slot), 1), 200);
  EXPECT_FALSE(idle());
  ASSERT_EQ(sitefake_slides.size(), 2u);
  EXPECT_EQ(sitefake_slides[1].file, "index.zsdl");  // the reload
  beat_until_idle();
  // The reloaded slide brought its own buttons: back to the error slide's.
  ASSERT_EQ(vuizsite_set_error_slide(w, 1), 1);
  set_buttons(slot, {button(101, "/details"), button(101, "/try_again"), button(101, "/elsewhere")});
  // On an error slide an unknown file name is refused with 300, not loaded as it would be on a
  // normal slide.
  EXPECT_EQ(event(activate, id(slot), 2), 300);
  EXPECT_TRUE(popped_.empty());
  free_owned();
}

TEST_F(Events, AFormButtonShowsItsFormAgainWithoutReplacingIt) {
  const uint32_t a = open("demo*site");
  const uint32_t b = open("other*site");
  // Two form buttons on one site and one on another, because the form shown is known by both its
  // site id and its button index.
  set_buttons(a, {button(101, "/sign.zsdl", true), button(101, "/ask.zsdl", true)});
  set_buttons(b, {button(101, "/sign.zsdl", true)});
  ASSERT_EQ(event(activate, id(a), 0), 200);
  // The update has to be queued before the show, so that the form is replaced by the time it
  // appears.
  EXPECT_EQ(kinds(), (std::vector<int32_t>{entry_update, entry_show}));
  EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), id(a));
  EXPECT_EQ(manzprt_zsites_get_entry_button(m_), 0);
  // The same button again: the same form, shown.
  ASSERT_EQ(event(activate, id(a), 0), 200);
  EXPECT_EQ(kinds(), std::vector<int32_t>{entry_show});
  // Another button, or another site's: the form is replaced.
  ASSERT_EQ(event(activate, id(a), 1), 200);
  EXPECT_EQ(kinds(), (std::vector<int32_t>{entry_update, entry_show}));
  EXPECT_EQ(manzprt_zsites_get_entry_button(m_), 1);
  ASSERT_EQ(event(activate, id(b), 0), 200);
  EXPECT_EQ(kinds(), (std::vector<int32_t>{entry_update, entry_show}));
  EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), id(b));
  // Showing a form asks for no slide, so no task may be running.
  EXPECT_TRUE(idle());
  free_owned();
}

TEST_F(Events, AFormButtonDropsTheSitesSlideTasksFirst) {
  const uint32_t slot = open("demo*site");
  set_buttons(slot, {button(101, "/next.zsdl"), button(101, "/sign.zsdl", true)});
  // Makes the next slide block, so that its task is still there when the form button is pressed.
  sitefake_now.slide = sitefake_block;
  ASSERT_EQ(event(activate, id(slot), 0), 200);
  const taskmanager_object_t tasks = manzprt_zsites_get_tasks(m_);
  const int32_t row = taskmanager_get_task_from_site_and_type(tasks, id(slot), taskmanager_type_slide);
  ASSERT_NE(row, -1);
  ASSERT_EQ(event(activate, id(slot), 1), 200);
  taskmanager_task_t task{};
  // The cancelled task may already have left its row. The status is checked only if the row can
  // still be read.
  if (taskmanager_get_task(tasks, row, &task)) {
    EXPECT_EQ(task.status, taskmanager_cancelled);
  }
  EXPECT_EQ(vuizsite_get_progression(window(slot)), -1);
  EXPECT_TRUE(queued(manzprt_zsites_update_progress, 0));
  EXPECT_TRUE(queued(entry_show, 0));
  beat_until_idle();
  // One slide from open() and the blocked one: the cancelled request is not repeated, and the form
  // button adds none.
  EXPECT_EQ(sitefake_slides.size(), 2u);
  free_owned();
}

TEST_F(Events, AButtonToAnOpenSiteResendsItsSlideAndOneToANewSiteOpensIt) {
  const uint32_t a = open("demo*site");
  const uint32_t b = open("other*site");
  set_buttons(a, {button(102, "", false, "other*site"), button(102, "", false, "third*site")});
  ASSERT_EQ(event(activate, id(a), 0), 200);
  EXPECT_EQ(kinds(), std::vector<int32_t>{manzprt_zsites_site_update_slide});
  // The command names the site the button leads to, not the one it was pressed on.
  EXPECT_EQ(popped_[0].argument, id(b));
  EXPECT_EQ(manzprt_zsites_site_count(m_), 2);
  EXPECT_TRUE(idle());

  ASSERT_EQ(event(activate, id(a), 1), 200);
  // The new window counts at once, before its lookup and slide are done.
  EXPECT_EQ(manzprt_zsites_site_count(m_), 3);
  // With two windows open the third takes slot 2, and its task carries the type for an open made
  // by a button.
  EXPECT_NE(taskmanager_get_task_from_site_and_type(manzprt_zsites_get_tasks(m_), id(2), taskmanager_type_open_button),
            -1);
  beat_until_idle();
  EXPECT_EQ(vuizsite_get_technical_state(window(2)), vuizsite_state_open);
  free_owned();
}

TEST_F(Events, AWayOutButtonHandsItsLinkToTheClient) {
  const uint32_t slot = open("demo*site");
  set_buttons(slot, {button_spec{103, "", false, "", "https://example.org/", 302}});
  ASSERT_EQ(event(activate, id(slot), 0), 200);
  // The link button queues this one command and nothing for the site itself.
  EXPECT_EQ(kinds(), std::vector<int32_t>{way_out});
  free_owned();
}

// --- the other menu entries and the notification ------------------------------------------------

TEST_F(Events, ReloadSourceAndCloseOfAShownWindow) {
  const uint32_t slot = open("demo*site");
  // Kept in a local, because the commands checked after the close still carry this id while the
  // slot is already free.
  const int32_t site = id(slot);
  ASSERT_EQ(event(reload, site), 200);
  ASSERT_EQ(sitefake_slides.size(), 2u);
  EXPECT_EQ(sitefake_slides[1].file, "index.zsdl");
  // The reload has to be finished before the close below, which is expected to complete in a
  // single turn because no task is left.
  beat_until_idle();

  ASSERT_EQ(event(source, site), 200);
  EXPECT_TRUE(queued(viewsource_update, site));
  EXPECT_TRUE(queued(viewsource_show, site));
  EXPECT_EQ(manzprt_viewsource_get_site_id(m_), site);

  // With no task left, the window is hidden and closed in the same turn.
  ASSERT_EQ(event(close_site, site), 200);
  EXPECT_TRUE(queued(manzprt_zsites_site_hide, site));
  EXPECT_TRUE(queued(manzprt_zsites_site_close, site));
  EXPECT_EQ(vuizsite_get_technical_state(window(slot)), vuizsite_state_free);
}

TEST_F(Events, ANotificationAnswerClosesOrShowsOnlyAHiddenWindow) {
  const uint32_t a = open("demo*site");
  const uint32_t b = open("other*site");
  // Shown windows are left as they are.
  ASSERT_EQ(event(confirmation, id(a), 0), 200);
  EXPECT_TRUE(popped_.empty());
  EXPECT_EQ(vuizsite_get_technical_state(window(a)), vuizsite_state_open);

  for (uint32_t s : {a, b}) ASSERT_EQ(vuizsite_set_visibility(window(s), 0), 1);
  // Taken before the answer, to show that declining a site that was never shown does not count as
  // a visit.
  const int32_t visits = manzprt_recents_get_count(m_);
  const int32_t declined = id(a);
  ASSERT_EQ(event(confirmation, declined, 0), 200);
  // The window was already hidden, so it is closed without a hide command, unlike the close of a
  // shown window.
  EXPECT_FALSE(queued(manzprt_zsites_site_hide, declined));
  EXPECT_TRUE(queued(manzprt_zsites_site_close, declined));
  EXPECT_EQ(vuizsite_get_technical_state(window(a)), vuizsite_state_free);
  EXPECT_EQ(manzprt_recents_get_count(m_), visits);
  // The other window is still hidden, so accepting makes it visible and queues its show command.
  ASSERT_EQ(event(confirmation, id(b), 1), 200);
  EXPECT_TRUE(queued(manzprt_zsites_site_show, id(b)));
  EXPECT_EQ(vuizsite_get_visibility(window(b)), 1);
}

}  // namespace
