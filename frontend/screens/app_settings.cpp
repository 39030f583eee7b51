// The settings read once at start; the application and the screen manager
// read them.
#include "app_settings.h"

#include <QFile>

#include "scaling_file.h"

AppSettings& AppSettings::sharedInstance() {
  static AppSettings settings;
  return settings;
}

void AppSettings::loadScalingFactor(const QString& configFolder) {
  const ScalingFile file = ScalingFile::load(QFile::encodeName(configFolder).toStdString());
  defined_ = file.hasUserDefinedScalingFactor();
  factor_ = file.scalingFactor();
}
