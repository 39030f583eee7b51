// Ten of the largest documents validated at once on ten threads, beside a
// hostile one: the shared pools hold them all, and the hostile document is
// refused as soon as it crosses a limit.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "zsdlelem_documents.h"
#include "zsdlelem_test.h"

namespace {

std::string sets(const char* kind, const char* id, const std::string& child, int sets, int children) {
  std::string out;
  for (int i = 0; i < sets; ++i) {
    out += "<" + std::string(kind) + " " + id + "=\"" + kind + std::to_string(i) + "\">";
    for (int j = 0; j < children; ++j) out += child;
    out += "</" + std::string(kind) + ">\n";
  }
  return out;
}

std::string hostile() {
  return "<zivaron-zsdl version=\"3.0\">\n" + sets("setrelief", "reliefid", "<relief rpos=\"0,0\"/>", 750, 4) +
         "</zivaron-zsdl>";
}

// The document comes with its declaration.
int32_t validate(zsdlelem_tree_object_t tree, const std::string& text) {
  const xmltree_object_t doc = zsdlelem_test_parse(text);
  if (doc == 0) return -1;
  const zsdlerr_object_t err = zsdlerr_object_create();
  const int ok = zsdlelem_tree_validate(tree, doc, err);
  const int32_t code = ok ? 0 : zsdlelem_test_outcome(err).code;
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
  return code;
}

TEST(ZsdlelemThreads, TenLargestDocumentsAtOnceBesideAHostileOne) {
  testkit_units units{ZSDLELEM_TEST_UNITS};
  ASSERT_TRUE(units.ok());
  const std::vector<uint32_t> live = zsdlelem_test_live();
  // Every kind at its limits at once.
  const std::string big = zsdlelem_documents::document(zsdlelem_documents::largest_shape);
  const std::string bad = hostile();
  constexpr int threads = 11;
  std::vector<int32_t> codes(threads, -100);
  std::vector<int32_t> children(threads, -1);
  std::barrier validated(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const zsdlelem_tree_object_t tree = zsdlelem_tree_object_create();
      for (int round = 0; round < 3; ++round) {
        codes[t] = t == 0 ? zsdlelem_test_validate(tree, bad).code : validate(tree, big);
        // Every tree holds its document while the others validate theirs.
        validated.arrive_and_wait();
        children[t] = zsdlelem_zivaron_zsdl_get_child_count(zsdlelem_tree_explore_root(tree));
        validated.arrive_and_wait();
      }
      zsdlelem_tree_object_destroy(tree);
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(codes[0], 9992);
  EXPECT_EQ(children[0], -1);
  for (int t = 1; t < threads; ++t) {
    EXPECT_EQ(codes[t], 0) << t;
    EXPECT_EQ(children[t], 434) << t;
  }
  EXPECT_EQ(zsdlelem_test_live(), live);
}

}  // namespace
