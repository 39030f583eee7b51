/*
 * Holds one button's state behind a handle and steps its animation by decoding prebuilt pictures.
 * The takeoff and landing functions bracket the rest: takeoff registers the class that create
 * draws its record from. Create makes the two pictures and the text set once, init fills them, and
 * from then on vuipastille_update_image turns elapsed time into a phase, the phase into a frame
 * and the frame into a picture through internal_decode. The setters and getters go through
 * internal_ready, so they refuse a state that init has not completed. Frames kept decoded live in
 * internal_frames, beside the records and not in them.
 */
#include "vuipastille/vuipastille.h"

#include <array>
#include <utility>

#include "platform/unit.h"
#include "vuidialog/vuidialog.h"
#include "vuipictureset/vuipictureset.h"

namespace {

// The menu's labels, in index order.
constexpr auto internal_labels = [] {
  std::array<uint32_t, vuipastille_label_count> ids{};
  for (uint32_t i = 0; i < vuipastille_label_count; ++i) ids[i] = vuipastille_first_label + i;
  return ids;
}();

// Both picture objects are made by create and last until destroy; a clear empties them but keeps
// them. Between calls phase stays below 768, residue below 1000, and text_count is either 0 or 9.
struct internal_record {
  int32_t initialised;
  int32_t visible;
  int32_t technical;
  zpuit_object_t labels;
  uint32_t phase;
  // Thousandths of a unit the steps' elapsed times left over, so that the
  // phase follows the time that passed however short the steps.
  uint32_t residue;
  // The picture on display and the one a step decodes into; a decode that
  // fails leaves the first as it was.
  bmp_rgba_object_t image;
  bmp_rgba_object_t spare;
  int32_t image_scale;  // 0: no picture decoded
  uint32_t image_frame;
  int32_t pos_mode;
  int32_t x;
  int32_t y;
  int32_t screen;
  int32_t desktop;
  int32_t text_count;
  vuidialog_labelset<vuipastille_label_count> texts;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// --- the frames, drawn at build time --------------------------------------------

using internal_art_entry = vuipictureset_art;

#include "window_art_pastille.inc"

// internal_decode indexes the table as row x 12 + frame, so it must hold exactly 7 x 12 = 84
// entries, ordered by scale row and then by frame.
static_assert(sizeof(internal_pastille_art) / sizeof(internal_pastille_art[0]) ==
              vuipastille_scale_count * vuipastille_frame_count);

internal_record* internal_ready(vuipastille_object_t state) { return vuidialog_ready(internal_class, state); }

using internal_flags = vuidialog_flags<internal_ready>;

// Turns a scale factor into the row that indexes vuipastille_scales, vuipastille_sides and the
// picture table alike, so the three must keep the same order. Only an exact match counts: 1000
// gives row 3, 1100 gives -1.
int32_t internal_row(int32_t scale) {
  for (int32_t row = 0; row < vuipastille_scale_count; ++row) {
    if (vuipastille_scales[row] == scale) return row;
  }
  return -1;
}

// Slot k keeps the picture of internal_pastille_art[k]; it stays empty until that frame is first
// asked for during a hold.
vuipictureset<vuipastille_scale_count * vuipastille_frame_count, platform_fork_rank::vuipastille> internal_frames;

// Decodes frame `frame` of row `row` into the spare picture and puts it on
// display. false with the displayed picture unchanged.
bool internal_decode(internal_record* r, int32_t row, uint32_t frame) {
  // Scale 1000 (row 3) with frame 5 gives k = 3 x 12 + 5 = 41 and a side of 64.
  const int32_t k = row * vuipastille_frame_count + static_cast<int32_t>(frame);
  const int32_t side = vuipastille_sides[row];
  bmp_dim_t size{};
  uint32_t count = 0;
  uint8_t *red, *green, *blue, *alpha;
  const auto decode = [&](bmp_rgba_object_t to) { return vuipictureset_decode(internal_pastille_art[k], side, to); };
  // The decoder refuses a picture larger than the side; the size test below also refuses a smaller
  // one, whether it was decoded now or copied from the set.
  const bool ok = internal_frames.get(static_cast<size_t>(k), r->spare, decode) &&
                  bmp_rgba_get_data(r->spare, &size, &count, &red, &green, &blue, &alpha) == 1 &&
                  size.width == side && size.height == side;
  if (!ok) return false;
  // Only the handles change places, no pixels are copied. vuipastille_get_image therefore gives
  // the other handle after each decode, and the former picture becomes the next one's target.
  std::swap(r->image, r->spare);
  r->image_scale = vuipastille_scales[row];
  r->image_frame = frame;
  return true;
}

// Reads the nine texts; on a missing label every text is emptied.
bool internal_read_labels(internal_record* r) {
  const bool ok = r->texts.read(r->labels, internal_labels);
  // vuipastille_get_label checks its index against this count, so 0 makes it refuse every index
  // until a later read succeeds.
  r->text_count = ok ? static_cast<int32_t>(vuipastille_label_count) : 0;
  return ok;
}

// Leaves the picture handles in the record as they were, so the record must be destroyed straight
// afterwards, as both callers do.
void internal_release(internal_record* r) {
  r->texts.release();
  if (r->image != 0) bmp_rgba_object_destroy(r->image);
  if (r->spare != 0) bmp_rgba_object_destroy(r->spare);
}

// Everything zeroed but the objects, which are emptied.
void internal_clear(internal_record* r) {
  r->texts.clear();
  bmp_rgba_clear(r->image);
  bmp_rgba_clear(r->spare);
  r->initialised = 0;
  r->visible = 0;
  r->technical = vuipastille_state_closed;
  r->labels = 0;
  r->phase = 0;
  r->residue = 0;
  // 0 matches no scale factor, so an emptied picture is never taken for a decoded frame 0.
  r->image_scale = 0;
  r->image_frame = 0;
  r->pos_mode = vuipastille_pos_unset;
  r->x = r->y = 0;
  r->screen = r->desktop = -1;
  r->text_count = 0;
}

}  // namespace

int vuipastille_unit_takeoff() {
  return internal_flag.takeoff([] {
    return platform_fork_hold_lock<internal_frames>() == 1 && internal_class.register_class("vuipastille", 1);
  });
}
void vuipastille_unit_landing() {
  internal_flag.landing([] {
    // Frees the kept pictures even while holds are open and sets their count to 0, so an unmatched
    // release after landing answers 0.
    internal_frames.drop();
    internal_class.unregister_class();
  });
}
int vuipastille_unit_is_cruising() { return internal_flag.is_cruising(); }

int vuipastille_pictures_hold() {
  internal_frames.hold();
  return 1;
}
int vuipastille_pictures_release() { return internal_frames.release() ? 1 : 0; }

vuipastille_object_t vuipastille_object_create() {
  const vuipastille_object_t state = internal_class.create();
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // The tests stop at the first failure, so internal_release can meet a picture handle of 0, which
  // it skips.
  if ((r->image = bmp_rgba_object_create()) == 0 || (r->spare = bmp_rgba_object_create()) == 0 || !r->texts.make()) {
    internal_release(r);
    internal_class.destroy(state);
    return 0;
  }
  internal_clear(r);
  return state;
}

int vuipastille_object_destroy(vuipastille_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  // The objects go first, since they are reached through the record that the next call destroys.
  internal_release(r);
  return internal_class.destroy(state);
}

int vuipastille_object_is(vuipastille_object_t handle) { return internal_class.is(handle); }

int vuipastille_clear(vuipastille_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r == nullptr) return 0;
  internal_clear(r);
  return 1;
}

int vuipastille_init(vuipastille_object_t state, zpuit_object_t labels) {
  // The texts are read first, and a missing label skips the decoding. Scale 500 is row 0, so the
  // first picture is table entry 0, 32 pixels a side.
  return vuidialog_init(internal_class, state, labels, vuipastille_clear, [](internal_record* r) {
    return internal_read_labels(r) && internal_decode(r, internal_row(500), 0);
  });
}

int vuipastille_update_language(vuipastille_object_t state) {
  return vuidialog_update_language(internal_class, state, internal_read_labels);
}

int vuipastille_update_image(vuipastille_object_t state, int32_t scale, uint32_t elapsed_ms, int32_t finish,
                             int32_t* changed) {
  internal_record* r = internal_ready(state);
  const int32_t row = internal_row(scale);
  if (r == nullptr || changed == nullptr || (finish != 0 && finish != 1) || row < 0) return 0;
  if (elapsed_ms > vuipastille_max_elapsed_ms) elapsed_ms = vuipastille_max_elapsed_ms;
  // With the cap the sum is at most 1000 x 1152 + 999 = 1,152,999, well within 32 bits. Three
  // steps of 16 ms from rest give 18,432, 18,864 and 19,296 thousandths: the phase gains 18, 18
  // and 19 while the residue becomes 432, 864 and 296.
  const uint32_t thousandths = elapsed_ms * vuipastille_units_per_second + r->residue;
  uint32_t phase = r->phase + thousandths / 1000;
  uint32_t residue = thousandths % 1000;
  if (phase >= vuipastille_cycle_units) {
    // Phase 760 plus 18 units is 778: with finish set the animation rests at 0 and drops the
    // fraction, else it goes on at 10. Before the cycle's end finish has no effect, so a running
    // cycle is played out.
    if (finish) {
      phase = 0;
      residue = 0;
    } else {
      phase = (phase - vuipastille_cycle_units) % vuipastille_cycle_units;
    }
  }
  // The phase is below 768 here, so the frame is at most 767 / 64 = 11 and stays inside its row.
  const uint32_t frame = phase / vuipastille_frame_units;
  // Decoding is the step's cost: only a frame or scale other than the one on
  // display is drawn.
  if (frame != r->image_frame || scale != r->image_scale) {
    if (!internal_decode(r, row, frame)) return 0;
    *changed = 1;
  } else {
    *changed = 0;
  }
  // Stored only once the decode has succeeded: after a failed step the next one starts from the
  // old phase, without the time the failed one was given.
  r->phase = phase;
  r->residue = residue;
  return 1;
}

int vuipastille_is_update_image_in_motion(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && r->phase != 0 ? 1 : 0;
}

uint32_t vuipastille_get_phase(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->phase : 0;
}

int vuipastille_set_visibility(vuipastille_object_t state, int32_t visible) {
  return internal_flags::set_visibility(state, visible);
}
int vuipastille_is_visible(vuipastille_object_t state) { return internal_flags::is_visible(state); }

int vuipastille_set_technical_state(vuipastille_object_t state, int32_t technical) {
  internal_record* r = internal_ready(state);
  // State 1 is refused because the getter uses it to report an uninitialised state.
  if (r == nullptr || technical < vuipastille_state_closed || technical > vuipastille_state_shown) return 0;
  r->technical = technical;
  return 1;
}

int32_t vuipastille_get_technical_state(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->technical : vuipastille_state_uninitialised;
}

bmp_rgba_object_t vuipastille_get_image(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->image : 0;
}

ustring_object_t vuipastille_get_label(vuipastille_object_t state, int32_t index) {
  const internal_record* r = internal_ready(state);
  // The lower bound is tested first, so the subtraction cannot overflow on a very negative index.
  // With nine texts read, 108 gives 8 and passes; 109 gives 9 and is refused.
  if (r == nullptr || index < vuipastille_first_index || index - vuipastille_first_index >= r->text_count) return 0;
  return r->texts[index - vuipastille_first_index];
}

int vuipastille_set_pos_mode(vuipastille_object_t state, int32_t mode) {
  internal_record* r = internal_ready(state);
  // 300 is refused, so once a mode is set only a clear, which init also performs, makes it unset
  // again.
  if (r == nullptr || mode < vuipastille_pos_default || mode > vuipastille_pos_stored) return 0;
  r->pos_mode = mode;
  return 1;
}

int32_t vuipastille_get_pos_mode(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->pos_mode : vuipastille_pos_unset;
}

int vuipastille_set_pos(vuipastille_object_t state, int32_t x, int32_t y) {
  internal_record* r = internal_ready(state);
  if (r == nullptr) return 0;
  r->x = x;
  r->y = y;
  return 1;
}

int vuipastille_get_pos(vuipastille_object_t state, int32_t* x, int32_t* y) {
  const internal_record* r = internal_ready(state);
  if (r == nullptr || x == nullptr || y == nullptr) return 0;
  *x = r->x;
  *y = r->y;
  return 1;
}

int vuipastille_set_screen_id(vuipastille_object_t state, int32_t id) {
  internal_record* r = internal_ready(state);
  // Negative ids are kept out because the getter answers -1 when there is none.
  if (r == nullptr || id < 0) return 0;
  r->screen = id;
  return 1;
}

int32_t vuipastille_get_screen_id(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->screen : -1;
}

int vuipastille_set_virtual_desktop_id(vuipastille_object_t state, int32_t id) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || id < 0) return 0;
  r->desktop = id;
  return 1;
}

int32_t vuipastille_get_virtual_desktop_id(vuipastille_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr ? r->desktop : -1;
}
