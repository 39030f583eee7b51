// Which UI class handles each message id, for the whole process. Filled on
// first use with every shipped class; a later entry for an id replaces the
// earlier one.
#pragma once

#include <unordered_map>

#include "ui_class.h"

class UIRegistry final : public UIClassTable {
 public:
  static UIRegistry& sharedInstance();

  using UIClassTable::registerClass;
  void registerClass(const UIClass& cls, int id) override { classes_[id] = &cls; }
  // The class registered for `id`, or null.
  const UIClass* classForMessage(int id) const;

 private:
  UIRegistry();
  std::unordered_map<int, const UIClass*> classes_;
};
