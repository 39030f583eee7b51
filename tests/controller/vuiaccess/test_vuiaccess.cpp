/*
 * Checks the open-address dialog's state unit through its public calls: the texts it reads from
 * labels, its two flags, the error it shows and the address typed into it. The inherited SetUp
 * loads labels_ in language 1 and initialises state_ on it, so each test starts from a ready
 * state. A test then changes labels_ or state_ and compares what the getters answer. Many checks
 * put a known value in place first, so that a refused call which altered something would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../vuidialog/vuidialog_test.h"
#include "blist/blist.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "vuiaccess/vuiaccess.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// Number lists need their own test here because vuidialog_destroy knows only the dialog's state,
// the label object and strings, and answers 0 for a handle of another class. A test that keeps a
// further class needs a line ahead of the fallback.
int destroy_any(rootclass_object_t h) {
  if (nlist_int32_object_is(h)) return nlist_int32_object_destroy(h);
  return vuidialog_destroy<vuiaccess_object_is, vuiaccess_object_destroy>(h);
}

class VuiaccessTest : public vuidialog_test<destroy_any, vuiaccess_object_create, vuiaccess_init> {
 protected:
  // The list follows table order, so the unit under test comes after the label units.
  VuiaccessTest() : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS, TESTKIT_UNIT(vuiaccess)}) {}
  // Reads from labels_ directly, not through the dialog, to give an independent value to compare
  // with. A number without a label gives "<missing>". Each call keeps one more string until the
  // test ends.
  std::string label(uint32_t number) {
    const ustring_object_t s = keep(ustring_object_create());
    return zpuit_get_label_text_value(labels_, number, s) == 1 ? vuidialog_text(s) : "<missing>";
  }
  // Values go in unfiltered, so a test can build lists that the dialog must refuse, such as {'a',
  // 0xD800}.
  nlist_int32_object_t points(const std::vector<int32_t>& values) {
    const nlist_int32_object_t l = keep(nlist_int32_object_create());
    for (int32_t v : values) nlist_int32_add(l, v);
    return l;
  }
  // Copies the numbers out, so the result no longer depends on the state's list. The count starts
  // at 0, so a call that writes none gives an empty vector.
  std::vector<int32_t> input() {
    std::vector<int32_t> out;
    uint32_t count = 0;
    const int32_t* data = nlist_int32_get_data(vuiaccess_get_input_address_value(state_), &count);
    out.assign(data, data + count);
    return out;
  }
  std::vector<std::string> texts() {
    return {vuidialog_text(vuiaccess_get_title_label(state_)),
            vuidialog_text(vuiaccess_get_text_information_label(state_)),
            vuidialog_text(vuiaccess_get_input_address_placeholder(state_)),
            vuidialog_text(vuiaccess_get_error_information_label(state_)),
            vuidialog_text(vuiaccess_get_ok_button_label(state_)),
            vuidialog_text(vuiaccess_get_cancel_button_label(state_))};
  }
};

// Must keep the order in which texts() gathers the labels. The fourth entry is the error text,
// empty until an error is raised.
const std::vector<std::string> initial_texts = {"Open a Zivaron site", "Enter a Zivaron address:",
                                                "Network-Name*Site-Name", "", "OK", "Cancel"};

TEST_F(VuiaccessTest, InitTextsFlagsAndRefusals) {
  EXPECT_EQ(vuiaccess_object_create(), 0u) << "one object";
  EXPECT_EQ(texts(), initial_texts);
  EXPECT_EQ(vuiaccess_is_visible(state_) + vuiaccess_is_opened(state_) + vuiaccess_get_error_label(state_), 0);
  for (int32_t bad : {2, -1}) EXPECT_EQ(vuiaccess_set_visibility(state_, bad), 0);
  ASSERT_EQ(vuiaccess_set_visibility(state_, 1), 1);
  ASSERT_EQ(vuiaccess_open(state_), 1);
  EXPECT_EQ(vuiaccess_is_visible(state_) + vuiaccess_is_opened(state_), 2);
  ASSERT_EQ(vuiaccess_close(state_), 1);
  EXPECT_EQ(vuiaccess_is_opened(state_), 0);

  // A refused init changes nothing.
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  const ustring_object_t text = keep(ustring_object_create());
  // The three are a label object that was never loaded, a handle of another class and the null
  // handle.
  for (rootclass_object_t bad : {unloaded, text, rootclass_object_t{0}}) EXPECT_EQ(vuiaccess_init(state_, bad), 0);
  EXPECT_EQ(vuiaccess_is_visible(state_), 1);
  EXPECT_EQ(vuiaccess_init(text, labels_), 0);

  // Labels that can no longer be read empty the texts; a new language reads
  // them again with the error shown.
  ASSERT_EQ(vuiaccess_raise_error(state_, 305), 1);
  // Only the labels are cleared; the state stays initialised. That is why the getters below still
  // answer, with empty texts, although the update reports 0.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  EXPECT_EQ(vuiaccess_update_language(state_), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>(6, "")));
  // Error 305 is not raised again after the reload, so its text can return only if the state kept
  // the number while the text was empty.
  ASSERT_EQ(zpuit_init(labels_, 2), 1);
  EXPECT_EQ(vuiaccess_update_language(state_), 1);
  EXPECT_EQ(vuidialog_text(vuiaccess_get_error_information_label(state_)), "Error: The Zivaron Address is empty.");

  // A cleared state answers nothing and refuses every change.
  ASSERT_EQ(vuiaccess_clear(state_), 1);
  EXPECT_EQ(vuiaccess_get_title_label(state_), 0u);
  EXPECT_EQ(vuiaccess_get_input_address_value(state_), 0u);
  // Five refusals of 0 each are added up, so one accepted change would make the sum differ from 0.
  EXPECT_EQ(vuiaccess_set_visibility(state_, 1) + vuiaccess_open(state_) + vuiaccess_raise_error(state_, 305) +
                vuiaccess_set_input_address_value(state_, points({65})) + vuiaccess_reset_input_address_value(state_),
            0);
  ASSERT_EQ(vuiaccess_init(state_, labels_), 1);
  EXPECT_EQ(texts(), initial_texts) << "init starts from a cleared state";
}

// Every number from 0 to 400 (and a few others): only the dialog's own error
// labels are taken, each with its text; a refusal keeps the error shown.
TEST_F(VuiaccessTest, OnlyTheDialogsErrorLabelsAreRaised) {
  // 103 stands here and again in the loop's range, so it is accepted twice in the count below.
  std::vector<int32_t> numbers = {-1, 103, 9999, 0x7FFFFFFF};
  for (int32_t n = 0; n <= 400; ++n) numbers.push_back(n);
  int accepted = 0;
  for (int32_t n : numbers) {
    SCOPED_TRACE(n);
    // Puts a known error in place before each number, so a refusal is measured against 304 and not
    // against the round before. For 309 the getter must still answer 304; for 310 it must answer
    // 310.
    ASSERT_EQ(vuiaccess_raise_error(state_, 304), 1);
    // The expected answer comes from the unit itself, so the loop shows only that the two calls
    // agree. The total of 35 and the gaps checked after the loop fix which numbers are meant.
    const int expected = vuiaccess_is_error_label(n);
    EXPECT_EQ(vuiaccess_raise_error(state_, n), expected);
    EXPECT_EQ(vuiaccess_get_error_label(state_), expected ? n : 304);
    EXPECT_EQ(vuidialog_text(vuiaccess_get_error_information_label(state_)), label(expected ? n : 304));
    accepted += expected;
  }
  EXPECT_EQ(accepted, 1 + 1 + 6 + 26 + 1);  // 103 twice, 303-308, 310-335, 339
  for (int32_t gap : {309, 336, 337, 338, 340}) EXPECT_EQ(vuiaccess_is_error_label(gap), 0);
}

TEST_F(VuiaccessTest, InputAddressCopiesAndResets) {
  // 0x4E2D does not fit in a byte: storage that narrowed it would give back 0x2D.
  const nlist_int32_object_t typed = points({'a', '*', 0x4E2D});
  ASSERT_EQ(vuiaccess_set_input_address_value(state_, typed), 1);
  nlist_int32_add(typed, 'z');  // the state keeps its own copy
  EXPECT_EQ(input(), (std::vector<int32_t>{'a', '*', 0x4E2D}));
  // A string is no number list, so it is refused and the three numbers stay.
  EXPECT_EQ(vuiaccess_set_input_address_value(state_, keep(ustring_object_create())), 0);
  EXPECT_EQ(input().size(), 3u);

  const ustring_object_t out = keep(ustring_object_create());
  ASSERT_EQ(vuiaccess_copy_input_address_text(state_, out), 1);
  int32_t length = 0;
  const uint32_t* data = ustring_get_data(out, &length);
  EXPECT_EQ(std::vector<uint32_t>(data, data + length), (std::vector<uint32_t>{'a', '*', 0x4E2D}));
  // Code points that are no characters could never be handed out as text:
  // they are not stored.
  for (int32_t bad : {-5, 0xD800, 0x110000, 0xFFFE, 0, 8}) {
    // The valid 'a' stands first, so a set that stored while it checked would leave a partial list
    // behind instead of the old three numbers.
    EXPECT_EQ(vuiaccess_set_input_address_value(state_, points({'a', bad})), 0) << bad;
    EXPECT_EQ(input(), (std::vector<int32_t>{'a', '*', 0x4E2D}));
  }

  // Raised so that the reset has an error to remove along with the address.
  ASSERT_EQ(vuiaccess_raise_error(state_, 318), 1);
  ASSERT_EQ(vuiaccess_reset_input_address_value(state_), 1);
  EXPECT_TRUE(input().empty());
  EXPECT_EQ(vuiaccess_get_error_label(state_), 0);
  EXPECT_EQ(vuidialog_text(vuiaccess_get_error_information_label(state_)), "");
  ASSERT_EQ(vuiaccess_copy_input_address_text(state_, out), 1);
  // The same string held three characters before, so length 0 shows that the copy replaces the
  // text and does not append to it.
  EXPECT_EQ(ustring_length(out), 0);

  const ustring_object_t suggestion = keep(ustring_object_create());
  ASSERT_EQ(ustring_from_string(suggestion, "net*site", 0), 1);
  ASSERT_EQ(vuiaccess_set_address_suggestion(state_, suggestion), 1);
  // Emptying the caller's string after the call shows that the state holds a copy of its own.
  ASSERT_EQ(ustring_from_string(suggestion, "", 0), 1);
  EXPECT_EQ(vuidialog_text(vuiaccess_get_address_suggestion(state_)), "net*site");
  EXPECT_EQ(vuiaccess_set_address_suggestion(state_, typed), 0);
}

}  // namespace
