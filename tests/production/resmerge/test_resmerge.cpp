// Merges: the four ways of composing by the merge item's own codes, items
// skipped only when they miss the canvas with their shadows, the code
// families kept apart from the layer's, complete and incomplete merges, and
// allocation failures that leave the merge as it was.
#include "../layer/layer_testing.h"

namespace {

class Merge : public LayerFixture {
 protected:
  // A merge of `size` with `capacity` items; 0 when init fails.
  resmerge_object_t make(int32_t w, int32_t h, int32_t capacity) {
    const resmerge_object_t m = merge();
    const bmp_dim_t size{w, h};
    return resmerge_init(m, &size, capacity) == 1 ? m : 0;
  }
};

const px kRed{200, 0, 0, 255};
const px kHalfBlue{0, 0, 200, 128};
const px kNone{0, 0, 0, 0};

TEST_F(Merge, CombinesByTheItemsOwnCodes) {
  // A 3x1 opaque red base at (0, 0), then a half-transparent blue pixel on
  // column 1 of a 4x1 canvas whose last column stays transparent.
  const bmp_rgba_object_t base = rgba_fill(3, 1, kRed);
  const bmp_rgba_object_t dot = rgba_fill(1, 1, kHalfBlue);
  const bmp_rgba_object_t over = rgba_fill(3, 1, kRed);
  const bmp_pos_t one{1, 0};
  ASSERT_EQ(bmp_rgba_insert_rgba(over, dot, &one, 1, 0), 1);
  const px blended = at(over, 1, 0);
  struct combine {
    resmerge_combine_t code;
    std::vector<px> expected;
  };
  for (const combine& c :
       {combine{resmerge_combine_t::add, {kRed, blended, kRed, kNone}},
        combine{resmerge_combine_t::clip, {kRed, px{blended.r, blended.g, blended.b, 255}, kRed, kNone}},
        combine{resmerge_combine_t::cutout, {kRed, px{200, 0, 0, 127}, kRed, kNone}},
        combine{resmerge_combine_t::inter, {kNone, px{200, 0, 0, 128}, kNone, kNone}}}) {
    SCOPED_TRACE(int(c.code));
    const resmerge_object_t m = make(4, 1, 2);
    const resmerge_item_param_t first = item(0, 0, resmerge_combine_t::add);
    const resmerge_item_param_t second = item(1, 0, c.code);
    ASSERT_EQ(resmerge_add(m, base, &first), 1);
    ASSERT_EQ(resmerge_add(m, dot, &second), 1);
    const bmp_rgba_object_t target = empty_rgba();
    ASSERT_EQ(resmerge_render(m, target), 1);
    EXPECT_EQ(pixels(target), c.expected);
  }
  // A clip over transparent pixels leaves them colourless.
  const resmerge_object_t m = make(2, 1, 1);
  const resmerge_item_param_t clip = item(0, 0, resmerge_combine_t::clip);
  ASSERT_EQ(resmerge_add(m, dot, &clip), 1);
  const bmp_rgba_object_t target = empty_rgba();
  ASSERT_EQ(resmerge_render(m, target), 1);
  EXPECT_EQ(pixels(target), (std::vector<px>{kNone, kNone}));
}

TEST_F(Merge, ShadowsComposeWithTheItemsCode) {
  const bmp_rgba_object_t base = rgba_fill(4, 1, kRed);
  const bmp_rgba_object_t dot = rgba_fill(1, 1, px{0, 0, 0, 255});
  struct combine {
    resmerge_combine_t code;
    std::vector<px> expected;
  };
  // The shadow (full opacity, green) lies one column right of the dot at 1.
  for (const combine& c : {combine{resmerge_combine_t::add, {kRed, {0, 0, 0, 255}, {0, 90, 0, 255}, kRed}},
                           combine{resmerge_combine_t::cutout, {kRed, kNone, kNone, kRed}},
                           combine{resmerge_combine_t::inter, {kNone, kNone, kNone, kNone}}}) {
    SCOPED_TRACE(int(c.code));
    const resmerge_object_t m = make(4, 1, 2);
    const resmerge_item_param_t first = item(0, 0, resmerge_combine_t::add);
    resmerge_item_param_t second = item(1, 0, c.code);
    second.shadows = shadow_set({1, 0}, {0, 90, 0}, {0, 0}, 100);
    ASSERT_EQ(resmerge_add(m, base, &first), 1);
    ASSERT_EQ(resmerge_add(m, dot, &second), 1);
    resmerge_shadow_data_t s{};
    ASSERT_EQ(resmerge_get_merge_shadow(m, &s, 1, 0), 1);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(resmerge_get_merge_shadow(m, &s, 1, 1), 0);
    const bmp_rgba_object_t target = empty_rgba();
    ASSERT_EQ(resmerge_render(m, target), 1);
    EXPECT_EQ(pixels(target), c.expected);
  }
}

TEST_F(Merge, AnItemMissingTheCanvasIsSkippedEvenForInter) {
  const bmp_rgba_object_t base = rgba_fill(6, 4, kRed);
  const bmp_rgba_object_t dot = rgba_fill(2, 2, kRed);
  struct place {
    const char* why;
    int32_t x, y;
    bmp_pos_t shadow;  // offset; (0, 0) for none
    int changed;
  };
  for (const place& c : {place{"left of the canvas", -2, 0, {0, 0}, 0}, place{"below it", 0, 4, {0, 0}, 0},
                         place{"one pixel inside", -1, -1, {0, 0}, 1},
                         place{"outside, its shadow inside", 6, 0, {-1, 0}, 1},
                         place{"outside with its shadow", 8, 0, {2, 0}, 0}}) {
    SCOPED_TRACE(c.why);
    const resmerge_object_t m = make(6, 4, 2);
    const resmerge_item_param_t first = item(0, 0, resmerge_combine_t::add);
    resmerge_item_param_t second = item(c.x, c.y, resmerge_combine_t::inter);
    if (c.shadow.x != 0) second.shadows = shadow_set(c.shadow, {0, 0, 0}, {0, 0}, 100);
    ASSERT_EQ(resmerge_add(m, base, &first), 1);
    ASSERT_EQ(resmerge_add(m, dot, &second), 1);
    const bmp_rgba_object_t target = empty_rgba();
    ASSERT_EQ(resmerge_render(m, target), 1);
    if (c.changed == 0) {
      EXPECT_EQ(pixels(target), pixels(base));
      continue;
    }
    // Inter: only what lies under the item or its shadow stays.
    size_t left = 0;
    for (const px& q : pixels(target)) left += q.a != 0 ? 1 : 0;
    EXPECT_EQ(left, c.x < 0 ? 1u : 0u);
  }
}

TEST_F(Merge, CodeFamiliesAndRanges) {
  const bmp_rgba_object_t dot = rgba_fill(1, 1, kRed);
  const setfilter_object_t filters = own(setfilter_object_create(), setfilter_object_destroy);
  struct refusal {
    const char* why;
    void (*change)(resmerge_item_param_t*, setfilter_object_t);
  };
  const resmerge_object_t m = make(10, 10, 1);
  for (const refusal& c : {
           refusal{"flip 11 (a layer code)",
                   [](resmerge_item_param_t* p, setfilter_object_t) { p->flip = resmerge_flip_t(11); }},
           refusal{"flip 25", [](resmerge_item_param_t* p, setfilter_object_t) { p->flip = resmerge_flip_t(25); }},
           refusal{"combine 21 (a layer code)",
                   [](resmerge_item_param_t* p, setfilter_object_t) { p->combine = resmerge_combine_t(21); }},
           refusal{"combine 15",
                   [](resmerge_item_param_t* p, setfilter_object_t) { p->combine = resmerge_combine_t(15); }},
           refusal{"x 1281", [](resmerge_item_param_t* p, setfilter_object_t) { p->x = 1281; }},
           refusal{"angle 181", [](resmerge_item_param_t* p, setfilter_object_t) { p->angle = 181; }},
           refusal{"blur x 33", [](resmerge_item_param_t* p, setfilter_object_t) { p->blur_x = 33; }},
           refusal{"opacity 101", [](resmerge_item_param_t* p, setfilter_object_t) { p->opacity = 101; }},
           refusal{"filters as shadows", [](resmerge_item_param_t* p, setfilter_object_t f) { p->shadows = f; }},
       }) {
    SCOPED_TRACE(c.why);
    resmerge_item_param_t p = item(0, 0, resmerge_combine_t::add);
    c.change(&p, filters);
    EXPECT_EQ(resmerge_add(m, dot, &p), 0);
    EXPECT_EQ(resmerge_get_merge_count(m), 0);
  }
  // The merge's flips: 21 columns, 22 rows, 23 both.
  const bmp_rgba_object_t pair = rgba(2, 1, {kRed, kHalfBlue});
  for (resmerge_flip_t flip : {resmerge_flip_t::xdir, resmerge_flip_t::xydir}) {
    const resmerge_object_t f = make(2, 1, 1);
    resmerge_item_param_t p = item(0, 0, resmerge_combine_t::add);
    p.flip = flip;
    ASSERT_EQ(resmerge_add(f, pair, &p), 1);
    resmerge_item_data_t d{};
    ASSERT_EQ(resmerge_get_merge(f, &d, 0), 1);
    EXPECT_EQ(pixels(d.image), (std::vector<px>{kHalfBlue, kRed}));
  }
  struct size {
    int32_t w, h, capacity, accepted;
  };
  for (const size& c : {size{640, 480, 16, 1}, size{1, 1, 1, 1}, size{0, 5, 1, 0}, size{641, 5, 1, 0},
                        size{5, 481, 1, 0}, size{5, 5, 0, 0}, size{5, 5, 17, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "/" + std::to_string(c.capacity));
    const resmerge_object_t x = merge();
    const bmp_dim_t d{c.w, c.h};
    EXPECT_EQ(resmerge_init(x, &d, c.capacity), c.accepted);
    EXPECT_EQ(resmerge_get_merge_count(x), c.accepted == 1 ? 0 : -1);
  }
}

TEST_F(Merge, OnlyACompleteMergeRendersAndStaysAsItWas) {
  const bmp_rgba_object_t dot = rgba_fill(2, 2, kRed);
  const resmerge_object_t m = make(8, 8, 3);
  const bmp_rgba_object_t target = rgba_fill(1, 1, kRed);
  for (int32_t i = 0; i < 2; ++i) {
    const resmerge_item_param_t p = item(i * 3, i, resmerge_combine_t::add);
    ASSERT_EQ(resmerge_add(m, dot, &p), 1);
  }
  EXPECT_EQ(resmerge_render(m, target), 0);
  EXPECT_EQ(pixels(target), (std::vector<px>{kRed}));
  const resmerge_item_param_t last = item(6, 6, resmerge_combine_t::add);
  ASSERT_EQ(resmerge_add(m, dot, &last), 1);
  EXPECT_EQ(resmerge_add(m, dot, &last), 0);  // full
  EXPECT_EQ(resmerge_get_merge_count(m), 3);
  ASSERT_EQ(resmerge_render(m, target), 1);
  const bmp_rgba_object_t again = empty_rgba();
  ASSERT_EQ(resmerge_render(m, again), 1);
  EXPECT_EQ(bmp_rgba_same_content(target, again), 1);
  EXPECT_EQ(at(target, 6, 7), kRed);
  EXPECT_EQ(at(target, 5, 7), kNone);
  resmerge_item_data_t d{};
  ASSERT_EQ(resmerge_get_merge(m, &d, 2), 1);
  EXPECT_EQ(d.x, 6);
  EXPECT_EQ(d.combine, resmerge_combine_t::add);
  EXPECT_EQ(resmerge_get_merge(m, &d, 3), 0);
  ASSERT_EQ(resmerge_clear(m), 1);
  EXPECT_EQ(resmerge_get_merge_count(m), -1);
  EXPECT_EQ(resmerge_add(m, dot, &last), 0);
}

TEST_F(Merge, AllocationFailuresLeaveTheMergeAsItWas) {
  const bmp_rgba_object_t dot = rgba_fill(5, 4, kRed);
  const resmerge_object_t m = make(30, 30, 2);
  resmerge_item_param_t p = item(3, 3, resmerge_combine_t::inter);
  p.shadows = shadow_set({2, 2}, {0, 0, 0}, {1, 1}, 80);
  p.blur_y = 2;
  p.angle = 45;
  ASSERT_EQ(resmerge_add(m, dot, &p), 1);
  EXPECT_GT(fx_allocation_sweep([&] { return resmerge_add(m, dot, &p); },
                                [&](int) { EXPECT_EQ(resmerge_get_merge_count(m), 1); }),
            1);
  EXPECT_EQ(resmerge_get_merge_count(m), 2);
  const bmp_rgba_object_t clean = empty_rgba();
  ASSERT_EQ(resmerge_render(m, clean), 1);
  const bmp_rgba_object_t target = empty_rgba();
  EXPECT_GT(fx_allocation_sweep([&] { return resmerge_render(m, target); },
                                [&](int) { EXPECT_EQ(bmp_rgba_is_initialized(target), 0); }),
            1);
  EXPECT_EQ(bmp_rgba_same_content(target, clean), 1);
}

}  // namespace
