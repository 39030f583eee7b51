// Keeps one copy of the player per user and hands a later copy's request to
// the first; the application calls it at start.
#include "single_instance.h"

#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "runtime_folder.h"
#include "stale_lock.h"
#include "trace.h"

namespace {

constexpr int kConnectMs = 1000;
constexpr int kLineMs = 2000;  // a copy that sends nothing is dropped after this
constexpr int kNameDigits = 32;
// A later copy tries again every kPollMs for kWaitMs; while the lock's
// holder runs and names no socket that takes requests (it is starting,
// slowly on a busy machine, or quitting), for up to kHolderWaitMs.
constexpr int kWaitMs = 2000;
constexpr int kHolderWaitMs = 30000;
constexpr int kPollMs = 20;
// A request written whole is answered within this, or told as maybe lost.
constexpr int kAnswerMs = 10000;
constexpr char kTaken[] = "ok\n";

QString baseName(uid_t user) { return QStringLiteral("zivaron-player-%1").arg(user); }

// A socket name nobody else can guess, so that no other user takes it first.
QString freshName(uid_t user) {
  QString name = baseName(user) + '-';
  for (int i = 0; i < kNameDigits / 8; ++i) {
    name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  }
  return name;
}

// The name the file at `path` holds, when it is one freshName() gives; else
// empty, with `why` saying what the file is short of, and `absent` set when
// no file was there.
QString nameIn(const QString& path, uid_t user, QString& why, bool& absent) {
  QFile file(path);
  absent = false;
  if (!file.open(QIODevice::ReadOnly)) {
    absent = !file.exists();
    why = absent ? QStringLiteral("the running copy's address file %1 is not there.").arg(QDir::toNativeSeparators(path))
                 : QStringLiteral("the running copy's address file %1 cannot be read: %2.")
                       .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
  }
  const QString name = QString::fromLatin1(file.read(256));
  const QString prefix = baseName(user) + '-';
  const auto digit = [](QChar c) { return c.isDigit() || (c >= 'a' && c <= 'f'); };
  const QString digits = name.mid(prefix.size());
  if (!name.startsWith(prefix) || digits.size() != kNameDigits || !std::all_of(digits.begin(), digits.end(), digit)) {
    why =
        QStringLiteral("the running copy's address file %1 holds no socket name.").arg(QDir::toNativeSeparators(path));
    return {};
  }
  return name;
}

// Ends a connection the running copy is done with, answered or not.
void drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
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

SingleInstance::~SingleInstance() { stopTaking(); }

void SingleInstance::stopTaking() {
  if (server_ == nullptr) return;
  // The name first, so that no later copy reads it anew; still under the lock.
  QFile::remove(addressPath_);
  delete server_;  // closes it, and the connections it has not handed out
  server_ = nullptr;
  // Those read but not yet taken end unanswered: their copies try again.
  for (QLocalSocket* socket : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) drop(socket);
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

bool SingleInstance::takeLock() { return tryTake(lock_); }

SingleInstance::Sent SingleInstance::handOver(const QByteArray& line, QString& why) const {
  bool absent = false;
  const QString name = nameIn(addressPath_, user_, why, absent);
  // Not there yet, or no more: the running copy is starting or quitting.
  // Judged by the look the read took: a second look may find the file the
  // running copy wrote just after, and give up on a copy that is starting.
  if (name.isEmpty()) return absent ? Sent::starting : Sent::again;
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMs)) {
    why = QStringLiteral("no copy answers at the socket its address file names: %1.").arg(socket.errorString());
    // Nobody listens there: a name the running copy is about to replace or remove.
    return socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError
               ? Sent::starting
               : Sent::again;
  }
  if (!peerIs(socket, user_)) {
    why = QStringLiteral("the socket its address file names is another user's; nothing was sent to it.");
    return Sent::again;
  }
  socket.write(line + '\n');
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectMs)) {
  }
  // A line without its end is dropped by the running copy: it may be sent again.
  if (socket.bytesToWrite() > 0) {
    socket.abort();  // nothing more of it goes, so that the line never arrives twice
    why = QStringLiteral("the request could not be written whole: %1.").arg(socket.errorString());
    return Sent::again;
  }
  // Its answer may come just before it closes: read whatever came first.
  const QDeadlineTimer answerBy(kAnswerMs);
  while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
         socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answerBy.remainingTime())))) {
  }
  if (socket.canReadLine() && socket.readLine() == kTaken) {
    socket.disconnectFromServer();
    return Sent::taken;
  }
  if (socket.state() == QLocalSocket::ConnectedState) {
    // Written whole: it may yet be read, and is never sent again.
    socket.abort();
    why = QStringLiteral("the running copy did not answer within %1 s.").arg(kAnswerMs / 1000);
    return Sent::unanswered;
  }
  why = QStringLiteral("the running copy did not take the request; it may be quitting.");
  return Sent::starting;
}

SingleInstance::Claim SingleInstance::claim(const Request& request) {
  // Never the working folder: a lock there keeps no other copy out.
  if (folder_.isEmpty()) return fail(noRuntimeFolder());
  const QByteArray line = lineOf(request);
  const QDeadlineTimer deadline(kWaitMs), holderDeadline(kHolderWaitMs);
  QString why;
  // The lock is tried again too: the running copy may quit meanwhile.
  while (!takeLock()) {
    if (lock_.error() != QLockFile::LockFailedError) {
      return fail(QStringLiteral("The lock file %1 cannot be made%2.")
                      .arg(QDir::toNativeSeparators(lock_.fileName()),
                           lock_.error() == QLockFile::PermissionError ? QStringLiteral(": permission denied")
                                                                        : QString()));
    }
    // Never cut: a cut may fall inside an escape or a UTF-8 sequence, and
    // the rest would still read as a request.
    if (line.size() > maxLine) return tooLong;
    QString now;
    const Sent sent = handOver(line, now);
    if (sent == Sent::taken) return forwarded;
    if (sent == Sent::unanswered) {
      failure_ = QStringLiteral("The request was sent, but %1").arg(now);
      Trace::line(QStringLiteral("hand-over unanswered: ") + now);
      return unanswered;
    }
    if (now != why) Trace::line(QStringLiteral("hand-over waits: ") + now);
    why = now;
    if (holderDeadline.hasExpired()) {
      // As below: a holder that ended since the lock was tried has freed it.
      if (sent == Sent::starting && takeLock()) break;
      failure_ = QStringLiteral("It could not be reached in %1 s while it runs: %2 It may be stuck.")
                     .arg(kHolderWaitMs / 1000)
                     .arg(why);
      Trace::line(QStringLiteral("hand-over failed: ") + why);
      return another;
    }
    if (deadline.hasExpired() && (sent != Sent::starting || !holderLives(lock_))) {
      // A holder that ended since the lock was tried has freed it.
      if (sent == Sent::starting && takeLock()) break;
      failure_ = QStringLiteral("It could not be reached: ") + why;
      Trace::line(QStringLiteral("hand-over failed: ") + why);
      return another;
    }
    QThread::msleep(kPollMs);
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
    // Each goes once done with, so that none stays until the copy quits.
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIs(*socket, user_)) {
      drop(socket);
      continue;
    }
    socket->setReadBufferSize(maxLine + 1);
    auto* late = new QTimer(socket);
    late->setSingleShot(true);
    connect(late, &QTimer::timeout, socket, [socket] { drop(socket); });
    late->start(kLineMs);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, late] {
      if (!late->isActive()) return;  // one line per copy, already read
      buffer->append(socket->read(maxLine + 1 - buffer->size()));
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0 && buffer->size() <= maxLine) return;  // more to come
      const std::optional<Request> request = end >= 0 ? requestOf(buffer->left(end)) : std::nullopt;
      if (!request) {
        drop(socket);  // an overlong line, or no request
        return;
      }
      late->stop();
      // Taken from the loop, outside the socket's own call: the handler may
      // end in an alert, whose own loop may delete the socket meanwhile.
      QMetaObject::invokeMethod(
          this, [this, s = QPointer<QLocalSocket>(socket), r = *request] { take(s, r); }, Qt::QueuedConnection);
    });
  }
}

void SingleInstance::take(QPointer<QLocalSocket> socket, const Request& request) {
  // A sender that gave up is not answered, nor is its request carried out.
  if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState) return;
  if (server_ == nullptr || !onRequest_ || !onRequest_(request)) {
    if (socket != nullptr) drop(socket);
    return;
  }
  // A quit begun in the handler (the fatal alert) dropped it: what it took
  // is not carried out, and its sender runs a copy of its own once this one ends.
  if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState) return;
  // Sent now, not from the loop: a quit that begins before the loop runs
  // again (the fatal alert the request itself may raise) drops the socket.
  socket->write(kTaken);
  socket->flush();
  socket->disconnectFromServer();  // once written; then deleted
}
