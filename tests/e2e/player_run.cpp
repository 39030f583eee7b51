#include "player_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "failure.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw Failure("cannot write " + path.string());
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // A line still being written has no line feed yet: it is left for the next read.
  while (std::getline(in, line)) {
    if (in.eof()) break;
    lines.push_back(line);
  }
  return lines;
}

long long elapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The last `count` lines, a run of equal lines shown once with its length.
std::string lastLines(const std::vector<std::string>& lines, size_t count) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i + 1;
    while (j < lines.size() && lines[j] == lines[i]) ++j;
    shown.push_back(j - i > 1 ? lines[i] + "  (x" + std::to_string(j - i) + ")" : lines[i]);
    i = j;
  }
  std::string text;
  for (size_t i = shown.size() > count ? shown.size() - count : 0; i < shown.size(); ++i) text += "  " + shown[i] + "\n";
  return text.empty() ? "  (empty)\n" : text;
}

// A copy started to hand a request over traces its start once its
// application is made, then claims: its request reaches the player within
// what that start took, and never sooner than the floor. Both slow with the
// machine's load alike, so the bound is taken from this very copy, and a
// hand-over that waits on a fixed clock fails unless the start took as long:
// the start takes 0.5 s idle under the sanitizers, the hand-over after it
// 0.05 s; over 60 copies pinned to 2 cores beside 4 busy loops, the machine
// at load 30, the start took 1.2 to 9 s and the hand-over at most 0.12 times
// that (1 s after a 9 s start).
constexpr int kHandOverPerStart = 1;
constexpr std::chrono::milliseconds kHandOverFloor{1000};

// A copy ends, once its request has reached the player, within this many
// times what it took to get there, and never sooner than the floor. Its exit
// (the leak check's, under the sanitizers) slows with the machine's load as
// its start does, so the bound is taken from the start of this very copy:
// over 120 copies under the sanitizers, pinned to 2 cores beside 2 to 20 busy
// loops (load up to 25), the exit took at most 0.74 times the hand-over.
constexpr int kExitPerHandOver = 3;
constexpr std::chrono::milliseconds kExitFloor{5000};

std::optional<size_t> lineSince(const std::vector<std::string>& lines, size_t from,
                                const std::function<bool(const std::string&)>& match) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (match(lines[i])) return i;
  }
  return std::nullopt;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// What the process `pid` is doing, for a failure report, and then its end:
// its state and each thread's kernel wait, every thread's stack where gdb
// may attach, else its main thread's as the sanitizers report an abort.
std::string whereItStandsThenEnd(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string stat = readText(proc + "/stat");
  const size_t name = stat.rfind(')');
  std::ostringstream out;
  out << "process " << pid << ": state "
      << (name != std::string::npos && name + 2 < stat.size() ? stat.substr(name + 2, 1) : "unknown") << "\n";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(proc + "/task", error)) {
    out << "  thread " << task.path().filename().string() << " (" << readText((task.path() / "comm").string())
        << "): wchan " << readText((task.path() / "wchan").string()) << ", syscall "
        << readText((task.path() / "syscall").string()) << "\n";
  }
  std::string stacks;
  const std::string gdb = "timeout 60 gdb -nx -batch -p " + std::to_string(pid) + " -ex 'thread apply all bt' 2>&1";
  if (FILE* pipe = ::popen(gdb.c_str(), "r")) {
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) stacks.append(chunk, got);
    ::pclose(pipe);
  }
  if (stacks.find("\n#0 ") != std::string::npos) {
    out << "its stacks:\n" << stacks;
  } else {
    // No debugger here (a container may refuse ptrace): the main thread
    // aborts, which the sanitizers report with its stack in its output.
    out << "no debugger could attach; the copy was sent SIGABRT\n";
    ::syscall(SYS_tgkill, pid, pid, SIGABRT);
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return out.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return out.str();
}

}  // namespace

PlayerRun::PlayerRun(const std::string& siteDir) {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zprt-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw Failure("cannot make a temporary output folder in " + pattern);
  outdir_ = pattern;
  std::error_code error;
  fs::copy(siteDir, outdir_, fs::copy_options::recursive, error);
  if (error) throw Failure("cannot copy the demo site from " + siteDir + ": " + error.message());
  fs::create_directories(fs::path(outdir_) / "config");
  // Setting 4 is 1000 thousandths: the slides at scale 1.0 whatever the screen.
  writeFile(fs::path(outdir_) / "config" / "scaling_factor.ini", "scaling_factor=4\n");
  // A home, configuration and temporary folder of its own: the single-instance
  // lock and anything written under home stay inside this run. No session
  // runtime folder, as after a login by su or ssh: the player makes one in
  // the temporary folder, whose path is over 200 bytes long, as a user's may be.
  tmpdir_ = outdir_ + "/tmp-" + std::string(outdir_.size() < 200 ? 200 - outdir_.size() : 8, 't');
  for (const std::string& sub : {outdir_ + "/home", outdir_ + "/home/.config", outdir_ + "/home/.cache",
                                 outdir_ + "/home/.local/share", tmpdir_}) {
    fs::create_directories(sub);
  }
  tracePath_ = (fs::path(outdir_) / "player-trace.txt").string();
  logPath_ = (fs::path(outdir_) / "player-output.txt").string();
}

PlayerRun::~PlayerRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!outdir_.empty()) fs::remove_all(outdir_, ignored);
}

pid_t PlayerRun::spawn(const std::string& player, const std::vector<std::string>& args, const std::string& logPath) {
  const std::string home = outdir_ + "/home";
  const char* asan = ::getenv("ASAN_OPTIONS");
  const std::string asanOptions = asan != nullptr ? asan : "";
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"ZIVARON_OUTDIR", outdir_},
      {"ZIVARON_PLAYER_TRACE", tracePath_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"TMPDIR", tmpdir_},
      // An abort the driver sends shows where the process stood.
      {"ASAN_OPTIONS", asanOptions.empty() ? "handle_abort=1" : asanOptions + ":handle_abort=1"},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = entry.rfind("XDG_RUNTIME_DIR=", 0) == 0;
    for (const auto& [name, value] : overrides) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{player};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw Failure("cannot open " + logPath);
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure("fork failed");
  if (pid == 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
    if (::chdir(outdir_.c_str()) != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(log);
  return pid;
}

void PlayerRun::start(const std::string& player, const std::vector<std::string>& args) {
  pid_ = spawn(player, args, logPath_);
}

int PlayerRun::runAnother(const std::string& player, const std::vector<std::string>& args) {
  using std::chrono::milliseconds;
  const std::string logPath = outdir_ + "/another-output.txt";
  const size_t mark = trace().size();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(player, args, logPath);
  const std::string startLine = "started: process " + std::to_string(pid);
  const auto since = [&start](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t - start);
  };
  // Its start is a step of its own; then the hand-over and the exit are
  // bounded from what the steps before them took.
  std::optional<milliseconds> started, handedOver;
  milliseconds limit = kWaitLimit;
  auto end = start + limit;
  std::optional<int> status;
  for (;;) {
    int s = 0;
    // Reaped before the trace is read: a copy that ended has its lines there.
    if (!status && ::waitpid(pid, &s, WNOHANG) == pid) status = s;
    const auto now = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = trace();
    if (!started && lineSince(lines, mark, [&](const std::string& l) { return l == startLine; })) {
      started = since(now);
      limit = std::max(kHandOverFloor, kHandOverPerStart * *started);
      end = now + limit;
    }
    if (started && !handedOver &&
        lineSince(lines, mark, [](const std::string& l) { return l.rfind("handed over: ", 0) == 0; })) {
      handedOver = since(now);
      limit = std::max(kExitFloor, kExitPerHandOver * *handedOver);
      end = now + limit;
    }
    if (status) {
      // A copy that failed is the caller's to judge; one that succeeded has handed over.
      if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0 || handedOver) break;
      if (!started) throw Failure("the second copy ended with 0 without tracing its start (\"" + startLine + "\")");
    }
    if (now > end) {
      std::string what;
      if (!started) {
        what = "the second copy traced no start within " + std::to_string(kWaitLimit.count()) + " s";
      } else if (!handedOver) {
        what = "the second copy's request did not reach the player within " + std::to_string(limit.count()) +
               " ms of the copy's start, which took " + std::to_string(started->count()) + " ms (" +
               std::to_string(kHandOverPerStart) + " times that, at least " + std::to_string(kHandOverFloor.count()) +
               " ms)";
      } else {
        what = "the second copy did not exit within " + std::to_string(limit.count()) +
               " ms of its request reaching the player, " + std::to_string(handedOver->count()) +
               " ms after its start (" + std::to_string(kExitPerHandOver) + " times that, at least " +
               std::to_string(kExitFloor.count()) + " ms)";
      }
      what += status ? "; the copy ended with 0\n" : "; where the copy stood:\n" + whereItStandsThenEnd(pid);
      std::vector<std::string> own;
      for (size_t i = mark; i < lines.size(); ++i) own.push_back(lines[i]);
      throw Failure(what + "the trace since the copy was started:\n" + lastLines(own, 20) + "the copy's output:\n" +
                    lastLines(readLines(logPath), 60));
    }
    std::this_thread::sleep_for(milliseconds(started ? 10 : 20));
  }
  std::cout << "another copy ended after " << since(std::chrono::steady_clock::now()).count() << " ms";
  if (started) std::cout << ", its start took " << started->count() << " ms";
  if (handedOver) std::cout << ", its request reached the player after " << handedOver->count() << " ms";
  std::cout << "\n";
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool PlayerRun::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = status;
    pid_ = -1;
    return false;
  }
  return true;
}

int PlayerRun::terminate(std::chrono::milliseconds limit) {
  if (!running()) throw Failure("the player was no longer running when it was to be terminated");
  ::kill(pid_, SIGTERM);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > end) {
      throw Failure("the player did not exit within " + std::to_string(limit.count()) + " ms of SIGTERM");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << "exit " << elapsedMs(start) << " ms after SIGTERM\n";
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::vector<std::string> PlayerRun::trace() const { return readLines(tracePath_); }

void PlayerRun::waitUntil(const std::string& what, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    if (done()) return;
    if (!running()) {
      throw Failure("the player exited (status " + std::to_string(status_) + ") while waiting for " + what);
    }
    if (std::chrono::steady_clock::now() > end) {
      throw Failure("timed out after " + std::to_string(kWaitLimit.count()) + " s waiting for " + what);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

size_t PlayerRun::waitForLine(const std::string& line, size_t from) {
  size_t found = 0;
  waitUntil("the trace line \"" + line + "\"", [&] {
    const std::vector<std::string> lines = trace();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i] == line) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

void PlayerRun::keepLogs(const std::string& folder) const {
  std::error_code ignored;
  fs::copy_file(tracePath_, fs::path(folder) / "player_e2e.trace.txt", fs::copy_options::overwrite_existing, ignored);
  fs::copy_file(logPath_, fs::path(folder) / "player_e2e.output.txt", fs::copy_options::overwrite_existing, ignored);
}

std::string PlayerRun::tail(size_t count) const {
  std::ostringstream out;
  out << "last lines of the player's trace:\n" << lastLines(trace(), count);
  out << "last lines of the player's output:\n" << lastLines(readLines(logPath_), count);
  return out.str();
}

}  // namespace e2e
