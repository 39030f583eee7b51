// The running copy's end of the hand-over: reads each later copy's line,
// answers it once taken, and carries it out once its copy confirmed.
#include "handover_server.h"

#include <sys/socket.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>

#include "trace.h"

namespace {

constexpr int kLineMs = 2000;  // a copy that sends nothing is dropped after this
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

bool handover::peerIs(const QLocalSocket& socket, uid_t user) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == user;
}

// One later copy's connection, from its accept to its end.
class HandoverServer::Connection : public QObject {
 public:
  // Its line being read; its request waiting for the loop to be taken;
  // answered, its confirmation awaited; done with.
  enum class Stage { reading, taking, answered, ended };

  Connection(QLocalSocket* s, QObject* parent) : QObject(parent), socket(s) {
    socket->setParent(this);
    timer.setSingleShot(true);
  }
  // Closes the socket at once; both go from the loop, so that a call of the
  // socket's own that ends here returns to a socket still there.
  void end() {
    stage = Stage::ended;
    timer.stop();
    socket->abort();
    deleteLater();
  }
  // Takes into `buffer` what the socket holds, up to `size` bytes in all.
  void readUpTo(qsizetype size) {
    if (buffer.size() < size) buffer.append(socket->read(size - buffer.size()));
  }
  // Whether the line that followed the answer is the confirmation, once enough of it came.
  std::optional<bool> confirmation() const {
    if (buffer.size() < kConfirmedSize) return std::nullopt;
    return buffer.startsWith(handover::confirmed);
  }

  QLocalSocket* const socket;
  QTimer timer;  // the bound on its line, then on its confirmation
  QByteArray buffer;
  Stage stage = Stage::reading;
  HandoverRequest request;
};

HandoverServer::HandoverServer(uid_t user, QObject* parent) : QObject(parent), user_(user) {}

HandoverServer::~HandoverServer() { stop(); }

bool HandoverServer::listen(const QString& name, QString& why) {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_->listen(name)) {
    why = server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
  return true;
}

void HandoverServer::setHandler(std::function<bool(const HandoverRequest&)> takes,
                                std::function<void(const HandoverRequest&)> carryOut) {
  takes_ = std::move(takes);
  carryOut_ = std::move(carryOut);
}

void HandoverServer::stop() {
  if (server_ == nullptr) return;
  delete server_;  // closes it, and the connections it has not handed out
  server_ = nullptr;
  const QList<QPointer<Connection>> open = connections_;
  connections_.clear();
  for (Connection* connection : open) {
    if (connection == nullptr) continue;
    if (connection->stage == Connection::Stage::answered) {
      settle(connection);
    } else if (connection->stage != Connection::Stage::ended) {
      connection->end();  // read but not yet taken: its copy tries again
    }
  }
}

void HandoverServer::accept() {
  connections_.removeIf([](const QPointer<Connection>& c) { return c.isNull(); });
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    auto* connection = new Connection(socket, this);
    if (!handover::peerIs(*socket, user_)) {
      connection->end();
      continue;
    }
    connections_.append(connection);
    socket->setReadBufferSize(handover::maxLine + 1);
    connect(&connection->timer, &QTimer::timeout, connection, [this, connection] {
      if (connection->stage == Connection::Stage::answered) {
        settle(connection);
      } else {
        connection->end();
      }
    });
    connection->timer.start(kLineMs);
    connect(socket, &QLocalSocket::readyRead, connection, [this, connection] { read(connection); });
    connect(socket, &QLocalSocket::disconnected, connection, [this, connection] {
      // A whole line may have come with the end: dropped as its copy's.
      if (connection->stage == Connection::Stage::reading) read(connection);
      switch (connection->stage) {
        case Connection::Stage::reading: connection->end(); return;
        case Connection::Stage::taking: dropped(connection); return;
        case Connection::Stage::answered: settle(connection); return;
        case Connection::Stage::ended: return;
      }
    });
  }
}

void HandoverServer::read(Connection* connection) {
  if (connection->stage == Connection::Stage::answered) {
    confirm(connection);
    return;
  }
  if (connection->stage != Connection::Stage::reading) return;  // the rest is read once answered
  connection->readUpTo(handover::maxLine + 1);
  const qsizetype end = connection->buffer.indexOf('\n');
  if (end < 0 && connection->buffer.size() <= handover::maxLine) return;  // more to come
  const std::optional<HandoverRequest> request =
      end >= 0 ? handover::requestOf(connection->buffer.left(end)) : std::nullopt;
  if (!request) {
    connection->end();  // an overlong line, or no request
    return;
  }
  connection->buffer.remove(0, end + 1);
  connection->request = *request;
  connection->stage = Connection::Stage::taking;
  connection->timer.stop();
  // Taken from the loop, outside the socket's own call: the handler may
  // end in an alert, whose own loop may delete the socket meanwhile.
  QMetaObject::invokeMethod(
      this, [this, c = QPointer<Connection>(connection)] { take(c); }, Qt::QueuedConnection);
}

void HandoverServer::take(QPointer<Connection> connection) {
  // Dropped meanwhile: its sender gave up, or the quit began.
  if (connection == nullptr || connection->stage != Connection::Stage::taking) return;
  if (stopped() || !takes_ || !takes_(connection->request)) {
    if (connection != nullptr && connection->stage != Connection::Stage::ended) connection->end();
    return;
  }
  // A quit begun in the handler (the fatal alert) dropped it: its sender
  // runs a copy of its own once this one ends.
  if (connection == nullptr || connection->stage != Connection::Stage::taking) return;
  connection->stage = Connection::Stage::answered;
  connection->timer.start(handover::answerMs);
  connection->socket->write(handover::taken);
  connection->socket->flush();  // a sender gone ends it here
  if (connection != nullptr && connection->stage == Connection::Stage::answered) confirm(connection);
}

void HandoverServer::confirm(Connection* connection) {
  connection->readUpTo(kConfirmedSize);
  const std::optional<bool> confirmed = connection->confirmation();
  if (!confirmed) return;  // more to come
  if (*confirmed) {
    carryOut(connection);
  } else {
    dropped(connection);
  }
}

void HandoverServer::settle(Connection* connection) {
  // Its reading side shut first: a confirmation its copy wrote before is
  // read here, and one written after fails in its copy, which then reports
  // nothing handed over. None is ever written whole and left unread.
  const auto fd = static_cast<int>(connection->socket->socketDescriptor());
  if (fd >= 0) ::shutdown(fd, SHUT_RD);
  connection->readUpTo(kConfirmedSize);
  while (fd >= 0 && connection->buffer.size() < kConfirmedSize) {
    char more[kConfirmedSize];
    const ssize_t got = ::recv(fd, more, static_cast<size_t>(kConfirmedSize - connection->buffer.size()), MSG_DONTWAIT);
    if (got > 0) {
      connection->buffer.append(more, got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  if (connection->confirmation().value_or(false)) {
    carryOut(connection);
  } else {
    dropped(connection);
  }
}

void HandoverServer::carryOut(Connection* connection) {
  const HandoverRequest request = connection->request;
  // Said before the socket closes, which its copy waits for before it ends.
  Trace::line(QStringLiteral("handed over: ") + QString::fromUtf8(handover::lineOf(request)));
  connection->end();
  // From the loop: carrying it out may raise an alert, whose own loop would
  // run inside the socket's call.
  QMetaObject::invokeMethod(
      this,
      [this, request] {
        if (carryOut_) carryOut_(request);
      },
      Qt::QueuedConnection);
}

void HandoverServer::dropped(Connection* connection) {
  Trace::line(QStringLiteral("hand-over dropped, its copy gone: ") +
              QString::fromUtf8(handover::lineOf(connection->request)));
  connection->end();
}
