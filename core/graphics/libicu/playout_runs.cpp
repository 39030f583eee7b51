// The run lists a paragraph is made from (fonts, values such as levels and
// scripts, and locales): their public functions, which the block layout
// calls through libicu's wrappers to describe a paragraph. Paragraph
// building (playout.cpp) reads the lists directly.
#include "libicu/playout.h"
#include "libicu/playout_private.h"

using namespace playout_private;

namespace {

// What the three kinds of run list share: each holds `values` and their
// `limits` side by side, and answers -1 (or null) for a missing list or run.

template <class List>
List* internal_open_empty(le_int32 capacity) {
  List* runs = internal_new<List>();
  if (runs == nullptr) return nullptr;
  // Capacity is only a starting size, since adding grows both arrays. Zero or less becomes 1,
  // because reserving 0 would succeed without allocating anything.
  const le_int32 room = capacity > 0 ? capacity : 1;
  // The second reserve may fail after the first succeeded; deleting the list runs its destructors,
  // which free whichever array was made.
  if (!runs->values.reserve(room) || !runs->limits.reserve(room)) {
    internal_delete(runs);
    return nullptr;
  }
  return runs;
}

// A list of `count` runs, each added by `add`; null when any is refused.
template <class List, class Value, class Add>
List* internal_open(const Value* values, const le_int32* limits, le_int32 count, Add add) {
  // A count of 0 is fine even with null arrays and gives an empty list, not null.
  if (count < 0 || (count > 0 && (values == nullptr || limits == nullptr))) return nullptr;
  List* runs = internal_open_empty<List>(count);
  // Testing `runs` here covers both a failed open and a refused run: either ends the loop, and
  // null is returned.
  for (le_int32 i = 0; runs != nullptr && i < count; ++i) {
    // `add` answers the new run's index, or -1 when it refuses. One refusal drops the whole list,
    // so callers never get a partly filled one.
    if (add(runs, values[i], limits[i]) < 0) {
      internal_delete(runs);
      runs = nullptr;
    }
  }
  return runs;
}

// Adds as the list itself does, with no check of the value.
constexpr auto internal_add_as_is = [](auto* runs, auto value, le_int32 limit) { return runs->add(value, limit); };

// An empty list answers 0, which keeps it apart from a missing one at -1.
template <class List>
le_int32 internal_count(const List* runs) {
  return runs == nullptr ? -1 : runs->limits.size();
}

template <class List>
le_int32 internal_last_limit(const List* runs) {
  return runs == nullptr ? -1 : runs->last_limit();
}

// -1 cannot be mistaken for a stored limit, as adding refuses negative limits.
template <class List>
le_int32 internal_limit(const List* runs, le_int32 run) {
  return runs != nullptr && runs->valid(run) ? runs->limits[run] : -1;
}

template <class List, class Value>
Value internal_value(const List* runs, le_int32 run, Value none) {
  return runs != nullptr && runs->valid(run) ? runs->values[run] : none;
}

}  // namespace

// --- font runs ------------------------------------------------------------------

pl_fontRuns* libicu_pl_openEmptyFontRuns(le_int32 capacity) { return internal_open_empty<pl_fontRuns>(capacity); }
// The list stores the font pointers only, so the fonts must outlive its use. Null entries are
// taken here, unlike in libicu_pl_addFontRun.
pl_fontRuns* libicu_pl_openFontRuns(const LEFontInstance* const* fonts, const le_int32* limits, le_int32 count) {
  return internal_open<pl_fontRuns>(fonts, limits, count, internal_add_as_is);
}
void libicu_pl_closeFontRuns(pl_fontRuns* runs) { internal_delete(runs); }
le_int32 libicu_pl_getFontRunCount(const pl_fontRuns* runs) { return internal_count(runs); }
// Clearing sets the sizes to 0 but keeps the memory, so refilling allocates only beyond the old
// capacity.
void libicu_pl_resetFontRuns(pl_fontRuns* runs) {
  if (runs == nullptr) return;
  runs->values.clear();
  runs->limits.clear();
}
le_int32 libicu_pl_getFontRunLastLimit(const pl_fontRuns* runs) { return internal_last_limit(runs); }
le_int32 libicu_pl_getFontRunLimit(const pl_fontRuns* runs, le_int32 run) { return internal_limit(runs, run); }
const LEFontInstance* libicu_pl_getFontRunFont(const pl_fontRuns* runs, le_int32 run) {
  // The types are spelled out because `nullptr` alone would deduce its own type instead of a font
  // pointer.
  return internal_value<pl_fontRuns, const LEFontInstance*>(runs, run, nullptr);
}
// Only a negative limit is refused; ascending order is not checked on adding but by `covers`.
le_int32 libicu_pl_addFontRun(pl_fontRuns* runs, const LEFontInstance* font, le_int32 limit) {
  return runs == nullptr || font == nullptr ? -1 : runs->add(font, limit);
}

// --- value runs -----------------------------------------------------------------

pl_valueRuns* libicu_pl_openEmptyValueRuns(le_int32 capacity) { return internal_open_empty<pl_valueRuns>(capacity); }
pl_valueRuns* libicu_pl_openValueRuns(const le_int32* values, const le_int32* limits, le_int32 count) {
  return internal_open<pl_valueRuns>(values, limits, count, internal_add_as_is);
}
void libicu_pl_closeValueRuns(pl_valueRuns* runs) { internal_delete(runs); }
le_int32 libicu_pl_getValueRunCount(const pl_valueRuns* runs) { return internal_count(runs); }
void libicu_pl_resetValueRuns(pl_valueRuns* runs) {
  if (runs == nullptr) return;
  runs->values.clear();
  runs->limits.clear();
}
le_int32 libicu_pl_getValueRunLastLimit(const pl_valueRuns* runs) { return internal_last_limit(runs); }
le_int32 libicu_pl_getValueRunLimit(const pl_valueRuns* runs, le_int32 run) { return internal_limit(runs, run); }
// Values are stored unchecked, so -1 may also be a real value; compare `run` with the count to
// tell them apart.
le_int32 libicu_pl_getValueRunValue(const pl_valueRuns* runs, le_int32 run) {
  return internal_value<pl_valueRuns, le_int32>(runs, run, -1);
}
le_int32 libicu_pl_addValueRun(pl_valueRuns* runs, le_int32 value, le_int32 limit) {
  return runs == nullptr ? -1 : runs->add(value, limit);
}

// --- locale runs ----------------------------------------------------------------

pl_localeRuns* libicu_pl_openEmptyLocaleRuns(le_int32 capacity) { return internal_open_empty<pl_localeRuns>(capacity); }
// Adding through libicu_pl_addLocaleRun copies each name, so the caller's strings need not outlive
// the call. A null or overlong name fails the whole list.
pl_localeRuns* libicu_pl_openLocaleRuns(const char* const* locales, const le_int32* limits, le_int32 count) {
  return internal_open<pl_localeRuns>(locales, limits, count, libicu_pl_addLocaleRun);
}
// The destructor is not virtual: deleting as pl_localeRuns is what frees the name copies too.
void libicu_pl_closeLocaleRuns(pl_localeRuns* runs) { internal_delete(runs); }
le_int32 libicu_pl_getLocaleRunCount(const pl_localeRuns* runs) { return internal_count(runs); }
// Unlike the other resets this frees memory: locale pointers handed out earlier, including those
// held by style runs, dangle afterwards.
void libicu_pl_resetLocaleRuns(pl_localeRuns* runs) {
  if (runs != nullptr) runs->release();
}
le_int32 libicu_pl_getLocaleRunLastLimit(const pl_localeRuns* runs) { return internal_last_limit(runs); }
le_int32 libicu_pl_getLocaleRunLimit(const pl_localeRuns* runs, le_int32 run) { return internal_limit(runs, run); }
// The result is the list's own copy, valid until the list is reset or closed.
const char* libicu_pl_getLocaleRunLocale(const pl_localeRuns* runs, le_int32 run) {
  return internal_value<pl_localeRuns, const char*>(runs, run, nullptr);
}
le_int32 libicu_pl_addLocaleRun(pl_localeRuns* runs, const char* locale, le_int32 limit) {
  if (runs == nullptr || locale == nullptr) return -1;
  const size_t length = platform_strlen(locale);
  // 255 bytes pass, 256 are refused.
  if (length > 255) return -1;
  // An equal name among the last four copies is reused: adding "en", "th", "en" makes two copies
  // for three runs.
  const char* copy = runs->name(locale, length);
  // If the run is refused, say for a negative limit, its copy stays in `names` and is freed with
  // the list.
  return copy == nullptr ? -1 : runs->add(copy, limit);
}
