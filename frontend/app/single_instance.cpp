// Keeps one copy of the player per user and hands a later copy's request to
// the first; the application calls it at start.
#include "single_instance.h"

#include <sys/socket.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kLineMs = 2000;  // a copy that sends nothing is dropped after this
constexpr int kNameDigits = 32;

QString baseName(uid_t user) { return QStringLiteral("zivaron-player-%1").arg(user); }

// A socket name nobody else can guess, so that no other user takes it first.
QString freshName(uid_t user) {
  QString name = baseName(user) + '-';
  for (int i = 0; i < kNameDigits / 8; ++i) {
    name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  }
  return name;
}

// The name the file at `path` holds, when it is one freshName() gives.
QString nameIn(const QString& path, uid_t user) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString name = QString::fromLatin1(file.read(256));
  const QString prefix = baseName(user) + '-';
  if (!name.startsWith(prefix) || name.size() != prefix.size() + kNameDigits) return {};
  for (const QChar c : name.mid(prefix.size())) {
    if (!c.isDigit() && (c < 'a' || c > 'f')) return {};
  }
  return name;
}

// Anyone may connect to or listen on a name in the abstract namespace: only
// the same user's copies are listened to or sent to.
bool peerIs(const QLocalSocket& socket, uid_t user) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == user;
}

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

SingleInstance::SingleInstance(const QString& folder, uid_t user)
    : folder_(folder),
      user_(user),
      addressPath_(QDir(folder).filePath(baseName(user) + ".address")),
      lock_(QDir(folder).filePath(baseName(user) + ".lock")) {
  lock_.setStaleLockTime(0);  // only a lock whose owner is gone is stale
}

SingleInstance::~SingleInstance() {
  if (server_ == nullptr) return;
  server_->close();
  QFile::remove(addressPath_);  // still under the lock
}

SingleInstance::Claim SingleInstance::fail(const QString& what) {
  delete server_;
  server_ = nullptr;
  serverName_.clear();
  if (lock_.isLocked()) lock_.unlock();
  failure_ = what;
  return failed;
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
  // Never the working folder: a lock there keeps no other copy out.
  if (folder_.isEmpty()) return fail(QStringLiteral("No runtime folder could be made for the player's lock."));
  if (!lock_.tryLock(0)) {
    if (lock_.error() != QLockFile::LockFailedError) {
      return fail(QStringLiteral("The lock file %1 cannot be made%2.")
                      .arg(QDir::toNativeSeparators(lock_.fileName()),
                           lock_.error() == QLockFile::PermissionError ? QStringLiteral(": permission denied")
                                                                        : QString()));
    }
    // Never cut: a cut may fall inside an escape or a UTF-8 sequence, and
    // the rest would still read as a request.
    const QByteArray line = lineOf(request);
    if (line.size() > maxLine) return tooLong;
    const QString name = nameIn(addressPath_, user_);
    if (name.isEmpty()) return another;
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectMs)) return another;
    if (!peerIs(socket, user_)) return another;
    socket.write(line + '\n');
    // All of it before the socket goes: a closed socket drops what it still holds.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectMs)) {
    }
    const bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written ? forwarded : another;
  }
  serverName_ = freshName(user_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_->listen(serverName_)) {
    return fail(QStringLiteral("No socket could be opened for later copies to hand over to: %1.")
                    .arg(server_->errorString()));
  }
  // Named once it listens, so that a copy that reads the name finds it; a
  // name left by a copy that died is replaced, whole, under the lock.
  QSaveFile file(addressPath_);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
      file.write(serverName_.toLatin1()) != serverName_.size() || !file.commit()) {
    return fail(QStringLiteral("The file %1 cannot be written: %2.")
                    .arg(QDir::toNativeSeparators(addressPath_), file.errorString()));
  }
  connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
  return first;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    if (!peerIs(*socket, user_)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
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
