// Taking off the units a test needs, and checking that the heap got back what
// a test took.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callseed/callseed.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libma/libma.h"
#include "libmm/libmm.h"
#include "mempool/mempool.h"
#include "platform/platform.h"
#include "random/random.h"
#include "rootclass/rootclass.h"

// The UTF-8 bytes of `count` code points, for comparing a runtime string
// with a literal.
inline std::string testkit_utf8(const uint32_t* items, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = items[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A unit's three functions, for a test's own list of units.
struct testkit_unit {
  const char* name;
  int (*takeoff)();
  void (*landing)();
  int (*is_cruising)();
};

#define TESTKIT_UNIT(name) \
  testkit_unit { #name, name##_unit_takeoff, name##_unit_landing, name##_unit_is_cruising }

// The spine units every runtime test stands on, in table order.
#define TESTKIT_SPINE                                                                              \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),          \
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callseed), TESTKIT_UNIT(random), \
      TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool)

// Takes off the listed units in order (the list must follow the unit table's
// order and start with the platform) and lands them in reverse on destruction.
// ok() tells whether every takeoff succeeded; a failure lands what flew.
class testkit_units {
 public:
  testkit_units(std::initializer_list<testkit_unit> units);
  ~testkit_units();
  testkit_units(const testkit_units&) = delete;
  testkit_units& operator=(const testkit_units&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<testkit_unit> flying_;
  bool ok_ = true;
};

// Payload bytes the heap holds now.
uint64_t testkit_heap_bytes();

// Descriptors the process holds now; a test that opens files or sockets must
// give back what it took.
size_t testkit_open_descriptors();

// The kernel ids of the process's threads now. The kernel lists a joined
// thread until it has reaped it, which a busy machine may put off.
std::vector<long> testkit_thread_ids();

// Waits up to `limit_ms` for the child process `pid` to end and reaps it: its
// exit code, or -1 when a signal ended it. A child still running at the bound
// is killed (SIGKILL) and reaped, and the result is -2; the stacks of its
// threads are printed first, so that the failure tells where it waited.
int testkit_wait_child(pid_t pid, int limit_ms);

// Forks a child that exits with what `body` returns, and waits for it as
// testkit_wait_child does; -3 when the fork fails.
template <class Body>
int testkit_run_child(Body&& body, int limit_ms) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child < 0 ? -3 : testkit_wait_child(child, limit_ms);
}

// A fresh folder of the caller's own under the temporary folder (TMPDIR or
// /tmp), removed with everything in it at destruction, so that two runs at
// once, or runs by two users, never meet in one file. path() is empty when
// the folder could not be made.
class testkit_temp_folder {
 public:
  explicit testkit_temp_folder(const char* prefix = "zprt-test");
  ~testkit_temp_folder();
  testkit_temp_folder(const testkit_temp_folder&) = delete;
  testkit_temp_folder& operator=(const testkit_temp_folder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the program argv[0] (a path, or a name found on PATH) with its words
// as they are, no shell between, and waits for it as testkit_wait_child does;
// 127 when it cannot be started. With `output`, what it writes to its
// standard output (and, with `errors_too`, to its standard error) is kept
// there, read until every process holding it closes it or the bound passes.
int testkit_run_program(const std::vector<std::string>& argv, int limit_ms, std::string* output = nullptr,
                        bool errors_too = false);

// Ends the program when it is still inside this object's scope after
// `seconds`, printing `what` and where each thread stands, its children's
// too, and ending every process descended from it: a wait or a spin that
// never ends then fails with its own message, not at ctest's limit. The main
// of every test program holds one over each test.
class testkit_hang_bound {
 public:
  testkit_hang_bound(std::string what, int seconds);
  ~testkit_hang_bound();
  testkit_hang_bound(const testkit_hang_bound&) = delete;
  testkit_hang_bound& operator=(const testkit_hang_bound&) = delete;

 private:
  struct watch;
  watch* watch_;
};

// Prints where each thread of process `pid` stands, to standard error:
// through gdb when there is one, else the kernel's wait channel, system call
// and stack of each.
void testkit_print_stacks(pid_t pid);

// The start of process `pid`, in clock ticks since boot, as /proc tells it:
// with the id, the process's own. False when it has gone.
bool testkit_process_start(pid_t pid, unsigned long long* start);

// The ways to signal a process seen by its id, best first; each checks, the
// process held, that it is the one seen (its start). process_handle: a pidfd
// (Linux 5.3); folder_handle: the process's /proc folder as the handle (Linux
// 5.1); checked_kill: kill() by id, the start checked before the signal and
// after it, where a process that ended meanwhile is told on standard error.
enum class testkit_signal_way { process_handle, folder_handle, checked_kill };

// Sends `signal` to process `pid` when it is the one that started at `start`
// (testkit_process_start); true when sent to it. False, errno ENOSYS, when
// the kernel lacks the way.
bool testkit_signal_process(pid_t pid, unsigned long long start, int signal, testkit_signal_way way);

// The processes this one forked that run still (or wait to be reaped), and
// the orphans of those, which the kit's main makes this one's.
std::vector<pid_t> testkit_child_processes();
