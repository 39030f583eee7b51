// Ten slide document managers rendering the demo site's slides at once, one
// per thread, each getting the pictures of its goldens.
#include <string>
#include <thread>
#include <vector>

#include "demo_render.h"

namespace {

using DemoRenderThreads = demo_render::fixture;

TEST_F(DemoRenderThreads, TenManagersAtOnce) {
  std::vector<const char*> slides;
  for (const demo_site::document& doc : demo_site::documents) {
    if (!doc.redirect) slides.push_back(doc.name);
  }
  // Goldens are read before the first thread starts, so a missing one can end the test while there
  // is nothing to join.
  std::vector<std::string> leads, vignettes;
  for (const char* slide : slides) {
    leads.push_back(demo_render::golden(demo_render::slide_name(slide) + "-lead"));
    vignettes.push_back(demo_render::golden(demo_render::slide_name(slide) + "-vignette"));
    ASSERT_FALSE(leads.back().empty()) << slide;
  }
  constexpr int threads = 10;
  // Sized up front: each thread writes only its own element and the vector never grows, so no lock
  // is needed.
  std::vector<std::string> outcome(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // The table has five slides that do not redirect, so threads 2 and 7 both render slide 2 at
      // the same time.
      const size_t k = static_cast<size_t>(t) % slides.size();
      const demo_render::slide s = demo_render::render(slides[k]);
      outcome[t] = !s.failure.empty()                                ? s.failure
                   : demo_render::differing(s.lead, leads[k]) != 0     ? "lead differs"
                   : demo_render::differing(s.vignette, vignettes[k]) != 0 ? "vignette differs"
                                                                        : "";
    });
  }
  for (std::thread& w : workers) w.join();
  // Read only after the joins, when no thread writes any more.
  for (int t = 0; t < threads; ++t) EXPECT_EQ(outcome[t], "") << slides[static_cast<size_t>(t) % slides.size()];
}

}  // namespace
