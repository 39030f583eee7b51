// The recently visited sites' list as the library sends it, in its own window.
#pragma once

#include "ui_list_dialog.h"

class UIRecents : public UIListDialog {
 public:
  static constexpr int classId = 4;
  static constexpr const char* updateMenuNotification = "UIRecentsUpdateMenuNotification";

  explicit UIRecents(UIHost& host);
  static UIObject* buildUI(UIHost& host) { return new UIRecents(host); }
  static void registerIn(UIClassTable& table);

 protected:
  std::span<const MessageMap> messageMap() const override;
  std::unique_ptr<UIListDialogController> makeController() override;
};
