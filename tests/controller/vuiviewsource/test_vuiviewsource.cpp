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
#include "ustring_text.h"
#include "vuiviewsource/vuiviewsource.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

std::string str(ustring_object_t s) { return testkit_ascii(s, "<none>"); }

// Everything the update pop would hand over.
struct shown {
  std::string address, file_name, content, message;
  int32_t status, line, column;
  bool operator==(const shown&) const = default;
};
std::ostream& operator<<(std::ostream& os, const shown& s) {
  return os << s.address << "|" << s.file_name << "|" << s.content << "|" << s.message << "|" << s.status << "|"
            << s.line << "|" << s.column;
}

class VuiviewsourceTest
    : public vuidialog_test<vuidialog_destroy<vuiviewsource_object_is, vuiviewsource_object_destroy>,
                            vuiviewsource_object_create, vuiviewsource_init> {
 protected:
  VuiviewsourceTest() : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS, TESTKIT_UNIT(vuiviewsource)}) {}
  std::vector<std::string> label_texts() const {
    return {str(vuiviewsource_get_title_label(state_)),           str(vuiviewsource_get_zivaron_address_label(state_)),
            str(vuiviewsource_get_source_filename_label(state_)), str(vuiviewsource_get_line_label(state_)),
            str(vuiviewsource_get_column_label(state_)),          str(vuiviewsource_get_close_button_label(state_))};
  }
  shown now() const {
    return {str(vuiviewsource_get_zivaron_address_value(state_)),
            str(vuiviewsource_get_source_filename_value(state_)),
            str(vuiviewsource_get_source_content(state_)),
            str(vuiviewsource_get_status_message(state_)),
            vuiviewsource_get_status_code(state_),
            vuiviewsource_get_line_value(state_),
            vuiviewsource_get_column_value(state_)};
  }
  // Fills every value as the site windows do for a slide.
  void fill(const char* address, int32_t status) {
    ASSERT_EQ(vuiviewsource_set_zivaron_address_value(state_, u(address)), 1);
    ASSERT_EQ(vuiviewsource_set_source_filename_value(state_, u("/home.zsdl")), 1);
    ASSERT_EQ(vuiviewsource_set_source_content(state_, u("<zivaron-zsdl/>")), 1);
    ASSERT_EQ(vuiviewsource_set_status_message(state_, u("fine")), 1);
    ASSERT_EQ(vuiviewsource_set_line_col_values(state_, 3, 7), 1);
    ASSERT_EQ(vuiviewsource_set_status_code(state_, status), 1);
  }
};

const shown nothing_yet{"", "", "", "", 100, -1, -1};

TEST_F(VuiviewsourceTest, InitReadsSixLabelsAndStartsWithNoSource) {
  EXPECT_EQ(vuiviewsource_object_create(), 0u) << "one object";
  EXPECT_EQ(label_texts(), (std::vector<std::string>{"View source", "Zivaron address", "Source ZSDL document", "Line",
                                                     "Character", "Close"}));
  EXPECT_EQ(now(), nothing_yet);
  EXPECT_EQ(vuiviewsource_is_visible(state_), 0);

  // Labels that can no longer be read leave them as they were.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  EXPECT_EQ(vuiviewsource_update_language(state_), 0);
  EXPECT_EQ(label_texts()[0], "View source");
  ASSERT_EQ(zpuit_init(labels_, 2), 1);
  EXPECT_EQ(vuiviewsource_update_language(state_), 1);

  // A refused init changes nothing.
  ASSERT_EQ(vuiviewsource_set_visibility(state_, 1), 1);
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  for (rootclass_object_t bad : {unloaded, u("x"), rootclass_object_t{0}}) {
    EXPECT_EQ(vuiviewsource_init(state_, bad), 0);
  }
  EXPECT_EQ(vuiviewsource_is_visible(state_), 1);
}

TEST_F(VuiviewsourceTest, ValuesAreCopiedAndTheStatusKeepsItsRange) {
  fill("Demo*Site", 106);
  EXPECT_EQ(now(), (shown{"Demo*Site", "/home.zsdl", "<zivaron-zsdl/>", "fine", 106, 3, 7}));
  // The state holds copies: the caller's strings can change.
  const ustring_object_t address = u("a*b");
  ASSERT_EQ(vuiviewsource_set_zivaron_address_value(state_, address), 1);
  ASSERT_EQ(ustring_from_string(address, "changed", 0), 1);
  EXPECT_EQ(now().address, "a*b");

  // Refusals change nothing.
  const shown before = now();
  for (int32_t bad : {100, 99, 107, 0, -1}) EXPECT_EQ(vuiviewsource_set_status_code(state_, bad), 0) << bad;
  EXPECT_EQ(vuiviewsource_set_zivaron_address_value(state_, labels_), 0);
  EXPECT_EQ(vuiviewsource_set_source_content(state_, 0), 0);
  for (int32_t bad : {2, -1}) EXPECT_EQ(vuiviewsource_set_visibility(state_, bad), 0);
  EXPECT_EQ(now(), before);
  // Empty texts are values too (a source with no message).
  EXPECT_EQ(vuiviewsource_set_status_message(state_, u("")), 1);
  EXPECT_EQ(now().message, "");
}

TEST_F(VuiviewsourceTest, AResetLeavesNothingOfThePreviousSource) {
  fill("first*site", 103);
  ASSERT_EQ(vuiviewsource_set_visibility(state_, 1), 1);
  ASSERT_EQ(vuiviewsource_reset_values(state_), 1);
  EXPECT_EQ(now(), nothing_yet) << "not set again: the update pop refuses it";
  EXPECT_EQ(vuiviewsource_is_visible(state_), 1) << "the view's flag stays";
  EXPECT_EQ(label_texts()[5], "Close");
}

TEST_F(VuiviewsourceTest, AnUninitialisedStateAnswersDefaultsAndRefusesChanges) {
  fill("x*y", 101);
  ASSERT_EQ(vuiviewsource_clear(state_), 1);
  EXPECT_EQ(now(), (shown{"<none>", "<none>", "<none>", "<none>", -1, -1, -1}));
  EXPECT_EQ(vuiviewsource_get_title_label(state_), 0u);
  EXPECT_EQ(vuiviewsource_set_zivaron_address_value(state_, u("a")) + vuiviewsource_set_status_code(state_, 101) +
                vuiviewsource_set_line_col_values(state_, 1, 1) + vuiviewsource_set_visibility(state_, 1) +
                vuiviewsource_reset_values(state_) + vuiviewsource_update_language(state_),
            0);
  ASSERT_EQ(vuiviewsource_init(state_, labels_), 1);
  EXPECT_EQ(now(), nothing_yet) << "init starts from a cleared state";
}

}  // namespace
