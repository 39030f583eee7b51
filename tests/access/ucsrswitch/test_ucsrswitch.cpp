/*
 * Checks the registry that maps a network identifier to a table of functions: registering, looking
 * up, removing, its capacity, and lookups from several threads. The fixture turns plain strings
 * into the string objects the calls take and records which names were registered; TearDown removes
 * those, then expects an empty registry and the heap size seen in SetUp. The registry calls take
 * no handle, so a test that registers without the fixture's helper has to remove its entry itself.
 * Tables come from a fake network with known functions, and the tests compare those pointers to
 * tell which table was stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../manucsr/fakenet.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ucsrswitch/ucsrswitch.h"
#include "xmltest.h"

namespace {

class UcsrswitchTest : public ::testing::Test {
 protected:
  // As a member it is built before SetUp takes the heap reading and destroyed after TearDown has
  // compared it, so the units' own start and stop stay out of the comparison.
  testkit_units units_{TESTKIT_SPINE,         TESTKIT_UNIT(blist),   TESTKIT_UNIT(mstring),
                       TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), TESTKIT_UNIT(ucsrswitch)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (const std::string& n : registered_) {
      const ustring_object_t s = xmltest_string(n);
      ucsrswitch_network_unregister(s);
      ustring_object_destroy(s);
    }
    EXPECT_EQ(ucsrswitch_get_network_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // The string object is destroyed right after the call, so a later lookup through a new object
  // with the same text shows that entries are found by text, not by handle. A refused name is not
  // recorded.
  int reg(const std::string& name, const ucsrswitch_network_functions_t& table) {
    const ustring_object_t s = xmltest_string(name);
    const int ok = ucsrswitch_network_register(s, &table);
    ustring_object_destroy(s);
    if (ok) registered_.push_back(name);
    return ok;
  }
  // Leaves the name in registered_: TearDown then removes it a second time, gets 0 and ignores it.
  int unreg(const std::string& name) {
    const ustring_object_t s = xmltest_string(name);
    const int ok = ucsrswitch_network_unregister(s);
    ustring_object_destroy(s);
    return ok;
  }
  // The create slot of the table registered under `name`, null when none is.
  void* lookup(const std::string& name) {
    const ustring_object_t s = xmltest_string(name);
    ucsrswitch_network_functions_t t{};
    const int ok = ucsrswitch_get_network_functions(s, &t);
    ustring_object_destroy(s);
    return ok ? reinterpret_cast<void*>(t.object_create) : nullptr;
  }
  uint64_t heap_ = 0;
  std::vector<std::string> registered_;
};

// The tests here use its address alone, to tell a changed table from the fake network's own.
rootclass_object_t other_create() { return 1; }

TEST_F(UcsrswitchTest, RegistersCopiesAndRefusesDuplicates) {
  ucsrswitch_network_functions_t table = fakenet_table();
  EXPECT_EQ(reg("FS", table), 1);
  // Changes the caller's table after it was registered. The lookup below still finds
  // fakenet_create, so the registry holds a copy and the refused second call did not overwrite it.
  table.object_create = other_create;
  EXPECT_EQ(reg("FS", table), 0);  // the first stays
  EXPECT_EQ(lookup("FS"), reinterpret_cast<void*>(fakenet_create));
  // Identifiers are compared with their case.
  EXPECT_EQ(lookup("fs"), nullptr);
  EXPECT_EQ(reg("IP_DNS_TCP_HTTP", table), 1);
  EXPECT_EQ(lookup("IP_DNS_TCP_HTTP"), reinterpret_cast<void*>(other_create));
  // An empty name, a zero string object and a null table are refused with 0 and add nothing: the
  // count at the end is 2, for the two names that went in.
  EXPECT_EQ(reg("", table), 0);
  EXPECT_EQ(ucsrswitch_network_register(0, &table), 0);
  const ustring_object_t fs = xmltest_string("XX");
  EXPECT_EQ(ucsrswitch_network_register(fs, nullptr), 0);
  ucsrswitch_network_functions_t out{};
  EXPECT_EQ(ucsrswitch_get_network_functions(fs, &out), 0);
  EXPECT_EQ(ucsrswitch_get_network_functions(fs, nullptr), 0);
  ustring_object_destroy(fs);
  EXPECT_EQ(ucsrswitch_get_network_count(), 2u);
}

// A back-end's own registration by its identifier's text: the same entry.
TEST_F(UcsrswitchTest, RegistersByName) {
  const ucsrswitch_network_functions_t table = fakenet_table();
  // This call goes past reg(), so the name is not in registered_. The test must remove it itself,
  // or TearDown's check for an empty registry fails.
  EXPECT_EQ(ucsrswitch_network_register_named("FS", &table), 1);
  EXPECT_EQ(lookup("FS"), reinterpret_cast<void*>(fakenet_create));
  EXPECT_EQ(reg("FS", table), 0);
  EXPECT_EQ(ucsrswitch_network_register_named("FS", &table), 0);
  EXPECT_EQ(ucsrswitch_network_register_named("", &table), 0);
  EXPECT_EQ(ucsrswitch_network_register_named(nullptr, &table), 0);
  EXPECT_EQ(ucsrswitch_network_register_named("XX", nullptr), 0);
  EXPECT_EQ(ucsrswitch_get_network_count(), 1u);
  EXPECT_EQ(ucsrswitch_network_unregister_named("FS"), 1);
  EXPECT_EQ(ucsrswitch_network_unregister_named("FS"), 0);
  EXPECT_EQ(ucsrswitch_network_unregister_named(nullptr), 0);
  EXPECT_EQ(lookup("FS"), nullptr);
}

// Every slot is forwarded to without a test, so none may be empty.
TEST_F(UcsrswitchTest, RefusesATableWithAnyEmptySlot) {
  // Treats the table as an array of 17 pointers and empties one per round, starting from a full
  // table again. The bound has to follow the table when slots are added, or the new ones go
  // untested.
  for (int slot = 0; slot < 17; ++slot) {
    ucsrswitch_network_functions_t table = fakenet_table();
    reinterpret_cast<void**>(&table)[slot] = nullptr;
    EXPECT_EQ(reg("FS", table), 0) << slot;
  }
  EXPECT_EQ(ucsrswitch_get_network_count(), 0u);
}

TEST_F(UcsrswitchTest, SixteenNetworksAndUnregisterMovesUp) {
  const ucsrswitch_network_functions_t table = fakenet_table();
  // NETA to NETP fill the sixteen places, so NETQ is refused until one is free.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(reg("NET" + std::string(1, static_cast<char>('A' + i)), table), 1);
  EXPECT_EQ(reg("NETQ", table), 0);
  EXPECT_EQ(unreg("NETC"), 1);
  EXPECT_EQ(unreg("NETC"), 0);
  EXPECT_EQ(ucsrswitch_get_network_count(), 15u);
  // Index 2 is NETC, the one removed. The fifteen others must still be found by name, those
  // registered after it included.
  for (int i = 0; i < 16; ++i) {
    const std::string name = "NET" + std::string(1, static_cast<char>('A' + i));
    EXPECT_EQ(lookup(name) != nullptr, i != 2) << name;
  }
  EXPECT_EQ(reg("NETQ", table), 1);
  EXPECT_EQ(lookup("NETQ"), reinterpret_cast<void*>(fakenet_create));
}

// Lookups on several threads while another thread registers and removes
// networks: each lookup finds a whole table or none.
TEST_F(UcsrswitchTest, LookupsWhileRegistering) {
  const ucsrswitch_network_functions_t table = fakenet_table();
  // FS stays registered for the whole run, so a reader that misses it counts as bad. NETB comes
  // and goes: missing it is fine, finding it with a wrong slot is not.
  ASSERT_EQ(reg("FS", table), 1);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      const ustring_object_t fs = xmltest_string("FS");
      const ustring_object_t other = xmltest_string("NETB");
      while (!done) {
        ucsrswitch_network_functions_t out{};
        if (!ucsrswitch_get_network_functions(fs, &out) || out.validate_path != fakenet_validate) ++bad;
        out = {};
        if (ucsrswitch_get_network_functions(other, &out) && out.fetch_end != fakenet_id) ++bad;
      }
      ustring_object_destroy(fs);
      ustring_object_destroy(other);
    });
  }
  const ustring_object_t names[] = {xmltest_string("NETA"), xmltest_string("NETB"), xmltest_string("NETC")};
  // Registers directly, so these names are not recorded; each round removes the three it added,
  // which leaves FS alone for TearDown.
  for (int round = 0; round < 300; ++round) {
    for (ustring_object_t n : names) ucsrswitch_network_register(n, &table);
    for (ustring_object_t n : names) ucsrswitch_network_unregister(n);
  }
  // Must come before the joins, as the readers loop until they see it. The count of bad lookups is
  // read once they have ended.
  done = true;
  for (std::thread& t : readers) t.join();
  for (ustring_object_t n : names) ustring_object_destroy(n);
  EXPECT_EQ(bad, 0);
}

}  // namespace
