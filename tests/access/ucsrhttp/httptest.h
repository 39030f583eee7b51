// A configured HTTP step for tests, and a parse run that feeds a response
// whole or in two pieces.
#pragma once

#include <string>

#include "../nettest/nettest.h"
#include "ucsrhttp/ucsrhttp.h"

#define HTTPTEST_UNITS NETTEST_UNITS, TESTKIT_UNIT(ucsrip), TESTKIT_UNIT(ucsrhttp)

// What one parse run ended with.
struct httptest_outcome {
  int result = 0;
  int32_t code = 0;
  int32_t kind = 0;
  int32_t detail = 0;
  std::string body;
  int32_t connection = 0;
  bool operator==(const httptest_outcome& o) const {
    return result == o.result && code == o.code && kind == o.kind && detail == o.detail && body == o.body &&
           connection == o.connection;
  }
};

inline std::ostream& operator<<(std::ostream& os, const httptest_outcome& o) {
  return os << "{result " << o.result << ", code " << o.code << ", kind " << o.kind << ", detail " << o.detail
            << ", body " << o.body.size() << " bytes, connection " << o.connection << "}";
}

inline bool httptest_answer(ucsrhttp_object_t step, const std::string& subject, const std::string& fields,
                            int32_t* code) {
  nettest_reader reader("<ucsr-answer component='HTTP' subject='" + subject + "'>" + fields + "</ucsr-answer>", 3);
  return reader.ok() && ucsrhttp_set_answer(step, reader, code) == 1;
}

// A step for host `host`:`port`, directory `dir` ("/" or a folder), with the
// user agent "zp/1" and a GET of `target` in form `form`.
inline ucsrhttp_object_t httptest_step(const std::string& host = "www.zivaron.example", int32_t port = 80,
                                       const std::string& dir = "/site", const std::string& version = "",
                                       const std::string& target = "/a.txt", int32_t form = ucsrhttp_form_direct,
                                       int32_t method = ucsrhttp_method_get) {
  const ucsrhttp_object_t step = ucsrhttp_object_create();
  if (step == 0 || ucsrhttp_init(step, 1) != 1) return step;
  std::string fields = "<directory>" + dir + "</directory>";
  if (!version.empty()) fields += "<http-version>" + version + "</http-version>";
  nettest_reader reader(nettest_path(fields));
  ucsrip_fields_result_t out{};
  ucsrhttp_validate_path_fields(step, reader, &out);
  const mstring_object_t h = mstring_object_create();
  mstring_load_from_buffer(h, static_cast<uint32_t>(host.size()), host.data());
  ucsrhttp_request_set_host_infos(step, h, port, 0);
  mstring_object_destroy(h);
  int32_t code = 0;
  httptest_answer(step, "user_agent", "<user-agent>zp/1</user-agent>", &code);
  ucsrtest_string t(target);
  ucsrhttp_request_set_target_infos(step, t, method);
  ucsrhttp_request_set_proxy_infos(step, form);
  ucsrhttp_response_set_maximal_size(step, ucsrhttp_max_body);
  return step;
}

inline std::string httptest_stream_text(mstream_object_t s) {
  const uint8_t* b = nullptr;
  uint32_t n = 0, p = 0;
  mstream_get_view(s, &b, &n, &p);
  return n == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b), n);
}

// Feeds `bytes` to a fresh parse of `step` as the driver does: the first
// `split` bytes with the connection open (stopping at the first answer other
// than 35), then all of them open, then, still 35, all of them closed.
inline httptest_outcome httptest_parse(ucsrhttp_object_t step, const std::string& bytes, size_t split) {
  ucsrhttp_response_clear(step);
  const mstream_object_t raw = mstream_object_create();
  httptest_outcome o;
  auto run = [&](size_t n, int32_t open) {
    mstream_set_size(raw, 0);
    mstream_set_position(raw, 0);
    if (n > 0) mstream_write_from_buffer(raw, static_cast<uint32_t>(n), bytes.data());
    o.result = ucsrhttp_response_parse(step, raw, open, &o.code);
    return o.result == 0 && o.code == 35;
  };
  if (split == 0 || split >= bytes.size() || run(split, 1)) {
    if (run(bytes.size(), 1)) run(bytes.size(), 0);
  }
  ucsrip_error_t record{};
  int32_t code = 0;
  if (ucsrhttp_get_error(step, &o.kind, &record, &code) == 1) o.detail = record.detail;
  const mstream_object_t body = mstream_object_create();
  if (ucsrhttp_response_get_body_content(step, body) == 1) o.body = httptest_stream_text(body);
  mstream_object_destroy(body);
  if (o.result == 1 || o.code == 54) o.connection = ucsrhttp_response_get_connection_field(step);
  mstream_object_destroy(raw);
  return o;
}
