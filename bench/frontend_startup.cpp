// The player's start-up on the real library, offscreen, up to the end of its
// first turn (a trace line), then its quit, at a first launch and at a later
// one in the same folders; beside the same program asked for its help, which
// is process and Qt start-up alone, up to the parser's answer. Both sides
// are timed to their first word and waited for without polling, so that on
// one core the bench takes no time from the program it times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

namespace {

QProcessEnvironment environmentIn(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ZIVARON_OUTDIR", dir.filePath("out"));
  env.insert("ZIVARON_PLAYER_TRACE", dir.filePath("trace"));
  return env;
}

// The player's trace as a named pipe, read as the player writes it.
class TracePipe {
 public:
  explicit TracePipe(const QString& path) : path_(QFile::encodeName(path)) {
    ::unlink(path_.constData());
    if (::mkfifo(path_.constData(), 0600) == 0) fd_ = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
  }
  ~TracePipe() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.constData());
  }
  TracePipe(const TracePipe&) = delete;
  TracePipe& operator=(const TracePipe&) = delete;

  // True once `line` was written within `timeoutMs`; false when the time
  // runs out or the player closes the trace first.
  bool waitFor(const char* line, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (fd_ >= 0 && !read_.contains(line)) {
      const qint64 left = timeoutMs - waited.elapsed();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char bytes[4096];
      const ssize_t n = ::read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        read_.append(bytes, static_cast<qsizetype>(n));
      } else if (n == 0 || errno != EAGAIN) {
        return read_.contains(line);  // the writer has gone
      }
    }
    return fd_ >= 0;
  }

 private:
  QByteArray path_;
  int fd_ = -1;
  QByteArray read_;
};

// A folder for one launch's run, output and trace files.
struct LaunchFolder {
  QTemporaryDir dir;
  LaunchFolder() {
    QDir(dir.path()).mkdir("run");
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
};

// Launches the player in `folder` up to its first turn, then quits it; false
// when no first turn came. With `timed`, called with its timer paused, only
// the launch is timed.
bool launchToFirstTurn(const LaunchFolder& folder, benchmark::State* timed) {
  TracePipe trace(folder.dir.filePath("trace"));
  QProcess player;
  player.setProcessEnvironment(environmentIn(folder.dir));
  if (timed != nullptr) timed->ResumeTiming();
  player.start(QStringLiteral(PLAYER_PATH), {});
  const bool up = player.waitForStarted(5000) && trace.waitFor("first turn done", 10000);
  if (timed != nullptr) timed->PauseTiming();
  // A player that never started has no id, and kill(0) would end our group.
  if (const qint64 pid = player.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  player.waitForFinished(5000);
  return up;
}

// A first launch: a new output folder each time, so nothing is remembered
// from an earlier process (the font pack is checked in full).
void BM_PlayerToFirstTurn_first(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bool up = false;
    {
      LaunchFolder folder;
      up = launchToFirstTurn(folder, &state);
    }
    // A skipped row must leave the loop with its timer stopped.
    if (!up) {
      state.SkipWithError("no first turn");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayerToFirstTurn_first)->Unit(benchmark::kMillisecond)->Iterations(20);

// A later launch: the same output folder after one launch that is not timed,
// as a user starts the player again.
void BM_PlayerToFirstTurn_later(benchmark::State& state) {
  LaunchFolder folder;
  if (!launchToFirstTurn(folder, nullptr)) state.SkipWithError("no first turn at the warm-up");
  for (auto _ : state) {
    state.PauseTiming();
    if (!launchToFirstTurn(folder, &state)) {
      state.SkipWithError("no first turn");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayerToFirstTurn_later)->Unit(benchmark::kMillisecond)->Iterations(20);

// Up to its first word (the parser's answer, on either channel), as the
// player's rows stop at the first turn: the process's end is not start-up.
void BM_QtStartupOnly(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QProcess player;
    player.setProcessEnvironment(environmentIn(dir));
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral(PLAYER_PATH), {"--help"});
    const bool said = player.waitForReadyRead(5000);
    state.PauseTiming();
    player.waitForFinished(5000);
    if (!said) {
      state.SkipWithError("no answer");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QtStartupOnly)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
