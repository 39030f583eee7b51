/*
 * Checks libma's rounding, truncation and other math calls against fixed values, and its unit's
 * state through an ordered takeoff and landing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "libma/libma.h"

namespace {

// Ties go to the lower integer, neither to even nor away from zero: 1.5 gives 1, -1.5 gives -2.
TEST(Math, RoundSendsAnExactHalfDown) {
  struct {
    double x, rounded;
  } cases[] = {{2.5, 2},   {-2.5, -3},       {0.5, 0},  {1.5, 1}, {1.5000001, 2}, {-1.5, -2},
               {-1.4, -1}, {3.0, 3},         {-3.0, -3}, {2.7, 3}, {-2.7, -3},     {0.49999, 0}};
  for (const auto& c : cases) EXPECT_EQ(libma_round(c.x), c.rounded) << c.x;
  EXPECT_TRUE(std::isnan(libma_round(NAN)));
}

TEST(Math, TruncGoesTowardZero) {
  EXPECT_EQ(libma_trunc(-2.7), -2);
  EXPECT_EQ(libma_trunc(2.7), 2);
  // -0.0 compares equal to 0, so an equality check would miss a lost sign.
  EXPECT_TRUE(std::signbit(libma_trunc(-0.5)));  // the ceiling of -0.5 is -0
  EXPECT_EQ(libma_trunc(0.5), 0);
  EXPECT_TRUE(std::isnan(libma_trunc(NAN)));
}

TEST(Math, PassThroughs) {
  EXPECT_DOUBLE_EQ(libma_pow(2, 10), 1024);
  EXPECT_DOUBLE_EQ(libma_scalbn(3, 4), 48);
  EXPECT_DOUBLE_EQ(libma_copysign(2, -0.0), -2);
  EXPECT_DOUBLE_EQ(libma_atan2(1, 1) * 4, M_PI);
  // Order matters: the first takeoff returns 1, a repeat before landing 0.
  EXPECT_EQ(libma_unit_takeoff(), 1);
  EXPECT_EQ(libma_unit_takeoff(), 0);
  libma_unit_landing();
  EXPECT_EQ(libma_unit_is_cruising(), 0);
}

}  // namespace
