#include "testkit.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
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
  testkit_print_stacks(pid);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

void testkit_print_stacks(pid_t pid) {
  std::cout << "stacks of process " << pid << ":" << std::endl;
  const std::string id = std::to_string(pid);
  fflush(nullptr);
  const std::string gdb = "timeout 120 gdb -nx -batch -p " + id + " -ex 'thread apply all bt' 2>&1";
  if (std::system("command -v gdb >/dev/null 2>&1") == 0 && std::system(gdb.c_str()) == 0) return;
  // Without a debugger, where each thread waits as the kernel sees it.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + id + "/task", error)) {
    std::cout << "thread " << task.path().filename().string() << ":" << std::endl;
    for (const char* file : {"wchan", "syscall", "stack"}) {
      std::ifstream in(task.path() / file);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::cout << "  " << file << ": " << text << std::endl;
    }
  }
}
