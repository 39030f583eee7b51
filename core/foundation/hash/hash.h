// Checksums and digests over byte buffers: CRC-32, MD4, MD5, SHA-1, SHA-256
// and SHA-512, each in one shot and as start/step/stop over a context that the
// caller owns. No shared state: any number of threads may hash at once with
// separate contexts.
//
// Contexts: the caller allocates one (stack or own record) and zeroes it
// completely before its first start. Every context begins with its in-use flag
// (0 free, 1 started); stop clears it again, so a stopped context can be
// started anew. Digests are written in the byte order of the published test
// vectors.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(hash);

constexpr uint32_t hash_md4_digest_size = 16;
constexpr uint32_t hash_md5_digest_size = 16;
constexpr uint32_t hash_sha1_digest_size = 20;
constexpr uint32_t hash_sha256_digest_size = 32;
constexpr uint32_t hash_sha512_digest_size = 64;

struct hash_md4_context_t {
  uint32_t in_use;
  uint32_t state[4];     // A, B, C, D
  uint64_t length_bits;  // message length so far
  uint32_t waiting;      // bytes waiting in `block`
  uint8_t block[64];
};

struct hash_md5_context_t {
  uint32_t in_use;
  uint32_t state[4];
  uint64_t length_bits;
  uint8_t block[64];
  uint32_t waiting;
};

struct hash_sha1_context_t {
  uint32_t in_use;
  uint32_t state[5];
  uint64_t length_bits;
  uint8_t block[64];
  uint32_t waiting;
};

struct hash_sha256_context_t {
  uint32_t in_use;
  uint32_t state[8];
  uint64_t length_bits;
  uint8_t block[64];
  uint32_t waiting;
};

struct hash_sha512_context_t {
  uint32_t in_use;
  uint64_t state[8];
  uint64_t length_bits_low;
  uint64_t length_bits_high;
  uint8_t block[128];
  uint32_t waiting;
};

// --- CRC-32 (the reflected polynomial 0xEDB88320 of PNG and zlib) -------------

// Writes the CRC-32 of `length` bytes at `data` into `*crc`. 1, or 0 when the
// length is 0 or a pointer is null (nothing written).
int hash_crc32_from_buffer(uint32_t* crc, uint32_t length, const void* data);
// Sets the running state `*state` to 0xFFFFFFFF. 1, or 0 for a null pointer.
int hash_crc32_from_buffer_start(uint32_t* state);
// Feeds `length` bytes into the running state. 1, or 0 (state unchanged) when
// the length is 0 or a pointer is null.
int hash_crc32_from_buffer_step(uint32_t* state, uint32_t length, const void* data);
// Complements the running state, which then holds the CRC. 1, or 0 for null.
int hash_crc32_from_buffer_stop(uint32_t* state);

// --- one-shot digests ---------------------------------------------------------
// Each writes the digest of `length` bytes at `data` into `digest` (16, 16, 20,
// 32 or 64 bytes, owned by the caller). 1, or 0 when the length is 0 or a
// pointer is null (nothing written). The empty message needs start and stop.
int hash_md4_from_buffer(uint8_t* digest, uint32_t length, const void* data);
int hash_md5_from_buffer(uint8_t* digest, uint32_t length, const void* data);
int hash_sha1_from_buffer(uint8_t* digest, uint32_t length, const void* data);
int hash_sha256_from_buffer(uint8_t* digest, uint32_t length, const void* data);
int hash_sha512_from_buffer(uint8_t* digest, uint32_t length, const void* data);

// --- streaming digests --------------------------------------------------------
// start: loads the initial chaining values and marks the context started. 1, or
//   0 (context unchanged) for a null context or one already started.
// step: adds `length` bytes. 1 (a length of 0 changes nothing); 0, with the
//   context unchanged and still usable for stop, for a null context, a context
//   not started, null data with a non-zero length, or when the message would
//   pass the bit counter (2^64 - 1 bits; 2^128 - 1 for SHA-512).
// stop: pads, writes the digest to `digest` and wipes the context back to the
//   free state. 1, or 0 for a null context or digest or a context not started.
int hash_md4_from_buffer_start(hash_md4_context_t* context);
int hash_md4_from_buffer_step(hash_md4_context_t* context, uint32_t length, const void* data);
int hash_md4_from_buffer_stop(hash_md4_context_t* context, uint8_t* digest);

int hash_md5_from_buffer_start(hash_md5_context_t* context);
int hash_md5_from_buffer_step(hash_md5_context_t* context, uint32_t length, const void* data);
int hash_md5_from_buffer_stop(hash_md5_context_t* context, uint8_t* digest);

int hash_sha1_from_buffer_start(hash_sha1_context_t* context);
int hash_sha1_from_buffer_step(hash_sha1_context_t* context, uint32_t length, const void* data);
int hash_sha1_from_buffer_stop(hash_sha1_context_t* context, uint8_t* digest);

int hash_sha256_from_buffer_start(hash_sha256_context_t* context);
int hash_sha256_from_buffer_step(hash_sha256_context_t* context, uint32_t length, const void* data);
int hash_sha256_from_buffer_stop(hash_sha256_context_t* context, uint8_t* digest);

int hash_sha512_from_buffer_start(hash_sha512_context_t* context);
int hash_sha512_from_buffer_step(hash_sha512_context_t* context, uint32_t length, const void* data);
int hash_sha512_from_buffer_stop(hash_sha512_context_t* context, uint8_t* digest);
