// Drawn shapes. Every figure is symmetric about the bitmap's two centre
// lines, so only its bottom-right quadrant is computed, in a temporary
// bitmap, then copied into place and mirrored into the other three. Every
// temporary is made before the target is touched, so a failure leaves the
// target as it was.
#include "draw/draw.h"

#include "libma/libma.h"
#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(draw)

namespace {

// The target's pixels.
struct internal_target {
  uint8_t* pixels;
  int32_t width;
  int32_t height;

  uint32_t count() const { return static_cast<uint32_t>(width) * static_cast<uint32_t>(height); }
};

bool internal_get_target(bmp_a_object_t bitmap, internal_target* t) {
  bmp_dim_t size{};
  if (!bmp_a_get_data(bitmap, &size, nullptr, &t->pixels)) return false;
  t->width = size.width;
  t->height = size.height;
  return true;
}

// A temporary alpha bitmap of w x h, destroyed on every way out.
class internal_quadrant {
 public:
  internal_quadrant() = default;
  ~internal_quadrant() {
    if (handle_ != 0) bmp_a_object_destroy(handle_);
  }
  internal_quadrant(const internal_quadrant&) = delete;
  internal_quadrant& operator=(const internal_quadrant&) = delete;

  bool make(int32_t w, int32_t h) {
    handle_ = bmp_a_object_create();
    const bmp_dim_t size{w, h};
    if (handle_ == 0 || !bmp_a_init(handle_, &size, 1, 0)) return false;
    bmp_a_get_data(handle_, nullptr, nullptr, &pixels);
    width = w;
    height = h;
    return true;
  }
  bmp_a_object_t handle() const { return handle_; }
  uint8_t* at(int32_t x, int32_t y) const { return pixels + static_cast<intptr_t>(y) * width + x; }

  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;

 private:
  bmp_a_object_t handle_ = 0;
};

int32_t internal_half_up(int32_t v) { return v / 2 + v % 2; }
int32_t internal_min(int32_t a, int32_t b) { return a < b ? a : b; }

// --- quadrants ----------------------------------------------------------------

// The bottom-right quarter of a rectangle border of thickness t: a band of t
// pixels along the right and bottom edges; all of it when t reaches the
// quadrant's smaller side.
void internal_draw_rect_perimeter_bmp_a(const internal_quadrant& q, int32_t t) {
  platform_memset(q.pixels, 255, static_cast<size_t>(q.width) * static_cast<size_t>(q.height));
  if (q.width <= 1 || q.height <= 1 || t >= internal_min(q.width, q.height)) return;
  for (int32_t y = 0; y < q.height - t; ++y) platform_memset(q.at(0, y), 0, static_cast<size_t>(q.width - t));
}

// The quarter of an ellipse centred on the quadrant's top-left corner with
// semi-axes a (its width) and b (its height). Above the row where the edge's
// slope passes 45 degrees each row ends in one partial pixel; below it each
// column does, so every edge pixel is computed once.
void internal_draw_elli_area_bmp_a(const internal_quadrant& q) {
  const int32_t a = q.width;
  const int32_t b = q.height;
  const double a2 = static_cast<double>(a) * a;
  const double b2 = static_cast<double>(b) * b;
  platform_memset(q.pixels, 0, static_cast<size_t>(a) * static_cast<size_t>(b));
  const auto n = static_cast<int32_t>(libma_round(b2 / libma_sqrt(a2 + b2)));
  int32_t columns = a;
  for (int32_t i = 0; i < n; ++i) {
    const double l = libma_sqrt(a2 * (1 - static_cast<double>(i) * i / b2));
    const auto c = static_cast<int32_t>(l);
    platform_memset(q.at(0, i), 255, static_cast<size_t>(c));
    if (c < a) *q.at(c, i) = static_cast<uint8_t>((l - c) * 255);
    columns = c;
  }
  for (int32_t j = 0; j < columns; ++j) {
    const double m = libma_sqrt((1 - static_cast<double>(j) * j / a2) * b2);
    const auto o = static_cast<int32_t>(m);
    int32_t edge = n;
    if (o > n) {
      for (int32_t y = n; y < o; ++y) *q.at(j, y) = 255;
      edge = o;
    }
    // The 45-degree row can be the last row of a very flat quadrant.
    if (o < b && edge < b) *q.at(j, edge) = static_cast<uint8_t>((m - o) * 255);
  }
}

// The quarter ring of thickness t: the quarter ellipse less the one of
// (a - t) x (b - t), which `inner` holds (made by the caller) unless t reaches
// the smaller semi-axis, when the whole quarter area stays.
bool internal_draw_elli_perimeter_bmp_a(const internal_quadrant& outer, const internal_quadrant* inner) {
  internal_draw_elli_area_bmp_a(outer);
  if (inner == nullptr) return true;
  internal_draw_elli_area_bmp_a(*inner);
  const bmp_pos_t origin{0, 0};
  return bmp_a_insert_a_diff(outer.handle(), inner->handle(), &origin, 1) == 1;
}

// The quadrants a ring of thickness t in a w x h quadrant needs; false when
// one cannot be made.
bool internal_make_ring(internal_quadrant* outer, internal_quadrant* inner, bool* has_inner, int32_t w, int32_t h,
                        int32_t t) {
  *has_inner = t < internal_min(w, h);
  if (!outer->make(w, h)) return false;
  return !*has_inner || inner->make(w - t, h - t);
}

// --- placing and mirroring -------------------------------------------------------

void internal_place(const internal_target& t, const internal_quadrant& q, int32_t x, int32_t y) {
  for (int32_t row = 0; row < q.height; ++row) {
    platform_memcpy(t.pixels + static_cast<intptr_t>(y + row) * t.width + x, q.at(0, row),
                    static_cast<size_t>(q.width));
  }
}

// Copies the bottom-right quadrant onto the other three; the middle row and
// column of an odd size belong to the bottom-right one.
void internal_mirror(const internal_target& t) {
  const int32_t w = t.width;
  const int32_t h = t.height;
  auto px = [&](int32_t x, int32_t y) -> uint8_t& { return t.pixels[static_cast<intptr_t>(y) * w + x]; };
  for (int32_t j = 0; j <= (h - 1) / 2; ++j) {
    for (int32_t k = 0; k <= (w - 1) / 2; ++k) {
      const uint8_t v = px(w - 1 - k, h - 1 - j);
      px(k, j) = v;
      px(w - 1 - k, j) = v;
      px(k, h - 1 - j) = v;
    }
  }
}

void internal_fill(const internal_target& t, uint8_t v) { platform_memset(t.pixels, v, t.count()); }

int internal_rect_perimeter(const internal_target& t, int32_t thickness) {
  if (thickness <= 0) {
    internal_fill(t, 0);
    return 1;
  }
  internal_quadrant q;
  if (!q.make(internal_half_up(t.width), internal_half_up(t.height))) return 0;
  internal_draw_rect_perimeter_bmp_a(q, thickness);
  internal_place(t, q, t.width / 2, t.height / 2);
  internal_mirror(t);
  return 1;
}

}  // namespace

int draw_rect_area_bmp_a(bmp_a_object_t bitmap) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t)) return 0;
  internal_fill(t, 255);
  return 1;
}

int draw_rect_perimeter_bmp_a(bmp_a_object_t bitmap, int32_t thickness) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t)) return 0;
  return internal_rect_perimeter(t, thickness);
}

int draw_elli_area_bmp_a(bmp_a_object_t bitmap) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t)) return 0;
  internal_quadrant q;
  if (!q.make(internal_half_up(t.width), internal_half_up(t.height))) return 0;
  internal_draw_elli_area_bmp_a(q);
  internal_place(t, q, t.width / 2, t.height / 2);
  internal_mirror(t);
  return 1;
}

int draw_elli_perimeter_bmp_a(bmp_a_object_t bitmap, int32_t thickness) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t)) return 0;
  if (thickness <= 0) {
    internal_fill(t, 0);
    return 1;
  }
  internal_quadrant outer;
  internal_quadrant inner;
  bool has_inner = false;
  if (!internal_make_ring(&outer, &inner, &has_inner, internal_half_up(t.width), internal_half_up(t.height),
                          thickness) ||
      !internal_draw_elli_perimeter_bmp_a(outer, has_inner ? &inner : nullptr)) {
    return 0;
  }
  internal_place(t, outer, t.width / 2, t.height / 2);
  internal_mirror(t);
  return 1;
}

int draw_rrec_area_bmp_a(bmp_a_object_t bitmap, const bmp_dim_t* corner) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t) || corner == nullptr) return 0;
  if (corner->width <= 0 || corner->height <= 0) {
    internal_fill(t, 255);
    return 1;
  }
  const int32_t cw = internal_half_up(internal_min(corner->width, t.width));
  const int32_t ch = internal_half_up(internal_min(corner->height, t.height));
  internal_quadrant q;
  if (!q.make(cw, ch)) return 0;
  internal_draw_elli_area_bmp_a(q);
  internal_fill(t, 255);
  internal_place(t, q, t.width - cw, t.height - ch);
  internal_mirror(t);
  return 1;
}

int draw_rrec_perimeter_bmp_a(bmp_a_object_t bitmap, const bmp_dim_t* corner, int32_t thickness) {
  internal_target t{};
  if (!internal_get_target(bitmap, &t) || corner == nullptr) return 0;
  if (thickness <= 0 || corner->width <= 0 || corner->height <= 0) return internal_rect_perimeter(t, thickness);
  const int32_t cw = internal_half_up(internal_min(corner->width, t.width));
  const int32_t ch = internal_half_up(internal_min(corner->height, t.height));
  internal_quadrant border;
  internal_quadrant outer;
  internal_quadrant inner;
  bool has_inner = false;
  if (!border.make(internal_half_up(t.width), internal_half_up(t.height)) ||
      !internal_make_ring(&outer, &inner, &has_inner, cw, ch, thickness) ||
      !internal_draw_elli_perimeter_bmp_a(outer, has_inner ? &inner : nullptr)) {
    return 0;
  }
  internal_draw_rect_perimeter_bmp_a(border, thickness);
  internal_place(t, border, t.width / 2, t.height / 2);
  // The ring replaces the square corner of the border.
  internal_place(t, outer, t.width - cw, t.height - ch);
  internal_mirror(t);
  return 1;
}
