// A slide's entry form's UI object; the registry makes it for its area.
#include "ui_entry.h"

#include <QVariant>

#include "command_pop.h"
#include "notification_center.h"
#include "tools.h"
#include "ui_class.h"
#include "ui_entry_controller.h"
#include "zp_screen_mgr.h"

namespace {

using P = CommandPop;
// Carries an entry form between the library's messages and the form's window. The map ties each
// message id to a method: the update commands turn records into strings and items, show makes the
// window, hide notes its corner and gives it up, and submit or cancel report back. The window
// edits the very items held in entryList_, so submit reads the typed values from there without
// asking the window. The list must be filled before a window is made, because the window opens its
// first field while it is constructed.
constexpr MessageMap kMap[] = {
    {ZPRT_UI_ENTRY_COMMAND_UPDATE_LANGUAGE, &P::handle<UIEntry, &UIEntry::commandUpdateLanguage>},
    {ZPRT_UI_ENTRY_COMMAND_UPDATE_ENTRY, &P::handle<UIEntry, &UIEntry::commandUpdateEntry>},
    {ZPRT_UI_ENTRY_COMMAND_RESET, &P::handle<UIEntry, &UIEntry::commandReset>},
    {ZPRT_UI_ENTRY_COMMAND_SHOW, &P::handle<UIEntry, &UIEntry::commandShow>},
    {ZPRT_UI_ENTRY_COMMAND_HIDE, &P::handle<UIEntry, &UIEntry::commandHide>},
    {UIEntry::submitEvent, &P::handle<UIEntry, &UIEntry::eventSubmit>},
    {UIEntry::cancelEvent, &P::handle<UIEntry, &UIEntry::eventCancel>},
};
constexpr UIClass kClass = {UIEntry::classId, &UIEntry::buildUI};

}  // namespace

// The two button texts start with a value so that a form shown before any language update can
// still measure its buttons; the other texts stay empty until then.
UIEntry::UIEntry(UIHost& host)
    : UIObject(host), continue_(QStringLiteral("Continue")), submit_(QStringLiteral("Send")) {
  // A site window posts its clicks with its site id as the property "siteId".
  NotificationCenter::sharedInstance().addObserver(this, QString::fromLatin1(siteClickNotification),
                                                   [this](QObject* sender) {
                                                     if (sender == nullptr) return;
                                                     // A sender without the property gives an invalid
                                                     // variant. Converted, it would read as 0, which is
                                                     // also the starting value of siteId_, so it is
                                                     // dropped before the comparison.
                                                     const QVariant id = sender->property("siteId");
                                                     if (id.isValid()) onSiteClick(id.toInt());
                                                   });
}

// The observer's lambda holds a bare `this`; left registered, a later site click would call into a
// destroyed object.
UIEntry::~UIEntry() { NotificationCenter::sharedInstance().removeObserver(this); }

void UIEntry::registerIn(UIClassTable& table) {
  // One class is entered under every id of the map, the two event ids included, so a new row in
  // kMap is registered without a change here.
  for (const MessageMap& entry : kMap) table.registerClass(kClass, entry.msgId);
}

std::span<const MessageMap> UIEntry::messageMap() const { return kMap; }

QString UIEntry::stringWithNotice(int notice) const {
  if (notice == EntryItem::noticeMandatory) return mandatory_;
  if (notice == EntryItem::noticeOptional) return optional_;
  return QString();
}

bool UIEntry::commandUpdateLanguage() {
  return P::pooled(*this, &ZprtApi::zprt_ui_entry_command_update_language_pop, ZPRT_UI_ENTRY_COMMAND_UPDATE_LANGUAGE,
                   [this](const labels9_record& r) {
                     // The positions in the record are fixed and not contiguous: after 0, 1 and 2
                     // the next one read is 5.
                     prev_ = Tools::stringFromUpilBuffer(&r.labels[0]);
                     next_ = Tools::stringFromUpilBuffer(&r.labels[1]);
                     reset_ = Tools::stringFromUpilBuffer(&r.labels[2]);
                     cancel_ = Tools::stringFromUpilBuffer(&r.labels[5]);
                     mandatory_ = Tools::stringFromUpilBuffer(&r.labels[6]);
                     optional_ = Tools::stringFromUpilBuffer(&r.labels[7]);
                     // These two do not come from the record; each language update puts the same
                     // fixed texts back.
                     continue_ = QStringLiteral("Continue");
                     submit_ = QStringLiteral("Send");
                   });
}

bool UIEntry::commandUpdateEntry() {
  if (!P::pooled(*this, &ZprtApi::zprt_ui_entry_command_update_entry_pop, ZPRT_UI_ENTRY_COMMAND_UPDATE_ENTRY,
                 [this](const entry_record& r) {
                   siteId_ = r.site_id;
                   // The list is replaced as a whole. A count of zero or a null field pointer
                   // leaves it empty, and the record's order becomes the order in which the window
                   // steps through the fields.
                   entryList_.clear();
                   if (r.field_count > 0 && r.fields != nullptr) {
                     for (int32_t i = 0; i < r.field_count; ++i)
                       entryList_.push_back(EntryItem::fromRecord(r.fields[i]));
                   }
                 })) {
    return false;
  }
  // The remembered corner belonged to the previous form; without it the next show opens at the
  // pointer.
  pointUI_.reset();
  if (window_) {
    // A new form while one is open: a new window at the pointer. The old
    // one goes once the event that may be running inside it is over.
    window_->closeForm();
    // This also leaves window_ null, so the assignment below has no old window to delete on the
    // spot.
    disposeWindowLater(window_);
    window_ = std::make_unique<UIEntryController>(*this);
    window_->placeAt(std::nullopt, UIDialogController::Anchor::quarterHeight);
    window_->makeKeyAndOrderFront();
  }
  return true;
}

// An open window stays up. Its view's weak pointer no longer finds an item, so further typing is
// written nowhere. The site id and the remembered corner are kept.
bool UIEntry::commandReset() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_entry_command_reset_pop, ZPRT_UI_ENTRY_COMMAND_RESET)) return false;
  // The view only watches its item: it keeps nothing of the dropped list.
  entryList_.clear();
  return true;
}

bool UIEntry::commandShow() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_entry_command_show_pop, ZPRT_UI_ENTRY_COMMAND_SHOW)) return false;
  if (!window_) window_ = std::make_unique<UIEntryController>(*this);
  const ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
  // Without a remembered corner this rectangle lies at 0,0, but it is not looked at then: the
  // condition below tests pointUI_ first.
  const QRectF there(QPointF(pointUI_.value_or(QPoint())), QSizeF(window_->frameGeometry().size()));
  if (pointUI_ && screens.isVisible(screens.coords().rectToGlobal(there))) {
    window_->moveFrameTo(*pointUI_);
  } else {
    window_->moveUnderCursor();
  }
  window_->makeKeyAndOrderFront();
  return true;
}

bool UIEntry::commandHide() {
  if (!P::plain(*this, &ZprtApi::zprt_ui_entry_command_hide_pop, ZPRT_UI_ENTRY_COMMAND_HIDE)) return false;
  if (!window_) {
    updateError(noWindow);
    return false;
  }
  // The corner has to be read while the window is still held, as disposing of it empties window_.
  // The next show of the same form uses it if that place is still visible.
  pointUI_ = window_->frameOrigin();
  window_->closeForm();
  disposeWindowLater(window_);
  return true;
}

bool UIEntry::eventSubmit() {
  // Keys and values as UTF-8, alive for the call only.
  std::vector<QByteArray> bytes;
  std::vector<entry_submit_item_record> items(entryList_.size());
  // An entry adds at most two arrays, its key and its text: three entries reserve room for six.
  // The vector therefore does not reallocate while the records point into its arrays.
  bytes.reserve(entryList_.size() * 2);
  // Stores the converted text in `bytes` and returns a view of it. The size counts UTF-8 bytes,
  // not characters: "é" gives 2. An empty text gives size 0 and a null pointer.
  const auto buffer = [&bytes](const QString& text) {
    bytes.push_back(text.toUtf8());
    const QByteArray& b = bytes.back();
    return upil_buffer{static_cast<uint32_t>(b.size()),
                       b.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(b.constData())};
  };
  for (size_t i = 0; i < entryList_.size(); ++i) {
    const EntryItem& item = *entryList_[i];
    // The skipped slot is still counted in item_count, so record i keeps matching entry i.
    if (item.key.isEmpty()) continue;  // left empty
    items[i].key = buffer(item.key);
    items[i].input_type = item.inputType;
    items[i].input_text = buffer(item.input);
  }
  entry_submit_record record{};
  record.kind = submitEvent;
  record.site_id = siteId_;
  record.item_count = static_cast<int32_t>(items.size());
  record.items = items.empty() ? nullptr : items.data();
  int32_t status = 200;
  if (!api().zprt_ui_entry_event_submit_report(zprtHandle(), &record, &status)) {
    updateError(status);
    return false;
  }
  return true;
}

bool UIEntry::eventCancel() { return P::report(*this, &ZprtApi::zprt_ui_entry_event_cancel_report, cancelEvent); }

// Only reports the cancel; the window itself stays until a command closes it. Clicks on other
// sites, or while no window is held, do nothing.
void UIEntry::onSiteClick(int siteId) {
  if (window_ && siteId == siteId_) reportEvent(cancelEvent);
}
