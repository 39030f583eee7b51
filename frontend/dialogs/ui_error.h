// The error dialog: the message raised last and its link. Shown where it
// was last hidden while that place is on a screen and no error was raised
// since, else at the pointer; it grows about its centre with its message.
#pragma once

#include <span>

#include "ui_dialog.h"

class UIRegistry;

class UIError : public UIDialog {
 public:
  static constexpr int classId = 10;

  explicit UIError(ZprtController& controller);
  int classID() const override { return classId; }

  static UIObject* buildUI(ZprtController& controller) { return new UIError(controller); }
  static void registerIn(UIRegistry& registry);

  bool commandUpdateLanguage();
  bool commandRaiseError();
  bool commandShow();
  bool commandHide();
  bool eventClose();

 protected:
  std::span<const MessageMap> messageMap() const override;
};
