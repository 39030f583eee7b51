// The bridge to the library: its life cycle, the turns in which every event
// is reported and every queued command handed to its UI object, the leap-to
// hand-over and the one fatal alert.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "chrono.h"
#include "controller_sync.h"
#include "delayed_calls.h"
#include "ui_factory.h"
#include "ui_host.h"
#include "ui_object.h"
#include "zprt_api.h"
#include "zprt_module.h"

class ZprtController : public UIObject, public UIHost {
 public:
  static constexpr int noError = 200;
  // The fatal alert's own codes: a command that no object handles, an event
  // that no object or handler takes.
  static constexpr int unhandledCommand = 1000;
  static constexpr int unhandledEvent = 1004;
  // From the shutdown command to the terminate handler.
  static constexpr int shutdownDelayMs = 500;
  static constexpr int retryMs = 100;
  // Code points an address record carries: as many as a library list holds.
  static constexpr qsizetype maxAddressCodePoints = 65536;

  explicit ZprtController(const ZprtApi& api = ZprtApi::linked(), int terminateAfterMs = shutdownDelayMs);
  ~ZprtController() override;

  // The controller of the program, on the linked library, made on first use.
  static ZprtController& sharedInstance();
  // The registry's builder: the controller itself, the one host there is.
  static UIObject* buildUI(UIHost& host) { return &static_cast<ZprtController&>(host); }
  int classID() const override { return 0; }

  // Starts the library and the controller and runs the first turn.
  bool start();
  // Stops the controller and finalises the library (after a quit turn when
  // the shutdown command has not come); false once an error was seen.
  bool stop();
  // The one way to report an event: queued while a turn is open, else a
  // turn runs at once. Dropped once the shutdown command has come.
  bool reportEvent(int id) override;
  // One turn with event `id`; `intervalMs` is the time since the last turn.
  bool run(int id, int intervalMs);
  bool popAllCommand();
  bool getNextCommand(int* kind, int* pending);
  // The timer's turn: the oldest queued event, or the time-out event.
  void timerTurn();

  // Reports `address` to be opened; 2 characters or fewer are ignored.
  void openSiteDirectly(const QString& address) override;
  // Keeps the leap-to address and reports it once the pastille has shown. A
  // link that could not be read (`readable` false) comes with an empty
  // address; the dialog it brings up then says so.
  void openLTZ(const QString& address, bool readable = true);
  // The pastille's first show hands over a waiting link, then `openOnShow`.
  void onPastilleDidShow();
  // An address opened directly at the pastille's first show.
  void setOpenOnShow(const QString& address) { openOnShow_ = address; }
  // Opens `address` now when the pastille has shown, else at its first show.
  void openWhenUp(const QString& address);

  bool receiveCommandShutdown() const { return cmdShutdown_; }
  UIFactory& uifactory() { return factory_; }
  const ZprtApi& api() const override { return UIObject::api(); }
  int32_t zprtHandle() const override { return module_.zprtHandle(); }
  void updateError(int status) override { lastError_ = status; }
  int lastError() const { return lastError_; }
  // The fatal alert: once, with the last error; no turn follows it.
  void notifyAll();
  bool alerted() const { return alerted_; }
  bool isTurnOpen() const { return sync_.isEntered(); }
  size_t queuedEvents() const { return eventQueue_.size(); }
  bool timerArmed() const { return calls_.isPending("timerEvent"); }
  const std::optional<QString>& requestToOpen() const { return requestToOpen_; }

  // What the program does on the alert (shows it and ends) and once the
  // shutdown command asks for termination.
  void setFatalHandler(std::function<void(int code)> handler) { fatal_ = std::move(handler); }
  void setTerminateHandler(std::function<void()> handler) { terminate_ = std::move(handler); }
  // Called as an event that begins the library's shutdown (the quit, the
  // pastille's exit) is reported, before the library has it, and as the
  // shutdown command comes: nothing may reach the library after.
  void setQuitBeginsHandler(std::function<void()> handler) { quitBegins_ = std::move(handler); }

  // The handlers of the controller's map.
  bool commandShutdown();
  bool eventRun();
  bool eventGuiInformationChange();
  bool eventInteractiveStateTimeout();
  bool eventOpenLTZ();
  bool eventOpenZivaronAddressDirectly();
  bool eventQuit();

 protected:
  std::span<const MessageMap> messageMap() const override;

 private:
  bool reportGuiInformation(int kind, int (*ZprtApi::*report)(int32_t, const gui_information_record*, int32_t*));
  bool reportMessage(int kind, int (*ZprtApi::*report)(int32_t, const message_record*, int32_t*));
  bool reportAddress(int kind, int (*ZprtApi::*report)(int32_t, const address_text_record*, int32_t*));
  bool failed();
  // Says on stderr and in the trace an error raised since the quit event.
  void tellErrorsOfTheQuit() const;

  ZprtModule module_;
  int lastError_ = noError;
  ControllerSync sync_;
  Chrono chrono_;
  bool pastilleDidShow_ = false;
  bool cmdShutdown_ = false;
  int terminateAfterMs_;
  std::optional<int> raisesBeforeQuit_;  // the error dialog's raises when quit was reported
  bool alerted_ = false;
  UIFactory factory_;
  std::optional<QString> requestToOpen_;
  bool requestNotRead_ = false;  // the waiting link could not be read
  bool noteNotRead_ = false;     // the turn's link could not be read: its commands say so
  std::optional<QString> openOnShow_;
  std::deque<int> eventQueue_;
  DelayedCalls calls_;
  std::function<void(int)> fatal_;
  std::function<void()> terminate_;
  std::function<void()> quitBegins_;
};
