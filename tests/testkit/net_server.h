// A scripted TCP server for network tests, on a thread, bound to a loopback
// address on a port of the system's choice. Each accepted connection runs the
// next script (the last one again when they run out); a script is a list of
// steps: read a request, read an exact count, send, answer a request by what
// it holds, send in two pieces, pause, read slowly, half-close, close, reset. What the connections read is
// kept. Loops are bounded; the destructor stops and joins the thread and
// closes every socket, without waiting for a peer that keeps its connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct net_step {
  enum kind_t { read_request, read_exact, write_all, send_split, delay, read_slowly, half_close, full_close, reset, hold, serve, answer_if };
  kind_t kind;
  std::string bytes;  // what write_all sends
  size_t count = 0;   // read_exact: bytes; send_split: where to split; delay: ms
  std::string needle = {}, otherwise = {};  // answer_if: sends bytes when the request holds needle, else otherwise
};

using net_script = std::vector<net_step>;

// How long a step may wait for its peer, and a wait for settled connections
// lasts. A stop ends every wait at once.
constexpr int net_read_limit_ms = 20000;

// Script steps.
net_step net_read_request();
net_step net_read(size_t count);
net_step net_send(std::string bytes);
net_step net_send_split(std::string bytes, size_t at);
// Reads a request; sends `with` when it holds `needle`, else `without`.
net_step net_answer_if(std::string needle, std::string with, std::string without);
net_step net_pause(size_t ms);
net_step net_read_slowly();
net_step net_half_close();
net_step net_close();
net_step net_reset();
net_step net_hold();
// Answers every request with `bytes` until the peer closes (nothing kept).
net_step net_serve(std::string bytes);

class net_server {
 public:
  // Listens on 127.0.0.1, or ::1 with `ipv6` (ok() false when that fails).
  explicit net_server(std::vector<net_script> scripts, bool ipv6 = false);
  ~net_server();
  net_server(const net_server&) = delete;
  net_server& operator=(const net_server&) = delete;

  bool ok() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  int accepts() const { return accepts_.load(); }
  // Waits (bounded) until `count` connections have done all their script
  // does unprompted: reached a hold or the script's end, or closed, every
  // step before done in full. false when they did not in time, and at once
  // when a connection broke off its script (a read or a send the peer cut
  // short or that ran out of the server's time), which no wait can mend.
  bool wait_settled(int count);
  // Everything read so far, one entry per read step.
  std::vector<std::string> reads();
  void stop();

 private:
  void run();
  void serve(int fd, const net_script& script);
  std::vector<net_script> scripts_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> accepts_{0};
  std::atomic<int> settled_{0};
  std::atomic<int> broken_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> reads_;
  std::thread thread_;
  std::vector<std::thread> workers_;
};

// A loopback listener whose queue is full, so that connects to it hang until
// their time runs out. ok() false when the address family is missing.
class net_black_hole {
 public:
  // On `port`, or a port of the system's choice for 0.
  explicit net_black_hole(bool ipv6, uint16_t port = 0);
  ~net_black_hole();
  net_black_hole(const net_black_hole&) = delete;
  net_black_hole& operator=(const net_black_hole&) = delete;
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
  bool ok_ = false;
};
