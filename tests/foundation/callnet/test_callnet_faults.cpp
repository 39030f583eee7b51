// What a connection tells its caller when the network goes wrong, checked
// where a wrong answer would still look plausible: the peer reached is the
// one addressed, a reset or a refused send is a failure (neither an orderly
// close nor a time-out), and the own-address list is the system's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "callnet/callnet.h"
#include "testkit.h"

namespace {

// A socket listening on `address` (an IPv4 or IPv6 socket address whose port
// is set, 0 for any); -1 when the port is taken.
int listen_on(const sockaddr_storage& address) {
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

sockaddr_storage v4_socket_address(uint16_t port) {
  sockaddr_storage s{};
  auto* in = reinterpret_cast<sockaddr_in*>(&s);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in->sin_port = htons(port);
  return s;
}

sockaddr_storage v6_socket_address(uint16_t port) {
  sockaddr_storage s{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
  in6->sin6_family = AF_INET6;
  in6->sin6_addr = in6addr_loopback;
  in6->sin6_port = htons(port);
  return s;
}

uint16_t port_of(int fd) {
  sockaddr_storage s{};
  socklen_t length = sizeof s;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length) != 0) return 0;
  return ntohs(s.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                      : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

// Whether `fd` becomes readable within `ms`.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Whether the connection on `fd` fails (a reset arrives) within `ms`.
bool reset_arrives(int fd, int ms) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLERR) != 0;
}

callnet_ip_address_t ip(int32_t kind, std::initializer_list<uint8_t> bytes) {
  callnet_ip_address_t a{};
  a.kind = kind;
  std::copy(bytes.begin(), bytes.end(), a.address);
  return a;
}

class CallNetFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    t_ = callnet_tcp_create();
    ASSERT_NE(t_, nullptr);
  }
  void TearDown() override {
    callnet_test_set_socket_calls(nullptr);
    EXPECT_EQ(callnet_tcp_destroy(t_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_) << "the heap is back where it was";
    EXPECT_EQ(testkit_open_descriptors(), descriptors_) << "no socket is left open";
  }

  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                       TESTKIT_UNIT(callnet)};
  const uint64_t heap_ = testkit_heap_bytes();
  const size_t descriptors_ = testkit_open_descriptors();
  callnet_tcp_t t_ = nullptr;

  void expect_idle() {
    EXPECT_EQ(t_->socket, -1);
    EXPECT_EQ(t_->state, callnet_state_idle);
    EXPECT_EQ(callnet_tcp_is_open(t_), 0);
  }
};

// Two listeners on one port, one on ::1 and one on 127.0.0.1: which of them
// takes the connection shows the address the record connected to. A record
// that lost the IPv6 address would reach the host through :: (the ::1
// listener) whatever it was given.
TEST_F(CallNetFaults, AnIPv6ConnectionReachesTheAddressGiven) {
  int v6 = -1, v4 = -1;
  for (int tries = 0; tries < 50 && v4 < 0; ++tries) {
    if (v6 >= 0) close(v6);
    v6 = listen_on(v6_socket_address(0));
    if (v6 < 0) GTEST_SKIP() << "no ::1 here";
    v4 = listen_on(v4_socket_address(port_of(v6)));
  }
  ASSERT_GE(v4, 0) << "no port free on both loopback addresses";
  const uint16_t port = port_of(v6);
  struct target_case { const char* name; callnet_ip_address_t address; int expected_listener; };
  // An IPv6 socket reaches IPv4 through a mapped address (the system's
  // default, which the record does not change).
  const target_case cases[] = {
      {"::1", ip(callnet_kind_ipv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), v6},
      {"::ffff:127.0.0.1", ip(callnet_kind_ipv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}), v4},
      {"127.0.0.1", ip(callnet_kind_ipv4, {127, 0, 0, 1}), v4},
  };
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int other = c.expected_listener == v6 ? v4 : v6;
    int32_t code = -1;
    int result = 0;
    for (int calls = 0; calls < 100; ++calls) {
      result = callnet_tcp_open(t_, &c.address, port, 5000, &code);
      if (code != 303) break;
    }
    ASSERT_EQ(result, 1) << code;
    ASSERT_TRUE(readable(c.expected_listener, 5000));
    EXPECT_FALSE(readable(other, 0)) << "the connection reached the other listener as well";
    const int peer = accept(c.expected_listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    close(peer);
    EXPECT_EQ(callnet_tcp_close(t_, &code), 1);
  }
  close(v4);
  close(v6);
}

// What each connect was given, the last one kept; refused, so that nothing
// goes out.
struct seen_connect {
  static inline sockaddr_storage address{};
  static inline socklen_t length = 0;
  static int connect(int, const sockaddr* a, socklen_t n) {
    std::memset(&address, 0, sizeof address);
    length = n;
    std::memcpy(&address, a, std::min<size_t>(n, sizeof address));
    errno = ECONNREFUSED;
    return -1;
  }
};

// Each connect, a connection's or the route probe's, is given the record's
// address and port and nothing more: no byte from past the 16 of an IPv6
// address becomes its scope, which would send it out of another interface.
TEST_F(CallNetFaults, EachConnectIsGivenExactlyItsRecordsAddress) {
  const callnet_test_socket_calls_t calls{seen_connect::connect, nullptr};
  callnet_test_set_socket_calls(&calls);
  constexpr uint16_t port = 0x5A3C;  // both bytes stand out in the record beside the address
  // A caller's record with bytes of its own right after it.
  struct followed {
    callnet_ip_address_t address;
    uint8_t after[4];
  };
  struct target_case {
    const char* name;
    followed record;
    bool probe;
  };
  const callnet_ip_address_t v4 = ip(callnet_kind_ipv4, {192, 0, 2, 7});
  const callnet_ip_address_t v6 =
      ip(callnet_kind_ipv6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34});
  const target_case cases[] = {
      {"IPv4 connection", {v4, {0xA5, 0xA5, 0xA5, 0xA5}}, false},
      {"IPv6 connection", {v6, {0xA5, 0xA5, 0xA5, 0xA5}}, false},
      {"IPv4 route probe", {v4, {0xA5, 0xA5, 0xA5, 0xA5}}, true},
      {"IPv6 route probe", {v6, {0xA5, 0xA5, 0xA5, 0xA5}}, true},
  };
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.name);
    seen_connect::length = 0;
    int32_t code = -1;
    if (c.probe) {
      EXPECT_EQ(callnet_tcp_check_connectivity(&c.record.address, port), 0);
    } else {
      EXPECT_EQ(callnet_tcp_open(t_, &c.record.address, port, 5000, &code), 0);
      EXPECT_EQ(code, 304);
    }
    sockaddr_storage expected{};
    socklen_t length = sizeof(sockaddr_in6);
    if (c.record.address.kind == callnet_kind_ipv4) {
      auto* in = reinterpret_cast<sockaddr_in*>(&expected);
      in->sin_family = AF_INET;
      in->sin_port = htons(port);
      std::memcpy(&in->sin_addr, c.record.address.address, 4);
      length = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&expected);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(port);
      std::memcpy(&in6->sin6_addr, c.record.address.address, 16);
    }
    ASSERT_EQ(seen_connect::length, length);
    EXPECT_EQ(std::memcmp(&seen_connect::address, &expected, length), 0);
    if (c.record.address.kind == callnet_kind_ipv6) {
      EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&seen_connect::address)->sin6_scope_id, 0u);
    }
    expect_idle();
  }
}

// A connection that fails under a send or a receive ends with the call's
// failure code and an idle record: a reset is neither the peer's orderly
// close (which the caller would take for a whole answer) nor a time-out
// (which the caller would wait out again on a dead connection).
TEST_F(CallNetFaults, AFailedConnectionFailsTheTransferThatMeetsIt) {
  enum class how { peer_resets, peer_writes_then_resets, own_side_shut };
  struct failure_case { const char* name; how failure; bool send; int32_t code; };
  const failure_case cases[] = {
      {"a receive meets a reset", how::peer_resets, false, 703},
      {"a send meets a reset", how::peer_resets, true, 603},
      {"a send meets a reset behind unread bytes", how::peer_writes_then_resets, true, 603},
      {"the system refuses the send", how::own_side_shut, true, 603},
  };
  const int l = listen_on(v4_socket_address(0));
  ASSERT_GE(l, 0);
  const callnet_ip_address_t address = ip(callnet_kind_ipv4, {127, 0, 0, 1});
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t code = -1;
    ASSERT_EQ(callnet_tcp_open(t_, &address, port_of(l), 5000, &code), 1) << code;
    ASSERT_TRUE(readable(l, 5000));
    const int peer = accept(l, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    if (c.failure != how::own_side_shut) {
      if (c.failure == how::peer_writes_then_resets) {
        ASSERT_EQ(send(peer, "x", 1, MSG_NOSIGNAL), 1);
      }
      const linger hard{1, 0};
      setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      close(peer);
      ASSERT_TRUE(reset_arrives(t_->socket, 5000)) << "the reset never arrived";
    } else {
      ASSERT_EQ(shutdown(t_->socket, SHUT_WR), 0);
    }
    uint32_t count = 99;
    int32_t closed = 0;
    char buffer[8];
    const int result = c.send ? callnet_tcp_send(t_, 4, "data", 5000, &count, &code)
                              : callnet_tcp_receive(t_, 8, buffer, 1, 8, 5000, &count, &closed, &code);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(closed, 0);
    expect_idle();
    if (c.failure == how::own_side_shut) close(peer);
  }
  close(l);
}

// The own addresses are those the system lists, loopback and fe80::1 left
// out, each as often as listed, in both families.
TEST_F(CallNetFaults, OwnAddressesAreTheSystemsOwn) {
  using key = std::pair<int32_t, std::array<uint8_t, 16>>;
  std::vector<key> expected;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    key k{0, {}};
    if (i->ifa_addr->sa_family == AF_INET) {
      const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
      if ((ntohl(a.s_addr) >> 24) == 127) continue;
      k.first = callnet_kind_ipv4;
      std::memcpy(k.second.data(), &a, 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      in6_addr fe80_1{};
      fe80_1.s6_addr[0] = 0xFE;
      fe80_1.s6_addr[1] = 0x80;
      fe80_1.s6_addr[15] = 1;
      if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_ARE_ADDR_EQUAL(&a, &fe80_1)) continue;
      k.first = callnet_kind_ipv6;
      std::memcpy(k.second.data(), &a, 16);
    } else {
      continue;
    }
    expected.push_back(k);
  }
  freeifaddrs(list);
  std::vector<callnet_ip_address_t> got(256);
  uint32_t count = 0;
  int32_t code = -1;
  ASSERT_LE(expected.size(), got.size());
  ASSERT_EQ(callnet_my_ip_addresses(static_cast<uint32_t>(got.size()), got.data(), &count, &code), 1);
  std::vector<key> listed;
  for (uint32_t i = 0; i < count; ++i) {
    key k{got[i].kind, {}};
    std::memcpy(k.second.data(), got[i].address, 16);
    listed.push_back(k);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace
