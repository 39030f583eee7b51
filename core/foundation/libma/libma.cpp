/*
 * Forwards to the C++ standard library's double functions, except for truncation and rounding,
 * which are built here from the ceiling and floor wrappers; none of the functions consults the
 * unit's flag.
 */
#include "libma/libma.h"

#include <cmath>

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(libma)

double libma_acos(double x) { return std::acos(x); }
double libma_asin(double x) { return std::asin(x); }
double libma_atan(double x) { return std::atan(x); }
double libma_atan2(double y, double x) { return std::atan2(y, x); }
double libma_ceil(double x) { return std::ceil(x); }
double libma_copysign(double magnitude, double sign) { return std::copysign(magnitude, sign); }
double libma_cos(double x) { return std::cos(x); }
double libma_exp(double x) { return std::exp(x); }
double libma_fabs(double x) { return std::fabs(x); }
double libma_floor(double x) { return std::floor(x); }
double libma_fmod(double x, double y) { return std::fmod(x, y); }
double libma_log(double x) { return std::log(x); }
double libma_log10(double x) { return std::log10(x); }
double libma_pow(double x, double y) { return std::pow(x, y); }
double libma_sin(double x) { return std::sin(x); }
double libma_sqrt(double x) { return std::sqrt(x); }
double libma_tan(double x) { return std::tan(x); }
double libma_scalbn(double x, int n) { return std::scalbn(x, n); }

// Negative zero and NaN fail the comparison and pass through the floor unchanged; -0.5 takes the
// ceiling and gives -0.0.
double libma_trunc(double x) { return x < 0 ? libma_ceil(x) : libma_floor(x); }

double libma_round(double x) {
  double c = libma_ceil(x);
  double f = libma_floor(x);
  // The strict comparison decides ties, so std::round, which takes 2.5 to 3, is no substitute. For
  // an infinity both differences are NaN, and the floor returns it unchanged.
  return libma_fabs(c - x) < libma_fabs(x - f) ? c : f;
}
