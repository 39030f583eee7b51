// Lines: cutting the next line from a paragraph at a line-break opportunity
// within the width, its visual runs in display order with glyphs and
// positions, and what is asked of lines and visual runs. The block layout
// calls these through libicu's wrappers, line after line of a paragraph.
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "libicu/playout.h"
#include "libicu/playout_private.h"

using namespace playout_private;

namespace {

// The line-break opportunity at or before `ch`, once trailing white space and
// control characters (which may hang in the margin) are passed.
le_int32 internal_previous_break(pl_paragraph* p, le_int32 ch) {
  const le_int32 n = p->count();
  while (ch < n) {
    UChar32 c;
    le_int32 next = ch;
    U16_NEXT(p->text.data(), next, n, c);
    if (!u_isWhitespace(c) && !u_iscntrl(c)) break;
    ch = next;
  }
  if (ch >= n) return n;
  if (p->breaker == nullptr) {
    p->breaker = internal_take_breaker(p->text.data(), n);
    if (p->breaker == nullptr) return ch;  // no iterator: break where the text stopped fitting
  }
  const int32_t at = ubrk_preceding(p->breaker, ch + 1);
  return at == UBRK_DONE ? 0 : at;
}

bool internal_append_run(pl_paragraph* p, pl_line* line, le_int32 r, le_int32 first_char, le_int32 last_char,
                         float* last_x) {
  const internal_style_run& run = p->runs[r];
  le_int32 left = INT32_MAX, right = -1;
  for (le_int32 c = first_char; c <= last_char; ++c) {
    // Local reorderings (pre-base matras) put a character's glyph anywhere in the run.
    if (p->char_min_glyph[c] < left) left = p->char_min_glyph[c];
    if (p->char_max_glyph[c] > right) right = p->char_max_glyph[c];
  }
  // Only glyphs of this run count: clamp to it, then turn logical indexes into visual ones.
  const le_int32 base = run.glyph_base, last = run.glyph_base + run.glyph_count - 1;
  if (left < base) left = base;
  if (right > last) right = last;
  if (run.glyph_count == 0 || left > right) return true;  // nothing drawable
  if ((run.level & 1) != 0) {
    const le_int32 swap = right;
    right = last - left;
    left = last - swap;
  } else {
    left -= base;
    right -= base;
  }
  const le_int32 n = right - left + 1;
  pl_visualRun out{};
  out.font = run.font;
  out.direction = (run.level & 1) != 0 ? UBIDI_RTL : UBIDI_LTR;
  out.glyph_count = n;
  out.store = line->store.size();
  if (n > 0x7FFFFFF || !line->runs.reserve_one() || !line->store.grow_by(4 * n + 2)) return false;
  line->point(&out);
  // Flush with the previous run; the line's first glyph starts at x 0.
  const float bias = *last_x - run.pens[left];
  for (le_int32 i = 0; i < n; ++i) {
    out.glyphs[i] = run.glyphs[left + i];
    out.positions[2 * i] = run.origins[2 * (left + i)] + bias;
    out.positions[2 * i + 1] = run.origins[2 * (left + i) + 1];
    out.chars[i] = run.chars[left + i];
  }
  out.positions[2 * n] = run.pens[right + 1] + bias;
  out.positions[2 * n + 1] = 0;
  *last_x = out.positions[2 * n];
  line->runs.push(out);
  return true;
}

pl_line* internal_visual_runs(pl_paragraph* p) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t count = 1;  // plain text: one left-to-right run
  if (p->bidi != nullptr) {
    ubidi_setLine(p->bidi, p->line_start, p->line_end, p->line_bidi, &error);
    count = U_SUCCESS(error) ? ubidi_countRuns(p->line_bidi, &error) : -1;
  }
  if (U_FAILURE(error) || count < 0) return nullptr;
  pl_line* line = internal_new<pl_line>();
  if (line == nullptr) return nullptr;
  // Mostly a glyph a character: the store grows if the guess falls short.
  const le_int32 chars = p->line_end - p->line_start;
  if (chars < INT32_MAX / 8 && count < INT32_MAX / 8) line->store.reserve(4 * chars + 2 * count);
  float last_x = 0;
  for (int32_t v = 0; v < count; ++v) {
    int32_t relative_start = 0, length = 0;
    UBiDiDirection direction = UBIDI_LTR;
    if (p->bidi != nullptr) {
      direction = ubidi_getVisualRun(p->line_bidi, v, &relative_start, &length);
    } else {
      length = p->line_end - p->line_start;
    }
    const le_int32 run_start = p->line_start + relative_start;
    const le_int32 run_end = run_start + length - 1;
    const le_int32 first = p->run_of(run_start), last = p->run_of(run_end);
    const bool ltr = direction == UBIDI_LTR;
    for (le_int32 r = ltr ? first : last; ltr ? r <= last : r >= first; r += ltr ? 1 : -1) {
      const le_int32 first_char = r == first ? run_start : p->runs[r].start;
      const le_int32 last_char = r == last ? run_end : p->runs[r].limit - 1;
      if (!internal_append_run(p, line, r, first_char, last_char, &last_x)) {
        libicu_pl_closeLine(line);
        return nullptr;
      }
    }
  }
  // The store may have moved as it grew.
  for (le_int32 r = 0; r < line->runs.size(); ++r) line->point(&line->runs[r]);
  return line;
}

}  // namespace

pl_line* libicu_pl_nextLine(pl_paragraph* p, float width) {
  if (p == nullptr || p->line_end >= p->count()) return nullptr;
  p->line_start = p->line_end;
  const le_int32 glyph_count = p->widths.size();
  if (width > 0 && glyph_count > 0) {
    le_int32 glyph = p->char_min_glyph[p->line_start];
    const le_int32 first_glyph = glyph;
    float so_far = 0;
    while (glyph < glyph_count && so_far + p->widths[glyph] <= width) so_far += p->widths[glyph++];
    if (glyph == first_glyph) ++glyph;  // at least one glyph on every line
    if (glyph >= glyph_count) {
      p->line_end = p->count();
    } else {
      p->line_end = internal_previous_break(p, p->glyph_chars[glyph]);
      // No opportunity after the line's start: cut at the glyph that did not fit.
      while (p->line_end <= p->line_start) {
        if (glyph >= glyph_count) {
          p->line_end = p->count();
          break;
        }
        p->line_end = p->glyph_chars[glyph++];
      }
    }
  } else {
    p->line_end = p->count();
  }
  if (p->line_end > p->count()) p->line_end = p->count();
  return internal_visual_runs(p);
}

void libicu_pl_closeLine(pl_line* line) { internal_delete(line); }
le_int32 libicu_pl_countLineRuns(const pl_line* line) { return line == nullptr ? 0 : line->runs.size(); }

le_int32 libicu_pl_getLineAscent(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return a;
}
le_int32 libicu_pl_getLineDescent(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return d;
}
le_int32 libicu_pl_getLineLeading(const pl_line* line) {
  le_int32 a = 0, d = 0, l = 0;
  if (line != nullptr) internal_metrics(line->runs.size(), [line](le_int32 i) { return line->runs[i].font; }, &a, &d, &l);
  return l;
}

le_int32 libicu_pl_getLineWidth(const pl_line* line) {
  if (line == nullptr || line->runs.size() == 0) return 0;
  const pl_visualRun& last = line->runs[line->runs.size() - 1];
  return static_cast<le_int32>(last.positions[2 * last.glyph_count]);
}

const pl_visualRun* libicu_pl_getLineVisualRun(const pl_line* line, le_int32 run) {
  return line != nullptr && run >= 0 && run < line->runs.size() ? &line->runs[run] : nullptr;
}
const LEFontInstance* libicu_pl_getVisualRunFont(const pl_visualRun* run) {
  return run == nullptr ? nullptr : run->font;
}
UBiDiDirection libicu_pl_getVisualRunDirection(const pl_visualRun* run) {
  return run == nullptr ? UBIDI_LTR : run->direction;
}
le_int32 libicu_pl_getVisualRunGlyphCount(const pl_visualRun* run) { return run == nullptr ? -1 : run->glyph_count; }
const LEGlyphID* libicu_pl_getVisualRunGlyphs(const pl_visualRun* run) {
  return run == nullptr ? nullptr : run->glyphs;
}
const float* libicu_pl_getVisualRunPositions(const pl_visualRun* run) {
  return run == nullptr ? nullptr : run->positions;
}
const le_int32* libicu_pl_getVisualRunGlyphToCharMap(const pl_visualRun* run) {
  return run == nullptr ? nullptr : run->chars;
}
le_int32 libicu_pl_getVisualRunAscent(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getAscent();
}
le_int32 libicu_pl_getVisualRunDescent(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getDescent();
}
le_int32 libicu_pl_getVisualRunLeading(const pl_visualRun* run) {
  return run == nullptr || run->font == nullptr ? 0 : run->font->getLeading();
}
