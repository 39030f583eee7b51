// The entry form through the manager: a form button's request and its
// records, the submit that starts the button's slide task with the typed
// value, the cancel, and the form's steps of quit, show all and hide all.
#include <algorithm>
#include <string>
#include <vector>

#include "manzprt/manzprt_entry.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites.h"
#include "ustring_text.h"
#include "zprt_kit.h"

namespace {

constexpr int32_t run = 1101001, timeout = 1101002, quit = 1101007;
constexpr int32_t submit_op = 408101, cancel_op = 408102;
constexpr int32_t update_entry = manzprt_entry_update_entry, show = manzprt_entry_show, hide = manzprt_entry_hide,
                  reset = manzprt_entry_reset;

std::string text_of(ustring_object_t s) { return testkit_ascii(s); }

// The manager code of an entry event's result.
int32_t code_of(int32_t aaabnn, int32_t result) {
  return result == manzprt_success ? result
                                   : manzprt_code_area(manzprt_area_entry) * 1000000 + (aaabnn % 1000) * 1000 + result;
}

// A popped command as the front-end sees it: kind, argument, texts and the
// first two values.
struct popped {
  int32_t kind;
  int32_t argument = 0;
  std::vector<std::string> texts = {};
  int32_t values[2] = {0, 0};
  bool operator==(const popped& o) const {
    return kind == o.kind && argument == o.argument && texts == o.texts && values[0] == o.values[0] &&
           values[1] == o.values[1];
  }
};
std::ostream& operator<<(std::ostream& os, const popped& p) {
  os << p.kind << "(" << p.argument << ") [";
  for (const auto& t : p.texts) os << t << ";";
  return os << "] " << p.values[0] << " " << p.values[1];
}

class Entry : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    // The site windows keep their slots, tasks and the form's owner, but no
    // beat runs the tasks: a test sees exactly the tasks the form started.
    zsites_ = *internal_manzprt_zsites_module();
    zsites_.beat = nullptr;
    manzprt_test_set_area_module(manzprt_area_zsites, &zsites_);
    manzprt_test_set_area_module(manzprt_area_entry, nullptr);
    // The error dialog is built too: a value the form cannot take is told there.
    manzprt_test_set_area_module(manzprt_area_error, nullptr);
    m_ = manzprt_object_create();
    ASSERT_NE(m_, 0u);
    ASSERT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    ASSERT_EQ(manzprt_controller_start(m_, &code), 1);
    state_ = manzprt_entry_get_state(m_);
    ASSERT_NE(state_, 0u);
    // The run event's turn, which also hands the form's texts.
    ASSERT_EQ(manzprt_controller_sync_enter(m_, -1, &code), 1);
    const manzprt_gui_t g = zprt_kit_library_gui(run);
    manzprt_event_t event{};
    event.kind = run;
    event.gui = &g;
    ASSERT_EQ(manzprt_event_report(m_, &event, 201101, &code), 1) << code;
    const popped language{manzprt_entry_update_language,
                          0,
                          {"Prev", "Next", "Reset", "Continue", "Submit", "Cancel", "Mandatory", "Optional", "None"}};
    const auto first = drain();
    EXPECT_NE(std::find(first.begin(), first.end(), language), first.end()) << "the run hands the form's texts";
  }
  void TearDown() override {
    for (rootclass_object_t h : owned_) {
      if (ustring_object_is(h)) ustring_object_destroy(h);
      if (entry_object_is(h)) entry_object_destroy(h);
      if (setdata_object_is(h)) setdata_object_destroy(h);
    }
    manzprt_object_destroy(m_);
    zprt_kit_test::TearDown();
  }
  ustring_object_t u(const std::string& text) {
    const ustring_object_t s = ustring_object_create();
    ustring_from_string(s, text.c_str(), 0);
    owned_.push_back(s);
    return s;
  }
  // A button's entry: a text one with its preset, or a concealed one.
  entry_object_t text_entry(const std::string& key, int32_t max, const std::string& preset) {
    const entry_object_t e = entry_object_create();
    owned_.push_back(e);
    EXPECT_EQ(entry_init_text(e, u(key), max, u(preset)), 1);
    return e;
  }
  entry_object_t concealed_entry(const std::string& key, int32_t max) {
    const entry_object_t e = entry_object_create();
    owned_.push_back(e);
    EXPECT_EQ(entry_init_concealed_text(e, u(key), max), 1);
    return e;
  }
  vuizsite_file_info_t file(const std::string& name) {
    const setdata_object_t fields = setdata_object_create();
    owned_.push_back(fields);
    return {u(name), vuizsite_file_dynamic, 1, fields};
  }
  // Opens a site in the first free slot and puts its window in `state`, with
  // what a slide task needs. The site id.
  int32_t open_site(int32_t state) {
    const nlist_int32_object_t points = nlist_int32_object_create();
    const manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
    for (char c : std::string("test*demo")) nlist_int32_add(points, c);
    const ustring_object_t text = u(""), reference = u("");
    int32_t label = 0, too_many = 0;
    EXPECT_EQ(internal_manzprt_zivaron_address_is_valid(points, address, text, reference, &label), 1) << label;
    EXPECT_EQ(internal_manzprt_ui_zsites_prepare_to_open(m_, address, text, reference, 1, 300, &too_many), 1);
    nlist_int32_object_destroy(points);
    manizap_zivaron_address_object_destroy(address);
    const int32_t slot = manzprt_zsites_site_count(m_) - 1;
    const vuizsite_object_t window = manzprt_zsites_get_window(m_, static_cast<uint32_t>(slot));
    EXPECT_EQ(vuizsite_set_technical_state(window, state), 1);
    EXPECT_EQ(vuizsite_set_zsdl_version(window, vuizsite_zsdl_version_3), 1);
    EXPECT_EQ(vuizsite_set_zsdl_encoding(window, vuizsite_encoding_utf8), 1);
    EXPECT_EQ(vuizsite_set_network_id(window, u("network")), 1);
    return manzprt_zsites_site_id(m_, static_cast<uint32_t>(slot));
  }
  void enter() {
    int32_t code = 0;
    if (manzprt_get_sync_state(m_) != manzprt_sync_entered) {
      ASSERT_EQ(manzprt_controller_sync_enter(m_, 0, &code), 1);
    }
  }
  // Reports `kind` (a submit carries `site` and `value`); the manager code.
  int32_t report(int32_t kind, int32_t aaabnn = 201102, int32_t site = 0, const std::string& value = "") {
    enter();
    int32_t code = 0;
    manzprt_event_t event{};
    event.kind = kind;
    event.values[0] = site;
    event.key = u("key");
    event.input = u(value);
    manzprt_event_report(m_, &event, aaabnn, &code);
    return code;
  }
  int32_t submit(int32_t site, const std::string& value) {
    return report(manzprt_entry_submit, submit_op, site, value);
  }
  // A form button clicked in a turn of its own (its event stands for the
  // site windows' activate-button).
  int request(int32_t site, int32_t button, entry_object_t entry, const std::string& name = "form.zsdl") {
    enter();
    const vuizsite_file_info_t f = file(name);
    const int done = manzprt_entry_form_request(m_, site, button, u("test*demo"), entry, &f);
    EXPECT_EQ(report(timeout), manzprt_success);
    return done;
  }
  // Pops every queued command, then leaves the turn.
  std::vector<popped> drain() {
    std::vector<popped> out;
    int32_t pending = 1, kind = 0, code = 0, delay = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &kind, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      EXPECT_EQ(manzprt_command_prepare(m_, kind, 0, &c, &code), 1) << kind;
      if (code != manzprt_success) break;
      popped p{kind, c.argument};
      for (uint32_t i = 0; i < c.text_count; ++i) p.texts.push_back(text_of(c.texts[i]));
      p.values[0] = c.values[0];
      p.values[1] = c.values[1];
      out.push_back(p);
      EXPECT_EQ(manzprt_command_commit(m_, kind), 1);
    }
    EXPECT_EQ(manzprt_controller_sync_leave(m_, &delay, &code), 1);
    return out;
  }
  // After a refused event the turn stays open: a quiet event closes it, and
  // what the turn still had queued is popped.
  std::vector<popped> drain_after_refusal() {
    EXPECT_EQ(report(timeout), manzprt_success);
    return drain();
  }
  int32_t tasks_of(int32_t site, int32_t type) {
    return taskmanager_get_task_from_site_and_type(manzprt_zsites_get_tasks(m_), site, type);
  }
  std::string value() { return text_of(entry_get_text_data_value_ref(vuientry_get_entry_read_only(state_))); }

  manzprt_area_module_t zsites_{};
  manzprt_object_t m_ = 0;
  vuientry_object_t state_ = 0;
  std::vector<rootclass_object_t> owned_;
};

TEST_F(Entry, FormButtonSendsItsFieldOnceAndShowsTheFormAgain) {
  struct row {
    const char* what;
    bool concealed;
    popped expected;
  };
  const row rows[] = {
      // A text field hands its preset; a concealed one carries none.
      {"text", false, {update_entry, 0x1234, {"test*demo", "name", "your name"}, {0, 12}}},
      {"concealed", true, {update_entry, 0x1234, {"test*demo", "password", ""}, {1, 8}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const entry_object_t e = r.concealed ? concealed_entry("password", 8) : text_entry("name", 12, "your name");
    ASSERT_EQ(request(0x1234, r.concealed ? 3 : 2, e), 1);
    EXPECT_EQ(drain(), (std::vector<popped>{r.expected, {show}}));
    EXPECT_EQ(manzprt_entry_is_visible(m_), 1);
    EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), 0x1234);
  }

  // The same button again only shows the form: what was typed stays.
  ASSERT_EQ(entry_set_text_value(vuientry_get_entry_read_write(state_), u("abc")), 1);
  ASSERT_EQ(request(0x1234, 3, text_entry("other", 5, "")), 1);
  EXPECT_EQ(drain(), (std::vector<popped>{{show}}));
  EXPECT_EQ(value(), "abc");

  // A refused request leaves the form to no site.
  const vuizsite_file_info_t nameless{u(""), vuizsite_file_static, 0, 0};
  enter();
  EXPECT_EQ(manzprt_entry_form_request(m_, 0x99, 1, u("t"), text_entry("k", 4, ""), &nameless), 0);
  EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), 0);
  EXPECT_EQ(manzprt_zsites_get_entry_button(m_), -1);
  EXPECT_EQ(entry_is_initialized(vuientry_get_entry_read_only(state_)), 0);
}

TEST_F(Entry, RefusedSubmitChangesNothingAndDropsTheTurn) {
  const int32_t site = open_site(vuizsite_state_open);
  ASSERT_EQ(request(site, 0, text_entry("name", 4, "")), 1);
  drain();
  struct row {
    const char* what;
    int32_t site;
    std::string value;
    int32_t result;
  };
  const row rows[] = {
      {"another site", site ^ 0x100, "Ada", manzprt_entry_result_other_site},
      {"no site", 0, "Ada", manzprt_entry_result_other_site},
      {"longer than the field's maximum", site, "Adams", manzprt_entry_result_value_refused},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Something queued earlier in the turn goes with the refusal.
    enter();
    ASSERT_EQ(manzprt_push(m_, show, 0), 1);
    EXPECT_EQ(submit(r.site, r.value), code_of(submit_op, r.result));
    EXPECT_EQ(drain_after_refusal(), std::vector<popped>{});
    EXPECT_EQ(value(), "");
    EXPECT_EQ(tasks_of(site, taskmanager_type_slide), -1);
    EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), site);
  }
  // Exactly the maximum passes.
  EXPECT_EQ(submit(site, "Adam"), manzprt_success);
  EXPECT_NE(tasks_of(site, taskmanager_type_slide), -1);
}

// A value holding what is no character (a pasted control character), as the
// interface hands it: its code points, and the string stopping short of them.
// The user is told in the error dialog; the form stays up, nothing is sent.
TEST_F(Entry, AValueHoldingWhatIsNoCharacterIsToldAndTheFormStays) {
  const int32_t site = open_site(vuizsite_state_open);
  ASSERT_EQ(request(site, 0, text_entry("name", 8, "")), 1);
  drain();
  enter();
  const nlist_int32_object_t points = nlist_int32_object_create();
  for (const int32_t c : {int32_t{'A'}, int32_t{0x01}, int32_t{'b'}}) nlist_int32_add(points, c);
  manzprt_event_t event{};
  event.kind = manzprt_entry_submit;
  event.values[0] = site;
  event.key = u("key");
  event.input = u("A");
  event.text = points;
  int32_t code = 0;
  manzprt_event_report(m_, &event, submit_op, &code);
  nlist_int32_object_destroy(points);
  EXPECT_EQ(code, manzprt_success);
  const std::vector<popped> commands = drain();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, manzprt_error_raise_error);
  EXPECT_EQ(commands[0].texts,
            (std::vector<std::string>{"Error: A character does not belong to the string character set.", ""}));
  EXPECT_EQ(commands[1].kind, manzprt_error_show);
  EXPECT_EQ(manzprt_entry_is_visible(m_), 1);
  EXPECT_EQ(value(), "");
  EXPECT_EQ(tasks_of(site, taskmanager_type_slide), -1);
}

TEST_F(Entry, SubmitStartsTheButtonsSlideUnlessTheWindowIsClosing) {
  for (int32_t state : {vuizsite_state_open, vuizsite_state_closing_shown}) {
    SCOPED_TRACE(state);
    const int32_t site = open_site(state);
    ASSERT_EQ(request(site, 1, concealed_entry("password", 16)), 1);
    drain();
    EXPECT_EQ(submit(site, "s3cret"), manzprt_success);
    const bool task = tasks_of(site, taskmanager_type_slide) != -1;
    EXPECT_EQ(task, state == vuizsite_state_open);
    EXPECT_EQ(value(), "s3cret") << "the value stays in the form until its reset";
    EXPECT_EQ(drain(), (std::vector<popped>{{hide}, {reset}}));
    EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), 0);
    EXPECT_EQ(manzprt_zsites_get_entry_button(m_), -1);
    EXPECT_EQ(entry_is_initialized(vuientry_get_entry_read_only(state_)), 0);
    EXPECT_EQ(manzprt_entry_is_visible(m_), 0);
    // After the reset no submit is taken: the emptied entry refuses a value.
    EXPECT_EQ(submit(0, "x"), code_of(submit_op, manzprt_entry_result_value_refused));
    drain_after_refusal();
  }
}

TEST_F(Entry, CancelQuitShowAllAndHideAll) {
  EXPECT_EQ(report(manzprt_entry_cancel, cancel_op), code_of(cancel_op, manzprt_entry_result_not_visible));
  drain_after_refusal();
  const manzprt_area_module_t* module = manzprt_get_area_module(manzprt_area_entry);
  ASSERT_EQ(request(0x1234, 0, text_entry("name", 4, "")), 1);
  drain();

  // Hide all hides the visible form, show all shows the active hidden one.
  enter();
  ASSERT_EQ(module->show_all(m_), 1);
  ASSERT_EQ(module->hide_all(m_), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  EXPECT_EQ(drain(), (std::vector<popped>{{hide}}));
  enter();
  ASSERT_EQ(module->hide_all(m_), 1);
  ASSERT_EQ(module->show_all(m_), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  EXPECT_EQ(drain(), (std::vector<popped>{{show}}));

  EXPECT_EQ(report(manzprt_entry_cancel, cancel_op), manzprt_success);
  EXPECT_EQ(drain(), (std::vector<popped>{{hide}, {reset}}));
  // With no form, show all has nothing to show.
  enter();
  ASSERT_EQ(module->show_all(m_), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  EXPECT_EQ(drain(), std::vector<popped>{});

  // Quit hides a visible form; a hidden one gets nothing.
  ASSERT_EQ(request(0x1234, 0, text_entry("name", 4, "")), 1);
  drain();
  EXPECT_EQ(report(quit), manzprt_success);
  const auto popped_at_quit = drain();
  EXPECT_NE(std::find(popped_at_quit.begin(), popped_at_quit.end(), popped{hide}), popped_at_quit.end());
}

TEST_F(Entry, DismissHidesOnlyAVisibleFormAndAlwaysResets) {
  enter();
  ASSERT_EQ(manzprt_entry_dismiss(m_), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  EXPECT_EQ(drain(), (std::vector<popped>{{reset}}));
  ASSERT_EQ(request(0x1234, 0, text_entry("name", 4, "")), 1);
  drain();
  enter();
  ASSERT_EQ(manzprt_entry_dismiss(m_), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  EXPECT_EQ(drain(), (std::vector<popped>{{hide}, {reset}}));
  EXPECT_EQ(manzprt_zsites_get_entry_site_id(m_), 0);
}

TEST_F(Entry, UpdateEntryWithoutAFormFailsItsPop) {
  enter();
  ASSERT_EQ(manzprt_push(m_, update_entry, 0), 1);
  ASSERT_EQ(report(timeout), manzprt_success);
  int32_t pending = 0, kind = 0, code = 0;
  ASSERT_EQ(manzprt_controller_get_next_command(m_, &pending, &kind, &code), 1);
  ASSERT_EQ(kind, update_entry);
  manzprt_command_t c{};
  EXPECT_EQ(manzprt_command_prepare(m_, update_entry, 408202, &c, &code), 0);
  EXPECT_EQ(code, code_of(408202, 207)) << "no title";
}

}  // namespace
