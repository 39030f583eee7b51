// The verdict on a real server (net_program) that did not start: the case
// skips where the program may be missing, and fails under CI (CI=true), which
// installs every one (scripts/install-deps.sh), so that a package gone from
// the list never drops a case unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

// Use as `return real_server_did_not_start("lighttpd");`: a fatal failure or a
// skip, each of which ends the case (a SetUp's too) once its caller returns.
inline void real_server_did_not_start(const char* program) {
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") {
    FAIL() << program << " did not start, and CI installs it (scripts/install-deps.sh)";
  }
  GTEST_SKIP() << program << " did not start";
}
