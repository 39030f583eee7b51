/*
 * Tests a step object that reads a location word from path fields, remembers the matching address
 * class, and then cuts an address table down to that class. The fixture gives each test a newly
 * created and initialised step and compares heap use once the step is destroyed. Reading the
 * fields has to come before filtering, because the filter takes its class from the step. The class
 * bounds are tested separately through a call that takes just an address and a class. Refusals are
 * checked by their exact codes, so renumbering a code or reordering the argument checks breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include "../nettest/nettest.h"
#include "ucsrip/ucsrip.h"

namespace {

class UcsripTest : public ::testing::Test {
 protected:
  testkit_units units_{NETTEST_UNITS, TESTKIT_UNIT(ucsrip)};
  ucsrip_object_t step_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Sampled before the step is created, so TearDown gets the same figure only if destroy gives
    // back what create, init and the test body took. Readers local to a test are already gone by
    // then.
    heap_ = testkit_heap_bytes();
    step_ = ucsrip_object_create();
    ASSERT_NE(step_, 0u);
    ASSERT_EQ(ucsrip_init(step_, 1), 1);
  }
  void TearDown() override {
    EXPECT_EQ(ucsrip_object_destroy(step_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  uint64_t heap_ = 0;
};

TEST_F(UcsripTest, ReadsTheLocationField) {
  // (fields, result, code, class, fields read)
  struct row {
    const char* fields;
    // Doubles as the expected out.count: 1 for an accepted word, 0 for a refusal.
    int result;
    int32_t code;
    int32_t location;
  };
  const row rows[] = {
      {"<location>public</location>", 1, 200, 1},
      {"<location>private</location>", 1, 200, 2},
      {"<location>loopback</location>", 1, 200, 3},
      {"<location>Public</location>", 0, 300007, 0},  // words compare exactly
      {"<location>lan</location>", 0, 300007, 0},
      {"<domain-name>a.example</domain-name>", 0, 300006, 0},
  };
  for (const row& r : rows) {
    // Init must also succeed on a step already in use. The "Public" row expects class 0 straight
    // after the loopback row left 3, so an old class must not survive into a refused row.
    ASSERT_EQ(ucsrip_init(step_, 1), 1);
    nettest_reader reader(nettest_path(r.fields));
    ASSERT_TRUE(reader.ok()) << r.fields;
    ucsrip_fields_result_t out{};
    EXPECT_EQ(ucsrip_validate_path_fields(step_, reader, &out), r.result) << r.fields;
    EXPECT_EQ(out.code, r.code) << r.fields;
    EXPECT_EQ(out.count, r.result) << r.fields;
    EXPECT_EQ(ucsrip_get_location(step_), r.location) << r.fields;
  }
  // A reader read to its end, a reader never initialised, and bad arguments.
  nettest_reader done(nettest_path("<location>public</location>"));
  ucsrip_fields_result_t out{};
  ASSERT_EQ(ucsrip_validate_path_fields(step_, done, &out), 1);
  // The call above consumed the reader, so the same fields that were just accepted now give
  // 300005.
  EXPECT_EQ(ucsrip_validate_path_fields(step_, done, &out), 0);
  EXPECT_EQ(out.code, 300005);
  // Created but not initialised, which has its own code, distinct from that of an exhausted
  // reader. It is a raw handle, so it must be destroyed by hand or the heap check in TearDown
  // fails.
  const ucsrfields_object_t blank = ucsrfields_object_create();
  EXPECT_EQ(ucsrip_validate_path_fields(step_, blank, &out), 0);
  EXPECT_EQ(out.code, 304996);
  // The reader is unusable here too, yet the code is the one for the zero step: the step handle is
  // judged first.
  EXPECT_EQ(ucsrip_validate_path_fields(0, blank, &out), 0);
  EXPECT_EQ(out.code, 304999);
  EXPECT_EQ(ucsrip_validate_path_fields(step_, 0, &out), 0);
  EXPECT_EQ(out.code, 304998);
  // With no result to write to, the return value is all that can be checked.
  EXPECT_EQ(ucsrip_validate_path_fields(step_, blank, nullptr), 0);
  ASSERT_EQ(ucsrip_clear(step_), 1);
  // A cleared step is reported ahead of the uninitialised reader, so this gives 304997 and not
  // 304996.
  EXPECT_EQ(ucsrip_validate_path_fields(step_, blank, &out), 0);
  EXPECT_EQ(out.code, 304997);
  EXPECT_EQ(ucsrip_init(step_, 2), 0);
  ucsrfields_object_destroy(blank);
}

TEST_F(UcsripTest, ClassesHaveTheirBounds) {
  // address, public, private, loopback
  struct row {
    callnet_ip_address_t a;
    bool pub, priv, loop;
  };
  const row rows[] = {
      {nettest_v4(8, 8, 8, 8), true, false, false},
      {nettest_v4(0, 255, 255, 255), false, false, false},
      {nettest_v4(1, 0, 0, 0), true, false, false},
      {nettest_v4(10, 0, 0, 1), false, true, false},
      {nettest_v4(100, 63, 255, 255), true, false, false},
      {nettest_v4(100, 64, 0, 1), false, false, false},
      {nettest_v4(100, 127, 255, 255), false, false, false},
      {nettest_v4(100, 128, 0, 0), true, false, false},
      {nettest_v4(127, 0, 0, 1), false, false, true},
      {nettest_v4(127, 255, 0, 9), false, false, true},
      {nettest_v4(169, 254, 1, 1), false, false, false},
      {nettest_v4(172, 15, 255, 255), true, false, false},
      {nettest_v4(172, 16, 0, 0), false, true, false},
      {nettest_v4(172, 31, 255, 255), false, true, false},
      {nettest_v4(172, 32, 0, 0), true, false, false},
      {nettest_v4(192, 0, 2, 1), false, false, false},
      {nettest_v4(192, 88, 99, 1), false, false, false},
      {nettest_v4(192, 168, 1, 1), false, true, false},
      {nettest_v4(198, 17, 255, 255), true, false, false},
      {nettest_v4(198, 18, 0, 1), false, false, false},
      {nettest_v4(198, 19, 255, 255), false, false, false},
      {nettest_v4(198, 20, 0, 0), true, false, false},
      {nettest_v4(198, 51, 100, 1), false, false, false},
      {nettest_v4(203, 0, 113, 1), false, false, false},
      {nettest_v4(223, 255, 255, 255), true, false, false},
      {nettest_v4(224, 0, 0, 1), false, false, false},
      {nettest_v4(255, 255, 255, 255), false, false, false},
      {nettest_v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), true, false, false},
      {nettest_v6({0x3fff, 0xffff, 0, 0, 0, 0, 0, 0}), true, false, false},
      {nettest_v6({0x4000, 0, 0, 0, 0, 0, 0, 0}), false, false, false},
      {nettest_v6({0x1fff, 0, 0, 0, 0, 0, 0, 0}), false, false, false},
      {nettest_v6({0xfc00, 0, 0, 0, 0, 0, 0, 1}), false, true, false},
      {nettest_v6({0xfdff, 0, 0, 0, 0, 0, 0, 1}), false, true, false},
      {nettest_v6({0xfe00, 0, 0, 0, 0, 0, 0, 1}), false, false, false},
      {nettest_v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), false, false, false},
      {nettest_v6({0, 0, 0, 0, 0, 0, 0, 1}), false, false, true},
      {nettest_v6({0, 0, 0, 0, 0, 0, 0, 2}), false, false, false},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    EXPECT_EQ(ucsrip_address_in_class(rows[i].a, ucsrip_public), rows[i].pub) << i;
    EXPECT_EQ(ucsrip_address_in_class(rows[i].a, ucsrip_private), rows[i].priv) << i;
    EXPECT_EQ(ucsrip_address_in_class(rows[i].a, ucsrip_loopback), rows[i].loop) << i;
  }
}

TEST_F(UcsripTest, FilterKeepsOrderAndZeroesTheRest) {
  int32_t code = 0;
  ucsrip_error_t record{};
  int32_t kind = 0;
  // Nothing has failed on this step yet, so there is no record to return and the code is 23.
  EXPECT_EQ(ucsrip_get_error(step_, &kind, &record, &code), 0);
  EXPECT_EQ(code, 23);
  callnet_ip_address_t table[12] = {nettest_v4(10, 0, 0, 1), nettest_v4(8, 8, 8, 8),
                                    nettest_v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})};
  uint32_t count = 3;
  // This refusal must leave table and count alone, as the same three entries are filtered again
  // below.
  EXPECT_EQ(ucsrip_filter_address_table(step_, table, &count, &code), 0);
  EXPECT_EQ(code, 14);  // no class read yet
  nettest_reader reader(nettest_path("<location>public</location>"));
  ucsrip_fields_result_t out{};
  ASSERT_EQ(ucsrip_validate_path_fields(step_, reader, &out), 1);
  ASSERT_EQ(ucsrip_filter_address_table(step_, table, &count, &code), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(nettest_same(table[0], nettest_v4(8, 8, 8, 8)));
  EXPECT_TRUE(nettest_same(table[1], nettest_v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})));
  EXPECT_TRUE(nettest_same(table[2], callnet_ip_address_t{}));

  // Twelve addresses, none public: all zeroed, detail 1.
  callnet_ip_address_t none[12];
  for (uint8_t i = 0; i < 12; ++i) none[i] = nettest_v4(192, 168, 0, i);
  count = 12;
  // An empty result counts as a failure: the call returns 0 with code 17, but unlike an argument
  // refusal it does rewrite the table and count, and it leaves an error record.
  EXPECT_EQ(ucsrip_filter_address_table(step_, none, &count, &code), 0);
  EXPECT_EQ(code, 17);
  EXPECT_EQ(count, 0u);
  for (const auto& a : none) EXPECT_TRUE(nettest_same(a, callnet_ip_address_t{}));
  ASSERT_EQ(ucsrip_get_error(step_, &kind, &record, &code), 1);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(record.component, 1);
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.detail, 1);

  // Counts: 0 and 13 refused with nothing changed; the detail is reset by a
  // filter that runs.
  for (const auto& [n, want] : {std::pair<uint32_t, int32_t>{0, 15}, {13, 16}}) {
    // Refilled on every pass so that a changed slot would show. The array has 12 slots, so a count
    // of 13 must be refused before the table is walked.
    table[0] = nettest_v4(8, 8, 4, 4);
    count = n;
    EXPECT_EQ(ucsrip_filter_address_table(step_, table, &count, &code), 0);
    EXPECT_EQ(code, want);
    EXPECT_EQ(count, n);
    EXPECT_TRUE(nettest_same(table[0], nettest_v4(8, 8, 4, 4)));
  }
  for (uint8_t i = 0; i < 12; ++i) table[i] = nettest_v4(9, 9, 9, i);
  count = 12;
  EXPECT_EQ(ucsrip_filter_address_table(step_, table, &count, &code), 1);
  EXPECT_EQ(count, 12u);
  // The successful filter has wiped the record left by the all-private table.
  EXPECT_EQ(ucsrip_get_error(step_, &kind, &record, &code), 0);
  EXPECT_EQ(code, 23);

  // Argument codes.
  EXPECT_EQ(ucsrip_filter_address_table(0, table, &count, &code), 0);
  EXPECT_EQ(code, 10);
  EXPECT_EQ(ucsrip_filter_address_table(step_, nullptr, &count, &code), 0);
  EXPECT_EQ(code, 11);
  EXPECT_EQ(ucsrip_filter_address_table(step_, table, nullptr, &code), 0);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(ucsrip_get_error(0, &kind, &record, &code), 0);
  EXPECT_EQ(code, 20);
  EXPECT_EQ(ucsrip_get_error(step_, nullptr, &record, &code), 0);
  EXPECT_EQ(code, 21);
  EXPECT_EQ(ucsrip_get_error(step_, &kind, nullptr, &code), 0);
  EXPECT_EQ(code, 22);
  ASSERT_EQ(ucsrip_clear(step_), 1);
  // Table and count are still valid, so only the cleared state can cause the refusal. Code 13
  // differs from 14, which means initialised but with no class read.
  EXPECT_EQ(ucsrip_filter_address_table(step_, table, &count, &code), 0);
  EXPECT_EQ(code, 13);
}

}  // namespace
