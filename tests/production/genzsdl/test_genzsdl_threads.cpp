// Ten slide tasks on ten threads at once, as ten processors run them: half
// over one local folder path, half each over its own HTTP path.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "genzsdltest.h"
#include "net_resolver.h"
#include "site_server.h"

namespace {

// Runs genzsdl tasks to their end on separate threads and checks the results once all have
// finished. The main thread sets up a small site, reachable as a folder and over loopback HTTP,
// then creates and starts each task; the workers only step their own task with genzsdl_zone and
// read its progress. The folder handle, the server and the resolver entry are shared, while labels
// and results belong to one task each.
class GenzsdlThreads : public genzsdltest_fixture {};

TEST_F(GenzsdlThreads, TenTasksOnTenThreads) {
  const std::string slide = genzsdltest_image_slide("/pic.png");
  site("/index.zsdl", slide);
  site("/pic.png", genzsdltest_png());
  site("/loop.zsdl", genzsdltest_redirect("/loop.zsdl"));
  site_server server(dir_ + "/site");
  ASSERT_TRUE(server.ok());
  net_resolver::install();
  net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
  const manucsr_object_t folder = open_site();
  constexpr int count = 10;
  std::vector<genzsdl_object_t> tasks;
  std::vector<zpuit_object_t> labels;
  for (int i = 0; i < count; ++i) {
    // Create and start happen before the worker runs, as under the
    // processor's lock; each task has its own label object.
    labels.push_back(zpuit_object_create());
    ASSERT_EQ(zpuit_init(labels.back(), 1), 1);
    // Tasks 3 and 7 ask for the slide that redirects to itself. They must still succeed, but with
    // error_slide set; both are odd, so both go over HTTP.
    genzsdltest_request q = request(folder, i % 4 == 3 ? "/loop.zsdl" : "/index.zsdl");
    if (i % 2 == 1) {
      q = request(open("<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>"
                       "www.zivaron.example</domain-name><port>" +
                       std::to_string(server.port()) + "</port><directory>/</directory></ucsr-path>"),
                  q.file);
      q.network = "IP_DNS_TCP_HTTP";
    }
    q.labels = labels.back();
    tasks.push_back(task());
    genzsdltest_input in(q);
    ASSERT_EQ(genzsdl_start(tasks.back(), in.get()), 1);
  }
  std::vector<std::thread> workers;
  // One int per task: vector<bool> packs its flags, and workers writing neighbouring ones would
  // race.
  std::vector<int> ended(count, 0);
  for (int i = 0; i < count; ++i) {
    // i is captured by value because the loop goes on changing it while the workers run.
    workers.emplace_back([&, i] {
      int more = 1, steps = 0;
      while (more && steps++ < 100000) {
        if (genzsdl_zone(tasks[i], &more) != 1) break;
        int32_t percent = 0;
        genzsdl_get_progress(tasks[i], &percent);
      }
      ended[i] = more == 0;
    });
  }
  // Joined before the ASSERT below, since leaving the test with joinable threads would terminate
  // the process.
  for (std::thread& w : workers) w.join();
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(ended[i]) << i;
    EXPECT_EQ(genzsdl_is_succeeded(tasks[i]), 1) << i;
    genzsdl_result_t r{};
    ASSERT_EQ(genzsdl_get_result(tasks[i], &r), 1);
    EXPECT_NE(r.lead, 0u) << i;
    EXPECT_EQ(r.error_slide, i % 4 == 3 ? 1 : 0) << i;
    if (i % 4 != 3) {
      EXPECT_EQ(xmltest_text(r.document_text), slide) << i;
    }
  }
  for (genzsdl_object_t t : tasks) genzsdl_stop(t);
  for (zpuit_object_t l : labels) zpuit_object_destroy(l);
  net_resolver::remove();
}

}  // namespace
