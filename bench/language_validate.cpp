// Two slide documents: the largest one of effect sets (32 filter sets of 8
// filters, 32 relief and 32 shadow sets of 4), and one of about 60 KiB that
// uses every element kind. For each: libxml2's xmlReadMemory of the bytes,
// our parse of the same bytes, our parse and validation, and validation
// alone of a parsed tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "blist/blist.h"
#include "hash/hash.h"
#include "idset/idset.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "zsdlelem/zsdlelem.h"
#include "zsdlelem_documents.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// Compares the cost of reading slide documents at three depths: libxml2 parsing, our parsing, and
// our validation with or without the parse before it. A document function returns a text built
// once and kept, and BENCHMARK_CAPTURE pairs each benchmark with both documents. The benchmarks of
// our code first call runtime(), which brings up the units their objects need; the libxml2 one
// does without it. parse() carries the bytes through decoding into a tree, which
// zsdlelem_tree_validate then checks. Throughput is always given in document bytes, so the figures
// can be set side by side.
struct zprt_runtime {
  testkit_units units{TESTKIT_SPINE,          TESTKIT_UNIT(blist),      TESTKIT_UNIT(nlist),   TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream),  TESTKIT_UNIT(ustring),    TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash),
                      TESTKIT_UNIT(unorm),    TESTKIT_UNIT(manizap),    TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),
                      TESTKIT_UNIT(xmlref),   TESTKIT_UNIT(xmlmarkup),  TESTKIT_UNIT(xmlnode),  TESTKIT_UNIT(xmltree),
                      TESTKIT_UNIT(xmlpa),    TESTKIT_UNIT(idset),      TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zsdlelem)};
};

// The units start on the first call and stay until the program exits. BENCHMARK_MAIN supplies
// main, so each benchmark that needs them calls this before it creates an object; later calls just
// return the same instance.
zprt_runtime& runtime() {
  static zprt_runtime r;
  return r;
}

// Writes `sets` elements named kind, each with `count` children. children must hold exactly the
// four entries that the modulo can reach. The number appended to the id keeps ids distinct within
// one kind, such as setfilter0 to setfilter31.
std::string sets(const char* kind, const char* id, const char* const* children, int sets, int count) {
  std::string out;
  for (int i = 0; i < sets; ++i) {
    out += "  <" + std::string(kind) + " " + id + "=\"" + kind + std::to_string(i) + "\">\n";
    // Starting at i rotates the children, so neighbouring sets differ: with a count of 4, set 1
    // takes entries 1, 2, 3, 0. With a count of 8 each entry appears twice.
    for (int j = 0; j < count; ++j) out += std::string("    ") + children[(i + j) % 4] + "\n";
    out += "  </" + std::string(kind) + ">\n";
  }
  return out;
}

const std::string& effect_sets() {
  static const char* const filters[] = {"<filter effect=\"addcolor\" level=\"-7\" color=\"#102030\"/>",
                                        "<filter effect=\"hue\" angle=\"120\"/>",
                                        "<filter effect=\"chromakey\" tolerance=\"12\" color=\"#A0B0C0\"/>",
                                        "<filter effect=\"negative\"/>"};
  static const char* const reliefs[] = {"<relief rpos=\"3,-3\" blur=\"1,2\"/>", "<relief rpos=\"1,1\"/>",
                                        "<relief rpos=\"-2,2\" color=\"#FFEEDD\" opacity=\"80\"/>",
                                        "<relief rpos=\"0,4\" blur=\"3,3\"/>"};
  static const char* const shadows[] = {"<shadow rpos=\"-3,3\" opacity=\"40\"/>", "<shadow rpos=\"2,2\"/>",
                                        "<shadow rpos=\"4,-1\" color=\"#000010\" blur=\"6,6\"/>",
                                        "<shadow rpos=\"0,8\" blur=\"2,0\"/>"};
  // Holds 256 filters, 128 reliefs and 128 shadows. Being static, the text is built once, and the
  // returned reference stays valid for all benchmarks.
  static const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zivaron-zsdl version=\"3.0\">\n" +
                                 sets("setfilter", "filterid", filters, 32, 8) +
                                 sets("setrelief", "reliefid", reliefs, 32, 4) +
                                 sets("setshadow", "shadowid", shadows, 32, 4) + "</zivaron-zsdl>\n";
  return doc;
}

// Decodes and parses the bytes into `tree`, as slide production reads a slide.
bool parse(const std::string& bytes, xmltree_object_t tree) {
  const mstring_object_t raw = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  mstring_load_from_buffer(raw, static_cast<uint32_t>(bytes.size()), bytes.data());
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  // The steps run in order and stop at the first failure: the text must be decoded before it is
  // parsed, and the parser and the tree must be initialised before they are used. The result is
  // kept in ok rather than returned at once, so that the cleanup below runs on failure too.
  const bool ok = stringconv_ustring_from_mstring_utf8(text, raw) == 1 && xmlpa_init(pa, 0) &&
                  xmltree_init(tree, 32768, 32, 1) && xmlpa_parse(pa, text, 2, 0x08, tree, err);
  // The working objects belong to this call. The tree belongs to the caller, who goes on using it
  // after the text and the raw bytes are gone.
  xmlpa_object_destroy(pa);
  xmlerr_object_destroy(err);
  ustring_object_destroy(text);
  mstring_object_destroy(raw);
  return ok;
}

const std::string& every_kind() {
  static const std::string doc = zsdlelem_documents::document(zsdlelem_documents::bench_shape);
  return doc;
}

using document_fn = const std::string& (*)();

// Freeing the document is inside the measured time, as destroying the tree is in the benchmarks
// that parse with our code. XML_PARSE_NONET rules out network access while parsing.
void BM_Libxml2Read(benchmark::State& state, document_fn document) {
  const std::string& doc = document();
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "slide.xml", nullptr, XML_PARSE_NONET);
    if (d == nullptr) state.SkipWithError("libxml2 refused the document");
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
// The first name after the function becomes part of the benchmark's label, the second is the
// function that returns the document.
BENCHMARK_CAPTURE(BM_Libxml2Read, effect_sets, effect_sets);
BENCHMARK_CAPTURE(BM_Libxml2Read, every_kind, every_kind);

void BM_ZprtParse(benchmark::State& state, document_fn document) {
  runtime();
  const std::string& doc = document();
  for (auto _ : state) {
    // A new tree for each iteration, so its creation and destruction count as part of the parse,
    // along with the decoding done in parse().
    const xmltree_object_t tree = xmltree_object_create();
    if (!parse(doc, tree)) state.SkipWithError("parse failed");
    xmltree_object_destroy(tree);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK_CAPTURE(BM_ZprtParse, effect_sets, effect_sets);
BENCHMARK_CAPTURE(BM_ZprtParse, every_kind, every_kind);

void BM_ZprtParseValidate(benchmark::State& state, document_fn document) {
  runtime();
  const std::string& doc = document();
  // The element tree and the error object are created once and reused, so their creation is not
  // measured, unlike that of the XML tree.
  const zsdlelem_tree_object_t elements = zsdlelem_tree_object_create();
  const zsdlerr_object_t err = zsdlerr_object_create();
  for (auto _ : state) {
    const xmltree_object_t tree = xmltree_object_create();
    // Validation is skipped when the parse fails, so it never sees a half-built tree. Both
    // failures give the same message.
    if (!parse(doc, tree) || !zsdlelem_tree_validate(elements, tree, err)) state.SkipWithError("validation failed");
    xmltree_object_destroy(tree);
  }
  zsdlerr_object_destroy(err);
  zsdlelem_tree_object_destroy(elements);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK_CAPTURE(BM_ZprtParseValidate, effect_sets, effect_sets);
BENCHMARK_CAPTURE(BM_ZprtParseValidate, every_kind, every_kind);

void BM_ZprtValidate(benchmark::State& state, document_fn document) {
  runtime();
  const std::string& doc = document();
  const xmltree_object_t tree = xmltree_object_create();
  const zsdlelem_tree_object_t elements = zsdlelem_tree_object_create();
  const zsdlerr_object_t err = zsdlerr_object_create();
  // Parsed once, before the loop, so that the iterations measure validation alone on the same
  // tree. If this fails, the skipped state keeps the loop from running at all.
  if (!parse(doc, tree)) state.SkipWithError("parse failed");
  for (auto _ : state) {
    if (!zsdlelem_tree_validate(elements, tree, err)) state.SkipWithError("validation failed");
  }
  zsdlerr_object_destroy(err);
  zsdlelem_tree_object_destroy(elements);
  xmltree_object_destroy(tree);
  // Counts document bytes although none are read again in the loop, which keeps the rate
  // comparable with the parsing benchmarks.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK_CAPTURE(BM_ZprtValidate, effect_sets, effect_sets);
BENCHMARK_CAPTURE(BM_ZprtValidate, every_kind, every_kind);

}  // namespace

BENCHMARK_MAIN();
