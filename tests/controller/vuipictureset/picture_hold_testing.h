// What the window units' picture holds share in their tests: the pictures
// shown, held or not, and the hold's rounds of requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bmp/bmp.h"
#include "testkit.h"

// The picture's planes, one after another; empty when there is none.
inline std::vector<uint8_t> planes_of(bmp_rgba_object_t picture) {
  uint32_t count = 0;
  uint8_t *r, *g, *b, *a;
  if (bmp_rgba_get_data(picture, nullptr, &count, &r, &g, &b, &a) != 1) return {};
  std::vector<uint8_t> out;
  for (const uint8_t* plane : {r, g, b, a}) out.insert(out.end(), plane, plane + count);
  return out;
}

// Scribbles over the picture's alpha, as a caller may do to what it was given.
inline void scribble(bmp_rgba_object_t picture) {
  uint32_t count = 0;
  uint8_t *r, *g, *b, *a;
  ASSERT_EQ(bmp_rgba_get_data(picture, nullptr, &count, &r, &g, &b, &a), 1);
  std::fill(a, a + count, 0x5A);
}

// `every()` requests a unit's pictures (scribbling over each) and answers
// what it was given: held twice, two rounds of it must give what it gave
// unheld, the pictures kept while any hold is left and freed, every block,
// with the last release.
template <class Every>
void expect_held_pictures_are_copies(int (*hold)(), int (*release)(), Every every) {
  const std::vector<std::vector<uint8_t>> decoded = every();
  const uint64_t heap = testkit_heap_bytes();
  EXPECT_EQ(release(), 0);  // nothing held
  ASSERT_EQ(hold(), 1);
  ASSERT_EQ(hold(), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(every(), decoded);
  }
  EXPECT_GT(testkit_heap_bytes(), heap);
  EXPECT_EQ(release(), 1);
  EXPECT_GT(testkit_heap_bytes(), heap);  // still held once
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(testkit_heap_bytes(), heap);
  EXPECT_EQ(release(), 0);
}
