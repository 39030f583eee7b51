// A growable array of trivially copyable items on the runtime heap, kept as a
// plain record so that it can live inside registry records (which are zeroed,
// never constructed). The XML units use it for names, texts, values and
// output; it holds at most xmlbuffer_max items. Headers only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "callmem/callmem.h"
#include "platform/platform.h"

constexpr uint32_t xmlbuffer_max = 0x100000;

template <class T>
struct xmlbuffer {
  static_assert(std::is_trivially_copyable_v<T>);
  T* items;
  uint32_t count;
  uint32_t capacity;

  // Makes room for `extra` more items. false (buffer unchanged) past the limit
  // or on heap exhaustion.
  bool reserve(uint32_t extra) {
    if (extra > xmlbuffer_max - count) return false;
    const uint32_t wanted = count + extra;
    if (wanted <= capacity) return true;
    uint32_t grown = capacity < 32 ? 32 : capacity;
    while (grown < wanted) grown = grown > xmlbuffer_max / 2 ? xmlbuffer_max : grown * 2;
    void* block = callmem_reallocate(items, grown, sizeof(T));
    if (block == nullptr) return false;
    items = static_cast<T*>(block);
    capacity = grown;
    return true;
  }
  bool push(T value) {
    if (count == capacity && !reserve(1)) return false;
    items[count++] = value;
    return true;
  }
  bool append(const T* values, uint32_t n) {
    if (n == 0) return true;
    if (!reserve(n)) return false;
    // Most runs are a few items: copied in place rather than through a call.
    if (n <= 16) {
      for (uint32_t i = 0; i < n; ++i) items[count + i] = values[i];
    } else {
      platform_memcpy(items + count, values, static_cast<size_t>(n) * sizeof(T));
    }
    count += n;
    return true;
  }
  // Empties the buffer and keeps its array for reuse.
  void empty() { count = 0; }
  // Frees the array.
  void release() {
    if (items != nullptr) callmem_deallocate(items);
    items = nullptr;
    count = capacity = 0;
  }
};
