#include "ui_object.h"

#include "zprt_controller.h"

UIObject::UIObject(ZprtController& controller)
    : controller_(controller), api_(controller.api()), handle_(controller.zprtHandle()), freeId_(api_) {}

UIObject::UIObject(ZprtController& self, const ZprtApi& api) : controller_(self), api_(api), freeId_(api) {}

bool UIObject::runMessage(int id) {
  for (const MessageMap& entry : messageMap()) {
    if (entry.msgId == id) return entry.msgfnt(*this, id);
  }
  return false;
}

bool UIObject::reportEvent(int id) { return controller_.reportEvent(id); }

void UIObject::updateError(int status) { controller_.updateError(status); }
