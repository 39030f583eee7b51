#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "blist/blist.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"
#include "../xmlpa/xmltest.h"

namespace {

class ZpuitThreads : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE,           TESTKIT_UNIT(blist),     TESTKIT_UNIT(nlist),
                       TESTKIT_UNIT(mstring),   TESTKIT_UNIT(mstream),   TESTKIT_UNIT(ustring),
                       TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),
                       TESTKIT_UNIT(xmlref),    TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),
                       TESTKIT_UNIT(xmltree),   TESTKIT_UNIT(xmlpa),     TESTKIT_UNIT(zsdlerr),
                       TESTKIT_UNIT(zpuit)};
};

// With no holder left between them, threads parse the shared table, look a
// label up and drop it again at once: each sees a whole table, and the last
// holder's free leaves nothing behind.
TEST_F(ZpuitThreads, ThreadsTakeAndGiveUpTheTableTogether) {
  ASSERT_TRUE(units_.ok());
  const uint64_t heap_at_start = testkit_heap_bytes();
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&found] {
      const ustring_object_t text = ustring_object_create();
      for (int i = 0; i < 20; ++i) {
        const zpuit_object_t labels = zpuit_object_create();
        if (zpuit_init(labels, 1) == 1 && zpuit_get_label_text_value(labels, 100, text) == 1 &&
            xmltest_text(text) == "OK") {
          ++found;
        }
        zpuit_object_destroy(labels);
      }
      ustring_object_destroy(text);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 80);
  EXPECT_EQ(testkit_heap_bytes(), heap_at_start);
}

}  // namespace
