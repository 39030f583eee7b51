// Typed addresses reach the pattern as code-point lists: any list, negative
// and out-of-range items included, must give a result or a clean refusal
// from all three parses, leave nothing behind, and a compliant address must
// hold consistent forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hash/hash.h"
#include "manizap/manizap.h"
#include "manizap/manizap_tables.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"

namespace {

// Calls abort so that the fuzzer records a broken rule as a crash; unlike assert, it stays in
// force when NDEBUG is defined.
void require(bool condition) {
  if (!condition) abort();
}

// Copies the items, so the result stays valid after the list is destroyed.
std::vector<int32_t> items_of(nlist_int32_object_t list) {
  uint32_t n = 0;
  const int32_t* p = nlist_int32_get_data(list, &n);
  return std::vector<int32_t>(p, p + n);
}

// The code points a base-36 form spells.
std::vector<int32_t> decode_base36(mstring_object_t string) {
  const uint8_t* p = nullptr;
  uint32_t n = 0;
  require(mstring_get_view(string, &p, &n) == 1 && n % 4 == 0);
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < n; i += 4) {
    int32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint8_t ch = p[i + k];
      require((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z'));
      v = v * 36 + (ch <= '9' ? ch - '0' : ch - 'a' + 10);
    }
    out.push_back(v);
  }
  return out;
}

// The caller owns the list and must destroy it, or the heap comparison at the end of the run
// fails.
nlist_int32_object_t make_list(const std::vector<int32_t>& items) {
  const nlist_int32_object_t l = nlist_int32_object_create();
  for (int32_t c : items) require(nlist_int32_add(l, c) >= 0);
  return l;
}

// Checks a compliant address's forms against each other.
void check_compliant(manizap_zivaron_address_object_t a, const std::vector<int32_t>& input) {
  // The caller creates the nine lists and strings and get_data fills them; they are destroyed at
  // the end of this function. The order here must follow the members of the struct, as the
  // initializer names none.
  manizap_zivaron_address_data_t d{nlist_int32_object_create(), 0, nlist_int32_object_create(), 0,
                                   mstring_object_create(),     nlist_int32_object_create(),
                                   nlist_int32_object_create(), 0, mstring_object_create(),
                                   nlist_int32_object_create(), nlist_int32_object_create(), 0,
                                   mstring_object_create()};
  int32_t status = 0;
  require(manizap_zivaron_address_get_data(a, &d, &status) == 1);
  // The address must hand back the typed items unchanged; folding shows up only in the reference
  // forms.
  require(items_of(d.code_points) == input);
  require(d.direction == manizap_direction_ltr || d.direction == manizap_direction_rtl);
  const std::vector<int32_t> whole = items_of(d.reference);
  // Rebuilds the whole reference as network, '*', site. The parts have to join without a gap or an
  // overlap.
  std::vector<int32_t> joined = items_of(d.network_reference);
  joined.push_back('*');
  const std::vector<int32_t> site = items_of(d.site_reference);
  joined.insert(joined.end(), site.begin(), site.end());
  require(whole == joined);
  require(d.reference_length == static_cast<int32_t>(whole.size()));
  require(d.network_reference_length >= 1 && d.network_reference_length <= manizap_max_part_reference);
  require(d.site_reference_length >= 1 && d.site_reference_length <= manizap_max_part_reference);
  // Base-36 forms spell the reference, not the typed code points, so they are compared with the
  // reference lists.
  require(decode_base36(d.base36) == whole);
  require(decode_base36(d.network_base36) == items_of(d.network_reference));
  require(decode_base36(d.site_base36) == site);
  // Each part formed on its own gives its half of the whole.
  for (nlist_int32_object_t part : {d.network_code_points, d.site_code_points}) {
    // Forming a part without its neighbour must give the same items, which shows that nothing on
    // the other side of the '*' influences it.
    const nlist_int32_object_t alone = nlist_int32_object_create();
    require(manizap_test_reference_form(alone, part) == 1);
    require(items_of(alone) == items_of(part == d.network_code_points ? d.network_reference : d.site_reference));
    nlist_int32_object_destroy(alone);
  }
  for (nlist_int32_object_t l : {d.code_points, d.reference, d.network_code_points, d.network_reference,
                                 d.site_code_points, d.site_reference}) {
    nlist_int32_object_destroy(l);
  }
  for (mstring_object_t s : {d.base36, d.network_base36, d.site_base36}) mstring_object_destroy(s);
}

// The parse's status and, for a failure, that the object says what it holds.
void check_failure(int32_t status, int32_t block, int get_error_result) {
  const bool compliance = status == block + 4;
  require(status == block + 3 || compliance || (status >= block + 11 && status <= block + 14));
  require(get_error_result == 1);
}

}  // namespace

// Turns the bytes into one list of items and runs it through the address, network name and site
// name parses. A parsed address is checked against itself, a copy and a case-flipped twin; then an
// object that already held another address must give the same outcome. At the end the heap must be
// back at its starting size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and kept for the whole process, so the units are not set up again for every input.
  static testkit_units* units = new testkit_units{
      TESTKIT_SPINE,           TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm),   TESTKIT_UNIT(manizap)};
  require(units->ok());
  // Two bytes per item keep most items in the busy part of the code space;
  // an item whose first byte is 0xFF takes four more bytes as it stands.
  std::vector<int32_t> input;
  // The bytes 00 41 give 0x0041, and five bytes of 0xFF give -1. An 0xFF with fewer than four
  // bytes after it is read as the high byte of an ordinary item. A single byte left at the end is
  // ignored, and the list stops at 200 items.
  for (size_t i = 0; i + 2 <= size && input.size() < 200;) {
    if (data[i] == 0xFF && i + 5 <= size) {
      int32_t raw;
      // memcpy, because data + i + 1 need not be aligned for an int32_t.
      std::memcpy(&raw, data + i + 1, 4);
      input.push_back(raw);
      i += 5;
      continue;
    }
    input.push_back(static_cast<int32_t>((uint32_t{data[i]} << 8) | data[i + 1]));
    i += 2;
  }
  if (input.empty()) return 0;
  // Taken after the units and the input exist, so the comparison at the end covers the objects
  // made from here on.
  const uint64_t before = testkit_heap_bytes();
  const nlist_int32_object_t list = make_list(input);

  int32_t status = 0;
  const manizap_zivaron_address_object_t a = manizap_zivaron_address_object_create();
  require(a != 0);
  manizap_zivaron_address_compliance_error_t e{};
  int32_t error_status = 0;
  const int parsed = manizap_zivaron_address_parse(a, list, &status);
  // Saved because status is reused by later calls, and the second parse is compared with this
  // first outcome.
  const int32_t parse_status = status;
  if (parsed == 1) {
    check_compliant(a, input);
    // Case flipped in ASCII gives another address; identity must not
    // depend on the order of the two.
    std::vector<int32_t> other = input;
    for (int32_t& c : other) {
      // Bit 0x20 is the only difference between the two cases of an ASCII letter: 0x61 becomes
      // 0x41 and back.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
    }
    const nlist_int32_object_t other_list = make_list(other);
    const manizap_zivaron_address_object_t b = manizap_zivaron_address_object_create();
    if (manizap_zivaron_address_parse(b, other_list, &status) == 1) {
      int32_t ab = 0, ba = 0;
      require(manizap_zivaron_address_check_identical(a, b, &ab, &status) == 1);
      require(manizap_zivaron_address_check_identical(b, a, &ba, &status) == 1);
      // When the twin parses as well, it must share at least the reference, whichever of the two
      // comes first.
      require(ab == ba && ab >= manizap_identical_same_reference);
    }
    const manizap_zivaron_address_object_t copy = manizap_zivaron_address_object_create();
    require(manizap_zivaron_address_full_copy(copy, a) == 1);
    int32_t same = 0;
    require(manizap_zivaron_address_check_identical(copy, a, &same, &status) == 1);
    require(same == manizap_identical_same_code_points);
    manizap_zivaron_address_object_destroy(copy);
    manizap_zivaron_address_object_destroy(b);
    nlist_int32_object_destroy(other_list);
  } else if (status != 110101 && status != 110102) {
    const int got = manizap_zivaron_address_get_compliance_error(a, &e, &error_status);
    if (status == 110103) {
      require(got == 0 && error_status == 110203);  // untouched: never parsed
    } else {
      check_failure(status, 110100, got);
    }
  }

  // An object that held another address first ends as a new one does.
  const manizap_zivaron_address_object_t again = manizap_zivaron_address_object_create();
  // Fills the object with non-ASCII letters in both parts, so anything left over from them would
  // show in the comparisons below.
  const nlist_int32_object_t before_list = make_list({'Z', 0x00DF, 0x0101, '*', 0x03A3, 'e', 'm', 'o'});
  require(again != 0 && manizap_zivaron_address_parse(again, before_list, &status) == 1);
  require(manizap_zivaron_address_parse(again, list, &status) == parsed && (parsed == 1 || status == parse_status));
  if (parsed == 1) {
    int32_t same = 0;
    require(manizap_zivaron_address_check_identical(again, a, &same, &status) == 1);
    require(same == manizap_identical_same_code_points);
    check_compliant(again, input);
  } else if (parse_status != 110101 && parse_status != 110102 && parse_status != 110103) {
    // This time the errors get a list each, so the overlong items are compared along with code and
    // position.
    const nlist_int32_object_t first_overlong = nlist_int32_object_create();
    const nlist_int32_object_t again_overlong = nlist_int32_object_create();
    manizap_zivaron_address_compliance_error_t first{0, 0, first_overlong}, second{0, 0, again_overlong};
    require(manizap_zivaron_address_get_compliance_error(a, &first, &error_status) == 1);
    require(manizap_zivaron_address_get_compliance_error(again, &second, &error_status) == 1);
    require(first.code == second.code && first.position == second.position);
    require(items_of(first_overlong) == items_of(again_overlong));
    nlist_int32_object_destroy(again_overlong);
    nlist_int32_object_destroy(first_overlong);
  }
  manizap_zivaron_address_object_destroy(again);
  nlist_int32_object_destroy(before_list);

  const manizap_network_name_object_t n = manizap_network_name_object_create();
  require(n != 0);
  // Statuses below 120104 are refusals without a compliance error to ask for; the site name below
  // follows the same rule from 130104.
  if (manizap_network_name_parse(n, list, &status) == 0 && status >= 120104) {
    check_failure(status, 120100, manizap_network_name_get_compliance_error(n, &e, &error_status));
  }
  const manizap_site_name_object_t s = manizap_site_name_object_create();
  require(s != 0);
  // The low bit of the input size picks the direction, so the fuzzer reaches both without giving
  // up a byte of the list.
  const int32_t direction = (size & 1) != 0 ? manizap_direction_rtl : manizap_direction_ltr;
  if (manizap_site_name_parse(s, list, direction, &status) == 0 && status >= 130104) {
    check_failure(status, 130100, manizap_site_name_get_compliance_error(s, &e, &error_status));
  }

  manizap_site_name_object_destroy(s);
  manizap_network_name_object_destroy(n);
  manizap_zivaron_address_object_destroy(a);
  nlist_int32_object_destroy(list);
  require(testkit_heap_bytes() == before);
  return 0;
}
