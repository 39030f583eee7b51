// What the tests of the two site lists share: the units, a fresh config
// folder named in the root paths, strings to and from UTF-8, and the heap
// back where it was after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "file_test.h"
#include "hash/hash.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"

#define VUILISTS_UNITS                                                                                   \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash),   \
      TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm), TESTKIT_UNIT(manizap),     \
      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup),      \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n)

class vuilists_test : public testkit_folder_test {
 protected:
  explicit vuilists_test(std::initializer_list<testkit_unit> units) : testkit_folder_test("vuilists"), units_(units) {}

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    ASSERT_NO_FATAL_FAILURE(testkit_folder_test::SetUp());
    srvrootpaths_paths_t paths{};
    paths.path[4] = dir_.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
    srvrootpaths_clear();
    testkit_folder_test::TearDown();
  }

  // A string holding the UTF-8 `text`, destroyed at the end of the test.
  ustring_object_t u(const std::string& text) {
    const ustring_object_t s = ustring_object_create();
    const mstring_object_t bytes = mstring_object_create();
    EXPECT_EQ(mstring_load_from_buffer(bytes, static_cast<uint32_t>(text.size()), text.data()), 1);
    EXPECT_EQ(text.empty() || stringconv_ustring_from_mstring_utf8(s, bytes) == 1, true);
    mstring_object_destroy(bytes);
    strings_.push_back(s);
    return s;
  }
  static std::string utf8(ustring_object_t s) {
    const mstring_object_t bytes = mstring_object_create();
    std::string out;
    if (stringconv_mstring_utf8_from_ustring(bytes, s, 0) == 1) {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      mstring_get_view(bytes, &data, &length);
      out.assign(reinterpret_cast<const char*>(data), length);
    }
    mstring_object_destroy(bytes);
    return out;
  }
  // The strings a list hands out, as UTF-8.
  template <class Get>
  static std::vector<std::string> texts(Get&& get) {
    const blist_object_t list = blist_object_create();
    std::vector<std::string> out;
    if (get(list) == 1) {
      for (int32_t i = 0; i < blist_get_count(list); ++i) out.push_back(utf8(blist_get_item(list, i)));
    }
    blist_object_destroy(list);
    return out;
  }
  // The dialog side's calls of one list, which both answer alike.
  struct dialog_calls {
    int (*update_language)(rootclass_object_t);
    int (*set_technical_state)(rootclass_object_t, int32_t);
    int (*set_visibility)(rootclass_object_t, int32_t);
    int (*is_visible)(rootclass_object_t);
    int (*is_active)(rootclass_object_t);
    int (*get_label)(rootclass_object_t, int32_t, ustring_object_t);
    int32_t (*is_changed)(rootclass_object_t);
    int32_t (*get_count)(rootclass_object_t);
  };
  // On an uninitialised `state`, and on no state at all, each call refuses
  // with its own answer and changes nothing.
  void expect_refused(const dialog_calls& c, rootclass_object_t state) {
    const ustring_object_t out = u("kept");
    for (rootclass_object_t s : {state, rootclass_object_t{0}}) {
      SCOPED_TRACE(s == 0 ? "no state" : "uninitialised");
      EXPECT_EQ(c.update_language(s), 0);
      EXPECT_EQ(c.set_technical_state(s, 3), 0);
      EXPECT_EQ(c.set_visibility(s, 1), 0);
      EXPECT_EQ(c.is_visible(s), 0);
      EXPECT_EQ(c.is_active(s), 0);
      EXPECT_EQ(c.get_label(s, 100, out), 0);
      EXPECT_EQ(utf8(out), "kept");
      EXPECT_EQ(c.is_changed(s), -1);
      EXPECT_EQ(c.get_count(s), -1);
    }
  }
  // A write of the list file `name` cut short leaves its scratch file; the
  // list's next read and its next write each remove every such file, and no
  // other entry: near names, the other list's, a folder of a scratch name.
  void expect_leftovers_removed(const std::string& name, const std::string& other, const std::function<void()>& read,
                                const std::function<void()>& write) {
    const std::string leftovers[] = {"." + name + ".0123abcd.tmp", "." + name + ".ffffffff.tmp"};
    const std::string kept[] = {
        "." + name + ".tmp",           "." + name + ".zz.tmp",        name + ".1234.tmp",
        name + ".0123abcd.tmp",        "." + name + ".0123ABCD.tmp",  "." + name + ".0123abc.tmp",
        "." + name + ".0123abcd0.tmp", "." + name + ".0123abcd.tmp~", "." + other + ".0123abcd.tmp"};
    const std::string folder = "." + name + ".00000000.tmp";
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/" + folder));
    for (const auto& [step, run] : {std::pair{"read", read}, std::pair{"write", write}}) {
      SCOPED_TRACE(step);
      for (const std::string& n : leftovers) put(n, "cut short");
      for (const std::string& n : kept) put(n, "kept");
      run();
      for (const std::string& n : leftovers) EXPECT_FALSE(exists(n)) << n;
      for (const std::string& n : kept) EXPECT_EQ(get(n), "kept") << n;
      EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/" + folder));
    }
  }
  // The entries of the folder beside the list file, sorted.
  std::vector<std::string> names() {
    std::vector<std::string> all = entries();
    std::sort(all.begin(), all.end());
    return all;
  }

  testkit_units units_;
  uint64_t heap_before_ = 0;
  std::vector<ustring_object_t> strings_;
};
