// The running copy's end of the hand-over: reads each later copy's line and
// does at each step what the exchange's table says.
#include "handover_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "trace.h"

using handover::Exchange;
using handover::ServeEvent;
using handover::ServeState;

namespace {

constexpr qsizetype kTakenSize = sizeof handover::taken - 1;
constexpr qsizetype kConfirmedSize = sizeof handover::confirmed - 1;

// A request travels as one line: a line end in its text (an argument may
// hold one) is written as \n and a backslash as \\, so that the text
// arrives whole instead of cut at the line end.
QByteArray escaped(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

QByteArray unescaped(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

QByteArray handover::lineOf(const HandoverRequest& request) {
  switch (request.kind) {
    case HandoverRequest::leapLink: return "link " + escaped(request.text);
    case HandoverRequest::openAddress: return "open " + escaped(request.text);
    case HandoverRequest::showPlayer: break;
  }
  return "show";
}

std::optional<HandoverRequest> handover::requestOf(const QByteArray& line) {
  if (line == "show") return HandoverRequest{};
  if (line.startsWith("link ")) return HandoverRequest{HandoverRequest::leapLink, unescaped(line.mid(5))};
  if (line.startsWith("open ")) return HandoverRequest{HandoverRequest::openAddress, unescaped(line.mid(5))};
  return std::nullopt;
}

bool handover::peerIs(int fd, uid_t user) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == user;
}

// Hands each connection's descriptor over as it is accepted, with the
// exchange its name speaks.
class HandoverServer::Listener : public QLocalServer {
 public:
  Listener(HandoverServer* server, Exchange exchange) : QLocalServer(server), server_(server), exchange_(exchange) {
    setSocketOptions(QLocalServer::AbstractNamespaceOption);
  }

 protected:
  void incomingConnection(quintptr fd) override { server_->accept(static_cast<qintptr>(fd), exchange_); }

 private:
  HandoverServer* const server_;
  const Exchange exchange_;
};

// One later copy's connection, from its accept to its end.
class HandoverServer::Connection : public QObject {
 public:
  Connection(int descriptor, Exchange e, QObject* parent)
      : QObject(parent), fd(descriptor), exchange(e), notifier(descriptor, QSocketNotifier::Read) {
    timer.setSingleShot(true);
  }
  ~Connection() override {
    if (fd >= 0) ::close(fd);
  }
  // Closes the socket at once; the object goes from the loop, so that a
  // call of its own that ends here returns to an object still there.
  void end() {
    state = ServeState::ended;
    timer.stop();
    notifier.setEnabled(false);
    ::close(fd);
    fd = -1;
    deleteLater();
  }

  int fd;
  const Exchange exchange;
  QSocketNotifier notifier;
  QTimer timer;  // the bound on its line, then on its confirmation
  QByteArray buffer;
  ServeState state = ServeState::reading;
  HandoverRequest request;
};

HandoverServer::HandoverServer(uid_t user, QObject* parent) : QObject(parent), user_(user) {}

HandoverServer::~HandoverServer() { stop(); }

bool HandoverServer::listen(const QString& name, QString& why) {
  for (const Exchange exchange : {Exchange::earlier, Exchange::current}) {
    auto* server = new Listener(this, exchange);
    servers_.append(server);
    const QString at = exchange == Exchange::current ? name + QLatin1String(handover::exchangeSuffix) : name;
    if (!server->listen(at)) {
      why = server->errorString();
      qDeleteAll(servers_);
      servers_.clear();
      return false;
    }
  }
  return true;
}

void HandoverServer::setHandler(std::function<bool(const HandoverRequest&)> takes,
                                std::function<void(const HandoverRequest&)> carryOut) {
  takes_ = std::move(takes);
  carryOut_ = std::move(carryOut);
}

int HandoverServer::connections() const {
  int open = 0;
  for (const QPointer<Connection>& c : connections_) open += c != nullptr && c->state != ServeState::ended ? 1 : 0;
  return open;
}

void HandoverServer::stop() {
  if (stopped()) return;
  qDeleteAll(servers_);  // closes them, and the connections not yet accepted
  servers_.clear();
  const QList<QPointer<Connection>> open = connections_;
  for (const QPointer<Connection>& connection : open) {
    if (connection != nullptr && connection->state != ServeState::ended) feed(connection, ServeEvent::quitBegins);
  }
}

void HandoverServer::accept(qintptr descriptor, Exchange exchange) {
  const int fd = static_cast<int>(descriptor);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (stopped() || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || !handover::peerIs(fd, user_)) {
    ::close(fd);
    return;
  }
  auto* connection = new Connection(fd, exchange, this);
  connections_.removeIf([](const QPointer<Connection>& c) { return c.isNull(); });
  connections_.append(connection);
  connect(&connection->notifier, &QSocketNotifier::activated, connection, [this, connection] { read(connection); });
  connect(&connection->timer, &QTimer::timeout, connection,
          [this, connection] { feed(connection, ServeEvent::timedOut); });
  connection->timer.start(handover::lineMs);
}

void HandoverServer::read(Connection* c) {
  const QPointer<Connection> connection(c);
  // What the buffer holds as events: a line once whole; after it, bytes
  // ahead of the answer; after the answer, the line that follows it.
  const auto digest = [this, &connection] {
    if (connection->state == ServeState::reading) {
      const qsizetype lineEnd = connection->buffer.indexOf('\n');
      if (lineEnd < 0) {
        if (connection->buffer.size() > handover::maxLine) feed(connection, ServeEvent::noRequest);
        return;
      }
      const std::optional<HandoverRequest> request = handover::requestOf(connection->buffer.left(lineEnd));
      connection->buffer.remove(0, lineEnd + 1);
      if (!request) {
        feed(connection, ServeEvent::noRequest);
        return;
      }
      connection->request = *request;
      feed(connection, ServeEvent::line);
    }
    if (connection == nullptr || connection->buffer.isEmpty()) return;
    if (connection->state == ServeState::asking) {
      feed(connection, ServeEvent::ahead);
    } else if (connection->state == ServeState::answered &&
               (connection->buffer.size() >= kConfirmedSize || connection->buffer.contains('\n'))) {
      feed(connection,
           connection->buffer.startsWith(handover::confirmed) ? ServeEvent::go : ServeEvent::otherLine);
    }
  };
  while (connection != nullptr && connection->state != ServeState::ended) {
    char chunk[4096];
    const qsizetype room = connection->state == ServeState::reading
                               ? std::min<qsizetype>(sizeof chunk, handover::maxLine + 1 - connection->buffer.size())
                               : static_cast<qsizetype>(sizeof chunk);
    const ssize_t got = ::recv(connection->fd, chunk, static_cast<size_t>(std::max<qsizetype>(room, 1)), MSG_DONTWAIT);
    if (got > 0) {
      connection->buffer.append(chunk, got);
      digest();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Closed by its copy: with the answer unread when it gave up.
    feed(connection, got < 0 && errno == ECONNRESET ? ServeEvent::closedUnread : ServeEvent::closed);
  }
}

void HandoverServer::ask(QPointer<Connection> connection) {
  // Let go meanwhile: its copy gave up, or the quit began.
  if (connection == nullptr || connection->state != ServeState::asking) return;
  const bool takes = !stopped() && takes_ && takes_(connection->request);
  // Its handler may run a loop of its own (the fatal alert), in which its
  // copy may leave or the quit begin: then it is gone, or done with.
  if (connection == nullptr || connection->state != ServeState::asking) return;
  feed(connection, takes ? ServeEvent::takes : ServeEvent::refuses);
}

void HandoverServer::feed(Connection* c, ServeEvent event) {
  const QPointer<Connection> connection(c);
  const handover::ServeStep step = handover::serveStep(c->exchange, c->state, event);
  c->state = step.next;
  const HandoverRequest request = c->request;
  const QString line = QString::fromUtf8(handover::lineOf(request));
  if (step.actions & handover::ask) {
    c->timer.stop();
    // Taken from the loop, outside the socket's own call: the handler may
    // end in an alert, whose own loop may end the connection meanwhile.
    QMetaObject::invokeMethod(this, [this, connection] { ask(connection); }, Qt::QueuedConnection);
  }
  if (step.actions & handover::answer) {
    // Written whole or refused: a copy that gave up shut its reading side
    // first, so that an `ok` it would never read fails here.
    const ssize_t sent = ::send(c->fd, handover::taken, kTakenSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == kTakenSize) c->timer.start(handover::answerMs);
    feed(c, sent == kTakenSize ? ServeEvent::written : ServeEvent::unwritten);
    return;
  }
  if (step.actions & handover::traceDropped) Trace::line(QStringLiteral("hand-over dropped, its copy gone: ") + line);
  // Said before the socket closes, which its copy waits for before it ends.
  if (step.actions & handover::carryOut) Trace::line(QStringLiteral("handed over: ") + line);
  if (step.actions & handover::end) c->end();
  // Now, not from the loop: a quit that begins next would never get to it.
  if ((step.actions & handover::carryOut) && carryOut_) carryOut_(request);
  if ((step.actions & handover::awaitClose) && connection != nullptr) awaitClose(connection);
}

void HandoverServer::awaitClose(Connection* c) {
  const QPointer<Connection> connection(c);
  const QDeadlineTimer by(handover::answerMs);
  while (connection != nullptr && connection->state == ServeState::answered) {
    pollfd wait{connection->fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(std::max<qint64>(0, by.remainingTime())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      feed(connection, ServeEvent::timedOut);
      return;
    }
    read(connection);
  }
}
