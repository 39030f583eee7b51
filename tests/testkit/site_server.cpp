/*
 * One thread accepts connections and gives each a worker thread, which reads a request, forms the
 * answer from the test's function or the folder, sends it and closes the socket. The loop waits in
 * short polls so that it can look at the stop flag between them. A worker's last act is to raise
 * its done flag, by which the loop knows it can join the worker and drop its entry; the mutex
 * guards that list. Shutdown runs in order: the accepting loop ends first, then the workers, then
 * the listener closes.
 */
#include "site_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr int internal_poll_ms = 20;
// Counted over the whole request or answer, not from the last byte moved.
constexpr int internal_limit_ms = 20000;

// Reads one request: its header and Content-Length bytes of body.
bool internal_read_request(int fd, std::string* head, std::string* body) {
  std::string in;
  const auto start = std::chrono::steady_clock::now();
  char buffer[16384];
  for (;;) {
    // Searched afresh in all the bytes so far, since the blank line may arrive split between two
    // reads.
    const size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string lower = in.substr(0, end);
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      const size_t at = lower.find("\r\ncontent-length:");
      // 17 is the length of the searched text, its line break included; strtoul skips the space
      // after it. With the header ending at 60 and a length of 5, the request is whole at 69
      // bytes.
      const size_t length = at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
      if (in.size() >= end + 4 + length) {
        *head = in.substr(0, end);
        *body = in.substr(end + 4, length);
        return true;
      }
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(internal_limit_ms)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    in.append(buffer, static_cast<size_t>(got));
  }
}

void internal_send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(internal_limit_ms)) return;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    // A send may take only part of the bytes, so `done` marks where the next begins. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the test
    // program.
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<size_t>(sent);
  }
}

}  // namespace

site_server::site_server(std::string folder, handler dynamic)
    : folder_(std::move(folder)), dynamic_(std::move(dynamic)) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  // The port in `a` is still 0, so bind picks a free one, and getsockname writes it back into `a`.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd);
    return;
  }
  port_ = ntohs(a.sin_port);
  // Set before the thread starts, as run() reads it without the lock.
  listener_ = fd;
  thread_ = std::thread([this] { run(); });
}

site_server::~site_server() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::list<connection> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // No worker can be added once the loop is joined. Swapping moves no list node, so the
    // references running workers hold stay valid.
    workers.swap(workers_);
  }
  for (connection& c : workers) c.thread.join();
  if (listener_ >= 0) ::close(listener_);
}

size_t site_server::connection_threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

void site_server::join_finished() {
  for (auto at = workers_.begin(); at != workers_.end();) {
    if (at->done.load()) {
      // Erasing an entry whose thread is still joinable would terminate the program.
      at->thread.join();
      at = workers_.erase(at);
    } else {
      ++at;
    }
  }
}

// Finished connections are joined at every turn of the loop: a thread kept
// per connection until the end would exhaust the process's mappings over a
// long run.
void site_server::run() {
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      join_finished();
    }
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, internal_poll_ms) != 1) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker keeps a reference to its entry, which a list leaves in place as others come and
    // go.
    connection& c = workers_.emplace_back();
    c.thread = std::thread([this, fd, &c] {
      serve(fd);
      ::close(fd);
      c.done = true;
    });
  }
}

void site_server::serve(int fd) {
  std::string head, request_body;
  if (!internal_read_request(fd, &head, &request_body)) return;
  // Counted before the answer is sent, so a client that has its answer finds its request in the
  // count.
  ++requests_;
  const size_t first = head.find(' ');
  const size_t second = head.find(' ', first + 1);
  // "GET /a HTTP/1.1" has spaces at 3 and 6, which gives "/a".
  std::string path = first == std::string::npos || second == std::string::npos
                         ? std::string()
                         : head.substr(first + 1, second - first - 1);
  std::string body;
  int status = 200;
  if (!(dynamic_ && dynamic_(path, request_body, &body))) {
    std::ifstream in(folder_ + path, std::ios::binary);
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos || !in) {
      status = 404;
      body = "not found";
    } else {
      std::stringstream s;
      s << in.rdbuf();
      body = s.str();
    }
  }
  internal_send_all(fd, "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                            body);
}
