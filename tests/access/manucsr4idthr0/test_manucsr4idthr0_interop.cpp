// Fetches from programs nobody here wrote: a web server serving a folder, an
// HTTP proxy asking for Basic credentials and a SOCKS 5 proxy with a login,
// each started in the foreground on a free loopback port with our config.
#include <gtest/gtest.h>

#include "drivertest.h"
#include "net_program.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

class InteropTest : public ::testing::Test {
 protected:
  testkit_units units_{DRIVERTEST_UNITS};
  rootclass_object_t backend_ = 0;
  net_folder folder_;
  uint16_t web_port_ = 0;
  std::unique_ptr<net_program> web_;
  const std::string big_ = pattern(200 * 1024);

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    ASSERT_FALSE(folder_.path().empty());
    folder_.write("www/a.txt", "hello from a file\n");
    folder_.write("www/d/big.bin", big_);
    web_port_ = net_free_port();
    folder_.write("lighttpd.conf", "server.document-root = \"" + folder_.path() + "/www\"\n" +
                                       "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(web_port_) +
                                       "\nserver.errorlog = \"" + folder_.path() + "/error.log\"\n" +
                                       "mimetype.assign = (\".txt\" => \"text/plain\", \"\" => "
                                       "\"application/octet-stream\")\n");
    web_ = std::make_unique<net_program>(
        std::vector<std::string>{"lighttpd", "-D", "-f", folder_.path() + "/lighttpd.conf"}, web_port_);
    if (!web_->ok()) GTEST_SKIP() << "lighttpd did not start";
    net_resolver::install();
    net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
    net_resolver::set("proxy.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
    net_resolver::set("localhost", {{net_resolver::v4(127, 0, 0, 1)}, 0});
    backend_ = manucsr4idthr0_object_create();
    ASSERT_NE(backend_, 0u);
  }
  void TearDown() override {
    if (backend_ != 0) {
      EXPECT_EQ(manucsr4idthr0_object_destroy(backend_), 1);
    }
    net_resolver::remove();
    web_.reset();
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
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
    const int lookups = net_resolver::count();
    for (int i = 0; i < 2; ++i) {
      const drivertest_result a = drivertest_fetch(backend_, "/a.txt");
      EXPECT_EQ(a.state, manucsr_state_done) << version << " " << a.proceed_code;
      EXPECT_EQ(a.body, "hello from a file\n") << version;
    }
    EXPECT_EQ(net_resolver::count(), lookups + 1) << version;
    const drivertest_result big = drivertest_fetch(backend_, "/d/big.bin");
    EXPECT_EQ(big.state, manucsr_state_done) << version << " " << big.proceed_code;
    EXPECT_TRUE(big.body == big_) << version << " " << big.body.size();
    const drivertest_result missing = drivertest_fetch(backend_, "/none.txt");
    EXPECT_EQ(missing.state, manucsr_state_failed) << version;
    EXPECT_EQ(missing.kind, 4);
    EXPECT_EQ(missing.error.detail, 5);
    int32_t code = 0;
    ASSERT_EQ(manucsr4idthr0_path_close(backend_, &code), 1);
  }
}

TEST_F(InteropTest, HttpProxyWithBasicCredentials) {
  const uint16_t port = net_free_port();
  folder_.write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
                                      "BasicAuth zuser zpass\nLogLevel Critical\n");
  net_program proxy({"tinyproxy", "-d", "-c", folder_.path() + "/tinyproxy.conf"}, port);
  if (!proxy.ok()) GTEST_SKIP() << "tinyproxy did not start";
  open("localhost");
  drivertest_answers answers;
  answers.proxy = drivertest_answer("TCP", "proxy_info",
                                    "<proxy>HTTP</proxy><host>proxy.zivaron.example</host><port>" +
                                        std::to_string(port) + "</port>");
  answers.credentials = drivertest_answer("HTTP", "proxy_auth_basic", "<login>zuser</login><password>zpass</password>");
  for (const char* target : {"/a.txt", "/d/big.bin"}) {
    const drivertest_result got = drivertest_fetch(backend_, target, answers);
    EXPECT_EQ(got.state, manucsr_state_done) << target << " " << got.proceed_code << " " << got.kind << "/"
                                             << got.error.component << "/" << got.error.detail;
    EXPECT_TRUE(got.body == (std::string(target) == "/a.txt" ? "hello from a file\n" : big_)) << target;
  }
}

TEST_F(InteropTest, SocksProxyWithLogin) {
  const uint16_t port = net_free_port();
  net_program proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "zuser", "-P", "zpass"}, port);
  if (!proxy.ok()) GTEST_SKIP() << "microsocks did not start";
  open("localhost");
  for (const char* remote : {"no", "yes"}) {
    drivertest_answers answers;
    answers.proxy = drivertest_answer("TCP", "proxy_info",
                                      "<proxy>SOCKS5</proxy><host>proxy.zivaron.example</host><port>" +
                                          std::to_string(port) + "</port><remote-dns>" + remote + "</remote-dns>");
    answers.credentials =
        drivertest_answer("TCP", "proxy_auth_socks_v5_cleartext", "<login>zuser</login><password>zpass</password>");
    const drivertest_result got = drivertest_fetch(backend_, "/d/big.bin", answers);
    EXPECT_EQ(got.state, manucsr_state_done) << remote << " " << got.proceed_code << " " << got.kind << "/"
                                             << got.error.detail;
    EXPECT_TRUE(got.body == big_) << remote;
  }
}

}  // namespace
