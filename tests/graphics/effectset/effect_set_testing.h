// The adding limits relief and shadow sets share (both are the one effect set
// of effectset/effectset.h): every pointer, the blur limit across and down,
// the opacity, the four effects a set holds, bad handles, copying and
// clearing. Used by the setrelief and setshadow tests.
#pragma once

#include <string>

#include "../paintfixture/paint_fixture.h"
#include "bmp/bmp_blur.h"

// One kind of effect set, by its functions and its largest blur radius.
struct fx_effect_set {
  int (*add)(rootclass_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour, const bmp_blur_amounts_t* blur,
             uint32_t opacity);
  int32_t (*count)(rootclass_object_t set);
  int (*full_copy)(rootclass_object_t target, rootclass_object_t source);
  int (*clear)(rootclass_object_t set);
  uint32_t max_blur;
};

// Adds effects at `at` in `colour` with the blur `fine` (at the limit) and
// beyond each limit; `make` gives a new empty set the test owns.
template <class Make>
void fx_check_effect_set_adding(const fx_effect_set& kind, Make make, const bmp_pos_t& at, const bmp_color_t& colour,
                                const bmp_blur_amounts_t& fine) {
  const uint32_t over = kind.max_blur + 1;
  const bmp_blur_amounts_t wide{over, 0}, tall{0, over};
  struct Case {
    std::string name;
    const bmp_pos_t* offset;
    const bmp_color_t* colour;
    const bmp_blur_amounts_t* blur;
    uint32_t opacity;
    int result;
  } cases[] = {
      {"radius " + std::to_string(kind.max_blur) + " and opacity 100", &at, &colour, &fine, 100, 1},
      {"radius " + std::to_string(over) + " across", &at, &colour, &wide, 0, 0},
      {"radius " + std::to_string(over) + " down", &at, &colour, &tall, 0, 0},
      {"opacity 101", &at, &colour, &fine, 101, 0},
      {"no offset", nullptr, &colour, &fine, 0, 0},
      {"no colour", &at, nullptr, &fine, 0, 0},
      {"no blur", &at, &colour, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rootclass_object_t s = make();
    EXPECT_EQ(kind.add(s, c.offset, c.colour, c.blur, c.opacity), c.result);
    EXPECT_EQ(kind.count(s), c.result);
  }
  const rootclass_object_t s = make();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kind.add(s, &at, &colour, &fine, 5), 1);
  EXPECT_EQ(kind.add(s, &at, &colour, &fine, 5), 0);
  EXPECT_EQ(kind.count(s), 4);
  EXPECT_EQ(kind.add(0, &at, &colour, &fine, 5), 0);
  EXPECT_EQ(kind.count(0), -1);

  const rootclass_object_t copy = make();
  EXPECT_EQ(kind.full_copy(copy, s), 1);
  EXPECT_EQ(kind.count(copy), 4);
  EXPECT_EQ(kind.full_copy(copy, 0), 0);
  EXPECT_EQ(kind.clear(copy), 1);
  EXPECT_EQ(kind.count(copy), 0);
}
