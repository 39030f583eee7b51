// One button of a representation: its rectangle, its pieces, and what it
// links to (a slide of the site, another site, or a way out).
#pragma once

#include <QPainter>
#include <QString>
#include <vector>

#include "sld_piece.h"
#include "sld_rect.h"
#include "zprt.h"

class SldRollover {
 public:
  // Button kinds and way-out schemes.
  enum : int { toSlide = 3001, toSite = 3002, wayOut = 3003 };
  enum : int { noScheme = 4000, http = 4001, https = 4002, mailto = 4003 };
  // Sign ids: none, then the off/on pairs.
  enum : int { noSign = 1000, siteSign = 1013, httpSign = 1015, httpsSign = 1017, mailtoSign = 1019 };

  explicit SldRollover(int identifier = 0) : identifier_(identifier) {}

  // Pieces and rectangle from `record`, kind, scheme and link text from
  // `info`; false on the first piece refused.
  bool create(const rollover_record& record, const rollover_info_record& info);
  // With pieces and `p` in the rectangle: a piece from the last to the first
  // that holds `p`, not-selected and always-present pieces always, the
  // selected-only ones only when `focus`.
  bool contain(QPoint p, bool focus) const;
  // The way-out sign for the button, pressed or not.
  int getTooltip(bool pressed) const;
  // The selected look: the not-selected pieces, then the selected-only ones.
  void draw(QPainter& painter) const;
  // Overlays of the selected-only pieces, then of the others.
  void drawMask(QPainter& painter) const;

  int identifier() const { return identifier_; }
  const std::vector<SldPiece>& pieces() const { return pieces_; }
  const SldRect& zone() const { return zone_; }
  int type() const { return type_; }
  int scheme() const { return scheme_; }
  const QString& buttonInfo() const { return buttonInfo_; }

 private:
  int identifier_;
  SldRect zone_;
  std::vector<SldPiece> pieces_;
  int type_ = 0;
  int scheme_ = noScheme;
  QString buttonInfo_;
};
