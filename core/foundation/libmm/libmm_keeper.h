// The large-block keeper of the heap's AddressSanitizer build, beside the
// heap as a debugging allocator sits beside the shipped one. The sanitizer's
// own allocator gives every block above about 128 KiB a mapping of its own,
// made, faulted in and unmapped again on each allocation, which is most of a
// slide's rendering; the keeper maps these blocks itself and keeps freed ones
// for reuse (see libmm.h for its figures), none of them the C library's.
// Blocks are carved from one reserved arena, which a leak check reads as one
// root region: live blocks for pointers, kept ones not, as they are made
// inaccessible when a check begins. Each mapping is a poisoned guard
// page, the block with its header and a poisoned tail, so that an overrun or
// an underrun past the header is reported as a heap-buffer-overflow at every
// size; a freed block reads as a heap-use-after-free, kept or given back, and
// the addresses of one given back are not mapped again before as many bytes
// were given back after it as the sanitizer's own quarantine holds.
//
// In every other build the calls below are inline stand-ins that the
// compiler removes: no block is the keeper's.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define LIBMM_KEEPER_ON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIBMM_KEEPER_ON 1
#endif
#endif

#ifdef LIBMM_KEEPER_ON

struct libmm_keeper_state;

// A heap's share of the keeper: its kept blocks and its quarantine.
struct libmm_keeper {
  libmm_keeper_state* state = nullptr;
};

// Whether the heap asks the C library for every block at its own size and
// keeps no small freed block, so that the sanitizer checks each one.
constexpr bool libmm_keeper_checks_each_block = true;

// Whether a block of `gross` bytes with its header is the keeper's.
constexpr bool libmm_keeper_takes(size_t gross) { return gross >= 128 * 1024; }

// Readies a heap record's share; 1, or 0 when its memory is refused. Once per
// record, before the record is used.
int libmm_keeper_open(libmm_keeper& keeper);

// A block of `gross` bytes with header, its header at the address returned:
// a kept one out of quarantine or a fresh mapping, addressable up to its end
// and no further; null when the system refuses.
void* libmm_keeper_take(libmm_keeper& keeper, size_t gross);

// Takes back a block `libmm_keeper_take` gave for `gross` bytes: kept,
// poisoned as freed, or given back to the system.
void libmm_keeper_give(libmm_keeper& keeper, void* block, size_t gross);

// Gives back every kept block and forgets the sizes asked for; with
// `closed`, blocks freed later are given back at once (the heap is gone).
void libmm_keeper_drop(libmm_keeper& keeper, bool closed);

// What the leak checker's hook does as each check begins: makes every kept
// block inaccessible, so that the check neither reads it nor takes a stale
// pointer in it for a reference. A program with a hook of its own, which
// takes the place of the keeper's, calls this from it when it lets checks run.
void libmm_keeper_check_begins();

// How many leak checks the keeper was told of so far.
uint64_t libmm_keeper_checks_begun();

// Holds the lock of each heap's share, then the arena's, across every fork
// from now on, at their ranks, so that the child finds them free; the share's
// lock is the outer one. Called at the heap's takeoff; 1/0 as
// platform_fork_hold.
int libmm_keeper_fork_hold();

#else

struct libmm_keeper {};
constexpr bool libmm_keeper_checks_each_block = false;
constexpr bool libmm_keeper_takes(size_t) { return false; }
inline int libmm_keeper_open(libmm_keeper&) { return 1; }
inline void* libmm_keeper_take(libmm_keeper&, size_t) { return nullptr; }
inline void libmm_keeper_give(libmm_keeper&, void*, size_t) {}
inline void libmm_keeper_drop(libmm_keeper&, bool) {}
inline int libmm_keeper_fork_hold() { return 1; }

#endif
