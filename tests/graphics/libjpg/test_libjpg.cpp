// The JPEG library facade: the self-test, the error record and protected
// calls that come back with a flag instead of leaving the program.
#include <gtest/gtest.h>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libjpg/libjpg.h"
#include "libmm/libmm.h"
#include "testkit.h"

namespace {

class Libjpg : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),    TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(libjpg)};
  // Initialised after units_, since members are set up in declaration order, so the baseline
  // already counts whatever the units hold once they are up.
  uint64_t heap_ = testkit_heap_bytes();
  void TearDown() override {
    // Disarms the injected allocation failure before the heap is compared, so a test that arms one
    // cannot pass it on to the next. The test body's locals are already destroyed by now, while
    // units_ still stands, as it did when heap_ was read.
    callmem_test_fail_nth(0);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
};

// A decompressor with a fresh record, created through the facade.
struct created {
  libjpg_error_record* record = libjpg_error_manager_acquire();
  jpeg_decompress_struct d{};
  created() {
    // The error manager has to be attached before the create call, because an error raised during
    // creation is reported through it.
    d.err = &record->manager;
    libjpg_jpeg_CreateDecompress(&d, JPEG_LIB_VERSION, sizeof d);
  }
  ~created() {
    // The decompressor goes first: d.err points into the record, so the record must outlive every
    // call made on d.
    libjpg_jpeg_destroy_decompress(&d);
    libjpg_error_manager_release(record);
  }
};

}  // namespace

TEST_F(Libjpg, UnitCruisesAfterItsSelfTest) {
  ASSERT_TRUE(units_.ok());
  EXPECT_EQ(libjpg_unit_is_cruising(), 1);
  EXPECT_EQ(libjpg_unit_takeoff(), 0);  // already cruising
#ifdef JCS_EXTENSIONS
  // The library we link writes four-byte pixels; the takeoff check found so.
  EXPECT_EQ(libjpg_rgbx_supported(), 1);
#endif
}

TEST_F(Libjpg, ErrorRecordLifeCycle) {
  libjpg_error_record* r = libjpg_error_manager_acquire();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(libjpg_error_manager_is_raised(r), 0);
  EXPECT_EQ(r->in_call, 0);
  EXPECT_NE(r->manager.error_exit, nullptr);
  EXPECT_EQ(r->manager.msg_code, 0);
  EXPECT_EQ(libjpg_error_manager_release(r), 1);
  EXPECT_EQ(libjpg_error_manager_release(nullptr), 0);
  EXPECT_EQ(libjpg_error_manager_is_raised(nullptr), 0);
  // Makes the very next allocation fail, which is the one acquire needs, so it has to answer null.
  callmem_test_fail_nth(1);
  EXPECT_EQ(libjpg_error_manager_acquire(), nullptr);
}

TEST_F(Libjpg, FatalErrorsComeBackAsARaisedRecord) {
  created c;
  ASSERT_EQ(libjpg_error_manager_is_raised(c.record), 0);
  // Not a JPEG file: the library's error exit jumps back into the call.
  static const JOCTET garbage[] = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
  jpeg_source_mgr src{};
  src.next_input_byte = garbage;
  // Eight bytes are enough for the library to read the two-byte start marker and find it wrong.
  // With fewer than two, the fill callback's FALSE would suspend the read instead of raising an
  // error.
  src.bytes_in_buffer = sizeof garbage;
  src.init_source = [](j_decompress_ptr) {};
  src.fill_input_buffer = [](j_decompress_ptr) -> boolean { return FALSE; };
  src.skip_input_data = [](j_decompress_ptr, long) {};
  src.resync_to_restart = libjpg_jpeg_resync_to_restart;
  src.term_source = [](j_decompress_ptr) {};
  c.d.src = &src;
  EXPECT_EQ(libjpg_jpeg_read_header(&c.d, TRUE), 0);
  // The zero from read_header is not proof enough, since JPEG_SUSPENDED is zero too. The raised
  // flag is what tells a fatal error from a source that ran dry.
  EXPECT_EQ(libjpg_error_manager_is_raised(c.record), 1);
  EXPECT_EQ(c.record->in_call, 0);
}

TEST_F(Libjpg, CallsWithoutARecordDoNothing) {
  // Zero-initialised, so err is null and there is no record to report to.
  jpeg_decompress_struct d{};
  EXPECT_EQ(libjpg_jpeg_read_header(&d, TRUE), 0);
  EXPECT_EQ(libjpg_jpeg_start_decompress(&d), FALSE);
  EXPECT_EQ(libjpg_jpeg_read_scanlines(nullptr, nullptr, 1), 0u);
  libjpg_jpeg_CreateDecompress(nullptr, JPEG_LIB_VERSION, sizeof d);
}

TEST_F(Libjpg, WrongInterfaceVersionIsRaised) {
  libjpg_error_record* r = libjpg_error_manager_acquire();
  jpeg_decompress_struct d{};
  d.err = &r->manager;
  libjpg_jpeg_CreateDecompress(&d, JPEG_LIB_VERSION + 1, sizeof d);
  EXPECT_EQ(libjpg_error_manager_is_raised(r), 1);
  // No destroy call is needed: the library compares versions before it sets up its memory manager,
  // so the refused create leaves nothing to free.
  libjpg_error_manager_release(r);
}

TEST_F(Libjpg, PermanentPoolAllocations) {
  created c;
  EXPECT_EQ(libjpg_allocate_memory(nullptr, 16), nullptr);
  EXPECT_EQ(libjpg_allocate_memory(&c.d, 0), nullptr);
  // Never freed here. The pool belongs to the decompressor, and c's destructor gives it back
  // before TearDown compares the heap.
  void* block = libjpg_allocate_memory(&c.d, 100);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(libjpg_error_manager_is_raised(c.record), 0);
  // A request the pool refuses raises the record instead of leaving.
  EXPECT_EQ(libjpg_allocate_memory(&c.d, size_t(1) << 40), nullptr);
  EXPECT_EQ(libjpg_error_manager_is_raised(c.record), 1);
}

TEST_F(Libjpg, WrapperBlocksComeFromTheRuntimeHeap) {
  const uint64_t before = testkit_heap_bytes();
  void* b = libjpg_wrapper_malloc(1000);
  ASSERT_NE(b, nullptr);
  EXPECT_GE(testkit_heap_bytes(), before + 1000);
  libjpg_wrapper_free(b);
  EXPECT_EQ(testkit_heap_bytes(), before);
  EXPECT_EQ(libjpg_wrapper_malloc(0), nullptr);
  // 0x80000000 is one more than the largest int32.
  EXPECT_EQ(libjpg_wrapper_malloc(size_t(0x80000000u)), nullptr);
}
