// The argument pool of an object's last pooled pop, given back to the library
// before the next pooled pop begins and when the object goes.
#pragma once

#include <cstdint>

struct ZprtApi;

class ZprtFreeId {
 public:
  explicit ZprtFreeId(const ZprtApi& api) : api_(api) {}
  ~ZprtFreeId() { free(); }
  ZprtFreeId(const ZprtFreeId&) = delete;
  ZprtFreeId& operator=(const ZprtFreeId&) = delete;

  // Frees the pool still held, then hands out the cell a pooled pop writes
  // its pool id into.
  int32_t* newId();
  // Gives the held pool back (its result is not looked at); nothing when none.
  void free();
  int32_t id() const { return freeId_; }

 private:
  const ZprtApi& api_;
  int32_t freeId_ = 0;
};
