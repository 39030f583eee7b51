// The message for a runtime folder Qt would not make or take; one copy per
// user (single_instance.cpp) says it when it has no folder for its lock.
#include "runtime_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

// Why Qt refuses `folder` as a runtime folder, or empty when it would take
// it: it makes a missing one, and takes only a folder, not a link, of the
// user's own that only the user may open.
QString refusal(const QString& folder, uid_t me) {
  const QString shown = QDir::toNativeSeparators(folder);
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
    return QStringLiteral("%1 cannot be made: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a link, not a folder").arg(shown);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(shown);
  if (st.st_uid != me) {
    const passwd* owner = ::getpwuid(st.st_uid);
    return QStringLiteral("%1 belongs to %2 (uid %3), not to you")
        .arg(shown, owner != nullptr ? QFile::decodeName(owner->pw_name) : QStringLiteral("another user"))
        .arg(st.st_uid);
  }
  if ((st.st_mode & 07777) != 0700) {
    return QStringLiteral("%1 may be opened by other users (its mode is %2, not 0700)")
        .arg(shown, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
  }
  return {};
}

}  // namespace

// Why Qt gave no runtime folder: it refused the one XDG_RUNTIME_DIR names,
// or none was set, and then refused runtime-<user> in the temporary folder.
// The folder the user gave is named first: it is the one to put right.
QString noRuntimeFolder() {
  const uid_t me = ::geteuid();
  const passwd* user = ::getpwuid(me);
  const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-") +
                           (user != nullptr ? QFile::decodeName(user->pw_name) : QString());
  const QString given = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  const QString theirs = given.isEmpty() ? QString() : refusal(given, me);
  const QString ours = refusal(fallback, me);
  QString why;
  if (!theirs.isEmpty()) {
    why = QStringLiteral("the folder XDG_RUNTIME_DIR names was not used, as %1").arg(theirs);
    if (!ours.isEmpty()) why += QStringLiteral("; nor was the temporary folder's, as %1").arg(ours);
  } else {
    why = ours;
  }
  if (why.isEmpty()) return QStringLiteral("No runtime folder could be made for the player's lock.");
  return QStringLiteral("No runtime folder could be made for the player's lock: %1. "
                        "Set XDG_RUNTIME_DIR to a folder of your own with mode 0700.")
      .arg(why);
}
