// Fills the GUI information record the library is given; the controller calls
// it at the run event and at every screen change.
#include "device.h"

#include "zp_screen_mgr.h"

bool Device::buildGUIInfo(gui_information_record* record, std::vector<display_record>& displays) {
  if (record == nullptr) return false;
  displays.clear();
  for (const ZPDisplay& d : ZPScreenMgr::sharedInstance().getZPRTDisplays()) {
    displays.push_back(display_record{d.width, d.height, d.hundred, d.scalingFactor});
  }
  record->gui_kind = 3001000;
  record->display_count = static_cast<int32_t>(displays.size());
  record->displays = displays.data();
  record->desktop_count = 1;
  record->bitmap_format = 3003007;
  record->slide_bitmap_format = 3003007;
  record->mask_format = 3004002;
  record->string_encoding = 3002000;
  record->setting = 3005000;
  record->language_count = 3;
  record->languages = languages;
  record->current_language = 3006000;
  record->last_field = 1;
  return true;
}
