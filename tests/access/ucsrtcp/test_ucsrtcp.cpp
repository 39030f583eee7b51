/*
 * Drives a back-end and its connection step against scripted loopback servers: HTTP and SOCKS
 * proxies, their credentials, restarts after a lost connection, and silent peers. A ProxyTest
 * scripts a server connection by connection, prepares the user's answers, runs a fetch, then
 * compares the outcome, the questions asked and the bytes the server read. TcpStepTest calls the
 * connection step directly. Both fixtures compare heap bytes and open descriptors at the end, so a
 * test must release what it opens. A connection can outlive its fetch, which is why many tests
 * reopen the path before their proxy goes away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "../manucsr4idthr0/drivertest.h"
#include "calltime/calltime.h"
#include "release_watch.h"

namespace {

// The length lets the response end without a close, so the connection can serve another request:
// "via proxy" goes out with Content-Length 9.
std::string sized(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Takes ints so that values such as 0xFF can be listed without a cast, and keeps zero bytes, at
// which a C string would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Gives 32 lower-case hex digits, high half of each byte first (0x1F becomes "1f"), the form in
// which Digest feeds one hash into the next.
std::string md5(const std::string& s) {
  uint8_t d[16];
  hash_md5_from_buffer(d, static_cast<uint32_t>(s.size()), s.data());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) out += std::string{hex[b >> 4], hex[b & 15]};
  return out;
}

// The server's port as two bytes, most significant first.
std::string port_bytes(uint16_t port) { return bytes({port >> 8, port & 0xFF}); }

// How often a fetch asked the user for proxy credentials.
long credentials_asked(const drivertest_result& got) {
  // The opening quote and prefix match the Basic, Digest and SOCKS subjects alike, but not
  // proxy_info, so naming the proxy is not counted.
  return std::count_if(got.questions.begin(), got.questions.end(),
                       [](const std::string& q) { return q.find("'proxy_auth_") != std::string::npos; });
}

// The user's answer to the proxy_info question. An empty remote leaves the remote-dns field out
// altogether, which matters because the step refuses a missing field for SOCKS5 and a present one
// for SOCKS4. Tests pass another host to name a different proxy at the same port.
std::string proxy_answer(const std::string& kind, uint16_t port, const std::string& remote = "",
                         const std::string& host = "proxy.zivaron.example") {
  std::string fields = "<proxy>" + kind + "</proxy><host>" + host + "</host><port>" + std::to_string(port) + "</port>";
  if (!remote.empty()) fields += "<remote-dns>" + remote + "</remote-dns>";
  return drivertest_answer("TCP", "proxy_info", fields);
}

// One back-end and one open path serve a whole test, so connections and answers kept by a fetch
// can reach the next one unless the path is reopened.
class ProxyTest : public ::testing::Test {
 protected:
  testkit_units units_{DRIVERTEST_UNITS};
  rootclass_object_t backend_ = 0;
  // In a SOCKS request it appears as the bytes 0x1F and 0x90, since 31 * 256 + 144 is 8080.
  static constexpr uint16_t origin = 8080;  // the server's port, never reached directly
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Both baselines are read before the resolver names and the back-end exist; TearDown undoes
    // these two before it compares.
    heap_ = testkit_heap_bytes();
    fds_ = testkit_open_descriptors();
    net_resolver::install_loopback_names();
    backend_ = manucsr4idthr0_object_create();
    ASSERT_NE(backend_, 0u);
    open_path();
  }
  // The path's last part is put before each fetch name: a fetch of "/a.txt" asks for "/d/a.txt". A
  // failed ASSERT leaves just this function, so tests call it within ASSERT_NO_FATAL_FAILURE where
  // they must stop too.
  void open_path() {
    ucsrtest_string p(drivertest_path(origin, "", "loopback", "www.zivaron.example", "/d"));
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_open(backend_, p, 1, &code), 1);
  }
  // Closes the path, and with it any kept connection, and opens it again.
  void reopen_path() {
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
    open_path();
  }
  void TearDown() override {
    // Destroying the back-end also has to give up a connection it still keeps, or the descriptor
    // comparison below fails.
    EXPECT_EQ(manucsr4idthr0_object_destroy(backend_), 1);
    net_resolver::remove();
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    EXPECT_EQ(testkit_open_descriptors(), fds_);
  }
  uint64_t heap_ = 0;
  size_t fds_ = 0;
};

TEST_F(ProxyTest, HttpProxyWithBasicAndDigest) {
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const std::string digest =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"gate\", nonce=\"n1\", opaque=\"o1\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  for (const std::string& challenge : {basic, digest}) {
    // One connection carries both requests: the 407 has an empty body of known length, so the
    // request with credentials can follow on it. The single accept checked at the end confirms
    // that.
    net_server proxy({{net_read_request(), net_send(challenge), net_read_request(), net_send(sized("via proxy"))}});
    drivertest_answers answers;
    answers.proxy = proxy_answer("HTTP", proxy.port());
    const bool is_digest = challenge == digest;
    answers.credentials = drivertest_answer("HTTP", is_digest ? "proxy_auth_digest" : "proxy_auth_basic",
                                            "<login>u</login><password>p</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/a.txt", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << got.proceed_code;
    EXPECT_EQ(got.body, "via proxy");
    // The Basic round runs first and asks for the proxy, the user agent and the credentials. The
    // Digest round uses the same path, so the user agent is not asked again and 2 remain.
    ASSERT_EQ(got.questions.size(), is_digest ? 2u : 3u);  // the user agent comes once per path
    EXPECT_EQ(got.questions.back(),
              std::string("<ucsr-question component='HTTP' subject='") +
                  (is_digest ? "proxy_auth_digest" : "proxy_auth_basic") + "'>\n\t<name>gate</name>\n</ucsr-question>");
    const std::vector<std::string> reads = proxy.reads();
    ASSERT_EQ(reads.size(), 2u);
    // An HTTP proxy gets the whole URL in the request line, and Host names the origin with its
    // port, not the proxy.
    const std::string line =
        "GET http://www.zivaron.example:8080/d/a.txt HTTP/1.1\r\nHost: www.zivaron.example:8080\r\n";
    EXPECT_EQ(reads[0].substr(0, line.size()), line);
    EXPECT_EQ(reads[0].find("Proxy-Authorization"), std::string::npos);
    if (!is_digest) {
      // The value is the Base64 form of "u:p", the login and password joined by a colon.
      EXPECT_NE(reads[1].find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos) << reads[1];
    } else {
      // The cnonce differs from run to run, so it is captured from the request and the expected
      // response is worked out from it.
      std::smatch m;
      ASSERT_TRUE(std::regex_search(reads[1], m, std::regex("nc=00000001,cnonce=\"([0-9a-f]{16})\",response=\"([0-9a-f]{32})\"")))
          << reads[1];
      // The second hash covers the URI as it stood in the request line, which through a proxy is
      // the absolute URL.
      const std::string ha1 = md5("u:gate:p"), ha2 = md5("GET:http://www.zivaron.example:8080/d/a.txt");
      // The count is 00000001 because this is the first request made with nonce n1.
      EXPECT_EQ(m[2].str(), md5(ha1 + ":n1:00000001:" + m[1].str() + ":auth:" + ha2));
    }
    EXPECT_EQ(proxy.accepts(), 1);
  }
}

TEST_F(ProxyTest, CredentialsRefusedEndTheFetch) {
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  // The third answer would succeed if the fetch tried once more. A second 407 to a request that
  // carried credentials must end it instead, so "too late" stays unused.
  net_server proxy({{net_read_request(), net_send(basic), net_read_request(), net_send(basic), net_read_request(),
                     net_send(sized("too late"))}});
  drivertest_answers answers;
  answers.proxy = proxy_answer("HTTP", proxy.port());
  answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>u</login><password>p</password>");
  const drivertest_result got = drivertest_fetch(backend_, "/a", answers);
  EXPECT_EQ(got.state, manucsr_state_failed) << got.proceed_code;
  EXPECT_EQ(got.kind, 2);
  EXPECT_EQ(got.error.component, 5);
  EXPECT_EQ(got.error.detail, ucsrhttp_detail_credentials_refused);
  EXPECT_EQ(got.questions.size(), 3u);  // the proxy, the user agent, the credentials once
  const std::vector<std::string> reads = proxy.reads();
  // The script's third read gets no request and may leave an empty entry, so just the reads that
  // hold something are counted.
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const std::string& x) { return !x.empty(); }), 2);
}

TEST_F(ProxyTest, AConnectionKeptAfterA407CarryingAnythingIsDropped) {
  // What the proxy does on the first connection after its 407, before the
  // credentials are answered; the request that carries them takes a new one.
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const std::pair<const char*, net_script> rows[] = {
      {"a response unasked", {net_pause(20), net_send(sized("stray")), net_hold()}},
      {"bytes after the 407", {net_pause(20), net_send("\r\n\r\nxx"), net_hold()}},
      {"closed while kept", {net_pause(20), net_close()}},
  };
  // Each row ends the wait for credentials with a connection that cannot be trusted to carry the
  // next response: a stray reply on it would be taken for the answer to the new request.
  for (const auto& [name, after] : rows) {
    net_script first = {net_read_request(), net_send(basic)};
    first.insert(first.end(), after.begin(), after.end());
    net_server proxy({first, {net_read_request(), net_send(sized("via proxy"))}});
    drivertest_answers answers;
    answers.proxy = proxy_answer("HTTP", proxy.port());
    answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>u</login><password>p</password>");
    // Holds the answer back until the first connection's script has run, so the stray bytes or the
    // close are there before the request is sent; without it the outcome would depend on timing.
    // The name is captured by a copy because a structured binding cannot be captured as it is in
    // C++17.
    answers.before_credentials = [&proxy, name = name] { EXPECT_TRUE(proxy.wait_settled(1)) << name; };
    const drivertest_result got = drivertest_fetch(backend_, "/a", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << name << " " << got.proceed_code;
    EXPECT_EQ(got.body, "via proxy") << name;
    // One connection for the 407 and a new one for the request with credentials.
    EXPECT_EQ(proxy.accepts(), 2) << name;
    const std::vector<std::string> reads = proxy.reads();
    EXPECT_EQ(reads.size(), 2u) << name;
    if (reads.size() == 2) {
      EXPECT_NE(reads[1].find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos) << name << " " << reads[1];
    }
  }
}

TEST_F(ProxyTest, CredentialsGivenAreSentAgainAfterALostConnection) {
  // The proxy asks until a request carries credentials; the connection that
  // carries them first is lost as the row says. The restart sends them on its
  // first request: the user is asked once.
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const std::string digest =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"gate\", nonce=\"n1\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // Answers by what the request holds: the page when it carries credentials, the 407 again when it
  // does not. Basic is matched by its full value; for Digest the scheme must do, since the rest
  // changes with the cnonce.
  const auto gate = [&](bool is_digest) {
    return net_answer_if(is_digest ? "\r\nProxy-Authorization: Digest " : "\r\nProxy-Authorization: Basic dTpw\r\n",
                         sized("via proxy"), is_digest ? digest : basic);
  };
  struct row {
    const char* name;
    bool digest;
    net_script loss;  // on the kept connection, once the 407 went
  };
  const row rows[] = {
      {"closed after the request", false, {net_read_request(), net_close()}},
      {"reset after the request", false, {net_read_request(), net_reset()}},
      {"kept connection closed as the request comes", false, {net_read(1), net_close()}},
      {"digest, closed after the request", true, {net_read_request(), net_close()}},
  };
  for (const row& r : rows) {
    net_script first = {gate(r.digest)};
    first.insert(first.end(), r.loss.begin(), r.loss.end());
    // The second connection has the gate twice. A restart that forgot the credentials would thus
    // still succeed, after another 407, and shows up in the question and read counts rather than
    // as a hang.
    net_server proxy({first, {gate(r.digest), gate(r.digest)}});
    drivertest_answers answers;
    answers.proxy = proxy_answer("HTTP", proxy.port());
    answers.credentials = drivertest_answer("HTTP", r.digest ? "proxy_auth_digest" : "proxy_auth_basic",
                                            "<login>u</login><password>p</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/a", answers);
    const std::vector<std::string> reads = proxy.reads();
    // The reads are copied first, then the path is closed while the proxy still runs.
    ASSERT_NO_FATAL_FAILURE(reopen_path());  // the kept connection goes before its proxy
    EXPECT_EQ(got.state, manucsr_state_done) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.body, "via proxy") << r.name;
    EXPECT_EQ(credentials_asked(got), 1) << r.name;
    EXPECT_EQ(proxy.accepts(), 2) << r.name;
    // The bare request, the one that was lost, which is a single byte in the row that reads just
    // one, and the repeated one with credentials.
    EXPECT_EQ(reads.size(), 3u) << r.name;
    ASSERT_FALSE(reads.empty()) << r.name;
    EXPECT_EQ(reads.front().find("Proxy-Authorization"), std::string::npos) << r.name;
    EXPECT_NE(reads.back().find("Proxy-Authorization"), std::string::npos) << r.name;
  }
  // A restart through another proxy never hands it what was given for the
  // first: another port, or another host at the same port.
  for (const bool same_port : {false, true}) {
    // The first proxy asks for credentials, takes the request that carries them and closes, which
    // forces the restart.
    const net_script lost_script = {gate(false), net_read_request(), net_close()};
    const net_script served = {gate(false), gate(false)};
    // For the same port one server plays both parts, its second connection standing for the other
    // host; otherwise the second server does.
    net_server lost(same_port ? std::vector<net_script>{lost_script, served} : std::vector<net_script>{lost_script});
    net_server other({served});
    drivertest_answers answers;
    answers.proxy = proxy_answer("HTTP", lost.port());
    // The restart is answered with this proxy. Proxy identity therefore has to include both host
    // and port: either one alone would match in one of the two rounds.
    answers.later_proxy = same_port ? proxy_answer("HTTP", lost.port(), "", "localhost") : proxy_answer("HTTP", other.port());
    answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>u</login><password>p</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/a", answers);
    std::vector<std::string> reads = (same_port ? lost : other).reads();
    // Two reads belong to the first connection, the bare request and the lost one. Without them
    // the front entry is the first request to the new proxy in both rounds.
    if (same_port && reads.size() >= 2) reads.erase(reads.begin(), reads.begin() + 2);  // the lost connection's
    ASSERT_NO_FATAL_FAILURE(reopen_path());
    EXPECT_EQ(got.state, manucsr_state_done) << same_port << " " << got.proceed_code;
    // Once for each proxy.
    EXPECT_EQ(credentials_asked(got), 2) << "same port: " << same_port;
    EXPECT_EQ(reads.size(), 2u) << same_port;
    ASSERT_FALSE(reads.empty()) << same_port;
    EXPECT_EQ(reads.front().find("Proxy-Authorization"), std::string::npos) << same_port << " " << reads.front();
  }
}

TEST_F(ProxyTest, SocksCredentialsGivenAreUsedAgainAfterALostConnection) {
  // A SOCKS 5 proxy that wants a login on every connection; the tunnel that
  // first carries the request is lost as the row says. The restart logs in
  // with what the user gave: the user is asked once.
  const std::string login = bytes({1, 1, 'u', 1, 'p'});
  // Plays a whole SOCKS 5 opening before the given steps: a greeting of 4 bytes, the login method
  // chosen, the login accepted, then a connect request of 10 bytes (4 of header, 4 of address, 2
  // of port) and its reply.
  const auto negotiated = [&](const net_script& after) {
    net_script s = {net_read(4), net_send(bytes({5, 2})), net_read(login.size()), net_send(bytes({1, 0})),
                    net_read(10), net_send(bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}))};
    s.insert(s.end(), after.begin(), after.end());
    return s;
  };
  const net_script served = negotiated({net_read_request(), net_send(sized("via socks"))});
  drivertest_answers answers;
  answers.credentials =
      drivertest_answer("TCP", "proxy_auth_socks_v5_cleartext", "<login>u</login><password>p</password>");
  const std::pair<const char*, net_script> rows[] = {
      {"closed after the request", {net_read_request(), net_close()}},
      {"reset after the request", {net_read_request(), net_reset()}},
      {"closed as the request comes", {net_read(1), net_close()}},
  };
  for (const auto& [name, loss] : rows) {
    net_server proxy({negotiated(loss), served});
    // The "no" has the names resolved on this side, so the connect request holds an IPv4 address
    // and has the length the script reads.
    answers.proxy = proxy_answer("SOCKS5", proxy.port(), "no");
    const drivertest_result got = drivertest_fetch(backend_, "/s", answers);
    const std::vector<std::string> reads = proxy.reads();
    ASSERT_NO_FATAL_FAILURE(reopen_path());
    EXPECT_EQ(got.state, manucsr_state_done) << name << " " << got.proceed_code;
    EXPECT_EQ(got.body, "via socks") << name;
    EXPECT_EQ(credentials_asked(got), 1) << name;
    EXPECT_EQ(proxy.accepts(), 2) << name;
    // Four per connection: greeting, login, connect request and what came of the HTTP request. The
    // logins are therefore at 1 and 5.
    ASSERT_EQ(reads.size(), 8u) << name;
    EXPECT_EQ(reads[1], login) << name;
    EXPECT_EQ(reads[5], login) << name;
  }
  // A restart through another proxy never hands it what was given for the
  // first, another port or another host at the same port: it asks. Nor does
  // a new fetch get them.
  for (const bool same_port : {false, true}) {
    const net_script lost_script = negotiated({net_read_request(), net_close()});
    net_server lost(same_port ? std::vector<net_script>{lost_script, served} : std::vector<net_script>{lost_script});
    net_server other({served});
    answers.proxy = proxy_answer("SOCKS5", lost.port(), "no");
    // Set from here on; the rows above leave it unset, so their restarts go back to the proxy
    // first named.
    answers.later_proxy =
        same_port ? proxy_answer("SOCKS5", lost.port(), "no", "localhost") : proxy_answer("SOCKS5", other.port(), "no");
    const drivertest_result got = drivertest_fetch(backend_, "/s", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << same_port << " " << got.proceed_code;
    EXPECT_EQ(got.body, "via socks") << same_port;
    EXPECT_EQ(credentials_asked(got), 2) << "same port: " << same_port;
    // The next fetch starts with the proxy the restart ended on, which was given the same login a
    // moment ago. It still has to ask once, because credentials belong to one fetch.
    answers.proxy = answers.later_proxy;
    const drivertest_result next = drivertest_fetch(backend_, "/s", answers);
    EXPECT_EQ(next.body, "via socks") << same_port << " " << next.proceed_code;
    EXPECT_EQ(credentials_asked(next), 1) << same_port;
    ASSERT_NO_FATAL_FAILURE(reopen_path());
  }
}

// Sees every credential string the steps wipe, as the bytes about to be freed.
struct wipe_watch {
  // Static, as the hook is a plain function pointer with no room for an object. Two watches at a
  // time would share these counts.
  static inline int wiped = 0;
  static inline int left = 0;  // wiped strings that still held a byte
  // Counts a string once in left however many bytes remain, so left can be compared with zero and
  // wiped with the number of strings held.
  static void see(const uint8_t* b, uint32_t n) {
    ++wiped;
    if (std::any_of(b, b + n, [](uint8_t c) { return c != 0; })) ++left;
  }
  // The counts are reset before the hook goes in, so nothing from an earlier watch is mixed in.
  wipe_watch() {
    wiped = left = 0;
    ucsrhttp_test_watch_wipes(see);
  }
  ~wipe_watch() { ucsrhttp_test_watch_wipes(nullptr); }
  // A copy's destructor would remove the hook while the first watch still relies on it.
  wipe_watch(const wipe_watch&) = delete;
  wipe_watch& operator=(const wipe_watch&) = delete;
};

TEST_F(ProxyTest, CredentialsGoAtTheFetchsEndAndAtARefusal) {
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const std::string digest =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"gate\", nonce=\"n1\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  const std::string login = bytes({1, 1, 'u', 1, 'p'});
  // The part that both SOCKS scripts share, up to the login being read. One goes on with status 0
  // and a full exchange, the other answers status 1 and holds the connection, so the end must come
  // from the refusal and not from a close.
  const net_script socks_start = {net_read(4), net_send(bytes({5, 2})), net_read(login.size())};
  net_script socks_done = socks_start;
  for (const net_step& s : {net_send(bytes({1, 0})), net_read(10), net_send(bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})),
                            net_read_request(), net_send(sized("via socks"))}) {
    socks_done.push_back(s);
  }
  net_script socks_refused = socks_start;
  socks_refused.push_back(net_send(bytes({1, 1})));
  socks_refused.push_back(net_hold());
  struct row {
    const char* name;
    std::string kind, subject;
    net_script script;
    int32_t state;
  };
  const row rows[] = {
      {"HTTP Basic", "HTTP", "proxy_auth_basic", {net_read_request(), net_send(basic), net_read_request(), net_send(sized("ok"))},
       manucsr_state_done},
      {"HTTP Digest", "HTTP", "proxy_auth_digest",
       {net_read_request(), net_send(digest), net_read_request(), net_send(sized("ok"))}, manucsr_state_done},
      {"SOCKS 5", "SOCKS5", "proxy_auth_socks_v5_cleartext", socks_done, manucsr_state_done},
      {"HTTP refused", "HTTP", "proxy_auth_basic", {net_read_request(), net_send(basic), net_read_request(), net_send(basic)},
       manucsr_state_failed},
      {"SOCKS 5 refused", "SOCKS5", "proxy_auth_socks_v5_cleartext", socks_refused, manucsr_state_failed},
  };
  for (const row& r : rows) {
    net_server proxy({r.script});
    drivertest_answers answers;
    answers.proxy = proxy_answer(r.kind, proxy.port(), r.kind == "SOCKS5" ? "no" : "");
    answers.credentials = drivertest_answer(r.kind == "HTTP" ? "HTTP" : "TCP", r.subject,
                                            "<login>u</login><password>p</password>");
    // The final false leaves the fetch open, so that what it holds can be counted before the test
    // ends it below.
    const drivertest_result got = drivertest_fetch(backend_, "/a", answers, 201, "", 262144, 3000, false);
    EXPECT_EQ(got.state, r.state) << r.name << " " << got.proceed_code;
    EXPECT_EQ(credentials_asked(got), 1) << r.name;
    // Taken before the fetch ends: after success the credentials are kept, as a restart may need
    // them, while a refusal must already have dropped them.
    const int32_t held = manucsr4idthr0_test_held_secrets(backend_);
    if (r.state == manucsr_state_failed) {
      EXPECT_EQ(held, 0) << r.name << ": credentials the proxy refused are still held";
    } else {
      EXPECT_GT(held, 0) << r.name << ": nothing held for a restart";
    }
    {
      // Its scope covers the end of the fetch and no more; wipes made when the path is closed
      // afterwards are not counted.
      const wipe_watch watch;
      int32_t code = 0;
      EXPECT_EQ(manucsr4idthr0_fetch_end(backend_, manucsr4idthr0_fetch_id, &code), 1) << r.name << " " << code;
      EXPECT_EQ(manucsr4idthr0_test_held_secrets(backend_), 0) << r.name << ": credentials outlive the fetch";
      // Ties the two counts together: each string held before the end goes through the wipe once.
      // In the refused rows both are 0.
      EXPECT_EQ(wipe_watch::wiped, held) << r.name << ": credentials not all gone through the wipe";
      EXPECT_EQ(wipe_watch::left, 0) << r.name << ": credentials freed unwiped";
    }
    ASSERT_NO_FATAL_FAILURE(reopen_path());
  }
}

// Every copy of a proxy password on the runtime's heap is wiped before its
// block goes back: the answer text the user gave, the parser's and the field
// reader's copies, the steps' values and credentials, the Basic token and
// the request that carried it. The watch looks at each block as it is
// released, from the first question to the back-end's end.
TEST_F(ProxyTest, NoCopyOfAProxyPasswordGoesBackToTheHeapUnwiped) {
  // Longer than a string's first array, with an escape and a letter beyond
  // ASCII, so that it takes the parser's and the conversion's longer roads.
  const std::string password = "p&ss-Kx9rT4vQ2mZ8pL6wN3jH7cY5bF1dG0sA-\xc3\xa9";
  // The same password as it has to stand in the answer's markup, where the ampersand is written as
  // an entity. The parser must turn it back before use.
  const std::string escaped = "p&amp;ss-Kx9rT4vQ2mZ8pL6wN3jH7cY5bF1dG0sA-\xc3\xa9";
  std::string token;  // the Basic line's value, worked out before the watch starts
  {
    const mstring_object_t plain = mstring_object_create(), coded = mstring_object_create();
    // Coded with the runtime's own Base64, so the expected header can be compared as a whole.
    const std::string pair = "u:" + password;
    ASSERT_EQ(mstring_load_from_buffer(plain, static_cast<uint32_t>(pair.size()), pair.data()), 1);
    ASSERT_EQ(mstring_base64_from_mstring(coded, plain), 1);
    const uint8_t* b = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(mstring_get_view(coded, &b, &n), 1);
    token.assign(reinterpret_cast<const char*>(b), n);
    // A block freed as it is would be handed out again, still holding them.
    mstring_clear_secure(plain);
    mstring_clear_secure(coded);
    mstring_object_destroy(plain);
    mstring_object_destroy(coded);
  }
  // The piece lies between the ampersand and the last letter, so it reads the same in the escaped
  // and the plain text and one pattern finds both. The forms come in the order of pattern_names,
  // with the token's pattern third; the loop below indexes both lists alike.
  std::vector<std::string> patterns = testkit_release_watch::forms("Kx9rT4vQ2mZ8pL6w");
  // Four Base64 characters stand for three bytes. Skipping 8 leaves out "u:p&ss", and the 24 that
  // follow cover 18 bytes, from the hyphen through the N after the searched piece.
  patterns.push_back(token.substr(8, 24));
  const char* pattern_names[] = {"the password's UTF-8", "the password's code points", "the Basic token"};

  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const std::string digest =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"gate\", nonce=\"n1\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // The length byte counts UTF-8 bytes: the password has 39 letters but takes 40 bytes, as its
  // last letter needs two.
  const std::string login = bytes({1, 1, 'u', static_cast<int>(password.size())}) + password;
  net_script socks = {net_read(4), net_send(bytes({5, 2})), net_read(login.size()), net_send(bytes({1, 0})), net_read(10),
                      net_send(bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})), net_read_request(),
                      net_send(sized("via socks"))};
  struct row {
    const char* name;
    std::string kind, subject;
    net_script script;
    std::string body;  // a POST body grows the request after the credentials
    int32_t state;
  };
  const row rows[] = {
      {"HTTP Basic", "HTTP", "proxy_auth_basic",
       {net_read_request(), net_send(basic), net_read_request(), net_send(sized("ok"))}, std::string(3000, 'b'),
       manucsr_state_done},
      {"HTTP Digest", "HTTP", "proxy_auth_digest",
       {net_read_request(), net_send(digest), net_read_request(), net_send(sized("ok"))}, "", manucsr_state_done},
      {"HTTP refused", "HTTP", "proxy_auth_basic",
       {net_read_request(), net_send(basic), net_read_request(), net_send(basic)}, "", manucsr_state_failed},
      {"SOCKS 5", "SOCKS5", "proxy_auth_socks_v5_cleartext", socks, "", manucsr_state_done},
  };
  for (const row& r : rows) {
    net_server proxy({r.script});
    drivertest_answers answers;
    answers.proxy = proxy_answer(r.kind, proxy.port(), r.kind == "SOCKS5" ? "no" : "");
    answers.credentials = drivertest_answer(r.kind == "HTTP" ? "HTTP" : "TCP", r.subject,
                                            "<login>u</login><password>" + escaped + "</password>");
    {
      // Built after the answers and before the fetch, so the blocks released from the first
      // question on are seen.
      const testkit_release_watch watch(patterns);
      const drivertest_result got =
          drivertest_fetch(backend_, "/a", answers, r.body.empty() ? 201 : 202, r.body, 262144, 3000, true);
      EXPECT_EQ(got.state, r.state) << r.name << " " << got.proceed_code;
      EXPECT_EQ(credentials_asked(got), 1) << r.name;
      // Done inside the watch, so that what the back-end still holds after the fetch is released
      // under it as well. A new one takes its place because the next row and TearDown both use
      // backend_.
      EXPECT_EQ(manucsr4idthr0_object_destroy(backend_), 1);
      backend_ = manucsr4idthr0_object_create();
      ASSERT_NE(backend_, 0u);
      // Without a single release seen, the checks for zero below would pass and prove nothing.
      EXPECT_GT(watch.released(), 0);
      for (size_t i = 0; i < patterns.size(); ++i) {
        EXPECT_EQ(watch.holding(i), 0) << r.name << ": blocks went back to the heap holding " << pattern_names[i];
      }
    }
    // Makes sure the password did reach the proxy in its exact form; otherwise a fetch that
    // mangled it would leave no pattern to find. The second read is the SOCKS login or the second
    // HTTP request. Digest sends a hash, so there is nothing to compare.
    if (r.kind == "SOCKS5") {
      EXPECT_NE(proxy.reads()[1].find(password), std::string::npos) << r.name << ": not the password sent";
    } else if (r.subject == "proxy_auth_basic") {
      EXPECT_NE(proxy.reads()[1].find("Proxy-Authorization: Basic " + token + "\r\n"), std::string::npos) << r.name;
    }
    // The new back-end has no path yet, so it is opened here, not reopened.
    ASSERT_NO_FATAL_FAILURE(open_path());
  }
}

TEST_F(ProxyTest, ALaterFetchThatLosesItsConnectionAsksAgain) {
  // The first fetch gives the proxy its credentials; the next one through
  // the same proxy loses its first connection before the proxy asks. Its
  // restart sends nothing the user did not give in it.
  const std::string basic = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"gate\"\r\nContent-Length: 0\r\n\r\n";
  const net_step gate = net_answer_if("\r\nProxy-Authorization: Basic dTpw\r\n", sized("via proxy"), basic);
  // The first connection serves the first fetch, a 407 and then the page. The second is lost after
  // the later fetch's bare request, and the third takes its restart.
  net_server proxy({{gate, gate}, {net_read_request(), net_close()}, {gate, gate}});
  drivertest_answers answers;
  answers.proxy = proxy_answer("HTTP", proxy.port());
  answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>u</login><password>p</password>");
  const drivertest_result first = drivertest_fetch(backend_, "/a", answers);
  EXPECT_EQ(first.body, "via proxy") << first.proceed_code;
  const drivertest_result later = drivertest_fetch(backend_, "/b", answers);
  const std::vector<std::string> reads = proxy.reads();
  ASSERT_NO_FATAL_FAILURE(reopen_path());
  EXPECT_EQ(later.state, manucsr_state_done) << later.proceed_code;
  EXPECT_EQ(later.body, "via proxy");
  EXPECT_EQ(credentials_asked(later), 1);
  // Two from the first fetch, one lost, two from the restart.
  EXPECT_EQ(reads.size(), 5u);
  // Entries 2 and 3 are the later fetch's lost request and the first request of its restart.
  // Neither may carry what the first fetch was given; the fifth may, as the user has been asked
  // again by then.
  for (size_t i = 2; i < std::min<size_t>(4, reads.size()); ++i) {
    EXPECT_EQ(reads[i].find("Proxy-Authorization"), std::string::npos) << "unasked: " << reads[i];
  }
}

TEST_F(ProxyTest, ADirectFetchAfterAProxyOneConnectsAnew) {
  net_server site({{net_read_request(), net_send(sized("direct"))}});
  net_server proxy({{net_read_request(), net_send(sized("via proxy"))}});
  int32_t code = 0;
  // This test does reach the origin directly, so the path is opened again with the port of a real
  // server in place of the fixture's.
  ASSERT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  ucsrtest_string p(drivertest_path(site.port()));
  ASSERT_EQ(manucsr4idthr0_path_open(backend_, p, 1, &code), 1);
  drivertest_answers answers;
  answers.proxy = proxy_answer("HTTP", proxy.port());
  EXPECT_EQ(drivertest_fetch(backend_, "/a", answers).body, "via proxy");
  // The proxy's connection and addresses are of no use without it.
  const drivertest_result direct = drivertest_fetch(backend_, "/a");
  EXPECT_EQ(direct.state, manucsr_state_done) << direct.proceed_code;
  EXPECT_EQ(direct.body, "direct");
  // One accept each: the direct fetch did not go through the proxy, and the proxied one did not
  // touch the site.
  EXPECT_EQ(site.accepts(), 1);
  EXPECT_EQ(proxy.accepts(), 1);
}

TEST_F(ProxyTest, ARestartTakesTheProxyAgain) {
  // The reset comes before a byte of the response, so the fetch can start over without the caller
  // seeing part of a body.
  net_server proxy({{net_read_request(), net_reset()}, {net_read_request(), net_send(sized("second try"))}});
  drivertest_answers answers;
  answers.proxy = proxy_answer("HTTP", proxy.port());
  const drivertest_result got = drivertest_fetch(backend_, "/a", answers);
  EXPECT_EQ(got.state, manucsr_state_done) << got.proceed_code;
  EXPECT_EQ(got.body, "second try");
  EXPECT_EQ(proxy.accepts(), 2);
  const std::vector<std::string> reads = proxy.reads();
  ASSERT_EQ(reads.size(), 2u);
  // Equal reads mean the restart went through the proxy in the same form, the whole URL included,
  // and did not fall back to a request meant for the origin.
  EXPECT_EQ(reads[0], reads[1]);
}

TEST_F(ProxyTest, SocksHandshakes) {
  const std::string local = bytes({127, 0, 0, 1});
  // A granted connect with a bound address that is not zero. With names resolved here, a zero
  // address counts as a failed target, whereas the row with remote names below accepts one.
  const std::string good5 = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
  const std::string host = "www.zivaron.example";
  struct row {
    const char* name;
    std::string kind, remote;
    std::vector<net_script> scripts;
    std::vector<std::string> reads;  // what the proxy must have read, in order (the request last, unchecked)
    std::string credentials;
  };
  // Ten bytes: version, command, a reserved zero, address type 1, then the IPv4 address and the
  // port.
  const std::string request5 = bytes({5, 1, 0, 1}) + local + port_bytes(origin);
  // The read lengths follow from the request forms. With a remote name SOCKS 5 sends 4 bytes, a
  // length byte, the 19 of the host and 2 of port, 26 in all. SOCKS 4 sends 2 + 2 + 4 and a
  // closing zero, 9. SOCKS 4A adds the host and a second zero, 29. Two replies are sent split, so
  // the step has to gather a reply that arrives in parts.
  const row rows[] = {
      {"SOCKS 5",
       "SOCKS5",
       "no",
       {{net_read(4), net_send(bytes({5, 0})), net_read(10), net_send_split(good5, 3), net_read_request(),
         net_send(sized("socks"))}},
       {bytes({5, 2, 0, 2}), request5},
       ""},
      {"SOCKS 5 with login",
       "SOCKS5",
       "no",
       {{net_read(4), net_send(bytes({5, 2})), net_read(6), net_send(bytes({1, 0})), net_read(10), net_send(good5),
         net_read_request(), net_send(sized("socks"))}},
       {bytes({5, 2, 0, 2}), bytes({1, 1, 'u', 2, 'p', 'w'}), request5},
       drivertest_answer("TCP", "proxy_auth_socks_v5_cleartext", "<login>u</login><password>pw</password>")},
      {"SOCKS 5 remote names",
       "SOCKS5",
       "yes",
       {{net_read(4), net_send(bytes({5, 0})), net_read(7 + host.size()),
         net_send(bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0})), net_read_request(),
         net_send(sized("socks"))}},
       {bytes({5, 2, 0, 2}), bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host + port_bytes(origin)},
       ""},
      {"SOCKS 4",
       "SOCKS4",
       "",
       {{net_read(9), net_send(bytes({0, 0x5A, 0, 0, 1, 2, 3, 4})), net_read_request(), net_send(sized("socks"))}},
       {bytes({4, 1}) + port_bytes(origin) + local + std::string(1, '\0')},
       ""},
      {"SOCKS 4A",
       "SOCKS4A",
       "yes",
       {{net_read(10 + host.size()), net_send_split(bytes({0, 0x5A, 0, 0, 1, 2, 3, 4}), 5), net_read_request(),
         net_send(sized("socks"))}},
       {bytes({4, 1}) + port_bytes(origin) + bytes({0, 0, 0, 0xFF, 0}) + host + std::string(1, '\0')},
       ""},
  };
  for (const row& r : rows) {
    net_server proxy(r.scripts);
    drivertest_answers answers;
    answers.proxy = proxy_answer(r.kind, proxy.port(), r.remote);
    answers.credentials = r.credentials;
    const drivertest_result got = drivertest_fetch(backend_, "/s", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.body, "socks") << r.name;
    const std::vector<std::string> reads = proxy.reads();
    // One more than the handshake's own reads, for the HTTP request that ends the script.
    ASSERT_EQ(reads.size(), r.reads.size() + 1) << r.name;
    for (size_t i = 0; i < r.reads.size(); ++i) EXPECT_EQ(reads[i], r.reads[i]) << r.name << " read " << i;
    // Through a SOCKS tunnel the request is written as for the origin itself: a path and not a
    // whole URL, unlike with an HTTP proxy.
    EXPECT_EQ(reads.back().substr(0, 17), "GET /d/s HTTP/1.1") << r.name;
  }
}

TEST_F(ProxyTest, SocksRefusals) {
  struct row {
    const char* name;
    std::string kind, remote;
    std::vector<net_script> scripts;
    int32_t kind_want, detail;
    bool closes;  // the refusal ends the connection to the proxy
  };
  // The detail tells the cause, and the kind tells a lost connection (1) from a refusal (2). The
  // last script reads no login: a length byte holds at most 255, so a login of 256 cannot be sent
  // and the step gives up by itself.
  const row rows[] = {
      {"no method", "SOCKS5", "no", {{net_read(4), net_send(bytes({5, 0xFF})), net_hold()}}, 2, 8, false},
      {"wrong version", "SOCKS5", "no", {{net_read(4), net_send(bytes({4, 0})), net_hold()}}, 2, 6, false},
      {"unreachable", "SOCKS5", "no",
       {{net_read(4), net_send(bytes({5, 0})), net_read(10), net_send(bytes({5, 3, 0, 1, 1, 1, 1, 1, 0, 80})),
         net_hold()}},
       2, 3, true},
      {"refused, remote names", "SOCKS5", "yes",
       {{net_read(4), net_send(bytes({5, 0})), net_read(26), net_send(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})),
         net_hold()}},
       2, 3, true},
      {"login refused after asking", "SOCKS5", "no",
       {{net_read(4), net_send(bytes({5, 2})), net_read(6), net_send(bytes({1, 1})), net_hold()}}, 2, 3, false},
      {"lost in the greeting", "SOCKS5", "no", {{net_read(4), net_close()}}, 1, 4, false},
      {"SOCKS 4 rejected", "SOCKS4", "", {{net_read(9), net_send(bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})), net_hold()}}, 2,
       3, true},
      {"login too long for SOCKS 5", "SOCKS5", "no", {{net_read(4), net_send(bytes({5, 2})), net_hold()}}, 2, 3,
       true},
  };
  for (const row& r : rows) {
    // No connection is left from the row before.
    ASSERT_EQ(manucsr4idthr0_clear(backend_), 1);
    // The clear above drops the state of the row before, so the path is opened afresh.
    open_path();
    net_server proxy(r.scripts);
    // Counted once the proxy is listening and before the fetch connects, so its listening socket
    // is part of the number to return to.
    const size_t fds = testkit_open_descriptors();
    drivertest_answers answers;
    answers.proxy = proxy_answer(r.kind, proxy.port(), r.remote);
    // Picks the long login by the row's name; a row renamed without "too long" would quietly test
    // the short one.
    const std::string login = std::string(r.name).find("too long") != std::string::npos ? std::string(256, 'u') : "u";
    answers.credentials = drivertest_answer("TCP", "proxy_auth_socks_v5_cleartext",
                                            "<login>" + login + "</login><password>pw</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/s", answers, 201, "", 262144, 200);
    // The failure is reported through the fetch's state and error record, not as a failed call.
    EXPECT_EQ(got.proceed_code, 0) << r.name;
    EXPECT_EQ(got.state, manucsr_state_failed) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.kind, r.kind_want) << r.name;
    EXPECT_EQ(got.error.component, 3) << r.name;
    EXPECT_EQ(got.error.detail, r.detail) << r.name;
    if (r.closes) {
      // Both ends of the connection go: the proxy's once it sees the close.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The proxy closes its end on its own thread, so the count is polled. The ten seconds are an
      // upper bound; the loop ends as soon as both ends are gone.
      while (testkit_open_descriptors() != fds && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(testkit_open_descriptors(), fds) << r.name;
    }
  }
}

TEST_F(ProxyTest, Socks4CarriesIPv4TargetsOnly) {
  // The target resolves to an IPv6 address alone, while a SOCKS 4 request has room for four
  // address bytes. The fetch must fail without another target to try.
  net_resolver::set("www.zivaron.example", {{net_resolver::v6_loopback()}, 0});
  net_server proxy({{net_hold()}});
  drivertest_answers answers;
  answers.proxy = proxy_answer("SOCKS4", proxy.port());
  const drivertest_result got = drivertest_fetch(backend_, "/s", answers, 201, "", 262144, 200);
  EXPECT_EQ(got.state, manucsr_state_failed) << got.proceed_code;
  EXPECT_EQ(got.kind, 2);
  EXPECT_EQ(got.error.component, 3);
  EXPECT_EQ(got.error.detail, 3);
}

TEST_F(ProxyTest, ZeroBoundAddressTakesTheNextTarget) {
  // Two targets in a fixed order, so the test can tell which one was asked for on which
  // connection.
  net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1), net_resolver::v4(127, 0, 0, 2)}, 0});
  const std::string zero5 = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  const std::string good5 = bytes({5, 0, 0, 1, 127, 0, 0, 2, 0x1F, 0x90});
  // The first proxy connection grants the request but reports a zero bound address, then holds.
  // Moving on to the second target must come from the step itself, on a new connection.
  net_server proxy({{net_read(4), net_send(bytes({5, 0})), net_read(10), net_send(zero5), net_hold()},
                    {net_read(4), net_send(bytes({5, 0})), net_read(10), net_send(good5), net_read_request(),
                     net_send(sized("second"))}});
  drivertest_answers answers;
  answers.proxy = proxy_answer("SOCKS5", proxy.port(), "no");
  const drivertest_result got = drivertest_fetch(backend_, "/s", answers);
  EXPECT_EQ(got.state, manucsr_state_done) << got.proceed_code;
  EXPECT_EQ(got.body, "second");
  EXPECT_EQ(proxy.accepts(), 2);
  const std::vector<std::string> reads = proxy.reads();
  ASSERT_GE(reads.size(), 4u);
  // The target address follows the 4 bytes of header in the connect request. The reads alternate
  // between greeting and request, so the requests are at 1 and 3.
  EXPECT_EQ(reads[1].substr(4, 4), bytes({127, 0, 0, 1}));
  EXPECT_EQ(reads[3].substr(4, 4), bytes({127, 0, 0, 2}));
}

TEST_F(ProxyTest, ProxyAnswersAreChecked) {
  // (answer fields, the step's code)
  struct row {
    std::string fields;
    int32_t code;
  };
  // Code 9 is a field that is missing, 10 one that the proxy type does not take, 6 a port outside
  // 1 to 65535, 7 an unknown type and 8 a remote-dns value that is neither yes nor no.
  const row rows[] = {
      {"<proxy>DIRECT</proxy><host>h.zivaron.example</host>", 10},
      {"<proxy>SOCKS5</proxy><host>h.zivaron.example</host><port>1080</port>", 9},
      {"<proxy>SOCKS4</proxy><host>h.zivaron.example</host><port>1080</port><remote-dns>no</remote-dns>", 10},
      {"<proxy>HTTP</proxy><host>h.zivaron.example</host><port>0</port>", 6},
      {"<proxy>HTTP</proxy><host>h.zivaron.example</host><port>65536</port>", 6},
      {"<proxy>HTTP</proxy><host>h.zivaron.example</host><port>-80</port>", 6},
      {"<proxy>FTP</proxy>", 7},
      {"<proxy>SOCKS4A</proxy><host>h.zivaron.example</host><port>1</port><remote-dns>maybe</remote-dns>", 8},
      {"<host>h.zivaron.example</host>", 9},
  };
  // The connection step is initialised with the other two objects, so they are made first and
  // destroyed after it.
  const ucsrdns_object_t dns = ucsrdns_object_create();
  const ucsrhttp_object_t http = ucsrhttp_object_create();
  const ucsrtcp_object_t tcp = ucsrtcp_object_create();
  ASSERT_EQ(ucsrdns_init(dns, 1), 1);
  ASSERT_EQ(ucsrhttp_init(http, 1), 1);
  ASSERT_EQ(ucsrtcp_init(tcp, 1, dns, http), 1);
  // One step object takes all rows in turn. After each refusal it must still be direct with an
  // empty proxy URL, so no part of a bad answer is kept.
  for (const row& r : rows) {
    nettest_reader reader(drivertest_answer("TCP", "proxy_info", r.fields), 3);
    ASSERT_TRUE(reader.ok()) << r.fields;
    int32_t code = 0;
    EXPECT_EQ(ucsrtcp_set_answer(tcp, reader, &code), 0) << r.fields;
    EXPECT_EQ(code, r.code) << r.fields;
    EXPECT_EQ(ucsrtcp_get_proxy_type(tcp), ucsrtcp_direct) << r.fields;
    EXPECT_EQ(mstring_length(ucsrtcp_get_proxy_url_ref(tcp)), 0) << r.fields;
  }
  // A target name longer than a block value leaves the question without it.
  ucsrtest_string target("/" + std::string(800, 'a'));
  // Port 80 is the default for plain HTTP, so the URL in the question further down shows no port.
  const mstring_object_t host = mstring_object_create();
  mstring_from_string(host, "www.zivaron.example", 0);
  ASSERT_EQ(ucsrhttp_request_set_host_infos(http, host, 80, 0), 1);
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http, target, ucsrhttp_method_get), 1);
  ucsrtest_string question;
  ASSERT_EQ(ucsrtcp_get_question(tcp, question), 1);
  // The question is still asked when the URL does not fit; just the uri field is left out.
  EXPECT_EQ(question.text(), "<ucsr-question component='TCP' subject='proxy_info'>\n</ucsr-question>");
  ucsrtest_string shorter("/a");
  // The same objects with a short target give the field again, so leaving it out has no lasting
  // effect.
  ASSERT_EQ(ucsrhttp_request_set_target_infos(http, shorter, ucsrhttp_method_get), 1);
  ASSERT_EQ(ucsrtcp_get_question(tcp, question), 1);
  EXPECT_EQ(question.text(),
            "<ucsr-question component='TCP' subject='proxy_info'>\n\t<uri>http://www.zivaron.example/a</uri>\n"
            "</ucsr-question>");
  mstring_object_destroy(host);
  ucsrtcp_object_destroy(tcp);
  ucsrhttp_object_destroy(http);
  ucsrdns_object_destroy(dns);
}

}  // namespace

namespace {

// A clock for the connect and idle tests: every reading moves it on.
struct test_clock {
  // Atomic because a reading can come from a thread other than the test's. It is not reset between
  // tests, so they rely on differences and not on a start value.
  static inline std::atomic<uint32_t> tick{0};
  static inline uint32_t tick_step = 0;
  static inline std::atomic<uint64_t> seconds{1000};
  // Hands out the value before the step, so with a step of 2500 three readings give t, t + 2500
  // and t + 5000. Limits run out by the number of readings, without real waiting.
  static int read_tick(uint32_t* out) {
    *out = tick.fetch_add(tick_step);
    return 1;
  }
  // Stands still until a test adds to it.
  static int read_seconds(uint64_t* out) {
    *out = seconds.load();
    return 1;
  }
};

class TcpStepTest : public ::testing::Test {
 protected:
  testkit_units units_{DRIVERTEST_UNITS};
  ucsrdns_object_t dns_ = 0;
  ucsrhttp_object_t http_ = 0;
  ucsrtcp_object_t tcp_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    fds_ = testkit_open_descriptors();
    dns_ = ucsrdns_object_create();
    http_ = ucsrhttp_object_create();
    tcp_ = ucsrtcp_object_create();
    ASSERT_EQ(ucsrdns_init(dns_, 1), 1);
    ASSERT_EQ(ucsrhttp_init(http_, 1), 1);
    ASSERT_EQ(ucsrtcp_init(tcp_, 1, dns_, http_), 1);
  }
  void TearDown() override {
    // Puts the real clock back even when a test left early, before the next one connects. The step
    // is then destroyed ahead of the two objects it was initialised with.
    calltime_test_set_clock(nullptr, nullptr);
    ucsrtcp_object_destroy(tcp_);
    ucsrhttp_object_destroy(http_);
    ucsrdns_object_destroy(dns_);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
    EXPECT_EQ(testkit_open_descriptors(), fds_);
  }
  // Connects until the step gives up; each attempt as {family, limit}.
  std::vector<std::pair<int32_t, uint32_t>> attempts(int32_t* last_code) {
    std::vector<std::pair<int32_t, uint32_t>> seen;
    uint32_t counted = 0;
    // A call covers a slice of an attempt: code 5 means it is still under way and should be called
    // again; success or another code ends the loop. The 200 rounds keep a step that never gives up
    // from hanging the test.
    for (int i = 0; i < 200; ++i) {
      const int ok = ucsrtcp_open_transport(tcp_, last_code);
      int32_t kind = 0;
      uint32_t limit = 0, count = 0;
      ucsrtcp_get_attempt(tcp_, &kind, &limit, &count);
      // The step's own counter tells a new attempt from a further slice of the same one, so each
      // is recorded once, with the family and limit it started with.
      if (count != counted) seen.push_back({kind, limit}), counted = count;
      if (ok == 1 || *last_code != 5) break;
    }
    return seen;
  }
  // Connects the step to a server on the loopback address.
  void connect_to(uint16_t port) {
    ASSERT_EQ(ucsrtcp_set_port(tcp_, port), 1);
    const callnet_ip_address_t local[] = {nettest_v4(127, 0, 0, 1)};
    ASSERT_EQ(ucsrtcp_set_address_table(tcp_, local, 1), 1);
    int32_t code = 0;
    // An attempt may need several calls, so this goes on until one succeeds, at most 50 times; the
    // ASSERT below decides whether it did.
    for (int i = 0; i < 50 && ucsrtcp_open_transport(tcp_, &code) != 1; ++i) {
    }
    ASSERT_EQ(ucsrtcp_transport_is_open(tcp_), 1);
  }
  uint64_t heap_ = 0;
  size_t fds_ = 0;
};

TEST_F(TcpStepTest, ConnectOrderAlternatesFamilies) {
  net_black_hole v4(false);
  ASSERT_TRUE(v4.ok());
  // Takes the port of the first, as the step has a single port for both families.
  net_black_hole v6(true, v4.port());
  if (!v6.ok()) GTEST_SKIP() << "no ::1 here";
  test_clock::tick_step = 7000;  // every attempt runs out within a few slices
  calltime_test_set_clock(test_clock::read_tick, test_clock::read_seconds);
  ASSERT_EQ(ucsrtcp_set_port(tcp_, v4.port()), 1);
  const callnet_ip_address_t both[] = {nettest_v4(127, 0, 0, 1), nettest_v6({0, 0, 0, 0, 0, 0, 0, 1})};
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, both, 2), 1);
  int32_t code = 0;
  using attempt = std::pair<int32_t, uint32_t>;
  // Family 2 is IPv6. It goes first although the IPv4 address is listed first, but with the short
  // limit of 300, so a dead IPv6 route costs little. IPv4 follows with the long limit, then IPv6
  // gets a second, long try.
  EXPECT_EQ(attempts(&code), (std::vector<attempt>{{2, 300}, {1, 20000}, {2, 20000}}));
  // Code 6 says that no target is left, where 5 says to call again.
  EXPECT_EQ(code, 6);
  int32_t kind = 0;
  ucsrip_error_t record{};
  ASSERT_EQ(ucsrtcp_get_error(tcp_, &kind, &record, &code), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(record.detail, 1);
  // IPv6 addresses alone each get the long limit.
  const callnet_ip_address_t six[] = {nettest_v6({0, 0, 0, 0, 0, 0, 0, 1}), nettest_v6({0, 0, 0, 0, 0, 0, 0, 1})};
  // A new table starts the order afresh. With no IPv4 address to turn to, the short first try
  // would be of no use and is dropped.
  ASSERT_EQ(ucsrtcp_set_address_table(tcp_, six, 2), 1);
  EXPECT_EQ(attempts(&code), (std::vector<attempt>{{2, 20000}, {2, 20000}}));
  EXPECT_EQ(code, 6);
}

TEST_F(ProxyTest, ASilentSocksProxyIsGivenUpOnInTime) {
  // The rows put the clock back by hand before their checks; this covers leaving the test in
  // between.
  struct restore_clock {
    ~restore_clock() { calltime_test_set_clock(nullptr, nullptr); }
  } restore;
  struct row {
    const char* name;
    net_script script;
    int32_t kind;
  };
  // The kind depends on how far the handshake got: silence before a method is chosen counts as a
  // lost connection (1), silence after it as a failure of the proxy (2). The detail is the same
  // for both.
  const row rows[] = {
      {"no method chosen", {net_read(4), net_hold()}, 1},
      {"no connect reply", {net_read(4), net_send(bytes({5, 0})), net_read(10), net_hold()}, 2},
  };
  for (const row& r : rows) {
    net_server proxy({r.script});
    drivertest_answers answers;
    answers.proxy = proxy_answer("SOCKS5", proxy.port(), "no");
    test_clock::tick_step = 2500;  // a reply slice passes a few seconds
    calltime_test_set_clock(test_clock::read_tick, test_clock::read_seconds);
    const drivertest_result got = drivertest_fetch(backend_, "/s", answers, 201, "", 262144, 100);
    calltime_test_set_clock(nullptr, nullptr);
    EXPECT_EQ(got.state, manucsr_state_failed) << r.name << " " << got.proceed_code;
    EXPECT_EQ(got.kind, r.kind) << r.name;
    EXPECT_EQ(got.error.component, 3) << r.name;
    EXPECT_EQ(got.error.detail, ucsrtcp_detail_socks_lost) << r.name;
    // The calls are bounded as well, so a step that kept returning without counting the passed
    // time would fail here.
    EXPECT_LT(got.calls, 40) << r.name;
  }
}

TEST_F(TcpStepTest, AKeptConnectionIsCheckedWithoutWaiting) {
  // (what the server does after the connect, whether the connection is
  // still fit for a request)
  const std::pair<net_script, int> rows[] = {
      {{net_hold()}, 1},
      {{net_send("x"), net_hold()}, 0},
      {{net_close()}, 0},
      {{net_reset()}, 0},
  };
  for (const auto& [script, fit] : rows) {
    net_server server({script});
    ASSERT_NO_FATAL_FAILURE(connect_to(server.port()));
    ASSERT_TRUE(server.wait_settled(1));  // what the server does after the connect is done
    // The check closes a connection it finds unfit, so the open state afterwards equals its
    // result. An unasked byte makes it as unfit as a close does.
    EXPECT_EQ(ucsrtcp_transport_check_idle(tcp_), fit) << fit;
    EXPECT_EQ(ucsrtcp_transport_is_open(tcp_), fit);
    // In the unfit rows the connection is closed already, so the result is not looked at.
    ucsrtcp_close_transport(tcp_);
  }
  // With no connection at all the answer is 0, not an error.
  EXPECT_EQ(ucsrtcp_transport_check_idle(tcp_), 0);
}

TEST_F(TcpStepTest, TheTestServerStopsWithoutWaitingOutAPeerMidRead) {
  // The peer keeps its connection open in the middle of a request: the
  // server's stop ends the read instead of letting it run to its limit.
  net_server server({{net_read(1), net_read_request()}});
  ASSERT_NO_FATAL_FAILURE(connect_to(server.port()));
  int32_t code = 0;
  uint32_t sent = 0;
  // Two bytes: the first satisfies the one-byte read, the second begins a request that never ends.
  ASSERT_EQ(ucsrtcp_send_data(tcp_, 2, "GE", &sent, &code), 1) << code;
  // The first byte read, the server goes on to the request.
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(net_read_limit_ms);
  // Waits until the first read is recorded, so that the stop meets the server in its second read
  // and not before it.
  while (server.reads().empty() && std::chrono::steady_clock::now() - start < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(server.reads().size(), 1u);
  // Runs on its own thread so that the wait can be timed; a direct call would block the test for
  // as long as the stop does.
  std::future<void> stopped = std::async(std::launch::async, [&server] { server.stop(); });
  // Half the limit: far more than a stop takes, far less than the read's wait.
  const bool done = stopped.wait_for(limit / 2) == std::future_status::ready;
  EXPECT_TRUE(done) << "the stop still waits for the read";
  // Comes after the result is taken. If the stop were still waiting, this close would end the
  // server's read; the future's destructor waits for the thread, so the test would otherwise stay
  // there until the read's limit.
  ASSERT_EQ(ucsrtcp_close_transport(tcp_), 1);
}

TEST_F(TcpStepTest, SilentConnectionWithItsRouteKeepsWaiting) {
  net_server server({{net_hold()}});
  ASSERT_NO_FATAL_FAILURE(connect_to(server.port()));
  int32_t code = 0;
  test_clock::tick_step = 60;  // a receive slice ends after two readings
  // Set after connecting, so the connect itself runs on the real clock. TearDown puts that back.
  calltime_test_set_clock(test_clock::read_tick, test_clock::read_seconds);
  char buffer[16];
  uint32_t got = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ucsrtcp_receive_data(tcp_, sizeof buffer, buffer, &got, &code), 0);
    // Code 24 reports that nothing has arrived yet and the caller may try again. It must not turn
    // into a failure however often it comes, here four times over 8 s of the test clock.
    EXPECT_EQ(code, 24);
    test_clock::seconds += 2;  // 3 s and more pass between some of the slices
  }
  // Silence alone does not close the connection.
  EXPECT_EQ(ucsrtcp_transport_is_open(tcp_), 1);
  ASSERT_EQ(ucsrtcp_close_transport(tcp_), 1);
}

}  // namespace
