// Shows the program's alerts, or writes them where no screen can; the
// application calls it.
#include "alert_sink.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "trace.h"
#include "ui_zorder_mgr.h"

namespace {

bool headless() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

void show(QMessageBox::Icon icon, const QString& text, const QString& informative) {
  Trace::line(QStringLiteral("shown: ") + QString(text).replace('\n', ' '));
  // Said too where a box shows: a copy started from a terminal, or by a
  // script, tells its reason there as well.
  std::fprintf(stderr, "%s\n", qPrintable(text));
  if (!informative.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(informative));
  if (headless()) return;
  QMessageBox box(icon, QStringLiteral("Zivaron Player"), text, QMessageBox::Ok);
  box.setInformativeText(informative);
  // Above the site windows and the pastille, whose text it would else hide under.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  UIZOrderMgr::setLevel(&box, UIZOrderMgr::topmostLevel);
  box.exec();
}

}  // namespace

void AlertSink::critical(const QString& text, const QString& informative) {
  show(QMessageBox::Critical, text, informative);
}

void AlertSink::information(const QString& text, const QString& informative) {
  show(QMessageBox::Information, text, informative);
}

QString AlertSink::fatalText(int code) {
  return QStringLiteral(
             "Oops!\nZivaron Player for Developers has encountered an internal error: code %1\nPlease report the "
             "error to help us fix this problem at: lists.zivaron.example\n\nThe application will terminate.")
      .arg(code);
}
