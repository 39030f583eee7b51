// Seed material from the system's random device, whitened with SHA-256.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callseed);

// Fills n bytes with seed material. 1, or 0 when n is 0, the buffer is null or
// the random device fails.
int callseed_buffer_copy(uint32_t n, void* buffer);

// The device read; tests point it elsewhere to see the failure paths. Null
// restores "/dev/urandom".
void callseed_test_set_device(const char* path);
