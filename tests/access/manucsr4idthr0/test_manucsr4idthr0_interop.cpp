// Fetches from programs nobody here wrote: a web server serving a folder, an
// HTTP proxy asking for Basic credentials, a caching proxy asking for Digest
// credentials alone or beside Basic ones, and a SOCKS 5 proxy with a login,
// each started in the foreground on a free loopback port with our config.
#include <gtest/gtest.h>

#include <filesystem>

#include "../real_server.h"
#include "drivertest.h"
#include "net_program.h"

namespace {

// Byte i is i * 131 + i / 7, cut to 8 bits: 0, 131, 6 for the first three, and 150 at i = 7.
// Without the second term the bytes would repeat every 256, and a block moved by that much would
// go unnoticed. The zero at the start also catches code that treats the body as text.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// Starts a real web server on a folder of known files for each test. The proxy tests add their
// proxy in front of it, with its config in the same folder.
class InteropTest : public ::testing::Test {
 protected:
  testkit_units units_{DRIVERTEST_UNITS};
  rootclass_object_t backend_ = 0;
  net_folder folder_;
  uint16_t web_port_ = 0;
  std::unique_ptr<net_program> web_;
  // 204800 bytes, which stays under the driver's default response limit of 262144.
  const std::string big_ = pattern(200 * 1024);

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    ASSERT_FALSE(folder_.path().empty());
    folder_.write("www/a.txt", "hello from a file\n");
    folder_.write("www/d/big.bin", big_);
    web_port_ = net_free_port();
    // The document root is the www folder, so the config and the error log beside it are not
    // served.
    folder_.write("lighttpd.conf", "server.document-root = \"" + folder_.path() + "/www\"\n" +
                                       "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(web_port_) +
                                       "\nserver.errorlog = \"" + folder_.path() + "/error.log\"\n" +
                                       "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => "
                                       "\"application/octet-stream\")\n");
    web_ = std::make_unique<net_program>(
        std::vector<std::string>{"lighttpd", "-D", "-f", folder_.path() + "/lighttpd.conf"}, web_port_);
    // Returning here leaves backend_ at 0, which TearDown has to allow for.
    if (!web_->ok()) return real_server_did_not_start("lighttpd");
    net_resolver::install_loopback_names();
    backend_ = manucsr4idthr0_object_create();
    ASSERT_NE(backend_, 0u);
  }
  // GoogleTest runs this even after SetUp failed, hence the test for a back-end that was never
  // created. The web server is released before the heap is compared, as it was made after the
  // baseline was taken.
  void TearDown() override {
    if (backend_ != 0) {
      EXPECT_EQ(manucsr4idthr0_object_destroy(backend_), 1);
    }
    net_resolver::remove();
    web_.reset();
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // The host is the name the back-end connects to or hands to a proxy. The port is that of the web
  // server in every case; a proxy's own port travels in the answer to the proxy question.
  void open(const std::string& host, const std::string& extra = "") {
    ucsrtest_string p(drivertest_path(web_port_, extra, "loopback", host));
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_open(backend_, p, 1, &code), 1) << code;
  }
  uint64_t heap_ = 0;
};

TEST_F(InteropTest, WebServerOverBothVersions) {
  for (const std::string version : {"1.1", "1.0"}) {
    open("www.zivaron.example", "<http-version>" + version + "</http-version>");
    // Taken after the path is opened, so the difference below counts only what the fetches look
    // up.
    const int lookups = net_resolver::count();
    for (int i = 0; i < 2; ++i) {
      const drivertest_result a = drivertest_fetch(backend_, "/a.txt");
      EXPECT_EQ(a.state, manucsr_state_done) << version << " " << a.proceed_code;
      EXPECT_EQ(a.body, "hello from a file\n") << version;
    }
    // Two fetches cost one lookup, in version 1.0 as well: the address is kept with the open path,
    // whatever becomes of the connection. Opening the path again for the next version starts
    // afresh.
    EXPECT_EQ(net_resolver::count(), lookups + 1) << version;
    const drivertest_result big = drivertest_fetch(backend_, "/d/big.bin");
    EXPECT_EQ(big.state, manucsr_state_done) << version << " " << big.proceed_code;
    // Compared inside EXPECT_TRUE so that a failure prints the size rather than 200 KB of binary
    // data.
    EXPECT_TRUE(big.body == big_) << version << " " << big.body.size();
    // A real 404 must give the same kind 4 and detail 5 as the scripted one in
    // FailuresEndTheFetch.
    const drivertest_result missing = drivertest_fetch(backend_, "/none.txt");
    EXPECT_EQ(missing.state, manucsr_state_failed) << version;
    EXPECT_EQ(missing.kind, 4);
    EXPECT_EQ(missing.error.detail, 5);
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

// Both files go through a proxy that wants a login, on one open path. The driver hands over the
// credentials when the back-end asks for them.
TEST_F(InteropTest, HttpProxyWithBasicCredentials) {
  const uint16_t port = net_free_port();
  folder_.write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
                                      "BasicAuth zuser zpass\nLogLevel Critical\n");
  net_program proxy({"tinyproxy", "-d", "-c", folder_.path() + "/tinyproxy.conf"}, port);
  if (!proxy.ok()) return real_server_did_not_start("tinyproxy");
  // The proxy is a separate process that the test's resolver does not reach, so the web server
  // goes by localhost, a name the proxy can look up for itself.
  open("localhost");
  drivertest_answers answers;
  answers.proxy = drivertest_answer("TCP", "proxy_info",
                                    "<proxy>HTTP</proxy><host>proxy.zivaron.example</host><port>" +
                                        std::to_string(port) + "</port>");
  answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>zuser</login><password>zpass</password>");
  for (const char* target : {"/a.txt", "/d/big.bin"}) {
    const drivertest_result got = drivertest_fetch(backend_, target, answers);
    // Prints kind, component and detail, because with an outside program the error record is the
    // quickest way to see which side gave up.
    EXPECT_EQ(got.state, manucsr_state_done) << target << " " << got.proceed_code << " " << got.kind << "/"
                                             << got.error.component << "/" << got.error.detail;
    EXPECT_TRUE(got.body == (std::string(target) == "/a.txt" ? "hello from a file\n" : big_)) << target;
  }
}

TEST_F(InteropTest, HttpProxyWithDigestCredentials) {
  // Started as root, the proxy runs its login helpers under its own user:
  // they must be able to read the folder.
  namespace fs = std::filesystem;
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  folder_.write("digest.pw", "zuser:zpass\n");
  folder_.write("basic.pw", "zuser:$1$zsalt$Y.9dA2AVnYDY0Llk87joM0\n");  // MD5-crypt of zpass
  // The helpers are looked for in this fixed folder, so a system that keeps them elsewhere needs
  // another path here.
  const std::string helpers = "/usr/lib/squid/";
  // The Digest helper reads the plain password from its file, while the Basic one below needs a
  // hash. That is why the same login is written twice.
  const std::string digest = "auth_param digest program " + helpers + "digest_file_auth " + folder_.path() +
                             "/digest.pw\nauth_param digest realm zrealm\nauth_param digest children 1 startup=1\n";
  const std::string basic = "auth_param basic program " + helpers + "basic_ncsa_auth " + folder_.path() +
                            "/basic.pw\nauth_param basic realm zrealm\nauth_param basic children 1 startup=1\n";
  // The proxy offers its schemes in the order they are configured: Basic
  // comes first in the second case, and Digest must still be chosen.
  struct row {
    const char* name;
    std::string schemes;
    uint16_t port;
    std::unique_ptr<net_program> proxy;
  };
  row rows[] = {{"Digest", digest, 0, nullptr}, {"Basic and Digest", basic + digest, 0, nullptr}};
  // Both start before the fetches and stop together: a stop takes the proxy
  // about two seconds.
  for (size_t i = 0; i < 2; ++i) {
    // Each proxy gets its own port and config file, but both share the folder and the two password
    // files.
    row& r = rows[i];
    r.port = net_free_port();
    const std::string conf = "squid" + std::to_string(i) + ".conf";
    // Caching is denied so that each fetch really reaches the web server, and doing without a pid
    // file lets two proxies run side by side. Only a local client with a login gets through;
    // everything else is refused.
    folder_.write(conf, "http_port 127.0.0.1:" + std::to_string(r.port) +
                            "\npid_filename none\ncache_log /dev/null\naccess_log none\ncache deny all\n"
                            "cache_mem 8 MB\nshutdown_lifetime 0 seconds\n" +
                            r.schemes +
                            "acl login proxy_auth REQUIRED\nhttp_access allow localhost login\nhttp_access deny all\n");
    for (const std::string& file : {std::string("digest.pw"), std::string("basic.pw"), conf}) {
      fs::permissions(folder_.path() + "/" + file, fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::others_read);
    }
    r.proxy = std::make_unique<net_program>(
        std::vector<std::string>{"squid", "-N", "-f", folder_.path() + "/" + conf}, r.port);
  }
  // Declared after the rows, so it is destroyed before them: both proxies are told to stop before
  // either one's own cleanup runs. It also works when an assertion leaves the test early. It needs
  // both pointers set, which the loop above has done by now.
  struct stop_together {
    row* rows;
    ~stop_together() {
      for (size_t i = 0; i < 2; ++i) rows[i].proxy->terminate();
    }
  } stop{rows};
  for (const row& r : rows) {
    const char* name = r.name;
    const uint16_t port = r.port;
    ASSERT_TRUE(r.proxy->ok()) << name << ": squid did not start";
    open("localhost");
    drivertest_answers answers;
    answers.proxy = drivertest_answer("TCP", "proxy_info",
                                      "<proxy>HTTP</proxy><host>proxy.zivaron.example</host><port>" +
                                          std::to_string(port) + "</port>");
    // Only Digest credentials are on offer. In the second case the question checked below shows
    // that the back-end did not settle for Basic, though the proxy names it first.
    answers.credentials =
        drivertest_answer("HTTP", "proxy_auth_digest", "<login>zuser</login><password>zpass</password>");
    for (const char* target : {"/a.txt", "/d/big.bin"}) {
      const drivertest_result got = drivertest_fetch(backend_, target, answers);
      EXPECT_EQ(got.state, manucsr_state_done) << name << " " << target << " " << got.proceed_code << " "
                                               << got.kind << "/" << got.error.component << "/" << got.error.detail;
      EXPECT_TRUE(got.body == (std::string(target) == "/a.txt" ? "hello from a file\n" : big_)) << name << target;
      ASSERT_FALSE(got.questions.empty()) << name;
      // The credentials question is the last one of each fetch, so the back-end asks for the login
      // again on the second file instead of keeping it.
      EXPECT_NE(got.questions.back().find("'proxy_auth_digest'"), std::string::npos) << name;
    }
    // A wrong password is refused once, not asked for again and again.
    answers.credentials =
        drivertest_answer("HTTP", "proxy_auth_digest", "<login>zuser</login><password>wrong</password>");
    // The fetches before this one already settled the user agent for the open path, so it adds no
    // question to the count below.
    const drivertest_result refused = drivertest_fetch(backend_, "/a.txt", answers);
    EXPECT_EQ(refused.state, manucsr_state_failed) << name << " " << refused.proceed_code;
    EXPECT_EQ(refused.kind, 2) << name;
    EXPECT_EQ(refused.error.component, 5) << name;
    EXPECT_EQ(refused.error.detail, ucsrhttp_detail_credentials_refused) << name;
    EXPECT_EQ(refused.questions.size(), 2u) << name;  // the proxy and the credentials, once
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

// Fetches the large file through a SOCKS 5 proxy that demands a login, once for each setting of
// remote-dns.
TEST_F(InteropTest, SocksProxyWithLogin) {
  const uint16_t port = net_free_port();
  net_program proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "zuser", "-P", "zpass"}, port);
  if (!proxy.ok()) return real_server_did_not_start("microsocks");
  open("localhost");
  // The setting decides who turns localhost into an address: the back-end with "no", the proxy
  // with "yes". Both rounds share one open path, so a proxy answer that changes between fetches
  // has to work as well.
  for (const char* remote : {"no", "yes"}) {
    drivertest_answers answers;
    answers.proxy = drivertest_answer("TCP", "proxy_info",
                                      "<proxy>SOCKS5</proxy><host>proxy.zivaron.example</host><port>" +
                                          std::to_string(port) + "</port><remote-dns>" + remote + "</remote-dns>");
    // Here the login is a TCP question, not an HTTP one as with the other proxies, because SOCKS
    // asks for it before any HTTP is sent.
    answers.credentials =
        drivertest_answer("TCP", "proxy_auth_socks_v5_cleartext", "<login>zuser</login><password>zpass</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/d/big.bin", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << remote << " " << got.proceed_code << " " << got.kind << "/"
                                             << got.error.detail;
    // The binary file shows that the bytes after the SOCKS exchange come through unchanged and
    // that nothing of the exchange ends up in the body.
    EXPECT_TRUE(got.body == big_) << remote;
  }
}

}  // namespace
