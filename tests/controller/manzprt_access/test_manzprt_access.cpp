// The open-address dialog through the manager and the exported interface:
// OK, cancel and typing in the dialog, leap-to links, addresses opened
// directly from the lists, the dialog's pops and its part of shutdown.
#include <algorithm>

#include "callmem/callmem.h"
#include "error_fixture.h"
#include "manizap/manizap.h"
#include "manzprt/manzprt_access.h"
#include "manzprt/manzprt_zsites.h"
#include "pending_sites.h"
#include "testkit.h"

namespace {

// Public kinds of the dialog's commands.
constexpr int32_t pub_language = ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, pub_raise = ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR,
                  pub_reset_error = ZPRT_UI_ACCESS_COMMAND_RESET_ERROR,
                  pub_reset_address = ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, pub_show = ZPRT_UI_ACCESS_COMMAND_SHOW,
                  pub_hide = ZPRT_UI_ACCESS_COMMAND_HIDE, pub_suggest = ZPRT_UI_ACCESS_COMMAND_SUGGEST;

std::string utf8(const std::u32string& text) {
  return testkit_utf8(reinterpret_cast<const uint32_t*>(text.data()), text.size());
}

class AccessDialog : public ErrorDialogTest {
 protected:
  void SetUp() override {
    ErrorDialogTest::SetUp();
    wire(manzprt_area_access);
    // The site windows open sites but keep their label and picture commands
    // out of these turns.
    static manzprt_area_module_t zsites = *internal_manzprt_zsites_module();
    zsites.language = nullptr;
    manzprt_test_set_area_module(manzprt_area_zsites, &zsites);
    restart();
    run();
  }
  std::string label(uint32_t number) {
    const ustring_object_t s = ustring_object_create();
    zpuit_get_label_text_value(manzprt_get_labels(manager()), number, s);
    int32_t length = 0;
    const uint32_t* data = ustring_get_data(s, &length);
    std::u32string text(data, data + length);
    ustring_object_destroy(s);
    return utf8(text);
  }
  vuiaccess_object_t access() { return manzprt_access_get_state(manager()); }
  std::u32string input() {
    uint32_t count = 0;
    const int32_t* data = nlist_int32_get_data(vuiaccess_get_input_address_value(access()), &count);
    return std::u32string(data, data + count);
  }

  // The address events, in one turn of their own unless `in_turn`.
  int32_t address_event(int32_t kind, const std::string& bytes) {
    const address_text_record r{kind, {static_cast<uint32_t>(bytes.size()),
                                       reinterpret_cast<const uint8_t*>(bytes.data())}};
    int32_t status = 0;
    switch (kind) {
      case ZPRT_UI_ACCESS_EVENT_OK:
        zprt_ui_access_event_ok_report(h_, &r, &status);
        break;
      case ZPRT_UI_ACCESS_EVENT_INPUT_TEXT:
        zprt_ui_access_event_input_text_report(h_, &r, &status);
        break;
      case ZPRT_CONTROLLER_EVENT_OPEN_LTZ:
        zprt_controller_event_open_ltz_report(h_, &r, &status);
        break;
      default:
        zprt_controller_event_open_zivaron_address_directly_report(h_, &r, &status);
        break;
    }
    return status;
  }
  int32_t cancel() {
    const message_record r{ZPRT_UI_ACCESS_EVENT_CANCEL};
    int32_t status = 0;
    zprt_ui_access_event_cancel_report(h_, &r, &status);
    return status;
  }
  // A whole turn with one event; its status and the commands it queued.
  std::pair<int32_t, std::vector<popped>> event_turn(const std::function<int32_t()>& event) {
    EXPECT_EQ(enter(), 200);
    const int32_t status = event();
    if (status != 200) {
      EXPECT_EQ(timeout(), 200);
    }
    return {status, drain_texts()};
  }
  std::pair<int32_t, std::vector<popped>> ok(const std::u32string& text) {
    return event_turn([&] { return address_event(ZPRT_UI_ACCESS_EVENT_OK, utf8(text)); });
  }
  std::pair<int32_t, std::vector<popped>> typed(const std::u32string& text) {
    return event_turn([&] { return address_event(ZPRT_UI_ACCESS_EVENT_INPUT_TEXT, utf8(text)); });
  }
  // The dialog shown, as the pastille's open-a-site entry does.
  void show() {
    EXPECT_EQ(turn([](manzprt_object_t m) { manzprt_push(m, 2201010, 0); }), (std::vector<popped>{{pub_show, {}}}));
  }
  // Opens `count` sites directly, each keeping its slot.
  void open_sites(int count) {
    turn([&](manzprt_object_t m) {
      for (int i = 0; i < count; ++i) {
        const nlist_int32_object_t points = nlist_int32_object_create();
        for (char c : "net*s" + std::string(1, static_cast<char>('a' + i))) nlist_int32_add(points, c);
        const manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
        const ustring_object_t text = ustring_object_create(), reference = ustring_object_create();
        int32_t label = 0, code = 0;
        EXPECT_EQ(internal_manzprt_zivaron_address_is_valid(points, address, text, reference, &label), 1) << label;
        EXPECT_EQ(internal_manzprt_zivaron_address_do_open(m, address, reference, text, 0, &code), 1) << code;
        nlist_int32_object_destroy(points);
        manizap_zivaron_address_object_destroy(address);
        ustring_object_destroy(text);
        ustring_object_destroy(reference);
      }
    });
  }

  pending_sites sites_;
};

// Only the commands of the two dialogs (the site windows queue their own).
std::vector<popped> dialogs_only(std::vector<popped> all) {
  std::erase_if(all, [](const popped& p) {
    return p.kind < ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE ||
           (p.kind > ZPRT_UI_ACCESS_COMMAND_SUGGEST && p.kind < ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE) ||
           p.kind > ZPRT_UI_ERROR_COMMAND_HIDE;
  });
  return all;
}

TEST_F(AccessDialog, TheRunSendsTheDialogsTexts) {
  restart();
  std::vector<popped> first = run();
  std::erase_if(first, [](const popped& p) { return p.kind != pub_language; });
  EXPECT_EQ(first, (std::vector<popped>{{pub_language,
                                         {"Open a Zivaron site", "Enter a Zivaron address:", "Network-Name*Site-Name",
                                          "", "OK", "Cancel"}}}));
}

// Each broken rule shows its own label under the field; the dialog stays up
// with the text kept.
TEST_F(AccessDialog, ARefusedOkShowsTheBrokenRule) {
  show();
  struct row {
    const char* name;
    std::u32string text;
    uint32_t label;
  };
  const row rows[] = {
      {"empty", U"", 305},
      {"129 code points", std::u32string(64, U'a') + U"*" + std::u32string(64, U'b'), 306},
      {"no asterisk", U"ab", 318},
      {"two asterisks", U"a*b*c", 329},
      {"space", U"a b*c", 312},
      {"starts with a digit", U"1a*b", 313},
      {"Latin then Hebrew", U"a\u05D1*c", 314},
      {"Hebrew then Latin", U"\u05D1*a", 316},
      {"network ends with a connector", U"a-*b", 327},
      {"site begins with a connector", U"a*-b", 330},
      {"site connectors", U"ab*c--d", 332},
      {"29-letter network name", std::u32string(29, U'a') + U"*b", 334},
      {"29-letter site name", U"a*" + std::u32string(29, U'b'), 335},
      {"31 marks in a run", U"x" + std::u32string(31, U'\u0316') + U"*b", 319},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto [status, commands] = ok(r.text);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(commands, (std::vector<popped>{{pub_raise, {label(r.label)}}}));
    EXPECT_EQ(vuiaccess_get_error_label(access()), static_cast<int32_t>(r.label));
    EXPECT_EQ(input(), r.text);
    EXPECT_EQ(vuiaccess_is_visible(access()) + vuiaccess_is_opened(access()), 2);
  }
}

// What is no character cannot be kept: OK with a pasted control character,
// nul or noncharacter shows its rule, the stored input left as it was.
TEST_F(AccessDialog, AnOkHoldingWhatIsNoCharacterKeepsTheStoredInput) {
  show();
  ok(U"ab");
  const std::u32string texts[] = {U"a\b*b", std::u32string(U"a\0*b", 4), U"a\uFFFE*b"};
  for (const std::u32string& text : texts) {
    SCOPED_TRACE(utf8(text));
    EXPECT_EQ(ok(text), std::make_pair(200, std::vector<popped>{{pub_raise, {label(307)}}}));
    EXPECT_EQ(input(), U"ab");
    EXPECT_EQ(vuiaccess_is_visible(access()) + vuiaccess_is_opened(access()), 2);
  }
}

// A length with no bytes is the empty text, never a refusal: OK shows the
// empty-address rule, typing it changes nothing.
TEST_F(AccessDialog, ALengthWithoutBytesIsTheEmptyText) {
  show();
  const auto null_text = [&](int32_t kind) {
    return event_turn([&] {
      const address_text_record r{kind, {7, nullptr}};
      int32_t status = 0;
      if (kind == ZPRT_UI_ACCESS_EVENT_OK) {
        zprt_ui_access_event_ok_report(h_, &r, &status);
      } else {
        zprt_ui_access_event_input_text_report(h_, &r, &status);
      }
      return status;
    });
  };
  EXPECT_EQ(null_text(ZPRT_UI_ACCESS_EVENT_OK), std::make_pair(200, std::vector<popped>{{pub_raise, {label(305)}}}));
  EXPECT_EQ(vuiaccess_get_error_label(access()), 305);
  EXPECT_TRUE(input().empty());
  EXPECT_EQ(null_text(ZPRT_UI_ACCESS_EVENT_INPUT_TEXT).first, 200);
  EXPECT_TRUE(input().empty());
}

TEST_F(AccessDialog, TheFirstChangeAfterARefusedOkClearsTheError) {
  show();
  ok(U"ab");
  EXPECT_EQ(typed(U"abc"), std::make_pair(200, std::vector<popped>{{pub_suggest, {""}}, {pub_reset_error, {""}}}));
  EXPECT_EQ(vuiaccess_get_error_label(access()), 0);
  EXPECT_TRUE(input().empty());
  EXPECT_EQ(typed(U"abcd"), std::make_pair(200, std::vector<popped>{{pub_suggest, {""}}}));
}

TEST_F(AccessDialog, CancelHidesAndEmptiesTheDialog) {
  show();
  ok(U"ab");
  EXPECT_EQ(event_turn([&] { return cancel(); }),
            std::make_pair(200, std::vector<popped>{{pub_hide, {}}, {pub_reset_error, {""}}, {pub_reset_address, {""}}}));
  EXPECT_EQ(vuiaccess_is_visible(access()) + vuiaccess_is_opened(access()), 0);
  EXPECT_TRUE(input().empty());
}

TEST_F(AccessDialog, AValidAddressWithEverySlotTakenClosesTheDialogAndRaises103) {
  open_sites(16);
  EXPECT_EQ(manzprt_get_used_window_slots(manager()), 16u);
  show();
  const auto [status, commands] = ok(U"net*other");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(dialogs_only(commands), (std::vector<popped>{{pub_error_raise, {label(103), ""}},
                                                         {pub_error_show, {}},
                                                         {pub_hide, {}},
                                                         {pub_reset_error, {""}},
                                                         {pub_reset_address, {""}}}));
  EXPECT_EQ(vuiaccess_is_opened(access()), 0);
  EXPECT_EQ(manzprt_get_used_window_slots(manager()), 16u);
}

TEST_F(AccessDialog, ALeapToLinkWaitsInTheDialog) {
  const std::string offered = utf8(U"caf\u00E9*b");
  auto leap = [&](const std::string& bytes) {
    return event_turn([&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_LTZ, bytes); });
  };
  // Hidden: shown with the address; shown: only the address.
  EXPECT_EQ(leap(offered), std::make_pair(200, std::vector<popped>{{pub_show, {}}, {pub_reset_address, {offered}}}));
  EXPECT_EQ(leap("a*b"), std::make_pair(200, std::vector<popped>{{pub_reset_address, {"a*b"}}}));
  EXPECT_EQ(manzprt_get_used_window_slots(manager()), 0u) << "nothing opens before OK";
  // The first change clears the offered address.
  EXPECT_EQ(typed(U"x"), std::make_pair(200, std::vector<popped>{{pub_suggest, {""}}, {pub_reset_error, {""}}}));
}

// A link comes from outside. Up to the limit it is offered whatever it holds;
// one the dialog cannot hold is told in the error dialog by the rule it
// breaks, and the dialog stays as it was, hidden or shown.
TEST_F(AccessDialog, ALinkTheDialogCannotHoldIsToldInTheErrorDialog) {
  struct row {
    const char* name;
    std::string bytes;
    uint32_t label;  // 0: offered in the dialog
  };
  const row rows[] = {
      {"empty", "", 0},
      {"one code point", "a", 0},
      {"the limit", std::string(manzprt_access_max_offered, 'a'), 0},
      {"the limit + 1", std::string(manzprt_access_max_offered + 1, 'a'), 306},
      {"4 KiB", std::string(4096, 'a'), 306},
      {"64 KiB, as much as the record carries", std::string(65536, 'a'), 306},
      {"a control character", "a\b*b", 307},
      {"a nul", std::string("a\0*b", 4), 307},
      {"a noncharacter", "a\xEF\xBF\xBE*b", 307},
  };
  for (const bool shown : {false, true}) {
    if (shown) show();
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (shown ? ", dialog shown" : ", dialog hidden"));
      const std::u32string before = input();
      const auto [status, commands] =
          event_turn([&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_LTZ, r.bytes); });
      EXPECT_EQ(status, 200);
      if (r.label != 0) {
        EXPECT_EQ(commands, (std::vector<popped>{{pub_error_raise, {label(r.label), ""}}, {pub_error_show, {}}}));
        EXPECT_EQ(vuiaccess_is_visible(access()), shown ? 1 : 0);
        EXPECT_EQ(input(), before);
        continue;
      }
      std::vector<popped> offered{{pub_reset_address, {r.bytes}}};
      if (!shown) offered.insert(offered.begin(), {pub_show, {}});
      EXPECT_EQ(commands, offered);
      EXPECT_EQ(input().size(), r.bytes.size());
      // Hidden again for the next row.
      if (!shown) event_turn([&] { return cancel(); });
    }
  }
  EXPECT_EQ(manzprt_get_used_window_slots(manager()), 0u);
}

// A check that cannot run tells no rule: with each allocation of the check
// failing in turn, a valid address is valid or tells nothing, a broken one
// its own rule or nothing, never 304 ("invalid") in place of either.
TEST_F(AccessDialog, ACheckThatCannotRunTellsNoRule) {
  struct row {
    const char* name;
    std::u32string text;
    int32_t label;  // 0: valid
  };
  const row rows[] = {
      {"valid", U"net*site", 0},
      {"valid, the longest", std::u32string(28, U'n') + U"*" + std::u32string(28, U's'), 0},
      {"no asterisk", U"ab", 318},
      {"a space", U"a b*c", 312},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const nlist_int32_object_t points = nlist_int32_object_create();
    for (char32_t c : r.text) nlist_int32_add(points, static_cast<int32_t>(c));
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 100000u);
      const manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
      const ustring_object_t text = ustring_object_create(), reference = ustring_object_create();
      int32_t label = -1;
      callmem_test_fail_nth(n);
      const int valid = internal_manzprt_zivaron_address_is_valid(points, address, text, reference, &label);
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      manizap_zivaron_address_object_destroy(address);
      ustring_object_destroy(text);
      ustring_object_destroy(reference);
      if (!fired) {
        EXPECT_EQ(valid, r.label == 0 ? 1 : 0);
        EXPECT_EQ(label, r.label == 0 ? -1 : r.label);
        break;
      }
      if (valid == 1) {
        EXPECT_EQ(r.label, 0) << "allocation " << n;
      } else {
        EXPECT_TRUE(label == -1 || label == r.label) << "allocation " << n << ": label " << label;
      }
    }
    nlist_int32_object_destroy(points);
  }
}

// A failed allocation on the way of an address is the program's fault, never
// the user's. With each allocation of the event failing in turn, the event
// does what it does without the failure, shows "unexpected error" (303)
// where the road presets it, or fails with an internal result; it never
// shows another rule (304, "invalid") nor refuses a link as a user's error.
TEST_F(AccessDialog, AFailedAllocationOnTheWayIsNeverTheUsersError) {
  struct row {
    const char* name;
    int32_t kind;
    std::u32string text;
    uint32_t label;  // 0: valid
  };
  const row rows[] = {
      {"a link holding a control character", ZPRT_CONTROLLER_EVENT_OPEN_LTZ, U"a\b*b", 307},
      {"a link too long", ZPRT_CONTROLLER_EVENT_OPEN_LTZ, std::u32string(manzprt_access_max_offered + 1, U'a'), 306},
      {"OK, a broken rule", ZPRT_UI_ACCESS_EVENT_OK, U"a b*c", 312},
      {"OK, valid", ZPRT_UI_ACCESS_EVENT_OK, U"net*ok", 0},
      {"opened directly, a broken rule", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, U"ab", 318},
      {"opened directly, valid", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, U"net*directly", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const bool link = r.kind == ZPRT_CONTROLLER_EVENT_OPEN_LTZ, ok = r.kind == ZPRT_UI_ACCESS_EVENT_OK;
    auto shown = [&](uint32_t number) {
      return ok ? std::vector<popped>{{pub_raise, {label(number)}}}
                : std::vector<popped>{{pub_error_raise, {label(number), ""}}, {pub_error_show, {}}};
    };
    std::vector<popped> told = shown(r.label);
    if (r.label == 0) {
      told = ok ? std::vector<popped>{{pub_hide, {}}, {pub_reset_error, {""}}, {pub_reset_address, {""}}}
                : std::vector<popped>{};
    }
    int internal = 0;
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 100000u);
      if (ok && vuiaccess_is_visible(access()) != 1) show();
      bool fired = false;
      const int32_t before = vuiaccess_get_error_label(access());
      const auto [status, all] = event_turn([&] {
        callmem_test_fail_nth(n);
        const int32_t result = address_event(r.kind, utf8(r.text));
        fired = callmem_test_fail_pending() == 0;
        callmem_test_fail_nth(0);
        return result;
      });
      const std::vector<popped> commands = dialogs_only(all);
      if (!fired) {
        EXPECT_EQ(status, 200);
        EXPECT_EQ(commands, told);
        break;
      }
      if (status == 200) {
        // A road that presets it shows an unexpected error, a link none; OK
        // raises whatever the dialog's raise returned, and a raise that
        // failed leaves the error shown before.
        EXPECT_TRUE(commands == told || (!link && commands == shown(303)) || (ok && commands == shown(before)))
            << "allocation " << n << ": " << testing::PrintToString(commands);
        continue;
      }
      ++internal;
      EXPECT_EQ(commands, std::vector<popped>{}) << "allocation " << n;
      // The interface's own results for a text it could not hold or decode
      // (103, 104), else the manager's internal result.
      const int32_t result = status % 1000;
      if (link) {
        EXPECT_TRUE(result == 103 || result == 104 || result >= manzprtinterr_none_raised)
            << "allocation " << n << ": " << status;
      }
    }
    EXPECT_GT(internal, 0);
  }
}

TEST_F(AccessDialog, OpeningDirectlyABadAddressRaisesInTheErrorDialogOnly) {
  EXPECT_EQ(event_turn([&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, "ab"); }),
            std::make_pair(200, std::vector<popped>{{pub_error_raise, {label(318), ""}}, {pub_error_show, {}}}));
  EXPECT_EQ(vuiaccess_get_error_label(access()), 0);
  EXPECT_EQ(vuiaccess_is_visible(access()), 0);
  EXPECT_TRUE(input().empty());
}

TEST_F(AccessDialog, OpeningDirectlyAValidAddressTakesASlot) {
  const auto [status, commands] =
      event_turn([&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, "net*site"); });
  EXPECT_EQ(status, 200);
  EXPECT_EQ(dialogs_only(commands), std::vector<popped>{});
  EXPECT_EQ(manzprt_get_used_window_slots(manager()), 1u);
}

TEST_F(AccessDialog, TheDialogsEventsNeedItVisibleAndEmptyTheQueuesWhenRefused) {
  struct row {
    const char* name;
    std::function<int32_t()> event;
    int32_t status;
  };
  const row rows[] = {
      {"OK", [&] { return address_event(ZPRT_UI_ACCESS_EVENT_OK, "a*b"); }, 403101009},
      {"cancel", [&] { return cancel(); }, 403102009},
      {"input text", [&] { return address_event(ZPRT_UI_ACCESS_EVENT_INPUT_TEXT, "a"); }, 403103009},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(event_turn([&] {
                internal_manzprt_ui_error_raise_error_zpuit(manager(), 103, 0);
                return r.event();
              }),
              std::make_pair(r.status, std::vector<popped>{}));
  }
}

TEST_F(AccessDialog, WhileShuttingDownEveryEventOnlyRunsTheBeats) {
  show();
  const std::function<int32_t()> events[] = {
      [&] { return address_event(ZPRT_UI_ACCESS_EVENT_OK, "ab"); }, [&] { return cancel(); },
      [&] { return address_event(ZPRT_UI_ACCESS_EVENT_INPUT_TEXT, "a"); },
      [&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_LTZ, "a*b"); },
      [&] { return address_event(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, "ab"); }};
  for (const auto& event : events) {
    ASSERT_EQ(enter(), 200);
    manzprt_set_phase(manager(), manzprt_phase_shutting_down);
    EXPECT_EQ(event(), 200);
    EXPECT_EQ(drain_texts(), (std::vector<popped>{{pub_shutdown, {}}}));
    manzprt_set_phase(manager(), manzprt_phase_running);
  }
  EXPECT_EQ(vuiaccess_is_visible(access()) + vuiaccess_is_opened(access()), 2);
  EXPECT_TRUE(input().empty());
}

TEST_F(AccessDialog, ShowAllHideAllAndTheShutdownStep) {
  const manzprt_area_module_t* module = manzprt_get_area_module(manzprt_area_access);
  auto step = [&](int (*op)(manzprt_object_t)) {
    return turn([&](manzprt_object_t m) { EXPECT_EQ(op(m), 1); });
  };
  EXPECT_EQ(step(module->show_all), std::vector<popped>{});  // never opened
  show();
  EXPECT_EQ(step(module->show_all), std::vector<popped>{});
  EXPECT_EQ(step(module->hide_all), (std::vector<popped>{{pub_hide, {}}}));
  EXPECT_EQ(step(module->show_all), (std::vector<popped>{{pub_show, {}}}));
  EXPECT_EQ(step(module->shutdown), (std::vector<popped>{{pub_hide, {}}}));
  EXPECT_EQ(vuiaccess_is_opened(access()), 0);
  EXPECT_EQ(step(module->show_all), std::vector<popped>{});
  EXPECT_EQ(step(module->shutdown), std::vector<popped>{});
}

}  // namespace
