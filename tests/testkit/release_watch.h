// Looks at every block the runtime's heap lets go of for copies of a secret,
// as the bytes stand just before the heap takes the block back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "callmem/callmem.h"

// While it lives, counts the blocks released (freed, or left by a resize)
// and those still holding each of its patterns. One watch at a time; the
// heap calls it from any thread.
class testkit_release_watch {
 public:
  explicit testkit_release_watch(std::vector<std::string> patterns) {
    const std::lock_guard<std::mutex> hold(lock_);
    patterns_ = std::move(patterns);
    holding_.assign(patterns_.size(), 0);
    released_ = 0;
    callmem_test_watch_releases(see);
  }
  ~testkit_release_watch() { callmem_test_watch_releases(nullptr); }
  testkit_release_watch(const testkit_release_watch&) = delete;
  testkit_release_watch& operator=(const testkit_release_watch&) = delete;

  int released() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return released_;
  }
  // Released blocks that held pattern `i`.
  int holding(size_t i) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return i < holding_.size() ? holding_[i] : -1;
  }

  // How a runtime copy of the UTF-8 `secret` lies in memory: its UTF-8 bytes,
  // and its code points as 32-bit words, as a Unicode string holds them.
  static std::vector<std::string> forms(const std::string& secret) {
    std::string words;
    for (size_t i = 0; i < secret.size();) {
      const auto b = static_cast<uint8_t>(secret[i]);
      const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      uint32_t c = n == 1 ? b : b & (0x7F >> n);
      for (int k = 1; k < n && i + k < secret.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(secret[i + k]) & 0x3F);
      i += n;
      for (int k = 0; k < 4; ++k) words += static_cast<char>((c >> (8 * k)) & 0xFF);
    }
    return {secret, words};
  }

 private:
  static void see(const void* block, uint32_t size) {
    const auto* b = static_cast<const char*>(block);
    const std::lock_guard<std::mutex> hold(lock_);
    ++released_;
    for (size_t i = 0; i < patterns_.size(); ++i) {
      const std::string& p = patterns_[i];
      if (!p.empty() && std::search(b, b + size, p.begin(), p.end()) != b + size) ++holding_[i];
    }
  }

  static inline std::mutex lock_;
  static inline std::vector<std::string> patterns_;
  static inline std::vector<int> holding_;
  static inline int released_ = 0;
};
