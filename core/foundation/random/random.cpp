/*
 * Produces random words in batches of 256 and hands them out one at a time from a single shared
 * state. Takeoff expands 32 seed bytes into that state and sets the lock pointer; the draws then
 * take the lock and pull from internal_next, which makes a fresh batch once the last is used up.
 * Landing wipes the state and clears the pointer, so draws belong between the two.
 */
#include "random/random.h"

#include "callmem/callmem.h"
#include "callseed/callseed.h"
#include "callthrd/callthrd.h"
#include "platform/unit.h"

namespace {

constexpr int internal_size = 256;

struct internal_isaac {
  uint32_t mem[internal_size];
  uint32_t results[internal_size];
  // `c` counts batches and is folded into `b`; `a` and `b` carry over from one batch to the next.
  uint32_t a, b, c;
  uint32_t remaining;  // results not handed out yet
};

unit_flag internal_flag;
internal_isaac internal_state;
// The generator's lock while the unit cruises (null otherwise): a record kept
// for the process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_lock = callthrd_kept_mutex(platform_fork_rank::random);
callthrd_mutex_t internal_lock = nullptr;

// One batch of 256 results.
void internal_generate(internal_isaac* s) {
  s->c += 1;
  s->b += s->c;
  for (int i = 0; i < internal_size; ++i) {
    // Saved because mem[i] is overwritten below, before the result is formed from its old value.
    const uint32_t x = s->mem[i];
    switch (i & 3) {
      case 0: s->a ^= s->a << 13; break;
      case 1: s->a ^= s->a >> 6; break;
      case 2: s->a ^= s->a << 2; break;
      default: s->a ^= s->a >> 16; break;
    }
    // Reads the word half the table away, wrapping round: i = 200 reads mem[72], already replaced
    // in this batch.
    s->a = s->mem[(i + 128) & 255] + s->a;
    const uint32_t y = s->mem[(x >> 2) & 255] + s->a + s->b;
    s->mem[i] = y;
    s->b = s->mem[(y >> 10) & 255] + x;
    s->results[i] = s->b;
  }
  s->remaining = internal_size;
}

void internal_mix(uint32_t v[8]) {
  v[0] ^= v[1] << 11; v[3] += v[0]; v[1] += v[2];
  v[1] ^= v[2] >> 2;  v[4] += v[1]; v[2] += v[3];
  v[2] ^= v[3] << 8;  v[5] += v[2]; v[3] += v[4];
  v[3] ^= v[4] >> 16; v[6] += v[3]; v[4] += v[5];
  v[4] ^= v[5] << 10; v[7] += v[4]; v[5] += v[6];
  v[5] ^= v[6] >> 4;  v[0] += v[5]; v[6] += v[7];
  v[6] ^= v[7] << 8;  v[1] += v[6]; v[7] += v[0];
  v[7] ^= v[0] >> 9;  v[2] += v[7]; v[0] += v[1];
}

// ISAAC's standard initialisation with the seed in `results`.
void internal_init(internal_isaac* s) {
  uint32_t v[8];
  for (auto& x : v) x = 0x9e3779b9;  // the golden ratio
  s->a = s->b = s->c = 0;
  for (int i = 0; i < 4; ++i) internal_mix(v);
  // The second pass feeds `mem` back through the mix, so that late seed words also reach the early
  // part of the table.
  for (const uint32_t* source : {static_cast<const uint32_t*>(s->results), static_cast<const uint32_t*>(s->mem)}) {
    for (int i = 0; i < internal_size; i += 8) {
      for (int j = 0; j < 8; ++j) v[j] += source[i + j];
      internal_mix(v);
      for (int j = 0; j < 8; ++j) s->mem[i + j] = v[j];
    }
  }
  internal_generate(s);
}

void internal_seed_words(internal_isaac* s, const uint32_t seed[8]) {
  callmem_set(s->results, 0, sizeof s->results);
  for (int i = 0; i < 8; ++i) s->results[i] = seed[i];
  internal_init(s);
}

uint32_t internal_next(internal_isaac* s) {
  if (s->remaining == 0) internal_generate(s);
  // Counts down but reads upwards: 256 remaining gives results[0], 1 remaining gives results[255].
  return s->results[internal_size - s->remaining--];
}

}  // namespace

int random_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (callthrd_fork_hold<internal_kept_lock>() == 0) return false;
    uint8_t bytes[32];
    if (!callseed_buffer_copy(sizeof bytes, bytes)) return false;
    // Set only once the seed bytes are in hand, so a failed takeoff leaves it null.
    internal_lock = &internal_kept_lock;
    uint32_t seed[8];
    for (int i = 0; i < 8; ++i) {
      seed[i] = uint32_t{bytes[4 * i]} | (uint32_t{bytes[4 * i + 1]} << 8) | (uint32_t{bytes[4 * i + 2]} << 16) |
                (uint32_t{bytes[4 * i + 3]} << 24);
    }
    internal_seed_words(&internal_state, seed);
    callmem_zero_secure(bytes, sizeof bytes);
    callmem_zero_secure(seed, sizeof seed);
    return true;
  });
}

void random_unit_landing() {
  internal_flag.landing([] {
    callmem_zero_secure(&internal_state, sizeof internal_state);
    internal_lock = nullptr;
  });
}

int random_unit_is_cruising() { return internal_flag.is_cruising(); }

uint32_t random_uint32() {
  callthrd_lock hold(internal_lock);
  return internal_next(&internal_state);
}

uint32_t random_uint32_max(uint32_t max) {
  if (max == 0) return 0;
  if (max == 0xFFFFFFFFu) return random_uint32();
  // Cannot wrap to 0, as the largest max has already returned.
  const uint32_t m = max + 1;
  // A multiple of m, so each remainder is equally likely below it. For max = 5, m is 6 and limit
  // 4294967292; the four values from there up are drawn again.
  const uint32_t limit = 0xFFFFFFFFu - (0xFFFFFFFFu % m);
  callthrd_lock hold(internal_lock);
  uint32_t w;
  do {
    w = internal_next(&internal_state);
  } while (w >= limit);
  return w % m;
}

int random_buffer(uint32_t n, void* buffer) {
  if (n == 0 || buffer == nullptr) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  // Held for the whole fill, so the bytes come from consecutive results.
  callthrd_lock hold(internal_lock);
  for (uint32_t i = 0; i < n; i += 4) {
    const uint32_t w = internal_next(&internal_state);
    for (uint32_t j = 0; j < 4 && i + j < n; ++j) p[i + j] = static_cast<uint8_t>(w >> (8 * j));
  }
  return 1;
}

int random_test_reseed(const uint32_t seed[8]) {
  // Refused unless cruising, as the lock pointer is set only by takeoff.
  if (seed == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock hold(internal_lock);
  internal_seed_words(&internal_state, seed);
  return 1;
}
