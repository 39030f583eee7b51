// One run of the player on the demo site: a fresh output folder holding the
// site, its test configuration and a scaling file for slides at scale 1.0;
// the player started on it with its trace on; bounded waits on that trace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Every wait of the driver for a step of the player is bounded by this.
constexpr std::chrono::seconds kWaitLimit{15};
// The player quits on SIGTERM within this: three times the slowest measured
// under full load, rounded up to the half second. Over 20 runs of both
// end-to-end runs side by side beside stress-ng on every one of 8 cores (load
// 11 to 25) a quit took at most 1.8 s; over 6 runs pinned to 2 cores beside 24
// busy loops (load 26 to 33, as on CI) 3.4 s, sanitizers on. Slower than this
// is a fault a user waits for, not load.
constexpr std::chrono::milliseconds kQuitLimit{10500};

class PlayerRun {
 public:
  // Makes the output folder from `siteDir`; throws a failure when it cannot.
  explicit PlayerRun(const std::string& siteDir);
  // Kills a player still running and removes the output folder.
  ~PlayerRun();
  PlayerRun(const PlayerRun&) = delete;
  PlayerRun& operator=(const PlayerRun&) = delete;

  const std::string& outdir() const { return outdir_; }

  // Starts `player` with `args` in the output folder.
  void start(const std::string& player, const std::vector<std::string>& args);
  // Runs another copy with the same folders, to hand a request over, and
  // waits for its end and, when it ends with 0, for its request in the
  // player's trace; prints how long its start, its hand-over and its end
  // took and returns its exit status, -1 when a signal ended it. Throws,
  // saying where the copy stood, when it traces no start within kWaitLimit,
  // when its request does not reach the player in a bound taken from how
  // long its start took, or when it does not end in one taken from how long
  // its request took to get there.
  int runAnother(const std::string& player, const std::vector<std::string>& args);
  // SIGTERM, then waits up to `limit` for the exit; prints how long it took
  // and returns the exit status, -1 when the player was killed by a signal.
  // Throws when it does not exit.
  int terminate(std::chrono::milliseconds limit);
  bool running();

  // The trace so far, one entry per line.
  std::vector<std::string> trace() const;
  // Polls `done` until it holds, for at most kWaitLimit; throws a failure
  // naming `what` when time runs out or the player exits first.
  void waitUntil(const std::string& what, const std::function<bool()>& done);
  // Waits for a trace line equal to `line` at index `from` or later; returns its index.
  size_t waitForLine(const std::string& line, size_t from = 0);
  // Copies the trace and the player's output into `folder`, for a failure report.
  void keepLogs(const std::string& folder) const;
  // The last `count` lines of the trace and of the player's output, for a failure report.
  std::string tail(size_t count) const;

 private:
  pid_t spawn(const std::string& player, const std::vector<std::string>& args, const std::string& logPath);

  std::string outdir_;
  std::string tmpdir_;
  std::string tracePath_;
  std::string logPath_;
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace e2e
