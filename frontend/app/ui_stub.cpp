// Stands in for a UI area whose windows are not built yet; the registry
// names it for those areas.
#include "ui_stub.h"

#include <QImage>
#include <QStringList>
#include <map>
#include <type_traits>
#include <vector>

#include "notification_center.h"
#include "tools.h"
#include "zprt_api.h"

namespace {

// The class of each area of the interface table.
constexpr int kClass_controller = 0;
// The row macros below paste an area's name onto kClass_, so an area in the table without a
// constant here doesn't compile.
constexpr int kClass_about = UIStub::aboutClass;
constexpr int kClass_access = UIStub::accessClass;
constexpr int kClass_favorites = UIStub::favoritesClass;
constexpr int kClass_recents = UIStub::recentsClass;
constexpr int kClass_entry = UIStub::entryClass;
constexpr int kClass_error = UIStub::errorClass;
constexpr int kClass_viewsource = UIStub::viewsourceClass;
constexpr int kClass_zsites = UIStub::zsitesClass;
// Shares the class of zsites, so messages of both areas end up in one message map.
constexpr int kClass_extlink = UIStub::zsitesClass;
constexpr int kClass_pastille = UIStub::pastilleClass;

// Copies of what a record hands out, so the pool can go at once.
struct Copied {
  QStringList texts;
  std::vector<QImage> images;
};

void copyOut(const upil_buffer& text, Copied& out) { out.texts << Tools::stringFromUpilBuffer(&text); }
void copyOut(const bitmap_record& bitmap, Copied& out) {
  // A bitmap without data adds no image, whereas a text is added even when empty.
  if (bitmap.data.length != 0) out.images.push_back(Tools::imageFromBitmapData(&bitmap));
}
// Which fields a record has is settled at compile time, so one template serves all record types; a
// record with none of these fields copies nothing. One with error_text must have link_text too.
template <typename Record>
void copyRecord(const Record& record, Copied& out) {
  if constexpr (requires { record.labels; }) {
    for (const upil_buffer& label : record.labels) copyOut(label, out);
  }
  if constexpr (requires { record.text; }) copyOut(record.text, out);
  if constexpr (requires { record.image; }) copyOut(record.image, out);
  if constexpr (requires { record.error_text; }) {
    copyOut(record.error_text, out);
    copyOut(record.link_text, out);
  }
  if constexpr (requires { record.address; }) copyOut(record.address, out);
  if constexpr (requires { record.uri; }) copyOut(record.uri, out);
}

template <typename Record>
void setKind(Record& record, int id) {
  // This record is itself the id, while the others carry it in a field.
  if constexpr (std::is_same_v<Record, kind_only>) {
    record = id;
  } else {
    record.kind = id;
  }
}

// The handler behind every command row: it asks for the record of kind `id`, copies its texts and
// images, then lets the copies go on return. A pooled call also takes a new pool id, under which
// the record's data is handed out.
template <typename Record, auto Pop, bool Pooled>
bool popAndDiscard(UIObject& object, int id) {
  Record record{};
  setKind(record, id);
  int32_t status = 200;
  int ok;
  if constexpr (Pooled) {
    ok = (object.api().*Pop)(object.zprtHandle(), &record, &status, object.freeId().newId());
  } else {
    ok = (object.api().*Pop)(object.zprtHandle(), &record, &status);
  }
  // Zero means the call failed; only then is the status looked at.
  if (!ok) {
    object.updateError(status);
    return false;
  }
  Copied copied;
  // Has to come before the pool is freed, since the record's texts and images may point into it.
  copyRecord(record, copied);
  object.freeId().free();
  // Reached only after a successful pop, so a failed one announces nothing.
  if (id == ZPRT_UI_PASTILLE_COMMAND_SHOW)
    NotificationCenter::sharedInstance().post("UIPastilleDidWShowNotification", &object);
  return true;
}

// Each command of the included table becomes one row. With area about and pooled 1, for example,
// the row has kClass_about and popAndDiscard with Pooled true; with pooled 0 it takes the call
// without a pool id.
constexpr UIStub::Row kRows[] = {
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  {kClass_##area, {public_number, &popAndDiscard<record, &ZprtApi::name, pooled != 0>}},
#include "manzprt/zprt.inc"
};

// Events carry no handler here, only their class and id, so messageMap() below holds commands
// alone.
constexpr UIStub::EventRow kEvents[] = {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) \
  {kClass_##area, public_number},
#include "manzprt/zprt.inc"
};

}  // namespace

std::span<const UIStub::Row> UIStub::commands() { return kRows; }
std::span<const UIStub::EventRow> UIStub::events() { return kEvents; }

std::span<const MessageMap> UIStub::messageMap() const {
  // One map per area, built on first use and kept.
  static std::map<int, std::vector<MessageMap>> maps;
  // The returned span points into the kept vector. That stays valid as other classes are added,
  // because a std::map doesn't move its elements and a vector isn't changed once stored.
  auto it = maps.find(classId_);
  if (it == maps.end()) {
    std::vector<MessageMap> map;
    for (const Row& row : kRows) {
      if (row.classId == classId_) map.push_back(row.entry);
    }
    // Stored even when no row matched, so a class without commands isn't searched for again.
    it = maps.emplace(classId_, std::move(map)).first;
  }
  return it->second;
}
