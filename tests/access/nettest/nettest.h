// Helpers shared by the tests of the network steps: the units they fly on,
// a path reader, and address records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../ucsrtest/ucsrtest.h"
#include "callnet/callnet.h"
#include "hash/hash.h"
#include "net_resolver.h"
#include "testkit.h"

#define NETTEST_UNITS                                                                                            \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),       \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),                \
      TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree),                \
      TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n), TESTKIT_UNIT(callnet), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), \
      TESTKIT_UNIT(ucsrfields)

// A path block of the network with the given inner fields.
inline std::string nettest_path(const std::string& fields) {
  return "<ucsr-path network='IP_DNS_TCP_HTTP'>" + fields + "</ucsr-path>";
}

// A reader initialised on `block` (a path of kind 1, or another kind).
class nettest_reader {
 public:
  explicit nettest_reader(const std::string& block, int32_t kind = 1) : reader_(ucsrfields_object_create()) {
    ucsrtest_string text(block);
    ucsrva_check_result_t r{};
    ok_ = ucsrfields_init(reader_, kind, text, &r) == 1;
  }
  ~nettest_reader() { ucsrfields_object_destroy(reader_); }
  nettest_reader(const nettest_reader&) = delete;
  nettest_reader& operator=(const nettest_reader&) = delete;
  operator ucsrfields_object_t() const { return reader_; }
  bool ok() const { return ok_; }

 private:
  ucsrfields_object_t reader_;
  bool ok_ = false;
};

inline callnet_ip_address_t nettest_v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  callnet_ip_address_t r{};
  r.kind = callnet_kind_ipv4;
  r.address[0] = a, r.address[1] = b, r.address[2] = c, r.address[3] = d;
  return r;
}

// An IPv6 address from its eight groups.
inline callnet_ip_address_t nettest_v6(std::initializer_list<uint16_t> groups) {
  callnet_ip_address_t r{};
  r.kind = callnet_kind_ipv6;
  int i = 0;
  for (uint16_t g : groups) {
    r.address[i++] = static_cast<uint8_t>(g >> 8);
    r.address[i++] = static_cast<uint8_t>(g & 0xFF);
  }
  return r;
}

inline bool nettest_same(const callnet_ip_address_t& a, const callnet_ip_address_t& b) {
  return a.kind == b.kind && std::memcmp(a.address, b.address, 16) == 0;
}

// The bytes of a stream.
inline std::string nettest_stream_text(mstream_object_t s) {
  const uint8_t* b = nullptr;
  uint32_t n = 0, p = 0;
  mstream_get_view(s, &b, &n, &p);
  return n == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b), n);
}
