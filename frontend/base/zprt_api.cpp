// The table of the library's exported functions; the real one in the program,
// a stand-in in tests.
#include "zprt_api.h"

const ZprtApi& ZprtApi::linked() {
  static const ZprtApi api = {
#define ZPRT_PLAIN(name, aaabnn) &::name,
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) &::name,
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) &::name,
#include "manzprt/zprt.inc"
#undef ZPRT_PLAIN
#undef ZPRT_EVENT
#undef ZPRT_COMMAND
  };
  return api;
}
