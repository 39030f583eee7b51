/*
 * The buffer is filled from the device and then XORed with SHA-256 digests in overlapping windows.
 * One running hash spans the whole request, so each digest depends on every mixing record fed so
 * far. The device path is a plain global, so it must not be changed while another thread reads.
 */
#include "callseed/callseed.h"

#include "callmem/callmem.h"
#include "callseed/sha256.h"
#include "calltime/calltime.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(callseed)

namespace {

constexpr const char* internal_default_device = "/dev/urandom";
const char* internal_device = internal_default_device;

// The record mixed into the running digest before each window.
struct internal_mixing_record {
  uint32_t tick;
  uint32_t zero;
  uint64_t self_address;
  uint64_t position;
};
// The record is hashed as raw bytes, so it must have no padding of undefined content: 4 + 4 + 8 +
// 8 = 24.
static_assert(sizeof(internal_mixing_record) == 24);

int internal_read_device(uint8_t* buffer, uint32_t n) {
  FILE* device = platform_fopen(internal_device, "rb");
  if (device == nullptr) return 0;
  // Without buffering, stdio keeps no copy of the seed bytes in a buffer of its own.
  if (platform_setvbuf(device, nullptr, _IONBF, 0) != 0) {
    platform_fclose(device);
    return 0;
  }
  uint32_t have = 0;
  while (have < n) {
    // A short read is continued; only a read of nothing ends the attempt.
    size_t got = platform_fread(buffer + have, 1, n - have, device);
    if (got == 0) {
      platform_fclose(device);
      return 0;
    }
    have += static_cast<uint32_t>(got);
  }
  return platform_fclose(device) == 0 ? 1 : 0;
}

}  // namespace

void callseed_test_set_device(const char* path) { internal_device = path != nullptr ? path : internal_default_device; }

int callseed_buffer_copy(uint32_t n, void* buffer) {
  if (n == 0 || buffer == nullptr) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  if (!internal_read_device(p, n)) return 0;

  sha256_state running;
  sha256_state finishing;
  internal_mixing_record mix;
  uint8_t digest[32];
  sha256_init(&running);
  for (uint32_t r = n; r > 0;) {
    uint32_t tick = 0;
    if (!calltime_tick_now(&tick)) tick = 0;
    mix.tick = tick;
    mix.zero = 0;
    mix.self_address = reinterpret_cast<uintptr_t>(&mix);
    mix.position = reinterpret_cast<uintptr_t>(p);
    sha256_update(&running, &mix, sizeof mix);
    finishing = running;  // the running computation goes on unfinished
    sha256_final(&finishing, digest);
    const uint32_t window = r < 32 ? r : 32;
    for (uint32_t i = 0; i < window; ++i) p[i] ^= digest[i];
    // The step is half a window. For n = 40 the windows start at 0, 16 and 32 and cover 32, 24 and
    // 8 bytes, so the bytes from 16 on are XORed twice.
    const uint32_t advance = r < 16 ? r : 16;
    p += advance;
    r -= advance;
  }
  // These values would allow the XOR to be undone, so they are wiped before returning.
  callmem_zero_secure(&mix, sizeof mix);
  callmem_zero_secure(&running, sizeof running);
  callmem_zero_secure(&finishing, sizeof finishing);
  callmem_zero_secure(digest, sizeof digest);
  return 1;
}
