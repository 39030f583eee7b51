// What the recents and favourites lists share: the list the library sends,
// its fixed texts, whether its menu entry is usable, and a window made at the
// first show, kept across hides and dropped by the close command.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>

#include "ui_list_dialog_listener.h"
#include "ui_object.h"
#include "zprt_api.h"

class UIClassTable;
class UIListDialogController;
struct UIClass;

class UIListDialog : public UIObject, public UIListDialogListener {
 public:
  // The ids, pops and texts of one of the two lists.
  struct Setup {
    int classId;
    int updateLanguage, updateList, updateMenu, open, show, hide, close;
    int cancelEvent, clearEvent;  // clearEvent 0: no Clear button
    bool (*popLanguage)(UIObject& object);
    int (*ZprtApi::*popList)(int32_t, text_list_record*, int32_t*, int32_t*);
    int (*ZprtApi::*popMenu)(int32_t, menu_state_record*, int32_t*);
    int (*ZprtApi::*popOpen)(int32_t, kind_only*, int32_t*);
    int (*ZprtApi::*popShow)(int32_t, kind_only*, int32_t*);
    int (*ZprtApi::*popHide)(int32_t, kind_only*, int32_t*);
    int (*ZprtApi::*popClose)(int32_t, kind_only*, int32_t*);
    int (*ZprtApi::*reportCancel)(int32_t, const message_record*, int32_t*);
    int (*ZprtApi::*reportClear)(int32_t, const message_record*, int32_t*);
    const char* notification;  // posted by the menu update
    const char* infoKey;       // the object's property holding the menu state
    const char* title;
    // The cancel after Open waits for the next pass of the loop.
    bool deferCancel;
  };
  static constexpr int noWindow = 1006;

  ~UIListDialog() override;
  int classID() const override { return setup_.classId; }
  const Setup& setup() const { return setup_; }

  const QStringList& list() const override { return list_; }
  QString stringTitle() const override { return title_; }
  QString stringClear() const override { return clear_; }
  QString stringOpen() const override { return open_; }
  QString stringCancel() const override { return cancel_; }
  bool cancelAfterOpenWaits() const override { return setup_.deferCancel; }
  void listOpened(const QString& address) override;
  void listCancelled() override;
  void listCleared() override;
  bool isActive() const { return isActive_; }
  const std::optional<QPoint>& pointUI() const { return pointUI_; }
  // The window's controller; null before the first show and after a close.
  UIListDialogController* dialogController() const { return window_.get(); }

  // Runs the handler of `id` (the one entry of every map row).
  static bool dispatch(UIObject& object, int id);

 protected:
  UIListDialog(UIHost& host, const Setup& setup);
  // Makes the window, loaded from the list's own file.
  virtual std::unique_ptr<UIListDialogController> makeController() = 0;
  static void registerIn(UIClassTable& table, const Setup& setup, const UIClass& cls);

 private:
  bool handle(int id);
  bool commandUpdateLanguage();
  bool commandUpdateList();
  bool commandUpdateMenu();
  bool commandShow();
  bool commandHide();
  bool commandClose();

  const Setup& setup_;
  QStringList list_;
  QString title_, clear_, open_, cancel_;
  bool isActive_ = false;
  std::optional<QPoint> pointUI_;
  std::unique_ptr<UIListDialogController> window_;
};
