// Helpers of the address-resolution tests: the units up to the generator, an
// output folder of the test's own, the label texts, and runs driven to their
// end with everything they handed out read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../manznsl/znsltest.h"
#include "bmp/bmp.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "gen/gen.h"
#include "genznsl/genznsl.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "testkit.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "packfile/packfile.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"

// Brings the units up with a temporary folder as the second root path, then drives one generator
// from start to end and copies what it hands out into plain strings and numbers. The unit list is
// a bare comma-separated sequence, so the user supplies the braces around it. A test writes a
// configuration, calls run, looks at the returned record, and must stop the generator itself
// before the next run. Handles inside the record's result are read before that stop, while the
// copied strings stay usable after it.
#define GENZTEST_UNITS                                                                                              \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr), TESTKIT_UNIT(callout), TESTKIT_UNIT(libmm),   \
      TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callseed),                \
      TESTKIT_UNIT(random), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool), TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), \
      TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp), TESTKIT_UNIT(ustring),                        \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile),             \
      TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm), TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource),               \
      TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),                   \
      TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n), TESTKIT_UNIT(libft), TESTKIT_UNIT(packfile),  \
      TESTKIT_UNIT(libftext), TESTKIT_UNIT(libicu), TESTKIT_UNIT(libicuext), TESTKIT_UNIT(gen),                     \
      TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(znslerr), TESTKIT_UNIT(zpuit), TESTKIT_UNIT(callnet),                     \
      TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields),          \
      TESTKIT_UNIT(ucsrip), TESTKIT_UNIT(ucsrdns), TESTKIT_UNIT(ucsrhttp), TESTKIT_UNIT(ucsrtcp),                   \
      TESTKIT_UNIT(manucsr), TESTKIT_UNIT(manucsr4fr0), TESTKIT_UNIT(ucsranswer), TESTKIT_UNIT(manucsr4idthr0),     \
      TESTKIT_UNIT(znslva), TESTKIT_UNIT(manznsl), TESTKIT_UNIT(genznsl)

// A zero-length text and one without data both give an empty string, so callers that care about
// the difference test the handle first.
inline std::string genztest_utf8(ustring_object_t s) {
  int32_t n = 0;
  const uint32_t* items = ustring_get_data(s, &n);
  return items == nullptr || n <= 0 ? std::string() : testkit_utf8(items, static_cast<size_t>(n));
}

// What a run ended with.
struct genztest_run {
  // Turns false only when a zone call fails. A refused start or a run cut off at max_calls leaves
  // it true.
  bool zone_ok = true;
  // Stays -1 when the start was refused, because read is then not reached.
  int succeeded = -1;
  int32_t zone_calls = 0;
  // Gets one entry for each zone call that worked, so its length equals zone_calls.
  std::vector<int32_t> progress;
  // The error.
  std::string message;
  int32_t technical = -1;
  int32_t rejected = -1;
  // The typed address, one char for each code point, so it is faithful for ASCII addresses only.
  std::string typed;
  // The result.
  genznsl_result_t result{};
  std::string preferred;
  std::string home;
  std::string root;
  // Width and height stay 0 when there is no result or the picture's data can't be read.
  int32_t width = 0;
  int32_t height = 0;
};

class GenzFixture : public ::testing::Test {
 protected:
  // Held by pointer so that TearDown can land the units at a chosen moment, before it counts
  // leaks.
  std::unique_ptr<testkit_units> units_;
  std::filesystem::path out_;
  zpuit_object_t labels_ = 0;
  genznsl_object_t gen_ = 0;

  void SetUp() override {
    // The list type is spelled out because make_unique can't deduce it from braces.
    units_ = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{GENZTEST_UNITS});
    ASSERT_TRUE(units_->ok());
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/genztest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    out_ = pattern;
    srvrootpaths_paths_t paths{};
    paths.path[0] = GENZTEST_RESOURCE_DIR;
    // A named string keeps the c_str pointer valid until the setup call has returned.
    const std::string out = out_.string();
    paths.path[1] = out.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    labels_ = zpuit_object_create();
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
    gen_ = genznsl_object_create();
    ASSERT_NE(gen_, 0u);
  }
  void TearDown() override {
    genznsl_test_set_servers(nullptr, 0);
    // Objects go before the units that serve them; otherwise their blocks would still be held when
    // the units land and would count as leaks.
    EXPECT_EQ(genznsl_object_destroy(gen_), 1);
    EXPECT_EQ(zpuit_object_destroy(labels_), 1);
    srvrootpaths_clear();
    // The text engine keeps the font tables it read until its unit lands, so
    // leaks are counted at landing.
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
    std::filesystem::remove_all(out_);
  }

  // Opening truncates, so a second call replaces the earlier configuration. The temporary stream
  // closes at the end of the statement, which puts the bytes in the file before a run reads them.
  void write_config(const std::string& bytes) {
    std::ofstream(out_ / "configuration-for-testing.xml", std::ios::binary) << bytes;
  }

  genznsl_input_t input(manizap_zivaron_address_object_t a, int32_t scale = 1000, int32_t kind = 101) {
    return genznsl_input_t{a, labels_, 300, scale, kind};
  }

  // Starts a run for `address` and drives it to its end; `each` runs after
  // every zone call with the call's index.
  template <class Each>
  genztest_run run(const std::string& address, int32_t scale, int32_t kind, Each&& each, int max_calls = 200000) {
    genztest_run out;
    znsltest_address a(address);
    EXPECT_NE(static_cast<uint32_t>(a), 0u) << address;
    const genznsl_input_t in = input(a, scale, kind);
    if (genznsl_start(gen_, &in) != 1) {
      ADD_FAILURE() << "start refused";
      return out;
    }
    // Starts at 1 so that at least one zone call is made.
    int32_t more = 1;
    // The bound keeps a run that never finishes from hanging the test; what it has reached by then
    // is still read below.
    while (more && out.zone_calls < max_calls) {
      // A failed call records neither progress nor a callback, but read still collects the state
      // it left.
      if (genznsl_zone(gen_, &more) != 1) {
        out.zone_ok = false;
        break;
      }
      int32_t p = -1;
      EXPECT_EQ(genznsl_get_progress(gen_, &p), 1);
      out.progress.push_back(p);
      // The callback sees a zero-based index and runs between two zone calls, which is where a
      // test can abort.
      each(out.zone_calls++);
    }
    read(&out);
    return out;
  }
  genztest_run run(const std::string& address, int32_t scale = 1000, int32_t kind = 101) {
    return run(address, scale, kind, [](int) {});
  }

  void read(genztest_run* out) {
    out->succeeded = genznsl_is_succeeded(gen_);
    genznsl_error_t e{};
    EXPECT_EQ(genznsl_get_error(gen_, &e), 1);
    if (e.message != 0) out->message = genztest_utf8(e.message);
    out->technical = e.technical;
    out->rejected = e.address_rejected;
    if (e.code_points != 0) {
      uint32_t n = 0;
      const int32_t* p = nlist_int32_get_data(e.code_points, &n);
      for (uint32_t i = 0; i < n; ++i) out->typed += static_cast<char>(p[i]);
    }
    EXPECT_EQ(genznsl_get_result(gen_, &out->result), 1);
    // A non-zero preferred form marks a result; without one the other handles are not touched.
    if (out->result.preferred_form != 0) {
      out->preferred = genztest_utf8(out->result.preferred_form);
      out->home = genztest_utf8(out->result.home_slide_file);
      out->root = genztest_utf8(out->result.root_paths[0]);
      bmp_dim_t size{};
      if (bmp_rgba_get_data(out->result.address_picture, &size, nullptr, nullptr, nullptr, nullptr, nullptr) == 1) {
        out->width = size.width;
        out->height = size.height;
      }
    }
  }

  // The message of a label of the lookup task for the address as typed.
  std::string label_message(uint32_t label, const std::string& address = "", uint32_t code = 0) {
    // Expected texts come from the same labels the generator was given, so tests need not repeat
    // the wording.
    ucsrtest_string a(address), m;
    const zpuit_genznsl_record_t record{code, a};
    EXPECT_EQ(zpuit_get_genznsl_message_value(labels_, &record, label, m), 1);
    return m.text();
  }
};
