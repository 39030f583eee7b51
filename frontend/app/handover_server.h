// The running copy's end of the hand-over, and what both ends share. A later
// copy sends its request in one line; the running copy answers `taken` once
// it would take it; the later copy then writes `confirmed`, and ends once the
// running copy, having said so, closes. Only a confirmed request is carried
// out: a later copy that gave up waiting for the answer (its running copy
// was stopped, or its loop held) has told its user that the request may not
// have arrived, and closes without confirming.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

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
// The running copy's answer: it takes the request once confirmed.
inline constexpr char taken[] = "ok\n";
// The later copy's, once it read that answer: it reports the request handed over.
inline constexpr char confirmed[] = "go\n";
// A request written whole is answered within this, and an answer confirmed
// within this; else the other end is taken for gone.
inline constexpr int answerMs = 10000;

// The line a request travels as, and back; none for a line that is no request.
QByteArray lineOf(const HandoverRequest& request);
std::optional<HandoverRequest> requestOf(const QByteArray& line);
// Anyone may connect to or listen on a name in the abstract namespace: only
// the same user's copies are listened to or sent to.
bool peerIs(const QLocalSocket& socket, uid_t user);

}  // namespace handover

class HandoverServer : public QObject {
 public:
  // For the copies of `user`.
  HandoverServer(uid_t user, QObject* parent);
  ~HandoverServer() override;

  // Listens on `name` in the abstract namespace; `why` says why not.
  bool listen(const QString& name, QString& why);
  // Each called from the loop, outside the socket's own calls: `takes` with
  // each request a later copy sends, answering whether it would take it;
  // `carryOut` with each taken whose copy confirmed the answer. Longer
  // lines, lines cut short and lines that are no request are dropped
  // unanswered.
  void setHandler(std::function<bool(const HandoverRequest&)> takes,
                  std::function<void(const HandoverRequest&)> carryOut);
  // No request is taken any more and the socket is closed. A request whose
  // confirmation arrived is still carried out; every other ends unanswered
  // or unconfirmed, and its copy, which has not reported it handed over,
  // tries again.
  void stop();
  bool stopped() const { return server_ == nullptr; }

 private:
  class Connection;
  void accept();
  void read(Connection* connection);
  void take(QPointer<Connection> connection);
  // Carries out an answered connection's request once its confirmation came;
  // drops it for any other line.
  void confirm(Connection* connection);
  // Ends an answered connection that awaits no more: carries out its request
  // if its confirmation arrived, else drops it, as its copy has gone.
  void settle(Connection* connection);
  void carryOut(Connection* connection);
  void dropped(Connection* connection);

  const uid_t user_;
  QLocalServer* server_ = nullptr;
  QList<QPointer<Connection>> connections_;
  std::function<bool(const HandoverRequest&)> takes_;
  std::function<void(const HandoverRequest&)> carryOut_;
};
