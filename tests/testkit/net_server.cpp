#include "net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

constexpr int internal_poll_ms = 20;

// The loopback address of the family at `port`, in `storage`; its size.
socklen_t internal_loopback(bool ipv6, uint16_t port, sockaddr_storage* storage) {
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(storage);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(port);
  return sizeof *a;
}

int internal_listen(bool ipv6, int backlog, uint16_t* port, uint16_t wanted = 0) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t size = internal_loopback(ipv6, wanted, &storage);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// Whether a wait that began at `start` is to end: the read limit passed or
// the server stops (a peer that keeps the connection open must not hold up
// the stop).
bool internal_give_up(std::chrono::steady_clock::time_point start, const std::atomic<bool>& stop) {
  return stop.load() || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(net_read_limit_ms);
}

// Reads into `out` until `done` says so, the peer closes, the read limit
// passes or the server stops. Whether `done` said so.
template <class Done>
bool internal_read_until(int fd, const std::atomic<bool>& stop, std::string* out, Done done, size_t piece = 65536) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buffer(piece);
  while (!done(*out)) {
    if (internal_give_up(start, stop)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    out->append(buffer.data(), static_cast<size_t>(got));
  }
  return true;
}

// Whether `s` holds a whole request: its header and Content-length bytes.
bool internal_request_done(const std::string& s) {
  const size_t end = s.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t length = 0;
  std::string lower = s.substr(0, end);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const size_t at = lower.find("\r\ncontent-length:");
  if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  return s.size() >= end + 4 + length;
}

// Whether all of `bytes` went before the peer closed, the limit passed or
// the server stopped.
bool internal_send_all(int fd, const std::atomic<bool>& stop, const std::string& bytes) {
  size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    if (internal_give_up(start, stop)) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

net_step net_read_request() { return {net_step::read_request, "", 0}; }
net_step net_read(size_t count) { return {net_step::read_exact, "", count}; }
net_step net_send(std::string bytes) { return {net_step::write_all, std::move(bytes), 0}; }
net_step net_send_split(std::string bytes, size_t at) { return {net_step::send_split, std::move(bytes), at}; }
net_step net_answer_if(std::string needle, std::string with, std::string without) {
  return {net_step::answer_if, std::move(with), 0, std::move(needle), std::move(without)};
}
net_step net_pause(size_t ms) { return {net_step::delay, "", ms}; }
net_step net_read_slowly() { return {net_step::read_slowly, "", 0}; }
net_step net_half_close() { return {net_step::half_close, "", 0}; }
net_step net_close() { return {net_step::full_close, "", 0}; }
net_step net_reset() { return {net_step::reset, "", 0}; }
net_step net_hold() { return {net_step::hold, "", 0}; }
net_step net_serve(std::string bytes) { return {net_step::serve, std::move(bytes), 0}; }

net_server::net_server(std::vector<net_script> scripts, bool ipv6) : scripts_(std::move(scripts)) {
  listener_ = internal_listen(ipv6, 16, &port_);
  if (listener_ >= 0) thread_ = std::thread([this] { run(); });
}

net_server::~net_server() { stop(); }

void net_server::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

bool net_server::wait_settled(int count) {
  const auto start = std::chrono::steady_clock::now();
  while (settled_.load() < count) {
    if (broken_.load() > 0) return false;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(net_read_limit_ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> net_server::reads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

void net_server::run() {
  size_t next = 0;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepts_;
    const net_script script = scripts_.empty() ? net_script{} : scripts_[std::min(next, scripts_.size() - 1)];
    ++next;
    workers_.emplace_back([this, fd, script] { serve(fd, script); });
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

void net_server::serve(int fd, const net_script& script) {
  bool open = true;
  // A step that was not done (a read or a send the peer cut short or that
  // ran out of time) means the script was not done: the connection never
  // settles, so a wait for it fails at once instead of passing once the
  // server has given up on a step.
  bool whole = true;
  bool settled = false;
  bool counted = false;
  auto settle = [&] {
    if (!settled && whole) {
      ++settled_;
      counted = true;
    }
    settled = true;
  };
  for (const net_step& s : script) {
    if (stop_ || !open) break;
    std::string got;
    switch (s.kind) {
      case net_step::read_request:
        whole = internal_read_until(fd, stop_, &got, internal_request_done) && whole;
        break;
      case net_step::answer_if: {
        whole = internal_read_until(fd, stop_, &got, internal_request_done) && whole;
        // Kept before the answer goes: the peer may look as soon as it has it.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          reads_.push_back(got);
        }
        whole = whole && internal_send_all(fd, stop_, got.find(s.needle) != std::string::npos ? s.bytes : s.otherwise);
        break;
      }
      case net_step::read_exact:
        whole = internal_read_until(
                    fd, stop_, &got, [&](const std::string& x) { return x.size() >= s.count; }, s.count) &&
                whole;
        break;
      case net_step::read_slowly: {
        // A small window, and nothing read for a while: the sender's slices
        // run out before its chunks are through.
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        whole = internal_read_until(fd, stop_, &got, internal_request_done) && whole;
        break;
      }
      case net_step::write_all:
        whole = internal_send_all(fd, stop_, s.bytes) && whole;
        break;
      case net_step::send_split:
        whole = internal_send_all(fd, stop_, s.bytes.substr(0, s.count)) && whole;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        whole = internal_send_all(fd, stop_, s.bytes.substr(s.count)) && whole;
        break;
      case net_step::delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(s.count));
        break;
      case net_step::half_close:
        shutdown(fd, SHUT_WR);
        break;
      case net_step::full_close:
        open = false;
        break;
      case net_step::reset: {
        const linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        open = false;
        break;
      }
      case net_step::serve: {
        std::string pending;
        char buffer[65536];
        while (!stop_ && open) {
          const size_t end = pending.find("\r\n\r\n");
          if (end != std::string::npos && internal_request_done(pending)) {
            pending.clear();  // the benchmarks send no bodies
            internal_send_all(fd, stop_, s.bytes);
            continue;
          }
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, internal_poll_ms) != 1) continue;
          const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) open = false;
          if (n > 0) pending.append(buffer, static_cast<size_t>(n));
        }
        break;
      }
      case net_step::hold:
        settle();
        while (!stop_) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, internal_poll_ms) == 1) {
            char c[256];
            if (recv(fd, c, sizeof c, 0) <= 0) break;
          }
        }
        break;
    }
    if (s.kind == net_step::read_request || s.kind == net_step::read_exact || s.kind == net_step::read_slowly) {
      std::lock_guard<std::mutex> lock(mutex_);
      reads_.push_back(got);
    }
  }
  // A script that ends without a close keeps the connection until the peer
  // closes it or the server stops, so that it can be reused.
  if (open) settle();
  while (open && !stop_) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    char c[256];
    if (recv(fd, c, sizeof c, 0) <= 0) break;
  }
  ::close(fd);
  settle();
  if (!counted) ++broken_;
}

net_black_hole::net_black_hole(bool ipv6, uint16_t port) {
  listener_ = internal_listen(ipv6, 0, &port_, port);
  if (listener_ < 0) return;
  // Fill the accept queue; later connects get no answer to their SYN.
  for (int i = 0; i < 4; ++i) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_storage storage{};
    const socklen_t size = internal_loopback(ipv6, port_, &storage);
    connect(fd, reinterpret_cast<sockaddr*>(&storage), size);
    fillers_.push_back(fd);
  }
  // The queue of one is full once the first filler is through its handshake.
  if (fillers_.empty()) return;
  pollfd first{fillers_[0], POLLOUT, 0};
  ok_ = poll(&first, 1, net_read_limit_ms) == 1 && (first.revents & (POLLERR | POLLHUP)) == 0;
}

net_black_hole::~net_black_hole() {
  for (int fd : fillers_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}
