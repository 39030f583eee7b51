// What the font-object tests share: the units, a fixture over the player's
// pack, default properties, and glyph indexes looked up with FreeType itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "callfile/callfile.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "list/list.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"

// One record of the generated sample table: physical font id, pfont name, face
// index, PostScript name of the face, and code points the face maps.
struct fontpack_sample_record {
  int32_t id;
  const char* name;
  int32_t face;
  const char* ps_name;
  uint32_t count;
  uint32_t samples[8];
};
#include "fontpack_samples.inc"

// The units below the font pack, which a test keeps flying throughout.
#define LIBFTEXT_BASE_UNITS                                                                               \
  TESTKIT_SPINE, TESTKIT_UNIT(list), TESTKIT_UNIT(blist), TESTKIT_UNIT(bmp), TESTKIT_UNIT(srvrootpaths), \
      TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile), TESTKIT_UNIT(libft)

// Height in points; scale 2 at 144 dpi, so the em is 2 × height pixels.
inline libicuext_logicalfont_props_t TestProps(float height = 12.0f) {
  libicuext_logicalfont_props_t p = {};
  p.height = height;
  p.scale_x = 2.0f;
  p.scale_y = 2.0f;
  p.resolution = 144;
  p.opacity = 100;
  return p;
}

inline const fontpack_sample_record* SampleOf(int32_t id) {
  for (const fontpack_sample_record& r : fontpack_samples) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Glyph indexes of the pack's faces, read by FreeType from the pack file on
// its own (memory outside the runtime heap).
class PackGlyphs {
 public:
  PackGlyphs() { FT_Init_FreeType(&library_); }
  ~PackGlyphs() {
    for (auto& [id, entry] : faces_) FT_Done_Face(entry.face);
    FT_Done_FreeType(library_);
  }
  PackGlyphs(const PackGlyphs&) = delete;
  PackGlyphs& operator=(const PackGlyphs&) = delete;

  FT_UInt Glyph(int32_t id, uint32_t code_point) {
    FT_Face face = Face(id);
    return face == nullptr ? 0 : FT_Get_Char_Index(face, code_point);
  }

 private:
  struct Entry {
    std::vector<unsigned char> bytes;
    FT_Face face = nullptr;
  };
  FT_Face Face(int32_t id) {
    auto found = faces_.find(id);
    if (found != faces_.end()) return found->second.face;
    const fontpack_sample_record* sample = SampleOf(id);
    if (sample == nullptr) return nullptr;
    for (uint32_t i = 0; i < packfile_get_record_count(); ++i) {
      const char* name = nullptr;
      int32_t offset = 0;
      uint32_t size = 0;
      packfile_get_record(i, &name, &offset, &size);
      if (std::string(name) != sample->name) continue;
      Entry& entry = faces_[id];
      std::ifstream in(std::string(LIBFTEXT_RESOURCE_DIR) + "/zsdl-fonts.dat", std::ios::binary);
      in.seekg(offset + 8);
      entry.bytes.resize(size);
      in.read(reinterpret_cast<char*>(entry.bytes.data()), size);
      FT_New_Memory_Face(library_, entry.bytes.data(), static_cast<FT_Long>(size), sample->face, &entry.face);
      return entry.face;
    }
    return nullptr;
  }
  FT_Library library_ = nullptr;
  std::map<int32_t, Entry> faces_;
};

// Takes the units off over the player's pack, with one initialised context;
// fonts opened through Open() are destroyed at the end. The font pack and font
// units take off after the heap baseline and land before the heap is checked,
// so their caches (tables, the pack's root) are counted as well.
class FontFixture : public ::testing::Test {
 protected:
  testkit_units units_{LIBFTEXT_BASE_UNITS};
  libftext_context_object_t context_ = 0;
  std::vector<libftext_object_t> fonts_;
  uint64_t baseline_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    srvrootpaths_paths_t paths = {};
    paths.path[0] = LIBFTEXT_RESOURCE_DIR;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    baseline_ = testkit_heap_bytes();
    ASSERT_EQ(packfile_unit_takeoff(), 1);
    ASSERT_EQ(libftext_unit_takeoff(), 1);
    context_ = libftext_context_object_create();
    ASSERT_NE(context_, 0u);
    ASSERT_EQ(libftext_context_init(context_), 1);
  }
  void TearDown() override {
    for (libftext_object_t f : fonts_) EXPECT_EQ(libftext_object_destroy(f), 1);
    EXPECT_EQ(libftext_context_object_destroy(context_), 1);
    libftext_unit_landing();
    packfile_unit_landing();
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }

  libftext_object_t NewFont() {
    const libftext_object_t f = libftext_object_create();
    EXPECT_NE(f, 0u);
    fonts_.push_back(f);
    return f;
  }
  // A font of `id` opened at `p`; 0 (with a test failure) when it does not open.
  libftext_object_t Open(int32_t id, const libicuext_logicalfont_props_t& p = TestProps(), int32_t rotation = 0) {
    const libftext_object_t f = NewFont();
    EXPECT_EQ(libftext_init(f, context_, id, &p, rotation), 1) << id;
    return f;
  }
};

// A coverage plane of w × h, cleared.
inline bmp_a_object_t NewPlane(int32_t w, int32_t h) {
  const bmp_a_object_t a = bmp_a_object_create();
  const bmp_dim_t size = {w, h};
  bmp_a_init(a, &size, 1, 0);
  return a;
}

inline std::vector<uint8_t> PlaneBytes(bmp_a_object_t a, bmp_dim_t* size = nullptr) {
  bmp_dim_t s = {};
  uint32_t bytes = 0;
  uint8_t* plane = nullptr;
  if (!bmp_a_get_data(a, &s, &bytes, &plane)) return {};
  if (size != nullptr) *size = s;
  return std::vector<uint8_t>(plane, plane + bytes);
}
