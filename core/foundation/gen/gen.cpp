/*
 * Copies an operation table only when it is complete; clearing one nulls it, so it then fails the
 * same completeness test.
 */
#include "gen/gen.h"

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(gen)

int gen_interface_is_complete(const gen_interface_t* t) {
  return t != nullptr && t->object_create && t->object_destroy && t->object_is && t->clear && t->start && t->abort &&
                 t->zone && t->get_progress && t->is_succeeded && t->get_error && t->get_result && t->stop
             ? 1
             : 0;
}

int gen_initialize_interface(gen_interface_t* dst, const gen_interface_t* src) {
  // The completeness check also refuses a null src, so the copy below never dereferences one.
  if (dst == nullptr || !gen_interface_is_complete(src)) return 0;
  *dst = *src;
  return 1;
}

int gen_finalize_interface(gen_interface_t* table) {
  if (table == nullptr) return 0;
  *table = gen_interface_t{};
  return 1;
}
