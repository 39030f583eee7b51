// Address to pixels: from the turn that reports the open event to the turn
// that pops the demo site's first slide, as a client of the exported
// interface sees it. The site is test*demo in the output folder, or
// zivaron*demo found through a name server on loopback whose root is a copy
// of the site on the same lighttpd. Turns follow each other back to back, or
// are paced as the front-end paces them: after the delay the library asks
// for at each turn's end, or on a 10 ms timer. Each open has a controller of
// its own, started (with its first turn) and stopped outside the measured
// time; a cold open is the first after the library's initialisation (fonts
// and tables not yet read), a warm one follows others on the same library.
//
// The floor, reported beside each pace (floor_ms, and x_floor the pace's
// time over it): the same open with each generator run to its end inside
// the turn that launches it, on the client's thread, timed as the sum of
// the turns that worked (the open, the one that takes the lookup's result
// and launches the slide task, the one that pops the slide); the turns that
// only wait for a worker to report the end are left out. One floor open,
// cold or warm as the row's, follows each timed open.
//
// Peers, the floors of the same job: libcurl fetching the lookup document,
// the home slide and its images from the same server; and a plain read of
// the slide and its images from the folder.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/access/genznsl/lookuptest.h"
#include "../tests/controller/zprt_headless/headless_site.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "net_program.h"
#include "net_resolver.h"
#include "taskmanager/taskmanager.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::string folder_address = "test*demo";
const std::string net_address = "zivaron*demo";
// The lookup document's folder on the server for zivaron*demo.
const std::string lookup_folder = "/b0/98/88/";

enum pace_t { back_to_back = 0, asked_delay = 1, timer_10ms = 2, one_thread = 3 };

using headless_site::file_text;
using headless_site::open_directly;

// The home slide and the image files it names.
std::vector<std::string> home_files() {
  const std::string text = file_text(std::string(ZPRT_HEADLESS_SITE) + "/index.zsdl");
  std::vector<std::string> files{"/index.zsdl"};
  const std::regex image("name=\"(/images/[^\"]+)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), image), end; it != end; ++it) files.push_back((*it)[1]);
  return files;
}

// The output folder with the site and its test configuration, and lighttpd
// serving the lookup document and a copy of the site; made once.
struct world {
  world() {
    char pattern[] = "/tmp/zprt-bench-latency-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    out = pattern;
    // Each step checked on its own: a site missing on the server would time
    // its error slide instead.
    std::error_code error;
    std::filesystem::copy(ZPRT_HEADLESS_SITE, out, std::filesystem::copy_options::recursive, error);
    if (error) return;
    setenv("ZIVARON_RESDIR", ZPRT_HEADLESS_RESOURCES, 1);
    setenv("ZIVARON_OUTDIR", out.c_str(), 1);
    const std::string www = web_folder.path() + "/www";
    if (!std::filesystem::create_directories(www + lookup_folder, error) || error) return;
    std::filesystem::copy(ZPRT_HEADLESS_SITE, www + "/demo", std::filesystem::copy_options::recursive, error);
    if (error) return;
    port = net_free_port();
    web_folder.write("lighttpd.conf", "server.document-root = \"" + www + "\"\nserver.bind = \"127.0.0.1\"\n" +
                                          "server.port = " + std::to_string(port) + "\nserver.errorlog = \"" +
                                          web_folder.path() + "/error.log\"\n");
    // The lookup name and document need the address units: the library is
    // up for them.
    if (zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) != 1) return;
    const std::string root = "<ucsr-path network='IP_DNS_TCP_HTTP'><location>loopback</location><domain-name>" +
                             lookuptest::ns_host + "</domain-name><port>" + std::to_string(port) +
                             "</port><directory>/demo</directory></ucsr-path>";
    lookup_path = lookup_folder + lookuptest::lookup_name(net_address);
    web_folder.write("www" + lookup_path, lookuptest::lookup_doc(net_address, {root}));
    zprt_library_finalize();
    web = std::make_unique<net_program>(
        std::vector<std::string>{"lighttpd", "-D", "-f", web_folder.path() + "/lighttpd.conf"}, port);
    net_resolver::install();
    net_resolver::set(lookuptest::ns_host, {{net_resolver::v4(127, 0, 0, 1)}, 0});
    const std::string server = lookuptest::server_path(port);
    const char* servers[] = {server.c_str()};
    genznsl_test_set_servers(servers, 1);
  }
  ~world() {
    std::error_code ignored;
    if (!out.empty()) std::filesystem::remove_all(out, ignored);
  }
  bool web_ok() const { return web != nullptr && web->ok(); }

  std::string out;
  net_folder web_folder;
  uint16_t port = 0;
  std::string lookup_path;
  std::unique_ptr<net_program> web;
};

world& the_world() {
  static world w;
  return w;
}

// The fixture's turns (the run event, quit and the shutdown handshake) for a
// client outside a test.
struct turns : Headless {
  using Headless::quit_and_shut_down;
  using Headless::run;
};

// Whether the library is initialised between opens.
bool library_up = false;

bool library_start() {
  if (!library_up) library_up = zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) == 1;
  return library_up;
}

void library_stop() {
  if (library_up) zprt_library_finalize();
  library_up = false;
}

// The home slide's lead in the slide format the opens use.
const std::vector<uint8_t>& home_lead() {
  static const std::vector<uint8_t> bytes = [] {
    headless::picture golden;
    if (!headless::read_png(std::string(ZPRT_HEADLESS_GOLDENS) + "/index-lead.png", &golden)) return std::vector<uint8_t>();
    return headless::premultiplied(golden).bytes;
  }();
  return bytes;
}

// A generator of the floor: start runs the real generator to its end on the
// caller's thread (the client's, inside the turn that launches it), so the
// worker's zone has nothing left to do.
template <int32_t Type>
struct inline_generator {
  static inline gen_interface_t real{};
  static inline bool ran = false;
  static inline bool failed = false;

  static int start(rootclass_object_t h, const void* input) {
    if (!real.start(h, input)) return 0;
    ran = true;
    failed = false;
    for (int more = 1; more != 0;) {
      if (!real.zone(h, &more)) {
        failed = true;
        break;
      }
    }
    return 1;
  }
  static int zone(rootclass_object_t, int* more) {
    *more = 0;
    return failed ? 0 : 1;
  }
  // The real operations but start and zone; false when they cannot be had.
  static bool install() {
    const int got = Type == gen_type_address_lookup ? genznsl_get_interface_functions(&real)
                                                    : genzsdl_get_interface_functions(&real);
    if (got != 1) return false;
    gen_interface_t table = real;
    table.start = start;
    table.zone = zone;
    return taskmanager_test_set_interface(Type, &table) == 1;
  }
};
using inline_lookup = inline_generator<gen_type_address_lookup>;
using inline_slide = inline_generator<gen_type_slide>;

// The generators' own operations again, whatever happens in between.
struct inline_generators {
  bool ok = inline_lookup::install() && inline_slide::install();
  ~inline_generators() {
    taskmanager_test_set_interface(gen_type_address_lookup, nullptr);
    taskmanager_test_set_interface(gen_type_slide, nullptr);
  }
};

// One open on a fresh controller: the seconds from the open turn to the end
// of the turn that popped the first slide (for the floor, the seconds of the
// turns that worked), or -1 when it failed. A cold open is the first of a
// library just initialised; a warm one comes after others on the same
// library (each on its own controller, stopped after it).
double one_open(const std::string& address, pace_t pace, bool warm) {
  if (!warm) library_stop();
  if (!library_start()) return -1;
  double seconds = -1;
  {
    headless::client c;
    std::unique_ptr<inline_generators> inline_run;
    if (pace == one_thread) inline_run = std::make_unique<inline_generators>();
    if (c.ok() && turns::run(c) == 200 && (inline_run == nullptr || inline_run->ok)) {
      const clock_type::time_point start = clock_type::now();
      const clock_type::time_point bound = start + std::chrono::seconds(30);
      bool failed = open_directly(c, address) != 200;
      clock_type::duration worked = clock_type::now() - start;
      while (!failed && c.slides().empty()) {
        if (!c.error_texts().empty() || !c.failures().empty() || clock_type::now() > bound) {
          failed = true;
          break;
        }
        if (pace == asked_delay && c.last_delay() > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.last_delay()));
        } else if (pace == timer_10ms) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        inline_lookup::ran = inline_slide::ran = false;
        const clock_type::time_point turn_start = clock_type::now();
        c.idle_turn();
        if (inline_lookup::ran || inline_slide::ran || !c.slides().empty()) worked += clock_type::now() - turn_start;
      }
      if (!failed) {
        seconds = std::chrono::duration<double>(pace == one_thread ? worked : clock_type::now() - start).count();
      }
      // Only the home slide counts: an error slide (a file the server lacks)
      // would be timed instead.
      if (!failed && c.slides().front().lead.bytes != home_lead()) seconds = -1;
    }
    int32_t status = 0;
    if (seconds < 0 || !turns::quit_and_shut_down(c) || c.stop(&status) != 1) {
      seconds = -1;
    }
  }
  if (!warm || seconds < 0) library_stop();
  return seconds;
}

void latency(benchmark::State& state, const std::string& address) {
  const pace_t pace = static_cast<pace_t>(state.range(0));
  const bool warm = state.range(1) != 0;
  // A warm open is timed after one untimed open of the same address.
  if (warm && one_open(address, pace, true) < 0) state.SkipWithError("the home slide never came");
  double paced = 0, floor = 0;
  for (auto _ : state) {
    const double seconds = one_open(address, pace, warm);
    const double floor_seconds = seconds < 0 ? -1 : one_open(address, one_thread, warm);
    if (seconds < 0 || floor_seconds < 0) {
      state.SkipWithError("the home slide never came");
      break;
    }
    state.SetIterationTime(seconds);
    paced += seconds;
    floor += floor_seconds;
  }
  library_stop();
  if (floor > 0) {
    state.counters["floor_ms"] = benchmark::Counter(floor * 1000, benchmark::Counter::kAvgIterations);
    state.counters["x_floor"] = paced / floor;
  }
  state.SetLabel(std::string(pace == back_to_back  ? "back to back"
                             : pace == asked_delay ? "asked delay"
                                                   : "10 ms timer") +
                 (warm ? ", warm" : ", cold"));
}

void BM_OpenToFirstSlide_Folder(benchmark::State& state) {
  if (the_world().out.empty()) {
    state.SkipWithError("no output folder");
    return;
  }
  latency(state, folder_address);
}

void BM_OpenToFirstSlide_NameServerHttp(benchmark::State& state) {
  if (!the_world().web_ok()) {
    state.SkipWithError("lighttpd did not start");
    return;
  }
  latency(state, net_address);
}

// Every pace, cold and warm, in milliseconds of the measured spans.
void latency_arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pace", "warm"})
      ->ArgsProduct({{back_to_back, asked_delay, timer_10ms}, {0, 1}})
      ->UseManualTime()
      ->MinTime(2.0)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OpenToFirstSlide_Folder)->Apply(latency_arguments);
BENCHMARK(BM_OpenToFirstSlide_NameServerHttp)->Apply(latency_arguments);

size_t curl_sink(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The lookup document, the home slide and its images, one connection each
// as the library opens them.
void BM_FirstSlideFiles_Http_curl(benchmark::State& state) {
  world& w = the_world();
  if (!w.web_ok()) {
    state.SkipWithError("lighttpd did not start");
    return;
  }
  std::vector<std::string> paths{w.lookup_path};
  for (const std::string& f : home_files()) paths.push_back("/demo" + f);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& p : paths) {
      body.clear();
      const std::string url = "http://127.0.0.1:" + std::to_string(w.port) + p;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      long code = 0;
      if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
          code != 200 || body.empty()) {
        state.SkipWithError("curl failed");
      }
      bytes += static_cast<int64_t>(body.size());
    }
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FirstSlideFiles_Http_curl)->Unit(benchmark::kMicrosecond);

void BM_FirstSlideFiles_Folder_read(benchmark::State& state) {
  world& w = the_world();
  const std::vector<std::string> files = home_files();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      const std::string text = file_text(w.out + f);
      if (text.empty()) state.SkipWithError("read failed");
      bytes += static_cast<int64_t>(text.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FirstSlideFiles_Folder_read)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
