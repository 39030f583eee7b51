// The recently visited sites' list as the library sends it, in its own window.
#pragma once

#include "ui_list_dialog.h"

class UIRecents : public UIListDialog {
 public:
  static constexpr int classId = 4;
  static constexpr const char* updateMenuNotification = "UIRecentsUpdateMenuNotification";

  explicit UIRecents(ZprtController& controller);
  static UIObject* buildUI(ZprtController& controller) { return new UIRecents(controller); }
  static void registerIn(UIRegistry& registry);

 protected:
  std::span<const MessageMap> messageMap() const override;
  std::unique_ptr<UIListDialogController> makeController() override;
};
