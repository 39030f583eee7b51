// What the front-end tells the library about itself: the GUI information
// record of the run event and of every screen change.
#pragma once

#include <vector>

#include "zprt.h"

class Device {
 public:
  // The languages the front-end offers; the record points at this table.
  static constexpr int32_t languages[3] = {3006000, 3006001, 3006002};

  // Fills everything after the kind, which the caller sets. The record
  // points into `displays`, which must outlive its use. False for null.
  static bool buildGUIInfo(gui_information_record* record, std::vector<display_record>& displays);
};
