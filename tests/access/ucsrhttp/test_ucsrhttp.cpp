#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "httptest.h"

namespace {

class UcsrhttpTest : public ::testing::Test {
 protected:
  testkit_units units_{HTTPTEST_UNITS};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override { EXPECT_EQ(testkit_heap_bytes(), heap_); }
  uint64_t heap_ = 0;
};

// A step that destroys itself.
struct owned_step {
  ucsrhttp_object_t h;
  ~owned_step() { ucsrhttp_object_destroy(h); }
  operator ucsrhttp_object_t() const { return h; }
};

std::string build(ucsrhttp_object_t step, int32_t* code) {
  const mstream_object_t out = mstream_object_create();
  std::string text;
  if (ucsrhttp_request_build(step, out, code) == 1) text = httptest_stream_text(out);
  mstream_object_destroy(out);
  return text;
}

std::string uri(ucsrhttp_object_t step) {
  const mstring_object_t out = mstring_object_create();
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  std::string text = "(refused)";
  if (ucsrhttp_get_uri(step, out) == 1 && mstring_get_view(out, &b, &n) == 1) {
    text.assign(reinterpret_cast<const char*>(b), n);
  }
  mstring_object_destroy(out);
  return text;
}

const std::string ok11 = "HTTP/1.1 200 OK\r\n";

TEST_F(UcsrhttpTest, ResponsesGiveOneOutcomeWhateverTheSplit) {
  constexpr int32_t keep = ucsrhttp_connection_keep_alive, close = ucsrhttp_connection_close;
  const std::string long_header = ok11 + "X: " + std::string(10300, 'x') + "\r\n\r\n";
  std::string interims;
  while (interims.size() < 10300) interims += "HTTP/1.1 100 Continue\r\n\r\n";
  interims += ok11 + "Content-Length: 0\r\n\r\n";
  struct row {
    std::string name;
    std::string bytes;
    int32_t form;  // the request's form
    int32_t max;
    httptest_outcome want;
    std::string version = "";  // the path's version, "" for 1.1
  };
  const row fixed[] = {
      {"sized", ok11 + "Content-Length: 5\r\n\r\nhello", 421, 100, {1, 0, 0, 0, "hello", keep}},
      {"sized short at close", ok11 + "Content-Length: 5\r\n\r\nhell", 421, 100, {0, 52, 6, 7, "", 0}},
      {"surplus dropped", ok11 + "Content-Length: 5\r\n\r\nhello!!", 421, 100, {1, 0, 0, 0, "hello", close}},
      {"no length, until close", ok11 + "\r\nabc", 421, 100, {1, 0, 0, 0, "abc", close}},
      {"no length, close", ok11 + "Connection: close\r\n\r\nabc", 421, 100, {1, 0, 0, 0, "abc", close}},
      {"1.0 until close", "HTTP/1.0 200 OK\r\n\r\nabc", 421, 100, {1, 0, 0, 0, "abc", close}},
      {"1.0 keep-alive", "HTTP/1.0 200 OK\r\nconnection: Keep-Alive\r\ncontent-length: 1\r\n\r\nz", 421, 100,
       {1, 0, 0, 0, "z", keep}},
      // A 1.0 answer to a 1.1 request: closed after it unless it says otherwise. It has no
      // transfer codings: one that names any has framing that cannot be trusted.
      {"1.0 sized", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nz", 421, 100, {1, 0, 0, 0, "z", close}},
      {"1.0 chunked", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 421, 100,
       {0, 47, 6, 7, "", 0}},
      {"1.0 chunked, kept",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 421,
       100, {0, 47, 6, 7, "", 0}},
      {"1.0 length then chunked",
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 421, 100,
       {0, 47, 6, 7, "", 0}},
      {"1.0 other coding", "HTTP/1.0 200 OK\r\nTransfer-Encoding: identity\r\n\r\nabc", 421, 100,
       {0, 47, 6, 7, "", 0}},
      {"1.0 chunked to a 1.0 request", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       421, 100, {0, 47, 6, 7, "", 0}, "1.0"},
      // A 1.1 answer is framed as it says, whatever the request's version.
      {"chunked to a 1.0 request", ok11 + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 421, 100,
       {1, 0, 0, 0, "x", keep}, "1.0"},
      {"chunked", ok11 + "Transfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n", 421,
       100, {1, 0, 0, 0, "0123456789abcdefghij", keep}},
      {"bytes after the final chunk",
       ok11 + "Transfer-encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", 421, 100,
       {1, 0, 0, 0, "x", close}},
      {"chunked without final line", ok11 + "Transfer-encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n", 421, 100,
       {1, 0, 0, 0, "x", close}},
      {"chunk extensions skipped",
       ok11 + "Transfer-encoding: chunked\r\n\r\n1;a=b\r\nx\r\n2 ; q=\"v;w\" ;z\r\nyz\r\n0;end\r\n\r\n", 421, 100,
       {1, 0, 0, 0, "xyz", keep}},
      {"chunk size then other text", ok11 + "Transfer-encoding: chunked\r\n\r\n1 x\r\nx\r\n0\r\n\r\n", 421, 100,
       {0, 53, 6, 7, "", 0}},
      {"bare CR in a chunk size line", ok11 + "Transfer-encoding: chunked\r\n\r\n1;a\rb\r\nx\r\n0\r\n\r\n", 421,
       100, {0, 53, 6, 7, "", 0}},
      {"chunk extension too long",
       ok11 + "Transfer-encoding: chunked\r\n\r\n1;" + std::string(4100, 'e') + "\r\nx\r\n0\r\n\r\n", 421, 100,
       {0, 53, 6, 7, "", 0}},
      {"chunk size line too long", ok11 + "Transfer-encoding: chunked\r\n\r\n00000001\r\nx\r\n0\r\n\r\n", 421, 100,
       {0, 53, 6, 7, "", 0}},
      {"empty chunk size line", ok11 + "Transfer-encoding: chunked\r\n\r\n\r\n", 421, 100, {0, 36, 6, 7, "", 0}},
      {"chunk cut at close", ok11 + "Transfer-encoding: chunked\r\n\r\n5\r\nab", 421, 100, {0, 52, 6, 7, "", 0}},
      {"chunk over limit on its size line", ok11 + "Transfer-encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\n", 421, 8,
       {0, 55, 5, 6, "", 0}},
      {"length over limit", ok11 + "Content-Length: 9\r\n\r\n123456789", 421, 8, {0, 55, 5, 6, "", 0}},
      {"huge length", ok11 + "Content-Length: 99999999999999999999\r\n\r\n", 421, 8, {0, 40, 5, 6, "", 0}},
      {"same length twice", ok11 + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nq", 421, 8,
       {1, 0, 0, 0, "q", keep}},
      {"two lengths", ok11 + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nqq", 421, 8, {0, 36, 6, 7, "", 0}},
      {"a list of one length", ok11 + "Content-Length: 2 ,2,\t2\r\n\r\nqq", 421, 8, {1, 0, 0, 0, "qq", keep}},
      {"a list of two lengths", ok11 + "Content-Length: 5, 6\r\n\r\nhello!", 421, 8, {0, 36, 6, 7, "", 0}},
      {"a length with a tail", ok11 + "Content-Length: 5x\r\n\r\nhello", 421, 8, {0, 39, 6, 7, "", 0}},
      {"a length list with a hole", ok11 + "Content-Length: 5,,5\r\n\r\nhello", 421, 8, {0, 39, 6, 7, "", 0}},
      {"length then chunked", ok11 + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 421, 8,
       {0, 36, 6, 7, "", 0}},
      {"zero length then chunked", ok11 + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", 421, 8,
       {0, 36, 6, 7, "", 0}},
      {"chunked then length", ok11 + "Transfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n", 421, 8,
       {0, 36, 6, 7, "", 0}},
      {"one-character field line last", ok11 + "Content-Length: 1\r\nX\r\n\r\nz", 421, 8, {1, 0, 0, 0, "z", keep}},
      {"length not a number", ok11 + "Content-Length: x\r\n\r\n", 421, 8, {0, 39, 6, 7, "", 0}},
      {"content coding", ok11 + "Content-Encoding: gzip\r\n\r\n", 421, 8, {0, 41, 6, 7, "", 0}},
      {"other connection option", ok11 + "Connection: maybe\r\nContent-Length: 0\r\n\r\n", 421, 8,
       {1, 0, 0, 0, "", keep}},
      {"connection list with close", ok11 + "Connection: TE, close\r\nContent-Length: 1\r\n\r\nz", 421, 8,
       {1, 0, 0, 0, "z", close}},
      {"close before keep-alive", ok11 + "Connection: close,keep-alive\r\nContent-Length: 0\r\n\r\n", 421, 8,
       {1, 0, 0, 0, "", close}},
      {"not quite close", ok11 + "Connection: closed\r\nContent-Length: 0\r\n\r\n", 421, 8, {1, 0, 0, 0, "", keep}},
      {"empty connection", ok11 + "Connection: , \r\nContent-Length: 0\r\n\r\n", 421, 8, {0, 43, 6, 7, "", 0}},
      {"other transfer coding", ok11 + "Transfer-Encoding: gzip\r\n\r\n", 421, 8, {0, 47, 6, 7, "", 0}},
      {"204 at its header", "HTTP/1.1 204 No Content\r\n\r\n", 421, 8, {1, 0, 0, 0, "", keep}},
      {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 421, 8, {0, 36, 6, 7, "", 0}},
      {"status ends with CR", "HTTP/1.1 200\r\n\r\n", 421, 8, {0, 38, 6, 7, "", 0}},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", 421, 8, {0, 38, 6, 7, "", 0}},
      {"spaces before status", "HTTP/1.1   200 OK\r\nContent-Length: 0\r\n\r\n", 421, 8, {1, 0, 0, 0, "", keep}},
      {"later minor version", "HTTP/1.2 200 OK\r\nContent-Length: 1\r\n\r\nz", 421, 8, {1, 0, 0, 0, "z", keep}},
      {"other major version", "HTTP/2.0 200 OK\r\n\r\n", 421, 8, {0, 37, 6, 7, "", 0}},
      {"two-digit minor version", "HTTP/1.10 200 OK\r\n\r\n", 421, 8, {0, 37, 6, 7, "", 0}},
      {"203 as 200", "HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 1\r\n\r\nz", 421, 8, {1, 0, 0, 0, "z", keep}},
      // Only a body that is the whole file: a part, a delta, a report or an unknown 2xx is refused.
      {"206 partial", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/10\r\nContent-Length: 2\r\n\r\nzz",
       421, 8, {0, 38, 6, 7, "", 0}},
      {"205 reset", "HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\n\r\n", 421, 8, {0, 38, 6, 7, "", 0}},
      {"207 multi-status", "HTTP/1.1 207 Multi\r\nContent-Length: 1\r\n\r\nz", 421, 8, {0, 38, 6, 7, "", 0}},
      {"226 delta", "HTTP/1.1 226 IM Used\r\nContent-Length: 1\r\n\r\nz", 421, 8, {0, 38, 6, 7, "", 0}},
      {"299 unknown", "HTTP/1.1 299 Whatever\r\nContent-Length: 1\r\n\r\nz", 421, 8, {0, 38, 6, 7, "", 0}},
      {"201 created", "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nz", 421, 8, {1, 0, 0, 0, "z", keep}},
      {"202 accepted", "HTTP/1.1 202 Accepted\r\nContent-Length: 1\r\n\r\nz", 421, 8, {1, 0, 0, 0, "z", keep}},
      {"interim answers skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: </s>\r\nContent-Length: 9\r\n\r\n" + ok11 +
           "Content-Length: 2\r\n\r\nok",
       421, 8, {1, 0, 0, 0, "ok", keep}},
      {"interim then not found", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 No\r\n\r\n", 421, 8,
       {0, 51, 4, 5, "", 0}},
      {"interim alone at close", "HTTP/1.1 100 Continue\r\n\r\n", 421, 8, {0, 52, 6, 7, "", 0}},
      {"switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", 421, 8, {0, 38, 6, 7, "", 0}},
      {"interim answers past the header limit", interims, 421, 8, {0, 33, 6, 7, "", 0}},
      {"lower-case protocol", "http/1.1 200 OK\r\n\r\n", 421, 8, {0, 37, 6, 7, "", 0}},
      {"redirect", "HTTP/1.1 301 Moved\r\nLocation: /b\r\n\r\n", 421, 8, {0, 38, 6, 7, "", 0}},
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", 421, 8, {0, 51, 4, 5, "", 0}},
      {"unauthorised", "HTTP/1.1 401 No\r\n\r\n", 421, 8, {0, 50, 2, 1, "", 0}},
      {"direct 407", "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n", 421, 8,
       {0, 50, 2, 1, "", 0}},
      {"SOCKS reply", std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8), 421, 8, {0, 34, 2, 1, "", 0}},
      {"header too long", long_header, 421, 8, {0, 33, 6, 7, "", 0}},
      {"header cut at close", ok11 + "Content-Le", 421, 8, {0, 52, 6, 7, "", 0}},
      {"challenge on 200", ok11 + "Proxy-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n", 422, 8,
       {0, 36, 2, 7, "", 0}},
      {"basic 407", "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"r\"\r\nContent-Length: 2\r\n\r\nno", 422,
       8, {0, 54, 0, 0, "no", keep}},
      {"spaces after the scheme",
       "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic \t realm=\"r\"\r\nContent-Length: 0\r\n\r\n", 422, 8,
       {0, 54, 0, 0, "", keep}},
      {"digest 407 without opaque",
       "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\nContent-Length: 0\r\n\r\n", 422, 8,
       {0, 54, 0, 0, "", keep}},
      {"digest 407 without nonce",
       "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"r\"\r\nContent-Length: 0\r\n\r\n", 422, 8,
       {0, 36, 2, 7, "", 0}},
      {"digest of another algorithm only",
       "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n\r\n", 422, 8,
       {0, 49, 2, 2, "", 0}},
      {"407 without realm", "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic nonce=\"n\"\r\n\r\n", 422, 8,
       {0, 36, 2, 7, "", 0}},
      {"other scheme", "HTTP/1.1 407 P\r\nProxy-Authenticate: NTLM\r\n\r\n", 422, 8, {0, 49, 2, 2, "", 0}},
      {"unknown option", "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic charset=\"x\"\r\n\r\n", 422, 8,
       {0, 46, 6, 7, "", 0}},
      {"empty option", "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"\"\r\n\r\n", 422, 8,
       {0, 45, 6, 7, "", 0}},
      {"unterminated option", "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"r\r\n\r\n", 422, 8,
       {0, 44, 6, 7, "", 0}},
  };
  std::vector<row> rows(std::begin(fixed), std::end(fixed));
  // Chunked is spoken once, as the last coding, in any case; a body under any
  // other coding is refused whole. Each row is named by its field.
  const auto coding = [&](const std::string& field, bool chunked) {
    rows.push_back({"Transfer-Encoding: " + field,
                    ok11 + "Transfer-Encoding: " + field + "\r\n\r\n1\r\nx\r\n0\r\n\r\n", 421, 8,
                    chunked ? httptest_outcome{1, 0, 0, 0, "x", keep} : httptest_outcome{0, 47, 6, 7, "", 0}});
  };
  for (const char* taken : {"CHUNKED", ",chunked\t, "}) coding(taken, true);
  for (const char* refused :
       {"gzip, chunked", "chunked, gzip", "chunkedx", "chunked;q=1", "chunked\r\nTransfer-Encoding: chunked", ""}) {
    coding(refused, false);
  }
  for (const row& r : rows) {
    owned_step step{httptest_step("www.zivaron.example", 80, "/site", r.version, "/a.txt", r.form)};
    ASSERT_EQ(ucsrhttp_response_set_maximal_size(step, r.max), 1);
    const httptest_outcome whole = httptest_parse(step, r.bytes, 0);
    EXPECT_EQ(whole, r.want) << r.name;
    for (size_t split = 1; split < r.bytes.size(); ++split) {
      httptest_outcome part = httptest_parse(step, r.bytes, split);
      part.connection = whole.connection;  // bytes after a complete body may not have come yet
      ASSERT_EQ(part, whole) << r.name << " split at " << split;
    }
    // The step serves the next response: nothing of this outcome is left in it.
    if (r.want.code != 54) {
      EXPECT_EQ(httptest_parse(step, ok11 + "Content-Length: 0\r\n\r\n", 0), (httptest_outcome{1, 0, 0, 0, "", keep}))
          << r.name << ", then a good response";
    }
  }
}

TEST_F(UcsrhttpTest, RequestsAreExact) {
  const std::string ua = "Accept: */*\r\nUser-agent: zp/1\r\n";
  struct row {
    const char* name;
    std::string host;
    int32_t port;
    std::string dir, version, target;
    int32_t form, method;
    std::string want;
  };
  const row rows[] = {
      {"GET", "www.zivaron.example", 80, "/site", "", "/a.txt", 421, 201,
       "GET /site/a.txt HTTP/1.1\r\nHost: www.zivaron.example\r\n" + ua + "\r\n"},
      {"POST without a body", "www.zivaron.example", 80, "/site", "", "/a.txt", 421, 202,
       "POST /site/a.txt HTTP/1.1\r\nHost: www.zivaron.example\r\n" + ua + "Content-length: 0\r\n\r\n"},
      {"root directory, port", "www.zivaron.example", 8080, "/", "1.0", "/b", 421, 201,
       "GET /b HTTP/1.0\r\nHost: www.zivaron.example:8080\r\n" + ua + "\r\n"},
      {"absolute form", "www.zivaron.example", 81, "/d/e", "1.1", "/c", 422, 201,
       "GET http://www.zivaron.example:81/d/e/c HTTP/1.1\r\nHost: www.zivaron.example:81\r\n" + ua + "\r\n"},
  };
  for (const row& r : rows) {
    owned_step step{httptest_step(r.host, r.port, r.dir, r.version, r.target, r.form, r.method)};
    int32_t code = -1;
    EXPECT_EQ(build(step, &code), r.want) << r.name;
    EXPECT_EQ(code, 0) << r.name;
    // The URI given out (a proxy's question rests on it) is the request line's.
    const size_t from = r.want.find(' ') + 1;
    EXPECT_EQ(uri(step), r.want.substr(from, r.want.find(' ', from) - from)) << r.name;
  }
  // POST with a body; the path's version holds for the next request too.
  owned_step step{httptest_step("www.zivaron.example", 80, "/", "1.0", "/p", 421, ucsrhttp_method_post)};
  const mstream_object_t body = mstream_object_create();
  mstream_write_from_buffer(body, 3, "a=b");
  ASSERT_EQ(ucsrhttp_request_set_client_block(step, body), 1);
  mstream_object_destroy(body);
  int32_t code = 0;
  // A body over the request limit is refused with nothing written.
  ASSERT_EQ(ucsrhttp_request_set_maximal_size(step, 2), 1);
  EXPECT_EQ(build(step, &code), "");
  EXPECT_EQ(code, 27);
  int32_t kind = 0;
  ucsrip_error_t record{};
  ASSERT_EQ(ucsrhttp_get_error(step, &kind, &record, &code), 1);
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(record.detail, ucsrhttp_detail_too_large);
  EXPECT_EQ(ucsrhttp_request_set_maximal_size(step, ucsrhttp_max_body + 1), 0);
  ASSERT_EQ(ucsrhttp_request_set_maximal_size(step, 3), 1);
  EXPECT_EQ(build(step, &code),
            "POST /p HTTP/1.0\r\nHost: www.zivaron.example\r\n" + ua +
                "Content-type: application/octet-stream\r\nContent-length: 3\r\n\r\na=b");
  ASSERT_EQ(ucsrhttp_request_clear(step), 1);
  ucsrtest_string target("/q");
  ASSERT_EQ(ucsrhttp_request_set_target_infos(step, target, ucsrhttp_method_get), 1);
  EXPECT_EQ(build(step, &code), "");
  EXPECT_EQ(code, 25);  // no form yet
  ASSERT_EQ(ucsrhttp_request_set_proxy_infos(step, ucsrhttp_form_direct), 1);
  EXPECT_EQ(build(step, &code).substr(0, 17), "GET /q HTTP/1.0\r\n");

  // Refusals, each with nothing written.
  owned_step bare{ucsrhttp_object_create()};
  ASSERT_EQ(ucsrhttp_init(bare, 1), 1);
  EXPECT_EQ(build(bare, &code), "");
  EXPECT_EQ(code, 22);
  EXPECT_EQ(build(0, &code), "");
  EXPECT_EQ(code, 20);
  EXPECT_EQ(ucsrhttp_request_build(step, 0, &code), 0);
  EXPECT_EQ(code, 21);
  // A host or port refused leaves the step without them: no request goes
  // out with an empty Host.
  for (const auto& [host, port] : {std::pair<std::string, int32_t>{"", 80}, {"www.zivaron.example", 0}}) {
    owned_step nowhere{httptest_step(host, port)};
    EXPECT_EQ(build(nowhere, &code), "") << host << ":" << port;
    EXPECT_EQ(code, 24) << host << ":" << port;
  }
}

TEST_F(UcsrhttpTest, ProxyCredentials) {
  // Basic: the 407 asks, the answer goes into the next request.
  owned_step step{httptest_step("www.zivaron.example", 80, "/", "", "/f", ucsrhttp_form_proxy)};
  EXPECT_EQ(ucsrhttp_has_question(step), 0);
  const std::string challenge =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"a&b<c'd\"\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(httptest_parse(step, challenge, 0).code, 54);
  EXPECT_EQ(ucsrhttp_has_question(step), 1);
  ucsrtest_string question;
  ASSERT_EQ(ucsrhttp_get_question(step, question), 1);
  EXPECT_EQ(question.text(),
            "<ucsr-question component='HTTP' subject='proxy_auth_basic'>\n\t<name>a&amp;b&lt;c&apos;d</name>\n"
            "</ucsr-question>");
  ucsrva_check_result_t check{};
  ucsrtest_string component, subject;
  EXPECT_EQ(ucsrva_validate_ucsr_block(2, question, component, subject, &check), 1) << check.code;
  int32_t code = 0;
  EXPECT_FALSE(httptest_answer(step, "proxy_auth_digest", "<login>u</login><password>p</password>", &code));
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(httptest_answer(step, "proxy_auth_basic", "<login>u</login>", &code));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(httptest_answer(step, "proxy_auth_basic", "<login>u</login><password>p</password><x>1</x>", &code));
  EXPECT_EQ(code, 8);
  ASSERT_TRUE(httptest_answer(step, "proxy_auth_basic", "<login>Aladdin</login><password>open sesame</password>",
                              &code));
  const std::string request = build(step, &code);
  EXPECT_NE(request.find("\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos)
      << request;
  // The request leaves the 407 behind: its status is not read again, nor the credentials asked again.
  EXPECT_EQ(ucsrhttp_response_get_status_code(step), 0);
  EXPECT_EQ(ucsrhttp_has_question(step), 0);
  // The proxy lets the request through: no question is left to ask.
  ASSERT_EQ(httptest_parse(step, ok11 + "Content-Length: 0\r\n\r\n", 0).result, 1);
  EXPECT_EQ(ucsrhttp_has_question(step), 0);
  EXPECT_EQ(ucsrhttp_get_question(step, question), 0) << question.text();
  // So does a step initialised again after a 407: it asks only for the user agent.
  const std::string other = "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=\"inner\"\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(httptest_parse(step, other, 0).code, 54);
  ASSERT_EQ(ucsrhttp_init(step, 1), 1);
  EXPECT_EQ(ucsrhttp_response_get_status_code(step), 0);
  ASSERT_TRUE(httptest_answer(step, "user_agent", "<user-agent>zp</user-agent>", &code));
  EXPECT_EQ(ucsrhttp_has_question(step), 0);

  // Digest: the response recomputed from the request's own client nonce.
  owned_step digest{httptest_step("www.zivaron.example", 80, "/s", "", "/f", ucsrhttp_form_proxy)};
  const std::string dchallenge =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"r\\\"m\", nonce=\"abc\", opaque=\"op\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // The realm ends at the first double quote: r\ .
  EXPECT_EQ(httptest_parse(digest, dchallenge, 0).code, 46);
  const std::string plain =
      "HTTP/1.1 407 P\r\nProxy-Authenticate: Digest realm=\"re\\alm\", nonce=\"abc\", opaque=\"op\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  ASSERT_EQ(httptest_parse(digest, plain, 0).code, 54);
  ASSERT_EQ(ucsrhttp_get_question(digest, question), 1);
  EXPECT_NE(question.text().find("subject='proxy_auth_digest'"), std::string::npos);
  ASSERT_TRUE(httptest_answer(digest, "proxy_auth_digest", "<login>us\"er</login><password>pw</password>", &code));
  const std::string d = build(digest, &code);
  const std::regex line(
      "Proxy-Authorization: Digest username=\"us\\\\\"er\",realm=\"re\\\\\\\\alm\",nonce=\"abc\",qop=auth,"
      "uri=\"http://www.zivaron.example/s/f\",opaque=\"op\",nc=00000001,cnonce=\"([0-9a-f]{16})\","
      "response=\"([0-9a-f]{32})\"\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d, m, line)) << d;
  auto md5 = [](const std::string& s) {
    uint8_t bytes[16];
    hash_md5_from_buffer(bytes, static_cast<uint32_t>(s.size()), s.data());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += std::string{hex[b >> 4], hex[b & 15]};
    return out;
  };
  const std::string ha1 = md5("us\"er:re\\alm:pw");
  const std::string ha2 = md5("GET:http://www.zivaron.example/s/f");
  EXPECT_EQ(m[2].str(), md5(ha1 + ":abc:00000001:" + m[1].str() + ":auth:" + ha2));
}

TEST_F(UcsrhttpTest, ChallengeChoice) {
  const std::string basic = "Proxy-Authenticate: Basic realm=\"r\"\r\n";
  const std::string digest = "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\"\r\n";
  struct row {
    const char* name;
    std::string fields;
    const char* scheme;  // of the Proxy-Authorization line sent
  };
  const row rows[] = {
      {"Digest after Basic", basic + digest, "Digest"},
      {"Digest before Basic", digest + basic, "Digest"},
      {"the first usable Digest", "Proxy-Authenticate: Digest realm=\"q\", nonce=\"m\", algorithm=SHA-256\r\n" +
                                      digest + "Proxy-Authenticate: Digest realm=\"s\", nonce=\"o\"\r\n",
       "Digest"},
      {"Basic beside another scheme", "Proxy-Authenticate: Negotiate\r\n" + basic, "Basic"},
      {"Basic beside a Digest of another algorithm",
       basic + "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n", "Basic"},
      {"Basic beside a Digest without auth",
       "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"\r\n" + basic, "Basic"},
      {"Basic beside a Digest without nonce", "Proxy-Authenticate: Digest realm=\"r\"\r\n" + basic, "Basic"},
  };
  for (const row& r : rows) {
    owned_step step{httptest_step("www.zivaron.example", 80, "/", "", "/f", ucsrhttp_form_proxy)};
    const std::string response = "HTTP/1.1 407 P\r\n" + r.fields + "Content-Length: 0\r\n\r\n";
    ASSERT_EQ(httptest_parse(step, response, 0).code, 54) << r.name;
    const bool is_digest = std::string(r.scheme) == "Digest";
    ucsrtest_string question;
    ASSERT_EQ(ucsrhttp_get_question(step, question), 1) << r.name;
    EXPECT_NE(question.text().find(is_digest ? "'proxy_auth_digest'" : "'proxy_auth_basic'"), std::string::npos)
        << r.name;
    int32_t code = 0;
    ASSERT_TRUE(httptest_answer(step, is_digest ? "proxy_auth_digest" : "proxy_auth_basic",
                                "<login>u</login><password>p</password>", &code))
        << r.name;
    const std::string request = build(step, &code);
    EXPECT_NE(request.find(std::string("\r\nProxy-Authorization: ") + r.scheme + " "), std::string::npos) << r.name;
    // A challenge without an opaque value gets none back.
    if (is_digest) {
      EXPECT_NE(request.find("realm=\"r\",nonce=\"n\",qop=auth,uri=\"http://www.zivaron.example/f\",nc=00000001,"),
                std::string::npos)
          << r.name << " " << request;
    }
  }
}

TEST_F(UcsrhttpTest, CredentialsRefusedByTheirRealm) {
  const auto challenge = [](const std::string& scheme, const std::string& realm, const std::string& extra = "") {
    return "HTTP/1.1 407 P\r\nProxy-Authenticate: " + scheme + " realm=\"" + realm + "\"" + extra +
           "\r\nContent-Length: 0\r\n\r\n";
  };
  // Each step: the 407 that answers, and its outcome; after a 54 the
  // credentials are answered and the next request built.
  struct row {
    const char* name;
    std::vector<std::pair<std::string, httptest_outcome>> steps;
  };
  constexpr int32_t keep = ucsrhttp_connection_keep_alive;
  const httptest_outcome asks{0, 54, 0, 0, "", keep}, refused{0, 56, 2, 3, "", 0};
  const row rows[] = {
      {"Basic, same realm", {{challenge("Basic", "gate"), asks}, {challenge("Basic", "gate"), refused}}},
      {"Digest, same realm",
       {{challenge("Digest", "gate", ", nonce=\"a\""), asks}, {challenge("Digest", "gate", ", nonce=\"b\""), refused}}},
      {"another realm asks again",
       {{challenge("Basic", "gate"), asks}, {challenge("Basic", "inner"), asks}, {challenge("Basic", "inner"), refused}}},
      {"a stale nonce once",
       {{challenge("Digest", "gate", ", nonce=\"a\""), asks},
        {challenge("Digest", "gate", ", nonce=\"b\", stale=true"), asks},
        {challenge("Digest", "gate", ", nonce=\"c\", stale=TRUE"), refused}}},
  };
  for (const row& r : rows) {
    owned_step step{httptest_step("www.zivaron.example", 80, "/", "", "/f", ucsrhttp_form_proxy)};
    for (size_t i = 0; i < r.steps.size(); ++i) {
      const httptest_outcome got = httptest_parse(step, r.steps[i].first, 0);
      ASSERT_EQ(got, r.steps[i].second) << r.name << " step " << i;
      if (got.code != 54) break;
      const bool is_digest = r.steps[i].first.find("Digest") != std::string::npos;
      int32_t code = 0;
      ASSERT_TRUE(httptest_answer(step, is_digest ? "proxy_auth_digest" : "proxy_auth_basic",
                                  "<login>u</login><password>p</password>", &code));
      ASSERT_NE(build(step, &code), "") << r.name << " " << code;
    }
  }
  // A new fetch starts without credentials sent: its first 407 asks.
  owned_step step{httptest_step("www.zivaron.example", 80, "/", "", "/f", ucsrhttp_form_proxy)};
  int32_t code = 0;
  ASSERT_EQ(httptest_parse(step, challenge("Basic", "gate"), 0).code, 54);
  ASSERT_TRUE(httptest_answer(step, "proxy_auth_basic", "<login>u</login><password>p</password>", &code));
  ASSERT_NE(build(step, &code), "");
  ASSERT_EQ(ucsrhttp_request_clear(step), 1);
  ucsrtest_string target("/g");
  ASSERT_EQ(ucsrhttp_request_set_target_infos(step, target, ucsrhttp_method_get), 1);
  ASSERT_EQ(ucsrhttp_request_set_proxy_infos(step, ucsrhttp_form_proxy), 1);
  ASSERT_NE(build(step, &code), "");
  EXPECT_EQ(httptest_parse(step, challenge("Basic", "gate"), 0).code, 54);
}

// A step is made whole or not at all: with any one of its allocations
// failing, none is handed out (one without all its strings would fail only
// when a challenge or a field first needs the missing one).
TEST_F(UcsrhttpTest, AStepIsMadeWholeOrNotAtAll) {
  for (uint32_t n = 1; n < 200; ++n) {
    callmem_test_fail_nth(n);
    owned_step step{ucsrhttp_object_create()};
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (!fired) break;
    EXPECT_EQ(step.h, 0) << "allocation " << n << " failed, yet the step was made";
  }
  EXPECT_EQ(testkit_heap_bytes(), heap_);
}

TEST_F(UcsrhttpTest, PathFieldsAndAnswers) {
  // (fields, code, fields read)
  struct row {
    const char* fields;
    int32_t code;
    int32_t count;
  };
  const row rows[] = {
      {"<directory>/</directory>", 200, 1},
      {"<directory>/a/b-c_d.e9</directory><http-version>1.0</http-version>", 200, 2},
      {"<directory>/a/</directory>", 300013, 0},
      {"<directory>/A</directory>", 300013, 0},
      {"<directory>a/b</directory>", 300013, 0},
      {"<directory>/a//b</directory>", 300008, 0},
      {"<directory>/a/../b</directory>", 300008, 0},
      {"<directory>/.a</directory>", 300008, 0},
      {"<directory>/a</directory><http-version>2</http-version>", 300007, 0},
      {"<http-version>1.0</http-version>", 300006, 0},
  };
  const std::string long_dir = "/" + std::string(255, 'a');
  for (const row& r : rows) {
    owned_step step{ucsrhttp_object_create()};
    ASSERT_EQ(ucsrhttp_init(step, 1), 1);
    nettest_reader reader(nettest_path(r.fields));
    ASSERT_TRUE(reader.ok()) << r.fields;
    ucsrip_fields_result_t out{};
    EXPECT_EQ(ucsrhttp_validate_path_fields(step, reader, &out), r.code == 200 ? 1 : 0) << r.fields;
    EXPECT_EQ(out.code, r.code) << r.fields;
    EXPECT_EQ(out.count, r.count) << r.fields;
  }
  // Refused before a field is read: the reader is left for a step that can
  // take its fields.
  {
    owned_step ready{ucsrhttp_object_create()}, bare{ucsrhttp_object_create()};
    ASSERT_EQ(ucsrhttp_init(ready, 1), 1);
    const ucsrhttp_object_t gone = ucsrhttp_object_create();
    ASSERT_EQ(ucsrhttp_object_destroy(gone), 1);
    nettest_reader reader(nettest_path("<directory>/a</directory>"));
    ASSERT_TRUE(reader.ok());
    const struct {
      const char* name;
      ucsrhttp_object_t step;
      ucsrfields_object_t reader;
      int32_t code;
    } refusals[] = {
        {"destroyed step", gone, reader, 304999},
        {"step not initialised", bare, reader, 304997},
        {"no reader", ready, 0, 304998},
    };
    for (const auto& r : refusals) {
      ucsrip_fields_result_t out{};
      EXPECT_EQ(ucsrhttp_validate_path_fields(r.step, r.reader, &out), 0) << r.name;
      EXPECT_EQ(out.code, r.code) << r.name;
      EXPECT_EQ(out.count, 0) << r.name;
    }
    ucsrip_fields_result_t out{};
    EXPECT_EQ(ucsrhttp_validate_path_fields(ready, reader, &out), 1) << out.code;
  }
  ucsrtest_string empty(""), too_long(long_dir);
  EXPECT_EQ(ucsrhttp_check_directory(empty), 300011);
  EXPECT_EQ(ucsrhttp_check_directory(too_long), 300012);
  // Each character between the first and the last is checked as well: any
  // other would go into the request line as it is.
  const std::pair<std::string, int32_t> middles[] = {
      {"/az09-_.b", 200}, {"/aBc", 300013},    {"/a b", 300013}, {"/a%2fb", 300013}, {"/a?b", 300013},
      {"/a:b", 300013},   {"/a\r\nb", 300013}, {"/a`b", 300013}, {"/a{b", 300013},   {"/a\u00e9b", 300013},
  };
  for (const auto& [dir, code] : middles) {
    ucsrtest_string d(dir);
    EXPECT_EQ(ucsrhttp_check_directory(d), code) << dir;
  }

  // The user-agent question comes first and its answer is checked.
  owned_step step{ucsrhttp_object_create()};
  ASSERT_EQ(ucsrhttp_init(step, 1), 1);
  EXPECT_EQ(ucsrhttp_has_question(step), 1);
  ucsrtest_string question;
  ASSERT_EQ(ucsrhttp_get_question(step, question), 1);
  EXPECT_EQ(question.text(), ucsrhttp_user_agent_question);
  int32_t code = 0;
  EXPECT_FALSE(httptest_answer(step, "proxy_auth_basic", "<login>a</login><password>b</password>", &code));
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(httptest_answer(step, "user_agent", "<agent>x</agent>", &code));
  EXPECT_EQ(code, 5);
  ASSERT_TRUE(httptest_answer(step, "user_agent", "<user-agent>zp</user-agent>", &code));
  EXPECT_EQ(ucsrhttp_has_question(step), 0);
  EXPECT_EQ(ucsrhttp_get_question(step, question), 0);
  EXPECT_FALSE(httptest_answer(step, "user_agent", "<user-agent>zp</user-agent>", &code));
  EXPECT_EQ(code, 3);
  const ucsrhttp_object_t gone = ucsrhttp_object_create();
  ASSERT_EQ(ucsrhttp_object_destroy(gone), 1);
  EXPECT_FALSE(httptest_answer(gone, "user_agent", "<user-agent>zp</user-agent>", &code));
  EXPECT_EQ(code, 1);

  int32_t kind = 0;
  ucsrip_error_t record{};
  EXPECT_EQ(ucsrhttp_get_error(step, &kind, &record, &code), 0);
  EXPECT_EQ(code, 63);
  mstream_object_t raw = mstream_object_create();
  EXPECT_EQ(ucsrhttp_response_parse(step, raw, 1, &code), 0);
  EXPECT_EQ(code, 32);  // no maximal size yet
  EXPECT_EQ(ucsrhttp_response_parse(step, 0, 1, &code), 0);
  EXPECT_EQ(code, 31);
  EXPECT_EQ(ucsrhttp_response_parse(0, raw, 1, &code), 0);
  EXPECT_EQ(code, 30);
  mstream_object_destroy(raw);
}

}  // namespace
