/*
 * Tests the local-folder back-end with real files in a fresh folder, mostly through the manager
 * and in a few places by calling the back-end directly. A fetch is begun on an open path, and each
 * proceed then takes one step and reports a state: 101 while it works, 104 and 105 around the
 * question for the base folder, 103 when the body can be taken, and 107, 109 or 110 when it is
 * over. fetchtest_fetch runs this sequence to its end, while tests of single states step by hand.
 * A fetch can be ended only when it is over or an internal failure has stopped it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fetchtest.h"

namespace {

using Fr0Test = fetchtest_fixture;

// A read below an absolute folder: four working steps, the body in 103, then 107. With a relative
// folder the question's 104 takes the place of the first 101.
const std::vector<int32_t> read_states = {101, 101, 101, 101, 103, 107};

TEST_F(Fr0Test, PathCheck) {
  // The slash and 254 letters make 255 characters, the longest folder accepted; the case that adds
  // one more letter expects 300012.
  const std::string long_folder = "/" + std::string(254, 'a');
  // The index is that of the field at fault: it is 1 only for the block with a surplus second
  // field. A code of -1 stands for whatever XML syntax error is reported, since its exact value is
  // not fixed here.
  struct check_case {
    std::string block;
    int32_t code, index;
  };
  // A lone slash is accepted, but a longer folder must not end in a separator, be it a slash or a
  // backslash. Two dots in a row are refused inside a name as well as on their own, so "/a..b"
  // gets the same 300008 as "/a/../b".
  const check_case cases[] = {
      {ucsrtest_folder_block("/"), 200, 0},
      {ucsrtest_folder_block("./sites/demo"), 200, 0},
      {ucsrtest_folder_block(long_folder), 200, 0},
      {ucsrtest_folder_block(long_folder + "a"), 300012, 0},
      {ucsrtest_folder_block("/a/"), 300013, 0},
      {ucsrtest_folder_block("C:\\sites\\"), 300013, 0},
      {ucsrtest_folder_block("/a/../b"), 300008, 0},
      {ucsrtest_folder_block("/a..b"), 300008, 0},
      {ucsrtest_folder_block(""), 300002, 0},
      {"<ucsr-path network='FS'><folder>/a</folder><more>b</more></ucsr-path>", 300004, 1},
      {"<ucsr-path network='FS'><directory>/a</directory></ucsr-path>", 300005, 0},
      {"<ucsr-path network='FS'/>", 300005, 0},
      {"<ucsr-path network='IP_DNS_TCP_HTTP'><folder>/a</folder></ucsr-path>", 300003, 0},
      {"<ucsr-path network='FS'>", -1, 0},
  };
  for (const check_case& c : cases) {
    ucsrtest_string text(c.block);
    ucsrswitch_path_check_t check{};
    EXPECT_EQ(manucsr4fr0_validate_path(text, &check), c.code == 200 ? 1 : 0) << c.block;
    if (c.code == -1) {
      EXPECT_GT(check.code, ucsrva_xml_error_base);
    } else {
      EXPECT_EQ(check.code, c.code) << c.block;
    }
    EXPECT_EQ(check.field_index, c.index) << c.block;
  }
  ucsrswitch_path_check_t check{};
  EXPECT_EQ(manucsr4fr0_validate_path(0, &check), 0);
  EXPECT_EQ(check.code, 300001);
  // The manager finds the check through the registry.
  ucsrtest_string text(ucsrtest_folder_block("/a/")), fs("FS");
  EXPECT_EQ(manucsr_validate_path_for_network(text, fs, &check), 0);
  EXPECT_EQ(check.code, 300013);
}

TEST_F(Fr0Test, OpenAndClose) {
  // Opening reports a folder refused by the path check as plain 100004; the precise reason, 300013
  // for this one, comes only from the validation calls.
  EXPECT_EQ(open("/a/"), 100004);
  EXPECT_EQ(open("/a", 0), 100005);
  EXPECT_EQ(open(dir_), 200);
  EXPECT_EQ(open(dir_), 100006);
  int32_t code = 0;
  // Made without the manager, so that the back-end's own argument checks are reached. The test
  // owns this object and must destroy it, or the heap comparison in TearDown fails.
  const rootclass_object_t backend = manucsr4fr0_object_create();
  ucsrtest_string bad(ucsrtest_folder_block("/a/../b")), good(ucsrtest_folder_block(dir_));
  const std::pair<std::pair<rootclass_object_t, ustring_object_t>, int32_t> cases[] = {
      {{0, good}, 100001}, {{backend, 0}, 100002}, {{backend, bad}, 100004}};
  for (const auto& [a, want] : cases) {
    EXPECT_EQ(manucsr4fr0_path_open(a.first, a.second, 4, &code), 0);
    EXPECT_EQ(code, want);
  }
  // The 110002 also shows that the refused opens above left no path open.
  EXPECT_EQ(manucsr4fr0_path_close(backend, &code), 0);
  EXPECT_EQ(code, 110002);
  EXPECT_EQ(manucsr4fr0_path_open(backend, good, 4, &code), 1);
  EXPECT_EQ(manucsr4fr0_path_close(backend, &code), 1);
  EXPECT_EQ(manucsr4fr0_path_close(0, &code), 0);
  EXPECT_EQ(code, 110001);
  EXPECT_EQ(manucsr4fr0_object_destroy(backend), 1);
  EXPECT_EQ(manucsr4fr0_object_is(backend), 0);
}

TEST_F(Fr0Test, ReadsFilesBelowAnAbsoluteFolder) {
  mkdirs("a/b");
  put("index.xml", "<zsdl/>");
  put("a/b/c.xml", "deep");
  put("empty.xml", "");
  ASSERT_EQ(open(dir_), 200);
  fetchtest_run run = fetchtest_fetch(manager_, "/index.xml");
  EXPECT_EQ(run.states, read_states);  // no question for an absolute folder
  EXPECT_EQ(run.body, "<zsdl/>");
  // The size is that of the 7 bytes of "<zsdl/>". The request size is still the -1 the run began
  // with.
  EXPECT_EQ(run.progress.response_size, 7);
  EXPECT_EQ(run.progress.response_received, 7);
  EXPECT_EQ(run.progress.request_size, -1);
  run = fetchtest_fetch(manager_, "/a/b/c.xml");
  EXPECT_EQ(run.states, read_states);
  EXPECT_EQ(run.body, "deep");
  // Links inside the folder are followed.
  std::filesystem::create_symlink(dir_ + "/index.xml", dir_ + "/link.xml");
  EXPECT_EQ(fetchtest_fetch(manager_, "/link.xml").body, "<zsdl/>");
  // Kind 205 goes through the same states as 201. An empty file is a result and not a failure: it
  // passes through 103 and ends in 107 with an empty body.
  run = fetchtest_fetch(manager_, "/empty.xml", nullptr, 262144, 205);
  EXPECT_EQ(run.states, read_states);
  EXPECT_EQ(run.body, "");
}

// Links are followed while they stay inside the folder, whether the kernel
// or the back-end's own walk resolves the names, and whether the folder is
// named by its own path or through a link; one that leads out is a missing
// directory or file, and nothing of the outside is read.
TEST_F(Fr0Test, LinksStayInsideTheFolder) {
  // Iterating over the folder holds a descriptor of its own, which is counted too; as both counts
  // include it, they are equal when nothing was left open.
  auto open_descriptors = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const int descriptors = open_descriptors();
  mkdirs("site/a/b");
  mkdirs("outside/d");
  put("site/index.xml", "<zsdl/>");
  put("site/a/b/c.xml", "deep");
  put("outside/secret.txt", "secret");
  put("outside/d/e.txt", "secret");
  // The absolute link targets are built from resolved paths, so they hold even when the test
  // folder is itself reached through a link.
  const std::string site = std::filesystem::canonical(dir_ + "/site").string();
  const std::string outside = std::filesystem::canonical(dir_ + "/outside").string();
  // A relative target counts from the folder that holds the link: from a/b, two steps up reach
  // site/index.xml, while three leave the site. hop.txt points to a name inside the site that is
  // itself a link leading out, so looking at the first target alone would not be enough.
  const std::pair<const char*, std::string> links[] = {
      {"out", "../outside"},
      {"s.txt", "../outside/secret.txt"},
      {"abs.txt", outside + "/secret.txt"},
      {"absdir", outside + "/d"},
      {"absin.txt", site + "/index.xml"},
      {"up.xml", "a/../index.xml"},
      {"a/b/up.xml", "../../index.xml"},
      {"a/b/esc.txt", "../../../outside/secret.txt"},
      {"a/in", "../a"},
      {"self", "."},
      {"hop.txt", "a/b/esc.txt"},
      {"sibling", "../site2"},
  };
  for (const auto& [name, target] : links) std::filesystem::create_symlink(target, dir_ + "/site/" + name);
  // A folder whose name begins like the site's is no part of it.
  mkdirs("site2");
  put("site2/f.txt", "secret");
  // A second name for the site, itself a link. Links above the opened folder are no way out, so
  // the same targets must give the same results through it.
  std::filesystem::create_symlink("site", dir_ + "/linked");
  // A detail of 0 marks a target that is read. Otherwise 2 means that a directory on the way leads
  // out, as in /out/secret.txt, and 3 that the last name does, as in /s.txt.
  struct link_case {
    std::string target;
    std::string body;  // when read
    int32_t detail;    // kind 4 otherwise
  };
  const link_case cases[] = {
      {"/out/secret.txt", "", 2},
      {"/out/d/e.txt", "", 2},
      {"/absdir/e.txt", "", 2},
      {"/sibling/f.txt", "", 2},
      {"/s.txt", "", 3},
      {"/abs.txt", "", 3},
      {"/a/b/esc.txt", "", 3},
      {"/hop.txt", "", 3},
      {"/absin.txt", "<zsdl/>", 0},
      {"/up.xml", "<zsdl/>", 0},
      {"/a/b/up.xml", "<zsdl/>", 0},
      {"/a/in/b/c.xml", "deep", 0},
      {"/self/a/in/b/c.xml", "deep", 0},
  };
  for (const char* folder : {"/site", "/linked"}) {
    // Both ways of resolving names must agree: 13 targets, two folders and two ways make 52
    // fetches.
    for (int walk : {0, 1}) {
      // The switch takes no manager, so it holds for later fetches as well and has to be set back
      // to 0 after the loops.
      manucsr4fr0_test_set_walk(walk);
      ASSERT_EQ(open(dir_ + folder), 200);
      for (const link_case& c : cases) {
        const fetchtest_run run = fetchtest_fetch(manager_, c.target);
        const std::string where = std::string(folder) + c.target + (walk ? " (walk)" : "");
        EXPECT_EQ(run.body, c.body) << where;
        EXPECT_EQ(run.states.back(), c.detail == 0 ? 107 : 110) << where;
        EXPECT_EQ(run.failure_kind, c.detail == 0 ? 0 : 4) << where;
        EXPECT_EQ(run.error.detail, c.detail) << where;
      }
      int32_t code = 0;
      // Without this close the open of the next round would be refused with 100006.
      manucsr_path_close(manager_, &code);
    }
  }
  manucsr4fr0_test_set_walk(0);
  EXPECT_EQ(open_descriptors(), descriptors);  // none left open on any road
}

// The expected states tell at which step the fetch failed, the kind and detail tell why.
struct failure_case {
  std::string target;
  uint32_t limit;
  int32_t kind, detail;
  std::vector<int32_t> states;
};

TEST_F(Fr0Test, FailuresByKindAndDetail) {
  mkdirs("a");
  put("a/c.xml", "x");
  put("limit.xml", std::string(1000, 'l'));
  ASSERT_EQ(open(dir_), 200);
  // A missing directory shows after two working steps, a missing or oversized file after three.
  // The file of 1000 bytes is refused under a limit of 999 and read whole under 1000 further down,
  // so the limit itself is still allowed. A name of 129 letters is reported like a file that is
  // not there.
  const failure_case cases[] = {
      {"/a/b/c.xml", 262144, 4, 2, {101, 101, 110}},
      {"/a/missing.xml", 262144, 4, 3, {101, 101, 101, 110}},
      {"/a", 262144, 4, 3, {101, 101, 101, 110}},  // a directory is not a file
      {"/limit.xml", 999, 5, 5, {101, 101, 101, 110}},
      {"/" + std::string(129, 'n'), 262144, 4, 3, {101, 101, 101, 110}},
  };
  for (const failure_case& c : cases) {
    const fetchtest_run run = fetchtest_fetch(manager_, c.target, nullptr, c.limit);
    EXPECT_EQ(run.states, c.states) << c.target;
    EXPECT_EQ(run.failure_kind, c.kind) << c.target;
    EXPECT_EQ(run.error.component, 6);
    EXPECT_EQ(run.error.version, 1);
    EXPECT_EQ(run.error.detail, c.detail) << c.target;
  }
  const fetchtest_run at_limit = fetchtest_fetch(manager_, "/limit.xml", nullptr, 1000);
  EXPECT_EQ(at_limit.body.size(), 1000u);
  // A folder that is not there.
  int32_t code = 0;
  manucsr_path_close(manager_, &code);
  // Opening does not look for the folder. Its absence shows only when a fetch runs, after a single
  // working step and with a kind of its own.
  ASSERT_EQ(open(dir_ + "/none"), 200);
  const fetchtest_run missing = fetchtest_fetch(manager_, "/a/c.xml");
  EXPECT_EQ(missing.states, (std::vector<int32_t>{101, 110}));
  EXPECT_EQ(missing.failure_kind, 3);
  EXPECT_EQ(missing.error.detail, 1);
}

TEST_F(Fr0Test, RelativeFolderAskedAndAnswered) {
  mkdirs("out/sites/demo");
  put("out/sites/demo/index.xml", "demo");
  put("out/top.xml", "top");
  const std::string out = dir_ + "/out";
  ASSERT_EQ(open("./sites/demo"), 200);
  // The leading "./" is replaced by the answer, so the file read is out/sites/demo/index.xml.
  fetchtest_run run = fetchtest_fetch(manager_, "/index.xml", out.c_str());
  EXPECT_EQ(run.states, (std::vector<int32_t>{104, 101, 101, 101, 103, 107}));
  EXPECT_EQ(run.body, "demo");
  // Unanswered, the fetch waits in 105.
  int32_t code = 0, id = 0, state = 0;
  ucsrtest_string target("/index.xml"), question, answer;
  const manucsr_fetch_limits_t limits{0, 1000};
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &id, &code), 1);
  ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  EXPECT_EQ(state, 104);
  // While the question has not been taken, proceed is refused with 210005. Once it has been taken,
  // proceed returns 1 and reports 105 until an answer is accepted.
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 0);
  EXPECT_EQ(code, 210005);
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, answer, &code), 0);
  EXPECT_EQ(code, 250002);  // empty
  ASSERT_EQ(manucsr_fetch_get_question(manager_, id, question, &code), 1);
  EXPECT_EQ(question.text(), "<ucsr-question component='FS' subject='folder_path'/>");
  // The question is handed out once; a second call finds the fetch already past 104.
  EXPECT_EQ(manucsr_fetch_get_question(manager_, id, question, &code), 0);
  EXPECT_EQ(code, 240005);
  // With the right subject but the wrong field the code is 255005; a wrong subject, a wrong root
  // element and an unclosed block all give 250002. None of them uses up the question: the fetch
  // stays in 105 and takes the good answer that follows.
  const std::pair<std::string, int32_t> answers[] = {
      {"<ucsr-answer component='FS' subject='folder_path'><folder>/x</folder></ucsr-answer>", 255005},
      {"<ucsr-answer component='FS' subject='other'><folder-path>/x</folder-path></ucsr-answer>", 250002},
      {"<ucsr-question component='FS' subject='folder_path'/>", 250002},
      {"<ucsr-answer component='FS' subject='folder_path'>", 250002},
  };
  for (const auto& [text, want] : answers) {
    xmltest_set(answer, text);
    EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, answer, &code), 0) << text;
    EXPECT_EQ(code, want) << text;
    EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
    EXPECT_EQ(state, 105) << text;
  }
  // The answer's component and further fields are not looked at.
  xmltest_set(answer, "<ucsr-answer component='X' subject='folder_path'><folder-path>" + out +
                          "</folder-path><more>m</more></ucsr-answer>");
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, answer, &code), 1);
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  EXPECT_EQ(state, 101);
  // Cancelling does not finish the fetch by itself: one more proceed is needed to reach 109, and
  // only then can it be ended.
  EXPECT_EQ(manucsr_fetch_cancel(manager_, id, &code), 1);
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  EXPECT_EQ(state, 109);
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
  // "." alone stands for the answered folder itself.
  manucsr_path_close(manager_, &code);
  ASSERT_EQ(open("."), 200);
  EXPECT_EQ(fetchtest_fetch(manager_, "/top.xml", out.c_str()).body, "top");
}

// The slide production answers with the output folder, which it copies from
// the root paths; its name may hold letters beyond ASCII.
TEST_F(Fr0Test, OutputFolderWithNonAsciiName) {
  // The bytes C3 BC are one letter in UTF-8. The name also has a space and an apostrophe, all of
  // which must come through the XML of the answer unchanged. The escape stops at the "r"; a letter
  // from a to f in its place would be read as part of it.
  const std::string out = dir_ + "/J\xC3\xBCrgen's Zivaron";
  mkdirs("J\xC3\xBCrgen's Zivaron/sites/demo");
  put("J\xC3\xBCrgen's Zivaron/sites/demo/index.xml", "umlaut");
  srvrootpaths_paths_t paths{};
  // Only a pointer is stored here, so the string must outlive the setup call. The folder is copied
  // back below under the same index, 2.
  paths.path[2] = out.c_str();
  ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  char folder[1024];
  ASSERT_EQ(srvrootpaths_copy_path(2, sizeof folder, folder, nullptr), 1);
  ASSERT_EQ(open("./sites/demo"), 200);
  EXPECT_EQ(fetchtest_fetch(manager_, "/index.xml", folder).body, "umlaut");
  // These paths belong to no manager, so the test clears them itself before TearDown compares the
  // heap.
  srvrootpaths_clear();
}

// A folder that begins with "." and a letter is a name of its own: the
// question is asked, and the answer leaves it relative to the current folder.
TEST_F(Fr0Test, HiddenFolderKeepsItsName) {
  mkdirs(".hidden");
  put(".hidden/index.xml", "hidden");
  // Called with a null buffer, getcwd allocates the result, which is why it is freed below.
  char* before = getcwd(nullptr, 0);
  // The folder is opened by its bare name, so the file is found only if the process stands in the
  // test's folder.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(open(".hidden"), 200);
  // The answer names a folder that does not hold the file, so the body can be read only if the
  // answer is not put in front of the name.
  const fetchtest_run run = fetchtest_fetch(manager_, "/index.xml", "/nowhere");
  // Put back before the results are looked at, so that neither TearDown nor later tests run from
  // inside the test's folder.
  EXPECT_EQ(chdir(before), 0);
  free(before);
  EXPECT_EQ(run.states, (std::vector<int32_t>{104, 101, 101, 101, 103, 107}));
  EXPECT_EQ(run.body, "hidden");
}

TEST_F(Fr0Test, FetchSlotsAndIds) {
  put("f.xml", "f");
  // A maximum of 2 gives two slots, enough to fill them and see the third begin refused with
  // 200009.
  ASSERT_EQ(open(dir_, 2), 200);
  ucsrtest_string target("/f.xml");
  const manucsr_fetch_limits_t limits{0, 100};
  int32_t code = 0, a = 0, b = 0, c = 0, state = 0;
  // The manager lets the kinds 201 to 205 pass, but this back-end refuses 202 and 204 with a code
  // of its own, 200008.
  EXPECT_EQ(manucsr_fetch_begin(manager_, target, 202, &limits, &a, &code), 0);
  EXPECT_EQ(code, 200008);
  EXPECT_EQ(manucsr_fetch_begin(manager_, target, 204, &limits, &a, &code), 0);
  EXPECT_EQ(code, 200008);
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &a, &code), 1);
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 203, &limits, &b, &code), 1);
  // Ids count the slots from 1.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &c, &code), 0);
  EXPECT_EQ(code, 200009);
  EXPECT_EQ(c, 0);
  // A fetch ends only in 107, 109 or 110; its id is then given again.
  for (int i = 0; i < 5; ++i) manucsr_fetch_proceed(manager_, a, &state, nullptr, &code);
  // Four of the five steps report 101 and the fifth 103, as in read_states. The body is ready but
  // the fetch is not over, so ending it is refused.
  EXPECT_EQ(state, 103);
  EXPECT_EQ(manucsr_fetch_end(manager_, a, &code), 0);
  EXPECT_EQ(code, 290004);
  EXPECT_EQ(manucsr_fetch_stop(manager_, a, &code), 0);
  EXPECT_EQ(code, 260004);
  EXPECT_EQ(manucsr_fetch_cancel(manager_, a, &code), 1);
  // The first cancel is still waiting for its proceed, and a second one in between is refused.
  EXPECT_EQ(manucsr_fetch_cancel(manager_, a, &code), 0);
  EXPECT_EQ(code, 270005);
  EXPECT_EQ(manucsr_fetch_proceed(manager_, a, &state, nullptr, &code), 1);
  EXPECT_EQ(state, 109);
  EXPECT_EQ(manucsr_fetch_end(manager_, a, &code), 1);
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &c, &code), 1);
  // Slot 2 is still held by the other fetch, so the new one gets the slot that was just freed.
  EXPECT_EQ(c, 1);
  // Calls on ids that name no fetch, and in the wrong state.
  const mstream_object_t stream = mstream_object_create();
  ucsrtest_string text;
  int32_t kind = 0;
  manucsr_fetch_error_t error{};
  // The first code is for an id that names no fetch, the second for a fetch just begun, where the
  // call comes too early. A 0 leaves out the second check for proceed and cancel, which would move
  // on the fetch that the other rows rely on.
  const std::vector<std::pair<std::function<int(int32_t)>, std::pair<int32_t, int32_t>>> calls = {
      {[&](int32_t id) { return manucsr_fetch_proceed(manager_, id, &state, nullptr, &code); }, {210004, 0}},
      {[&](int32_t id) { return manucsr_fetch_set_block(manager_, id, stream, &code); }, {220004, 220005}},
      {[&](int32_t id) { return manucsr_fetch_get_block(manager_, id, stream, &code); }, {230004, 230005}},
      {[&](int32_t id) { return manucsr_fetch_get_question(manager_, id, text, &code); }, {240004, 240005}},
      {[&](int32_t id) { return manucsr_fetch_set_answer(manager_, id, target, &code); }, {250004, 250005}},
      {[&](int32_t id) { return manucsr_fetch_stop(manager_, id, &code); }, {260003, 260004}},
      {[&](int32_t id) { return manucsr_fetch_cancel(manager_, id, &code); }, {270004, 0}},
      {[&](int32_t id) { return manucsr_fetch_get_error(manager_, id, &kind, &error, &code); }, {280005, 280006}},
      {[&](int32_t id) { return manucsr_fetch_end(manager_, id, &code); }, {290003, 290004}},
  };
  for (const auto& [call, codes] : calls) {
    // With two slots, 0 and -1 lie below the valid ids and 3 and 1000 above them.
    for (int32_t id : {0, 3, -1, 1000}) {
      EXPECT_EQ(call(id), 0);
      EXPECT_EQ(code, codes.first);
    }
    if (codes.second != 0) {
      EXPECT_EQ(call(c), 0);
      EXPECT_EQ(code, codes.second);
    }
  }
  // Goes to the back-end directly with no object and no place for the error; the missing object is
  // reported first.
  EXPECT_EQ(manucsr4fr0_fetch_get_error(0, c, &kind, nullptr, &code), 0);
  EXPECT_EQ(code, 280001);
  mstream_object_destroy(stream);
  // Closing drops the fetches still running.
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
}

TEST_F(Fr0Test, CancelWhileAsked) {
  put("f.xml", "f");
  ASSERT_EQ(open("./x"), 200);
  ucsrtest_string target("/f.xml"), question;
  const manucsr_fetch_limits_t limits{0, 100};
  int32_t code = 0, id = 0, state = 0;
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &id, &code), 1);
  ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  ASSERT_EQ(state, 104);
  // Cancelling is allowed while the question waits and withdraws it: it was never taken, yet
  // asking for it now gives 240005.
  EXPECT_EQ(manucsr_fetch_cancel(manager_, id, &code), 1);
  EXPECT_EQ(manucsr_fetch_get_question(manager_, id, question, &code), 0);
  EXPECT_EQ(code, 240005);
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  EXPECT_EQ(state, 109);
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
}

// A file that goes between measuring and reading cannot be read.
TEST_F(Fr0Test, FileRemovedBeforeTheRead) {
  put("f.xml", "content");
  ASSERT_EQ(open(dir_), 200);
  ucsrtest_string target("/f.xml");
  const manucsr_fetch_limits_t limits{0, 100};
  int32_t code = 0, id = 0, state = 0, kind = 0;
  manucsr_fetch_progress_t progress{-1, -1, -1, -1};
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &id, &code), 1);
  // Four steps bring the fetch to where the size is known, 7 for "content", and nothing has been
  // read; the fifth step is the one that reads.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, &progress, &code), 1);
  EXPECT_EQ(progress.response_size, 7);
  std::filesystem::remove(dir_ + "/f.xml");
  ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, &progress, &code), 1);
  EXPECT_EQ(state, 110);
  manucsr_fetch_error_t error{};
  EXPECT_EQ(manucsr_fetch_get_error(manager_, id, &kind, &error, &code), 1);
  // A file lost at this point has kind 6 and detail 4, unlike one already missing when it is
  // looked up, which has kind 4 and detail 3.
  EXPECT_EQ(kind, 6);
  EXPECT_EQ(error.detail, 4);
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
  // A file that grew between the two steps is not handed out cut short.
  put("g.xml", "short");
  ucsrtest_string g("/g.xml");
  ASSERT_EQ(manucsr_fetch_begin(manager_, g, 201, &limits, &id, &code), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, &progress, &code), 1);
  // The size was taken as 5 and the file now has 15 bytes. That is far below the limit of 100, so
  // the failure comes from the change and not from the limit.
  put("g.xml", "much longer now");
  ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, &progress, &code), 1);
  EXPECT_EQ(state, 110);
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
}

// An internal failure inside a step stops the fetch: the call reports its
// code, the next proceed 215000, and the fetch can still be ended.
TEST_F(Fr0Test, InternalFailureEndsTheFetch) {
  put("f.xml", "content");
  ASSERT_EQ(open(dir_), 200);
  ucsrtest_string target("/f.xml");
  const manucsr_fetch_limits_t limits{0, 100};
  int32_t code = 0, id = 0, state = 0;
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &id, &code), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  // The count starts here, so 1 hits the first allocation of the fifth step, the one that reads.
  // The 0 below turns the failing off again.
  callmem_test_fail_nth(1);  // the response body cannot be made
  // The call returns 1 although the step failed, so a caller has to look at the code as well as
  // the return value, as fetchtest_fetch does. The state still reads 101.
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 1);
  callmem_test_fail_nth(0);
  EXPECT_EQ(code, 215031);
  EXPECT_EQ(state, 101);
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &state, nullptr, &code), 0);
  EXPECT_EQ(code, 215000);
  // Ending is allowed here although no final state was reported; otherwise the slot would stay
  // taken until the path is closed.
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
  // The slot is free again.
  ASSERT_EQ(manucsr_fetch_begin(manager_, target, 201, &limits, &id, &code), 1);
  EXPECT_EQ(id, 1);
}

// Every allocation of an open and of a whole fetch failing in turn: a failure
// code (or the whole file), nothing leaked, and the path can still be closed.
TEST_F(Fr0Test, AllocationFailures) {
  put("f.xml", "content");
  const uint64_t heap = testkit_heap_bytes();
  // Each round fails one allocation later than the round before. The loop ends with the first
  // round that makes fewer than n allocations: nothing failed there, so the whole file must have
  // been read.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    // Created after the failing is armed, so its own allocations are among those tried, and the
    // manager may be 0 from here on.
    const manucsr_object_t manager = manucsr_object_create();
    // The folder "." makes the fetch ask its question, so the allocations for question and answer
    // are tried too; the test's folder is the answer.
    const ustring_object_t text = xmltest_string(ucsrtest_folder_block("."));
    ucsrva_check_result_t r{};
    const int opened = manucsr_path_open(manager, text, 4, &r);
    fetchtest_run run;
    if (opened) run = fetchtest_fetch(manager, "/f.xml", dir_.c_str());
    // Has to be read before the next line disarms the failing. Nothing pending means that the nth
    // allocation was reached.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (opened) {
      int32_t code = 0;
      // The run may have stopped early and left its fetch unended; the path must close all the
      // same.
      EXPECT_EQ(manucsr_path_close(manager, &code), 1) << n;
    } else if (manager != 0) {
      EXPECT_NE(r.code, 200) << n;
    }
    if (run.body == "content") {
      EXPECT_EQ(run.states.back(), 107) << n;
    }
    manucsr_object_destroy(manager);
    ustring_object_destroy(text);
    // Compared after the round's own manager and text are gone, so a leak is reported with the n
    // that caused it.
    EXPECT_EQ(testkit_heap_bytes(), heap) << n;
    if (!fired) {
      EXPECT_EQ(run.body, "content");
      break;
    }
  }
}

}  // namespace
