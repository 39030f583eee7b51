// What the recents and favourites lists share; both UI objects build on it.
#include "ui_list_dialog.h"

#include "command_pop.h"
#include "notification_center.h"
#include "tools.h"
#include "ui_class.h"
#include "ui_host.h"
#include "ui_list_dialog_controller.h"

// Runs a site list for whichever Setup it is given: library commands update the texts, items, menu
// state and window, and the user's choices go back out through the host or as events. Messages
// enter at dispatch, and handle picks the step by id. Items and texts are kept here even while
// there is no window, and the first show loads them into a new one. The Setup is held by reference
// and must outlive the object.
UIListDialog::UIListDialog(UIHost& host, const Setup& setup) : UIObject(host), setup_(setup) {
  list_.reserve(10);
}

// Defined here, where the controller's type is complete, as deleting window_ requires.
UIListDialog::~UIListDialog() = default;

void UIListDialog::listOpened(const QString& address) { host().openSiteDirectly(address); }

void UIListDialog::listCancelled() { reportEvent(setup_.cancelEvent); }

void UIListDialog::listCleared() {
  if (setup_.clearEvent != 0) reportEvent(setup_.clearEvent);
}

// The cast is valid only for objects derived from UIListDialog, so only their maps may name this
// function.
bool UIListDialog::dispatch(UIObject& object, int id) { return static_cast<UIListDialog&>(object).handle(id); }

bool UIListDialog::handle(int id) {
  const Setup& s = setup_;
  if (id == s.updateLanguage) return commandUpdateLanguage();
  if (id == s.updateList) return commandUpdateList();
  if (id == s.updateMenu) return commandUpdateMenu();
  if (id == s.open) {
    if (!CommandPop::plain(*this, s.popOpen, id)) return false;
    // Open makes no window; it forgets the kept place, so the next show falls back to the title
    // bar anchor.
    pointUI_.reset();
    return true;
  }
  if (id == s.show) return commandShow();
  if (id == s.hide) return commandHide();
  if (id == s.close) return commandClose();
  if (id == s.cancelEvent) return CommandPop::report(*this, s.reportCancel, id);
  // The test against 0 keeps a list without Clear from ever using its null reportClear.
  if (s.clearEvent != 0 && id == s.clearEvent) return CommandPop::report(*this, s.reportClear, id);
  return false;
}

bool UIListDialog::commandUpdateLanguage() {
  // The texts the library sends are not used; the list's own are.
  if (!setup_.popLanguage(*this)) return false;
  title_ = QString::fromUtf8(setup_.title);
  clear_ = setup_.clearEvent != 0 ? QStringLiteral("Clear") : QString();
  open_ = QStringLiteral("Open");
  cancel_ = QStringLiteral("Cancel");
  if (window_) window_->reloadTexts();
  return true;
}

bool UIListDialog::commandUpdateList() {
  if (!CommandPop::pooled(*this, setup_.popList, setup_.updateList, [this](const text_list_record& r) {
        // Emptied first, so a null or zero-length record leaves an empty list rather than the old
        // one.
        list_.clear();
        if (r.items == nullptr || r.count < 1) return;
        for (int32_t i = 0; i < r.count; ++i) {
          const upil_buffer& item = r.items[i];
          // Empty entries are skipped: a count of 3 with a blank second item gives a list of 2.
          if (item.length == 0 || item.data == nullptr) continue;
          list_ << Tools::stringFromUpilBuffer(&item);
        }
      })) {
    return false;
  }
  if (window_) window_->reloadData();
  return true;
}

bool UIListDialog::commandUpdateMenu() {
  menu_state_record record{};
  if (!CommandPop::plain(*this, setup_.popMenu, setup_.updateMenu, &record)) return false;
  // Exactly 1 means usable; any other value turns the entry off.
  isActive_ = record.non_empty == 1;
  // The observer reads the state from the posting object.
  setProperty(setup_.infoKey, isActive_);
  NotificationCenter::sharedInstance().post(QString::fromLatin1(setup_.notification), this);
  return true;
}

bool UIListDialog::commandShow() {
  if (!CommandPop::plain(*this, setup_.popShow, setup_.show)) return false;
  if (!window_) {
    window_ = makeController();
    // Updates that came while there was no window changed only the fields, so a new window has to
    // be filled here.
    window_->reloadTexts();
    window_->reloadData();
  }
  window_->placeAt(pointUI_, UIDialogController::Anchor::titleBar);
  window_->makeKeyAndOrderFront();
  return true;
}

bool UIListDialog::commandHide() {
  if (!CommandPop::plain(*this, setup_.popHide, setup_.hide)) return false;
  // The command has already been popped at this point; hiding without a window sets the error and
  // fails, whereas commandClose accepts it.
  if (!window_) {
    updateError(noWindow);
    return false;
  }
  // Read before the window closes, so the next show can return to this place.
  pointUI_ = window_->frameOrigin();
  window_->closeWindow();
  return true;
}

bool UIListDialog::commandClose() {
  if (!CommandPop::plain(*this, setup_.popClose, setup_.close)) return false;
  pointUI_.reset();
  if (window_) {
    window_->closeWindow();
    disposeWindowLater(window_);
  }
  return true;
}

void UIListDialog::registerIn(UIClassTable& table, const Setup& s, const UIClass& cls) {
  table.registerClass(cls, {s.updateLanguage, s.updateList, s.updateMenu, s.open, s.show, s.hide, s.close, s.cancelEvent});
  // Registered apart because a list without Clear has no id to give.
  if (s.clearEvent != 0) table.registerClass(cls, s.clearEvent);
}
