// A UI class as the factory sees it, and the table each class enters its
// message ids in; app/ owns the table and asks every class to fill it.
#pragma once

#include <initializer_list>

class UIHost;
class UIObject;

struct UIClass {
  int classId;
  // The object the factory keeps for the class: a new one, or a shared one
  // that the factory must not delete (`shared`).
  UIObject* (*buildUI)(UIHost& host);
  bool shared = false;
};

class UIClassTable {
 public:
  // A later entry for an id replaces the earlier one; `cls` must outlive the table.
  virtual void registerClass(const UIClass& cls, int id) = 0;
  void registerClass(const UIClass& cls, std::initializer_list<int> ids) {
    for (int id : ids) registerClass(cls, id);
  }

 protected:
  ~UIClassTable() = default;
};
