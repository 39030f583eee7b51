// The test kit's HTTP server: a long run of requests keeps no thread for the
// connections already answered.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "site_server.h"

namespace {

// One GET of `path`, read to the end; the answer as sent.
std::string get(uint16_t port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string answer;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
    }
  }
  if (fd >= 0) ::close(fd);
  return answer;
}

TEST(SiteServer, JoinsTheThreadsOfAnsweredConnections) {
  site_server server("/nonexistent", [](const std::string& path, const std::string&, std::string* body) {
    *body = "served " + path;
    return true;
  });
  ASSERT_TRUE(server.ok());
  constexpr int requests = 200;
  for (int i = 0; i < requests; ++i) {
    ASSERT_NE(get(server.port(), "/page").find("served /page"), std::string::npos) << i;
  }
  EXPECT_EQ(server.requests(), requests);
  // The server joins them on its own loop; wait for it, well within bounds.
  for (int wait = 0; wait < 500 && server.connection_threads() > 1; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(server.connection_threads(), 1u);
}

}  // namespace
