// Helpers shared by the tests of the slide-production units: the foundation
// units they fly on and strings that clean up after themselves.
#pragma once

#include <cstdint>
#include <string>

#include "testkit.h"
#include "ustring/ustring.h"
#include "xmltest.h"

// The spine and the strings, in table order.
#define PRODTEST_STRINGS TESTKIT_SPINE, TESTKIT_UNIT(ustring)

// A string that destroys itself.
class prodtest_string {
 public:
  explicit prodtest_string(const std::string& utf8 = "") : s_(xmltest_string(utf8)) {}
  ~prodtest_string() { ustring_object_destroy(s_); }
  prodtest_string(const prodtest_string&) = delete;
  prodtest_string& operator=(const prodtest_string&) = delete;
  operator ustring_object_t() const { return s_; }
  std::string text() const { return xmltest_text(s_); }

 private:
  ustring_object_t s_;
};

// The text of a borrowed string, "<none>" for 0.
inline std::string prodtest_text(ustring_object_t s) { return s == 0 ? "<none>" : xmltest_text(s); }
