// A slide's entry form: the fields the library sends, their texts, and the
// form's window from its show to its hide. A click on the site that asked
// for the form cancels it.
#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "entry_item.h"
#include "ui_object.h"

class UIClassTable;
class UIEntryController;

class UIEntry : public UIObject {
 public:
  static constexpr int classId = 8;
  static constexpr int submitEvent = ZPRT_UI_ENTRY_EVENT_SUBMIT;
  static constexpr int cancelEvent = ZPRT_UI_ENTRY_EVENT_CANCEL;
  static constexpr int noWindow = 1006;
  static constexpr const char* siteClickNotification = "UISiteClickNotification";

  explicit UIEntry(UIHost& host);
  ~UIEntry() override;
  int classID() const override { return classId; }

  static UIObject* buildUI(UIHost& host) { return new UIEntry(host); }
  static void registerIn(UIClassTable& table);

  const std::vector<std::shared_ptr<EntryItem>>& entries() const { return entryList_; }
  int siteId() const { return siteId_; }
  QString stringPrev() const { return prev_; }
  QString stringNext() const { return next_; }
  QString stringReset() const { return reset_; }
  QString stringContinue() const { return continue_; }
  QString stringSubmit() const { return submit_; }
  QString stringCancel() const { return cancel_; }
  // The mandatory or optional notice; empty for any other kind.
  QString stringWithNotice(int notice) const;
  const std::optional<QPoint>& pointUI() const { return pointUI_; }
  // The form's window; null before a show and after a hide.
  UIEntryController* entryController() const { return window_.get(); }

  bool commandUpdateLanguage();
  bool commandUpdateEntry();
  bool commandReset();
  bool commandShow();
  bool commandHide();
  bool eventSubmit();
  bool eventCancel();

  // The site `siteId` was clicked: the form of that site is cancelled.
  void onSiteClick(int siteId);

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  std::vector<std::shared_ptr<EntryItem>> entryList_;
  int siteId_ = 0;
  QString prev_, next_, reset_, continue_, submit_, cancel_, mandatory_, optional_;
  std::optional<QPoint> pointUI_;
  std::unique_ptr<UIEntryController> window_;
};
