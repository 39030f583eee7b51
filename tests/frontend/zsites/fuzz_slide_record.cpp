// Slides built from the fuzzer's bytes, with every buffer exactly as long as
// it claims: whatever the checker accepts must place its masks without a
// read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "slide_check.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Past the end of the input each further byte is 0, so a short input still builds a whole slide.
  // Zero also picks the rare branch of tests such as small(32) == 0.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int small(int range) { return byte() % range; }
  // Two bytes give a signed value, from -32768 to 32767, so positions may lie far outside the
  // slide on either side.
  int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Owns the memory the records point into, so it must outlive both the check and the placement. The
// outer containers are deques because growing one at the end leaves earlier elements, and the
// pointers taken from them, in place.
struct Slide {
  std::deque<std::vector<uint8_t>> bytes;
  std::deque<std::vector<piece_record>> pieces;
  std::deque<std::vector<rollover_record>> rollovers;
  std::vector<rollover_info_record> buttons;

  // A buffer of `need` bytes, give or take what the input says; sometimes null.
  upil_buffer buffer(Reader& in, size_t need) {
    const int mode = in.small(8);
    if (mode == 0) return upil_buffer{0, nullptr};
    if (mode == 1) return upil_buffer{static_cast<uint32_t>(need), nullptr};
    size_t n = need;
    // Cuts off between 1 and min(need, 64) bytes, so n cannot wrap below zero: a need of 16 leaves
    // 0 to 15.
    if (mode == 2 && n > 0) n -= 1 + in.small(static_cast<int>(n < 64 ? n : 64));
    if (mode == 3) n += static_cast<size_t>(in.small(16));
    // The vector holds exactly n bytes, so a read past the claimed length also leaves the
    // allocation, where a memory checker can see it.
    bytes.emplace_back(n);
    for (uint8_t& b : bytes.back()) b = in.byte();
    return upil_buffer{static_cast<uint32_t>(n), bytes.back().empty() ? nullptr : bytes.back().data()};
  }
  bitmap_record bitmap(Reader& in) {
    bitmap_record b{};
    // Ranges from -2 to 37, so negative and zero sizes reach the checker too.
    b.width = in.small(40) - 2;
    b.height = in.small(40) - 2;
    const size_t need = b.width > 0 && b.height > 0 ? static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 4 : 0;
    b.data = buffer(in, need);
    return b;
  }
  piece_record piece(Reader& in) {
    piece_record p{};
    p.x = in.word();
    p.y = in.word();
    p.width = in.small(48) - 2;
    p.height = in.small(48) - 2;
    p.kind = 2000 + in.small(5);
    p.mask.width = in.small(40) - 2;
    p.mask.height = in.small(40) - 2;
    p.mask.bits = buffer(in, SlideCheck::maskBytes(p.mask.width, p.mask.height));
    p.image = bitmap(in);
    return p;
  }
  representation_record representation(Reader& in, int count) {
    representation_record r{};
    r.width = in.small(64);
    r.height = in.small(64);
    r.image = bitmap(in);
    r.visible_x = in.word();
    r.visible_y = in.word();
    r.visible_width = in.word();
    r.visible_height = in.word();
    r.centre_x = in.word();
    r.centre_y = in.word();
    // Counts always match their arrays (nothing can check that); they may
    // disagree with one another, or be negative.
    const int n = in.small(16) == 0 ? count + 1 : count;
    // A count of -1 still goes with an array of n entries below; the checker has to look at the
    // sign before anything loops on it.
    r.rollover_count = in.small(32) == 0 ? -1 : n;
    rollovers.emplace_back();
    for (int i = 0; i < n; ++i) {
      rollover_record ro{};
      ro.x = in.word();
      ro.y = in.word();
      ro.width = in.small(64) - 2;
      ro.height = in.small(64) - 2;
      const int m = in.small(5);
      ro.piece_count = in.small(32) == 0 ? -m - 1 : m;
      pieces.emplace_back();
      for (int j = 0; j < m; ++j) pieces.back().push_back(piece(in));
      // Taken after the last push_back, since growing the vector would move its data. One time in
      // 32 the pointer is null although the count may not be.
      ro.pieces = in.small(32) == 0 || pieces.back().empty() ? nullptr : pieces.back().data();
      rollovers.back().push_back(ro);
    }
    r.rollovers = in.small(32) == 0 || rollovers.back().empty() ? nullptr : rollovers.back().data();
    return r;
  }
};

// The placement the front-end runs on an accepted slide.
void placeMasks(const representation_record& rep) {
  if (rep.rollover_count == 0) return;
  const int w = rep.image.width, h = rep.image.height;
  std::vector<uint8_t> mask(SlideCheck::maskBytes(w, h), 0);
  for (int i = 0; i < rep.rollover_count; ++i) {
    const rollover_record& r = rep.rollovers[i];
    for (int j = 0; j < r.piece_count; ++j) {
      const piece_record& p = r.pieces[j];
      if (p.kind == 2002 || SlideCheck::isEmptyMask(p.mask)) continue;
      SlideCheck::orMask(mask.data(), mask.size(), w, h, p.mask.bits.data, p.mask.bits.length, p.mask.width,
                         p.mask.height, p.x, p.y);
      // Runs from one row above the mask to one below it, so maskBit is also asked about
      // coordinates outside, at y = -1 and y = height.
      for (int y = -1; y <= p.mask.height; ++y) {
        SlideCheck::maskBit(p.mask.bits.data, p.mask.bits.length, p.mask.width, p.mask.height, y, y);
      }
    }
  }
  // Reads one bit in each row, from the right edge leftwards and round again: a width of 4 gives
  // columns 3, 2, 1, 0, 3.
  for (int y = 0; y < h; ++y) SlideCheck::maskBit(mask.data(), mask.size(), w, h, w - 1 - y % w, y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Slide s;
  slide_record record{};
  // Both representations start from this count, so the three usually agree and many inputs get
  // past the comparison of counts.
  const int count = in.small(5);
  record.button_count = in.small(32) == 0 ? -1 : count;
  for (int i = 0; i < count; ++i) {
    rollover_info_record b{};
    b.button_kind = 3001 + in.small(3);
    b.text = s.buffer(in, static_cast<size_t>(in.small(8)));
    b.way_out_scheme = 4000 + in.small(5);
    s.buttons.push_back(b);
  }
  record.buttons = in.small(32) == 0 || s.buttons.empty() ? nullptr : s.buttons.data();
  record.lead = s.representation(in, count);
  record.vignette = s.representation(in, count);
  if (!SlideCheck::checkSlideRecord(record)) return 0;
  placeMasks(record.lead);
  placeMasks(record.vignette);
  return 0;
}
