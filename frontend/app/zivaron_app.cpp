// The application object: start, single copy, quit handshake and exit code;
// main makes it.
#include "zivaron_app.h"

#include <QCommandLineParser>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include "alert_sink.h"
#include "app_environment.h"
#include "leapto_link.h"
#include "signal_pipe.h"
#include "single_instance.h"
#include "trace.h"
#include "ui_zorder_mgr.h"
#include "ui_zsite_controller.h"
#include "zp_screen_mgr.h"

namespace {

LeapToLink linkOf(const QByteArray& raw) {
  return LeapToLink::parse(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
}

}  // namespace

ZivaronApp::ZivaronApp(int& argc, char** argv, ZprtController& controller)
    : QApplication(argc, argv), controller_(controller) {
  setApplicationName(QStringLiteral("zivaron-player"));
  setApplicationDisplayName(QStringLiteral("Zivaron Player"));
  setQuitOnLastWindowClosed(false);
  for (int i = 0; i < argc; ++i) rawArguments_ << QByteArray(argv[i]);
}

ZivaronApp::~ZivaronApp() = default;

ZivaronApp::Options ZivaronApp::optionsOf(const QByteArrayList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Open ADDRESS once the player is up."),
                                QStringLiteral("ADDRESS"));
  parser.addOption(open);
  const QCommandLineOption developer(QStringLiteral("developer"),
                                     QStringLiteral("Show the site menus' developer entries."));
  parser.addOption(developer);
  parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("A leaptozivaron: link."));
  QStringList text, bytes;
  for (const QByteArray& a : arguments) {
    text << QString::fromUtf8(a);
    bytes << QString::fromLatin1(a);
  }
  parser.process(text);
  Options options;
  options.openDirectly = parser.value(open);
  options.developer = parser.isSet(developer);
  // Read again with one character per byte, which the parse, on ASCII
  // option names, treats alike: the link keeps its bytes, UTF-8 or not, and
  // the library refuses those it cannot read.
  parser.parse(bytes);
  if (!parser.positionalArguments().isEmpty()) options.link = parser.positionalArguments().first().toLatin1();
  return options;
}

QString ZivaronApp::addressOfLink(const QByteArray& raw) { return QString::fromStdString(linkOf(raw).address()); }

void ZivaronApp::handleLink(const QByteArray& raw) {
  const LeapToLink link = linkOf(raw);
  controller_.openLTZ(QString::fromStdString(link.address()), link.isValid());
}

bool ZivaronApp::handleRequest(const SingleInstance::Request&) {
  // Left unanswered, its copy waits for this one to end and runs itself.
  // Asked as it is carried out, so that nothing comes between.
  if (quitting()) {
    Trace::line(QStringLiteral("hand-over refused: quitting"));
    return false;
  }
  return true;
}

void ZivaronApp::carryOut(const SingleInstance::Request& request) {
  // Taken before the fatal alert came up: nothing more reaches the library.
  if (fatal_) return;
  switch (request.kind) {
    case SingleInstance::Request::leapLink:
      handleLink(request.text);
      return;
    case SingleInstance::Request::openAddress:
      controller_.openWhenUp(QString::fromUtf8(request.text));
      return;
    case SingleInstance::Request::showPlayer:
      for (QWidget* w : topLevelWidgets()) {
        if (w->isVisible()) w->raise();
      }
      // In the player's own order: the pastille above the sites, dialogs above both.
      UIZOrderMgr::sharedInstance().restack();
      return;
  }
}

void ZivaronApp::stopTaking() {
  if (instance_ != nullptr) instance_->stopTaking();
}

void ZivaronApp::requestQuit() {
  quitting_ = true;
  stopTaking();
  // Once the fatal alert is up, a quit closes it and ends with its code.
  if (fatal_) {
    exit(1);
    return;
  }
  if (controller_.receiveCommandShutdown()) {
    exit(0);
    return;
  }
  controller_.reportEvent(ZPRT_CONTROLLER_EVENT_QUIT);
}

bool ZivaronApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
      requestQuit();
      return true;
    }
  }
  return QApplication::eventFilter(watched, event);
}

void ZivaronApp::onScreensChanged() {
  ZPScreenMgr::sharedInstance().onScreenSettingsDidChange();
  controller_.reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE);
}

bool ZivaronApp::onStartApplication(const QString& buildResources) {
  const AppEnvironment::Folders folders = AppEnvironment::resolve(applicationDirPath(), buildResources);
  if (!AppEnvironment::apply(folders)) {
    AlertSink::critical(QStringLiteral("The output folder %1 cannot be used.").arg(folders.outdir));
    return false;
  }
  outputPath_ = folders.outputPath;
  ZPScreenMgr::sharedInstance().start();
  connect(this, &QGuiApplication::screenAdded, this, [this] { onScreensChanged(); });
  connect(this, &QGuiApplication::screenRemoved, this, [this] { onScreensChanged(); });
  connect(this, &QGuiApplication::primaryScreenChanged, this, [this] { onScreensChanged(); });
  const bool started = controller_.start();
  if (started) Trace::line(QStringLiteral("first turn done"));
  return started;
}

void ZivaronApp::onTerminateApplication() {
  controller_.stop();
  ZPScreenMgr::sharedInstance().stop();
  Trace::line(QStringLiteral("Application will terminate"));
}

int ZivaronApp::runPlayer(const QString& buildResources) {
  const Options options = parseArguments();
  UIZsiteController::setDeveloperMode(options.developer);
  // Empty when no runtime folder could be made: the claim then says so.
  instance_ = std::make_unique<SingleInstance>(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
  SingleInstance::Request request;
  if (!options.link.isEmpty()) {
    request = {SingleInstance::Request::leapLink, options.link};
  } else if (!options.openDirectly.isEmpty()) {
    request = {SingleInstance::Request::openAddress, options.openDirectly.toUtf8()};
  }
  switch (instance_->claim(request)) {
    case SingleInstance::first:
      break;
    case SingleInstance::forwarded:
      return 0;
    case SingleInstance::unanswered:
      AlertSink::information(
          QStringLiteral("Another copy of Zivaron Player is running but does not answer; this copy quits."),
          instance_->failure() +
              QStringLiteral(" What this copy was given may not have arrived. If the player does not "
                             "show it, the running copy may be stopped or hung: end it (its process "
                             "id is the first line of %1) and start again.")
                  .arg(QDir::toNativeSeparators(instance_->lockPath())));
      return 0;
    case SingleInstance::another:
      // Shown, not only said: a copy that can be reached never comes here,
      // and a link opened from a browser has no terminal to read.
      AlertSink::information(QStringLiteral("Another copy of Zivaron Player is already running; this copy quits."),
                             instance_->failure() + QStringLiteral(" Nothing was handed over to it."));
      return 0;
    case SingleInstance::tooLong:
      // Shown like a failed hand-over: a link opened from a browser has no
      // terminal to read.
      AlertSink::information(QStringLiteral("Another copy of Zivaron Player is already running."),
                             QStringLiteral("What this copy was given is too long to hand over to it. "
                                            "This copy will now quit."));
      return 0;
    case SingleInstance::failed:
      // No copy runs: what failed is said, not another copy.
      AlertSink::critical(QStringLiteral("Zivaron Player cannot start."),
                          instance_->failure() + QStringLiteral(" This copy will now quit."));
      return 1;
  }
  instance_->setRequestHandler([this](const SingleInstance::Request& r) { return handleRequest(r); },
                               [this](const SingleInstance::Request& r) { carryOut(r); });
  signals_ = std::make_unique<SignalPipe>([this](int) { requestQuit(); });
  installEventFilter(this);

  controller_.setFatalHandler([this](int code) {
    fatal_ = true;
    stopTaking();
    AlertSink::critical(AlertSink::fatalText(code));
    exit(1);
  });
  controller_.setTerminateHandler([this] { requestQuit(); });
  // Before the library hears of its quit: a request it would drop is
  // refused, and its copy runs a player of its own.
  controller_.setQuitBeginsHandler([this] {
    quitting_ = true;
    stopTaking();
  });
  if (!options.link.isEmpty()) handleLink(options.link);
  if (!options.openDirectly.isEmpty()) controller_.setOpenOnShow(options.openDirectly);

  if (!onStartApplication(buildResources) || fatal_) return 1;
  const int code = exec();
  stopTaking();  // the loop no longer runs to take anything
  if (fatal_) return 1;
  onTerminateApplication();
  return fatal_ ? 1 : code;
}
