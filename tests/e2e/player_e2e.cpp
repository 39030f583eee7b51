// The player on the demo site under a real X server, driven like a person
// would: real pointer and key events through XTest, and every step confirmed
// by the player's trace or by the windows on screen. A table of scenarios
// runs in order on one player; with --wm the test starts a window manager
// (openbox) first and the scenarios run under it.
//
//   player_e2e --player <player> --site <demo site> --golden <folder>
//              --artifacts <folder> [--wm] [--update-goldens] [--screenshot <png>]
//
// The README's picture is made here: --screenshot docs/demo.png.
// Exits 0 when every step happened; otherwise prints the scenario and the
// step that did not, the tail of the player's trace and output, and exits 1.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "failure.h"
#include "golden.h"
#include "player_run.h"
#include "x_session.h"
#include "zprt.h"

namespace {

using e2e::Failure;
using e2e::PlayerRun;
using e2e::TopWindow;
using e2e::XSession;
using std::chrono::milliseconds;

constexpr int kSlideWidth = 640, kSlideHeight = 480;

struct Options {
  std::string player, site, golden, artifacts;
  std::string screenshot;  // where the home slide's screen grab goes, besides the artifacts
  bool updateGoldens = false;
  bool windowManager = false;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure(a + " needs a value");
      return argv[++i];
    };
    if (a == "--player") o.player = value();
    else if (a == "--site") o.site = value();
    else if (a == "--golden") o.golden = value();
    else if (a == "--artifacts") o.artifacts = value();
    else if (a == "--update-goldens") o.updateGoldens = true;
    else if (a == "--screenshot") o.screenshot = value();
    else if (a == "--wm") o.windowManager = true;
    else throw Failure("unknown argument " + a);
  }
  if (o.player.empty() || o.site.empty() || o.golden.empty() || o.artifacts.empty()) {
    throw Failure("usage: player_e2e --player P --site S --golden G --artifacts A [--wm] [--update-goldens] [--screenshot PNG]");
  }
  // The player runs in its output folder: relative paths would point elsewhere there.
  if (!o.screenshot.empty()) o.screenshot = std::filesystem::absolute(o.screenshot).string();
  for (std::string* path : {&o.player, &o.site, &o.golden, &o.artifacts}) *path = std::filesystem::absolute(*path).string();
  std::error_code error;
  std::filesystem::create_directories(o.artifacts, error);
  return o;
}

std::string eventLine(int id) { return "event " + std::to_string(id); }

// The player's trace lines for a window of its own activated (followed by
// its X id), and for a restack done and taken by the X server.
const std::string kActivated = "activated 0x";
const std::string kRestacked = "restacked";
// No restack is due: the order is read at once.
constexpr size_t kNoRestack = static_cast<size_t>(-1);

std::string commandLine(int kind) { return "command " + std::to_string(kind); }

void settle(milliseconds ms) { std::this_thread::sleep_for(ms); }

std::string describe(const TopWindow& w) {
  std::ostringstream s;
  s << "0x" << std::hex << w.id << std::dec << " " << w.width << "x" << w.height << "+" << w.x << "+" << w.y
    << (w.overrideRedirect ? " override" : "") << " \"" << w.title << "\"";
  return s.str();
}

std::string listWindows(const std::vector<TopWindow>& windows) {
  std::string text;
  for (const TopWindow& w : windows) text += "  " + describe(w) + "\n";
  return text.empty() ? "  (none)\n" : text;
}

std::string listWindows(XSession& x) { return listWindows(x.viewableWindows()); }

// The window manager the test starts in the foreground and ends with it.
class WindowManager {
 public:
  explicit WindowManager(XSession& x) {
    pid_ = ::fork();
    if (pid_ < 0) throw Failure("fork failed");
    if (pid_ == 0) {
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!x.windowManagerRuns()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw Failure("openbox ended before it managed the screen (is it installed? scripts/install-deps.sh)");
      }
      if (std::chrono::steady_clock::now() > end) throw Failure("openbox did not manage the screen within 10 s");
      settle(milliseconds(20));
    }
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t pid_ = -1;
};

class Driver {
 public:
  Driver(const Options& options, XSession& x, PlayerRun& run) : o_(options), x_(x), run_(run) {}

  // The scenarios, in order: each starts where the one before it ended; the
  // id of each that passed is added to `passed`.
  void runAll(std::vector<std::string>* passed);

 private:
  void tour();
  void clickWithoutMoving();
  void entryForm();
  void dialogs();
  void errors();
  void wheelKeepsThePastilleOnTop();
  void pastilleStaysOnTop();
  void menusOnTop();
  void sourceViewAboveThePressedSlide();
  void dialogBroughtToTheFront();
  void secondCopy();
  void linksFromOutside();
  void linkLengths();
  void terminate();
  void aboutLinksShowTheFocus(const TopWindow& about);

 public:
  // On a player of its own: the config folder read-only.
  static void readOnlyConfig(const Options& o, XSession& x);

 private:
  // The first viewable window matching `match`, waited for.
  TopWindow waitForWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match);
  // Waits until the window keeps its geometry over several polls, and returns it.
  TopWindow waitForStillWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match);
  // Waits for a new popup menu, still in place. Keys then reach it: in popup
  // mode the player gives the open menu every key any of its windows gets.
  TopWindow waitForMenu(const std::string& what, const std::set<unsigned long>& before);
  // Waits until the slide window is still and shows what the golden `name`
  // shows (any still slide when goldens are being written); returns the window.
  TopWindow waitForSlide(const std::string& name);
  // The screen from its corner (the pastille) to past the slide window: the
  // picture of the player that its documentation shows.
  void saveScreenshot(const TopWindow& slide);
  std::pair<int, int> firstButton(const std::string& name);
  // Where the trace stands before an input aimed at a window, and whether
  // that window held the focus then.
  struct Aim {
    size_t mark;
    unsigned long id;
    bool hadFocus;
  };
  Aim aim(unsigned long id);
  // The trace line from which the player reports the restack that puts the
  // order back after the input: when the input moved the focus to the window
  // aimed at, its report of the activation (both waited for); else the
  // input's own mark when the input restacks by itself (a press on a
  // slide); else none.
  size_t restackAfter(const Aim& aimed, bool inputRestacks);
  // Waits for the player's report of a restack at trace line `from` or later
  // (none for kNoRestack) and, under a window manager, for the manager to
  // have taken its raises; then reads the viewable windows (bottom to top)
  // once and fails at once with what `fault` finds wrong with them.
  void expectOrder(size_t from, const std::string& after,
                   const std::function<std::string(const std::vector<TopWindow>&)>& fault);
  // What is wrong with the pastille's place among `all`: off screen, or
  // beneath a site window; empty when nothing.
  std::string pastilleFault(const std::vector<TopWindow>& all) const;
  // The pastille lies above every site window (after a restack reported from `from`).
  void expectPastilleOnTop(size_t from, const std::string& after);
  // `menu` is on screen with nothing above it but other menus and tooltips,
  // and the pastille above every site window.
  void expectMenuOnTop(size_t from, const TopWindow& menu, const std::string& what);
  // The window `upper` lies above `lower`.
  void expectAbove(size_t from, unsigned long upper, unsigned long lower, const std::string& what);
  // A point of `zone` off the frame of `other`, looked for row by row from
  // its top or its bottom; fails when `other` covers it.
  std::pair<int, int> pointOff(const QRect& zone, const TopWindow& other, bool fromBottom);
  // A point of `zone` where the window `id` lies on top, so that a click
  // there reaches it, looked for row by row from the zone's top; fails when
  // other windows cover the whole zone. Where the window manager placed the
  // dialogs over it varies with what was on screen when they opened.
  std::pair<int, int> pointOnTop(unsigned long id, const QRect& zone, const std::string& what);
  // A point of the slide above its buttons, which lie along its foot, where
  // the slide lies on top.
  std::pair<int, int> clickableSlidePoint();
  // Fails when a site window reported a move in the trace since line `from`.
  void expectNoMove(size_t from, const std::string& after);
  // Waits for the window `id` to hold the keyboard focus.
  void waitForFocus(const std::string& what, unsigned long id);

  // The pastille's menu opened by a right click, `keys` typed into it, and
  // the event it reports waited for.
  void pastilleMenu(const std::vector<unsigned long>& keys, int event);
  // The pastille's menu opened by a right click; returns it.
  TopWindow openPastilleMenu();
  // A dialog window at least `minHeight` high that was not on screen in
  // `before`, seen whole on the screen and holding the keyboard focus.
  TopWindow waitForDialog(const std::string& what, const std::set<unsigned long>& before, int minHeight = 60);
  // The slide's menu opened by a right click beside its buttons, or at
  // slide point `at`; returns it.
  TopWindow slideMenu(const QRect& zone, std::pair<int, int> at = {kSlideWidth / 2, kSlideHeight - 8});
  // Asks for the source view from the slide's menu, opened beside the
  // buttons or at slide point `at`, and waits for its show. The view opens
  // under the pointer.
  void openSourceView(std::pair<int, int> at = {kSlideWidth / 2, kSlideHeight - 8});
  // Adds the shown site to the favourites through its menu and the pop-up
  // that asks first; returns once the add is reported.
  void addFavorite(const QRect& zone);
  // Clicks the guestbook slide's Sign button, which asks for the entry form.
  void signGuestbook();
  void waitForGone(const std::string& what, unsigned long id);
  std::set<unsigned long> windowIds();
  // Closes the dialog `w` by `route` (its own button, Escape, the close box,
  // a click on its site), waits for its one close event and for the window
  // to go.
  void closeDialog(const std::string& what, const TopWindow& w, const std::string& route, int event);
  // Those of `wanted` that this run can take: the close box needs a window manager.
  std::vector<std::string> routes(std::vector<std::string> wanted = {"its button", "Escape", "the close box"}) const;

  const Options& o_;
  XSession& x_;
  PlayerRun& run_;
  TopWindow pastille_, slide_;
};

bool isPastilleWindow(const TopWindow& w) {
  return !w.overrideRedirect && w.width >= 16 && w.height >= 16 && w.width <= 256 && w.height <= 256;
}

TopWindow Driver::waitForWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match) {
  TopWindow found;
  try {
    run_.waitUntil(what, [&] {
      for (const TopWindow& w : x_.viewableWindows()) {
        if (match(w)) {
          found = w;
          return true;
        }
      }
      return false;
    });
  } catch (const Failure& f) {
    throw Failure(std::string(f.what()) + "\nwindows on screen:\n" + listWindows(x_));
  }
  return found;
}

TopWindow Driver::waitForStillWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match) {
  TopWindow last;
  int same = 0;
  try {
    run_.waitUntil(what + " to stay still", [&] {
      TopWindow now;
      for (const TopWindow& w : x_.viewableWindows()) {
        if (match(w)) now = w;
      }
      const bool unchanged = now.id != 0 && now.id == last.id && now.x == last.x && now.y == last.y &&
                             now.width == last.width && now.height == last.height;
      same = unchanged ? same + 1 : 0;
      last = now;
      if (same < 5) settle(milliseconds(40));
      return same >= 5;
    });
  } catch (const Failure& f) {
    throw Failure(std::string(f.what()) + "\nwindows on screen:\n" + listWindows(x_));
  }
  return last;
}

TopWindow Driver::waitForMenu(const std::string& what, const std::set<unsigned long>& before) {
  return waitForStillWindow(what, [&](const TopWindow& w) {
    return w.overrideRedirect && before.count(w.id) == 0 && w.width > 40 && w.height > 40;
  });
}

// A slide window: at scale 1.0 its work area is the slide's 640x480, inside
// the window's 2-pixel border.
constexpr int kSlideBorder = 2;
bool isSlideWindow(const TopWindow& w) {
  return !w.overrideRedirect && w.width == kSlideWidth + 2 * kSlideBorder && w.height == kSlideHeight + 2 * kSlideBorder;
}

QRect slideZone(const TopWindow& w) {
  return QRect(w.x + kSlideBorder, w.y + kSlideBorder, kSlideWidth, kSlideHeight);
}

// Trace lines that say something about the slides: the pastille's image
// updates go on while a site loads and have no bearing on them.
size_t slideTraceLines(const std::vector<std::string>& lines) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l != commandLine(ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE);
  }));
}

void Driver::saveScreenshot(const TopWindow& slide) {
  const int width = std::min(x_.screenWidth(), slide.x + slide.width + 24);
  const int height = std::min(x_.screenHeight(), slide.y + slide.height + 24);
  const QImage shot = x_.grab(0, 0, width, height);
  for (const std::string& path : {o_.artifacts + "/screenshot.png", o_.screenshot}) {
    if (!path.empty() && !shot.save(QString::fromStdString(path))) throw Failure("cannot write " + path);
  }
}

TopWindow Driver::waitForSlide(const std::string& golden) {
  const std::string goldenPath = o_.golden + "/" + golden + ".png";
  QImage expected;
  std::vector<QRect> mask;
  if (!o_.updateGoldens) {
    expected = QImage(QString::fromStdString(goldenPath));
    if (expected.isNull()) throw Failure("cannot read the golden " + goldenPath + " (write it with --update-goldens)");
    if (expected.size() != QSize(kSlideWidth, kSlideHeight)) throw Failure("the golden " + goldenPath + " is not 640x480");
    mask = e2e::loadMask(o_.golden + "/" + golden + ".mask");
  }
  const auto findSlide = [&] {
    TopWindow found;
    for (const TopWindow& w : x_.viewableWindows()) {
      if (isSlideWindow(w)) found = w;
    }
    return found;
  };
  // A grab counts when the window kept its place, two grabs apart agree and
  // no slide-related trace line came in between; a still grab that differs
  // from the golden may be the slide before a late repaint, so the wait goes on.
  TopWindow slide;
  QImage lastStill;
  e2e::Comparison lastComparison;
  try {
    run_.waitUntil("the slide matching " + goldenPath + " to show and stay still", [&] {
      const TopWindow before = findSlide();
      if (before.id == 0) return false;
      const size_t lines = slideTraceLines(run_.trace());
      const QRect zone = slideZone(before);
      const QImage first = x_.grab(zone.x(), zone.y(), zone.width(), zone.height());
      settle(milliseconds(300));
      const TopWindow after = findSlide();
      if (after.id != before.id || slideZone(after) != zone || slideTraceLines(run_.trace()) != lines) return false;
      const QImage second = x_.grab(zone.x(), zone.y(), zone.width(), zone.height());
      if (first != second) return false;
      lastStill = second;
      slide = after;
      if (o_.updateGoldens) return true;
      lastComparison = e2e::compare(second, expected, mask);
      return lastComparison.same;
    });
  } catch (const Failure& f) {
    if (lastStill.isNull()) throw;
    const std::string actualPath = o_.artifacts + "/" + golden + ".actual.png";
    const std::string diffPath = o_.artifacts + "/" + golden + ".diff.png";
    lastStill.save(QString::fromStdString(actualPath));
    if (!lastComparison.diff.isNull()) lastComparison.diff.save(QString::fromStdString(diffPath));
    throw Failure(std::string(f.what()) + "; the last still grab has " + std::to_string(lastComparison.differing) +
                  " pixels over their limit: see " + actualPath + " and " + diffPath);
  }
  if (o_.updateGoldens) {
    if (!lastStill.save(QString::fromStdString(goldenPath))) throw Failure("cannot write " + goldenPath);
    std::cout << "wrote " << goldenPath << "\n";
  }
  return slide;
}

// The first "name x y" line of the golden's button file: a button's centre in slide pixels.
std::pair<int, int> Driver::firstButton(const std::string& name) {
  const std::string path = o_.golden + "/" + name + ".buttons";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string button;
    int bx = 0, by = 0;
    if (fields >> button >> bx >> by) return {bx, by};
  }
  throw Failure("no button in " + path);
}

void Driver::runAll(std::vector<std::string>* passed) {
  const struct {
    const char* id;  // its case in the test's report
    const char* name;
    void (Driver::*scenario)();
  } scenarios[] = {
      {"Tour", "the tour: pastille drag, address, two slides, the source view", &Driver::tour},
      {"ClickWithoutMoving", "a click where the pointer rested through a slide change", &Driver::clickWithoutMoving},
      {"EntryForm", "the entry form closed by each of its ways and shown again", &Driver::entryForm},
      {"Dialogs", "every dialog closed by each of its ways and shown again", &Driver::dialogs},
      {"Errors", "an error raised after its dialog was closed each way", &Driver::errors},
      {"WheelKeepsThePastilleOnTop", "a wheel scale keeps the pastille above the slide",
       &Driver::wheelKeepsThePastilleOnTop},
      {"PastilleStaysOnTop", "the site's menu, its favourite entries and the lists keep the pastille on top",
       &Driver::pastilleStaysOnTop},
      {"MenusOnTop", "every menu opens on top, the pastille's and the slide's in turn", &Driver::menusOnTop},
      {"SourceViewAboveThePressedSlide", "the source view activated after a press on the slide comes above it",
       &Driver::sourceViewAboveThePressedSlide},
      {"DialogBroughtToTheFront", "a dialog brought to the front stays there after a click on the slide",
       &Driver::dialogBroughtToTheFront},
      {"SecondCopy", "a second copy with --open hands the address over", &Driver::secondCopy},
      {"LinksFromOutside", "links from outside, too long or unreadable, are said and the player goes on",
       &Driver::linksFromOutside},
      {"LinkLengths", "links of astral characters are offered whole up to 1,024 characters", &Driver::linkLengths},
      {"Terminate", "SIGTERM ends the player cleanly", &Driver::terminate},
  };
  for (const auto& [id, name, scenario] : scenarios) {
    const auto start = std::chrono::steady_clock::now();
    try {
      (this->*scenario)();
    } catch (const Failure& f) {
      throw Failure(std::string("scenario \"") + name + "\": " + f.what());
    }
    std::cout << "scenario passed (" << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms): " << name << "\n";
    passed->push_back(id);
  }
}

std::set<unsigned long> Driver::windowIds() {
  std::set<unsigned long> ids;
  for (const TopWindow& w : x_.viewableWindows()) ids.insert(w.id);
  return ids;
}

TopWindow Driver::openPastilleMenu() {
  const std::set<unsigned long> before = windowIds();
  x_.click(pastille_.x + pastille_.width / 2, pastille_.y + pastille_.height / 2, 3);
  return waitForMenu("the pastille's menu", before);
}

void Driver::pastilleMenu(const std::vector<unsigned long>& keys, int event) {
  const size_t mark = run_.trace().size();
  openPastilleMenu();
  for (unsigned long k : keys) x_.key(k);
  run_.waitForLine(eventLine(event), mark);
}

TopWindow Driver::waitForDialog(const std::string& what, const std::set<unsigned long>& before, int minHeight) {
  const TopWindow w = waitForStillWindow(what, [&](const TopWindow& t) {
    // The pastille is square; the favourite pop-up is as small but wide.
    return !t.overrideRedirect && before.count(t.id) == 0 && t.width > 100 && t.height > minHeight &&
           !(isPastilleWindow(t) && t.width == t.height) && !isSlideWindow(t);
  });
  if (w.frameX < 0 || w.frameY < 0 || w.frameX + w.frameWidth > x_.screenWidth() ||
      w.frameY + w.frameHeight > x_.screenHeight()) {
    throw Failure(what + " does not lie wholly on the screen: " + describe(w) + " frame " + std::to_string(w.frameWidth) +
                  "x" + std::to_string(w.frameHeight) + "+" + std::to_string(w.frameX) + "+" + std::to_string(w.frameY));
  }
  // On top: no slide window above it in the stacking order.
  const std::vector<TopWindow> all = x_.viewableWindows();
  const auto self = std::find_if(all.begin(), all.end(), [&](const TopWindow& t) { return t.id == w.id; });
  if (std::any_of(self, all.end(), [](const TopWindow& t) { return isSlideWindow(t); })) {
    throw Failure(what + " opened beneath a slide window:\n" + listWindows(x_));
  }
  run_.waitUntil(what + " to take the keyboard focus", [&] { return x_.hasFocus(w.id); });
  return w;
}

void Driver::waitForGone(const std::string& what, unsigned long id) {
  try {
    run_.waitUntil(what + " to close", [&] { return windowIds().count(id) == 0; });
  } catch (const Failure& f) {
    throw Failure(std::string(f.what()) + "\nwindows on screen:\n" + listWindows(x_));
  }
}

std::vector<std::string> Driver::routes(std::vector<std::string> wanted) const {
  if (!o_.windowManager) std::erase(wanted, "the close box");
  return wanted;
}

void Driver::closeDialog(const std::string& what, const TopWindow& w, const std::string& route, int event) {
  const size_t mark = run_.trace().size();
  if (route == "its button") {
    // The close or cancel button holds the focus once Tab reaches it: Space presses it.
    x_.key(XK_space);
  } else if (route == "its button by Return") {
    // So does Return, whichever button is the dialog's default.
    x_.key(XK_Return);
  } else if (route == "Escape") {
    x_.key(XK_Escape);
  } else if (route == "a click on its site") {
    // Beside the slide's buttons: the site window takes the click.
    const auto [sx, sy] = clickableSlidePoint();
    x_.click(sx, sy, 1);
  } else {
    x_.closeWindow(w.id);
  }
  run_.waitForLine(eventLine(event), mark);
  waitForGone(what + " (by " + route + ")", w.id);
  const std::vector<std::string> lines = run_.trace();
  const long reports = std::count(lines.begin() + std::min(mark, lines.size()), lines.end(), eventLine(event));
  if (reports != 1) throw Failure(what + " reported its close " + std::to_string(reports) + " times by " + route);
}

void Driver::tour() {
  run_.waitForLine("first turn done");

  // The pastille: the small top-level window, once its opening glide is over.
  TopWindow pastille = waitForStillWindow("the pastille", isPastilleWindow);
  std::cout << "pastille " << describe(pastille) << "\n";

  // Drag it by its centre to the top left corner.
  size_t mark = run_.trace().size();
  const int cx = pastille.x + pastille.width / 2, cy = pastille.y + pastille.height / 2;
  x_.moveTo(cx, cy);
  x_.button(1, true);
  x_.glideTo(pastille.width / 2 + 4, pastille.height / 2 + 4, 24);
  x_.button(1, false);
  run_.waitForLine(eventLine(ZPRT_UI_PASTILLE_EVENT_MOVED), mark);
  pastille_ = pastille = waitForStillWindow("the dragged pastille", isPastilleWindow);
  if (pastille.frameX > 64 || pastille.frameY > 64) {
    throw Failure("the pastille did not end in the top left corner: " + describe(pastille));
  }
  std::cout << "pastille dragged to " << describe(pastille) << "\n";

  // Its menu's first item opens the address dialog.
  std::set<unsigned long> before = windowIds();
  pastilleMenu({XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE);
  const TopWindow dialog = waitForDialog("the address dialog", before);
  std::cout << "address dialog " << describe(dialog) << "\n";
  x_.type("test*demo");
  x_.key(XK_Return);
  const auto typed = std::chrono::steady_clock::now();

  mark = run_.trace().size();
  run_.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_SHOW));
  TopWindow slide = waitForSlide("home");
  const auto shown = std::chrono::steady_clock::now();
  std::cout << "slide window " << describe(slide) << "\n";
  std::cout << "address to first slide: "
            << std::chrono::duration_cast<milliseconds>(shown - typed).count() << " ms (settling included)\n";
  saveScreenshot(slide);

  // The home slide's first button leads to the second slide.
  const auto [bx, by] = firstButton("home");
  const int zx = slideZone(slide).x(), zy = slideZone(slide).y();
  mark = run_.trace().size();
  x_.moveTo(zx + bx - 20, zy + by);
  x_.click(zx + bx, zy + by, 1);
  // Away from the slide, so that no button shows its pointer-over look.
  x_.glideTo(x_.screenWidth() - 2, x_.screenHeight() - 2, 12);
  mark = run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), mark);
  run_.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE), mark);
  slide_ = slide = waitForSlide("next");

  before = windowIds();
  mark = run_.trace().size();
  openSourceView();
  run_.waitUntil("the trace line \"view source shown: /scripts.zsdl\"", [&] {
    const std::vector<std::string> lines = run_.trace();
    return std::any_of(lines.begin() + std::min(mark, lines.size()), lines.end(), [](const std::string& l) {
      return l.rfind("view source shown: ", 0) == 0 && l.find("scripts.zsdl") != std::string::npos;
    });
  });
  const TopWindow source = waitForWindow("the source view's window", [&](const TopWindow& w) {
    return !w.overrideRedirect && before.count(w.id) == 0 && w.title.find("View source") != std::string::npos;
  });
  std::cout << "source view " << describe(source) << "\n";
  // Out of the way of the scenarios after it.
  x_.closeWindow(source.id);
  waitForGone("the source view", source.id);
}

TopWindow Driver::slideMenu(const QRect& zone, std::pair<int, int> at) {
  const std::set<unsigned long> before = windowIds();
  x_.click(zone.x() + at.first, zone.y() + at.second, 3);
  return waitForMenu("the slide's menu", before);
}

// Counted from the menu's end, View source is the fourth item a developer sees.
void Driver::openSourceView(std::pair<int, int> at) {
  const size_t mark = run_.trace().size();
  slideMenu(slideZone(slide_), at);
  for (int i = 0; i < 4; ++i) x_.key(XK_Up);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_SELECT_SOURCE), mark);
}

void Driver::addFavorite(const QRect& zone) {
  std::set<unsigned long> before = windowIds();
  const size_t mark = run_.trace().size();
  slideMenu(zone);
  // The address title, then Add to Favorites.
  x_.key(XK_Down);
  x_.key(XK_Down);
  x_.key(XK_Return);
  const TopWindow popup = waitForDialog("the favourite pop-up", before);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD), mark);
  waitForGone("the favourite pop-up", popup.id);
}

// The guestbook's Sign button, in the middle of the slide's lower row.
void Driver::signGuestbook() {
  const QRect zone = slideZone(slide_);
  const size_t mark = run_.trace().size();
  x_.click(zone.x() + 320, zone.y() + 430, 1);
  run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), mark);
  run_.waitForLine(commandLine(ZPRT_UI_ENTRY_COMMAND_SHOW), mark);
}

// The next buttons of the pictures and the shapes slides sit at the same
// place: a click there, the slide changing under the still pointer, and a
// second click there reach the third slide.
void Driver::clickWithoutMoving() {
  const int zx = slideZone(slide_).x(), zy = slideZone(slide_).y();
  struct Step {
    int x, y;
  };
  // The scripts slide's next button, then twice the pictures and shapes ones.
  const Step steps[] = {{520, 430}, {520, 440}, {520, 440}};
  x_.moveTo(zx + steps[0].x - 10, zy + steps[0].y);
  for (size_t i = 0; i < std::size(steps); ++i) {
    const size_t mark = run_.trace().size();
    // The second and third clicks find the pointer where the last one left it.
    if (i == 0 || steps[i].x != steps[i - 1].x || steps[i].y != steps[i - 1].y) x_.moveTo(zx + steps[i].x, zy + steps[i].y);
    x_.button(1, true);
    x_.button(1, false);
    const size_t at = run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), mark);
    run_.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE), at);
  }
  x_.glideTo(x_.screenWidth() - 2, x_.screenHeight() - 2, 12);
}

// The guestbook slide, which the scenario before ends on, asks for a name.
// The form has no buttons of its own: Escape cancels it, and so does a click
// on the site that asked for it.
void Driver::entryForm() {
  for (const std::string& route : routes({"Escape", "a click on its site", "the close box"})) {
    const std::set<unsigned long> before = windowIds();
    signGuestbook();
    const TopWindow w = waitForDialog("the entry form", before, 20);
    closeDialog("the entry form", w, route, ZPRT_UI_ENTRY_EVENT_CANCEL);
  }
  const std::set<unsigned long> before = windowIds();
  signGuestbook();
  const TopWindow w = waitForDialog("the entry form shown again", before, 20);
  closeDialog("the entry form", w, "Escape", ZPRT_UI_ENTRY_EVENT_CANCEL);
}

void Driver::dialogs() {
  struct Row {
    const char* name;
    std::function<void()> open;
    std::vector<std::string> routes;
    int tabs;  // Tab presses from the first focus to the close or cancel button
    int closeEvent;
    // Run once the dialog is first shown, before the first close by its button;
    // it leaves the first focus where it found it.
    std::function<void(const TopWindow&)> keys = nullptr;
  };
  const auto fromPastille = [this](std::vector<unsigned long> keys, int event) {
    return [this, keys, event] { pastilleMenu(keys, event); };
  };
  const std::vector<std::string> all{"its button", "Escape", "the close box"};
  // The recents list holds test*demo since the tour, the favourites the site
  // added here. The first focus is the address field, the lists and the
  // About box's Close. The menu's About sits second from its end; the source
  // view has no button (its close box is the way out).
  addFavorite(slideZone(slide_));
  const Row rows[] = {
      {"the address dialog", fromPastille({XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE), all,
       1, ZPRT_UI_ACCESS_EVENT_CANCEL},
      {"the recents", fromPastille({XK_Down, XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED), all,
       2, ZPRT_UI_RECENTS_EVENT_CANCEL},
      {"the favorites", fromPastille({XK_Down, XK_Down, XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES),
       all, 1, ZPRT_UI_FAVORITES_EVENT_CANCEL},
      {"the About box", fromPastille({XK_Up, XK_Up, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_HELP), all, 0,
       ZPRT_UI_ABOUT_EVENT_CLOSE, [this](const TopWindow& w) { aboutLinksShowTheFocus(w); }},
      {"the source view", [this] { openSourceView(); }, {"Escape", "the close box"}, 0, ZPRT_UI_VIEWSOURCE_EVENT_CLOSE},
  };
  for (const Row& row : rows) {
    for (const std::string& route : routes(row.routes)) {
      const std::set<unsigned long> before = windowIds();
      row.open();
      const TopWindow w = waitForDialog(row.name, before);
      if (route == "its button") {
        if (row.keys) row.keys(w);
        for (int i = 0; i < row.tabs; ++i) x_.key(XK_Tab);
      }
      closeDialog(row.name, w, route, row.closeEvent);
    }
    // Shown again after the last way, and closed by Return on its focused
    // button (Escape where it has none).
    const std::set<unsigned long> before = windowIds();
    row.open();
    const TopWindow w = waitForDialog(std::string(row.name) + " shown again", before);
    const bool button = std::find(row.routes.begin(), row.routes.end(), "its button") != row.routes.end();
    if (button) {
      for (int i = 0; i < row.tabs; ++i) x_.key(XK_Tab);
    }
    closeDialog(row.name, w, button ? "its button by Return" : "Escape", row.closeEvent);
    std::cout << row.name << " closed by each way and shown again\n";
  }
}

// Tab from Close reaches the release link, then the legal one, then Close
// again; the focused link shows it: the box looks different with each link
// focused. Each look is taken once it differs from the one before and holds.
void Driver::aboutLinksShowTheFocus(const TopWindow& about) {
  const auto look = [&] { return x_.grab(about.x, about.y, about.width, about.height); };
  QImage before = look();
  for (const char* link : {"the release link", "the legal link"}) {
    x_.key(XK_Tab);
    QImage last;
    int same = 0;
    run_.waitUntil(std::string("the About box to show the focus on ") + link, [&] {
      QImage now = look();
      same = now != before && now == last ? same + 1 : 0;
      last = std::move(now);
      if (same < 2) settle(milliseconds(40));
      return same >= 2;
    });
    before = last;
  }
  x_.key(XK_Tab);
}

// An address no site answers raises the error dialog; after each way of
// closing it, a new failed address shows it again.
void Driver::errors() {
  int attempt = 0;
  const auto raise = [&](const std::string& what) {
    std::set<unsigned long> before = windowIds();
    pastilleMenu({XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE);
    const TopWindow access = waitForDialog("the address dialog", before);
    before = windowIds();
    const size_t mark = run_.trace().size();
    // The field keeps the address last tried, the caret at its end.
    for (int i = 0; i < 16; ++i) x_.key(XK_BackSpace);
    x_.type("test*nosuch" + std::string(1, static_cast<char>('a' + attempt++)));
    x_.key(XK_Return);
    run_.waitForLine(commandLine(ZPRT_UI_ERROR_COMMAND_SHOW), mark);
    waitForGone("the address dialog", access.id);
    return waitForDialog(what, before);
  };
  for (const std::string& route : routes()) {
    const TopWindow w = raise("the error dialog");
    closeDialog("the error dialog", w, route, ZPRT_UI_ERROR_EVENT_CLOSE);
  }
  const TopWindow w = raise("the error dialog raised after it was closed");
  closeDialog("the error dialog", w, "its button", ZPRT_UI_ERROR_EVENT_CLOSE);
}

// Scaled by the wheel, the slide comes to the front of the site windows, and
// no further: the pastille stays above it during the grab and after it.
void Driver::wheelKeepsThePastilleOnTop() {
  const auto above = [this](const std::string& when) {
    const std::vector<TopWindow> all = x_.viewableWindows();
    const auto at = [&](unsigned long id) {
      return std::find_if(all.begin(), all.end(), [id](const TopWindow& t) { return t.id == id; });
    };
    if (at(slide_.id) == all.end() || at(pastille_.id) == all.end()) {
      throw Failure("the slide or the pastille is not on screen " + when + ":\n" + listWindows(x_));
    }
    if (at(pastille_.id) < at(slide_.id)) throw Failure("the slide went above the pastille " + when + ":\n" + listWindows(x_));
  };
  const QRect zone = slideZone(slide_);
  // A notch down and one back up (the slide starts at its largest): it ends at its first size.
  for (const unsigned button : {5u, 4u}) {
    const std::set<unsigned long> before = windowIds();
    const size_t mark = run_.trace().size();
    x_.moveTo(zone.x() + 40, zone.y() + 40);
    x_.button(button, true);
    x_.button(button, false);
    // The grab is on while its catch window covers the slide's.
    run_.waitUntil("the wheel grab's catch window", [&] {
      const std::vector<TopWindow> all = x_.viewableWindows();
      const auto slide = std::find_if(all.begin(), all.end(), [&](const TopWindow& t) { return t.id == slide_.id; });
      return slide != all.end() && std::any_of(all.begin(), all.end(), [&](const TopWindow& t) {
               return before.count(t.id) == 0 && t.x == slide->x && t.y == slide->y && t.width == slide->width &&
                      t.height == slide->height;
             });
    });
    above("during the grab");
    run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_RESIZED), mark);
    above("after the grab");
  }
  x_.glideTo(x_.screenWidth() - 2, x_.screenHeight() - 2, 12);
  const TopWindow slide = waitForStillWindow("the slide at its first size", isSlideWindow);
  if (slide.id != slide_.id) throw Failure("another slide window came up: " + describe(slide));
}

// The first point of an 8 by 7 grid over `zone`, row by row from its top or
// its bottom, that `fits` takes.
std::optional<std::pair<int, int>> gridPoint(const QRect& zone, bool fromBottom,
                                             const std::function<bool(int, int)>& fits) {
  for (int row = 0; row < 8; ++row) {
    const int y = fromBottom ? zone.bottom() - row * zone.height() / 8 : zone.top() + row * zone.height() / 8;
    for (int col = 1; col < 8; ++col) {
      const int x = zone.left() + col * zone.width() / 8;
      if (fits(x, y)) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

std::pair<int, int> Driver::pointOff(const QRect& zone, const TopWindow& other, bool fromBottom) {
  const QRect frame(other.frameX, other.frameY, other.frameWidth, other.frameHeight);
  if (const auto at = gridPoint(zone, fromBottom, [&](int x, int y) { return !frame.contains(x, y); })) return *at;
  throw Failure("a window covers the other: " + describe(other) + "\n" + listWindows(x_));
}

Driver::Aim Driver::aim(unsigned long id) { return {run_.trace().size(), id, x_.hasFocus(id)}; }

size_t Driver::restackAfter(const Aim& aimed, bool inputRestacks) {
  if (!aimed.hadFocus) {
    std::ostringstream what;
    what << "the window 0x" << std::hex << aimed.id;
    waitForFocus(what.str(), aimed.id);
    // This window's own activation: another's, reported late, may follow the mark.
    std::ostringstream activated;
    activated << kActivated << std::hex << aimed.id;
    return run_.waitForLine(activated.str(), aimed.mark);
  }
  return inputRestacks ? aimed.mark : kNoRestack;
}

void Driver::expectOrder(size_t from, const std::string& after,
                         const std::function<std::string(const std::vector<TopWindow>&)>& fault) {
  if (from != kNoRestack) run_.waitForLine(kRestacked, from);
  if (!x_.syncWindowManager(e2e::kWaitLimit)) throw Failure("the window manager did not answer after " + after);
  const std::vector<TopWindow> all = x_.viewableWindows();
  const std::string found = fault(all);
  if (!found.empty()) {
    throw Failure("the windows' order is wrong after " + after +
                  (from != kNoRestack ? " once the player reported its restack: " : ": ") + found + "\n" +
                  listWindows(all));
  }
}

std::string Driver::pastilleFault(const std::vector<TopWindow>& all) const {
  const auto pastille = std::find_if(all.begin(), all.end(), [this](const TopWindow& t) { return t.id == pastille_.id; });
  if (pastille == all.end()) return "the pastille is not on screen";
  if (std::any_of(pastille, all.end(), [](const TopWindow& t) { return isSlideWindow(t); })) {
    return "a site window lies above the pastille";
  }
  return {};
}

void Driver::expectPastilleOnTop(size_t from, const std::string& after) {
  expectOrder(from, after, [this](const std::vector<TopWindow>& all) { return pastilleFault(all); });
}

void Driver::expectMenuOnTop(size_t from, const TopWindow& menu, const std::string& what) {
  expectOrder(from, what + " opened", [&](const std::vector<TopWindow>& all) -> std::string {
    const auto at = std::find_if(all.begin(), all.end(), [&](const TopWindow& t) { return t.id == menu.id; });
    if (at == all.end()) return what + " is not on screen";
    if (std::any_of(at + 1, all.end(), [](const TopWindow& t) { return !t.overrideRedirect; })) {
      return what + " lies beneath a window of the player";
    }
    return pastilleFault(all);
  });
}

void Driver::expectAbove(size_t from, unsigned long upper, unsigned long lower, const std::string& what) {
  expectOrder(from, what, [&](const std::vector<TopWindow>& all) -> std::string {
    const auto at = [&](unsigned long id) {
      return std::find_if(all.begin(), all.end(), [id](const TopWindow& t) { return t.id == id; });
    };
    if (at(upper) == all.end() || at(lower) == all.end()) return "a window is not on screen";
    return at(upper) < at(lower) ? "the windows are in the wrong order" : "";
  });
}

std::pair<int, int> Driver::pointOnTop(unsigned long id, const QRect& zone, const std::string& what) {
  const std::vector<TopWindow> all = x_.viewableWindows();
  const auto topAt = [&](int x, int y) {
    return std::find_if(all.rbegin(), all.rend(), [&](const TopWindow& t) {
      return QRect(t.frameX, t.frameY, t.frameWidth, t.frameHeight).contains(x, y);
    });
  };
  const auto at = gridPoint(zone, false, [&](int x, int y) {
    const auto top = topAt(x, y);
    return top != all.rend() && top->id == id;
  });
  if (at) return *at;
  const auto top = topAt(zone.left() + zone.width() / 8, zone.top());
  throw Failure(what + ": no point of it lies on top; at its top left it lies " +
                (top == all.rend() ? std::string("on no window") : "under " + describe(*top)) + "\n" +
                listWindows(all));
}

std::pair<int, int> Driver::clickableSlidePoint() {
  const QRect zone = slideZone(slide_);
  return pointOnTop(slide_.id, QRect(zone.x() + 16, zone.y() + 16, zone.width() - 32, 360), "the slide to click");
}

void Driver::expectNoMove(size_t from, const std::string& after) {
  const std::vector<std::string> lines = run_.trace();
  const std::string moved = eventLine(ZPRT_UI_ZSITES_EVENT_MOVED);
  if (std::count(lines.begin() + std::min(from, lines.size()), lines.end(), moved) != 0) {
    throw Failure("a site window reported a move after " + after);
  }
}

void Driver::waitForFocus(const std::string& what, unsigned long id) {
  try {
    run_.waitUntil(what + " to take the keyboard focus", [&] { return x_.hasFocus(id); });
  } catch (const Failure& f) {
    throw Failure(std::string(f.what()) + "\nwindows on screen:\n" + listWindows(x_));
  }
}

// The site window rises to the front of the sites on its menu (the order
// checked while it is open), its favourite entries and its reopening from
// both lists (whose first row Return opens); never above the pastille.
// Return on the address dialog's focused Cancel cancels.
void Driver::pastilleStaysOnTop() {
  const QRect zone = slideZone(slide_);
  const Aim pressed = aim(slide_.id);
  const TopWindow menu = slideMenu(zone);
  expectMenuOnTop(restackAfter(pressed, true), menu, "the slide's menu");
  x_.key(XK_Escape);
  waitForGone("the slide's menu", menu.id);
  expectPastilleOnTop(kNoRestack, "the slide's menu closed by Escape");

  // The site is a favourite since the dialogs: the menu's second entry removes it.
  size_t mark = run_.trace().size();
  slideMenu(zone);
  x_.key(XK_Down);
  x_.key(XK_Down);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_REMOVE), mark);
  expectPastilleOnTop(mark, "removing the favourite");
  mark = run_.trace().size();
  addFavorite(zone);
  expectPastilleOnTop(mark, "adding the favourite");

  // Closed by its menu's last entry, the site comes back from the favourites
  // in a window of its own; then the recents bring the open site forward.
  mark = run_.trace().size();
  slideMenu(zone);
  x_.key(XK_Up);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE), mark);
  waitForGone("the site window", slide_.id);
  struct List {
    const char* name;
    std::vector<unsigned long> keys;
    int event, cancel;
    bool opensWindow;  // the site is closed: a new window shows it
  };
  const List lists[] = {
      {"the favorites", {XK_Down, XK_Down, XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES,
       ZPRT_UI_FAVORITES_EVENT_CANCEL, true},
      {"the recents", {XK_Down, XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED,
       ZPRT_UI_RECENTS_EVENT_CANCEL, false},
  };
  for (const List& l : lists) {
    const std::set<unsigned long> before = windowIds();
    pastilleMenu(l.keys, l.event);
    const TopWindow w = waitForDialog(l.name, before);
    mark = run_.trace().size();
    // Its one row, test*demo, is selected: Down keeps it, Return opens it.
    x_.key(XK_Down);
    x_.key(XK_Return);
    run_.waitForLine(eventLine(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY), mark);
    run_.waitForLine(eventLine(l.cancel), mark);
    waitForGone(l.name, w.id);
    // The new window is shown and the order put back at once; the open one
    // is not raised.
    size_t restacked = kNoRestack;
    if (l.opensWindow) {
      restacked = run_.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_SHOW), mark);
      slide_ = waitForStillWindow("the reopened site window", isSlideWindow);
    }
    expectPastilleOnTop(restacked, std::string("reopening the site from ") + l.name);
  }

  // The address dialog holding an address: Tab goes from the field to Cancel,
  // the first button on screen, and Return there cancels.
  const std::set<unsigned long> before = windowIds();
  pastilleMenu({XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE);
  const TopWindow access = waitForDialog("the address dialog", before);
  for (int i = 0; i < 16; ++i) x_.key(XK_BackSpace);
  x_.type("test*demo");
  x_.key(XK_Tab);
  mark = run_.trace().size();
  x_.key(XK_Return);
  run_.waitForLine(eventLine(ZPRT_UI_ACCESS_EVENT_CANCEL), mark);
  waitForGone("the address dialog", access.id);
  const std::vector<std::string> lines = run_.trace();
  for (const int opening : {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, ZPRT_UI_ACCESS_EVENT_OK}) {
    if (std::count(lines.begin() + std::min(mark, lines.size()), lines.end(), eventLine(opening)) != 0) {
      throw Failure("Return on the address dialog's Cancel opened the address");
    }
  }
}

// Every menu opens above the player's windows, the pastille's and the
// slide's in turn: each switch moves the focus, and the order put back
// after it must leave the menu on top, also after a click on the slide.
// Then the pointer goes straight from the pastille to a button of the slide,
// which the window manager has not given the focus, and a click there
// presses that button and moves nothing.
void Driver::menusOnTop() {
  const QRect zone = slideZone(slide_);
  struct Step {
    const char* what;
    bool pastille;
    bool clickSlideFirst;
  };
  const Step steps[] = {
      {"the pastille's menu after the address dialog", true, false},
      {"the slide's menu after the pastille's", false, false},
      {"the pastille's menu after the slide's and a click on the slide", true, true},
  };
  for (const Step& step : steps) {
    if (step.clickSlideFirst) {
      const Aim clicked = aim(slide_.id);
      const auto [sx, sy] = clickableSlidePoint();
      x_.click(sx, sy, 1);
      waitForFocus("the clicked slide", slide_.id);
      expectPastilleOnTop(restackAfter(clicked, true), "a click on the slide");
      expectNoMove(clicked.mark, "a click on the slide");
    }
    // A press on the pastille restacks only when it activates it.
    const Aim pressed = aim(step.pastille ? pastille_.id : slide_.id);
    const TopWindow menu = step.pastille ? openPastilleMenu() : slideMenu(zone);
    expectMenuOnTop(restackAfter(pressed, !step.pastille), menu, step.what);
    x_.key(XK_Escape);
    waitForGone(step.what, menu.id);
  }
  // The reopened site shows its home slide.
  const auto [bx, by] = firstButton("home");
  const size_t mark = run_.trace().size();
  x_.click(zone.x() + bx, zone.y() + by, 1);
  const size_t at = run_.waitForLine(eventLine(ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), mark);
  run_.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE), at);
  expectNoMove(mark, "a click on a button of the slide straight from the pastille");
  x_.glideTo(x_.screenWidth() - 2, x_.screenHeight() - 2, 12);
}

// Pressed, the slide comes above the source view; the source view activated
// after it comes above the slide: by a click on its text and, under a window
// manager, on its title bar.
void Driver::sourceViewAboveThePressedSlide() {
  std::set<unsigned long> before = windowIds();
  // Opened from the slide's upper left: the view, under the pointer, leaves
  // the slide's top uncovered and its own title bar and bottom out of the
  // slide's way.
  openSourceView({60, 60});
  const TopWindow source = waitForStillWindow("the source view's window", [&](const TopWindow& w) {
    return !w.overrideRedirect && before.count(w.id) == 0 && w.title.find("View source") != std::string::npos;
  });
  waitForFocus("the source view", source.id);
  const TopWindow slide = slide_;
  std::vector<std::pair<std::string, QRect>> routes = {
      {"text", QRect(source.x + 40, source.y + 60, source.width - 80, source.height - 80)}};
  if (o_.windowManager) {
    // The middle of the title bar, away from its buttons.
    const int bar = source.y - source.frameY;
    if (bar < 8) throw Failure("the source view has no title bar: " + describe(source));
    routes.push_back({"title bar", QRect(source.frameX + source.frameWidth / 4, source.frameY + bar / 2,
                                             source.frameWidth / 2, 1)});
  }
  for (const auto& [route, zone] : routes) {
    // Beside the slide's buttons: its top.
    const auto [sx, sy] = pointOff(QRect(slide.x + 20, slide.y + 20, slide.width - 40, 120), source, false);
    const Aim pressed = aim(slide.id);
    x_.click(sx, sy, 1);
    waitForFocus("the pressed slide", slide.id);
    expectAbove(restackAfter(pressed, true), slide.id, source.id, "a press on the slide");
    expectNoMove(pressed.mark, "a press on the slide");
    const auto [vx, vy] = pointOff(zone, slide, true);
    const Aim clicked = aim(source.id);
    x_.click(vx, vy, 1);
    waitForFocus("the source view clicked on " + route, source.id);
    const size_t restacked = restackAfter(clicked, false);
    expectAbove(restacked, source.id, slide.id, "a click on the source view's " + route);
    expectPastilleOnTop(restacked, "a click on the source view's " + route);
  }
  const size_t mark = run_.trace().size();
  x_.key(XK_Escape);
  run_.waitForLine(eventLine(ZPRT_UI_VIEWSOURCE_EVENT_CLOSE), mark);
  waitForGone("the source view", source.id);
}

// The About box, then the address dialog above it; a click on the About box
// (its title bar under a window manager) activates it and brings it above
// the address dialog, where it stays when the slide is clicked after it and
// takes the focus. The focus is on the pastille before that click, so that
// only the click can give it to the slide.
void Driver::dialogBroughtToTheFront() {
  std::set<unsigned long> before = windowIds();
  pastilleMenu({XK_Up, XK_Up, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_HELP);
  const TopWindow about = waitForDialog("the About box", before);
  // The box lies over the pastille in its corner and hides its menu: the
  // address dialog comes from a link that could not be read, its bytes not
  // UTF-8 as a desktop may hand them over.
  before = windowIds();
  const size_t mark = run_.trace().size();
  if (run_.runAnother(o_.player, {"leaptozivaron:test\xff\xfe*demo"}) != 0) {
    throw Failure("the copy with the unreadable link failed");
  }
  run_.waitForLine("shown: The link could not be read.", mark);
  TopWindow access = waitForDialog("the address dialog", before);
  expectAbove(kNoRestack, access.id, about.id, "the address dialog opened over the About box");

  // Under a window manager both title bars lie in the corner: the address
  // dialog is dragged away by its own first.
  const int bar = about.y - about.frameY;
  if (o_.windowManager) {
    if (bar < 8) throw Failure("the About box has no title bar: " + describe(about));
    x_.moveTo(access.frameX + access.frameWidth / 2, access.frameY + bar / 2);
    x_.button(1, true);
    x_.glideTo(access.frameX + access.frameWidth / 2 + 400, access.frameY + bar / 2 + 300, 24);
    x_.button(1, false);
    access = waitForStillWindow("the dragged address dialog", [&](const TopWindow& w) {
      return w.id == access.id && w.frameY > about.frameY + bar;
    });
  }
  // Off the address dialog: the title bar's middle, else the box's top rows
  // (its picture, above the text and the links).
  const QRect zone = o_.windowManager ? QRect(about.frameX + about.frameWidth / 4, about.frameY + bar / 2,
                                              about.frameWidth / 2, 1)
                                      : QRect(about.x + 16, about.y + 8, about.width - 32, 24);
  const auto [ax, ay] = pointOff(zone, access, false);
  const Aim clicked = aim(about.id);
  x_.click(ax, ay, 1);
  waitForFocus("the clicked About box", about.id);
  const std::string where = o_.windowManager ? "title bar" : "top";
  expectAbove(restackAfter(clicked, false), about.id, access.id, "a click on the About box's " + where);

  // The About box covers the pastille: it gets the focus as from a task bar,
  // and the player's restack after it is through before the click.
  const Aim given = aim(pastille_.id);
  x_.activate(pastille_.id);
  waitForFocus("the pastille activated", pastille_.id);
  expectPastilleOnTop(restackAfter(given, false), "the pastille activated");
  const Aim pressed = aim(slide_.id);
  if (pressed.hadFocus) throw Failure("the slide held the keyboard focus before the click on it");
  const auto [sx, sy] = clickableSlidePoint();
  x_.click(sx, sy, 1);
  waitForFocus("the clicked slide", slide_.id);
  const size_t restacked = restackAfter(pressed, true);
  expectAbove(restacked, about.id, access.id, "a click on the slide after the About box came to the front");
  expectPastilleOnTop(restacked, "a click on the slide with two dialogs open");
  expectNoMove(pressed.mark, "a click on the slide with two dialogs open");

  closeDialog("the About box", about, "the close box", ZPRT_UI_ABOUT_EVENT_CLOSE);
  closeDialog("the address dialog", access, "the close box", ZPRT_UI_ACCESS_EVENT_CANCEL);
}

// A second copy hands over what it was given and ends, within the bound for a
// hand-over.
void Driver::secondCopy() {
  const size_t mark = run_.trace().size();
  const int status = run_.runAnother(o_.player, {"--open", "test*demo"});
  if (status != 0) throw Failure("the second copy exited with status " + std::to_string(status));
  run_.waitForLine("handed over: open test*demo", mark);
  run_.waitForLine(eventLine(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY), mark);
  // Without an address it brings the player's windows forward, the pastille above the sites.
  const size_t shown = run_.trace().size();
  if (run_.runAnother(o_.player, {}) != 0) {
    throw Failure("the second copy without arguments failed");
  }
  expectPastilleOnTop(run_.waitForLine("handed over: show", shown), "a second copy asked to show the player");
}

// Links a later copy hands over from outside: one far too long for any
// address brings up the error dialog, one that cannot be read the empty
// address dialog with a line saying so, taller than the dialog without it.
// Neither ends the player.
void Driver::linksFromOutside() {
  std::set<unsigned long> before = windowIds();
  size_t mark = run_.trace().size();
  const std::string tooLong = "leaptozivaron:" + std::string(1100, 'a') + "*b";
  if (run_.runAnother(o_.player, {tooLong}) != 0) throw Failure("the copy with the long link failed");
  run_.waitForLine("handed over: link " + tooLong, mark);
  run_.waitForLine(commandLine(ZPRT_UI_ERROR_COMMAND_SHOW), mark);
  const TopWindow error = waitForDialog("the error dialog saying the address is too long", before);
  closeDialog("the error dialog", error, "its button", ZPRT_UI_ERROR_EVENT_CLOSE);

  before = windowIds();
  mark = run_.trace().size();
  if (run_.runAnother(o_.player, {"leaptozivaron:bad%zz"}) != 0) {
    throw Failure("the copy with the unreadable link failed");
  }
  run_.waitForLine("shown: The link could not be read.", mark);
  const TopWindow noted = waitForDialog("the address dialog saying the link could not be read", before);
  closeDialog("the address dialog", noted, "Escape", ZPRT_UI_ACCESS_EVENT_CANCEL);
  before = windowIds();
  pastilleMenu({XK_Down, XK_Return}, ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE);
  const TopWindow plain = waitForDialog("the address dialog without the note", before);
  if (plain.height >= noted.height) {
    throw Failure("the address dialog is no taller with the note (" + std::to_string(noted.height) + ") than without (" +
                  std::to_string(plain.height) + ")");
  }
  closeDialog("the address dialog", plain, "Escape", ZPRT_UI_ACCESS_EVENT_CANCEL);
  const std::vector<std::string> lines = run_.trace();
  if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("fatal") != std::string::npos; })) {
    throw Failure("the trace holds a fatal alert");
  }
}

// Links of astral characters, each two UTF-16 units: up to 1,024 characters
// the address dialog offers the address whole (what its field holds is read
// back through the clipboard, as a user would copy it), one longer is told
// too long in the error dialog. The dialog stays up between the offers.
void Driver::linkLengths() {
  const auto astral = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xF0\x9F\x98\x80";  // U+1F600
    return text;
  };
  struct Row {
    const char* name;
    std::string address;
  };
  const Row offered[] = {
      {"1,023 astral characters", astral(1023)},
      {"1,024 astral characters", astral(1024)},
      {"511 astral characters, then a*b", astral(511) + "a*b"},
      {"1,022 a, then * and an astral character", std::string(1022, 'a') + "*" + astral(1)},
  };
  const auto handOver = [&](const std::string& address) {
    const std::string link = "leaptozivaron:" + address;
    const size_t mark = run_.trace().size();
    if (run_.runAnother(o_.player, {link}) != 0) throw Failure("the copy with the link failed");
    run_.waitForLine("handed over: link " + link, mark);
    return mark;
  };
  std::string copied = x_.clipboardText(1000);
  TopWindow dialog;
  for (const Row& r : offered) {
    const std::set<unsigned long> before = windowIds();
    const size_t mark = handOver(r.address);
    run_.waitForLine(commandLine(ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS), mark);
    if (dialog.id == 0) dialog = waitForDialog("the address dialog", before);
    // Select all and copy until the clipboard changes: the caret's move to
    // the end a moment after the show may undo a selection made before it.
    const std::string last = copied;
    run_.waitUntil(std::string("the address dialog's field with ") + r.name + " to reach the clipboard", [&] {
      x_.controlKey(XK_a);
      x_.controlKey(XK_c);
      copied = x_.clipboardText(1000);
      return copied != last;
    });
    if (copied != r.address) {
      throw Failure(std::string("the address dialog offers ") + r.name + " as " + std::to_string(copied.size()) +
                    " bytes, not the link's " + std::to_string(r.address.size()));
    }
  }
  closeDialog("the address dialog", dialog, "Escape", ZPRT_UI_ACCESS_EVENT_CANCEL);

  const std::set<unsigned long> before = windowIds();
  const size_t mark = handOver(astral(1025));
  run_.waitForLine(commandLine(ZPRT_UI_ERROR_COMMAND_SHOW), mark);
  const TopWindow error = waitForDialog("the error dialog saying 1,025 astral characters are too long", before);
  closeDialog("the error dialog", error, "its button", ZPRT_UI_ERROR_EVENT_CLOSE);
}

void Driver::terminate() {
  // SIGTERM ends the player cleanly, and the visit is remembered.
  const int status = run_.terminate(e2e::kQuitLimit);
  if (status != 0) throw Failure("the player exited with status " + std::to_string(status) + " on SIGTERM");
  std::ifstream recents(run_.outdir() + "/config/recents.xml");
  const std::string text((std::istreambuf_iterator<char>(recents)), std::istreambuf_iterator<char>());
  if (text.find("test*demo") == std::string::npos) {
    throw Failure("config/recents.xml does not list test*demo; it holds:\n" + text);
  }
}

// A config folder the player cannot write: each list file is a folder that
// holds a file (which stops root too), the folder itself read-only. Adding a
// favourite shows the error dialog; the quit still ends with 0 and says the
// failure on stderr.
void Driver::readOnlyConfig(const Options& o, XSession& x) {
  PlayerRun run(o.site);
  const std::string config = run.outdir() + "/config";
  for (const char* name : {"favorites.xml", "recents.xml"}) {
    std::filesystem::create_directories(config + "/" + name + "/kept");
  }
  std::filesystem::permissions(config, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // Writable again before the run's folder is removed.
  struct Restore {
    std::string folder;
    ~Restore() {
      std::error_code ignored;
      std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                   ignored);
    }
  } restore{config};
  run.start(o.player, {"--open", "test*demo"});
  try {
    Driver d(o, x, run);
    run.waitForLine("first turn done");
    run.waitForLine(commandLine(ZPRT_UI_ZSITES_COMMAND_SITE_SHOW));
    const TopWindow slide = d.waitForStillWindow("the slide window", isSlideWindow);
    const std::set<unsigned long> before = d.windowIds();
    const size_t mark = run.trace().size();
    d.addFavorite(slideZone(slide));
    run.waitForLine(commandLine(ZPRT_UI_ERROR_COMMAND_SHOW), mark);
    d.waitForDialog("the error dialog saying the favourites could not be saved", before);
    const int status = run.terminate(e2e::kQuitLimit);
    if (status != 0) throw Failure("the player exited with status " + std::to_string(status) + " on SIGTERM");
    std::ifstream output(run.outdir() + "/player-output.txt");
    const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    // The visit could not be saved. The favourite told as not kept was undone
    // whole, so the favourites are as they were and nothing is said of them.
    if (text.find("Error: The list of recent sites could not be saved.") == std::string::npos ||
        text.find("favorites") != std::string::npos) {
      throw Failure("the player's output does not say the recents alone could not be saved; it holds:\n" + text);
    }
  } catch (const Failure& f) {
    run.keepLogs(o.artifacts);
    throw Failure(std::string("scenario \"a read-only config folder\": ") + f.what() + "\n" + run.tail(20));
  }
  std::cout << "scenario passed: a read-only config folder\n";
}

// The report the test command reads as a GoogleTest program's, where
// ZPRT_TEST_REPORT names it (tools/test_report.py): each scenario that passed,
// written once all did, so that a run that ends early never passes unseen.
bool writeReport(const std::vector<std::string>& passed) {
  const char* path = std::getenv("ZPRT_TEST_REPORT");
  if (path == nullptr || *path == '\0') return true;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" << passed.size()
      << "\">\n  <testsuite name=\"Scenarios\">\n";
  for (const std::string& id : passed) {
    out << "    <testcase name=\"" << id << "\" classname=\"Scenarios\" status=\"run\" result=\"completed\" />\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> passed;
  try {
    options = parseOptions(argc, argv);
  } catch (const Failure& f) {
    std::cerr << f.what() << "\n";
    return 2;
  }
  try {
    XSession x;
    std::unique_ptr<WindowManager> wm;
    if (options.windowManager) wm = std::make_unique<WindowManager>(x);
    PlayerRun run(options.site);
    run.start(options.player, {"--developer"});
    try {
      Driver(options, x, run).runAll(&passed);
    } catch (const Failure& f) {
      run.keepLogs(options.artifacts);
      std::cerr << "FAILED: " << f.what() << "\n" << run.tail(40) << "whole trace and output: " << options.artifacts
                << "/player_e2e.{trace,output}.txt\n";
      return 1;
    }
    Driver::readOnlyConfig(options, x);
    passed.push_back("ReadOnlyConfig");
  } catch (const Failure& f) {
    std::cerr << "FAILED: " << f.what() << "\n";
    return 1;
  }
  if (!writeReport(passed)) {
    std::cerr << "FAILED: the report " << std::getenv("ZPRT_TEST_REPORT") << " could not be written\n";
    return 1;
  }
  std::cout << "all steps passed\n";
  return 0;
}
