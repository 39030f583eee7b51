#include "testkit.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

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
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}
