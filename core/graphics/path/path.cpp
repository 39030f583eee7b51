// Vector paths. A path is kept as compact segment records and turned into a
// font-library outline only when drawn; the font library's stroker widens it
// and its anti-aliasing rasteriser writes the coverage straight into the
// bitmap's plane.
#include "path/path.h"

#include "callmem/callmem.h"
#include "libft/libft.h"
#include "platform/unit.h"

namespace {

enum internal_kind : int32_t {
  internal_jump = 0,
  internal_line = 1,
  internal_conic = 2,
  internal_cubic = 3,
};

struct internal_segment {
  int32_t kind;
  int32_t x1, y1, x2, y2, x3, y3;
};

struct internal_path {
  int32_t initialized;
  int32_t capacity;
  int32_t start_x;
  int32_t start_y;
  int32_t contour_count;
  int32_t point_count;
  int32_t segment_count;
  internal_segment* segments;
};

// The stroker reports counts the outline record must hold in 16 bits.
constexpr FT_UInt internal_max_stroke_count = 32767;

unit_flag internal_flag;
rootclass_family<internal_path> internal_class;

void internal_reset(internal_path* p) {
  callmem_deallocate(p->segments);
  *p = internal_path{};
}

// Appends a segment taking `points` points; false when they do not fit.
int internal_append(path_object_t path, int32_t points, const internal_segment& segment) {
  internal_path* p = internal_class.get(path);
  if (p == nullptr || !p->initialized) return 0;
  if (p->point_count + points > p->capacity) return 0;
  p->segments[p->segment_count++] = segment;
  p->point_count += points;
  if (segment.kind == internal_jump) ++p->contour_count;
  return 1;
}

// An outline's arrays on the runtime heap, freed with it.
class internal_outline {
 public:
  // Room for `points` points and `contours` contours, none used yet.
  bool allocate(uint32_t points, uint32_t contours) {
    points_.reset(callmem_allocate_array<FT_Vector>(points));
    tags_.reset(callmem_allocate_array<char>(points));
    contours_.reset(callmem_allocate_array<short>(contours));
    if (points_ == nullptr || tags_ == nullptr || contours_ == nullptr) return false;
    outline = FT_Outline{};
    outline.points = points_.get();
    outline.tags = tags_.get();
    outline.contours = contours_.get();
    return true;
  }
  void add_point(int32_t x, int32_t y, char tag, int32_t height) {
    // To the font library's y-up space with the bitmap's top edge at 64 H and
    // (0, 0) on the centre of the top-left pixel.
    FT_Vector& v = outline.points[outline.n_points];
    v.x = static_cast<FT_Pos>(x) + 32;
    v.y = 64 * static_cast<FT_Pos>(height) - 32 - static_cast<FT_Pos>(y);
    outline.tags[outline.n_points] = tag;
    ++outline.n_points;
  }
  void end_contour() { outline.contours[outline.n_contours++] = static_cast<short>(outline.n_points - 1); }

  FT_Outline outline{};

 private:
  callmem_ptr<FT_Vector> points_;
  callmem_ptr<char> tags_;
  callmem_ptr<short> contours_;
};

// The path as an outline for a bitmap of `height` rows; false when its arrays
// cannot be allocated.
bool internal_path_initialize_ft_outline(const internal_path& p, int32_t height, bool even_odd, internal_outline* o) {
  if (!o->allocate(static_cast<uint32_t>(p.point_count), static_cast<uint32_t>(p.contour_count))) return false;
  o->add_point(p.start_x, p.start_y, FT_CURVE_TAG_ON, height);
  for (int32_t i = 0; i < p.segment_count; ++i) {
    const internal_segment& s = p.segments[i];
    switch (s.kind) {
      case internal_jump:
        o->end_contour();
        o->add_point(s.x1, s.y1, FT_CURVE_TAG_ON, height);
        break;
      case internal_line:
        o->add_point(s.x1, s.y1, FT_CURVE_TAG_ON, height);
        break;
      case internal_conic:
        o->add_point(s.x2, s.y2, FT_CURVE_TAG_CONIC, height);
        o->add_point(s.x1, s.y1, FT_CURVE_TAG_ON, height);
        break;
      case internal_cubic:
        o->add_point(s.x2, s.y2, FT_CURVE_TAG_CUBIC, height);
        o->add_point(s.x3, s.y3, FT_CURVE_TAG_CUBIC, height);
        o->add_point(s.x1, s.y1, FT_CURVE_TAG_ON, height);
        break;
      default:
        break;
    }
  }
  o->end_contour();
  o->outline.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  return true;
}

// The bitmap's plane and size.
struct internal_plane {
  uint8_t* pixels;
  int32_t width;
  int32_t height;

  void clear() const { platform_memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height)); }
};

// Renders the outline's coverage into the cleared plane. What the rasteriser
// reports is checked: on failure the plane is cleared again, so a partly
// written plane is never taken for the result.
bool internal_path_rasterize_ft_outline(FT_Outline* outline, const internal_plane& plane) {
  plane.clear();
  FT_Bitmap target{};
  target.rows = static_cast<unsigned int>(plane.height);
  target.width = static_cast<unsigned int>(plane.width);
  target.pitch = plane.width;  // positive: row 0 is the top row
  target.buffer = plane.pixels;
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &target;
  params.source = outline;
  params.flags = FT_RASTER_FLAG_AA;
  if (libft_FT_Outline_Render(libft_raster_library, outline, &params) != 0) {
    plane.clear();
    return false;
  }
  return true;
}

// Resolves a drawing call's path and bitmap; false when either is refused.
bool internal_resolve(path_object_t path, bmp_a_object_t bitmap, const internal_path** p, internal_plane* plane) {
  *p = internal_class.get(path);
  if (*p == nullptr || !(*p)->initialized) return false;
  bmp_dim_t size{};
  if (!bmp_a_get_data(bitmap, &size, nullptr, &plane->pixels)) return false;
  plane->width = size.width;
  plane->height = size.height;
  return true;
}

// The stroker, released on every way out.
struct internal_stroker {
  FT_Stroker handle = nullptr;
  ~internal_stroker() {
    if (handle != nullptr) libft_FT_Stroker_Done(handle);
  }
};

}  // namespace

int path_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("path", 1024); });
}

void path_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int path_unit_is_cruising() { return internal_flag.is_cruising(); }

path_object_t path_object_create() { return internal_class.create(); }

int path_object_destroy(path_object_t path) {
  internal_path* p = internal_class.get(path);
  if (p == nullptr) return 0;
  internal_reset(p);
  return internal_class.destroy(path);
}

int path_object_is(path_object_t path) { return internal_class.is(path); }

int path_clear(path_object_t path) {
  internal_path* p = internal_class.get(path);
  if (p == nullptr) return 0;
  internal_reset(p);
  return 1;
}

int path_init(path_object_t path, int32_t capacity, int32_t start_x, int32_t start_y) {
  internal_path* p = internal_class.get(path);
  if (p == nullptr || capacity < 0 || capacity > path_max_capacity) return 0;
  internal_reset(p);
  if (capacity > 0) {
    p->segments = callmem_allocate_array<internal_segment>(static_cast<uint32_t>(capacity));
    if (p->segments == nullptr) return 0;
  }
  p->initialized = 1;
  p->capacity = capacity;
  p->start_x = start_x;
  p->start_y = start_y;
  p->contour_count = 1;
  p->point_count = 1;
  p->segment_count = 0;
  return 1;
}

int path_jump_to(path_object_t path, int32_t x, int32_t y) {
  return internal_append(path, 1, {internal_jump, x, y, 0, 0, 0, 0});
}

int path_line_to(path_object_t path, int32_t x, int32_t y) {
  return internal_append(path, 1, {internal_line, x, y, 0, 0, 0, 0});
}

int path_conic_to(path_object_t path, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return internal_append(path, 2, {internal_conic, x1, y1, x2, y2, 0, 0});
}

int path_cubic_to(path_object_t path, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return internal_append(path, 3, {internal_cubic, x1, y1, x2, y2, x3, y3});
}

int path_area_bmp_a(path_object_t path, bmp_a_object_t bitmap, int32_t even_odd) {
  const internal_path* p = nullptr;
  internal_plane plane{};
  if (!internal_resolve(path, bitmap, &p, &plane)) return 0;
  if (p->segment_count == 0) {
    plane.clear();
    return 1;
  }
  internal_outline outline;
  if (!internal_path_initialize_ft_outline(*p, plane.height, even_odd != 0, &outline)) return 0;
  return internal_path_rasterize_ft_outline(&outline.outline, plane) ? 1 : 0;
}

int path_curve_bmp_a(path_object_t path, bmp_a_object_t bitmap, int32_t closed, int32_t thickness) {
  const internal_path* p = nullptr;
  internal_plane plane{};
  if (!internal_resolve(path, bitmap, &p, &plane)) return 0;
  if (thickness <= 0 || p->segment_count == 0) {
    plane.clear();
    return 1;
  }
  // Arrays first, so that a lack of memory for them leaves the bitmap as it
  // was; every later failure clears it.
  internal_outline outline;
  if (!internal_path_initialize_ft_outline(*p, plane.height, false, &outline)) return 0;
  internal_stroker stroker;
  if (libft_FT_Stroker_New(libft_raster_library, &stroker.handle) != 0) {
    stroker.handle = nullptr;
    plane.clear();
    return 0;
  }
  libft_FT_Stroker_Set(stroker.handle, thickness, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  FT_UInt points = 0;
  FT_UInt contours = 0;
  if (libft_FT_Stroker_ParseOutline(stroker.handle, &outline.outline, closed ? 0 : 1) != 0 ||
      libft_FT_Stroker_GetCounts(stroker.handle, &points, &contours) != 0 || points > internal_max_stroke_count ||
      contours > internal_max_stroke_count) {
    plane.clear();
    return 0;
  }
  if (points == 0 || contours == 0) {
    plane.clear();
    return 1;
  }
  internal_outline stroke;
  if (!stroke.allocate(points, contours)) return 0;
  libft_FT_Stroker_Export(stroker.handle, &stroke.outline);
  return internal_path_rasterize_ft_outline(&stroke.outline, plane) ? 1 : 0;
}
