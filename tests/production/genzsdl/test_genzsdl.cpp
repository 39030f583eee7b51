// The slide task over a local folder: the road of a slide, redirections,
// error slides, reloads, restarts, size limits and paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "genzsdltest.h"

namespace {

// Runs whole slide tasks against a site kept in a folder and compares what they report with fixed
// values. A case writes its pages first, opens a path on the folder, builds a request and steps a
// task until it ends. It then reads the outcome: result words, error slide code, technical
// message, progress and step count. An error slide counts as a success with error_slide set, so
// many cases check both.
class GenzsdlFolder : public genzsdltest_fixture {};

// Flattens a set into "key=value;" pairs in index order, so one string comparison covers keys,
// values, order and count. An empty set reports a count of -1, the loop does not run and the
// result is "", the same as for a count of 0.
std::string fields_of(setdata_object_t set) {
  std::string out;
  for (int32_t i = 0; i < setdata_get_count(set); ++i) {
    out +=
        xmltest_text(setdata_get_data_key_ref(set, i)) + "=" + xmltest_text(setdata_get_data_value_ref(set, i)) + ";";
  }
  return out;
}

TEST_F(GenzsdlFolder, ATableOfTwelveOperations) {
  gen_interface_t table{};
  EXPECT_EQ(genzsdl_get_interface_functions(nullptr), 0);
  ASSERT_EQ(genzsdl_get_interface_functions(&table), 1);
  EXPECT_EQ(gen_interface_is_complete(&table), 1);
  EXPECT_EQ(table.zone, genzsdl_zone);
  // Nothing runs before a start.
  const genzsdl_object_t t = task();
  // Starts at 1 so that the step calls below get a valid flag to write to, and their 0 can only
  // come from the task not being started.
  int more = 1;
  int32_t percent = 0;
  genzsdl_result_t result{};
  EXPECT_EQ(genzsdl_zone(t, &more), 0);
  EXPECT_EQ(genzsdl_get_progress(t, &percent), 0);
  EXPECT_EQ(genzsdl_abort(t), 0);
  EXPECT_EQ(genzsdl_stop(t), 0);
  EXPECT_EQ(genzsdl_get_result(t, &result), 0);
  EXPECT_EQ(genzsdl_is_succeeded(t), 0);
  EXPECT_EQ(genzsdl_object_is(t), 1);
  // A live handle of another class must be told apart from a task, not merely a zero handle.
  EXPECT_EQ(genzsdl_object_is(labels_), 0);
  EXPECT_EQ(genzsdl_zone(labels_, &more), 0);
}

TEST_F(GenzsdlFolder, StartRefusesWordsOutsideTheirValues) {
  const manucsr_object_t path = open_site();
  struct refusal {
    const char* what;
    void (*spoil)(genzsdltest_request&);
  };
  // Each case starts from a fresh request and spoils one word, so the refusal can only come from
  // that word. Kinds 400 and 404 sit just outside 401 to 403. Kind 403 is absent because it is not
  // refused here: the table of failures below expects a technical message for it.
  const refusal cases[] = {
      {"no network", [](genzsdltest_request& q) { q.network = ""; }},
      {"no file", [](genzsdltest_request& q) { q.file = ""; }},
      {"kind 400", [](genzsdltest_request& q) { q.kind = 400; }},
      {"kind 404", [](genzsdltest_request& q) { q.kind = 404; }},
      {"navigation 0", [](genzsdltest_request& q) { q.navigation = 0; }},
      {"navigation 4", [](genzsdltest_request& q) { q.navigation = 4; }},
      {"encoding", [](genzsdltest_request& q) { q.encoding = 103; }},
      {"version", [](genzsdltest_request& q) { q.version = 202; }},
      {"empty address", [](genzsdltest_request& q) { q.address = ""; }},
      {"empty network name", [](genzsdltest_request& q) { q.network_name = ""; }},
      {"empty site name", [](genzsdltest_request& q) { q.site_name = ""; }},
      {"style 0", [](genzsdltest_request& q) { q.style = 0; }},
      {"style 11", [](genzsdltest_request& q) { q.style = 11; }},
      {"no path", [](genzsdltest_request& q) { q.path = 0; }},
      {"no labels", [](genzsdltest_request& q) { q.labels = 0; }},
  };
  const genzsdl_object_t t = task();
  EXPECT_EQ(genzsdl_start(t, nullptr), 0);
  for (const refusal& c : cases) {
    genzsdltest_request q = request(path);
    c.spoil(q);
    genzsdltest_input in(q);
    EXPECT_EQ(genzsdl_start(t, in.get()), 0) << c.what;
    // Stop returns 0 only because the refused start left the task unstarted, which is also what
    // lets the same task serve the next case.
    EXPECT_EQ(genzsdl_stop(t), 0) << c.what;  // not started
  }
  {
    genzsdltest_input in(request(path));
    in.words().session = path;  // a handle of another class
    EXPECT_EQ(genzsdl_start(t, in.get()), 0);
    // Cleared so that the next refusal is owed to the address handle and not to the wrong session
    // still in place.
    in.words().session = 0;
    in.words().address = labels_;
    EXPECT_EQ(genzsdl_start(t, in.get()), 0);
  }
  // A label object that was never loaded has no current language.
  const zpuit_object_t unloaded = zpuit_object_create();
  genzsdltest_request q = request(path);
  q.labels = unloaded;
  {
    genzsdltest_input in(q);
    EXPECT_EQ(genzsdl_start(t, in.get()), 0);
  }
  // Destroyed only after the block above has ended, so no input still refers to the label object.
  zpuit_object_destroy(unloaded);
  // After every refusal the task still starts, once.
  site("/index.zsdl", genzsdltest_slide());
  genzsdltest_input in(request(path));
  EXPECT_EQ(genzsdl_start(t, in.get()), 1);
  // A second start is refused while the first is under way, and it must not disturb it: the drive
  // below still ends in success.
  EXPECT_EQ(genzsdl_start(t, in.get()), 0);
  EXPECT_TRUE(genzsdltest_drive(t).succeeded);
}

TEST_F(GenzsdlFolder, ASlideWithoutButtonsSessionOrNext) {
  const std::string doc = genzsdltest_slide();
  site("/index.zsdl", doc);
  genzsdltest_request q = request(open_site());
  // Set so that the reload_cache check below has a value to find carried back from the request.
  q.cache = 1;
  const genzsdltest_outcome o = run(q);
  ASSERT_TRUE(o.ended);
  ASSERT_TRUE(o.succeeded) << o.error;
  const genzsdl_result_t& r = o.result;
  EXPECT_EQ(r.error_slide, 0);
  EXPECT_EQ(o.buttons(), 0);
  EXPECT_EQ(setdata_get_count(r.actual_session), -1);  // empty
  EXPECT_EQ(r.next_flag, 0);
  // 400 is the kind that a start refuses, so with next_flag 0 it cannot pass for a file to
  // request.
  EXPECT_EQ(r.next_file_kind, 400);
  EXPECT_EQ(r.next_delay, 0);
  EXPECT_NE(r.lead, 0u);
  EXPECT_NE(r.vignette, 0u);
  EXPECT_EQ(r.details_lead, 0u);
  EXPECT_EQ(o.text(), doc);
  EXPECT_EQ(r.reload_navigation, 1);
  EXPECT_EQ(xmltest_text(r.reload_file_name), "/index.zsdl");
  EXPECT_EQ(r.reload_file_kind, 401);
  EXPECT_EQ(r.reload_cache, 1);
  EXPECT_EQ(o.slide_code, 0);
  ASSERT_FALSE(o.progress.empty());
  EXPECT_EQ(o.progress.back(), 100);
  // Without a redirection the progress may stand still but must not fall.
  for (size_t i = 1; i < o.progress.size(); ++i) EXPECT_LE(o.progress[i - 1], o.progress[i]) << i;
}

TEST_F(GenzsdlFolder, SessionButtonsNextAndTheRequestBody) {
  site("/index.zsdl", genzsdltest_full_slide());
  const genzsdltest_outcome o = run(request(open_site()));
  ASSERT_TRUE(o.succeeded) << o.error;
  const genzsdl_result_t& r = o.result;
  ASSERT_EQ(o.buttons(), 1);
  xbutton_data_t button{};
  ASSERT_EQ(xbutton_get_data(list_get_item_object_by_ref(r.buttons, 0), &button), 1);
  EXPECT_EQ(button.kind, xbutton_kind_slide);
  EXPECT_EQ(xmltest_text(button.file_name), "/next.zsdl");
  // The order matters here as well: the session is compared in the order in which the set holds
  // it.
  EXPECT_EQ(fields_of(r.actual_session), "site=demo;step=one;");
  EXPECT_EQ(r.next_flag, 1);
  EXPECT_EQ(r.next_delay, 30);
  EXPECT_EQ(xmltest_text(r.next_file_name), "/next.zsdl");
  EXPECT_EQ(r.next_file_kind, 402);
  EXPECT_EQ(fields_of(r.next_file_fields), "from=home;");
}

TEST_F(GenzsdlFolder, ARedirectionIsFollowedOnceAndRestartsTheProgress) {
  site("/index.zsdl", genzsdltest_redirect("/home.zsdl"));
  site("/home.zsdl", genzsdltest_slide());
  // The three files form a chain, /loop.zsdl to /index.zsdl to /home.zsdl. Entering at /index.zsdl
  // needs one redirection and succeeds; entering at /loop.zsdl needs two, and the second one ends
  // in error slide 1003.
  site("/loop.zsdl", genzsdltest_redirect("/index.zsdl"));
  const genzsdltest_outcome once = run(request(open_site()));
  ASSERT_TRUE(once.succeeded) << once.error;
  EXPECT_EQ(once.result.error_slide, 0);
  EXPECT_EQ(once.text(), genzsdltest_slide());
  // The reload words name the request, not the redirection's target.
  EXPECT_EQ(xmltest_text(once.result.reload_file_name), "/index.zsdl");

  const genzsdltest_outcome twice = run(request(paths_[0], "/loop.zsdl"));
  ASSERT_TRUE(twice.succeeded) << twice.error;
  EXPECT_EQ(twice.result.error_slide, 1);
  EXPECT_EQ(twice.slide_code, 1003);
  EXPECT_NE(twice.result.details_lead, 0u);
  EXPECT_NE(twice.result.lead, 0u);
  EXPECT_NE(twice.result.vignette, 0u);
  EXPECT_GE(twice.buttons(), 2);  // try again and the switch to the details
  // The progress fell back at the redirection: up to region 3, then down.
  size_t peak = 0;
  while (peak + 1 < twice.progress.size() && twice.progress[peak + 1] >= twice.progress[peak]) ++peak;
  // The loop stops at the first fall, or at the last entry if there is none. With 2, 9, 20, 2 it
  // stops at index 2, where the value is 20 and the next one is 2. The assertion fails when
  // nothing fell, and keeps the index peak + 1 below within the vector.
  ASSERT_LT(peak + 1, twice.progress.size());
  EXPECT_GE(twice.progress[peak], 20);
  EXPECT_LE(twice.progress[peak + 1], 2);
}

TEST_F(GenzsdlFolder, AfterAnErrorSlideTheReloadWordsAreTheFailedRequest) {
  const manucsr_object_t path = open_site();
  genzsdltest_request q = request(path, "/missing.zsdl");
  q.navigation = 2;
  q.kind = 401;
  q.cache = 1;
  q.session = {{"site", "demo"}};
  q.fields = {{"from", "home"}};
  q.entry_key = "name";
  q.entry_value = "Ann";
  const genzsdltest_outcome o = run(q);
  ASSERT_TRUE(o.succeeded) << o.error;
  const genzsdl_result_t& r = o.result;
  EXPECT_EQ(r.error_slide, 1);
  EXPECT_EQ(o.slide_code, 3003);
  EXPECT_EQ(r.reload_navigation, 2);
  EXPECT_EQ(xmltest_text(r.reload_file_name), "/missing.zsdl");
  EXPECT_EQ(r.reload_file_kind, 401);
  EXPECT_EQ(r.reload_cache, 1);
  EXPECT_EQ(fields_of(r.reload_session), "site=demo;");
  EXPECT_EQ(fields_of(r.reload_file_fields), "from=home;");
  EXPECT_EQ(xmltest_text(entry_get_text_data_value_ref(r.reload_entry)), "Ann");
  // The failed request's session comes back only in the reload words; the error slide itself has
  // no session, though the request carried one.
  EXPECT_EQ(setdata_get_count(r.actual_session), -1);
  EXPECT_EQ(r.next_flag, 0);
  // A button request adds the go-back button to try again and the details.
  EXPECT_EQ(o.buttons(), 3);
}

TEST_F(GenzsdlFolder, StopOrClearThenStartAgainIsLikeAFreshTask) {
  site("/index.zsdl", genzsdltest_full_slide());
  // The start tag is never closed, so the document is not well-formed and gives slide 2005. Both
  // resets thus have a failed run to wipe out.
  site("/bad.zsdl", "<zivaron-zsdl");
  const manucsr_object_t path = open_site();
  const genzsdltest_outcome fresh = run(request(path));
  ASSERT_TRUE(fresh.succeeded);
  const genzsdl_object_t t = task();
  for (int (*reset)(genzsdl_object_t) : {genzsdl_stop, genzsdl_clear}) {
    {
      // The input goes out of scope before the task is driven, so the task must not need it once
      // the start has returned.
      genzsdltest_input bad(request(path, "/bad.zsdl"));
      ASSERT_EQ(genzsdl_start(t, bad.get()), 1);
    }
    EXPECT_EQ(genzsdltest_drive(t).slide_code, 2005);
    ASSERT_EQ(reset(t), 1);
    genzsdltest_input in(request(path));
    ASSERT_EQ(genzsdl_start(t, in.get()), 1);
    const genzsdltest_outcome again = genzsdltest_drive(t);
    ASSERT_TRUE(again.succeeded);
    // Equal step counts and progress show that nothing of the failed run is left over, which the
    // final slide alone would not reveal.
    EXPECT_EQ(again.steps, fresh.steps);
    EXPECT_EQ(again.progress, fresh.progress);
    EXPECT_EQ(again.result.error_slide, 0);
    EXPECT_EQ(again.slide_code, 0);
    EXPECT_EQ(again.buttons(), fresh.buttons());
    EXPECT_EQ(again.text(), fresh.text());
    EXPECT_EQ(fields_of(again.result.actual_session), fields_of(fresh.result.actual_session));
    // Leaves the task ready for the second pass, whose first start must return 1.
    EXPECT_EQ(genzsdl_clear(t), 1);
  }
}

// Failures a user can act on, each with its error slide; technical ones
// with their code in label 900's message.
TEST_F(GenzsdlFolder, FailuresBecomeErrorSlidesOrTechnicalMessages) {
  site("/index.zsdl", genzsdltest_slide());
  site("/empty.zsdl", "");
  // Well-formedness fails here because the root element is never closed, which gives 2005. The
  // next file is well-formed but holds an element that is not accepted, which gives 2006.
  site("/broken.zsdl", "<zivaron-zsdl version=\"3.0\">");
  site("/invalid.zsdl", "<?xml version=\"1.0\"?><zivaron-zsdl version=\"3.0\"><nothing/></zivaron-zsdl>");
  // Without an encoding declaration XML is read as UTF-8. The byte 0xE9 opens a three-byte
  // sequence there, but "<" follows instead of a continuation byte, so the text cannot be decoded.
  site("/latin.zsdl", "<?xml version=\"1.0\"?><zivaron-zsdl version=\"3.0\">\xe9</zivaron-zsdl>");
  site("/image.zsdl", genzsdltest_image_slide("/pic.png"));
  site("/empty_image.zsdl", genzsdltest_image_slide("/zero.png"));
  site("/zero.png", "");
  // /pic.png is never written, yet this page must give 1004 and not the 3001 of /image.zsdl: the
  // dynamic image is turned down before its absence could matter.
  site("/dynamic_image.zsdl", genzsdltest_image_slide("/pic.png", "dynamic"));
  struct row {
    const char* file;
    int32_t kind;
    int32_t slide;        // error slide code, 0 for none
    const char* message;  // the technical message's end, for no slide
  };
  const row rows[] = {
      {"/missing.zsdl", 401, 3003, nullptr},      {"/empty.zsdl", 401, 2001, nullptr},
      {"/broken.zsdl", 401, 2005, nullptr},       {"/invalid.zsdl", 401, 2006, nullptr},
      {"/latin.zsdl", 401, 2003, nullptr},        {"/index.zsdl", 402, 1005, nullptr},
      {"/index.zsdl", 403, 0, "'GENZSDL-10062'"}, {"/image.zsdl", 401, 3001, nullptr},
      {"/empty_image.zsdl", 401, 1001, nullptr},  {"/dynamic_image.zsdl", 401, 1004, nullptr},
  };
  const manucsr_object_t path = open_site();
  for (const row& w : rows) {
    genzsdltest_request q = request(path, w.file);
    q.kind = w.kind;
    const genzsdltest_outcome o = run(q);
    ASSERT_TRUE(o.ended) << w.file;
    EXPECT_EQ(o.slide_code, w.slide) << w.file << " " << o.error;
    // A row with slide 0 must have a message, since the branch below passes it to find, where a
    // null pointer would be undefined behaviour.
    if (w.slide != 0) {
      EXPECT_TRUE(o.succeeded) << w.file;
      EXPECT_EQ(o.result.error_slide, 1) << w.file;
    } else {
      EXPECT_FALSE(o.succeeded) << w.file;
      // A search from the end limited to position 0 is a test for the beginning of the string.
      EXPECT_EQ(o.error.rfind("Error: A technical error occurred.", 0), 0u) << o.error;
      EXPECT_NE(o.error.find(w.message), std::string::npos) << o.error;
    }
  }
}

TEST_F(GenzsdlFolder, TheDocumentMayHoldExactly65536Bytes) {
  const std::string base = genzsdltest_slide();
  // The 8 bytes are "<!--" (4), "-->" (3) and the newline added on insertion (1). A base of 1,000
  // bytes gets 64,528 times 'x', and 1,000 + 4 + 64,528 + 3 + 1 is 65,536. A base above 65,528
  // bytes would wrap the unsigned subtraction.
  const std::string pad = "<!--" + std::string(65536 - base.size() - 8, 'x') + "-->";
  std::string exact = base;
  // The comment goes in front of the root element because an XML declaration, if there is one, has
  // to stay at the very start.
  exact.insert(exact.find("<zivaron-zsdl"), pad + "\n");
  ASSERT_EQ(exact.size(), 65536u);
  site("/exact.zsdl", exact);
  // White space after the root element is legal XML, so the 65,537th byte is the only thing wrong
  // with this file.
  site("/over.zsdl", exact + " ");
  const manucsr_object_t path = open_site();
  const genzsdltest_outcome fits = run(request(path, "/exact.zsdl"));
  EXPECT_TRUE(fits.succeeded);
  EXPECT_EQ(fits.result.error_slide, 0) << fits.slide_code;
  EXPECT_EQ(fits.text().size(), 65536u);
  const genzsdltest_outcome over = run(request(path, "/over.zsdl"));
  EXPECT_EQ(over.slide_code, 3004);
  EXPECT_EQ(over.text(), "");  // nothing was fetched
}

TEST_F(GenzsdlFolder, NamesWithDotDotNeverLeaveTheSiteFolder) {
  // The colour marks the slide outside the site folder: if it turns up in a fetched text, the name
  // got out.
  put("secret.zsdl", genzsdltest_slide("", "#ff0000"));
  put("secret.png", "not an image");
  site("/up.zsdl", genzsdltest_image_slide("/../secret.png"));
  site("/redirect_up.zsdl", genzsdltest_redirect("/../secret.zsdl"));
  const manucsr_object_t path = open_site();
  // Two names are requested directly, one of them climbing from a subfolder; the other two pages
  // are ordinary files that lead outside through an image and through a redirection.
  for (const char* file : {"/../secret.zsdl", "/a/../../secret.zsdl", "/up.zsdl", "/redirect_up.zsdl"}) {
    const genzsdltest_outcome o = run(request(path, file));
    ASSERT_TRUE(o.ended) << file;
    // Either ending will do, a technical message or an error slide; only an ordinary slide is a
    // failure.
    EXPECT_TRUE(!o.succeeded || o.result.error_slide == 1) << file;
    EXPECT_EQ(o.text().find("#ff0000"), std::string::npos) << file;
  }
}

// An abort before any step over the local-folder back-end: the task ends at
// once with nothing, and ends every fetch it began, since the path (16
// fetches at most) still serves a whole task after all of them.
TEST_F(GenzsdlFolder, AnAbortAtEveryStepEndsEveryFetch) {
  site("/index.zsdl", genzsdltest_image_slide("/pic.png"));
  site("/pic.png", genzsdltest_png());
  const manucsr_object_t path = open_site();
  // The undisturbed run gives the number of steps, so that the loop can place an abort before each
  // of them.
  const genzsdltest_outcome whole = run(request(path));
  ASSERT_TRUE(whole.succeeded);
  for (int at = 0; at < whole.steps; ++at) {
    const genzsdltest_outcome o = run(request(path), at);
    ASSERT_TRUE(o.ended) << at;
    EXPECT_FALSE(o.zone_failed) << at;
    EXPECT_LE(o.steps, at + 8) << at;  // a cancelled fetch takes a few steps to stop
    // An aborted task hands over no slide, not even when the abort comes before its last step.
    EXPECT_EQ(o.result.lead, 0u) << at;
  }
  const genzsdltest_outcome after = run(request(path));
  EXPECT_TRUE(after.succeeded);
  EXPECT_EQ(after.result.error_slide, 0) << after.slide_code;
}

// Every slide of the demo site, fetched with its images and rendered.
TEST_F(GenzsdlFolder, TheDemoSite) {
  const std::filesystem::path demo = GENZSDLTEST_DEMO_DIR;
  if (!std::filesystem::exists(demo / "index.zsdl")) GTEST_SKIP() << "no demo site";
  std::filesystem::copy(demo, dir_ + "/site",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const manucsr_object_t path = open_site();
  int slides = 0;
  // Only the top level of the demo folder is searched for slides, while the copy above is
  // recursive and so brings along files in subfolders. The iteration order is unspecified, hence
  // the name in each message.
  for (const auto& e : std::filesystem::directory_iterator(demo)) {
    if (e.path().extension() != ".zsdl") continue;
    const genzsdltest_outcome o = run(request(path, "/" + e.path().filename().string()));
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(o.succeeded) << name << " " << o.error;
    EXPECT_EQ(o.result.error_slide, 0) << name << " " << o.slide_code;
    EXPECT_NE(o.result.lead, 0u) << name;
    EXPECT_GT(o.buttons(), 0) << name;
    ++slides;
  }
  // Guards against a loop that matched no file and would otherwise pass without testing anything.
  EXPECT_GE(slides, 2);
}

}  // namespace
