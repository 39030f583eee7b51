/* A client in plain C: every function's address taken with its declared
 * type, and the version check through the shared library. */
#include "zprt.h"

#include <stddef.h>

/* The C++ test repeats these two declarations under extern "C", so a changed signature has to be
   changed in both places. */
int zprt_exports_c_addresses(void);
int zprt_exports_c_initialize(int32_t length);

/* The digit at the end is the table's `pooled` column, pasted on by ZPRT_COMMAND. The form for 1
   has one more int32_t* output. */
#define ZPRT_POINTER_0(name, record) int (*name##_pointer)(int32_t, record*, int32_t*) = name;
#define ZPRT_POINTER_1(name, record) int (*name##_pointer)(int32_t, record*, int32_t*, int32_t*) = name;

int zprt_exports_c_addresses(void) {
  int count = 0;
  /* No cast is used, so a header prototype that differs from the type written here draws a
     compiler diagnostic. */
  int (*initialize)(int32_t, const char*) = zprt_library_initialize;
  int (*finalize)(void) = zprt_library_finalize;
  int (*get_state)(int32_t*, int32_t*, int32_t*) = zprt_library_get_state;
  int (*free_arguments)(int32_t) = zprt_library_free_allocated_arguments;
  int (*unfreed)(int32_t*, int32_t*, int32_t*) = zprt_library_get_unfreed_arguments;
  int (*start)(int32_t*, int32_t*) = zprt_controller_start;
  int (*enter)(int32_t, int32_t, int32_t*) = zprt_controller_sync_enter;
  int (*next)(int32_t, int32_t*, int32_t*, int32_t*) = zprt_controller_get_next_command;
  int (*leave)(int32_t, int32_t*, int32_t*) = zprt_controller_sync_leave;
  int (*stop)(int32_t, int32_t*) = zprt_controller_stop;
  /* A comparison yields 1 or 0. These ten and the table's rows add up to the number the test
     expects. */
  count += initialize != NULL;
  count += finalize != NULL;
  count += get_state != NULL;
  count += free_arguments != NULL;
  count += unfreed != NULL;
  count += start != NULL;
  count += enter != NULL;
  count += next != NULL;
  count += leave != NULL;
  count += stop != NULL;
  {
/* Each table row becomes a local pointer and its count. An event takes its record as const, while
   a command's pop fills it. */
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  int (*name##_pointer)(int32_t, const record*, int32_t*) = name;                                   \
  count += name##_pointer != NULL;
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  ZPRT_POINTER_##pooled(name, record) count += name##_pointer != NULL;
#include "manzprt/zprt.inc"
  }
  return count;
}

/* Initialises with the header's version text given as `length` bytes, and
 * finalises again on success. The result of the initialisation. */
int zprt_exports_c_initialize(int32_t length) {
  /* The literal goes on after the version's terminator, so a length one byte too long still reads
     inside the array and meets a zero byte. */
  static const char text[] = ZPRT_INTERFACE_VERSION "\0more";
  const int ok = zprt_library_initialize(length, text);
  /* Finalising only after a success lets the next call start from an uninitialised library again. */
  if (ok) zprt_library_finalize();
  return ok;
}
