// Only one copy runs per user: the first holds a lock file and listens on a
// user-only local socket; a later copy hands over what it was asked (a link,
// an address to open, or only to show the player) in one line and ends. The
// socket of a copy that died is removed only under the lock.
#pragma once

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
    another,    // another copy runs but could not be reached
    failed,     // no lock could be taken or the socket not opened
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

  // In `folder` (the user's runtime folder).
  explicit SingleInstance(const QString& folder);
  ~SingleInstance() override;

  // Takes the lock, or hands `request` to the copy that holds it, whole or
  // not at all.
  Claim claim(const Request& request);
  // Called from the loop with each request a later copy sends, after its
  // socket is closed; longer lines, lines cut short and lines that are no
  // request are dropped.
  void setRequestHandler(std::function<void(const Request&)> handler) { onRequest_ = std::move(handler); }
  QString socketPath() const { return socketPath_; }

 private:
  void accept();

  QString socketPath_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
  std::function<void(const Request&)> onRequest_;
};
