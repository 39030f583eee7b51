// The documents the XML benchmarks read: a slide of about 20 KiB, a document
// of 256 KiB, a document of long texts, one of many attributes, and
// resource-path blocks, all built here from fixed patterns.
#pragma once

#include <string>
#include <vector>

namespace xmlbench {

// Slide-like elements: resources with attributes, layers, texts with
// references, comments; `bytes` long at least, closed properly.
inline std::string slide_document(size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<zsdl version=\"3.0\" width=\"640\" height=\"480\">\n"
      "  <!-- generated for the benchmark -->\n"
      "  <head title=\"Caf\xC3\xA9 &amp; Co\" lang=\"en\"/>\n";
  for (int i = 0; doc.size() + 64 < bytes; ++i) {
    const std::string n = std::to_string(i);
    doc += "  <resource id=\"r" + n + "\" kind=\"image\" src=\"images/pic" + n +
           ".png\" x=\"10\" y=\"20\" w=\"300\" h=\"200\"/>\n"
           "  <layer id=\"l" + n + "\" order=\"" + n + "\" opacity=\"80\">\n"
           "    <text font=\"1010001\" size=\"12\" colour=\"#203040\">Line " + n +
           " &lt;with&gt; a reference &#x263A; and \xE2\x82\xAC</text>\n"
           "    <button target=\"slide" + n + ".zsdl\" zone=\"r" + n + "\"/>\n"
           "  </layer>\n";
  }
  return doc + "</zsdl>\n";
}

// Long texts: paragraphs of about 4 KiB each, with line breaks, a few
// references and some non-ASCII letters; `bytes` long at least.
inline std::string long_text_document(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<article>\n";
  const std::string sentence =
      "The quick brown fox jumps over the lazy dog near the caf\xC3\xA9, and the dog does not mind at all. ";
  for (int i = 0; doc.size() + 64 < bytes; ++i) {
    doc += "  <p n=\"" + std::to_string(i) + "\">";
    for (int k = 0; k < 40; ++k) {
      doc += sentence;
      if (k % 10 == 9) doc += "&amp; so on &#x2014; line " + std::to_string(k) + "\n    ";
    }
    doc += "</p>\n";
  }
  return doc + "</article>\n";
}

// Many attributes: elements with 32 attributes each, short and long values.
inline std::string many_attributes_document(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table>\n";
  for (int i = 0; doc.size() + 64 < bytes; ++i) {
    doc += "  <row";
    for (int a = 0; a < 32; ++a) {
      doc += " c" + std::to_string(a) + "=\"" + (a % 4 == 3 ? "a longer value for column " : "v") +
             std::to_string(i * 32 + a) + "\"";
    }
    doc += "/>\n";
  }
  return doc + "</table>\n";
}

// A resource-path block as the name system and the test configuration send them.
inline std::string path_block(int i) {
  return "<ucsr-path version='1.0'><host>site" + std::to_string(i) +
         ".example.org</host><port>80</port><directory>/zivaron/sites/s" + std::to_string(i) +
         "/</directory></ucsr-path>";
}

inline const std::vector<std::string>& path_blocks() {
  static const std::vector<std::string> blocks = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i) v.push_back(path_block(i));
    return v;
  }();
  return blocks;
}

}  // namespace xmlbench
