/*
 * Checks the error dialog's state unit, which holds one error at a time: its text, an optional
 * link and a flag that tells whether closing the dialog ends the program. An error is raised
 * first, then a show command makes it visible, and the close event hands back the flag. The raises
 * answer 0 for success and otherwise a code naming the step that failed, whereas the setters
 * answer 1 for success. The tests compare the whole error after each call through now(), so a
 * raise that was refused or ran out of memory halfway cannot leave a mixture of two errors
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <string>

#include "../vuidialog/vuidialog_test.h"
#include "blist/blist.h"
#include "callmem/callmem.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "vuierror/vuierror.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// The link comes from the labels, not from the caller, so a raise that asks for it fails once the
// labels are cleared.
const std::string link_text = "https://forum.zivaron.example/";
// The text of label 103, which the raises by label use.
const std::string too_many = "Error: Too many Zivaron sites are open.";

// What the dialog would show: information, link, shutdown flag.
struct shown {
  std::string information;
  std::string link;
  int shutdown;
  // The defaulted comparison covers every member, so one EXPECT_EQ on a shown checks text, link
  // and flag together. A member added later is compared without further work.
  bool operator==(const shown&) const = default;
};

// No destroy function of its own is needed: the tests keep only the state, label objects and
// strings, which vuidialog_destroy handles.
class VuierrorTest : public vuidialog_test<vuidialog_destroy<vuierror_object_is, vuierror_object_destroy>,
                                           vuierror_object_create, vuierror_init> {
 public:  // the case tables' functions reach the fixture
  // The using declarations below make protected members public. The case tables' lambdas sit in
  // classes derived from this one, and C++ does not let a derived class reach a protected member
  // through a pointer to its base.
  VuierrorTest() : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS, TESTKIT_UNIT(vuierror)}) {}
  using vuidialog_test::labels_;
  using vuidialog_test::state_;
  using vuidialog_test::u;
  // Reads through the getters, so it shows what a client would see. A link left out by the raise
  // reads as an empty string.
  shown now() const {
    return {vuidialog_text(vuierror_get_text_information_label(state_)),
            vuidialog_text(vuierror_get_error_link_label(state_)), vuierror_is_shutdown_error(state_)};
  }
  // The texts a pop of `command` hands over.
  std::vector<std::string> pop_texts(int32_t command) const {
    // Four places are enough for the largest command, the language update. The count starts at 99
    // so that a call which reports success without writing it is noticed, and the loop below stays
    // within the array even then.
    ustring_object_t texts[4] = {};
    uint32_t count = 99;
    EXPECT_EQ(vuierror_command_fill(state_, command, texts, 4, &count), vuierror_result_success);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count && i < 4; ++i) out.push_back(vuidialog_text(texts[i]));
    return out;
  }
};

TEST_F(VuierrorTest, InitTextsAndFlags) {
  EXPECT_EQ(vuierror_object_create(), 0u) << "one object";
  EXPECT_EQ(vuidialog_text(vuierror_get_title_label(state_)), "ERROR");
  EXPECT_EQ(vuidialog_text(vuierror_get_close_button_label(state_)), "Close");
  EXPECT_EQ(now(), (shown{"", "", 0}));
  EXPECT_EQ(vuierror_error_raised(state_), 0);

  for (int32_t bad : {2, -1}) EXPECT_EQ(vuierror_set_visibility(state_, bad), 0);
  ASSERT_EQ(vuierror_set_visibility(state_, 1), 1);
  ASSERT_EQ(vuierror_open(state_), 1);
  EXPECT_EQ(vuierror_is_visible(state_) + vuierror_is_opened(state_), 2);
  ASSERT_EQ(vuierror_close(state_), 1);
  EXPECT_EQ(vuierror_is_opened(state_), 0);

  // A refused init (labels not loaded, or not labels at all) changes nothing.
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  for (rootclass_object_t bad : {unloaded, u("x"), rootclass_object_t{0}}) EXPECT_EQ(vuierror_init(state_, bad), 0);
  // Set to 1 before the refused inits, so it would read 0 if one of them had cleared the state
  // first.
  EXPECT_EQ(vuierror_is_visible(state_), 1);
  EXPECT_EQ(vuidialog_text(vuierror_get_title_label(state_)), "ERROR");
  EXPECT_EQ(vuierror_init(u("x"), labels_), 0);

  // Labels that can no longer be read empty both texts.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  EXPECT_EQ(vuierror_update_language(state_), 0);
  EXPECT_EQ(vuidialog_text(vuierror_get_title_label(state_)) + vuidialog_text(vuierror_get_close_button_label(state_)),
            "");
  // The title reads "ERROR" in language 2 as in language 1, so the check after it shows that the
  // labels are read again, not that the language differs.
  ASSERT_EQ(zpuit_init(labels_, 2), 1);
  EXPECT_EQ(vuierror_update_language(state_), 1);
  EXPECT_EQ(vuidialog_text(vuierror_get_title_label(state_)), "ERROR");

  // A cleared state answers nothing and refuses every change.
  ASSERT_EQ(vuierror_raise_label(state_, 103, 1), 0);
  // Label 103 was raised just before, so the clear has an error to drop and the init after it must
  // not bring that error back.
  ASSERT_EQ(vuierror_clear(state_), 1);
  EXPECT_EQ(vuierror_get_title_label(state_), 0u);
  EXPECT_EQ(vuierror_get_text_information_label(state_), 0u);
  EXPECT_EQ(vuierror_is_visible(state_) + vuierror_is_opened(state_) + vuierror_error_raised(state_), 0);
  EXPECT_EQ(vuierror_set_visibility(state_, 1) + vuierror_open(state_) + vuierror_set_shutdown_error(state_, 1), 0);
  ASSERT_EQ(vuierror_init(state_, labels_), 1);
  EXPECT_EQ(now(), (shown{"", "", 0})) << "init starts from a cleared state";
}

TEST_F(VuierrorTest, RaisesSetMessageLinkAndFlag) {
  struct row {
    const char* what;
    // A plain function pointer, so the lambdas in the table may not capture and get the fixture as
    // an argument.
    int32_t (*raise)(VuierrorTest*);
    shown expected;
  };
  // Only the message raise takes both choices from its caller. A label raise leaves the shutdown
  // flag 0, and a fixed text has no link and sets the flag to 1.
  const row rows[] = {
      {"message, link, shutdown",
       [](VuierrorTest* t) { return vuierror_raise_message(t->state_, t->u("m1"), 1, 1); },
       {"m1", link_text, 1}},
      {"message, no link",
       [](VuierrorTest* t) { return vuierror_raise_message(t->state_, t->u("m2"), 0, 0); },
       {"m2", "", 0}},
      {"label with link",
       [](VuierrorTest* t) { return vuierror_raise_label(t->state_, 103, 1); },
       {too_many, link_text, 0}},
      {"label, no link", [](VuierrorTest* t) { return vuierror_raise_label(t->state_, 103, 0); }, {too_many, "", 0}},
      {"fixed text", [](VuierrorTest* t) { return vuierror_raise_text(t->state_, "Fixed."); }, {"Fixed.", "", 1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every raise replaces what the one before left, link included.
    ASSERT_EQ(vuierror_raise_message(state_, u("before"), 1, 1 - r.expected.shutdown), 0);
    // The raise before it left a link and the opposite shutdown flag. For "message, no link" that
    // was link_text and 1, so a raise that skipped either field would miss the expected "" and 0.
    EXPECT_EQ(r.raise(this), 0);
    EXPECT_EQ(now(), r.expected);
    EXPECT_EQ(vuierror_error_raised(state_), 1);
    EXPECT_EQ(vuierror_is_visible(state_) + vuierror_is_opened(state_), 0) << "raising shows nothing by itself";
  }
}

TEST_F(VuierrorTest, RefusedRaisesNameTheirStepAndKeepTheError) {
  ASSERT_EQ(vuierror_raise_message(state_, u("kept"), 1, 1), 0);
  // A live handle of another class, so the refusal must come from a check of the class and not
  // merely from a dead or null handle.
  const ustring_object_t not_a_string = labels_;
  struct row {
    const char* what;
    int32_t (*raise)(VuierrorTest*, ustring_object_t);
    // The code the raise must return. It names the step that failed, so two refusals at different
    // steps can be told apart.
    int32_t location;
  };
  // The fixed text must be plain ASCII and not empty: null, "" and a two-byte UTF-8 character all
  // fail while the text is filled in, before the raise itself is tried.
  const row rows[] = {
      {"message not a string",
       [](VuierrorTest* t, ustring_object_t bad) { return vuierror_raise_message(t->state_, bad, 0, 0); },
       vuierror_interr_message_raise},
      {"bad flag", [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_message(t->state_, t->u("x"), 0, 2); },
       vuierror_interr_message_raise},
      {"label the table lacks",
       [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_label(t->state_, 99999, 1); },
       vuierror_interr_label_read},
      {"null text", [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_text(t->state_, nullptr); },
       vuierror_interr_text_fill},
      {"empty text", [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_text(t->state_, ""); },
       vuierror_interr_text_fill},
      {"not ASCII", [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_text(t->state_, "caf\xc3\xa9"); },
       vuierror_interr_text_fill},
  };
  // The error is raised once, ahead of the loop, and not again in each round, so a row that
  // damages it also fails the rows that follow.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.raise(this, not_a_string), r.location);
    EXPECT_EQ(now(), (shown{"kept", link_text, 1}));
  }
  // Here 0 means refused, as the kept error shows, while the same 0 from vuierror_raise_message
  // means success. The two answers must not be mixed up by a caller.
  EXPECT_EQ(vuierror_raise_error(state_, u("x"), not_a_string, 0), 0);
  EXPECT_EQ(now(), (shown{"kept", link_text, 1}));

  // The labels' link can no longer be read: only a raise without link passes.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  EXPECT_EQ(vuierror_raise_message(state_, u("x"), 1, 0), vuierror_interr_message_link_read);
  // Without the link nothing has to be read from the labels, so this raise still works after they
  // are cleared.
  EXPECT_EQ(vuierror_raise_message(state_, u("y"), 0, 0), 0);
  EXPECT_EQ(now(), (shown{"y", "", 0}));

  // An uninitialised state refuses every raise, each at its own step.
  ASSERT_EQ(vuierror_clear(state_), 1);
  EXPECT_EQ(vuierror_raise_message(state_, u("x"), 0, 0), vuierror_interr_message_raise);
  EXPECT_EQ(vuierror_raise_label(state_, 103, 0), vuierror_interr_label_read);
  // "x" is a valid text, so filling it in succeeds and the failure comes one step later, at the
  // raise.
  EXPECT_EQ(vuierror_raise_text(state_, "x"), vuierror_interr_text_raise);
}

// A raise that runs out of memory at any step reports its location and
// leaves the previous error whole; the fixed-text raise included, so its
// caller can fail instead of losing the error.
TEST_F(VuierrorTest, ExhaustedHeapAtEveryStep) {
  struct row {
    const char* what;
    int32_t (*raise)(VuierrorTest*, ustring_object_t);
    shown expected;
  };
  const row rows[] = {
      {"message",
       [](VuierrorTest* t, ustring_object_t m) { return vuierror_raise_message(t->state_, m, 1, 0); },
       {"new", link_text, 0}},
      {"label",
       [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_label(t->state_, 103, 1); },
       {too_many, link_text, 0}},
      {"fixed text",
       [](VuierrorTest* t, ustring_object_t) { return vuierror_raise_text(t->state_, "new"); },
       {"new", "", 1}},
  };
  // Made before a failure is armed, because creating a string inside the loop's armed stretch
  // could use up the failure meant for the raise.
  const ustring_object_t message = u("new");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bool done = false;
    // Each round lets a later allocation fail. If a raise made three allocations, rounds 1 to 3
    // would fail and round 4 would run through and end the loop. The bound of 64 stops a raise
    // that never completes.
    for (uint32_t n = 1; n < 64 && !done; ++n) {
      ASSERT_EQ(vuierror_raise_message(state_, u("old"), 0, 1), 0);
      callmem_test_fail_nth(n);
      const int32_t result = r.raise(this, message);
      // A failure still pending was never reached: the raise made fewer than n allocations and so
      // completed undisturbed.
      done = callmem_test_fail_pending() == 1;
      // Disarmed at once, or the pending failure would strike a later call, such as the raise of
      // "old" in the next round.
      callmem_test_fail_nth(0);
      if (done) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(now(), r.expected);
      } else {
        // Any location code in this range will do, since which step fails depends on n. The check
        // relies on the codes being numbered from label_message up to text_raise.
        EXPECT_GE(result, vuierror_interr_label_message) << "failure " << n;
        EXPECT_LE(result, vuierror_interr_text_raise) << "failure " << n;
        EXPECT_EQ(now(), (shown{"old", "", 1})) << "failure " << n;
      }
    }
    // Fails if no round within the bound ran to completion, in which case the success checks above
    // were never made.
    EXPECT_TRUE(done);
  }
}

// The pops read the texts when they run: two raises before the client pops
// hand over the second message only.
TEST_F(VuierrorTest, PopsHandOverTheTextsAsTheyStand) {
  ASSERT_EQ(vuierror_raise_message(state_, u("first"), 1, 1), 0);
  ASSERT_EQ(vuierror_raise_label(state_, 103, 0), 0);
  // The link is handed over even when it is empty, so the count stays 2 for this command and the
  // client can rely on each text's position.
  EXPECT_EQ(pop_texts(vuierror_command_raise_error), (std::vector<std::string>{too_many, ""}));
  EXPECT_EQ(pop_texts(vuierror_command_update_language), (std::vector<std::string>{"ERROR", too_many, "", "Close"}));
  EXPECT_TRUE(pop_texts(vuierror_command_show).empty());
  EXPECT_TRUE(pop_texts(vuierror_command_hide).empty());

  // Refusals leave the outputs alone.
  ustring_object_t texts[4] = {};
  // 99 is a marker: it must still be there after the three refusals, which are too little room (3
  // places for 4 texts), an unknown command and no place for the count.
  uint32_t count = 99;
  EXPECT_EQ(vuierror_command_fill(state_, vuierror_command_update_language, texts, 3, &count), 0);
  EXPECT_EQ(vuierror_command_fill(state_, 4, texts, 4, &count), 0);
  EXPECT_EQ(vuierror_command_fill(state_, vuierror_command_show, texts, 4, nullptr), 0);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(vuierror_command_apply(state_, 4), 0);

  // Show sets both flags; hide clears visible only.
  ASSERT_EQ(vuierror_command_apply(state_, vuierror_command_show), 1);
  EXPECT_EQ(vuierror_is_visible(state_) + vuierror_is_opened(state_), 2);
  ASSERT_EQ(vuierror_command_apply(state_, vuierror_command_hide), 1);
  EXPECT_EQ(vuierror_is_visible(state_), 0);
  // Opened outlasts the hide command; the close event is what clears it.
  EXPECT_EQ(vuierror_is_opened(state_), 1);

  ASSERT_EQ(vuierror_clear(state_), 1);
  for (int32_t command :
       {vuierror_command_update_language, vuierror_command_raise_error, vuierror_command_show, vuierror_command_hide}) {
    // An uninitialised state answers 207 where bad arguments answered 0, so a caller can tell the
    // two apart. The apply call answers 0 in both cases.
    EXPECT_EQ(vuierror_command_fill(state_, command, texts, 4, &count), 207) << command;
    EXPECT_EQ(vuierror_command_apply(state_, command), 0) << command;
  }
}

TEST_F(VuierrorTest, CloseEvent) {
  // -1 is neither flag value, so it shows whether the close event wrote its output.
  int32_t shutdown = -1;
  // Hidden: refused, nothing changes.
  ASSERT_EQ(vuierror_raise_message(state_, u("fatal"), 0, 1), 0);
  EXPECT_EQ(vuierror_close_event(state_, &shutdown), vuierror_result_not_visible);
  EXPECT_EQ(shutdown, -1);
  ASSERT_EQ(vuierror_command_apply(state_, vuierror_command_show), 1);
  ASSERT_EQ(vuierror_command_apply(state_, vuierror_command_hide), 1);
  // The dialog is still opened here but no longer visible, so this refusal shows that the close
  // event goes by the visible flag.
  EXPECT_EQ(vuierror_close_event(state_, &shutdown), vuierror_result_not_visible);
  EXPECT_EQ(vuierror_is_opened(state_), 1);
  EXPECT_EQ(vuierror_close_event(state_, nullptr), 0);

  struct row {
    const char* what;
    int32_t first_shutdown;
    // -1 means that there is no second raise.
    int32_t second_shutdown;
    int32_t expected;
  };
  // A later raise decides, so a non-shutdown error raised after a shutdown
  // error leaves the program running when the dialog is closed.
  const row rows[] = {{"shutdown", 1, -1, 1}, {"then non-shutdown", 1, 0, 0}, {"then shutdown", 0, 1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(vuierror_raise_message(state_, u("a"), 0, r.first_shutdown), 0);
    if (r.second_shutdown >= 0) {
      ASSERT_EQ(vuierror_raise_message(state_, u("b"), 0, r.second_shutdown), 0);
    }
    // Needed in every round, because the close event of the round before cleared opened. It also
    // comes after the raises, which show nothing themselves.
    ASSERT_EQ(vuierror_command_apply(state_, vuierror_command_show), 1);
    shutdown = -1;
    // The flag is that of the last raise: for "then non-shutdown" the raises set 1 and then 0, and
    // the close hands back 0.
    EXPECT_EQ(vuierror_close_event(state_, &shutdown), vuierror_result_success);
    EXPECT_EQ(shutdown, r.expected);
    EXPECT_EQ(vuierror_is_opened(state_), 0);
    EXPECT_EQ(vuierror_is_visible(state_), 1) << "the hide pop clears visible later";
  }
}

}  // namespace
