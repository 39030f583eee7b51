// One button of a representation; its representation holds it.
#include "sld_rollover.h"

#include "tools.h"

// Builds a button from its two records, tests points against its pieces, picks its sign and paints
// it. Pieces are loaded first, and a refused one ends the load before rectangle, kind, scheme and
// text are replaced, so a button that failed to load should be dropped. A button without pieces
// loads successfully but holds no point.
bool SldRollover::create(const rollover_record& record, const rollover_info_record& info) {
  pieces_.clear();
  if (record.piece_count > 0 && record.pieces == nullptr) return false;
  pieces_.reserve(static_cast<size_t>(record.piece_count > 0 ? record.piece_count : 0));
  for (int i = 0; i < record.piece_count; ++i) {
    pieces_.emplace_back();
    if (!pieces_.back().create(record.pieces[i])) return false;
  }
  zone_ = SldRect{record.x, record.y, record.width, record.height};
  type_ = info.button_kind;
  scheme_ = info.way_out_scheme;
  buttonInfo_ = Tools::stringFromUpilBuffer(&info.text);
  return true;
}

bool SldRollover::contain(QPoint p, bool focus) const {
  if (pieces_.empty() || !zone_.contains(p)) return false;
  for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
    const int kind = it->visible();
    // A selected-only piece counts only with focus, so it can keep a button selected but cannot
    // make it so.
    const bool tried = kind == SldPiece::notSelected || kind == SldPiece::always || (focus && kind == SldPiece::selected);
    if (tried && it->contain(p)) return true;
  }
  return false;
}

int SldRollover::getTooltip(bool pressed) const {
  int sign = noSign;
  if (type_ == toSite) {
    sign = siteSign;
  } else if (type_ == wayOut) {
    switch (scheme_) {
      case http: sign = httpSign; break;
      case https: sign = httpsSign; break;
      case mailto: sign = mailtoSign; break;
      default: break;
    }
  }
  // The pressed sign is the id after the plain one: httpSign 1015 becomes 1016. noSign has no
  // pressed form and is returned as it is.
  return sign == noSign ? noSign : sign + (pressed ? 1 : 0);
}

void SldRollover::draw(QPainter& painter) const {
  for (const SldPiece& piece : pieces_) {
    if (piece.visible() == SldPiece::notSelected) piece.draw(painter);
  }
  // A second pass puts the selected-only pieces on top whatever their order in the list; piece
  // drawing replaces pixels, so they overwrite what lies beneath.
  for (const SldPiece& piece : pieces_) {
    if (piece.visible() == SldPiece::selected) piece.draw(painter);
  }
}

void SldRollover::drawMask(QPainter& painter) const {
  for (const SldPiece& piece : pieces_) {
    if (piece.visible() == SldPiece::selected) piece.drawMask(painter);
  }
  // These overlays are blended last, so they tint the selected-only ones where both cover a pixel.
  for (const SldPiece& piece : pieces_) {
    if (piece.visible() != SldPiece::selected) piece.drawMask(painter);
  }
}
