// One entry of a UI class's message map: a message id and its handler.
#pragma once

class UIObject;

struct MessageMap {
  // A handler gets the object and the id it runs for, and answers success.
  using Handler = bool (*)(UIObject& object, int id);
  int msgId;
  Handler msgfnt;
};
