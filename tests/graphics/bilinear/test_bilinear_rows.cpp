// The vector loops of the resize steps against the plain ones: the blend over
// edge widths, alignments, every kind of alpha and every alpha pair, and the
// gathering of a step's taps over every size near the vector steps.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bilinear/bilinear_rows.h"
#include "platform/platform.h"
#include "row_forms.h"

namespace {

using Form = RowForm<internal_bilinear_kernels>;
using Planes = RowPlanes;

std::vector<Form> vector_forms() {
  return row_vector_forms(internal_bilinear_sse2_rows, internal_bilinear_avx2, internal_bilinear_avx2_rows);
}

// The alphas a row is made of: all 0, all 255, in between, any mixture, or
// (for the second row) the first row's alphas.
enum class Alphas { none, opaque, between, mixed, same };

uint8_t alpha_of(Alphas kind, std::mt19937& random) {
  switch (kind) {
    case Alphas::none: return 0;
    case Alphas::opaque: return 255;
    case Alphas::between: return static_cast<uint8_t>(1 + random() % 254);
    case Alphas::mixed:
    case Alphas::same: break;
  }
  const uint32_t pick = random() % 4;
  return pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(random());
}

// Blends `a` and `b` into copies of `out` by the plain loop and by `form`,
// true when they agree on every byte, the ones past the end included.
bool same_blend(const Form& form, Planes& a, Planes& b, const Planes& out, const uint16_t* d, uint32_t step,
                uint32_t n) {
  const uint8_t* const pa[4] = {a.at(0), a.at(1), a.at(2), a.at(3)};
  const uint8_t* const pb[4] = {b.at(0), b.at(1), b.at(2), b.at(3)};
  Planes plain = out, fast = out;
  uint8_t* const tp[4] = {plain.at(0), plain.at(1), plain.at(2), plain.at(3)};
  uint8_t* const tf[4] = {fast.at(0), fast.at(1), fast.at(2), fast.at(3)};
  internal_bilinear_plain_rows.blend(tp, pa, pb, d, step, n);
  form.rows->blend(tf, pa, pb, d, step, n);
  return plain == fast;
}

}  // namespace

// The loops in use are the widest form the process runs (ZPRT_CPU may cap it).
TEST(BilinearRowLoops, TheLoopsInUseAreTheFormTheProcessRuns) {
  const bool avx2 = platform_cpu_form() >= platform_cpu_avx2;
  EXPECT_EQ(internal_bilinear_avx2, avx2);
  EXPECT_EQ(&internal_bilinear_rows, avx2 ? &internal_bilinear_avx2_rows : &internal_bilinear_sse2_rows);
}

// Every width around the vector steps, every alignment, every kind of alpha
// in either row and weights from none to the whole (one for the row or one a
// pixel) give the bytes of the plain loop, tails included.
TEST(BilinearRowLoops, VectorBlendEqualsThePlainOneOverEdgeWidths) {
  const uint32_t widths[] = {1, 7, 8, 9, 15, 16, 17, 33, 161};
  const Alphas kinds[] = {Alphas::none, Alphas::opaque, Alphas::between, Alphas::mixed};
  const Alphas second_kinds[] = {Alphas::none, Alphas::opaque, Alphas::between, Alphas::mixed, Alphas::same};
  const uint16_t row_weights[] = {0, 1, 32767, 32768, 65535};
  std::mt19937 random(42);
  for (const Form& form : vector_forms()) {
    for (uint32_t n : widths) {
      for (uint32_t skew : {0u, 1u, 7u}) {
        for (Alphas first : kinds) {
          for (Alphas second : second_kinds) {
            SCOPED_TRACE(testing::Message() << form.name << " width " << n << " skew " << skew << " alphas "
                                            << int(first) << " and " << int(second));
            Planes a(n, skew), b(n, (skew + 3) % 8), out(n, (skew + 5) % 8);
            std::vector<uint16_t> weights(n);
            for (uint32_t k = 0; k < n; ++k) {
              for (int c = 0; c < 3; ++c) {
                a.at(c)[k] = static_cast<uint8_t>(random());
                b.at(c)[k] = static_cast<uint8_t>(random());
              }
              a.at(3)[k] = alpha_of(first, random);
              b.at(3)[k] = second == Alphas::same ? a.at(3)[k] : alpha_of(second, random);
              for (int c = 0; c < 4; ++c) out.at(c)[k] = static_cast<uint8_t>(random());
              weights[k] = static_cast<uint16_t>(random());
            }
            for (uint16_t d : row_weights) EXPECT_TRUE(same_blend(form, a, b, out, &d, 0, n)) << "row weight " << d;
            EXPECT_TRUE(same_blend(form, a, b, out, weights.data(), 1, n)) << "a weight a pixel";
          }
        }
      }
    }
  }
}

// The vector blend divides in double precision by a rewrite of the plain
// quotient: every pair of alphas, beside every colour difference and under
// weights that make whole and nearly whole quotients, gives the plain result.
TEST(BilinearRowLoops, VectorBlendEqualsThePlainOneOverEveryAlphaPair) {
  constexpr uint32_t n = 65536;  // pixel k: alphas k >> 8 and k & 255
  Planes a(n, 0), b(n, 0), out(n, 0);
  std::vector<uint16_t> weights(n);
  std::mt19937 random(7);
  for (uint32_t k = 0; k < n; ++k) {
    a.at(3)[k] = static_cast<uint8_t>(k >> 8);
    b.at(3)[k] = static_cast<uint8_t>(k);
    // Red differences run over -255..255, green from a full step, blue at random.
    const int32_t diff = static_cast<int32_t>(k % 511) - 255;
    a.at(0)[k] = static_cast<uint8_t>(diff > 0 ? 0 : -diff);
    b.at(0)[k] = static_cast<uint8_t>(diff > 0 ? diff : 0);
    a.at(1)[k] = static_cast<uint8_t>(k % 3 == 0 ? 0 : 255);
    b.at(1)[k] = static_cast<uint8_t>(255 - a.at(1)[k]);
    a.at(2)[k] = static_cast<uint8_t>(random());
    b.at(2)[k] = static_cast<uint8_t>(random());
    weights[k] = static_cast<uint16_t>(random());
  }
  for (const Form& form : vector_forms()) {
    for (uint16_t d : {uint16_t{1}, uint16_t{21845}, uint16_t{32768}, uint16_t{40000}, uint16_t{65535}}) {
      EXPECT_TRUE(same_blend(form, a, b, out, &d, 0, n)) << form.name << " row weight " << d;
    }
    EXPECT_TRUE(same_blend(form, a, b, out, weights.data(), 1, n)) << form.name << " a weight a pixel";
  }
}

// The taps of every step between lengths near the vector steps, and of the
// longest ones, gathered from a row of exactly the source's length (so that
// the sanitizer build sees any read past it), equal the plain gathering.
TEST(BilinearRowLoops, GatheredTapsEqualThePlainOnesOverEverySize) {
  struct Step {
    int32_t n, m;
  };
  std::vector<Step> steps;
  for (int32_t n = 1; n <= 40; ++n) {
    for (int32_t m = (n + 1) / 2; m <= 2 * n; ++m) steps.push_back({n, m});
  }
  for (const Step s : {Step{2048, 1024}, Step{2047, 1024}, Step{1024, 2048}, Step{1025, 2048}, Step{2048, 2048},
                       Step{1999, 1337}, Step{400, 640}, Step{200, 400}}) {
    steps.push_back(s);
  }
  std::mt19937 random(3);
  for (const Step& s : steps) {
    const internal_bilinear_axis ax(s.n, s.m);
    std::vector<uint8_t> planes[4];
    for (auto& plane : planes) {
      plane.resize(static_cast<size_t>(s.n));
      for (uint8_t& v : plane) v = static_cast<uint8_t>(random());
    }
    const uint8_t* const row[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    const uint32_t m = static_cast<uint32_t>(s.m);
    for (const Form& form : vector_forms()) {
      SCOPED_TRACE(testing::Message() << form.name << " from " << s.n << " to " << s.m);
      // Pieces from multiples of 8, as the width step takes them.
      for (uint32_t x = 0; x < m; x += x < 16 ? 8 : 256) {
        const uint32_t len = m - x;
        std::vector<uint8_t> plain(8 * (len + 1), 0xA5), fast = plain;
        uint8_t* pa[4];
        uint8_t* pb[4];
        uint8_t* fa[4];
        uint8_t* fb[4];
        for (int p = 0; p < 4; ++p) {
          pa[p] = plain.data() + p * (len + 1), pb[p] = pa[p] + 4 * (len + 1);
          fa[p] = fast.data() + p * (len + 1), fb[p] = fa[p] + 4 * (len + 1);
        }
        internal_bilinear_plain_rows.gather(pa, pb, row, ax, x, len);
        form.rows->gather(fa, fb, row, ax, x, len);
        ASSERT_EQ(plain, fast) << "taps from " << x;
      }
    }
  }
}
