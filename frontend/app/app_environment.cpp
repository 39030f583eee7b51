// Sets up the folders the library and the front-end work in, once at start;
// the application calls it.
#include "app_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app_settings.h"
#include "tools.h"

// Works out the start-up folders in two steps: resolve only reads the environment and the disk and
// fills a Folders, and apply takes that record and changes the process. A variable that is unset
// or empty counts as not given, so the installed or build-tree default replaces it.
AppEnvironment::Folders AppEnvironment::resolve(const QString& appDir, const QString& buildResources) {
  Folders f;
  const QString installed = QDir(appDir).absoluteFilePath(QStringLiteral("../share/zivaron-player/binaries"));
  const bool isInstalled = QFileInfo(installed).isDir();
  f.resdir = qEnvironmentVariable("ZIVARON_RESDIR");
  // For appDir /opt/p/bin the installed candidate cleans to /opt/p/share/zivaron-player/binaries.
  if (f.resdir.isEmpty()) f.resdir = QDir::cleanPath(isInstalled ? installed : buildResources);
  f.outdir = qEnvironmentVariable("ZIVARON_OUTDIR");
  if (f.outdir.isEmpty()) {
    f.outdir = isInstalled ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : appDir;
  }
  f.outdir = QDir::cleanPath(f.outdir);
  f.config = QDir(f.outdir).filePath(QStringLiteral("config"));
  const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
  // Without this folder outputPath stays empty, which makes apply skip creating it.
  if (!documents.isEmpty() && QFileInfo(documents.first()).isDir()) {
    f.outputPath = QDir(documents.first()).filePath(QStringLiteral("Taven"));
  }
  return f;
}

bool AppEnvironment::apply(const Folders& folders) {
  // mkpath also succeeds when the folder already exists; a failure here returns before either
  // variable is written.
  if (!QDir().mkpath(folders.outdir) || !QDir::setCurrent(folders.outdir)) return false;
  AppSettings::sharedInstance().loadScalingFactor(folders.config);
  if (!folders.outputPath.isEmpty()) {
    const QFileInfo output(folders.outputPath);
    // Split into last component and parent: "Taven" and the Documents folder.
    Tools::createFolder(output.fileName(), output.absolutePath());
  }
  qputenv("ZIVARON_RESDIR", QFile::encodeName(folders.resdir));
  qputenv("ZIVARON_OUTDIR", QFile::encodeName(folders.outdir));
  return true;
}
