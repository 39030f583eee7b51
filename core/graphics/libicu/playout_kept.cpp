// What the paragraph layout keeps between paragraphs: shaping faces (which
// hold HarfBuzz's shape plans) per physical font, and spare ICU BiDi objects
// and line-break iterators; with the takeoff and landing (called by libicu's
// own) that make and close them. Shaping (playout_shape.cpp) takes kept
// faces; paragraphs and lines take the spares and give them back.
#include <climits>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libicu/le_extfont.h"
#include "libicu/playout.h"
#include "libicu/playout_private.h"

using namespace playout_private;

namespace {

// Shaping faces kept across paragraphs, one per face key, reader and units
// per em, so that table loading and shape plans (which HarfBuzz keeps on the
// face) are paid once. HarfBuzz faces may be shared between threads; the
// list is locked.
struct internal_face_source {
  const void* (*reader)(uintptr_t face_key, LETag tag, size_t* length);
  uintptr_t key;
};
struct internal_kept_face {
  internal_face_source source;
  le_int32 upem;
  hb_face_t* face;
  bool graphite;  // has a Graphite table
};
// Without a Graphite table the Graphite shaper declines every run, after
// looking for the table again each time: such faces skip it.
constexpr const char* internal_shapers_without_graphite[] = {"ot", "fallback", nullptr};
constexpr uint32_t internal_kept_faces_max = 64;
internal_kept_face internal_kept_faces[internal_kept_faces_max];
uint32_t internal_kept_face_count = 0;
// Each lock here is null unless the unit cruises, and then a record kept
// for the process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_faces_record = callthrd_kept_mutex(platform_fork_rank::libicu_faces);
callthrd_mutex_t internal_kept_faces_mutex = nullptr;

hb_blob_t* internal_reference_kept_table(hb_face_t*, hb_tag_t tag, void* user_data) {
  if (tag == 0) return nullptr;
  const auto* source = static_cast<const internal_face_source*>(user_data);
  size_t length = 0;
  const void* bytes = source->reader(source->key, tag, &length);
  if (bytes == nullptr || length == 0 || length > UINT_MAX) return nullptr;
  return hb_blob_create(static_cast<const char*>(bytes), static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY,
                        nullptr, nullptr);
}

void internal_free_face_source(void* source) { callmem_deallocate(source); }

}  // namespace

namespace playout_private {

hb_face_t* internal_kept_face_of(const LEFontInstance* font, le_int32 upem, const char* const** shapers) {
  const ExternalCallBack* table = font->getCallBackTable();
  if (table == nullptr || table->face_key == 0 || table->get_face_table == nullptr ||
      internal_kept_faces_mutex == nullptr) {
    return nullptr;
  }
  callthrd_lock hold(internal_kept_faces_mutex);
  for (uint32_t i = 0; i < internal_kept_face_count; ++i) {
    const internal_kept_face& k = internal_kept_faces[i];
    if (k.source.key == table->face_key && k.source.reader == table->get_face_table && k.upem == upem) {
      if (!k.graphite) *shapers = internal_shapers_without_graphite;
      return hb_face_reference(k.face);
    }
  }
  if (internal_kept_face_count == internal_kept_faces_max) return nullptr;
  // The face owns a copy of its source, as paragraphs may hold it past a release.
  auto* source = callmem_allocate_array<internal_face_source>(1);
  if (source == nullptr) return nullptr;
  *source = {table->get_face_table, table->face_key};
  hb_face_t* face = hb_face_create_for_tables(internal_reference_kept_table, source, internal_free_face_source);
  if (upem > 0) hb_face_set_upem(face, static_cast<unsigned>(upem));
  hb_face_make_immutable(face);
  size_t length = 0;
  const bool graphite = source->reader(source->key, le_make_tag('S', 'i', 'l', 'f'), &length) != nullptr;
  internal_kept_faces[internal_kept_face_count++] = {*source, upem, face, graphite};
  if (!graphite) *shapers = internal_shapers_without_graphite;
  return hb_face_reference(face);
}

}  // namespace playout_private

namespace {

// ICU objects kept between paragraphs: opening a line-break iterator reads
// the locale's rules each time, and BiDi objects grow their arrays once.
// Locked; closed at landing.
constexpr uint32_t internal_spares_max = 8;
UBiDi* internal_spare_bidi[internal_spares_max];
uint32_t internal_spare_bidi_count = 0;
UBreakIterator* internal_spare_breakers[internal_spares_max];
uint32_t internal_spare_breaker_count = 0;
constinit callthrd_mutex_record internal_spares_record = callthrd_kept_mutex(platform_fork_rank::libicu_spares);
callthrd_mutex_t internal_spares_mutex = nullptr;

}  // namespace

namespace playout_private {

UBiDi* internal_take_bidi() {
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_bidi_count > 0) return internal_spare_bidi[--internal_spare_bidi_count];
  }
  return ubidi_open();
}

void internal_give_bidi(UBiDi* bidi) {
  if (bidi == nullptr) return;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_bidi_count < internal_spares_max) {
      internal_spare_bidi[internal_spare_bidi_count++] = bidi;
      return;
    }
  }
  ubidi_close(bidi);
}

UBreakIterator* internal_take_breaker(const UChar* text, int32_t count) {
  UBreakIterator* breaker = nullptr;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_breaker_count > 0) breaker = internal_spare_breakers[--internal_spare_breaker_count];
  }
  UErrorCode error = U_ZERO_ERROR;
  if (breaker != nullptr) {
    ubrk_setText(breaker, text, count, &error);
    if (U_SUCCESS(error)) return breaker;
    ubrk_close(breaker);
    error = U_ZERO_ERROR;
  }
  // The Thai locale brings the dictionary breaks of Thai, Lao, Khmer and Myanmar.
  breaker = ubrk_open(UBRK_LINE, "th", text, count, &error);
  if (U_SUCCESS(error)) return breaker;
  if (breaker != nullptr) ubrk_close(breaker);
  return nullptr;
}

void internal_give_breaker(UBreakIterator* breaker) {
  if (breaker == nullptr) return;
  if (internal_spares_mutex != nullptr) {
    callthrd_lock hold(internal_spares_mutex);
    if (internal_spare_breaker_count < internal_spares_max) {
      internal_spare_breakers[internal_spare_breaker_count++] = breaker;
      return;
    }
  }
  ubrk_close(breaker);
}

}  // namespace playout_private

bool libicu_pl_takeoff() {
  // HarfBuzz makes its default language on first use; make it here, before
  // any thread shapes (see libicu_pl_prepareLocale).
  hb_language_get_default();
  if (callthrd_fork_hold<internal_kept_faces_record>() == 0 || callthrd_fork_hold<internal_spares_record>() == 0) {
    return false;
  }
  internal_kept_faces_mutex = &internal_kept_faces_record;
  internal_spares_mutex = &internal_spares_record;
  return true;
}

void libicu_pl_releaseFaces() {
  if (internal_kept_faces_mutex == nullptr) return;
  callthrd_lock hold(internal_kept_faces_mutex);
  for (uint32_t i = 0; i < internal_kept_face_count; ++i) hb_face_destroy(internal_kept_faces[i].face);
  internal_kept_face_count = 0;
}

void libicu_pl_landing() {
  libicu_pl_releaseFaces();
  internal_kept_faces_mutex = nullptr;
  if (internal_spares_mutex == nullptr) return;
  {
    callthrd_lock hold(internal_spares_mutex);
    while (internal_spare_bidi_count > 0) ubidi_close(internal_spare_bidi[--internal_spare_bidi_count]);
    while (internal_spare_breaker_count > 0) ubrk_close(internal_spare_breakers[--internal_spare_breaker_count]);
  }
  internal_spares_mutex = nullptr;
}
