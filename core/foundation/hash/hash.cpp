#include "hash/hash.h"

#include <array>
#include <utility>

#include "callmem/callmem.h"
#include "callseed/sha2.h"
#include "callseed/sha256.h"
#include "platform/unit.h"

#if defined(__x86_64__) || defined(__i386__)
#define ZPRT_HASH_X86 1
#include <immintrin.h>
#else
#define ZPRT_HASH_X86 0
#endif

ZPRT_DEFINE_FLAG_ONLY_UNIT(hash)

namespace {

// --- byte order helpers ---------------------------------------------------------

inline uint32_t internal_load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void internal_store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void internal_store_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t internal_rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// --- CRC-32 -------------------------------------------------------------------------

// Table 0 is the standard reflected table of 0xEDB88320; table k gives the
// CRC contribution of a byte followed by k zero bytes, so that sixteen bytes
// are folded per round (slicing by sixteen).
constexpr std::array<std::array<uint32_t, 256>, 16> internal_crc_tables = [] {
  std::array<std::array<uint32_t, 256>, 16> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (int k = 1; k < 16; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}();
static_assert(internal_crc_tables[0][1] == 0x77073096u);

uint32_t internal_crc_update(uint32_t c, const uint8_t* p, uint32_t length) {
  const auto& t = internal_crc_tables;
  for (; length >= 16; p += 16, length -= 16) {
    // The last twelve bytes do not depend on the running CRC: their lookups
    // go ahead while the first four wait for it.
    const uint32_t w1 = internal_load_le32(p + 4), w2 = internal_load_le32(p + 8), w3 = internal_load_le32(p + 12);
    const uint32_t later = (t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24]) ^
                           (t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24]) ^
                           (t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24]);
    const uint32_t w0 = c ^ internal_load_le32(p);
    c = later ^ ((t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF]) ^ (t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24]));
  }
  for (; length >= 4; p += 4, length -= 4) {
    const uint32_t w = c ^ internal_load_le32(p);
    c = (t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF]) ^ (t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24]);
  }
  for (; length > 0; ++p, --length) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

// --- the block functions ------------------------------------------------------------
// Each algorithm is described as callseed/blockdigest.h asks, with its initial
// chaining words (`init`) and its digest output (`write_digest`) besides; the
// common start/step/stop below drive them. Block functions that keep a message
// schedule on the stack wipe it when done; MD4 and MD5 read the message in
// place and keep none.

// MD4 and MD5 share one frame: the four working words are renamed step by
// step instead of moved, and the message words are read from the block where
// a step needs them, so nothing of the message is copied to the stack and
// there is nothing to wipe. `S` gives the step count and `S::step<i>`.
template <class S, int... j>
[[gnu::always_inline]] inline void internal_md_steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                     const uint8_t* p, std::integer_sequence<int, j...>) {
  ((S::template step<4 * j>(a, b, c, d, p), S::template step<4 * j + 1>(d, a, b, c, p),
    S::template step<4 * j + 2>(c, d, a, b, p), S::template step<4 * j + 3>(b, c, d, a, p)),
   ...);
}

template <class S>
void internal_md_blocks(uint32_t state[4], const uint8_t* p, size_t count) {
  uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3];
  for (; count > 0; --count, p += 64) {
    uint32_t a = h0, b = h1, c = h2, d = h3;
    internal_md_steps<S>(a, b, c, d, p, std::make_integer_sequence<int, S::steps / 4>{});
    h0 += a, h1 += b, h2 += c, h3 += d;
  }
  state[0] = h0, state[1] = h1, state[2] = h2, state[3] = h3;
}

template <class Context, class S>
struct internal_md_digest {
  using context = Context;
  static constexpr uint32_t block_size = 64;
  static void init(context* c) {
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
  }
  static void blocks(context* c, const uint8_t* p, size_t count) { internal_md_blocks<S>(c->state, p, count); }
  static void write_length(const context* c, uint8_t* p) { internal_store_le64(p, c->length_bits); }
  static void write_digest(const context* c, uint8_t* out) {
    for (int i = 0; i < 4; ++i) internal_store_le32(out + 4 * i, c->state[i]);
  }
};

struct internal_md4_steps {
  static constexpr int steps = 48;
  template <int i>
  [[gnu::always_inline]] static void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint8_t* block) {
    constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    constexpr int shifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
    constexpr int j = i % 16;
    constexpr int k = i < 16 ? j : i < 32 ? (j % 4) * 4 + j / 4 : order3[j];
    a += internal_load_le32(block + 4 * k);
    if constexpr (i < 16) {
      a += d ^ (b & (c ^ d));
    } else if constexpr (i < 32) {
      a += 0x5A827999u + (b & c) + (d & (b ^ c));  // majority as a sum of bit-disjoint terms
    } else {
      a += 0x6ED9EBA1u + (b ^ c ^ d);
    }
    a = internal_rotl32(a, shifts[i / 16][j % 4]);
  }
};
using internal_md4 = internal_md_digest<hash_md4_context_t, internal_md4_steps>;

// Each MD5 step adds the word and the constant to `a` before the round
// function, which is the only part that waits for `b`.
constexpr uint32_t internal_md5_t[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int internal_md5_s[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

struct internal_md5_steps {
  static constexpr int steps = 64;
  template <int i>
  [[gnu::always_inline]] static void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint8_t* block) {
    constexpr int k = i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
    a += internal_load_le32(block + 4 * k) + internal_md5_t[i];
    if constexpr (i < 16) {
      a += d ^ (b & (c ^ d));
    } else if constexpr (i < 32) {
      a += c & ~d;  // (b & d) | (c & ~d) as a sum of bit-disjoint terms; this one does not wait for b
      a += b & d;
    } else if constexpr (i < 48) {
      a += b ^ c ^ d;
    } else {
      a += c ^ (b | ~d);
    }
    a = internal_rotl32(a, internal_md5_s[i / 16][i % 4]) + b;
  }
};
using internal_md5 = internal_md_digest<hash_md5_context_t, internal_md5_steps>;

// SHA-1 rounds are unrolled with the five working words renamed instead of
// moved, and each schedule word is made in the round that uses it, in a ring
// of 16 words: the compiler then keeps the working words in registers and has
// no separate schedule loop to vectorise badly.
template <int i>
[[gnu::always_inline]] inline void internal_sha1_round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e,
                                                       uint32_t (&w)[16], const uint8_t* block) {
  uint32_t x;
  if constexpr (i < 16) {
    x = blockdigest_load_be32(block + 4 * i);
    w[i] = x;
  } else {
    x = internal_rotl32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    if constexpr (i < 77) w[i & 15] = x;  // the last three words are never read
  }
  if constexpr (i < 20) {
    e += x + 0x5A827999u + (d ^ (b & (c ^ d)));
  } else if constexpr (i < 40) {
    e += x + 0x6ED9EBA1u + (b ^ c ^ d);
  } else if constexpr (i < 60) {
    e += x + 0x8F1BBCDCu + ((b & c) + (d & (b ^ c)));  // majority; the two terms share no bit
  } else {
    e += x + 0xCA62C1D6u + (b ^ c ^ d);
  }
  e += internal_rotl32(a, 5);
  b = internal_rotl32(b, 30);
}

#define ZPRT_HASH_SHA1_FIVE(i)                     \
  internal_sha1_round<i>(a, b, c, d, e, w, p);     \
  internal_sha1_round<i + 1>(e, a, b, c, d, w, p); \
  internal_sha1_round<i + 2>(d, e, a, b, c, w, p); \
  internal_sha1_round<i + 3>(c, d, e, a, b, w, p); \
  internal_sha1_round<i + 4>(b, c, d, e, a, w, p);

void internal_sha1_blocks_portable(uint32_t state[5], const uint8_t* p, size_t count) {
  uint32_t w[16];
  uint32_t h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3], h4 = state[4];
  for (; count > 0; --count, p += 64) {
    uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
    ZPRT_HASH_SHA1_FIVE(0)
    ZPRT_HASH_SHA1_FIVE(5)
    ZPRT_HASH_SHA1_FIVE(10)
    ZPRT_HASH_SHA1_FIVE(15)
    ZPRT_HASH_SHA1_FIVE(20)
    ZPRT_HASH_SHA1_FIVE(25)
    ZPRT_HASH_SHA1_FIVE(30)
    ZPRT_HASH_SHA1_FIVE(35)
    ZPRT_HASH_SHA1_FIVE(40)
    ZPRT_HASH_SHA1_FIVE(45)
    ZPRT_HASH_SHA1_FIVE(50)
    ZPRT_HASH_SHA1_FIVE(55)
    ZPRT_HASH_SHA1_FIVE(60)
    ZPRT_HASH_SHA1_FIVE(65)
    ZPRT_HASH_SHA1_FIVE(70)
    ZPRT_HASH_SHA1_FIVE(75)
    h0 += a, h1 += b, h2 += c, h3 += d, h4 += e;
  }
  state[0] = h0, state[1] = h1, state[2] = h2, state[3] = h3, state[4] = h4;
  callmem_zero_secure(w, sizeof w);
}

#undef ZPRT_HASH_SHA1_FIVE

#if ZPRT_HASH_X86
// The processor's SHA extensions: four rounds per group with the schedule
// kept in four registers, as the SHA-256 block function does. Nothing is
// copied to the stack, so there is nothing to wipe.
template <int g>
[[gnu::always_inline, gnu::target("sha,sse4.1")]] inline void internal_sha1_x86_group(__m128i& abcd, __m128i (&e)[2],
                                                                                     __m128i (&m)[4],
                                                                                     const uint8_t* block) {
  __m128i& current = m[g % 4];
  if constexpr (g < 4) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byte_swap);
  }
  // e[g % 2] holds E for this group (its top word only before the first
  // group); the other keeps A of the group before the rounds, for the next.
  if constexpr (g == 0) {
    e[0] = _mm_add_epi32(e[0], current);
  } else {
    e[g % 2] = _mm_sha1nexte_epu32(e[g % 2], current);
  }
  e[(g + 1) % 2] = abcd;
  if constexpr (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], current);
  abcd = _mm_sha1rnds4_epu32(abcd, e[g % 2], g / 5);
  if constexpr (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], current);
  if constexpr (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], current);
}

[[gnu::target("sha,sse4.1")]] void internal_sha1_blocks_x86(uint32_t state[5], const uint8_t* p, size_t count) {
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e[2] = {_mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), _mm_setzero_si128()};
  for (; count > 0; --count, p += 64) {
    const __m128i abcd_before = abcd, e_before = e[0];
    __m128i m[4];
    internal_sha1_x86_group<0>(abcd, e, m, p);
    internal_sha1_x86_group<1>(abcd, e, m, p);
    internal_sha1_x86_group<2>(abcd, e, m, p);
    internal_sha1_x86_group<3>(abcd, e, m, p);
    internal_sha1_x86_group<4>(abcd, e, m, p);
    internal_sha1_x86_group<5>(abcd, e, m, p);
    internal_sha1_x86_group<6>(abcd, e, m, p);
    internal_sha1_x86_group<7>(abcd, e, m, p);
    internal_sha1_x86_group<8>(abcd, e, m, p);
    internal_sha1_x86_group<9>(abcd, e, m, p);
    internal_sha1_x86_group<10>(abcd, e, m, p);
    internal_sha1_x86_group<11>(abcd, e, m, p);
    internal_sha1_x86_group<12>(abcd, e, m, p);
    internal_sha1_x86_group<13>(abcd, e, m, p);
    internal_sha1_x86_group<14>(abcd, e, m, p);
    internal_sha1_x86_group<15>(abcd, e, m, p);
    internal_sha1_x86_group<16>(abcd, e, m, p);
    internal_sha1_x86_group<17>(abcd, e, m, p);
    internal_sha1_x86_group<18>(abcd, e, m, p);
    internal_sha1_x86_group<19>(abcd, e, m, p);
    e[0] = _mm_sha1nexte_epu32(e[0], e_before);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e[0], 3));
}
#endif

// The processor's instructions where the SHA-256 module found them usable.
void internal_sha1_blocks(uint32_t state[5], const uint8_t* p, size_t count) {
#if ZPRT_HASH_X86
  if (sha256_hardware_usable()) {
    internal_sha1_blocks_x86(state, p, count);
    return;
  }
#endif
  internal_sha1_blocks_portable(state, p, count);
}

struct internal_sha1 {
  using context = hash_sha1_context_t;
  static constexpr uint32_t block_size = 64;
  static void init(context* c) {
    static constexpr uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (int i = 0; i < 5; ++i) c->state[i] = h[i];
  }
  static void blocks(context* c, const uint8_t* p, size_t count) { internal_sha1_blocks(c->state, p, count); }
  static void write_length(const context* c, uint8_t* p) { blockdigest_store_be64(p, c->length_bits); }
  static void write_digest(const context* c, uint8_t* out) {
    for (int i = 0; i < 5; ++i) blockdigest_store_be32(out + 4 * i, c->state[i]);
  }
};

// SHA-256 is the seed unit's, written there once.
using internal_sha256 = sha256_digest<hash_sha256_context_t>;

// SHA-512 has SHA-256's shape on 64-bit words, from the same description.
struct internal_sha512_rounds {
  using word = uint64_t;
  static constexpr int rounds = 80;
  static constexpr uint64_t k[80] = {
      0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
      0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
      0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
      0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
      0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
      0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
      0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
      0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
      0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
      0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
      0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
      0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
      0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
      0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
      0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
      0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
      0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
      0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
      0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
      0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};
  static constexpr int big_sigma0[3] = {28, 34, 39};
  static constexpr int big_sigma1[3] = {14, 18, 41};
  static constexpr int small_sigma0[3] = {1, 8, 7};
  static constexpr int small_sigma1[3] = {19, 61, 6};
};

struct internal_sha512 {
  using context = hash_sha512_context_t;
  static constexpr uint32_t block_size = 128;
  static void init(context* c) {
    static constexpr uint64_t h[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                      0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                      0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    for (int i = 0; i < 8; ++i) c->state[i] = h[i];
  }
  static void blocks(context* c, const uint8_t* p, size_t count) {
    sha2_blocks_portable<internal_sha512_rounds>(c->state, p, count);
  }
  static void write_length(const context* c, uint8_t* p) {
    blockdigest_store_be64(p, c->length_bits_high);
    blockdigest_store_be64(p + 8, c->length_bits_low);
  }
  static void write_digest(const context* c, uint8_t* out) {
    for (int i = 0; i < 8; ++i) blockdigest_store_be64(out + 8 * i, c->state[i]);
  }
};

// The bit counter: 64 bits, or 128 bits for SHA-512. `can_add` is checked
// before anything changes, so a refused step leaves the context as it was.
template <class Context>
bool internal_can_add_bits(const Context* c, uint32_t bytes) {
  return c->length_bits <= UINT64_MAX - uint64_t{bytes} * 8;
}
template <class Context>
void internal_add_bits(Context* c, uint32_t bytes) {
  c->length_bits += uint64_t{bytes} * 8;
}
template <>
bool internal_can_add_bits(const hash_sha512_context_t* c, uint32_t bytes) {
  return c->length_bits_high != UINT64_MAX || c->length_bits_low <= UINT64_MAX - uint64_t{bytes} * 8;
}
template <>
void internal_add_bits(hash_sha512_context_t* c, uint32_t bytes) {
  const uint64_t before = c->length_bits_low;
  c->length_bits_low += uint64_t{bytes} * 8;
  if (c->length_bits_low < before) ++c->length_bits_high;
}

// --- the common start / step / stop ---------------------------------------------------

template <class A>
int internal_start(typename A::context* c) {
  if (c == nullptr || c->in_use != 0) return 0;
  callmem_set(c, 0, sizeof *c);
  A::init(c);
  c->in_use = 1;
  return 1;
}

template <class A>
int internal_step(typename A::context* c, uint32_t length, const void* data) {
  if (c == nullptr || c->in_use != 1 || c->waiting >= A::block_size) return 0;
  if (length == 0) return 1;
  if (data == nullptr || !internal_can_add_bits(c, length)) return 0;
  internal_add_bits(c, length);
  blockdigest_feed<A>(c, static_cast<const uint8_t*>(data), length);
  return 1;
}

template <class A>
int internal_stop(typename A::context* c, uint8_t* digest) {
  if (c == nullptr || digest == nullptr || c->in_use != 1 || c->waiting >= A::block_size) return 0;
  blockdigest_finish<A>(c);
  A::write_digest(c, digest);
  callmem_zero_secure(c, sizeof *c);  // chaining words, counter, block; in-use back to 0
  return 1;
}

template <class A>
int internal_one_shot(uint8_t* digest, uint32_t length, const void* data) {
  if (digest == nullptr || data == nullptr || length == 0) return 0;
  typename A::context c{};
  internal_start<A>(&c);
  internal_step<A>(&c, length, data);
  return internal_stop<A>(&c, digest);
}

}  // namespace

// --- CRC-32 ---------------------------------------------------------------------------

int hash_crc32_from_buffer(uint32_t* crc, uint32_t length, const void* data) {
  if (crc == nullptr || data == nullptr || length == 0) return 0;
  *crc = ~internal_crc_update(0xFFFFFFFFu, static_cast<const uint8_t*>(data), length);
  return 1;
}

int hash_crc32_from_buffer_start(uint32_t* state) {
  if (state == nullptr) return 0;
  *state = 0xFFFFFFFFu;
  return 1;
}

int hash_crc32_from_buffer_step(uint32_t* state, uint32_t length, const void* data) {
  if (state == nullptr || data == nullptr || length == 0) return 0;
  *state = internal_crc_update(*state, static_cast<const uint8_t*>(data), length);
  return 1;
}

int hash_crc32_from_buffer_stop(uint32_t* state) {
  if (state == nullptr) return 0;
  *state = ~*state;
  return 1;
}

// --- digests ----------------------------------------------------------------------------

#define ZPRT_HASH_DIGEST_FUNCTIONS(d)                                                                   \
  int hash_##d##_from_buffer(uint8_t* digest, uint32_t length, const void* data) {                     \
    return internal_one_shot<internal_##d>(digest, length, data);                                      \
  }                                                                                                     \
  int hash_##d##_from_buffer_start(hash_##d##_context_t* context) { return internal_start<internal_##d>(context); } \
  int hash_##d##_from_buffer_step(hash_##d##_context_t* context, uint32_t length, const void* data) {  \
    return internal_step<internal_##d>(context, length, data);                                         \
  }                                                                                                     \
  int hash_##d##_from_buffer_stop(hash_##d##_context_t* context, uint8_t* digest) {                    \
    return internal_stop<internal_##d>(context, digest);                                               \
  }

ZPRT_HASH_DIGEST_FUNCTIONS(md4)
ZPRT_HASH_DIGEST_FUNCTIONS(md5)
ZPRT_HASH_DIGEST_FUNCTIONS(sha1)
ZPRT_HASH_DIGEST_FUNCTIONS(sha256)
ZPRT_HASH_DIGEST_FUNCTIONS(sha512)
