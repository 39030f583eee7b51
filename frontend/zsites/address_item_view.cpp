// The address bar of a site window's menu; the site's window controller
// puts it in the menu.
#include "address_item_view.h"

#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui_zsite_controller.h"

// Shows a site's address with its flag icons in a bar sized to fit them. Setting a site measures
// the text, fixes the size, makes the icons needed and lays them out; painting repeats the layout
// and draws the items over the background. The layout reads the icons' hidden state and the
// widget's size, so both must be settled before it runs.
AddressItemView::AddressItemView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("_addressView"));
  resize(200, 25);
}

AddressItemView::~AddressItemView() = default;

void AddressItemView::setSite(const UIZsiteController* s) {
  if (s == nullptr) return;
  itemAddress_.setText(s->address());
  itemAddress_.setColor(s->addressForegroundColor());
  // The text is measured when it is set, so this must follow setText. A secure favourite with an
  // address 120 wide needs 120 + 22 + 10 + 22 + 50 = 224.
  double width = itemAddress_.textSize().width();
  if (s->secure()) width += 22;
  if (s->adult()) width += 22;
  if (s->secure() || s->adult()) width += 10;
  if (s->favorite()) width += 22;
  width += 50;
  // The menu's own width counts too, so the bar is not narrower than the items below it.
  const double menuWidth = s->menu() ? s->menu()->sizeHint().width() : 0;
  const int w = static_cast<int>(std::max(200.0, std::max(menuWidth, width)));
  const int h = static_cast<int>(std::max(25.0, itemAddress_.textSize().height() + 10));
  setFixedSize(w, h);
  backgroundColor_ = s->addressBackgroundColor();
  foregroundColor_ = s->addressForegroundColor();
  const auto make = [this](std::unique_ptr<ImageItem>& item, const char* name) {
    if (!item) item = std::make_unique<ImageItem>();
    item->setImageByName(QString::fromLatin1(name), foregroundColor_);
  };
  if (s->adult()) make(itemAdult_, "adult");
  if (s->secure()) make(itemSecure_, "secure");
  if (s->favorite()) make(itemFavorite_, "favorite");
  // An icon made once stays, shown only while its flag is on.
  if (itemAdult_) itemAdult_->setHidden(!s->adult());
  if (itemSecure_) itemSecure_->setHidden(!s->secure());
  if (itemFavorite_) itemFavorite_->setHidden(!s->favorite());
  layoutItems();
  update();
}

void AddressItemView::layoutItems() {
  // Icons side by side from the left, only those whose flag is on; the
  // width computed in setSite counts the same way.
  const int y0 = (height() - 25) / 2;
  // With both flags on, the address starts at 2 + 22 + 22 + 10 = 56; with neither, at 2.
  double x = 2;
  const bool adult = itemAdult_ && !itemAdult_->hidden();
  const bool secure = itemSecure_ && !itemSecure_->hidden();
  if (adult) {
    itemAdult_->setFrame(QRectF(x, y0, 22, 25));
    itemAdult_->setMargin(QPointF(0, 2));
    x += 22;
  }
  if (secure) {
    itemSecure_->setFrame(QRectF(x, y0 - 1, 22, 25));
    itemSecure_->setMargin(QPointF(0, 2));
    x += 22;
  }
  if (adult || secure) x += 10;
  itemAddress_.setFrame(QRectF(x, y0, itemAddress_.textSize().width(), 25));
  if (itemFavorite_) {
    // The star keeps to the right edge, 2 pixels clear of it, whatever the address's length.
    itemFavorite_->setFrame(QRectF(width() - 24, (height() - 25) / 2.0, 22, 25));
    itemFavorite_->setMargin(QPointF(0, 5));
  }
}

void AddressItemView::paintEvent(QPaintEvent*) {
  layoutItems();
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColor_);
  for (const auto* item : {itemAdult_.get(), itemSecure_.get()}) {
    // Hidden items skip their own drawing, so only null has to be checked here.
    if (item) item->draw(painter);
  }
  itemAddress_.draw(painter);
  if (itemFavorite_) itemFavorite_->draw(painter);
}
