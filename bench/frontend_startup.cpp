// The player's start-up on the real library, offscreen, up to the end of its
// first turn (a trace line), then its quit; beside the same program asked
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

void BM_PlayerToFirstTurn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("run");
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess player;
    player.setProcessEnvironment(environmentIn(dir));
    state.ResumeTiming();
    player.start(QStringLiteral(PLAYER_PATH), {});
    player.waitForStarted(5000);
    QElapsedTimer waited;
    waited.start();
    while (!traceHas(dir.filePath("trace"), "first turn done") && waited.elapsed() < 10000) QThread::usleep(200);
    state.PauseTiming();
    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    player.waitForFinished(5000);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlayerToFirstTurn)->Unit(benchmark::kMillisecond)->Iterations(20);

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
