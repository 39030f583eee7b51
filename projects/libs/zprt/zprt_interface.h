// What the exported functions share inside the library: the life cycle's
// cruising flag, the number maps made from the interface table, the turning
// of manager codes into public status codes, and the exposure of the
// library's strings into argument pools.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "zprt.h"

// 1 from a complete takeoff until landing.
int internal_zprt_units_cruising();

// Public event number -> library number; 1101000 when unassigned.
int32_t internal_zprt_event_library_number(int32_t public_number);
// Library command number -> public number; 2201000 when unassigned.
int32_t internal_zprt_command_public_number(int32_t library_number);

// The three digits a failed handler's manager code `code` gives: `catchall`
// for a code of another operation or an unknown result. `pop` selects the
// pops' refusal map, `gui` the run and GUI-change events' map, and `shutdown`
// the shutdown pop's not-pending result.
struct internal_zprt_map_t {
  manzprt_area area;
  int32_t aaabnn;
  int32_t catchall;
  bool pop;
  bool gui;
  bool shutdown;
};
int32_t internal_zprt_result(const internal_zprt_map_t& map, manzprt_object_t manager, int32_t code);

// The internal-error result of a manager: its raised code, 301 when none was
// raised, 302 when the record cannot be read.
int32_t internal_zprt_interr_result(manzprt_object_t manager);

// Encodes `text` in the GUI string encoding into a block of the pool and
// points `out` at it; an empty text gives length 0 and a null pointer. 1/0.
int internal_zprt_expose_ustring(manzprt_object_t manager, upil_buffer* out, ustring_object_t text, int32_t pool);

// Writes the RGBA bitmap into a block of the pool in the GUI's bitmap
// format (the slide-bitmap format when `slide` is set): a PNG file, a TIFF
// file flattened onto a 10-pixel checkerboard, or width x height x 4 bytes in
// one of eight orders; fills width and height. 0 for an unknown format, a
// bitmap that is not initialised or a full heap.
int internal_zprt_expose_image_from_bmp_rgba(manzprt_object_t manager, bitmap_record* out, bmp_rgba_object_t rgba,
                                             int slide, int32_t pool);
// Copies a slide representation into `out`: its words, its picture in the
// slide-bitmap format, and its rollovers with their pieces (kind, rectangle,
// mask bit plane, picture except for mask-only pieces). 1/0.
int internal_zprt_expose_xrepresentation(manzprt_object_t manager, representation_record* out,
                                         xrepresentation_object_t xr, int32_t pool);
// Fills one button's record from its action: kind, the target's reference
// form or the URI, and the way-out scheme. 0 for an unreadable action or one
// of no kind.
int internal_zprt_expose_button(manzprt_object_t manager, rollover_info_record* out, xbutton_object_t button,
                                int32_t pool);

// Decodes `length` bytes at `bytes` in the GUI string encoding into the empty
// code-point list `list`. No bytes (length 0) leaves it empty and succeeds; a
// non-zero length without bytes is refused unread. 1/0.
int internal_zprt_convert_nlist_int32(manzprt_object_t manager, nlist_int32_object_t list, uint32_t length,
                                      const uint8_t* bytes);
// The same into the empty Unicode string `text`.
int internal_zprt_convert_ustring(manzprt_object_t manager, ustring_object_t text, const upil_buffer* buffer);

// Holds a controller's context for a scope: acquired on construction,
// released on every way out if this thread still holds it.
class internal_zprt_hold {
 public:
  explicit internal_zprt_hold(int32_t handle);
  ~internal_zprt_hold();
  internal_zprt_hold(const internal_zprt_hold&) = delete;
  internal_zprt_hold& operator=(const internal_zprt_hold&) = delete;
  bool held() const { return held_; }
  // The manager behind the context; 0 when it is not a live manager.
  manzprt_object_t manager() const;
  // Forget the hold (the context was destroyed while held).
  void drop() { held_ = false; }

 private:
  int32_t handle_;
  bool held_;
};
