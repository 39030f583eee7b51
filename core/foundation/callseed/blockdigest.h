// What every block digest does around its compression function: gather bytes
// into whole blocks, then close the message with the padding and its length.
// SHA-256 in this unit and MD4, MD5, SHA-1, SHA-256 and SHA-512 in the hash
// unit all run through these two functions.
//
// A digest is described by a type `A` with:
//   A::context                 a record with `uint8_t block[A::block_size]` and
//                              `uint32_t waiting` (bytes waiting in `block`)
//   A::block_size              64 or 128
//   A::blocks(c, p, count)     the compression over `count` whole blocks at `p`
//   A::write_length(c, p)      the message length as the last block ends it,
//                              in the last A::block_size / 8 bytes at `p`
// The caller keeps the message length itself, before or after a feed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Big-endian words in and out, as the SHA family reads and writes them.
inline uint32_t blockdigest_load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t blockdigest_load_be64(const uint8_t* p) {
  return (uint64_t{blockdigest_load_be32(p)} << 32) | blockdigest_load_be32(p + 4);
}
inline void blockdigest_store_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void blockdigest_store_be64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// Adds `length` bytes at `p`: fills the waiting block first, then compresses
// whole blocks straight from `p` in one call, and keeps the rest waiting.
// `c->waiting` must be below the block size.
template <class A>
void blockdigest_feed(typename A::context* c, const uint8_t* p, size_t length) {
  if (c->waiting != 0) {
    const size_t room = A::block_size - c->waiting;
    const size_t take = length < room ? length : room;
    platform_memcpy(c->block + c->waiting, p, take);
    c->waiting += static_cast<uint32_t>(take);
    p += take;
    length -= take;
    if (c->waiting < A::block_size) return;
    A::blocks(c, c->block, 1);
    c->waiting = 0;
  }
  if (length >= A::block_size) {
    const size_t whole = length / A::block_size;
    A::blocks(c, p, whole);
    p += whole * A::block_size;
    length -= whole * A::block_size;
  }
  if (length > 0) {
    platform_memcpy(c->block, p, length);
    c->waiting = static_cast<uint32_t>(length);
  }
}

// The published padding: a 0x80 byte, zeros up to the length field (an extra
// block when they do not fit), the length, and the last compression. The
// chaining words then hold the digest; `block` and `waiting` are spent.
template <class A>
void blockdigest_finish(typename A::context* c) {
  constexpr uint32_t length_size = A::block_size / 8;  // 8 bytes, 16 for SHA-512
  uint32_t n = c->waiting;
  c->block[n++] = 0x80;
  if (n > A::block_size - length_size) {
    platform_memset(c->block + n, 0, A::block_size - n);
    A::blocks(c, c->block, 1);
    n = 0;
  }
  platform_memset(c->block + n, 0, A::block_size - length_size - n);
  A::write_length(c, c->block + A::block_size - length_size);
  A::blocks(c, c->block, 1);
}
