// What every zsite window shares: the context menu's labels and the
// library's sign and progress-bar pictures, with the animated progress bar.
#pragma once

#include <QMap>
#include <QString>
#include <map>

#include "sld_image.h"
#include "zprt.h"

class UIZsiteResource {
 public:
  static constexpr int labelCount = 16;
  // The labels' keys in record order.
  static const char* const labelKeys[labelCount];

  // Replaces every label; the five developer entries get "\t[dev]".
  void onCommandUpdateLanguage(const labels16_record& record);
  // Replaces every picture (none for an empty record).
  void onCommandUpdateResourceImages(const resource_images_record& record);
  // The picture of `id`; null for 1000 and ids without one.
  const SldImage* getImage(int id) const;
  // The next frame of the progress bar at `p` percent (each call is a tick):
  // the empty frame, the filled one, or the empty one with the left part
  // filled; null without both frames.
  const SldImage* getProgressbar(int p);

  const QMap<QString, QString>& labels() const { return labels_; }
  int indexAnimation() const { return indexAnimation_; }

 private:
  QMap<QString, QString> labels_;
  std::map<int, SldImage> images_;
  int indexAnimation_ = 0;
  SldImage progressbar_;
};
