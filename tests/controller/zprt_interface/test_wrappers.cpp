/*
 * Puts each report and pop wrapper through the situations in which it must refuse, then looks at
 * value checks, empty texts and GUI information in detail. A refusal is AAABNN times 1000 plus a
 * reason, so one loop can predict it for every row: reason 2 on 402101 is 402101002. The helpers
 * hide the differing record types behind one signature, and the rows are made from the same table
 * as the numbering. A turn runs enter, one accepted event, drain, leave; after a refused event the
 * timeout report takes the place of the accepted one.
 */
#include <functional>
#include <string>
#include <vector>

#include "zprt_kit.h"

namespace {

// A record of each event type that passes the interface's own value checks.
template <class Record>
Record sane_record() {
  // All zeros will do unless the interface checks a value or needs a text or item; those types
  // have their own versions below. The kind is left 0, because call_event sets it.
  return Record{};
}
template <>
site_size_record sane_record<site_size_record>() {
  // 500 lies well inside the width limits; 249 and 1001 are refused in the value checks below.
  return {0, 1, 500};
}
const uint8_t key_bytes[] = {'k'};
// Kept at namespace scope because the submit record holds only a pointer to it, which must stay
// valid after sane_record returns.
const entry_submit_item_record sane_item = {{1, key_bytes}, 0, {1, key_bytes}};
template <>
entry_submit_record sane_record<entry_submit_record>() {
  return {0, 1, 1, &sane_item};
}
template <>
address_text_record sane_record<address_text_record>() {
  return {0, {1, key_bytes}};
}

// How the wrappers are called in the sweep: with no record, or with a
// record of the given kind.
struct event_row {
  const char* name;
  int32_t public_number;
  int32_t aaabnn;
  int32_t stub;  // what a sane record gets from a stub area: 200 or a refusal
  // A std::function lets wrappers with different record types stand in one vector.
  std::function<int32_t(int32_t handle, bool null_record, int32_t kind)> call;
};
struct pop_row {
  const char* name;
  int32_t aaabnn;
  bool pooled;
  std::function<int32_t(int32_t handle, bool null_record, bool null_pool)> call;
};

template <class Record>
int32_t call_event(int (*fn)(int32_t, const Record*, int32_t*), int32_t handle, bool null_record, int32_t kind) {
  // Starts at -1, which no row expects, so a wrapper that leaves the status unwritten is noticed.
  int32_t status = -1;
  if constexpr (std::is_same_v<Record, gui_information_record>) {
    // A zeroed GUI record would be refused on its values, so the kit builds a full one. The gui
    // object must outlive the call, since the record is part of it.
    zprt_kit_gui gui(3002000, kind);
    fn(handle, null_record ? nullptr : &gui.record, &status);
  } else {
    Record record = sane_record<Record>();
    // Set last, over the 0 from sane_record, so that the sweep can also send a wrong kind.
    record.kind = kind;
    fn(handle, null_record ? nullptr : &record, &status);
  }
  return status;
}

// Overload resolution picks this version for wrappers without a pool argument. The last parameter
// is unnamed and ignored, so that every row can be called in the same way.
template <class Record>
int32_t call_pop(int (*fn)(int32_t, Record*, int32_t*), int32_t handle, bool null_record, bool) {
  Record record{};
  int32_t status = -1;
  fn(handle, null_record ? nullptr : &record, &status);
  return status;
}
template <class Record>
int32_t call_pop(int (*fn)(int32_t, Record*, int32_t*, int32_t*), int32_t handle, bool null_record, bool null_pool) {
  Record record{};
  int32_t status = -1, pool = -1;
  fn(handle, null_record ? nullptr : &record, &status, null_pool ? nullptr : &pool);
  // Fits refusals only: a given pool must be overwritten with 0, while with a null one the local
  // value stays -1. A pop that handed out a pool would fail here.
  EXPECT_EQ(pool, null_pool ? -1 : 0);  // no pool handed out by a refusal
  return status;
}

// A stub column of 0 means that the area accepts a sane record. Otherwise the expected status is
// the base plus the column plus 4: a 5 on 408101 would give 408101009.
std::vector<event_row> event_rows() {
  return {
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded)               \
  {#name, public_number, aaabnn, stub == 0 ? 200 : aaabnn * 1000 + stub + 4,                                       \
   [](int32_t h, bool null_record, int32_t kind) { return call_event<record>(name, h, null_record, kind); }},
#include "manzprt/zprt.inc"
  };
}

// The record type is deduced from the wrapper itself; the pooled column tells the sweep whether a
// null pool is worth trying.
std::vector<pop_row> pop_rows() {
  return {
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) \
  {#name, aaabnn, pooled == 1,                                                                                  \
   [](int32_t h, bool null_record, bool null_pool) { return call_pop(name, h, null_record, null_pool); }},
#include "manzprt/zprt.inc"
  };
}

// Each test gets a controller past its first turn and between turns. It must hand it back between
// turns too, because TearDown enters one more to quit.
class Wrappers : public zprt_kit_test {
 protected:
  int32_t h_ = 0;
  void SetUp() override {
    zprt_kit_test::SetUp();
    h_ = start();
    first_turn(h_);
  }
  // The quit event gets a turn of its own, whose commands are drained before leaving; the
  // controller is stopped after that. What drain returns is ignored here, whereas finish_turn
  // insists on an empty list.
  void TearDown() override {
    int32_t status = 0, delay = 0;
    const message_record quit{ZPRT_CONTROLLER_EVENT_QUIT};
    ASSERT_EQ(zprt_controller_sync_enter(h_, 1, &status), 1);
    ASSERT_EQ(zprt_controller_event_quit_report(h_, &quit, &status), 1);
    drain(h_);
    ASSERT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1);
    EXPECT_EQ(zprt_controller_stop(h_, &status), 1);
    zprt_kit_test::TearDown();
  }
  void enter() {
    int32_t status = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h_, 1, &status), 1) << status;
  }
  // The timeout serves as a neutral event: it is accepted and queues nothing, as finish_turn
  // confirms afterwards.
  void report_timeout() {
    const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
    int32_t status = 0;
    ASSERT_EQ(zprt_controller_event_interactive_state_timeout_report(h_, &timeout, &status), 1) << status;
  }
  void finish_turn() {
    EXPECT_EQ(drain(h_), std::vector<int32_t>{});
    int32_t status = 0, delay = 0;
    ASSERT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1) << status;
  }
};

TEST_F(Wrappers, EveryReportRefusesInTheSameWay) {
  const auto rows = event_rows();
  // A changed count means the table has grown or shrunk, and the numbering test needs the same
  // update.
  ASSERT_EQ(rows.size(), 42u);
  for (const event_row& e : rows) {
    SCOPED_TRACE(e.name);
    const int32_t base = e.aaabnn * 1000;
    EXPECT_EQ(e.call(h_, true, e.public_number), base + 1);
    // Holding the context here makes the wrapper find it busy, reason 5. It must be released
    // again, or the calls that follow would get the same answer.
    ASSERT_EQ(ctxlib_context_acquire(h_), 1);
    EXPECT_EQ(e.call(h_, false, e.public_number), base + 5);
    ASSERT_EQ(ctxlib_context_release(h_), 1);
    // The wrong kind is reported although no turn is open, so the kind is checked before the turn;
    // with the right kind, the next call gets reason 6.
    EXPECT_EQ(e.call(h_, false, e.public_number + 1), base + 2);
    EXPECT_EQ(e.call(h_, false, e.public_number), base + 6);
    enter();
    report_timeout();
    // The timeout was this turn's one event, so a second is refused with reason 7.
    EXPECT_EQ(e.call(h_, false, e.public_number), base + 7);
    finish_turn();
    if (e.public_number == ZPRT_CONTROLLER_EVENT_RUN || e.public_number == ZPRT_CONTROLLER_EVENT_QUIT)
      continue;  // turns of their own
    enter();
    const int32_t own = e.call(h_, false, e.public_number);
    EXPECT_EQ(own, e.stub);
    if (own != 200) report_timeout();  // a refused event leaves the turn open
    finish_turn();
  }
}

TEST_F(Wrappers, EveryPopRefusesInTheSameWay) {
  const auto rows = pop_rows();
  ASSERT_EQ(rows.size(), 55u);
  for (const pop_row& p : rows) {
    SCOPED_TRACE(p.name);
    // The calls below go step by step into a turn, and the reason rises with them: 1 for a null
    // pointer, 4 for a busy context, 5 outside a turn, 6 before an event, 7 before asking for the
    // next command.
    const int32_t base = p.aaabnn * 1000;
    EXPECT_EQ(p.call(h_, true, false), base + 1);
    if (p.pooled) {
      EXPECT_EQ(p.call(h_, false, true), base + 1);
    }
    ASSERT_EQ(ctxlib_context_acquire(h_), 1);
    EXPECT_EQ(p.call(h_, false, false), base + 4);
    ASSERT_EQ(ctxlib_context_release(h_), 1);
    EXPECT_EQ(p.call(h_, false, false), base + 5);
    enter();
    EXPECT_EQ(p.call(h_, false, false), base + 6);
    report_timeout();
    EXPECT_EQ(p.call(h_, false, false), base + 7);
    int32_t pending = -1, kind = 0, status = 0;
    ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
    // The controller has been asked and nothing is pending, so no pop fits. Shutdown, 201201,
    // numbers this reason one lower than the other pops.
    EXPECT_EQ(p.call(h_, false, false), base + (p.aaabnn == 201201 ? 8 : 9));
    finish_turn();
  }
}

// Values an event record carries that the interface refuses before the
// handler, and texts it cannot read.
TEST_F(Wrappers, ValueChecksComeBeforeTheHandler) {
  // One turn serves all cases, since a refused event leaves it open. Were one accepted, the later
  // cases would be refused for coming second.
  enter();
  int32_t status = 0;
  struct {
    const char* what;
    std::function<void()> call;
    int32_t status;
  } const cases[] = {
      {"moved, negative screen",
       [&] {
         const site_place_record r{ZPRT_UI_ZSITES_EVENT_MOVED, 1, -1, 0, 0, 0};
         zprt_ui_zsites_event_moved_report(h_, &r, &status);
       },
       404102011},
      {"moved, negative desktop",
       [&] {
         const site_place_record r{ZPRT_UI_ZSITES_EVENT_MOVED, 1, 0, -1, 0, 0};
         zprt_ui_zsites_event_moved_report(h_, &r, &status);
       },
       404102012},
      {"resized to 249",
       [&] {
         const site_size_record r{ZPRT_UI_ZSITES_EVENT_RESIZED, 1, 249};
         zprt_ui_zsites_event_resized_report(h_, &r, &status);
       },
       404103011},
      {"resized to 1001",
       [&] {
         const site_size_record r{ZPRT_UI_ZSITES_EVENT_RESIZED, 1, 1001};
         zprt_ui_zsites_event_resized_report(h_, &r, &status);
       },
       404103011},
      {"pastille reposed, negative screen",
       [&] {
         // The pastille record has no site id, and its reasons are one lower than those of the
         // sites: 10 for the screen and 11 for the desktop, against 11 and 12.
         const pastille_place_record r{ZPRT_UI_PASTILLE_EVENT_REPOSED, -1, 0, 0, 0};
         zprt_ui_pastille_event_reposed_report(h_, &r, &status);
       },
       407101010},
      {"pastille moved, negative desktop",
       [&] {
         const pastille_place_record r{ZPRT_UI_PASTILLE_EVENT_MOVED, 0, -1, 0, 0};
         zprt_ui_pastille_event_moved_report(h_, &r, &status);
       },
       407111011},
      {"entry submit with two items",
       [&] {
         const entry_submit_record r{ZPRT_UI_ENTRY_EVENT_SUBMIT, 1, 2, &sane_item};
         zprt_ui_entry_event_submit_report(h_, &r, &status);
       },
       408101011},
      {"entry submit without items",
       [&] {
         // A count of 1 passes the count check, so the null item pointer is what gets refused.
         const entry_submit_record r{ZPRT_UI_ENTRY_EVENT_SUBMIT, 1, 1, nullptr};
         zprt_ui_entry_event_submit_report(h_, &r, &status);
       },
       408101104},
      {"entry submit, a control character in the value: past the interface to the area (a stub here)",
       [&] {
         static const uint8_t value[] = {'a', 0x01};
         const entry_submit_item_record item{{1, key_bytes}, 0, {2, value}};
         const entry_submit_record r{ZPRT_UI_ENTRY_EVENT_SUBMIT, 1, 1, &item};
         zprt_ui_entry_event_submit_report(h_, &r, &status);
       },
       408101009},
      {"access input, invalid UTF-8",
       [&] {
         // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, which would have
         // to lie between 0x80 and 0xBF.
         static const uint8_t bad[] = {0xC3, 0x28};
         const address_text_record r{ZPRT_UI_ACCESS_EVENT_INPUT_TEXT, {2, bad}};
         zprt_ui_access_event_input_text_report(h_, &r, &status);
       },
       403103102},
      {"access OK, wrong kind",
       [&] {
         const address_text_record r{ZPRT_UI_ACCESS_EVENT_CANCEL, {0, nullptr}};
         zprt_ui_access_event_ok_report(h_, &r, &status);
       },
       403101002},
  };
  for (const auto& c : cases) {
    // Cleared so that a wrapper that wrote nothing cannot pass on the status of the case before.
    status = 0;
    c.call();
    EXPECT_EQ(status, c.status) << c.what;
  }
  report_timeout();
  finish_turn();
}

// A text with a length but no bytes reads as the empty text: each address
// and entry report answers it exactly as it answers length 0.
TEST_F(Wrappers, ALengthWithoutBytesIsTheEmptyText) {
  const std::function<void(uint32_t, int32_t*)> calls[] = {
      [&](uint32_t n, int32_t* status) {
        const address_text_record r{ZPRT_UI_ACCESS_EVENT_OK, {n, nullptr}};
        zprt_ui_access_event_ok_report(h_, &r, status);
      },
      [&](uint32_t n, int32_t* status) {
        const address_text_record r{ZPRT_UI_ACCESS_EVENT_INPUT_TEXT, {n, nullptr}};
        zprt_ui_access_event_input_text_report(h_, &r, status);
      },
      [&](uint32_t n, int32_t* status) {
        const address_text_record r{ZPRT_CONTROLLER_EVENT_OPEN_LTZ, {n, nullptr}};
        zprt_controller_event_open_ltz_report(h_, &r, status);
      },
      [&](uint32_t n, int32_t* status) {
        const address_text_record r{ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, {n, nullptr}};
        zprt_controller_event_open_zivaron_address_directly_report(h_, &r, status);
      },
      [&](uint32_t n, int32_t* status) {
        // The key is a good text, so the value is the only thing that varies between the two
        // lengths.
        const entry_submit_item_record item{{1, key_bytes}, 0, {n, nullptr}};
        const entry_submit_record r{ZPRT_UI_ENTRY_EVENT_SUBMIT, 1, 1, &item};
        zprt_ui_entry_event_submit_report(h_, &r, status);
      },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    std::pair<int32_t, std::vector<int32_t>> answers[2];
    for (uint32_t n : {0u, 5u}) {
      // Each length gets a turn of its own, as a turn takes only one accepted event.
      enter();
      int32_t status = 0, delay = 0;
      calls[i](n, &status);
      if (status != 200) report_timeout();
      // Status and drained commands are compared together, so an accepted event must also queue
      // the same commands for both lengths.
      answers[n == 0 ? 0 : 1] = {status, drain(h_)};
      ASSERT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1) << status;
    }
    EXPECT_EQ(answers[1], answers[0]);
  }
}

// The GUI information: the interface's checks, then the manager's.
TEST_F(Wrappers, GuiInformationChecks) {
  struct {
    const char* what;
    std::function<void(gui_information_record&)> change;
    int32_t status;
  } const cases[] = {
      {"GUI kind", [](gui_information_record& g) { g.gui_kind = 3001002; }, 201105010},
      {"display count 0 passes the interface", [](gui_information_record& g) { g.display_count = 0; }, 201105012},
      {"eleven displays", [](gui_information_record& g) { g.display_count = 11; }, 201105012},
      {"scale factor",
       [](gui_information_record& g) {
         // Static because the record keeps the pointer and is read after this lambda has returned.
         static const display_record odd{1920, 1080, 100, 999};
         g.displays = &odd;
       },
       201105013},
      {"a plain change passes", [](gui_information_record&) {}, 200},
      {"bitmap format", [](gui_information_record& g) { g.bitmap_format = 3003011; }, 201105014},
      {"mask format 3004003 is the manager's", [](gui_information_record& g) { g.mask_format = 3004003; },
       201105016},
      {"string encoding 3002003 is the interface's", [](gui_information_record& g) { g.string_encoding = 3002003; },
       201105017},
      {"desktops 0", [](gui_information_record& g) { g.desktop_count = 0; }, 201105011},
      {"four languages", [](gui_information_record& g) { g.language_count = 4; }, 201105021},
      {"language value", [](gui_information_record& g) { g.current_language = 3006003; }, 201105022},
      {"last field 0", [](gui_information_record& g) { g.last_field = 0; }, 201105023},
  };
  for (const auto& c : cases) {
    enter();
    // A fresh record for each case keeps the changes from adding up, so a status can be put down
    // to the one field that was altered.
    zprt_kit_gui gui(3002000, ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE);
    c.change(gui.record);
    int32_t status = 0;
    zprt_controller_event_gui_information_change_report(h_, &gui.record, &status);
    EXPECT_EQ(status, c.status) << c.what;
    if (status != 200) report_timeout();
    finish_turn();
  }
}

}  // namespace
