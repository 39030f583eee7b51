// Fetches over loopback through the network back-end (one step per proceed,
// questions answered), beside libcurl fetching the same response from the
// same in-process server: 1,000 small files on one kept connection, and one
// 256 KiB body. And the parse of a 256 KiB chunked response beside memcpy of
// the same bytes, the floor of touching them once.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <string>

#include "../tests/access/manucsr4idthr0/drivertest.h"
#include "../tests/access/ucsrhttp/httptest.h"

namespace {

// Has no Connection header, so under HTTP/1.1 the connection may stay open for the next request. A
// size of 1024 gives Content-Length: 1024 and 1024 bytes of body after the blank line.
std::string response_of(size_t size) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'z');
}

// libcurl passes a block as size times count and takes any other return value as a write error
// that ends the transfer. The last argument is the string set with CURLOPT_WRITEDATA; one body may
// arrive in several calls, hence the append.
size_t curl_sink(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// An open back-end path to a server answering every request with `bytes`.
struct zprt_client {
  explicit zprt_client(const std::string& bytes) : server({{net_serve(bytes)}}) {
    net_resolver::install();
    net_resolver::set("www.zivaron.example", {{net_resolver::v4(127, 0, 0, 1)}, 0});
    backend = manucsr4idthr0_object_create();
    // The path can only be made now, because the port is known once the server member has been
    // constructed.
    ucsrtest_string p(drivertest_path(server.port()));
    int32_t code = 0;
    manucsr4idthr0_path_open(backend, p, 1, &code);
  }
  ~zprt_client() {
    // Done in the body so that the client side is gone before the server member is destroyed.
    manucsr4idthr0_object_destroy(backend);
    net_resolver::remove();
  }
  net_server server;
  rootclass_object_t backend = 0;
};

// The client and its open path are made before the loop, so only the fetches are timed and all of
// them go through the same path.
void fetch_zprt(benchmark::State& state, size_t size, int per_iteration) {
  zprt_client client(response_of(size));
  for (auto _ : state) {
    for (int i = 0; i < per_iteration; ++i) {
      const drivertest_result r = drivertest_fetch(client.backend, "/f");
      if (r.body.size() != size) state.SkipWithError("short body");
    }
  }
  // Counts body bytes and leaves out the headers, as the curl run does. With 1,000 fetches of
  // 1,024 bytes, one iteration stands for 1,024,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * per_iteration * static_cast<int64_t>(size));
}

void fetch_curl(benchmark::State& state, size_t size, int per_iteration) {
  net_server server({{net_serve(response_of(size))}});
  // One handle is kept for the whole run, because libcurl holds its open connection in the handle
  // and reuses it for the next request. A new handle for each fetch would measure connecting as
  // well.
  CURL* curl = curl_easy_init();
  std::string body;
  // A numeric address, so no name has to be resolved on this side.
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/f";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl_sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "zp/1");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  for (auto _ : state) {
    for (int i = 0; i < per_iteration; ++i) {
      // The callback appends, so without this the second body would make the size check fail.
      // Clearing keeps the string's memory for the next fetch.
      body.clear();
      if (curl_easy_perform(curl) != CURLE_OK || body.size() != size) state.SkipWithError("curl failed");
    }
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * per_iteration * static_cast<int64_t>(size));
}

// One iteration is 1,000 fetches, so a result in milliseconds reads directly as microseconds per
// fetch.
void BM_KeptConnection1k_manucsr4idthr0(benchmark::State& state) { fetch_zprt(state, 1024, 1000); }
void BM_KeptConnection1k_curl(benchmark::State& state) { fetch_curl(state, 1024, 1000); }
void BM_Body256k_manucsr4idthr0(benchmark::State& state) { fetch_zprt(state, 262144, 1); }
void BM_Body256k_curl(benchmark::State& state) { fetch_curl(state, 262144, 1); }

std::string chunked_256k() {
  std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 2000 is 8,192 bytes, and 32 such chunks make 262,144, which is
  // 256 KiB. The number and the string length must change together. The letter differs from chunk
  // to chunk and returns to 'a' at chunk 26.
  for (int i = 0; i < 32; ++i) s += "2000\r\n" + std::string(8192, static_cast<char>('a' + i % 26)) + "\r\n";
  // The chunk of size zero and the blank line after it end the body.
  return s + "0\r\n\r\n";
}

void BM_ParseChunked256k_ucsrhttp(benchmark::State& state) {
  const std::string bytes = chunked_256k();
  const ucsrhttp_object_t step = httptest_step();
  const mstream_object_t raw = mstream_object_create();
  // Filled once before the loop, so each pass parses the same bytes and the copy into the stream
  // is not timed.
  mstream_write_from_buffer(raw, static_cast<uint32_t>(bytes.size()), bytes.data());
  int32_t code = 0;
  for (auto _ : state) {
    // Drops the previous response so that each pass starts afresh on the same object.
    ucsrhttp_response_clear(step);
    if (ucsrhttp_response_parse(step, raw, 1, &code) != 1) state.SkipWithError("parse failed");
  }
  // The whole response is counted, chunk framing included, which is also what the memcpy run
  // copies.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  mstream_object_destroy(raw);
  ucsrhttp_object_destroy(step);
}

void BM_ParseChunked256k_memcpy(benchmark::State& state) {
  const std::string bytes = chunked_256k();
  std::string out(bytes.size(), 0);
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    // Together with the line above this makes the compiler assume the copy is read, so it cannot
    // drop the memcpy whose result is otherwise unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_KeptConnection1k_manucsr4idthr0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptConnection1k_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body256k_manucsr4idthr0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Body256k_curl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseChunked256k_ucsrhttp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseChunked256k_memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  testkit_units units{DRIVERTEST_UNITS};
  // Must come before any other libcurl use. The matching cleanup runs after the last benchmark has
  // released its handle.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
