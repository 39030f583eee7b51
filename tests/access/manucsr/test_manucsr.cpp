/*
 * Drives the fetch manager against a fake back-end registered under the network name FAKE_NET, so
 * that the codes the manager gives itself can be told from those it passes on. The fixture
 * registers the fake's function table and makes a manager; the tests then open a path block that
 * names the fake and call through the manager. The fake's counters and preset codes are shared
 * state behind fakenet(): a test sets a preset to make the back-end refuse, and reads a counter to
 * see whether a call got through. A path must be open before a fetch call is forwarded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../ucsrtest/ucsrtest.h"
#include "fakenet.h"
#include "manucsr/manucsr.h"

namespace {

class ManucsrTest : public ::testing::Test {
 protected:
  // Members are built before SetUp and go after TearDown, so the units are there for the
  // registration as well as for the destruction of the manager.
  testkit_units units_{UCSRTEST_FOUNDATION,  TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox),
                       TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields), TESTKIT_UNIT(manucsr)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // The presets outlive a test, so a refusal left set by one test would change the codes of the
    // next. The live count is not reset, since TearDown expects each test to bring it back to 0.
    fakenet().open_code = fakenet().close_code = fakenet().fail_create = 0;
    fakenet().forwarded = fakenet().closes = 0;
    const ucsrswitch_network_functions_t table = fakenet_table();
    {
      // The name sits in its own scope so that it is gone before the heap is measured and does not
      // count in the baseline.
      ucsrtest_string name("FAKE_NET");
      ASSERT_EQ(ucsrswitch_network_register(name, &table), 1);
    }
    // Measured after the registration, because TearDown compares before it unregisters: whatever
    // the registry holds for FAKE_NET is then on both sides.
    heap_ = testkit_heap_bytes();
    manager_ = manucsr_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    // The manager goes first: a test may end with its path open, and the back-end object of that
    // path is only dropped with the manager.
    manucsr_object_destroy(manager_);
    EXPECT_EQ(fakenet().live, 0);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    ucsrtest_string name("FAKE_NET");
    ucsrswitch_network_unregister(name);
  }
  // Checks on the way that the call returns 1 exactly when the code is 200, so a test that
  // compares only the code covers the return value too.
  ucsrva_check_result_t open(const std::string& block, int32_t max = 4) {
    ucsrtest_string text(block);
    ucsrva_check_result_t r{};
    const int ok = manucsr_path_open(manager_, text, max, &r);
    EXPECT_EQ(ok, r.code == 200 ? 1 : 0);
    return r;
  }
  uint64_t heap_ = 0;
  manucsr_object_t manager_ = 0;
};

const std::string fake_path = "<ucsr-path network='FAKE_NET'><host>h</host></ucsr-path>";

TEST_F(ManucsrTest, OpenCodesInTheirOrder) {
  // The first row is wrong twice and expects 100005, so the maximum is judged before the text. 65
  // is refused even with a good block. The third block is well formed but names a network that
  // this fixture does not register, hence 100003 and not 100002.
  const std::pair<std::pair<std::string, int32_t>, int32_t> cases[] = {
      {{"not a block", 0}, 100005},
      {{fake_path, 65}, 100005},
      {{"<ucsr-path network='FS_REV10'/>", 4}, 100003},
      {{"<ucsr-pth network='FAKE_NET'/>", 4}, 100002},
      {{"<ucsr-path network='FAKE_NET'><a>1</a><a>2</a></ucsr-path>", 4}, 100002},
      {{"", 4}, 100002},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(open(args.first, args.second).code, want) << args.first;
    // Were a path left open by a refused call, the following rows would meet 100006 instead of
    // their own codes.
    EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  }
  // The field on the second line is never closed, so the XML reader fails: the code lies above its
  // error base and a line is reported.
  const ucsrva_check_result_t syntax = open("<ucsr-path network='FAKE_NET'>\n<a>");
  EXPECT_GT(syntax.code, ucsrva_xml_error_base);
  EXPECT_GT(syntax.line, 0);
  ucsrva_check_result_t r{};
  // With neither manager nor text the manager's code wins. Without a result to fill, the call
  // still returns 0.
  EXPECT_EQ(manucsr_path_open(0, 0, 4, &r), 0);
  EXPECT_EQ(r.code, 100001);
  EXPECT_EQ(manucsr_path_open(manager_, 0, 4, &r), 0);
  EXPECT_EQ(r.code, 100002);
  EXPECT_EQ(manucsr_path_open(manager_, 0, 4, nullptr), 0);
  // The back-end's own refusals.
  fakenet().fail_create = 1;
  // A back-end object that cannot be made gives 105003, while a code set by the back-end's own
  // open, 100004 below, comes through unchanged.
  EXPECT_EQ(open(fake_path).code, 105003);
  fakenet().fail_create = 0;
  fakenet().open_code = 100004;
  EXPECT_EQ(open(fake_path).code, 100004);
  EXPECT_EQ(fakenet().live, 0);  // the refused back-end object is gone
  fakenet().open_code = 0;
  // A second open leaves the first path open.
  EXPECT_EQ(open(fake_path).code, 200);
  EXPECT_EQ(open(fake_path).code, 100006);
  EXPECT_EQ(manucsr_path_is_open(manager_), 1);
  EXPECT_EQ(fakenet().live, 1);
}

TEST_F(ManucsrTest, CloseAndReopen) {
  int32_t code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 0);
  EXPECT_EQ(code, 110002);
  EXPECT_EQ(manucsr_path_close(0, &code), 0);
  EXPECT_EQ(code, 110001);
  EXPECT_EQ(manucsr_path_close(manager_, nullptr), 0);
  ASSERT_EQ(open(fake_path).code, 200);
  // The back-end's refusal is passed on and the path stays open, so the close can be tried again;
  // its object goes only with the close that succeeds.
  fakenet().close_code = 115001;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 0);
  EXPECT_EQ(code, 115001);
  EXPECT_EQ(manucsr_path_is_open(manager_), 1);
  fakenet().close_code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  EXPECT_EQ(fakenet().live, 0);
  EXPECT_EQ(open(fake_path).code, 200);
  // Clearing drops the back-end object without a close.
  const int closes = fakenet().closes;
  EXPECT_EQ(manucsr_clear(manager_), 1);
  EXPECT_EQ(fakenet().closes, closes);
  EXPECT_EQ(fakenet().live, 0);
  EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  EXPECT_EQ(open(fake_path).code, 200);
  EXPECT_EQ(manucsr_path_is_open(0), 0);
}

TEST_F(ManucsrTest, BeginCodesInTheirOrder) {
  ucsrtest_string good("/index.xml"), bad("index.xml");
  // The second limits differ by one: 262144 is accepted by the begin further down, 262145 is
  // refused.
  const manucsr_fetch_limits_t limits{1000, 262144}, too_big{0, 262145};
  int32_t id = 0, code = 0;
  struct begin_case {
    manucsr_object_t manager;
    ustring_object_t target;
    int32_t kind;
    const manucsr_fetch_limits_t* limits;
    int32_t* id;
    int32_t code;
  };
  // Nothing is open while these rows run, so the last one, faultless otherwise, gets 200007 and
  // the rows before it prove that their tests come earlier. The first row has four faults and
  // reports only the manager. Kinds 200 and 206 lie just outside the range 201 to 205.
  const begin_case closed[] = {
      {0, bad, 200, nullptr, nullptr, 200001},
      {manager_, bad, 201, &limits, &id, 200002},  // before the open flag
      {manager_, good, 200, &limits, &id, 200003},
      {manager_, good, 206, &limits, &id, 200003},
      {manager_, good, 201, nullptr, &id, 200004},
      {manager_, good, 201, &too_big, &id, 200005},
      {manager_, good, 201, &limits, nullptr, 200006},
      {manager_, good, 205, &limits, &id, 200007},
  };
  for (const begin_case& c : closed) {
    EXPECT_EQ(manucsr_fetch_begin(c.manager, c.target, c.kind, c.limits, c.id, &code), 0);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(fakenet().forwarded, 0);
  ASSERT_EQ(open(fake_path).code, 200);
  EXPECT_EQ(manucsr_fetch_begin(manager_, good, 201, &limits, &id, &code), 1);
  // The variable held 0, so the 7 is the id given by the fake, handed on by the manager.
  EXPECT_EQ(id, 7);
  EXPECT_EQ(fakenet().forwarded, 1);
  // Without a place for the code the call is refused, although the path is open and the other
  // arguments are those that just worked.
  EXPECT_EQ(manucsr_fetch_begin(manager_, good, 201, &limits, &id, nullptr), 0);
}

// Each fetch operation: bad manager, its argument refused, not open, then
// forwarded to the back-end.
TEST_F(ManucsrTest, FetchOperationsTestThenForward) {
  const mstream_object_t stream = mstream_object_create();
  ucsrtest_string text("x");
  int32_t state = 0, kind = 0;
  manucsr_fetch_error_t error{};
  using op = std::function<int(manucsr_object_t, bool, int32_t*)>;
  // One row per operation: the flag passed to call picks the right argument or one to be refused,
  // and the three codes are those for no manager, the refused argument and no open path. An
  // argument code of 0 marks an operation with nothing to refuse.
  struct op_case {
    const char* name;
    op call;
    int32_t bad, argument, closed;
  };
  const op_case ops[] = {
      {"proceed",
       [&](manucsr_object_t m, bool arg, int32_t* c) {
         return manucsr_fetch_proceed(m, 1, arg ? &state : nullptr, nullptr, c);
       },
       210001, 210002, 210003},
      {"set_block",
       [&](manucsr_object_t m, bool arg, int32_t* c) { return manucsr_fetch_set_block(m, 1, arg ? stream : 0, c); },
       220001, 220002, 220003},
      {"get_block",
       [&](manucsr_object_t m, bool arg, int32_t* c) {
         // A string handle stands in for the stream, so the kind of object is tested and not just
         // a zero handle; get_question below does the reverse.
         return manucsr_fetch_get_block(m, 1, arg ? stream : static_cast<mstream_object_t>(text), c);
       },
       230001, 230002, 230003},
      {"get_question",
       [&](manucsr_object_t m, bool arg, int32_t* c) {
         return manucsr_fetch_get_question(m, 1, arg ? static_cast<ustring_object_t>(text) : stream, c);
       },
       240001, 240002, 240003},
      {"set_answer",
       [&](manucsr_object_t m, bool arg, int32_t* c) {
         return manucsr_fetch_set_answer(m, 1, arg ? static_cast<ustring_object_t>(text) : 0, c);
       },
       250001, 250002, 250003},
      {"stop", [&](manucsr_object_t m, bool, int32_t* c) { return manucsr_fetch_stop(m, 1, c); }, 260001, 0, 260002},
      {"cancel", [&](manucsr_object_t m, bool, int32_t* c) { return manucsr_fetch_cancel(m, 1, c); }, 270001, 0,
       270003},
      {"get_error",
       [&](manucsr_object_t m, bool arg, int32_t* c) {
         return manucsr_fetch_get_error(m, 1, arg ? &kind : nullptr, &error, c);
       },
       280001, 280002, 280004},
      {"end", [&](manucsr_object_t m, bool, int32_t* c) { return manucsr_fetch_end(m, 1, c); }, 290001, 0, 290002},
  };
  for (const op_case& o : ops) {
    int32_t code = 0;
    EXPECT_EQ(o.call(0, false, &code), 0) << o.name;
    EXPECT_EQ(code, o.bad) << o.name;
    if (o.argument != 0) {
      EXPECT_EQ(o.call(manager_, false, &code), 0) << o.name;
      EXPECT_EQ(code, o.argument) << o.name;
    }
    EXPECT_EQ(o.call(manager_, true, &code), 0) << o.name;
    EXPECT_EQ(code, o.closed) << o.name;
    EXPECT_EQ(o.call(manager_, true, nullptr), 0) << o.name;
  }
  EXPECT_EQ(fakenet().forwarded, 0);
  ASSERT_EQ(open(fake_path).code, 200);
  for (const op_case& o : ops) {
    int32_t code = 0;
    EXPECT_EQ(o.call(manager_, true, &code), 1) << o.name;
    EXPECT_EQ(code, 200) << o.name;
  }
  // Nine rows, one call each since the open; the refused calls before it added nothing.
  EXPECT_EQ(fakenet().forwarded, 9);
  mstream_object_destroy(stream);
}

TEST_F(ManucsrTest, ChecksWithoutAManager) {
  ucsrtest_string path(fake_path), network("FAKE_NET"), unknown("FS"), id, out;
  ucsrswitch_path_check_t check{};
  EXPECT_EQ(manucsr_validate_path_for_network(path, network, &check), 1);
  EXPECT_EQ(check.code, 200);
  // The same block that passes for FAKE_NET fails for another network, so the name in the block
  // must match the one asked for.
  EXPECT_EQ(manucsr_validate_path_for_network(path, unknown, &check), 0);
  EXPECT_EQ(check.code, 300003);
  check = {};
  // The check was cleared just before, and the code still 0 afterwards shows that a call without a
  // path leaves it so.
  EXPECT_EQ(manucsr_validate_path_for_network(0, network, &check), 0);
  EXPECT_EQ(manucsr_validate_path_for_network(path, network, nullptr), 0);
  EXPECT_EQ(check.code, 0);
  ucsrva_check_result_t r{};
  EXPECT_EQ(manucsr_validate_path_generic(path, id, &r), 1);
  EXPECT_EQ(id.text(), "FAKE_NET");
  EXPECT_EQ(manucsr_validate_path_generic(path, 0, &r), 0);
  EXPECT_EQ(r.code, 310003);
  EXPECT_EQ(manucsr_validate_network_identifier_generic(network), 1);
  EXPECT_EQ(manucsr_validate_network_identifier_generic(0), 0);
  ucsrtest_string target("/a/b.xml");
  EXPECT_EQ(manucsr_validate_target_name(target), 1);
  // FAKE_NET has no leading slash, like the index.xml refused by the begin test.
  EXPECT_EQ(manucsr_validate_target_name(network), 0);
  EXPECT_EQ(manucsr_normalize_path_generic(path, out), 1);
  EXPECT_EQ(out.text(), "<ucsr-path network='FAKE_NET'>\n\t<host>h</host>\n</ucsr-path>\n");
}

}  // namespace
