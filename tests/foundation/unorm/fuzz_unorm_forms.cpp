// Typed text reaches normalisation as code-point lists: any list, including
// negative and out-of-range items, must give a result or a clean refusal, and
// the forms must agree with each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hash/hash.h"
#include "nlist/nlist.h"
#include "testkit.h"
#include "unorm/unorm.h"

namespace {

using operation = int (*)(nlist_int32_object_t, nlist_int32_object_t);

std::vector<int32_t> items_of(nlist_int32_object_t list) {
  uint32_t n = 0;
  const int32_t* p = nlist_int32_get_data(list, &n);
  return std::vector<int32_t>(p, p + n);
}

// The result of `op` on `input`; false when refused (then the output is empty).
bool apply(operation op, const std::vector<int32_t>& input, std::vector<int32_t>* result) {
  const nlist_int32_object_t in = nlist_int32_object_create();
  const nlist_int32_object_t out = nlist_int32_object_create();
  for (int32_t c : input) nlist_int32_add(in, c);
  const bool ok = op(out, in) == 1;
  if (!ok && nlist_int32_get_count(out) != 0) abort();
  *result = items_of(out);
  nlist_int32_object_destroy(in);
  nlist_int32_object_destroy(out);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units =
      new testkit_units{TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm)};
  if (!units->ok()) abort();
  // Three bytes per item keep most items in the code space; every eighth item
  // takes a fourth byte for values outside it.
  std::vector<int32_t> input;
  for (size_t i = 0; i + 3 <= size && input.size() < 512; i += 3) {
    int32_t v = static_cast<int32_t>((uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2]);
    if (v > 0x10FFFF) v %= 0x3000;  // mostly the busy part of the code space
    if (input.size() % 8 == 7 && i + 4 <= size) {
      uint32_t raw;
      std::memcpy(&raw, data + i, 4);
      v = static_cast<int32_t>(raw);
      ++i;
    }
    input.push_back(v);
  }
  if (input.empty()) return 0;
  const uint64_t before = testkit_heap_bytes();

  std::vector<int32_t> nfd, nfc, nfkc, again, other;
  const bool valid = apply(unorm_normalize_nfd, input, &nfd);
  if (apply(unorm_normalize_nfc, input, &nfc) != valid) abort();
  if (apply(unorm_normalize_nfkc, input, &nfkc) != valid) abort();
  apply(unorm_canonical_decompose, input, &other);
  apply(unorm_compatibility_decompose, input, &other);
  apply(unorm_canonical_order, input, &other);
  apply(unorm_canonical_compose, input, &other);
  if (valid) {
    // Each form is stable, and NFC and NFKC do not depend on the input's form.
    if (!apply(unorm_normalize_nfd, nfd, &again) || again != nfd) abort();
    if (!apply(unorm_normalize_nfc, nfc, &again) || again != nfc) abort();
    if (!apply(unorm_normalize_nfkc, nfkc, &again) || again != nfkc) abort();
    if (!apply(unorm_normalize_nfc, nfd, &again) || again != nfc) abort();
    if (!apply(unorm_normalize_nfd, nfc, &again) || again != nfd) abort();
    if (!apply(unorm_canonical_compose, nfd, &again) || again != nfc) abort();
  }
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
