// The application: sets the process up for the library, keeps one copy per
// user, starts the controller, turns quit requests (signals, Ctrl+Q) into
// the library's handshake, and ends with the exit code of how it ended:
// 0 after the handshake or for a copy that gave way, 1 after the fatal alert.
#pragma once

#include <QApplication>
#include <QString>
#include <memory>

#include "single_instance.h"
#include "zprt_controller.h"

class SignalPipe;

class ZivaronApp : public QApplication {
 public:
  struct Options {
    QByteArray link;         // a leap-to link from the command line, its bytes as given
    QString openDirectly;    // --open: opened at the pastille's first show
    bool developer = false;  // --developer: the site menus' developer entries
  };

  // On `controller`: the program's, on the linked library, unless a test
  // gives its own.
  ZivaronApp(int& argc, char** argv, ZprtController& controller = ZprtController::sharedInstance());
  ~ZivaronApp() override;

  // The command line: [--open ADDRESS] [--developer] [LINK].
  Options parseArguments() const { return optionsOf(rawArguments_); }
  // The same over `arguments`, each argument's bytes, the program's name
  // first. A wrong command line is told and ends the program.
  static Options optionsOf(const QByteArrayList& arguments);
  // Runs everything until the end and answers the exit code.
  int runPlayer(const QString& buildResources);

  ZprtController& controller() { return controller_; }
  QString stringOutputPath() const { return outputPath_; }
  // The handshake: granted once the shutdown command came, else the quit
  // event is reported and the library closes everything first. Later
  // copies' requests are no longer taken from then on.
  void requestQuit();
  // A link from the desktop or a later copy, as handed over.
  void handleLink(const QByteArray& raw);
  // What a later copy handed over: a link, an address, or only "show";
  // answers whether it is taken, which it is not once the quit began. A
  // request taken is carried out by carryOut at once, as its copy is
  // answered, before the loop runs anything else.
  bool handleRequest(const SingleInstance::Request& request);
  void carryOut(const SingleInstance::Request& request);
  // The address a link hands over; empty for a refused link, which drops
  // any address still waiting.
  static QString addressOfLink(const QByteArray& raw);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool onStartApplication(const QString& buildResources);
  void onTerminateApplication();
  void onScreensChanged();
  // Whether the quit began: asked for, the library's shutdown, or the fatal alert.
  bool quitting() const { return quitting_ || fatal_ || controller_.receiveCommandShutdown(); }
  void stopTaking();

  ZprtController& controller_;
  // The arguments left once Qt took its own, as bytes: arguments() reads
  // them as UTF-8 and makes U+FFFD of bytes that are not, which a link must
  // not hide.
  QByteArrayList rawArguments_;
  QString outputPath_;
  std::unique_ptr<SignalPipe> signals_;
  std::unique_ptr<SingleInstance> instance_;
  bool fatal_ = false;
  bool quitting_ = false;
};
