// The slide task's fetches against the scripted back-end: every status in
// both fetching regions, failure kinds, questions, request bodies, the time
// budget, aborts and exhausted memory.
#include <gtest/gtest.h>

#include <string>

#include "genzsdltest.h"

namespace {

class GenzsdlScript : public genzsdltest_fixture {
 protected:
  // The document's script, or the image's behind a document that names it.
  void place(bool image, const scriptnet_script& steps) {
    if (image) {
      scriptnet::get().script("/index.zsdl", sn_file(genzsdltest_image_slide("/pic.png")));
      scriptnet::get().script("/pic.png", steps);
    } else {
      scriptnet::get().script("/index.zsdl", steps);
    }
  }
  // The document's content, or the image's.
  std::string content(bool image) { return image ? genzsdltest_png() : genzsdltest_slide(); }
};

// The end a technical message has: the code in quotes and its suffix.
std::string technical(int32_t code, const std::string& suffix = "") {
  return "'GENZSDL-" + std::to_string(code) + "'" + suffix;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct expected {
  int32_t slide;        // an error slide's code, or 0
  std::string message;  // else the technical message's end ("" for success)
};

void check(const genzsdltest_outcome& o, const expected& e, const std::string& what) {
  ASSERT_TRUE(o.ended) << what;
  EXPECT_EQ(o.slide_code, e.slide) << what << " " << o.error;
  if (e.slide == 0 && e.message.empty()) {
    EXPECT_TRUE(o.succeeded) << what << " " << o.error;
    EXPECT_EQ(o.result.error_slide, 0) << what;
  } else if (e.slide != 0) {
    EXPECT_TRUE(o.succeeded) << what;
    EXPECT_EQ(o.result.error_slide, 1) << what;
  } else {
    EXPECT_FALSE(o.succeeded) << what;
    EXPECT_TRUE(ends_with(o.error, e.message)) << what << ": " << o.error;
  }
  EXPECT_EQ(scriptnet::get().open_fetches(), 0) << what;  // every fetch begun was ended
}

TEST_F(GenzsdlScript, EveryStatusAtBothFetchStates) {
  struct row {
    const char* what;
    int32_t status;
    expected document, image;
  };
  const row rows[] = {
      {"begun", 101, {0, ""}, {0, ""}},
      {"body wanted", 102, {0, ""}, {0, ""}},
      {"answer wanted", 105, {0, ""}, {0, ""}},
      {"working", 108, {0, ""}, {0, ""}},
      {"stopped", 106, {0, technical(10079, " UCSR:106")}, {0, technical(10035, " UCSR:106")}},
      {"cancelled unasked", 109, {0, technical(10080, " UCSR:109")}, {0, technical(10036, " UCSR:109")}},
      {"failed", 110, {3003, ""}, {3001, ""}},
      {"idle", 100, {0, technical(10080, " UCSR:100")}, {0, technical(10036, " UCSR:100")}},
      {"unknown", 111, {0, technical(10080, " UCSR:111")}, {0, technical(10036, " UCSR:111")}},
  };
  for (bool image : {false, true}) {
    for (const row& w : rows) {
      scriptnet::get().reset();
      scriptnet_step odd = sn(w.status);
      if (w.status == 110) odd = sn_failure(4, 5, 5);
      place(image, {sn(101), odd, sn_body(content(image)), sn(107)});
      const genzsdltest_outcome o = run(script_request());
      check(o, image ? w.image : w.document, std::string(w.what) + (image ? " (image)" : ""));
      if (w.status == 106 || w.status == 100 || w.status == 111) {
        EXPECT_EQ(scriptnet::get().cancels, 1) << w.what;
      }
    }
  }
}

TEST_F(GenzsdlScript, FailureKindsInBothRegions) {
  struct row {
    int32_t kind;
    expected document, image;
  };
  const row rows[] = {
      {1, {3006, ""}, {3006, ""}},
      {2, {3006, ""}, {3006, ""}},
      {3, {3007, ""}, {3007, ""}},
      {4, {3003, ""}, {3001, ""}},
      {5, {3004, ""}, {3002, ""}},
      {6, {3005, ""}, {3005, ""}},
      {7, {0, technical(10077, " UCSR:7")}, {0, technical(10034, " UCSR:7")}},
      {8, {0, technical(10078, " UCSR:8")}, {0, technical(10034, " UCSR:8")}},
      {0, {0, technical(10078, " UCSR:0")}, {0, technical(10034, " UCSR:0")}},
  };
  for (bool image : {false, true}) {
    for (const row& w : rows) {
      scriptnet::get().reset();
      // Component and issue that the network block can name (TCP, lost connection).
      place(image, {sn(101), sn_failure(w.kind, 3, 2)});
      check(run(script_request()), image ? w.image : w.document, "kind " + std::to_string(w.kind));
    }
    // A failure that cannot be read.
    scriptnet::get().reset();
    place(image, {sn(101), sn_failure(4)});
    scriptnet::get().fail_error = true;
    check(run(script_request()), {0, technical(image ? 10033 : 10072, " UCSR:280005")}, "unreadable failure");
    // A failure record the error slide cannot show.
    scriptnet::get().reset();
    place(image, {sn(101), sn_failure(6, 9, 1)});
    check(run(script_request()), {0, technical(image ? 10034 : 10076)}, "unknown component");
  }
}

TEST_F(GenzsdlScript, QuestionsAreAnsweredOrRefused) {
  const std::string q = "<ucsr-question component='";
  struct row {
    const char* what;
    std::string question;
    std::string answer_has;  // "" when refused
    int32_t document_code, image_code;
    std::string suffix;
  };
  const row rows[] = {
      {"proxy", q + "TCP' subject='proxy_info'/>", "DIRECT", 0, 0, ""},
      {"user agent", q + "HTTP' subject='user_agent'/>", "user-agent", 0, 0, ""},
      {"folder", q + "FS' subject='folder_path'/>", dir_, 0, 0, ""},
      {"credentials", q + "HTTP' subject='proxy_auth_basic'/>", "", 10085, 10041, " UCSR:104"},
      {"unknown", q + "IP' subject='folder_path'/>", "", 10083, 10039, ""},
      {"garbage", "<question/>", "", 10083, 10039, ""},
  };
  for (bool image : {false, true}) {
    for (const row& w : rows) {
      scriptnet::get().reset();
      place(image, {sn(101), sn_question(w.question), sn(105), sn_body(content(image)), sn(107)});
      const genzsdltest_outcome o = run(script_request());
      const int32_t code = image ? w.image_code : w.document_code;
      check(o, {0, code == 0 ? "" : technical(code, w.suffix)}, w.what);
      if (code == 0) {
        ASSERT_EQ(scriptnet::get().answers.size(), 1u) << w.what;
        EXPECT_NE(scriptnet::get().answers[0].find(w.answer_has), std::string::npos) << scriptnet::get().answers[0];
      } else {
        EXPECT_TRUE(scriptnet::get().answers.empty()) << w.what;
        EXPECT_EQ(scriptnet::get().cancels, 1) << w.what;
      }
    }
  }
}

// A dynamic slide sends its request document: the session, the file fields
// and the entry, a concealed one included; a dynamic image sends the
// document's session and its own fields.
TEST_F(GenzsdlScript, RequestBodiesCarryTheRequest) {
  scriptnet::get().script("/form.zsdl",
                          {sn(101), sn(102), sn_body(genzsdltest_image_slide("/pic.png", "dynamic")), sn(107)});
  scriptnet::get().script("/pic.png", {sn(101), sn(102), sn_body(genzsdltest_png()), sn(107)});
  genzsdltest_request q = script_request("/form.zsdl");
  q.kind = 402;
  q.navigation = 2;
  q.session = {{"visitor", "v-17"}};
  q.fields = {{"page", "2"}};
  q.entry_key = "secret";
  q.entry_value = "open sesame";
  q.concealed = true;
  const genzsdltest_outcome o = run(q);
  ASSERT_TRUE(o.succeeded) << o.error;
  EXPECT_EQ(o.result.error_slide, 0);
  const std::vector<std::string>& bodies = scriptnet::get().bodies;
  ASSERT_EQ(bodies.size(), 2u);
  for (const char* part : {"visitor", "v-17", "page", "secret", "open sesame"}) {
    EXPECT_NE(bodies[0].find(part), std::string::npos) << part << " in " << bodies[0];
  }
  EXPECT_EQ(bodies[1].find("open sesame"), std::string::npos);
  EXPECT_EQ(scriptnet::get().begun, (std::vector<std::string>{"/form.zsdl", "/pic.png"}));
}

// Images get what the document left of the 262,144 bytes.
TEST_F(GenzsdlScript, ImagesGetTheRemainderOfTheSizeBudget) {
  const std::string doc = genzsdltest_image_slide("/pic.png");
  scriptnet::get().script("/index.zsdl", sn_file(doc));
  scriptnet::get().script("/pic.png", sn_file(genzsdltest_png()));
  ASSERT_TRUE(run(script_request()).succeeded);
  EXPECT_EQ(scriptnet::get().limits, (std::vector<uint32_t>{65536, static_cast<uint32_t>(262144 - doc.size())}));
  // A too large image becomes 3002, as the back-end reports it.
  scriptnet::get().reset();
  scriptnet::get().script("/index.zsdl", sn_file(doc));
  scriptnet::get().script("/pic.png", {sn(101), sn_failure(5, 5, 6)});
  EXPECT_EQ(run(script_request()).slide_code, 3002);
}

TEST_F(GenzsdlScript, AnEmptyImageNamesItself) {
  scriptnet::get().script("/index.zsdl", sn_file(genzsdltest_image_slide("/pic.png")));
  scriptnet::get().script("/pic.png", {sn(101), sn_body(""), sn(107)});
  const genzsdltest_outcome o = run(script_request());
  EXPECT_EQ(o.slide_code, 1001);
  EXPECT_EQ(o.result.error_slide, 1);
}

TEST_F(GenzsdlScript, AFileOfKind403IsRefused) {
  genzsdltest_request q = script_request();
  q.kind = 403;
  check(run(q), {0, technical(10062)}, "embedded");
  EXPECT_TRUE(scriptnet::get().begun.empty());
}

// The progress after every step, by the formula: the fetching regions move
// with the bytes received against the size announced.
TEST_F(GenzsdlScript, ProgressFollowsTheBytes) {
  const std::string doc = genzsdltest_slide();
  scriptnet_step half = sn_body(doc);
  half.size = static_cast<int32_t>(2 * doc.size());  // half of what was announced arrives
  scriptnet::get().script("/index.zsdl", {sn(101), half, sn(107)});
  const genzsdltest_outcome o = run(script_request());
  ASSERT_TRUE(o.succeeded);
  // begin, 101, 103 (half), 107, end, count, decode | parse .. next | no files | render, collect | end
  EXPECT_EQ(o.progress, (std::vector<int32_t>{2, 2, 9, 17, 18, 19, 20, 36, 37, 38, 39, 40, 60, 94, 100, 100}));

  scriptnet::get().reset();
  const std::string with_image = genzsdltest_image_slide("/pic.png");
  scriptnet::get().script("/index.zsdl", sn_file(with_image));
  scriptnet_step picture = sn_body(genzsdltest_png());
  picture.size = static_cast<int32_t>(2 * genzsdltest_png().size());
  scriptnet::get().script("/pic.png", {sn(101), picture, sn(107)});
  const genzsdltest_outcome image = run(script_request());
  ASSERT_TRUE(image.succeeded);
  // From the files' region on: prepare, next, identify, begin, 101, 103 (half), 107, end, all done.
  const std::vector<int32_t> tail(image.progress.end() - 12, image.progress.end() - 3);
  EXPECT_EQ(tail, (std::vector<int32_t>{40, 40, 41, 42, 42, 50, 50, 59, 60}));
}

// --- time -----------------------------------------------------------------------------

// One budget of 60,000 ms from the start, whatever fetch spends it, across the
// wrap of the 32-bit tick.
TEST_F(GenzsdlScript, TheTimeBudget) {
  struct row {
    uint32_t start;
    uint32_t per_read;
    int working;  // 108s before the body
    bool image;
    int32_t slide;
  };
  // Every step reads the tick once; a task reads it a few times besides.
  const row rows[] = {
      {1000, 0, 50, false, 0},
      {0xFFFFFF00u, 1000, 40, false, 0},     // 40 s, across the wrap
      {0xFFFFFF00u, 1000, 80, false, 1007},  // 80 s, across the wrap
      {5, 1000, 80, false, 1007},
      {5, 1000, 80, true, 1007},  // spent while fetching the image
  };
  for (const row& w : rows) {
    scriptnet::get().reset();
    scriptnet_script slow{sn(101)};
    for (int i = 0; i < w.working; ++i) slow.push_back(sn(108));
    slow.push_back(sn_body(content(w.image)));
    slow.push_back(sn(107));
    place(w.image, slow);
    genzsdltest_clock::install(w.start, w.per_read);
    const genzsdltest_outcome o = run(script_request());
    check(o, {w.slide, ""}, "row " + std::to_string(w.working));
    if (w.slide == 1007) {
      EXPECT_EQ(scriptnet::get().cancels, 1);
    }
  }
}

// A back-end that asks its question again and again is held to the same
// budget: the time-limit slide, the fetch cancelled.
TEST_F(GenzsdlScript, AQuestionAskedForEverSpendsTheBudget) {
  for (const bool image : {false, true}) {
    scriptnet::get().reset();
    place(image, {sn(101), sn_question("<ucsr-question component='TCP' subject='proxy_info'/>")});
    genzsdltest_clock::install(5, 1000);
    const genzsdltest_outcome o = run(script_request(), -1, 5000);
    check(o, {1007, ""}, image ? "image" : "slide");
    EXPECT_EQ(scriptnet::get().cancels, 1);
    EXPECT_EQ(scriptnet::get().open_fetches(), 0);
  }
}

TEST_F(GenzsdlScript, TheLastMillisecondOfTheBudget) {
  // The clock stands still; the test moves it between steps.
  scriptnet_script slow{sn(101)};
  for (int i = 0; i < 10; ++i) slow.push_back(sn(108));
  slow.push_back(sn_body(genzsdltest_slide()));
  slow.push_back(sn(107));
  for (uint32_t late : {59999u, 60000u}) {
    scriptnet::get().reset();
    scriptnet::get().script("/index.zsdl", slow);
    genzsdltest_clock::install(0xFFFF0000u);
    const genzsdl_object_t t = task();
    genzsdltest_input in(script_request());
    ASSERT_EQ(genzsdl_start(t, in.get()), 1);
    int more = 1;
    ASSERT_EQ(genzsdl_zone(t, &more), 1);  // begin
    genzsdltest_clock::now() = 0xFFFF0000u + late;
    const genzsdltest_outcome o = genzsdltest_drive(t);
    EXPECT_EQ(o.slide_code, late < 60000 ? 0 : 1007) << late;
    EXPECT_TRUE(o.succeeded);
  }
  // A clock that cannot be read counts as spent.
  scriptnet::get().reset();
  scriptnet::get().script("/index.zsdl", slow);
  const genzsdl_object_t t = task();
  genzsdltest_input in(script_request());
  genzsdltest_clock::install(0);
  ASSERT_EQ(genzsdl_start(t, in.get()), 1);
  int more = 1;
  ASSERT_EQ(genzsdl_zone(t, &more), 1);
  genzsdltest_clock::broken() = true;
  EXPECT_EQ(genzsdltest_drive(t).slide_code, 1007);
}

// --- abort --------------------------------------------------------------------------------

// An abort before any step ends the task in a bounded number of steps, with
// neither result nor error, every fetch ended and nothing leaked.
TEST_F(GenzsdlScript, AnAbortAtEveryStep) {
  scriptnet::get().script("/index.zsdl", {sn(101), sn_question("<ucsr-question component='TCP' subject='proxy_info'/>"),
                                          sn(105), sn(108), sn_body(genzsdltest_image_slide("/pic.png")), sn(107)});
  scriptnet::get().script("/pic.png", {sn(101), sn(108), sn_body(genzsdltest_png()), sn(107)});
  const genzsdltest_outcome whole = run(script_request());
  ASSERT_TRUE(whole.succeeded);
  for (int at = 0; at < whole.steps; ++at) {
    const genzsdltest_outcome o = run(script_request(), at, whole.steps + 20);
    ASSERT_TRUE(o.ended) << at;
    EXPECT_FALSE(o.zone_failed) << at;
    EXPECT_LE(o.steps, at + 6) << at;
    EXPECT_EQ(o.result.lead, 0u) << at;
    EXPECT_EQ(o.result.buttons, 0u) << at;
    EXPECT_EQ(scriptnet::get().open_fetches(), 0) << at;
    ASSERT_FALSE(o.progress.empty());
    EXPECT_EQ(o.progress.back(), 100);
  }
}

// A stalled fetch keeps reporting 108, before and after the cancellation: the
// abort holds only until the budget is spent.
TEST_F(GenzsdlScript, AnAbortDuringAnEndless108) {
  for (bool image : {false, true}) {
    scriptnet::get().reset();
    scriptnet::get().stall_cancel = true;
    place(image, {sn(101), sn(108)});
    genzsdltest_clock::install(100, 1000);
    // Aborted once the stalled fetch runs: the image's starts at step 17.
    const genzsdltest_outcome o = run(script_request(), image ? 20 : 3, 1000);
    ASSERT_TRUE(o.ended) << image;
    EXPECT_LT(o.steps, 100) << image;
    EXPECT_EQ(o.result.lead, 0u);
    EXPECT_EQ(scriptnet::get().cancels, 1);
  }
}

// Without an abort the same stall is given up, after the time-limit slide, a
// budget later.
TEST_F(GenzsdlScript, ACancellationThatNeverEnds) {
  scriptnet::get().stall_cancel = true;
  scriptnet::get().script("/index.zsdl", {sn(101), sn(108)});
  genzsdltest_clock::install(0, 1000);
  const genzsdltest_outcome o = run(script_request(), -1, 1000);
  ASSERT_TRUE(o.ended);
  EXPECT_LT(o.steps, 200);
  EXPECT_FALSE(o.succeeded);
  EXPECT_TRUE(ends_with(o.error, technical(10081, " UCSR:108"))) << o.error;
}

// --- memory -------------------------------------------------------------------------------

// The N-th allocation fails, for every N over a whole task: the task is not
// made, not started, gives up its step, ends with a message or shows an error
// slide; never a half result, never a leak.
TEST_F(GenzsdlScript, AnAllocationFailureAnywhere) {
  scriptnet::get().script("/index.zsdl", sn_file(genzsdltest_image_slide("/pic.png")));
  scriptnet::get().script("/pic.png", sn_file(genzsdltest_png()));
  const genzsdltest_request q = script_request();
  // Caches that live until landing fill on first use: a slide and an error
  // slide warm them.
  ASSERT_TRUE(run(q).succeeded);
  ASSERT_EQ(run(script_request("/missing.zsdl")).slide_code, 3003);
  genzsdltest_drop_kept_faces();
  const uint64_t heap = testkit_heap_bytes();
  int outcomes[5] = {};
  // Under a sanitizer every task costs a hundred times more: every 7th N.
  uint32_t stride = 1;
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  stride = 7;
#endif
#endif
  for (uint32_t n = 1;; n += stride) {
    callmem_test_fail_nth(n);
    const genzsdl_object_t t = genzsdl_object_create();
    genzsdltest_outcome o;
    int kind = 0;
    if (t == 0) {
      kind = 0;
    } else {
      genzsdltest_input in(q);
      if (genzsdl_start(t, in.get()) != 1) {
        kind = 1;
      } else {
        o = genzsdltest_drive(t, 10000);
        ASSERT_TRUE(o.ended || o.zone_failed) << n;
        if (o.zone_failed) {
          kind = 2;
        } else if (!o.succeeded) {
          kind = 3;
          EXPECT_NE(o.error.find("GENZSDL-"), std::string::npos) << n << " " << o.error;
        } else {
          kind = o.result.error_slide ? 4 : 5;
          EXPECT_NE(o.result.lead, 0u) << n;
          EXPECT_NE(o.result.vignette, 0u) << n;
        }
      }
    }
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    genzsdl_object_destroy(t);
    genzsdltest_drop_kept_faces();
    EXPECT_EQ(testkit_heap_bytes(), heap) << n;
    EXPECT_EQ(scriptnet::get().open_fetches(), 0) << n;
    if (!fired) {
      EXPECT_EQ(kind, 5);
      break;
    }
    if (kind < 5) ++outcomes[kind];
    ASSERT_LT(n, 100000u);
  }
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[3] + outcomes[4], 0);
}

}  // namespace
