// A runtime object owned by a scope: made on demand, destroyed on every way
// out. The resource renderers use it for their work bitmaps and paths.
// Headers only.
#pragma once

#include "rootclass/rootclass.h"

template <rootclass_object_t (*create)(), int (*destroy)(rootclass_object_t)>
class resowned_handle {
 public:
  resowned_handle() = default;
  ~resowned_handle() { reset(); }
  resowned_handle(const resowned_handle&) = delete;
  resowned_handle& operator=(const resowned_handle&) = delete;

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
