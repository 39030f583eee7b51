// The hand-over's exchange, stated once for both ends: what each end does on
// each thing it meets, as a pure function of its state and that event. The
// socket code of both ends only carries out what these steps say.
//
// This build's exchange: a later copy writes its request in one line; the
// running copy writes `ok` only as it carries the request out, at once, and
// closes. A later copy that gives up waiting shuts its reading side first and
// then reads what came before: an `ok` that came is taken, and one written
// after fails in the running copy, which then carries nothing out.
//
// The earlier exchange, of the builds before: the later copy writes its line,
// reads `ok`, (the build just before writes `go`) and closes. The running
// copy of this build serves it on the name its address file holds, and
// listens for this build's exchange on that name with exchangeSuffix. It
// carries a request out once its copy confirmed it with `go`, or closed
// having read `ok`; a copy that closed with `ok` unread gave up, and is
// dropped.
#pragma once

#include <cstdint>

namespace handover {

enum class Exchange : uint8_t { current, earlier };
// Appended to the address file's name: the socket of this build's exchange.
inline constexpr char exchangeSuffix[] = "-x2";

// How a later copy's try ended: each its own, and each with its own wait.
enum class Outcome : uint8_t {
  taken,          // the running copy took the request: it is carried out
  noAddress,      // no address file: the lock's holder is starting or quitting
  badAddress,     // an address file that names no socket, or cannot be read
  notListening,   // nobody listens at the name it gives
  connectFailed,  // the connection neither made nor refused in time
  otherUser,      // another user's socket at that name: nothing sent
  notWritten,     // a socket of this user's that took no line: not written whole
  refused,        // closed unanswered: the running copy quits, or dropped the line
  unanswered,     // written whole, not answered in time: it may not have arrived
  otherAnswer,    // answered with something else than `ok`: not taken
};
inline constexpr int outcomeCount = 10;

// What a later copy does after a try: it ends (handed over, or told), tries
// again while the lock's holder lives (up to 30 s), or tries again for 2 s.
enum class Then : uint8_t { ends, waitsWhileHolderLives, waitsBriefly };
Then thenOf(Outcome outcome);

// The later copy's end of one try, from the request line on.
enum class CopyState : uint8_t { sending, awaiting, lastLook, closing, done };
enum class CopyEvent : uint8_t {
  written,   // the line written whole
  stalled,   // the line not written whole, the connection still standing
  ok,        // the answer `ok`
  other,     // any other answer
  closed,    // the running copy closed, nothing more to read
  timedOut,  // the wait's bound passed (on the last look: nothing came)
};
inline constexpr int copyEventCount = 6;
enum CopyAction : uint8_t {
  copyNothing = 0,
  shutRead = 1,  // shut the reading side, then read what came before: the last look
  sendGo = 2,    // write `go`, for a running copy of the build just before
  hangUp = 4,    // close the socket
};
struct CopyStep {
  CopyState next;
  uint8_t actions;
  Outcome outcome;  // once done
};
CopyStep copyStep(Exchange exchange, CopyState state, CopyEvent event);

// The running copy's end of one connection.
enum class ServeState : uint8_t { reading, asking, answering, answered, ended };
enum class ServeEvent : uint8_t {
  line,          // a whole request line
  noRequest,     // a line that is no request, a line too long, or one cut short
  ahead,         // bytes after the line, before the answer: a `go` there is none
  takes,         // the handler takes the request (asked from the loop)
  refuses,       // the handler refuses it: the quit began
  written,       // `ok` written whole into the copy's socket
  unwritten,     // `ok` refused by the copy's socket: it gave up
  go,            // `go` after `ok`
  otherLine,     // anything else after `ok`
  closed,        // the copy closed, having read all it was sent
  closedUnread,  // the copy closed with `ok` unread
  timedOut,      // the connection's own bound
  quitBegins,    // no request is taken any more
};
inline constexpr int serveEventCount = 13;
enum ServeAction : uint8_t {
  serveNothing = 0,
  ask = 1,           // ask the handler, from the loop
  answer = 2,        // write `ok`, and say whether it was written whole
  carryOut = 4,      // carry the request out, now
  traceDropped = 8,  // say a request was dropped as its copy gave up
  end = 16,          // close the connection
  awaitClose = 32,   // wait, bounded, for the copy's close or `go`, there and then
};
struct ServeStep {
  ServeState next;
  uint8_t actions;
};
ServeStep serveStep(Exchange exchange, ServeState state, ServeEvent event);

}  // namespace handover
