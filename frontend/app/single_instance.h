// Only one copy runs per user: the first holds a lock file in the user's
// runtime folder and listens on a local socket; a later copy hands over what
// it was asked (a link, an address to open, or only to show the player) in
// one line and ends. The socket lives in the abstract namespace, whose names
// fit however long the folder's path is; its name is random and kept in a
// user-only file beside the lock, and each end checks that the other is the
// same user, as the folder's permissions would for a socket file. A later
// copy that finds the lock held waits a little for the running copy's
// address and socket, as a copy started at the same instant may not have
// them yet; a lock whose holder no longer runs on this host is removed,
// whether or not the file system takes locks.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

class SingleInstance : public QObject {
 public:
  // Bytes of a request line, line end excluded: the longest argument a
  // command line holds, every byte of it escaped, with its kind, so that a
  // link or address given to a later copy reaches the first whole. Only an
  // address with bytes that are not UTF-8 can be longer (each is read as
  // U+FFFD, three bytes): such a request is not sent.
  static constexpr qsizetype maxLine = 2 * 128 * 1024 + 8;

  enum Claim {
    first,      // this copy runs; later copies' requests arrive through the handler
    forwarded,  // another copy runs and has the request
    another,    // another copy runs but could not be reached: failure() says why
    failed,     // no lock could be taken or the socket not opened: failure() says what
    tooLong,    // another copy runs; the request's line is longer than maxLine and was not sent
  };

  // What a later copy hands over.
  struct Request {
    enum Kind { leapLink, openAddress, showPlayer } kind = showPlayer;
    // The link's bytes as given, UTF-8 or not, so that the running copy
    // refuses what the later one could not read; the address in UTF-8;
    // empty for show.
    QByteArray text;
    bool operator==(const Request&) const = default;
  };
  // The line a request travels as, and back; none for a line that is no request.
  static QByteArray lineOf(const Request& request);
  static std::optional<Request> requestOf(const QByteArray& line);

  // In `folder` (the user's runtime folder), for the copies of `user`.
  explicit SingleInstance(const QString& folder, uid_t user = ::getuid());
  ~SingleInstance() override;

  // Takes the lock, or hands `request` to the copy that holds it, whole or
  // not at all, trying both again for up to 2 s; blocks meanwhile.
  Claim claim(const Request& request);
  // Called from the loop with each request a later copy sends, after its
  // socket is closed; longer lines, lines cut short and lines that are no
  // request are dropped.
  void setRequestHandler(std::function<void(const Request&)> handler) { onRequest_ = std::move(handler); }
  // What failed, for a claim that did, or why the running copy could not be reached.
  QString failure() const { return failure_; }
  // The file naming the socket, and the name of the one this copy listens on.
  QString addressPath() const { return addressPath_; }
  QString serverName() const { return serverName_; }

 private:
  void accept();
  // Takes the lock, removing first one whose holder is gone.
  bool takeLock();
  // Sends `line` to the running copy; empty once sent, else why not.
  QString handOver(const QByteArray& line) const;
  Claim fail(const QString& what);

  const QString folder_;
  const uid_t user_;
  const QString addressPath_;
  QString serverName_;
  QString failure_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
  std::function<void(const Request&)> onRequest_;
};
