// One representation of a slide, the full-size lead or the small vignette:
// its picture, used zone, resize point, buttons and their joint hit mask.
#pragma once

#include <QPainter>
#include <QPoint>
#include <QSize>
#include <vector>

#include "sld_image.h"
#include "sld_mask.h"
#include "sld_rect.h"
#include "sld_rollover.h"
#include "zprt.h"

class SldRepresentation {
 public:
  enum : int { lead = 1, vignette = 2 };

  void setType(int type) { type_ = type; }
  // Rebuilds everything from `record`, button i from rollover i and
  // `buttons[i]` (`buttonCount` of them, as many as the record's rollovers);
  // false on the first refusal. The caller checks the record first.
  bool create(const representation_record& record, const rollover_info_record* buttons, int buttonCount);
  bool isLead() const { return type_ == lead; }

  // The button under `p`: `previous` while it holds `p` with its selected-only
  // pieces too; else, on the interactive mask inside the used zone, the last
  // button that holds `p` without them; null otherwise.
  const SldRollover* getInteractive(QPoint p, const SldRollover* previous) const;
  // `p` inside the used zone and on the interactive mask.
  bool isNoSelectInteractive(QPoint p) const;
  // A point given from the resize point, in slide pixels.
  QPoint slideToCanvas(QPoint p) const { return p + resizePoint_; }

  // Copies the whole picture into `painter`'s target at (0, 0).
  void draw(QPainter& painter) const;
  // Blends the interactive-mask overlay over the used zone.
  void drawMask(QPainter& painter) const;
  const SldImage& maskImage() const;

  int type() const { return type_; }
  QSize size() const { return size_; }
  const SldRect& usedZone() const { return usedZone_; }
  QPoint resizePoint() const { return resizePoint_; }
  const SldImage& background() const { return staticImage_; }
  const SldMask& interactiveMask() const { return interactiveMask_; }
  const std::vector<SldRollover>& rollovers() const { return rollovers_; }

 private:
  int type_ = 0;
  QSize size_;
  SldRect usedZone_;
  QPoint resizePoint_;
  SldMask interactiveMask_;
  SldImage staticImage_;
  mutable SldImage maskImage_;
  mutable bool maskImageBuilt_ = false;
  std::vector<SldRollover> rollovers_;
};
