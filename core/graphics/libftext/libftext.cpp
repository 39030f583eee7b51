#include "libftext/libftext.h"

#include <atomic>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libft/libft.h"
#include "libma/libma.h"
#include "packfile/packfile.h"
#include "platform/unit.h"

namespace {

struct internal_libftext_pfont_record {
  int32_t id;        // family × 10,000 + number within the family
  const char* name;  // the pfont name of the pack record
  int32_t face;      // face index inside the record's font file
};

// The physical fonts of the pack, in the order of its record table, generated
// with the pack (internal_libftext_pfont_count, internal_libftext_pfont_table).
#include "fontpack_faces.inc"

constexpr int64_t internal_one = 65536;  // 1.0 in 16.16
constexpr FT_Int32 internal_load_flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT;
constexpr float internal_scales[] = {4.0f / 3.0f, 5.0f / 3.0f, 2.0f, 8.0f / 3.0f, 10.0f / 3.0f, 4.0f, 16.0f / 3.0f};
constexpr int32_t internal_resolutions[] = {96, 120, 144, 192, 240, 288, 384};

struct internal_context {
  int32_t initialised;
  uint64_t serial;  // unique per initialisation, 0 while uninitialised
};

// Advances a face gave at its size, so that measuring a glyph again loads
// nothing; a glyph sits in one of four slots from its hash, and when all
// four hold others the first is taken over. Glyph 0 (the missing-glyph box)
// is never kept, so a zeroed table is empty.
struct internal_face_advance {
  int32_t glyph;
  int64_t advance;  // 26.6
};
constexpr uint32_t internal_face_advance_slots = 1024;
constexpr uint32_t internal_face_advance_probes = 4;
static_assert(internal_face_advance_slots == 1u << 10, "the hash keeps 10 bits");

struct internal_font {
  int32_t initialised;
  libftext_context_object_t context;
  int32_t physical_font_id;
  libicuext_logicalfont_props_t properties;
  int32_t glyph_rotation;
  FT_Face face;             // lent by the face pool
  FT_F26Dot6 face_size;     // the character size and resolution set on it
  FT_UInt face_dpi;
  uint64_t context_serial;  // the context initialisation the font was opened in
  uint16_t units_per_em;
  int64_t line_height, ascent, descent, leading;
  int64_t underline_position, underline_thickness;
  int64_t strikeout_position, strikeout_thickness, capital_height;
  int64_t xx, xy, yx, yy;  // 16.16
  int64_t dx, dy;          // 26.6
  int32_t matrix_in_use;
  int32_t offset_in_use;
  float stretch_factor;
  int64_t extra_advance;
  int64_t bold_strength;
  int32_t opacity;
  int32_t space_glyph_index;
  void* reserve;  // see internal_load_glyph
  internal_face_advance* advances;  // of the face at its size; null until made
};

struct internal_table {
  int32_t physical_font_id;
  uint32_t tag;
  int32_t present;
  int32_t length;
  uint8_t* bytes;  // owned by the record
};

// What one glyph operation needs of a loaded glyph; freed before it returns.
struct libftext_glyph_data_t {
  int32_t loaded;
  int32_t advance;  // 26.6
  int64_t face_advance;  // the face's own, 26.6
  FT_Outline outline;  // private copy of the transformed outline, when asked for
  void* outline_block;
  int32_t outline_x_shift;
  int32_t outline_y_shift;
  bmp_a_object_t coverage;  // 0 when the glyph has no pixels (or none was asked for)
  int32_t coverage_bytes;
  int32_t glyph_x;
  int32_t glyph_y;
};

// What a glyph operation asks of the load.
enum class internal_need { metrics, outline, coverage };

unit_flag internal_flag;
rootclass_family<internal_context> internal_context_class;
rootclass_family<internal_font> internal_font_class;
rootclass_family<internal_table> internal_table_class;
// Each lock below is null unless the unit cruises, and then a record kept
// for the process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_tables_mutex = callthrd_kept_mutex(platform_fork_rank::libftext_tables);
callthrd_mutex_t internal_tables_data_mutex = nullptr;
blist_object_t internal_tables_data_list = 0;
std::atomic<uint64_t> internal_next_serial{1};

// Faces kept between font objects, so that opening a font object does not
// parse its font file again. Every face lives in one library instance, where
// opening and closing are locked; a face is lent to one font object at a time
// and used only by that object's thread. Idle faces wait in the order they
// came back, and the one idle longest goes first when the pool is full.
struct internal_idle_face {
  int32_t physical_font_id;
  FT_Face face;
  void* reserve;  // see internal_load_glyph
  internal_face_advance* advances;  // made on first use
  FT_F26Dot6 size;
  FT_UInt dpi;
};
constexpr uint32_t internal_idle_max = 32;
constinit callthrd_mutex_record internal_kept_faces_mutex = callthrd_kept_mutex(platform_fork_rank::libftext_faces);
callthrd_mutex_t internal_faces_mutex = nullptr;
FT_Library internal_faces_library = nullptr;
internal_idle_face internal_idle[internal_idle_max];
uint32_t internal_idle_count = 0;

// --- stream operations over the pack ---------------------------------------------

void* internal_stream_open(const char* name, const char* mode) { return packfile_fopen(name, mode); }
int internal_stream_close(void* stream) { return packfile_fclose(static_cast<packfile_window_t*>(stream)); }
int internal_stream_seek(void* stream, long offset, int whence) {
  return packfile_fseek(static_cast<packfile_window_t*>(stream), offset, whence);
}
long internal_stream_tell(void* stream) { return packfile_ftell(static_cast<packfile_window_t*>(stream)); }
size_t internal_stream_read(void* buffer, size_t size, size_t count, void* stream) {
  return packfile_fread(buffer, size, count, static_cast<packfile_window_t*>(stream));
}
const uint8_t* internal_stream_view(void* stream, size_t* size) {
  return packfile_fview(static_cast<packfile_window_t*>(stream), size);
}

// --- helpers ----------------------------------------------------------------------

int64_t internal_trunc(double v) { return static_cast<int64_t>(v); }
int32_t internal_pixels(int64_t v) { return static_cast<int32_t>(v / 64); }

const internal_libftext_pfont_record* internal_find_pfont(int32_t id) {
  for (const internal_libftext_pfont_record& r : internal_libftext_pfont_table) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

bool internal_properties_are_accepted(const libicuext_logicalfont_props_t& p) {
  bool scale_x = false, scale_y = false, resolution = false;
  for (float s : internal_scales) {
    scale_x = scale_x || p.scale_x == s;
    scale_y = scale_y || p.scale_y == s;
  }
  for (int32_t r : internal_resolutions) resolution = resolution || p.resolution == r;
  // Written so that a NaN height is refused.
  return p.height >= 8.0f && p.height <= 72.0f && scale_x && scale_y && resolution && p.spacing >= -100 &&
         p.spacing <= 100 && p.stretching >= -100 && p.stretching <= 100 && p.xbold >= 0 && p.xbold <= 100 &&
         p.xitalic >= -100 && p.xitalic <= 100 && p.opacity >= 0 && p.opacity <= 100;
}

// Heap FreeType may draw on when the heap refuses it in the middle of a glyph
// load, which it would not survive; one per face, as a face is used by one
// thread at a time.
constexpr uint32_t internal_reserve_bytes = 64 * 1024;

// Closes a face of the pool's library and frees what goes with it.
void internal_close_face(FT_Face face, void* reserve, internal_face_advance* advances = nullptr) {
  if (face != nullptr) {
    callthrd_lock hold(internal_faces_mutex);
    libft_FT_Done_Face(face);
  }
  callmem_deallocate(reserve);
  callmem_deallocate(advances);
}

// Lends a face of `record`, with its reserve and the size last set on it: the
// idle one that came back first, else a new one. 1, or 0 (nothing lent) when
// the pack cannot supply the face or memory runs out.
bool internal_borrow_face(const internal_libftext_pfont_record* record, internal_idle_face* lent) {
  *lent = {};
  {
    callthrd_lock hold(internal_faces_mutex);
    for (uint32_t i = 0; i < internal_idle_count; ++i) {
      if (internal_idle[i].physical_font_id != record->id) continue;
      *lent = internal_idle[i];
      for (uint32_t k = i + 1; k < internal_idle_count; ++k) internal_idle[k - 1] = internal_idle[k];
      --internal_idle_count;
      return true;
    }
  }
  void* reserve = callmem_allocate_array<uint8_t>(internal_reserve_bytes);
  if (reserve == nullptr) return false;
  FT_Face face = nullptr;
  FT_Error error = 0;
  {
    callthrd_lock hold(internal_faces_mutex);
    error = libft_FT_New_Face(internal_faces_library, record->name, record->face, &face);
    if (error != 0 && face != nullptr) libft_FT_Done_Face(face);
  }
  if (error != 0) {
    callmem_deallocate(reserve);
    return false;
  }
  *lent = {record->id, face, reserve, nullptr, 0, 0};
  return true;
}

// Takes a lent face back; the pool closes the face idle longest when full.
void internal_give_back_face(const internal_idle_face& face) {
  if (face.face == nullptr) {
    internal_close_face(nullptr, face.reserve, face.advances);
    return;
  }
  internal_idle_face evicted = {};
  {
    callthrd_lock hold(internal_faces_mutex);
    if (internal_idle_count == internal_idle_max) {
      evicted = internal_idle[0];
      for (uint32_t k = 1; k < internal_idle_count; ++k) internal_idle[k - 1] = internal_idle[k];
      --internal_idle_count;
    }
    internal_idle[internal_idle_count++] = face;
  }
  internal_close_face(evicted.face, evicted.reserve, evicted.advances);
}

// Closes every idle face; the number closed.
uint32_t internal_close_idle_faces() {
  internal_idle_face idle[internal_idle_max];
  uint32_t count = 0;
  {
    callthrd_lock hold(internal_faces_mutex);
    count = internal_idle_count;
    for (uint32_t i = 0; i < count; ++i) idle[i] = internal_idle[i];
    internal_idle_count = 0;
  }
  for (uint32_t i = 0; i < count; ++i) internal_close_face(idle[i].face, idle[i].reserve, idle[i].advances);
  return count;
}

// The face of an initialised font whose context is still initialised as it
// was when the font opened; null otherwise (the font then fails until opened
// again).
FT_Face internal_live_face(const internal_font* f) {
  if (f == nullptr || !f->initialised || f->face == nullptr) return nullptr;
  const internal_context* c = internal_context_class.get(f->context);
  if (c == nullptr || !c->initialised || c->serial != f->context_serial) return nullptr;
  return f->face;
}

// Gives the face back to the pool and resets every field except the context
// handle.
void internal_font_reset(internal_font* f) {
  internal_give_back_face({f->physical_font_id, f->face, f->reserve, f->advances, f->face_size, f->face_dpi});
  const libftext_context_object_t context = f->context;
  *f = {};
  f->context = context;
  f->stretch_factor = 1.0f;
}

// Loads a glyph into the face's slot. A load that ran short of memory fails,
// and the face goes with it (closed here, `*face` null), so nothing half-made
// or carved from the reserve is read or freed later.
FT_Error internal_load_glyph(void* reserve, FT_Face* face, FT_UInt index) {
  if (!libft_reserve_enter(reserve, internal_reserve_bytes)) return FT_Err_Out_Of_Memory;
  FT_Error error = libft_FT_Load_Glyph(*face, index, internal_load_flags);
  if (error == FT_Err_Out_Of_Memory || libft_reserve_carved()) {
    internal_close_face(*face, nullptr);
    *face = nullptr;
    error = FT_Err_Out_Of_Memory;
  }
  libft_reserve_leave();
  return error;
}

// The font's advance (26.6) of a glyph whose own advance in the face is `a`.
int32_t internal_advance(const internal_font* f, int64_t face_advance) {
  const int64_t a = (f->glyph_rotation == 1 || f->glyph_rotation == 2) ? f->line_height : face_advance;
  return static_cast<int32_t>(internal_trunc(static_cast<double>(f->stretch_factor) * a) + f->extra_advance);
}

// The face's own advance of `glyph` when a load at the face's size found it,
// else null; the slot it goes in when `room` (null without a table).
const internal_face_advance* internal_known_advance(internal_face_advance* table, int32_t glyph,
                                                    internal_face_advance** room) {
  *room = nullptr;
  if (table == nullptr) return nullptr;
  const uint32_t home = (static_cast<uint32_t>(glyph) * 0x9E3779B1u) >> 22;  // 10 bits: 1,024 slots
  for (uint32_t k = 0; k < internal_face_advance_probes; ++k) {
    internal_face_advance* slot = &table[(home + k) % internal_face_advance_slots];
    if (slot->glyph == glyph) return slot;
    if (slot->glyph == 0) {
      *room = slot;
      return nullptr;
    }
  }
  *room = &table[home];
  return nullptr;
}

void internal_glyph_data_free(libftext_glyph_data_t* g) {
  if (g->coverage != 0) bmp_a_object_destroy(g->coverage);
  callmem_deallocate(g->outline_block);
  *g = {};
}

// Copies `source` into one heap block owned by `g`.
bool internal_copy_outline(libftext_glyph_data_t* g, const FT_Outline& source) {
  const uint32_t points = static_cast<uint32_t>(source.n_points > 0 ? source.n_points : 0);
  const uint32_t contours = static_cast<uint32_t>(source.n_contours > 0 ? source.n_contours : 0);
  const uint64_t bytes = uint64_t{points} * (sizeof(FT_Vector) + 1) + uint64_t{contours} * sizeof(short);
  g->outline = {};
  g->outline.flags = source.flags;
  if (bytes == 0) return true;
  auto* block = callmem_allocate_array<uint8_t>(static_cast<uint32_t>(bytes));
  if (block == nullptr) return false;
  g->outline_block = block;
  auto* vectors = reinterpret_cast<FT_Vector*>(block);
  auto* ends = reinterpret_cast<short*>(block + points * sizeof(FT_Vector));
  auto* tags = reinterpret_cast<char*>(block + points * sizeof(FT_Vector) + contours * sizeof(short));
  platform_memcpy(vectors, source.points, points * sizeof(FT_Vector));
  platform_memcpy(ends, source.contours, contours * sizeof(short));
  platform_memcpy(tags, source.tags, points);
  g->outline.n_points = source.n_points;
  g->outline.n_contours = source.n_contours;
  g->outline.points = vectors;
  g->outline.contours = ends;
  g->outline.tags = tags;
  return true;
}

// The missing-glyph box, in the slot's place for one load: two closed
// contours of on-curve points, the outer one and the hole, as high as the
// capital height and three quarters of it wide.
struct internal_box_outline {
  FT_Vector points[8];
  char tags[8];
  short contours[2];
  FT_Outline outline;
  int64_t width;

  explicit internal_box_outline(int64_t capital_height) {
    const int64_t h = capital_height;
    const int64_t w = h * 3 / 4;
    const int64_t t = (w >= -14 && w <= 14) ? 1 : w / 15;
    const FT_Vector p[8] = {{2 * t, 0},     {2 * t, h},     {w - 2 * t, h},     {w - 2 * t, 0},
                            {3 * t, t},     {w - 3 * t, t}, {w - 3 * t, h - t}, {3 * t, h - t}};
    for (int i = 0; i < 8; ++i) {
      points[i] = p[i];
      tags[i] = FT_CURVE_TAG_ON;
    }
    contours[0] = 3;
    contours[1] = 7;
    outline = {};
    outline.n_contours = 2;
    outline.n_points = 8;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    outline.flags = FT_OUTLINE_HIGH_PRECISION;
    width = w;
  }
};

// Puts the face's own outline back into the slot when the load leaves.
class internal_outline_swap {
 public:
  internal_outline_swap() = default;
  void swap_in(FT_GlyphSlot slot, const FT_Outline& replacement) {
    slot_ = slot;
    saved_ = slot->outline;
    slot->outline = replacement;
  }
  ~internal_outline_swap() {
    if (slot_ != nullptr) slot_->outline = saved_;
  }
  internal_outline_swap(const internal_outline_swap&) = delete;
  internal_outline_swap& operator=(const internal_outline_swap&) = delete;

 private:
  FT_GlyphSlot slot_ = nullptr;
  FT_Outline saved_ = {};
};

// Loads, transforms and (for coverage) renders one glyph into `g`, which the
// caller frees with internal_glyph_data_free on every path.
bool internal_libftext_load_glyph_data(internal_font* f, int32_t glyph_index, internal_need need,
                                       libftext_glyph_data_t* g) {
  *g = {};
  FT_Face face = internal_live_face(f);
  if (face == nullptr || glyph_index < 0 || glyph_index > libftext_max_glyph_index) return false;
  // Only index 0 stands for something else: the missing-glyph box, drawn on
  // the space glyph's load. Every other index, 3 included, is the face's own.
  const bool box = glyph_index == 0;
  const FT_UInt load_index = static_cast<FT_UInt>(box ? f->space_glyph_index : glyph_index);
  if (internal_load_glyph(f->reserve, &f->face, load_index) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;

  internal_box_outline box_outline(f->capital_height);
  internal_outline_swap swap;
  if (box) {
    swap.swap_in(slot, box_outline.outline);
    slot->metrics.horiAdvance = box_outline.width;
    slot->advance.x = box_outline.width;
  }
  if (f->bold_strength > 0 && libft_FT_Outline_Embolden(&slot->outline, f->bold_strength) != 0) return false;
  if (f->matrix_in_use) {
    const FT_Matrix m = {f->xx, f->xy, f->yx, f->yy};
    libft_FT_Outline_Transform(&slot->outline, &m);
  }
  if (f->offset_in_use) libft_FT_Outline_Translate(&slot->outline, f->dx, f->dy);

  int32_t left = 0, top = 0, width = 0, rows = 0;
  if (need == internal_need::coverage) {
    if (libft_FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch != static_cast<int>(bitmap.width)) return false;
    left = slot->bitmap_left;
    top = slot->bitmap_top;
    width = static_cast<int32_t>(bitmap.width);
    rows = static_cast<int32_t>(bitmap.rows);
    if (width > 0 && rows > 0 && bitmap.buffer != nullptr) {
      const bmp_dim_t size = {width, rows};
      uint8_t* plane = nullptr;
      g->coverage = bmp_a_object_create();
      if (g->coverage == 0 || !bmp_a_init(g->coverage, &size, 0, 0) ||
          !bmp_a_get_data(g->coverage, nullptr, nullptr, &plane)) {
        return false;
      }
      platform_memcpy(plane, bitmap.buffer, static_cast<size_t>(width) * static_cast<size_t>(rows));
      if (!bmp_a_adjust_opacity(g->coverage, f->opacity)) return false;
      g->coverage_bytes = width * rows;
    }
  }

  g->face_advance = slot->metrics.horiAdvance;
  g->advance = internal_advance(f, g->face_advance);
  if (need == internal_need::outline && !internal_copy_outline(g, slot->outline)) return false;

  const int32_t h = f->extra_advance > 0 ? static_cast<int32_t>(f->extra_advance >> 7) : 0;
  switch (f->glyph_rotation) {
    case 0:
      g->glyph_x = left + h;
      g->glyph_y = -top;
      break;
    case 3:
      g->glyph_x = left - h;
      g->glyph_y = -top;
      break;
    default: {
      const int64_t across = internal_trunc(static_cast<double>(f->line_height) * f->stretch_factor);
      g->glyph_x = h + (internal_pixels(across) - width) / 2;
      g->glyph_y = -(rows / 2);
      break;
    }
  }
  g->outline_x_shift = g->glyph_x - left;
  g->outline_y_shift = g->glyph_y + top;
  g->loaded = 1;
  return true;
}

// Frees the glyph data when the operation leaves.
struct internal_glyph_scope {
  libftext_glyph_data_t data = {};
  ~internal_glyph_scope() { internal_glyph_data_free(&data); }
};

// --- outline points ----------------------------------------------------------------

struct internal_point_target {
  internal_font* font;
  bmp_a_object_t alpha;     // target of the _a variant, else 0
  bmp_rgba_object_t rgba;   // target of the _rgba variant, else 0
  const bmp_color_t* colour;
  bmp_a_object_t dot;       // 1 × 1, coverage 255
  bmp_pos_t origin;         // position + outline shift
};

int internal_draw_point(const FT_Vector* p, void* user) {
  if (p == nullptr || user == nullptr) return FT_Err_Invalid_Argument;
  const auto* t = static_cast<const internal_point_target*>(user);
  const bmp_pos_t at = {
      t->origin.x + static_cast<int32_t>(libma_round(static_cast<double>(p->x) / 64.0)),
      t->origin.y + static_cast<int32_t>(libma_round(static_cast<double>(-p->y) / 64.0))};
  const int ok = t->alpha != 0 ? bmp_a_insert_a_copy(t->alpha, t->dot, &at, 1)
                               : bmp_rgba_insert_a_and_color(t->rgba, t->dot, t->colour, &at, 1);
  return ok ? 0 : FT_Err_Invalid_Outline;
}

int internal_move_to(const FT_Vector* to, void* user) { return internal_draw_point(to, user); }
int internal_line_to(const FT_Vector* to, void* user) { return internal_draw_point(to, user); }
int internal_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  if (control == nullptr || to == nullptr) return FT_Err_Invalid_Argument;
  const int error = internal_draw_point(control, user);
  return error != 0 ? error : internal_draw_point(to, user);
}
int internal_cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  if (control1 == nullptr || control2 == nullptr || to == nullptr) return FT_Err_Invalid_Argument;
  int error = internal_draw_point(control1, user);
  if (error == 0) error = internal_draw_point(control2, user);
  return error != 0 ? error : internal_draw_point(to, user);
}

int internal_rasterize_outline_points(internal_point_target* target, int32_t glyph_index, const bmp_pos_t* position) {
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(target->font, glyph_index, internal_need::outline, &glyph.data)) return 0;
  if (glyph.data.outline.n_points <= 0) return 1;
  const bmp_dim_t one = {1, 1};
  target->dot = bmp_a_object_create();
  const bool ok = target->dot != 0 && bmp_a_init(target->dot, &one, 1, 255);
  int result = 0;
  if (ok) {
    target->origin = {position->x + glyph.data.outline_x_shift, position->y + glyph.data.outline_y_shift};
    const FT_Outline_Funcs funcs = {internal_move_to, internal_line_to, internal_conic_to, internal_cubic_to, 0, 0};
    result = libft_FT_Outline_Decompose(&glyph.data.outline, &funcs, target) == 0 ? 1 : 0;
  }
  if (target->dot != 0) bmp_a_object_destroy(target->dot);
  return result;
}

// --- font-table cache -----------------------------------------------------------------

// The cached record of (id, tag), or 0. Called under the mutex.
rootclass_object_t internal_func_tables_load_table(int32_t id, uint32_t tag) {
  const uint32_t* items = nullptr;
  uint32_t count = 0;
  if (!blist_get_view(internal_tables_data_list, &items, &count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const internal_table* t = internal_table_class.get(items[i]);
    if (t != nullptr && t->physical_font_id == id && t->tag == tag) return items[i];
  }
  return 0;
}

// Stores a record of (id, tag) holding `bytes` (taken over, null for an absent
// table), unless another thread stored one since: the first record stays, so
// pointers already handed out stay valid, and `bytes` are freed. The record
// that holds the table, or 0 (bytes freed, cache unchanged) on failure.
rootclass_object_t internal_func_tables_save_table(int32_t id, uint32_t tag, uint8_t* bytes, int32_t length) {
  callthrd_lock hold(internal_tables_data_mutex);
  if (rootclass_object_t existing = internal_func_tables_load_table(id, tag)) {
    callmem_deallocate(bytes);
    return existing;
  }
  const rootclass_object_t handle = internal_table_class.create();
  internal_table* t = internal_table_class.get(handle);
  if (t == nullptr || blist_add(internal_tables_data_list, handle) < 0) {
    if (handle != 0) internal_table_class.destroy(handle);
    callmem_deallocate(bytes);
    return 0;
  }
  *t = {id, tag, bytes != nullptr ? 1 : 0, bytes != nullptr ? length : 0, bytes};
  return handle;
}

bool internal_tables_takeoff() {
  internal_tables_data_mutex = &internal_kept_tables_mutex;
  {
    callthrd_lock hold(internal_tables_data_mutex);
    internal_tables_data_list = blist_object_create();
  }
  if (internal_tables_data_list != 0) return true;
  internal_tables_data_mutex = nullptr;
  return false;
}

void internal_tables_landing() {
  {
    callthrd_lock hold(internal_tables_data_mutex);
    const uint32_t* items = nullptr;
    uint32_t count = 0;
    if (blist_get_view(internal_tables_data_list, &items, &count)) {
      for (uint32_t i = 0; i < count; ++i) {
        if (internal_table* t = internal_table_class.get(items[i])) callmem_deallocate(t->bytes);
        internal_table_class.destroy(items[i]);
      }
    }
    blist_object_destroy(internal_tables_data_list);
    internal_tables_data_list = 0;
  }
  internal_tables_data_mutex = nullptr;
}

// The table `tag` of `record` from the cache, read on first use from `face`,
// or from a face borrowed for the read when `face` is null.
bool internal_font_table(const internal_libftext_pfont_record* record, FT_Face face, const void** data,
                         uint32_t* length, uint32_t tag) {
  if (record == nullptr) return false;
  rootclass_object_t handle = 0;
  {
    callthrd_lock hold(internal_tables_data_mutex);
    handle = internal_func_tables_load_table(record->id, tag);
  }
  if (handle == 0) {
    internal_idle_face lent = {};
    if (face == nullptr) {
      if (!internal_borrow_face(record, &lent)) return false;
      face = lent.face;
    }
    struct give_back {
      const internal_idle_face& lent;
      ~give_back() {
        if (lent.face != nullptr) internal_give_back_face(lent);
      }
    } back{lent};
    // Read without the lock: another thread missing the same table reads it
    // from its own face, and the first record stored wins.
    FT_ULong size = 0;
    uint8_t* bytes = nullptr;
    if (libft_FT_Load_Sfnt_Table(face, tag, 0, nullptr, &size) == 0 && size > 0) {
      if (size > 0x7FFFFFFEu) return false;
      bytes = callmem_allocate_array<uint8_t>(static_cast<uint32_t>(size));
      if (bytes == nullptr) return false;
      if (libft_FT_Load_Sfnt_Table(face, tag, 0, bytes, &size) != 0) {
        callmem_deallocate(bytes);
        return false;
      }
    }
    handle = internal_func_tables_save_table(record->id, tag, bytes, static_cast<int32_t>(size));
    if (handle == 0) return false;
  }
  // Records are never changed or freed before landing, so reading one after
  // the lock is gone is safe.
  const internal_table* t = internal_table_class.get(handle);
  if (t == nullptr) return false;
  *data = t->present ? t->bytes : nullptr;
  *length = t->present ? static_cast<uint32_t>(t->length) : 0;
  return true;
}

bool internal_faces_takeoff() {
  internal_faces_mutex = &internal_kept_faces_mutex;
  if (libft_FT_Init_FreeType(&internal_faces_library) == 0) return true;
  internal_faces_mutex = nullptr;
  return false;
}

// Faces still lent go with the library.
void internal_faces_landing() {
  internal_close_idle_faces();
  libft_FT_Done_FreeType(internal_faces_library);
  internal_faces_library = nullptr;
  internal_faces_mutex = nullptr;
}

bool internal_takeoff() {
  if (callthrd_fork_hold<internal_kept_tables_mutex>() == 0 || callthrd_fork_hold<internal_kept_faces_mutex>() == 0) {
    return false;
  }
  if (!internal_context_class.register_class("libftextcontext", libftext_max_contexts)) return false;
  if (!internal_font_class.register_class("libftext", libftext_max_fonts)) {
    internal_context_class.unregister_class();
    return false;
  }
  if (!internal_table_class.register_class("internaltable", libftext_max_tables)) {
    internal_font_class.unregister_class();
    internal_context_class.unregister_class();
    return false;
  }
  if (libft_initialize_io(internal_stream_open, internal_stream_close, internal_stream_seek, internal_stream_tell,
                          internal_stream_read, internal_stream_view)) {
    if (internal_tables_takeoff()) {
      if (internal_faces_takeoff()) return true;
      internal_tables_landing();
    }
    libft_finalize_io();
  }
  internal_table_class.unregister_class();
  internal_font_class.unregister_class();
  internal_context_class.unregister_class();
  return false;
}

void internal_finalize_context() {
  internal_faces_landing();
  internal_tables_landing();
  libft_finalize_io();
  internal_table_class.unregister_class();
  internal_font_class.unregister_class();
  internal_context_class.unregister_class();
}

internal_font* internal_initialised(libftext_object_t font) {
  internal_font* f = internal_font_class.get(font);
  return f != nullptr && f->initialised ? f : nullptr;
}

}  // namespace

int libftext_unit_takeoff() { return internal_flag.takeoff(internal_takeoff); }
void libftext_unit_landing() { internal_flag.landing(internal_finalize_context); }
int libftext_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- contexts -----------------------------------------------------------------

libftext_context_object_t libftext_context_object_create() { return internal_context_class.create(); }

int libftext_context_object_destroy(libftext_context_object_t context) {
  internal_context* c = internal_context_class.get(context);
  if (c == nullptr) return 0;
  *c = {};
  return internal_context_class.destroy(context);
}

int libftext_context_object_is(libftext_context_object_t context) { return internal_context_class.is(context); }

int libftext_context_clear(libftext_context_object_t context) {
  internal_context* c = internal_context_class.get(context);
  if (c == nullptr) return 0;
  *c = {};
  return 1;
}

int libftext_context_init(libftext_context_object_t context) {
  internal_context* c = internal_context_class.get(context);
  if (c == nullptr) return 0;
  *c = {1, internal_next_serial.fetch_add(1)};
  return 1;
}

// --- font objects -------------------------------------------------------------

libftext_object_t libftext_object_create() {
  const libftext_object_t font = internal_font_class.create();
  if (internal_font* f = internal_font_class.get(font)) f->stretch_factor = 1.0f;
  return font;
}

int libftext_object_destroy(libftext_object_t font) {
  internal_font* f = internal_font_class.get(font);
  if (f == nullptr) return 0;
  internal_font_reset(f);
  return internal_font_class.destroy(font);
}

int libftext_object_is(libftext_object_t font) { return internal_font_class.is(font); }

int libftext_clear(libftext_object_t font) {
  internal_font* f = internal_font_class.get(font);
  if (f == nullptr) return 0;
  internal_font_reset(f);
  return 1;
}

int libftext_is_physical_font_id(int32_t physical_font_id) {
  return internal_find_pfont(physical_font_id) != nullptr ? 1 : 0;
}

int libftext_init(libftext_object_t font, libftext_context_object_t context, int32_t physical_font_id,
                  const libicuext_logicalfont_props_t* properties, int32_t rotation) {
  internal_font* f = internal_font_class.get(font);
  const internal_context* c = internal_context_class.get(context);
  if (f == nullptr || c == nullptr || properties == nullptr) return 0;
  internal_font_reset(f);
  const libicuext_logicalfont_props_t p = *properties;
  if (!c->initialised || !internal_properties_are_accepted(p) || rotation < 0 || rotation > 3) return 0;
  const internal_libftext_pfont_record* record = internal_find_pfont(physical_font_id);
  if (record == nullptr) return 0;
  internal_idle_face lent = {};
  if (!internal_borrow_face(record, &lent)) return 0;
  // Every later failure closes the face: a size or load that failed may
  // have left it half changed.
  struct face_guard {
    internal_idle_face* lent;
    ~face_guard() {
      if (lent != nullptr) internal_close_face(lent->face, lent->reserve, lent->advances);
    }
  } guard{&lent};
  FT_Face& face = lent.face;

  const FT_F26Dot6 char_size = internal_trunc(p.height * 64.0f + 0.5f);
  const FT_UInt dpi = static_cast<FT_UInt>(p.resolution);
  if (lent.size != char_size || lent.dpi != dpi) {
    if (libft_FT_Set_Char_Size(face, char_size, char_size, dpi, dpi) != 0) return 0;
    lent.size = char_size;
    lent.dpi = dpi;
    if (lent.advances != nullptr) {
      platform_memset(lent.advances, 0, internal_face_advance_slots * sizeof(internal_face_advance));
    }
  }
  if (face->units_per_EM == 0) return 0;

  internal_font n = {};
  n.units_per_em = face->units_per_EM;
  // 26.6 pixels per font unit.
  const float k = p.height * 64.0f * p.scale_y / static_cast<float>(n.units_per_em);
  n.line_height = internal_trunc(face->height * k);
  n.ascent = internal_trunc(face->ascender * k);
  n.descent = -internal_trunc(-face->descender * k);
  n.leading = n.line_height - n.ascent + n.descent;
  n.underline_position = -internal_trunc(-face->underline_position * k);
  n.underline_thickness = internal_trunc(face->underline_thickness * k);
  if (n.underline_thickness >= -63 && n.underline_thickness <= -1) return 0;
  if (n.underline_thickness >= 0 && n.underline_thickness <= 63) n.underline_thickness = 64;

  const TT_OS2* os2 = libft_FT_private_digttos2(face);
  const bool usable = os2 != nullptr && os2->version != 0xFFFF;
  if (usable) {
    n.strikeout_position = internal_trunc(os2->yStrikeoutPosition * k);
    n.capital_height = internal_trunc(os2->sCapHeight * k);
    if (n.capital_height == 0) {
      const FT_UInt h = libft_FT_Get_Char_Index(face, 72);
      const FT_Error loaded = internal_load_glyph(lent.reserve, &face, h);
      if (loaded == FT_Err_Out_Of_Memory) return 0;
      if (loaded == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) n.capital_height = face->glyph->metrics.height;
    }
    n.strikeout_thickness = internal_trunc(os2->yStrikeoutSize * k);
    if (n.capital_height == 0) n.capital_height = 2 * n.strikeout_position;
  }
  if (!usable || n.strikeout_position == 0 || n.strikeout_thickness == 0) {
    const float em = k * static_cast<float>(n.units_per_em) * (1.0f / 2048.0f);
    n.strikeout_position = internal_trunc(460.0f * em);
    n.capital_height = 2 * n.strikeout_position;
    n.strikeout_thickness = internal_trunc(102.0f * em);
  }
  if (n.strikeout_thickness >= -63 && n.strikeout_thickness <= -1) return 0;
  if (n.strikeout_thickness >= 0 && n.strikeout_thickness <= 63) n.strikeout_thickness = 64;

  // Slant, then turn, then stretch along the resulting x axis.
  FT_Matrix m = {internal_one, 0, 0, internal_one};
  n.stretch_factor = 1.0f;
  if (p.xitalic != 0) {
    const FT_Matrix shear = {internal_one, internal_trunc(p.xitalic * 65536.0 / 200.0), 0, internal_one};
    libft_FT_Matrix_Multiply(&shear, &m);
  }
  if (rotation != 0) {
    FT_Matrix turn = {};
    if (rotation == 1) {
      turn = {0, -internal_one, internal_one, 0};
      n.dx += n.ascent;
    } else if (rotation == 2) {
      turn = {0, internal_one, -internal_one, 0};
      n.dx -= n.descent;
    } else {
      turn = {-internal_one, 0, 0, -internal_one};
    }
    libft_FT_Matrix_Multiply(&turn, &m);
  }
  if (p.stretching != 0) {
    const double d = p.stretching < 0 ? 200.0 : 100.0;
    const FT_Matrix stretch = {internal_one + internal_trunc(p.stretching * 65536.0 / d), 0, 0, internal_one};
    libft_FT_Matrix_Multiply(&stretch, &m);
    n.stretch_factor = static_cast<float>(1.0 + p.stretching / d);
  }
  n.xx = m.xx;
  n.xy = m.xy;
  n.yx = m.yx;
  n.yy = m.yy;
  n.matrix_in_use = (m.xx != internal_one || m.xy != 0 || m.yx != 0 || m.yy != internal_one) ? 1 : 0;
  n.offset_in_use = (n.dx != 0 || n.dy != 0) ? 1 : 0;

  n.extra_advance = p.spacing != 0 ? p.spacing * n.line_height / 200 : 0;
  n.bold_strength = p.xbold > 0 ? internal_trunc(p.xbold * p.height * 4.0f / 100.0f + 0.5f) : 0;
  n.extra_advance += n.bold_strength;

  n.initialised = 1;
  n.context = context;
  n.physical_font_id = physical_font_id;
  n.properties = p;
  n.glyph_rotation = rotation;
  n.face = face;
  n.face_size = lent.size;
  n.face_dpi = lent.dpi;
  n.context_serial = c->serial;
  n.opacity = p.opacity;
  n.space_glyph_index = static_cast<int32_t>(libft_FT_Get_Char_Index(face, 0x20));
  n.reserve = lent.reserve;
  n.advances = lent.advances;
  *f = n;
  guard.lent = nullptr;
  return 1;
}

int libftext_has_code_support(libftext_object_t font, uint32_t code_point) {
  FT_Face face = internal_live_face(internal_font_class.get(font));
  return face != nullptr && libft_FT_Get_Char_Index(face, code_point) != 0 ? 1 : 0;
}

int32_t libftext_find_space_glyph_index(libftext_object_t font) {
  const internal_font* f = internal_font_class.get(font);
  return f == nullptr ? 0 : f->space_glyph_index;
}

int libftext_find_glyph_box(libftext_object_t font, int32_t* width, int32_t* height, int32_t* x, int32_t* y,
                            int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || width == nullptr || height == nullptr || x == nullptr || y == nullptr) return 0;
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::coverage, &glyph.data)) return 0;
  bmp_dim_t size = {0, 0};
  if (glyph.data.coverage != 0) bmp_a_get_data(glyph.data.coverage, &size, nullptr, nullptr);
  *width = size.width;
  *height = size.height;
  *x = glyph.data.glyph_x;
  *y = glyph.data.glyph_y;
  return 1;
}

int libftext_find_glyph_box_and_coverage(libftext_object_t font, bmp_a_object_t coverage, int32_t* width,
                                         int32_t* height, int32_t* x, int32_t* y, int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || width == nullptr || height == nullptr || x == nullptr || y == nullptr ||
      bmp_a_object_is(coverage) != 1) {
    return 0;
  }
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::coverage, &glyph.data)) return 0;
  bmp_dim_t size = {0, 0};
  if (glyph.data.coverage != 0) {
    bmp_a_get_data(glyph.data.coverage, &size, nullptr, nullptr);
    if (bmp_a_full_copy(coverage, glyph.data.coverage) != 1) return 0;
  }
  *width = size.width;
  *height = size.height;
  *x = glyph.data.glyph_x;
  *y = glyph.data.glyph_y;
  return 1;
}

int libftext_rasterize_glyph_a(libftext_object_t font, bmp_a_object_t target, const bmp_pos_t* position,
                               int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || position == nullptr || !bmp_a_is_initialized(target)) return 0;
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::coverage, &glyph.data)) return 0;
  if (glyph.data.coverage == 0) return 1;
  const bmp_pos_t at = {position->x + glyph.data.glyph_x, position->y + glyph.data.glyph_y};
  return bmp_a_insert_a_sup(target, glyph.data.coverage, &at, 1);
}

int libftext_rasterize_glyph_rgba(libftext_object_t font, bmp_rgba_object_t target, const bmp_pos_t* position,
                                  int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || position == nullptr || !bmp_rgba_is_initialized(target)) return 0;
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::coverage, &glyph.data)) return 0;
  if (glyph.data.coverage == 0) return 1;
  const bmp_pos_t at = {position->x + glyph.data.glyph_x, position->y + glyph.data.glyph_y};
  return bmp_rgba_insert_a_and_color_compose(target, glyph.data.coverage, &f->properties.colour, &at, 1);
}

int libftext_rasterize_outline_points_a(libftext_object_t font, bmp_a_object_t target, const bmp_pos_t* position,
                                        int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || position == nullptr || !bmp_a_is_initialized(target)) return 0;
  internal_point_target t = {f, target, 0, nullptr, 0, {}};
  return internal_rasterize_outline_points(&t, glyph_index, position);
}

int libftext_rasterize_outline_points_rgba(libftext_object_t font, bmp_rgba_object_t target,
                                           const bmp_color_t* colour, const bmp_pos_t* position,
                                           int32_t glyph_index) {
  internal_font* f = internal_initialised(font);
  if (f == nullptr || colour == nullptr || position == nullptr || !bmp_rgba_is_initialized(target)) return 0;
  internal_point_target t = {f, 0, target, colour, 0, {}};
  return internal_rasterize_outline_points(&t, glyph_index, position);
}

int libftext_get_glyph_advance(libftext_object_t font, float* advance_x, float* advance_y, int32_t glyph_index) {
  if (advance_x == nullptr || advance_y == nullptr) return 0;
  *advance_x = 0.0f;
  *advance_y = 0.0f;
  internal_font* f = internal_initialised(font);
  if (internal_live_face(f) == nullptr) return 0;
  int32_t advance = 0;
  internal_face_advance* room = nullptr;
  const bool keep = glyph_index > 0 && glyph_index <= libftext_max_glyph_index;
  if (keep && f->advances == nullptr) {
    f->advances = callmem_allocate_array<internal_face_advance>(internal_face_advance_slots);
    if (f->advances != nullptr) {
      platform_memset(f->advances, 0, internal_face_advance_slots * sizeof(internal_face_advance));
    }
  }
  if (const internal_face_advance* known = keep ? internal_known_advance(f->advances, glyph_index, &room) : nullptr) {
    advance = internal_advance(f, known->advance);
  } else {
    internal_glyph_scope glyph;
    if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::metrics, &glyph.data)) return 0;
    advance = glyph.data.advance;
    if (room != nullptr) *room = {glyph_index, glyph.data.face_advance};
  }
  if (advance > 0) *advance_x = static_cast<float>(internal_pixels(advance));
  return 1;
}

int libftext_get_glyph_point(libftext_object_t font, float* x, float* y, int32_t glyph_index, int32_t point_index) {
  if (x == nullptr || y == nullptr) return 0;
  *x = 0.0f;
  *y = 0.0f;
  internal_font* f = internal_initialised(font);
  if (f == nullptr) return 0;
  internal_glyph_scope glyph;
  if (!internal_libftext_load_glyph_data(f, glyph_index, internal_need::outline, &glyph.data)) return 0;
  if (point_index < 0 || point_index >= glyph.data.outline.n_points) return 0;
  const FT_Vector& p = glyph.data.outline.points[point_index];
  *x = static_cast<float>(internal_pixels(p.x));
  *y = static_cast<float>(internal_pixels(p.y));
  return 1;
}

int libftext_get_font_table(libftext_object_t font, const void** data, uint32_t* length, uint32_t tag) {
  const internal_font* f = internal_initialised(font);
  FT_Face face = internal_live_face(f);
  if (face == nullptr || data == nullptr || length == nullptr || tag == 0) return 0;
  return internal_font_table(internal_find_pfont(f->physical_font_id), face, data, length, tag) ? 1 : 0;
}

int libftext_get_physical_font_table(int32_t physical_font_id, const void** data, uint32_t* length, uint32_t tag) {
  const internal_libftext_pfont_record* record = internal_find_pfont(physical_font_id);
  if (!internal_flag.is_cruising() || record == nullptr || data == nullptr || length == nullptr || tag == 0) return 0;
  return internal_font_table(record, nullptr, data, length, tag) ? 1 : 0;
}

uint32_t libftext_close_idle_faces() { return internal_flag.is_cruising() ? internal_close_idle_faces() : 0; }

int32_t libftext_get_units_per_em(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : f->units_per_em;
}

int32_t libftext_get_ascent(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->ascent);
}

int32_t libftext_get_descent(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(-f->descent);
}

int32_t libftext_get_leading(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->leading);
}

int32_t libftext_get_underline_position(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(-f->underline_position);
}

int32_t libftext_get_underline_thickness(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->underline_thickness);
}

int32_t libftext_get_strikeout_position(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->strikeout_position);
}

int32_t libftext_get_strikeout_thickness(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->strikeout_thickness);
}

int32_t libftext_get_capital_height(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0 : internal_pixels(f->capital_height);
}

float libftext_get_xpixels_per_em(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0.0f : f->properties.height;
}

float libftext_get_ypixels_per_em(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0.0f : f->properties.height;
}

float libftext_get_scale_factor_x(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0.0f : f->properties.scale_x;
}

float libftext_get_scale_factor_y(libftext_object_t font) {
  const internal_font* f = internal_initialised(font);
  return f == nullptr ? 0.0f : f->properties.scale_y;
}

libftext_context_object_t libftext_get_context(libftext_object_t font) {
  const internal_font* f = internal_font_class.get(font);
  return f == nullptr ? 0 : f->context;
}

int32_t libftext_get_physical_font(libftext_object_t font) {
  const internal_font* f = internal_font_class.get(font);
  return f == nullptr ? -1 : f->physical_font_id;
}

int32_t libftext_get_glyph_rotation(libftext_object_t font) {
  const internal_font* f = internal_font_class.get(font);
  return f == nullptr ? -1 : f->glyph_rotation;
}

int libftext_get_font_properties(libftext_object_t font, libicuext_logicalfont_props_t* properties) {
  const internal_font* f = internal_font_class.get(font);
  if (f == nullptr || properties == nullptr) return 0;
  *properties = f->properties;
  return 1;
}
