#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmltest.h"

namespace {

// Documents parsed on the worker threads share the node class: its capacity
// covers ten parses of the largest documents at once.
static_assert(xmlnode_max_instances >= 10u * (xmltree_max_nodes + 2));

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XMLPA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XMLPA_SANITIZED 1
#endif
#endif

// Ten parses at once, as the ten worker threads may run them, each keeping
// its tree until all are done: none makes another fail. Optimised builds use
// the largest documents; sanitizer builds, whose heap is many times slower,
// documents of an eighth of that.
TEST(XmlpaThreads, TenParsesAtOnce) {
  testkit_units units{XMLTEST_BASE,         TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),
                      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa)};
  ASSERT_TRUE(units.ok());
  const uint64_t heap = testkit_heap_bytes();
#ifdef XMLPA_SANITIZED
  constexpr int kLimit = xmltree_max_nodes / 8;
#else
  constexpr int kLimit = xmltree_max_nodes;
#endif
  // A declaration, a DOCTYPE, the root and as many children as the node limit
  // leaves: the limit plus the document node.
  constexpr int kChildren = kLimit - 3;
  std::string doc = "<?xml version='1.0'?><!DOCTYPE r><r>";
  for (int i = 0; i < kChildren; ++i) doc += "<a/>";
  doc += "</r>";
  ASSERT_LE(doc.size(), static_cast<size_t>(xmlpa_max_text_length));
  constexpr int kThreads = 10;
  std::vector<xmltree_object_t> trees(kThreads);
  std::vector<int> results(kThreads, -1);
  std::vector<int32_t> codes(kThreads, 0);
  std::atomic<int> arrived{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const xmlpa_object_t pa = xmlpa_object_create();
      const xmlerr_object_t err = xmlerr_object_create();
      const ustring_object_t text = xmltest_string(doc);
      trees[t] = xmltree_object_create();
      xmlpa_init(pa, 0);
      xmltree_init(trees[t], kLimit, xmltree_max_depth, 1);
      ++arrived;
      while (arrived.load() < kThreads) std::this_thread::yield();
      results[t] = xmlpa_parse(pa, text, 2, 0x08, trees[t], err);
      xmlerr_get_error_info(err, nullptr, &codes[t], nullptr, nullptr);
      xmlpa_object_destroy(pa);
      xmlerr_object_destroy(err);
      ustring_object_destroy(text);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(xmlnode_live_count(), static_cast<uint32_t>(kThreads) * (kLimit + 1));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], 1) << "parse " << t << " failed with " << codes[t];
    EXPECT_EQ(xmlnode_explore_get_child_count(xmltree_explore_root(trees[t])), kChildren);
    xmltree_object_destroy(trees[t]);
  }
  EXPECT_EQ(xmlnode_live_count(), 0u);
  EXPECT_EQ(testkit_heap_bytes(), heap);
}

}  // namespace
