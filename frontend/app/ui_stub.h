// A UI area whose windows are not built yet: each of its commands is popped,
// its texts and pictures copied and its pool given back, and nothing shown.
// Its events are never reported. The pastille's area announces its first
// show all the same, so that waiting links and addresses are handed over.
#pragma once

#include <span>

#include "ui_object.h"

class UIStub : public UIObject {
 public:
  // The class ids of the areas.
  enum : int {
    aboutClass = 1,
    accessClass = 2,
    favoritesClass = 3,
    recentsClass = 4,
    entryClass = 8,
    errorClass = 10,
    viewsourceClass = 11,
    zsitesClass = 12,
    pastilleClass = 14,
  };

  UIStub(UIHost& host, int classId) : UIObject(host), classId_(classId) {}
  int classID() const override { return classId_; }

  template <int ClassId>
  static UIObject* buildUI(UIHost& host) {
    return new UIStub(host, ClassId);
  }
  // The commands of every area, with the class id that handles each.
  struct Row {
    int classId;
    MessageMap entry;
  };
  static std::span<const Row> commands();
  // The events of every area, with the class id registered for each.
  struct EventRow {
    int classId;
    int msgId;
  };
  static std::span<const EventRow> events();

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  int classId_;
};
