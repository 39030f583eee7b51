// What layers, merges and the slide composer share: the chain of effects that
// turns a resource bitmap into a placed picture with its shadows, and the four
// ways of composing a picture or a coverage into a target. Each caller keeps
// its own code families and turns them into these operations at its boundary.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"

// How a picture or a shadow meets the target.
enum class resmerge_op_t : int32_t {
  add,     // composed over
  clip,    // colour blended in, alpha unchanged
  cutout,  // alpha * (255 - coverage) / 255
  inter,   // alpha * coverage / 255 inside, 0 outside
};

enum class resmerge_mirror_t : int32_t { none, columns, rows, both };

// The placement and effects of one picture.
struct resmerge_chain_t {
  int32_t x, y;   // position of the anchor point
  int32_t align;  // 1..9, column by column
  resmerge_mirror_t mirror;
  setfilter_object_t filters;  // 0 none
  setrelief_object_t reliefs;  // 0 none
  int32_t angle;               // -180..180
  uint32_t blur_x, blur_y;     // 0..32
  uint32_t sharpness;          // 0..8
  uint32_t opacity;            // 0..100
  setshadow_object_t shadows;  // 0 none
};

// One rendered shadow: top-left corner and size of its coverage.
struct resmerge_chain_shadow_t {
  int32_t x, y, width, height;
  bmp_a_object_t coverage;  // the caller's object, filled by the chain
  bmp_color_t colour;
};

// 1 when the position, align, angle, blur, sharpness and opacity are in range
// and each effect set is 0 or a live set of its class.
int resmerge_chain_check(const resmerge_chain_t* chain);

// Runs the chain on `*source`, which it never changes. *work (an owned RGBA
// object) ends as the result; the handle may change to another object the
// function made, and the one given is then destroyed. When no step changes
// the pixels and `take` is non-zero, the result is the source itself: the
// handles *source and *work are swapped (the source then holds no pixels)
// and *taken (when given) is set to 1; it is 0 otherwise. `placed` gets the
// result's top-left corner; shadows[0..count-1] (count = the shadow set's
// size) get their coverages and placements. 1; 0 with *work left empty, the
// source as it was and no object leaked on a failure.
int resmerge_chain_run(const resmerge_chain_t* chain, bmp_rgba_object_t* source, int32_t take, bmp_rgba_object_t* work,
                       bmp_pos_t* placed, resmerge_chain_shadow_t* shadows, uint32_t count, int32_t* taken);

// Composes `colour` through `coverage` (top-left at `pos`) into `target`.
// Touches only the overlap, except that inter clears the rest. 1/0.
int resmerge_compose_coverage(bmp_rgba_object_t target, bmp_a_object_t coverage, const bmp_color_t* colour,
                              bmp_pos_t pos, resmerge_op_t op);
// Composes `image` (top-left at `pos`) into `target`, its alpha as coverage.
int resmerge_compose_image(bmp_rgba_object_t target, bmp_rgba_object_t image, bmp_pos_t pos, resmerge_op_t op);

// A temporary object, made at once and destroyed on every path; check it
// before use (0 when the class is full).
template <rootclass_object_t (*create)(), int (*destroy)(rootclass_object_t)>
class resmerge_temp {
 public:
  resmerge_temp() : handle_(create()) {}
  ~resmerge_temp() {
    if (handle_ != 0) destroy(handle_);
  }
  resmerge_temp(const resmerge_temp&) = delete;
  resmerge_temp& operator=(const resmerge_temp&) = delete;
  rootclass_object_t get() const { return handle_; }
  rootclass_object_t* ptr() { return &handle_; }
  explicit operator bool() const { return handle_ != 0; }

 private:
  rootclass_object_t handle_;
};

// Columns x0..x1-1, rows y0..y1-1 of a w x h rectangle at `pos` that lie in
// [0, width) x [0, height); false when that is empty.
bool resmerge_overlap(int32_t width, int32_t height, bmp_pos_t pos, int32_t w, int32_t h, bmp_area_t* out);
