// Hand-made slides for the front-end's tests and benchmarks: solid pictures,
// masks drawn as rows of '#' (set) and '.', and buttons made of pieces. The
// fixture owns every byte its record points to.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "zprt.h"

struct PieceSpec {
  PieceSpec(int px, int py, int pw, int ph, int pkind = 2001, std::vector<std::string> pmask = {},
            uint32_t prgba = 0xff0000ff)
      : x(px), y(py), w(pw), h(ph), kind(pkind), mask(std::move(pmask)), rgba(prgba) {}
  int x, y, w, h;
  int kind;
  std::vector<std::string> mask;  // rows; empty: no mask
  uint32_t rgba;                  // the piece's colour, R G B A from the high byte
};

struct ButtonSpec {
  ButtonSpec(int bx, int by, int bw, int bh, std::vector<PieceSpec> bpieces, int bkind = 3001, int bscheme = 4000,
             std::string btext = {})
      : x(bx), y(by), w(bw), h(bh), pieces(std::move(bpieces)), kind(bkind), scheme(bscheme), text(std::move(btext)) {}
  int x, y, w, h;
  std::vector<PieceSpec> pieces;
  int kind;
  int scheme;
  std::string text;
};

class SlideFixture {
 public:
  // A lead of w x h in `rgba`, a vignette of half the size in `vignetteRgba`,
  // both used whole and resized about their centres.
  SlideFixture(int w, int h, uint32_t rgba = 0x204080ff, uint32_t vignetteRgba = 0x80ff40ff)
      : w_(w), h_(h), rgba_(rgba), vignetteRgba_(vignetteRgba) {}

  void add(const ButtonSpec& button) { buttons_.push_back(button); }

  // The record, rebuilt on each call; valid while the fixture lives and is
  // not changed.
  slide_record& record() {
    storage_.clear();
    pieces_.clear();
    rollovers_.clear();
    infos_.clear();
    pieces_.resize(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) {
      const ButtonSpec& b = buttons_[i];
      for (const PieceSpec& p : b.pieces) pieces_[i].push_back(piece(p));
      rollover_record r{b.x, b.y, b.w, b.h, static_cast<int32_t>(pieces_[i].size()),
                        pieces_[i].empty() ? nullptr : pieces_[i].data()};
      rollovers_.push_back(r);
      rollover_info_record info{b.kind, text(b.text), b.scheme};
      infos_.push_back(info);
    }
    record_ = slide_record{};
    record_.kind = ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE;
    record_.site_id = 1;
    record_.lead = representation(w_, h_, rgba_);
    record_.vignette = representation(w_ / 2 > 0 ? w_ / 2 : 1, h_ / 2 > 0 ? h_ / 2 : 1, vignetteRgba_);
    record_.button_count = static_cast<int32_t>(buttons_.size());
    record_.buttons = infos_.empty() ? nullptr : infos_.data();
    return record_;
  }

  // Packs rows of '#' and '.' into an unpadded, MSB-first bit string.
  static std::vector<uint8_t> packMask(const std::vector<std::string>& rows) {
    const size_t w = rows.empty() ? 0 : rows[0].size();
    std::vector<uint8_t> bits((w * rows.size() + 7) / 8, 0);
    size_t n = 0;
    for (const std::string& row : rows) {
      for (char c : row) {
        if (c == '#') bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (0x80u >> (n % 8)));
        ++n;
      }
    }
    return bits;
  }
  // Premultiplied RGBA bytes of a solid w x h picture.
  static std::vector<uint8_t> solid(int w, int h, uint32_t rgba) {
    const uint32_t a = rgba & 0xff;
    const auto pm = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = pm(rgba >> 24);
      px[i + 1] = pm((rgba >> 16) & 0xff);
      px[i + 2] = pm((rgba >> 8) & 0xff);
      px[i + 3] = static_cast<uint8_t>(a);
    }
    return px;
  }

  // The rollovers and pieces of the last record, for tests that spoil them.
  std::vector<rollover_record>& rollovers() { return rollovers_; }
  std::deque<std::vector<piece_record>>& pieces() { return pieces_; }

 private:
  const uint8_t* hold(std::vector<uint8_t> bytes) {
    storage_.push_back(std::move(bytes));
    return storage_.back().data();
  }
  upil_buffer text(const std::string& t) {
    if (t.empty()) return upil_buffer{0, nullptr};
    return upil_buffer{static_cast<uint32_t>(t.size()), hold(std::vector<uint8_t>(t.begin(), t.end()))};
  }
  bitmap_record bitmap(int w, int h, uint32_t rgba) {
    std::vector<uint8_t> px = solid(w, h, rgba);
    const auto n = static_cast<uint32_t>(px.size());
    return bitmap_record{w, h, upil_buffer{n, hold(std::move(px))}};
  }
  piece_record piece(const PieceSpec& p) {
    piece_record r{};
    r.x = p.x;
    r.y = p.y;
    r.width = p.w;
    r.height = p.h;
    r.kind = p.kind;
    if (!p.mask.empty()) {
      std::vector<uint8_t> bits = packMask(p.mask);
      r.mask.width = static_cast<int32_t>(p.mask[0].size());
      r.mask.height = static_cast<int32_t>(p.mask.size());
      r.mask.bits.length = static_cast<uint32_t>(bits.size());
      r.mask.bits.data = hold(std::move(bits));
    }
    if (p.w > 0 && p.h > 0) r.image = bitmap(p.w, p.h, p.rgba);
    return r;
  }
  representation_record representation(int w, int h, uint32_t rgba) {
    representation_record r{};
    r.width = w;
    r.height = h;
    r.image = bitmap(w, h, rgba);
    r.visible_width = w;
    r.visible_height = h;
    r.centre_x = w / 2;
    r.centre_y = h / 2;
    r.rollover_count = static_cast<int32_t>(rollovers_.size());
    r.rollovers = rollovers_.empty() ? nullptr : rollovers_.data();
    return r;
  }

  int w_, h_;
  uint32_t rgba_, vignetteRgba_;
  std::vector<ButtonSpec> buttons_;
  std::deque<std::vector<uint8_t>> storage_;
  std::deque<std::vector<piece_record>> pieces_;
  std::vector<rollover_record> rollovers_;
  std::vector<rollover_info_record> infos_;
  slide_record record_{};
};
