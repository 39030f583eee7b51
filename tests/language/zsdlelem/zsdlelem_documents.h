// Slide documents that use every element kind, for the whole-document tests,
// the thread test and the benchmark: a small one like a demo slide, and one
// as large as a valid document can be in every kind at once.
#pragma once

#include <string>

namespace zsdlelem_documents {

// Ids come from this one form, and document() also writes some of them out as literals ("fo0",
// "da0", "mg0"), so a change to the format here would break those references.
inline std::string n(const char* prefix, int i) { return prefix + std::to_string(i); }

// Scripts that never exclude each other, "default" first.
inline const char* script(int i) {
  static const char* const names[] = {"default", "Latin",   "Greek", "Cyrillic", "Armenian", "Hebrew",
                                      "Arabic",  "Syriac",  "Thaana", "Devanagari", "Bengali", "Gurmukhi",
                                      "Gujarati", "Oriya", "Tamil",  "Han:Japanese"};
  // Index 16 wraps round to "default", so a set of more than 16 fonts would repeat its scripts;
  // largest_shape uses exactly 16.
  return names[i % 16];
}

// How many of each: the largest valid document has them all at their limits.
struct shape {
  // The shapes below fill these fields by position, so a field added or moved here shifts every
  // number after it.
  int setfonts, fonts;          // fonts per set
  int restexts, texts, text_length;
  int resmerges, merges;
  // Together with restexts and resmerges these make up the resources: 40 + 40 + 16 + 16 + 8 + 8 =
  // 128 in largest_shape.
  int pixels, paths, images, draws;
  // Counts filter, relief and shadow sets alike, so 32 gives 96 elements.
  int effect_sets;
  int root_layers, buttons, button_layers;
  // `data` sizes only the first data set; the others hold one item each.
  int files, setdata, data, entries;
};

// Three files are enough to reach each nature once, while two buttons reach only the slide and
// site targets.
constexpr shape demo_shape{1, 2, 1, 2, 40, 1, 2, 1, 1, 1, 1, 1, 2, 2, 1, 3, 1, 2, 1};
// 128 resources, 128 layers (32 + 32 buttons of 3), and every set, file,
// button, data set and entry a document may hold.
constexpr shape largest_shape{32, 16, 40, 16, 64, 40, 16, 16, 16, 8, 8, 32, 32, 32, 3, 64, 32, 16, 16};

// About 60 KiB of every kind.
constexpr shape bench_shape{4, 16, 18, 12, 72, 8, 8, 4, 4, 4, 4, 8, 16, 12, 2, 24, 8, 16, 8};

// References always name index 0, or "fl1" for a file, and each target is written before its first
// use. A shape therefore needs at least two files when it has buttons, and at least one of every
// other kind that its elements refer to. largest_shape puts 434 children under the root: 96 effect
// sets, 32 font sets, 32 data sets, 64 files, 128 resources, 32 layers, 16 entries, 32 buttons,
// and the closing next and session.
inline std::string document(const shape& s) {
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zivaron-zsdl version=\"3.0\">\n";
  for (int i = 0; i < s.effect_sets; ++i) {
    d += "<setfilter filterid=\"" + n("fi", i) + "\">";
    for (int j = 0; j < 8; ++j) d += j % 2 ? "<filter effect=\"hue\" angle=\"-90\"/>" : "<filter effect=\"mixcolor\" level=\"5\" color=\"#102030\"/>";
    d += "</setfilter>\n<setrelief reliefid=\"" + n("re", i) + "\">";
    for (int j = 0; j < 4; ++j) d += "<relief rpos=\"3,-3\" blur=\"1,2\"/>";
    d += "</setrelief>\n<setshadow shadowid=\"" + n("sh", i) + "\">";
    for (int j = 0; j < 4; ++j) d += "<shadow rpos=\"-3,3\" opacity=\"40\"/>";
    d += "</setshadow>\n";
  }
  for (int i = 0; i < s.setfonts; ++i) {
    d += "<setfont fontid=\"" + n("fo", i) + "\">";
    for (int j = 0; j < s.fonts; ++j) {
      static const char* const pfonts[] = {"101-1-serif-r", "103-1-sans-r", "112-13-mono-b", "128-4-serif-r"};
      d += "<font scripts=\"" + std::string(script(j)) + "\" pfont=\"" + pfonts[j % 4] +
           "\" height=\"12.5\" xbold=\"10\" color=\"#aabbcc\"/>";
    }
    d += "</setfont>\n";
  }
  // Files before the images that show them and the buttons that lead to them.
  d += "<setdata dataid=\"da0\">";
  for (int j = 0; j < s.data; ++j) d += "<data key=\"" + n("k", j) + "\">value " + std::to_string(j) + "</data>";
  d += "</setdata>\n";
  // Starts at 1 because "da0" is written above whatever the count, as dynamic files and the
  // session refer to it.
  for (int i = 1; i < s.setdata; ++i) {
    d += "<setdata dataid=\"" + n("da", i) + "\"><data key=\"k\">v</data></setdata>\n";
  }
  for (int i = 0; i < s.files; ++i) {
    // The remainder fixes what the literals point at: "fl0" is static and "fl1" dynamic.
    if (i % 3 == 2) {
      d += "<file fileid=\"" + n("fl", i) + "\" nature=\"embedded\">\n  aGVsbG8g\n  d29ybGQ=\n</file>\n";
    } else if (i % 3 == 1) {
      d += "<file fileid=\"" + n("fl", i) + "\" nature=\"dynamic\" name=\"/cgi/" + n("f", i) + "\" dataref=\"da0\"/>\n";
    } else {
      d += "<file fileid=\"" + n("fl", i) + "\" nature=\"static\" name=\"/slides/" + n("s", i) + ".zsdl\"/>\n";
    }
  }
  for (int i = 0; i < s.images; ++i) {
    d += "<resimage resid=\"" + n("im", i) + "\" size=\"64,48\" fileref=\"fl0\" selection=\"extract\" bounds=\"0,0,64,48\" aspect=\"tile\" origin=\"2,2\"/>\n";
  }
  for (int i = 0; i < s.pixels; ++i) {
    d += "<respixels resid=\"" + n("px", i) + "\" size=\"16,16\" columns=\"16\" rows=\"16\" pix=\"rgb\" alpha=\"#80\">";
    // 256 pixels fill the 16 by 16 grid. The inner += returns d, so the separator and then the
    // pixel are both appended to it; a line break opens each row of 16.
    for (int p = 0; p < 256; ++p) (d += p ? ";" : "") += p % 16 ? "#102030" : "\n#a0b0c0";
    d += "</respixels>\n";
  }
  for (int i = 0; i < s.draws; ++i) {
    d += "<resdraw resid=\"" + n("dr", i) + "\" size=\"40,30\" figure=\"roundrect\" stroke=\"on\" thick=\"3\" round=\"4,4\"/>\n";
  }
  for (int i = 0; i < s.paths; ++i) {
    d += "<respath resid=\"" + n("pa", i) + "\" size=\"100,100\" crop=\"auto\" stroke=\"off\" fill=\"even-odd\" spread=\"on\">";
    d += "Ju:0,0;Li:100,0;Co:100,50,50,100;Cu:0,100,0,50,10,10;Li:0,0</respath>\n";
  }
  for (int i = 0; i < s.restexts; ++i) {
    // Each alternative leaves its last quote open for the text that follows, which lets the odd
    // ones slip in a vstyle attribute.
    d += "<restext resid=\"" + n("tx", i) + "\" size=\"320,200\" orientation=\"" +
         (i % 2 ? "v-rtl-ttb\" vstyle=\"upright" : "h-ttb-ltr") + "\" fontref=\"fo0\">";
    for (int j = 0; j < s.texts; ++j) {
      d += "<text talign=\"center\" join=\"space\">" + std::string(s.text_length, 'a' + j % 26) + "</text>";
    }
    d += "</restext>\n";
  }
  for (int i = 0; i < s.resmerges; ++i) {
    d += "<resmerge resid=\"" + n("mg", i) + "\" size=\"64,64\">";
    for (int j = 0; j < s.merges; ++j) {
      d += "<merge resref=\"dr0\" pos=\"" + std::to_string(j) + ",0\" combine=\"add\" filterref=\"fi0\" opacity=\"50\"/>";
    }
    d += "</resmerge>\n";
  }
  for (int i = 0; i < s.root_layers; ++i) {
    d += "<layer layerid=\"" + n("ly", i) + "\" leapout=\"all\" resref=\"mg0\" pos=\"10,10\" combine=\"add\" reliefref=\"re0\" shadowref=\"sh0\" reactivity=\"#40\"/>\n";
  }
  for (int i = 0; i < s.entries; ++i) {
    // Same open-quote device: even entries become input="text" preset="abc", odd ones are
    // concealed and have no preset.
    d += "<entry entryid=\"" + n("en", i) + "\" key=\"" + n("key", i) + "\" input=\"" + (i % 2 ? "concealed-text" : "text\" preset=\"abc") + "\" max=\"64\"/>\n";
  }
  for (int i = 0; i < s.buttons; ++i) {
    std::string go;
    switch (i % 3) {
      case 0: go = "goto=\"slide\" fileref=\"fl1\" entryref=\"en0\""; break;
      case 1: go = "goto=\"zivaron-site\" address=\"zivaron*demo\""; break;
      default: go = "goto=\"way-out\" uri=\"https://www.example.org/a?b=c#d\""; break;
    }
    d += "<button buttonid=\"" + n("bu", i) + "\" " + go + ">";
    for (int j = 0; j < s.button_layers; ++j) {
      // Numbering runs on across buttons to keep layer ids unique: with 3 layers each, button 2's
      // layer 1 is "bl7".
      d += "<layer layerid=\"" + n("bl", i * s.button_layers + j) + "\" leapout=\"lead\" resref=\"im0\" pos=\"0,0\" combine=\"" +
           (j ? "clip\" visible=\"selected" : "add\" visible=\"always") + "\"/>";
    }
    d += "</button>\n";
  }
  // Left out without files, since "fl0" would then name nothing.
  if (s.files > 0) d += "<next delay=\"30\" fileref=\"fl0\"/>\n";
  d += "<session dataref=\"da0\" remember=\"on\"/>\n</zivaron-zsdl>\n";
  return d;
}

}  // namespace zsdlelem_documents
