// A resolution through a real web server: lighttpd serves the lookup document
// at its digest folder and the site's home slide below the root it names.
#include <memory>
#include <string>

#include "../real_server.h"
#include "lookuptest.h"
#include "net_program.h"
#include "net_resolver.h"

namespace {

using namespace lookuptest;

// Each run goes through GenzFixture's resolver object to lighttpd on 127.0.0.1. SetUp picks the
// port first because both the configuration file and the test's paths carry it; the test fills www
// and then starts the server.
class GenznslInterop : public GenzFixture {
 protected:
  net_folder folder_;
  uint16_t port_ = 0;
  std::unique_ptr<net_program> web_;

  void SetUp() override {
    GenzFixture::SetUp();
    port_ = net_free_port();
    folder_.write("lighttpd.conf", "server.document-root = \"" + folder_.path() + "/www\"\n" +
                                       "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port_) +
                                       "\nserver.errorlog = \"" + folder_.path() + "/error.log\"\n");
    net_resolver::install();
    // Lookup paths name ns_host, so this entry is what leads them to the address lighttpd binds.
    net_resolver::set(ns_host, {{net_resolver::v4(127, 0, 0, 1)}, 0});
  }
  void TearDown() override {
    // A null list puts the built-in server table back, so the port of this test does not stay
    // behind for a later one.
    genznsl_test_set_servers(nullptr, 0);
    net_resolver::remove();
    web_.reset();
    GenzFixture::TearDown();
  }
};

TEST_F(GenznslInterop, LighttpdServesTheLookupAndTheSite) {
  const std::string slide = "<?xml version='1.0'?><zsdl-slide/>";
  const std::string root = "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>" +
                           ns_host + "</domain-name><port>" + std::to_string(port_) +
                           "</port><directory>/demo</directory></ucsr-path>";
  // b0/98/88 is the digest folder of zivaron*demo; a file in another folder would be answered with
  // a 404.
  std::filesystem::create_directories(folder_.path() + "/www/b0/98/88");
  std::filesystem::create_directories(folder_.path() + "/www/demo");
  folder_.write("www/b0/98/88/" + lookup_name("zivaron*demo"), lookup_doc("zivaron*demo", {root}));
  folder_.write("www/demo/index.zsdl", slide);
  // -D keeps lighttpd in the foreground, so the process started here is the server itself and not
  // a parent that exits.
  web_ = std::make_unique<net_program>(
      std::vector<std::string>{"lighttpd", "-D", "-f", folder_.path() + "/lighttpd.conf"}, port_);
  if (!web_->ok()) return real_server_did_not_start("lighttpd");
  const std::string path = server_path(port_);
  const char* paths[] = {path.c_str()};
  ASSERT_EQ(genznsl_test_set_servers(paths, 1), 1);
  const genztest_run r = run("zivaron*demo");
  ASSERT_EQ(r.succeeded, 1) << r.message;
  EXPECT_EQ(fetch(r.root, r.home), slide);
  ASSERT_EQ(genznsl_stop(gen_), 1);
  // An address the server has no file for is not registered.
  const genztest_run missing = run("zivaron*other");
  // No file exists for this address, so lighttpd's own 404 has to end as label 958 with rejected
  // set.
  EXPECT_EQ(missing.message, label_message(958, "zivaron*other"));
  EXPECT_EQ(missing.rejected, 1);
}

}  // namespace
