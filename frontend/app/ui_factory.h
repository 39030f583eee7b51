// Makes one UI object per class on the first command for it and keeps it
// until cleared; hands commands and events to the object registered for them.
#pragma once

#include <map>

class UIHost;
class UIObject;

class UIFactory {
 public:
  explicit UIFactory(UIHost& host) : host_(host) {}
  ~UIFactory() { clear(); }
  UIFactory(const UIFactory&) = delete;
  UIFactory& operator=(const UIFactory&) = delete;

  // The object for `id`, made if missing, runs its handler; false when no
  // class is registered for it or the handler fails.
  bool dispatchCommand(int id);
  // The existing object for `id` runs its handler; false when there is none.
  bool reportEvent(int id);
  // The object of the class registered for `id`: the kept one, else (when
  // `create`) a new one that is kept; null when none.
  UIObject* getObject(int id, bool create);
  UIObject* findObject(int classId) const;
  // Releases every kept object (shared ones are only forgotten).
  void clear();

 private:
  struct Kept {
    UIObject* object;
    bool shared;
  };
  UIHost& host_;
  std::map<int, Kept> cachedObjects_;
};
