// Error slides built on eight threads at once, each with its own label
// object and strings: every thread's pages are byte for byte those built on
// one thread, and the heap comes back.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "errslide_test.h"

namespace {

// The status starts at 0, so a build that never reports success cannot pass for the 1 the test
// expects.
struct pages {
  std::string message, details;
  int32_t status = 0;
};

// Everything a build touches is local to the call, so threads share nothing through it. The code's
// range picks the builder: 1006 goes to genzsdl, 2006 to manzsdl with the text, 3006 to manucsr
// with the failure record.
pages build(int32_t code, int32_t encoding, int32_t style) {
  errslide_fixture_request r;
  r.request.encoding = encoding;
  r.request.address_style = style;
  r.request.go_back = style % 2;
  errslide_string text("Line 2: '<layer>' & more");
  const errslide_failure_t failure{r.network, 3, 7, 3};
  const mstring_object_t m = mstring_object_create(), d = mstring_object_create();
  pages out;
  if (code < 2000) {
    errslide_build_from_genzsdl(m, d, code, &r.request, &out.status);
  } else if (code < 3000) {
    errslide_build_from_manzsdl(m, d, code, &r.request, text, &out.status);
  } else {
    errslide_build_from_manucsr(m, d, code, &r.request, &failure, &out.status);
  }
  // The bytes are copied out before the objects are destroyed, so the result outlives them.
  out.message = errslide_bytes(m);
  out.details = errslide_bytes(d);
  mstring_object_destroy(m);
  mstring_object_destroy(d);
  return out;
}

TEST(ErrslideThreads, EightThreadsBuildTheSamePagesAsOne) {
  testkit_units units{ERRSLIDE_TEST_UNITS};
  ASSERT_TRUE(units.ok());
  const uint64_t heap = testkit_heap_bytes();
  constexpr int threads = 8;
  const int32_t codes[threads] = {1002, 1006, 2003, 2006, 3001, 3005, 3006, 3007};
  std::vector<pages> alone;
  // The reference pages are finished before any worker starts; t = 3 gives code 2006, encoding
  // 102, style 4 and go_back 0.
  for (int t = 0; t < threads; ++t) alone.push_back(build(codes[t], t % 2 ? 102 : 101, 1 + t));
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The index is captured by value because the loop changes it while workers run. Each worker
    // writes only its own counter, so no lock is needed.
    workers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const pages p = build(codes[t], t % 2 ? 102 : 101, 1 + t);
        if (p.status != 1 || p.message != alone[t].message || p.details != alone[t].details) ++mismatches[t];
      }
    });
  }
  // Joining first makes the counters and the heap figure final before they are read.
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(alone[t].status, 1) << t;
    EXPECT_EQ(mismatches[t], 0) << t;
  }
  EXPECT_EQ(testkit_heap_bytes(), heap);
}

}  // namespace
