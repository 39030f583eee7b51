#include "callseed/sha256.h"

#include <atomic>

#include "callmem/callmem.h"
#include "platform/platform.h"

// The SHA extensions of x86 processors, used only when the platform reports
// them usable at run time; everything else runs the portable code.
#if defined(__x86_64__) || defined(__i386__)
#define ZPRT_SHA256_X86 1
#include <immintrin.h>
#else
#define ZPRT_SHA256_X86 0
#endif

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
    const uint32_t w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const uint32_t s0 = internal_rotr(w15, 7) ^ internal_rotr(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = internal_rotr(w2, 17) ^ internal_rotr(w2, 19) ^ (w2 >> 10);
    x = w[i & 15] + s0 + w[(i + 9) & 15] + s1;
    if constexpr (i < 62) w[i & 15] = x;  // the last two words are never read
  }
  h += x + internal_k[i] + (g ^ (e & (f ^ g))) + (internal_rotr(e, 6) ^ internal_rotr(e, 11) ^ internal_rotr(e, 25));
  d += h;
  const uint32_t a_xor_b = a ^ b;
  h += (internal_rotr(a, 2) ^ internal_rotr(a, 13) ^ internal_rotr(a, 22)) + (b ^ (a_xor_b & b_xor_c));
  b_xor_c = a_xor_b;
}

#define ZPRT_SHA256_EIGHT(i)                              \
  internal_round<i>(a, b, c, d, e, f, g, h, t, w, p);     \
  internal_round<i + 1>(h, a, b, c, d, e, f, g, t, w, p); \
  internal_round<i + 2>(g, h, a, b, c, d, e, f, t, w, p); \
  internal_round<i + 3>(f, g, h, a, b, c, d, e, t, w, p); \
  internal_round<i + 4>(e, f, g, h, a, b, c, d, t, w, p); \
  internal_round<i + 5>(d, e, f, g, h, a, b, c, t, w, p); \
  internal_round<i + 6>(c, d, e, f, g, h, a, b, t, w, p); \
  internal_round<i + 7>(b, c, d, e, f, g, h, a, t, w, p);

void internal_compress_portable(uint32_t state[8], const uint8_t* p, size_t count) {
  uint32_t w[16];
  uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3];
  uint32_t h4 = state[4], h5 = state[5], h6 = state[6], h7 = state[7];
  for (; count > 0; --count, p += 64) {
    uint32_t a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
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

#if ZPRT_SHA256_X86
// The processor's SHA extensions: four rounds per group, two per instruction,
// with the schedule kept in four registers. State and message never leave the
// vector registers, so there is no stack copy to wipe.
template <int g>
[[gnu::always_inline, gnu::target("sha,sse4.1")]] inline void internal_x86_group(__m128i& abef, __m128i& cdgh,
                                                                                 __m128i (&m)[4],
                                                                                 const uint8_t* block) {
  __m128i& current = m[g % 4];
  if constexpr (g < 4) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byte_swap);
  }
  __m128i k = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(internal_k + 4 * g)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
  if constexpr (g >= 3 && g <= 14) {  // completes the words of the next group
    __m128i& next = m[(g + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(current, m[(g + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, current);
  }
  k = _mm_shuffle_epi32(k, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
  if constexpr (g >= 1 && g <= 12) {  // starts the words of the group three ahead
    m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], current);
  }
}

[[gnu::target("sha,sse4.1")]] void internal_compress_x86(uint32_t state[8], const uint8_t* p, size_t count) {
  // The instructions want the words as ABEF and CDGH.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, p += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i m[4];
    internal_x86_group<0>(abef, cdgh, m, p);
    internal_x86_group<1>(abef, cdgh, m, p);
    internal_x86_group<2>(abef, cdgh, m, p);
    internal_x86_group<3>(abef, cdgh, m, p);
    internal_x86_group<4>(abef, cdgh, m, p);
    internal_x86_group<5>(abef, cdgh, m, p);
    internal_x86_group<6>(abef, cdgh, m, p);
    internal_x86_group<7>(abef, cdgh, m, p);
    internal_x86_group<8>(abef, cdgh, m, p);
    internal_x86_group<9>(abef, cdgh, m, p);
    internal_x86_group<10>(abef, cdgh, m, p);
    internal_x86_group<11>(abef, cdgh, m, p);
    internal_x86_group<12>(abef, cdgh, m, p);
    internal_x86_group<13>(abef, cdgh, m, p);
    internal_x86_group<14>(abef, cdgh, m, p);
    internal_x86_group<15>(abef, cdgh, m, p);
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif

std::atomic<int> internal_force_portable{0};

}  // namespace

int sha256_hardware_usable() {
#if ZPRT_SHA256_X86
  static const int present = platform_cpu_sha();  // asked once; the answer never changes
  return present != 0 && internal_force_portable.load(std::memory_order_relaxed) == 0 ? 1 : 0;
#else
  return 0;
#endif
}

void sha256_test_force_portable(int on) { internal_force_portable.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }

void sha256_compress_blocks(uint32_t state[8], const uint8_t* p, size_t count) {
#if ZPRT_SHA256_X86
  if (sha256_hardware_usable()) {
    internal_compress_x86(state, p, count);
    return;
  }
#endif
  internal_compress_portable(state, p, count);
}

void sha256_compress(uint32_t h[8], const uint8_t block[64]) { sha256_compress_blocks(h, block, 1); }

void sha256_init(sha256_state* s) {
  sha256_digest<sha256_state>::init(s);
  s->length_bits = 0;
  s->waiting = 0;
}

void sha256_update(sha256_state* s, const void* data, size_t length) {
  s->length_bits += uint64_t{length} * 8;
  blockdigest_feed<sha256_digest<sha256_state>>(s, static_cast<const uint8_t*>(data), length);
}

void sha256_final(sha256_state* s, uint8_t digest[32]) {
  blockdigest_finish<sha256_digest<sha256_state>>(s);
  sha256_digest<sha256_state>::write_digest(s, digest);
}
