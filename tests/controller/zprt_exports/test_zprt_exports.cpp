#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

extern "C" int zprt_exports_c_addresses(void);
extern "C" int zprt_exports_c_initialize(int32_t length);

namespace {

const std::set<std::string>& table_names() {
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
  FILE* pipe = popen("nm -D --defined-only " ZPRT_LIBRARY_FILE, "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) exported.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(exported, table_names());
}

TEST(Exports, ACClientTakesEveryAddressWithItsDeclaredType) { EXPECT_EQ(zprt_exports_c_addresses(), 107); }

TEST(Exports, TheHeadersVersionTextIsAcceptedOnlyWithNineBytes) {
  EXPECT_EQ(zprt_exports_c_initialize(9), 1);
  EXPECT_EQ(zprt_exports_c_initialize(10), 0);
  EXPECT_EQ(zprt_exports_c_initialize(8), 0);
  EXPECT_EQ(zprt_exports_c_initialize(9), 1);
}

}  // namespace
