// A small HTTP server for tests and benchmarks, on a thread, bound to
// 127.0.0.1 on a port of the system's choice: it serves the files of a folder
// (GET or POST, one request per connection, answered and closed) and hands
// the paths a test claims to its own function, with the request body. Paths
// with ".." segments get 404. Each connection is served on a thread of its
// own, joined once it has answered, so that a long run of requests keeps
// only the threads still serving. The destructor stops and joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class site_server {
 public:
  // Answers `path` with the body it returns (status 200), or declines with
  // false so the folder serves it.
  using handler = std::function<bool(const std::string& path, const std::string& request_body, std::string* body)>;

  explicit site_server(std::string folder, handler dynamic = nullptr);
  ~site_server();
  site_server(const site_server&) = delete;
  site_server& operator=(const site_server&) = delete;

  bool ok() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }
  // Connection threads not joined yet.
  size_t connection_threads();

 private:
  struct connection {
    std::atomic<bool> done{false};
    std::thread thread;
  };
  void run();
  void serve(int fd);
  void join_finished();  // with mutex_ held
  std::string folder_;
  handler dynamic_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::list<connection> workers_;
  std::thread thread_;
};
