// A resolver for network tests: names map to address lists (or to a resolver
// error) set by the test, and every lookup is counted, so that no test reaches
// the machine's resolver. Install with net_resolver::install(), undo with
// net_resolver::remove().
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "callnet/callnet.h"

class net_resolver {
 public:
  struct entry {
    std::vector<std::vector<uint8_t>> addresses;  // 4 or 16 bytes each
    int error = 0;                                // an EAI_* code instead
  };

  static void install() {
    static const callnet_test_resolver_t hooks{lookup, release};
    clear();
    callnet_test_set_resolver(&hooks);
  }
  // Installs it with the names the proxy tests give their loopback servers:
  // the origin, the proxy and another name of the same listener (another
  // proxy to the network steps).
  static void install_loopback_names() {
    install();
    for (const char* name : {"www.zivaron.example", "proxy.zivaron.example", "localhost"}) {
      set(name, {{v4(127, 0, 0, 1)}, 0});
    }
  }
  static void remove() {
    callnet_test_set_resolver(nullptr);
    clear();
  }
  static void clear() {
    std::lock_guard<std::mutex> lock(mutex());
    names().clear();
    lookups() = 0;
  }
  static void set(const std::string& name, entry e) {
    std::lock_guard<std::mutex> lock(mutex());
    names()[name] = std::move(e);
  }
  static int count() {
    std::lock_guard<std::mutex> lock(mutex());
    return lookups();
  }
  static std::vector<uint8_t> v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {a, b, c, d}; }
  static std::vector<uint8_t> v6_loopback() {
    std::vector<uint8_t> v(16, 0);
    v[15] = 1;
    return v;
  }

  // The resolver's list for `addresses` (4 or 16 bytes each), in order; null
  // for none. Free it with release().
  static addrinfo* answer(const std::vector<std::vector<uint8_t>>& addresses) {
    addrinfo* list = nullptr;
    addrinfo** tail = &list;
    for (const auto& bytes : addresses) {
      auto* a = new addrinfo{};
      if (bytes.size() == 4) {
        auto* in = new sockaddr_in{};
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, bytes.data(), 4);
        a->ai_family = AF_INET;
        a->ai_addr = reinterpret_cast<sockaddr*>(in);
        a->ai_addrlen = sizeof *in;
      } else {
        auto* in6 = new sockaddr_in6{};
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, bytes.data(), 16);
        a->ai_family = AF_INET6;
        a->ai_addr = reinterpret_cast<sockaddr*>(in6);
        a->ai_addrlen = sizeof *in6;
      }
      a->ai_socktype = SOCK_STREAM;
      *tail = a;
      tail = &a->ai_next;
    }
    return list;
  }
  static void release(addrinfo* list) {
    while (list != nullptr) {
      addrinfo* next = list->ai_next;
      if (list->ai_family == AF_INET) {
        delete reinterpret_cast<sockaddr_in*>(list->ai_addr);
      } else {
        delete reinterpret_cast<sockaddr_in6*>(list->ai_addr);
      }
      delete list;
      list = next;
    }
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::map<std::string, entry>& names() {
    static std::map<std::string, entry> n;
    return n;
  }
  static int& lookups() {
    static int n = 0;
    return n;
  }
  static int lookup(const char* host, const addrinfo*, addrinfo** result) {
    *result = nullptr;
    std::lock_guard<std::mutex> lock(mutex());
    ++lookups();
    const auto it = names().find(host);
    if (it == names().end()) return EAI_NONAME;
    if (it->second.error != 0) return it->second.error;
    if (it->second.addresses.empty()) return EAI_NONAME;
    *result = answer(it->second.addresses);
    return 0;
  }
};
