// The slide task over HTTP on loopback: a site served from a folder, a
// dynamic slide that shows what its request carried, a server that never
// answers and one that closes early.
#include <gtest/gtest.h>
#include <netdb.h>

#include <filesystem>
#include <string>

#include "genzsdltest.h"
#include "net_resolver.h"
#include "net_server.h"
#include "site_server.h"

namespace {

class GenzsdlHttp : public genzsdltest_fixture {
 protected:
  void SetUp() override {
    genzsdltest_fixture::SetUp();
    net_resolver::install();
    net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
  }
  void TearDown() override {
    net_resolver::remove();
    genzsdltest_fixture::TearDown();
  }
  manucsr_object_t open_http(uint16_t port) {
    return open(
        "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>www.zivaron.example"
        "</domain-name><port>" +
        std::to_string(port) + "</port><directory>/</directory></ucsr-path>");
  }
  genzsdltest_request http_request(uint16_t port, const std::string& file = "/index.zsdl") {
    genzsdltest_request q = request(open_http(port), file);
    q.network = "IP_DNS_TCP_HTTP";
    return q;
  }
};

// The request body, kept as printable text inside a comment of the slide.
std::string echo_slide(const std::string& request_body) {
  std::string kept;
  for (char c : request_body) {
    if (c >= 0x20 && c < 0x7f && c != '-') kept += c;
  }
  return genzsdltest_slide("<!-- " + kept + " -->\n");
}

TEST_F(GenzsdlHttp, ASiteAndADynamicSlide) {
  site("/index.zsdl", genzsdltest_image_slide("/pic.png"));
  site("/pic.png", genzsdltest_png());
  site_server server(dir_ + "/site", [](const std::string& path, const std::string& body, std::string* out) {
    if (path != "/dyn.zsdl") return false;
    *out = echo_slide(body);
    return true;
  });
  ASSERT_TRUE(server.ok());
  const genzsdltest_outcome plain = run(http_request(server.port()));
  ASSERT_TRUE(plain.succeeded) << plain.error;
  EXPECT_EQ(plain.result.error_slide, 0) << plain.slide_code;
  EXPECT_EQ(plain.text(), genzsdltest_image_slide("/pic.png"));

  genzsdltest_request q = http_request(server.port(), "/dyn.zsdl");
  q.kind = 402;
  q.navigation = 2;
  q.session = {{"visitor", "v17"}};
  q.fields = {{"page", "two"}};
  q.entry_key = "password";
  q.entry_value = "open sesame";
  q.concealed = true;
  const genzsdltest_outcome dynamic = run(q);
  ASSERT_TRUE(dynamic.succeeded) << dynamic.error;
  EXPECT_EQ(dynamic.result.error_slide, 0) << dynamic.slide_code;
  for (const char* part : {"visitor", "v17", "page", "two", "password", "open sesame"}) {
    EXPECT_NE(dynamic.text().find(part), std::string::npos) << part << " in " << dynamic.text();
  }
}

TEST_F(GenzsdlHttp, TheDemoSite) {
  const std::filesystem::path demo = GENZSDLTEST_DEMO_DIR;
  if (!std::filesystem::exists(demo / "index.zsdl")) GTEST_SKIP() << "no demo site";
  site_server server(demo.string());
  ASSERT_TRUE(server.ok());
  for (const char* file : {"/index.zsdl", "/again.zsdl", "/pictures.zsdl"}) {
    const genzsdltest_outcome o = run(http_request(server.port(), file));
    EXPECT_TRUE(o.succeeded) << file << " " << o.error;
    EXPECT_EQ(o.result.error_slide, 0) << file << " " << o.slide_code;
  }
}

// A server that takes the request and never answers: the time budget, on
// the test clock, ends it with the time-limit slide.
TEST_F(GenzsdlHttp, AServerThatNeverAnswers) {
  net_server server({{net_read_request(), net_hold()}});
  ASSERT_TRUE(server.ok());
  genzsdltest_clock::install(1000, 2000);
  const genzsdltest_outcome o = run(http_request(server.port()), -1, 20000);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.slide_code, 1007) << o.error;
  EXPECT_EQ(o.result.error_slide, 1);
}

// A server that closes before answering: the network error slide.
TEST_F(GenzsdlHttp, AServerThatClosesEarly) {
  net_server server({{net_read_request(), net_close()}});
  ASSERT_TRUE(server.ok());
  const genzsdltest_outcome o = run(http_request(server.port()), -1, 20000);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.result.error_slide, 1) << o.error;
  EXPECT_EQ(o.slide_code, 3006);  // TCP, the connection lost
}

}  // namespace
