// The base of every UI object: handle, pool and message routing; the factory
// hands commands to it.
#include "ui_object.h"

#include "ui_host.h"

UIObject::UIObject(UIHost& host) : host_(host), api_(host.api()), handle_(host.zprtHandle()), freeId_(api_) {}

UIObject::UIObject(UIHost& self, const ZprtApi& api) : host_(self), api_(api), freeId_(api) {}

bool UIObject::runMessage(int id) {
  for (const MessageMap& entry : messageMap()) {
    if (entry.msgId == id) return entry.msgfnt(*this, id);
  }
  return false;
}

bool UIObject::reportEvent(int id) { return host_.reportEvent(id); }

void UIObject::updateError(int status) { host_.updateError(status); }
