// The settings read once at start: the user's scaling factor.
#pragma once

#include <QString>

class AppSettings {
 public:
  // The one instance of the process, made on first use.
  static AppSettings& sharedInstance();

  // Reads "scaling_factor.ini" in `configFolder`, replacing what was read
  // before; a missing or unreadable file leaves no factor defined.
  void loadScalingFactor(const QString& configFolder);
  bool hasUserDefinedScalingFactor() const { return defined_; }
  // Thousandths; meaningful only when hasUserDefinedScalingFactor().
  int scaling_factor() const { return factor_; }

 private:
  bool defined_ = false;
  int factor_ = 1000;
};
