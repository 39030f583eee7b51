// The pastille area: the player's floating button and its menu. It carries
// out the area's commands and reports the menu's choices and the moves.
#pragma once

#include <span>

#include "ui_object.h"
#include "zprt.h"

class UIClassTable;
class UIPastilleWindowController;

class UIPastille : public UIObject {
 public:
  static constexpr int classId = 14;
  // Posted at each show command; the controller hands a waiting link over at the first.
  static constexpr const char* didShowNotification = "UIPastilleDidWShowNotification";

  explicit UIPastille(UIHost& host);
  ~UIPastille() override;

  static UIObject* buildUI(UIHost& host) { return new UIPastille(host); }
  // Takes the area's commands and events from the stubs.
  static void registerIn(UIClassTable& table);
  int classID() const override { return classId; }

  bool commandUpdateLanguage();
  bool commandUpdateImage();
  bool commandOpen();
  bool commandShow();
  bool commandHide();
  bool commandClose();
  // Reports a menu choice (ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE to _EXIT).
  bool eventSelect(int id);
  // Reports the kept place of the last move.
  bool eventMoved();

  // Null after the close command.
  UIPastilleWindowController* controller() const { return controller_; }

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  void onControllerEvent(int event);

  UIPastilleWindowController* controller_;
  pastille_place_record eventsData_{};
};
