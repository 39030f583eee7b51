// The resource renderers from arbitrary bytes: each input builds a few
// resources with values around the edges of every range (and small bitmaps)
// and renders them. Every call answers 1 or 0, nothing touches memory it does
// not own, and the heap gets back what each shape, image, pixel or path
// resource took (the text engine keeps font tables it has read, so text
// renders are checked for leaks by the sanitizer alone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blist/blist.h"
#include "callfile/callfile.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "mstring/mstring.h"
#include "packfile/packfile.h"
#include "bilinear/bilinear.h"
#include "draw/draw.h"
#include "path/path.h"
#include "resdraw/resdraw.h"
#include "resimage/resimage.h"
#include "respath/respath.h"
#include "respixels/respixels.h"
#include "restext/restext.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"

#include "../../graphics/libicuext/libicuext_units.h"
#include "../restesting/fuzz_reader.h"

namespace {

// Renders count only when the result is small, so an input stays quick.
bool small(const bmp_dim_t& d) { return int64_t{d.width} * d.height <= 128 * 128; }

// A refusal (0) is as good an answer as a success (1) here, since many inputs are out of range on
// purpose. Anything else traps, which ends the process on the input that caused it.
void check(int result) {
  if (result != 0 && result != 1) __builtin_trap();
}

// A target destroyed with the input.
struct scoped_target {
  // The handle is created with the object and destroyed when the enclosing function returns, so
  // the target's memory is back before the caller compares heap sizes.
  bmp_rgba_object_t handle = bmp_rgba_object_create();
  ~scoped_target() { bmp_rgba_object_destroy(handle); }
};

// Every value is drawn before the resource is filled, and neither call depends on the other having
// succeeded: after a refused init the render still runs, on an empty resource, and must answer 0
// or 1 too.
void shape(fuzz_reader& in) {
  const resdraw_object_t r = resdraw_object_create();
  const bmp_dim_t size{in.side(96), in.side(96)};
  const bmp_dim_t rounding{in.around(0, 2048), in.around(0, 2048)};
  const bmp_color_t c = in.colour();
  const int32_t figure = in.around(1, 3);
  const int32_t stroke = in.pick(2);
  const int32_t thickness = in.around(-2, 40);
  // Rounding is null when the pick is 0, so the rounded figure also meets a missing rounding.
  check(resdraw_init(r, &size, figure, stroke, thickness, in.pick(4) ? &rounding : nullptr, &c));
  scoped_target t;
  // The limit is 16384 pixels. A zero or negative side gives a product under it, so refused sizes
  // reach the render as well.
  if (small(size)) check(resdraw_render(r, t.handle));
  resdraw_object_destroy(r);
}

// Builds a source picture first, then a resource that refers to it. The picture has to live until
// after the render, because the render reads it through its handle.
void image(fuzz_reader& in) {
  const bmp_dim_t picture_size{in.side(40), in.side(40)};
  const bmp_rgba_object_t picture = bmp_rgba_object_create();
  const bmp_color_t fill = in.colour();
  if (bmp_rgba_init(picture, &picture_size, 1, &fill, in.byte()) == 1) {
    uint8_t *red = nullptr, *alpha = nullptr;
    uint32_t n = 0;
    // Only the red and alpha planes are asked for, and null is passed for the outputs that are not
    // wanted. n bounds the writes below.
    bmp_rgba_get_data(picture, nullptr, &n, &red, nullptr, nullptr, &alpha);
    // Steps of 1 to 16 pixels scatter changes over the fill without spending two bytes on each
    // pixel, and the loop ends early once the input is used up.
    for (uint32_t k = 0; k < n && !in.empty(); k += 1 + in.pick(16)) {
      red[k] = in.byte();
      alpha[k] = in.byte();
    }
  }
  const resimage_object_t r = resimage_object_create();
  const bmp_dim_t size{in.side(120), in.side(120)};
  const bmp_pos_t origin{in.around(0, 2047), in.around(0, 2047)};
  const bmp_area_t bounds{in.around(0, 2047), in.around(0, 2047), in.around(1, 2048), in.around(1, 2048)};
  const int32_t aspect = in.around(101, 105);
  const int32_t adjust = in.around(-100, 100);
  const int32_t selection = in.around(201, 202);
  // The picture is passed even when its own init was refused, so an empty picture is one of the
  // cases.
  check(resimage_init(r, &size, aspect, adjust, &origin, selection, &bounds, picture));
  scoped_target t;
  if (small(size)) check(resimage_render(r, t.handle));
  resimage_object_destroy(r);
  bmp_rgba_object_destroy(picture);
}

// Fills a grid resource by single adds through five entry points, then renders it however far it
// got.
void pixels(fuzz_reader& in) {
  const respixels_object_t r = respixels_object_create();
  const bmp_dim_t size{in.side(100), in.side(100)};
  const int32_t columns = in.side(6);
  const int32_t rows = in.side(6);
  const bmp_color_t c = in.colour();
  check(respixels_init(r, &size, columns, rows, in.around(1, 5), in.pick(8) ? &c : nullptr, in.byte()));
  // Up to 39 adds, drawn apart from columns and rows, so the grid can be left short, filled
  // exactly or given more than it holds.
  const uint32_t adds = in.pick(40);
  for (uint32_t k = 0; k < adds; ++k) {
    // Drawn for each add, though only the rgba and rgb cases use it.
    const bmp_color_t p = in.colour();
    switch (in.pick(5)) {
      case 0:
        check(respixels_add_rgba(r, &p, in.byte()));
        break;
      case 1:
        check(respixels_add_rgb(r, &p));
        break;
      case 2:
        check(respixels_add_ya(r, in.byte(), in.byte()));
        break;
      case 3:
        check(respixels_add_y(r, in.byte()));
        break;
      default:
        check(respixels_add_a(r, in.byte()));
        break;
    }
  }
  scoped_target t;
  if (small(size)) check(respixels_render(r, t.handle));
  respixels_object_destroy(r);
}

// Reads one byte to choose the kind. Values below 200 take a second byte and give 0 to 765 in
// steps of 3; the other 56 values pick an extreme by remainder, for example 200 % 6 = 2 gives 2048
// and 255 % 6 = 3 gives 2049.
int32_t coordinate(fuzz_reader& in) {
  const uint8_t kind = in.byte();
  if (kind < 200) return in.byte() * 3;
  const int32_t extremes[] = {-1, 0, 2048, 2049, 1 << 20, INT32_MAX};
  return extremes[kind % 6];
}

void path(fuzz_reader& in) {
  const respath_object_t r = respath_object_create();
  const bmp_dim_t size{in.side(80), in.side(80)};
  const bmp_area_t corners{in.around(0, 2047), in.around(0, 2047), in.around(1, 2048), in.around(1, 2048)};
  const bmp_color_t c = in.colour();
  const int32_t crop = in.around(1, 3);
  const int32_t stroke = in.pick(2);
  const int32_t spread = in.pick(2);
  const int32_t thickness = in.around(-3, 30);
  const int32_t close = in.pick(2);
  const int32_t rule = in.around(1, 2);
  const int32_t adjust = in.around(-100, 100);
  // The remainder keeps capacities at 39 or less, and a negative value stays negative because %
  // keeps the sign of the dividend.
  const int32_t capacity = in.around(0, 1333) % 40;
  check(respath_init(r, &size, crop, &corners, stroke, spread, thickness, close, rule, adjust, &c, capacity));
  // Up to 23 segments, whatever the capacity, so adds beyond a full path happen too.
  const uint32_t segments = in.pick(24);
  for (uint32_t k = 0; k < segments; ++k) {
    // All six are drawn whichever segment follows; a jump or line uses two, a conic four and a
    // cubic six. Braces fix the order of the reads from left to right.
    const int32_t p[6] = {coordinate(in), coordinate(in), coordinate(in), coordinate(in), coordinate(in),
                          coordinate(in)};
    switch (in.pick(4)) {
      case 0:
        check(respath_add_jump_to(r, p[0], p[1]));
        break;
      case 1:
        check(respath_add_line_to(r, p[0], p[1]));
        break;
      case 2:
        check(respath_add_conic_to(r, p[0], p[1], p[2], p[3]));
        break;
      default:
        check(respath_add_cubic_to(r, p[0], p[1], p[2], p[3], p[4], p[5]));
        break;
    }
  }
  scoped_target t;
  if (small(size)) check(respath_render(r, t.handle));
  respath_object_destroy(r);
}

// Script codes around the accepted ones, and fonts around the pack's codes.
constexpr int32_t script_choices[] = {100001, 100010, 100020, 100040, 100041, 100070, 100190, 100330,
                                      100360, 100361, 100650, 109999, 100000, 100005, 100660, 100001};
// Indexed with a literal pick(12), as the scripts are with pick(16) and the characters with
// pick(13). A change in the length of one of these tables needs the same change at its pick.
constexpr int32_t font_choices[] = {210101, 210201, 210204, 210301, 210601, 212224, 212233, 212804,
                                    210102, 212234, 212805, 0};
// The space is listed twice to come up twice as often. Beside Latin letters and line controls
// there are Arabic letters, a hiragana letter and a Han character, so one run can mix scripts and
// directions.
constexpr uint32_t text_choices[] = {'a', 'B', ' ', ' ', '\t', '\n', '\r', 0x633, 0x644, 0x627, 0x3042, 0x6F22, '.'};

// Builds one or two font sets, then a text resource whose runs pick among them. The sets outlive
// the resource and are destroyed last.
void text(fuzz_reader& in) {
  std::vector<restext_setfont_object_t> sets;
  const uint32_t set_count = 1 + in.pick(2);
  for (uint32_t k = 0; k < set_count; ++k) {
    const restext_setfont_object_t s = restext_setfont_object_create();
    sets.push_back(s);
    const int32_t capacity = in.around(1, 16) % 5;
    check(restext_setfont_init(s, capacity));
    // One add more than the capacity, so a full set is always asked to take another font.
    for (int32_t f = 0; f < capacity + 1; ++f) {
      int32_t scripts[17];
      // The first font mostly gets a single script. Otherwise the count is 1 to 4, or 14 to 17
      // when the second pick is 0; the largest, 3 + 14 = 17, exactly fills scripts, so the array
      // must grow with these numbers.
      const int32_t count = f == 0 && in.pick(4) ? 1 : int32_t(in.pick(4)) + (in.pick(16) ? 1 : 14);
      // The first font always leads with script 100001; the rest come from the table and may
      // repeat.
      for (int32_t j = 0; j < count; ++j) scripts[j] = f == 0 && j == 0 ? 100001 : script_choices[in.pick(16)];
      const bmp_color_t c = in.colour();
      const double height = in.pick(8) ? 8 + in.pick(8) : in.around(7, 73) + 0.5;
      check(restext_setfont_add(s, scripts, count, font_choices[in.pick(12)], height, in.around(-100, 100),
                                in.around(-100, 100), uint32_t(in.around(0, 100)), in.around(-100, 100), in.pick(2),
                                in.pick(2), uint32_t(in.around(0, 100)), &c));
    }
  }
  const restext_object_t r = restext_object_create();
  const bmp_dim_t size{in.pick(8) ? 1 + int32_t(in.pick(200)) : in.around(1, 640),
                       in.pick(8) ? 1 + int32_t(in.pick(120)) : in.around(1, 480)};
  const int32_t runs = 1 + int32_t(in.pick(4));
  check(restext_init(r, &size, in.around(101, 108), runs));
  const ustring_object_t characters = ustring_object_create();
  // The bound is drawn again before each pass, but only matters once k reaches runs: a 1 then
  // allows a single extra run, beyond what the resource was told to expect.
  for (int32_t k = 0; k < runs + int32_t(in.pick(2)); ++k) {
    ustring_clear(characters);
    const uint32_t length = in.pick(24);
    for (uint32_t j = 0; j < length; ++j) ustring_char_extend(characters, text_choices[in.pick(13)]);
    check(restext_add(r, characters, sets[in.pick(set_count)], in.around(300, 303), in.around(-100, 100),
                      in.around(400, 402), in.around(200, 202)));
  }
  scoped_target t;
  // Rendered without the small() limit the other kinds use.
  check(restext_render(r, t.handle));
  ustring_object_destroy(characters);
  restext_object_destroy(r);
  for (restext_setfont_object_t s : sets) restext_setfont_object_destroy(s);
}

void set_up() {
  // Static, so the units stay up for the whole process and not just for this call.
  static testkit_units units{LIBICUEXT_TEST_UNITS,  TESTKIT_UNIT(draw),    TESTKIT_UNIT(path),
                             TESTKIT_UNIT(bilinear), TESTKIT_UNIT(resdraw), TESTKIT_UNIT(resimage),
                             TESTKIT_UNIT(respath),  TESTKIT_UNIT(respixels), TESTKIT_UNIT(restext)};
  if (!units.ok()) abort();
  srvrootpaths_paths_t paths{};
  paths.path[0] = LIBICUEXT_RESOURCE_DIR;
  if (srvrootpaths_setup(&paths) != 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs the set-up once, on the first input, and before any heap reading, so what it allocates is
  // never counted against a resource.
  static const bool ready = (set_up(), true);
  (void)ready;
  fuzz_reader in(data, size);
  // Up to six resources share one reader, each starting where the one before stopped reading.
  for (int steps = 0; steps < 6 && !in.empty(); ++steps) {
    const uint32_t kind = in.pick(5);
    const uint64_t before = testkit_heap_bytes();
    switch (kind) {
      case 0:
        shape(in);
        break;
      case 1:
        image(in);
        break;
      case 2:
        pixels(in);
        break;
      case 3:
        path(in);
        break;
      default:
        text(in);
        // Skips the heap comparison below and goes on to the next step.
        continue;
    }
    // The match must be exact: a heap that shrank traps just as one that grew.
    if (testkit_heap_bytes() != before) __builtin_trap();
  }
  return 0;
}
