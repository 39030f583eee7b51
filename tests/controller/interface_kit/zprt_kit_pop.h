// A caller of every pop by its public number, with a record of the pop's
// type: for the interface tests (through zprt_kit.h) and for the fuzz targets
// that pop whatever the controller queues, which build without the test
// framework.
#pragma once

#include <cstdint>

#include "zprt.h"
#include "zprt_interface.h"

template <class Record>
int32_t internal_zprt_kit_call(int (*pop)(int32_t, Record*, int32_t*), int32_t handle, int32_t* pool) {
  Record record{};
  int32_t status = 0;
  *pool = 0;
  pop(handle, &record, &status);
  return status;
}
template <class Record>
int32_t internal_zprt_kit_call(int (*pop)(int32_t, Record*, int32_t*, int32_t*), int32_t handle, int32_t* pool) {
  Record record{};
  int32_t status = 0;
  pop(handle, &record, &status, pool);
  return status;
}

// Calls the pop of public number `kind`; the pool id goes to *pool (0 for
// pops without one). The status, or -1 for an unknown kind.
inline int32_t zprt_kit_pop(int32_t handle, int32_t kind, int32_t* pool) {
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool_rrr, expose) \
  if (kind == public_number) return internal_zprt_kit_call(name, handle, pool);
#include "manzprt/zprt.inc"
  return -1;
}
