// Helpers of the slide document manager's tests, fuzz target and
// benchmarks: the units to fly, slide documents written as text, pictures
// encoded as PNG bytes, and a site's files read and handed to a manager.
#pragma once

#include <png.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bilinear/bilinear.h"
#include "blist/blist.h"
#include "callfile/callfile.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "decgif/decgif.h"
#include "decimage/decimage.h"
#include "decjpg/decjpg.h"
#include "decpng/decpng.h"
#include "draw/draw.h"
#include "elemva/elemva.h"
#include "hash/hash.h"
#include "idset/idset.h"
#include "layer/layer.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "libjpg/libjpg.h"
#include "libz/libz.h"
#include "manizap/manizap.h"
#include "manzsdl/manzsdl.h"
#include "nlist/nlist.h"
#include "packfile/packfile.h"
#include "path/path.h"
#include "representation/representation.h"
#include "resdraw/resdraw.h"
#include "resimage/resimage.h"
#include "resmerge/resmerge.h"
#include "respath/respath.h"
#include "respixels/respixels.h"
#include "restext/restext.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring_text.h"
#include "xbutton/xbutton.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlelem/zsdlelem.h"
#include "zsdlerr/zsdlerr.h"

// Every unit the manager stands on, in table order.
#define MANZSDL_TEST_UNITS                                                                                          \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr), TESTKIT_UNIT(callout), TESTKIT_UNIT(libmm),    \
      TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callseed),                  \
      TESTKIT_UNIT(random), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool), TESTKIT_UNIT(list), TESTKIT_UNIT(blist),  \
      TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp), TESTKIT_UNIT(ustring),    \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(libz), TESTKIT_UNIT(hash),                   \
      TESTKIT_UNIT(callfile), TESTKIT_UNIT(unorm), TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource),                    \
      TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),                     \
      TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(idset), TESTKIT_UNIT(elemva), TESTKIT_UNIT(libft),     \
      TESTKIT_UNIT(packfile), TESTKIT_UNIT(libftext), TESTKIT_UNIT(libicu), TESTKIT_UNIT(libicuext),                  \
      TESTKIT_UNIT(draw), TESTKIT_UNIT(path), TESTKIT_UNIT(decgif), TESTKIT_UNIT(libjpg), TESTKIT_UNIT(decjpg),       \
      TESTKIT_UNIT(decpng), TESTKIT_UNIT(decimage), TESTKIT_UNIT(bilinear), TESTKIT_UNIT(setfilter),                  \
      TESTKIT_UNIT(entry), TESTKIT_UNIT(setrelief), TESTKIT_UNIT(setshadow), TESTKIT_UNIT(setdata),                   \
      TESTKIT_UNIT(resdraw), TESTKIT_UNIT(resimage), TESTKIT_UNIT(respath), TESTKIT_UNIT(respixels),                  \
      TESTKIT_UNIT(restext), TESTKIT_UNIT(resmerge), TESTKIT_UNIT(xrepresentation), TESTKIT_UNIT(xlayer),             \
      TESTKIT_UNIT(xbutton), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zpuit), TESTKIT_UNIT(layer),                         \
      TESTKIT_UNIT(zsdlelem), TESTKIT_UNIT(representation), TESTKIT_UNIT(manzsdl)

namespace manzsdl_testing {

// A slide document around `body`.
inline std::string slide(const std::string& body, const char* encoding = "UTF-8") {
  // The encoding is only named in the declaration here; the text itself stays as it is, so a
  // UTF-16 document must also go through utf16(). The body is inserted without escaping, which
  // lets a test write broken markup on purpose.
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<zivaron-zsdl version=\"3.0\">\n" +
         body + "</zivaron-zsdl>\n";
}

// A layer placing `res` with its top-left corner at (x, y).
inline std::string layer(const std::string& id, const std::string& res, int x = 0, int y = 0,
                         const std::string& extra = "", const char* leapout = "all") {
  // The fixed left-top alignment is what makes pos the corner: x 10 and y 20 give pos "10,20". The
  // extra text lands inside the tag after a space, so it must be complete attributes, such as
  // name="value" pairs. Nothing is escaped, so ids must not hold quotes or ampersands.
  return "<layer layerid=\"" + id + "\" leapout=\"" + leapout + "\" resref=\"" + res + "\" pos=\"" +
         std::to_string(x) + "," + std::to_string(y) + "\" align=\"left-top\" combine=\"add\" " + extra + "/>\n";
}

// The id must match the resource id passed to layer() for the rectangle to be placed, as
// backdrop() does with "bg". The stroke is off, so the fill colour is all there is to see, and the
// size is written as "640,480" for w 640 and h 480.
inline std::string rect(const std::string& id, int w, int h, const char* colour = "#336699") {
  return "<resdraw resid=\"" + id + "\" size=\"" + std::to_string(w) + "," + std::to_string(h) +
         "\" figure=\"rect\" stroke=\"off\" color=\"" + colour + "\"/>\n";
}

// A background that passes every usability rule on its own.
inline std::string backdrop() { return rect("bg", 640, 480, "#203040") + layer("bgl", "bg"); }

// The bytes of `text` as a byte string (the caller owns it).
inline mstring_object_t bytes(const std::string& text) {
  const mstring_object_t s = mstring_object_create();
  // Empty text leaves the new string as created. The length is passed along, so zero bytes, as in
  // UTF-16 text, do not cut it short.
  if (!text.empty()) mstring_load_from_buffer(s, static_cast<uint32_t>(text.size()), text.data());
  return s;
}

// UTF-16 of an ASCII text with a byte order mark.
inline std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char c : ascii) {
    // Each character becomes two bytes, with zero as the high one: 'A' is 00 41 in big-endian
    // order and 41 00 in little-endian. The braces build the string from a list of characters, so
    // the zero byte is kept. This holds for ASCII only, as other characters would need real
    // conversion.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// A w x h PNG of one colour.
inline std::vector<uint8_t> png(int w, int h, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50, uint8_t a = 255) {
  // Four bytes per pixel, in the order red, green, blue, alpha. The cast comes first so that the
  // whole product is computed as size_t; w and h must be positive.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  // libpng's simplified interface expects the structure zeroed, with the version set, before any
  // other use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only works out how many bytes the file takes; the second call then
  // writes into a buffer of that size. The row stride of 0 means rows packed without gaps, as the
  // pixels above are, and the null colour map fits a format that has no palette.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  // The second call stores the number of bytes it wrote in size, and the vector is cut to that.
  out.resize(size);
  return out;
}

// Every three input bytes become four digits, and a short last group is filled up with '=': the
// single byte 1 gives "AQ==", and the bytes 1 and 2 give "AQI=". Empty input gives an empty
// string.
inline std::string base64(const std::vector<uint8_t>& data) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    // Packs the group into 24 bits, first byte highest. Bytes past the end count as 0, so the
    // digits below can be cut out in the same way for a short group.
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < data.size() ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < data.size() ? data[i + 2] : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < data.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? digits[n & 63] : '=';
    // Breaks the line after 57 input bytes, which make 76 digits. As i moves in steps of three, a
    // remainder of 54 marks the nineteenth group of a line: i = 54, 111 and so on.
    if (i % 57 == 54) out += '\n';
  }
  return out;
}

inline std::string text_of(ustring_object_t s) { return testkit_ascii(s); }

// The bytes of the file at `path`; empty when it does not read.
inline std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as stored, with no newline translation. An empty file and a
  // missing one give the same result, so a caller cannot tell them apart.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Hands the parsed manager every auxiliary file its document names, read from
// the site folder `site` (the names start with a slash).
inline void hold_site_files(manzsdl_object_t m, const std::string& site) {
  // The document must be parsed first, since the number of files comes from its info. The status
  // is reused by each call and not returned, so a caller that needs to know the outcome has to ask
  // the manager afterwards.
  int32_t status = 0;
  manzsdl_document_info_t info{};
  manzsdl_helper_get_document_info(m, &info, &status);
  for (int32_t i = 0; i < info.files_to_fetch; ++i) {
    // The identifier comes from the manager and is not destroyed here, while the stream made below
    // is.
    ustring_object_t id = 0;
    manzsdl_file_info_t file{};
    manzsdl_helper_get_auxiliary_file_identifier(m, i, &id, &status);
    manzsdl_helper_get_file_info(m, id, &file, &status);
    // The site folder must come without a trailing slash: "site" and "/a.png" join to
    // "site/a.png". A file that does not read is still held, with no bytes, rather than left out.
    const std::string content = read_file(site + text_of(file.name));
    const mstream_object_t s = mstream_object_create();
    mstream_write_from_buffer(s, uint32_t(content.size()), content.data());
    manzsdl_hold_auxiliary_file_content(m, id, s, &status);
    mstream_object_destroy(s);
  }
}

}  // namespace manzsdl_testing
