// Keeps one copy of the player per user and hands a later copy's request to
// the first; the application calls it at start.
#include "single_instance.h"

#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <cerrno>

#include "runtime_folder.h"
#include "stale_lock.h"
#include "trace.h"

namespace {

constexpr int kConnectMs = 1000;
constexpr int kNameDigits = 32;
// A later copy tries again every kPollMs, for up to kWaitMs or kHolderWaitMs
// as givesUp() says.
constexpr int kWaitMs = 2000;
constexpr int kHolderWaitMs = 30000;
constexpr int kPollMs = 20;
// Bytes of an answer read at most: `ok` and its line end, or what stands in its place.
constexpr qsizetype kAnswerBytes = 64;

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

// An answer as a message shows it: printable ASCII, every other byte as \xNN.
QString shown(const QByteArray& answer) {
  QString out;
  for (const char c : answer) {
    const auto b = static_cast<unsigned char>(c);
    out += b >= 0x20 && b < 0x7f && c != '\\' ? QString(QLatin1Char(c))
                                             : QStringLiteral("\\x%1").arg(static_cast<uint>(b), 2, 16, QLatin1Char('0'));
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
  if (server_ == nullptr || server_->stopped()) return;
  // The name first, so that no later copy reads it anew; still under the lock.
  QFile::remove(addressPath_);
  server_->stop();
}

SingleInstance::Claim SingleInstance::fail(const QString& what) {
  delete server_;
  server_ = nullptr;
  serverName_.clear();
  if (lock_.isLocked()) lock_.unlock();
  failure_ = what;
  return failed;
}

bool SingleInstance::takeLock() {
  lockError_ = tryTake(lock_);
  return lockError_ == QLockFile::NoError;
}

handover::Outcome SingleInstance::handOver(const QByteArray& line, QString& why) const {
  using handover::CopyEvent;
  using handover::CopyState;
  using handover::Exchange;
  using handover::Outcome;
  bool absent = false;
  const QString name = nameIn(addressPath_, user_, why, absent);
  // Not there yet, or no more: the running copy is starting or quitting.
  // Judged by the look the read took: a second look may find the file the
  // running copy wrote just after, and give up on a copy that is starting.
  if (name.isEmpty()) return absent ? Outcome::noAddress : Outcome::badAddress;
  // This build's exchange first: a running copy of an earlier build listens
  // only on the name itself, and speaks the earlier one there. Each try on
  // a socket of its own, so that the second's error is its own.
  QLocalSocket current, earlier;
  for (QLocalSocket* s : {&current, &earlier}) s->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  Exchange exchange = Exchange::current;
  current.connectToServer(name + QLatin1String(handover::exchangeSuffix));
  // Nobody at a name in the abstract namespace is a refusal.
  if (!current.waitForConnected(kConnectMs) && (current.error() == QLocalSocket::ServerNotFoundError ||
                                                current.error() == QLocalSocket::ConnectionRefusedError)) {
    exchange = Exchange::earlier;
    earlier.connectToServer(name);
    static_cast<void>(earlier.waitForConnected(kConnectMs));
  }
  QLocalSocket& socket = exchange == Exchange::current ? current : earlier;
  if (socket.state() != QLocalSocket::ConnectedState) {
    why = QStringLiteral("no copy answers at the socket its address file names: %1.").arg(socket.errorString());
    return socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError
               ? Outcome::notListening
               : Outcome::connectFailed;
  }
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (!handover::peerIs(fd, user_)) {
    // As if nobody listened: anyone may take a name a copy that died left
    // behind, while the lock's holder has yet to name its own.
    why = QStringLiteral("the socket its address file names is another user's; nothing was sent to it.");
    return Outcome::otherUser;
  }
  QByteArray answer;
  // The next thing the socket tells, in the state the exchange is in.
  const auto next = [&](CopyState state) -> CopyEvent {
    switch (state) {
      case CopyState::sending: {
        // Written whole, or not at all: the running copy drops a line
        // without its end, and one aborted here is never sent on.
        socket.write(line + '\n');
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectMs)) {
        }
        if (socket.bytesToWrite() == 0) return CopyEvent::written;
        return socket.state() == QLocalSocket::ConnectedState ? CopyEvent::stalled : CopyEvent::closed;
      }
      case CopyState::awaiting: {
        // Its answer may come just before it closes: read whatever came first.
        const QDeadlineTimer answerBy(handover::answerMs);
        while (!socket.canReadLine() && socket.bytesAvailable() < kAnswerBytes &&
               socket.state() == QLocalSocket::ConnectedState &&
               socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answerBy.remainingTime())))) {
        }
        if (socket.canReadLine() || socket.bytesAvailable() >= kAnswerBytes) {
          answer = socket.readLine(kAnswerBytes + 1);
          return answer == handover::taken ? CopyEvent::ok : CopyEvent::other;
        }
        if (socket.state() == QLocalSocket::ConnectedState) return CopyEvent::timedOut;
        answer = socket.readAll();
        return answer.isEmpty() ? CopyEvent::closed : CopyEvent::other;
      }
      case CopyState::lastLook: {
        // Reading is shut: whatever came before is all that ever comes.
        answer = socket.readAll();
        while (answer.size() < kAnswerBytes && !answer.contains('\n')) {
          char more[kAnswerBytes];
          const ssize_t got = ::recv(fd, more, sizeof more, MSG_DONTWAIT);
          if (got > 0) {
            answer.append(more, got);
          } else if (got == 0 || errno != EINTR) {
            break;
          }
        }
        if (answer.isEmpty()) return CopyEvent::timedOut;
        return answer.left(answer.indexOf('\n') + 1) == handover::taken ? CopyEvent::ok : CopyEvent::other;
      }
      case CopyState::closing:
        // So that this copy ends once the running one has said it took the request.
        return socket.state() != QLocalSocket::ConnectedState || socket.waitForDisconnected(handover::answerMs)
                   ? CopyEvent::closed
                   : CopyEvent::timedOut;
      case CopyState::done: break;
    }
    return CopyEvent::closed;
  };
  CopyState state = CopyState::sending;
  for (;;) {
    const handover::CopyStep step = handover::copyStep(exchange, state, next(state));
    state = step.next;
    if (step.actions & handover::shutRead) ::shutdown(fd, SHUT_RD);
    if (step.actions & handover::sendGo) {
      socket.write(handover::confirmed);
      static_cast<void>(socket.waitForBytesWritten(kConnectMs));
    }
    if (step.actions & handover::hangUp) socket.abort();
    if (state != CopyState::done) continue;
    switch (step.outcome) {
      case Outcome::notWritten:
        why = QStringLiteral("the request could not be written whole: %1.").arg(socket.errorString());
        break;
      case Outcome::unanswered:
        why = QStringLiteral("the running copy did not answer within %1 s.").arg(handover::answerMs / 1000);
        break;
      case Outcome::otherAnswer:
        why = QStringLiteral("the running copy answered \"%1\" instead of taking the request.").arg(shown(answer));
        break;
      default:
        why = QStringLiteral("the running copy did not take the request; it may be quitting.");
        break;
    }
    return step.outcome;
  }
}

bool SingleInstance::givesUp(qint64 waitedMs, handover::Outcome outcome) const {
  // Any failure for kWaitMs: a running copy mends it, or it lasts.
  if (waitedMs < kWaitMs) return false;
  if (waitedMs >= kHolderWaitMs) return true;
  // No socket of this user's that takes requests, as the lock's holder is
  // starting (slowly on a busy machine) or quitting: for as long as it runs,
  // up to kHolderWaitMs.
  return handover::thenOf(outcome) != handover::Then::waitsWhileHolderLives || !holderLives(lock_);
}

SingleInstance::Claim SingleInstance::claim(const Request& request) {
  // Never the working folder: a lock there keeps no other copy out.
  if (folder_.isEmpty()) return fail(noRuntimeFolder());
  const QByteArray line = lineOf(request);
  QElapsedTimer waited;
  waited.start();
  QString why;
  // The lock is tried again too: the running copy may quit meanwhile.
  while (!takeLock()) {
    if (lockError_ != QLockFile::LockFailedError) {
      return fail(QStringLiteral("The lock file %1 cannot be made%2.")
                      .arg(QDir::toNativeSeparators(lock_.fileName()),
                           lockError_ == QLockFile::PermissionError ? QStringLiteral(": permission denied")
                                                                        : QString()));
    }
    // Never cut: a cut may fall inside an escape or a UTF-8 sequence, and
    // the rest would still read as a request.
    if (line.size() > maxLine) return tooLong;
    QString now;
    const handover::Outcome sent = handOver(line, now);
    if (sent == handover::Outcome::taken) return forwarded;
    if (sent == handover::Outcome::unanswered) {
      failure_ = QStringLiteral("The request was sent, but %1").arg(now);
      Trace::line(QStringLiteral("hand-over unanswered: ") + now);
      return unanswered;
    }
    if (sent == handover::Outcome::otherAnswer) {
      failure_ = QStringLiteral("It did not take the request: ") + now;
      Trace::line(QStringLiteral("hand-over failed: ") + now);
      return another;
    }
    if (now != why) Trace::line(QStringLiteral("hand-over waits: ") + now);
    why = now;
    const qint64 waitedMs = waited.elapsed();
    if (givesUp(waitedMs, sent)) {
      // A holder that ended since the lock was tried has freed it.
      if (takeLock()) break;
      // Given up for want of a socket while the holder lives: what holds the lock, where it is no player.
      const bool holderWait = handover::thenOf(sent) == handover::Then::waitsWhileHolderLives;
      if (const QString doubt = holderWait ? holderDoubt(lock_) : QString(); !doubt.isEmpty()) return fail(doubt);
      failure_ = waitedMs >= kHolderWaitMs
                     ? QStringLiteral("It could not be reached in %1 s while it runs: %2 It may be stuck.")
                           .arg(kHolderWaitMs / 1000)
                           .arg(why)
                     : QStringLiteral("It could not be reached: ") + why;
      Trace::line(QStringLiteral("hand-over failed: ") + why);
      return another;
    }
    QThread::msleep(kPollMs);
  }
  serverName_ = freshName(user_);
  server_ = new HandoverServer(user_, this);
  QString error;
  if (!server_->listen(serverName_, error)) {
    return fail(QStringLiteral("No socket could be opened for later copies to hand over to: %1.").arg(error));
  }
  server_->setHandler([this](const Request& r) { return takes_ && takes_(r); },
                      [this](const Request& r) {
                        if (carryOut_) carryOut_(r);
                      });
  // Named once it listens, so that a copy that reads the name finds it; a
  // name left by a copy that died is replaced, whole, under the lock.
  QSaveFile file(addressPath_);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
      file.write(serverName_.toLatin1()) != serverName_.size() || !file.commit()) {
    return fail(QStringLiteral("The file %1 cannot be written: %2.")
                    .arg(QDir::toNativeSeparators(addressPath_), file.errorString()));
  }
  return first;
}
