// Both pages of an error slide, in UTF-8 and UTF-16: our builders (one pass
// over the template, texts escaped and cut as they are copied), with a short
// message and with one far too long to fit; beside the same template filled
// by find-and-replace of every place in turn, values escaped by libxml2's
// xmlEncodeSpecialChars and the page encoded by libxml2's UTF-16LE encoder.
#include <benchmark/benchmark.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/xmlmemory.h>

#include <string>
#include <vector>

#include "blist/blist.h"
#include "errslide/errslide.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"

namespace {

#include "errslide_template.inc"

struct zprt_runtime {
  testkit_units units{TESTKIT_SPINE,         TESTKIT_UNIT(blist),   TESTKIT_UNIT(nlist),     TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource),
                      TESTKIT_UNIT(xmlerr),  TESTKIT_UNIT(xmlref),  TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),
                      TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa),   TESTKIT_UNIT(zsdlerr),   TESTKIT_UNIT(zpuit),
                      TESTKIT_UNIT(errslide)};
};

zprt_runtime& runtime() {
  static zprt_runtime r;
  return r;
}

// A validation message as the document manager gives them, and one far
// beyond what a text run holds.
const std::string kMessage =
    "Line 12 - Character 7: the value '<layer>' of the attribute 'resref' of the element 'layer' refers to an "
    "identifier that has not been defined before (R&D slide).";
std::string long_message() { return std::string(20000, '&'); }

ustring_object_t make_string(const std::string& ascii) {
  const ustring_object_t s = ustring_object_create();
  ustring_from_string(s, ascii.c_str(), 0);
  return s;
}

void BM_ErrslideBothPages(benchmark::State& state) {
  if (!runtime().units.ok()) return state.SkipWithError("units");
  const int32_t encoding = static_cast<int32_t>(state.range(0));
  const zpuit_object_t labels = zpuit_object_create();
  zpuit_init(labels, 1);
  const ustring_object_t address = make_string("demo*site"), network = make_string("demo"),
                         site = make_string("site"), slide = make_string("/slides/home.zsdl"),
                         message = make_string(state.range(1) ? long_message() : kMessage);
  const errslide_request_t request{encoding, 1, 1, 3, address, network, site, slide, 0, labels, 1};
  const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
  int32_t status = 0;
  for (auto _ : state) {
    errslide_build_from_manzsdl(pages[0], pages[1], 2006, &request, message, &status);
    benchmark::DoNotOptimize(status);
  }
  if (status != 1) state.SkipWithError("build failed");
  state.SetBytesProcessed(state.iterations() * (mstring_length(pages[0]) + mstring_length(pages[1])));
  for (mstring_object_t p : pages) mstring_object_destroy(p);
  for (ustring_object_t s : {address, network, site, slide, message}) ustring_object_destroy(s);
  zpuit_object_destroy(labels);
}
BENCHMARK(BM_ErrslideBothPages)
    ->ArgNames({"encoding", "long"})
    ->Args({errslide_encoding_utf8, 0})
    ->Args({errslide_encoding_utf16, 0})
    ->Args({errslide_encoding_utf16, 1});

// --- the peer ------------------------------------------------------------------------

std::string escaped(const std::string& text) {
  xmlChar* e = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(text.c_str()));
  std::string out(reinterpret_cast<const char*>(e));
  xmlFree(e);
  return out;
}

void replace_all(std::string& text, const std::string& place, const std::string& value) {
  for (size_t at = text.find(place); at != std::string::npos; at = text.find(place, at + value.size())) {
    text.replace(at, place.size(), value);
  }
}

std::string peer_page(bool details, const std::string& message, bool utf16, xmlCharEncodingHandler* encoder) {
  std::string page = internal_errslide_template;
  const std::vector<std::pair<std::string, std::string>> places = {
      {"@ENCODING@", utf16 ? "utf-16" : "utf-8"},
      {"@ZSDL_DOCUMENT@", " "},
      {"@ADDRESS_FONT@", "scripts='Cyrillic' pfont='128-4-serif-r' height='12.7'"},
      {"@LEAD_ADDRESS@", " "},
      {"@GO_BACK_BUTTON@", " "},
      {"@SWITCH_FILE@", details ? "message" : "details"},
      {"@TRY_AGAIN@", escaped("Try again")},
      {"@SWITCH_TEXT@", escaped(details ? "Memo" : "Details")},
      {"@VIGNETTE_FONT@", "scripts='Cyrillic' pfont='128-4-serif-r' height='30.0'"},
      {"@ADDRESS@", escaped("demo*site")},
      {"@LEAD_MESSAGE@", "<text>" + escaped(details ? message.substr(0, 768) : "I can't display a slide.") + "</text>"},
  };
  for (const auto& [place, value] : places) replace_all(page, place, value);
  if (!utf16) return page;
  std::string out(2 + 4 * page.size(), '\0');
  out[0] = '\xFF';
  out[1] = '\xFE';
  int out_length = static_cast<int>(out.size() - 2), in_length = static_cast<int>(page.size());
  encoder->output(reinterpret_cast<unsigned char*>(&out[2]), &out_length,
                  reinterpret_cast<const unsigned char*>(page.data()), &in_length);
  out.resize(2 + static_cast<size_t>(out_length));
  return out;
}

void BM_PeerLibxml2BothPages(benchmark::State& state) {
  const bool utf16 = state.range(0) == errslide_encoding_utf16;
  const std::string message = state.range(1) ? long_message() : kMessage;
  xmlCharEncodingHandler* encoder = xmlFindCharEncodingHandler("UTF-16LE");
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string m = peer_page(false, message, utf16, encoder), d = peer_page(true, message, utf16, encoder);
    bytes = m.size() + d.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PeerLibxml2BothPages)
    ->ArgNames({"encoding", "long"})
    ->Args({errslide_encoding_utf8, 0})
    ->Args({errslide_encoding_utf16, 0})
    ->Args({errslide_encoding_utf16, 1});

}  // namespace

BENCHMARK_MAIN();
