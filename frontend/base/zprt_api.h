// The library's exported functions as one table, so that the front-end calls
// the real library in the program and a scripted stand-in in tests. Every
// field has the exported function's own name and signature.
#pragma once

#include "zprt.h"

struct ZprtApi {
  int (*zprt_library_initialize)(int32_t, const char*);
  int (*zprt_library_finalize)();
  int (*zprt_library_get_state)(int32_t*, int32_t*, int32_t*);
  int (*zprt_library_free_allocated_arguments)(int32_t);
  int (*zprt_library_get_unfreed_arguments)(int32_t*, int32_t*, int32_t*);
  int (*zprt_controller_start)(int32_t*, int32_t*);
  int (*zprt_controller_sync_enter)(int32_t, int32_t, int32_t*);
  int (*zprt_controller_get_next_command)(int32_t, int32_t*, int32_t*, int32_t*);
  int (*zprt_controller_sync_leave)(int32_t, int32_t*, int32_t*);
  int (*zprt_controller_stop)(int32_t, int32_t*);
#define ZPRT_API_POP_0(name, record) int (*name)(int32_t, record*, int32_t*);
#define ZPRT_API_POP_1(name, record) int (*name)(int32_t, record*, int32_t*, int32_t*);
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  int (*name)(int32_t, const record*, int32_t*);
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  ZPRT_API_POP_##pooled(name, record)
#include "manzprt/zprt.inc"
#undef ZPRT_EVENT
#undef ZPRT_COMMAND
#undef ZPRT_API_POP_0
#undef ZPRT_API_POP_1

  // The table bound to the library the program is linked with.
  static const ZprtApi& linked();
};
