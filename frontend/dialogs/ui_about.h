// The About box: the library's title, close label and picture over a fixed
// version text and two web links. Shown at the pointer.
#pragma once

#include <span>

#include "ui_dialog.h"

class UIClassTable;

class UIAbout : public UIDialog {
 public:
  static constexpr int classId = 1;
  // The version text, whatever the library sends as information.
  static const QString& versionText();

  explicit UIAbout(UIHost& host);
  int classID() const override { return classId; }
  QString information() const override { return versionText(); }

  static UIObject* buildUI(UIHost& host) { return new UIAbout(host); }
  // Enters the class for its commands and events.
  static void registerIn(UIClassTable& table);

  bool commandUpdateLanguage();
  bool commandUpdateImage();
  bool commandShow();
  bool commandHide();
  bool eventClose();

 protected:
  std::span<const MessageMap> messageMap() const override;
};
