// The hand-over's exchange checked over every interleaving of its two ends,
// with no process and no event loop: each end a small machine over two
// channels, this build's ends driven by the exchange's own tables, the
// earlier builds' ends as they were written. At every point the running
// copy may begin its quit and end, either end may be stopped long enough for
// the other's bound to pass, and either may close. Each way it can end is
// held to one rule: the request is carried out exactly once and its copy
// says nothing, or it is not carried out and its copy says so or runs a
// player of its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "handover_exchange.h"

namespace {

using namespace handover;

// Who is at each end.
enum class CopyKind { thisBuild, earlierBuild, buildBefore, hasty };
enum class ServerKind { thisBuild, earlierBuild };
// The running copy's life: it takes requests; its quit has begun and waits
// on a connection; the library has its quit; it has ended.
enum class Phase { running, stopping, quitting, exited };
// What travels: a request line, `go`, a line with `go` written with it, `ok`.
enum class Msg { line, go, lineGo, ok };

struct World {
  CopyKind copyKind;
  ServerKind serverKind;
  Exchange exchange;
  // The later copy.
  CopyState copy = CopyState::sending;
  Outcome outcome = Outcome::refused;
  bool copyClosed = false, closedUnread = false, copyShut = false;
  // The running copy's connection.
  ServeState serve = ServeState::reading;
  bool askPending = false, serverClosed = false, blocking = false, aheadFed = false;
  Phase phase = Phase::running;
  std::vector<Msg> toServer, toCopy;
  int carried = 0;  // reached the library before its quit
  int lost = 0;     // reached it once it had its quit, which drops it
  std::string trail;
};

const char* name(Msg m) {
  switch (m) {
    case Msg::line: return "line";
    case Msg::go: return "go";
    case Msg::lineGo: return "line+go";
    case Msg::ok: return "ok";
  }
  return "?";
}

class Walk {
 public:
  // Every interleaving from `start`; the failures found, each with its trail.
  std::vector<std::string> run(const World& start) {
    failures_.clear();
    paths_ = 0;
    visit(start);
    return failures_;
  }
  long paths() const { return paths_; }

 private:
  void visit(const World& w) {
    std::vector<World> next;
    steps(w, next);
    if (next.empty()) {
      ++paths_;
      check(w);
      return;
    }
    for (const World& n : next) visit(n);
  }

  void check(const World& w) {
    std::string broken;
    const bool copyDone = w.copy == CopyState::done;
    if (!copyDone) {
      broken = "the later copy never ends";
    } else if (w.carried + w.lost > 1) {
      broken = "carried out " + std::to_string(w.carried + w.lost) + " times";
    } else if (w.outcome == Outcome::taken && w.carried != 1) {
      broken = "its copy said nothing, and it was never carried out";
    } else if (w.outcome != Outcome::taken && w.carried != 0) {
      broken = "carried out, while its copy " + std::string(w.outcome == Outcome::refused ? "sends it again or runs itself"
                                                                                            : "said it may not have arrived");
    } else if (w.copyKind == CopyKind::hasty && w.carried != 0) {
      broken = "a `go` written before `ok` taken as confirmation";
    }
    if (!broken.empty() && failures_.size() < 5) failures_.push_back(broken + ":" + w.trail);
  }

  // Every step either end may take from `w`.
  void steps(const World& w, std::vector<World>& out) {
    const auto step = [&out, &w](const char* what, auto&& change) {
      World n = w;
      n.trail += std::string(" ") + what;
      change(n);
      out.push_back(std::move(n));
    };
    // The later copy.
    if (w.copy == CopyState::sending) {
      step("copy-writes", [this](World& n) { copyWrites(n); });
    } else if (w.copy == CopyState::awaiting || w.copy == CopyState::closing) {
      if (!w.toCopy.empty() || w.serverClosed) {
        step("copy-reads", [this](World& n) { copyReads(n); });
      }
      // Against an earlier running copy, which carries a request out before
      // it answers, a copy that gives up can do nothing: that build's own.
      // A copy of an earlier build gives up only on finding nothing: one
      // stopped with `ok` come reads it as it goes on.
      if (w.serverKind == ServerKind::thisBuild && (w.copyKind == CopyKind::thisBuild || w.toCopy.empty())) {
        step("copy-gives-up", [this](World& n) { copyTimesOut(n); });
      }
    }
    // The running copy.
    if (w.phase != Phase::exited && w.serve != ServeState::ended) {
      if (!w.toServer.empty() && !(w.serve == ServeState::asking && w.aheadFed)) {
        step("server-reads", [this](World& n) { serverReads(n); });
      } else if (w.toServer.empty() && w.copyClosed) {
        step("server-sees-close", [this](World& n) { serverSeesClose(n); });
      }
      if (w.serverKind == ServerKind::thisBuild &&
          (w.serve == ServeState::reading || w.serve == ServeState::answered)) {
        step("server-bound", [this](World& n) { serve(n, ServeEvent::timedOut); });
      }
    }
    if (w.askPending && !w.blocking && w.phase != Phase::exited) {
      step("loop-asks", [this](World& n) { loopAsks(n); });
    }
    if (w.phase == Phase::running) step("quit-begins", [this](World& n) { quitBegins(n); });
    if (w.phase == Phase::quitting) {
      step("exit", [](World& n) {
        n.phase = Phase::exited;
        n.askPending = false;
        n.serverClosed = true;
        n.serve = ServeState::ended;
      });
    }
  }

  // This build's later copy, by its table; the others as they were written.
  void copyFeed(World& w, CopyEvent event) {
    const CopyStep s = copyStep(w.exchange, w.copy, event);
    w.copy = s.next;
    if (s.next == CopyState::done) w.outcome = s.outcome;
    if (s.actions & sendGo) {
      if (!w.serverClosed) w.toServer.push_back(Msg::go);
    }
    if (s.actions & hangUp) hangUpCopy(w);
    if (s.actions & shutRead) {
      w.copyShut = true;
      // The last look, there and then.
      if (!w.toCopy.empty()) {
        w.toCopy.erase(w.toCopy.begin());
        copyFeed(w, CopyEvent::ok);
      } else {
        copyFeed(w, CopyEvent::timedOut);
      }
    }
  }
  static void hangUpCopy(World& w) {
    w.copyClosed = true;
    w.closedUnread = !w.toCopy.empty();
    w.toCopy.clear();
  }
  static void copyEnds(World& w, Outcome outcome) {
    w.copy = CopyState::done;
    w.outcome = outcome;
    hangUpCopy(w);
  }

  void copyWrites(World& w) {
    if (w.serverClosed) {
      if (w.copyKind == CopyKind::thisBuild) {
        copyFeed(w, CopyEvent::closed);
      } else {
        copyEnds(w, Outcome::refused);
      }
      return;
    }
    w.toServer.push_back(w.copyKind == CopyKind::hasty ? Msg::lineGo : Msg::line);
    if (w.copyKind == CopyKind::thisBuild) {
      copyFeed(w, CopyEvent::written);
    } else {
      w.copy = CopyState::awaiting;
    }
  }

  void copyReads(World& w) {
    const bool ok = !w.toCopy.empty();
    if (ok) w.toCopy.erase(w.toCopy.begin());
    if (w.copyKind == CopyKind::thisBuild) {
      copyFeed(w, ok ? CopyEvent::ok : CopyEvent::closed);
      return;
    }
    if (w.copy == CopyState::closing) {
      copyEnds(w, Outcome::taken);
    } else if (!ok) {
      copyEnds(w, Outcome::refused);
    } else if (w.copyKind == CopyKind::buildBefore) {
      // The build before confirms, then awaits the close.
      if (!w.serverClosed) w.toServer.push_back(Msg::go);
      w.copy = CopyState::closing;
    } else {
      copyEnds(w, Outcome::taken);
    }
  }

  void copyTimesOut(World& w) {
    if (w.copyKind == CopyKind::thisBuild) {
      copyFeed(w, CopyEvent::timedOut);
    } else if (w.copy == CopyState::closing) {
      copyEnds(w, Outcome::taken);
    } else {
      copyEnds(w, Outcome::unanswered);  // aborts, `ok` unread if it came
    }
  }

  // This build's running copy, by its table.
  void serve(World& w, ServeEvent event) {
    if (w.serve == ServeState::ended) return;
    const ServeStep s = serveStep(w.exchange, w.serve, event);
    w.serve = s.next;
    if (s.actions & ask) w.askPending = true;
    if (s.actions & answer) {
      if (w.copyClosed || w.copyShut) {
        serve(w, ServeEvent::unwritten);
      } else {
        w.toCopy.push_back(Msg::ok);
        serve(w, ServeEvent::written);
      }
      return;
    }
    if (s.actions & carryOut) {
      if (w.phase == Phase::running || w.phase == Phase::stopping) {
        ++w.carried;
      } else {
        ++w.lost;
      }
    }
    if (s.actions & end) w.serverClosed = true;
    if (s.actions & awaitClose) w.blocking = true;
    settleQuit(w);
  }
  // A quit that waited on the connection goes on once it is done with.
  static void settleQuit(World& w) {
    if (w.blocking && w.serve != ServeState::answered) w.blocking = false;
    if (w.phase == Phase::stopping && !w.blocking) w.phase = Phase::quitting;
  }

  void serverReads(World& w) {
    const Msg m = w.toServer.front();
    w.trail += std::string("(") + name(m) + ")";
    if (w.serverKind == ServerKind::earlierBuild) {
      w.toServer.erase(w.toServer.begin());
      if (w.serve == ServeState::reading && m != Msg::go) {
        w.serve = ServeState::asking;
        w.askPending = true;
      }
      return;
    }
    if (w.serve == ServeState::asking) {
      w.aheadFed = true;
      serve(w, ServeEvent::ahead);
      if (w.serve == ServeState::ended) w.toServer.clear();
      return;
    }
    w.toServer.erase(w.toServer.begin());
    if (w.serve == ServeState::reading) {
      serve(w, m == Msg::go ? ServeEvent::noRequest : ServeEvent::line);
      if (m == Msg::lineGo) {
        // The rest of what came with the line, read with it.
        w.toServer.insert(w.toServer.begin(), Msg::go);
        w.aheadFed = true;
        serve(w, ServeEvent::ahead);
        if (w.serve == ServeState::ended) w.toServer.clear();
      }
      return;
    }
    serve(w, m == Msg::go ? ServeEvent::go : ServeEvent::otherLine);
  }

  void serverSeesClose(World& w) {
    if (w.serverKind == ServerKind::earlierBuild) {
      if (w.serve == ServeState::reading) {
        w.serve = ServeState::ended;
        w.serverClosed = true;
      }
      return;  // one being asked finds its socket gone
    }
    serve(w, w.closedUnread ? ServeEvent::closedUnread : ServeEvent::closed);
  }

  void loopAsks(World& w) {
    w.askPending = false;
    if (w.serve != ServeState::asking) return;
    // The handler takes nothing once the quit began.
    const bool takes = w.phase == Phase::running;
    if (w.serverKind == ServerKind::thisBuild) {
      serve(w, takes ? ServeEvent::takes : ServeEvent::refuses);
      return;
    }
    // The earlier build: carried out if its socket stands, then answered.
    w.serve = ServeState::ended;
    if (takes && !w.copyClosed) {
      ++w.carried;
      if (!w.copyShut) w.toCopy.push_back(Msg::ok);
    }
    w.serverClosed = true;
  }

  void quitBegins(World& w) {
    w.phase = Phase::stopping;
    if (w.serverKind == ServerKind::thisBuild) {
      serve(w, ServeEvent::quitBegins);
    } else if (w.serve != ServeState::ended) {
      w.serve = ServeState::ended;
      w.serverClosed = true;
    }
    settleQuit(w);
  }

  std::vector<std::string> failures_;
  long paths_ = 0;
};

World start(CopyKind copy, ServerKind server) {
  World w{};
  w.copyKind = copy;
  w.serverKind = server;
  // A later copy of this build speaks this build's exchange only to a
  // running copy of this build; everything else is the earlier exchange.
  w.exchange = copy == CopyKind::thisBuild && server == ServerKind::thisBuild ? Exchange::current : Exchange::earlier;
  return w;
}

// Each pairing of the two ends' builds a user may meet.
constexpr std::pair<CopyKind, ServerKind> kPairings[] = {
    {CopyKind::thisBuild, ServerKind::thisBuild},    {CopyKind::thisBuild, ServerKind::earlierBuild},
    {CopyKind::earlierBuild, ServerKind::thisBuild}, {CopyKind::buildBefore, ServerKind::thisBuild},
    {CopyKind::hasty, ServerKind::thisBuild},
};

std::string nameOf(CopyKind copy, ServerKind server) {
  static const char* const copies[] = {"this build", "an earlier copy", "a copy of the build before, which confirms",
                                       "a copy that writes `go` with its line"};
  return std::string(copies[static_cast<int>(copy)]) +
         (server == ServerKind::thisBuild ? " to this build" : " to an earlier running copy");
}

TEST(HandoverExchange, EveryInterleavingCarriesARequestOutOnceOrTellsItsCopy) {
  Walk walk;
  long paths = 0;
  for (const auto& [copy, server] : kPairings) {
    const std::string pairing = nameOf(copy, server);
    const std::vector<std::string> failures = walk.run(start(copy, server));
    paths += walk.paths();
    EXPECT_GT(walk.paths(), 0) << pairing;
    for (const std::string& f : failures) ADD_FAILURE() << pairing << ": " << f;
  }
  RecordProperty("interleavings", static_cast<int>(paths));
}

// Every failure to reach a socket of this user's that reads, and any
// socket of another user's, waits while the lock's holder lives: a copy
// starting or quitting lacks one for a while. Only a socket of this user's
// that took the connection may end a copy's wait early.
TEST(HandoverExchange, OnlyASocketOfThisUsersThatTookTheConnectionEndsTheWaitEarly) {
  struct Row {
    const char* name;
    Outcome outcome;
    bool tookTheConnection;  // a socket of this user's accepted it
  };
  const Row rows[] = {
      {"taken", Outcome::taken, true},
      {"no address file", Outcome::noAddress, false},
      {"an address naming nothing", Outcome::badAddress, false},
      {"nobody listening", Outcome::notListening, false},
      {"a connection neither made nor refused", Outcome::connectFailed, false},
      {"another user's socket", Outcome::otherUser, false},
      {"a line never written whole", Outcome::notWritten, true},
      {"closed unanswered", Outcome::refused, false},
      {"unanswered", Outcome::unanswered, true},
      {"another answer", Outcome::otherAnswer, true},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(outcomeCount));
  for (const Row& r : rows) {
    if (!r.tookTheConnection) {
      EXPECT_TRUE(thenOf(r.outcome) == Then::waitsWhileHolderLives) << r.name << " ends the wait while the holder lives";
    }
  }
  // Closed unanswered is a copy that quits, whose end frees the lock.
  EXPECT_EQ(thenOf(Outcome::refused), Then::waitsWhileHolderLives);
  // Once its line may have been taken, it is never sent again.
  EXPECT_EQ(thenOf(Outcome::unanswered), Then::ends);
  EXPECT_EQ(thenOf(Outcome::otherAnswer), Then::ends);
}

// The tables answer for every state and event: nothing left to chance.
TEST(HandoverExchange, EveryStepIsStated) {
  for (const Exchange e : {Exchange::current, Exchange::earlier}) {
    for (int s = 0; s <= static_cast<int>(CopyState::done); ++s) {
      for (int ev = 0; ev < copyEventCount; ++ev) {
        const CopyStep step = copyStep(e, static_cast<CopyState>(s), static_cast<CopyEvent>(ev));
        EXPECT_LE(static_cast<int>(step.next), static_cast<int>(CopyState::done));
      }
    }
    // Once done with, a connection does nothing more, whatever comes.
    for (int ev = 0; ev < serveEventCount; ++ev) {
      const ServeStep step = serveStep(e, ServeState::ended, static_cast<ServeEvent>(ev));
      EXPECT_EQ(step.next, ServeState::ended);
      EXPECT_EQ(step.actions, serveNothing);
    }
  }
}

}  // namespace
