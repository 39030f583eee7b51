// The recents and the favourites of two players on one config folder, each
// in a process of its own, driven through the manager's events as the
// front-end sends them (start, open, resize and close a site, add and
// remove a favourite, Clear the recents, background, quit), with reads of the list
// files failing (EIO, EACCES, the heap's refusal) at random steps. Every
// step is checked against a model written apart from the code:
//
//  - the file after a save is the file as that save read it, with the
//    changes its user's list still holds replayed on it in order (a save
//    whose read fails writes nothing);
//  - a change the user was told failed ("could not be saved", "is full") is
//    none: it is never written, and changes nothing;
//  - what another player wrote and this one read stands, but for this
//    user's own later change.
//
// A failing sequence prints its seed and the shortest sequence found by
// dropping steps; ZPRT_LISTS_MODEL_SEED=<seed> replays that one sequence,
// and ZPRT_LISTS_MODEL_FIRST=<seed> starts the run at that seed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "callfileext/callfileext.h"
#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites.h"
#include "sitefake.h"
#include "testkit.h"
#include "vuifavorites/vuifavorites.h"
#include "vuirecents/vuirecents.h"
#include "vuizsite/vuizsite.h"
#include "zprt_kit.h"

namespace {

// Sequences a run checks (each seeded by its number), and their length:
// about 20 s on a busy machine of two cores. The sanitizers' build
// (unoptimised, every allocation checked) runs a step about ten times
// slower: it checks the first of them, which hold every fault the check was
// shown to find. ZPRT_LISTS_MODEL_FIRST runs the next ones.
#if defined(__SANITIZE_ADDRESS__)
#define LISTS_MODEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LISTS_MODEL_SANITIZED 1
#endif
#endif
#ifdef LISTS_MODEL_SANITIZED
constexpr uint32_t sequence_count = 150;
#else
constexpr uint32_t sequence_count = 1000;
#endif
constexpr uint32_t max_steps = 18;

constexpr uint32_t pool_size = 5;  // sites the players open
constexpr uint32_t favorites_cap = vuifavorites_max_entries;
constexpr uint32_t recents_cap = vuirecents_max_entries;

std::string pool_site(uint32_t i) { return std::string("test*w") + static_cast<char>('a' + i); }

// --- steps ------------------------------------------------------------------------

// op_stop ends a player without a quit (the test wipes the folder between
// sequences); op_exit ends the worker.
enum op_kind : int32_t {
  op_start,
  op_open,
  op_close,
  op_add,
  op_remove,
  op_clear,
  op_background,
  op_quit,
  op_stop,
  op_exit,
  op_resize  // a window's, a favourite's where one is open: its place changes, no list's sites
};
constexpr const char* op_names[] = {"start",      "open", "close", "add",  "remove", "clear",
                                    "background", "quit", "stop",  "exit", "resize"};

// How the reads of the files a step names fail, each of them, all through the step.
enum fault_kind : int32_t {
  fault_none,
  fault_open_eio,
  fault_open_eacces,
  fault_read_eio,
  fault_heap_first,
  fault_heap_third
};
constexpr const char* fault_names[] = {
    "", "EIO at open", "EACCES at open", "EIO at read", "heap refuses its first", "heap refuses its third"};
constexpr int32_t file_recents = 1, file_favorites = 2;

struct step {
  int32_t proc;
  op_kind op;
  int32_t pick;   // which site (open) or which window (close, add, remove)
  int32_t files;  // whose reads fail
  fault_kind fault;
};

// What a worker did with a step.
struct outcome {
  bool ran = false;  // false: not something the front-end could send now
  int32_t code = 0;
  int32_t interr = 0;
  bool shutdown = false;  // a shutdown error (the fatal alert) was raised
  std::string site;
  int32_t flag = -1;  // the window's favourite flag after the step
  std::vector<std::string> told;
  std::vector<std::string> recents, favorites;  // as the user's lists hold them
};

// --- the worker: one player -----------------------------------------------------------

// Library kinds of the events the front-end sends, with the aaabnn of each.
constexpr int32_t ev_run = 1101001, ev_timeout = 1101002, ev_background = 1101006, ev_quit = 1101007;
constexpr int32_t ev_activate = 1101013, ev_resized = 1101015, ev_favorite_add = 1101017, ev_favorite_remove = 1101018,
                  ev_close_site = 1101024;
constexpr int32_t ev_recents_cancel = 1101043, ev_recents_clear = 1101044;
constexpr int32_t site_aaabnn(int32_t kind) { return 404101 + (kind - ev_activate); }

constexpr gen_interface_t lookup_table = sitefake_table<1>();
constexpr gen_interface_t slide_table = sitefake_table<2>();
uint32_t tick_now = 1000;
int fake_tick(uint32_t* out) { return *out = tick_now, 1; }
int fake_seconds(uint64_t* out) { return *out = static_cast<uint64_t>(std::time(nullptr)), 1; }

int32_t fault_files = 0;
fault_kind fault_now = fault_none;

bool fault_names_file(const char* name) {
  const std::string n = name;
  return ((fault_files & file_recents) != 0 && n == vuirecents_file_name) ||
         ((fault_files & file_favorites) != 0 && n == vuifavorites_file_name);
}
int worker_fault(const char* name, int call) {
  if (!fault_names_file(name)) return 0;
  if (call == callfileext_fault_open && fault_now == fault_open_eio) return EIO;
  if (call == callfileext_fault_open && fault_now == fault_open_eacces) return EACCES;
  if (call == callfileext_fault_read && fault_now == fault_read_eio) return EIO;
  return 0;
}
// The heap's refusal lands in the read: the file is open and not empty, and
// reading, decoding and parsing it take more than three blocks.
void worker_opened(const char* name, int opened) {
  if (opened != 1 || !fault_names_file(name)) return;
  if (fault_now == fault_heap_first) callmem_test_fail_nth(1);
  if (fault_now == fault_heap_third) callmem_test_fail_nth(3);
}

class worker {
 public:
  bool setup() {
    for (int a = 0; a < manzprt_area_count; ++a) {
      const auto area = static_cast<manzprt_area>(a);
      manzprt_test_set_area_module(area, manzprt_get_stub_module(area));
    }
    for (manzprt_area a : {manzprt_area_zsites, manzprt_area_error, manzprt_area_recents, manzprt_area_favorites}) {
      manzprt_test_set_area_module(a, nullptr);
    }
    if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1) return false;
    calltime_test_set_clock(fake_tick, fake_seconds);
    callfileext_test_set_fault_hook(worker_fault);
    callfileext_test_set_open_hook(worker_opened);
    return taskmanager_test_set_interface(1, &lookup_table) == 1 &&
           taskmanager_test_set_interface(2, &slide_table) == 1;
  }

  outcome run(const step& s) {
    outcome o;
    fault_files = s.files;
    fault_now = s.fault;
    told_.clear();
    o.ran = dispatch(s, &o);
    callmem_test_fail_nth(0);
    fault_files = 0;
    fault_now = fault_none;
    o.told = told_;
    if (running_) {
      int32_t raised = 0, code = 0;
      manzprtinterr_get_error_info(manzprt_get_interr(m_), &raised, &code);
      o.interr = raised ? code : 0;
      o.shutdown = manzprt_get_shutdown_error(m_) != 0;
      for (int32_t i = 0; i < manzprt_recents_get_count(m_); ++i) {
        o.recents.push_back(testkit_ascii(manzprt_recents_get_reference(m_, static_cast<uint32_t>(i))));
      }
      const blist_object_t texts = blist_object_create();
      if (vuifavorites_get_data(manzprt_favorites_get_state(m_), texts) == 1) {
        for (int32_t i = 0; i < blist_get_count(texts); ++i)
          o.favorites.push_back(testkit_ascii(blist_get_item(texts, i)));
      }
      blist_object_destroy(texts);
    }
    return o;
  }

  // The player ends: after its quit, or killed (its areas forgotten, nothing saved).
  void stop() {
    if (!running_) return;
    running_ = false;
    sitefake_released = 1;
    if (manzprt_get_phase(m_) != manzprt_phase_shut_down) {
      for (int a = 0; a < manzprt_area_count; ++a) {
        const manzprt_area_module_t* module = manzprt_get_area_module(static_cast<manzprt_area>(a));
        if (module->clear != nullptr) module->clear(m_);
      }
      manzprt_set_phase(m_, manzprt_phase_shut_down);
    }
    int32_t code = 0;
    if (manzprt_controller_stop(m_, &code) != 1) broken_ = true;
    sitefake_released = 0;
  }

 private:
  bool dispatch(const step& s, outcome* o) {
    if (s.op == op_start) {
      if (running_) return false;
      start(o);
      return true;
    }
    if (!running_) return false;
    switch (s.op) {
      case op_open: {
        const std::string site = pool_site(static_cast<uint32_t>(s.pick) % pool_size);
        if (slot_of(site) >= 0) return false;
        o->site = site;
        open(site, o);
        o->flag = flag_of(site);
        return true;
      }
      case op_close:
      case op_add:
      case op_remove: {
        const int32_t want = s.op == op_add ? 0 : s.op == op_remove ? 1 : -1;
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
          const vuizsite_object_t w = manzprt_zsites_get_window(m_, i);
          if (vuizsite_get_technical_state(w) == vuizsite_state_open &&
              (want < 0 || vuizsite_get_favourite(w) == want)) {
            slots.push_back(i);
          }
        }
        if (slots.empty()) return false;
        const uint32_t slot = slots[static_cast<uint32_t>(s.pick) % slots.size()];
        o->site = testkit_ascii(vuizsite_get_address_ref_form(manzprt_zsites_get_window(m_, slot)));
        const int32_t kind = s.op == op_close ? ev_close_site : s.op == op_add ? ev_favorite_add : ev_favorite_remove;
        manzprt_event_t e{};
        e.kind = kind;
        e.values[0] = manzprt_zsites_site_id(m_, slot);
        o->code = turn(e, site_aaabnn(kind));
        o->flag = s.op == op_close ? -1 : vuizsite_get_favourite(manzprt_zsites_get_window(m_, slot));
        return true;
      }
      case op_resize: {
        std::vector<uint32_t> open, favourites;
        for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
          const vuizsite_object_t w = manzprt_zsites_get_window(m_, i);
          if (vuizsite_get_technical_state(w) != vuizsite_state_open) continue;
          open.push_back(i);
          if (vuizsite_get_favourite(w) == 1) favourites.push_back(i);
        }
        const std::vector<uint32_t>& slots = favourites.empty() ? open : favourites;
        if (slots.empty()) return false;
        const uint32_t slot = slots[static_cast<uint32_t>(s.pick) % slots.size()];
        const vuizsite_object_t w = manzprt_zsites_get_window(m_, slot);
        o->site = testkit_ascii(vuizsite_get_address_ref_form(w));
        manzprt_event_t e{};
        e.kind = ev_resized;
        e.values[0] = manzprt_zsites_site_id(m_, slot);
        e.values[1] = vuifavorites_min_user_size + 50 * s.pick;
        o->code = turn(e, site_aaabnn(ev_resized));
        o->flag = vuizsite_get_favourite(w);
        return true;
      }
      case op_clear: {
        // The pastille's menu opens the dialog; its Clear; its Cancel.
        manzprt_event_t idle{};
        idle.kind = ev_timeout;
        o->code = turn(idle, 201102, [this] { return manzprt_list_dialog_request(m_, manzprt_area_recents); });
        if (o->code != manzprt_success) return true;
        manzprt_event_t clear{};
        clear.kind = ev_recents_clear;
        o->code = turn(clear, 412102);
        manzprt_event_t cancel{};
        cancel.kind = ev_recents_cancel;
        if (o->code == manzprt_success) o->code = turn(cancel, 412101);
        return true;
      }
      case op_background: {
        manzprt_event_t e{};
        e.kind = ev_background;
        o->code = turn(e, 201106);
        return true;
      }
      case op_quit: {
        manzprt_event_t e{};
        e.kind = ev_quit;
        o->code = turn(e, 201107);
        return true;
      }
      default:
        return false;
    }
  }

  // A start of the player: the controller's start and the run event. The
  // manager is made once (its labels' parse is most of a start's time);
  // every area starts afresh on it, the lists read from their files.
  void start(outcome* o) {
    int32_t code = 0;
    if (m_ == 0 && ((m_ = manzprt_object_create()) == 0 || manzprt_init(m_) != 1)) broken_ = true;
    if (broken_ || manzprt_controller_start(m_, &code) != 1) {
      o->code = -1;
      return;
    }
    running_ = true;
    const manzprt_gui_t g = zprt_kit_library_gui();
    manzprt_event_t e{};
    e.kind = ev_run;
    e.gui = &g;
    o->code = turn(e, 201101);
  }

  int32_t slot_of(const std::string& site) {
    for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
      const vuizsite_object_t w = manzprt_zsites_get_window(m_, i);
      if (vuizsite_get_technical_state(w) != vuizsite_state_free &&
          testkit_ascii(vuizsite_get_address_ref_form(w)) == site) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  int32_t flag_of(const std::string& site) {
    const int32_t slot = slot_of(site);
    return slot < 0 ? -1 : vuizsite_get_favourite(manzprt_zsites_get_window(m_, static_cast<uint32_t>(slot)));
  }

  // One turn: sync enter, the event (and `more` in the turn), every command
  // popped, sync leave. The event's manager code.
  int32_t turn(const manzprt_event_t& event, int32_t aaabnn, const std::function<int()>& more = nullptr) {
    int32_t code = 0, result = 0;
    tick_now += 10;
    manzprt_controller_sync_enter(m_, event.kind == ev_run ? -1 : 10, &code);
    manzprt_event_report(m_, &event, aaabnn, &result);
    if (more && result == manzprt_success && !more()) result = -2;
    if (result != manzprt_success) {
      // A refused event leaves the turn open for another one.
      manzprt_event_t idle{};
      idle.kind = ev_timeout;
      manzprt_event_report(m_, &idle, 201102, &code);
    }
    drain();
    return result;
  }
  void drain() {
    int32_t pending = 1, next = 0, code = 0, delay = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &next, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      if (manzprt_command_prepare(m_, next, 0, &c, &code) != 1) break;
      if (next == manzprt_error_raise_error && c.text_count > 0) told_.push_back(testkit_ascii(c.texts[0]));
      manzprt_command_commit(m_, next);
    }
    manzprt_controller_sync_leave(m_, &delay, &code);
  }

  // Opens `site` as the open-address dialog does and beats until its task
  // ended (bounded: a task that never ends fails the step).
  void open(const std::string& site, outcome* o) {
    sitefake_now = sitefake_plan{};
    sitefake_now.preferred = site;
    tick_now += 10;
    int32_t code = 0, done = 0, label = 0;
    manzprt_controller_sync_enter(m_, 10, &code);
    const nlist_int32_object_t points = nlist_int32_object_create();
    const manizap_zivaron_address_object_t za = manizap_zivaron_address_object_create();
    const ustring_object_t text = ustring_object_create(), reference = ustring_object_create();
    for (char c : site) nlist_int32_add(points, c);
    if (internal_manzprt_zivaron_address_is_valid(points, za, text, reference, &label) != 1 ||
        internal_manzprt_zivaron_address_do_open(m_, za, reference, text, 1000000, &done) != 1) {
      o->code = -3;
    }
    nlist_int32_object_destroy(points);
    manizap_zivaron_address_object_destroy(za);
    ustring_object_destroy(text);
    ustring_object_destroy(reference);
    manzprt_event_t idle{};
    idle.kind = ev_timeout;
    manzprt_event_report(m_, &idle, 201102, &code);
    drain();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taskmanager_is_task_in_progress(manzprt_zsites_get_tasks(m_)) && std::chrono::steady_clock::now() < limit) {
      usleep(50);  // the task runs on a worker thread: a short wait for it, bounded above
      const int32_t r = turn(idle, 201102);
      if (r != manzprt_success) o->code = r;
    }
    if (o->code == 0) o->code = slot_of(site) >= 0 ? manzprt_success : -4;
  }

  manzprt_object_t m_ = 0;
  bool running_ = false;
  bool broken_ = false;  // the manager could not be made or stopped: every step fails
  std::vector<std::string> told_;
};

// --- the pipe between the test and a worker ---------------------------------------------

// All `size` bytes through `io` (read or write); false at an end or an error.
template <class Byte, class Io>
bool move_all(Io io, int fd, Byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = io(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool write_all(int fd, const void* data, size_t size) {
  return move_all(write, fd, static_cast<const char*>(data), size);
}
bool read_all(int fd, void* data, size_t size) { return move_all(read, fd, static_cast<char*>(data), size); }

void put_words(std::ostringstream& out, const std::vector<std::string>& words) {
  out << words.size() << '\n';
  for (const auto& w : words) out << w << '\n';
}
std::vector<std::string> get_words(std::istringstream& in) {
  size_t n = 0;
  in >> n;
  in.ignore();
  std::vector<std::string> words(n);
  for (auto& w : words) std::getline(in, w);
  return words;
}

std::string encode(const outcome& o) {
  std::ostringstream out;
  out << o.ran << ' ' << o.code << ' ' << o.interr << ' ' << o.shutdown << ' ' << o.flag << '\n' << o.site << '\n';
  put_words(out, o.told);
  put_words(out, o.recents);
  put_words(out, o.favorites);
  return out.str();
}
outcome decode(const std::string& text) {
  std::istringstream in(text);
  outcome o;
  in >> o.ran >> o.code >> o.interr >> o.shutdown >> o.flag;
  in.ignore();
  std::getline(in, o.site);
  o.told = get_words(in);
  o.recents = get_words(in);
  o.favorites = get_words(in);
  return o;
}

[[noreturn]] void worker_main(int in, int back) {
  worker w;
  const bool ready = w.setup();
  for (;;) {
    step s{};
    if (!read_all(in, &s, sizeof s) || s.op == op_exit) break;
    if (s.op == op_stop) {
      w.stop();
      const char done = 1;
      if (!write_all(back, &done, 1)) break;
      continue;
    }
    outcome o;
    if (ready) o = w.run(s);
    if (!ready) o.code = -9;
    if (s.op == op_quit && o.ran) w.stop();
    const std::string text = encode(o);
    const uint32_t size = static_cast<uint32_t>(text.size());
    if (!write_all(back, &size, sizeof size) || !write_all(back, text.data(), size)) break;
  }
  _exit(0);
}

struct worker_link {
  pid_t pid = -1;
  int to = -1, from = -1;
};

// --- the model -------------------------------------------------------------------------

using list_t = std::vector<std::string>;
struct change {
  char kind;  // v visit, a add, r remove, c clear
  std::string site;
};
using journal_t = std::vector<change>;

// The user's changes replayed in order on `base`, with no cap.
list_t replay(const journal_t& journal, list_t list, bool favorites) {
  for (const change& c : journal) {
    const auto at = std::find(list.begin(), list.end(), c.site);
    if (c.kind == 'c') {
      list.clear();
    } else if (c.kind == 'v') {
      if (at != list.end()) list.erase(at);
      list.insert(list.begin(), c.site);
      if (list.size() > recents_cap) list.pop_back();
    } else if (c.kind == 'a') {
      if (at == list.end()) list.push_back(c.site);
    } else if (at != list.end()) {
      list.erase(at);
    }
  }
  if (favorites) std::sort(list.begin(), list.end());
  return list;
}

// What a player may stand at for one list: the file as it last read it (none
// while unread) and its user's changes since.
struct candidate {
  bool unread = false;
  list_t seen;
  journal_t journal;
  bool operator==(const candidate& o) const {
    return unread == o.unread && seen == o.seen && journal.size() == o.journal.size() &&
           std::equal(journal.begin(), journal.end(), o.journal.begin(),
                      [](const change& a, const change& b) { return a.kind == b.kind && a.site == b.site; });
  }
};

std::string show(const list_t& l) {
  std::string s = "[";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i == 8 && l.size() > 10) {
      s += "... " + std::to_string(l.size() - 9) + " more ..., " + l.back();
      break;
    }
    s += (i ? ", " : "") + l[i];
  }
  return s + "]";
}
std::string show(const journal_t& j) {
  std::string s = "{";
  for (size_t i = 0; i < j.size(); ++i) s += (i ? " " : "") + std::string(1, j[i].kind) + ":" + j[i].site;
  return s + "}";
}

// The entries of a list file's text as the test reads it, in file order.
list_t file_entries(const std::string& text) {
  list_t out;
  for (size_t at = text.find("<za"); at != std::string::npos; at = text.find("<za", at)) {
    const size_t open_end = text.find('>', at);
    const size_t close = text.find("</za>", open_end);
    if (open_end == std::string::npos || close == std::string::npos) break;
    std::string entry = text.substr(open_end + 1, close - open_end - 1);
    entry.erase(0, entry.find_first_not_of(" \t\r\n"));
    entry.erase(entry.find_last_not_of(" \t\r\n") + 1);
    out.push_back(entry);
    at = close;
  }
  return out;
}

void write_file(const std::string& path, const char* root, const list_t& entries, bool favorites) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" << root << ">\n";
  for (const auto& e : entries)
    out << "\t<za" << (favorites ? " user_size = \"1000\"" : "") << ">\n\t\t" << e << "\n\t</za>\n";
  out << "</" << root << ">\n";
}

bool told_has(const outcome& o, const char* part) {
  return std::any_of(o.told.begin(), o.told.end(),
                     [part](const std::string& t) { return t.find(part) != std::string::npos; });
}
bool told_unsaved(const outcome& o, bool favorites) {
  return std::any_of(o.told.begin(), o.told.end(), [favorites](const std::string& t) {
    return t.find("could not be saved") != std::string::npos &&
           t.find(favorites ? "favorites" : "recent sites") != std::string::npos;
  });
}

// One list of one player, over a step: the candidates it may stand at after
// it given what the step did and showed; empty when none fits, with why.
// Whether a save had anything to write is the code's to know (a change
// undone leaves the list changed), so the model keeps every state the steps
// so far allow, and each step must fit one of them.
struct list_step {
  bool favorites;
  const step* s;
  const outcome* o;
  list_t before, after, shown;  // the file around the step; the user's list after it
  bool faulted;                 // its reads fail all through the step
};

std::vector<candidate> next_candidates(const candidate& c, const list_step& w, std::string* why) {
  const step& s = *w.s;
  const outcome& o = *w.o;
  std::vector<candidate> next;
  const auto fits = [&](const list_t& expected, const char* what) {
    if (w.shown != expected) *why += std::string(what) + ": the user's list should be " + show(expected) + "; ";
    return w.shown == expected;
  };
  if (s.op == op_start) {
    if (w.after != w.before) *why += "a start wrote the file; ";
    candidate n;
    n.unread = w.faulted;
    if (!w.faulted) n.seen = w.before;
    if (w.after == w.before && fits(n.seen, "after a start")) next.push_back(n);
    return next;
  }
  // The user's change, unless told it failed.
  candidate held = c;
  if (!w.favorites && s.op == op_open) held.journal.push_back({'v', o.site});
  if (!w.favorites && s.op == op_clear) held.journal.push_back({'c', ""});
  if (w.favorites && s.op == op_add && o.flag == 1) held.journal.push_back({'a', o.site});
  if (w.favorites && s.op == op_remove && o.flag == 0) held.journal.push_back({'r', o.site});
  const bool told_failed = (s.op == op_add && o.flag != 1) || (s.op == op_remove && o.flag != 0);
  if (w.favorites && s.op == op_add && told_failed && !told_has(o, "could not be saved") && !told_has(o, "is full")) {
    *why += "an add that did not hold was told nothing; ";
  }
  if (w.favorites && s.op == op_remove && told_failed && !told_has(o, "could not be saved")) {
    *why += "a removal that did not hold was told nothing; ";
  }
  const bool saves = w.favorites ? (s.op == op_add || s.op == op_remove || s.op == op_background || s.op == op_quit)
                                 : (s.op == op_clear || s.op == op_background || s.op == op_quit);
  const bool told = told_unsaved(o, w.favorites);
  const bool quit = s.op == op_quit;
  if (!saves) {
    if (w.after != w.before) *why += "a step that saves nothing wrote the file; ";
    if (w.after == w.before && fits(replay(held.journal, held.seen, w.favorites), "now")) next.push_back(held);
    return next;
  }
  // Every save with something to write reads the file first.
  const list_t own = replay(held.journal, c.unread ? list_t{} : c.seen, w.favorites);
  const bool nothing_to_write = c.unread ? held.journal.empty() : own == c.seen;
  // Not read (the read failed, or nothing to write): the changes wait, or
  // are lost and told at quit.
  if ((w.faulted || nothing_to_write) && w.after == w.before && (!quit || nothing_to_write || told)) {
    if (fits(own, "unwritten")) next.push_back(held);
  } else if (w.faulted || nothing_to_write) {
    *why += w.after != w.before ? "had it not read the file, it should have written nothing; "
                                : "changes lost at quit, untold; ";
  }
  if (w.faulted) return next;
  // Read at last: the merge replays the changes on the file as read now.
  const list_t merged = replay(held.journal, w.before, w.favorites);
  if (merged.size() <= (w.favorites ? favorites_cap : recents_cap)) {
    candidate n;
    n.seen = merged;
    if (w.after == merged && fits(merged, "after the merge")) next.push_back(n);
    if (w.after != merged) *why += "the merge should write " + show(merged) + "; ";
    return next;
  }
  // Past the cap: every entry of the file stands, the user's adds beyond
  // are refused and told.
  const list_t kept = replay(held.journal, w.before, false);
  bool file_stands = true;
  for (const auto& e : w.before) {
    if (std::find(kept.begin(), kept.end(), e) != kept.end() &&
        std::find(w.shown.begin(), w.shown.end(), e) == w.shown.end()) {
      file_stands = false;
    }
  }
  bool subset = w.shown.size() == favorites_cap;
  for (const auto& e : w.shown) subset = subset && std::find(merged.begin(), merged.end(), e) != merged.end();
  if (!file_stands || !subset) *why += "a merge past the cap should keep the file's entries, 500 in all; ";
  if (!told && !told_has(o, "is full")) *why += "adds refused at a merge past the cap untold; ";
  if (!file_stands || !subset || (!told && !told_has(o, "is full"))) return next;
  candidate n;
  if (w.after == w.shown) {
    n.seen = w.shown;
    next.push_back(n);
  } else if (w.after == w.before) {
    n.seen = w.before;
    for (const change& ch : held.journal) {
      if (ch.kind != 'a' || std::find(w.shown.begin(), w.shown.end(), ch.site) != w.shown.end()) {
        n.journal.push_back(ch);
      }
    }
    next.push_back(n);
  } else {
    *why += "a merge past the cap wrote " + show(w.after) + "; ";
  }
  return next;
}

// --- sequences -----------------------------------------------------------------------------

struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

struct sequence {
  list_t recents, favorites;  // the files before the first step
  std::vector<step> steps;
};

sequence make_sequence(uint64_t seed) {
  rng r{seed * 0x2545F4914F6CDD1Dull + 1};
  sequence q;
  for (uint32_t i = 0; i < pool_size; ++i) {
    if (r.below(2) == 0) q.recents.push_back(pool_site(i));
    if (r.below(2) == 0) q.favorites.push_back(pool_site(i));
  }
  if (r.below(12) == 0) {
    // A file at or near the cap.
    const uint32_t fill = favorites_cap - r.below(3) - static_cast<uint32_t>(q.favorites.size());
    for (uint32_t i = 0; i < fill; ++i) {
      q.favorites.push_back(std::string("fill*") + static_cast<char>('a' + i / 676) +
                            static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26));
    }
  }
  // Mostly what the front-end could send then; the workers pass over the rest.
  const uint32_t length = 6 + r.below(max_steps - 5);
  // Resizes drawn apart, so that the other steps of a seed stay as they were.
  rng resizes{seed * 0x9E3779B97F4A7C15ull + 3};
  bool running[2] = {false, false};
  uint32_t windows[2] = {0, 0};
  constexpr uint32_t weights[] = {0, 24, 5, 18, 12, 7, 10, 8};  // by op_kind, for a running player
  for (uint32_t i = 0; i < length; ++i) {
    step s{};
    s.proc = static_cast<int32_t>(r.below(2));
    const uint32_t p = static_cast<uint32_t>(s.proc);
    if (!running[p]) {
      s.op = op_start;
    } else {
      uint32_t pick = r.below(84);
      uint32_t op = 0;
      while (pick >= weights[op]) pick -= weights[op++];
      s.op = static_cast<op_kind>(op);
      if ((s.op == op_add || s.op == op_remove || s.op == op_close) && windows[p] == 0) s.op = op_open;
    }
    if (s.op == op_start) running[p] = true;
    if (s.op == op_quit) running[p] = false, windows[p] = 0;
    if (s.op == op_open && windows[p] < pool_size) ++windows[p];
    if (s.op == op_close) --windows[p];
    s.pick = static_cast<int32_t>(r.below(16));
    if (r.below(2) == 0) {
      s.files = static_cast<int32_t>(1 + r.below(3));
      s.fault = static_cast<fault_kind>(1 + r.below(5));
    }
    q.steps.push_back(s);
    if (running[p] && windows[p] > 0 && resizes.below(5) == 0) {
      q.steps.push_back({s.proc, op_resize, static_cast<int32_t>(resizes.below(16)), 0, fault_none});
    }
  }
  return q;
}

std::string describe(const step& s, const outcome& o) {
  std::string text = "player " + std::to_string(s.proc) + ": " + op_names[s.op];
  if (!o.site.empty()) text += " " + o.site;
  if (s.fault != fault_none) {
    text += std::string(" [reads of") + ((s.files & file_recents) ? " recents" : "") +
            ((s.files & file_favorites) ? " favorites" : "") + " fail: " + fault_names[s.fault] + "]";
  }
  for (const auto& t : o.told) text += " told \"" + t + "\"";
  return text;
}

// Two players on one config folder of their own, and the model's check of
// sequences on them.
class lane {
 public:
  // The folder and the two players; false when either could not be made.
  bool open() {
    const std::string pattern = (std::filesystem::temp_directory_path() / "zprt-lists-model-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) return false;
    out_ = name.data();
    config_ = out_ + "/config";
    std::filesystem::create_directories(out_ + "/site");
    setenv("ZIVARON_RESDIR", ZPRT_KIT_RESOURCE_DIR, 1);
    setenv("ZIVARON_OUTDIR", out_.c_str(), 1);
    for (worker_link& l : links_) {
      int to[2], from[2];
      if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
      l.pid = fork();
      if (l.pid < 0) return false;
      if (l.pid == 0) worker_main(to[0], from[1]);
      close(to[0]);
      close(from[1]);
      l.to = to[1];
      l.from = from[0];
    }
    return true;
  }
  // Ends the players; false when one did not end well.
  bool close_all() {
    bool ok = true;
    for (worker_link& l : links_) {
      if (l.pid <= 0) continue;
      const step bye{0, op_exit, 0, 0, fault_none};
      write_all(l.to, &bye, sizeof bye);
      close(l.to);
      close(l.from);
      ok = testkit_wait_child(l.pid, 30000) == 0 && ok;
      l.pid = -1;
    }
    std::error_code ignored;
    if (!out_.empty()) std::filesystem::remove_all(out_, ignored);
    return ok;
  }

  // The sequence of `seed`: empty when the model takes it, else the seed,
  // the shortest failing sequence found and why it fails. A replay prints
  // its steps.
  std::string check(uint64_t seed, bool replay) {
    const sequence q = make_sequence(seed);
    std::string why;
    std::vector<std::string> log;
    const int failed = run(q, &why, &log);
    if (replay) {
      std::string steps;
      for (const auto& line : log) steps += "\n  " + line;
      std::printf("seed %llu: files at the start: recents %s, favorites %s; steps:%s\n",
                  static_cast<unsigned long long>(seed), show(q.recents).c_str(), show(q.favorites).c_str(),
                  steps.c_str());
    }
    if (failed < 0) return {};
    // The shortest sequence found: steps dropped one at a time while it
    // still fails, then the faults that it fails without.
    sequence shortest = q;
    shortest.steps.resize(static_cast<size_t>(failed) + 1);
    const auto fails = [this](sequence* tried) {
      std::string tried_why;
      std::vector<std::string> tried_log;
      const int at = run(*tried, &tried_why, &tried_log);
      if (at >= 0) tried->steps.resize(static_cast<size_t>(at) + 1);
      return at >= 0;
    };
    for (bool dropped = true; dropped;) {
      dropped = false;
      for (size_t i = shortest.steps.size(); i-- > 0;) {
        sequence tried = shortest;
        tried.steps.erase(tried.steps.begin() + static_cast<std::ptrdiff_t>(i));
        if (fails(&tried)) shortest = tried, dropped = true;
      }
    }
    for (size_t i = 0; i < shortest.steps.size(); ++i) {
      for (const int32_t file : {file_recents, file_favorites}) {
        if ((shortest.steps[i].files & file) == 0) continue;
        sequence tried = shortest;
        tried.steps[i].files &= ~file;
        if (tried.steps[i].files == 0) tried.steps[i].fault = fault_none;
        if (fails(&tried) && tried.steps.size() == shortest.steps.size()) shortest = tried;
      }
    }
    why.clear();
    log.clear();
    run(shortest, &why, &log);
    std::string text = "seed " + std::to_string(seed) + " (replay: ZPRT_LISTS_MODEL_SEED=" + std::to_string(seed) +
                       "); files at the start: recents " + show(q.recents) + ", favorites " + show(q.favorites) +
                       "; shortest sequence (" + std::to_string(log.size()) + " steps):";
    for (const auto& line : log) text += "\n  " + line;
    return text + "\n" + why;
  }

 private:
  bool ask(int32_t proc, const step& s, outcome* o) {
    const worker_link& l = links_[proc];
    uint32_t size = 0;
    if (!write_all(l.to, &s, sizeof s) || !read_all(l.from, &size, sizeof size)) return false;
    std::string text(size, '\0');
    if (!read_all(l.from, text.data(), size)) return false;
    *o = decode(text);
    return true;
  }
  bool reset(const sequence& q) {
    for (const worker_link& l : links_) {
      const step wipe{0, op_stop, 0, 0, fault_none};
      char done = 0;
      if (!write_all(l.to, &wipe, sizeof wipe) || !read_all(l.from, &done, 1)) return false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(config_, ignored);
    std::filesystem::create_directories(config_);
    if (!q.recents.empty()) write_file(config_ + "/" + vuirecents_file_name, "recents", q.recents, false);
    if (!q.favorites.empty()) {
      // In the order the code writes, by display text.
      list_t sorted = q.favorites;
      std::sort(sorted.begin(), sorted.end());
      write_file(config_ + "/" + vuifavorites_file_name, "favorites", sorted, true);
    }
    return true;
  }
  // The entries of a list file, parsed again only when its bytes changed.
  list_t entries_of(const char* name) {
    std::ifstream in(config_ + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parsed& p = parsed_[std::string(name) == vuifavorites_file_name ? 1 : 0];
    if (bytes != p.bytes || !p.valid) p = {true, bytes, file_entries(bytes)};
    return p.entries;
  }
  bool exists_nonempty(const char* name) {
    std::error_code e;
    const auto size = std::filesystem::file_size(config_ + "/" + name, e);
    return !e && size > 0;
  }

  // Runs `q`: the index of the first step the model refuses (its account in
  // *why, the steps as run in *log), or -1.
  int run(const sequence& q, std::string* why, std::vector<std::string>* log) {
    if (!reset(q)) return *why = "a worker is gone", 0;
    std::vector<candidate> lists[2][2];  // [player][favorites]
    for (size_t i = 0; i < q.steps.size(); ++i) {
      step s = q.steps[i];
      // A fault is put only on a file there is to read.
      if ((s.files & file_recents) && !exists_nonempty(vuirecents_file_name)) s.files &= ~file_recents;
      if ((s.files & file_favorites) && !exists_nonempty(vuifavorites_file_name)) s.files &= ~file_favorites;
      if (s.files == 0) s.fault = fault_none;
      if (s.fault == fault_none) s.files = 0;
      const list_t before[2] = {entries_of(vuirecents_file_name), entries_of(vuifavorites_file_name)};
      outcome o;
      if (!ask(s.proc, s, &o)) return *why = "a worker is gone", static_cast<int>(i);
      if (!o.ran) continue;
      log->push_back(describe(s, o));
      const list_t after[2] = {entries_of(vuirecents_file_name), entries_of(vuifavorites_file_name)};
      if (o.code != manzprt_success || o.interr != 0 || o.shutdown) {
        *why = "the step failed: code " + std::to_string(o.code) + ", internal error " + std::to_string(o.interr) +
               (o.shutdown ? ", the fatal alert raised" : "");
        return static_cast<int>(i);
      }
      for (const auto& entry : std::filesystem::directory_iterator(config_)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".bad") != std::string::npos)
          return *why = "a good file was set aside as " + name, static_cast<int>(i);
      }
      for (int f = 0; f < 2; ++f) {
        list_step w{f == 1,
                    &s,
                    &o,
                    before[f],
                    after[f],
                    f == 1 ? o.favorites : o.recents,
                    (s.files & (f == 1 ? file_favorites : file_recents)) != 0};
        if (w.favorites) {
          // The favourites are a set to the model; the order is the display's.
          for (list_t* l : {&w.before, &w.after, &w.shown}) {
            if (!std::is_sorted(l->begin(), l->end())) std::sort(l->begin(), l->end());
          }
        }
        std::vector<candidate>& now = lists[s.proc][f];
        if (s.op == op_start) now = {candidate{}};
        std::vector<candidate> next;
        std::string list_why;
        for (const candidate& c : now) {
          for (candidate& n : next_candidates(c, w, &list_why)) {
            if (std::find(next.begin(), next.end(), n) == next.end()) next.push_back(std::move(n));
          }
        }
        if (next.empty()) {
          *why = std::string(f == 1 ? "favourites" : "recents") + ": " + list_why + "the file was " + show(before[f]) +
                 ", is " + show(after[f]) + "; the user's list is " + show(w.shown);
          for (const candidate& c : now) {
            *why += "; model before the step: " + (c.unread ? std::string("unread") : "read " + show(c.seen)) + " + " +
                    show(c.journal);
          }
          return static_cast<int>(i);
        }
        now = std::move(next);
      }
    }
    return -1;
  }

  struct parsed {
    bool valid = false;
    std::string bytes;
    list_t entries;
  };
  std::string out_, config_;
  worker_link links_[2];
  parsed parsed_[2];
};

// Sequences are shared out among lanes, each a process with its own two
// players and folder, so that one lane's waits for its disk overlap
// another's work; a lane stops at its first failing sequence.
constexpr uint32_t lanes = 4;

TEST(ListsModel, BothListsOfTwoPlayersFollowTheModelWithReadsFailing) {
  if (const char* only = std::getenv("ZPRT_LISTS_MODEL_SEED")) {
    lane one;
    ASSERT_TRUE(one.open());
    const std::string failed = one.check(std::strtoull(only, nullptr, 10), true);
    EXPECT_TRUE(one.close_all());
    EXPECT_TRUE(failed.empty()) << failed;
    return;
  }
  // ZPRT_LISTS_MODEL_FIRST=<seed> checks as many sequences from that seed on
  // (a longer search, in runs that each keep to the bound).
  const char* from_seed = std::getenv("ZPRT_LISTS_MODEL_FIRST");
  const uint64_t first = from_seed != nullptr ? std::strtoull(from_seed, nullptr, 10) : 1;
  struct running {
    pid_t pid;
    int from;
  };
  std::vector<running> started;
  for (uint32_t index = 0; index < lanes; ++index) {
    int from[2];
    ASSERT_EQ(pipe2(from, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      lane mine;
      std::string failed = mine.open() ? std::string() : "lane " + std::to_string(index) + " could not start";
      for (uint64_t seed = first + index; failed.empty() && seed < first + sequence_count; seed += lanes) {
        failed = mine.check(seed, false);
      }
      if (!mine.close_all() && failed.empty()) failed = "a player of lane " + std::to_string(index) + " ended badly";
      write_all(from[1], failed.data(), failed.size());
      _exit(0);
    }
    close(from[1]);
    started.push_back({pid, from[0]});
  }
  for (const running& r : started) {
    std::string failed;
    char buffer[4096];
    for (ssize_t n; (n = read(r.from, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      failed.append(buffer, static_cast<size_t>(n));
    }
    close(r.from);
    EXPECT_EQ(testkit_wait_child(r.pid, 60000), 0);
    EXPECT_TRUE(failed.empty()) << failed;
  }
}

}  // namespace
