// Helpers shared by the tests of the resource-path units: the foundation
// units they fly on, and blocks in and out of Unicode strings.
#pragma once

#include <cstdint>
#include <string>

#include "c14n/c14n.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "srvrootpaths/srvrootpaths.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmltest.h"
#include "xmltree/xmltree.h"

// The foundation below the resource-path units, in table order.
#define UCSRTEST_FOUNDATION                                                                                \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), \
      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup),        \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n)

// The same with the string conversions, the root paths and the file layer,
// for the units that read files.
#define UCSRTEST_FILES                                                                                         \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),     \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext), \
      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup),            \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n)

// The block units on top of it.
#define UCSRTEST_BLOCKS UCSRTEST_FOUNDATION, TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields)

// A string that destroys itself.
class ucsrtest_string {
 public:
  explicit ucsrtest_string(const std::string& utf8 = "") : s_(xmltest_string(utf8)) {}
  ~ucsrtest_string() { ustring_object_destroy(s_); }
  ucsrtest_string(const ucsrtest_string&) = delete;
  ucsrtest_string& operator=(const ucsrtest_string&) = delete;
  operator ustring_object_t() const { return s_; }
  std::string text() const { return xmltest_text(s_); }

 private:
  ustring_object_t s_;
};

// A path block of the local-folder network with one `folder` field.
inline std::string ucsrtest_folder_block(const std::string& folder) {
  return "<ucsr-path network='FS'><folder>" + folder + "</folder></ucsr-path>";
}
