#include "player_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A copy started to hand a request over ends, once its request has reached
// the player, within this many times what it took to get there, and never
// sooner than the floor. Its exit (the leak check's, under the sanitizers)
// slows with the machine's load as its start does, so the bound is taken
// from the start of this very copy: over 120 copies under the sanitizers,
// pinned to 2 cores beside 2 to 20 busy loops (load up to 25), the exit took
// at most 0.74 times the hand-over. That start is itself bounded by
// kWaitLimit, so a copy that never ends still fails, within a minute.
constexpr int kExitPerHandOver = 3;
constexpr std::chrono::milliseconds kExitFloor{5000};

bool handedOverSince(const std::vector<std::string>& lines, size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind("handed over: ", 0) == 0) return true;
  }
  return false;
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
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"ZIVARON_OUTDIR", outdir_},
      {"ZIVARON_PLAYER_TRACE", tracePath_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"TMPDIR", tmpdir_},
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
  // Until the player traces the request: unknown, the bound of any step.
  std::optional<milliseconds> handedOver;
  milliseconds exitLimit{0};
  auto end = start + kWaitLimit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    const auto now = std::chrono::steady_clock::now();
    if (!handedOver && handedOverSince(trace(), mark)) {
      handedOver = std::chrono::duration_cast<milliseconds>(now - start);
      exitLimit = std::max(kExitFloor, kExitPerHandOver * *handedOver);
      end = now + exitLimit;
    }
    if (now > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (!handedOver) {
        throw Failure("the second copy's request did not reach the player within " +
                      std::to_string(kWaitLimit.count()) + " s, nor did the copy end");
      }
      throw Failure("the second copy did not exit within " + std::to_string(exitLimit.count()) +
                    " ms of its request reaching the player, " + std::to_string(handedOver->count()) +
                    " ms after its start (" + std::to_string(kExitPerHandOver) + " times that, at least " +
                    std::to_string(kExitFloor.count()) + " ms)");
    }
    std::this_thread::sleep_for(milliseconds(handedOver ? 10 : 20));
  }
  std::cout << "another copy ended after " << elapsedMs(start) << " ms";
  if (handedOver) std::cout << ", its request reached the player after " << handedOver->count() << " ms";
  std::cout << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
