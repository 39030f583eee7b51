// Error pages read by the slide document manager as the slide task reads
// them: parsed and rendered in mode 1, so every memory-usage, image and
// usability rule holds for every page we build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "errslide_render_fixture.h"

namespace {

const int32_t kIssueCounts[] = {3, 2, 8, 8, 7, 5};

class ErrslideRender : public ErrslidePagesFixture {
 protected:
  // Parses and renders one page in mode 1; "" when both succeed, else what
  // failed with the manager's message.
  std::string render(mstring_object_t page, int32_t encoding) {
    int32_t status = 0;
    manzsdl_clear(manager_);
    if (!manzsdl_parse_perform(manager_, encoding, manzsdl_version, 1, page, &status)) {
      return "parse " + std::to_string(status);
    }
    if (!manzsdl_render_perform(manager_, 1, &status)) {
      errslide_string message;
      manzsdl_button_result_t buttons[32] = {};
      manzsdl_usability_record_t record{};
      record.buttons = buttons;
      int32_t s = 0;
      manzsdl_render_get_on_screen_usability_rules_error_info(manager_, message, &record, &s);
      return "render " + std::to_string(status) + ": " + errslide_utf8(message);
    }
    return "";
  }
};

// Every cause: both pages parse and render in mode 1, passing every rule.
// Going back, the encodings and the address styles alternate over the
// causes; network failures add the details page of each component's first
// and last issue (the validation tests cross every case; rendering is what
// costs here).
TEST_F(ErrslideRender, EveryCauseRendersInMode1) {
  errslide_fixture_request r;
  errslide_string text("The attribute 'size' of the element 'resdraw' is invalid: 700,0 <&>.");
  struct page_case {
    int32_t code, component, issue;
    bool message_page;
  };
  std::vector<page_case> cases;
  for (int32_t code : {1001, 1002, 1003, 1004, 1005, 1006, 1007, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009,
                       3001, 3002, 3003, 3004, 3005, 3006, 3007}) {
    cases.push_back({code, 3, 3, true});
  }
  for (int32_t component = 1; component <= 6; ++component) {
    cases.push_back({3005, component, 1, false});
    cases.push_back({3005, component, kIssueCounts[component - 1], false});
  }
  int index = 0;
  for (const page_case& c : cases) {
    const int32_t style = 1 + index % 10, go_back = index / 2 % 2;
    const int32_t encoding = index % 2 ? errslide_encoding_utf16 : errslide_encoding_utf8;
    ++index;
    SCOPED_TRACE(testing::Message() << "code " << c.code << " component " << c.component << " issue " << c.issue
                                    << " go back " << go_back << " encoding " << encoding << " style " << style);
    r.request.go_back = go_back;
    r.request.encoding = encoding;
    r.request.address_style = style;
    const errslide_failure_t failure{r.network, c.component, 3, c.issue};
    int32_t status = 0;
    if (c.code < 2000) {
      errslide_build_from_genzsdl(pages_[0], pages_[1], c.code, &r.request, &status);
    } else if (c.code < 3000) {
      errslide_build_from_manzsdl(pages_[0], pages_[1], c.code, &r.request, text, &status);
    } else {
      errslide_build_from_manucsr(pages_[0], pages_[1], c.code, &r.request, &failure, &status);
    }
    ASSERT_EQ(status, 1);
    if (c.message_page) {
      ASSERT_EQ(render(pages_[0], encoding), "");
    }
    ASSERT_EQ(render(pages_[1], encoding), "");
  }
}

// Texts at their worst (escapes, many scripts, characters slide documents
// refuse, far too long), in both encodings: the pages still render.
TEST_F(ErrslideRender, HostileTextsRender) {
  const std::string texts[] = {
      std::string(5000, '&'),
      "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A*\xD9\x85\xD9\x88\xD9\x82\xD8\xB9 \xE4\xB8\xAD\xE6\x96\x87 \xED\x95\x9C "
      "\xE0\xA4\xB9\xE0\xA4\xBF \xD7\xA2 \xCE\xB1 \xD0\xB6 \xE0\xB8\x81 \xE3\x81\x82\xE3\x82\xA2 \xF0\x9F\x98\x80",
      "a\x7F\xC2\x85\xE2\x80\xAE\xEF\xBF\xBD]]><text>",
  };
  for (const std::string& t : texts) {
    std::string long_text;
    while (long_text.size() < 4000) long_text += t;
    errslide_fixture_request r;
    r.address.set(t);
    r.slide_file.set(long_text);
    errslide_string message(long_text);
    for (int32_t style : {2, 7}) {
      const int32_t encoding = style % 2 ? errslide_encoding_utf8 : errslide_encoding_utf16;
      SCOPED_TRACE(testing::Message() << t.substr(0, 12) << " style " << style << " encoding " << encoding);
      r.request.address_style = style;
      r.request.encoding = encoding;
      r.request.go_back = style / 2 % 2;
      int32_t status = 0;
      ASSERT_EQ(errslide_build_from_manzsdl(pages_[0], pages_[1], 2006, &r.request, message, &status), 1);
      ASSERT_EQ(render(pages_[0], encoding), "");
      ASSERT_EQ(render(pages_[1], encoding), "");
    }
  }
}

}  // namespace
