/*
 * Checks the generator from outside: reading a site from the local configuration, the messages for
 * bad files, picture layout, start rules, the function table and aborting. Most tests write a
 * configuration, call run from the fixture and compare the copied record with expected values.
 * Expected messages are mostly built from the same label object the generator uses, so a failure
 * points at the choice of label or its arguments. Tests with several runs share one generator and
 * stop it between them, since a started generator refuses another start.
 */
#include <cstring>
#include <string>

#include "genztest.h"

namespace {

// A file that can't be opened gives an empty string rather than an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(GENZTEST_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compared byte for byte with the returned root, so the tabs and line ends count.
constexpr const char* fs_root = "<ucsr-path network='FS'>\n\t<folder>/srv/my-site</folder>\n</ucsr-path>\n";

using Genznsl = GenzFixture;

// The address is typed in capitals and the result has the small letters of the file, which shows
// that the preferred form is not an echo of the input.
TEST_F(Genznsl, TestSiteIsReadFromTheConfiguration) {
  write_config(fixture("good.xml"));
  const genztest_run r = run("TEST*MY-SITE", 1000, 101);
  ASSERT_TRUE(r.zone_ok);
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(r.preferred, "test*my-site");  // as the file writes it
  EXPECT_EQ(r.home, "/index.zsdl");
  EXPECT_EQ(r.root, fs_root);
  EXPECT_EQ(r.result.root_path_count, 1);
  EXPECT_EQ(r.result.zsdl_version, 301);
  EXPECT_EQ(r.result.zsdl_encoding, 401);
  EXPECT_EQ(r.result.network_type, 304);
  EXPECT_EQ(r.result.address_style, 1);
  EXPECT_EQ(r.width, 660);
  EXPECT_EQ(r.height, 56);
  // Each colour is three bytes, compared in red, green, blue order. The same background is
  // expected again in the pixel check of the picture test.
  const uint8_t blue[3] = {0, 70, 153}, white[3] = {255, 255, 255};
  EXPECT_EQ(std::memcmp(r.result.background_colour, blue, 3), 0);
  EXPECT_EQ(std::memcmp(r.result.text_colour, white, 3), 0);
  // Progress only rises, and ends at 100.
  for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i], r.progress[i - 1]);
  EXPECT_EQ(r.progress.back(), 100);
}

// A configuration, the address asked for, and the message expected: a label of
// the task (952..956) or of a validation finding with its place and names.
struct config_case {
  const char* file;
  const char* address;
  // 0 means that the run must succeed.
  uint32_t label;
  uint32_t line = 0;
  uint32_t column = 0;
  // Null and "" both end up as an empty string. Rows write "" for the child just to reach the
  // attribute fields behind it.
  const char* elem = nullptr;
  const char* child = nullptr;
  const char* att_name = nullptr;
  const char* att_value = nullptr;
  // No row sets it, so the message record gets rank 1, from 0 + 1.
  uint32_t rank = 0;
};

TEST_F(Genznsl, ConfigurationFindingsGiveTheirMessage) {
  const config_case cases[] = {
      {"no_sites.xml", "test*my-site", 956},
      {"sites_16.xml", "test*s16", 0},
      {"sites_17.xml", "test*s1", 1224, 2, 1, "zivaron-player-configuration-for-testing", "test-zivaron-site"},
      {"network_case.xml", "test*my-site", 1376, 4, 3, "test-zivaron-site", "", "address", "Test*mysite"},
      {"site_case.xml", "test*my-site", 1377, 4, 3, "test-zivaron-site", "", "address", "test*MySite"},
      {"site_twice.xml", "test*my-site", 1375, 14, 3, "test-zivaron-site", "", "address", "test*my-site"},
      {"network_local.xml", "test*my-site", 1378, 6, 7, "ucsr-path"},
      {"network_unknown.xml", "test*my-site", 1356, 6, 7, "ucsr-path"},
      {"path_bad_field.xml", "test*my-site", 1374, 6, 7, "ucsr-path"},
      {"home_no_slash.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"home_trailing.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"home_double.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"home_dotdot.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"home_capital.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"home_slash.xml", "test*my-site", 1295, 12, 5, "home-slide-file"},
      {"version_blank.xml", "test*my-site", 0},
      {"version_31.xml", "test*my-site", 1295, 9, 7, "zsdl-documents", "version"},
      {"version_empty.xml", "test*my-site", 1351, 9, 7, "zsdl-documents", "version"},
      {"encoding_other.xml", "test*my-site", 1295, 10, 7, "zsdl-documents", "encoding"},
      {"root_other.xml", "test*my-site", 1202, 2, 1, "zivaron-configuration"},
      {"root_attribute.xml", "test*my-site", 1203, 2, 1, "zivaron-player-configuration-for-testing", "", "kind", "x"},
      {"root_dir_attribute.xml", "test*my-site", 1203, 5, 5, "zivaron-site-root-directory", "", "kind", "x"},
      {"documents_attribute.xml", "test*my-site", 1203, 8, 5, "zsdl-documents", "", "kind", "x"},
      {"pi_child.xml", "test*my-site", 1219, 2, 1, "zivaron-player-configuration-for-testing",
       "processing-instruction"},
      {"cdata_child.xml", "test*my-site", 1219, 4, 3, "test-zivaron-site", "cdata-section"},
      {"address_missing.xml", "test*my-site", 1210, 4, 3, "test-zivaron-site"},
      {"address_empty.xml", "test*my-site", 1228, 4, 3, "test-zivaron-site", "", "address", ""},
      {"address_other_attribute.xml", "test*my-site", 1203, 4, 3, "test-zivaron-site", "", "name", "test*my-site"},
      {"address_invalid.xml", "test*my-site", 1256, 4, 3, "test-zivaron-site", "", "address", "test*my site"},
      {"site_hyphen_end.xml", "test*my-site", 1377, 4, 3, "test-zivaron-site", "", "address", "test*my-"},
      {"unknown_child.xml", "test*my-site", 1219, 4, 3, "test-zivaron-site", "favicon"},
      {"home_missing.xml", "test*my-site", 1223, 4, 3, "test-zivaron-site", "home-slide-file"},
      {"documents_twice.xml", "test*my-site", 1224, 4, 3, "test-zivaron-site", "zsdl-documents"},
      {"text_in_site.xml", "test*my-site", 1292, 11, 22, "test-zivaron-site"},
      {"path_two.xml", "test*my-site", 1224, 5, 5, "zivaron-site-root-directory", "ucsr-path"},
      {"path_none.xml", "test*my-site", 1223, 5, 5, "zivaron-site-root-directory", "ucsr-path"},
      {"loopback_root.xml", "test*my-site", 0},
      {"utf16.xml", "test*my-site", 0},
  };
  for (const config_case& c : cases) {
    SCOPED_TRACE(c.file);
    write_config(fixture(c.file));
    const genztest_run r = run(c.address);
    ASSERT_TRUE(r.zone_ok);
    // Stopped before the branches below, so that a continue never leaves the generator started for
    // the next case. The checks after it use only copied values.
    EXPECT_EQ(genznsl_stop(gen_), 1);
    if (c.label == 0) {
      EXPECT_EQ(r.succeeded, 1) << r.message;
      continue;
    }
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_EQ(r.technical, 0);
    // A failed run hands back the address as it was asked for.
    EXPECT_EQ(r.typed, c.address);
    // Labels below 1000 belong to the task and take the address; the others are validation
    // findings and take a place and names. Only 956 also marks the address itself as rejected.
    if (c.label < 1000) {
      EXPECT_EQ(r.message, label_message(c.label, c.address));
      EXPECT_EQ(r.rejected, c.label == 956 ? 1 : 0);
      continue;
    }
    EXPECT_EQ(r.rejected, 0);
    // These objects must outlive the record, which is filled from them, until the message has been
    // built.
    ucsrtest_string elem(c.elem ? c.elem : ""), child(c.child ? c.child : ""), att(c.att_name ? c.att_name : ""),
        value(c.att_value ? c.att_value : ""), expected;
    const zpuit_znsl_record_t record{c.rank + 1, c.line, c.column, elem, child, att, value};
    ASSERT_EQ(zpuit_get_znsl_message_value(labels_, &record, c.label, expected), 1);
    EXPECT_EQ(r.message, expected.text());
  }
}

TEST_F(Genznsl, ConfigurationFileLimits) {
  const std::string good = fixture("good.xml");
  std::string padded = good;
  // The offset of 4 skips "<!--", so the padding lands inside a comment and changes the size but
  // not the content. The case one byte larger adds a space after the document, which XML allows,
  // so size alone decides between success and label 954.
  padded.insert(padded.find("<!-- sites -->") + 4, std::string(65536 - good.size(), 'x'));
  ASSERT_EQ(padded.size(), 65536u);
  const struct {
    const char* name;
    std::string bytes;
    // False leaves the file absent, which is a different case from an empty one.
    bool write;
    uint32_t label;
  } cases[] = {
      {"missing", "", false, 952},
      {"empty", "", true, 953},
      {"65536 bytes", padded, true, 0},
      {"65537 bytes", padded + " ", true, 954},
      {"not UTF-8", "<?xml version=\"1.0\"?>\xff<a/>", true, 955},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the missing case could find a file written earlier. Removing a file that isn't
    // there is not an error.
    std::filesystem::remove(out_ / "configuration-for-testing.xml");
    if (c.write) write_config(c.bytes);
    const genztest_run r = run("test*my-site");
    ASSERT_TRUE(r.zone_ok);
    EXPECT_EQ(genznsl_stop(gen_), 1);
    if (c.label == 0) {
      EXPECT_EQ(r.succeeded, 1) << r.message;
    } else {
      EXPECT_EQ(r.message, label_message(c.label, "test*my-site"));
      EXPECT_EQ(r.technical, 0);
      EXPECT_EQ(r.rejected, 0);
    }
  }
  // The limit the message names is the one applied.
  EXPECT_NE(label_message(954).find("64 KB"), std::string::npos);
}

TEST_F(Genznsl, SyntaxErrorGivesTheParserMessage) {
  write_config(fixture("syntax.xml"));
  const genztest_run r = run("test*my-site");
  ASSERT_TRUE(r.zone_ok);
  EXPECT_EQ(r.succeeded, 0);
  EXPECT_EQ(r.technical, 0);
  // The text is spelled out here instead of built from labels, so the position and wording of the
  // parser's message are both fixed.
  EXPECT_EQ(r.message, "Line 11, character 5: The end tag does not match the current start tag.");
}

// Picture sizes by scale and kind: the fixed width, or the text plus a margin.
TEST_F(Genznsl, PictureSizesFollowTheScale) {
  write_config(fixture("good.xml"));
  // The sizes are those of scale 1000 multiplied by scale / 1000 and rounded down. At 625 the
  // height is 56 * 0.625 = 35, the width 412.5 becomes 412 and the margin 12.5 becomes 12.
  const struct {
    int32_t scale;
    int32_t height;
    int32_t fixed_width;
    int32_t margin;
  } cases[] = {
      {500, 28, 330, 10},  {625, 35, 412, 12},  {750, 42, 495, 15},   {1000, 56, 660, 20},
      {1250, 70, 825, 25}, {1500, 84, 990, 30}, {2000, 112, 1320, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    genztest_run r = run("test*my-site", c.scale, 101);
    ASSERT_EQ(r.succeeded, 1) << r.message;
    EXPECT_EQ(r.width, c.fixed_width);
    EXPECT_EQ(r.height, c.height);
    // The first picture's sizes are already copied, so its run can end before the second kind is
    // started.
    ASSERT_EQ(genznsl_stop(gen_), 1);
    r = run("test*my-site", c.scale, 102);
    ASSERT_EQ(r.succeeded, 1) << r.message;
    EXPECT_EQ(r.height, c.height);
    // This kind has no exact width to compare, as it depends on the drawn text; it must exceed the
    // bare margin and stay below the fixed width.
    EXPECT_GT(r.width, c.margin);
    EXPECT_LT(r.width, c.fixed_width);
    // The text starts at x = scale / 100 and the rest of the margin follows
    // it: the columns outside are all background, the first and last text
    // columns are not.
    uint8_t *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
    bmp_dim_t size{};
    // The four colour planes belong to the running generator's picture, so all pixel checks come
    // before the stop at the end of the loop.
    ASSERT_EQ(bmp_rgba_get_data(r.result.address_picture, &size, nullptr, &red, &green, &blue, &alpha), 1);
    // Pixels lie row by row, so column x is visited in steps of the width. One differing pixel,
    // alpha included, is enough to make the column count as text.
    const auto column_is_background = [&](int32_t x) {
      for (int32_t y = 0; y < size.height; ++y) {
        const size_t i = static_cast<size_t>(y) * size.width + x;
        if (red[i] != 0 || green[i] != 70 || blue[i] != 153 || alpha[i] != 255) return false;
      }
      return true;
    };
    // The right part takes what the division leaves over. Scale 750 gives x = 7 and right = 15 - 7
    // = 8; scale 1250 gives 12 and 13.
    const int32_t x = c.scale / 100, right = c.margin - x;
    for (int32_t k = 0; k < x; ++k) EXPECT_TRUE(column_is_background(k)) << k;
    // Counts inwards from the right edge, where k = 0 is the last column.
    for (int32_t k = 0; k < right; ++k) EXPECT_TRUE(column_is_background(size.width - 1 - k)) << k;
    EXPECT_FALSE(column_is_background(x));
    // The column just inside the right margin. Together with the check at x it proves that the
    // margins are exact and not merely wide enough.
    EXPECT_FALSE(column_is_background(size.width - 1 - right));
    ASSERT_EQ(genznsl_stop(gen_), 1);
  }
}

// Every row of the prefix table is a network name equal to its own
// reference form, so that a typed address of that network matches it.
TEST(GenznslTables, PrefixRowsAreReferenceForms) {
  testkit_units units{ZNSLTEST_UNITS};
  ASSERT_TRUE(units.ok());
  ASSERT_EQ(genznsl_network_prefix_count(), 11u);
  for (uint32_t row = 0; row < genznsl_network_prefix_count(); ++row) {
    SCOPED_TRACE(row);
    int32_t style = 0;
    const char32_t* prefix = genznsl_network_prefix(row, &style);
    ASSERT_NE(prefix, nullptr);
    // Rows 0 and 1 share style 1, and from row 2 on the style equals the row number, so inserting
    // or moving a row breaks this.
    EXPECT_EQ(style, row < 2 ? 1 : static_cast<int32_t>(row));
    std::u32string text(prefix);
    ASSERT_EQ(text.back(), U'*');
    // A site part in the row's own script keeps the address one direction.
    text += text.substr(0, 2);
    // The text is now the prefix followed by its own first two characters; a prefix of test* would
    // give test*te. Each code point becomes one list item.
    const nlist_int32_object_t list = nlist_int32_object_create();
    for (char32_t c : text) nlist_int32_add(list, static_cast<int32_t>(c));
    const manizap_zivaron_address_object_t a = manizap_zivaron_address_object_create();
    int32_t status = 0;
    EXPECT_EQ(manizap_zivaron_address_parse(a, list, &status), 1) << status;
    const nlist_int32_object_t reference = nlist_int32_object_create();
    manizap_zivaron_address_data_t data{};
    // The caller supplies the list, and get_data fills it with the reference form.
    data.reference = reference;
    EXPECT_EQ(manizap_zivaron_address_get_data(a, &data, &status), 1);
    // Comparing the whole address shows that neither the prefix nor the site part was altered by
    // normalising.
    EXPECT_EQ(nlist_int32_same_value(reference, list), 1);
    nlist_int32_object_destroy(reference);
    manizap_zivaron_address_object_destroy(a);
    nlist_int32_object_destroy(list);
  }
}

TEST_F(Genznsl, StartChecksItsRecord) {
  znsltest_address a("test*my-site");
  // Created but never initialised with a language, which is what its row below needs.
  const zpuit_object_t unloaded = zpuit_object_create();
  const genznsl_input_t good = input(a);
  // Each row spoils one thing in an otherwise good record, so a refusal can be tied to that field.
  const struct {
    const char* name;
    genznsl_input_t in;
  } refused[] = {
      {"not an address", {labels_, labels_, 300, 1000, 101}},
      {"not labels", {a, a, 300, 1000, 101}},
      {"no language", {a, unloaded, 300, 1000, 101}},
      {"scale", {a, labels_, 300, 999, 101}},
      {"kind", {a, labels_, 300, 1000, 103}},
  };
  // A refused start must leave the generator unstarted; the zone call that fails and the good
  // start that works further down depend on it.
  for (const auto& c : refused) EXPECT_EQ(genznsl_start(gen_, &c.in), 0) << c.name;
  EXPECT_EQ(genznsl_start(gen_, nullptr), 0);
  int32_t more = 0;
  EXPECT_EQ(genznsl_zone(gen_, &more), 0);  // not started
  EXPECT_EQ(genznsl_start(gen_, &good), 1);
  EXPECT_EQ(genznsl_start(gen_, &good), 0);  // already started
  EXPECT_EQ(genznsl_stop(gen_), 1);
  EXPECT_EQ(genznsl_stop(gen_), 0);
  // A stop without a single zone call must still leave the generator ready for a new start.
  EXPECT_EQ(genznsl_start(gen_, &good), 1);
  EXPECT_EQ(genznsl_stop(gen_), 1);
  // Destroyed here because TearDown expects no leaked blocks.
  zpuit_object_destroy(unloaded);
}

TEST_F(Genznsl, InterfaceTableDrivesTheGenerator) {
  gen_interface_t table{};
  EXPECT_EQ(genznsl_get_interface_functions(nullptr), 0);
  ASSERT_EQ(genznsl_get_interface_functions(&table), 1);
  // Checked before the first call through the table, since a missing entry would be a call through
  // a null pointer.
  ASSERT_EQ(gen_interface_is_complete(&table), 1);
  write_config(fixture("good.xml"));
  znsltest_address a("test*my-site");
  const genznsl_input_t in = input(a);
  // A second generator beside the fixture's own, made and destroyed through the table so that both
  // entries are exercised.
  const rootclass_object_t g = table.object_create();
  ASSERT_EQ(table.object_is(g), 1);
  ASSERT_EQ(table.start(g, &in), 1);
  // The call counter ends the loop after 1000 calls; the progress check of 100 then fails if the
  // run wasn't finished.
  int more = 1, calls = 0;
  while (more && calls++ < 1000) ASSERT_EQ(table.zone(g, &more), 1);
  int32_t progress = 0;
  EXPECT_EQ(table.get_progress(g, &progress), 1);
  EXPECT_EQ(progress, 100);
  EXPECT_EQ(table.is_succeeded(g), 1);
  genznsl_result_t result{};
  EXPECT_EQ(table.get_result(g, &result), 1);
  EXPECT_EQ(genztest_utf8(result.preferred_form), "test*my-site");
  EXPECT_EQ(table.stop(g), 1);
  EXPECT_EQ(table.object_destroy(g), 1);
}

TEST_F(Genznsl, AbortEndsWithoutResultOrError) {
  write_config(fixture("good.xml"));
  // Zero-based zone calls after which the abort comes, so it strikes at several stages. An index
  // that the run never reached would leave a normal result and fail the checks below.
  for (int when : {0, 1, 3, 6, 9}) {
    SCOPED_TRACE(when);
    const genztest_run r = run("test*my-site", 1000, 101, [&](int call) {
      if (call == when) genznsl_abort(gen_);
    });
    // An aborted run counts as succeeded, so this flag alone doesn't promise a result. Callers
    // must test the preferred form, which is 0 here, before using the rest.
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.result.preferred_form, 0u);
    EXPECT_TRUE(r.message.empty());
    // Progress still ends at 100, so code that waits for the end by progress isn't left hanging.
    EXPECT_EQ(r.progress.back(), 100);
    // Aborting does not replace the stop; the next round's start would be refused without it.
    EXPECT_EQ(genznsl_stop(gen_), 1);
  }
}

}  // namespace
