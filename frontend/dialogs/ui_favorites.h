// The favourite sites' list as the library sends it, in its own window.
#pragma once

#include "ui_list_dialog.h"

class UIFavorites : public UIListDialog {
 public:
  static constexpr int classId = 3;
  static constexpr const char* updateMenuNotification = "UIFavoritesUpdateMenuNotification";

  explicit UIFavorites(ZprtController& controller);
  static UIObject* buildUI(ZprtController& controller) { return new UIFavorites(controller); }
  static void registerIn(UIRegistry& registry);

 protected:
  std::span<const MessageMap> messageMap() const override;
  std::unique_ptr<UIListDialogController> makeController() override;
};
