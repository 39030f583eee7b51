// A started controller with the error dialog (and any other areas a test
// wires back) built, turns driven through the exported interface, and the
// popped commands with the texts their records carry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manzprt/manzprt_error.h"
#include "zprt_kit.h"

// Public kinds of the error dialog's commands and of the controller's end.
constexpr int32_t pub_error_language = ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE,
                  pub_error_raise = ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, pub_error_show = ZPRT_UI_ERROR_COMMAND_SHOW,
                  pub_error_hide = ZPRT_UI_ERROR_COMMAND_HIDE, pub_shutdown = ZPRT_CONTROLLER_COMMAND_SHUTDOWN;

struct popped {
  int32_t kind;
  std::vector<std::string> texts;
  bool operator==(const popped&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const popped& p) {
  os << p.kind << " [";
  for (const auto& t : p.texts) os << t << ";";
  return os << "]";
}

inline std::string utf8_of(const upil_buffer& b) {
  return b.length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.length);
}

class ErrorDialogTest : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    wire(manzprt_area_error);
    h_ = start();
  }
  void TearDown() override {
    end();
    zprt_kit_test::TearDown();
  }
  // Ends the controller whatever its state (a turn left open cannot be
  // stopped through the interface).
  void end() {
    if (ctxlib_context_is(h_) && ctxlib_context_acquire(h_)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h_));
      ctxlib_context_destroy(h_);
    }
    h_ = 0;
  }
  void restart() {
    end();
    h_ = start();
  }
  // Puts the area's built module back in place of the kit's stub.
  static void wire(manzprt_area area) { manzprt_test_set_area_module(area, nullptr); }

  manzprt_object_t manager() {
    if (!ctxlib_context_acquire(h_)) return 0;
    const manzprt_object_t m = ctxlib_context_get_object_ref(h_);
    ctxlib_context_release(h_);
    return m;
  }
  vuierror_object_t state() { return manzprt_error_get_state(manager()); }
  int32_t interr() {
    int32_t raised = 0, code = 0;
    manzprtinterr_get_error_info(manzprt_get_interr(manager()), &raised, &code);
    return raised ? code : 0;
  }

  int32_t enter(int32_t elapsed = 10) {
    int32_t status = 0;
    zprt_controller_sync_enter(h_, elapsed, &status);
    return status;
  }
  int32_t timeout() {
    const message_record r{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
    int32_t status = 0;
    zprt_controller_event_interactive_state_timeout_report(h_, &r, &status);
    return status;
  }
  int32_t close_error() {
    const message_record r{ZPRT_UI_ERROR_EVENT_CLOSE};
    int32_t status = 0;
    zprt_ui_error_event_close_report(h_, &r, &status);
    return status;
  }
  // The pending command's public kind; 0 when the call fails.
  int32_t next() {
    int32_t pending = 0, kind = 0, status = 0;
    if (!zprt_controller_get_next_command(h_, &pending, &kind, &status)) return 0;
    return kind;
  }
  // Pops the pending command of public kind `kind` with its texts; the status.
  int32_t pop(int32_t kind, popped* out) {
    int32_t status = 0, pool = 0;
    *out = popped{kind, {}};
    if (kind == pub_error_raise) {
      error_raise_record r{};
      zprt_ui_error_command_raise_error_pop(h_, &r, &status, &pool);
      out->texts = {utf8_of(r.error_text), utf8_of(r.link_text)};
    } else if (kind == pub_error_language) {
      labels4_record r{};
      zprt_ui_error_command_update_language_pop(h_, &r, &status, &pool);
      for (const upil_buffer& b : r.labels) out->texts.push_back(utf8_of(b));
    } else if (kind == ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE) {
      labels6_record r{};
      zprt_ui_access_command_update_language_pop(h_, &r, &status, &pool);
      for (const upil_buffer& b : r.labels) out->texts.push_back(utf8_of(b));
    } else if (kind == ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR || kind == ZPRT_UI_ACCESS_COMMAND_RESET_ERROR ||
               kind == ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS || kind == ZPRT_UI_ACCESS_COMMAND_SUGGEST) {
      using pop_t = int (*)(int32_t, text_record*, int32_t*, int32_t*);
      const pop_t pops[] = {zprt_ui_access_command_raise_error_pop, zprt_ui_access_command_reset_error_pop,
                            zprt_ui_access_command_reset_address_pop, nullptr, nullptr,
                            zprt_ui_access_command_suggest_pop};
      text_record r{};
      pops[kind - ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR](h_, &r, &status, &pool);
      out->texts = {utf8_of(r.text)};
    } else {
      status = zprt_kit_pop(h_, kind, &pool);
    }
    if (pool != 0) pools_.push_back(pool);
    return status;
  }
  // Pops every pending command, then leaves the turn.
  std::vector<popped> drain_texts() {
    std::vector<popped> out;
    for (int guard = 0; guard < 200; ++guard) {
      const int32_t kind = next();
      if (kind == 0 || kind == ZPRT_NO_COMMAND) break;
      popped p;
      EXPECT_EQ(pop(kind, &p), 200) << kind;
      out.push_back(p);
    }
    int32_t delay = 0, status = 0;
    EXPECT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1) << status;
    return out;
  }
  // One turn: sync enter, `work` on the manager, a timeout event (which runs
  // the beats), then every command popped.
  std::vector<popped> turn(const std::function<void(manzprt_object_t)>& work) {
    EXPECT_EQ(enter(), 200);
    work(manager());
    EXPECT_EQ(timeout(), 200);
    return drain_texts();
  }
  // The first turn, its commands popped with their texts.
  std::vector<popped> run() {
    EXPECT_EQ(enter(-1), 200);
    zprt_kit_gui gui;
    int32_t status = 0;
    EXPECT_EQ(zprt_controller_event_run_report(h_, &gui.record, &status), 1) << status;
    return drain_texts();
  }

  int32_t h_ = 0;
};
