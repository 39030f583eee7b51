// The address bar at the top of a zsite window's menu: the site's flags as
// icons (adult, secure), its address, and a star for a favourite.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

#include "image_item.h"
#include "text_item.h"

class UIZsiteController;

class AddressItemView : public QWidget {
 public:
  explicit AddressItemView(QWidget* parent = nullptr);
  ~AddressItemView() override;

  // Takes the site's address, flags and colours, and sizes itself: at least
  // 200 wide (and the menu's width), at least 25 high.
  void setSite(const UIZsiteController* site);

  QColor backgroundColor() const { return backgroundColor_; }
  QColor foregroundColor() const { return foregroundColor_; }
  const TextItem& addressItem() const { return itemAddress_; }
  // Null until the site first needed the icon.
  const ImageItem* secureItem() const { return itemSecure_.get(); }
  const ImageItem* adultItem() const { return itemAdult_.get(); }
  const ImageItem* favoriteItem() const { return itemFavorite_.get(); }
  // Places the items for the current size (done before each drawing).
  void layoutItems();

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override { return size(); }

 private:
  std::unique_ptr<ImageItem> itemSecure_;
  std::unique_ptr<ImageItem> itemAdult_;
  std::unique_ptr<ImageItem> itemFavorite_;
  TextItem itemAddress_;
  QColor backgroundColor_;
  QColor foregroundColor_;
};
