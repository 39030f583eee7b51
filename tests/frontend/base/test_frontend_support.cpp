/*
 * Tests three helpers: the notification centre by direct posts, the named delayed calls by letting
 * the Qt event loop run, and the stopwatch against real waiting time. Handlers append one
 * character each to a log string, which shows both who ran and in what order. Waits for something
 * to happen have a wide limit, while a fixed 60 ms wait after 10 ms calls shows that nothing more
 * comes.
 */
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "../frontend_test.h"
#include "chrono.h"
#include "delayed_calls.h"
#include "notification_center.h"

namespace {

TEST(NotificationCenter, NamesObserversAndRemovalDuringAPost) {
  NotificationCenter& center = NotificationCenter::sharedInstance();
  std::string log;
  QObject sender;
  auto first = std::make_unique<QObject>();
  QObject second, third;
  center.addObserver(first.get(), "UIPastilleDidWShowNotification", [&](QObject* o) {
    EXPECT_EQ(o, &sender);
    log += "1";
    // `second` is still registered when the post begins, so the post has to notice the removal on
    // its way: the log reads "13", not "123".
    center.removeObserver(&second);  // a later handler of the same post
  });
  center.addObserver(&second, "UIPastilleDidWShowNotification", [&](QObject*) { log += "2"; });
  center.addObserver(&third, "UIPastilleDidWShowNotification", [&](QObject*) { log += "3"; });
  center.addObserver(&third, "uipastilledidwshownotification", [&](QObject*) { log += "x"; });  // another name
  center.post("UIPastilleDidWShowNotification", &sender);
  EXPECT_EQ(log, "13");
  first.reset();  // destroyed observers hear nothing
  center.post("UIPastilleDidWShowNotification", &sender);
  EXPECT_EQ(log, "133");
  // Removal by name takes one registration only; the lower-case one of the same observer still
  // adds its "x" below.
  center.removeObserver(&third, "UIPastilleDidWShowNotification");
  center.post("UIPastilleDidWShowNotification", &sender);
  center.post("uipastilledidwshownotification", nullptr);
  EXPECT_EQ(log, "133x");
  center.removeObserver(&third);
}

TEST(DelayedCalls, ReplaceCancelAndReschedule) {
  QObject owner;
  DelayedCalls calls(&owner);
  std::string log;
  calls.schedule("a", 30, [&] { log += "a"; });
  calls.schedule("a", 10, [&] { log += "A"; });  // replaces
  calls.schedule("b", 10, [&] { log += "b"; });
  calls.schedule("c", 10, [&] { log += "c"; });
  calls.cancel("b");
  EXPECT_TRUE(calls.isPending("a"));
  EXPECT_FALSE(calls.isPending("b"));
  EXPECT_FALSE(calls.isPending("never"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 2; }, 10000));
  QTest::qWait(60);  // and nothing more comes
  // Both calls are due after 10 ms, so either may come first. The 30 ms "a" was replaced and must
  // not appear.
  EXPECT_TRUE(log == "Ac" || log == "cA") << log;

  int runs = 0;
  // The name must be free again before the call runs, or the schedule made inside it would be lost
  // and `runs` would stop at 1.
  std::function<void()> again = [&] {
    if (++runs < 3) calls.schedule("self", 0, again);  // a call may schedule its own name
  };
  calls.schedule("self", 0, again);
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 2000));

  calls.schedule("x", 10, [&] { log += "x"; });
  calls.schedule("y", 10, [&] { log += "y"; });
  calls.cancelAll();
  QTest::qWait(60);
  EXPECT_EQ(log.find_first_of("xy"), std::string::npos);
}

TEST(DelayedCalls, EndWithTheOwnerOrThemselves) {
  int runs = 0;
  {
    QObject owner;
    DelayedCalls calls(&owner);
    calls.schedule("late", 10, [&] { ++runs; });
  }
  QObject longLived;
  {
    DelayedCalls calls(&longLived);
    calls.schedule("late", 10, [&] { ++runs; });
  }
  QTest::qWait(60);
  EXPECT_EQ(runs, 0);
  // No timer or other helper object may stay behind as a child of the owner that lives on.
  EXPECT_TRUE(longLived.children().isEmpty());
}

TEST(Chrono, Units) {
  Chrono c;
  QTest::qWait(20);
  // Milliseconds are read first: a later reading cannot be smaller, so the microseconds reach at
  // least `ms * 1000`.
  const int ms = c.elapsed(Chrono::milliseconds);
  const int us = c.elapsed(Chrono::microseconds);
  EXPECT_GE(ms, 20);
  EXPECT_GE(us, ms * 1000);
  EXPECT_GE(c.elapsed(7), 20000000);  // any other unit: nanoseconds
  // Restarted, it counts from zero: no more than the time around the two
  // calls, however long a busy machine takes over them.
  const auto before = std::chrono::steady_clock::now();
  // The restart and the reading both lie between the two clock readings, so `since` cannot exceed
  // `around`.
  c.restart();
  const int since = c.elapsed(Chrono::microseconds);
  const auto around = std::chrono::steady_clock::now() - before;
  EXPECT_LE(since, std::chrono::duration_cast<std::chrono::microseconds>(around).count());
}

}  // namespace
