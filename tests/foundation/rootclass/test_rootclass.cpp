#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// A fresh registry for every test: retired names stay taken until it lands.
class Registry : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                       TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    baseline_ = testkit_heap_bytes();
  }
};

TEST_F(Registry, ChecksNamesAndLimits) {
  struct {
    std::string name;
    uint32_t max_instances, record_size;
    bool accepted;
  } cases[] = {
      {"abc", 1, 1, false},                    // 3 characters
      {"bmp-rgba", 1, 1, true},                //
      {std::string(25, 'x'), 1, 1, true},      // 25 characters
      {std::string(26, 'y'), 1, 1, false},     // 26 characters
      {"under_score", 1, 1, false},            //
      {"caf\xc3\xa9", 1, 1, false},            // non-ASCII
      {"", 1, 1, false},                       //
      {"max-limits", 0x3FFFFF, 0x8000, true},  //
      {"too-many", 0x400000, 1, false},        //
      {"too-big", 1, 0x8001, false},           //
      {"zero-inst", 0, 1, false},              //
      {"zero-size", 1, 0, false},              //
  };
  for (const auto& c : cases) {
    rootclass_classid_t id = rootclass_classid_register(c.name.c_str(), c.max_instances, c.record_size);
    EXPECT_EQ(id != 0, c.accepted) << c.name;
    if (id != 0) {
      EXPECT_EQ(rootclass_classid_unregister(id), 1);
    }
  }
  EXPECT_EQ(rootclass_classid_register(nullptr, 1, 1), 0u);
}

TEST_F(Registry, NamesStayTakenAfterRetirement) {
  rootclass_classid_t id = rootclass_classid_register("ustring", 4, 8);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(rootclass_classid_register("ustring", 4, 8), 0u);
  ASSERT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(rootclass_classid_register("ustring", 4, 8), 0u);
  EXPECT_EQ(rootclass_classid_register("USTRING", 4, 8) != 0, true);  // case-sensitive
  EXPECT_EQ(rootclass_classid_unregister(id), 0);  // already retired
}

TEST_F(Registry, HandleArithmetic) {
  rootclass_classid_t first = rootclass_classid_register("first", 2, 16);
  EXPECT_EQ(first, 0x00400000u);
  rootclass_object_t h = rootclass_object_create(first);
  EXPECT_EQ(h, 0x00400001u);
  // The 1023rd class is the last one; a 1024th is refused.
  rootclass_classid_t last = 0;
  for (int i = 2; i <= 1023; ++i) {
    last = rootclass_classid_register(("class-" + std::to_string(i)).c_str(), 1, 1);
    ASSERT_NE(last, 0u) << i;
  }
  EXPECT_EQ(last, 0xFFC00000u);
  EXPECT_EQ(rootclass_classid_register("one-too-many", 1, 1), 0u);
  rootclass_object_t in_last = rootclass_object_create(last);
  EXPECT_EQ(in_last, 0xFFC00001u);
  EXPECT_NE(rootclass_object_get_storage(last, in_last), nullptr);
  EXPECT_EQ(rootclass_object_destroy(last, in_last), 1);
  EXPECT_EQ(rootclass_object_destroy(first, h), 1);
}

TEST_F(Registry, ResolutionRefusesForeignAndStaleHandles) {
  rootclass_classid_t a = rootclass_classid_register("class-a", 4, 8);
  rootclass_classid_t b = rootclass_classid_register("class-b", 4, 8);
  rootclass_object_t h = rootclass_object_create(a);
  ASSERT_NE(h, 0u);
  struct {
    rootclass_classid_t id;
    rootclass_object_t handle;
    bool resolves;
  } cases[] = {
      {a, h, true},   {b, h, false},          {a, 0, false},      {a, a, false},  // low 22 bits 0
      {a, h + 1, false},                                                        // a free slot
      {a + 1, h, false},                                                        // not a class id
      {0, h, false},  {a, (h & 0xFFC00000u) | 5u, false},                        // beyond max_instances
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rootclass_object_is(c.id, c.handle), c.resolves ? 1 : 0) << std::hex << c.id << " " << c.handle;
    EXPECT_EQ(rootclass_object_get_storage(c.id, c.handle) != nullptr, c.resolves);
  }
  EXPECT_EQ(rootclass_object_destroy(b, h), 0);
  EXPECT_EQ(rootclass_get_instance_count(a), 1u);
  EXPECT_EQ(rootclass_get_instance_count(0x12345), 0xFFFFFFFFu);
  EXPECT_EQ(rootclass_classid_unregister(a), 0);  // live objects
  EXPECT_EQ(rootclass_object_destroy(a, h), 1);
  EXPECT_EQ(rootclass_object_destroy(a, h), 0);  // already destroyed
  EXPECT_EQ(rootclass_classid_unregister(a), 1);
  EXPECT_EQ(rootclass_object_create(a), 0u);  // retired
  EXPECT_EQ(rootclass_classid_unregister(b), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

TEST_F(Registry, CapacityAndLastInFirstOutReuse) {
  rootclass_classid_t one = rootclass_classid_register("single", 1, 4);
  rootclass_object_t h = rootclass_object_create(one);
  ASSERT_NE(h, 0u);
  *static_cast<uint32_t*>(rootclass_object_get_storage(one, h)) = 42;
  EXPECT_EQ(rootclass_object_create(one), 0u);  // full
  ASSERT_EQ(rootclass_object_destroy(one, h), 1);
  rootclass_object_t again = rootclass_object_create(one);
  EXPECT_EQ(again, h);  // no generation count: the old handle names the new object
  EXPECT_EQ(*static_cast<uint32_t*>(rootclass_object_get_storage(one, h)), 0u);  // records start zeroed

  rootclass_classid_t many = rootclass_classid_register("several", 3, 4);
  rootclass_object_t x = rootclass_object_create(many), y = rootclass_object_create(many),
                     z = rootclass_object_create(many);
  EXPECT_EQ(z & 0x3FFFFF, 3u);
  rootclass_object_destroy(many, x);
  rootclass_object_destroy(many, y);
  EXPECT_EQ(rootclass_object_create(many), y);  // last freed, first reused
  EXPECT_EQ(rootclass_object_create(many), x);
  EXPECT_EQ(rootclass_get_instance_count(many), 3u);
}

// Slots are made on demand: freed slots are taken again last freed first,
// then slots never used in order, and a slot not made yet never resolves.
TEST_F(Registry, SlotsAreMadeOnDemandInTheOrderOfAFullFreeList) {
  const rootclass_classid_t id = rootclass_classid_register("on-demand", 5, 8);
  ASSERT_NE(id, 0u);
  // Each step creates (slot expected, 0 when full) or destroys a slot.
  struct {
    bool create;
    uint32_t slot;
  } steps[] = {
      {true, 1}, {true, 2}, {true, 3},  {false, 2}, {false, 1}, {true, 1}, {true, 2}, {true, 4},
      {true, 5}, {true, 0}, {false, 4}, {true, 4},  {true, 0},
  };
  uint32_t live = 0;
  for (const auto& step : steps) {
    if (step.create) {
      const rootclass_object_t h = rootclass_object_create(id);
      EXPECT_EQ(h & rootclass_slot_mask, step.slot);
      live += h != 0;
    } else {
      EXPECT_EQ(rootclass_object_destroy(id, id | step.slot), 1) << step.slot;
      --live;
    }
    EXPECT_EQ(rootclass_get_instance_count(id), live);
  }
  for (uint32_t slot = 1; slot <= 5; ++slot) EXPECT_EQ(rootclass_object_destroy(id, id | slot), 1) << slot;

  // Slots of a wide class not made yet resolve to nothing, and neither does
  // the last slot of its capacity; the made ones resolve.
  const rootclass_classid_t wide = rootclass_classid_register("on-demand-wide", 1000, 8);
  ASSERT_NE(wide, 0u);
  const rootclass_object_t first = rootclass_object_create(wide), second = rootclass_object_create(wide);
  for (const rootclass_object_t h : {wide | 3u, wide | 999u, wide | 1000u, wide | 1001u}) {
    EXPECT_EQ(rootclass_object_get_storage(wide, h), nullptr) << (h & rootclass_slot_mask);
    EXPECT_EQ(rootclass_object_destroy(wide, h), 0) << (h & rootclass_slot_mask);
  }
  EXPECT_NE(rootclass_object_get_storage(wide, second), nullptr);
  EXPECT_EQ(rootclass_object_destroy(wide, first), 1);
  EXPECT_EQ(rootclass_object_destroy(wide, second), 1);
  EXPECT_EQ(rootclass_classid_unregister(wide), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// Registering a class of the largest capacity writes none of its table, so
// its pages are not faulted in until objects use them.
TEST_F(Registry, RegistrationTouchesNoSlotOfTheTable) {
  auto minor_faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  const long table_pages = static_cast<long>(uint64_t{rootclass_max_instances} * 8 / 4096);
  const long before = minor_faults();
  const rootclass_classid_t id = rootclass_classid_register("widest", rootclass_max_instances, 8);
  ASSERT_NE(id, 0u);
  const rootclass_object_t h = rootclass_object_create(id);
  EXPECT_EQ(h & rootclass_slot_mask, 1u);
  EXPECT_LT(minor_faults() - before, table_pages / 4);
  EXPECT_EQ(rootclass_object_destroy(id, h), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
}

TEST_F(Registry, RefusedCallsChangeNothing) {
  // Registration: every failing allocation, whichever it is, leaves no entry
  // and no memory used (the sweep ends at the first n the call never reaches).
  uint32_t failed_allocations = 0;
  rootclass_classid_t id = 0;
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    id = rootclass_classid_register("sweep", 100, 8);
    if (callmem_test_fail_pending() == 1) {
      callmem_test_fail_nth(0);
      break;
    }
    EXPECT_EQ(id, 0u) << n;
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
    ++failed_allocations;
  }
  EXPECT_GE(failed_allocations, 1u);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(id, 0x00400000u);  // the failed attempts used no entry
  callmem_test_fail_nth(1);
  EXPECT_EQ(rootclass_object_create(id), 0u);
  EXPECT_EQ(rootclass_get_instance_count(id), 0u);
  rootclass_object_t h = rootclass_object_create(id);
  EXPECT_EQ(h & 0x3FFFFF, 1u);  // the failed create took no slot
  rootclass_object_destroy(id, h);
  rootclass_classid_unregister(id);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

TEST_F(Registry, PartlyZeroedRecordsClearTheirFirstBytesOnly) {
  rootclass_classid_t id = rootclass_classid_register("partly", 2, 64);
  ASSERT_NE(id, 0u);
  // The prefix is zeroed whatever the heap block held before.
  for (uint32_t round = 0; round < 2; ++round) {
    const rootclass_object_t h = rootclass_object_create_zeroing(id, 24);
    ASSERT_NE(h, 0u);
    auto* bytes = static_cast<uint8_t*>(rootclass_object_get_storage(id, h));
    for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    platform_memset(bytes, 0xAB, 64);
    ASSERT_EQ(rootclass_object_destroy(id, h), 1);
  }
  // A size beyond the record's zeroes the whole record.
  const rootclass_object_t whole = rootclass_object_create_zeroing(id, 0xFFFFFFFFu);
  ASSERT_NE(whole, 0u);
  const auto* bytes = static_cast<const uint8_t*>(rootclass_object_get_storage(id, whole));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // Refusals as for a zeroed record: unknown class, full class, no memory.
  const rootclass_object_t second = rootclass_object_create_zeroing(id, 0);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(rootclass_object_create_zeroing(id, 8), 0u);
  EXPECT_EQ(rootclass_object_create_zeroing(id + 1, 8), 0u);
  rootclass_object_destroy(id, second);
  callmem_test_fail_nth(1);
  EXPECT_EQ(rootclass_object_create_zeroing(id, 8), 0u);
  EXPECT_EQ(rootclass_get_instance_count(id), 1u);
  EXPECT_EQ(rootclass_object_destroy(id, whole), 1);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

TEST_F(Registry, RecordsInCallerStorageAreNeverFreedByTheRegistry) {
  rootclass_classid_t id = rootclass_classid_register("placed", 2, 24);
  ASSERT_NE(id, 0u);
  alignas(16) uint8_t storage[3][32];
  platform_memset(storage, 0xAB, sizeof storage);
  const uint64_t before = testkit_heap_bytes();

  // Refusals take no slot and touch no storage.
  EXPECT_EQ(rootclass_object_create_in(id, nullptr), 0u);
  EXPECT_EQ(rootclass_object_create_in(id, storage[0] + 4), 0u);  // misaligned
  EXPECT_EQ(rootclass_object_create_in(id + 1, storage[0]), 0u);  // not a class id
  EXPECT_EQ(storage[0][4], 0xAB);
  EXPECT_EQ(rootclass_get_instance_count(id), 0u);

  // The record is the caller's, zeroed over the class's size only.
  const rootclass_object_t placed = rootclass_object_create_in(id, storage[0]);
  ASSERT_EQ(placed & 0x3FFFFF, 1u);
  EXPECT_EQ(rootclass_object_get_storage(id, placed), storage[0]);
  EXPECT_EQ(storage[0][0], 0);
  EXPECT_EQ(storage[0][23], 0);
  EXPECT_EQ(storage[0][24], 0xAB);
  // Placed and heap records share the slots and the capacity.
  const rootclass_object_t owned = rootclass_object_create(id);
  ASSERT_NE(owned, 0u);
  EXPECT_EQ(rootclass_object_create_in(id, storage[1]), 0u);  // full
  EXPECT_EQ(storage[1][0], 0xAB);

  // Destroying frees the registry's records only; the slot is reused either way.
  EXPECT_EQ(rootclass_object_destroy(id, placed), 1);
  EXPECT_EQ(rootclass_object_is(id, placed), 0);
  EXPECT_EQ(storage[0][24], 0xAB);
  EXPECT_EQ(rootclass_object_create_in(id, storage[2]), placed);
  EXPECT_EQ(rootclass_object_get_storage(id, placed), storage[2]);
  EXPECT_EQ(rootclass_object_destroy(id, owned), 1);
  EXPECT_EQ(rootclass_object_destroy(id, placed), 1);
  EXPECT_EQ(testkit_heap_bytes(), before);
  EXPECT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// Records are zeroed in overlapping stores up to a size and by memset above
// it: for every size around the steps, exactly the record's bytes (or the
// asked prefix) are cleared and not one byte after them.
TEST_F(Registry, ZeroingCoversExactlyTheRecordAtEverySize) {
  const uint32_t sizes[] = {1, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 48, 63, 64, 65, 96, 120, 127, 128, 129, 136, 300};
  uint32_t n = 0;
  for (uint32_t size : sizes) {
    const std::string name = "zeroing-" + std::to_string(n++);
    const rootclass_classid_t id = rootclass_classid_register(name.c_str(), 2, size);
    ASSERT_NE(id, 0u) << size;
    alignas(16) uint8_t storage[320 + 32];
    platform_memset(storage, 0xAB, sizeof storage);
    const rootclass_object_t placed = rootclass_object_create_in(id, storage);
    ASSERT_NE(placed, 0u) << size;
    for (uint32_t i = 0; i < sizeof storage; ++i) ASSERT_EQ(storage[i], i < size ? 0 : 0xAB) << size << " " << i;
    // A heap record that held other bytes: its prefix of each length is
    // cleared, and the rest of it keeps what it held.
    for (uint32_t zeroed : {size / 2, size - 1, size, size + 1}) {
      const rootclass_object_t h = rootclass_object_create_zeroing(id, zeroed);
      ASSERT_NE(h, 0u) << size;
      auto* bytes = static_cast<uint8_t*>(rootclass_object_get_storage(id, h));
      const uint32_t cleared = zeroed < size ? zeroed : size;
      for (uint32_t i = 0; i < cleared; ++i) ASSERT_EQ(bytes[i], 0) << size << " " << zeroed << " " << i;
      platform_memset(bytes, 0xCD, size);
      uint8_t* again = bytes;
      ASSERT_EQ(rootclass_object_destroy(id, h), 1);
      // The heap hands the same block back at once: the bytes past the prefix
      // show that nothing past it was written.
      const rootclass_object_t next = rootclass_object_create_zeroing(id, zeroed);
      ASSERT_NE(next, 0u);
      bytes = static_cast<uint8_t*>(rootclass_object_get_storage(id, next));
      if (bytes == again) {
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], i < cleared ? 0 : 0xCD) << size << " " << zeroed << " " << i;
      }
      ASSERT_EQ(rootclass_object_destroy(id, next), 1);
    }
    ASSERT_EQ(rootclass_object_destroy(id, placed), 1);
    ASSERT_EQ(rootclass_classid_unregister(id), 1);
  }
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

TEST_F(Registry, DestroysManyUnderOneHold) {
  rootclass_classid_t id = rootclass_classid_register("batch", 8, 16);
  ASSERT_NE(id, 0u);
  alignas(16) uint8_t storage[16];
  struct item {
    uint64_t other;
    rootclass_object_t handle;
  } items[5] = {};
  items[0].handle = rootclass_object_create(id);
  items[1].handle = rootclass_object_create_in(id, storage);
  items[2].handle = items[0].handle;  // destroyed just before: skipped
  items[3].handle = 0;                // never resolves
  items[4].handle = rootclass_object_create(id);
  const rootclass_object_t kept = rootclass_object_create(id);
  ASSERT_NE(items[4].handle, 0u);
  ASSERT_NE(kept, 0u);
  const uint64_t heap = testkit_heap_bytes();
  const rootclass_object_t* first = &items[0].handle;

  // Refusals destroy nothing.
  EXPECT_EQ(rootclass_object_destroy_many(id, nullptr, 5, sizeof(item)), 0u);
  EXPECT_EQ(rootclass_object_destroy_many(id, first, 5, 2), 0u);  // stride below a handle
  EXPECT_EQ(rootclass_object_destroy_many(id + 1, first, 5, sizeof(item)), 0u);
  EXPECT_EQ(rootclass_object_destroy_many(id, first, 0, sizeof(item)), 0u);
  EXPECT_EQ(rootclass_get_instance_count(id), 4u);

  EXPECT_EQ(rootclass_object_destroy_many(id, first, 5, sizeof(item)), 3u);
  EXPECT_EQ(rootclass_get_instance_count(id), 1u);
  for (const item& i : items) EXPECT_EQ(rootclass_object_is(id, i.handle), 0) << i.handle;
  EXPECT_EQ(rootclass_object_is(id, kept), 1);
  EXPECT_LT(testkit_heap_bytes(), heap) << "the registry's own records are freed";
  // Freed slots are reused last freed first, as one by one.
  EXPECT_EQ(rootclass_object_create(id), items[4].handle);

  rootclass_family<item> family;
  ASSERT_TRUE(family.register_class("batch-family", 4));
  item made[3] = {{0, family.create()}, {0, family.create()}, {0, family.create()}};
  EXPECT_EQ(family.destroy_many(made, 3, &item::handle), 3u);
  EXPECT_EQ(family.destroy_many(made, 0, &item::handle), 0u);
  EXPECT_EQ(family.count(), 0u);
  EXPECT_TRUE(family.unregister_class());
}

TEST_F(Registry, FamilyTemplateWrapsOneClass) {
  struct record {
    int value;
  };
  rootclass_family<record> family;
  ASSERT_TRUE(family.register_class("family", 8));
  rootclass_object_t h = family.create();
  ASSERT_NE(family.get(h), nullptr);
  family.get(h)->value = 5;
  EXPECT_EQ(family.is(h), 1);
  EXPECT_EQ(family.count(), 1u);
  EXPECT_EQ(family.destroy(h), 1);
  EXPECT_EQ(family.get(h), nullptr);
  alignas(8) record placed{7};
  h = family.create_in(&placed);
  EXPECT_EQ(family.get(h), &placed);
  EXPECT_EQ(placed.value, 0);
  EXPECT_EQ(family.destroy(h), 1);
  EXPECT_TRUE(family.unregister_class());
}

// The family resolves handles inline: it must refuse exactly what the
// registry refuses, also once its class is retired behind its back.
TEST_F(Registry, FamilyLookupsAgreeWithTheRegistry) {
  struct record {
    uint64_t value;
  };
  rootclass_family<record> family, other, never;
  ASSERT_TRUE(family.register_class("agree-a", 3));
  ASSERT_TRUE(other.register_class("agree-b", 3));
  const rootclass_object_t live = family.create(), freed = family.create(), foreign = other.create();
  ASSERT_EQ(family.destroy(freed), 1);
  const rootclass_classid_t id = family.id();
  const rootclass_object_t handles[] = {live, freed, foreign, 0, id, id | 3, id | 4, id | rootclass_slot_mask,
                                        live + (1u << rootclass_slot_bits), 5};
  for (const rootclass_object_t h : handles) {
    EXPECT_EQ(family.get(h), rootclass_object_get_storage(id, h)) << std::hex << h;
    EXPECT_EQ(family.is(h), rootclass_object_is(id, h)) << std::hex << h;
    EXPECT_EQ(never.get(h), nullptr) << std::hex << h;  // never registered
    EXPECT_EQ(never.is(h), 0) << std::hex << h;
  }
  EXPECT_NE(family.get(live), nullptr);
  EXPECT_EQ(family.get(freed), nullptr);
  EXPECT_EQ(other.get(foreign), rootclass_object_get_storage(other.id(), foreign));

  // A full class is refused before the heap is asked: an armed failure stays armed.
  ASSERT_NE(family.create(), 0u);
  ASSERT_NE(family.create(), 0u);
  callmem_test_fail_nth(1);
  EXPECT_EQ(family.create(), 0u);
  EXPECT_EQ(callmem_test_fail_pending(), 1);
  callmem_test_fail_nth(0);
  struct item {
    rootclass_object_t handle;
  };
  item all[3] = {{live}, {id | 2}, {id | 3}};
  EXPECT_EQ(family.destroy_many(all, 3, &item::handle), 3u);

  // Retired through the registry's own call: the family's kept view follows.
  ASSERT_EQ(rootclass_classid_unregister(id), 1);
  EXPECT_EQ(family.get(live), nullptr);
  EXPECT_EQ(family.is(live), 0);
  alignas(8) record untouched{0x5A5A};
  EXPECT_EQ(family.create(), 0u);
  EXPECT_EQ(family.create_zeroing(0), 0u);
  EXPECT_EQ(family.create_in(&untouched), 0u);
  EXPECT_EQ(untouched.value, 0x5A5Au);
  EXPECT_EQ(family.destroy(live), 0);
  EXPECT_EQ(family.destroy_many(all, 3, &item::handle), 0u);
  EXPECT_EQ(other.destroy(foreign), 1);
  EXPECT_TRUE(other.unregister_class());
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

}  // namespace
