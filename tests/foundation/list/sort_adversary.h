// McIlroy's adversary for quicksorts: values are decided while the sort runs,
// so that each partition splits off as little as the algorithm allows. It
// drives any comparison quicksort towards its deepest partitioning, which is
// what the recursion-depth tests need. Items are the ids 0..n-1.
#pragma once

#include <cstdint>
#include <vector>

class sort_adversary {
 public:
  explicit sort_adversary(uint32_t n) : value_(n, static_cast<int64_t>(n)), gas_(n) {}

  int compare(uint32_t x, uint32_t y) {
    note_stack();
    if (value_[x] == gas_ && value_[y] == gas_) {
      if (x == candidate_) {
        value_[x] = solid_++;
      } else {
        value_[y] = solid_++;
      }
    }
    if (value_[x] == gas_) {
      candidate_ = x;
    } else if (value_[y] == gas_) {
      candidate_ = y;
    }
    return value_[x] < value_[y] ? -1 : (value_[x] > value_[y] ? 1 : 0);
  }
  int64_t value(uint32_t id) const { return value_[id]; }
  // Bytes of stack between the shallowest and the deepest comparison.
  uint64_t stack_span() const { return highest_ - lowest_; }

 private:
  void note_stack() {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (lowest_ == 0 || here < lowest_) lowest_ = here;
    if (here > highest_) highest_ = here;
  }

  std::vector<int64_t> value_;
  int64_t gas_;
  int64_t solid_ = 0;
  uint32_t candidate_ = 0;
  uintptr_t lowest_ = 0;
  uintptr_t highest_ = 0;
};
