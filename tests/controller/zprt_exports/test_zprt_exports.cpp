/*
 * Checks the shared library's exports against the function table, both by name through nm and by
 * address through the plain C client. It also tries the version check with right and wrong
 * lengths.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "testkit.h"

extern "C" int zprt_exports_c_addresses(void);
extern "C" int zprt_exports_c_initialize(int32_t length);

namespace {

const std::set<std::string>& table_names() {
  // A set drops duplicates, so a name listed twice would show up as a wrong size in the first
  // test.
  static const std::set<std::string> names = {
#define ZPRT_PLAIN(name, aaabnn) #name,
#define ZPRT_EVENT(name, public_number, library, aaabnn, record, area, stub, catchall, made, decoded) #name,
#define ZPRT_COMMAND(name, public_number, library, aaabnn, record, pooled, queue, area, catchall, pool, expose) #name,
#include "manzprt/zprt.inc"
  };
  return names;
}

TEST(Exports, TheLibraryExportsExactlyTheTablesFunctions) {
  ASSERT_EQ(table_names().size(), 107u);
  std::string listing;
  ASSERT_EQ(testkit_run_program({"nm", "-D", "--defined-only", ZPRT_LIBRARY_FILE}, 60000, &listing), 0);
  std::set<std::string> exported;
  std::istringstream lines(listing);
  std::string address, type, name;
  while (lines >> address >> type >> name) exported.insert(name);
  // Set equality fails for a missing function and for an extra symbol alike.
  EXPECT_EQ(exported, table_names());
}

TEST(Exports, ACClientTakesEveryAddressWithItsDeclaredType) { EXPECT_EQ(zprt_exports_c_addresses(), 107); }

TEST(Exports, TheHeadersVersionTextIsAcceptedOnlyWithNineBytes) {
  EXPECT_EQ(zprt_exports_c_initialize(9), 1);
  EXPECT_EQ(zprt_exports_c_initialize(10), 0);
  EXPECT_EQ(zprt_exports_c_initialize(8), 0);
  // Repeated to show that the two refusals leave the library able to initialise.
  EXPECT_EQ(zprt_exports_c_initialize(9), 1);
}

}  // namespace
