// A whole fetch of a file through an open local-folder path (open, begin,
// proceed to the body, take it, end, close), beside open/read/close of the
// same file, the floor of any file read. And the check of a path block
// beside libxml2's xmlReadMemory of the same bytes, the floor of parsing
// alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "manucsr/manucsr.h"
#include "manucsr4fr0/manucsr4fr0.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"

namespace {

// Filled by main once the temporary directory exists. The setups below read it when a benchmark
// runs, so it has to be set before the benchmarks are started.
std::string folder;

// The one place that forms the file name: main creates the files through it and the benchmarks
// look them up through it, so 4096 gives file-4096.xml on both sides.
std::string name_for(int64_t size) { return "file-" + std::to_string(size) + ".xml"; }

// The caller takes over the returned object and has to destroy it.
ustring_object_t make_string(const std::string& ascii) {
  const ustring_object_t s = ustring_object_create();
  ustring_from_string(s, ascii.c_str(), 0);
  return s;
}

// A manager, the folder's path block, the file of the benchmark's size and a
// stream for its body.
struct fetch_setup {
  // The folder goes into the markup without escaping, which works because the name made by main
  // holds no character that is special in XML. The target is the file name with a leading slash.
  explicit fetch_setup(int64_t size)
      : path(make_string("<ucsr-path network='FS'><folder>" + folder + "</folder></ucsr-path>")),
        target(make_string(std::string("/").append(name_for(size)))) {}
  ~fetch_setup() {
    mstream_object_destroy(body);
    manucsr_object_destroy(manager);
    ustring_object_destroy(path);
    ustring_object_destroy(target);
  }
  // The path text is kept as a member because BM_Fetch_manucsr opens the same path again in every
  // iteration.
  bool open() {
    ucsrva_check_result_t result{};
    return manucsr_path_open(manager, path, 4, &result);
  }
  // The whole file fetched on the open path; false when a step fails.
  bool fetch() {
    int32_t code = 0, id = 0, fetch_state = 0;
    // Gives out the id by which the following calls name this fetch.
    if (!manucsr_fetch_begin(manager, target, 201, &limits, &id, &code)) return false;
    // Each call does one step and reports the new state. The loop goes on while the state is 101
    // and stops at any other state or at a failing call; which of these happened is decided below.
    while (manucsr_fetch_proceed(manager, id, &fetch_state, nullptr, &code) && fetch_state == 101) {
    }
    // The order is fixed: the body is taken only in state 103, then one more proceed follows, and
    // only then is the fetch ended. The chain stops at the first step that fails, so true means
    // that all of them succeeded.
    return fetch_state == 103 && manucsr_fetch_get_block(manager, id, body, &code) &&
           manucsr_fetch_proceed(manager, id, &fetch_state, nullptr, &code) && manucsr_fetch_end(manager, id, &code);
  }
  bool close() {
    int32_t code = 0;
    return manucsr_path_close(manager, &code);
  }

  const ustring_object_t path;
  const ustring_object_t target;
  // The manager and the body stream are created by these initialisers after the two strings, since
  // members are initialised in the order they are declared.
  const manucsr_object_t manager = manucsr_object_create();
  const mstream_object_t body = mstream_object_create();
  // 262144 equals the size of the larger test file, whose body fetch takes with a single
  // manucsr_fetch_get_block call. A larger benchmark file would need this value looked at too.
  const manucsr_fetch_limits_t limits{0, 262144};
};

void BM_Fetch_manucsr(benchmark::State& state) {
  // Built outside the loop, so creating the manager, the strings and the stream is not part of the
  // measured fetch.
  fetch_setup f(state.range(0));
  for (auto _ : state) {
    // Evaluated from left to right, so nothing is fetched on a path that did not open.
    if (!f.open() || !f.fetch() || !f.close()) {
      state.SkipWithError("fetch failed");
      // SkipWithError only marks the run as failed and does not leave the loop; the break does
      // that.
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The fetch alone, on a path opened once.
void BM_FetchOnOpenPath_manucsr(benchmark::State& state) {
  fetch_setup f(state.range(0));
  if (!f.open()) state.SkipWithError("open failed");
  for (auto _ : state) {
    if (!f.fetch()) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Closed after the timed loop and before the setup's destructor destroys the manager.
  f.close();
}

void BM_Fetch_posix_read(benchmark::State& state) {
  const std::string file = folder + "/" + name_for(state.range(0));
  // Exactly as large as the file, so the read loop ends when the buffer is full and needs no extra
  // call to see the end of the file.
  std::vector<char> buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    size_t total = 0;
    // One read may return fewer bytes than asked for, so the rest is requested at the new offset.
    // Zero or a negative result ends the loop.
    while (total < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + total, buffer.size() - total);
      if (got <= 0) break;
      total += static_cast<size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The block the controller opens for a site of the test configuration.
const std::string block =
    "<ucsr-path network='IP_DNS_TCP_HTTP'>\n\t<location>zivaron-sites</location>\n"
    "\t<domain-name>sites.example.org</domain-name>\n\t<port>8080</port>\n"
    "\t<directory>/sites/demo/3.0</directory>\n\t<http-version>1.1</http-version>\n</ucsr-path>\n";

void BM_PathCheck_ucsrva(benchmark::State& state) {
  const ustring_object_t text = make_string(block);
  // Receives output of the check and is reused, so the loop does not time creating it.
  const ustring_object_t network = ustring_object_create();
  for (auto _ : state) {
    // Zeroed for each pass, so no result is carried over from the one before.
    ucsrva_check_result_t result{};
    if (!ucsrva_validate_path_generic(text, network, &result)) state.SkipWithError("check failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
  ustring_object_destroy(text);
  ustring_object_destroy(network);
}

void BM_PathCheck_libxml2(benchmark::State& state) {
  for (auto _ : state) {
    // The block has no XML declaration, so the encoding is passed explicitly. There is no base
    // address because the block comes from memory.
    xmlDocPtr doc = xmlReadMemory(block.data(), static_cast<int>(block.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("parse failed");
    // Releasing the tree is counted as part of the parse, and null is accepted after a failure.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}

// Only sizes for which main writes a file can be used as arguments in the three fetch benchmarks.
// A new size has to be added in both places.
BENCHMARK(BM_Fetch_manucsr)->Arg(4096)->Arg(262144);
BENCHMARK(BM_FetchOnOpenPath_manucsr)->Arg(4096)->Arg(262144);
BENCHMARK(BM_Fetch_posix_read)->Arg(4096)->Arg(262144);
BENCHMARK(BM_PathCheck_ucsrva);
BENCHMARK(BM_PathCheck_libxml2);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{TESTKIT_SPINE,
                      TESTKIT_UNIT(blist),
                      TESTKIT_UNIT(mstring),
                      TESTKIT_UNIT(mstream),
                      TESTKIT_UNIT(ustring),
                      TESTKIT_UNIT(stringconv),
                      TESTKIT_UNIT(srvrootpaths),
                      TESTKIT_UNIT(callfile),
                      TESTKIT_UNIT(callfileext),
                      TESTKIT_UNIT(xmlsource),
                      TESTKIT_UNIT(xmlerr),
                      TESTKIT_UNIT(xmlref),
                      TESTKIT_UNIT(xmlmarkup),
                      TESTKIT_UNIT(xmlnode),
                      TESTKIT_UNIT(xmltree),
                      TESTKIT_UNIT(xmlpa),
                      TESTKIT_UNIT(c14n),
                      TESTKIT_UNIT(ucsrswitch),
                      TESTKIT_UNIT(ucsrtoolbox),
                      TESTKIT_UNIT(ucsrva),
                      TESTKIT_UNIT(ucsrfields),
                      TESTKIT_UNIT(manucsr),
                      TESTKIT_UNIT(manucsr4fr0)};
  // Needs to be a writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/bench-paths-XXXXXX";
  // The units are tested first, so a failed start leaves no folder behind.
  if (!units.ok() || mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  // Writes one file for each benchmark size, filled with that many copies of the same letter.
  for (int64_t size : {4096, 262144}) {
    FILE* f = std::fopen((folder + "/" + name_for(size)).c_str(), "w");
    const std::string data(static_cast<size_t>(size), 'r');
    std::fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the data, so the files are complete before the first benchmark opens them.
    std::fclose(f);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes last because the fetches read from this folder until the final benchmark has ended.
  std::filesystem::remove_all(folder);
  return 0;
}
