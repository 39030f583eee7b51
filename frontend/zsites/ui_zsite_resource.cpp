// The labels and pictures every site window shares; the container fills it.
#include "ui_zsite_resource.h"

#include <QPainter>

#include "tools.h"

// Turns the container's records into label and picture lookups and draws the progress bar from
// them. Labels pair up with keys by position, so the order here must match the record's. Both
// update methods drop the old set before filling the new one, so picture pointers handed out
// earlier do not survive an update.
const char* const UIZsiteResource::labelKeys[labelCount] = {
    "smallSize", "mediumSize", "largeSize", "reload",   "addFavorite", "rmFavorite", "shortcut", "copyAddress",
    "copySlide", "viewSource", "enterOrig", "leaveOrig", "showMask",   "hideMask",   "info",     "close"};

void UIZsiteResource::onCommandUpdateLanguage(const labels16_record& record) {
  labels_.clear();
  for (int i = 0; i < labelCount; ++i) {
    const QString key = QString::fromLatin1(labelKeys[i]);
    QString text = Tools::stringFromUpilBuffer(&record.labels[i]);
    // Qt menus draw the text after a tab in the shortcut column.
    if (key == "viewSource" || key == "enterOrig" || key == "leaveOrig" || key == "showMask" || key == "hideMask") {
      text += QStringLiteral("\t[dev]");
    }
    labels_.insert(key, text);
  }
}

// A picture that cannot be created or is empty is left out, so getImage gives null for its id; of
// duplicate ids the last one wins.
void UIZsiteResource::onCommandUpdateResourceImages(const resource_images_record& record) {
  images_.clear();
  if (record.count <= 0 || record.images == nullptr) return;
  for (int i = 0; i < record.count; ++i) {
    SldImage image;
    if (image.create(record.images[i].image) && !image.isEmpty()) images_[record.images[i].id] = image;
  }
}

const SldImage* UIZsiteResource::getImage(int id) const {
  const auto it = images_.find(id);
  return it == images_.end() ? nullptr : &it->second;
}

// Tick k picks the pair 1004 - k % 4 and 1008 - k % 4: 1004/1008, 1003/1007 and so on, repeating
// after four calls. A partly filled frame lives in progressbar_, so the next such call overwrites
// what the pointer shows.
const SldImage* UIZsiteResource::getProgressbar(int p) {
  const int k = indexAnimation_++;
  if (indexAnimation_ < 0) indexAnimation_ = 0;
  const SldImage* empty = getImage(1004 - k % 4);
  const SldImage* filled = getImage(1008 - k % 4);
  if (empty == nullptr || filled == nullptr) return nullptr;
  if (p <= 0) return empty;
  if (p >= 100) return filled;
  const int fw = filled->size().width();
  // Rounds to the nearest pixel: with fw 40, 1 percent gives 0 and returns the empty frame, 99
  // percent gives 40 and returns the filled one.
  const int w = static_cast<int>(p * fw / 100.0 + 0.5);
  if (w == 0) return empty;
  if (w == fw) return filled;
  if (progressbar_.isEmpty()) progressbar_ = SldImage(empty->size());
  QImage target = progressbar_.image();
  {
    QPainter painter(&target);
    // Source mode replaces pixels with their alpha; blending would let the previous frame show
    // through transparent parts.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), empty->image());
    painter.drawImage(QPoint(0, 0), filled->image(), QRect(0, 0, w, filled->size().height()));
  }
  progressbar_ = SldImage::fromImage(target);
  return &progressbar_;
}
