/*
 * Whole blocks are compressed either by the x86 SHA instructions or by the portable template, and
 * sha256_compress_blocks chooses anew on each call. Both routes read and leave the chaining words
 * in the same order, so one message may change route between calls. The init, update and final
 * functions keep the bit count and leave buffering and padding to blockdigest.h. A state must be
 * initialised before its first update and again after final.
 */
#include "callseed/sha256.h"

#include <atomic>

#include "callseed/sha2.h"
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

// SHA-256 as callseed/sha2.h describes a member of the family.
struct internal_sha256 {
  using word = uint32_t;
  static constexpr int rounds = 64;
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  static constexpr int big_sigma0[3] = {2, 13, 22};
  static constexpr int big_sigma1[3] = {6, 11, 25};
  static constexpr int small_sigma0[3] = {7, 18, 3};
  static constexpr int small_sigma1[3] = {17, 19, 10};
};

#if ZPRT_SHA256_X86
// The processor's SHA extensions: four rounds per group, two per instruction,
// with the schedule kept in four registers. State and message never leave the
// vector registers, so there is no stack copy to wipe.
template <int g>
[[gnu::always_inline, gnu::target("sha,sse4.1")]] inline void internal_x86_group(__m128i& abef, __m128i& cdgh,
                                                                                 __m128i (&m)[4],
                                                                                 const uint8_t* block) {
  // `m` is a ring: group g works on schedule words 4g to 4g + 3, held in m[g % 4].
  __m128i& current = m[g % 4];
  if constexpr (g < 4) {
    // The mask reverses the bytes within each 32-bit word, because the message is big-endian:
    // bytes 61 62 63 80 become 0x61626380.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byte_swap);
  }
  __m128i k = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(internal_sha256::k + 4 * g)));
  // Two rounds put the new ABEF into `cdgh`, while the old `abef` now serves as CDGH. The second
  // instruction therefore takes them in swapped roles, and after four rounds the names fit again.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
  if constexpr (g >= 3 && g <= 14) {  // completes the words of the next group
    __m128i& next = m[(g + 1) % 4];
    // This adds the words seven back. In group 3, which completes words 16 to 19, those are words
    // 9 to 12, taken from two neighbouring registers. It must run before the last step of this
    // group, which overwrites m[(g + 3) % 4].
    next = _mm_add_epi32(next, _mm_alignr_epi8(current, m[(g + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, current);
  }
  // Each instruction uses only the two low words of `k`, so the upper two are moved down for
  // rounds three and four.
  k = _mm_shuffle_epi32(k, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
  // Group 12 starts the words of group 15, the last one, so later groups have nothing left to
  // start.
  if constexpr (g >= 1 && g <= 12) {  // starts the words of the group three ahead
    m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], current);
  }
}

[[gnu::target("sha,sse4.1")]] void internal_compress_x86(uint32_t state[8], const uint8_t* p, size_t count) {
  // The instructions want the words as ABEF and CDGH.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // The names list the words from the highest lane down: loading state[0] to state[3] puts A
  // lowest, hence dcba. The shuffles and merges below only reorder words.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, p += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i m[4];
    // The groups must run in ascending order: the first four fill `m` from the block, and each
    // later one finds its words prepared by earlier groups.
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
    // Adding the words from before the block gives the chaining value for the next one.
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // This undoes the reordering at the top, so `state` is again A to H in memory order.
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
  // The override is read on every call, so the test hook works even after the processor's answer
  // is cached. Relaxed order is enough, as no other data depends on the flag.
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
  sha2_blocks_portable<internal_sha256>(state, p, count);
}

void sha256_compress(uint32_t h[8], const uint8_t block[64]) { sha256_compress_blocks(h, block, 1); }

void sha256_init(sha256_state* s) {
  sha256_digest<sha256_state>::init(s);
  s->length_bits = 0;
  // `block` needs no clearing, because bytes beyond `waiting` are written before they are read.
  s->waiting = 0;
}

void sha256_update(sha256_state* s, const void* data, size_t length) {
  // blockdigest_feed does not count, so the length is added here, in bits: 55 bytes add 440.
  s->length_bits += uint64_t{length} * 8;
  blockdigest_feed<sha256_digest<sha256_state>>(s, static_cast<const uint8_t*>(data), length);
}

void sha256_final(sha256_state* s, uint8_t digest[32]) {
  // With 55 bytes waiting, the 0x80 byte and the 8-byte length just fill the block; with 56, a
  // second block is compressed. The digest can be read only after this.
  blockdigest_finish<sha256_digest<sha256_state>>(s);
  sha256_digest<sha256_state>::write_digest(s, digest);
}
