// The player on the demo site under a real X server, driven like a person
// would: real pointer and key events through XTest, no window manager, and
// every step confirmed by the player's trace or by the windows on screen.
//
//   player_e2e --player <player> --site <demo site> --golden <folder>
//              --artifacts <folder> [--update-goldens]
//
// Exits 0 when every step happened; otherwise prints the step that did not,
// the tail of the player's trace and output, and exits 1.
#include <QImage>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "failure.h"
#include "golden.h"
#include "player_run.h"
#include "x_session.h"

namespace {

using e2e::Failure;
using e2e::PlayerRun;
using e2e::TopWindow;
using e2e::XSession;
using std::chrono::milliseconds;

constexpr int kEventMoved = 1101036;       // the pastille was dragged
constexpr int kEventOpenSite = 1101027;    // pastille menu: open a site
constexpr int kEventViewSource = 1101021;  // slide menu: view source
constexpr int kEventActivateButton = 1101012;
constexpr int kCommandSiteShow = 2201017, kCommandSiteUpdateSlide = 2201019;
constexpr int kCommandPastilleUpdateImage = 2201029;
constexpr int kSlideWidth = 640, kSlideHeight = 480;

struct Options {
  std::string player, site, golden, artifacts;
  bool updateGoldens = false;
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
    else throw Failure("unknown argument " + a);
  }
  if (o.player.empty() || o.site.empty() || o.golden.empty() || o.artifacts.empty()) {
    throw Failure("usage: player_e2e --player P --site S --golden G --artifacts A [--update-goldens]");
  }
  // The player runs in its output folder: relative paths would point elsewhere there.
  for (std::string* path : {&o.player, &o.site, &o.golden, &o.artifacts}) *path = std::filesystem::absolute(*path).string();
  return o;
}

std::string eventLine(int id) { return "event " + std::to_string(id); }

std::string commandLine(int kind) { return "command " + std::to_string(kind); }

void settle(milliseconds ms) { std::this_thread::sleep_for(ms); }

std::string describe(const TopWindow& w) {
  std::ostringstream s;
  s << "0x" << std::hex << w.id << std::dec << " " << w.width << "x" << w.height << "+" << w.x << "+" << w.y
    << (w.overrideRedirect ? " override" : "") << " \"" << w.title << "\"";
  return s.str();
}

std::string listWindows(XSession& x) {
  std::string text;
  for (const TopWindow& w : x.viewableWindows()) text += "  " + describe(w) + "\n";
  return text.empty() ? "  (none)\n" : text;
}

class Driver {
 public:
  Driver(const Options& options, XSession& x, PlayerRun& run) : o_(options), x_(x), run_(run) {}

  void runAll();

 private:
  // The first viewable window matching `match`, waited for.
  TopWindow waitForWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match);
  // Waits until the window keeps its geometry over several polls, and returns it.
  TopWindow waitForStillWindow(const std::string& what, const std::function<bool(const TopWindow&)>& match);
  // Waits for a new popup menu, still in place. Keys then reach it: in popup
  // mode the player gives the open menu every key any of its windows gets.
  void waitForMenu(const std::string& what, const std::set<unsigned long>& before);
  // Waits until the slide window is still and shows what the golden `name`
  // shows (any still slide when goldens are being written); returns the window.
  TopWindow waitForSlide(const std::string& name);
  std::pair<int, int> firstButton(const std::string& name);

  const Options& o_;
  XSession& x_;
  PlayerRun& run_;
};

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

void Driver::waitForMenu(const std::string& what, const std::set<unsigned long>& before) {
  waitForStillWindow(what, [&](const TopWindow& w) {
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
    return l != commandLine(kCommandPastilleUpdateImage);
  }));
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

void Driver::runAll() {
  run_.waitForLine("first turn done");
  std::cout << "first turn done\n";

  // The pastille: the small top-level window, once its opening glide is over.
  const auto isPastille = [](const TopWindow& w) {
    return !w.overrideRedirect && w.width >= 16 && w.height >= 16 && w.width <= 256 && w.height <= 256;
  };
  TopWindow pastille = waitForStillWindow("the pastille", isPastille);
  std::cout << "pastille " << describe(pastille) << "\n";

  // Drag it by its centre to the top left corner.
  size_t mark = run_.trace().size();
  const int cx = pastille.x + pastille.width / 2, cy = pastille.y + pastille.height / 2;
  x_.moveTo(cx, cy);
  x_.button(1, true);
  x_.glideTo(pastille.width / 2 + 4, pastille.height / 2 + 4, 24);
  x_.button(1, false);
  run_.waitForLine(eventLine(kEventMoved), mark);
  pastille = waitForStillWindow("the dragged pastille", isPastille);
  if (pastille.x > 64 || pastille.y > 64) {
    throw Failure("the pastille did not end in the top left corner: " + describe(pastille));
  }
  std::cout << "pastille dragged to " << describe(pastille) << "\n";

  // Its menu, by a right click; the first item opens the address dialog.
  std::set<unsigned long> before;
  for (const TopWindow& w : x_.viewableWindows()) before.insert(w.id);
  mark = run_.trace().size();
  x_.click(pastille.x + pastille.width / 2, pastille.y + pastille.height / 2, 3);
  waitForMenu("the pastille's menu", before);
  x_.key(XK_Down);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(kEventOpenSite), mark);

  // The address dialog: a new managed window that takes the keyboard.
  const TopWindow dialog = waitForWindow("the address dialog", [&](const TopWindow& w) {
    return !w.overrideRedirect && before.count(w.id) == 0 && w.width > 100 && w.height > 60 && !isPastille(w);
  });
  std::cout << "address dialog " << describe(dialog) << "\n";
  run_.waitUntil("the address dialog to take the keyboard focus", [&] { return x_.hasFocus(dialog.id); });
  x_.type("test*demo");
  x_.key(XK_Return);
  const auto typed = std::chrono::steady_clock::now();

  run_.waitForLine(commandLine(kCommandSiteShow), mark);
  TopWindow slide = waitForSlide("home");
  const auto shown = std::chrono::steady_clock::now();
  std::cout << "slide window " << describe(slide) << "\n";
  std::cout << "address to first slide: "
            << std::chrono::duration_cast<milliseconds>(shown - typed).count() << " ms (settling included)\n";

  // The home slide's first button leads to the second slide.
  const auto [bx, by] = firstButton("home");
  const int zx = slideZone(slide).x(), zy = slideZone(slide).y();
  mark = run_.trace().size();
  x_.moveTo(zx + bx - 20, zy + by);
  x_.click(zx + bx, zy + by, 1);
  // Away from the slide, so that no button shows its pointer-over look.
  x_.glideTo(x_.screenWidth() - 2, x_.screenHeight() - 2, 12);
  mark = run_.waitForLine(eventLine(kEventActivateButton), mark);
  run_.waitForLine(commandLine(kCommandSiteUpdateSlide), mark);
  slide = waitForSlide("next");

  // The slide's menu, by a right click on a spot without a button; counted
  // from its end, View source is the fourth item a developer sees.
  before.clear();
  for (const TopWindow& w : x_.viewableWindows()) before.insert(w.id);
  mark = run_.trace().size();
  x_.click(zx + kSlideWidth / 2, zy + kSlideHeight - 8, 3);
  waitForMenu("the slide's menu", before);
  for (int i = 0; i < 4; ++i) x_.key(XK_Up);
  x_.key(XK_Return);
  run_.waitForLine(eventLine(kEventViewSource), mark);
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

  // SIGTERM ends the player cleanly, and the visit is remembered.
  const auto term = std::chrono::steady_clock::now();
  const int status = run_.terminate(milliseconds(5000));
  std::cout << "exit " << std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - term).count()
            << " ms after SIGTERM\n";
  if (status != 0) throw Failure("the player exited with status " + std::to_string(status) + " on SIGTERM");
  std::ifstream recents(run_.outdir() + "/config/recents.xml");
  const std::string text((std::istreambuf_iterator<char>(recents)), std::istreambuf_iterator<char>());
  if (text.find("test*demo") == std::string::npos) {
    throw Failure("config/recents.xml does not list test*demo; it holds:\n" + text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const Failure& f) {
    std::cerr << f.what() << "\n";
    return 2;
  }
  try {
    XSession x;
    PlayerRun run(options.site);
    run.start(options.player, {"--developer"});
    try {
      Driver(options, x, run).runAll();
    } catch (const Failure& f) {
      run.keepLogs(options.artifacts);
      std::cerr << "FAILED: " << f.what() << "\n" << run.tail(40) << "whole trace and output: " << options.artifacts
                << "/player_e2e.{trace,output}.txt\n";
      return 1;
    }
  } catch (const Failure& f) {
    std::cerr << "FAILED: " << f.what() << "\n";
    return 1;
  }
  std::cout << "all steps passed\n";
  return 0;
}
