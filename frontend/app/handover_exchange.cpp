// The hand-over's exchange as tables: the later copy's and the running
// copy's steps, and what a later copy does after each way a try ends.
#include "handover_exchange.h"

#include <array>

namespace handover {
namespace {

constexpr int kCopyStates = 5;
constexpr int kServeStates = 5;

constexpr std::array<Then, outcomeCount> kThen = [] {
  std::array<Then, outcomeCount> t{};
  // Nothing a copy that starts or quits lacks is a reason to give up on it:
  // every failure to reach a socket of this user's that reads waits while
  // the lock's holder lives.
  t[static_cast<int>(Outcome::taken)] = Then::ends;
  t[static_cast<int>(Outcome::noAddress)] = Then::waitsWhileHolderLives;
  t[static_cast<int>(Outcome::badAddress)] = Then::waitsWhileHolderLives;
  t[static_cast<int>(Outcome::notListening)] = Then::waitsWhileHolderLives;
  t[static_cast<int>(Outcome::connectFailed)] = Then::waitsWhileHolderLives;
  t[static_cast<int>(Outcome::otherUser)] = Then::waitsWhileHolderLives;
  // A socket of this user's that took the connection and not the line.
  t[static_cast<int>(Outcome::notWritten)] = Then::waitsBriefly;
  // Closed unanswered: a copy that quits, which frees the lock as it ends.
  t[static_cast<int>(Outcome::refused)] = Then::waitsWhileHolderLives;
  // The line was taken: it is never sent again.
  t[static_cast<int>(Outcome::unanswered)] = Then::ends;
  t[static_cast<int>(Outcome::otherAnswer)] = Then::ends;
  return t;
}();

using CopyTable = std::array<std::array<CopyStep, copyEventCount>, kCopyStates>;

constexpr CopyTable copyTable(Exchange exchange) {
  CopyTable t{};
  const auto at = [&t](CopyState s, CopyEvent e) -> CopyStep& {
    return t[static_cast<int>(s)][static_cast<int>(e)];
  };
  const auto done = [](Outcome o, uint8_t actions = hangUp) { return CopyStep{CopyState::done, actions, o}; };
  for (int s = 0; s < kCopyStates; ++s) {
    for (int e = 0; e < copyEventCount; ++e) t[s][e] = {static_cast<CopyState>(s), copyNothing, Outcome::refused};
  }
  // `ok` read: taken. The close is awaited, so that the running copy has
  // said so first. A running copy of the earlier exchange may wait for `go`.
  const CopyStep taken{CopyState::closing, static_cast<uint8_t>(exchange == Exchange::earlier ? sendGo : copyNothing),
                       Outcome::taken};

  at(CopyState::sending, CopyEvent::written) = {CopyState::awaiting, copyNothing, Outcome::refused};
  at(CopyState::sending, CopyEvent::stalled) = done(Outcome::notWritten);
  at(CopyState::sending, CopyEvent::timedOut) = done(Outcome::notWritten);
  at(CopyState::sending, CopyEvent::closed) = done(Outcome::refused);
  at(CopyState::sending, CopyEvent::ok) = done(Outcome::otherAnswer);  // before its line: no answer to it
  at(CopyState::sending, CopyEvent::other) = done(Outcome::otherAnswer);

  at(CopyState::awaiting, CopyEvent::ok) = taken;
  at(CopyState::awaiting, CopyEvent::other) = done(Outcome::otherAnswer);
  at(CopyState::awaiting, CopyEvent::closed) = done(Outcome::refused);
  // Reading shut before the last look: an `ok` written after fails in the
  // running copy, which then carries nothing out.
  at(CopyState::awaiting, CopyEvent::timedOut) = {CopyState::lastLook, shutRead, Outcome::refused};
  at(CopyState::awaiting, CopyEvent::stalled) = done(Outcome::notWritten);

  at(CopyState::lastLook, CopyEvent::ok) = taken;
  at(CopyState::lastLook, CopyEvent::other) = done(Outcome::otherAnswer);
  at(CopyState::lastLook, CopyEvent::closed) = done(Outcome::refused);
  at(CopyState::lastLook, CopyEvent::timedOut) = done(Outcome::unanswered);
  at(CopyState::lastLook, CopyEvent::stalled) = done(Outcome::unanswered);
  at(CopyState::lastLook, CopyEvent::written) = done(Outcome::unanswered);

  // Taken whatever comes now.
  for (int e = 0; e < copyEventCount; ++e) t[static_cast<int>(CopyState::closing)][e] = done(Outcome::taken);
  for (int e = 0; e < copyEventCount; ++e) t[static_cast<int>(CopyState::done)][e] = {CopyState::done, copyNothing, Outcome::refused};
  return t;
}

constexpr std::array<CopyTable, 2> kCopy = {copyTable(Exchange::current), copyTable(Exchange::earlier)};

using ServeTable = std::array<std::array<ServeStep, serveEventCount>, kServeStates>;

constexpr ServeTable serveTable(Exchange exchange) {
  ServeTable t{};
  const auto at = [&t](ServeState s, ServeEvent e) -> ServeStep& {
    return t[static_cast<int>(s)][static_cast<int>(e)];
  };
  constexpr ServeStep ended{ServeState::ended, end};
  constexpr ServeStep dropped{ServeState::ended, traceDropped | end};
  constexpr ServeStep carried{ServeState::ended, carryOut | end};
  for (auto& row : t) row.fill(ended);

  // Reading its line: anything but a whole request ends it, its copy untold
  // but for the close, after which it tries again.
  at(ServeState::reading, ServeEvent::line) = {ServeState::asking, ask};

  // Its handler asked, from the loop. Bytes ahead of the answer are no
  // confirmation of it: such a copy does not follow the exchange.
  at(ServeState::asking, ServeEvent::takes) = {ServeState::answering, answer};
  at(ServeState::asking, ServeEvent::closed) = dropped;
  at(ServeState::asking, ServeEvent::closedUnread) = dropped;
  at(ServeState::asking, ServeEvent::timedOut) = {ServeState::asking, serveNothing};  // the handler takes its time

  // `ok` written whole: this build's copy reads it, on its last look if not
  // before, so it is carried out now. A copy of the earlier exchange may
  // have given up with it unread: carried out once it confirms.
  at(ServeState::answering, ServeEvent::written) =
      exchange == Exchange::current ? carried : ServeStep{ServeState::answered, serveNothing};
  at(ServeState::answering, ServeEvent::unwritten) = dropped;

  at(ServeState::answered, ServeEvent::go) = carried;
  at(ServeState::answered, ServeEvent::closed) = carried;
  at(ServeState::answered, ServeEvent::closedUnread) = dropped;
  at(ServeState::answered, ServeEvent::otherLine) = dropped;
  // Neither closed nor confirmed: its copy stopped once it had `ok`, which
  // it reads as it goes on, as a copy that gives up closes.
  at(ServeState::answered, ServeEvent::timedOut) = carried;
  // The quit waits for it: its copy reads `ok` and closes.
  at(ServeState::answered, ServeEvent::quitBegins) = {ServeState::answered, awaitClose};
  at(ServeState::answered, ServeEvent::ahead) = {ServeState::answered, serveNothing};

  for (auto& step : t[static_cast<int>(ServeState::ended)]) step = {ServeState::ended, serveNothing};
  return t;
}

constexpr std::array<ServeTable, 2> kServe = {serveTable(Exchange::current), serveTable(Exchange::earlier)};

}  // namespace

Then thenOf(Outcome outcome) { return kThen[static_cast<int>(outcome)]; }

CopyStep copyStep(Exchange exchange, CopyState state, CopyEvent event) {
  return kCopy[static_cast<int>(exchange)][static_cast<int>(state)][static_cast<int>(event)];
}

ServeStep serveStep(Exchange exchange, ServeState state, ServeEvent event) {
  return kServe[static_cast<int>(exchange)][static_cast<int>(state)][static_cast<int>(event)];
}

}  // namespace handover
