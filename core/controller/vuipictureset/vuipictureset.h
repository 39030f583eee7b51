// Pictures a window unit decodes from its build-time table, kept decoded while
// a caller holds them and copied for every later request, so that a caller
// starting controller after controller (a test, a fuzzer) pays for each
// decoding once; and the table's row with its decoding, alike for the about
// box, the pastille and the site windows. Headers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bmp/bmp.h"
#include "decpng/decpng.h"
#include "mstream/mstream.h"
#include "platform/fork.h"

// One row of a table drawn at build time (window_art_*.inc, which names it
// internal_art_entry): a picture's scale factor, id or frame, size, and PNG
// bytes.
struct vuipictureset_art {
  int32_t scale;
  int32_t id;
  int32_t width;
  int32_t height;
  const unsigned char* png;
  uint32_t size;
};

// Decodes `art` into `rgba`, refusing a picture wider or taller than
// `max_side`. false when it does not decode.
inline bool vuipictureset_decode(const vuipictureset_art& art, int32_t max_side, bmp_rgba_object_t rgba) {
  const mstream_object_t stream = mstream_object_create();
  const bmp_dim_t max{max_side, max_side};
  int32_t code = 0;
  const bool ok = stream != 0 && mstream_write_from_buffer(stream, art.size, art.png) == 1 &&
                  decpng_to_rgba(rgba, stream, &max, &code) == 1;
  if (stream != 0) mstream_object_destroy(stream);
  return ok;
}

// N pictures by index. Every hold is matched by a release; the last release,
// or drop() at the unit's landing, frees the kept pictures. The front-end's
// thread may hold the set's lock while a host thread forks: the unit that
// owns a set holds it across a fork (platform_fork_hold).
template <size_t N, platform_fork_rank Rank>
class vuipictureset {
 public:
  static constexpr platform_fork_rank rank = Rank;
  // The set's lock, for the owner's fork handlers only.
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  void hold() {
    const std::lock_guard guard(lock_);
    ++holders_;
  }
  // false when nothing is held.
  bool release() {
    const std::lock_guard guard(lock_);
    if (holders_ == 0) return false;
    if (--holders_ == 0) drop_pictures();
    return true;
  }
  void drop() {
    const std::lock_guard guard(lock_);
    holders_ = 0;
    drop_pictures();
  }

  // Puts picture `k` into `rgba`: `decode(rgba)` when nothing is held, else a
  // copy of the picture decoded once. false when the decoding or the copy
  // fails (a failed decoding is tried again at the next request).
  template <class Decode>
  bool get(size_t k, bmp_rgba_object_t rgba, Decode&& decode) {
    const std::lock_guard guard(lock_);
    if (holders_ == 0) return decode(rgba);
    bmp_rgba_object_t& kept = pictures_[k];
    if (kept == 0) {
      const bmp_rgba_object_t made = bmp_rgba_object_create();
      if (made != 0 && decode(made)) {
        kept = made;
      } else {
        bmp_rgba_object_destroy(made);
      }
    }
    return kept != 0 && bmp_rgba_full_copy(rgba, kept) == 1;
  }

 private:
  void drop_pictures() {
    for (bmp_rgba_object_t& p : pictures_) {
      bmp_rgba_object_destroy(p);
      p = 0;
    }
  }

  platform_fork_ranked<Rank, std::mutex> lock_;
  size_t holders_ = 0;
  bmp_rgba_object_t pictures_[N] = {};
};
