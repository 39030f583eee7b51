// The vector forms of a family of row loops and the planes they run over,
// for the tests that hold each vector form to the plain one.
#pragma once

#include <cstdint>
#include <vector>

template <typename Kernels>
struct RowForm {
  const char* name;
  const Kernels* rows;
};

// The vector forms this processor runs: SSE2 always, AVX2 where it has it.
template <typename Kernels>
std::vector<RowForm<Kernels>> row_vector_forms(const Kernels& sse2, bool has_avx2, const Kernels& avx2) {
  std::vector<RowForm<Kernels>> forms{{"sse2", &sse2}};
  if (has_avx2) forms.push_back({"avx2", &avx2});
  return forms;
}

// Four planes of n pixels each, stored `skew` bytes into their vectors so
// that the loops meet every alignment.
struct RowPlanes {
  std::vector<uint8_t> p[4];
  uint32_t skew;
  RowPlanes(uint32_t n, uint32_t skew_) : skew(skew_) {
    for (auto& v : p) v.assign(n + skew + 1, 0);
  }
  uint8_t* at(int c) { return p[c].data() + skew; }
  bool operator==(const RowPlanes& o) const {
    for (int c = 0; c < 4; ++c) {
      if (p[c] != o.p[c]) return false;
    }
    return true;
  }
};
