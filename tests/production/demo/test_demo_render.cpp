// The demo site's slides as the slide task renders them: parsed and rendered
// in mode 1 with their pictures, every slide rule passed, and the lead and
// vignette pictures equal to the goldens in data/, pixel for pixel.
//
// Goldens: after a deliberate change of a slide or of the rendering, run this
// test with ZPRT_DEMO_REWRITE_GOLDENS=1 to rewrite data/<slide>-lead.png and
// data/<slide>-vignette.png, look at them, and commit them. A picture that
// differs is written into the working folder as demo-<slide>-<picture>.png.
#include <cstdlib>
#include <fstream>
#include <string>

#include "demo_render.h"

namespace {

using DemoRender = demo_render::fixture;

TEST_F(DemoRender, EverySlideMatchesItsGoldens) {
  const char* rewrite = std::getenv("ZPRT_DEMO_REWRITE_GOLDENS");
  for (const demo_site::document& doc : demo_site::documents) {
    if (doc.redirect) continue;
    SCOPED_TRACE(doc.name);
    const demo_render::slide s = demo_render::render(doc.name);
    ASSERT_EQ(s.failure, "");
    const std::string name = demo_render::slide_name(doc.name);
    for (const auto& [picture, pixels, png] : {std::tuple{"-lead", &s.lead, &s.lead_png},
                                               std::tuple{"-vignette", &s.vignette, &s.vignette_png}}) {
      if (rewrite != nullptr && rewrite[0] == '1') {
        std::ofstream(std::string(ZPRT_DEMO_GOLDENS) + "/" + name + picture + ".png", std::ios::binary) << *png;
        continue;
      }
      const size_t differing = demo_render::differing(*pixels, demo_render::golden(name + picture));
      EXPECT_EQ(differing, 0u) << name << picture << " differs from its golden; see demo-" << name << picture << ".png";
      if (differing != 0) std::ofstream("demo-" + name + picture + ".png", std::ios::binary) << *png;
    }
  }
}

}  // namespace
