// A runtime object owned by a scope: made on demand, destroyed on every way
// out. The resource renderers use it for their work bitmaps and paths.
// Headers only.
#pragma once

#include "rootclass/rootclass.h"

template <rootclass_object_t (*create)(), int (*destroy)(rootclass_object_t)>
class res_owned {
 public:
  res_owned() = default;
  ~res_owned() { reset(); }
  res_owned(const res_owned&) = delete;
  res_owned& operator=(const res_owned&) = delete;

  // Makes the object; false when the class refuses.
  bool make() {
    reset();
    handle_ = create();
    return handle_ != 0;
  }
  void reset() {
    if (handle_ != 0) destroy(handle_);
    handle_ = 0;
  }
  rootclass_object_t get() const { return handle_; }

 private:
  rootclass_object_t handle_ = 0;
};
