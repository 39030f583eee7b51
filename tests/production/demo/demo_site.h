// The bundled demo site as its tests see it: its documents, reading its files,
// and the units that parse and validate a slide document.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlpa/xmlpa.h"
#include "xmltree/xmltree.h"

namespace demo_site {

// Every document of the site; a test that walks the folder checks that none
// is missing here.
struct document {
  const char* name;  // target name below the site's folder
  bool redirect;
};
constexpr document documents[] = {
    {"/index.zsdl", false},    {"/scripts.zsdl", false},  {"/pictures.zsdl", false},
    {"/shapes.zsdl", false},   {"/farewell.zsdl", false}, {"/again.zsdl", true},
};

inline std::string folder() { return ZPRT_DEMO_SITE; }

// The bytes of the file at `path`, empty when it cannot be read.
inline std::string read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of `name` below the site's folder.
inline std::string read(const std::string& name) { return read_path(folder() + name); }

// Decodes `bytes` strictly as UTF-8 and parses them as slide production does
// (32,768 nodes, 32 levels, a declaration, options 8). The tree, or 0 with the
// reason in `why`.
inline xmltree_object_t parse(const std::string& bytes, std::string* why) {
  const mstring_object_t raw = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  xmltree_object_t tree = xmltree_object_create();
  bool ok = mstring_load_from_buffer(raw, static_cast<uint32_t>(bytes.size()), bytes.data()) == 1;
  if (!ok || stringconv_ustring_from_mstring_utf8(text, raw) != 1) {
    *why = "not UTF-8";
    ok = false;
  } else if (!(xmlpa_init(pa, 0) && xmltree_init(tree, 32768, 32, 1) && xmlpa_parse(pa, text, 2, 8, tree, err))) {
    *why = "not well-formed XML";
    ok = false;
  }
  mstring_object_destroy(raw);
  ustring_object_destroy(text);
  xmlpa_object_destroy(pa);
  xmlerr_object_destroy(err);
  if (!ok) {
    xmltree_object_destroy(tree);
    tree = 0;
  }
  return tree;
}

}  // namespace demo_site
