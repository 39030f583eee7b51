/*
 * Drives the network back-end through whole fetches against scripted loopback servers and checks
 * the state, body, error record and request bytes that come out. The fixture starts the units,
 * installs a fake resolver and creates one back-end; each test opens a path to its server's port,
 * runs fetches through drivertest_fetch and reads back what the server saw. How many connections
 * the server accepted is the main evidence for reuse, restart and refusal, since a result alone
 * would not show them. Two tests call the fetch operations directly to pin down their error codes
 * and the order of their checks. Teardown compares heap and open descriptors with the values at
 * the start, so a leak in any path fails its test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "drivertest.h"

namespace {

// Only the status line: what is added must still bring its headers and the empty line that ends
// them.
const std::string ok11 = "HTTP/1.1 200 OK\r\n";

// Each header line in `extra` must carry its own line end, as it is set right before
// Content-Length. For example, sized("one") ends in "Content-Length: 3", an empty line and "one".
std::string sized(const std::string& body, const std::string& extra = "") {
  return ok11 + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class DriverTest : public ::testing::Test {
 protected:
  testkit_units units_{DRIVERTEST_UNITS};
  rootclass_object_t backend_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Both baselines are taken once the units run but before the back-end exists, so whatever the
    // back-end leaves behind shows up in TearDown.
    heap_ = testkit_heap_bytes();
    fds_ = testkit_open_descriptors();
    net_resolver::install_loopback_names();
    // Gives this name a temporary lookup failure, which the "resolver down" row tells apart from a
    // name that does not exist.
    net_resolver::set("down.zivaron.example", {{}, EAI_AGAIN});
    backend_ = manucsr4idthr0_object_create();
    ASSERT_NE(backend_, 0u);
  }
  // The back-end goes first because it may still hold a kept connection, whose descriptor would
  // spoil the comparison. Some tests leave their path open, so destroying the back-end has to
  // clean that up too.
  void TearDown() override {
    EXPECT_EQ(manucsr4idthr0_object_destroy(backend_), 1);
    net_resolver::remove();
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    EXPECT_EQ(testkit_open_descriptors(), fds_);
  }
  // Reports a failure without stopping the test, since a fatal assertion in a helper would only
  // leave the helper. Callers wrap it in ASSERT_TRUE to stop.
  bool open(const std::string& path) {
    ucsrtest_string p(path);
    int32_t code = 0;
    const bool ok = manucsr4idthr0_path_open(backend_, p, 1, &code) == 1;
    EXPECT_TRUE(ok) << code;
    return ok;
  }
  uint64_t heap_ = 0;
  size_t fds_ = 0;
};

// Checks each path twice: validation names the exact fault and field, while opening answers every
// bad path with the same 100004. The two must agree on which paths are good.
TEST_F(DriverTest, ValidatesPaths) {
  // (inner fields after the location, code, index)
  struct row {
    std::string fields;
    int32_t code;
    int32_t index;
  };
  const std::string base = "<location>loopback</location><domain-name>www.zivaron.example</domain-name>";
  // The index counts inner fields from 0: location 0, domain-name 1, port 2, directory 3,
  // http-version 4. A missing field is reported where it should have stood, so a path that ends
  // after the port gives 300005 at 3. Ports 0 and -1 fall below the range, 65536 lies one above
  // it, and 080 is refused for its form though its value would fit. A good path leaves the index
  // at 0.
  const row rows[] = {
      {base + "<port>80</port><directory>/</directory>", 200, 0},
      {base + "<port>80</port><directory>/a</directory><http-version>1.0</http-version>", 200, 0},
      {base + "<port>0</port><directory>/</directory>", 300009, 2},
      {base + "<port>65536</port><directory>/</directory>", 300010, 2},
      {base + "<port>080</port><directory>/</directory>", 300013, 2},
      {base + "<port>-1</port><directory>/</directory>", 300009, 2},
      {base + "<port>80</port><directory>/a/</directory>", 300013, 3},
      {base + "<port>80</port><directory>/a//b</directory>", 300008, 3},
      {base + "<port>80</port><directory>/a</directory><http-version>2.0</http-version>", 300007, 4},
      {base + "<directory>/</directory><port>80</port>", 300005, 2},
      {base + "<port>80</port><directory>/</directory><folder>x</folder>", 300006, 4},
      {base + "<port>80</port>", 300005, 3},
      {"<location>Public</location><domain-name>www.zivaron.example</domain-name><port>80</port>"
       "<directory>/</directory>", 300007, 0},
      {"<location>public</location><domain-name>127.0.0.1</domain-name><port>80</port><directory>/</directory>",
       300013, 1},
  };
  for (const row& r : rows) {
    ucsrtest_string p(nettest_path(r.fields));
    ucsrswitch_path_check_t check{};
    EXPECT_EQ(manucsr4idthr0_validate_path(p, &check), r.code == 200 ? 1 : 0) << r.fields;
    EXPECT_EQ(check.code, r.code) << r.fields;
    EXPECT_EQ(check.field_index, r.index) << r.fields;
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_open(backend_, p, 1, &code), r.code == 200 ? 1 : 0) << r.fields;
    if (r.code == 200) {
      // Closed at once, so that the next row opens its path on a back-end without one.
      EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
    } else {
      EXPECT_EQ(code, 100004) << r.fields;
    }
  }
  // A path for another network gets its own code, 300003, rather than the 300006 an unknown inner
  // field gives.
  ucsrtest_string fs("<ucsr-path network='FS'><folder>/</folder></ucsr-path>");
  ucsrswitch_path_check_t check{};
  EXPECT_EQ(manucsr4idthr0_validate_path(fs, &check), 0);
  EXPECT_EQ(check.code, 300003);
}

// The end of a body is told by Content-Length, by the last chunk or by the close of the
// connection. The 100 answer ahead of the real one must be skipped, and a 203 counts as success
// like a 200.
TEST_F(DriverTest, FetchesTheThreeBodyForms) {
  const std::string big(100000, 'b');
  struct row {
    const char* name;
    std::string response;
    std::string body;
  };
  // In the chunked row the sizes 5 and 6 cover "hello" and " world" with its leading space, joined
  // to 11 bytes without any framing.
  const row rows[] = {
      {"sized", sized("hello"), "hello"},
      {"large", sized(big), big},
      {"chunked", ok11 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nclosed body", "closed body"},
      {"1.1 until close", ok11 + "\r\nclosed body", "closed body"},
      {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n" + sized("hello"), "hello"},
      {"203", "HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: 2\r\n\r\nok", "ok"},
  };
  for (const row& r : rows) {
    // The close after the response is what ends the body in the rows without a length; the other
    // rows must be complete before it.
    net_server server({{net_read_request(), net_send(r.response), net_close()}});
    ASSERT_TRUE(open(drivertest_path(server.port())));
    const drivertest_result got = drivertest_fetch(backend_, "/a.txt");
    EXPECT_EQ(got.state, manucsr_state_done) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.body, r.body) << r.name;
    ASSERT_FALSE(server.reads().empty());
    // The whole request is compared, so a new, missing or reordered header fails here. Host
    // carries the port, and the request says 1.1 even when the server answers with 1.0.
    EXPECT_EQ(server.reads()[0], "GET /a.txt HTTP/1.1\r\nHost: www.zivaron.example:" + std::to_string(server.port()) +
                                     "\r\nAccept: */*\r\nUser-agent: zp/1\r\n\r\n");
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

TEST_F(DriverTest, ReusesAddressAndConnection) {
  // One script is one connection, so all three requests have to come over it. The 204 in the
  // middle has neither body nor length: a back-end waiting for content there would never reach the
  // third request.
  net_server server({{net_read_request(), net_send(sized("one")), net_read_request(),
                      net_send("HTTP/1.1 204 No Content\r\n\r\n"), net_read_request(), net_send(sized("three"))}});
  ASSERT_TRUE(open(drivertest_path(server.port())));
  const drivertest_result a = drivertest_fetch(backend_, "/1");
  EXPECT_EQ(a.body, "one");
  EXPECT_EQ(a.questions.size(), 2u);  // the proxy and the user agent
  const drivertest_result b = drivertest_fetch(backend_, "/2");
  EXPECT_EQ(b.state, manucsr_state_done);
  EXPECT_EQ(b.body, "");
  EXPECT_EQ(b.questions.size(), 1u);  // only the proxy now
  const drivertest_result c = drivertest_fetch(backend_, "/3");
  EXPECT_EQ(c.body, "three");
  // One accept and one lookup for three fetches: both the connection and the address were kept.
  EXPECT_EQ(server.accepts(), 1);
  EXPECT_EQ(net_resolver::count(), 1);
}

TEST_F(DriverTest, AKeptConnectionCarryingAnythingIsDropped) {
  // What the server does on the first connection after its answer; the
  // second fetch, a POST that must not be sent twice, takes a new one.
  struct row {
    const char* name;
    net_script after;
  };
  // The pause sets what follows apart from the response, so it is meant to reach a connection that
  // is already being kept, not one still being read.
  const row rows[] = {
      {"a second response unasked", {net_pause(20), net_send(sized("stray")), net_hold()}},
      {"bytes after the response", {net_pause(20), net_send("\r\n\r\nxx"), net_hold()}},
      {"closed while kept", {net_pause(20), net_close()}},
  };
  for (const row& r : rows) {
    net_script first = {net_read_request(), net_send(sized("one"))};
    first.insert(first.end(), r.after.begin(), r.after.end());
    // The second script serves two requests, so the total of 2 accepts below also proves that the
    // third fetch reused the new connection.
    net_server server({first, {net_read_request(), net_send(sized("two")), net_read_request(), net_send(sized("3"))}});
    ASSERT_TRUE(open(drivertest_path(server.port())));
    EXPECT_EQ(drivertest_fetch(backend_, "/1", {}, 201, "", 262144, 600).body, "one") << r.name;
    // Without this wait the second fetch could start before the stray bytes or the close arrive,
    // and the outcome would depend on timing.
    ASSERT_TRUE(server.wait_settled(1)) << r.name;  // what follows the response is there
    // A plain fetch would hide a mistake here, because it may start again after a loss. A POST
    // sent on the spoiled connection would simply fail.
    const drivertest_result second = drivertest_fetch(backend_, "/2", {}, 202, "form", 262144, 600);
    EXPECT_EQ(second.state, manucsr_state_done) << r.name << " " << second.proceed_code;
    EXPECT_EQ(second.body, "two") << r.name;
    // The new connection is kept in its turn.
    EXPECT_EQ(drivertest_fetch(backend_, "/3", {}, 201, "", 262144, 600).body, "3") << r.name;
    EXPECT_EQ(server.accepts(), 2) << r.name;
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

// The second script stands ready to answer "again", so a repeated POST would succeed and show as 2
// accepts. The fetch must instead fail with the loss, because the server had already read the
// request and may have acted on it. RestartsOnceAfterALoss shows the opposite rule for a fetch of
// kind 201.
TEST_F(DriverTest, APostIsNeverSentTwice) {
  for (const net_step& loss : {net_close(), net_reset()}) {
    net_server server({{net_read_request(), loss}, {net_read_request(), net_send(sized("again"))}});
    ASSERT_TRUE(open(drivertest_path(server.port())));
    const drivertest_result got = drivertest_fetch(backend_, "/form", {}, 202, "a=1");
    EXPECT_EQ(got.state, manucsr_state_failed) << got.proceed_code;
    EXPECT_EQ(got.kind, 1);
    EXPECT_EQ(got.error.component, 3);
    EXPECT_EQ(got.error.detail, ucsrtcp_detail_connection_lost);
    EXPECT_EQ(server.accepts(), 1);
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

// The limit is inclusive: 262145 bytes against 262144 fail by a single byte, while a body of
// exactly the limit is sent.
TEST_F(DriverTest, ARequestBodyOverItsLimitIsNotSent) {
  // (body size, request limit)
  const std::pair<size_t, uint32_t> rows[] = {{2000, 1000}, {262145, 262144}};
  for (const auto& [size, limit] : rows) {
    net_server server({{net_read_request(), net_send(sized("taken"))}});
    ASSERT_TRUE(open(drivertest_path(server.port())));
    const drivertest_result got =
        drivertest_fetch(backend_, "/post", {}, 202, std::string(size, 'p'), 262144, 600, true, limit);
    EXPECT_EQ(got.state, manucsr_state_failed) << size << " " << got.proceed_code;
    EXPECT_EQ(got.kind, 5) << size;
    EXPECT_EQ(got.error.component, 5) << size;
    EXPECT_EQ(got.error.detail, ucsrhttp_detail_too_large) << size;
    // No connection was made at all, so the size is tested before the server is contacted. That
    // also leaves the only script unused for the fetch that follows.
    EXPECT_EQ(server.accepts(), 0) << size;
    // A body at its limit goes.
    const drivertest_result at =
        drivertest_fetch(backend_, "/post", {}, 202, std::string(limit, 'p'), 262144, 600, true, limit);
    EXPECT_EQ(at.body, "taken") << size;
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

// Each row is one way to fail, with the whole error record it must give. Kind is the broad
// outcome, while component and detail say which layer failed and how.
TEST_F(DriverTest, FailuresEndTheFetch) {
  // (name, scripts, location, host, limit, component, kind, detail)
  struct row {
    const char* name;
    std::vector<net_script> scripts;
    std::string location, host;
    uint32_t limit;
    int32_t component, kind, detail;
  };
  const std::string long_body(300, 'x');
  // The response limit is 100 in both "too large" rows. One announces 300 bytes by length; the
  // other announces a chunk of hexadecimal 1000, which is 4096 bytes, sends none of it and holds
  // the connection, so the fetch must fail on the size line alone. The "twice" rows need a second
  // loss because a kind 201 fetch survives the first one. The rows with an empty script fail
  // before any request: the name does not resolve, or its loopback address does not suit a public
  // location.
  const row rows[] = {
      {"close mid-body", {{net_read_request(), net_send(ok11 + "Content-Length: 10\r\n\r\nabc"), net_close()}},
       "loopback", "www.zivaron.example", 262144, 5, 6, 7},
      {"too large by length", {{net_read_request(), net_send(sized(long_body))}}, "loopback", "www.zivaron.example",
       100, 5, 5, 6},
      {"too large by chunk",
       {{net_read_request(), net_send(ok11 + "Transfer-Encoding: chunked\r\n\r\n1000\r\n"), net_hold()}},
       "loopback", "www.zivaron.example", 100, 5, 5, 6},
      {"not found", {{net_read_request(), net_send("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n")}}, "loopback",
       "www.zivaron.example", 262144, 5, 4, 5},
      {"redirect", {{net_read_request(), net_send("HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n")}}, "loopback",
       "www.zivaron.example", 262144, 5, 6, 7},
      {"part of the file",
       {{net_read_request(),
         net_send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/10\r\nContent-Length: 2\r\n\r\nab")}},
       "loopback", "www.zivaron.example", 262144, 5, 6, 7},
      {"direct 407",
       {{net_read_request(), net_send("HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n")}},
       "loopback", "www.zivaron.example", 262144, 5, 2, 1},
      {"reset twice", {{net_read_request(), net_reset()}}, "loopback", "www.zivaron.example", 262144, 3, 1, 2},
      {"closed twice", {{net_read_request(), net_close()}}, "loopback", "www.zivaron.example", 262144, 3, 1, 2},
      {"no such host", {{}}, "loopback", "none.zivaron.example", 262144, 2, 1, 2},
      {"resolver down", {{}}, "loopback", "down.zivaron.example", 262144, 2, 1, 1},
      {"not public", {{}}, "public", "www.zivaron.example", 262144, 1, 3, 1},
  };
  for (const row& r : rows) {
    // Started for the rows with an empty script too, since the path needs a port in any case.
    net_server server(r.scripts);
    ASSERT_TRUE(open(drivertest_path(server.port(), "", r.location, r.host)));
    const drivertest_result got = drivertest_fetch(backend_, "/f", {}, 201, "", r.limit);
    EXPECT_EQ(got.state, manucsr_state_failed) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.kind, r.kind) << r.name;
    EXPECT_EQ(got.error.component, r.component) << r.name;
    // The version of the error record is the same whichever component filled it.
    EXPECT_EQ(got.error.version, 1) << r.name;
    EXPECT_EQ(got.error.detail, r.detail) << r.name;
    int32_t code = 0;
    EXPECT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

TEST_F(DriverTest, AnOldAnswerNamingATransferCodingIsNoContentAndItsConnectionGoes) {
  // Chunked framing in a 1.0 answer, which even asks to be kept: the fetch
  // fails as a framing fault does, and the next one connects anew.
  net_server server(
      {{net_read_request(),
        net_send("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"),
        net_hold()},
       {net_read_request(), net_send(sized("next"))}});
  ASSERT_TRUE(open(drivertest_path(server.port())));
  // Read as a body until the close, it would wait for as long as it may.
  const drivertest_result got = drivertest_fetch(backend_, "/old", {}, 201, "", 262144, 100);
  // The single chunk "x" must not come through as content, so the body stays empty.
  EXPECT_EQ(got.state, manucsr_state_failed) << got.proceed_code;
  EXPECT_EQ(got.body, "");
  EXPECT_EQ(got.kind, 6);
  EXPECT_EQ(got.error.component, 5);
  EXPECT_EQ(got.error.detail, ucsrhttp_detail_invalid);
  EXPECT_EQ(drivertest_fetch(backend_, "/next", {}, 201, "", 262144, 100).body, "next");
  // The server holds the first connection open and even offered to keep it, so a second accept
  // means the back-end gave it up by itself.
  EXPECT_EQ(server.accepts(), 2);
}

// The request was read before the reset, yet a kind 201 fetch may go out again on a new
// connection, and the caller sees only the good result. One restart is all it gets: the "reset
// twice" row above ends in failure.
TEST_F(DriverTest, RestartsOnceAfterALoss) {
  net_server server({{net_read_request(), net_reset()}, {net_read_request(), net_send(sized("again"))}});
  ASSERT_TRUE(open(drivertest_path(server.port())));
  const drivertest_result got = drivertest_fetch(backend_, "/r");
  EXPECT_EQ(got.state, manucsr_state_done) << got.proceed_code;
  EXPECT_EQ(got.body, "again");
  EXPECT_EQ(server.accepts(), 2);
}

// The body is exactly the default request limit. A slow reader lets the connection fill up, so the
// back-end has to send in parts and carry on from the right place each time.
TEST_F(DriverTest, LargePostToASlowReader) {
  net_server server({{net_read_slowly(), net_send(sized("taken"))}});
  ASSERT_TRUE(open(drivertest_path(server.port())));
  std::string body(262144, 0);
  // A run of 26 letters does not divide evenly into blocks sized by powers of two, so a lost or
  // repeated block would shift the letters and fail the comparison.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  const drivertest_result got = drivertest_fetch(backend_, "/post", {}, 202, body, 262144, 3000);
  EXPECT_EQ(got.state, manucsr_state_done) << got.proceed_code;
  EXPECT_EQ(got.body, "taken");
  EXPECT_EQ(server.accepts(), 1);
  ASSERT_EQ(server.reads().size(), 1u);
  const std::string request = server.reads()[0];
  EXPECT_EQ(request.substr(0, 14), "POST /post HTT");
  // The body is compared as the tail of the request, which leaves the headers between the first
  // line and the body out of this test.
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
}

// The server takes the request and stays silent. After 30 proceeds the fetch is still running,
// neither failed nor done, and it is left open so that the calls below can act on it.
TEST_F(DriverTest, StallWaitsUntilCancelled) {
  net_server server({{net_read_request(), net_hold()}});
  ASSERT_TRUE(open(drivertest_path(server.port())));
  const drivertest_result got = drivertest_fetch(backend_, "/s", {}, 201, "", 262144, 30, false);
  EXPECT_EQ(got.state, manucsr_state_running);
  int32_t code = 0, state = 0;
  // Cancelling does not finish the fetch by itself: the next proceed reports the cancelled state,
  // and the fetch must still be ended.
  ASSERT_EQ(manucsr4idthr0_fetch_cancel(backend_, 42, &code), 1);
  ASSERT_EQ(manucsr4idthr0_fetch_proceed(backend_, 42, &state, nullptr, &code), 1);
  EXPECT_EQ(state, manucsr_state_cancelled);
  EXPECT_EQ(manucsr4idthr0_fetch_end(backend_, 42, &code), 1);
}

// Each fetch operation's first tests, in their order: no object, its argument
// refused, no open path, then a fetch id other than 42.
TEST_F(DriverTest, FetchOperationsTestTheirArguments) {
  const mstream_object_t stream = mstream_object_create();
  ucsrtest_string text("x");
  int32_t state = 0, kind = 0;
  manucsr_fetch_error_t error{};
  using op = std::function<int(rootclass_object_t, int32_t, bool, int32_t*)>;
  // One operation with its expected codes in the order the checks run. `call` takes the back-end,
  // the fetch id, whether to pass a good argument, and where to put the code.
  struct op_case {
    const char* name;
    op call;
    // An `argument` of 0 marks an operation that has no argument to refuse.
    int32_t bad, argument, closed, id;
  };
  // A false `arg` passes something the operation must turn down: a null pointer, no stream, or an
  // object of the wrong type, such as a string where a stream belongs.
  const op_case ops[] = {
      {"proceed",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_proceed(b, id, arg ? &state : nullptr, nullptr, c);
       },
       210001, 210002, 210003, 210004},
      {"set_block",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_set_block(b, id, arg ? stream : 0, c);
       },
       220001, 220002, 220003, 220004},
      {"get_block",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_get_block(b, id, arg ? stream : static_cast<mstream_object_t>(text), c);
       },
       230001, 230002, 230003, 230004},
      {"get_question",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_get_question(b, id, arg ? static_cast<ustring_object_t>(text) : stream, c);
       },
       240001, 240002, 240003, 240004},
      {"set_answer",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_set_answer(b, id, arg ? static_cast<ustring_object_t>(text) : stream, c);
       },
       250001, 250002, 250003, 250004},
      {"stop", [&](rootclass_object_t b, int32_t id, bool, int32_t* c) { return manucsr4idthr0_fetch_stop(b, id, c); },
       260001, 0, 260002, 260003},
      {"cancel",
       [&](rootclass_object_t b, int32_t id, bool, int32_t* c) { return manucsr4idthr0_fetch_cancel(b, id, c); },
       270001, 0, 270003, 270004},
      {"get_error",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_get_error(b, id, arg ? &kind : nullptr, &error, c);
       },
       280001, 280002, 280004, 280005},
      {"get_error without a record",
       [&](rootclass_object_t b, int32_t id, bool arg, int32_t* c) {
         return manucsr4idthr0_fetch_get_error(b, id, &kind, arg ? &error : nullptr, c);
       },
       280001, 280003, 280004, 280005},
      {"end", [&](rootclass_object_t b, int32_t id, bool, int32_t* c) { return manucsr4idthr0_fetch_end(b, id, c); },
       290001, 0, 290002, 290003},
  };
  // The closed round must come first, because the path opened at its end stays open for the second
  // round. Only then can the test of the fetch id be reached.
  for (bool opened : {false, true}) {
    for (const op_case& o : ops) {
      int32_t code = 0;
      EXPECT_EQ(o.call(0, 42, true, &code), 0) << o.name;
      EXPECT_EQ(code, o.bad) << o.name;
      if (o.argument != 0) {
        // This call has a bad argument and a wrong id at once, and in the first round no open path
        // either. Getting the argument's code proves that it is tested before the others.
        EXPECT_EQ(o.call(backend_, 41, false, &code), 0) << o.name;
        EXPECT_EQ(code, o.argument) << o.name;
      }
      EXPECT_EQ(o.call(backend_, 41, true, &code), 0) << o.name;
      EXPECT_EQ(code, opened ? o.id : o.closed) << o.name;
      // A null place for the code must be tolerated, and the call still fails.
      EXPECT_EQ(o.call(backend_, 42, true, nullptr), 0) << o.name;
    }
    if (!opened) {
      // Port 1 needs no server, as no fetch is begun and so nothing connects.
      ASSERT_TRUE(open(drivertest_path(1)));
    }
  }
  mstream_object_destroy(stream);
}

// Walks one back-end through idle, running, stopped and ended, checking which operations each
// state refuses and with what code.
TEST_F(DriverTest, OperationsInTheWrongState) {
  ASSERT_TRUE(open(drivertest_path(1)));
  int32_t code = 0, state = 0, kind = 0;
  manucsr_fetch_error_t error{};
  const mstream_object_t s = mstream_object_create();
  ucsrtest_string text("x");
  // Every fetch operation while no fetch runs: its code for the wrong state.
  const std::pair<const char*, int32_t> idle[] = {
      {"proceed", 210005}, {"set_block", 220005}, {"get_block", 230005}, {"get_question", 240005},
      {"set_answer", 250005}, {"stop", 260004},  {"cancel", 270005},    {"get_error", 280006},
      {"end", 290004},
  };
  for (const auto& [name, want] : idle) {
    const std::string n = name;
    // Starts at -1 so that a name in the table matching no branch below fails the test instead of
    // passing unseen.
    int ok = -1;
    if (n == "proceed") ok = manucsr4idthr0_fetch_proceed(backend_, 42, &state, nullptr, &code);
    if (n == "set_block") ok = manucsr4idthr0_fetch_set_block(backend_, 42, s, &code);
    if (n == "get_block") ok = manucsr4idthr0_fetch_get_block(backend_, 42, s, &code);
    if (n == "get_question") ok = manucsr4idthr0_fetch_get_question(backend_, 42, text, &code);
    if (n == "set_answer") ok = manucsr4idthr0_fetch_set_answer(backend_, 42, text, &code);
    if (n == "stop") ok = manucsr4idthr0_fetch_stop(backend_, 42, &code);
    if (n == "cancel") ok = manucsr4idthr0_fetch_cancel(backend_, 42, &code);
    if (n == "get_error") ok = manucsr4idthr0_fetch_get_error(backend_, 42, &kind, &error, &code);
    if (n == "end") ok = manucsr4idthr0_fetch_end(backend_, 42, &code);
    EXPECT_EQ(ok, 0) << name;
    EXPECT_EQ(code, want) << name;
  }
  mstream_object_destroy(s);
  ucsrtest_string target("/t");
  const manucsr_fetch_limits_t limits{0, 100};
  int32_t id = 0;
  ASSERT_EQ(manucsr4idthr0_fetch_begin(backend_, target, 205, &limits, &id, &code), 1);
  EXPECT_EQ(id, 42);
  // One fetch at a time: a second begin is refused with 200009 while the first runs.
  EXPECT_EQ(manucsr4idthr0_fetch_begin(backend_, target, 201, &limits, &id, &code), 0);
  EXPECT_EQ(code, 200009);
  // Stopping is refused this early with the same code as when no fetch runs, since the fetch does
  // not yet wait for its body.
  EXPECT_EQ(manucsr4idthr0_fetch_stop(backend_, 42, &code), 0);
  EXPECT_EQ(code, 260004);
  // A kind-205 fetch waiting for its body may stop: nothing is sent.
  ucsrtest_string direct(drivertest_direct), agent(drivertest_answer("HTTP", "user_agent", "<user-agent>a</user-agent>"));
  // Six proceeds are enough for the questions that come first. The bound keeps a stuck fetch from
  // looping for ever, and the assertion after the loop then reports it.
  for (int i = 0; i < 6 && state != manucsr_state_block_wanted; ++i) {
    ASSERT_EQ(manucsr4idthr0_fetch_proceed(backend_, 42, &state, nullptr, &code), 1);
    if (state == manucsr_state_question) {
      ucsrtest_string q;
      ASSERT_EQ(manucsr4idthr0_fetch_get_question(backend_, 42, q, &code), 1);
      // Only the proxy question is answered as a TCP one; the other is taken to ask for the user
      // agent.
      ASSERT_EQ(manucsr4idthr0_fetch_set_answer(backend_, 42, q.text().find("TCP") != std::string::npos ? direct : agent,
                                                &code),
                1);
    }
  }
  ASSERT_EQ(state, manucsr_state_block_wanted);
  ASSERT_EQ(manucsr4idthr0_fetch_stop(backend_, 42, &code), 1);
  ASSERT_EQ(manucsr4idthr0_fetch_proceed(backend_, 42, &state, nullptr, &code), 1);
  // A stopped fetch ends as done, where a cancelled one ends as cancelled.
  EXPECT_EQ(state, manucsr_state_done);
  EXPECT_EQ(manucsr4idthr0_fetch_end(backend_, 42, &code), 1);
  // With no fetch running and a wrong id, the id's code wins over 210005, the one for the state.
  EXPECT_EQ(manucsr4idthr0_fetch_proceed(backend_, 41, &state, nullptr, &code), 0);
  EXPECT_EQ(code, 210004);
}

}  // namespace
