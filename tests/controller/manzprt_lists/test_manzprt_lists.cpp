// The recents and favourites through the manager: loading in the run event,
// the dialogs' pops and events, visits, and saving at quit and on entering
// the background so that the lists survive a restart.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "callfileext/callfileext.h"
#include "callmem/callmem.h"
#include "manzprt/manzprt_error.h"
#include "ustring_text.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"
#include "zprt_kit.h"

namespace {

constexpr int32_t run = 1101001, timeout = 1101002, background = 1101006, quit = 1101007;
constexpr int32_t recents_cancel = 1101043, recents_clear = 1101044, favorites_cancel = 1101042;
// Library command kinds.
constexpr int32_t r_open = 2201057, r_language = 2201058, r_list = 2201059, r_menu = 2201060, r_show = 2201061,
                  r_hide = 2201062, r_close = 2201063;
constexpr int32_t f_language = 2201041, f_list = 2201042, f_menu = 2201043, f_open = 2201044, f_close = 2201045,
                  f_show = 2201046, f_hide = 2201047;

const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

std::string text_of(ustring_object_t s) { return testkit_ascii(s); }

// A popped command as the front-end sees it.
struct popped {
  int32_t kind;
  std::vector<std::string> texts;
  int32_t value;
  bool operator==(const popped&) const = default;
};
std::ostream& operator<<(std::ostream& os, const popped& p) {
  os << p.kind << " [";
  for (const auto& t : p.texts) os << t << ";";
  return os << "] " << p.value;
}

// While set, every open of the recents file fails with EIO.
bool recents_unreadable = false;
int recents_open_fault(const char* name, int call) {
  return recents_unreadable && call == callfileext_fault_open && std::string(name) == "recents.xml" ? EIO : 0;
}

class Lists : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    for (manzprt_area a : {manzprt_area_recents, manzprt_area_favorites}) manzprt_test_set_area_module(a, nullptr);
    config_ = folders_.out + "/config";
    restart();
  }
  void TearDown() override {
    callfileext_test_set_fault_hook(nullptr);
    recents_unreadable = false;
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    manzprt_object_destroy(m_);
    zprt_kit_test::TearDown();
  }
  // A new manager, started, as after a restart of the player.
  void restart() {
    if (m_ != 0) manzprt_object_destroy(m_);
    m_ = manzprt_object_create();
    ASSERT_NE(m_, 0u);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
  }
  ustring_object_t u(const std::string& text) {
    const ustring_object_t s = ustring_object_create();
    ustring_from_string(s, text.c_str(), 0);
    strings_.push_back(s);
    return s;
  }
  // Sync enter and the event; the manager code.
  int32_t report(int32_t kind, int32_t aaabnn = 201102) {
    int32_t code = 0;
    // A refused event leaves the turn open for the next one.
    if (manzprt_get_sync_state(m_) != manzprt_sync_entered) {
      EXPECT_EQ(manzprt_controller_sync_enter(m_, kind == run ? -1 : 0, &code), 1);
    }
    const manzprt_gui_t g = zprt_kit_library_gui();
    manzprt_event_t event{};
    event.kind = kind;
    event.gui = &g;
    manzprt_event_report(m_, &event, aaabnn, &code);
    return code;
  }
  // Pops every queued command (prepare and commit), then leaves the turn.
  std::vector<popped> drain() {
    std::vector<popped> out;
    int32_t pending = 1, kind = 0, code = 0, delay = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &kind, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      EXPECT_EQ(manzprt_command_prepare(m_, kind, 0, &c, &code), 1) << kind;
      if (code != manzprt_success) break;
      popped p{kind, {}, c.values[0]};
      for (uint32_t i = 0; i < c.text_count; ++i) p.texts.push_back(text_of(c.texts[i]));
      out.push_back(p);
      EXPECT_EQ(manzprt_command_commit(m_, kind), 1);
    }
    EXPECT_EQ(manzprt_controller_sync_leave(m_, &delay, &code), 1);
    return out;
  }
  // A turn whose only commands are `kinds`, pushed as the pastille would.
  std::vector<popped> turn_with(std::initializer_list<int32_t> kinds) {
    EXPECT_EQ(report(timeout), 200);
    for (int32_t k : kinds) EXPECT_EQ(manzprt_push(m_, k, 0), 1);
    return drain();
  }
  // Whether the area would hand out `kind` now (its pop's own checks).
  bool poppable(manzprt_area area, int32_t kind) {
    manzprt_command_t c{};
    return internal_manzprt_list_module(area)->fill(m_, kind, 0, &c) == 1;
  }
  void put(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(config_);
    std::ofstream(config_ + "/" + name, std::ios::binary) << content;
  }
  std::string file(const std::string& name) {
    std::ifstream in(config_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text of the error the commands raise; empty for none.
  static std::string told(const std::vector<popped>& got) {
    const auto raised =
        std::find_if(got.begin(), got.end(), [](const popped& p) { return p.kind == manzprt_error_raise_error; });
    return raised == got.end() || raised->texts.empty() ? std::string() : raised->texts[0];
  }
  int32_t interr() {
    int32_t raised = 0, code = 0;
    manzprtinterr_get_error_info(manzprt_get_interr(m_), &raised, &code);
    return raised ? code : 0;
  }
  // The first turn, with the lists' commands only.
  std::vector<popped> first_turn() {
    EXPECT_EQ(report(run, 201101), 200);
    std::vector<popped> lists;
    for (const popped& p : drain()) {
      if (manzprt_kind_area(p.kind) == manzprt_area_recents || manzprt_kind_area(p.kind) == manzprt_area_favorites) {
        lists.push_back(p);
      }
    }
    return lists;
  }

  std::string config_;
  manzprt_object_t m_ = 0;
  std::vector<ustring_object_t> strings_;
};

TEST_F(Lists, FirstTurnLoadsBothListsAndQueuesLabelsAndMenus) {
  put("recents.xml", declaration + "<recents><za>demo*b</za><za>demo*a</za></recents>");
  EXPECT_EQ(first_turn(), (std::vector<popped>{
                              {r_language, {"Recents visited", "Open", "Cancel", "Clear"}, 0},
                              {r_menu, {}, 1},
                              {f_language, {"Favorites", "Open", "Cancel"}, 0},
                              {f_menu, {}, 0},
                          }));
  EXPECT_EQ(manzprt_recents_get_count(m_), 2);
  // Nothing changed: quit writes no favourites file.
  EXPECT_EQ(report(quit, 201107), 200);
  drain();
  EXPECT_FALSE(std::filesystem::exists(config_ + "/favorites.xml"));
}

TEST_F(Lists, DialogPopsFollowTheTechnicalState) {
  first_turn();
  struct step {
    std::vector<int32_t> refused;  // pops the dialog refuses before the turn
    std::initializer_list<int32_t> turn;
  };
  for (manzprt_area area : {manzprt_area_recents, manzprt_area_favorites}) {
    SCOPED_TRACE(area);
    const bool r = area == manzprt_area_recents;
    const int32_t open = r ? r_open : f_open, close = r ? r_close : f_close, show = r ? r_show : f_show,
                  hide = r ? r_hide : f_hide, list = r ? r_list : f_list;
    const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> steps = {
        {{close, show, hide}, {open, list, show}},  // closed: only open
        {{open, close}, {show}},                    // shown: a second show changes nothing
        {{open, close}, {hide}},                    // opened
        {{open, hide}, {show}},
        {{}, {hide, close}},
    };
    for (const auto& [refused, kinds] : steps) {
      for (int32_t k : refused) EXPECT_FALSE(poppable(area, k)) << k;
      EXPECT_EQ(report(timeout), 200);
      for (int32_t k : kinds) EXPECT_EQ(manzprt_push(m_, k, 0), 1);
      std::vector<int32_t> got;
      for (const popped& p : drain()) got.push_back(p.kind);
      EXPECT_EQ(got, kinds);
    }
    EXPECT_TRUE(poppable(area, open));
  }
}

TEST_F(Lists, CancelAndClearNeedTheShownDialog) {
  first_turn();
  struct row {
    int32_t event, aaabnn, open;
    std::vector<int32_t> pushed;
  };
  const row rows[] = {
      {recents_cancel, 412101, r_open, {r_hide, r_close}},
      {favorites_cancel, 413101, f_open, {f_hide, f_close}},
      {recents_clear, 412102, r_open, {r_list, r_menu}},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.event);
    const manzprt_area area = static_cast<manzprt_area>(manzprt_kind_area(w.event));
    const int32_t prefix = manzprt_code_area(area) * 1000000 + (w.aaabnn % 1000) * 1000;
    // Closed, then opened only: refused with the queues empty.
    EXPECT_EQ(report(w.event, w.aaabnn), prefix + 5);
    turn_with({w.open});
    EXPECT_EQ(report(w.event, w.aaabnn), prefix + 5);
    turn_with({w.open == r_open ? r_show : f_show});
    EXPECT_EQ(report(w.event, w.aaabnn), 200);
    std::vector<int32_t> got;
    for (const popped& p : drain()) got.push_back(p.kind);
    EXPECT_EQ(got, w.pushed);
    if (w.event != recents_clear) {
      EXPECT_TRUE(poppable(area, w.open));  // back to closed
    }
  }
}

TEST_F(Lists, ClearingAnEmptyListWritesAnEmptyFileAtOnce) {
  first_turn();
  turn_with({r_open, r_show});
  ASSERT_EQ(report(recents_clear, 412102), 200);
  EXPECT_EQ(drain(), (std::vector<popped>{{r_list, {}, 0}, {r_menu, {}, 0}}));
  EXPECT_NE(file("recents.xml").find("<recents/>"), std::string::npos) << file("recents.xml");
}

TEST_F(Lists, VisitsOrderTheRecentsAndQueueListAndMenu) {
  first_turn();
  ASSERT_EQ(report(timeout), 200);
  // The first visit fills an empty list: the menu changes; the dialog is
  // closed, so no list.
  ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*a"), u("Demo*A")), 1);
  ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*b"), u("demo*b")), 1);
  EXPECT_EQ(drain(), (std::vector<popped>{{r_menu, {}, 1}}));
  turn_with({r_open, r_show});
  ASSERT_EQ(report(timeout), 200);
  ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*a"), u("DEMO*a")), 1);
  // The stored display text stays.
  EXPECT_EQ(drain(), (std::vector<popped>{{r_list, {"Demo*A", "demo*b"}, 0}}));
  ASSERT_EQ(text_of(manzprt_recents_get_reference(m_, 0)), "demo*a");
}

TEST_F(Lists, VisitFailuresRaiseTheirInternalErrors) {
  first_turn();
  struct row {
    const char* name;
    bool reference, preferred;
    int32_t error;
  };
  const row rows[] = {
      {"no reference form", false, true, manzprt_interr_visit_reference},
      {"no preferred form", true, false, manzprt_interr_visit_preferred},
      {"empty reference form", true, true, manzprt_interr_visit},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    manzprtinterr_clear(manzprt_get_interr(m_));
    EXPECT_EQ(manzprt_recents_za_visited(m_, r.reference ? u("") : 0, r.preferred ? u("demo*a") : 0), 0);
    EXPECT_EQ(interr(), r.error);
    EXPECT_EQ(manzprt_recents_get_count(m_), 0);
  }
}

TEST_F(Lists, QuitHidesClosesAndSavesSoTheRecentsSurviveARestart) {
  first_turn();
  turn_with({r_open, r_show});
  ASSERT_EQ(report(timeout), 200);
  ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*a"), u("Demo*A")), 1);
  drain();
  ASSERT_EQ(report(quit, 201107), 200);
  std::vector<int32_t> got;
  for (const popped& p : drain()) got.push_back(p.kind);
  // The dialog goes before the player's own shutdown command.
  EXPECT_EQ(got, (std::vector<int32_t>{r_hide, r_close, 2201001}));
  EXPECT_NE(file("recents.xml").find("Demo*A"), std::string::npos);

  restart();
  const std::vector<popped> lists = first_turn();
  ASSERT_GE(lists.size(), 2u);
  EXPECT_EQ(lists[1], (popped{r_menu, {}, 1}));
  turn_with({r_open});
  EXPECT_EQ(turn_with({r_list}), (std::vector<popped>{{r_list, {"Demo*A"}, 0}}));
}

// A list file that cannot be written (here a folder in its place, which
// holds even for root) is told to the user at quit and on entering the
// background; neither event fails and the list stays changed. When both
// lists fail in one event, the one message the dialog shows names both.
TEST_F(Lists, AListThatCannotBeSavedIsToldAndQuitStillEnds) {
  manzprt_test_set_area_module(manzprt_area_error, internal_manzprt_error_module());
  struct row {
    const char* name;
    bool recents, favorites;  // whose file cannot be written
    const char* message;
  };
  const row rows[] = {
      {"recents", true, false, "Error: The list of recent sites could not be saved."},
      {"favorites", false, true, "Error: The list of favorites could not be saved."},
      {"both", true, true, "Error: The lists of recent sites and of favorites could not be saved."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(config_);
    restart();
    first_turn();
    for (const auto& [name, blocked] : {std::pair{"recents.xml", r.recents}, std::pair{"favorites.xml", r.favorites}}) {
      if (blocked) std::filesystem::create_directories(config_ + "/" + name + "/kept");
    }
    ASSERT_EQ(report(timeout), 200);
    // Both lists changed: a visit, and a favourite (whose own save at the add may fail).
    ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*a"), u("Demo*A")), 1);
    const vuifavorites_site_t site{u("demo*b"), u("Demo*B"), 10, 20, 0, 1000};
    ASSERT_EQ(vuifavorites_add_favorite(manzprt_favorites_get_state(m_), &site, nullptr), 1);
    drain();
    for (const auto& [kind, aaabnn] : {std::pair{background, 201106}, std::pair{quit, 201107}}) {
      SCOPED_TRACE(kind);
      ASSERT_EQ(report(kind, aaabnn), 200);
      const std::vector<popped> got = drain();
      EXPECT_EQ(told(got), r.message);
      EXPECT_EQ(interr(), 0);
      EXPECT_EQ(kind == quit, std::any_of(got.begin(), got.end(), [](const popped& p) { return p.kind == 2201001; }));
    }
    EXPECT_EQ(std::filesystem::is_directory(config_ + "/recents.xml"), r.recents);
    EXPECT_EQ(std::filesystem::is_directory(config_ + "/favorites.xml"), r.favorites);
  }
}

// A recents file that cannot be read (EIO at its open) leaves the list
// unread: a visit, then a Clear, entering the background or quit, writes
// nothing and tells the user as for a file that cannot be written; the file
// stays as it was. Once it reads, the next save, with nothing changed since,
// keeps its entries behind the visit, or none after a clear; after quit, the
// next start reads it whole.
TEST_F(Lists, ARecentsFileThatCannotBeReadIsToldAtEachSave) {
  manzprt_test_set_area_module(manzprt_area_error, internal_manzprt_error_module());
  callfileext_test_set_fault_hook(recents_open_fault);
  struct row {
    const char* name;
    int32_t event, aaabnn;
    std::vector<std::string> loaded;  // at the next start
  };
  const row rows[] = {
      {"clear", recents_clear, 412102, {}},
      {"background", background, 201106, {"demo*a", "demo*old1", "demo*old2"}},
      {"quit", quit, 201107, {"demo*old1", "demo*old2"}},
  };
  const std::string old = declaration + "<recents><za>demo*old1</za><za>demo*old2</za></recents>";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(config_);
    put("recents.xml", old);
    recents_unreadable = true;
    restart();
    first_turn();
    EXPECT_EQ(manzprt_recents_get_count(m_), 0);
    turn_with({r_open, r_show});
    ASSERT_EQ(report(timeout), 200);
    ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*a"), u("demo*a")), 1);
    drain();
    ASSERT_EQ(report(r.event, r.aaabnn), 200);
    EXPECT_EQ(told(drain()), "Error: The list of recent sites could not be saved.");
    EXPECT_EQ(interr(), 0);
    EXPECT_EQ(file("recents.xml"), old);
    recents_unreadable = false;
    if (r.event != quit) {
      ASSERT_EQ(report(background, 201106), 200);
      EXPECT_EQ(drain(), std::vector<popped>{}) << "nothing told";
    }
    restart();
    first_turn();
    std::vector<std::string> loaded;
    for (int32_t i = 0; i < manzprt_recents_get_count(m_); ++i) {
      loaded.push_back(text_of(manzprt_recents_get_reference(m_, static_cast<uint32_t>(i))));
    }
    EXPECT_EQ(loaded, r.loaded) << file("recents.xml");
  }
}

// A favourites file of more sites than the list holds loses none untold:
// the load skips those past the cap; the first save that writes (a removal
// saved at once) keeps the whole file aside first, and the next save tells
// the user once where it went. A later save, or the next start, tells
// nothing more.
TEST_F(Lists, AFavouritesFileBeyondTheCapIsKeptAsideAndToldOnce) {
  manzprt_test_set_area_module(manzprt_area_error, internal_manzprt_error_module());
  std::string whole = declaration + "<favorites>";
  for (int i = 0; i < 502; ++i) whole += "<za user_size='500'>demo*s" + std::to_string(1000 + i) + "</za>";
  put("favorites.xml", whole + "</favorites>");
  restart();
  first_turn();
  const vuifavorites_object_t favorites = manzprt_favorites_get_state(m_);
  EXPECT_EQ(vuifavorites_get_count(favorites), 500);
  ASSERT_EQ(report(background, 201106), 200);
  EXPECT_EQ(told(drain()), "") << "nothing written yet";
  EXPECT_FALSE(std::filesystem::exists(config_ + "/favorites.xml.bad"));
  ASSERT_EQ(vuifavorites_remove_favorite(favorites, u("demo*s1000")), 1);
  EXPECT_EQ(vuifavorites_last_save_failed(favorites), 0);
  EXPECT_TRUE(file("favorites.xml.bad") == whole + "</favorites>") << "the whole file kept aside";
  ASSERT_EQ(report(background, 201106), 200);
  EXPECT_EQ(told(drain()),
            "Error: The list of favorites had more than 500 sites. The whole list was kept in favorites.xml.bad.");
  ASSERT_EQ(report(background, 201106), 200);
  EXPECT_EQ(told(drain()), "") << "once";
  restart();
  first_turn();
  EXPECT_EQ(vuifavorites_get_count(manzprt_favorites_get_state(m_)), 499);
  ASSERT_EQ(report(background, 201106), 200);
  EXPECT_EQ(told(drain()), "");
}

// The shown dialog's list popped with each allocation refused in turn (40
// entries, so that the texts grow in the middle): the pop is refused, or
// hands the whole list; never a part of it as the whole.
TEST_F(Lists, AListPopShortOfMemoryHandsTheWholeListOrNone) {
  first_turn();
  ASSERT_EQ(report(timeout), 200);
  std::vector<std::string> visited;
  for (int i = 0; i < 40; ++i) {
    const std::string site = "demo*s" + std::to_string(1000 + i);
    ASSERT_EQ(manzprt_recents_za_visited(m_, u(site), u(site)), 1);
    visited.insert(visited.begin(), site);
  }
  drain();
  turn_with({r_open, r_show});
  uint32_t refused = 0;
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    manzprt_command_t c{};
    callmem_test_fail_nth(n);
    const int filled = internal_manzprt_list_module(manzprt_area_recents)->fill(m_, r_list, 0, &c);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < c.text_count; ++i) texts.push_back(text_of(c.texts[i]));
    EXPECT_EQ(texts, filled == 1 ? visited : std::vector<std::string>{});
    refused += filled != 1 ? 1 : 0;
    if (!fired) {
      EXPECT_EQ(filled, 1) << "with every allocation made";
      break;
    }
  }
  EXPECT_GT(refused, 0u);
}

TEST_F(Lists, EnteringTheBackgroundSavesWithoutTouchingTheDialogs) {
  first_turn();
  turn_with({r_open, r_show});
  ASSERT_EQ(report(timeout), 200);
  ASSERT_EQ(manzprt_recents_za_visited(m_, u("demo*c"), u("demo*c")), 1);
  drain();
  ASSERT_EQ(report(background, 201106), 200);
  EXPECT_EQ(drain(), std::vector<popped>{});
  EXPECT_NE(file("recents.xml").find("demo*c"), std::string::npos);
  EXPECT_FALSE(poppable(manzprt_area_recents, r_open));  // still shown
}

TEST_F(Lists, StartWithoutAListObjectRaisesTheAreaError) {
  // One recents object at a time: a held one makes the start fail.
  manzprt_object_destroy(m_);
  m_ = manzprt_object_create();
  ASSERT_EQ(manzprt_init(m_), 1);
  const vuirecents_object_t held = vuirecents_object_create();
  ASSERT_NE(held, 0u);
  int32_t code = 0;
  EXPECT_EQ(manzprt_controller_start(m_, &code), 0);
  EXPECT_EQ(code, 2001300);
  EXPECT_EQ(interr(), manzprtinterr_recents_init);
  vuirecents_object_destroy(held);
  EXPECT_EQ(manzprt_controller_start(m_, &code), 1);
}

}  // namespace
