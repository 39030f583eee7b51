// The fatal alert as a person meets it, on a virtual X server (the test runs
// under xvfb-run): a player whose link event fails is handed a link by a
// later copy, and its alert comes up and takes the keys. Closed by its
// button, or left up while the player is sent SIGTERM, the alert ends the
// player with 1, never with a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <functional>
#include <memory>
#include <set>

#include "failure.h"
#include "player_run.h"
#include "x_session.h"
#include "zprt.h"

// After Qt: Xlib's names would clash with its headers.
#include <X11/keysym.h>

namespace {


std::set<unsigned long> windowIds(e2e::XSession& x) {
  std::set<unsigned long> ids;
  for (const e2e::TopWindow& w : x.viewableWindows()) ids.insert(w.id);
  return ids;
}

TEST(FatalAlert, AnAlertRaisedByAHandOverEndsThePlayerWithOne) {
  std::unique_ptr<e2e::XSession> x;
  try {
    x = std::make_unique<e2e::XSession>();
  } catch (const e2e::Failure& f) {
    FAIL() << f.what();
  }
  struct Case {
    const char* name;
    std::function<void(QProcess&)> close;
  };
  const Case cases[] = {
      {"its button", [&](QProcess&) { x->key(XK_Return); }},
      {"SIGTERM while it is up", [](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }},
  };
  const QString pastilleShown = QStringLiteral("command %1\n").arg(ZPRT_UI_PASTILLE_COMMAND_SHOW);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRun run(QStringLiteral(FAILING_PLAYER_PATH), QStringLiteral("xcb"));
    auto player = run.start({});
    // Links are reported at once only after the pastille's first show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains(pastilleShown); }, 20000)) << run.trace().toStdString();
    const std::set<unsigned long> before = windowIds(*x);
    auto later = run.start({"leaptozivaron:test*demo"});
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("fatal alert 201103999"); }, 20000))
        << run.trace().toStdString();
    // The alert: a window that was not there, holding the keyboard focus.
    unsigned long alert = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (const e2e::TopWindow& w : x->viewableWindows()) {
            if (before.count(w.id) == 0 && !w.overrideRedirect && x->hasFocus(w.id)) alert = w.id;
          }
          return alert != 0;
        },
        20000));
    c.close(*player);
    ASSERT_TRUE(player->waitForFinished(20000)) << "the player did not end";
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit) << player->readAllStandardError().toStdString();
    EXPECT_EQ(player->exitCode(), 1);
    EXPECT_EQ(windowIds(*x).count(alert), 0u) << "the alert is still up";
  }
}

}  // namespace
