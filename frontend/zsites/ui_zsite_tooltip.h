// The one borderless window that hangs below the mouse cursor and shows a
// way-out sign or the progress bar. It never takes input or focus.
#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>

class TooltipView;

class UIZsiteTooltip : public QWidget {
 public:
  static constexpr int level = 1000;

  UIZsiteTooltip();

  // A null image hides the window; else the image is shown, visible or not.
  void setTooltipImage(const QImage& image, bool visible);
  // Shows the window at the cursor unless shown already, or hides it.
  void setTooltipVisible(bool visible);
  // While shown, follows the cursor.
  void updateTooltip();
  // Hangs the image below the tip of the cursor.
  void moveToCursor();
  // A null image hides the window; else the content takes the image.
  void setBackground(const QImage& image);
  // The window becomes 4 points larger than `size` each way, its top edge
  // kept; nothing for an unchanged size.
  void setContentSize(QSize size);

  TooltipView* view() const { return view_; }
  // The arrow cursor's height: XCURSOR_SIZE when set, else 24.
  static int cursorHeight();
  // Where the cursor is in Qt's global space (tests may set it).
  static void setCursorSource(QPointF (*source)());

 private:
  TooltipView* view_;
  QSize imageSize_;
};
