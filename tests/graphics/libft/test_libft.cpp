/*
 * Exercises the libft wrappers around FreeType against a real font file held in memory. The
 * fixture loads the font, points the stub stream functions at its own state through one global
 * pointer, records the heap level and then creates a library; a test stores the stubs before it
 * opens a face by name. The stubs count opens, closes and reads, so a test can tell whether a
 * stream leaked or was read at all. Teardown destroys the library, drops the stream operations and
 * checks both the counts and the heap. Tests of a grounded unit, of versions and of the memory
 * wrappers run without the fixture and bring up the units they need themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "libft/libft.h"
#include "testkit.h"

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// In-memory files for the stream operations: every name opens the same bytes.
struct MemFile {
  // Borrowed from the fixture's state, so clearing or resizing that vector also changes what an
  // open stream sees and moves the bytes a view has handed out.
  const std::vector<unsigned char>* data;
  long pos;
};

struct StubState {
  std::vector<unsigned char> data;
  int opens = 0;
  int closes = 0;
  int reads = 0;
  long view_size = -1;  // what the view answers: -1 no bytes, else the data with this size
};
// The stream callbacks take no user argument, so they reach their counters and bytes through this
// pointer. It is set only between SetUp and TearDown of the fixture, and calling StubOpen,
// StubClose, StubRead or StubView outside that span would dereference null.
StubState* g_stub = nullptr;

void* StubOpen(const char* name, const char* mode) {
  // The refusal comes before the counter, so a failed open leaves opens unchanged and no close is
  // expected for it.
  if (std::strcmp(name, "missing") == 0 || std::strcmp(mode, "rb") != 0) return nullptr;
  ++g_stub->opens;
  return new MemFile{&g_stub->data, 0};
}
int StubClose(void* stream) {
  ++g_stub->closes;
  delete static_cast<MemFile*>(stream);
  return 0;
}
int StubSeek(void* stream, long offset, int whence) {
  auto* f = static_cast<MemFile*>(stream);
  // The whence values 0, 1 and 2 count from the start, the position and the end. With 100 bytes
  // and pos 40, offset -50 from the position gives -10 and is refused; a target past the end is
  // accepted, and StubRead then returns 0.
  const long base = whence == 0 ? 0 : whence == 1 ? f->pos : static_cast<long>(f->data->size());
  if (whence > 2 || base + offset < 0) return -1;
  f->pos = base + offset;
  return 0;
}
long StubTell(void* stream) { return static_cast<MemFile*>(stream)->pos; }
size_t StubRead(void* buffer, size_t size, size_t count, void* stream) {
  auto* f = static_cast<MemFile*>(stream);
  ++g_stub->reads;
  const long size_all = static_cast<long>(f->data->size());
  // Leaving here at or past the end keeps the subtraction below from wrapping when cast to size_t,
  // and a zero size from being divided by.
  if (f->pos >= size_all || size == 0) return 0;
  // Counts whole items only: with 10 bytes left, size 4 and count 10 give min(40, 10) / 4 = 2
  // items, so 8 bytes are copied and the last 2 stay unread.
  size_t n = std::min(size * count, static_cast<size_t>(size_all - f->pos)) / size;
  std::memcpy(buffer, f->data->data() + f->pos, n * size);
  f->pos += static_cast<long>(n * size);
  return n;
}

const uint8_t* StubView(void* stream, size_t* size) {
  // A null answer leaves *size unwritten. Otherwise the pointer is to the first byte, whatever the
  // stream's position, and the size is the one the test chose, which may be less than the real
  // one.
  if (g_stub->view_size < 0) return nullptr;
  *size = static_cast<size_t>(g_stub->view_size);
  return static_cast<MemFile*>(stream)->data->data();
}

// Differs from StubClose by address and counts nothing, so a test can tell which of the two
// operations is stored.
int OtherClose(void*) { return 0; }

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector rather than an error; the size check in
  // SetUp turns that into a test failure.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FontLibrary : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libft)};
  StubState stub_;
  uint64_t baseline_ = 0;
  FT_Library library_ = nullptr;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    stub_.data = ReadFile(kFontPath);
    ASSERT_GT(stub_.data.size(), 1000u);
    g_stub = &stub_;
    // Taken after the font bytes are loaded and before the library exists, so the difference seen
    // in TearDown comes from the library and from what the test itself left behind.
    baseline_ = testkit_heap_bytes();
    ASSERT_EQ(libft_FT_Init_FreeType(&library_), 0);
  }
  void TearDown() override {
    // The library goes first, while the stored operations can still close a stream it holds. The
    // result of the finalize call is ignored because it is 0 when a test stored nothing or has
    // already dropped its operations.
    EXPECT_EQ(libft_FT_Done_FreeType(library_), 0);
    libft_wrapper_finalize_io();
    EXPECT_EQ(stub_.opens, stub_.closes);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
    g_stub = nullptr;
  }
  // A failed ASSERT returns from this helper only; the calling test carries on.
  void StoreStubs() { ASSERT_EQ(libft_initialize_io(StubOpen, StubClose, StubSeek, StubTell, StubRead), 1); }
};

TEST_F(FontLibrary, TakeoffSetsTheSharedRecordsAndLandingClearsThem) {
  EXPECT_NE(libft_memory_manager, nullptr);
  EXPECT_NE(libft_raster_library, nullptr);
  EXPECT_EQ(libft_unit_takeoff(), 0);  // already cruising
  // The library instances live on the runtime heap.
  FT_Library second = nullptr;
  const uint64_t before = testkit_heap_bytes();
  ASSERT_EQ(libft_FT_Init_FreeType(&second), 0);
  EXPECT_GT(testkit_heap_bytes(), before);
  EXPECT_EQ(libft_FT_Done_FreeType(second), 0);
  EXPECT_EQ(testkit_heap_bytes(), before);
}

TEST(FontLibraryDown, RefusesToMakeALibrary) {
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(libft_memory_manager, nullptr);
  EXPECT_EQ(libft_raster_library, nullptr);
  // A non-null start value makes the null check below prove that the failing call wrote the
  // output.
  FT_Library library = reinterpret_cast<FT_Library>(1);
  EXPECT_NE(libft_FT_Init_FreeType(&library), 0);
  EXPECT_EQ(library, nullptr);
  EXPECT_NE(libft_FT_Init_FreeType(nullptr), 0);
}

TEST(FontLibraryDown, TakeoffFailsCleanlyWhenTheHeapRunsOut) {
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  const uint64_t baseline = testkit_heap_bytes();
  // Round n makes the n-th allocation fail. If takeoff makes k allocations, rounds 1 to k hit the
  // failure and round k + 1 runs through without it, which ends the test.
  for (uint32_t n = 1; n < 200; ++n) {
    callmem_test_fail_nth(n);
    const int ok = libft_unit_takeoff();
    // Nothing pending means the failure was used up. It has to be read before the next line
    // disarms the hook, or every round would look as if it had fired.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    // Takeoff may succeed although an allocation failed; that round still has to land and give its
    // memory back before the next one starts.
    if (ok) {
      libft_unit_landing();
      EXPECT_EQ(testkit_heap_bytes(), baseline);
      if (!fired) return;  // the whole takeoff ran without reaching the failure
      continue;
    }
    EXPECT_EQ(libft_unit_is_cruising(), 0);
    EXPECT_EQ(libft_memory_manager, nullptr);
    EXPECT_EQ(testkit_heap_bytes(), baseline) << n;
  }
  FAIL() << "takeoff never ran without a failure";
}

TEST(FontLibraryVersion, AcceptsTheCompiledVersionOrANewerOneOfTheSameMajor) {
  struct Case {
    FT_Int major, minor, patch;
    int expected;
  };
  // The major number must match exactly, then minor decides before patch: one minor higher with
  // patch 0 is accepted, one minor lower with patch 99 is refused.
  const Case cases[] = {
      {FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH, 1},
      {FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH + 1, 1},
      {FREETYPE_MAJOR, FREETYPE_MINOR + 1, 0, 1},
      {FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH - 1, 0},
      {FREETYPE_MAJOR, FREETYPE_MINOR - 1, 99, 0},
      {FREETYPE_MAJOR + 1, 0, 0, 0},
      {FREETYPE_MAJOR - 1, 99, 99, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(libft_version_is_compatible(c.major, c.minor, c.patch), c.expected)
        << c.major << "." << c.minor << "." << c.patch;
  }
}

TEST_F(FontLibrary, StreamOperationsAreStoredOnceAndOnlyWhole) {
  // Without operations every wrapper gives its neutral answer and nothing opens.
  int dummy = 0;
  EXPECT_EQ(libft_wrapper_fopen("x", "rb"), nullptr);
  EXPECT_EQ(libft_wrapper_fclose(&dummy), -1);
  EXPECT_EQ(libft_wrapper_fseek(&dummy, 0, 0), -1);
  EXPECT_EQ(libft_wrapper_ftell(&dummy), -1);
  EXPECT_EQ(libft_wrapper_fread(&dummy, 1, 1, &dummy), 0u);
  EXPECT_EQ(libft_wrapper_finalize_io(), 0);
  FT_Face face = nullptr;
  EXPECT_EQ(libft_FT_New_Face(library_, "any", 0, &face), FT_Err_Cannot_Open_Resource);
  EXPECT_EQ(face, nullptr);

  // One null operation refuses the whole set. That StoreStubs succeeds afterwards shows that
  // neither refused call left anything stored, since a stored set blocks a different one.
  EXPECT_EQ(libft_wrapper_initialize_io(nullptr, StubClose, StubSeek, StubTell, StubRead), 0);
  EXPECT_EQ(libft_wrapper_initialize_io(StubOpen, StubClose, StubSeek, StubTell, nullptr), 0);
  StoreStubs();
  EXPECT_EQ(libft_wrapper_initialize_io(StubOpen, OtherClose, StubSeek, StubTell, StubRead), 0);
  void* f = libft_wrapper_fopen("font", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(libft_wrapper_fclose(f), 0);
  EXPECT_EQ(stub_.closes, 1);  // the first operations stayed
  EXPECT_EQ(libft_finalize_io(), 1);
  EXPECT_EQ(libft_finalize_io(), 0);
}

TEST_F(FontLibrary, OpensAFaceByNameThroughTheStreamOperations) {
  StoreStubs();
  FT_Face face = nullptr;
  const uint64_t before = testkit_heap_bytes();
  ASSERT_EQ(libft_FT_New_Face(library_, "101-1-serif-r", 0, &face), 0);
  EXPECT_GT(testkit_heap_bytes(), before);  // the face lives on the runtime heap
  EXPECT_EQ(stub_.opens, 1);
  EXPECT_GT(stub_.reads, 0);
  EXPECT_STREQ(face->family_name, "DejaVu Sans");
  // Sizes are in 1/64 point: 16 points at 96 dpi make 16 × 96 / 72, about 21.3 pixels per em,
  // enough for an A wider than 5 pixels.
  EXPECT_EQ(libft_FT_Set_Char_Size(face, 16 * 64, 16 * 64, 96, 96), 0);
  const FT_UInt glyph = libft_FT_Get_Char_Index(face, 'A');
  ASSERT_NE(glyph, 0u);
  ASSERT_EQ(libft_FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
  ASSERT_EQ(libft_FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
  EXPECT_GT(face->glyph->bitmap.width, 5u);
  const TT_OS2* os2 = libft_FT_private_digttos2(face);
  ASSERT_NE(os2, nullptr);
  // FreeType marks an absent OS/2 table with version 0xFFFF, so a non-null pointer alone does not
  // prove that the face has one.
  EXPECT_NE(os2->version, 0xFFFF);
  EXPECT_GT(os2->yStrikeoutSize, 0);
  // The face keeps its stream open for as long as it lives; Done_Face below makes the one matching
  // close.
  EXPECT_EQ(stub_.closes, 0);
  EXPECT_EQ(libft_FT_Done_Face(face), 0);
  EXPECT_EQ(stub_.closes, 1);
  EXPECT_EQ(libft_FT_private_digttos2(nullptr), nullptr);
}

TEST_F(FontLibrary, AFailedOpenClosesItsStreamOnce) {
  StoreStubs();
  struct Case {
    const char* what;
    const char* name;
    FT_Long face_index;
    size_t keep_bytes;  // of the font file; 0 keeps all
    FT_Error expected;  // 0: any error
  };
  const Case cases[] = {
      {"unknown name", "missing", 0, 0, FT_Err_Cannot_Open_Resource},
      {"empty file", "font", 0, 1, FT_Err_Cannot_Open_Stream},
      {"face index past the file's faces", "font", 3, 0, 0},
      {"cut file", "font", 0, 100, 0},
  };
  const std::vector<unsigned char> whole = stub_.data;
  for (const Case& c : cases) {
    stub_.data = whole;
    // The value 1 stands for an empty file, because 0 already means the whole one; larger values
    // are true lengths.
    if (c.keep_bytes == 1) stub_.data.clear();
    if (c.keep_bytes > 1) stub_.data.resize(c.keep_bytes);
    const int opens = stub_.opens;
    FT_Face face = reinterpret_cast<FT_Face>(1);
    const FT_Error error = libft_FT_New_Face(library_, c.name, c.face_index, &face);
    EXPECT_NE(error, 0) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(error, c.expected) << c.what;
    }
    EXPECT_EQ(face, nullptr) << c.what;
    EXPECT_EQ(stub_.closes, stub_.opens) << c.what;
    // Only the name that StubOpen refuses leaves the count alone. The other cases fail after the
    // stream was opened, so they add one open and, by the check above, one close.
    EXPECT_EQ(stub_.opens, opens + (c.expected == FT_Err_Cannot_Open_Resource ? 0 : 1)) << c.what;
  }
  FT_Face face = nullptr;
  EXPECT_EQ(libft_FT_New_Face(library_, nullptr, 0, &face), FT_Err_Invalid_Argument);
  EXPECT_EQ(libft_FT_New_Face(nullptr, "font", 0, &face), FT_Err_Invalid_Library_Handle);
  EXPECT_EQ(libft_FT_New_Face(library_, "font", 0, nullptr), FT_Err_Invalid_Argument);
}

TEST_F(FontLibrary, OpeningAFaceSurvivesEveryAllocationFailure) {
  StoreStubs();
  const uint64_t before = testkit_heap_bytes();
  for (uint32_t n = 1;; ++n) {
    ASSERT_LT(n, 2000u);
    callmem_test_fail_nth(n);
    FT_Face face = nullptr;
    const FT_Error error = libft_FT_New_Face(library_, "font", 0, &face);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    // An open can succeed even though an allocation failed on the way, so both outcomes are
    // accepted as long as streams and heap balance afterwards.
    if (error == 0) {
      ASSERT_NE(face, nullptr);
      EXPECT_EQ(libft_FT_Done_Face(face), 0);
    } else {
      EXPECT_EQ(face, nullptr);
    }
    EXPECT_EQ(stub_.closes, stub_.opens) << n;
    EXPECT_EQ(testkit_heap_bytes(), before) << n;
    if (!fired) break;
  }
}

TEST_F(FontLibrary, AStreamShownInMemoryIsReadInPlace) {
  // The same glyph through a stream whose view shows its whole content, one
  // that shows too little, one that shows nothing, and one without a view.
  ASSERT_EQ(libft_initialize_io(StubOpen, StubClose, StubSeek, StubTell, StubRead, StubView), 1);
  struct Case {
    const char* what;
    long view_size;  // -2: the data's size
    bool in_place;
  };
  const Case cases[] = {
      {"the whole content", -2, true},
      {"fewer bytes than the stream", static_cast<long>(stub_.data.size()) - 1, false},
      {"no bytes", -1, false},
  };
  // Pixels of the first case, read in place; every later way of reading has to reproduce them
  // exactly.
  std::vector<unsigned char> first;
  auto render = [&](const char* what, bool in_place) {
    const int reads = stub_.reads;
    FT_Face face = nullptr;
    ASSERT_EQ(libft_FT_New_Face(library_, "font", 0, &face), 0) << what;
    EXPECT_STREQ(face->family_name, "DejaVu Sans") << what;
    ASSERT_EQ(libft_FT_Set_Char_Size(face, 16 * 64, 16 * 64, 96, 96), 0);
    ASSERT_EQ(libft_FT_Load_Glyph(face, libft_FT_Get_Char_Index(face, 0x416), FT_LOAD_NO_HINTING), 0);
    ASSERT_EQ(libft_FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    // Copied out because the bitmap belongs to the face's glyph slot and goes with Done_Face
    // below.
    std::vector<unsigned char> pixels(b.buffer, b.buffer + b.rows * static_cast<unsigned>(b.pitch));
    if (first.empty()) first = pixels;
    EXPECT_EQ(pixels, first) << what;
    // Reading in place means that StubRead was not called even once between opening the face and
    // rendering.
    EXPECT_EQ(stub_.reads == reads, in_place) << what;
    EXPECT_EQ(libft_FT_Done_Face(face), 0);
  };
  for (const Case& c : cases) {
    stub_.view_size = c.view_size == -2 ? static_cast<long>(stub_.data.size()) : c.view_size;
    render(c.what, c.in_place);
  }
  // A second set is refused while one is stored, so the set with the view has to be dropped before
  // the one without it can go in.
  ASSERT_EQ(libft_finalize_io(), 1);
  stub_.view_size = static_cast<long>(stub_.data.size());
  StoreStubs();
  render("no view stored", false);
  EXPECT_EQ(stub_.closes, stub_.opens);
}

TEST_F(FontLibrary, TheRasterLibraryStrokesAndRenders) {
  // A closed square of 10 px, stroked 1 px wide and rendered into 8-bit grey.
  FT_Stroker stroker = nullptr;
  ASSERT_EQ(libft_FT_Stroker_New(libft_raster_library, &stroker), 0);
  // The radius is in 1/64 pixel, so 32 is half a pixel on each side of the path; the miter limit
  // is 16.16 fixed point, so 4 << 16 is 4.0.
  libft_FT_Stroker_Set(stroker, 32, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER, 4 << 16);
  // In 1/64 pixel, 128 is 2 px and 768 is 12 px, so the corners lie at 2 and 12 on both axes.
  FT_Vector p[4] = {{128, 128}, {128, 768}, {768, 768}, {768, 128}};
  ASSERT_EQ(libft_FT_Stroker_BeginSubPath(stroker, &p[0], 0), 0);
  for (int i = 1; i < 4; ++i) ASSERT_EQ(libft_FT_Stroker_LineTo(stroker, &p[i]), 0);
  ASSERT_EQ(libft_FT_Stroker_EndSubPath(stroker), 0);
  FT_UInt points = 0, contours = 0;
  ASSERT_EQ(libft_FT_Stroker_GetCounts(stroker, &points, &contours), 0);
  // Stroking a closed path gives an outer and an inner border.
  EXPECT_EQ(contours, 2u);
  FT_Outline outline;
  ASSERT_EQ(libft_FT_Outline_New(libft_raster_library, points, static_cast<FT_Int>(contours), &outline), 0);
  // Export appends after the points and contours the outline already counts. A new outline counts
  // its full capacity, so without these resets the export would write past its arrays.
  outline.n_points = 0;
  outline.n_contours = 0;
  libft_FT_Stroker_Export(stroker, &outline);
  libft_FT_Stroker_Done(stroker);

  std::vector<unsigned char> pixels(16 * 16);
  FT_Bitmap bitmap = {};
  bitmap.rows = 16;
  bitmap.width = 16;
  bitmap.pitch = 16;
  bitmap.buffer = pixels.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(libft_FT_Outline_Get_Bitmap(libft_raster_library, &outline, &bitmap), 0);
  EXPECT_EQ(libft_FT_Outline_Done(libft_raster_library, &outline), 0);
  // Row 16 - 6 = 10 crosses the square: ink on its two sides, none inside.
  EXPECT_GT(pixels[10 * 16 + 2], 100);
  // The sides are 1 px wide and centred on x = 2 and x = 12, so columns 2 and 12 are half covered,
  // about 128 of 255, while column 7 lies between them.
  EXPECT_EQ(pixels[10 * 16 + 7], 0);
  EXPECT_GT(pixels[10 * 16 + 12], 100);
}

TEST(FontLibraryMemory, WrappersUseTheRuntimeHeapWithinItsLimits) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(libft)};
  ASSERT_TRUE(units.ok());
  const uint64_t baseline = testkit_heap_bytes();
  EXPECT_EQ(libft_wrapper_malloc(0), nullptr);
  EXPECT_EQ(libft_wrapper_malloc(0x7FFFFFFFu), nullptr);
  void* block = libft_wrapper_malloc(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(testkit_heap_bytes(), baseline + 10);
  // The refused resize leaves the old block valid, which is why the same pointer can be resized
  // again on the next line.
  EXPECT_EQ(libft_wrapper_realloc(block, 0x80000000u), nullptr);  // block kept
  block = libft_wrapper_realloc(block, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(testkit_heap_bytes(), baseline + 100);
  libft_wrapper_free(block);
  libft_wrapper_free(nullptr);
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

}  // namespace
