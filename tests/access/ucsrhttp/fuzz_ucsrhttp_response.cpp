// Bytes as the response to a GET, fed up to a split point chosen by the
// first input byte and then whole, the connection closed at the end: the
// outcome must be that of the whole bytes fed at once, and no body may pass
// its limit.
#include <cstdlib>

#include "../ucsrhttp/httptest.h"

namespace {
void internal_check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units units{HTTPTEST_UNITS};
  static ucsrhttp_object_t step = httptest_step();
  if (size < 2) return 0;
  const int32_t limit = 1 + data[0] * 64;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t split = bytes.empty() ? 0 : (static_cast<size_t>(data[1]) * 131) % bytes.size();
  internal_check(ucsrhttp_response_set_maximal_size(step, limit) == 1);
  const httptest_outcome whole = httptest_parse(step, bytes, 0);
  internal_check(ucsrhttp_response_get_body_length(step) <= limit);
  internal_check(static_cast<int32_t>(whole.body.size()) <= limit);
  internal_check(!(whole.result == 0 && whole.code == 35));
  httptest_outcome part = httptest_parse(step, bytes, split);
  internal_check(ucsrhttp_response_get_body_length(step) <= limit);
  part.connection = whole.connection;
  internal_check(part == whole);
  return 0;
}
