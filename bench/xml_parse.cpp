// Parsing a slide of about 20 KiB, a 256 KiB document and 1,000 resource-path
// blocks: our parser (from UTF-8 bytes, decoding included, and from a decoded
// string) beside expat (events only, no tree), libxml2 (xmlReadMemory, a
// tree) and pugixml (a tree), on the same bytes.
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

const std::string& slide() {
  static const std::string doc = xmlbench::slide_document(20 * 1024);
  return doc;
}
const std::string& large() {
  static const std::string doc = xmlbench::slide_document(256 * 1024 - 1024);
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

void BM_ZprtSlide(benchmark::State& state) {
  runtime();
  for (auto _ : state) {
    if (!zprt_parse_bytes(slide(), kSlide)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(slide().size()));
}
BENCHMARK(BM_ZprtSlide);

void BM_Zprt256KiB(benchmark::State& state) {
  runtime();
  for (auto _ : state) {
    if (!zprt_parse_bytes(large(), kSlide)) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large().size()));
}
BENCHMARK(BM_Zprt256KiB);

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
BENCHMARK(BM_ZprtSlideParseOnly);

void BM_ZprtPathBlocks(benchmark::State& state) {
  runtime();
  size_t bytes = 0;
  for (const std::string& b : xmlbench::path_blocks()) bytes += b.size();
  for (auto _ : state) {
    for (const std::string& b : xmlbench::path_blocks()) {
      if (!zprt_parse_bytes(b, kPath)) state.SkipWithError("parse failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ZprtPathBlocks);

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

void BM_ExpatSlide(benchmark::State& state) {
  for (auto _ : state) {
    if (!expat_parse(slide())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(slide().size()));
}
BENCHMARK(BM_ExpatSlide);

void BM_Expat256KiB(benchmark::State& state) {
  for (auto _ : state) {
    if (!expat_parse(large())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large().size()));
}
BENCHMARK(BM_Expat256KiB);

void BM_ExpatPathBlocks(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& b : xmlbench::path_blocks()) {
      if (!expat_parse(b)) state.SkipWithError("parse failed");
    }
  }
}
BENCHMARK(BM_ExpatPathBlocks);

// --- libxml2: a tree ---------------------------------------------------------------------

bool libxml2_parse(const std::string& bytes) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

void BM_Libxml2Slide(benchmark::State& state) {
  for (auto _ : state) {
    if (!libxml2_parse(slide())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(slide().size()));
}
BENCHMARK(BM_Libxml2Slide);

void BM_Libxml2256KiB(benchmark::State& state) {
  for (auto _ : state) {
    if (!libxml2_parse(large())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large().size()));
}
BENCHMARK(BM_Libxml2256KiB);

void BM_Libxml2PathBlocks(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& b : xmlbench::path_blocks()) {
      if (!libxml2_parse(b)) state.SkipWithError("parse failed");
    }
  }
}
BENCHMARK(BM_Libxml2PathBlocks);

// --- pugixml: a tree -------------------------------------------------------------------------

bool pugixml_parse(const std::string& bytes) {
  pugi::xml_document doc;
  return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration,
                                           pugi::encoding_utf8));
}

void BM_PugixmlSlide(benchmark::State& state) {
  for (auto _ : state) {
    if (!pugixml_parse(slide())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(slide().size()));
}
BENCHMARK(BM_PugixmlSlide);

void BM_Pugixml256KiB(benchmark::State& state) {
  for (auto _ : state) {
    if (!pugixml_parse(large())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large().size()));
}
BENCHMARK(BM_Pugixml256KiB);

void BM_PugixmlPathBlocks(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& b : xmlbench::path_blocks()) {
      if (!pugixml_parse(b)) state.SkipWithError("parse failed");
    }
  }
}
BENCHMARK(BM_PugixmlPathBlocks);

}  // namespace

BENCHMARK_MAIN();
