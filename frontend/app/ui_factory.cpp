// Makes the UI objects and hands them their commands and events; the
// controller calls it in each turn.
#include "ui_factory.h"

#include "ui_object.h"
#include "ui_registry.h"

bool UIFactory::dispatchCommand(int id) {
  UIObject* object = getObject(id, true);
  return object != nullptr && object->runMessage(id);
}

bool UIFactory::reportEvent(int id) {
  UIObject* object = getObject(id, false);
  return object != nullptr && object->runMessage(id);
}

UIObject* UIFactory::getObject(int id, bool create) {
  const UIClass* cls = UIRegistry::sharedInstance().classForMessage(id);
  if (cls == nullptr) return nullptr;
  if (UIObject* kept = findObject(cls->classId)) return kept;
  if (!create) return nullptr;
  UIObject* made = cls->buildUI(host_);
  if (made != nullptr) cachedObjects_[cls->classId] = Kept{made, cls->shared};
  return made;
}

UIObject* UIFactory::findObject(int classId) const {
  const auto it = cachedObjects_.find(classId);
  return it == cachedObjects_.end() ? nullptr : it->second.object;
}

void UIFactory::clear() {
  std::map<int, Kept> kept;
  kept.swap(cachedObjects_);  // a destructor may look into the factory
  for (auto& entry : kept) {
    if (!entry.second.shared) delete entry.second.object;
  }
}
