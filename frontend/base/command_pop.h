// How the dialogs, lists, forms and the source view pop their commands: the
// record is filled, copied by the caller at once, and its pool given back.
// A refused pop passes the library's status to the controller.
#pragma once

#include <type_traits>

#include "ui_object.h"
#include "zprt_api.h"

class CommandPop {
 public:
  // A pooled pop of `id` into a fresh record; `copy` reads it before the pool goes.
  template <typename Record, typename Copy>
  static bool pooled(UIObject& object, int (*ZprtApi::*pop)(int32_t, Record*, int32_t*, int32_t*), int id,
                     Copy&& copy) {
    Record record{};
    record.kind = id;
    int32_t status = 200;
    if (!(object.api().*pop)(object.zprtHandle(), &record, &status, object.freeId().newId())) {
      object.updateError(status);
      return false;
    }
    copy(static_cast<const Record&>(record));
    object.freeId().free();
    return true;
  }
  // A pop of `id` into the caller's `record`, pooled or not; a pooled pop's
  // pool stays taken until the caller frees it.
  template <typename Record, typename Pop>
  static bool into(UIObject& object, int id, Record& record, Pop pop) {
    record = Record{};
    if constexpr (std::is_same_v<Record, kind_only>) {
      record = id;
    } else {
      record.kind = id;
    }
    int32_t status = 200;
    int ok;
    if constexpr (std::is_invocable_v<decltype(object.api().*pop), int32_t, Record*, int32_t*, int32_t*>) {
      ok = (object.api().*pop)(object.zprtHandle(), &record, &status, object.freeId().newId());
    } else {
      ok = (object.api().*pop)(object.zprtHandle(), &record, &status);
    }
    if (!ok) object.updateError(status);
    return ok != 0;
  }
  // A pop without a pool.
  template <typename Record>
  static bool plain(UIObject& object, int (*ZprtApi::*pop)(int32_t, Record*, int32_t*), int id, Record* out = nullptr) {
    Record record;
    if (!into(object, id, record, pop)) return false;
    if (out != nullptr) *out = record;
    return true;
  }
  // An event that carries only its kind.
  static bool report(UIObject& object, int (*ZprtApi::*report)(int32_t, const message_record*, int32_t*), int id) {
    const message_record record{id};
    int32_t status = 200;
    if (!(object.api().*report)(object.zprtHandle(), &record, &status)) {
      object.updateError(status);
      return false;
    }
    return true;
  }
  // A map entry calling a member handler of `T`.
  template <typename T, bool (T::*Handler)()>
  static bool handle(UIObject& object, int) {
    return (static_cast<T&>(object).*Handler)();
  }
};
