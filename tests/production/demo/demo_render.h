// Rendering the demo site's slides as the slide task does, for the golden
// and thread tests: the units, one slide parsed with its pictures and
// rendered in mode 1, and the goldens in data/.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>

#include "bmp/bmp.h"
#include "callmem/callmem.h"
#include "callseed/callseed.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "demo_site.h"
#include "entry/entry.h"
#include "libma/libma.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "makepng/makepng.h"
#include "mempool/mempool.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/platform.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"
#include "xlayer/xlayer.h"
#include "xmlerr/xmlerr.h"
#include "xrepresentation/xrepresentation.h"
#include "manzsdl_testing.h"

namespace demo_render {


// The slide document manager's units, and the PNG writer for the goldens.
#define DEMO_RENDER_UNITS MANZSDL_TEST_UNITS, TESTKIT_UNIT(makepng)

inline std::string utf8(ustring_object_t s) {
  int32_t n = 0;
  const uint32_t* items = ustring_get_data(s, &n);
  std::string out;
  for (int32_t i = 0; items != nullptr && i < n; ++i) out += items[i] < 0x80 ? static_cast<char>(items[i]) : '?';
  return out;
}

inline std::string stream_bytes(mstream_object_t stream) {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0, position = 0;
  if (!mstream_get_view(stream, &bytes, &size, &position) || bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

inline mstream_object_t stream_of(const std::string& bytes) {
  const mstream_object_t stream = mstream_object_create();
  mstream_write_from_buffer(stream, static_cast<uint32_t>(bytes.size()), bytes.data());
  mstream_set_position(stream, 0);
  return stream;
}

// The four planes of a picture, row after row, as one string.
inline std::string planes(bmp_rgba_object_t rgba, bmp_dim_t* size) {
  uint32_t count = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (!bmp_rgba_get_data(rgba, size, &count, &r, &g, &b, &a)) return {};
  std::string out;
  for (const uint8_t* plane : {r, g, b, a}) out.append(reinterpret_cast<const char*>(plane), count);
  return out;
}

// One rendered slide: the four planes of the lead and of the vignette, row
// after row, with their PNG files; or what failed.
struct slide {
  std::string failure;
  std::string lead, vignette;
  std::string lead_png, vignette_png;
};

// The slide's name for goldens: "/index.zsdl" gives "index".
inline std::string slide_name(const char* document) {
  const std::string d(document);
  return d.substr(1, d.find('.') - 1);
}

// Parses `document` in mode 1, holds the pictures it asks for, renders it in
// mode 1 and takes its two pictures.
inline slide render(const char* document) {
  slide out;
  int32_t status = 0;
  const manzsdl_object_t m = manzsdl_object_create();
  if (m == 0) {
    out.failure = "no manager";
    return out;
  }
  const std::string text = demo_site::read(document);
  const mstring_object_t bytes = mstring_object_create();
  mstring_load_from_buffer(bytes, static_cast<uint32_t>(text.size()), text.data());
  const int parsed = manzsdl_parse_perform(m, 101, 201, 1, bytes, &status);
  mstring_object_destroy(bytes);
  manzsdl_document_info_t info{};
  if (!parsed || !manzsdl_helper_get_document_info(m, &info, &status)) out.failure = "parse " + std::to_string(status);
  const ustring_object_t name = ustring_object_create();
  for (int32_t i = 0; out.failure.empty() && i < info.files_to_fetch; ++i) {
    ustring_object_t id = 0;
    manzsdl_file_info_t file{name, 0, 0, 0};
    if (!manzsdl_helper_get_auxiliary_file_identifier(m, i, &id, &status) ||
        !manzsdl_helper_get_file_info(m, id, &file, &status)) {
      out.failure = "file " + std::to_string(status);
      break;
    }
    const mstream_object_t content = stream_of(demo_site::read(utf8(file.name)));
    if (!manzsdl_hold_auxiliary_file_content(m, id, content, &status)) out.failure = utf8(file.name) + " " + std::to_string(status);
    mstream_object_destroy(content);
  }
  ustring_object_destroy(name);
  if (out.failure.empty() && !manzsdl_render_perform(m, 1, &status)) {
    const ustring_object_t message = ustring_object_create();
    manzsdl_button_result_t results[manzsdl_max_buttons] = {};
    manzsdl_usability_record_t record{};
    record.buttons = results;
    int32_t ignored = 0;
    manzsdl_render_get_on_screen_usability_rules_error_info(m, message, &record, &ignored);
    out.failure = "render " + std::to_string(status) + " " + utf8(message);
    ustring_object_destroy(message);
  }
  xrepresentation_object_t lead = 0, vignette = 0;
  if (out.failure.empty() && !manzsdl_render_get_rendered_slide(m, &lead, &vignette, &status)) {
    out.failure = "rendered slide " + std::to_string(status);
  }
  for (const auto& [rep, pixels, png] : {std::tuple{lead, &out.lead, &out.lead_png},
                                         std::tuple{vignette, &out.vignette, &out.vignette_png}}) {
    xrepresentation_raw_data_t raw{};
    if (!out.failure.empty() || !xrepresentation_get_raw_data(rep, &raw)) break;
    bmp_dim_t size{};
    *pixels = planes(raw.image, &size);
    const mstream_object_t stream = mstream_object_create();
    if (makepng_mstream_from_bmp_rgba(stream, raw.image, nullptr, 0)) *png = stream_bytes(stream);
    mstream_object_destroy(stream);
  }
  manzsdl_object_destroy(m);
  return out;
}

// The planes of the golden data/<name>.png, empty when it cannot be read.
inline std::string golden(const std::string& name) {
  const mstream_object_t stream = stream_of(demo_site::read_path(std::string(ZPRT_DEMO_GOLDENS) + "/" + name + ".png"));
  const bmp_rgba_object_t rgba = bmp_rgba_object_create();
  int32_t code = 0;
  const bmp_dim_t max{640, 480};
  bmp_dim_t size{};
  const std::string out = decpng_to_rgba(rgba, stream, &max, &code) ? planes(rgba, &size) : std::string();
  bmp_rgba_object_destroy(rgba);
  mstream_object_destroy(stream);
  return out;
}

// Samples that differ between two pictures' planes (all when the sizes differ).
inline size_t differing(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// Takes off the units and points the root paths at the font pack's folder;
// lands them again, after which no block may be left.
class fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{DEMO_RENDER_UNITS});
    ASSERT_TRUE(units_->ok());
    srvrootpaths_paths_t paths{};
    paths.path[0] = ZPRT_DEMO_RESOURCES;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  void TearDown() override {
    srvrootpaths_clear();
    // The text engine keeps its font tables until it lands: leaks are counted then.
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  }

  std::unique_ptr<testkit_units> units_;
};

}  // namespace demo_render
