// The content of the tooltip window: one picture at its top-left corner.
#pragma once

#include <QImage>
#include <QWidget>

class TooltipView : public QWidget {
 public:
  explicit TooltipView(QWidget* parent);
  void setBackground(const QImage& image);
  const QImage& background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage background_;
};
