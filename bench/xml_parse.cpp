// Parsing a slide of about 20 KiB, a 256 KiB document, 64 KiB of long texts,
// 64 KiB of elements with many attributes and 1,000 resource-path blocks: our
// parser (from UTF-8 bytes, decoding included, and from a decoded string)
// beside expat (events only, no tree), libxml2 (xmlReadMemory, a tree) and
// pugixml (a tree), on the same bytes.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <pugixml.hpp>
#include <string>

#include "blist/blist.h"
#include "mstring/mstring.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xml_docs.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"

namespace {

struct zprt_runtime {
  testkit_units units{TESTKIT_SPINE,          TESTKIT_UNIT(blist),   TESTKIT_UNIT(mstring),  TESTKIT_UNIT(ustring),
                      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),
                      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa)};
};

zprt_runtime& runtime() {
  static zprt_runtime r;
  return r;
}

// The documents, each built once.
const std::string& slide() {
  static const std::string doc = xmlbench::slide_document(20 * 1024);
  return doc;
}
const std::string& large() {
  static const std::string doc = xmlbench::slide_document(256 * 1024 - 1024);
  return doc;
}
const std::string& long_texts() {
  static const std::string doc = xmlbench::long_text_document(64 * 1024);
  return doc;
}
const std::string& many_attributes() {
  static const std::string doc = xmlbench::many_attributes_document(64 * 1024);
  return doc;
}

struct zprt_limits {
  int32_t nodes;
  int32_t depth;
  int32_t declaration;
  int32_t options;
};
constexpr zprt_limits kSlide{32768, 32, 1, 0x08};
constexpr zprt_limits kPath{449, 3, 0, 0x88};

// Decodes `bytes` and parses them into a fresh tree; the tree is destroyed.
bool zprt_parse_bytes(const std::string& bytes, zprt_limits l) {
  const mstring_object_t raw = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  mstring_load_from_buffer(raw, static_cast<uint32_t>(bytes.size()), bytes.data());
  bool ok = stringconv_ustring_from_mstring_utf8(text, raw) == 1;
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  ok = ok && xmlpa_init(pa, 0) && xmltree_init(tree, l.nodes, l.depth, l.declaration) &&
       xmlpa_parse(pa, text, 2, l.options, tree, err);
  xmlpa_object_destroy(pa);
  xmltree_object_destroy(tree);
  xmlerr_object_destroy(err);
  ustring_object_destroy(text);
  mstring_object_destroy(raw);
  return ok;
}

using parse_fn = bool (*)(const std::string&);

// One document, parsed again and again by `parse`.
void parse_document(benchmark::State& state, parse_fn parse, const std::string& doc) {
  for (auto _ : state) {
    if (!parse(doc)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

// The 1,000 resource-path blocks, each parsed once per iteration.
void parse_path_blocks(benchmark::State& state, parse_fn parse) {
  size_t bytes = 0;
  for (const std::string& b : xmlbench::path_blocks()) bytes += b.size();
  for (auto _ : state) {
    for (const std::string& b : xmlbench::path_blocks()) {
      if (!parse(b)) state.SkipWithError("parse failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

bool zprt_parse_document(const std::string& bytes) {
  runtime();
  return zprt_parse_bytes(bytes, kSlide);
}
bool zprt_parse_path(const std::string& bytes) {
  runtime();
  return zprt_parse_bytes(bytes, kPath);
}

// The parse alone, from a string decoded once, with objects kept across
// iterations as a worker thread would.
void BM_ZprtSlideParseOnly(benchmark::State& state) {
  runtime();
  const mstring_object_t raw = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  mstring_load_from_buffer(raw, static_cast<uint32_t>(slide().size()), slide().data());
  stringconv_ustring_from_mstring_utf8(text, raw);
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  for (auto _ : state) {
    xmlpa_init(pa, 0);
    xmltree_init(tree, kSlide.nodes, kSlide.depth, kSlide.declaration);
    if (!xmlpa_parse(pa, text, 2, kSlide.options, tree, err)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(slide().size()));
  xmlpa_object_destroy(pa);
  xmltree_object_destroy(tree);
  xmlerr_object_destroy(err);
  ustring_object_destroy(text);
  mstring_object_destroy(raw);
}
BENCHMARK(BM_ZprtSlideParseOnly)->Name("zprt_slide_parse_only");

// --- expat: events only --------------------------------------------------------------

bool expat_parse(const std::string& bytes) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  long elements = 0;
  XML_SetUserData(p, &elements);
  XML_SetElementHandler(
      p, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); },
      [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
  const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok && elements > 0;
}

// --- libxml2: a tree ---------------------------------------------------------------------

bool libxml2_parse(const std::string& bytes) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

// --- pugixml: a tree -------------------------------------------------------------------------

bool pugixml_parse(const std::string& bytes) {
  pugi::xml_document doc;
  return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration,
                                           pugi::encoding_utf8));
}

// Every parser on every document, the peers right after ours, in one run so
// that ratios can be read: <parser>_<document>.
const bool internal_registered = [] {
  struct parser {
    const char* name;
    parse_fn document;
    parse_fn path;
  };
  static const parser parsers[] = {
      {"zprt", zprt_parse_document, zprt_parse_path},
      {"expat", expat_parse, expat_parse},
      {"libxml2", libxml2_parse, libxml2_parse},
      {"pugixml", pugixml_parse, pugixml_parse},
  };
  struct document {
    const char* name;
    const std::string& (*text)();
  };
  static const document documents[] = {
      {"slide", slide}, {"256KiB", large}, {"long_texts", long_texts}, {"many_attributes", many_attributes}};
  for (const document& d : documents) {
    for (const parser& p : parsers) {
      benchmark::RegisterBenchmark((std::string(p.name) + "_" + d.name).c_str(),
                                   [&p, &d](benchmark::State& state) { parse_document(state, p.document, d.text()); });
    }
  }
  for (const parser& p : parsers) {
    benchmark::RegisterBenchmark((std::string(p.name) + "_path_blocks").c_str(),
                                 [&p](benchmark::State& state) { parse_path_blocks(state, p.path); });
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
