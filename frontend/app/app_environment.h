// The folders the library and the front-end work in, set up once at start:
// ZIVARON_RESDIR and ZIVARON_OUTDIR (kept when the caller set them), the
// current directory, the scaling file's folder and the user's output folder.
#pragma once

#include <QString>

class AppEnvironment {
 public:
  struct Folders {
    QString resdir;      // the library's resources
    QString outdir;      // the library's output; the current directory
    QString config;      // outdir/config
    QString outputPath;  // Documents/Taven, empty without a Documents folder
  };

  // `appDir` is the program's folder; `buildResources` the build tree's
  // resource folder, used when the program is not installed.
  static Folders resolve(const QString& appDir, const QString& buildResources);
  // Resolves, creates the output folder, puts both variables into the
  // environment, enters outdir and reads the scaling file. False when the
  // output folder cannot be made or entered.
  static bool apply(const Folders& folders);
};
