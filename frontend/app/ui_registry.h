// Which UI class handles each message id, for the whole process. Filled on
// first use with every shipped class; a later entry for an id replaces the
// earlier one.
#pragma once

#include <initializer_list>
#include <unordered_map>

class UIObject;
class ZprtController;

struct UIClass {
  int classId;
  // The object the factory keeps for the class: a new one, or a shared one
  // that the factory must not delete (`shared`).
  UIObject* (*buildUI)(ZprtController& controller);
  bool shared = false;
};

class UIRegistry {
 public:
  static UIRegistry& sharedInstance();

  // Enters every id for `cls` (which must outlive the registry).
  void registerClass(const UIClass& cls, std::initializer_list<int> ids);
  void registerClass(const UIClass& cls, int id) { classes_[id] = &cls; }
  // The class registered for `id`, or null.
  const UIClass* classForMessage(int id) const;

 private:
  UIRegistry();
  std::unordered_map<int, const UIClass*> classes_;
};
