// The player's start-up on the real library, offscreen, up to the end of its
// first turn (a trace line), then its quit, at a first launch and at a later
// one in the same folders; beside the same program asked
// only for its help text, which is process and Qt start-up alone.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

QProcessEnvironment environmentIn(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ZIVARON_OUTDIR", dir.filePath("out"));
  env.insert("ZIVARON_PLAYER_TRACE", dir.filePath("trace"));
  return env;
}

bool traceHas(const QString& path, const char* line) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.readAll().contains(line);
}

// A folder for one launch's run, output and trace files.
struct LaunchFolder {
  QTemporaryDir dir;
  LaunchFolder() {
    QDir(dir.path()).mkdir("run");
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
};

// Launches the player in `folder` up to its first turn, then quits it. With
// `timed`, called with its timer paused, only the launch is timed.
void launchToFirstTurn(const LaunchFolder& folder, benchmark::State* timed) {
  QFile::remove(folder.dir.filePath("trace"));
  QProcess player;
  player.setProcessEnvironment(environmentIn(folder.dir));
  if (timed != nullptr) timed->ResumeTiming();
  player.start(QStringLiteral(PLAYER_PATH), {});
  player.waitForStarted(5000);
  QElapsedTimer waited;
  waited.start();
  while (!traceHas(folder.dir.filePath("trace"), "first turn done") && waited.elapsed() < 10000) QThread::usleep(200);
  if (timed != nullptr) timed->PauseTiming();
  if (timed != nullptr && !traceHas(folder.dir.filePath("trace"), "first turn done")) {
    timed->SkipWithError("no first turn");
  }
  ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
  player.waitForFinished(5000);
}

// A first launch: a new output folder each time, so nothing is remembered
// from an earlier process (the font pack is checked in full).
void BM_PlayerToFirstTurn_first(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      LaunchFolder folder;
      launchToFirstTurn(folder, &state);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayerToFirstTurn_first)->Unit(benchmark::kMillisecond)->Iterations(20);

// A later launch: the same output folder after one launch that is not timed,
// as a user starts the player again.
void BM_PlayerToFirstTurn_later(benchmark::State& state) {
  LaunchFolder folder;
  launchToFirstTurn(folder, nullptr);  // the warm-up
  for (auto _ : state) {
    state.PauseTiming();
    launchToFirstTurn(folder, &state);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayerToFirstTurn_later)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_QtStartupOnly(benchmark::State& state) {
  QTemporaryDir dir;
  for (auto _ : state) {
    QProcess player;
    player.setProcessEnvironment(environmentIn(dir));
    player.start(QStringLiteral(PLAYER_PATH), {"--help"});
    player.waitForFinished(5000);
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
