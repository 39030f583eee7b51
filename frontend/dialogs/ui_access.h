// The open-address dialog: every edit of the address, OK and Cancel go to
// the library, which answers with errors, a new address or the hide.
#pragma once

#include <span>

#include "ui_dialog.h"
#include "zprt_api.h"

class UIClassTable;

class UIAccess : public UIDialog {
 public:
  static constexpr int classId = 2;
  static constexpr int okEvent = ZPRT_UI_ACCESS_EVENT_OK;
  static constexpr int cancelEvent = ZPRT_UI_ACCESS_EVENT_CANCEL;
  static constexpr int inputTextEvent = ZPRT_UI_ACCESS_EVENT_INPUT_TEXT;

  explicit UIAccess(UIHost& host);
  int classID() const override { return classId; }

  static UIObject* buildUI(UIHost& host) { return new UIAccess(host); }
  static void registerIn(UIClassTable& table);

  // The front-end's own word in the error line when the dialog came up empty
  // for a link that could not be read.
  static constexpr const char* linkNotRead = "The link could not be read.";
  // While set, the commands handled come for a link that could not be read:
  // the dialog they show (or fill, when shown already) has that word in its
  // error line, in place before the window shows. The word goes at the
  // field's first change and whenever the library sets the error line or,
  // later, the address.
  void expectLinkNotRead(bool expected) {
    noteExpected_ = expected;
    noteTraced_ = false;
  }
  bool noted() const { return noted_; }

  bool commandUpdateLanguage();
  bool commandRaiseError();
  bool commandResetError();
  bool commandResetAddress();
  bool commandShow();
  bool commandHide();
  bool commandSuggest();
  bool eventOK();
  bool eventCancel();
  bool eventInputText();

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  bool reportAddress(int id, int (*ZprtApi::*report)(int32_t, const address_text_record*, int32_t*));

  void showNote();
  void clearNote();

  bool noteExpected_ = false;
  bool noteTraced_ = false;  // once for each link
  bool noted_ = false;
};
