// Keeps one copy of the player per user and hands a later copy's request to
// the first; the application calls it at start.
#include "single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kLineMs = 2000;  // a copy that sends nothing is dropped after this

QString baseName() { return QStringLiteral("zivaron-player-%1").arg(::getuid()); }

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

SingleInstance::SingleInstance(const QString& folder)
    : socketPath_(QDir(folder).filePath(baseName())), lock_(QDir(folder).filePath(baseName() + ".lock")) {
  lock_.setStaleLockTime(0);  // only a lock whose owner is gone is stale
}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();
}

QByteArray SingleInstance::lineOf(const Request& request) {
  switch (request.kind) {
    case Request::leapLink: return "link " + escaped(request.text);
    case Request::openAddress: return "open " + escaped(request.text);
    case Request::showPlayer: break;
  }
  return "show";
}

std::optional<SingleInstance::Request> SingleInstance::requestOf(const QByteArray& line) {
  if (line == "show") return Request{};
  if (line.startsWith("link ")) return Request{Request::leapLink, unescaped(line.mid(5))};
  if (line.startsWith("open ")) return Request{Request::openAddress, unescaped(line.mid(5))};
  return std::nullopt;
}

SingleInstance::Claim SingleInstance::claim(const Request& request) {
  if (!lock_.tryLock(0)) {
    if (lock_.error() != QLockFile::LockFailedError) return failed;
    // Never cut: a cut may fall inside an escape or a UTF-8 sequence, and
    // the rest would still read as a request.
    const QByteArray line = lineOf(request);
    if (line.size() > maxLine) return tooLong;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kConnectMs)) return another;
    socket.write(line + '\n');
    // All of it before the socket goes: a closed socket drops what it still holds.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectMs)) {
    }
    const bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written ? forwarded : another;
  }
  QLocalServer::removeServer(socketPath_);  // ours under the lock: any socket left is stale
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    delete server_;
    server_ = nullptr;
    return failed;
  }
  ::chmod(QFile::encodeName(socketPath_).constData(), S_IRUSR | S_IWUSR);
  connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
  return first;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    socket->setReadBufferSize(maxLine + 1);
    auto buffer = std::make_shared<QByteArray>();
    QTimer::singleShot(kLineMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->read(maxLine + 1 - buffer->size()));
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0 && buffer->size() <= maxLine) return;  // more to come
      const std::optional<Request> request = end >= 0 ? requestOf(buffer->left(end)) : std::nullopt;
      socket->abort();  // one line per copy; an overlong one is dropped
      // Handled from the loop once the socket is done with: the handler may
      // end in an alert, whose own loop would delete the socket under this call.
      if (request) {
        QMetaObject::invokeMethod(
            this, [this, r = *request] { if (onRequest_) onRequest_(r); }, Qt::QueuedConnection);
      }
    });
  }
}
