// The vector row loops of composition against the plain ones, and the mask
// operations, which work a byte at a time, against a bit-by-bit model.
#include <algorithm>
#include <cstring>
#include <random>

#include "bmp/bmp_private.h"
#include "bmp_testing.h"
#include "platform/platform.h"
#include "row_forms.h"

using BmpRows = BmpFixture;

namespace {

using Form = RowForm<internal_bmp_row_kernels>;
using Planes = RowPlanes;

std::vector<Form> vector_forms() {
  return row_vector_forms(internal_bmp_sse2_rows, internal_bmp_avx2, internal_bmp_avx2_rows);
}

// The alphas a row is made of: all 0, all 255, in between, or any mixture.
enum class Alphas { none, opaque, between, mixed };

uint8_t alpha_of(Alphas kind, std::mt19937& random) {
  switch (kind) {
    case Alphas::none: return 0;
    case Alphas::opaque: return 255;
    case Alphas::between: return static_cast<uint8_t>(1 + random() % 254);
    case Alphas::mixed: break;
  }
  const uint32_t pick = random() % 4;
  return pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(random());
}

// w x h pixels of any colour and mixed alpha.
std::vector<px> noise_pixels(std::mt19937& random, int32_t w, int32_t h) {
  std::vector<px> p(size_t(w) * size_t(h));
  for (px& v : p) v = px{uint8_t(random()), uint8_t(random()), uint8_t(random()), alpha_of(Alphas::mixed, random)};
  return p;
}

// Places on a 37 x 5 target: widths around the vector steps, odd offsets,
// partly outside.
struct Placement {
  int32_t width, height, x, y;
};
constexpr Placement placements[] = {{1, 1, 3, 2},   {15, 3, 2, 1},  {16, 2, 0, 0},
                                    {17, 4, 5, 2},  {33, 2, -4, 0}, {40, 3, 9, 3}};

}  // namespace

// The loops in use are the widest form the process runs (ZPRT_CPU may cap it).
TEST(BmpRowLoops, TheLoopsInUseAreTheFormTheProcessRuns) {
  const bool avx2 = platform_cpu_form() >= platform_cpu_avx2;
  EXPECT_EQ(internal_bmp_avx2, avx2);
  EXPECT_EQ(&internal_bmp_rows, avx2 ? &internal_bmp_avx2_rows : &internal_bmp_sse2_rows);
}

// Every width around the vector steps, every alignment and every kind of
// source and target alpha give the bytes of the plain loops, tails included.
TEST(BmpRowLoops, VectorFormsEqualThePlainOnesOverEdgeWidths) {
  const uint32_t widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 161};
  const Alphas kinds[] = {Alphas::none, Alphas::opaque, Alphas::between, Alphas::mixed};
  std::mt19937 random(42);
  for (const Form& form : vector_forms()) {
    for (uint32_t n : widths) {
      for (uint32_t skew : {0u, 1u, 7u}) {
        for (Alphas source_kind : kinds) {
          for (Alphas target_kind : kinds) {
            SCOPED_TRACE(testing::Message() << form.name << " width " << n << " skew " << skew << " source "
                                            << int(source_kind) << " target " << int(target_kind));
            Planes source(n, skew), target(n, (skew + 3) % 8);
            for (uint32_t k = 0; k < n; ++k) {
              for (int c = 0; c < 3; ++c) {
                source.at(c)[k] = static_cast<uint8_t>(random());
                target.at(c)[k] = static_cast<uint8_t>(random());
              }
              source.at(3)[k] = alpha_of(source_kind, random);
              target.at(3)[k] = alpha_of(target_kind, random);
            }
            const uint8_t* const s[4] = {source.at(0), source.at(1), source.at(2), source.at(3)};
            Planes plain = target, fast = target;
            uint8_t* const tp[4] = {plain.at(0), plain.at(1), plain.at(2), plain.at(3)};
            uint8_t* const tf[4] = {fast.at(0), fast.at(1), fast.at(2), fast.at(3)};
            internal_bmp_plain_rows.over_rgba(tp, s, n);
            form.rows->over_rgba(tf, s, n);
            EXPECT_TRUE(plain == fast) << "over a colour-and-alpha row";
            plain = target, fast = target;
            internal_bmp_plain_rows.over_rgb(tp, s, n);
            form.rows->over_rgb(tf, s, n);
            EXPECT_TRUE(plain == fast) << "over an opaque row";
            uint8_t colour[3][16];
            for (auto& plane : colour) std::memset(plane, static_cast<int>(random() & 0xFF), 16);
            const uint8_t* const c[4] = {colour[0], colour[1], colour[2], source.at(3)};
            plain = target, fast = target;
            internal_bmp_plain_rows.over_colour(tp, c, n);
            form.rows->over_colour(tf, c, n);
            EXPECT_TRUE(plain == fast) << "one colour over a colour-and-alpha row";
          }
        }
      }
    }
  }
}

// The vector over rests on a rewrite of the truncated division: every target
// alpha, source alpha and colour difference gives the plain result.
TEST(BmpRowLoops, VectorOverEqualsThePlainOneOverTheWholeRange) {
  constexpr uint32_t n = 511;  // colour differences -255..255
  Planes source(n, 0), target(n, 0);
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t diff = static_cast<int32_t>(k) - 255;
    source.at(0)[k] = static_cast<uint8_t>(diff > 0 ? diff : 0);
    target.at(0)[k] = static_cast<uint8_t>(diff > 0 ? 0 : -diff);
    source.at(1)[k] = static_cast<uint8_t>(255 - source.at(0)[k]);
    target.at(1)[k] = static_cast<uint8_t>(255 - target.at(0)[k]);
    source.at(2)[k] = static_cast<uint8_t>(k * 37);
    target.at(2)[k] = static_cast<uint8_t>(k * 91);
  }
  const uint8_t* const s[4] = {source.at(0), source.at(1), source.at(2), source.at(3)};
  for (const Form& form : vector_forms()) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      std::memset(source.at(3), static_cast<int>(sa), n);
      for (uint32_t ta = 0; ta < 256; ++ta) {
        std::memset(target.at(3), static_cast<int>(ta), n);
        Planes plain = target, fast = target;
        uint8_t* const tp[4] = {plain.at(0), plain.at(1), plain.at(2), plain.at(3)};
        uint8_t* const tf[4] = {fast.at(0), fast.at(1), fast.at(2), fast.at(3)};
        internal_bmp_plain_rows.over_rgba(tp, s, n);
        form.rows->over_rgba(tf, s, n);
        ASSERT_TRUE(plain == fast) << form.name << " source alpha " << sa << " target alpha " << ta;
      }
    }
  }
}

// Placed through the public operations, with odd strides and partly outside
// the target, each pixel is the plain loop's result for that pixel alone.
TEST_F(BmpRows, PlacedOverMatchesThePlainLoopPixelByPixel) {
  std::mt19937 random(7);
  auto noise = [&](int32_t w, int32_t h) { return noise_pixels(random, w, h); };
  constexpr int32_t tw = 37, th = 5;
  for (const Placement& c : placements) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    const std::vector<px> under = noise(tw, th), over = noise(c.width, c.height);
    const bmp_rgba_object_t t = rgba(tw, th, under), s = rgba(c.width, c.height, over);
    const bmp_rgb_object_t opaque = own(bmp_rgb_object_create());
    ASSERT_EQ(bmp_rgb_init_from_rgba(opaque, t), 1);
    const bmp_pos_t at{c.x, c.y};
    ASSERT_EQ(bmp_rgba_insert_rgba(t, s, &at, 1, 0), 1);
    ASSERT_EQ(bmp_rgb_insert_rgba(opaque, s, &at, 1), 1);
    const std::vector<px> got = pixels(t);
    uint8_t *r, *g, *b;
    ASSERT_EQ(bmp_rgb_get_data(opaque, nullptr, nullptr, &r, &g, &b), 1);
    for (int32_t y = 0; y < th; ++y) {
      for (int32_t x = 0; x < tw; ++x) {
        const size_t k = size_t(y) * tw + size_t(x);
        px want = under[k];
        px flat{uint8_t(want.a == 0 ? 0 : want.r), uint8_t(want.a == 0 ? 0 : want.g),
                uint8_t(want.a == 0 ? 0 : want.b), 255};
        const int32_t sx = x - c.x, sy = y - c.y;
        if (sx >= 0 && sx < c.width && sy >= 0 && sy < c.height) {
          const px from = over[size_t(sy) * size_t(c.width) + size_t(sx)];
          const uint8_t* const sp[4] = {&from.r, &from.g, &from.b, &from.a};
          uint8_t* const tp[4] = {&want.r, &want.g, &want.b, &want.a};
          internal_bmp_plain_rows.over_rgba(tp, sp, 1);
          uint8_t* const fp[3] = {&flat.r, &flat.g, &flat.b};
          internal_bmp_plain_rows.over_rgb(fp, sp, 1);
        }
        ASSERT_EQ(got[k], want) << x << "," << y;
        ASSERT_EQ((px{r[k], g[k], b[k], 255}), flat) << x << "," << y;
      }
    }
  }
}

// OR, AND and difference of masks, at every bit offset of source and target
// and widths around a byte, equal the bit-by-bit rule.
TEST_F(BmpRows, MaskInsertsEqualTheBitRuleAtEveryOffset) {
  struct Op {
    const char* name;
    int (*insert)(bmp_m_object_t, bmp_m_object_t, const bmp_pos_t*, int32_t);
    int (*rule)(int, int);
  } ops[] = {
      {"or", bmp_m_insert_m_or, [](int d, int s) { return d | s; }},
      {"and", bmp_m_insert_m_and, [](int d, int s) { return d & s; }},
      {"diff", bmp_m_insert_m_diff, [](int d, int s) { return s ? 0 : d; }},
  };
  std::mt19937 random(3);
  constexpr int32_t tw = 61, th = 3;
  for (const Op& op : ops) {
    for (int32_t w : {1, 7, 8, 9, 16, 17, 25, 32, 33, 47}) {
      for (int32_t x = -3; x < 12; ++x) {
        SCOPED_TRACE(testing::Message() << op.name << " width " << w << " at " << x);
        const bmp_m_object_t t = own(bmp_m_object_create()), s = own(bmp_m_object_create());
        const bmp_dim_t td{tw, th}, sd{w, 2};
        ASSERT_EQ(bmp_m_init(t, &td, 1, 0), 1);
        ASSERT_EQ(bmp_m_init(s, &sd, 1, 0), 1);
        uint8_t *tb, *sb;
        uint32_t tn = 0, sn = 0;
        bmp_m_get_data(t, nullptr, &tn, &tb);
        bmp_m_get_data(s, nullptr, &sn, &sb);
        for (uint32_t k = 0; k < tn; ++k) tb[k] = static_cast<uint8_t>(random());
        for (uint32_t k = 0; k < sn; ++k) sb[k] = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before(tb, tb + tn);
        const bmp_pos_t at{x, 1};
        ASSERT_EQ(op.insert(t, s, &at, 1), 1);
        for (int32_t y = 0; y < th; ++y) {
          for (int32_t i = 0; i < tw; ++i) {
            const uint64_t k = uint64_t(y) * tw + uint64_t(i);
            int want = internal_bmp_bit(before.data(), k);
            const int32_t sx = i - x, sy = y - 1;
            if (sx >= 0 && sx < w && sy >= 0 && sy < 2) {
              want = op.rule(want, internal_bmp_bit(sb, uint64_t(sy) * uint64_t(w) + uint64_t(sx)));
            }
            ASSERT_EQ(internal_bmp_bit(tb, k), want) << i << "," << y;
          }
        }
        // Padding bits past the last pixel stay as they were.
        ASSERT_EQ(tb[tn - 1] & 0x01, before[tn - 1] & 0x01);
      }
    }
  }
}

// Masks from alpha, sixteen tests a step: every width around the step, both
// modes and the extreme thresholds give the per-pixel rule, padding clear.
TEST_F(BmpRows, MaskFromAlphaEqualsTheThresholdRuleOverEdgeWidths) {
  struct Cut {
    uint8_t threshold;
    int32_t mode;
  } cuts[] = {{0, 1}, {0, 2}, {128, 1}, {128, 2}, {255, 1}, {255, 2}, {1, 1}, {254, 2}};
  for (int32_t w : {1, 7, 15, 16, 17, 31, 33}) {
    std::vector<px> p(size_t(w) * 3);
    for (size_t k = 0; k < p.size(); ++k) {
      const uint8_t edges[] = {0, 1, 127, 128, 129, 254, 255};
      p[k] = px{0, 0, 0, k % 2 == 0 ? edges[(k / 2) % 7] : uint8_t(k * 53)};
    }
    const bmp_rgba_object_t source = rgba(w, 3, p);
    for (const Cut& t : cuts) {
      SCOPED_TRACE(testing::Message() << "width " << w << " threshold " << int(t.threshold) << " mode " << t.mode);
      const bmp_m_object_t mask = own(bmp_m_object_create());
      ASSERT_EQ(bmp_m_init_from_rgba(mask, source, t.threshold, t.mode), 1);
      uint8_t* bits = nullptr;
      uint32_t bytes = 0;
      ASSERT_EQ(bmp_m_get_data(mask, nullptr, &bytes, &bits), 1);
      for (uint32_t k = 0; k < bytes * 8; ++k) {
        const bool inside = k < p.size();
        const bool on = inside && (t.mode == 1 ? p[k].a >= t.threshold : p[k].a > t.threshold);
        ASSERT_EQ(internal_bmp_bit(bits, k), on ? 1 : 0) << "bit " << k;
      }
    }
  }
}

// Every alpha at every opacity, sixteen at a time and in the tail: a * o / 100.
TEST_F(BmpRows, OpacityScalesEveryAlphaAsTheRuleSays) {
  std::vector<uint8_t> values(256 + 7);
  for (size_t k = 0; k < values.size(); ++k) values[k] = uint8_t(k * 101);
  for (int32_t opacity = 1; opacity < 100; ++opacity) {
    const bmp_a_object_t a = own(bmp_a_object_create());
    const bmp_dim_t size{int32_t(values.size()), 1};
    ASSERT_EQ(bmp_a_init(a, &size, 0, 0), 1);
    uint8_t* plane = nullptr;
    ASSERT_EQ(bmp_a_get_data(a, nullptr, nullptr, &plane), 1);
    std::copy(values.begin(), values.end(), plane);
    ASSERT_EQ(bmp_a_adjust_opacity(a, opacity), 1);
    for (size_t k = 0; k < values.size(); ++k) {
      ASSERT_EQ(plane[k], values[k] * opacity / 100) << "alpha " << int(values[k]) << " opacity " << opacity;
    }
  }
}

// The clip insert in one pass equals the chain it stands for: the overlap
// copied out, flattened to colour, the source put over it, the colour set
// back under the target's alpha and the part put back in place.
TEST_F(BmpRows, ClipInsertEqualsTheChainOfCopies) {
  std::mt19937 random(11);
  auto noise = [&](int32_t w, int32_t h) { return noise_pixels(random, w, h); };
  constexpr int32_t tw = 37, th = 5;
  for (const Placement& c : placements) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    const std::vector<px> under = noise(tw, th);  // colours under alpha 0 too
    const bmp_rgba_object_t s = rgba(c.width, c.height, noise(c.width, c.height));
    const bmp_rgba_object_t fused = rgba(tw, th, under), chain = rgba(tw, th, under);
    const bmp_pos_t at{c.x, c.y};
    ASSERT_EQ(bmp_rgba_insert_rgba_clip(fused, s, &at, 1), 1);
    const bmp_area_t area{std::max(c.x, 0), std::max(c.y, 0), std::min(c.x + c.width, tw),
                          std::min(c.y + c.height, th)};
    const bmp_rgba_object_t part = own(bmp_rgba_object_create());
    const bmp_rgb_object_t flat = own(bmp_rgb_object_create());
    const bmp_pos_t local{c.x - area.x0, c.y - area.y0}, corner{area.x0, area.y0};
    ASSERT_EQ(bmp_rgba_area_copy(part, chain, &area), 1);
    ASSERT_EQ(bmp_rgb_init_from_rgba(flat, part), 1);
    ASSERT_EQ(bmp_rgb_insert_rgba(flat, s, &local, 1), 1);
    ASSERT_EQ(bmp_rgba_set_from_rgb(part, flat), 1);
    ASSERT_EQ(bmp_rgba_insert_rgba(chain, part, &corner, 1, 1), 1);
    EXPECT_EQ(pixels(fused), pixels(chain));
  }
}

// The compose of a coverage and a colour, sixteen pixels a step where a run
// is all uncovered, all clear or all of the colour, equals the same compose
// pixel by pixel (one pixel at a time takes the plain rule): runs of every
// kind side by side, with a tail.
TEST_F(BmpRows, GlyphComposeEqualsThePlainRuleOnEveryRunKind) {
  std::mt19937 random(5);
  const bmp_color_t ink{20, 200, 90};
  const bmp_pos_t origin_point{0, 0};
  constexpr int32_t runs = 6, w = 16 * runs + 9, h = 24;
  std::vector<px> under(size_t(w) * h);
  std::vector<uint8_t> coverage(under.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Each run of sixteen picks its target and coverage kind from its row.
      const int32_t kind = (x / 16 + y) % runs;
      const uint8_t a = alpha_of(kind == 0 ? Alphas::none : kind == 1 ? Alphas::between : Alphas::mixed, random);
      px& p = under[size_t(y) * w + x];
      p = kind == 1 || kind == 2 ? px{ink.red, ink.green, ink.blue, a}
                                 : px{uint8_t(random()), uint8_t(random()), uint8_t(random()), a};
      if (kind == 3 && x % 5 == 0) p.r = uint8_t(ink.red + 1);
      coverage[size_t(y) * w + x] = alpha_of(y % 3 == 0 ? Alphas::none : Alphas::mixed, random);
    }
  }
  const bmp_rgba_object_t whole = rgba(w, h, under);
  ASSERT_EQ(bmp_rgba_insert_a_and_color_compose(whole, alpha(w, h, coverage), &ink, &origin_point, 1), 1);
  const std::vector<px> got = pixels(whole);
  for (size_t k = 0; k < under.size(); ++k) {
    const bmp_rgba_object_t one = rgba(1, 1, {under[k]});
    ASSERT_EQ(bmp_rgba_insert_a_and_color_compose(one, alpha(1, 1, {coverage[k]}), &ink, &origin_point, 1), 1);
    ASSERT_EQ(got[k], pixels(one)[0]) << "pixel " << k % w << "," << k / w << " under " << under[k] << " coverage "
                                      << int(coverage[k]);
  }
}
