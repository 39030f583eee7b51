/*
 * Computes SHA-256 digests, either incrementally over a state record or by running the compression
 * directly on whole 64-byte blocks. A digest takes one init, then updates with pieces of any
 * length, then one final, which pads the message and writes 32 big-endian bytes. The state carries
 * the eight chaining words, the total byte count and a block buffer holding the tail that does not
 * yet fill a block. Every path ends in the multi-block compressor, which folds each block into the
 * chaining words in order.
 */
#include "callseed/sha256.h"

#include <cstring>

#include "callmem/callmem.h"

namespace {

constexpr uint32_t internal_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers here use 2 to 25.
constexpr uint32_t internal_rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t internal_load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// One round, unrolled by the caller with the eight working words renamed
// instead of moved. The schedule is made in the round that uses it, in a ring
// of 16 words, so there is no separate schedule loop for the compiler to
// vectorise badly and the working words stay in registers. Majority reuses
// the previous round's a ^ b, which is this round's b ^ c (so c itself is not read).
template <int i>
[[gnu::always_inline]] inline void internal_round(uint32_t a, uint32_t b, [[maybe_unused]] uint32_t c, uint32_t& d,
                                                  uint32_t e, uint32_t f, uint32_t g, uint32_t& h, uint32_t& b_xor_c,
                                                  uint32_t (&w)[16], const uint8_t* block) {
  uint32_t x;
  if constexpr (i < 16) {
    x = internal_load_be32(block + 4 * i);
    w[i] = x;
  } else {
    // Modulo 16, i + 1, i + 14 and i + 9 are the words 15, 2 and 7 rounds back, and slot i itself
    // still holds the one 16 back. Round 16 reads slots 1, 14, 9 and 0, then overwrites slot 0.
    const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const uint32_t s0 = internal_rotr(w15, 7) ^ internal_rotr(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = internal_rotr(w2, 17) ^ internal_rotr(w2, 19) ^ (w2 >> 10);
    x = w[i & 15] + s0 + w[(i + 9) & 15] + s1;
    if constexpr (i < 62) w[i & 15] = x;  // the last two words are never read
  }
  h += x + internal_k[i] + (g ^ (e & (f ^ g))) + (internal_rotr(e, 6) ^ internal_rotr(e, 11) ^ internal_rotr(e, 25));
  // d must take h here, before the a, b, c part is added to h below.
  d += h;
  const uint32_t a_xor_b = a ^ b;
  // Where a and b agree the mask is 0 and b stands; where they differ, b ^ (b ^ c) yields c. Bits
  // 1, 0, 1 give 0 ^ (1 & 1) = 1.
  h += (internal_rotr(a, 2) ^ internal_rotr(a, 13) ^ internal_rotr(a, 22)) + (b ^ (a_xor_b & b_xor_c));
  b_xor_c = a_xor_b;
}

// Each round's h becomes the next round's a, so the names shift by one place per line and are back
// in their first places after eight.
#define ZPRT_SHA256_EIGHT(i)                              \
  internal_round<i>(a, b, c, d, e, f, g, h, t, w, p);     \
  internal_round<i + 1>(h, a, b, c, d, e, f, g, t, w, p); \
  internal_round<i + 2>(g, h, a, b, c, d, e, f, t, w, p); \
  internal_round<i + 3>(f, g, h, a, b, c, d, e, t, w, p); \
  internal_round<i + 4>(e, f, g, h, a, b, c, d, t, w, p); \
  internal_round<i + 5>(d, e, f, g, h, a, b, c, t, w, p); \
  internal_round<i + 6>(c, d, e, f, g, h, a, b, t, w, p); \
  internal_round<i + 7>(b, c, d, e, f, g, h, a, t, w, p);

}  // namespace

void sha256_compress_blocks(uint32_t state[8], const uint8_t* p, size_t count) {
  uint32_t w[16];
  uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3];
  uint32_t h4 = state[4], h5 = state[5], h6 = state[6], h7 = state[7];
  for (; count > 0; --count, p += 64) {
    uint32_t a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
    // Seeds the b ^ c that round 0 expects from a previous round, so it is set anew for each
    // block.
    uint32_t t = b ^ c;
    ZPRT_SHA256_EIGHT(0)
    ZPRT_SHA256_EIGHT(8)
    ZPRT_SHA256_EIGHT(16)
    ZPRT_SHA256_EIGHT(24)
    ZPRT_SHA256_EIGHT(32)
    ZPRT_SHA256_EIGHT(40)
    ZPRT_SHA256_EIGHT(48)
    ZPRT_SHA256_EIGHT(56)
    h0 += a, h1 += b, h2 += c, h3 += d, h4 += e, h5 += f, h6 += g, h7 += h;
  }
  state[0] = h0, state[1] = h1, state[2] = h2, state[3] = h3;
  state[4] = h4, state[5] = h5, state[6] = h6, state[7] = h7;
  callmem_zero_secure(w, sizeof w);
}

#undef ZPRT_SHA256_EIGHT

void sha256_compress(uint32_t h[8], const uint8_t block[64]) { sha256_compress_blocks(h, block, 1); }

void sha256_init(sha256_state* s) {
  static constexpr uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(s->h, initial, sizeof initial);
  s->length = 0;
  s->used = 0;
}

void sha256_update(sha256_state* s, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  s->length += length;
  if (s->used != 0) {
    // With 60 bytes buffered and 100 arriving, 4 complete the buffer, 64 are compressed straight
    // from the input and 32 are left buffered.
    const size_t take = length < 64 - s->used ? length : 64 - s->used;
    memcpy(s->block + s->used, p, take);
    s->used += static_cast<uint32_t>(take);
    p += take;
    length -= take;
    // Without this return, the copy at the end would reset the fill count and lose the partial
    // block.
    if (s->used < 64) return;
    sha256_compress(s->h, s->block);
    s->used = 0;
  }
  if (length >= 64) {
    sha256_compress_blocks(s->h, p, length / 64);
    p += length & ~size_t{63};
    length &= 63;
  }
  memcpy(s->block, p, length);
  s->used = static_cast<uint32_t>(length);
}

// The padding goes into the state's own buffer and chaining words, so the state needs a new init
// before it can hash another message.
void sha256_final(sha256_state* s, uint8_t digest[32]) {
  const uint64_t bits = s->length * 8;
  // Update leaves at most 63 bytes buffered, so this byte has room.
  s->block[s->used++] = 0x80;
  // The length needs the last 8 bytes: 55 buffered bytes make 56 here and fit, while 56 make 57
  // and need a further block.
  if (s->used > 56) {
    memset(s->block + s->used, 0, 64 - s->used);
    sha256_compress(s->h, s->block);
    s->used = 0;
  }
  memset(s->block + s->used, 0, 56 - s->used);
  for (int i = 0; i < 8; ++i) s->block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  sha256_compress(s->h, s->block);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<uint8_t>(s->h[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(s->h[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(s->h[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(s->h[i]);
  }
}
