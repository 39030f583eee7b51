#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

testkit_units::testkit_units(std::initializer_list<testkit_unit> units) {
  for (const testkit_unit& u : units) {
    if (!u.takeoff()) {
      ok_ = false;
      break;
    }
    flying_.push_back(u);
  }
  if (!ok_) {
    for (auto it = flying_.rbegin(); it != flying_.rend(); ++it) it->landing();
    flying_.clear();
  }
}

testkit_units::~testkit_units() {
  for (auto it = flying_.rbegin(); it != flying_.rend(); ++it) it->landing();
}

uint64_t testkit_heap_bytes() {
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  return usage.bytes_in_use;
}

size_t testkit_open_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

std::vector<long> testkit_thread_ids() {
  std::vector<long> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ids.push_back(std::stol(task.path().filename().string()));
  return ids;
}

int testkit_wait_child(pid_t pid, int limit_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  testkit_print_stacks(pid);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

namespace {
// Standard error as the program started: a death test points it at a file of
// its own while it waits for its child, which a bound that fires then would
// die in unread.
const int testkit_first_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);

// Points standard error back at the program's own, when it points elsewhere.
void testkit_restore_first_error() {
  struct stat now {}, first {};
  if (testkit_first_error < 0 || fstat(testkit_first_error, &first) != 0) return;
  if (fstat(STDERR_FILENO, &now) == 0 && now.st_dev == first.st_dev && now.st_ino == first.st_ino) return;
  fflush(stderr);
  dup2(testkit_first_error, STDERR_FILENO);
}

struct testkit_process {
  pid_t pid;
  pid_t parent;
  char state;
  unsigned long long start;  // in clock ticks since boot: with the id, the process's own
};

// Process `pid` as its stat (read from `stat`) tells.
bool testkit_parse_process(pid_t pid, const std::string& stat, testkit_process* process) {
  // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue
  // starttime: the name may hold spaces and parentheses.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return false;
  process->pid = pid;
  long parent = 0;
  if (std::sscanf(stat.c_str() + end + 1,
                  " %c %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &process->state,
                  &parent, &process->start) != 3) {
    return false;
  }
  process->parent = static_cast<pid_t>(parent);
  return true;
}

// Process `pid` as its stat in /proc tells; false when it has gone.
bool testkit_read_process(pid_t pid, testkit_process* process) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  return testkit_parse_process(pid, std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                               process);
}

// Whether the process whose /proc folder `folder` is still runs (or waits to
// be reaped) and started at `start`: a folder held open stays the process's
// own, and reads nothing once it is reaped, whoever has its id since.
bool testkit_folder_started_at(int folder, pid_t pid, unsigned long long start) {
  const int file = openat(folder, "stat", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  std::string stat;
  char chunk[512];
  for (ssize_t got; (got = read(file, chunk, sizeof chunk)) > 0;) stat.append(chunk, static_cast<size_t>(got));
  close(file);
  testkit_process now{};
  return testkit_parse_process(pid, stat, &now) && now.start == start;
}

// Each process /proc lists: not every kernel lists a task's children.
std::vector<testkit_process> testkit_processes() {
  std::vector<testkit_process> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    testkit_process process{};
    if (testkit_read_process(static_cast<pid_t>(std::stol(name)), &process)) all.push_back(process);
  }
  return all;
}

// The processes descended from this one. The kit's main makes the program
// a subreaper, so that an orphan of a child, in a session of its own too,
// becomes the program's child rather than init's, and stays of the family.
std::vector<testkit_process> testkit_family() {
  const std::vector<testkit_process> all = testkit_processes();
  std::vector<testkit_process> family;
  std::vector<pid_t> parents{getpid()};
  for (size_t i = 0; i < parents.size(); ++i) {
    for (const testkit_process& p : all) {
      if (p.parent != parents[i]) continue;
      family.push_back(p);
      parents.push_back(p.pid);
    }
  }
  return family;
}

bool testkit_is_stopped(char state) { return state == 'T' || state == 't' || state == 'Z' || state == 'X'; }

// Sends `signal` to `member` the first way the kernel offers (each checks the
// process is the one seen), so that the number of a member that ended, given
// to another process, never brings it the signal.
void testkit_signal_member(const testkit_process& member, int signal) {
  for (const testkit_signal_way way :
       {testkit_signal_way::process_handle, testkit_signal_way::folder_handle, testkit_signal_way::checked_kill}) {
    if (testkit_signal_process(member.pid, member.start, signal, way) || errno != ENOSYS) return;
  }
}

// Stops every process descended from this one, and returns them, each
// after its parent.
std::vector<testkit_process> testkit_stop_family() {
  // Until a look finds every member stopped (or ended): a member stopped no
  // longer forks, so the family is whole. One stuck in the kernel ends the
  // wait for it after 10 s.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<testkit_process> family;
  for (;;) {
    family = testkit_family();
    bool running = false;
    for (const testkit_process& member : family) {
      if (testkit_is_stopped(member.state)) continue;
      testkit_signal_member(member, SIGSTOP);
      running = true;
    }
    if (!running || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return family;
}

// Children first: where the program could not be made a subreaper, a
// child's child would otherwise go to init as its parent ends, and out of
// the family's reach.
void testkit_signal_family(const std::vector<testkit_process>& family, int signal) {
  for (auto member = family.rbegin(); member != family.rend(); ++member) testkit_signal_member(*member, signal);
}
}  // namespace

bool testkit_process_start(pid_t pid, unsigned long long* start) {
  testkit_process process{};
  if (!testkit_read_process(pid, &process)) return false;
  *start = process.start;
  return true;
}

bool testkit_signal_process(pid_t pid, unsigned long long start, int signal, testkit_signal_way way) {
  if (way == testkit_signal_way::process_handle) {
#ifdef SYS_pidfd_open
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) return false;  // gone, or ENOSYS
    testkit_process now{};
    bool sent = false;
    if (!testkit_read_process(pid, &now) || now.start != start) {
      errno = ESRCH;
    } else {
      sent = syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
    }
    const int error = errno;
    close(handle);
    errno = error;
    return sent;
#else
    errno = ENOSYS;
    return false;
#endif
  }
  // A /proc folder held open names its process as a handle does.
  const int folder = open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool sent = false;
  if (!testkit_folder_started_at(folder, pid, start)) {
    errno = ESRCH;
  } else if (way == testkit_signal_way::folder_handle) {
#ifdef SYS_pidfd_send_signal
    sent = syscall(SYS_pidfd_send_signal, folder, signal, nullptr, 0) == 0;
#else
    errno = ENOSYS;
#endif
  } else if (kill(pid, signal) == 0) {
    // Only the id: the process seen, when its folder still reads after the
    // signal, as it then held the id throughout; else another may have had
    // it by then, which is told.
    sent = testkit_folder_started_at(folder, pid, start);
    if (!sent) {
      std::fprintf(stderr,
                   "process %d ended as signal %d was sent to it: another process given its id since may have had it\n",
                   static_cast<int>(pid), signal);
    }
  }
  const int error = errno;
  close(folder);
  errno = error;
  return sent;
}

// Its thread, which waits for the scope's end up to the bound.
struct testkit_hang_bound::watch {
  std::mutex mutex;
  std::condition_variable changed;
  bool watching = false;
  bool done = false;
  std::thread thread;
};

// Returns once the thread waits, holding nothing a fork's child could need:
// a test may fork at once.
testkit_hang_bound::testkit_hang_bound(std::string what, int seconds) : watch_(new watch) {
  watch_->thread = std::thread([w = watch_, what = std::move(what), seconds] {
    std::unique_lock<std::mutex> lock(w->mutex);
    w->watching = true;
    w->changed.notify_all();
    if (w->changed.wait_for(lock, std::chrono::seconds(seconds), [w] { return w->done; })) return;
    testkit_restore_first_error();
    std::fprintf(stderr, "%s still runs after %d s: a wait or a loop never ends\n", what.c_str(), seconds);
    testkit_print_stacks(getpid());
    // Its children (a fork's, a death test's) are shown, and its whole
    // family ended: one left running, a grandchild too, would hold ctest's
    // pipe open to ctest's limit. Stopped first, none ends a wait of the
    // test's before the abort (in a death test's child, to report that it
    // did not die).
    for (const pid_t child : testkit_child_processes()) testkit_print_stacks(child);
    const std::vector<testkit_process> family = testkit_stop_family();
    std::string ids;
    for (const testkit_process& member : family) (ids += ' ') += std::to_string(member.pid);
    if (!ids.empty()) std::fprintf(stderr, "ending the test's processes:%s\n", ids.c_str());
    testkit_signal_family(family, SIGKILL);
    std::abort();
  });
  std::unique_lock<std::mutex> lock(watch_->mutex);
  watch_->changed.wait(lock, [w = watch_] { return w->watching; });
}

testkit_hang_bound::~testkit_hang_bound() {
  {
    std::lock_guard<std::mutex> lock(watch_->mutex);
    watch_->done = true;
  }
  watch_->changed.notify_all();
  watch_->thread.join();
  delete watch_;
}

// To standard error, beside the failure it explains (a death test's parent
// shows what its child wrote there).
void testkit_print_stacks(pid_t pid) {
  std::cerr << "stacks of process " << pid << ":" << std::endl;
  const std::string id = std::to_string(pid);
  fflush(nullptr);
  const std::string gdb = "timeout 120 gdb -nx -batch -p " + id + " -ex 'thread apply all bt' 1>&2 2>&1";
  if (std::system("command -v gdb >/dev/null 2>&1") == 0 && std::system(gdb.c_str()) == 0) return;
  // Without a debugger, where each thread waits as the kernel sees it.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + id + "/task", error)) {
    std::cerr << "thread " << task.path().filename().string() << ":" << std::endl;
    for (const char* file : {"wchan", "syscall", "stack"}) {
      std::ifstream in(task.path() / file);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::cerr << "  " << file << ": " << text << std::endl;
    }
  }
}

std::vector<pid_t> testkit_child_processes() {
  std::vector<pid_t> children;
  for (const testkit_process& p : testkit_processes()) {
    if (p.parent == getpid()) children.push_back(p.pid);
  }
  return children;
}

testkit_temp_folder::testkit_temp_folder(const char* prefix) {
  std::error_code failed;
  std::string pattern = (std::filesystem::temp_directory_path(failed) / (std::string(prefix) + "-XXXXXX")).string();
  if (!failed && mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

testkit_temp_folder::~testkit_temp_folder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int testkit_run_program(const std::vector<std::string>& argv, int limit_ms, std::string* output, bool errors_too) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  int out[2] = {-1, -1};
  if (output != nullptr && pipe2(out, O_CLOEXEC) != 0) return 127;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (output != nullptr && dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    if (output != nullptr && errors_too && dup2(out[1], STDERR_FILENO) < 0) _exit(127);
    execvp(words[0], words.data());
    _exit(127);
  }
  if (output != nullptr) close(out[1]);
  if (output != nullptr && child > 0) {
    // Read until the program closes its end or the bound passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    char chunk[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      output->append(chunk, static_cast<size_t>(got));
    }
  }
  if (output != nullptr) close(out[0]);
  return child < 0 ? 127 : testkit_wait_child(child, limit_ms);
}
