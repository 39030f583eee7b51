// Only one copy runs per user: the first holds a lock file and listens on a
// user-only local socket; a later copy hands its link over (one line) and
// ends. The socket of a copy that died is removed only under the lock.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
 public:
  static constexpr qsizetype maxLine = 4096;  // bytes of a forwarded link, line end excluded

  enum Claim {
    first,      // this copy runs; links from later copies arrive through onLink
    forwarded,  // another copy runs and has the link
    another,    // another copy runs (no link to hand over, or it could not be)
    failed,     // no lock could be taken or the socket not opened
  };

  // In `folder` (the user's runtime folder).
  explicit SingleInstance(const QString& folder);
  ~SingleInstance() override;

  Claim claim(const QString& linkToForward);
  // Called with each complete line a later copy sends; longer lines and
  // lines cut short are dropped.
  void setLinkHandler(std::function<void(const QString& raw)> handler) { onLink_ = std::move(handler); }
  QString socketPath() const { return socketPath_; }

 private:
  void accept();

  QString socketPath_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> onLink_;
};
