// Digest and CRC-32 throughput on 64 KiB blocks: ours beside OpenSSL's EVP
// digests and zlib's crc32, on the same bytes. SHA-1 and SHA-256 also run with
// the portable block functions forced, for processors without SHA instructions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "callseed/sha256.h"
#include "hash/hash.h"
#include "testkit.h"

namespace {

constexpr uint32_t block_size = 64 * 1024;

// The block is filled on the first call and shared afterwards, so every digest and CRC reads the
// same bytes.
const std::vector<uint8_t>& block() {
  static const std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(block_size);
    uint32_t x = 1;
    for (auto& byte : v) {
      x = x * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after short periods, so the top byte is taken.
      // From x = 1 the first step gives 1015568748, whose top byte is 60.
      byte = static_cast<uint8_t>(x >> 24);
    }
    return v;
  }();
  return b;
}

// The digest function is a template argument, so one body serves all four. out has 64 bytes, the
// length of the longest digest, SHA-512.
template <int (*digest)(uint8_t*, uint32_t, const void*)>
void BM_Ours(benchmark::State& state) {
  const auto& b = block();
  uint8_t out[64];
  for (auto _ : state) {
    digest(out, block_size, b.data());
    benchmark::DoNotOptimize(out);
  }
  // The product is taken in 64 bits, since 65,536 iterations of 64 KiB already make 4 GiB.
  state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

template <int (*digest)(uint8_t*, uint32_t, const void*)>
void BM_Ours_Portable(benchmark::State& state) {
  sha256_test_force_portable(1);
  BM_Ours<digest>(state);
  // The switch is global, so it has to be reset here or the benchmarks that run later would use
  // the portable functions too.
  sha256_test_force_portable(0);
}

template <const EVP_MD* (*md)()>
void BM_OpenSSL(benchmark::State& state) {
  const auto& b = block();
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest type is looked up once, outside the timed loop.
  const EVP_MD* type = md();
  for (auto _ : state) {
    EVP_Digest(b.data(), block_size, out, &n, type, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

void BM_Ours_CRC32(benchmark::State& state) {
  const auto& b = block();
  uint32_t crc = 0;
  for (auto _ : state) {
    hash_crc32_from_buffer(&crc, block_size, b.data());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

void BM_Zlib_CRC32(benchmark::State& state) {
  const auto& b = block();
  for (auto _ : state) {
    // 0 is the starting value of a CRC-32 in zlib, so every turn computes the checksum of the
    // block alone.
    uLong crc = crc32(0L, b.data(), block_size);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * block_size);
}

// The names begin with the algorithm, so a filter such as SHA256/ selects the rows to compare.
BENCHMARK(BM_Ours<hash_sha1_from_buffer>)->Name("SHA1/ours");
BENCHMARK(BM_Ours_Portable<hash_sha1_from_buffer>)->Name("SHA1/ours_portable");
BENCHMARK(BM_OpenSSL<EVP_sha1>)->Name("SHA1/openssl");
BENCHMARK(BM_Ours<hash_sha256_from_buffer>)->Name("SHA256/ours");
BENCHMARK(BM_Ours_Portable<hash_sha256_from_buffer>)->Name("SHA256/ours_portable");
BENCHMARK(BM_OpenSSL<EVP_sha256>)->Name("SHA256/openssl");
BENCHMARK(BM_Ours<hash_sha512_from_buffer>)->Name("SHA512/ours");
BENCHMARK(BM_OpenSSL<EVP_sha512>)->Name("SHA512/openssl");
BENCHMARK(BM_Ours<hash_md5_from_buffer>)->Name("MD5/ours");
BENCHMARK(BM_OpenSSL<EVP_md5>)->Name("MD5/openssl");
BENCHMARK(BM_Ours_CRC32)->Name("CRC32/ours");
BENCHMARK(BM_Zlib_CRC32)->Name("CRC32/zlib");

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(hash)};
  if (!units.ok()) return EXIT_FAILURE;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
