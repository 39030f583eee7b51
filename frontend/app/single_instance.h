// Only one copy runs per user: the first holds a lock file in the user's
// runtime folder and listens on a local socket; a later copy hands over what
// it was asked (a link, an address to open, or only to show the player) in
// one line and ends. The socket lives in the abstract namespace, whose names
// fit however long the folder's path is; its name is random and kept in a
// user-only file beside the lock, and each end checks that the other is the
// same user, as the folder's permissions would for a socket file. The
// exchange on the socket is handover_exchange.h's; a copy that quits takes
// no request and stops listening, keeping its lock until it ends. A later copy that finds
// the lock held waits while its holder runs without a socket of this user's
// to hand over to (starting, or quitting), and runs itself once the lock is
// free; a lock whose holder no longer runs on this host is removed, whether
// or not the file system takes locks.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "handover_server.h"

class SingleInstance : public QObject {
 public:
  // Bytes of a request line, line end excluded.
  static constexpr qsizetype maxLine = handover::maxLine;

  enum Claim {
    first,       // this copy runs; later copies' requests arrive through the handler
    forwarded,   // another copy runs and has taken the request
    another,     // another copy runs but could not be reached: failure() says why
    unanswered,  // the request was sent but not answered, so may not have arrived: failure() says more
    failed,      // no lock could be taken or the socket not opened: failure() says what
    tooLong,     // another copy runs; the request's line is longer than maxLine and was not sent
  };

  using Request = HandoverRequest;
  // The line a request travels as, and back; none for a line that is no request.
  static QByteArray lineOf(const Request& request) { return handover::lineOf(request); }
  static std::optional<Request> requestOf(const QByteArray& line) { return handover::requestOf(line); }

  // In `folder` (the user's runtime folder), for the copies of `user`.
  explicit SingleInstance(const QString& folder, uid_t user = ::getuid());
  ~SingleInstance() override;

  // Takes the lock, or hands `request` to the copy that holds it, whole or
  // not at all, trying both again for up to 2 s, or up to 30 s while the
  // lock's holder runs and names no socket of this user's that takes it;
  // blocks meanwhile. Reports it handed over only once the running copy
  // answered that it carries it out.
  Claim claim(const Request& request);
  // Called from the loop, outside the socket's own calls: `takes` with each
  // request a later copy sends, answering whether it would take it, which
  // is then answered unless the quit began meanwhile; `carryOut` with each
  // taken, as its copy is answered, never with one whose copy gave up.
  // Longer lines, lines cut short and lines that are no request are
  // dropped unanswered.
  void setRequestHandler(std::function<bool(const Request&)> takes, std::function<void(const Request&)> carryOut) {
    takes_ = std::move(takes);
    carryOut_ = std::move(carryOut);
  }
  // As the quit begins: no request is taken any more, the socket is closed
  // and its name removed, so that a later copy waits for the lock, which is
  // kept until this object goes. A request answered to a copy of an
  // earlier build is settled first, there and then.
  void stopTaking();
  // Connections of later copies the running copy is not yet done with.
  int connections() const { return server_ != nullptr ? server_->connections() : 0; }
  // What failed, for a claim that did, or why the running copy could not be reached.
  QString failure() const { return failure_; }
  // The file naming the socket, and the name of the one this copy listens on.
  QString addressPath() const { return addressPath_; }
  QString lockPath() const { return lock_.fileName(); }
  QString serverName() const { return serverName_; }

 private:
  // Takes the lock, removing first one whose holder is gone.
  bool takeLock();
  // Sends `line` to the running copy, in the exchange it speaks; `why`
  // says why it was not taken.
  handover::Outcome handOver(const QByteArray& line, QString& why) const;
  // Whether a later copy that has tried for `waitedMs`, its last try ending
  // as `outcome`, stops trying.
  bool givesUp(qint64 waitedMs, handover::Outcome outcome) const;
  Claim fail(const QString& what);

  const QString folder_;
  const uid_t user_;
  const QString addressPath_;
  QString serverName_;
  QString failure_;
  QLockFile lock_;
  QLockFile::LockError lockError_ = QLockFile::NoError;  // of the last try
  HandoverServer* server_ = nullptr;
  std::function<bool(const Request&)> takes_;
  std::function<void(const Request&)> carryOut_;
};
