// A fixture for the tests of what paints bitmaps (effects, shapes, paths and
// the resource renderers): flies the units a test names, builds bitmaps from
// pixel lists, reads them back, destroys what the test made and checks that
// the heap got everything back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "bmp/bmp.h"
#include "testkit.h"

// The units under every bitmap operation, in table order.
#define FX_BITMAP_UNITS                                                                                    \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),                \
      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(bmp)

struct px {
  uint8_t r, g, b, a;
  bool operator==(const px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const px& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

class EffectsFixture : public ::testing::Test {
 protected:
  // The units the test flies, FX_BITMAP_UNITS first.
  virtual std::unique_ptr<testkit_units> take_off() = 0;

  void SetUp() override {
    units_ = take_off();
    ASSERT_TRUE(units_->ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) it->second(it->first);
    owned_.clear();
    callmem_test_fail_nth(0);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    units_.reset();
  }

  // Destroys `h` with `destroy` when the test ends.
  rootclass_object_t own(rootclass_object_t h, int (*destroy)(rootclass_object_t)) {
    EXPECT_NE(h, 0u);
    owned_.emplace_back(h, destroy);
    return h;
  }

  bmp_rgba_object_t rgba(int32_t w, int32_t h, const std::vector<px>& p) {
    const bmp_rgba_object_t o = own(bmp_rgba_object_create(), bmp_rgba_object_destroy);
    const bmp_dim_t d{w, h};
    EXPECT_EQ(bmp_rgba_init(o, &d, 0, nullptr, 0), 1);
    set_pixels(o, p);
    return o;
  }
  bmp_rgba_object_t rgba_fill(int32_t w, int32_t h, px p) {
    return rgba(w, h, std::vector<px>(size_t(w) * size_t(h), p));
  }
  static void set_pixels(bmp_rgba_object_t o, const std::vector<px>& p) {
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    ASSERT_EQ(bmp_rgba_get_data(o, nullptr, &n, &r, &g, &b, &a), 1);
    for (size_t k = 0; k < p.size() && k < n; ++k) {
      r[k] = p[k].r;
      g[k] = p[k].g;
      b[k] = p[k].b;
      a[k] = p[k].a;
    }
  }
  static std::vector<px> pixels(bmp_rgba_object_t o) {
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    if (!bmp_rgba_get_data(o, nullptr, &n, &r, &g, &b, &a)) return {};
    std::vector<px> out(n);
    for (uint32_t k = 0; k < n; ++k) out[k] = px{r[k], g[k], b[k], a[k]};
    return out;
  }

  bmp_a_object_t alpha(int32_t w, int32_t h, const std::vector<uint8_t>& v) {
    const bmp_a_object_t o = own(bmp_a_object_create(), bmp_a_object_destroy);
    const bmp_dim_t d{w, h};
    EXPECT_EQ(bmp_a_init(o, &d, 0, 0), 1);
    uint8_t* p;
    bmp_a_get_data(o, nullptr, nullptr, &p);
    for (size_t k = 0; k < v.size() && k < size_t(w) * size_t(h); ++k) p[k] = v[k];
    return o;
  }
  bmp_a_object_t alpha_fill(int32_t w, int32_t h, uint8_t v) {
    return alpha(w, h, std::vector<uint8_t>(size_t(w) * size_t(h), v));
  }
  static std::vector<uint8_t> alpha_values(bmp_a_object_t o) {
    uint32_t n = 0;
    uint8_t* p;
    if (!bmp_a_get_data(o, nullptr, &n, &p)) return {};
    return std::vector<uint8_t>(p, p + n);
  }

  static bmp_dim_t dim_of(rootclass_object_t o) {
    bmp_dim_t d{0, 0};
    bmp_a_get_data(o, &d, nullptr, nullptr) ||
        bmp_rgba_get_data(o, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    return d;
  }

 private:
  std::unique_ptr<testkit_units> units_;
  uint64_t heap_ = 0;
  std::vector<std::pair<rootclass_object_t, int (*)(rootclass_object_t)>> owned_;
};

// Runs `call` with the n-th allocation failing, for n = 1, 2, ... until it
// succeeds; `check_failure(n)` runs after each failed call. Returns the n of
// the first success, or -1 when a call fails with no failure injected.
template <class Call, class Check>
int fx_allocation_sweep(Call&& call, Check&& check_failure, uint32_t limit = 200) {
  for (uint32_t n = 1; n <= limit; ++n) {
    callmem_test_fail_nth(n);
    const int result = call();
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (result == 1) return static_cast<int>(n);
    if (!fired) return -1;
    check_failure(n);
    if (::testing::Test::HasFatalFailure()) return -1;
  }
  return -1;
}
