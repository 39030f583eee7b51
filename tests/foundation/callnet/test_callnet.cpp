#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callmem/callmem.h"
#include "callnet/callnet.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "net_resolver.h"
#include "testkit.h"

namespace {

using clock_type = std::chrono::steady_clock;

int64_t ms_since(clock_type::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// A send or receive that meets its budget returns from the wait in which the
// budget ends: never before the budget, and after it within twice what a call
// that met none (`reference` ms, measured on the same connection just before)
// costs here, with a second to spare for a loaded machine. The reference never
// goes through the budget's end, so a call held past it shows, however long.
void expect_returned_with_its_budget(int64_t elapsed, uint32_t budget, int64_t reference) {
  EXPECT_GE(elapsed + 2, budget);  // the budget is counted in whole ticks
  EXPECT_LT(elapsed, budget + 1000 + 2 * reference)
      << "budget " << budget << " ms; a call that met no budget took " << reference << " ms";
}

callnet_ip_address_t v4_loopback() {
  callnet_ip_address_t a{};
  a.kind = callnet_kind_ipv4;
  a.address[0] = 127;
  a.address[3] = 1;
  return a;
}

callnet_ip_address_t v6_loopback() {
  callnet_ip_address_t a{};
  a.kind = callnet_kind_ipv6;
  a.address[15] = 1;
  return a;
}

// A listening socket on a loopback address and an ephemeral port; with a
// negative backlog only bound, never listening: connects to it are refused,
// and no other socket takes the port meanwhile.
class listener {
 public:
  listener(int family, int backlog) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t length;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&s);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    }
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&s), length) == 0 &&
          (backlog < 0 || listen(fd_, backlog) == 0) && getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &length) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  ~listener() { close_listener(); }
  void close_listener() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Accepts one connection within 5 s; -1 when none came.
  int accept_one() const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return -1;
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// A server thread that accepts one connection and runs `body` on it.
class server {
 public:
  server(const listener& l, std::function<void(int)> body)
      : thread_([&l, body = std::move(body)] {
          const int fd = l.accept_one();
          if (fd < 0) return;
          body(fd);
          close(fd);
        }) {}
  ~server() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// Reads until `n` bytes came or the peer closed, within 5 s.
std::string read_n(int fd, size_t n) {
  std::string out;
  char buffer[256];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

// Waits up to 5 s for `fd` to become readable (for a peer's close to arrive).
bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// The sockets callnet connected since the log was cleared, so that a call
// held past its bound can be ended from outside. The next connect may be sent
// to another IPv4 loopback port, to give one attempt an answer of its own.
class connect_log {
 public:
  static void clear() {
    for (std::atomic<int>& fd : fds_) fd = -1;
    count_ = 0;
  }
  static void send_next_to(uint16_t port) { next_port_ = port; }
  static int connect(int fd, const sockaddr* address, socklen_t length) {
    const uint32_t i = count_.fetch_add(1);
    if (i < std::size(fds_)) fds_[i] = fd;
    const uint16_t port = next_port_.exchange(0);
    if (port == 0) return ::connect(fd, address, length);
    sockaddr_in elsewhere{};
    elsewhere.sin_family = AF_INET;
    elsewhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    elsewhere.sin_port = htons(port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&elsewhere), sizeof elsewhere);
  }
  // Ends any wait on them: a blocking connect and a poll both return.
  static void shut_down() {
    for (const std::atomic<int>& fd : fds_) {
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
  }

 private:
  static inline std::atomic<uint32_t> count_{0};
  static inline std::atomic<int> fds_[8];
  static inline std::atomic<uint16_t> next_port_{0};
};

class CallNet : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callnet)};
  uint64_t heap_before_ = 0;
  size_t fds_before_ = 0;
  callnet_tcp_t t_ = nullptr;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_before_ = testkit_heap_bytes();
    fds_before_ = testkit_open_descriptors();
    t_ = callnet_tcp_create();
    ASSERT_NE(t_, nullptr);
  }
  void TearDown() override {
    callnet_test_set_tick(nullptr);
    callnet_test_set_resolver(nullptr);
    callnet_test_set_socket_calls(nullptr);
    EXPECT_EQ(callnet_tcp_destroy(t_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
    EXPECT_EQ(testkit_open_descriptors(), fds_before_);
  }

  // One open call bounded by real time as well as by callnet's clock. A call
  // waits at most 100 ms; one still running after 10 s waits in the call for
  // the connection itself (a blocking connect, or a loop), which a fake clock
  // standing still would let run until the system gives up on the SYN,
  // minutes later. Its sockets are shut down, which ends either wait, the
  // test fails saying so, and later calls are not made.
  int open_bounded(const callnet_ip_address_t& a, uint16_t port, uint32_t timeout, int32_t* code) {
    *code = -1;
    if (held_) return 0;
    static const callnet_test_socket_calls_t logged{connect_log::connect, nullptr};
    callnet_test_set_socket_calls(&logged);
    connect_log::clear();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(10), [&done] { return done; })) return;
      held_ = true;
      connect_log::shut_down();
    });
    const auto start = clock_type::now();
    const int result = callnet_tcp_open(t_, &a, port, timeout, code);
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(held_) << "one open call kept its caller " << ms_since(start)
                        << " ms; a call waits at most 100 ms and leaves the rest of the connection to later calls";
    // "In progress" promises an attempt that a later call can wait on; with
    // none left the connection has failed, and this call must say so.
    if (*code == 303) {
      EXPECT_EQ(t_->state, callnet_state_connecting);
      EXPECT_TRUE(std::any_of(std::begin(t_->attempts), std::end(t_->attempts), [](int32_t fd) { return fd >= 0; }))
          << "in progress with every attempt gone";
    }
    return result;
  }
  std::atomic<bool> held_{false};

  // Calls open until it stops answering 303 (bounded); the last code.
  int32_t open_until_done(const callnet_ip_address_t& a, uint16_t port, uint32_t timeout, int* result) {
    int32_t code = 0;
    for (int i = 0; i < 100 && !held_; ++i) {
      *result = open_bounded(a, port, timeout, &code);
      if (code != 303) break;
    }
    return code;
  }

  static void expect_idle(callnet_tcp_t t) {
    EXPECT_EQ(t->socket, -1);
    EXPECT_EQ(t->state, callnet_state_idle);
    for (int32_t fd : t->attempts) EXPECT_EQ(fd, -1);
    EXPECT_EQ(callnet_tcp_is_open(t), 0);
  }
};

TEST_F(CallNet, NewRecordIsIdleAndBadArgumentsAreRefused) {
  expect_idle(t_);
  const callnet_ip_address_t a = v4_loopback();
  callnet_ip_address_t bad_kind = a;
  int32_t code = -1;
  EXPECT_EQ(callnet_tcp_open(t_, &a, 80, 1000, nullptr), 0);
  struct open_case {
    callnet_tcp_t t;
    const callnet_ip_address_t* a;
    uint16_t port;
    uint32_t timeout;
    int32_t kind;
  };
  const open_case cases[] = {{nullptr, &a, 80, 1000, 1}, {t_, nullptr, 80, 1000, 1}, {t_, &a, 0, 1000, 1},
                             {t_, &a, 80, 200001, 1},   {t_, &bad_kind, 80, 1000, 0}, {t_, &bad_kind, 80, 1000, 3}};
  for (const open_case& c : cases) {
    bad_kind.kind = c.kind;
    code = -1;
    EXPECT_EQ(callnet_tcp_open(c.t, c.a, c.port, c.timeout, &code), 0);
    EXPECT_EQ(code, 300);
  }
  expect_idle(t_);
  EXPECT_EQ(callnet_tcp_close(nullptr, &code), 0);
  EXPECT_EQ(code, 400);
  EXPECT_EQ(callnet_tcp_close(t_, nullptr), 0);
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);  // an idle record closes fine
  EXPECT_EQ(code, 0);
  EXPECT_EQ(callnet_tcp_destroy(nullptr), 0);
  EXPECT_EQ(callnet_tcp_is_open(nullptr), 0);

  callmem_test_fail_nth(1);
  EXPECT_EQ(callnet_tcp_create(), nullptr);
  callmem_test_fail_nth(0);
}

TEST_F(CallNet, ConnectsToALoopbackListenerAtOnceOnBothFamilies) {
  for (int family : {AF_INET, AF_INET6}) {
    listener l(family, 4);
    ASSERT_TRUE(l.ok());
    server s(l, [](int fd) { read_n(fd, 1); });
    const callnet_ip_address_t a = family == AF_INET ? v4_loopback() : v6_loopback();
    int32_t code = -1;
    ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), callnet_max_timeout, &code), 1) << code;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(callnet_tcp_is_open(t_), 1);
    EXPECT_GE(t_->socket, 0);
    EXPECT_EQ(t_->attempt_count, 0u);
    EXPECT_EQ(callnet_tcp_open(t_, &a, l.port(), 1000, &code), 0);
    EXPECT_EQ(code, 301);
    EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
    expect_idle(t_);
  }
}

TEST_F(CallNet, RefusedConnectionEndsIdle) {
  // Bound, never listening: no other process can take the port meanwhile.
  listener refusing(AF_INET, -1);
  ASSERT_TRUE(refusing.ok());
  int result = -1;
  EXPECT_EQ(open_until_done(v4_loopback(), refusing.port(), 2000, &result), 304);
  EXPECT_EQ(result, 0);
  expect_idle(t_);
  // The idle record may begin again, to another address.
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int fd) { read_n(fd, 1); });
  EXPECT_EQ(open_until_done(v4_loopback(), l.port(), 2000, &result), 0);
  EXPECT_EQ(result, 1);
  int32_t code = 0;
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);  // lets the server go
}

// A listener whose backlog is full and that never accepts: a connect to it
// neither succeeds nor fails.
class full_backlog {
 public:
  full_backlog() : l_(AF_INET, 0) {
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(l_.port());
    ok_ = l_.ok() && filler_ >= 0 && connect(filler_, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
  }
  ~full_backlog() {
    if (filler_ >= 0) close(filler_);
    if (accepted_ >= 0) close(accepted_);
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return l_.port(); }
  // Takes the filler off the queue: a waiting connect gets through on its next try.
  bool make_room() {
    accepted_ = l_.accept_one();
    return accepted_ >= 0;
  }
  // Closes the listener: waiting connects are refused when they try again.
  void go_away() { l_.close_listener(); }

 private:
  listener l_;
  int filler_ = -1;
  int accepted_ = -1;
  bool ok_ = false;
};

std::atomic<uint32_t> fake_now{0};
std::atomic<uint32_t> fake_step{0};
std::atomic<int> fake_clock_works{1};
int fake_tick(uint32_t* out) {
  if (!fake_clock_works.load()) return 0;
  *out = fake_now.fetch_add(fake_step.load());
  return 1;
}
// Puts callnet on the fake clock, working and reading `now` first, then
// `step` ms more on each read.
void use_fake_clock(uint32_t now, uint32_t step = 0) {
  fake_now = now;
  fake_step = step;
  fake_clock_works = 1;
  callnet_test_set_tick(fake_tick);
}

TEST_F(CallNet, ConnectionTimesOutAfterItsTimeout) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  // On a clock that moves 10 ms on each read, however loaded the machine: the
  // first call only begins (one that waited out the time in it would end in
  // 304 here), each later call waits once and reads the clock once, and the
  // last pending call is the one that finds the whole 30 ms used.
  use_fake_clock(1000, 10);
  const int32_t codes[] = {303, 303, 303, 304};  // 10, 20, 30, then 40 ms used
  for (size_t i = 0; i < std::size(codes); ++i) {
    int32_t code = 0;
    EXPECT_EQ(open_bounded(a, target.port(), 30, &code), 0);
    EXPECT_EQ(code, codes[i]) << "call " << i;
  }
  expect_idle(t_);

  // On the real clock, never before the time.
  callnet_test_set_tick(nullptr);
  const auto start = clock_type::now();
  int32_t code = 0;
  for (int calls = 0; calls < 100; ++calls) {
    if (open_bounded(a, target.port(), 300, &code) == 1 || code != 303) break;
  }
  EXPECT_EQ(code, 304);
  EXPECT_GE(ms_since(start) + 2, 300);  // the time is counted in whole ticks
  expect_idle(t_);
}

TEST_F(CallNet, AHostThatAnswersLaterConnectsOnALaterCall) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  // The clock stands still: however slow the machine, the connection's time
  // cannot run out before the SYN is sent again.
  use_fake_clock(1000);
  int32_t code = 0;
  EXPECT_EQ(open_bounded(a, target.port(), 10000, &code), 0);
  EXPECT_EQ(code, 303);
  EXPECT_EQ(t_->state, callnet_state_connecting);
  EXPECT_EQ(callnet_tcp_is_open(t_), 0);
  ASSERT_TRUE(target.make_room());
  int result = 0;
  EXPECT_EQ(open_until_done(a, target.port(), 10000, &result), 0);  // the SYN is sent again within seconds
  EXPECT_EQ(result, 1);
  EXPECT_EQ(callnet_tcp_is_open(t_), 1);
  EXPECT_EQ(t_->attempt_count, 0u);
  for (int32_t fd : t_->attempts) EXPECT_EQ(fd, -1);
}

TEST_F(CallNet, ParallelAttemptsStartAfterSevenAndFourteenSecondsAndNoMore) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  const uint32_t base = 0xFFFFF000u;  // the tick wraps during the connection
  use_fake_clock(base);
  struct step {
    uint32_t after;
    uint32_t attempts;
    int32_t code;
  };
  const step steps[] = {{0, 1, 303},     {7000, 1, 303},  {7001, 2, 303},   {14000, 2, 303}, {14001, 3, 303},
                        {20000, 3, 303}, {150000, 3, 303}, {200000, 3, 303}, {200001, 0, 304}};
  for (const step& s : steps) {
    fake_now = base + s.after;
    int32_t code = 0;
    EXPECT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
    EXPECT_EQ(code, s.code) << s.after;
    EXPECT_EQ(t_->attempt_count, s.attempts) << s.after;
  }
  expect_idle(t_);
}

TEST_F(CallNet, AnAttemptThatFailedIsNeverTakenForTheConnection) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  use_fake_clock(1000);
  int32_t code = 0;
  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(code, 303);
  // A second attempt a little later, so the two are refused at different times.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  fake_now = 1000 + 7001;
  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(t_->attempt_count, 2u);
  target.go_away();
  int result = 0;
  code = 303;
  for (int i = 0; i < 60 && code == 303; ++i) result = open_bounded(a, target.port(), callnet_max_timeout, &code);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(code, 304);
  expect_idle(t_);
}

// An attempt refused while the call waits on it, beside one still waiting,
// is closed and the connection goes on: the other attempt may connect.
TEST_F(CallNet, AnAttemptRefusedInTheWaitLeavesTheOtherWaiting) {
  full_backlog target;
  listener refusing(AF_INET, -1);
  ASSERT_TRUE(target.ok() && refusing.ok());
  const callnet_ip_address_t a = v4_loopback();
  use_fake_clock(1000);
  int32_t code = 0;
  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(code, 303);
  const int32_t waiting = t_->attempts[0];
  // The second attempt goes where it is refused; loopback answers after the
  // connect call has returned, so the refusal is met in a later wait.
  connect_log::send_next_to(refusing.port());
  fake_now = 1000 + 7001;
  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(code, 303);
  ASSERT_EQ(t_->attempt_count, 2u);
  ASSERT_GE(t_->attempts[1], 0) << "refused within the connect call: this test needs the refusal in the wait";
  for (int i = 0; i < 100 && code == 303 && t_->attempts[1] >= 0; ++i) {
    open_bounded(a, target.port(), callnet_max_timeout, &code);
  }
  ASSERT_EQ(code, 303) << "the refusal of one attempt ended the connection";
  EXPECT_EQ(t_->attempts[1], -1);
  EXPECT_EQ(t_->attempts[0], waiting);
  // Room at the target: the attempt left waiting connects.
  ASSERT_TRUE(target.make_room());
  int result = 0;
  EXPECT_EQ(open_until_done(a, target.port(), callnet_max_timeout, &result), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(t_->socket, waiting);
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
}

// Without a descriptor to spare, no socket can be made: the connection fails
// with the record idle, and an attempt that cannot start beside a waiting one
// leaves that one waiting.
TEST_F(CallNet, NoDescriptorsLeftFailsTheConnectionCleanly) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  use_fake_clock(1000);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  auto limit_to = [&old_limit](rlim_t n) {
    struct rlimit small = old_limit;
    small.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &small) == 0;
  };
  // A limit at the lowest free descriptor leaves no descriptor to make.
  auto lowest_free = [] {
    const int fd = dup(0);
    close(fd);
    return static_cast<rlim_t>(fd);
  };
  int32_t code = 0;
  ASSERT_TRUE(limit_to(lowest_free()));
  const int refused = open_bounded(a, target.port(), callnet_max_timeout, &code);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(code, 304);
  expect_idle(t_);

  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(code, 303);
  fake_now = 1000 + 7001;
  ASSERT_TRUE(limit_to(lowest_free()));
  const int waiting = open_bounded(a, target.port(), callnet_max_timeout, &code);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(code, 303);
  EXPECT_EQ(t_->attempt_count, 1u);
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
  expect_idle(t_);
}

// Connect and send as a stack may answer them but loopback never does.
struct unusual_calls {
  // The connection is made within the call, which reports success with errno
  // left as it says.
  static inline int errno_after = 0;
  static inline int connected_fd = -1;
  static int connect_at_once(int fd, const sockaddr* address, socklen_t length) {
    connected_fd = fd;
    if (::connect(fd, address, length) != 0 && errno != EINPROGRESS) return -1;
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (poll(&p, 1, 5000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      errno = ECONNREFUSED;
      return -1;
    }
    errno = errno_after;
    return 0;
  }
  // Refused within the call, as a stack may refuse a target it knows unreachable.
  static int refuse(int, const sockaddr*, socklen_t) {
    errno = ECONNREFUSED;
    return -1;
  }
  // No room the first `refusals_left` times after the wait said there was,
  // then the system's send. A send tried far more often than any budget here
  // allows fails, so that one that never reads its budget ends.
  static inline int refusals_left = 0;
  static inline int tries = 0;
  static constexpr int most_tries = 10000;
  static ssize_t send_without_room(int fd, const void* buffer, size_t length, int flags) {
    if (++tries > most_tries) {
      errno = EPIPE;
      return -1;
    }
    if (refusals_left > 0) {
      --refusals_left;
      errno = EAGAIN;
      return -1;
    }
    return send(fd, buffer, length, flags | MSG_NOSIGNAL);
  }
};

// A stack may finish a connect within the call: the connection is taken on
// that first call, with no wait for it, whatever errno the call left.
TEST_F(CallNet, AConnectionMadeWithinTheCallIsTakenAtOnce) {
  for (const int errno_after : {EINPROGRESS, 0}) {
    SCOPED_TRACE(errno_after);
    listener l(AF_INET, 4);
    ASSERT_TRUE(l.ok());
    unusual_calls::errno_after = errno_after;
    const callnet_test_socket_calls_t calls{unusual_calls::connect_at_once, nullptr};
    callnet_test_set_socket_calls(&calls);
    use_fake_clock(1000, 1);  // each read moves it on by one: the reads are counted
    const callnet_ip_address_t a = v4_loopback();
    int32_t code = -1;
    ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1) << code;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake_now, 1001u) << "the clock was read again: the call waited for a connection it had";
    EXPECT_EQ(t_->socket, unusual_calls::connected_fd);
    EXPECT_EQ(t_->attempt_count, 0u);
    // The connection taken is the one made: a byte sent on it arrives.
    const int peer = l.accept_one();
    ASSERT_GE(peer, 0);
    uint32_t count = 0;
    EXPECT_EQ(callnet_tcp_send(t_, 1, "x", 1000, &count, &code), 1);
    EXPECT_EQ(read_n(peer, 1), "x");
    close(peer);
    EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
  }
}

// A later attempt refused within its call is closed then, not held until the
// next call; the attempt already waiting goes on.
TEST_F(CallNet, AnAttemptRefusedAtOnceBesideAWaitingOneIsClosedAtOnce) {
  full_backlog target;
  ASSERT_TRUE(target.ok());
  const callnet_ip_address_t a = v4_loopback();
  use_fake_clock(1000);
  int32_t code = -1;
  ASSERT_EQ(open_bounded(a, target.port(), callnet_max_timeout, &code), 0);
  ASSERT_EQ(code, 303);
  const size_t with_one = testkit_open_descriptors();
  const callnet_test_socket_calls_t calls{unusual_calls::refuse, nullptr};
  callnet_test_set_socket_calls(&calls);
  fake_now = 1000 + 7001;
  EXPECT_EQ(callnet_tcp_open(t_, &a, target.port(), callnet_max_timeout, &code), 0);
  EXPECT_EQ(code, 303);
  EXPECT_EQ(t_->attempt_count, 2u);
  EXPECT_EQ(t_->attempts[1], -1);
  EXPECT_EQ(testkit_open_descriptors(), with_one);
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
}

// A send may find no room after all once the wait said there was: it tries
// again while its budget lasts, reading the clock after each try, and a
// budget that runs out leaves the connection open.
TEST_F(CallNet, ASendThatFindsNoRoomTriesAgainWithinItsBudget) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  const callnet_ip_address_t a = v4_loopback();
  int32_t code = -1;
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  const int peer = l.accept_one();
  ASSERT_GE(peer, 0);
  const callnet_test_socket_calls_t calls{nullptr, unusual_calls::send_without_room};
  callnet_test_set_socket_calls(&calls);
  struct row {
    const char* name;
    int refusals;
    int result;
    int32_t code;
    uint32_t sent;
    int tries;
  };
  // On a clock that moves 10 ms on each read, a 50 ms budget lasts five tries.
  const row rows[] = {{"room on the fourth try", 3, 1, 0, 5, 4},
                      {"never room", unusual_calls::most_tries, 0, 604, 0, 5}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    use_fake_clock(1000, 10);
    unusual_calls::refusals_left = r.refusals;
    unusual_calls::tries = 0;
    uint32_t count = 9;
    EXPECT_EQ(callnet_tcp_send(t_, 5, "hello", 50, &count, &code), r.result);
    EXPECT_EQ(code, r.code) << "after " << unusual_calls::tries << " tries";
    EXPECT_EQ(count, r.sent);
    EXPECT_EQ(unusual_calls::tries, r.tries);
    EXPECT_EQ(callnet_tcp_is_open(t_), 1);
  }
  EXPECT_EQ(read_n(peer, 5), "hello");
  close(peer);
}

// A host started with its standard input closed makes its first socket on
// descriptor 0, which is a socket like any other.
TEST_F(CallNet, AConnectionOnDescriptorZero) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  struct closed_input {
    const int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);  // -1 when it was closed already
    closed_input() {
      if (saved >= 0) close(0);
    }
    ~closed_input() {
      if (saved < 0) return;
      dup2(saved, 0);
      close(saved);
    }
  } input;
  const callnet_ip_address_t a = v4_loopback();
  int result = 0;
  ASSERT_EQ(open_until_done(a, l.port(), 2000, &result), 0);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(t_->socket, 0);
  const int peer = l.accept_one();
  ASSERT_GE(peer, 0);
  uint32_t count = 0;
  int32_t code = -1;
  EXPECT_EQ(callnet_tcp_send(t_, 4, "ping", 1000, &count, &code), 1);
  EXPECT_EQ(read_n(peer, 4), "ping");
  send(peer, "pong", 4, MSG_NOSIGNAL);
  char buffer[8];
  int32_t closed = 0;
  EXPECT_EQ(callnet_tcp_receive(t_, 8, buffer, 4, 8, 2000, &count, &closed, &code), 1);
  EXPECT_EQ(std::string(buffer, count), "pong");
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
  EXPECT_EQ(fcntl(0, F_GETFD), -1) << "the connection on descriptor 0 was left open";
  close(peer);
}

TEST_F(CallNet, ClockFailures) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int fd) { read_n(fd, 3); });
  const callnet_ip_address_t a = v4_loopback();
  fake_clock_works = 0;
  callnet_test_set_tick(fake_tick);
  int32_t code = 0;
  EXPECT_EQ(callnet_tcp_open(t_, &a, l.port(), 1000, &code), 0);
  EXPECT_EQ(code, 305);
  expect_idle(t_);
  callnet_test_set_tick(nullptr);
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 1000, &code), 1);
  callnet_test_set_tick(fake_tick);
  uint32_t count = 9;
  int32_t closed = 9;
  char buffer[4];
  EXPECT_EQ(callnet_tcp_send(t_, 3, "abc", 100, &count, &code), 0);
  EXPECT_EQ(code, 602);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(callnet_tcp_receive(t_, 4, buffer, 0, 4, 100, &count, &closed, &code), 0);
  EXPECT_EQ(code, 702);
  EXPECT_EQ(callnet_tcp_is_open(t_), 1);  // a clock that fails at the start closes nothing
  callnet_test_set_tick(nullptr);
  EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
}

TEST_F(CallNet, SendAndReceiveOverLoopback) {
  listener l(AF_INET6, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int fd) {
    const std::string got = read_n(fd, 5);
    send(fd, got.data(), got.size(), MSG_NOSIGNAL);  // echo
    read_n(fd, 1);
    send(fd, "abc", 3, MSG_NOSIGNAL);  // three bytes, then two more a bit later
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    send(fd, "de", 2, MSG_NOSIGNAL);
    send(fd, "0123456789", 10, MSG_NOSIGNAL);
    read_n(fd, 1);
  });
  const callnet_ip_address_t a = v6_loopback();
  int32_t code = 0;
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  uint32_t count = 0;
  ASSERT_EQ(callnet_tcp_send(t_, 5, "hello", 1000, &count, &code), 1);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(code, 0);

  char buffer[16] = {};
  int32_t closed = 9;
  ASSERT_EQ(callnet_tcp_receive(t_, sizeof buffer, buffer, 5, 5, 2000, &count, &closed, &code), 1);
  EXPECT_EQ(std::string(buffer, count), "hello");
  EXPECT_EQ(closed, 0);

  ASSERT_EQ(callnet_tcp_send(t_, 1, "+", 1000, &count, &code), 1);
  // min 5 gathers the pieces; max 4 stops at 4 however much is waiting.
  ASSERT_EQ(callnet_tcp_receive(t_, sizeof buffer, buffer, 5, 5, 2000, &count, &closed, &code), 1);
  EXPECT_EQ(std::string(buffer, count), "abcde");
  ASSERT_EQ(callnet_tcp_receive(t_, sizeof buffer, buffer, 1, 4, 2000, &count, &closed, &code), 1);
  EXPECT_EQ(std::string(buffer, count), "0123");
  // min 0: returns with whatever arrives first.
  ASSERT_EQ(callnet_tcp_receive(t_, sizeof buffer, buffer, 0, 16, 2000, &count, &closed, &code), 1);
  EXPECT_GE(count, 1u);
  EXPECT_EQ(std::string(buffer, count), std::string("456789").substr(0, count));

  // Nothing more comes: the budget runs out and the connection stays.
  const auto start = clock_type::now();
  if (count < 6) {
    ASSERT_EQ(callnet_tcp_receive(t_, 16, buffer, 6 - count, 6 - count, 2000, &count, &closed, &code), 1);
  }
  EXPECT_EQ(callnet_tcp_receive(t_, 16, buffer, 1, 16, 120, &count, &closed, &code), 0);
  EXPECT_EQ(code, 704);
  EXPECT_EQ(count, 0u);
  EXPECT_GE(ms_since(start) + 2, 120);
  EXPECT_EQ(callnet_tcp_is_open(t_), 1);

  // The peer closes: the receive succeeds with the flag set, the record is idle.
  ASSERT_EQ(callnet_tcp_send(t_, 1, "!", 1000, &count, &code), 1);
  ASSERT_EQ(callnet_tcp_receive(t_, 16, buffer, 1, 16, 2000, &count, &closed, &code), 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(count, 0u);
  expect_idle(t_);
  EXPECT_EQ(callnet_tcp_receive(t_, 16, buffer, 1, 16, 100, &count, &closed, &code), 0);
  EXPECT_EQ(code, 701);
  EXPECT_EQ(callnet_tcp_send(t_, 1, "x", 100, &count, &code), 0);
  EXPECT_EQ(code, 601);
}

TEST_F(CallNet, PartialReceiveReportsWhatArrived) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int fd) {
    send(fd, "ab", 2, MSG_NOSIGNAL);
    read_n(fd, 1);
  });
  const callnet_ip_address_t a = v4_loopback();
  int32_t code = 0;
  const auto opening = clock_type::now();
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  const int64_t reference = ms_since(opening);
  ASSERT_TRUE(wait_readable(t_->socket));  // the two bytes, however late the server runs
  char buffer[8];
  uint32_t count = 0;
  int32_t closed = 0;
  const auto start = clock_type::now();
  EXPECT_EQ(callnet_tcp_receive(t_, 8, buffer, 5, 8, 150, &count, &closed, &code), 0);
  expect_returned_with_its_budget(ms_since(start), 150, reference);
  EXPECT_EQ(code, 704);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(callnet_tcp_is_open(t_), 1);
  callnet_tcp_send(t_, 1, "x", 1000, &count, &code);
}

TEST_F(CallNet, BadTransferArguments) {
  char buffer[8];
  uint32_t count = 7;
  int32_t closed = 7;
  int32_t code = -1;
  EXPECT_EQ(callnet_tcp_send(t_, 1, "x", 100, &count, nullptr), 0);
  EXPECT_EQ(callnet_tcp_receive(t_, 8, buffer, 0, 8, 100, &count, &closed, nullptr), 0);
  struct send_case {
    callnet_tcp_t t;
    uint32_t len;
    const char* data;
    uint32_t budget;
    uint32_t* count;
  };
  const send_case sends[] = {{nullptr, 1, "x", 100, &count}, {t_, 0, "x", 100, &count}, {t_, 1, nullptr, 100, &count},
                             {t_, 1, "x", 0, &count},        {t_, 1, "x", 100, nullptr}};
  for (const send_case& c : sends) {
    EXPECT_EQ(callnet_tcp_send(c.t, c.len, c.data, c.budget, c.count, &code), 0);
    EXPECT_EQ(code, 600);
  }
  struct receive_case {
    callnet_tcp_t t;
    uint32_t capacity;
    char* buffer;
    uint32_t min, max, budget;
    uint32_t* count;
    int32_t* closed;
  };
  const receive_case receives[] = {
      {nullptr, 8, buffer, 0, 8, 100, &count, &closed}, {t_, 0, buffer, 0, 8, 100, &count, &closed},
      {t_, 8, nullptr, 0, 8, 100, &count, &closed},     {t_, 8, buffer, 5, 4, 100, &count, &closed},
      {t_, 8, buffer, 0, 0, 100, &count, &closed},      {t_, 8, buffer, 0, 9, 100, &count, &closed},
      {t_, 8, buffer, 0, 8, 0, &count, &closed},        {t_, 8, buffer, 0, 8, 100, nullptr, &closed},
      {t_, 8, buffer, 0, 8, 100, &count, nullptr},
  };
  for (const receive_case& c : receives) {
    EXPECT_EQ(callnet_tcp_receive(c.t, c.capacity, c.buffer, c.min, c.max, c.budget, c.count, c.closed, &code), 0);
    EXPECT_EQ(code, 700);
  }
  // A record that never connected.
  EXPECT_EQ(callnet_tcp_send(t_, 1, "x", 100, &count, &code), 0);
  EXPECT_EQ(code, 601);
  EXPECT_EQ(callnet_tcp_receive(t_, 8, buffer, 0, 8, 100, &count, &closed, &code), 0);
  EXPECT_EQ(code, 701);
}

TEST_F(CallNet, SendToAClosedPeerFailsWithoutSignal) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int) {});  // accepts and closes at once
  const callnet_ip_address_t a = v4_loopback();
  int32_t code = 0;
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  s.join();
  ASSERT_TRUE(wait_readable(t_->socket));
  uint32_t count = 9;
  EXPECT_EQ(callnet_tcp_send(t_, 4, "data", 1000, &count, &code), 0);
  EXPECT_EQ(code, 601);
  EXPECT_EQ(count, 0u);
  expect_idle(t_);
}

TEST_F(CallNet, APeerThatStopsReadingCannotHoldASendPastItsBudget) {
  // Made before the peer starts: filling it is slow under the sanitizers.
  const std::vector<char> big(64u << 20, 'x');
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  // A send the peer could hold would return only once the peer left. The
  // peer stays until the test is over unless one send has run for 30 s, far
  // past any budget here and far within the test's own time limit, so that
  // such a send fails with the time it took rather than with the test's
  // time-out.
  constexpr int64_t held_ms = 30000;
  const auto origin = clock_type::now();
  std::atomic<int64_t> send_began{-1};  // ms after `origin`, -1 between sends
  std::atomic<bool> done{false};
  server s(l, [&done, &send_began, origin](int fd) {
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    send(fd, "early", 5, MSG_NOSIGNAL);  // the peer talks but never reads
    for (;;) {
      const int64_t began = send_began.load();
      if (done.load() || (began >= 0 && ms_since(origin) - began > held_ms)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  struct release {
    std::atomic<bool>& done;
    ~release() { done = true; }
  } release_peer{done};
  const callnet_ip_address_t a = v4_loopback();
  int32_t code = 0;
  const auto opening = clock_type::now();
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  const int64_t reference = ms_since(opening);
  ASSERT_TRUE(wait_readable(t_->socket));
  uint32_t count = 0;
  auto timed_send = [&](uint32_t budget) {
    send_began = ms_since(origin);
    const auto start = clock_type::now();
    EXPECT_EQ(callnet_tcp_send(t_, static_cast<uint32_t>(big.size()), big.data(), budget, &count, &code), 0);
    const int64_t elapsed = ms_since(start);
    send_began = -1;
    EXPECT_EQ(code, 604) << "after " << elapsed << " ms";
    EXPECT_LT(count, big.size());
    EXPECT_EQ(callnet_tcp_is_open(t_), 1);  // running out of time is no error of the connection
    return elapsed;
  };
  // The first send fills the connection (the sanitizers make that slow); the
  // others find it full, and only the budget ends them.
  timed_send(1);
  uint32_t total = count;
  for (uint32_t budget : {200u, 100u}) {
    expect_returned_with_its_budget(timed_send(budget), budget, reference);
    total += count;
  }
  EXPECT_GT(total, 0u);
  // What the peer sent is still there to read.
  char buffer[8];
  int32_t closed = 0;
  ASSERT_EQ(callnet_tcp_receive(t_, 8, buffer, 5, 5, 1000, &count, &closed, &code), 1);
  EXPECT_EQ(std::string(buffer, count), "early");
}

TEST_F(CallNet, AResetConnectionFailsTheReceive) {
  listener l(AF_INET, 4);
  ASSERT_TRUE(l.ok());
  server s(l, [](int fd) {
    read_n(fd, 1);
    const linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);  // close sends a reset
  });
  const callnet_ip_address_t a = v4_loopback();
  int32_t code = 0;
  ASSERT_EQ(callnet_tcp_open(t_, &a, l.port(), 2000, &code), 1);
  uint32_t count = 0;
  ASSERT_EQ(callnet_tcp_send(t_, 1, "x", 1000, &count, &code), 1);
  s.join();
  char buffer[8];
  int32_t closed = 0;
  const int result = callnet_tcp_receive(t_, 8, buffer, 1, 8, 2000, &count, &closed, &code);
  // A reset is a failed receive; a stack that reports it as an orderly close is also idle.
  if (result == 0) {
    EXPECT_EQ(code, 703);
  } else {
    EXPECT_EQ(closed, 1);
  }
  expect_idle(t_);
}

TEST_F(CallNet, RouteProbeOnLoopback) {
  const callnet_ip_address_t v4 = v4_loopback();
  const callnet_ip_address_t v6 = v6_loopback();
  EXPECT_EQ(callnet_tcp_check_connectivity(&v4, 9), 1);
  EXPECT_EQ(callnet_tcp_check_connectivity(&v6, 9), 1);
  callnet_ip_address_t bad = v4;
  bad.kind = 3;
  EXPECT_EQ(callnet_tcp_check_connectivity(&bad, 9), 0);
  EXPECT_EQ(callnet_tcp_check_connectivity(nullptr, 9), 0);
}

TEST_F(CallNet, OwnAddressesLeaveLoopbackOut) {
  callnet_ip_address_t list[32];
  std::memset(list, 0xAB, sizeof list);
  uint32_t count = 99;
  int32_t code = -1;
  ASSERT_EQ(callnet_my_ip_addresses(32, list, &count, &code), 1);
  EXPECT_EQ(code, 0);
  ASSERT_LE(count, 32u);
  const uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(list[i].kind == 1 || list[i].kind == 2);
    if (list[i].kind == 1) {
      EXPECT_NE(list[i].address[0], 127);
      for (int b = 4; b < 16; ++b) EXPECT_EQ(list[i].address[b], 0);
    } else {
      EXPECT_NE(std::memcmp(list[i].address, loopback6, 16), 0);
    }
  }
  for (uint32_t i = count; i < 32; ++i) EXPECT_EQ(list[i].kind, 0);  // zeroed first
  if (count > 0) {
    callnet_ip_address_t one[1];
    ASSERT_EQ(callnet_my_ip_addresses(1, one, &count, &code), 1);
    EXPECT_EQ(count, 1u);
  }
  EXPECT_EQ(callnet_my_ip_addresses(32, list, &count, nullptr), 0);
  for (auto args : {std::make_tuple(0u, list, &count), std::make_tuple(32u, static_cast<callnet_ip_address_t*>(nullptr), &count),
                    std::make_tuple(32u, list, static_cast<uint32_t*>(nullptr))}) {
    EXPECT_EQ(callnet_my_ip_addresses(std::get<0>(args), std::get<1>(args), std::get<2>(args), &code), 0);
    EXPECT_EQ(code, 200);
  }
}

TEST_F(CallNet, LookupOfLocalNames) {
  callnet_ip_address_t list[8];
  std::memset(list, 0xAB, sizeof list);
  uint32_t count = 0;
  int32_t code = -1;
  // A numeric name never leaves the machine; "localhost" comes from the hosts file.
  ASSERT_EQ(callnet_dns_lookup(9, "127.0.0.1", 8, list, &count, &code), 1);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(count, 1u);
  const uint8_t expected[16] = {127, 0, 0, 1};
  EXPECT_EQ(list[0].kind, 1);
  EXPECT_EQ(std::memcmp(list[0].address, expected, 16), 0);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(list[i].kind, 0);

  ASSERT_EQ(callnet_dns_lookup(9, "localhost", 8, list, &count, &code), 1);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) found = found || (list[i].kind == 1 && std::memcmp(list[i].address, expected, 16) == 0);
  EXPECT_TRUE(found);
}

TEST_F(CallNet, LookupRefusesBadArguments) {
  callnet_ip_address_t list[4];
  uint32_t count = 0;
  int32_t code = -1;
  // No test may reach a real resolver with a made-up name; this one knows no
  // name and counts the lookups.
  net_resolver::install();
  EXPECT_EQ(callnet_dns_lookup(9, "localhost", 4, list, &count, nullptr), 0);
  const std::string n256(256, 'a');
  const std::string with_nul("local\0host.evil", 15);
  struct lookup_case {
    uint32_t len;
    const char* name;
    uint32_t capacity;
    callnet_ip_address_t* array;
    uint32_t* count;
  };
  const lookup_case cases[] = {{0, "x", 4, list, &count},          {256, n256.c_str(), 4, list, &count},
                               {1, nullptr, 4, list, &count},      {9, "localhost", 0, list, &count},
                               {9, "localhost", 4, nullptr, &count}, {9, "localhost", 4, list, nullptr},
                               {15, with_nul.data(), 4, list, &count}};
  for (const lookup_case& c : cases) {
    EXPECT_EQ(callnet_dns_lookup(c.len, c.name, c.capacity, c.array, c.count, &code), 0) << c.len;
    EXPECT_EQ(code, 100) << c.len;
  }
  EXPECT_EQ(net_resolver::count(), 0);
  net_resolver::remove();
}

// Resolver answers made by the test, in the resolver's own list format.
struct fake_answer {
  static std::vector<std::vector<uint8_t>> addresses;  // 4 or 16 bytes each
  static int error;
  static std::string last_host;
  static int lookup(const char* host, const addrinfo*, addrinfo** result) {
    last_host = host;
    *result = nullptr;
    if (error != 0) return error;
    *result = net_resolver::answer(addresses);  // none: a successful answer without addresses
    return 0;
  }
};
std::vector<std::vector<uint8_t>> fake_answer::addresses;
int fake_answer::error = 0;
std::string fake_answer::last_host;

TEST_F(CallNet, LookupMapsFamiliesAndStopsAtTheCapacity) {
  const callnet_test_resolver_t fake{fake_answer::lookup, net_resolver::release};
  callnet_test_set_resolver(&fake);
  fake_answer::error = 0;
  fake_answer::addresses = {
      {10, 1, 2, 3},
      {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 7},
  };
  callnet_ip_address_t list[4];
  std::memset(list, 0xAB, sizeof list);
  uint32_t count = 0;
  int32_t code = -1;
  const std::string n255(255, 'h');
  ASSERT_EQ(callnet_dns_lookup(255, n255.c_str(), 4, list, &count, &code), 1);
  EXPECT_EQ(fake_answer::last_host, n255);  // a 255-byte name is looked up
  ASSERT_EQ(count, 3u);
  const uint8_t first[16] = {10, 1, 2, 3};
  const uint8_t mapped[16] = {192, 0, 2, 7};
  EXPECT_EQ(list[0].kind, 1);
  EXPECT_EQ(std::memcmp(list[0].address, first, 16), 0);
  EXPECT_EQ(list[1].kind, 2);
  EXPECT_EQ(std::memcmp(list[1].address, fake_answer::addresses[1].data(), 16), 0);
  EXPECT_EQ(list[2].kind, 1);  // an IPv4-mapped answer is an IPv4 address
  EXPECT_EQ(std::memcmp(list[2].address, mapped, 16), 0);
  EXPECT_EQ(list[3].kind, 0);

  ASSERT_EQ(callnet_dns_lookup(4, "host", 2, list, &count, &code), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(list[2].kind, 1) << "a record past the capacity was written";
  EXPECT_EQ(fake_answer::last_host, "host");

  struct error_case {
    int error;
    int32_t code;
  };
  const error_case errors[] = {{EAI_NONAME, 102}, {EAI_NODATA, 102}, {EAI_ADDRFAMILY, 102},
                               {EAI_AGAIN, 101},  {EAI_FAIL, 101},   {EAI_MEMORY, 101}, {EAI_SYSTEM, 101}};
  for (const error_case& e : errors) {
    fake_answer::error = e.error;
    count = 9;
    EXPECT_EQ(callnet_dns_lookup(4, "host", 4, list, &count, &code), 0);
    EXPECT_EQ(code, e.code) << e.error;
    EXPECT_EQ(count, 0u);
  }
  fake_answer::error = 0;
  fake_answer::addresses.clear();  // an answer without addresses
  EXPECT_EQ(callnet_dns_lookup(4, "host", 4, list, &count, &code), 0);
  EXPECT_EQ(code, 102);
}

}  // namespace
