/*
 * Checks the entry form's state unit: nine fixed texts read from labels, and a title, an entry and
 * a file info that together describe the form being filled in. The fixture gives a ready state_,
 * and the helpers turn its texts and file info into plain strings that can be compared whole. A
 * form is filled by setting the title, copying a button's entry into the form's own entry and
 * setting the file info. The reset empties these three but leaves the texts and the visibility,
 * while a clear makes the state refuse everything until it is initialised again.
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
#include "vuientry/vuientry.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// Entries and data sets are not known to vuidialog_destroy, which would answer 0 for them, so both
// are handled before the fallback.
int destroy_any(rootclass_object_t h) {
  if (entry_object_is(h)) return entry_object_destroy(h);
  if (setdata_object_is(h)) return setdata_object_destroy(h);
  return vuidialog_destroy<vuientry_object_is, vuientry_object_destroy>(h);
}

// Indexed by the value of vuientry_text: texts() walks from 0 to vuientry_text_count - 1, so a new
// or moved enumerator needs the same change here and in the test's list of getters.
const std::vector<std::string> english = {"Prev",      "Next",     "Reset", "Continue", "Submit",
                                          "Cancel",    "Mandatory", "Optional", "None"};

class VuientryTest : public vuidialog_test<destroy_any, vuientry_object_create, vuientry_init> {
 protected:
  // The label units do not include entry and setdata, which these tests create objects of, so both
  // are listed, ahead of vuientry as table order asks.
  VuientryTest()
      : vuidialog_test({TESTKIT_SPINE, VUIDIALOG_LABEL_UNITS, TESTKIT_UNIT(entry), TESTKIT_UNIT(setdata),
                        TESTKIT_UNIT(vuientry)}) {}
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < vuientry_text_count; ++i) {
      out.push_back(vuidialog_text(vuientry_get_text(state_, static_cast<vuientry_text>(i))));
    }
    return out;
  }
  // A complete data set of `count` pairs k0=v0...
  setdata_object_t fields(int32_t count, int32_t capacity) {
    // The set is complete only when count equals capacity. fields(2, 2) fills both places;
    // fields(1, 2) leaves one open, and the form refuses such a set.
    const setdata_object_t set = keep(setdata_object_create());
    EXPECT_EQ(setdata_init(set, capacity), 1);
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(setdata_add_data(set, u("k" + std::to_string(i)), u("v" + std::to_string(i))), 1);
    }
    return set;
  }
  // The file info as text: name, kind, cache, pair count.
  std::string file() const {
    // A state that is not initialised gives "refused". The count reads -1 when there is no usable
    // data set, so a fresh form gives " 400 0 -1", where the leading blank follows an empty name.
    vuientry_file_info_t f{};
    if (vuientry_get_file_info(state_, &f) != 1) return "refused";
    return vuidialog_text(f.file_name) + " " + std::to_string(f.file_kind) + " " + std::to_string(f.cache) + " " +
           std::to_string(setdata_get_count(f.fields));
  }
};

TEST_F(VuientryTest, InitReadsTheNineTextsInOrder) {
  EXPECT_EQ(vuientry_object_create(), 0u) << "one object";
  EXPECT_EQ(texts(), english);
  // The named getters are compared with the same list as the indexed one, so a getter tied to the
  // wrong text fails at its index.
  const std::vector<ustring_object_t> getters = {
      vuientry_get_previous_label(state_),         vuientry_get_next_label(state_),
      vuientry_get_reset_label(state_),            vuientry_get_continue_label(state_),
      vuientry_get_submit_button_label(state_),    vuientry_get_cancel_button_label(state_),
      vuientry_get_notice_mandatory_label(state_), vuientry_get_notice_optional_label(state_),
      vuientry_get_notice_none_label(state_)};
  for (uint32_t i = 0; i < vuientry_text_count; ++i) EXPECT_EQ(vuidialog_text(getters[i]), english[i]) << i;
  EXPECT_EQ(vuientry_is_visible(state_), 0);
  EXPECT_EQ(file(), " 400 0 -1");

  for (int32_t bad : {2, -1}) EXPECT_EQ(vuientry_set_visibility(state_, bad), 0);
  ASSERT_EQ(vuientry_set_visibility(state_, 1), 1);
  EXPECT_EQ(vuientry_is_visible(state_), 1);

  // A refused init (labels not loaded, or not labels at all) changes nothing.
  const zpuit_object_t unloaded = keep(zpuit_object_create());
  for (rootclass_object_t bad : {unloaded, u("x"), rootclass_object_t{0}}) EXPECT_EQ(vuientry_init(state_, bad), 0);
  // Visibility was set to 1 above so that an init which cleared the state before checking its
  // labels would show here as 0.
  EXPECT_EQ(vuientry_is_visible(state_), 1);
  EXPECT_EQ(texts(), english);
  EXPECT_EQ(vuientry_init(u("x"), labels_), 0);

  // Labels that can no longer be read empty every text; reloaded, they return.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  // The update fails but the state stays initialised, so the getters go on answering with empty
  // strings, not with 0 handles.
  EXPECT_EQ(vuientry_update_language(state_), 0);
  EXPECT_EQ(texts(), std::vector<std::string>(vuientry_text_count));
  ASSERT_EQ(zpuit_init(labels_, 1), 1);
  EXPECT_EQ(vuientry_update_language(state_), 1);
  EXPECT_EQ(texts(), english);

  // A cleared state answers nothing and refuses every change.
  ASSERT_EQ(vuientry_clear(state_), 1);
  EXPECT_EQ(vuientry_get_text(state_, vuientry_text_submit), 0u);
  EXPECT_EQ(vuientry_get_title(state_) + vuientry_get_entry_read_write(state_) + vuientry_get_entry_read_only(state_),
            0u);
  // One accepted call would lift the sum above 0. The language update is among them because a
  // cleared state cannot be filled again that way; it needs a new init.
  EXPECT_EQ(vuientry_is_visible(state_) + vuientry_set_visibility(state_, 1) + vuientry_set_title(state_, u("t")) +
                vuientry_reset_entry_value(state_) + vuientry_update_language(state_),
            0);
  EXPECT_EQ(file(), "refused");
}

TEST_F(VuientryTest, FormHoldsTitleEntryAndFileUntilReset) {
  // An empty title is refused, so the title becomes empty through the reset and not through this
  // setter.
  EXPECT_EQ(vuientry_set_title(state_, u("")), 0);
  EXPECT_EQ(vuientry_set_title(state_, labels_), 0) << "not a string";
  ASSERT_EQ(vuientry_set_title(state_, u("shop*demo")), 1);
  EXPECT_EQ(vuidialog_text(vuientry_get_title(state_)), "shop*demo");

  // The button's entry is copied into the form's own.
  const entry_object_t button = keep(entry_object_create());
  ASSERT_EQ(entry_init_text(button, u("name"), 12, u("your name")), 1);
  const entry_object_t form = vuientry_get_entry_read_write(state_);
  ASSERT_NE(form, 0u);
  // Both getters give the same handle: what is written through one is seen through the other.
  EXPECT_EQ(vuientry_get_entry_read_only(state_), form);
  ASSERT_EQ(entry_full_copy(form, button), 1);
  // Written to the form only. The button's value stays empty below, which shows that the full copy
  // shares no value string between the two entries.
  ASSERT_EQ(entry_set_text_value(form, u("Ada")), 1);
  EXPECT_EQ(vuidialog_text(entry_get_text_data_value_ref(button)), "") << "the button's entry is not the form's";

  // In the order of the members: name, kind, cache and data set. Kind dynamic reads as 402 and the
  // set has two pairs, hence "guestbook.zsdl 402 1 2".
  const vuientry_file_info_t info{u("guestbook.zsdl"), vuientry_file_dynamic, 1, fields(2, 2)};
  ASSERT_EQ(vuientry_set_file_info(state_, &info), 1);
  EXPECT_EQ(file(), "guestbook.zsdl 402 1 2");
  vuientry_file_info_t got{};
  ASSERT_EQ(vuientry_get_file_info(state_, &got), 1);
  // The handle handed out is the form's own set. The caller's set stays with the fixture, which
  // still destroys it.
  EXPECT_NE(got.fields, info.fields) << "the data set is copied";
  EXPECT_EQ(vuientry_get_file_info(state_, nullptr), 0);

  // Every refused file info leaves the stored one whole.
  const setdata_object_t incomplete = fields(1, 2);
  // The rows fail for an empty name, no name, a kind just below and just above those used in this
  // test (399 and 404), a set with one of its two pairs, and a handle that is no data set.
  const vuientry_file_info_t refused[] = {
      {u(""), vuientry_file_static, 0, 0},
      {0, vuientry_file_static, 0, 0},
      {u("a"), 399, 0, 0},
      {u("a"), 404, 0, 0},
      {u("a"), vuientry_file_static, 0, incomplete},
      {u("a"), vuientry_file_static, 0, u("not a set")},
  };
  for (const auto& bad : refused) EXPECT_EQ(vuientry_set_file_info(state_, &bad), 0);
  EXPECT_EQ(vuientry_set_file_info(state_, nullptr), 0);
  EXPECT_EQ(file(), "guestbook.zsdl 402 1 2");
  // No data set, or an uninitialised one, means no file fields.
  const vuientry_file_info_t plain{u("next.zsdl"), vuientry_file_static, 0, 0};
  // The new info replaces the old one whole: the two pairs stored before are gone, not carried
  // over to the new name.
  ASSERT_EQ(vuientry_set_file_info(state_, &plain), 1);
  EXPECT_EQ(file(), "next.zsdl 401 0 -1");
  const vuientry_file_info_t unset{u("n2.zsdl"), vuientry_file_embedded, 7, keep(setdata_object_create())};
  // The cache value comes back as given, here 7, so it is not held to 0 or 1 like the visibility.
  ASSERT_EQ(vuientry_set_file_info(state_, &unset), 1);
  EXPECT_EQ(file(), "n2.zsdl 403 7 -1");

  // The reset empties the form; labels and visibility stay.
  ASSERT_EQ(vuientry_set_visibility(state_, 1), 1);
  ASSERT_EQ(vuientry_reset_entry_value(state_), 1);
  EXPECT_EQ(vuidialog_text(vuientry_get_title(state_)), "");
  EXPECT_EQ(entry_is_initialized(vuientry_get_entry_read_only(state_)), 0);
  // The handle was taken before the reset, so a caller that kept it cannot slip a value into the
  // emptied form.
  EXPECT_EQ(entry_set_text_value(form, u("x")), 0) << "the emptied entry refuses a value";
  EXPECT_EQ(file(), " 400 0 -1");
  EXPECT_EQ(vuientry_is_visible(state_), 1);
  EXPECT_EQ(texts(), english);
}

TEST_F(VuientryTest, ConcealedEntryHasNoPresetAndResetForgetsItsValue) {
  const entry_object_t button = keep(entry_object_create());
  // The limit of 8 travels with the full copy and decides the refusal further down.
  ASSERT_EQ(entry_init_concealed_text(button, u("password"), 8), 1);
  const entry_object_t form = vuientry_get_entry_read_write(state_);
  ASSERT_EQ(entry_full_copy(form, button), 1);
  int32_t type = 0;
  ASSERT_EQ(entry_get_common_data(form, 0, &type), 1);
  EXPECT_EQ(type, entry_type_concealed_text);
  // 0 means that there is no preset string at all, unlike the empty string that an unset text
  // value gives.
  EXPECT_EQ(entry_get_text_data_preset_ref(form), 0u);

  // The form's maximum holds: a longer value is refused and the shorter one stays.
  ASSERT_EQ(entry_set_text_value(form, u("secret")), 1);
  // "too long!" has 9 characters against a limit of 8, while "secret" has 6. The refusal must come
  // before the old value is touched.
  EXPECT_EQ(entry_set_text_value(form, u("too long!")), 0);
  // This string belongs to the entry, so it is not passed to keep: the reset below destroys it,
  // and the fixture must not own it too.
  const ustring_object_t value = entry_get_text_data_value_ref(form);
  EXPECT_EQ(vuidialog_text(value), "secret");

  ASSERT_EQ(vuientry_reset_entry_value(state_), 1);
  EXPECT_EQ(entry_get_text_data_value_ref(form), 0u);
  // Asks only whether the old handle still names a string. The answer 0 shows that the string was
  // destroyed and not merely unlinked from the entry.
  EXPECT_EQ(ustring_object_is(value), 0) << "the concealed value is gone with the reset";
}

}  // namespace
