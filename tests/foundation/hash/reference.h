// Textbook digests and a bitwise CRC-32, written for plainness rather than
// speed, that the runtime's unrolled versions must match byte for byte.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

using bytes = std::vector<uint8_t>;

// A count of 0 is handled apart because shifting a 32-bit value by 32 is undefined.
// rotl32(0x80000001, 1) gives 3: the top bit comes back at the bottom.
inline uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }
// The mirror image: rotr32(1, 1) gives 0x80000000.
inline uint32_t rotr32(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return n == 0 ? x : (x >> n) | (x << (64 - n)); }

// The message with its 0x80, zeros and bit length appended: 64-byte blocks
// with an 8-byte length, or 128-byte blocks with a 16-byte one (SHA-512).
inline bytes padded(const uint8_t* p, size_t n, size_t block, bool big_endian) {
  bytes m(p, p + n);
  // Added even when the message already fills its last block, which then costs a further block.
  m.push_back(0x80);
  // 8 for 64-byte blocks, 16 for 128-byte ones. The zeros stop where exactly this much room is
  // left: 3 bytes become 3 + 1 + 52 + 8 = 64, while 56 bytes no longer fit and grow to 128.
  const size_t length_size = block / 8;
  while (m.size() % block != block - length_size) m.push_back(0);
  const uint64_t bits = uint64_t{n} * 8;
  for (size_t i = 0; i < length_size; ++i) {
    // How far the wanted byte lies from the low end: with an 8-byte length the first byte is
    // shifted by 56 in big-endian order and by 0 in little-endian order.
    const size_t shift = big_endian ? 8 * (length_size - 1 - i) : 8 * i;
    // The upper half of a 16-byte length would need shifts of 64 or more, which are undefined on a
    // 64-bit value, so those bytes are written as zero.
    m.push_back(shift < 64 ? static_cast<uint8_t>(bits >> shift) : 0);
  }
  return m;
}

// Reads from the last byte down, so p[0] ends up lowest: 01 02 03 04 gives 0x04030201. Working by
// bytes makes the result independent of the host's byte order and of alignment.
inline uint32_t le32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// The same four bytes give 0x01020304 here.
inline uint32_t be32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}
// The high half is widened before the shift; a 32-bit value could not be shifted by 32.
inline uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

// Turns the state words into digest bytes, the reverse of the loaders above. Word is 32 or 64 bits
// wide; 0x67452301 in little-endian order gives 01 23 45 67.
template <class Word>
bytes words_out(const Word* h, int count, bool big_endian) {
  bytes out;
  for (int i = 0; i < count; ++i) {
    for (size_t b = 0; b < sizeof(Word); ++b) {
      const size_t shift = big_endian ? 8 * (sizeof(Word) - 1 - b) : 8 * b;
      out.push_back(static_cast<uint8_t>(h[i] >> shift));
    }
  }
  return out;
}

// Takes the bits of a byte from the lowest up, which is why the register shifts right and the
// polynomial is in its reflected form.
inline uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch. From c = 1 one step gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  // The final inversion undoes the all-ones start for empty input, whose result is 0.
  return ~c;
}

// Three rounds of sixteen steps per block, with words and lengths in little-endian order.
inline bytes md4(const uint8_t* p, size_t n) {
  const bytes m = padded(p, n, 64, false);
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Which message word a step reads, by round. In the second round step 4 reads word 1 and rotates
  // by 3, since the four shifts repeat.
  static const int order[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                   {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                   {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
  static const int shifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  static const uint32_t k[3] = {0, 0x5A827999, 0x6ED9EBA1};
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = le32(&m[at + 4 * i]);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; i < 16; ++i) {
        // By round: b selects between c and d, then the majority of the three, then their
        // exclusive or.
        const uint32_t f = r == 0 ? (b & c) | (~b & d) : r == 1 ? (b & c) | (b & d) | (c & d) : b ^ c ^ d;
        const uint32_t t = rotl32(a + f + x[order[r][i]] + k[r], shifts[r][i % 4]);
        // The roles move on by one place, so the same line serves for every step; t has to be
        // computed before the old a is dropped.
        a = d, d = c, c = b, b = t;
      }
    }
    // Adds the block's result to the state it started from; that sum is the start of the next
    // block.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  return words_out(h, 4, false);
}

// Shares MD4's padding, start values and byte order, but has four rounds and a separate constant
// for each step.
inline bytes md5(const uint8_t* p, size_t n) {
  const bytes m = padded(p, n, 64, false);
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  static const int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t t[64];
  // The argument is in radians. The product stays below 2^32, and the cast cuts off its fraction;
  // entry 0 is 0xD76AA478.
  for (int i = 0; i < 64; ++i) {
    // The sine table, rebuilt from its definition.
    t[i] = static_cast<uint32_t>(static_cast<uint64_t>(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  }
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = le32(&m[at + 4 * i]);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // f mixes the state and g picks the message word. Step 16 reads word (5 * 16 + 1) % 16 = 1,
      // step 32 reads word 101 % 16 = 5, and step 48 reads word 0.
      if (i < 16) {
        f = (b & c) | (~b & d), g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d, g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d), g = (7 * i) % 16;
      }
      const uint32_t sum = a + f + t[i] + x[g];
      // The assignments run from left to right. The b on the right is still the old one, which c
      // has just taken over, so this order must stay.
      a = d, d = c, c = b, b = b + rotl32(sum, shifts[i / 16][i % 4]);
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  return words_out(h, 4, false);
}

// Works on big-endian words, and the state has five of them, giving 20 bytes.
inline bytes sha1(const uint8_t* p, size_t n) {
  const bytes m = padded(p, n, 64, true);
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = be32(&m[at + 4 * i]);
    // Stretches the sixteen words to eighty. Each new word uses words up to sixteen places back,
    // so they must be filled in rising order.
    for (int i = 16; i < 80; ++i) w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      // Function and constant change after every twenty steps; the second and fourth ranges share
      // the function and differ in k.
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const uint32_t t = rotl32(a, 5) + f + e + k + w[i];
      // t was computed from the old values, and the chain then shifts them along; b is rotated by
      // 30 on its way into c.
      e = d, d = c, c = rotl32(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  return words_out(h, 5, true);
}

inline bytes sha256(const uint8_t* p, size_t n) {
  // Step i uses k[i], so the order of the entries matters.
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  const bytes m = padded(p, n, 64, true);
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = be32(&m[at + 4 * i]);
    for (int i = 16; i < 64; ++i) {
      // The last term is a plain shift, not a rotation: its low bits are dropped. The same holds
      // for the line below.
      const uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Working copy of the state; v[0] to v[7] play the parts that a to h have in the usual
    // description.
    uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = h[i];
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = rotr32(v[4], 6) ^ rotr32(v[4], 11) ^ rotr32(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint32_t s0 = rotr32(v[0], 2) ^ rotr32(v[0], 13) ^ rotr32(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // Runs downward so that each value is read before it is overwritten; upward, v[0] would be
      // copied into all places. t1, s0 and maj have to be computed before this shift.
      for (int j = 7; j > 0; --j) v[j] = v[j - 1];
      // After the shift v[4] holds the old v[3], so this is the old fourth word plus t1.
      v[4] += t1;
      v[0] = t1 + s0 + maj;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  return words_out(h, 8, true);
}

// The same scheme as sha256 with 64-bit words, 128-byte blocks, eighty steps and other rotation
// counts.
inline bytes sha512(const uint8_t* p, size_t n) {
  static const uint64_t k[80] = {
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
  const bytes m = padded(p, n, 128, true);
  // The upper half of each start value equals the sha256 start value in the same place.
  uint64_t h[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                   0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
  for (size_t at = 0; at < m.size(); at += 128) {
    uint64_t w[80];
    // Eight bytes per word, so sixteen words use up the 128-byte block.
    for (int i = 0; i < 16; ++i) w[i] = be64(&m[at + 8 * i]);
    for (int i = 16; i < 80; ++i) {
      const uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
      const uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = h[i];
    for (int i = 0; i < 80; ++i) {
      const uint64_t s1 = rotr64(v[4], 14) ^ rotr64(v[4], 18) ^ rotr64(v[4], 41);
      const uint64_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint64_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint64_t s0 = rotr64(v[0], 28) ^ rotr64(v[0], 34) ^ rotr64(v[0], 39);
      const uint64_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // Same downward shift as in sha256, with the same need to compute t1, s0 and maj first.
      for (int j = 7; j > 0; --j) v[j] = v[j - 1];
      v[4] += t1;
      v[0] = t1 + s0 + maj;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  // Eight words of eight bytes, highest byte first, give the 64-byte digest.
  return words_out(h, 8, true);
}

}  // namespace reference
