// Ten managers on ten threads parse and render the demo slides at once, each
// with its own objects and the text engine's shared font cache: every thread
// gets the pictures one thread alone gets.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manzsdl_testing.h"

namespace {

using namespace manzsdl_testing;

// Renders one demo slide and gives its lead's bytes; empty on any failure.
std::string render_demo(const std::string& name) {
  const manzsdl_object_t m = manzsdl_object_create();
  const std::string text = read_file(std::string(MANZSDL_DEMO_DIR) + "/" + name + ".zsdl");
  const mstring_object_t bytes = manzsdl_testing::bytes(text);
  int32_t status = 0;
  std::string out;
  if (manzsdl_parse_perform(m, manzsdl_encoding_utf8, manzsdl_version, 1, bytes, &status)) {
    hold_site_files(m, MANZSDL_DEMO_DIR);
    xrepresentation_object_t lead = 0, vignette = 0;
    xrepresentation_raw_data_t raw{};
    uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
    uint32_t n = 0;
    if (manzsdl_render_perform(m, 1, &status) && manzsdl_render_get_rendered_slide(m, &lead, &vignette, &status) &&
        xrepresentation_get_raw_data(lead, &raw) && bmp_rgba_get_data(raw.image, nullptr, &n, &r, &g, &b, &a)) {
      for (uint8_t* plane : {r, g, b, a}) out.append(reinterpret_cast<const char*>(plane), n);
    }
  }
  mstring_object_destroy(bytes);
  manzsdl_object_destroy(m);
  return out;
}

TEST(ManzsdlThreads, TenManagersRenderAtOnce) {
  auto units = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{MANZSDL_TEST_UNITS});
  ASSERT_TRUE(units->ok());
  srvrootpaths_paths_t paths{};
  paths.path[0] = MANZSDL_RESOURCE_DIR;
  ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  const std::vector<std::string> names{"index", "scripts", "pictures", "shapes", "farewell"};
  std::vector<std::string> alone;
  for (const std::string& name : names) {
    alone.push_back(render_demo(name));
    ASSERT_FALSE(alone.back().empty()) << name;
  }
  std::vector<int> mismatches(10, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < names.size(); ++k) {
        const size_t i = (k + t) % names.size();
        if (render_demo(names[i]) != alone[i]) ++mismatches[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 10; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  srvrootpaths_clear();
  units.reset();
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
}

}  // namespace
