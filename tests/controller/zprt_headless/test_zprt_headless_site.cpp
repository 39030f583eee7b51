// The demo site end to end, opened directly as test*demo from the output
// folder, in both slide formats (the visit is in headless_site.h).
#include "headless_site.h"

namespace {

class HeadlessSite : public HeadlessSiteVisit, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HeadlessSite, TheDemoSiteOpensShowsItsSlidesFollowsAClickAndIsRemembered) { visit("test*demo", GetParam()); }

INSTANTIATE_TEST_SUITE_P(SlideFormats, HeadlessSite,
                         ::testing::Values(headless_site::straight_rgba, headless_site::premultiplied_rgba),
                         headless_site::format_name);

}  // namespace
