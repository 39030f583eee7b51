// TCP client connections, host-name lookup, a route probe and the host's own
// addresses. Connections are made without blocking, in steps of at most 100 ms
// per call; sends and receives stay within a time budget in milliseconds.
//
// Every function that takes a code pointer returns 0 at once, writing nothing,
// when that pointer is null; otherwise it sets the code to 0 first, which
// stays on success.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callnet);

constexpr int32_t callnet_kind_ipv4 = 1;
constexpr int32_t callnet_kind_ipv6 = 2;

// An IPv4 address in the first 4 bytes (network order, the rest zero), or an
// IPv6 address in all 16.
struct callnet_ip_address_t {
  int32_t kind;
  uint8_t address[16];
};

constexpr uint32_t callnet_max_timeout = 200000;
constexpr uint32_t callnet_max_attempts = 3;

constexpr int32_t callnet_state_idle = 0;
constexpr int32_t callnet_state_connecting = 1;
constexpr int32_t callnet_state_connected = 2;

// A TCP client connection. Belongs to one thread at a time.
struct callnet_tcp_record {
  int32_t socket;  // the connected socket, -1 when none
  int32_t state;   // callnet_state_*
  int32_t attempts[callnet_max_attempts];  // sockets of attempts in progress, -1 when none
  uint32_t attempt_count;  // attempts made for the current connection
  uint32_t start_tick;     // millisecond tick when the connection began
  uint32_t timeout;        // milliseconds allowed for the connection
  callnet_ip_address_t target;
  uint16_t port;  // host order
};
using callnet_tcp_t = callnet_tcp_record*;

// A new idle record (no socket); the caller frees it with callnet_tcp_destroy.
// Null on exhaustion.
callnet_tcp_t callnet_tcp_create();

// Closes every socket of `t` and frees it. 1, or 0 for null.
int callnet_tcp_destroy(callnet_tcp_t t);

// Connects `t` to address:port within `timeout` ms (at most 200,000). The first
// call on an idle record begins; each later call on a connecting record goes
// on, waiting at most 100 ms. 1 when connected. 0 with code 300 (bad argument),
// 301 (already connected), 303 (in progress: call again), 304 (refused,
// unreachable, timed out or a system error; the record is idle again) or 305
// (no clock at the start).
int callnet_tcp_open(callnet_tcp_t t, const callnet_ip_address_t* address, uint16_t port, uint32_t timeout,
                     int32_t* code);

// 1 when `t` holds a socket and is connected.
int callnet_tcp_is_open(callnet_tcp_t t);

// Closes the connection and any attempts; the record is idle afterwards. 1, or
// 0 with code 400 (null record) or 402 (a close failed).
int callnet_tcp_close(callnet_tcp_t t, int32_t* code);

// Sends len bytes within budget ms; *sent gets the count sent. 1 when all were
// sent. 0 with code 600 (bad argument, len 0 or budget 0), 601 (no connection,
// or the peer closed: closed), 602 (no clock), 603 (the wait or the send
// failed: closed) or 604 (the budget ran out; the connection stays open).
int callnet_tcp_send(callnet_tcp_t t, uint32_t len, const void* data, uint32_t budget, uint32_t* sent,
                     int32_t* code);

// Receives into buffer (capacity bytes) within budget ms, at most max bytes;
// *received gets the count. 1 when at least min bytes (or max) arrived, or
// when the peer closed (then *closed is 1 and the record idle, with whatever
// arrived). 0 with code 700 (bad argument, budget 0, max 0, max < min or max >
// capacity), 701 (no connection), 702 (no clock), 703 (the wait or the
// receive failed: closed) or 704 (the budget ran out; the connection stays
// open and the count tells what arrived).
int callnet_tcp_receive(callnet_tcp_t t, uint32_t capacity, void* buffer, uint32_t min, uint32_t max,
                        uint32_t budget, uint32_t* received, int32_t* closed, int32_t* code);

// 1 when a datagram socket of the address's family can be connected to
// address:port (a route exists); no datagram is sent. 0 otherwise.
int callnet_tcp_check_connectivity(const callnet_ip_address_t* address, uint16_t port);

// Looks up the host name (len bytes, 1..255, no NUL among them) and fills up
// to capacity records of `array` (zeroed first), IPv4 addresses as kind 1;
// *count gets the number filled. 1, or 0 with code 100 (bad argument), 101
// (the resolver failed) or 102 (no such host, or no address).
int callnet_dns_lookup(uint32_t len, const char* name, uint32_t capacity, callnet_ip_address_t* array,
                       uint32_t* count, int32_t* code);

// The host's own addresses, loopback (127.x, ::1) and fe80::1 left out, up to
// capacity records of `array` (zeroed first); *count gets the number. 1, or 0
// with code 200 (bad argument) or 201 (the interface list cannot be read).
int callnet_my_ip_addresses(uint32_t capacity, callnet_ip_address_t* array, uint32_t* count, int32_t* code);

// --- test hooks ------------------------------------------------------------------

// Replaces the system resolver (both functions, or neither: null restores it).
struct callnet_test_resolver_t {
  int (*lookup)(const char* host, const struct addrinfo* hints, struct addrinfo** result);
  void (*release)(struct addrinfo* result);
};
void callnet_test_set_resolver(const callnet_test_resolver_t* resolver);

// Replaces the system's connect and send, for the answers loopback never
// gives (a connect done at once, a send that finds no room after all); a null
// member keeps the system's call, a null pointer restores both. The send is
// called with MSG_DONTWAIT and must not raise SIGPIPE.
struct callnet_test_socket_calls_t {
  int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
  ssize_t (*send)(int fd, const void* buffer, size_t length, int flags);
};
void callnet_test_set_socket_calls(const callnet_test_socket_calls_t* calls);

// Replaces the millisecond clock (null restores it); the function returns 1
// with the tick, or 0 when the clock cannot be read.
void callnet_test_set_tick(int (*tick)(uint32_t* out));
