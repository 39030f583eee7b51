// Address resolution. A test-network resolution reads, parses and validates
// the local test configuration, finds the site and draws the picture; the
// lookup document check decodes, parses and validates one document, beside
// libxml2 only parsing the same bytes (a floor: it checks no rule); a whole
// resolution through a loopback name server connects, fetches, validates and
// draws, timed in milliseconds.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "net_server.h"

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "callnet/callnet.h"
#include "callout/callout.h"
#include "callstr/callstr.h"
#include "gen/gen.h"
#include "genznsl/genznsl.h"
#include "hash/hash.h"
#include "libft/libft.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "manizap/manizap.h"
#include "manucsr/manucsr.h"
#include "manucsr4fr0/manucsr4fr0.h"
#include "manucsr4idthr0/manucsr4idthr0.h"
#include "manznsl/manznsl.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "net_resolver.h"
#include "nlist/nlist.h"
#include "packfile/packfile.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ucsranswer/ucsranswer.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrip/ucsrip.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtcp/ucsrtcp.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "unorm/unorm.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "znslerr/znslerr.h"
#include "znslva/znslva.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"

namespace {

// One site only, and its address test*my-site is the one BM_TestNetworkResolution parses, so the
// two strings must change together. world writes this text to a file in its temporary folder
// before anything is resolved.
const char* const config =
    "<?xml version='1.0' encoding='UTF-8'?><zivaron-player-configuration-for-testing>"
    "<test-zivaron-site address='test*my-site'><zivaron-site-root-directory>"
    "<ucsr-path network='FS'><folder>/srv/my-site</folder></ucsr-path></zivaron-site-root-directory>"
    "<zsdl-documents><version>3.0</version><encoding>UTF-8</encoding></zsdl-documents>"
    "<home-slide-file>/index.zsdl</home-slide-file></test-zivaron-site>"
    "</zivaron-player-configuration-for-testing>";

// The root argument is pasted in as it stands, without escaping, so it has to be well-formed path
// markup already. Everything around it is fixed text, which lets the check, the libxml2 parse and
// the loopback run work on documents that differ only in this block.
std::string lookup_document(const std::string& root) {
  return "<?xml version='1.0' encoding='UTF-8'?><zivaron-znsl version='4.0'><udsm-protect key-name=''><!-- l -->"
         "<record type='zivaron-address-lookup' name='003e002x003a002p003600330032.lookup.002s002t00310033.znsl' "
         "ttl='60' expiration='never'><zivaron-address-lookup><preferred-form-zivaron-address>zivaron*demo"
         "</preferred-form-zivaron-address><intended-audience><age category='suitable-for-all'/>"
         "<location countries='all'/></intended-audience><publisher/><zivaron-site online='yes'>"
         "<zivaron-site-root-directory>" +
         root +
         "</zivaron-site-root-directory><zsdl-documents><version>3.0</version><encoding>UTF-8</encoding>"
         "</zsdl-documents><home-slide-file>/index.zsdl</home-slide-file></zivaron-site></zivaron-address-lookup>"
         "</record><udsm-signature/><!-- e --></udsm-protect></zivaron-znsl>";
}

// Builds a path from a port number: 8080 gives a port element holding 8080. BM_LoopbackResolution
// uses it twice, for the root inside the served document and for the name server itself. The
// domain name must stay equal to the one registered with net_resolver::set, or the lookup has
// nothing to find.
std::string path_block(uint16_t port) {
  return "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>zns.bench.example"
         "</domain-name><port>" +
         std::to_string(port) + "</port><directory>/</directory></ucsr-path>";
}

// The units, an output folder holding the test configuration, the labels.
struct world {
  // Declared first because members are built in order and destroyed in reverse: the units exist
  // before labels is created in the constructor and are still there when the destructor body
  // destroys it.
  testkit_units units{
      TESTKIT_UNIT(platform),     TESTKIT_UNIT(libma),       TESTKIT_UNIT(callstr),     TESTKIT_UNIT(callout),
      TESTKIT_UNIT(libmm),        TESTKIT_UNIT(callmem),     TESTKIT_UNIT(calltime),    TESTKIT_UNIT(callthrd),
      TESTKIT_UNIT(callseed),     TESTKIT_UNIT(random),      TESTKIT_UNIT(rootclass),   TESTKIT_UNIT(mempool),
      TESTKIT_UNIT(blist),        TESTKIT_UNIT(nlist),       TESTKIT_UNIT(mstring),     TESTKIT_UNIT(mstream),
      TESTKIT_UNIT(bmp),          TESTKIT_UNIT(ustring),     TESTKIT_UNIT(stringconv),  TESTKIT_UNIT(srvrootpaths),
      TESTKIT_UNIT(hash),         TESTKIT_UNIT(callfile),    TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm),
      TESTKIT_UNIT(manizap),      TESTKIT_UNIT(xmlsource),   TESTKIT_UNIT(xmlerr),      TESTKIT_UNIT(xmlref),
      TESTKIT_UNIT(xmlmarkup),    TESTKIT_UNIT(xmlnode),     TESTKIT_UNIT(xmltree),     TESTKIT_UNIT(xmlpa),
      TESTKIT_UNIT(c14n),         TESTKIT_UNIT(libft),       TESTKIT_UNIT(packfile),    TESTKIT_UNIT(libftext),
      TESTKIT_UNIT(libicu),       TESTKIT_UNIT(libicuext),   TESTKIT_UNIT(gen),         TESTKIT_UNIT(zsdlerr),
      TESTKIT_UNIT(znslerr),      TESTKIT_UNIT(zpuit),       TESTKIT_UNIT(callnet),     TESTKIT_UNIT(ucsrswitch),
      TESTKIT_UNIT(ucsrtoolbox),  TESTKIT_UNIT(ucsrva),      TESTKIT_UNIT(ucsrfields),  TESTKIT_UNIT(ucsrip),
      TESTKIT_UNIT(ucsrdns),      TESTKIT_UNIT(ucsrhttp),    TESTKIT_UNIT(ucsrtcp),     TESTKIT_UNIT(manucsr),
      TESTKIT_UNIT(manucsr4fr0),  TESTKIT_UNIT(ucsranswer),  TESTKIT_UNIT(manucsr4idthr0), TESTKIT_UNIT(znslva),
      TESTKIT_UNIT(manznsl),      TESTKIT_UNIT(genznsl)};
  std::string out;
  // Stays 0 until the constructor creates the object. Each resolution in this program borrows this
  // one handle through its input, so no benchmark may destroy it.
  zpuit_object_t labels = 0;
  world() {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/genzbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    out = pattern;
    // The stream is a temporary that dies at the end of the statement, so the configuration is
    // flushed and closed before any later step can open it.
    std::ofstream(out + "/configuration-for-testing.xml") << config;
    srvrootpaths_paths_t paths{};
    paths.path[0] = GENZTEST_RESOURCE_DIR;
    // A borrowed pointer into the member string, which is not changed after this point. The
    // remaining entries of paths are zero from the braces above.
    paths.path[1] = out.c_str();
    // The units are tested first, and the setup call is skipped when they are not ok. Aborting is
    // the way out here because a constructor run from a benchmark has no result to return.
    if (!units.ok() || srvrootpaths_setup(&paths) != 1) abort();
    labels = zpuit_object_create();
    if (zpuit_init(labels, 1) != 1) abort();
  }
  ~world() {
    // Must happen in the body: once it ends, the members go and the units with them.
    zpuit_object_destroy(labels);
    std::filesystem::remove_all(out);
  }
};

// The world is built on the first call and kept until the program exits. Benchmarks call this
// before their timed loop so that starting the units and writing the configuration is not
// measured, and a run filtered to the libxml2 parse does not build it at all.
world& the_world() {
  static world w;
  return w;
}

// Turns each char into one list item, so it suits ASCII text only: "zivaron*demo" becomes 12 code
// points, while a multi-byte character would be split into its bytes. The list is only needed for
// the parse and is destroyed here; the returned address belongs to the caller.
manizap_zivaron_address_object_t make_address(const std::string& text) {
  const manizap_zivaron_address_object_t a = manizap_zivaron_address_object_create();
  const nlist_int32_object_t list = nlist_int32_object_create();
  for (char c : text) nlist_int32_add(list, c);
  int32_t status = 0;
  manizap_zivaron_address_parse(a, list, &status);
  nlist_int32_object_destroy(list);
  return a;
}

// Runs one resolution to its end; false when it did not succeed.
bool resolve(genznsl_object_t gen, const genznsl_input_t& input) {
  if (genznsl_start(gen, &input) != 1) return false;
  // Starts at 1 so that at least one step is run. After that genznsl_zone decides through this
  // variable whether another step follows.
  int32_t more = 1;
  while (more) {
    if (genznsl_zone(gen, &more) != 1) return false;
  }
  // Read before the stop, so the answer does not depend on what stopping leaves in the object.
  const bool ok = genznsl_is_succeeded(gen) == 1;
  genznsl_stop(gen);
  return ok;
}

void BM_TestNetworkResolution(benchmark::State& state) {
  world& w = the_world();
  const manizap_zivaron_address_object_t a = make_address("test*my-site");
  const genznsl_object_t gen = genznsl_object_create();
  // The fourth field carries the benchmark argument, 1000 in one run and 2000 in the other, and
  // the other fields stay the same, so a difference between the two timings comes from that field.
  const genznsl_input_t input{a, w.labels, 300, static_cast<int32_t>(state.range(0)), 101};
  for (auto _ : state) {
    if (!resolve(gen, input)) state.SkipWithError("resolution failed");
  }
  genznsl_object_destroy(gen);
  manizap_zivaron_address_object_destroy(a);
}
// Each Arg is one separate run and reaches the function as state.range(0).
BENCHMARK(BM_TestNetworkResolution)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LookupDocumentCheck(benchmark::State& state) {
  // Called for its effect alone: the units have to be running before the address, string and
  // document objects below are created.
  the_world();
  const std::string doc = lookup_document(
      "<ucsr-path network='IP_DNS_TCP_HTTP'><location>public</location><domain-name>www.zivaron.example"
      "</domain-name><port>80</port><directory>/demo</directory></ucsr-path>");
  // The same address as the preferred form written in the document, so the document is checked
  // against the address it was made for.
  const manizap_zivaron_address_object_t a = make_address("zivaron*demo");
  const mstring_object_t bytes = mstring_object_create();
  // Loaded once outside the loop. The source string lives until the end of the function, longer
  // than the object filled from it.
  mstring_load_from_buffer(bytes, static_cast<uint32_t>(doc.size()), doc.data());
  const manznsl_object_t m = manznsl_object_create();
  for (auto _ : state) {
    int32_t code = 0;
    // One object serves all passes, so its creation is not timed. Clearing it first makes each
    // pass start from the same state instead of from the previous result.
    manznsl_clear(m);
    if (manznsl_parse_lookup_perform(m, a, 101, 201, bytes, &code) != 1) state.SkipWithError("refused");
  }
  // Document bytes times passes, the same formula as in the libxml2 run below, so the two
  // throughput figures can be set side by side.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  manznsl_object_destroy(m);
  mstring_object_destroy(bytes);
  manizap_zivaron_address_object_destroy(a);
}
BENCHMARK(BM_LookupDocumentCheck);

// Needs neither the units nor the configuration, so the world is not touched. The document is
// built from the same path text as in the check above, which keeps the bytes identical.
void BM_LookupDocumentLibxml2Parse(benchmark::State& state) {
  const std::string doc = lookup_document(
      "<ucsr-path network='IP_DNS_TCP_HTTP'><location>public</location><domain-name>www.zivaron.example"
      "</domain-name><port>80</port><directory>/demo</directory></ucsr-path>");
  for (auto _ : state) {
    // The name only serves as the document's base address and no such file is opened. With a null
    // encoding the parser follows the XML declaration, and XML_PARSE_NONET keeps it off the
    // network.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "lookup.xml", nullptr, XML_PARSE_NONET);
    if (d == nullptr) state.SkipWithError("refused");
    // Freeing the tree is part of the timed work. A null pointer is accepted, so a refused
    // document needs no separate branch.
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_LookupDocumentLibxml2Parse);

void BM_LoopbackResolution(benchmark::State& state) {
  world& w = the_world();
  // 8080 is only content of the served document. The server's own port cannot be used here,
  // because the response must be complete before the server is constructed and the port is known
  // only afterwards.
  const std::string doc = lookup_document(path_block(8080));
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(doc.size()) + "\r\nConnection: close\r\n\r\n" + doc;
  net_server server({{net_read_request(), net_send(response), net_close()}});
  net_resolver::install();
  net_resolver::set("zns.bench.example", {{net_resolver::v4(127, 0, 0, 1)}});
  // This time the block carries the port the server really listens on.
  const std::string path = path_block(server.port());
  const char* paths[] = {path.c_str()};
  // The array and the string behind it are locals. They stay in scope until the servers are reset
  // at the end of the function.
  genznsl_test_set_servers(paths, 1);
  const manizap_zivaron_address_object_t a = make_address("zivaron*demo");
  const genznsl_object_t gen = genznsl_object_create();
  const genznsl_input_t input{a, w.labels, 300, 1000, 101};
  for (auto _ : state) {
    if (!resolve(gen, input)) state.SkipWithError("resolution failed");
  }
  genznsl_object_destroy(gen);
  manizap_zivaron_address_object_destroy(a);
  // Resets the program-wide server list before the local path text goes out of scope, and keeps
  // this setting from reaching a benchmark that runs later.
  genznsl_test_set_servers(nullptr, 0);
  net_resolver::remove();
}
BENCHMARK(BM_LoopbackResolution)->Unit(benchmark::kMillisecond);

}  // namespace

// The generated main starts no units; the_world does that when the first benchmark asks for it.
BENCHMARK_MAIN();
