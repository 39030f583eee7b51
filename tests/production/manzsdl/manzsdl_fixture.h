// The fixture of the manager's tests: the units in flight with the font
// pack, one manager, and short ways to parse, hold files and render.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "manzsdl_testing.h"

// Drives one manager through a slide's life: a test parses a document, holds the files it asks
// for, renders, and then reads pixels or button results. The steps share the manager and build on
// each other, so a test makes them in that order. The step helpers hand back the status code
// rather than asserting success, which lets a test expect a failure. Strings given to the manager
// stay alive until the end of the test, and once everything is torn down the count of leaked
// memory blocks must be zero.
class ManzsdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{MANZSDL_TEST_UNITS});
    ASSERT_TRUE(units_->ok());
    srvrootpaths_paths_t paths{};
    paths.path[0] = MANZSDL_RESOURCE_DIR;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    m_ = manzsdl_object_create();
    ASSERT_NE(m_, 0u);
  }
  void TearDown() override {
    callmem_test_fail_nth(0);
    manzsdl_object_destroy(m_);
    // The strings go after the manager that was given their handles and before the units that made
    // them.
    for (rootclass_object_t s : strings_) ustring_object_destroy(s);
    srvrootpaths_clear();
    // The units must be gone before the leak count is read.
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  }

  int32_t parse(const std::string& text, int32_t encoding = manzsdl_encoding_utf8, int32_t mode = 1) {
    const mstring_object_t b = manzsdl_testing::bytes(text);
    // Starting at -1 makes a call that never writes its status look like a failure; the check
    // below also ties a return of 1 to status 0.
    int32_t status = -1;
    const int ok = manzsdl_parse_perform(m_, encoding, manzsdl_version, mode, b, &status);
    mstring_object_destroy(b);
    EXPECT_EQ(ok, status == 0 ? 1 : 0);
    // The message goes to stderr only for this status and only when MANZSDL_TRACE is set. The
    // separate code variable keeps the status to return intact.
    if (status == 101011 && std::getenv("MANZSDL_TRACE") != nullptr) {
      const ustring_object_t s = ustring_object_create();
      int32_t code = 0;
      manzsdl_parse_get_validation_error_info(m_, s, &code);
      std::fprintf(stderr, "validation: %s\n", manzsdl_testing::text_of(s).c_str());
      ustring_object_destroy(s);
    }
    return status;
  }
  int32_t hold(const std::string& id, const std::vector<uint8_t>& content) {
    const mstream_object_t s = mstream_object_create();
    // Empty content skips the write, so a test can hold a file of no bytes.
    if (!content.empty()) mstream_write_from_buffer(s, uint32_t(content.size()), content.data());
    int32_t status = -1;
    manzsdl_hold_auxiliary_file_content(m_, str(id), s, &status);
    mstream_object_destroy(s);
    return status;
  }
  int32_t render(int32_t mode = 1) {
    int32_t status = -1;
    const int ok = manzsdl_render_perform(m_, mode, &status);
    EXPECT_EQ(ok, status == 0 ? 1 : 0);
    return status;
  }
  // A string kept until the end of the test.
  ustring_object_t str(const std::string& text) {
    const ustring_object_t s = ustring_object_create();
    ustring_from_string(s, text.c_str(), 0);
    strings_.push_back(s);
    return s;
  }
  int32_t state() {
    manzsdl_document_info_t info{};
    int32_t status = 0;
    manzsdl_helper_get_document_info(m_, &info, &status);
    return status;
  }
  // One pixel of the lead or vignette of a rendered slide: r, g, b, a.
  std::vector<int> pixel(bool lead, int x, int y) {
    xrepresentation_object_t l = 0, v = 0;
    int32_t status = -1;
    // A failure gives an empty vector, which compares unequal to any four expected values.
    if (!manzsdl_render_get_rendered_slide(m_, &l, &v, &status)) return {};
    xrepresentation_raw_data_t raw{};
    xrepresentation_get_raw_data(lead ? l : v, &raw);
    uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
    bmp_dim_t size{};
    if (!bmp_rgba_get_data(raw.image, &size, nullptr, &r, &g, &b, &a)) return {};
    // Each channel is its own plane with one byte per pixel, so one index serves all four: at
    // width 640, the pixel (3, 2) is at 2 * 640 + 3 = 1283. The point must lie inside the picture.
    const int i = y * size.width + x;
    return {r[i], g[i], b[i], a[i]};
  }
  manzsdl_usability_record_t usability(std::string* message = nullptr) {
    manzsdl_usability_record_t rec{};
    // The returned record points into the fixture's own array, so its buttons last as long as the
    // test but are overwritten by the next call.
    rec.buttons = results_;
    const ustring_object_t s = str("");
    int32_t status = -1;
    manzsdl_render_get_on_screen_usability_rules_error_info(m_, s, &rec, &status);
    EXPECT_EQ(status, 0);
    if (message != nullptr) *message = manzsdl_testing::text_of(s);
    return rec;
  }

  std::unique_ptr<testkit_units> units_;
  manzsdl_object_t m_ = 0;
  std::vector<rootclass_object_t> strings_;
  manzsdl_button_result_t results_[manzsdl_max_buttons] = {};
};
