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
    about = 1,
    access = 2,
    favorites = 3,
    recents = 4,
    entry = 8,
    error = 10,
    viewsource = 11,
    zsites = 12,
    pastille = 14,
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
