// SHA-256 (FIPS 180-4), written once: the seed whitening of this unit runs it
// through sha256_init/update/final, and the hash unit's SHA-256 context runs
// through the same description, sha256_digest, and the same block functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "callseed/blockdigest.h"

struct sha256_state {
  uint32_t state[8];     // chaining words H0 to H7
  uint64_t length_bits;  // message length so far
  uint8_t block[64];
  uint32_t waiting;      // bytes waiting in `block`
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

// SHA-256 as blockdigest.h describes a digest, over any record with the
// fields of sha256_state: this unit's state and the hash unit's context.
template <class Context>
struct sha256_digest {
  using context = Context;
  static constexpr uint32_t block_size = 64;
  // The published initial chaining words.
  static void init(Context* c) {
    static constexpr uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i) c->state[i] = h[i];
  }
  static void blocks(Context* c, const uint8_t* p, size_t count) { sha256_compress_blocks(c->state, p, count); }
  static void write_length(const Context* c, uint8_t* p) { blockdigest_store_be64(p, c->length_bits); }
  static void write_digest(const Context* c, uint8_t* out) {
    for (int i = 0; i < 8; ++i) blockdigest_store_be32(out + 4 * i, c->state[i]);
  }
};
