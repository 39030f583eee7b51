/*
 * Runs TCP clients on non-blocking sockets, resolves host names, lists the host's addresses and
 * probes routes. A connection is a small state machine: callnet_tcp_open starts an attempt or
 * advances a pending one, internal_check_attempts polls the attempts and may add another, and
 * internal_adopt turns the winner into the socket that send and receive use. A step may mark the
 * record idle with sockets still open; callnet_tcp_open then closes them through internal_reset.
 * Send and receive loop around poll and charge elapsed ticks to the budget. Resolver, connect,
 * send and clock are reached through process-wide atomic pointers that the test setters swap.
 */
#include "callnet/callnet.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <netinet/in.h>

#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callnet)

namespace {

using internal_lookup_fn = int (*)(const char*, const struct addrinfo*, struct addrinfo**);
using internal_release_fn = void (*)(struct addrinfo*);
using internal_tick_fn = int (*)(uint32_t*);
using internal_connect_fn = int (*)(int, const sockaddr*, socklen_t);
using internal_send_fn = ssize_t (*)(int, const void*, size_t, int);

// Passes no service name, which gives the resolver the three-argument shape of the hook; only the
// addresses of the result are used, never its ports.
int internal_system_lookup(const char* host, const struct addrinfo* hints, struct addrinfo** result) {
  return platform_getaddrinfo(host, nullptr, hints, result);
}

std::atomic<internal_lookup_fn> internal_lookup{internal_system_lookup};
std::atomic<internal_release_fn> internal_release{platform_freeaddrinfo};
std::atomic<internal_tick_fn> internal_tick{calltime_tick_now};
std::atomic<internal_connect_fn> internal_connect{platform_connect};
std::atomic<internal_send_fn> internal_send{platform_send};

// Longest wait of one connection step, then the ages in milliseconds, counted from the first
// attempt, after which a second and a third socket are tried beside those still pending.
constexpr int internal_connect_wait_ms = 100;
constexpr uint32_t internal_second_attempt_ms = 7000;
constexpr uint32_t internal_third_attempt_ms = 14000;
constexpr uint32_t internal_max_name = 255;

// The first 12 bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); the IPv4 address is in the 4
// bytes after them.
constexpr uint8_t internal_mapped_prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool internal_kind_ok(int32_t kind) { return kind == callnet_kind_ipv4 || kind == callnet_kind_ipv6; }

int internal_family(int32_t kind) { return kind == callnet_kind_ipv4 ? AF_INET : AF_INET6; }

// Builds the socket address and returns the length that connect needs for its family. Any kind
// other than IPv4 is written as IPv6, so callers check internal_kind_ok first. The address bytes
// are copied as they are, being in network order already; only the port is swapped.
socklen_t internal_sockaddr(const callnet_ip_address_t& a, uint16_t port, sockaddr_storage* out) {
  platform_memset(out, 0, sizeof *out);
  if (a.kind == callnet_kind_ipv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = platform_htons(port);
    platform_memcpy(&in->sin_addr, a.address, 4);
    return sizeof(sockaddr_in);
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = platform_htons(port);
  in6->sin6_flowinfo = 0;
  in6->sin6_scope_id = 0;
  platform_memcpy(&in6->sin6_addr, a.address, 16);
  return sizeof(sockaddr_in6);
}

// A socket of the family that never blocks and never reaches a child process.
int internal_socket(int32_t kind, int type) {
  return platform_socket(internal_family(kind), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Closes *fd when open and marks it closed. False when the close failed.
bool internal_close_fd(int32_t* fd) {
  if (*fd < 0) return true;
  // The slot is cleared even when the close fails: closing the same number again later could hit a
  // descriptor that another thread has opened since.
  const bool ok = platform_closesocket(*fd) == 0;
  *fd = -1;
  return ok;
}

// Every socket of the record closed, the record idle. False when a close failed.
bool internal_reset(callnet_tcp_t t) {
  bool ok = true;
  // The close stands left of &&, so it runs even after an earlier one failed; the other way round,
  // the first failure would leave the remaining sockets open.
  for (int32_t& fd : t->attempts) ok = internal_close_fd(&fd) && ok;
  ok = internal_close_fd(&t->socket) && ok;
  t->attempt_count = 0;
  t->state = callnet_state_idle;
  return ok;
}

bool internal_read_tick(uint32_t* out) { return internal_tick.load()(out) != 0; }

bool internal_any_attempt(callnet_tcp_t t) {
  for (int32_t fd : t->attempts) {
    if (fd >= 0) return true;
  }
  return false;
}

// The attempt at index i becomes the connection; the others are dropped.
void internal_adopt(callnet_tcp_t t, uint32_t i) {
  t->socket = t->attempts[i];
  // Cleared before the loop, which would otherwise close the socket that has just become the
  // connection.
  t->attempts[i] = -1;
  for (int32_t& fd : t->attempts) internal_close_fd(&fd);
  t->attempt_count = 0;
  t->state = callnet_state_connected;
}

void internal_check_attempts(callnet_tcp_t t);

// Starts one more connect to the target. An attempt that fails at once is
// dropped and leaves the state as it was: idle for the first (the caller
// reports the failure), connecting beside the attempts still waiting.
void internal_attempt(callnet_tcp_t t) {
  if (t->attempt_count >= callnet_max_attempts) return;
  // Slots are filled in order and not reused within a connection: an attempt that failed still
  // counts, so attempt_count is both the next index and the limit. A socket that could not be
  // created does not count, and a later step may try again.
  const uint32_t index = t->attempt_count;
  const int fd = internal_socket(t->target.kind, SOCK_STREAM);
  if (fd < 0) return;
  t->attempts[index] = fd;
  ++t->attempt_count;
  sockaddr_storage address;
  const socklen_t length = internal_sockaddr(t->target, t->port, &address);
  // A connect may succeed at once even on a non-blocking socket; the attempt then wins without any
  // poll.
  if (internal_connect.load()(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    internal_adopt(t, index);
    return;
  }
  if (platform_errno() == EINPROGRESS) {
    // The state is set before the check, which may itself call internal_attempt; that inner call
    // finds the record connecting and does not check again, so the two functions cannot recurse
    // further. For the first attempt, this check makes the opening call wait up to 100 ms as well.
    if (t->state != callnet_state_connecting) {
      t->state = callnet_state_connecting;
      internal_check_attempts(t);
    }
    return;
  }
  internal_close_fd(&t->attempts[index]);
}

// One step of a connection in progress: waits up to 100 ms for an attempt to
// finish, then decides between connected, idle and still connecting.
void internal_check_attempts(callnet_tcp_t t) {
  struct pollfd fds[callnet_max_attempts];
  uint32_t index[callnet_max_attempts];
  nfds_t count = 0;
  for (uint32_t i = 0; i < callnet_max_attempts; ++i) {
    if (t->attempts[i] < 0) continue;
    // Open attempts are packed for poll, and index[] maps them back to their slots: with slot 0
    // closed and slots 1 and 2 open, fds[0] belongs to slot 1 and fds[1] to slot 2.
    fds[count] = {t->attempts[i], POLLOUT, 0};
    index[count++] = i;
  }
  if (count == 0) {
    t->state = callnet_state_idle;
    return;
  }
  int ready = platform_poll(fds, count, internal_connect_wait_ms);
  if (ready < 0) {
    if (platform_errno() != EINTR) {
      t->state = callnet_state_idle;
      return;
    }
    // An interrupted wait counts as nothing ready, so the timeout and the start of further
    // attempts are still handled in this step.
    ready = 0;
  }
  uint32_t now = 0;
  // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 0x20, or 32
  // ms. The timeout covers all attempts together and is tested before the poll results, so a
  // connect that completes too late is dropped.
  if (!internal_read_tick(&now) || now - t->start_tick > t->timeout) {
    t->state = callnet_state_idle;
    return;
  }
  if (ready > 0) {
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      const bool read = platform_getsockopt(fds[k].fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0;
      // Being writable is not enough, since a refused connect also wakes the poll; an attempt wins
      // only with POLLOUT, no error bit and a pending error of 0.
      const bool failed = (fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (fds[k].revents & POLLOUT) == 0;
      if (read && error == 0 && !failed) {
        internal_adopt(t, index[k]);
        return;
      }
      // Reading SO_ERROR clears it: a failed attempt kept would look
      // connected on the next step, so it is closed now.
      internal_close_fd(&t->attempts[index[k]]);
    }
    // Once no attempt is left the connection has failed at once, without waiting for the 7 or 14
    // second marks; with others still pending the state stays connecting.
    if (!internal_any_attempt(t)) t->state = callnet_state_idle;
    return;
  }
  const uint32_t elapsed = now - t->start_tick;
  // At most one attempt is added per step. At 7,001 ms with one attempt made the second starts,
  // and at 14,001 ms the third. If the caller was away until 15,000 ms with one made, this step
  // starts the second and a later one the third.
  if ((elapsed > internal_second_attempt_ms && t->attempt_count < 2) ||
      (elapsed > internal_third_attempt_ms && t->attempt_count <= 2)) {
    internal_attempt(t);
  }
}

int internal_fail(int32_t* code, int32_t value) {
  *code = value;
  return 0;
}

// Poll takes a signed int, and a negative value would wait without end: 3,000,000,000 ms is cut to
// INT_MAX instead of turning negative.
int internal_wait_ms(uint32_t remaining) { return remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining); }

bool internal_connected(callnet_tcp_t t) { return t->socket >= 0 && t->state == callnet_state_connected; }

}  // namespace

callnet_tcp_t callnet_tcp_create() {
  auto* t = callmem_allocate_array<callnet_tcp_record>(1);
  if (t == nullptr) return nullptr;
  platform_memset(t, 0, sizeof *t);
  t->socket = -1;
  // Zeroed memory is not enough here, because 0 is a valid descriptor; unused slots must hold -1
  // or a reset would close descriptor 0.
  for (int32_t& fd : t->attempts) fd = -1;
  t->state = callnet_state_idle;
  return t;
}

int callnet_tcp_destroy(callnet_tcp_t t) {
  if (t == nullptr) return 0;
  internal_reset(t);
  callmem_deallocate(t);
  return 1;
}

int callnet_tcp_open(callnet_tcp_t t, const callnet_ip_address_t* address, uint16_t port, uint32_t timeout,
                     int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (t == nullptr || address == nullptr || port == 0 || timeout > callnet_max_timeout || !internal_kind_ok(address->kind)) {
    return internal_fail(code, 300);
  }
  if (t->state == callnet_state_connected) return internal_fail(code, 301);
  // The target, port and timeout are stored only when a connection begins. Later calls on a
  // connecting record still have their arguments checked, but go on with the stored ones; to
  // change the target, close the record first.
  if (t->state == callnet_state_idle) {
    internal_reset(t);
    uint32_t start = 0;
    if (!internal_read_tick(&start)) return internal_fail(code, 305);
    t->port = port;
    t->target = *address;
    t->timeout = timeout;
    t->start_tick = start;
    t->state = callnet_state_idle;
    internal_attempt(t);
  } else {
    internal_check_attempts(t);
  }
  switch (t->state) {
    case callnet_state_connecting:
      return internal_fail(code, 303);
    case callnet_state_connected:
      return 1;
    default:
      // The step only marked the record idle; sockets of attempts that timed out or were cut short
      // by a poll error may still be open and are closed here.
      internal_reset(t);
      return internal_fail(code, 304);
  }
}

int callnet_tcp_is_open(callnet_tcp_t t) { return t != nullptr && internal_connected(t) ? 1 : 0; }

int callnet_tcp_close(callnet_tcp_t t, int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (t == nullptr) return internal_fail(code, 400);
  return internal_reset(t) ? 1 : internal_fail(code, 402);
}

int callnet_tcp_send(callnet_tcp_t t, uint32_t len, const void* data, uint32_t budget, uint32_t* sent,
                     int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (sent == nullptr || t == nullptr || len == 0 || data == nullptr || budget == 0) return internal_fail(code, 600);
  *sent = 0;
  if (!internal_connected(t)) return internal_fail(code, 601);
  uint32_t start = 0;
  if (!internal_read_tick(&start)) return internal_fail(code, 602);
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t remaining = budget;
  // Poll reports unread bytes again on every call, so asking for POLLIN once they are known would
  // wake the loop at once each time and spin until there is room.
  bool peer_data = false;  // the peer sent bytes we do not read: wait for room only
  for (;;) {
    struct pollfd p = {t->socket, static_cast<short>(peer_data ? POLLOUT : POLLIN | POLLOUT), 0};
    const int ready = platform_poll(&p, 1, internal_wait_ms(remaining));
    if (ready < 0 && platform_errno() != EINTR) {
      internal_reset(t);
      return internal_fail(code, 603);
    }
    if (ready == 0) return internal_fail(code, 604);
    if (ready > 0) {
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t peek = 0;
        // Peeks one byte to tell a closed peer (0) from waiting data without consuming it, so
        // callnet_tcp_receive still gets that byte. It runs before the send, so a close already
        // seen is reported as 601 instead of as a failed send.
        const ssize_t got = platform_recv(t->socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0) {
          internal_reset(t);
          return internal_fail(code, 601);
        }
        if (got > 0) {
          peer_data = true;
        } else if (platform_errno() != EAGAIN && platform_errno() != EWOULDBLOCK && platform_errno() != EINTR) {
          internal_reset(t);
          return internal_fail(code, 603);
        }
      }
      if (p.revents & (POLLERR | POLLNVAL)) {
        internal_reset(t);
        return internal_fail(code, 603);
      }
      if (p.revents & POLLOUT) {
        // Goes on after the part already taken: with len 10 and 4 bytes sent, the next call offers
        // the 6 bytes from offset 4. Finding no room after all is not an error; the loop waits
        // again with what is left of the budget.
        const ssize_t n = internal_send.load()(t->socket, bytes + *sent, len - *sent, MSG_DONTWAIT);
        if (n > 0) {
          *sent += static_cast<uint32_t>(n);
          if (*sent == len) return 1;
        } else if (n == 0 || (platform_errno() != EAGAIN && platform_errno() != EWOULDBLOCK && platform_errno() != EINTR)) {
          internal_reset(t);
          return internal_fail(code, 603);
        }
      }
    }
    uint32_t now = 0;
    if (!internal_read_tick(&now)) {
      internal_reset(t);
      return internal_fail(code, 602);
    }
    // The budget is for the whole call, not for one wait: with a budget of 500 and 120 ms used,
    // the next poll may wait 380. When it runs out, *sent tells the caller where to resume.
    const uint32_t used = now - start;
    if (used >= budget) return internal_fail(code, 604);
    remaining = budget - used;
  }
}

int callnet_tcp_receive(callnet_tcp_t t, uint32_t capacity, void* buffer, uint32_t min, uint32_t max,
                        uint32_t budget, uint32_t* received, int32_t* closed, int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (t == nullptr || capacity == 0 || buffer == nullptr || max < min || max == 0 || max > capacity || budget == 0 ||
      received == nullptr || closed == nullptr) {
    return internal_fail(code, 700);
  }
  *received = 0;
  *closed = 0;
  if (!internal_connected(t)) return internal_fail(code, 701);
  uint32_t start = 0;
  if (!internal_read_tick(&start)) return internal_fail(code, 702);
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint32_t remaining = budget;
  for (;;) {
    struct pollfd p = {t->socket, POLLIN, 0};
    const int ready = platform_poll(&p, 1, internal_wait_ms(remaining));
    if (ready < 0 && platform_errno() != EINTR) {
      internal_reset(t);
      return internal_fail(code, 703);
    }
    if (ready == 0) return internal_fail(code, 704);
    if (ready > 0) {
      // Never asks for 0 bytes, since the loop ends as soon as max is reached; a result of 0
      // therefore means that the peer closed. Example with min 4 and max 10: after 3 bytes it
      // waits again and asks for up to 7; 5 more make 8, and the call returns.
      const ssize_t n = platform_recv(t->socket, bytes + *received, max - *received, MSG_DONTWAIT);
      if (n == 0) {
        internal_reset(t);
        *closed = 1;
        // Counts as success even with fewer than min bytes, so a caller has to look at *closed and
        // *received, not just at the result.
        return 1;
      }
      if (n > 0) {
        *received += static_cast<uint32_t>(n);
        // With min 0 the call still waits for data: this test is reached only after at least one
        // byte came in.
        if (*received == max || *received >= min) return 1;
      } else if (platform_errno() != EAGAIN && platform_errno() != EWOULDBLOCK && platform_errno() != EINTR) {
        internal_reset(t);
        return internal_fail(code, 703);
      }
    }
    uint32_t now = 0;
    if (!internal_read_tick(&now)) {
      internal_reset(t);
      return internal_fail(code, 702);
    }
    const uint32_t used = now - start;
    if (used >= budget) return internal_fail(code, 704);
    remaining = budget - used;
  }
}

int callnet_tcp_check_connectivity(const callnet_ip_address_t* address, uint16_t port) {
  if (address == nullptr || !internal_kind_ok(address->kind)) return 0;
  int32_t fd = internal_socket(address->kind, SOCK_DGRAM);
  if (fd < 0) return 0;
  sockaddr_storage target;
  const socklen_t length = internal_sockaddr(*address, port, &target);
  const int rc = internal_connect.load()(fd, reinterpret_cast<const sockaddr*>(&target), length);
  // Evaluated before the close, which may change errno.
  const bool routed = rc == 0 || platform_errno() == EINPROGRESS;
  internal_close_fd(&fd);
  return routed ? 1 : 0;
}

int callnet_dns_lookup(uint32_t len, const char* name, uint32_t capacity, callnet_ip_address_t* array,
                       uint32_t* count, int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (len == 0 || len > internal_max_name || name == nullptr || capacity == 0 || array == nullptr || count == nullptr) {
    return internal_fail(code, 100);
  }
  *count = 0;
  char host[internal_max_name + 1];
  for (uint32_t i = 0; i < len; ++i) {
    // A NUL would make the resolver look up a shorter, other name.
    if (name[i] == '\0') return internal_fail(code, 100);
    host[i] = name[i];
  }
  host[len] = '\0';
  platform_memset(array, 0, static_cast<size_t>(capacity) * sizeof(callnet_ip_address_t));

  struct addrinfo hints;
  // The resolver requires the hint fields not set here to be zero or null.
  platform_memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;  // both families, in the order the resolver ranks them
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  hints.ai_flags = AI_ADDRCONFIG;
  struct addrinfo* list = nullptr;
  const int rc = internal_lookup.load()(host, &hints, &list);
  if (rc != 0) {
    // Tells a name without an address (102) from a resolver failure (101), which may pass. The two
    // codes below are not defined on every platform, hence the guards.
    bool not_found = rc == EAI_NONAME;
#ifdef EAI_NODATA
    not_found = not_found || rc == EAI_NODATA;
#endif
#ifdef EAI_ADDRFAMILY
    not_found = not_found || rc == EAI_ADDRFAMILY;
#endif
    return internal_fail(code, not_found ? 102 : 101);
  }
  uint32_t filled = 0;
  for (const struct addrinfo* a = list; a != nullptr && filled < capacity; a = a->ai_next) {
    if (a->ai_addr == nullptr) continue;
    // The slot is claimed only by ++filled at the end; an entry skipped with continue leaves it
    // for the next one, so the array has no gaps.
    callnet_ip_address_t& out = array[filled];
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      out.kind = callnet_kind_ipv4;
      platform_memcpy(out.address, &in->sin_addr, 4);
    } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      const auto* raw = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
      if (platform_memcmp(raw, internal_mapped_prefix, sizeof internal_mapped_prefix) == 0) {
        out.kind = callnet_kind_ipv4;
        platform_memcpy(out.address, raw + 12, 4);
      } else {
        out.kind = callnet_kind_ipv6;
        platform_memcpy(out.address, raw, 16);
      }
    } else {
      continue;
    }
    ++filled;
  }
  if (list != nullptr) internal_release.load()(list);
  // Tested after the list is released, so that this path does not leak it.
  if (filled == 0) return internal_fail(code, 102);
  *count = filled;
  return 1;
}

int callnet_my_ip_addresses(uint32_t capacity, callnet_ip_address_t* array, uint32_t* count, int32_t* code) {
  if (code == nullptr) return 0;
  *code = 0;
  if (capacity == 0 || array == nullptr || count == nullptr) return internal_fail(code, 200);
  *count = 0;
  platform_memset(array, 0, static_cast<size_t>(capacity) * sizeof(callnet_ip_address_t));
  struct ifaddrs* list = nullptr;
  if (platform_getifaddrs(&list) != 0) return internal_fail(code, 201);
  static constexpr uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t link_local_one[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  uint32_t filled = 0;
  // Takes the entries in system order without removing duplicates: an address set on two
  // interfaces appears twice. Having none is a success with count 0, unlike in the lookup.
  for (const struct ifaddrs* i = list; i != nullptr && filled < capacity; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    callnet_ip_address_t& out = array[filled];
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      const auto* raw = reinterpret_cast<const uint8_t*>(&in->sin_addr);
      if (raw[0] == 127) continue;
      out.kind = callnet_kind_ipv4;
      platform_memcpy(out.address, raw, 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      const auto* raw = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
      // Both tests compare all 16 bytes, so of the link-local addresses only fe80::1 itself is
      // left out.
      if (platform_memcmp(raw, loopback6, 16) == 0 || platform_memcmp(raw, link_local_one, 16) == 0) continue;
      out.kind = callnet_kind_ipv6;
      platform_memcpy(out.address, raw, 16);
    } else {
      continue;
    }
    ++filled;
  }
  platform_freeifaddrs(list);
  *count = filled;
  return 1;
}

void callnet_test_set_resolver(const callnet_test_resolver_t* resolver) {
  // Lookup and release are swapped together because a list must be freed by the partner of the
  // function that made it. They are stored in two steps, so swap them only while no lookup is
  // running.
  if (resolver == nullptr || resolver->lookup == nullptr || resolver->release == nullptr) {
    internal_lookup.store(internal_system_lookup);
    internal_release.store(platform_freeaddrinfo);
    return;
  }
  internal_lookup.store(resolver->lookup);
  internal_release.store(resolver->release);
}

void callnet_test_set_socket_calls(const callnet_test_socket_calls_t* calls) {
  internal_connect.store(calls != nullptr && calls->connect != nullptr ? calls->connect : platform_connect);
  internal_send.store(calls != nullptr && calls->send != nullptr ? calls->send : platform_send);
}

void callnet_test_set_tick(int (*tick)(uint32_t* out)) { internal_tick.store(tick != nullptr ? tick : calltime_tick_now); }
