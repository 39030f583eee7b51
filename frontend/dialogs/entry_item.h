// One field of an entry form as the library sends it, and the value typed
// into it so far.
#pragma once

#include <QString>
#include <memory>

#include "zprt.h"

struct EntryItem {
  static constexpr int noticeOptional = 408001001;
  static constexpr int noticeMandatory = 408001002;

  // A copy of the record's texts; the input starts as the preset.
  static std::shared_ptr<EntryItem> fromRecord(const entry_field_record& record);

  QString key, label, desc, error, preset, input;
  int notice = 0;
  int inputType = 0;
  int maxLength = 0;  // in characters; 0 or less: no limit
  bool readOnly = false;
  bool concealed = false;
  bool viewed = false;
};
