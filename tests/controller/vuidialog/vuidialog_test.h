// The fixture the dialog state units' tests start from: a label object in the
// first language and the unit's state made and initialised on it, both kept
// (destroyed at the end with whatever else the test kept), a string made
// from a text, and a string's text. Included by the tests of the about box, the open-address
// dialog, the error dialog, the entry form, the source view and the pastille.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "blist/blist.h"
#include "bmp/bmp.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "ustring/ustring.h"
#include "ustring_text.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"

// The units under a label object, in table order, for a test's list after
// TESTKIT_SPINE; a unit that needs others among them lists its own.
#define VUIDIALOG_LABEL_UNITS                                                                                    \
  TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),             \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa),                \
      TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zpuit)

// The same with the units that decode a picture standing among them in table
// order, for the about box and the pastille.
#define VUIDIALOG_PICTURE_LABEL_UNITS                                                                                 \
  TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(bmp),          \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(libz), TESTKIT_UNIT(hash),                        \
      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup),                   \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(decpng), TESTKIT_UNIT(zsdlerr), \
      TESTKIT_UNIT(zpuit)

// The text of `s` with every character beyond ASCII shown as '?', so that
// none passes for another; empty for a handle that holds no string.
inline std::string vuidialog_text(ustring_object_t s) { return testkit_ascii(s); }

// Destroys a handle a dialog's test kept: a state of the class of `is` and
// `destroy`, the label object or a string; 0 for another.
template <int (*is)(rootclass_object_t), int (*destroy)(rootclass_object_t)>
int vuidialog_destroy(rootclass_object_t h) {
  if (is(h)) return destroy(h);
  if (zpuit_object_is(h)) return zpuit_object_destroy(h);
  if (ustring_object_is(h)) return ustring_object_destroy(h);
  return 0;
}

// `destroy_kept` destroys what the test keeps; `create` and `init` are the
// state unit's.
template <int (*destroy_kept)(rootclass_object_t), rootclass_object_t (*create)(),
          int (*init)(rootclass_object_t, zpuit_object_t)>
class vuidialog_test : public testkit_object_test<destroy_kept> {
 protected:
  // `units` in table order, as for testkit_units.
  using testkit_object_test<destroy_kept>::testkit_object_test;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testkit_object_test<destroy_kept>::SetUp());
    labels_ = this->keep(zpuit_object_create());
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
    state_ = this->keep(create());
    ASSERT_EQ(init(state_, labels_), 1);
  }

  // A new string of `text`, kept.
  ustring_object_t u(const std::string& text) {
    const ustring_object_t s = this->keep(ustring_object_create());
    EXPECT_EQ(ustring_from_string(s, text.c_str(), 0), 1);
    return s;
  }

  zpuit_object_t labels_ = 0;
  rootclass_object_t state_ = 0;
};
