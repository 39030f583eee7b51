// Gives back the argument pool of a pooled pop; UI objects own one.
#include "zprt_free_id.h"

#include "zprt_api.h"

int32_t* ZprtFreeId::newId() {
  free();
  return &freeId_;
}

void ZprtFreeId::free() {
  if (freeId_ == 0) return;
  api_.zprt_library_free_allocated_arguments(freeId_);
  freeId_ = 0;
}
