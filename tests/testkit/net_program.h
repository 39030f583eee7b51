// A server program started in the foreground for an interoperability test,
// on a free loopback port, with a config file the test writes; stopped and
// reaped at teardown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit.h"

class net_program {
 public:
  // Starts `argv` (argv[0] found on PATH or in /usr/local/sbin, /usr/sbin and
  // /sbin, whatever the caller's PATH) and waits, at most 5 s, until
  // 127.0.0.1:port accepts connections. ok() false when the program is
  // missing or never listens.
  net_program(const std::vector<std::string>& argv, uint16_t port);
  ~net_program();
  net_program(const net_program&) = delete;
  net_program& operator=(const net_program&) = delete;
  bool ok() const { return ok_; }
  // Asks the program to stop without waiting, so that several programs can
  // wind down together; the destructor still waits for it and reaps it.
  void terminate();

 private:
  int pid_ = -1;
  bool ok_ = false;
};

// A port no one listens on now.
uint16_t net_free_port();

// A fresh folder under the temporary folder, removed with its files at
// destruction, that a server's config files are written into.
class net_folder : public testkit_temp_folder {
 public:
  net_folder() : testkit_temp_folder("zp-net") {}
  void write(const std::string& name, const std::string& content) const;
};
