// The running copy's end of the hand-over, and the request line both ends
// share. What each end does at each step is the exchange's table
// (handover_exchange.h); this end carries it out on its sockets.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "handover_exchange.h"

class QLocalServer;

// What a later copy hands over.
struct HandoverRequest {
  enum Kind { leapLink, openAddress, showPlayer } kind = showPlayer;
  // The link's bytes as given, UTF-8 or not, so that the running copy
  // refuses what the later one could not read; the address in UTF-8;
  // empty for show.
  QByteArray text;
  bool operator==(const HandoverRequest&) const = default;
};

namespace handover {

// Bytes of a request line, line end excluded: the longest argument a
// command line holds, every byte of it escaped, with its kind, so that a
// link or address given to a later copy reaches the first whole. Only an
// address with bytes that are not UTF-8 can be longer (each is read as
// U+FFFD, three bytes): such a request is not sent.
inline constexpr qsizetype maxLine = 2 * 128 * 1024 + 8;
// The running copy's answer as it carries a request out.
inline constexpr char taken[] = "ok\n";
// What a later copy of the build before wrote once it read `ok`.
inline constexpr char confirmed[] = "go\n";
// A request written whole is answered within this; else the other end is
// taken for stopped.
inline constexpr int answerMs = 10000;
// A connection that sends no whole line within this is closed.
inline constexpr int lineMs = 2000;

// The line a request travels as, and back; none for a line that is no request.
QByteArray lineOf(const HandoverRequest& request);
std::optional<HandoverRequest> requestOf(const QByteArray& line);
// Anyone may connect to or listen on a name in the abstract namespace: only
// the same user's copies are listened to or sent to.
bool peerIs(int fd, uid_t user);

}  // namespace handover

class HandoverServer : public QObject {
 public:
  // For the copies of `user`.
  HandoverServer(uid_t user, QObject* parent);
  ~HandoverServer() override;

  // Listens on `name` in the abstract namespace, for the earlier exchange,
  // and on `name` with the exchange's suffix, for this build's; `why` says
  // why not.
  bool listen(const QString& name, QString& why);
  // `takes` with each request a later copy sends, from the loop, answering
  // whether it would take it; `carryOut` with each taken, there and then as
  // its copy is answered (a copy of the earlier exchange: as it confirms or
  // closes, or as the quit settles it), with its connection already closed.
  // Longer lines, lines cut short and lines that are no request are dropped
  // unanswered.
  void setHandler(std::function<bool(const HandoverRequest&)> takes,
                  std::function<void(const HandoverRequest&)> carryOut);
  // No request is taken any more and the sockets are closed. A request
  // answered to a copy of the earlier exchange is settled first: carried
  // out once its copy read the answer. Every other ends unanswered, and its
  // copy, which has not reported it handed over, tries again.
  void stop();
  bool stopped() const { return servers_.isEmpty(); }
  // Connections not yet done with.
  int connections() const;

 private:
  class Listener;
  class Connection;
  void accept(qintptr fd, handover::Exchange exchange);
  // What the socket holds, as events of the exchange.
  void read(Connection* connection);
  void ask(QPointer<Connection> connection);
  // Takes `event` through the exchange's table and does what it says.
  void feed(Connection* connection, handover::ServeEvent event);
  // Waits, bounded, for the copy's close or confirmation.
  void awaitClose(Connection* connection);

  const uid_t user_;
  QList<QLocalServer*> servers_;
  QList<QPointer<Connection>> connections_;
  std::function<bool(const HandoverRequest&)> takes_;
  std::function<void(const HandoverRequest&)> carryOut_;
};
