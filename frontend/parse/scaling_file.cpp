// Reads the user's scaling file; the settings call it at start.
#include "scaling_file.h"

#include <array>
#include <climits>
#include <cstdio>
#include <memory>

#include "plain_text.h"

namespace {

constexpr std::string_view internal_key = "scaling_factor=";

// A leading sign and digits; saturates at the int range; no digits gives 0.
long long internal_read_int(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;  // saturated; more digits change nothing
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return v;
}

}  // namespace

int ScalingFile::factorOfSetting(int setting) {
  static constexpr std::array<int, 7> factors = {500, 625, 750, 1000, 1250, 1500, 2000};
  if (setting < 1) setting = 1;
  if (setting > 7) setting = 7;
  return factors[setting - 1];
}

ScalingFile ScalingFile::parse(std::string_view text) {
  ScalingFile settings;
  if (!PlainText::isValidUtf8(text)) return settings;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.substr(0, 2) == "//") continue;
    const std::string packed = PlainText::removeWhiteSpace(line);
    if (!PlainText::startsWithNoCase(packed, internal_key)) continue;
    const long long setting = internal_read_int(std::string_view(packed).substr(internal_key.size()));
    settings.defined_ = true;
    settings.factor_ = factorOfSetting(static_cast<int>(setting < 1 ? 1 : setting > 7 ? 7 : setting));
  }
  return settings;
}

ScalingFile ScalingFile::load(const std::string& folder) {
  const std::string path = folder + "/" + fileName;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return ScalingFile();
  // One byte past the cap tells whether the file goes on.
  std::string text(maxRead + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const size_t n = std::fread(text.data() + got, 1, text.size() - got, file.get());
    if (n == 0) break;
    got += n;
  }
  if (std::ferror(file.get())) return ScalingFile();
  text.resize(got);
  if (got > maxRead) {
    // A line cut at the cap could read as another value: keep whole lines only.
    const size_t last = text.rfind('\n', maxRead - 1);
    text.resize(last == std::string::npos ? 0 : last + 1);
  }
  return parse(text);
}
