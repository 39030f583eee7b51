// The slide task over the demo site, one task per slide (fetch, parse,
// render): from a local folder and from a loopback HTTP server. And the
// fetches alone, the document and its images driven through the resource
// path one step at a time as the task drives them, beside libcurl fetching
// the same files from the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/access/ucsrtest/ucsrtest.h"
#include "../tests/production/genzsdl/genzsdltest.h"
#include "net_resolver.h"
#include "site_server.h"
#include "ucsranswer/ucsranswer.h"

namespace {

// The benchmarks' argument is an index into this table, so the DenseRange(0, 4) registrations
// below have to follow its length: five entries, last index 4.
const char* const slides[] = {"/index.zsdl", "/scripts.zsdl", "/pictures.zsdl", "/shapes.zsdl", "/farewell.zsdl"};

// The files a slide's fetches bring: the document, then its image files.
std::vector<std::string> files_of(const std::string& slide) {
  // Read from the demo folder on disk, not through the server. If the file cannot be opened the
  // text is empty, and the list holds the slide alone.
  std::ifstream in(std::string(GENZSDLTEST_DEMO_DIR) + slide, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::vector<std::string> files{slide};
  // Kept in a named string because the iterator below refers into it, as it does to the regex, for
  // the whole loop.
  const std::string text = s.str();
  const std::regex image("name=\"(/images/[^\"]+)\"");
  // Group 1 is the path without its quotes: name="/images/a.png" gives /images/a.png. A picture
  // named twice in the slide is listed, and so fetched, twice.
  for (std::sregex_iterator it(text.begin(), text.end(), image), end; it != end; ++it) files.push_back((*it)[1]);
  return files;
}

struct world {
  // Members are built in declaration order, so the units and the server are up before this body
  // runs: the objects made here come after the units, and the port is known when the HTTP path is
  // written.
  world() : units{GENZSDLTEST_UNITS}, server(GENZSDLTEST_DEMO_DIR) {
    srvrootpaths_paths_t paths{};
    paths.path[0] = GENZSDLTEST_RESOURCE_DIR;
    paths.path[1] = "/tmp";
    paths.path[2] = "/tmp";
    srvrootpaths_setup(&paths);
    labels = zpuit_object_create();
    zpuit_init(labels, 1);
    net_resolver::install();
    net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
    folder = open("<ucsr-path network='FS'><folder>" + std::string(GENZSDLTEST_DEMO_DIR) + "</folder></ucsr-path>");
    http = open(
        "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>www.zivaron.example"
        "</domain-name><port>" +
        std::to_string(server.port()) + "</port><directory>/</directory></ucsr-path>");
    task = genzsdl_object_create();
  }
  manucsr_object_t open(const std::string& block) {
    const manucsr_object_t m = manucsr_object_create();
    ucsrtest_string text(block);
    ucsrva_check_result_t r{};
    manucsr_path_open(m, text, 4, &r);
    return m;
  }
  testkit_units units;
  site_server server;
  zpuit_object_t labels = 0;
  manucsr_object_t folder = 0, http = 0;
  genzsdl_object_t task = 0;
};

// Built at the first call and shared by all benchmarks here. They call it before their timed
// loops, so the setup is not measured.
world& the_world() {
  static world w;
  return w;
}

void run_task(benchmark::State& state, bool over_http) {
  world& w = the_world();
  genzsdltest_request q;
  q.path = over_http ? w.http : w.folder;
  q.labels = w.labels;
  q.network = over_http ? "IP_DNS_TCP_HTTP" : "FS";
  q.file = slides[state.range(0)];
  genzsdltest_input in(q);
  for (auto _ : state) {
    // One task object serves all iterations and both transports, so each pass ends with a stop,
    // which is reached even after an error has been recorded.
    if (genzsdl_start(w.task, in.get()) != 1) state.SkipWithError("not started");
    const genzsdltest_outcome o = genzsdltest_drive(w.task);
    // A task can succeed and still end on an error slide; that counts as a failure here.
    if (!o.succeeded || o.result.error_slide) state.SkipWithError("no slide");
    genzsdl_stop(w.task);
  }
  state.SetLabel(q.file);
}

void BM_SlideTask_Folder(benchmark::State& state) { run_task(state, false); }
void BM_SlideTask_Http(benchmark::State& state) { run_task(state, true); }
BENCHMARK(BM_SlideTask_Folder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlideTask_Http)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// One fetch through the resource path, one proceed at a time, questions
// answered by the built-in answerer; the body's size, or -1.
int64_t fetch_steps(manucsr_object_t path, ucsranswer_object_t answerer, const std::string& name) {
  // The answer is built in one state and handed over in a later one, so these strings outlive a
  // single step.
  ucsrtest_string target(name), question, answer;
  const mstream_object_t body = mstream_object_create();
  const manucsr_fetch_limits_t limits{262144, 262144};
  int32_t id = 0, code = 0, state = 0;
  // Stays -1 unless the fetch reaches the done state: a refused begin, a failed proceed, another
  // end state and running out of steps all return it.
  int64_t size = -1;
  if (manucsr_fetch_begin(path, target, manucsr_kind_static, &limits, &id, &code) == 1) {
    // The step limit keeps a fetch that never ends from hanging the benchmark.
    for (int steps = 0; steps < 100000; ++steps) {
      if (manucsr_fetch_proceed(path, id, &state, nullptr, &code) != 1) break;
      if (state == manucsr_state_block_ready) {
        manucsr_fetch_get_block(path, id, body, &code);
      } else if (state == manucsr_state_question) {
        manucsr_fetch_get_question(path, id, question, &code);
        ucsranswer_init(answerer, question);
        ucsranswer_build_answer(answerer, answer);
      } else if (state == manucsr_state_answer_awaited) {
        manucsr_fetch_set_answer(path, id, answer, &code);
      } else if (state >= manucsr_state_done && state != manucsr_state_cancelling) {
        if (state == manucsr_state_done) size = mstream_get_size(body);
        break;
      }
    }
    // Reached from every exit of the loop, so a fetch that was begun is also ended.
    manucsr_fetch_end(path, id, &code);
  }
  mstream_object_destroy(body);
  return size;
}

void BM_SlideFetches_Http(benchmark::State& state) {
  world& w = the_world();
  // Listed before the timed loop, so reading and searching the slide is not measured.
  const std::vector<std::string> files = files_of(slides[state.range(0)]);
  const ucsranswer_object_t answerer = ucsranswer_object_create();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      const int64_t got = fetch_steps(w.http, answerer, f);
      // An empty body counts as a failure too, as it does in the libcurl benchmark.
      if (got <= 0) state.SkipWithError("fetch failed");
      bytes += got;
    }
  }
  ucsranswer_object_destroy(answerer);
  state.SetBytesProcessed(bytes);
  state.SetLabel(slides[state.range(0)]);
}

// libcurl calls this for each piece of a body, which has no terminating null, and aborts the
// transfer unless the full byte count is returned.
size_t curl_sink(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_SlideFetches_Http_curl(benchmark::State& state) {
  world& w = the_world();
  const std::vector<std::string> files = files_of(slides[state.range(0)]);
  // One handle serves all the fetches, which lets libcurl keep its connection open between them.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      // The sink only appends, so the previous file has to be dropped first.
      body.clear();
      const std::string url = "http://127.0.0.1:" + std::to_string(w.server.port()) + f;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(curl) != CURLE_OK || body.empty()) state.SkipWithError("curl failed");
      bytes += static_cast<int64_t>(body.size());
    }
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(bytes);
  state.SetLabel(slides[state.range(0)]);
}

BENCHMARK(BM_SlideFetches_Http)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlideFetches_Http_curl)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
