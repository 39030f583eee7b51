// A leap-to link as the desktop hands it over ("leaptozivaron:test*demo"),
// turned into the address that is reported to the library.
#pragma once

#include <string>
#include <string_view>

class LeapToLink {
 public:
  // Bytes of raw link text: the longest argument a command line holds, so
  // that a link too long for any address still reaches the library, which
  // says so.
  static constexpr size_t maxInput = 128 * 1024;
  static constexpr std::string_view scheme = "leaptozivaron:";

  // Percent-decodes `raw`, removes every white-space character anywhere in
  // it and cuts a leading scheme (any case). The result is invalid, with an
  // empty address, when `raw` is longer than maxInput, holds a '%' not
  // followed by two hex digits, or decodes to bytes that are not UTF-8.
  static LeapToLink parse(std::string_view raw);

  // False when the raw text was refused; the waiting address is then dropped.
  bool isValid() const { return valid_; }
  // The address, UTF-8; empty when invalid.
  const std::string& address() const { return address_; }

 private:
  bool valid_ = false;
  std::string address_;
};
