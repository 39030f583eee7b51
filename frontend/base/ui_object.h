// The base of every UI object: it holds the controller's handle and the pool
// of its last pooled pop, and routes message ids to the handlers of its map.
#pragma once

#include <QObject>
#include <cstdint>
#include <span>

#include "message_map.h"
#include "zprt_free_id.h"

struct ZprtApi;
class UIHost;

class UIObject : public QObject {
 public:
  // Takes the controller's handle as it is now: objects are made from
  // commands, that is once the controller has started.
  explicit UIObject(UIHost& host);
  ~UIObject() override = default;

  int32_t zprtHandle() const { return handle_; }
  int getId() const { return classID(); }
  // -1 for a class that registers nothing.
  virtual int classID() const { return -1; }
  // The handler of `id` in this class's map, and its success; false for an
  // id the map does not hold.
  bool runMessage(int id);
  // Asks the controller to report `id` (now, or after the open turn).
  bool reportEvent(int id);
  // Passes a library status to the controller's last error.
  void updateError(int status);

  UIHost& host() const { return host_; }
  const ZprtApi& api() const { return api_; }
  ZprtFreeId& freeId() { return freeId_; }

 protected:
  // For the controller itself, which is made before it has a handle.
  UIObject(UIHost& self, const ZprtApi& api);
  virtual std::span<const MessageMap> messageMap() const { return {}; }

 private:
  UIHost& host_;
  const ZprtApi& api_;
  int32_t handle_ = 0;
  ZprtFreeId freeId_;
};
