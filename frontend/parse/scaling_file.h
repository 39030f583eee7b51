// The user's optional scaling file "scaling_factor.ini": one factor for every
// screen, in thousandths, chosen by a line "scaling_factor=N" with N from 1 to 7.
#pragma once

#include <string>
#include <string_view>

class ScalingFile {
 public:
  static constexpr const char* fileName = "scaling_factor.ini";
  static constexpr size_t maxRead = 64 * 1024;  // bytes read from the file

  // Reads the settings from the text of the file. Lines are split at line
  // feeds; empty lines and lines beginning with "//" are skipped; white space
  // is removed anywhere in a line; a line that then begins with
  // "scaling_factor=" (any case) sets the factor from the decimal integer that
  // follows (sign and digits, saturating; none gives 0), clamped to 1..7.
  // The last such line wins. Text that is not UTF-8 sets nothing.
  static ScalingFile parse(std::string_view text);
  // Reads "<folder>/scaling_factor.ini": at most maxRead bytes, and when the
  // file is longer, its lines up to the last line feed within them. A missing
  // or unreadable file sets nothing.
  static ScalingFile load(const std::string& folder);

  // Maps a setting 1..7 to thousandths: 500, 625, 750, 1000, 1250, 1500, 2000.
  static int factorOfSetting(int setting);

  bool hasUserDefinedScalingFactor() const { return defined_; }
  // Thousandths; meaningful only when hasUserDefinedScalingFactor().
  int scalingFactor() const { return factor_; }

 private:
  bool defined_ = false;
  int factor_ = 1000;
};
