// One field of an entry form and its typed value; the entry form and its
// views share it.
#include "entry_item.h"

#include "tools.h"

std::shared_ptr<EntryItem> EntryItem::fromRecord(const entry_field_record& r) {
  auto item = std::make_shared<EntryItem>();
  item->key = Tools::stringFromUpilBuffer(&r.key);
  item->label = Tools::stringFromUpilBuffer(&r.label);
  item->desc = Tools::stringFromUpilBuffer(&r.description);
  item->error = Tools::stringFromUpilBuffer(&r.error);
  item->notice = r.notice;
  item->readOnly = r.read_only == 1;
  item->inputType = r.input_type;
  item->preset = Tools::stringFromUpilBuffer(&r.preset_text);
  item->input = item->preset;
  item->concealed = r.concealed == 1;
  item->maxLength = r.maximum_length;
  return item;
}
