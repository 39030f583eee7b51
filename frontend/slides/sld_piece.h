// One piece of a button: a picture in a rectangle of the slide, shown while
// the button is or is not selected, and its own hit mask.
#pragma once

#include <QPainter>

#include "sld_image.h"
#include "sld_mask.h"
#include "sld_rect.h"
#include "zprt.h"

class SldPiece {
 public:
  // Piece kinds.
  enum : int { none = 2000, notSelected = 2001, selected = 2002, always = 2003 };

  // Kind, rectangle, mask and picture from the record; false when the mask or
  // the picture is refused (the piece is then partly built: drop it).
  bool create(const piece_record& record);
  // `p` inside the rectangle and on a set bit of the mask there.
  bool contain(QPoint p) const;
  // Copies the picture into its rectangle of `painter`'s slide-sized target.
  void draw(QPainter& painter) const;
  // Blends the mask overlay (coloured by kind) over its rectangle.
  void drawMask(QPainter& painter) const;
  // The overlay, built on first use.
  const SldImage& maskImage() const;

  int visible() const { return visible_; }
  const SldRect& zone() const { return zone_; }
  const SldMask& mask() const { return mask_; }
  const SldImage& image() const { return image_; }

 private:
  int visible_ = none;
  SldRect zone_;
  SldMask mask_;
  SldImage image_;
  mutable SldImage maskImage_;
  mutable bool maskImageBuilt_ = false;
};
