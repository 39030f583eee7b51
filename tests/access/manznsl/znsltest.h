// Helpers of the lookup-document tests: the units they fly on, addresses and
// byte strings made from text, fixture files read whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "../ucsrtest/ucsrtest.h"
#include "hash/hash.h"
#include "manizap/manizap.h"
#include "manucsr/manucsr.h"
#include "manucsr4fr0/manucsr4fr0.h"
#include "manucsr4idthr0/manucsr4idthr0.h"
#include "ucsranswer/ucsranswer.h"
#include "callnet/callnet.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrip/ucsrip.h"
#include "ucsrtcp/ucsrtcp.h"
#include "manznsl/manznsl.h"
#include "nlist/nlist.h"
#include "testkit.h"
#include "ucsrswitch/ucsrswitch.h"
#include "unorm/unorm.h"
#include "znslerr/znslerr.h"
#include "znslva/znslva.h"

// Table order, from the spine to the lookup manager, with both back-ends
// registered.
#define ZNSLTEST_UNITS                                                                                             \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),           \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(hash),             \
      TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm), TESTKIT_UNIT(manizap),               \
      TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup),                \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n), TESTKIT_UNIT(znslerr), \
      TESTKIT_UNIT(callnet), TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva),             \
      TESTKIT_UNIT(ucsrfields), TESTKIT_UNIT(ucsrip), TESTKIT_UNIT(ucsrdns), TESTKIT_UNIT(ucsrhttp),                \
      TESTKIT_UNIT(ucsrtcp), TESTKIT_UNIT(manucsr), TESTKIT_UNIT(manucsr4fr0), TESTKIT_UNIT(ucsranswer),            \
      TESTKIT_UNIT(manucsr4idthr0), TESTKIT_UNIT(znslva), TESTKIT_UNIT(manznsl)

// A parsed address that destroys itself; 0 inside when the text is no address.
class znsltest_address {
 public:
  // The UTF-8 text is first turned into a temporary list of code points, which the parser reads.
  // The list is destroyed whether or not the parse succeeds, so only the address outlives the
  // constructor.
  explicit znsltest_address(const std::string& utf8) : a_(manizap_zivaron_address_object_create()) {
    const nlist_int32_object_t list = nlist_int32_object_create();
    stringconv_nlist_from_buffer_utf8(list, static_cast<uint32_t>(utf8.size()), utf8.data());
    int32_t status = 0;
    if (manizap_zivaron_address_parse(a_, list, &status) != 1) {
      manizap_zivaron_address_object_destroy(a_);
      // The 0 keeps the destructor from destroying the handle a second time, and lets a test pass
      // a missing address on purpose.
      a_ = 0;
    }
    nlist_int32_object_destroy(list);
  }
  ~znsltest_address() {
    if (a_ != 0) manizap_zivaron_address_object_destroy(a_);
  }
  // A copy would hold the same handle, and both destructors would then destroy it.
  znsltest_address(const znsltest_address&) = delete;
  znsltest_address& operator=(const znsltest_address&) = delete;
  // Lends the handle so that the object can be passed straight to the C calls. Ownership stays
  // here, so the handle must not be used after this object is gone.
  operator manizap_zivaron_address_object_t() const { return a_; }

 private:
  manizap_zivaron_address_object_t a_;
};

// A byte string that destroys itself.
class znsltest_bytes {
 public:
  // Empty input skips the load and leaves the string as it was created.
  explicit znsltest_bytes(const std::string& bytes = "") : s_(mstring_object_create()) {
    if (!bytes.empty()) mstring_load_from_buffer(s_, static_cast<uint32_t>(bytes.size()), bytes.data());
  }
  ~znsltest_bytes() { mstring_object_destroy(s_); }
  znsltest_bytes(const znsltest_bytes&) = delete;
  znsltest_bytes& operator=(const znsltest_bytes&) = delete;
  operator mstring_object_t() const { return s_; }
  std::string text() const {
    // The length is asked first to size the buffer, then the bytes are copied into it. An empty
    // string returns without the copy call.
    std::string out(static_cast<size_t>(mstring_length(s_)), '\0');
    uint32_t n = 0;
    if (!out.empty()) mstring_save_to_buffer(static_cast<uint32_t>(out.size()), out.data(), s_, &n);
    return out;
  }

 private:
  mstring_object_t s_;
};

// The whole content of a fixture file of this folder.
inline std::string znsltest_fixture(const std::string& name) {
  // Binary mode keeps line ends and byte counts as they are in the file, which matters to the
  // fixtures on size and error place. A file that cannot be opened gives an empty string and no
  // error here, so a wrong name shows up only in the status the test then compares.
  std::ifstream in(std::string(ZNSLTEST_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
