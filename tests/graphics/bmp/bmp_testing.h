// Helpers shared by the bitmap tests: building bitmaps from pixel lists and
// reading them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bmp/bmp.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

// Puts bitmaps of the four kinds behind plain vectors, so a test can state its input and expected
// output as lists in row order. The build helpers create an object, pass it to own(), initialise
// it and write its planes through the pointers that the data call returns; the static readers copy
// the planes back out. SetUp starts the units and then notes the heap size, and TearDown destroys
// the owned objects and compares the heap before it lets the units go. An object that a test
// creates must therefore go through own() or be destroyed by the test itself.
struct px {
  uint8_t r, g, b, a;
  bool operator==(const px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const px& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// Takes off the units below bmp and bmp itself (or, in a derived fixture, the
// list that take_off() names); checks the heap on the way out.
class BmpFixture : public ::testing::Test {
 protected:
  virtual std::unique_ptr<testkit_units> take_off() {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{
        TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
        TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(bmp)});
  }
  void SetUp() override {
    units_ = take_off();
    ASSERT_TRUE(units_->ok());
    // Read once the units are up, so that whatever they hold from their start belongs to the
    // baseline.
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (rootclass_object_t h : owned_) {
      // The list doesn't record a handle's kind, so the four destroy calls are tried until one
      // returns non-zero. A handle the test has already destroyed may fall through all four.
      bmp_m_object_destroy(h) || bmp_a_object_destroy(h) || bmp_rgb_object_destroy(h) || bmp_rgba_object_destroy(h);
    }
    owned_.clear();
    // Cancels an allocation failure that a test armed but did not use up, before the next test can
    // meet it.
    callmem_test_fail_nth(0);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    units_.reset();
  }

  rootclass_object_t own(rootclass_object_t h) {
    EXPECT_NE(h, 0u);
    owned_.push_back(h);
    return h;
  }
  bmp_rgba_object_t rgba(int32_t w, int32_t h, const std::vector<px>& p) {
    bmp_rgba_object_t o = own(bmp_rgba_object_create());
    const bmp_dim_t d{w, h};
    EXPECT_EQ(bmp_rgba_init(o, &d, 0, nullptr, 0), 1);
    uint8_t *r, *g, *b, *a;
    bmp_rgba_get_data(o, nullptr, nullptr, &r, &g, &b, &a);
    // A short list leaves the remaining pixels as the init made them, and entries past the end of
    // the bitmap are ignored.
    for (size_t k = 0; k < p.size() && k < size_t(w) * size_t(h); ++k) {
      r[k] = p[k].r;
      g[k] = p[k].g;
      b[k] = p[k].b;
      a[k] = p[k].a;
    }
    return o;
  }
  bmp_rgba_object_t rgba_fill(int32_t w, int32_t h, px p) {
    return rgba(w, h, std::vector<px>(size_t(w) * size_t(h), p));
  }
  static std::vector<px> pixels(bmp_rgba_object_t o) {
    bmp_dim_t d{};
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    if (!bmp_rgba_get_data(o, &d, &n, &r, &g, &b, &a)) return {};
    std::vector<px> out(n);
    for (uint32_t k = 0; k < n; ++k) out[k] = px{r[k], g[k], b[k], a[k]};
    return out;
  }
  static bmp_dim_t dim_of(rootclass_object_t o) {
    bmp_dim_t d{0, 0};
    // The chain stops at the first kind that accepts the handle; d starts as 0 x 0 for the case
    // where none does.
    bmp_m_get_data(o, &d, nullptr, nullptr) || bmp_a_get_data(o, &d, nullptr, nullptr) ||
        bmp_rgb_get_data(o, &d, nullptr, nullptr, nullptr, nullptr) ||
        bmp_rgba_get_data(o, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    return d;
  }
  bmp_a_object_t alpha(int32_t w, int32_t h, const std::vector<uint8_t>& v) {
    bmp_a_object_t o = own(bmp_a_object_create());
    const bmp_dim_t d{w, h};
    EXPECT_EQ(bmp_a_init(o, &d, 0, 0), 1);
    uint8_t* p;
    bmp_a_get_data(o, nullptr, nullptr, &p);
    for (size_t k = 0; k < v.size() && k < size_t(w) * size_t(h); ++k) p[k] = v[k];
    return o;
  }
  static std::vector<uint8_t> alpha_values(bmp_a_object_t o) {
    uint32_t n = 0;
    uint8_t* p;
    if (!bmp_a_get_data(o, nullptr, &n, &p)) return {};
    return std::vector<uint8_t>(p, p + n);
  }
  // A mask from one value per pixel (non-zero sets the bit).
  bmp_m_object_t mask(int32_t w, int32_t h, const std::vector<int>& v) {
    bmp_m_object_t o = own(bmp_m_object_create());
    const bmp_dim_t d{w, h};
    EXPECT_EQ(bmp_m_init(o, &d, 1, 0), 1);
    uint8_t* bits;
    bmp_m_get_data(o, nullptr, nullptr, &bits);
    // Bits run on from row to row, the most significant first: entry 10 sets 0x80 >> 2 = 0x20 in
    // byte 1. An empty list leaves the mask all 0 from the init.
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k]) bits[k / 8] |= uint8_t(0x80u >> (k % 8));
    }
    return o;
  }
  static std::vector<int> mask_values(bmp_m_object_t o) {
    bmp_dim_t d{};
    uint8_t* bits;
    if (!bmp_m_get_data(o, &d, nullptr, &bits)) return {};
    std::vector<int> out(size_t(d.width) * size_t(d.height));
    for (size_t k = 0; k < out.size(); ++k) out[k] = (bits[k / 8] >> (7 - k % 8)) & 1;
    return out;
  }

 private:
  std::unique_ptr<testkit_units> units_;
  uint64_t heap_ = 0;
  std::vector<rootclass_object_t> owned_;
};
