/*
 * Turns a resource bitmap into a placed picture with its shadow coverages, and composes pictures
 * and coverages into a target. The chain runs in a fixed order: mirror, filters, reliefs, blur,
 * rotation, sharpening, opacity, then shadows rendered from the finished picture. Placement starts
 * from the anchor point and is corrected where blur or rotation changes the bitmap's extent.
 * Callers run the check first, because the chain uses its parameters without testing their ranges.
 * Cutout and inter images are reduced to their alpha and go through the coverage path.
 */
#include "resmerge/resmerge_chain.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "bmp/bmp_blur.h"

namespace {

using internal_rgba = resmerge_temp<bmp_rgba_object_create, bmp_rgba_object_destroy>;
using internal_rgb = resmerge_temp<bmp_rgb_object_create, bmp_rgb_object_destroy>;
using internal_a = resmerge_temp<bmp_a_object_create, bmp_a_object_destroy>;

// Sharpening centres for strengths 1..8.
constexpr int32_t internal_sharp_centre[8] = {2000, 1120, 841, 703, 622, 567, 529, 500};

// Align counts down the columns, so the quotient picks the column and the remainder the row. Align
// 6 gives 5 / 3 = 1 and 5 % 3 = 2: the middle of the bottom edge, (w / 2, h).
void internal_anchor(int32_t align, int32_t w, int32_t h, int32_t* ax, int32_t* ay) {
  const int32_t column = (align - 1) / 3;
  const int32_t row = (align - 1) % 3;
  *ax = column == 0 ? 0 : column == 1 ? w / 2 : w;
  *ay = row == 0 ? 0 : row == 1 ? h / 2 : h;
}

int32_t internal_saturate(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

bool internal_size(bmp_rgba_object_t b, bmp_dim_t* d) {
  return bmp_rgba_get_data(b, d, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
}

// Zeroes every pixel of `target` outside `area` (all of it when `area` is null).
void internal_clear_outside(bmp_rgba_object_t target, const bmp_area_t* area) {
  bmp_dim_t d{};
  uint8_t* planes[4];
  if (!bmp_rgba_get_data(target, &d, nullptr, &planes[0], &planes[1], &planes[2], &planes[3])) return;
  for (uint8_t* p : planes) {
    for (int32_t y = 0; y < d.height; ++y) {
      uint8_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(d.width);
      if (area == nullptr || y < area->y0 || y >= area->y1) {
        std::memset(row, 0, static_cast<size_t>(d.width));
        continue;
      }
      // x1 is exclusive, so columns x0..x1-1 survive. The area must lie inside the bitmap: an x1
      // beyond the width would make the second length negative and, once cast, enormous. Areas
      // from resmerge_overlap meet this.
      std::memset(row, 0, static_cast<size_t>(area->x0));
      std::memset(row + area->x1, 0, static_cast<size_t>(d.width - area->x1));
    }
  }
}

}  // namespace

bool resmerge_overlap(int32_t width, int32_t height, bmp_pos_t pos, int32_t w, int32_t h, bmp_area_t* out) {
  const int64_t x0 = pos.x < 0 ? 0 : pos.x;
  const int64_t y0 = pos.y < 0 ? 0 : pos.y;
  // Summed in 64 bits because a saturated shadow position plus a width would overflow 32. With
  // width 640, pos.x = -20 and w = 100, x0 is 0 and x1 is 80.
  const int64_t x1 = static_cast<int64_t>(pos.x) + w < width ? static_cast<int64_t>(pos.x) + w : width;
  const int64_t y1 = static_cast<int64_t>(pos.y) + h < height ? static_cast<int64_t>(pos.y) + h : height;
  if (x0 >= x1 || y0 >= y1) return false;
  *out = bmp_area_t{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1)};
  return true;
}

int resmerge_chain_check(const resmerge_chain_t* c) {
  if (c == nullptr) return 0;
  if (c->x < -640 || c->x > 1280 || c->y < -480 || c->y > 960) return 0;
  if (c->align < 1 || c->align > 9) return 0;
  if (c->filters != 0 && !setfilter_object_is(c->filters)) return 0;
  if (c->reliefs != 0 && !setrelief_object_is(c->reliefs)) return 0;
  if (c->angle < -180 || c->angle > 180) return 0;
  // These four are unsigned, so an upper limit is enough. The sharpness limit also keeps the index
  // into the table of centres within its eight entries.
  if (c->blur_x > 32 || c->blur_y > 32 || c->sharpness > 8 || c->opacity > 100) return 0;
  if (c->shadows != 0 && !setshadow_object_is(c->shadows)) return 0;
  return 1;
}

int resmerge_chain_run(const resmerge_chain_t* c, bmp_rgba_object_t* source, int32_t take, bmp_rgba_object_t* work,
                       bmp_pos_t* placed, resmerge_chain_shadow_t* shadows, uint32_t count, int32_t* taken) {
  internal_rgba scratch;
  bmp_dim_t d{};
  bool ok = scratch && internal_size(*source, &d);
  int32_t ax = 0, ay = 0;
  internal_anchor(c->align, d.width, d.height, &ax, &ay);
  // With x = 320, align 5 and a width of 100, the left edge starts at 320 - 50 = 270.
  bmp_pos_t at{c->x - ax, c->y - ay};
  // The source is read in place until a step needs a bitmap of its own: a step
  // that makes a new bitmap writes the scratch, which becomes the work; a step
  // that changes pixels in place works on a copy.
  bmp_rgba_object_t w = *source;
  bool owned = false;
  // The swap leaves the previous work object in the scratch, where the next step can overwrite it
  // or the destructor frees it. This is why *work may name a different object on return.
  auto made = [&] {
    std::swap(*work, *scratch.ptr());
    w = *work;
    owned = true;
  };
  // Copies at most once, and changes w. A step must therefore call it before reading w, which the
  // && in the calls below guarantees; otherwise the step would write into the source.
  auto own = [&] {
    if (owned) return true;
    if (bmp_rgba_full_copy(*work, w) != 1) return false;
    w = *work;
    owned = true;
    return true;
  };
  if (ok && c->mirror != resmerge_mirror_t::none) {
    const int32_t columns = c->mirror == resmerge_mirror_t::columns || c->mirror == resmerge_mirror_t::both;
    const int32_t rows = c->mirror == resmerge_mirror_t::rows || c->mirror == resmerge_mirror_t::both;
    ok = bmp_rgba_flip(scratch.get(), w, columns, rows) == 1;
    if (ok) made();
  }
  if (ok && c->filters != 0) ok = own() && setfilter_render(c->filters, w) == 1;
  if (ok && c->reliefs != 0) ok = own() && setrelief_render(c->reliefs, w) == 1;
  if (ok && (c->blur_x != 0 || c->blur_y != 0)) {
    const bmp_blur_amounts_t amounts{c->blur_x, c->blur_y};
    int32_t mx = 0, my = 0;
    ok = bmp_rgba_box_blur(scratch.get(), w, &amounts, 0, 0, &mx, &my) == 1;
    if (ok) {
      made();
      // Blurring adds a margin around the picture, so the corner moves out by it and the picture
      // itself stays where it was: 270 with a margin of 6 becomes 264.
      at.x -= mx;
      at.y -= my;
    }
  }
  if (ok && c->angle != 0) {
    bmp_pos_t r{};
    ok = bmp_rgba_rotate(scratch.get(), w, c->angle, c->align, &r) == 1;
    if (ok) {
      made();
      // The corner is worked out afresh from the anchor point and its position in the rotated
      // bitmap, so the blur margins subtracted above are replaced, not added to.
      at = bmp_pos_t{c->x - r.x, c->y - r.y};
    }
  }
  if (ok && c->sharpness != 0) {
    // The four neighbours weigh -400 together. The kernel sums to 1600 at strength 1 and to 100 at
    // strength 8, so the neighbours count for more as the strength rises.
    const int32_t k = internal_sharp_centre[c->sharpness - 1];
    const bmp_kernel_t kernel{{0, -100, 0, -100, k, -100, 0, -100, 0}};
    ok = own() && bmp_rgba_apply_convolution_matrix(w, &kernel) == 1;
  }
  if (ok && c->opacity < 100) {
    // Full opacity skips this step, which lets an otherwise unchanged picture be handed over
    // without a copy.
    internal_a a;
    const bmp_pos_t origin{0, 0};
    ok = a && own() && bmp_a_init_from_rgba(a.get(), w) == 1 &&
         bmp_a_adjust_opacity(a.get(), static_cast<int32_t>(c->opacity)) == 1 &&
         bmp_rgba_insert_a(w, a.get(), &origin, 1) == 1;
  }
  for (uint32_t i = 0; ok && i < count; ++i) {
    resmerge_chain_shadow_t& s = shadows[i];
    bmp_pos_t offset{};
    int32_t mx = 0, my = 0;
    ok = setshadow_render(c->shadows, w, static_cast<int32_t>(i), s.coverage, &s.colour, &offset, &mx, &my) == 1;
    bmp_dim_t sd{};
    ok = ok && bmp_a_get_data(s.coverage, &sd, nullptr, nullptr) == 1;
    if (ok) {
      // Shadow offsets are not bounded: a far one saturates, off the slide all the same.
      s.x = internal_saturate(int64_t{offset.x} + at.x - mx);
      s.y = internal_saturate(int64_t{offset.y} + at.y - my);
      s.width = sd.width;
      s.height = sd.height;
    }
  }
  // Nothing changed the pixels: the result is the source itself, handed over
  // when the caller gives it up, else copied.
  if (ok && !owned && take != 0) {
    std::swap(*source, *work);
  } else if (ok && !owned) {
    ok = bmp_rgba_full_copy(*work, w) == 1;
  }
  if (!ok) {
    // Shadows rendered before the failure are cleared too. The source still has its pixels, since
    // the swap above happens only on success and nothing after it can fail.
    bmp_rgba_clear(*work);
    for (uint32_t i = 0; i < count; ++i) bmp_a_clear(shadows[i].coverage);
    return 0;
  }
  if (taken != nullptr) *taken = !owned && take != 0 ? 1 : 0;
  *placed = at;
  return 1;
}

int resmerge_compose_coverage(bmp_rgba_object_t target, bmp_a_object_t coverage, const bmp_color_t* colour,
                              bmp_pos_t pos, resmerge_op_t op) {
  if (op == resmerge_op_t::add) return bmp_rgba_insert_a_and_color(target, coverage, colour, &pos, 1);
  bmp_dim_t td{}, cd{};
  if (!internal_size(target, &td) || bmp_a_get_data(coverage, &cd, nullptr, nullptr) != 1) return 0;
  bmp_area_t area{};
  if (!resmerge_overlap(td.width, td.height, pos, cd.width, cd.height, &area)) {
    // Without overlap the coverage is zero over the whole target, so inter empties it; clip and
    // cutout have nothing to change, and that counts as success.
    if (op == resmerge_op_t::inter) internal_clear_outside(target, nullptr);
    return 1;
  }
  // Only the overlap is worked on, then put back in place.
  internal_rgba part;
  if (!part || bmp_rgba_area_copy(part.get(), target, &area) != 1) return 0;
  // Position of the coverage relative to the part, zero or negative on each axis. A pos.x of -20
  // stays -20 because the part starts at column 0; a pos.x of 30 becomes 0.
  const bmp_pos_t local{pos.x - area.x0, pos.y - area.y0};
  bool ok = false;
  if (op == resmerge_op_t::clip) {
    // Blending in a bitmap without alpha and writing only its colours back is what keeps the
    // part's alpha unchanged.
    internal_rgb rgb;
    ok = rgb && bmp_rgb_init_from_rgba(rgb.get(), part.get()) == 1 &&
         bmp_rgb_insert_a_and_color(rgb.get(), coverage, colour, &local, 1) == 1 &&
         bmp_rgba_set_from_rgb(part.get(), rgb.get()) == 1;
  } else {
    internal_a a;
    ok = a && bmp_a_init_from_rgba(a.get(), part.get()) == 1 &&
         (op == resmerge_op_t::cutout ? bmp_a_insert_a_diff(a.get(), coverage, &local, 1)
                                      : bmp_a_insert_a_and(a.get(), coverage, &local, 1)) == 1 &&
         bmp_rgba_set_from_a(part.get(), a.get()) == 1;
  }
  const bmp_pos_t corner{area.x0, area.y0};
  if (!ok || bmp_rgba_insert_rgba(target, part.get(), &corner, 1, 1) != 1) return 0;
  // Done last, so that a failure in the steps above does not leave the surroundings already
  // erased.
  if (op == resmerge_op_t::inter) internal_clear_outside(target, &area);
  return 1;
}

int resmerge_compose_image(bmp_rgba_object_t target, bmp_rgba_object_t image, bmp_pos_t pos, resmerge_op_t op) {
  if (op == resmerge_op_t::add) return bmp_rgba_insert_rgba(target, image, &pos, 1, 0);
  if (op == resmerge_op_t::clip) {
    bmp_dim_t td{}, id{};
    if (!internal_size(target, &td) || !internal_size(image, &id)) return 0;
    return bmp_rgba_insert_rgba_clip(target, image, &pos, 1);
  }
  internal_a coverage;
  if (!coverage || bmp_a_init_from_rgba(coverage.get(), image) != 1) return 0;
  // A null colour is acceptable because only add and clip use it, and both have returned by now.
  return resmerge_compose_coverage(target, coverage.get(), nullptr, pos, op);
}
