// A text-heavy slide (an error page) parsed and rendered in mode 1 while the
// N-th allocation fails, for every N: the render reports the failure or
// succeeds, never crashes, and the heap returns to where it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "errslide_render_fixture.h"
#include "libftext/libftext.h"

namespace {

class RestextMemory : public ErrslidePagesFixture {
 protected:
  // 1 when the details page (the more text of the two) parses and renders
  // in mode 1.
  int render() {
    int32_t status = 0;
    manzsdl_clear(manager_);
    if (!manzsdl_parse_perform(manager_, errslide_encoding_utf8, manzsdl_version, 1, pages_[1], &status)) return 0;
    return manzsdl_render_perform(manager_, 1, &status);
  }
};

TEST_F(RestextMemory, AnAllocationFailureAnywhereInARender) {
  errslide_fixture_request r;
  errslide_string text("The attribute 'size' of the element 'resdraw' is invalid: 700,0 <&>.");
  int32_t status = 0;
  ASSERT_EQ(errslide_build_from_manzsdl(pages_[0], pages_[1], 2006, &r.request, text, &status), 1);
  // Caches that live until landing fill on the first render; the font unit's
  // idle faces are closed before the heap is counted, as a failed render may
  // close or open some.
  ASSERT_EQ(render(), 1);
  manzsdl_clear(manager_);
  libftext_close_idle_faces();
  const uint64_t heap = testkit_heap_bytes();
  // Under a sanitizer every render costs far more: every 23rd N.
  uint32_t stride = 1;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  stride = 23;
#endif
#endif
  int failed = 0;
  for (uint32_t n = 1;; n += stride) {
    callmem_test_fail_nth(n);
    const int ok = render();
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    manzsdl_clear(manager_);
    libftext_close_idle_faces();
    ASSERT_EQ(testkit_heap_bytes(), heap) << n;
    if (!fired) {
      ASSERT_EQ(ok, 1) << n;
      break;
    }
    failed += ok ? 0 : 1;
    ASSERT_LT(n, 1000000u);
  }
  EXPECT_GT(failed, 0);
  // Nothing was left half-made: the page still renders.
  EXPECT_EQ(render(), 1);
}

}  // namespace
