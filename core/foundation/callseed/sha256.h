// SHA-256 (FIPS 180-4): the running state shared by the seed whitening and the
// digest module.
#pragma once

#include <cstddef>
#include <cstdint>

struct sha256_state {
  uint32_t h[8];
  uint64_t length;  // bytes fed so far
  uint8_t block[64];
  uint32_t used;    // bytes waiting in `block`
};

void sha256_init(sha256_state* s);
void sha256_update(sha256_state* s, const void* data, size_t length);
// Pads and writes the 32-byte digest; the state is spent afterwards.
void sha256_final(sha256_state* s, uint8_t digest[32]);
// The compression function over one 64-byte block.
void sha256_compress(uint32_t h[8], const uint8_t block[64]);
// The compression function over `count` consecutive 64-byte blocks at `blocks`
// (a count of 0 changes nothing). Uses the processor's SHA instructions when
// sha256_hardware_usable() says so, else portable code that wipes its message
// schedule once at the end.
void sha256_compress_blocks(uint32_t h[8], const uint8_t* blocks, size_t count);
// 1 when the processor has SHA instructions for SHA-1 and SHA-256 (the x86 SHA
// extensions with SSE4.1), ZPRT_CPU does not keep to SSE2 (platform_cpu_sha)
// and the portable code is not forced, else 0. The
// hash unit's SHA-1 follows the same answer.
int sha256_hardware_usable();
// Test hook: 1 forces the portable block functions of SHA-1 and SHA-256, 0
// lets the processor's instructions be used again where present.
void sha256_test_force_portable(int on);
