// The favourite sites' list as the library sends it, in its own window.
#pragma once

#include "ui_list_dialog.h"

class UIFavorites : public UIListDialog {
 public:
  static constexpr int classId = 3;
  static constexpr const char* updateMenuNotification = "UIFavoritesUpdateMenuNotification";

  explicit UIFavorites(UIHost& host);
  static UIObject* buildUI(UIHost& host) { return new UIFavorites(host); }
  static void registerIn(UIClassTable& table);

 protected:
  std::span<const MessageMap> messageMap() const override;
  std::unique_ptr<UIListDialogController> makeController() override;
};
