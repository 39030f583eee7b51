// The portable SHA-2 compression (FIPS 180-4), written once over its word
// size: SHA-256 in this unit and SHA-512 in the hash unit differ only in the
// word type, the rotation amounts, the round constants and the round count.
// The processor's SHA-256 instructions stay in sha256.cpp.
//
// A member of the family is described by a type `T` with:
//   T::word                 uint32_t or uint64_t; a block is 16 words
//   T::rounds               64 or 80 (a multiple of 8)
//   T::k[T::rounds]         the round constants
//   T::big_sigma0[3]        rotations of `a` in each round
//   T::big_sigma1[3]        rotations of `e` in each round
//   T::small_sigma0[3]      two rotations and a shift of the schedule word 15 back
//   T::small_sigma1[3]      the same for the schedule word 2 back
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "callmem/callmem.h"
#include "callseed/blockdigest.h"

template <class W>
constexpr W sha2_rotr(W x, int n) {
  return (x >> n) | (x << (8 * sizeof(W) - n));
}

// One round, unrolled by the caller with the eight working words renamed
// instead of moved. The schedule is made in the round that uses it, in a ring
// of 16 words, so there is no separate schedule loop for the compiler to
// vectorise badly and the working words stay in registers. Majority reuses
// the previous round's a ^ b, which is this round's b ^ c (so c itself is not read).
template <class T, int i, class W = typename T::word>
[[gnu::always_inline]] inline void sha2_round(W a, W b, [[maybe_unused]] W c, W& d, W e, W f, W g, W& h, W& b_xor_c,
                                              W (&w)[16], const uint8_t* block) {
  W x;
  if constexpr (i < 16) {
    if constexpr (sizeof(W) == 4) {
      x = blockdigest_load_be32(block + 4 * i);
    } else {
      x = blockdigest_load_be64(block + 8 * i);
    }
    w[i] = x;
  } else {
    constexpr const int* s0 = T::small_sigma0;
    constexpr const int* s1 = T::small_sigma1;
    const W w15 = w[(i + 1) & 15], w2 = w[(i + 14) & 15];
    const W sigma0 = sha2_rotr(w15, s0[0]) ^ sha2_rotr(w15, s0[1]) ^ (w15 >> s0[2]);
    const W sigma1 = sha2_rotr(w2, s1[0]) ^ sha2_rotr(w2, s1[1]) ^ (w2 >> s1[2]);
    x = w[i & 15] + sigma0 + w[(i + 9) & 15] + sigma1;
    if constexpr (i < T::rounds - 2) w[i & 15] = x;  // the last two words are never read
  }
  constexpr const int* r0 = T::big_sigma0;
  constexpr const int* r1 = T::big_sigma1;
  h += x + T::k[i] + (g ^ (e & (f ^ g))) + (sha2_rotr(e, r1[0]) ^ sha2_rotr(e, r1[1]) ^ sha2_rotr(e, r1[2]));
  d += h;
  const W a_xor_b = a ^ b;
  h += (sha2_rotr(a, r0[0]) ^ sha2_rotr(a, r0[1]) ^ sha2_rotr(a, r0[2])) + (b ^ (a_xor_b & b_xor_c));
  b_xor_c = a_xor_b;
}

// Eight rounds from round `i`, the working words renamed round by round.
template <class T, int i, class W = typename T::word>
[[gnu::always_inline]] inline void sha2_eight_rounds(W& a, W& b, W& c, W& d, W& e, W& f, W& g, W& h, W& t, W (&w)[16],
                                                     const uint8_t* p) {
  sha2_round<T, i>(a, b, c, d, e, f, g, h, t, w, p);
  sha2_round<T, i + 1>(h, a, b, c, d, e, f, g, t, w, p);
  sha2_round<T, i + 2>(g, h, a, b, c, d, e, f, t, w, p);
  sha2_round<T, i + 3>(f, g, h, a, b, c, d, e, t, w, p);
  sha2_round<T, i + 4>(e, f, g, h, a, b, c, d, t, w, p);
  sha2_round<T, i + 5>(d, e, f, g, h, a, b, c, t, w, p);
  sha2_round<T, i + 6>(c, d, e, f, g, h, a, b, t, w, p);
  sha2_round<T, i + 7>(b, c, d, e, f, g, h, a, t, w, p);
}

// All the rounds of one block, eight at a time.
template <class T, int... j, class W = typename T::word>
[[gnu::always_inline]] inline void sha2_block_rounds(W& a, W& b, W& c, W& d, W& e, W& f, W& g, W& h, W& t, W (&w)[16],
                                                     const uint8_t* p, std::integer_sequence<int, j...>) {
  (sha2_eight_rounds<T, 8 * j>(a, b, c, d, e, f, g, h, t, w, p), ...);
}

// The compression over `count` consecutive blocks of 16 words at `p` (a count
// of 0 changes nothing). Wipes its message schedule once at the end.
template <class T>
void sha2_blocks_portable(typename T::word state[8], const uint8_t* p, size_t count) {
  using W = typename T::word;
  static_assert(T::rounds % 8 == 0);
  W w[16];
  W h0 = state[0], h1 = state[1], h2 = state[2], h3 = state[3];
  W h4 = state[4], h5 = state[5], h6 = state[6], h7 = state[7];
  for (; count > 0; --count, p += 16 * sizeof(W)) {
    W a = h0, b = h1, c = h2, d = h3, e = h4, f = h5, g = h6, h = h7;
    W t = b ^ c;
    sha2_block_rounds<T>(a, b, c, d, e, f, g, h, t, w, p, std::make_integer_sequence<int, T::rounds / 8>{});
    h0 += a, h1 += b, h2 += c, h3 += d, h4 += e, h5 += f, h6 += g, h7 += h;
  }
  state[0] = h0, state[1] = h1, state[2] = h2, state[3] = h3;
  state[4] = h4, state[5] = h5, state[6] = h6, state[7] = h7;
  callmem_zero_secure(w, sizeof w);
}
