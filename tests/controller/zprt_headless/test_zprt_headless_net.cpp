// The demo site end to end through the name system: lighttpd on loopback
// serves the lookup document of zivaron*demo, whose root is a folder on the
// same server holding a copy of the demo site. The client is the headless one
// of the shared library's test, linked here with the library's archives so
// that the name-server list and the host resolver can be pointed at loopback.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "../../access/genznsl/lookuptest.h"
#include "../../access/real_server.h"
#include "headless_site.h"
#include "net_program.h"
#include "net_resolver.h"

namespace {

const std::string net_address = "zivaron*demo";

class HeadlessNameServer : public HeadlessSiteVisit {
 protected:
  net_folder folder_;
  uint16_t port_ = 0;
  std::unique_ptr<net_program> web_;

  void SetUp() override {
    HeadlessSiteVisit::SetUp();
    if (HasFatalFailure()) return;
    using namespace lookuptest;
    port_ = net_free_port();
    const std::string www = folder_.path() + "/www";
    folder_.write("lighttpd.conf", "server.document-root = \"" + www + "\"\nserver.bind = \"127.0.0.1\"\n" +
                                       "server.port = " + std::to_string(port_) + "\nserver.errorlog = \"" +
                                       folder_.path() + "/error.log\"\n" +
                                       "server.modules += (\"mod_accesslog\")\naccesslog.filename = \"" +
                                       folder_.path() + "/access.log\"\n");
    std::error_code error;
    std::filesystem::create_directories(www + "/b0/98/88", error);
    ASSERT_FALSE(error) << error.message();
    // The site's own files only: the test configuration stays in the output
    // folder, where it plays no part in this road.
    std::filesystem::copy(ZPRT_HEADLESS_SITE, www + "/demo", std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::remove(www + "/demo/configuration-for-testing.xml", error);
    const std::string root = "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>" +
                             ns_host + "</domain-name><port>" + std::to_string(port_) +
                             "</port><directory>/demo</directory></ucsr-path>";
    // The lookup name needs the address units, cruising once the library is;
    // b0/98/88 is the folder the name server is asked in for this address.
    folder_.write("www/b0/98/88/" + lookup_name(net_address), lookup_doc(net_address, {root}));
    web_ = std::make_unique<net_program>(
        std::vector<std::string>{"lighttpd", "-D", "-f", folder_.path() + "/lighttpd.conf"}, port_);
    if (!web_->ok()) return real_server_did_not_start("lighttpd");
    net_resolver::install();
    net_resolver::set(ns_host, {{net_resolver::v4(127, 0, 0, 1)}, 0});
    const std::string server = server_path(port_);
    const char* servers[] = {server.c_str()};
    ASSERT_EQ(genznsl_test_set_servers(servers, 1), 1);
  }

  void TearDown() override {
    HeadlessSiteVisit::TearDown();
    genznsl_test_set_servers(nullptr, 0);
    net_resolver::remove();
    web_.reset();
  }
};

class HeadlessNet : public HeadlessNameServer, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HeadlessNet, TheDemoSiteFoundThroughTheNameServerOpensShowsItsSlidesFollowsAClickAndIsRemembered) {
  visit(net_address, GetParam());
  // Host names went to the test's resolver, never the machine's, and the
  // server was asked for the lookup document and the slides below the root.
  EXPECT_GE(net_resolver::count(), 1);
  web_.reset();  // the server writes its log out as it stops
  const std::string log = headless_site::file_text(folder_.path() + "/access.log");
  EXPECT_NE(log.find("GET /b0/98/88/" + lookuptest::lookup_name(net_address)), std::string::npos) << log;
  EXPECT_NE(log.find("GET /demo/index.zsdl"), std::string::npos) << log;
}

// An address the name server has no document for opens no window: its error
// goes to the error dialog, naming the address, and the recents stay clear.
TEST_F(HeadlessNameServer, AnAddressTheNameServerDoesNotKnowRaisesItsErrorAndOpensNothing) {
  const std::string unknown = "zivaron*other";
  headless::client c;
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(run(c), 200);
  ASSERT_EQ(headless_site::open_directly(c, unknown), 200);
  ASSERT_TRUE(c.wait_until([&] { return !c.error_texts().empty(); }, 60)) << "no error within the bound";
  EXPECT_NE(c.error_texts().front().find(unknown), std::string::npos) << c.error_texts().front();
  EXPECT_TRUE(c.opens().empty());
  EXPECT_TRUE(c.slides().empty());
  ASSERT_TRUE(quit_and_shut_down(c));
  int32_t status = 0;
  EXPECT_EQ(c.stop(&status), 1);
  EXPECT_EQ(headless_site::file_text(out_ + "/config/recents.xml").find(unknown), std::string::npos);
  EXPECT_TRUE(c.failures().empty()) << c.failures().front();
}

INSTANTIATE_TEST_SUITE_P(SlideFormats, HeadlessNet,
                         ::testing::Values(headless_site::straight_rgba, headless_site::premultiplied_rgba),
                         headless_site::format_name);

}  // namespace
