// The demo site's visit as a client makes it, for the tests that open it by
// one address or another: opened directly, its window's commands in one turn,
// the home slide's pixels against our golden picture, its masks and buttons,
// a click to the next slide and its golden, then quit with the visit kept in
// the recents.
//
// Run with ZPRT_HEADLESS_REWRITE_GOLDENS=1 to rewrite data/*.png from the
// straight run, look at them, and commit them. A picture that differs is
// written into the working folder as headless-<name>.png.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "headless_fixture.h"

namespace headless_site {

constexpr int32_t straight_rgba = 3003003;
constexpr int32_t premultiplied_rgba = 3003007;

constexpr int32_t site_open = ZPRT_UI_ZSITES_COMMAND_SITE_OPEN;
constexpr int32_t site_show = ZPRT_UI_ZSITES_COMMAND_SITE_SHOW;
constexpr int32_t site_update_slide = ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_SLIDE;
constexpr int32_t site_update_properties = ZPRT_UI_ZSITES_COMMAND_SITE_UPDATE_PROPERTIES;
constexpr int32_t button_same_site = 3001;

// Test names of the two formats.
inline std::string format_name(const ::testing::TestParamInfo<int32_t>& info) {
  return info.param == straight_rgba ? "Straight" : "Premultiplied";
}

inline bool rewrite_goldens() {
  const char* v = std::getenv("ZPRT_HEADLESS_REWRITE_GOLDENS");
  return v != nullptr && std::string(v) == "1";
}

// Compares a popped picture with the golden `name` (straight RGBA), turned
// into `format` first.
inline void expect_golden(const headless::picture& got, const std::string& name, int32_t format) {
  const std::string path = std::string(ZPRT_HEADLESS_GOLDENS) + "/" + name + ".png";
  if (rewrite_goldens() && format == straight_rgba) {
    ASSERT_TRUE(headless::write_png(path, got)) << path;
  }
  headless::picture golden;
  ASSERT_TRUE(headless::read_png(path, &golden)) << path << " is missing; see the note at the top";
  if (format == premultiplied_rgba) golden = headless::premultiplied(golden);
  ASSERT_EQ(got.width, golden.width) << name;
  ASSERT_EQ(got.height, golden.height) << name;
  size_t differing = 0;
  for (size_t i = 0; i < got.bytes.size() && i < golden.bytes.size(); i += 4) {
    differing += std::equal(&got.bytes[i], &got.bytes[i] + 4, &golden.bytes[i]) ? 0 : 1;
  }
  EXPECT_EQ(got.bytes.size(), golden.bytes.size()) << name;
  EXPECT_EQ(differing, 0u) << name << " differs from its golden; see headless-" << name << ".png";
  if (differing != 0 && format == straight_rgba) headless::write_png("headless-" + name + ".png", got);
}

inline int32_t open_directly(headless::client& c, const std::string& address) {
  return c.turn([&](int32_t h) {
    const address_text_record open{
        ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY,
        {static_cast<uint32_t>(address.size()), reinterpret_cast<const uint8_t*>(address.data())}};
    int32_t status = 0;
    zprt_controller_event_open_zivaron_address_directly_report(h, &open, &status);
    return status;
  });
}

inline int32_t click(headless::client& c, int32_t site_id, int32_t button) {
  return c.turn([&](int32_t h) {
    const button_activation_record r{ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON, site_id, button};
    int32_t status = 0;
    zprt_ui_zsites_event_activate_button_report(h, &r, &status);
    return status;
  });
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace headless_site

class HeadlessSiteVisit : public Headless {
 protected:
  // The whole visit of the demo site opened as `address`, in slide format
  // `format`; the window, the recents and every pop name `address`.
  void visit(const std::string& address, int32_t format) {
    using namespace headless_site;
    headless::client c;
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(run(c, format), 200);
    ASSERT_EQ(open_directly(c, address), 200);
    ASSERT_TRUE(c.wait_until([&] { return !c.shows().empty() || !c.error_texts().empty(); }, 60))
        << (c.failures().empty() ? "no show within the bound" : c.failures().front());
    ASSERT_TRUE(c.error_texts().empty()) << c.error_texts().front();

    // One window, shown in the turn its first slide came: open, slide,
    // properties and show in that order.
    ASSERT_EQ(c.opens().size(), 1u);
    const int32_t site = c.opens()[0].site_id;
    EXPECT_EQ(c.opens()[0].address, address);
    EXPECT_EQ(c.opens()[0].user_size, 1000);
    const std::vector<int32_t>& turn = c.last_kinds();
    std::vector<int32_t> window;
    for (int32_t k : turn) {
      if (k == site_open || k == site_update_slide || k == site_update_properties || k == site_show) {
        window.push_back(k);
      }
    }
    EXPECT_EQ(window, (std::vector<int32_t>{site_open, site_update_slide, site_update_properties, site_show}));
    ASSERT_EQ(c.slides().size(), 1u);
    ASSERT_EQ(c.property_pops().size(), 1u);
    EXPECT_EQ(c.property_pops()[0].site_id, site);
    EXPECT_EQ(c.shows(), std::vector<int32_t>{site});

    const headless::slide& home = c.slides()[0];
    EXPECT_EQ(home.site_id, site);
    EXPECT_EQ(home.lead.width, 640);
    EXPECT_EQ(home.lead.height, 480);
    expect_golden(home.lead, "index-lead", format);
    EXPECT_GT(home.mask_count, 0);
    EXPECT_EQ(home.bad_masks, 0);
    EXPECT_EQ(static_cast<int32_t>(home.button_kinds.size()), home.rollover_count);

    // The first button to a slide of the same site brings that slide.
    const auto first = std::find(home.button_kinds.begin(), home.button_kinds.end(), button_same_site);
    ASSERT_NE(first, home.button_kinds.end());
    const int32_t index = static_cast<int32_t>(first - home.button_kinds.begin());
    ASSERT_EQ(click(c, site, index), 200);
    ASSERT_TRUE(c.wait_until([&] { return c.slides().size() >= 2 || !c.error_texts().empty(); }, 60));
    ASSERT_TRUE(c.error_texts().empty()) << c.error_texts().front();
    const headless::slide& next = c.slides()[1];
    EXPECT_EQ(next.site_id, site);
    EXPECT_EQ(next.bad_masks, 0);
    EXPECT_EQ(static_cast<int32_t>(next.button_kinds.size()), next.rollover_count);
    expect_golden(next.lead, "second-lead", format);
    EXPECT_EQ(c.opens().size(), 1u);

    ASSERT_TRUE(quit_and_shut_down(c));
    const std::vector<int32_t>& kinds = c.all_kinds();
    EXPECT_EQ(kinds.back(), ZPRT_CONTROLLER_COMMAND_SHUTDOWN);
    int32_t status = 0;
    EXPECT_EQ(c.stop(&status), 1);
    EXPECT_NE(file_text(out_ + "/config/recents.xml").find(address), std::string::npos);
    EXPECT_TRUE(c.failures().empty()) << c.failures().front();
  }
};
