// The front-end's bridge to the library: life cycle and turns; the
// application drives it.
#include "zprt_controller.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "device.h"
#include "notification_center.h"
#include "trace.h"
#include "ui_access.h"
#include "ui_error.h"
#include "ui_pastille.h"

namespace {

// Timer turn, and the hand-overs at the pastille's first show.
const QString kTimerCall = QStringLiteral("timerEvent");
// Each name is a separate slot in calls_, so cancelling the timer turn leaves a waiting link,
// address or termination scheduled.
const QString kOpenLTZCall = QStringLiteral("openLTZ");
const QString kOpenOnShowCall = QStringLiteral("openOnShow");
const QString kTerminateCall = QStringLiteral("terminate");

// Turns a member handler into the plain function the map holds. The cast down holds because kMap
// is handed out by ZprtController's own messageMap alone.
template <bool (ZprtController::*Handler)()>
bool call(UIObject& object, int) {
  return (static_cast<ZprtController&>(object).*Handler)();
}

// Commands and events share this one table: run looks up an event here once the factory has
// declined it, popAllCommand does the same for a command.
constexpr MessageMap kMap[] = {
    {ZPRT_CONTROLLER_COMMAND_SHUTDOWN, &call<&ZprtController::commandShutdown>},
    {ZPRT_CONTROLLER_EVENT_RUN, &call<&ZprtController::eventRun>},
    {ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT, &call<&ZprtController::eventInteractiveStateTimeout>},
    {ZPRT_CONTROLLER_EVENT_OPEN_LTZ, &call<&ZprtController::eventOpenLTZ>},
    {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, &call<&ZprtController::eventOpenZivaronAddressDirectly>},
    {ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE, &call<&ZprtController::eventGuiInformationChange>},
    {ZPRT_CONTROLLER_EVENT_QUIT, &call<&ZprtController::eventQuit>},
};

}  // namespace

ZprtController::ZprtController(const ZprtApi& api, int terminateAfterMs)
    : UIObject(*this, api),
      module_(*this),
      sync_(*this),
      terminateAfterMs_(terminateAfterMs),
      factory_(*this),
      calls_(this) {}

// Pending calls capture `this`, and the factory's objects were built on this host, so both go
// while the controller is still whole.
ZprtController::~ZprtController() {
  NotificationCenter::sharedInstance().removeObserver(this);
  calls_.cancelAll();
  factory_.clear();
}

ZprtController& ZprtController::sharedInstance() {
  static ZprtController* controller = new ZprtController();  // lives as long as the process
  return *controller;
}

std::span<const MessageMap> ZprtController::messageMap() const { return kMap; }

bool ZprtController::start() {
  lastError_ = noError;
  cmdShutdown_ = false;
  if (!module_.start()) {
    notifyAll();
    return false;
  }
  // Registered before the first turn, since that turn may already bring the pastille up and its
  // first show would otherwise be missed.
  NotificationCenter::sharedInstance().addObserver(this, UIPastille::didShowNotification,
                                                   [this](QObject*) { onPastilleDidShow(); });
  return run(ZPRT_CONTROLLER_EVENT_RUN, -1);
}

bool ZprtController::stop() {
  if (lastError_ != noError) return false;
  if (!module_.isValid()) return true;
  // Without a shutdown command the library still has to hear of the quit, so one last turn reports
  // it before the module stops.
  if (!cmdShutdown_ && !run(ZPRT_CONTROLLER_EVENT_QUIT, chrono_.elapsed(Chrono::milliseconds))) return false;
  if (module_.stop()) {
    calls_.cancelAll();
    factory_.clear();
    requestToOpen_.reset();
    return true;
  }
  notifyAll();
  return false;
}

// True means taken, queued or dropped after the shutdown; false means an earlier error or a failed
// turn. The quit handler runs before the event is queued or reported, so it is told even when a
// turn is open.
bool ZprtController::reportEvent(int id) {
  if (lastError_ != noError) return false;
  if (cmdShutdown_) return true;  // the library takes no more turns
  if ((id == ZPRT_CONTROLLER_EVENT_QUIT || id == ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT) && quitBegins_) quitBegins_();
  Trace::line(QStringLiteral("event %1").arg(id));
  if (sync_.isEntered()) {
    eventQueue_.push_back(id);
    return true;
  }
  return run(id, chrono_.elapsed(Chrono::milliseconds));
}

// Lets a failing step alert and return false in one statement. Nested steps may each call it for
// the same failure, as notifyAll acts only once.
bool ZprtController::failed() {
  notifyAll();
  return false;
}

// The order is fixed: enter, report the one event, pop every command it caused, leave, then arm
// the timer. A failure at any step ends in the fatal alert and leaves the timer unarmed.
bool ZprtController::run(int id, int intervalMs) {
  if (lastError_ != noError) return false;
  if (cmdShutdown_) return true;
  // Only the timer turn: a link waiting for the next pass must survive.
  calls_.cancel(kTimerCall);
  if (!sync_.enter(intervalMs)) return failed();
  // UI objects are asked first, the controller's own map second. An error already recorded means
  // the event was taken but failed, so it keeps its code instead of becoming 1004.
  if (!factory_.reportEvent(id)) {
    if (lastError_ != noError || !runMessage(id)) {
      if (lastError_ == noError) updateError(unhandledEvent);
      return failed();
    }
  }
  // The dialog a link that could not be read brings up says so.
  UIAccess* noting = nullptr;
  // The flag was set by reportAddress a moment ago in this same turn. The exchange clears it, so
  // the note covers this turn's commands and no later dialog.
  if (std::exchange(noteNotRead_, false)) {
    UIObject* access = factory_.getObject(ZPRT_UI_ACCESS_COMMAND_SHOW, true);
    if (access != nullptr && access->classID() == UIAccess::classId) noting = static_cast<UIAccess*>(access);
  }
  if (noting != nullptr) noting->expectLinkNotRead(true);
  const bool popped = popAllCommand();
  // Withdrawn before the result is looked at, so a failed pass does not leave the dialog expecting
  // an unread link.
  if (noting != nullptr) noting->expectLinkNotRead(false);
  if (!popped) return failed();
  int next = -1;
  if (!sync_.leave(&next)) return failed();
  chrono_.restart();
  if (cmdShutdown_) return true;
  // Queued events go before the library's own delay: with two queued and `next` at 250, the timer
  // fires at 0 for the first, and that turn arms 0 again for the second. A negative `next` with an
  // empty queue arms nothing.
  if (!eventQueue_.empty()) {
    calls_.schedule(kTimerCall, 0, [this] { timerTurn(); });
  } else if (next >= 0) {
    calls_.schedule(kTimerCall, next, [this] { timerTurn(); });
  }
  return true;
}

// Asks which command is next; the handler pops it, as commandShutdown does. The results are
// written only on success.
bool ZprtController::getNextCommand(int* kind, int* pending) {
  lastError_ = noError;
  int32_t p = 0, k = 0;
  if (!api().zprt_controller_get_next_command(zprtHandle(), &p, &k, &lastError_)) return failed();
  *kind = k;
  *pending = p;
  return true;
}

// Loops until the library has no command pending, so commands added while others are handled still
// belong to this turn. The factory's objects come before the controller's map, as for events.
bool ZprtController::popAllCommand() {
  for (;;) {
    int kind = 0, pending = 0;
    if (!getNextCommand(&kind, &pending)) return false;
    if (pending != 1) return true;
    Trace::line(QStringLiteral("command %1").arg(kind));
    if (factory_.dispatchCommand(kind)) continue;
    if (lastError_ != noError) return failed();
    if (!runMessage(kind)) {
      if (lastError_ == noError) updateError(unhandledCommand);
      return false;
    }
  }
}

void ZprtController::timerTurn() {
  if (lastError_ != noError || cmdShutdown_) return;
  // The timer can fire while a turn is still open, for instance from a nested event loop. Turns
  // must not overlap, so it tries again after 100 ms.
  if (sync_.isEntered()) {
    calls_.schedule(kTimerCall, retryMs, [this] { timerTurn(); });
    return;
  }
  int id = ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT;
  if (!eventQueue_.empty()) {
    id = eventQueue_.front();
    // Removed before the turn runs, so the check at the turn's end sees just the events still
    // waiting.
    eventQueue_.pop_front();
  }
  run(id, chrono_.elapsed(Chrono::milliseconds));
}

void ZprtController::openSiteDirectly(const QString& address) {
  // A letter and an emoji outside the basic plane are 3 UTF-16 units but 2 characters, so they are
  // ignored.
  if (address.toUcs4().size() <= 2) return;  // characters, not UTF-16 units
  requestToOpen_ = address;
  reportEvent(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY);
}

void ZprtController::openWhenUp(const QString& address) {
  if (pastilleDidShow_) {
    openSiteDirectly(address);
  } else {
    // One address is kept: a later one replaces it.
    openOnShow_ = address;
  }
}

void ZprtController::openLTZ(const QString& address, bool readable) {
  // An empty address still counts as a waiting request, so a refused link displaces an earlier one
  // and is reported itself.
  requestToOpen_ = address;
  requestNotRead_ = !readable;
  if (pastilleDidShow_) reportEvent(ZPRT_CONTROLLER_EVENT_OPEN_LTZ);
}

void ZprtController::onPastilleDidShow() {
  if (pastilleDidShow_) return;
  // Set before anything is scheduled, because openLTZ reports only once this is true.
  pastilleDidShow_ = true;
  NotificationCenter::sharedInstance().removeObserver(this, UIPastille::didShowNotification);
  if (requestToOpen_) {
    const QString waiting = *requestToOpen_;
    const bool readable = !requestNotRead_;
    // Delayed by 0 ms so that the hand-over gets its own turn after the showing one has unwound.
    // The values are captured now, and the link is scheduled ahead of the address.
    calls_.schedule(kOpenLTZCall, 0, [this, waiting, readable] { openLTZ(waiting, readable); });
  }
  if (openOnShow_) {
    const QString address = *openOnShow_;
    openOnShow_.reset();
    calls_.schedule(kOpenOnShowCall, 0, [this, address] { openSiteDirectly(address); });
  }
}

void ZprtController::notifyAll() {
  if (alerted_) return;
  alerted_ = true;
  if (lastError_ == noError) lastError_ = unhandledCommand;  // never an alert that reads as success
  // Drops the timer turn and all hand-overs before the handler runs, since the handler may open a
  // dialog with its own event loop.
  calls_.cancelAll();
  Trace::line(QStringLiteral("fatal alert %1").arg(lastError_));
  if (fatal_) fatal_(lastError_);
}

bool ZprtController::commandShutdown() {
  if (quitBegins_) quitBegins_();
  // From here reportEvent drops events and run starts no turn. The open turn still finishes its
  // commands and leaves, but arms no timer.
  cmdShutdown_ = true;
  tellErrorsOfTheQuit();
  lastError_ = noError;
  kind_only record = ZPRT_CONTROLLER_COMMAND_SHUTDOWN;
  if (!api().zprt_controller_command_shutdown_pop(zprtHandle(), &record, &lastError_)) return failed();
  calls_.cancel(kTimerCall);
  // Scheduled under its own name after the timer is cancelled, so the open turn can close before
  // the program is asked to end.
  calls_.schedule(kTerminateCall, terminateAfterMs_, [this] {
    if (terminate_) terminate_();
  });
  return true;
}

bool ZprtController::reportGuiInformation(int kind,
                                          int (*ZprtApi::*report)(int32_t, const gui_information_record*, int32_t*)) {
  lastError_ = noError;
  gui_information_record record{};
  record.kind = kind;
  // Kept beside the record so that what buildGUIInfo puts there outlives the report call.
  std::vector<display_record> displays;
  Device::buildGUIInfo(&record, displays);
  if (!(api().*report)(zprtHandle(), &record, &lastError_)) return failed();
  return true;
}

bool ZprtController::reportMessage(int kind, int (*ZprtApi::*report)(int32_t, const message_record*, int32_t*)) {
  lastError_ = noError;
  const message_record record{kind};
  if (!(api().*report)(zprtHandle(), &record, &lastError_)) return failed();
  return true;
}

bool ZprtController::reportAddress(int kind,
                                   int (*ZprtApi::*report)(int32_t, const address_text_record*, int32_t*)) {
  lastError_ = noError;
  QString text = requestToOpen_.value_or(QString());
  // Longer than the record carries, an address is too long by every rule of
  // the library, and still reaches it as one.
  if (text.size() > maxAddressCodePoints) {
    const QList<uint> points = text.toUcs4();
    if (points.size() > maxAddressCodePoints) {
      text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), maxAddressCodePoints);
    }
  }
  // The record only points into these bytes, so they must live until the report returns.
  const QByteArray bytes = text.toUtf8();
  address_text_record record{};
  record.kind = kind;
  record.text.length = static_cast<uint32_t>(bytes.size());
  record.text.data = bytes.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.constData());
  if (!(api().*report)(zprtHandle(), &record, &lastError_)) return failed();
  // Cleared only after a successful report. The unread mark then moves to noteNotRead_, which run
  // consumes before popping the commands.
  requestToOpen_.reset();
  if (kind == ZPRT_CONTROLLER_EVENT_OPEN_LTZ) noteNotRead_ = std::exchange(requestNotRead_, false);
  return true;
}

bool ZprtController::eventRun() {
  return reportGuiInformation(ZPRT_CONTROLLER_EVENT_RUN, &ZprtApi::zprt_controller_event_run_report);
}
bool ZprtController::eventGuiInformationChange() {
  return reportGuiInformation(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE,
                              &ZprtApi::zprt_controller_event_gui_information_change_report);
}
bool ZprtController::eventInteractiveStateTimeout() {
  return reportMessage(ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT,
                       &ZprtApi::zprt_controller_event_interactive_state_timeout_report);
}
bool ZprtController::eventQuit() {
  const auto* error = static_cast<const UIError*>(factory_.findObject(UIError::classId));
  // The baseline for tellErrorsOfTheQuit: 3 raises here and 4 at the shutdown command mean the
  // quit raised one. No dialog yet counts as 0.
  raisesBeforeQuit_ = error != nullptr ? error->raiseCount() : 0;
  return reportMessage(ZPRT_CONTROLLER_EVENT_QUIT, &ZprtApi::zprt_controller_event_quit_report);
}

void ZprtController::tellErrorsOfTheQuit() const {
  // An error the quit itself raised (a list that could not be saved) would
  // not stay up long enough to be read.
  const auto* error = static_cast<const UIError*>(factory_.findObject(UIError::classId));
  // Silent when no quit event was reported, as then there is no baseline to compare with.
  if (!raisesBeforeQuit_ || error == nullptr || error->raiseCount() == *raisesBeforeQuit_) return;
  Trace::line(QStringLiteral("error at quit: ") + error->information());
  std::fprintf(stderr, "%s\n", qPrintable(error->information()));
}
bool ZprtController::eventOpenLTZ() {
  return reportAddress(ZPRT_CONTROLLER_EVENT_OPEN_LTZ, &ZprtApi::zprt_controller_event_open_ltz_report);
}
bool ZprtController::eventOpenZivaronAddressDirectly() {
  return reportAddress(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY,
                       &ZprtApi::zprt_controller_event_open_zivaron_address_directly_report);
}
