// What the tests of the local-folder back-end share: the units, a fresh
// folder per test, and a driver that runs one fetch through the manager as
// its callers do, answering questions with the built-in answerer.
#pragma once

#include <string>
#include <vector>

#include "../../testkit/file_test.h"
#include "../ucsrtest/ucsrtest.h"
#include "manucsr/manucsr.h"
#include "manucsr4fr0/manucsr4fr0.h"
#include "ucsranswer/ucsranswer.h"
#include "ucsrswitch/ucsrswitch.h"

#define FETCHTEST_UNITS                                                                                                \
  UCSRTEST_FILES, TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields), \
      TESTKIT_UNIT(manucsr), TESTKIT_UNIT(manucsr4fr0), TESTKIT_UNIT(ucsranswer)

// How one fetch went.
struct fetchtest_run {
  int32_t begin_code = 0;
  std::vector<int32_t> states;  // as proceed reported them
  int32_t last_code = 0;        // of the call that stopped the run
  int32_t failure_kind = 0;
  manucsr_fetch_error_t error{};
  std::string body;
  manucsr_fetch_progress_t progress{-1, -1, -1, -1};
};

// Runs a fetch of `target` on the open `manager` to its end; `answer_folder`
// (UTF-8) answers a folder question, none when null. Stops early, with the
// fetch left as it is, when a call fails.
inline fetchtest_run fetchtest_fetch(manucsr_object_t manager, const std::string& target,
                                     const char* answer_folder = nullptr, uint32_t limit = 262144, int32_t kind = 201) {
  fetchtest_run run;
  const ustring_object_t name = xmltest_string(target);
  const manucsr_fetch_limits_t limits{limit, limit};
  int32_t id = 0;
  if (!manucsr_fetch_begin(manager, name, kind, &limits, &id, &run.begin_code)) {
    ustring_object_destroy(name);
    return run;
  }
  const ucsranswer_object_t answerer = ucsranswer_object_create();
  const ustring_object_t text = ustring_object_create();
  const mstream_object_t body = mstream_object_create();
  int32_t& code = run.last_code;
  for (int turn = 0; turn < 20; ++turn) {
    int32_t state = 0;
    if (!manucsr_fetch_proceed(manager, id, &state, &run.progress, &code)) break;
    if (code != 200) break;  // an internal failure inside a step
    run.states.push_back(state);
    bool more = true;
    switch (state) {
      case 101:
        break;
      case 103:
        more = manucsr_fetch_get_block(manager, id, body, &code) == 1;
        break;
      case 104:
        more = manucsr_fetch_get_question(manager, id, text, &code) && ucsranswer_init(answerer, text) &&
               answer_folder != nullptr && ucsranswer_set_folder_path(answerer, answer_folder, &code) &&
               ucsranswer_build_answer(answerer, text) && manucsr_fetch_set_answer(manager, id, text, &code);
        break;
      case 110:
        manucsr_fetch_get_error(manager, id, &run.failure_kind, &run.error, &code);
        [[fallthrough]];
      case 107:
      case 109:
        manucsr_fetch_end(manager, id, &code);
        more = false;
        break;
      default:
        more = false;
    }
    if (!more) break;
  }
  const uint8_t* bytes = nullptr;
  uint32_t size = 0, position = 0;
  if (mstream_get_view(body, &bytes, &size, &position) && bytes != nullptr) {
    run.body.assign(reinterpret_cast<const char*>(bytes), size);
  }
  ucsranswer_object_destroy(answerer);
  ustring_object_destroy(text);
  mstream_object_destroy(body);
  ustring_object_destroy(name);
  return run;
}

// A fixture with a fresh folder, the units and a manager.
class fetchtest_fixture : public testkit_folder_test {
 protected:
  fetchtest_fixture() : testkit_folder_test("fetchtest") {}
  void SetUp() override {
    testkit_folder_test::SetUp();
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    manager_ = manucsr_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    manucsr_object_destroy(manager_);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    testkit_folder_test::TearDown();
  }
  // Opens the path of the folder `folder`; the code.
  int32_t open(const std::string& folder, int32_t max = 8) {
    const ustring_object_t text = xmltest_string(ucsrtest_folder_block(folder));
    ucsrva_check_result_t r{};
    manucsr_path_open(manager_, text, max, &r);
    ustring_object_destroy(text);
    return r.code;
  }
  void mkdirs(const std::string& relative) { std::filesystem::create_directories(dir_ + "/" + relative); }

  testkit_units units_{FETCHTEST_UNITS};
  uint64_t heap_ = 0;
  manucsr_object_t manager_ = 0;
};
