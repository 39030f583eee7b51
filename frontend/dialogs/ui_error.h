// The error dialog: the message raised last and its link. Shown where it
// was last hidden while that place is on a screen and no error was raised
// since, else at the pointer; it grows about its centre with its message.
#pragma once

#include <QUrl>
#include <span>

#include "ui_dialog.h"

class UIClassTable;

class UIError : public UIDialog {
 public:
  static constexpr int classId = 10;

  // Posted with the text in the poster's "errorText" property: an error of
  // the front-end alone (a way-out link no program took), shown in the
  // dialog; closing it then reports nothing, the library never having shown it.
  static constexpr const char* localErrorNotification = "UIErrorLocalNotification";
  // Tells, through that notification, that no program opened `url`.
  static void tellLinkNotOpened(const QUrl& url);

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
  void showLocal(const QString& text);

  int raiseCount_ = 0;
  bool local_ = false;  // shown by the front-end, not by the library

 protected:
  std::span<const MessageMap> messageMap() const override;
};
