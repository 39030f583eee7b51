// Resolutions through loopback name servers: the test servers of the
// network tests serve the lookup documents, the test resolver names them.

#include "net_server.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "lookuptest.h"
#include "net_resolver.h"

namespace {

using namespace lookuptest;

// The explicit zero length and the close tell the client that no body follows.
const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// One connection's script: the request is read before the answer goes out, which lets a test look
// at it later through reads().
net_script answer_with(const std::string& response) { return {net_read_request(), net_send(response), net_close()}; }

class GenznslLookup : public GenzFixture {
 protected:
  void SetUp() override {
    GenzFixture::SetUp();
    net_resolver::install();
    net_resolver::set(ns_host, {{net_resolver::v4(127, 0, 0, 1)}});
  }
  void TearDown() override {
    net_resolver::remove();
    GenzFixture::TearDown();
  }
  // Points the run at the servers listening on `ports`.
  void use_servers(std::initializer_list<uint16_t> ports) {
    std::vector<std::string> paths;
    for (uint16_t p : ports) paths.push_back(server_path(p));
    // The pointers are collected in a second loop because a push_back that grows paths moves its
    // strings and could leave earlier c_str() pointers dangling.
    std::vector<const char*> texts;
    for (const std::string& p : paths) texts.push_back(p.c_str());
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(genznsl_test_set_servers(texts.data(), static_cast<uint32_t>(texts.size())), 1);
  }
  // A root the lookup accepts from these servers: its location is loopback, like theirs. The port
  // need not be open unless the test also fetches from the root.
  static std::string loopback_root(uint16_t port) {
    return "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>" + ns_host +
           "</domain-name><port>" + std::to_string(port) + "</port><directory>/demo</directory></ucsr-path>";
  }
};

TEST_F(GenznslLookup, ResolvesEveryResultField) {
  // The document spells the address with capitals and the run asks in lower case, so this also
  // shows that the match ignores case.
  net_server real({answer_with(ok_response(lookup_doc("Zivaron*Demo", {loopback_root(8080)})))});
  ASSERT_TRUE(real.ok());
  use_servers({real.port()});
  const genztest_run r = run("zivaron*demo", 2000, 102);
  ASSERT_TRUE(r.zone_ok);
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(r.preferred, "Zivaron*Demo");  // as the document writes it
  EXPECT_EQ(r.home, "/index.zsdl");
  EXPECT_EQ(r.result.root_path_count, 1);
  EXPECT_NE(r.root.find("<directory>/demo</directory>"), std::string::npos) << r.root;
  // Slots past the one root in the document must hold empty strings, not be left unset.
  for (int i = 1; i < genznsl_max_root_paths; ++i) EXPECT_EQ(ustring_length(r.result.root_paths[i]), 0);
  EXPECT_EQ(r.result.zsdl_version, 301);
  EXPECT_EQ(r.result.zsdl_encoding, 401);
  EXPECT_EQ(r.result.network_type, 301);
  EXPECT_EQ(r.result.address_style, 1);
  EXPECT_EQ(r.height, 112);
  EXPECT_GT(r.width, 40);
  // Progress may stand still between two polls but must not fall, and it has to end at exactly
  // 100.
  for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i], r.progress[i - 1]) << i;
  EXPECT_EQ(r.progress.back(), 100);
  const std::vector<std::string> reads = real.reads();
  ASSERT_FALSE(reads.empty());
  // rfind with position 0 is a starts-with test; stopping at "HTTP/1." leaves the minor version
  // open.
  EXPECT_EQ(reads[0].rfind("GET /b0/98/88/003e002x003a002p003600330032.lookup.002s002t00310033.znsl HTTP/1.", 0), 0u)
      << reads[0];
}

TEST_F(GenznslLookup, TargetIsTheDigestFolderAndTheLookupFile) {
  // File names spell each code point of the reference form as four base-36 digits. For xy*ab, x is
  // 120 = 3*36 + 12, giving 003c, and a is 97 = 2*36 + 25, giving 002p. The second row shows that
  // capitals lead to the same folder and file.
  const struct {
    const char* address;
    const char* target;
  } cases[] = {
      {"xy*ab", "/01/1d/81/003c003d.lookup.002p002q.znsl"},
      {"XY*AB", "/01/1d/81/003c003d.lookup.002p002q.znsl"},
      {"zivaron*demo", "/b0/98/88/003e002x003a002p003600330032.lookup.002s002t00310033.znsl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A 404 is enough, as the test is about the request; the server still records what it was
    // asked.
    net_server server({answer_with(not_found)});
    use_servers({server.port()});
    const genztest_run r = run(c.address);
    EXPECT_EQ(r.message, label_message(958, c.address));
    ASSERT_EQ(genznsl_stop(gen_), 1);
    const std::vector<std::string> reads = server.reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].rfind(std::string("GET ") + c.target + " HTTP/1.", 0), 0u) << reads[0];
  }
}

TEST_F(GenznslLookup, InvalidFirstServerMovesToTheNext) {
  // The first server accepts and answers, but not with HTTP. That must count as a failed server
  // and not end the run, and each server is to be contacted just once.
  net_server bad({answer_with("NOT HTTP AT ALL\r\n\r\n")});
  net_server good({answer_with(ok_response(lookup_doc("zivaron*demo", {loopback_root(1)})))});
  ASSERT_TRUE(bad.ok() && good.ok());
  use_servers({bad.port(), good.port()});
  const genztest_run r = run("zivaron*demo");
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(bad.accepts(), 1);
  EXPECT_EQ(good.accepts(), 1);
}

// What the server answers, and the label the run ends with (0: success).
struct failure_case {
  const char* name;
  std::string response;
  uint32_t label;
  // Expected value of the run's own field: 1 for the 404 and for the document marked "no", 0 for
  // the other failures. The success case leaves it unchecked.
  int32_t rejected;
};

TEST_F(GenznslLookup, FailuresGiveTheirLabel) {
  const std::string good_root = loopback_root(8080);
  std::string big = lookup_doc("zivaron*demo", {good_root});
  // Pads the document to exactly 5121 bytes. The filler goes in behind the four characters "<!--",
  // inside a comment, so the XML stays well-formed and size is the one thing wrong. The document
  // must start out shorter than 5121 bytes, or the unsigned subtraction would wrap.
  big.insert(big.find("<!-- l -->") + 4, std::string(5121 - big.size(), 'x'));
  std::string bad_utf8 = lookup_doc("zivaron*demo", {good_root});
  // The byte 0xFF occurs nowhere in valid UTF-8. Placed inside the comment, it leaves the markup
  // itself intact.
  bad_utf8.insert(bad_utf8.find("<!-- l -->") + 4, "\xff");
  std::string protected_form = lookup_doc("zivaron*demo", {good_root});
  // Cuts from the zivaron-znsl start tag up to udsm-protect; the next step drops the end tag,
  // which leaves udsm-protect as the outermost element.
  protected_form = protected_form.substr(0, protected_form.find("<zivaron-znsl")) +
                   protected_form.substr(protected_form.find("<udsm-protect"));
  protected_form = protected_form.substr(0, protected_form.rfind("</zivaron-znsl>"));
  // Each response is meant to break one rule while the rest of the document stays good, so that
  // its label can be tied to that rule. The last row uses the same good root and must succeed,
  // which shows that the shared parts are not what fails.
  const failure_case cases[] = {
      {"not found", not_found, 958, 1},
      {"empty", ok_response(""), 959, 0},
      {"5121 bytes", ok_response(big), 960, 0},
      {"not UTF-8", ok_response(bad_utf8), 961, 0},
      {"XML error", ok_response("<?xml version='1.0'?><a>"), 962, 0},
      {"invalid", ok_response(lookup_doc("zivaron*demo", {good_root, "yes", "3.0", "0000.lookup.0000.znsl"})), 964, 0},
      {"protected", ok_response(protected_form), 965, 0},
      {"other address", ok_response(lookup_doc("zivaron*mobi", {good_root})), 966, 0},
      {"offline", ok_response(lookup_doc("zivaron*demo", {"", "no"})), 967, 1},
      {"zsdl 3.1", ok_response(lookup_doc("zivaron*demo", {good_root, "yes", "3.1"})), 964, 0},
      // The root must be a web server of the name server's location class.
      {"folder root", ok_response(lookup_doc("zivaron*demo", {"<ucsr-path network='FS'><folder>/etc</folder></ucsr-path>"})),
       964, 0},
      {"public root", ok_response(lookup_doc("zivaron*demo", {server_path(80, "public", "www.zivaron.example")})), 964, 0},
      {"private root", ok_response(lookup_doc("zivaron*demo", {server_path(80, "private", "nas.example")})), 964, 0},
      {"loopback root", ok_response(lookup_doc("zivaron*demo", {good_root})), 0, 0},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    net_server server({answer_with(c.response)});
    ASSERT_TRUE(server.ok());
    use_servers({server.port()});
    const genztest_run r = run("zivaron*demo");
    ASSERT_TRUE(r.zone_ok);
    // Stopped before the checks, since the success case leaves the loop body early and the next
    // case needs the object again.
    EXPECT_EQ(genznsl_stop(gen_), 1);
    if (c.label == 0) {
      EXPECT_EQ(r.succeeded, 1) << r.message;
      continue;
    }
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_EQ(r.message, label_message(c.label, "zivaron*demo"));
    // These are failures of the site or its document, so they must not be reported as technical
    // ones.
    EXPECT_EQ(r.technical, 0);
    EXPECT_EQ(r.rejected, c.rejected);
    EXPECT_EQ(r.typed, "zivaron*demo");
  }
}

TEST_F(GenznslLookup, NoServerReachedGives957) {
  uint16_t closed_port = 0;
  {
    // Opened only to obtain a port number. Leaving the block destroys the server, so nothing
    // listens on that port when the run connects.
    net_server s({answer_with("")});
    closed_port = s.port();
  }
  use_servers({closed_port});
  genztest_run r = run("zivaron*demo");
  EXPECT_EQ(r.message, label_message(957));
  EXPECT_EQ(r.rejected, 0);
  ASSERT_EQ(genznsl_stop(gen_), 1);
  // The built-in table's host never resolves.
  genznsl_test_set_servers(nullptr, 0);
  ASSERT_EQ(genznsl_builtin_server_count(), 1u);
  EXPECT_STREQ(genznsl_builtin_server(0), "zns.zivaron.example");
  // Counted before the run so that the check below proves a single new resolver call: the built-in
  // host is tried, and tried once.
  const int lookups = net_resolver::count();
  r = run("zivaron*demo");
  EXPECT_EQ(r.message, label_message(957));
  EXPECT_EQ(net_resolver::count(), lookups + 1);
}

// The lookup's clock, set by the test.
std::atomic<uint32_t> fake_tick{0};
int fake_tick_now(uint32_t* out) {
  *out = fake_tick.load();
  return 1;
}
// Wall time stays real; the test moves only the tick, which the timeout is measured by.
int real_seconds(uint64_t* out) {
  *out = static_cast<uint64_t>(std::time(nullptr));
  return 1;
}

// The time limit is tested without waiting for it: the server reads the request and then holds the
// connection while the test moves the tick by hand. One tick before the limit the run must go on,
// and at the limit it must end with label 968.
TEST_F(GenznslLookup, SlowServerTimesOutAfterTwentySeconds) {
  net_server server({{net_read_request(), net_hold()}});
  ASSERT_TRUE(server.ok());
  use_servers({server.port()});
  // The second base makes the 32-bit tick wrap during the wait. 0xFFFFF000 is 4096 below 2^32, so
  // base + 20000 comes out as 15904; elapsed time is right only as an unsigned difference, not by
  // comparing ticks.
  for (uint32_t base : {1000u, 0xFFFFF000u}) {
    SCOPED_TRACE(base);
    fake_tick = base;
    calltime_test_set_clock(fake_tick_now, real_seconds);
    bool waited = false;
    // One server takes the connections of both rounds, so each round compares with the count at
    // its own start.
    const int accepts = server.accepts();
    const genztest_run r = run("zivaron*demo", 1000, 101, [&](int) {
      // Until the server has accepted, the clock stands still; moving it earlier would test the
      // connect and not the wait for an answer.
      if (server.accepts() == accepts) return;
      if (!waited) {
        // Polled for a while at 19,999 ms: the fetch is still running.
        fake_tick = base + 19999;
        for (int i = 0; i < 10; ++i) {
          int32_t more = 0;
          // An ASSERT that fails in here leaves the lambda only, with waited still false, and the
          // check after the run reports it too.
          ASSERT_EQ(genznsl_zone(gen_, &more), 1);
          ASSERT_EQ(more, 1);
        }
        waited = true;
        fake_tick = base + 20000;
      }
    });
    // The real clock comes back before the checks, so no failed check can leave the fake one
    // installed.
    calltime_test_set_clock(nullptr, nullptr);
    EXPECT_TRUE(waited);
    EXPECT_EQ(r.succeeded, 0);
    EXPECT_EQ(r.message, label_message(968));
    EXPECT_EQ(r.technical, 0);
    // The object is ready for the next run.
    EXPECT_EQ(genznsl_stop(gen_), 1);
  }
}

// An abort is not a failure: the run reports success with no message and no preferred form, and
// its progress still reaches 100.
TEST_F(GenznslLookup, AbortDuringTheFetchEndsWithNothing) {
  net_server server({{net_read_request(), net_hold()}});
  ASSERT_TRUE(server.ok());
  use_servers({server.port()});
  bool aborted = false;
  const genztest_run r = run("zivaron*demo", 1000, 101, [&](int) {
    // Waiting for the accept puts the abort in the middle of the fetch, as the held connection
    // gives no answer that could end it.
    if (!aborted && server.accepts() > 0) {
      genznsl_abort(gen_);
      aborted = true;
    }
  });
  ASSERT_TRUE(aborted);
  EXPECT_EQ(r.succeeded, 1);
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(r.result.preferred_form, 0u);
  EXPECT_EQ(r.progress.back(), 100);
  ASSERT_EQ(genznsl_stop(gen_), 1);
  // Stopped, the same object runs again.
  net_server good({answer_with(ok_response(lookup_doc("zivaron*demo", {loopback_root(1)})))});
  use_servers({good.port()});
  EXPECT_EQ(run("zivaron*demo").succeeded, 1);
}

TEST_F(GenznslLookup, EveryScriptDrawsWithItsStyle) {
  // Starts at row 2 of the prefix table. Each word is the prefix followed by its own first two
  // characters, so the network name is longer than the bare prefix and still in the same script.
  for (uint32_t row = 2; row < genznsl_network_prefix_count(); ++row) {
    SCOPED_TRACE(row);
    int32_t style = 0;
    std::u32string word(genznsl_network_prefix(row, &style));
    word += word.substr(0, 2);
    ucsrtest_string s;
    std::vector<uint32_t> items(word.begin(), word.end());
    // The address is built from code points and turned into UTF-8 by the library, because the
    // document and the run both take it as bytes.
    ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0);
    const std::string address = genztest_utf8(s);
    net_server server({answer_with(ok_response(lookup_doc(address, {loopback_root(1)})))});
    use_servers({server.port()});
    const genztest_run r = run(address, 1000, 102);
    ASSERT_EQ(r.succeeded, 1) << r.message;
    EXPECT_EQ(r.result.address_style, style);
    // Half the 112 of the first test, which passes 2000 where this one passes 1000.
    EXPECT_EQ(r.height, 56);
    EXPECT_GT(r.width, 20);
    ASSERT_EQ(genznsl_stop(gen_), 1);
  }
  // A network that no row names fails when the picture is drawn.
  net_server server({answer_with(ok_response(lookup_doc("other*demo", {loopback_root(1)})))});
  use_servers({server.port()});
  const genztest_run r = run("other*demo");
  EXPECT_EQ(r.succeeded, 0);
  EXPECT_EQ(r.technical, 1);
  // The lookup itself succeeds here, so the error comes from the drawing step: technical, with
  // code 10001 in its label.
  EXPECT_EQ(r.message, label_message(950, "", 10001));
}

TEST(GenznslRootRule, OnlyTheServersLocationPasses) {
  // No fixture is used, so the test takes up the units itself before it calls the library.
  testkit_units units{ZNSLTEST_UNITS};
  ASSERT_TRUE(units.ok());
  const struct {
    const char* server;
    const char* root;
    int allowed;
  } cases[] = {
      {"public", "public", 1},   {"public", "private", 0},  {"public", "loopback", 0},
      {"loopback", "loopback", 1}, {"loopback", "public", 0}, {"private", "private", 1},
  };
  for (const auto& c : cases) {
    // Port and host differ between the two paths on purpose: only the location may decide. A
    // public server with a public root on another host and port passes; the same server with a
    // private root does not.
    ucsrtest_string server(server_path(80, c.server, "a.example")), root(server_path(8080, c.root, "b.example"));
    EXPECT_EQ(genznsl_lookup_root_allowed(server, root), c.allowed) << c.server << " " << c.root;
  }
  ucsrtest_string server(server_path(80, "public", "a.example"));
  ucsrtest_string folder("<ucsr-path network='FS'><folder>/srv</folder></ucsr-path>"), junk("<a/>");
  EXPECT_EQ(genznsl_lookup_root_allowed(server, folder), 0);
  EXPECT_EQ(genznsl_lookup_root_allowed(server, junk), 0);
  // A handle of 0 in place of the server must be refused like any unsuitable path.
  EXPECT_EQ(genznsl_lookup_root_allowed(0, server), 0);
}

TEST_F(GenznslLookup, EndToEndTheHomeSlideOfAResolvedSite) {
  const std::string slide = "<?xml version='1.0'?><zsdl-slide/>";
  // The name server's document names the site's web server as its root.
  net_server site({answer_with(ok_response(slide))});
  ASSERT_TRUE(site.ok());
  net_server ns({answer_with(ok_response(lookup_doc("zivaron*demo", {loopback_root(site.port())})))});
  use_servers({ns.port()});
  genztest_run r = run("zivaron*demo");
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(fetch(r.root, r.home), slide);
  // The root's directory /demo and the home path /index.zsdl join to this request.
  EXPECT_NE(site.reads().at(0).find("GET /demo/index.zsdl"), std::string::npos);
  ASSERT_EQ(genznsl_stop(gen_), 1);

  // The same through the local test configuration and a folder root.
  std::filesystem::create_directories(out_ / "my-site");
  std::ofstream(out_ / "my-site" / "index.zsdl", std::ios::binary) << slide;
  write_config("<?xml version='1.0' encoding='UTF-8'?><zivaron-player-configuration-for-testing>"
               "<test-zivaron-site address='test*my-site'><zivaron-site-root-directory>"
               "<ucsr-path network='FS'><folder>" + (out_ / "my-site").string() + "</folder></ucsr-path>"
               "</zivaron-site-root-directory><zsdl-documents><version>3.0</version><encoding>UTF-8</encoding>"
               "</zsdl-documents><home-slide-file>/index.zsdl</home-slide-file></test-zivaron-site>"
               "</zivaron-player-configuration-for-testing>");
  r = run("test*my-site");
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(fetch(r.root, r.home), slide);
}

// The object is not tied to the thread that started it. The calls do not overlap: the worker
// begins after genznsl_start has returned, and the results are read after the join.
TEST_F(GenznslLookup, StartAndResultsOnOneThreadZoneOnAnother) {
  net_server ns({answer_with(ok_response(lookup_doc("zivaron*demo", {loopback_root(1)})))});
  use_servers({ns.port()});
  znsltest_address a("zivaron*demo");
  const genznsl_input_t in = input(a, 1000, 101);
  ASSERT_EQ(genznsl_start(gen_, &in), 1);
  int32_t last = 0;
  std::thread worker([&] {
    int32_t more = 1;
    // The limit on calls turns a run that never finishes into a failed check on last and not a
    // hung test.
    for (int calls = 0; more && calls < 200000; ++calls) {
      if (genznsl_zone(gen_, &more) != 1) break;
      genznsl_get_progress(gen_, &last);
    }
  });
  // The join also makes the worker's writes to last visible here, so a plain int is enough.
  worker.join();
  EXPECT_EQ(last, 100);
  genztest_run r;
  read(&r);
  EXPECT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(r.preferred, "zivaron*demo");
}

}  // namespace
