// The runtime's only road to floating-point mathematics.
#pragma once

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libma);

double libma_acos(double x);
double libma_asin(double x);
double libma_atan(double x);
double libma_atan2(double y, double x);
double libma_ceil(double x);
double libma_copysign(double magnitude, double sign);
double libma_cos(double x);
double libma_exp(double x);
double libma_fabs(double x);
double libma_floor(double x);
double libma_fmod(double x, double y);
double libma_log(double x);
double libma_log10(double x);
double libma_pow(double x, double y);
double libma_sin(double x);
double libma_sqrt(double x);
double libma_tan(double x);
double libma_scalbn(double x, int n);

// Truncation toward zero: the ceiling below 0, the floor otherwise.
double libma_trunc(double x);

// The nearer of ceiling and floor; an exact half goes down (2.5 -> 2,
// -2.5 -> -3). A NaN comes back as the floor, NaN.
double libma_round(double x);
