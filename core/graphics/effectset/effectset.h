// The one layout relief sets and shadow sets share: up to Capacity entries of
// offset, colour, blur radii and opacity, in a registry class of their own.
// Headers only.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "bmp/bmp_blur.h"
#include "rootclass/rootclass.h"

struct effectset_entry_t {
  int32_t offset_x;
  int32_t offset_y;
  bmp_color_t colour;
  uint32_t blur_x;
  uint32_t blur_y;
  uint32_t opacity;
};

template <uint32_t Capacity, uint32_t MaxBlur>
class effectset_family {
 public:
  struct set_t {
    uint32_t count;
    effectset_entry_t entry[Capacity];
  };

  bool register_class(const char* name) { return class_.register_class(name, 1024); }
  void unregister_class() { class_.unregister_class(); }
  rootclass_object_t create() const { return class_.create(); }
  int destroy(rootclass_object_t set) const { return class_.destroy(set); }
  int is(rootclass_object_t set) const { return class_.is(set); }
  // The set's record, null when the handle does not resolve.
  const set_t* get(rootclass_object_t set) const { return class_.get(set); }

  int clear(rootclass_object_t set) const {
    set_t* s = class_.get(set);
    if (s == nullptr) return 0;
    *s = set_t{};
    return 1;
  }
  int full_copy(rootclass_object_t target, rootclass_object_t source) const {
    set_t* t = class_.get(target);
    const set_t* s = class_.get(source);
    if (t == nullptr || s == nullptr) return 0;
    *t = *s;
    return 1;
  }
  int32_t count(rootclass_object_t set) const {
    const set_t* s = class_.get(set);
    return s == nullptr ? -1 : static_cast<int32_t>(s->count);
  }
  // Appends an entry; 0 (nothing changed) for a bad argument, a radius above
  // MaxBlur, an opacity above 100 or a full set.
  int add(rootclass_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour, const bmp_blur_amounts_t* blur,
          uint32_t opacity) const {
    set_t* s = class_.get(set);
    if (s == nullptr || offset == nullptr || colour == nullptr || blur == nullptr) return 0;
    if (blur->horizontal > MaxBlur || blur->vertical > MaxBlur || opacity > 100) return 0;
    if (s->count >= Capacity) return 0;
    s->entry[s->count++] = {offset->x, offset->y, *colour, blur->horizontal, blur->vertical, opacity};
    return 1;
  }

 private:
  rootclass_family<set_t> class_;
};
