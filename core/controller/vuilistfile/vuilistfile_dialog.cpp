/*
 * Keeps a dialog's label strings and its small state fields, refusing out-of-range values before
 * anything is written.
 */
#include "vuilistfile/vuilistfile_dialog.h"

bool vuilistfile_dialog_set_texts(vuilistfile_dialog_t* d, const char* const* texts, int32_t count) {
  if (d == nullptr || texts == nullptr || count < 0 || count > vuilistfile_max_texts) return false;
  // Zeroed so that the cleanup can run over every slot, wherever the loop stopped.
  ustring_object_t made[vuilistfile_max_texts] = {};
  bool ok = true;
  for (int32_t i = 0; ok && i < count; ++i) {
    made[i] = ustring_object_create();
    ok = made[i] != 0 && ustring_from_string(made[i], texts[i], 0) == 1;
  }
  if (!ok) {
    for (ustring_object_t t : made) ustring_object_destroy(t);
    return false;
  }
  // The old strings go only once all new ones exist; slots from count on become 0.
  for (int32_t i = 0; i < vuilistfile_max_texts; ++i) {
    ustring_object_destroy(d->texts[i]);
    d->texts[i] = made[i];
  }
  d->text_count = count;
  return true;
}

void vuilistfile_dialog_drop(vuilistfile_dialog_t* d) {
  if (d == nullptr) return;
  for (ustring_object_t t : d->texts) ustring_object_destroy(t);
  *d = {};
}

int vuilistfile_dialog_init(vuilistfile_dialog_t* d, const char* const* texts, int32_t count) {
  // Destroys whatever handles the record holds, so it must be zeroed or previously set up, never
  // raw memory.
  vuilistfile_dialog_drop(d);
  if (d == nullptr || !vuilistfile_dialog_set_texts(d, texts, count)) return 0;
  d->initialised = 1;
  d->technical = 2;
  return 1;
}

int vuilistfile_dialog_set_technical(vuilistfile_dialog_t* d, int32_t technical) {
  // 1 is refused because the list reports it for an uninitialised record.
  if (d == nullptr || technical < 2 || technical > 4) return 0;
  d->technical = technical;
  return 1;
}

int vuilistfile_dialog_set_visibility(vuilistfile_dialog_t* d, int32_t visible) {
  if (d == nullptr || (visible != 0 && visible != 1)) return 0;
  d->visible = visible;
  return 1;
}

int vuilistfile_dialog_get_label(const vuilistfile_dialog_t* d, int32_t index, ustring_object_t out) {
  // Labels are numbered from 100: with three texts, 100 to 102 pass and 102 reads texts[2].
  if (d == nullptr || index < 100 || index >= 100 + d->text_count || !ustring_object_is(out)) return 0;
  return ustring_full_copy(out, d->texts[index - 100]);
}
