/*
 * Runs a server as a child process for as long as a net_program lives. A caller takes a number
 * from net_free_port, writes it into a config through net_folder, then constructs net_program,
 * which resolves the executable, spawns it and polls the port. The child's pid is the state the
 * methods share: it is positive only while a child remains to be reaped, and signals depend on
 * that.
 */
#include "net_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

bool internal_listening(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // The probe connection is closed without sending a byte, so the server sees one or more empty
  // connections before the test's own.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The program `name` names: itself when it holds a slash, else the first
// executable file of that name on PATH or in the system's folders, where
// Debian installs servers and which an ordinary user's login PATH lacks;
// empty when none is.
std::string internal_find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string folders = std::string(path != nullptr ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
  // An unset PATH gives a leading colon, hence an empty first folder that is skipped. The last
  // folder sets begin to size + 1, which ends the loop.
  for (size_t begin = 0; begin <= folders.size();) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty()) continue;  // not the working folder, which the tests never mean
    const std::string candidate = folder + "/" + name;
    struct stat about {};
    // Folders usually pass the X_OK check too, hence the test for a regular file.
    if (stat(candidate.c_str(), &about) == 0 && S_ISREG(about.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace

net_program::net_program(const std::vector<std::string>& argv, uint16_t port) {
  if (argv.empty()) return;
  const std::string program = internal_find_program(argv[0]);
  if (program.empty()) return;
  std::vector<char*> args;
  for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  pid_ = pid;
  for (int i = 0; i < 100 && !ok_; ++i) {
    int status = 0;
    // Reaps a child that exited early, ending the wait at once; pid_ goes back to -1 so that the
    // destructor won't signal a pid the system may reuse.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    ok_ = internal_listening(port);
    if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void net_program::terminate() {
  // The guard matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

net_program::~net_program() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // 100 tries 20 ms apart give the child about 2 s to exit before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

uint16_t net_free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  uint16_t port = 0;
  // Binding to port 0 lets the system choose; a result of 0 means failure.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

void net_folder::write(const std::string& name, const std::string& content) const {
  const std::filesystem::path p = std::filesystem::path(path()) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}
