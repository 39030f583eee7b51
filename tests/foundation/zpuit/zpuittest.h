// What the label-table tests share: the headers of the units the table flies
// on and those units in table order. test_zpuit.cpp and test_zpuit_threads.cpp
// use it.
#pragma once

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
#include "xmltest.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"

#define ZPUITTEST_UNITS                                                                                  \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),    \
      TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree),       \
      TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zpuit)
