// The error dialog: the message raised last and its link. Shown where it
// was last hidden while that place is on a screen and no error was raised
// since, else at the pointer; it grows about its centre with its message.
#pragma once

#include <span>

#include "ui_dialog.h"

class UIClassTable;

class UIError : public UIDialog {
 public:
  static constexpr int classId = 10;

  explicit UIError(UIHost& host);
  int classID() const override { return classId; }

  static UIObject* buildUI(UIHost& host) { return new UIError(host); }
  static void registerIn(UIClassTable& table);

  bool commandUpdateLanguage();
  bool commandRaiseError();
  bool commandShow();
  bool commandHide();
  bool eventClose();
  // How many errors were raised so far: the quit tells apart its own.
  int raiseCount() const { return raiseCount_; }

 private:
  int raiseCount_ = 0;

 protected:
  std::span<const MessageMap> messageMap() const override;
};
