// Appends the front-end's trace lines; the controller, the application and
// the alerts write to it.
#include "trace.h"

#include <QFile>
#include <memory>

namespace {
QFile* traceFile() {
  static std::unique_ptr<QFile> file = [] {
    const QString path = qEnvironmentVariable("ZIVARON_PLAYER_TRACE");
    if (path.isEmpty()) return std::unique_ptr<QFile>();
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return std::unique_ptr<QFile>();
    return f;
  }();
  return file.get();
}
}  // namespace

bool Trace::enabled() { return traceFile() != nullptr; }

void Trace::line(const QString& text) {
  QFile* file = traceFile();
  if (file == nullptr) return;
  file->write(text.toUtf8() + '\n');
  file->flush();
}
