// The runtime's one random-number generator (ISAAC), seeded once per takeoff
// from the system's random device. Every draw is serialised by its mutex.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(random);

// The next 32-bit result.
uint32_t random_uint32();
// A uniform value in 0..max without modulo bias; 0 when max is 0 (nothing
// drawn); a plain draw when max is 0xFFFFFFFF.
uint32_t random_uint32_max(uint32_t max);
// Fills n bytes, 4 per result, least significant byte first; the last 1 to 3
// bytes take the low bytes of one more result. 1, or 0 when n is 0 or the
// buffer is null.
int random_buffer(uint32_t n, void* buffer);

// Test hook: seeds the generator from `seed` (8 words) in place of the device,
// as takeoff would; 1/0. Lets the tests check the published ISAAC vectors.
int random_test_reseed(const uint32_t seed[8]);
