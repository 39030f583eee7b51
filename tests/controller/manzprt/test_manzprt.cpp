/*
 * Plays sequences of controller calls against the public interface and checks the status, command
 * or delay they give. The order rules are mostly tables of steps: play starts a controller with a
 * fake about box, runs the steps one by one and ends the controller whatever state it is in. The
 * about box's close event drives the scripts, as the fake then queues the script's commands and
 * requests its delays. Separate tests cover full queues, two controllers, a held handle, null
 * arguments and areas that fail to start or save.
 */
#include <string>
#include <vector>

#include "zprt_kit.h"

namespace {

// One call of a turn-protocol script and the status it must give. For Next
// `out` is the public kind expected (ZPRT_NO_COMMAND: none), for Leave the delay.
enum class op { enter, run, timeout, quit, about_close, next, leave, stop, pop, push, quiet_pastille, loud_pastille };
// The expected out is compared for next and leave, and only when the status is 200, so steps that
// expect a refusal omit it.
struct step {
  op what;
  int32_t arg;  // enter: elapsed; pop: public kind; push: library kind
  int32_t status;
  int32_t out = 0;
};

// Pushes carry library numbers, while steps that ask for or pop a command use public ones: 2201004
// pushed comes back as ZPRT_UI_ABOUT_COMMAND_SHOW.
struct script {
  const char* name;
  std::vector<zprt_kit_push> pushes;  // what the about box's close event queues
  std::vector<std::pair<manzprt_area, int32_t>> delays;
  std::vector<step> steps;
};

constexpr int32_t none = ZPRT_NO_COMMAND;

// A pastille that never queues the shutdown, to watch the shutting-down phase.
const manzprt_area_module_t quiet_pastille = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class TurnProtocol : public zprt_kit_test {
 protected:
  // Reads the manager while the context is held, then releases it at once, because a held handle
  // makes the next interface call fail as busy. Gives 0 if the handle cannot be acquired.
  manzprt_object_t manager_of(int32_t handle) {
    if (!ctxlib_context_acquire(handle)) return 0;
    const manzprt_object_t m = ctxlib_context_get_object_ref(handle);
    ctxlib_context_release(handle);
    return m;
  }

  void play(const script& s) {
    SCOPED_TRACE(s.name);
    // The fake must exist before pushes and delays are set, because its constructor clears them,
    // and before start, so that the controller starts with the fake about box.
    zprt_kit_fake fake;
    zprt_kit_fake::pushes = s.pushes;
    zprt_kit_fake::delays = s.delays;
    const int32_t h = start();
    int index = 0;
    for (const step& st : s.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      int32_t status = 0, out = 0, pending = 0;
      switch (st.what) {
        case op::enter:
          zprt_controller_sync_enter(h, st.arg, &status);
          break;
        case op::run: {
          zprt_kit_gui gui;
          zprt_controller_event_run_report(h, &gui.record, &status);
          break;
        }
        case op::timeout: {
          const message_record r{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
          zprt_controller_event_interactive_state_timeout_report(h, &r, &status);
          break;
        }
        case op::quit: {
          const message_record r{ZPRT_CONTROLLER_EVENT_QUIT};
          zprt_controller_event_quit_report(h, &r, &status);
          break;
        }
        case op::about_close:
          status = about_close(h);
          break;
        case op::next:
          zprt_controller_get_next_command(h, &pending, &out, &status);
          if (status == 200) {
            EXPECT_EQ(out, st.out);
            EXPECT_EQ(pending, st.out == none ? 0 : 1);
          }
          break;
        case op::leave:
          zprt_controller_sync_leave(h, &out, &status);
          if (status == 200) {
            EXPECT_EQ(out, st.out);
          }
          break;
        case op::stop:
          zprt_controller_stop(h, &status);
          break;
        case op::pop: {
          int32_t pool = 0;
          status = zprt_kit_pop(h, st.arg, &pool);
          if (pool != 0) pools_.push_back(pool);
          break;
        }
        case op::push:
          // Goes to the manager without an event. The status is the result of manzprt_push itself,
          // so success is 1 here and not 200.
          status = manzprt_push(manager_of(h), st.arg, 0);
          break;
        case op::quiet_pastille:
          manzprt_test_set_area_module(manzprt_area_pastille, &quiet_pastille);
          // Swapping a module has no status of its own; copying the expected one lets the common
          // check below pass.
          status = st.status;
          break;
        case op::loud_pastille:
          manzprt_test_set_area_module(manzprt_area_pastille, manzprt_get_stub_module(manzprt_area_pastille));
          status = st.status;
          break;
      }
      EXPECT_EQ(status, st.status);
    }
    manzprt_test_set_area_module(manzprt_area_pastille, manzprt_get_stub_module(manzprt_area_pastille));
    // Whatever state the script left (a failed first turn can never be
    // stopped through the interface), the test ends the controller itself.
    if (ctxlib_context_is(h) && ctxlib_context_acquire(h)) {
      // The manager's reference comes from the context, so the manager is destroyed first and the
      // context last.
      manzprt_object_destroy(ctxlib_context_get_object_ref(h));
      ctxlib_context_destroy(h);
    }
    EXPECT_EQ(ctxlib_context_is(h), 0) << "controller not ended";
  }
};

// A first turn without commands, as steps. Inside the fixture the same name means the inherited
// method, while after_first_turn, a free function, sees this array.
const step first_turn[] = {{op::enter, -1, 200}, {op::run, 0, 200}, {op::next, 0, 200, none}, {op::leave, 0, 200, -1}};

// Puts the four opening steps before the script's own, so in a failure trace the script's first
// own step is step 4.
std::vector<step> after_first_turn(std::initializer_list<step> more) {
  std::vector<step> all(std::begin(first_turn), std::end(first_turn));
  all.insert(all.end(), more);
  return all;
}

// Each script runs on a controller of its own. In the out-of-order script, next and leave are
// refused before enter and again before the run event, and a second enter or run is refused too,
// yet the turn then ends normally: a refused call must not disturb the state.
TEST_F(TurnProtocol, Scripts) {
  // In the pair script the close event pushes (2201004, 0) twice and (2201004, 7) once, giving two
  // commands. After the first pop, pushing (2201004, 0) again returns 1 but queues nothing, so
  // only the one with 7 remains; the next turn accepts both pairs again. In the queue script the
  // pushes 2201005, 2201004, 2201026 come out in reverse: pastille open, then show, then hide. A
  // pop out of that order is refused without losing the command.
  const script scripts[] = {
      {"leave without asking for commands", {}, {},
       {{op::enter, -1, 200}, {op::run, 0, 200}, {op::leave, 0, 201004008}, {op::next, 0, 200, none},
        {op::leave, 0, 200, -1}}},
      {"turn calls out of order", {}, {},
       {{op::next, 0, 201003006}, {op::leave, 0, 201004006}, {op::enter, -2, 201002004}, {op::enter, -1, 200},
        {op::enter, -1, 201002005}, {op::next, 0, 201003007}, {op::leave, 0, 201004007}, {op::run, 0, 200},
        {op::run, 0, 201101007}, {op::next, 0, 200, none}, {op::next, 0, 200, none}, {op::leave, 0, 200, -1}}},
      {"pop before asking", {}, {},
       {{op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 201201005}, {op::enter, -1, 200},
        {op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 201201006}, {op::run, 0, 200},
        {op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 201201007}, {op::next, 0, 200, none},
        {op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 201201008},
        {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 402203009}, {op::leave, 0, 200, -1}}},
      {"the run event must come first, with elapsed -1", {}, {},
       {{op::enter, 40, 200}, {op::run, 0, 201101010}, {op::next, 0, 201003007}, {op::timeout, 0, 200},
        {op::next, 0, 200, none}, {op::leave, 0, 200, -1}, {op::enter, -1, 201002005}}},
      {"a pair is queued once per turn, even after its pop", {{2201004, 0}, {2201004, 0}, {2201004, 7}}, {},
       after_first_turn({{op::enter, 20, 200}, {op::about_close, 0, 200},
                         {op::next, 0, 200, ZPRT_UI_ABOUT_COMMAND_SHOW},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 200}, {op::push, 2201004, 1},
                         {op::next, 0, 200, ZPRT_UI_ABOUT_COMMAND_SHOW},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 200}, {op::next, 0, 200, none}, {op::leave, 0, 200, -1},
                         {op::enter, 20, 200}, {op::about_close, 0, 200},
                         {op::next, 0, 200, ZPRT_UI_ABOUT_COMMAND_SHOW},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 200}, {op::next, 0, 200, ZPRT_UI_ABOUT_COMMAND_SHOW},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 200},
                         {op::next, 0, 200, none}, {op::leave, 0, 200, -1}})},
      {"the first queue before the second before the third", {{2201005, 0}, {2201004, 0}, {2201026, 0}}, {},
       after_first_turn({{op::enter, 20, 200}, {op::about_close, 0, 200},
                         {op::next, 0, 200, ZPRT_UI_PASTILLE_COMMAND_OPEN},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_HIDE, 402204009},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 402203009},
                         {op::next, 0, 200, ZPRT_UI_PASTILLE_COMMAND_OPEN},
                         {op::pop, ZPRT_UI_PASTILLE_COMMAND_OPEN, 200},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_HIDE, 402204009},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_SHOW, 200}, {op::next, 0, 200, ZPRT_UI_ABOUT_COMMAND_HIDE},
                         {op::pop, ZPRT_UI_ABOUT_COMMAND_HIDE, 200}, {op::next, 0, 200, none},
                         {op::leave, 0, 200, -1}})},
      {"the smallest delay wins; none is -1", {}, {{manzprt_area_zsites, 40}, {manzprt_area_pastille, 20}},
       after_first_turn({{op::enter, 20, 200}, {op::about_close, 0, 200}, {op::next, 0, 200, none},
                         {op::leave, 0, 200, 20}, {op::enter, 20, 200}, {op::timeout, 0, 200},
                         {op::next, 0, 200, none}, {op::leave, 0, 200, -1}})},
      {"quit: 10 ms while shutting down, shutdown last, then -1", {}, {{manzprt_area_zsites, 40}},
       after_first_turn({{op::quiet_pastille, 0, 0}, {op::enter, 20, 200}, {op::quit, 0, 200},
                         {op::next, 0, 200, none}, {op::leave, 0, 200, 10}, {op::stop, 0, 201005007},
                         {op::loud_pastille, 0, 0}, {op::enter, 20, 200}, {op::about_close, 0, 200},
                         {op::next, 0, 200, ZPRT_CONTROLLER_COMMAND_SHUTDOWN}, {op::stop, 0, 201005006},
                         {op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 200},
                         {op::next, 0, 200, none}, {op::leave, 0, 200, -1}, {op::enter, -1, 201002006},
                         {op::stop, 0, 200}})},
      {"stop: not between turns before shutdown, never during one", {}, {},
       after_first_turn({{op::stop, 0, 201005007}, {op::enter, 20, 200}, {op::stop, 0, 201005006},
                         {op::timeout, 0, 200}, {op::stop, 0, 201005006}, {op::next, 0, 200, none},
                         {op::stop, 0, 201005006}, {op::leave, 0, 200, -1}})},
      {"a stopped controller's handle is unknown", {}, {},
       {{op::stop, 0, 200}, {op::enter, -1, 201002002}, {op::next, 0, 201003004}, {op::leave, 0, 201004004},
        {op::stop, 0, 201005004}, {op::timeout, 0, 201102005}, {op::pop, ZPRT_CONTROLLER_COMMAND_SHUTDOWN, 201201004}}},
  };
  // In the delay script, 40 and 20 give 20, and the following turn gives -1, so requests do not
  // carry over. In the quit script the quiet pastille keeps the controller shutting down: leave
  // gives 10 and stop is refused. Once the stub is back, the shutdown command is announced, and
  // after its pop leave gives -1 even though the fake's close event is set to request 40. A new
  // enter is then refused, and stop succeeds.
  for (const script& s : scripts) play(s);
}

// A 65th command for one queue in one turn fails the event with the
// queue-full internal error instead of being lost; like any failed event it
// empties the queues.
TEST_F(TurnProtocol, TheSixtyFifthPushFailsTheEvent) {
  std::vector<zprt_kit_push> pushes;
  // The arguments 0 to 64 differ because an equal pair in the same turn would be queued once and
  // the limit never reached.
  for (int32_t i = 0; i < 65; ++i) pushes.push_back({2201004, i});
  // The fake's event stops at the refused push and returns an internal error, which the report
  // turns into 402101390. Next then gives 201003007, as in a turn with no event yet; after a
  // timeout event it finds none of the 64 accepted commands. The script has no leave, so play ends
  // the controller.
  const std::vector<step> steps = after_first_turn(
      {{op::enter, 20, 200}, {op::about_close, 0, 402101390}, {op::next, 0, 201003007}, {op::timeout, 0, 200},
       {op::next, 0, 200, none}});
  play({"65 pushes", pushes, {}, steps});
}

// With the second queue full, the third is still served after it.
TEST_F(TurnProtocol, AFullSecondQueueDoesNotBlockTheThird) {
  zprt_kit_fake fake;
  // 64 different pairs fill the second queue exactly. The 65th push below is still accepted
  // because its kind, 2201005, goes to another queue.
  for (int32_t i = 0; i < 64; ++i) zprt_kit_fake::pushes.push_back({2201004, i});
  zprt_kit_fake::pushes.push_back({2201005, 0});
  const int32_t h = start();
  first_turn(h);
  int32_t status = 0, delay = 0;
  ASSERT_EQ(zprt_controller_sync_enter(h, 10, &status), 1);
  ASSERT_EQ(about_close(h), 200);
  const std::vector<int32_t> kinds = drain(h);
  ASSERT_EQ(kinds.size(), 65u);
  EXPECT_EQ(kinds.back(), ZPRT_UI_ABOUT_COMMAND_HIDE);
  ASSERT_EQ(zprt_controller_sync_leave(h, &delay, &status), 1);
  // A controller that has run a turn cannot be stopped between turns, so a second turn quits and
  // pops the shutdown command first.
  ASSERT_EQ(zprt_controller_sync_enter(h, 10, &status), 1);
  const message_record quit{ZPRT_CONTROLLER_EVENT_QUIT};
  ASSERT_EQ(zprt_controller_event_quit_report(h, &quit, &status), 1);
  EXPECT_EQ(drain(h), std::vector<int32_t>{ZPRT_CONTROLLER_COMMAND_SHUTDOWN});
  ASSERT_EQ(zprt_controller_sync_leave(h, &delay, &status), 1);
  EXPECT_EQ(zprt_controller_stop(h, &status), 1);
}

// Takes the two through different states: a has run a turn, b has not. Stopping b must then leave
// a able to enter a turn, quit and stop.
TEST_F(TurnProtocol, TwoControllersAreIndependent) {
  const int32_t a = start();
  const int32_t b = start();
  EXPECT_NE(a, b);
  first_turn(a);
  int32_t status = 0;
  // b never synced: it may stop at once; a ran and may not.
  EXPECT_EQ(zprt_controller_stop(a, &status), 0);
  EXPECT_EQ(status, 201005007);
  EXPECT_EQ(zprt_controller_stop(b, &status), 1);
  ASSERT_EQ(zprt_controller_sync_enter(a, 5, &status), 1);
  const message_record quit{ZPRT_CONTROLLER_EVENT_QUIT};
  ASSERT_EQ(zprt_controller_event_quit_report(a, &quit, &status), 1);
  EXPECT_EQ(drain(a), std::vector<int32_t>{ZPRT_CONTROLLER_COMMAND_SHUTDOWN});
  int32_t delay = 0;
  ASSERT_EQ(zprt_controller_sync_leave(a, &delay, &status), 1);
  EXPECT_EQ(delay, -1);
  EXPECT_EQ(zprt_controller_stop(a, &status), 1);
}

// Every exported controller call holds the context: a held handle is busy.
TEST_F(TurnProtocol, ABusyHandleRefusesEveryTurnCall) {
  const int32_t h = start();
  // The test holds the context as a concurrent call would; the calls below must then fail at once,
  // each with its own busy status.
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  int32_t status = 0, out = 0, pending = 0;
  EXPECT_EQ(zprt_controller_sync_enter(h, -1, &status), 0);
  EXPECT_EQ(status, 201002003);
  EXPECT_EQ(zprt_controller_get_next_command(h, &pending, &out, &status), 0);
  EXPECT_EQ(status, 201003005);
  EXPECT_EQ(zprt_controller_sync_leave(h, &out, &status), 0);
  EXPECT_EQ(status, 201004005);
  EXPECT_EQ(zprt_controller_stop(h, &status), 0);
  EXPECT_EQ(status, 201005005);
  const message_record quit{ZPRT_CONTROLLER_EVENT_QUIT};
  EXPECT_EQ(zprt_controller_event_quit_report(h, &quit, &status), 0);
  EXPECT_EQ(status, 201107005);
  ASSERT_EQ(ctxlib_context_release(h), 1);
  // Succeeds only if the refused sync enter opened no turn, since stop during a turn is refused.
  EXPECT_EQ(zprt_controller_stop(h, &status), 1);
}

// Null arguments are checked before the turn state: no turn is open here, yet next gives 201003001
// and not 201003006, and leave 201004001 and not 201004006.
TEST_F(TurnProtocol, StartAndTheTurnCallsCheckTheirArguments) {
  int32_t status = 0, handle = 5;
  EXPECT_EQ(zprt_controller_start(nullptr, &status), 0);
  EXPECT_EQ(status, 201001001);
  EXPECT_EQ(zprt_controller_start(&handle, nullptr), 0);
  EXPECT_EQ(handle, 5);  // nothing written without a status
  const int32_t h = start();
  int32_t out = 0;
  EXPECT_EQ(zprt_controller_get_next_command(h, nullptr, &out, &status), 0);
  EXPECT_EQ(status, 201003001);
  EXPECT_EQ(zprt_controller_sync_leave(h, nullptr, &status), 0);
  EXPECT_EQ(status, 201004001);
  EXPECT_EQ(zprt_controller_stop(h, &status), 1);
}

// Replaces one area at a time by a module whose first function returns 0, and expects start to
// fail with that area's own status and to overwrite the handle's 9 with 0.
TEST_F(TurnProtocol, AnAreaFailingToStartRaisesItsError) {
  const manzprt_area_module_t failing = {[](manzprt_object_t) { return 0; }, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr};
  struct {
    manzprt_area area;
    int32_t status;
  } const cases[] = {{manzprt_area_about, 201001317},   {manzprt_area_access, 201001320},
                     {manzprt_area_zsites, 201001348},  {manzprt_area_error, 201001334},
                     {manzprt_area_pastille, 201001508}, {manzprt_area_entry, 201001323},
                     {manzprt_area_viewsource, 201001513}, {manzprt_area_recents, 201001521},
                     {manzprt_area_favorites, 201001530}};
  for (const auto& c : cases) {
    manzprt_test_set_area_module(c.area, &failing);
    int32_t handle = 9, status = 0;
    EXPECT_EQ(zprt_controller_start(&handle, &status), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(handle, 0);
    manzprt_test_set_area_module(c.area, nullptr);
  }
}

// Entering the background saves the recents, then the favourites; a failed
// save fails the event with its step and empties the queues.
TEST_F(TurnProtocol, EnteringTheBackgroundSavesBothLists) {
  // Only the eighth function is set, and it returns 0 to act as a failed save.
  const manzprt_area_module_t failing_save = {nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, [](manzprt_object_t) { return 0; }};
  // Here manzprt_area_count marks the case in which no save fails.
  struct {
    manzprt_area area;
    int32_t status;
  } const cases[] = {{manzprt_area_count, 200},
                     {manzprt_area_recents, 201106201},
                     {manzprt_area_favorites, 201106202}};
  for (const auto& c : cases) {
    if (c.area != manzprt_area_count) manzprt_test_set_area_module(c.area, &failing_save);
    const int32_t h = start();
    first_turn(h);
    int32_t status = 0, pending = -1, kind = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h, 1, &status), 1);
    const message_record background{ZPRT_CONTROLLER_EVENT_ENTER_BACKGROUND};
    zprt_controller_event_enter_background_report(h, &background, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(zprt_controller_get_next_command(h, &pending, &kind, &status), 1);
    } else {  // a failed event leaves the turn open for another one
      EXPECT_EQ(zprt_controller_get_next_command(h, &pending, &kind, &status), 0);
      EXPECT_EQ(status, 201003007);
    }
    manzprt_test_set_area_module(c.area, nullptr);
    // The turn is still open, where stop is refused, so the manager and the context are destroyed
    // directly, as in play.
    if (ctxlib_context_acquire(h)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h));
      ctxlib_context_destroy(h);
    }
  }
}

}  // namespace
