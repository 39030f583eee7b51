// The dialog record of a site list, alike for the recents and the favourites:
// its texts, the visible flag and the technical state the dialog goes
// through (closed, opened, shown).
#pragma once

#include <cstdint>

#include "ustring/ustring.h"

constexpr int32_t vuilistfile_max_texts = 4;

struct vuilistfile_dialog_t {
  int32_t initialised;
  int32_t visible;
  int32_t technical;  // 2 closed, 3 opened, 4 shown
  int32_t text_count;
  ustring_object_t texts[vuilistfile_max_texts];
};

// Replaces the texts with `count` (up to 4) new ones; false with the old kept.
bool vuilistfile_dialog_set_texts(vuilistfile_dialog_t* d, const char* const* texts, int32_t count);
// Frees the texts and zeroes the record.
void vuilistfile_dialog_drop(vuilistfile_dialog_t* d);
// Clears the record, sets the texts, state closed, initialised. 1/0.
int vuilistfile_dialog_init(vuilistfile_dialog_t* d, const char* const* texts, int32_t count);
// The state calls of both lists on a record (null: refused), as their headers say.
int vuilistfile_dialog_set_technical(vuilistfile_dialog_t* d, int32_t technical);
int vuilistfile_dialog_set_visibility(vuilistfile_dialog_t* d, int32_t visible);
int vuilistfile_dialog_get_label(const vuilistfile_dialog_t* d, int32_t index, ustring_object_t out);
