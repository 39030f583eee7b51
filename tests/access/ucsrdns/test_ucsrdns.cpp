#include <gtest/gtest.h>

#include "../nettest/nettest.h"
#include "ucsrdns/ucsrdns.h"

namespace {

class UcsrdnsTest : public ::testing::Test {
 protected:
  testkit_units units_{NETTEST_UNITS, TESTKIT_UNIT(ucsrip), TESTKIT_UNIT(ucsrdns)};
  ucsrdns_object_t step_ = 0;
  mstring_object_t name_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    net_resolver::install();
    step_ = ucsrdns_object_create();
    name_ = mstring_object_create();
    ASSERT_NE(step_, 0u);
    ASSERT_EQ(ucsrdns_init(step_, 1), 1);
  }
  void TearDown() override {
    net_resolver::remove();
    EXPECT_EQ(ucsrdns_object_destroy(step_), 1);
    mstring_object_destroy(name_);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  int resolve(const std::string& name, callnet_ip_address_t* table, uint32_t* count, int32_t* code) {
    mstring_load_from_buffer(name_, static_cast<uint32_t>(name.size()), name.data());
    return ucsrdns_resolve_domain_name(step_, name_, table, count, code);
  }
  uint64_t heap_ = 0;
};

TEST_F(UcsrdnsTest, ReadsTheDomainName) {
  const std::string label63(63, 'a');
  const std::string long_name = label63 + "." + label63 + "." + label63 + "." + label63 + ".x";  // 255
  struct row {
    std::string value;
    int32_t code;
  };
  const row rows[] = {
      {"www.zivaron.example", 200}, {"a.bcd", 300011},   {long_name, 300012},
      {"a..example", 300013},        {"a_b.example", 300013}, {"www.zivaron.9x", 300013},
      {"127.0.0.1", 300013},
  };
  for (const row& r : rows) {
    ASSERT_EQ(ucsrdns_init(step_, 1), 1);
    nettest_reader reader(nettest_path("<domain-name>" + r.value + "</domain-name>"));
    ASSERT_TRUE(reader.ok()) << r.value;
    ucsrip_fields_result_t out{};
    EXPECT_EQ(ucsrdns_validate_path_fields(step_, reader, &out), r.code == 200 ? 1 : 0) << r.value;
    EXPECT_EQ(out.code, r.code) << r.value;
    EXPECT_EQ(mstring_length(ucsrdns_get_domain_name_ref(step_)), r.code == 200 ? int32_t(r.value.size()) : 0);
  }
  nettest_reader other(nettest_path("<port>80</port>"));
  ucsrip_fields_result_t out{};
  EXPECT_EQ(ucsrdns_validate_path_fields(step_, other, &out), 0);
  EXPECT_EQ(out.code, 300006);
}

TEST_F(UcsrdnsTest, ResolvesThroughTheLookup) {
  net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1), net_resolver::v6_loopback()}, 0});
  net_resolver::set("down.zivaron.example", {{}, EAI_AGAIN});
  callnet_ip_address_t table[12];
  uint32_t count = 0;
  int32_t code = 0;
  ASSERT_EQ(resolve("www.zivaron.example", table, &count, &code), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(nettest_same(table[0], nettest_v4(127, 0, 0, 1)));
  EXPECT_TRUE(nettest_same(table[1], nettest_v6({0, 0, 0, 0, 0, 0, 0, 1})));

  ucsrip_error_t record{};
  int32_t kind = 0;
  EXPECT_EQ(ucsrdns_get_error(step_, &kind, &record, &code), 0);
  EXPECT_EQ(code, 23);
  // (name, code, detail)
  struct row {
    const char* name;
    int32_t code;
    int32_t detail;
  };
  const row rows[] = {{"none.zivaron.example", 8, 2}, {"down.zivaron.example", 7, 1}};
  for (const row& r : rows) {
    EXPECT_EQ(resolve(r.name, table, &count, &code), 0) << r.name;
    EXPECT_EQ(code, r.code) << r.name;
    ASSERT_EQ(ucsrdns_get_error(step_, &kind, &record, &code), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(record.component, 2);
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.detail, r.detail);
  }
  // A lookup that succeeds clears the detail.
  ASSERT_EQ(resolve("www.zivaron.example", table, &count, &code), 1);
  EXPECT_EQ(ucsrdns_get_error(step_, &kind, &record, &code), 0);

  // 255 bytes are refused before any lookup; 254 are looked up.
  const int before = net_resolver::count();
  EXPECT_EQ(resolve(std::string(255, 'a'), table, &count, &code), 0);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(net_resolver::count(), before);
  EXPECT_EQ(resolve(std::string(254, 'a'), table, &count, &code), 0);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(net_resolver::count(), before + 1);

  // Argument codes.
  EXPECT_EQ(ucsrdns_resolve_domain_name(0, name_, table, &count, &code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ucsrdns_resolve_domain_name(step_, 0, table, &count, &code), 0);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(ucsrdns_resolve_domain_name(step_, name_, nullptr, &count, &code), 0);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ucsrdns_resolve_domain_name(step_, name_, table, nullptr, &code), 0);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(ucsrdns_get_error(0, &kind, &record, &code), 0);
  EXPECT_EQ(code, 20);
  ASSERT_EQ(ucsrdns_clear(step_), 1);
  EXPECT_EQ(ucsrdns_resolve_domain_name(step_, name_, table, &count, &code), 0);
  EXPECT_EQ(code, 5);
}

}  // namespace
