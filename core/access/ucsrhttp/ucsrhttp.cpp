#include "ucsrhttp/ucsrhttp.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>

#include "callmem/callmem.h"
#include "hash/hash.h"
#include "platform/unit.h"
#include "random/random.h"
#include "stringconv/stringconv.h"
#include "ucsrtoolbox/ucsrtoolbox.h"

namespace {

// Challenge options of Proxy-Authenticate, in this order.
enum internal_option : int32_t { opt_realm, opt_domain, opt_nonce, opt_opaque, opt_stale, opt_algorithm, opt_qop };
constexpr const char* internal_option_names[] = {"realm=", "domain=", "nonce=", "opaque=",
                                                 "stale=", "algorithm=", "qop="};
constexpr int32_t internal_options = 7;
constexpr int32_t internal_max_option = 300;
// A chunk size line with its extensions; a longer one is refused.
constexpr uint32_t internal_max_chunk_line = 4096;
// internal_header's answer for an interim (1xx) response.
constexpr int32_t internal_interim = -1;

struct internal_record {
  int32_t initialised;
  int32_t version;
  int32_t question;
  int32_t failure_kind;
  int32_t failure_detail;
  mstring_object_t directory;
  int32_t path_http;  // the path's version, kept for every request
  int32_t http;
  int32_t method;
  mstring_object_t target;
  mstring_object_t user_agent;
  mstring_object_t host;
  int32_t port;
  int32_t tls;
  mstream_object_t request_body;
  int32_t form;
  mstring_object_t login;
  mstring_object_t password;
  mstring_object_t ha1;
  uint32_t nonce_count;
  mstring_object_t options[internal_options];    // the challenge taken, kept until another is
  mstring_object_t challenge[internal_options];  // the one being read
  mstring_object_t sent_realm;                   // realm of the credentials the last request carried
  int32_t stale_retried;                         // a stale nonce was answered once in this fetch
  int32_t given_form;                            // 423 or 424: credentials the user gave in this fetch
  int32_t request_max;
  // the response
  int32_t response_http;
  uint32_t header_length;
  int32_t header_parsed;
  int32_t complete;
  int32_t max_size;
  int32_t body_length;
  int32_t content_length;
  int32_t status;
  int32_t connection;
  bool chunked;
  uint32_t chunk_position;
  uint32_t response_start;  // where the response after any interim ones begins
  bool challenges;          // a Proxy-Authenticate field came
  int32_t chosen;           // the scheme of the challenge taken: 423, 424 or 0
  bool incompatible;        // a challenge of a scheme or variant not spoken
  bool malformed;           // a challenge without its realm or nonce
  mstream_object_t body;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
std::atomic<ucsrhttp_wipe_watch_t> internal_wipe_watch{nullptr};

// --- small helpers -------------------------------------------------------------

char internal_lower(uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Whether bytes [at, end) begin with `word`, case ignored.
bool internal_begins(const uint8_t* b, uint32_t at, uint32_t end, const char* word) {
  for (uint32_t i = 0; word[i] != 0; ++i) {
    if (at + i >= end || internal_lower(b[at + i]) != internal_lower(static_cast<uint8_t>(word[i]))) return false;
  }
  return true;
}

uint32_t internal_length(const char* s) {
  uint32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Moves *at past `word` when the bytes there begin with it.
bool internal_take(const uint8_t* b, uint32_t* at, uint32_t end, const char* word) {
  if (!internal_begins(b, *at, end, word)) return false;
  *at += internal_length(word);
  return true;
}

// The first "\r\n" at or after `from` before `end`, or `end`.
uint32_t internal_crlf(const uint8_t* b, uint32_t from, uint32_t end) {
  for (uint32_t i = from; i + 1 < end; ++i) {
    if (b[i] == '\r' && b[i + 1] == '\n') return i;
  }
  return end;
}

// Overwrites bytes [from, size) of the stream, then cuts them off.
void internal_wipe_tail(mstream_object_t s, uint32_t from) {
  const int32_t size = mstream_get_size(s);
  uint8_t* bytes = nullptr;
  if (size > 0 && static_cast<uint32_t>(size) > from &&
      mstream_set_size_for_overwrite(s, static_cast<uint32_t>(size), &bytes) == 1) {
    callmem_zero_secure(bytes + from, static_cast<uint32_t>(size) - from);
  }
  mstream_set_size(s, from);
}

bool internal_put(mstream_object_t s, const void* data, uint32_t n) {
  return n == 0 || mstream_write_from_buffer(s, n, data) == 1;
}
bool internal_put(mstream_object_t s, const char* text) { return internal_put(s, text, internal_length(text)); }
bool internal_put(mstream_object_t s, mstring_object_t m) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  return mstring_get_view(m, &b, &n) == 1 && internal_put(s, b, n);
}
bool internal_put_decimal(mstream_object_t s, uint32_t v) {
  char digits[12];
  int32_t i = 11;
  digits[i] = 0;
  do {
    digits[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return internal_put(s, digits + i);
}

bool internal_cat(mstring_object_t m, const char* text) { return mstring_from_string(m, text, 1) == 1; }
bool internal_cat(mstring_object_t m, mstring_object_t other) { return mstring_concat(m, other) == 1; }

void internal_hex(const uint8_t* bytes, uint32_t n, char* out) {
  constexpr char digits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

// MD5 of `m` as 32 lower-case hexadecimal digits.
bool internal_md5_hex(mstring_object_t m, char out[33]) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  uint8_t digest[hash_md5_digest_size];
  if (mstring_get_view(m, &b, &n) != 1 || hash_md5_from_buffer(digest, n, b) != 1) return false;
  internal_hex(digest, hash_md5_digest_size, out);
  platform_memset(digest, 0, sizeof digest);
  return true;
}

// `value` with '"' and '\' escaped, for a quoted Digest parameter.
bool internal_cat_quoted(mstring_object_t m, mstring_object_t value) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (mstring_get_view(value, &b, &n) != 1) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if ((b[i] == '"' || b[i] == '\\') && mstring_byte_extend(m, '\\') != 1) return false;
    if (mstring_byte_extend(m, b[i]) != 1) return false;
  }
  return true;
}

void internal_reset_response(internal_record* r) {
  r->response_http = ucsrhttp_version_none;
  r->header_length = 0;
  r->header_parsed = 0;
  r->complete = 0;
  r->body_length = 0;
  r->content_length = -1;
  r->status = 0;
  r->connection = ucsrhttp_connection_none;
  r->chunked = false;
  r->chunk_position = 0;
  r->response_start = 0;
  r->challenges = false;
  r->chosen = 0;
  r->incompatible = false;
  r->malformed = false;
  mstream_clear(r->body);
  // The challenge taken stays: a restart of the fetch answers it again with
  // the credentials given for it. A new one replaces it whole.
  for (mstring_object_t o : r->challenge) mstring_clear(o);
}

void internal_wipe_credentials(internal_record* r) {
  ucsrhttp_wipe_secret(r->login);
  ucsrhttp_wipe_secret(r->password);
  ucsrhttp_wipe_secret(r->ha1);
}

// A new fetch, or the end of one: nothing of its challenge or credentials is
// sent again, and the credentials given in it go.
void internal_forget_fetch(internal_record* r) {
  for (mstring_object_t o : r->options) mstring_clear(o);
  mstring_clear(r->sent_realm);
  r->stale_retried = 0;
  r->given_form = 0;
  internal_wipe_credentials(r);
}

template <class F>
void internal_each_string(internal_record* r, F f) {
  for (mstring_object_t m :
       {r->directory, r->target, r->user_agent, r->host, r->login, r->password, r->ha1, r->sent_realm}) {
    f(m);
  }
  for (mstring_object_t o : r->options) f(o);
  for (mstring_object_t o : r->challenge) f(o);
}

bool internal_reset(internal_record* r) {
  internal_wipe_credentials(r);
  internal_each_string(r, [](mstring_object_t m) { mstring_clear(m); });
  internal_wipe_tail(r->request_body, 0);
  r->initialised = 0;
  r->version = 0;
  r->question = ucsrhttp_question_user_agent;
  r->failure_kind = 0;
  r->failure_detail = 0;
  r->path_http = ucsrhttp_version_11;
  r->http = ucsrhttp_version_11;
  r->method = ucsrhttp_method_none;
  r->port = 0;
  r->tls = 0;
  r->form = ucsrhttp_form_unset;
  r->nonce_count = 0;
  r->stale_retried = 0;
  r->given_form = 0;
  r->request_max = ucsrhttp_max_body;
  r->max_size = 0;
  internal_reset_response(r);
  return true;
}

void internal_free(internal_record* r) {
  internal_wipe_credentials(r);
  internal_each_string(r, [](mstring_object_t m) { mstring_object_destroy(m); });
  internal_wipe_tail(r->request_body, 0);
  mstream_object_destroy(r->request_body);
  mstream_object_destroy(r->body);
}

int32_t internal_fail(internal_record* r, int32_t kind, int32_t detail, int32_t code) {
  r->failure_kind = kind;
  r->failure_detail = detail;
  return code;
}
int32_t internal_invalid(internal_record* r, int32_t code) { return internal_fail(r, 6, 7, code); }

}  // namespace

int ucsrhttp_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsrhttp", 1024); });
}

void ucsrhttp_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int ucsrhttp_unit_is_cruising() { return internal_flag.is_cruising(); }

ucsrhttp_object_t ucsrhttp_object_create() {
  const rootclass_object_t step = internal_class.create();
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  bool ok = true;
  for (mstring_object_t* m :
       {&r->directory, &r->target, &r->user_agent, &r->host, &r->login, &r->password, &r->ha1, &r->sent_realm}) {
    *m = mstring_object_create();
    ok = ok && *m != 0;
  }
  for (mstring_object_t& o : r->options) {
    o = mstring_object_create();
    ok = ok && o != 0;
  }
  for (mstring_object_t& o : r->challenge) {
    o = mstring_object_create();
    ok = ok && o != 0;
  }
  r->request_body = mstream_object_create();
  r->body = mstream_object_create();
  if (!ok || r->request_body == 0 || r->body == 0) {
    internal_free(r);
    internal_class.destroy(step);
    return 0;
  }
  internal_reset(r);
  return step;
}

int ucsrhttp_object_destroy(ucsrhttp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_free(r);
  return internal_class.destroy(step) == 1 ? 1 : 0;
}

int ucsrhttp_object_is(ucsrhttp_object_t handle) { return internal_class.get(handle) != nullptr ? 1 : 0; }

int ucsrhttp_clear(ucsrhttp_object_t step) {
  internal_record* r = internal_class.get(step);
  return r != nullptr && internal_reset(r) ? 1 : 0;
}

int ucsrhttp_init(ucsrhttp_object_t step, int32_t version) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || version != 1) return 0;
  internal_reset(r);
  r->initialised = 1;
  r->version = 1;
  return 1;
}

// --- path fields ---------------------------------------------------------------

int32_t ucsrhttp_check_directory(ustring_object_t directory) {
  int32_t n = 0;
  const uint32_t* s = ustring_get_data(directory, &n);
  if (!ustring_object_is(directory) || n < 0) return 305004;
  if (n == 0) return 300011;
  if (n > 255) return 300012;
  if (n == 1 && s[0] == '/') return 200;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const uint32_t a = s[i], b = s[i + 1];
    if ((a == '.' || a == '/') && (b == '.' || b == '/')) return 300008;
  }
  auto allowed = [](uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
  };
  for (int32_t i = 0; i < n; ++i) {
    if (!allowed(s[i])) return 300013;
  }
  const uint32_t last = s[n - 1];
  if (s[0] != '/' || !((last >= 'a' && last <= 'z') || (last >= '0' && last <= '9'))) return 300013;
  return 200;
}

int ucsrhttp_validate_path_fields(ucsrhttp_object_t step, ucsrfields_object_t reader, ucsrip_fields_result_t* result) {
  if (result == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  const ucsrip_field_reading reading(r != nullptr, reader, r != nullptr && r->initialised != 0, 305001, result);
  if (!reading.ready()) return 0;
  const ustring_object_t value = reading.value();
  int32_t code = 0;
  int32_t count = 0;
  int32_t http = ucsrhttp_version_11;
  if (ucsrip_read_field(reader, "directory", 1, value, 305001, &code) == 1) {
    code = ucsrhttp_check_directory(value);
    ++count;
    if (code == 200) {
      // A directory "/" alone adds nothing before the target name.
      const bool root = ustring_length(value) == 1;
      code = root ? (mstring_clear(r->directory) == 1 ? 200 : 305005)
                  : (stringconv_mstring_ascii_from_ustring(r->directory, value) == 1 ? 200 : 305005);
    }
  }
  if (code == 200) {
    if (ucsrip_read_field(reader, "http-version", 0, value, 305001, &code) == 1) {
      ++count;
      if (ustring_same_string(value, "1.0") == 1) {
        http = ucsrhttp_version_10;
      } else if (ustring_same_string(value, "1.1") != 1) {
        code = 300007;
      }
    } else if (code == 0) {
      code = 200;
    }
  }
  result->code = code;
  if (code != 200) return 0;
  r->path_http = http;
  r->http = http;
  result->count = count;
  return 1;
}

// --- the request ---------------------------------------------------------------

int ucsrhttp_request_set_host_infos(ucsrhttp_object_t step, mstring_object_t host, int32_t port, int32_t tls) {
  internal_record* r = internal_class.get(step);
  const int32_t n = mstring_length(host);
  if (r == nullptr || n < 3 || n > 255 || port < 1 || port > 65535) return 0;
  if (mstring_full_copy(r->host, host) != 1) return 0;
  r->port = port;
  r->tls = tls != 0 ? 1 : 0;
  return 1;
}

int ucsrhttp_request_set_target_infos(ucsrhttp_object_t step, ustring_object_t target, int32_t method) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || (method != ucsrhttp_method_get && method != ucsrhttp_method_post)) return 0;
  if (ustring_length(target) < 1 || ustring_is_ascii(target, nullptr) != 1) return 0;
  if (stringconv_mstring_ascii_from_ustring(r->target, target) != 1) return 0;
  r->method = method;
  internal_wipe_tail(r->request_body, 0);
  internal_forget_fetch(r);
  return 1;
}

int ucsrhttp_request_set_proxy_infos(ucsrhttp_object_t step, int32_t form) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || form < ucsrhttp_form_direct || form > ucsrhttp_form_digest) return 0;
  r->form = form;
  if (form >= ucsrhttp_form_basic) r->question = ucsrhttp_question_credentials;
  return 1;
}

int ucsrhttp_request_resume_credentials(ucsrhttp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || r->given_form == 0 || r->form != ucsrhttp_form_proxy || r->question != ucsrhttp_question_none) {
    return 0;
  }
  r->form = r->given_form;
  return 1;
}

int ucsrhttp_request_set_client_block(ucsrhttp_object_t step, mstream_object_t body) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || !mstream_object_is(body)) return 0;
  const int32_t position = mstream_get_position(body);
  const int ok = mstream_full_copy(r->request_body, body);
  mstream_set_position(body, static_cast<uint32_t>(position));
  return ok == 1 ? 1 : 0;
}

int ucsrhttp_request_clear(ucsrhttp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  r->method = ucsrhttp_method_none;
  r->http = r->path_http;
  r->form = ucsrhttp_form_unset;
  r->tls = 0;
  internal_wipe_tail(r->request_body, 0);
  mstring_clear(r->target);
  internal_forget_fetch(r);
  return 1;
}

int ucsrhttp_request_set_maximal_size(ucsrhttp_object_t step, int32_t size) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || size < 0 || size > ucsrhttp_max_body) return 0;
  r->request_max = size;
  return 1;
}

namespace {

bool internal_uri(internal_record* r, mstring_object_t out) {
  if (mstring_clear(out) != 1) return false;
  if (r->form != ucsrhttp_form_direct) {
    if (!internal_cat(out, "http://") || !internal_cat(out, r->host)) return false;
    // A proxy takes the port from this form: without it, it would go to 80.
    if (r->port != 80) {
      char digits[12];
      int32_t i = 11;
      digits[i] = 0;
      for (uint32_t v = static_cast<uint32_t>(r->port); v != 0; v /= 10) digits[--i] = static_cast<char>('0' + v % 10);
      if (!internal_cat(out, ":") || !internal_cat(out, digits + i)) return false;
    }
  }
  return internal_cat(out, r->directory) && internal_cat(out, r->target);
}

// The Basic line's value: Base64 of login ":" password.
bool internal_basic(internal_record* r, mstream_object_t out) {
  const mstring_object_t plain = mstring_object_create();
  const mstring_object_t coded = mstring_object_create();
  const bool ok = plain != 0 && coded != 0 && mstring_full_copy(plain, r->login) == 1 && internal_cat(plain, ":") &&
                  internal_cat(plain, r->password) && mstring_base64_from_mstring(coded, plain) == 1 &&
                  internal_put(out, "Proxy-Authorization: Basic ") && internal_put(out, coded) &&
                  internal_put(out, "\r\n");
  ucsrhttp_wipe_secret(plain);
  ucsrhttp_wipe_secret(coded);
  mstring_object_destroy(plain);
  mstring_object_destroy(coded);
  return ok;
}

// The Digest parameters, after the nonce count has moved on.
int32_t internal_digest(internal_record* r, mstream_object_t out) {
  if (mstring_is_empty(r->options[opt_nonce]) == 1) return 5070;
  r->nonce_count = (r->nonce_count + 1) & 0x0FFFFFFF;
  char nc[9];
  const uint8_t nc_bytes[4] = {static_cast<uint8_t>(r->nonce_count >> 24), static_cast<uint8_t>(r->nonce_count >> 16),
                               static_cast<uint8_t>(r->nonce_count >> 8), static_cast<uint8_t>(r->nonce_count)};
  internal_hex(nc_bytes, 4, nc);
  uint8_t random[8];
  if (random_buffer(sizeof random, random) != 1) return 5071;
  char cnonce[17];
  internal_hex(random, sizeof random, cnonce);
  platform_memset(random, 0, sizeof random);
  const mstring_object_t work = mstring_object_create();
  const mstring_object_t line = mstring_object_create();
  const mstring_object_t uri = mstring_object_create();
  int32_t code = 5072;
  char ha2[33];
  char response[33];
  const char* method = r->method == ucsrhttp_method_post ? "POST:" : "GET:";
  bool ok = work != 0 && line != 0 && uri != 0 && internal_uri(r, uri);
  if (ok && mstring_is_empty(r->ha1) == 1) {
    char ha1[33];
    ok = mstring_full_copy(work, r->login) == 1 && internal_cat(work, ":") &&
         internal_cat(work, r->options[opt_realm]) && internal_cat(work, ":") && internal_cat(work, r->password) &&
         internal_md5_hex(work, ha1);
    ucsrhttp_wipe_secret(work);
    const uint8_t* a = nullptr;
    uint32_t an = 0;
    if (ok && mstring_get_view(r->options[opt_algorithm], &a, &an) == 1 && an == 8) {
      if (internal_begins(a, 0, an, "MD5-sess")) {
        ok = mstring_from_string(work, ha1, 0) == 1 && internal_cat(work, ":") &&
             internal_cat(work, r->options[opt_nonce]) && internal_cat(work, ":") && internal_cat(work, cnonce) &&
             internal_md5_hex(work, ha1);
        ucsrhttp_wipe_secret(work);
      }
    }
    ok = ok && mstring_from_string(r->ha1, ha1, 0) == 1;
    callmem_zero_secure(ha1, sizeof ha1);
  }
  ok = ok && mstring_from_string(work, method, 0) == 1 && internal_cat(work, uri) && internal_md5_hex(work, ha2);
  ok = ok && mstring_full_copy(work, r->ha1) == 1 && internal_cat(work, ":") &&
       internal_cat(work, r->options[opt_nonce]) && internal_cat(work, ":") && internal_cat(work, nc) &&
       internal_cat(work, ":") && internal_cat(work, cnonce) && internal_cat(work, ":auth:") &&
       internal_cat(work, ha2) && internal_md5_hex(work, response);
  ucsrhttp_wipe_secret(work);
  ok = ok && internal_cat(line, "Proxy-Authorization: Digest username=\"") && internal_cat_quoted(line, r->login) &&
       internal_cat(line, "\",realm=\"") && internal_cat_quoted(line, r->options[opt_realm]) &&
       internal_cat(line, "\",nonce=\"") && internal_cat(line, r->options[opt_nonce]) &&
       internal_cat(line, "\",qop=auth,uri=\"") && internal_cat(line, uri) && internal_cat(line, "\"");
  if (ok && mstring_is_empty(r->options[opt_opaque]) != 1) {
    ok = internal_cat(line, ",opaque=\"") && internal_cat(line, r->options[opt_opaque]) && internal_cat(line, "\"");
  }
  ok = ok && internal_cat(line, ",nc=") && internal_cat(line, nc) && internal_cat(line, ",cnonce=\"") &&
       internal_cat(line, cnonce) && internal_cat(line, "\",response=\"") && internal_cat(line, response) &&
       internal_cat(line, "\"\r\n") && internal_put(out, line);
  if (ok) code = 0;
  ucsrhttp_wipe_secret(line);
  mstring_object_destroy(work);
  mstring_object_destroy(line);
  mstring_object_destroy(uri);
  return code;
}

}  // namespace

int ucsrhttp_request_build(ucsrhttp_object_t step, mstream_object_t out, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 20, 0;
  if (!mstream_object_is(out)) return *code = 21, 0;
  if (mstring_is_empty(r->user_agent) == 1) return *code = 22, 0;
  if (mstring_is_empty(r->target) == 1 || r->method == ucsrhttp_method_none) return *code = 23, 0;
  if (mstring_is_empty(r->host) == 1 || r->port == 0) return *code = 24, 0;
  if (r->form == ucsrhttp_form_unset) return *code = 25, 0;
  if (r->question != ucsrhttp_question_none) return *code = 26, 0;
  const int32_t body = mstream_get_size(r->request_body);
  // Refused before a byte goes out, as a response body over its limit is.
  if (body > r->request_max) return *code = internal_fail(r, 5, ucsrhttp_detail_too_large, 27), 0;
  const int32_t start = mstream_get_size(out);
  if (start < 0 || mstream_set_position(out, static_cast<uint32_t>(start)) != 1) return *code = 5021, 0;
  // A stream the credentials' line is in leaves no copy of it behind when it
  // outgrows its array.
  std::optional<callmem_wipe_scope> wipe;
  if (r->form == ucsrhttp_form_basic || r->form == ucsrhttp_form_digest) wipe.emplace();
  const mstring_object_t uri = mstring_object_create();
  int32_t failure = 5001;
  bool ok = uri != 0 && internal_uri(r, uri) &&
            internal_put(out, r->method == ucsrhttp_method_post ? "POST " : "GET ") && internal_put(out, uri) &&
            internal_put(out, r->http == ucsrhttp_version_10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n") &&
            internal_put(out, "Host: ") && internal_put(out, r->host);
  mstring_object_destroy(uri);
  if (ok && r->port != 80) ok = internal_put(out, ":") && internal_put_decimal(out, static_cast<uint32_t>(r->port));
  ok = ok && internal_put(out, "\r\nAccept: */*\r\nUser-agent: ") && internal_put(out, r->user_agent) &&
       internal_put(out, "\r\n");
  if (ok && r->form == ucsrhttp_form_basic) {
    ok = internal_basic(r, out);
    if (!ok) failure = 5061;
  } else if (ok && r->form == ucsrhttp_form_digest) {
    const int32_t digest = internal_digest(r, out);
    ok = digest == 0;
    if (!ok) failure = digest;
  }
  if (ok && body > 0) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    ok = internal_put(out, "Content-type: application/octet-stream\r\nContent-length: ") &&
         internal_put_decimal(out, static_cast<uint32_t>(body)) && internal_put(out, "\r\n\r\n") &&
         mstream_get_view(r->request_body, &bytes, &size, &position) == 1 && internal_put(out, bytes, size);
  } else if (ok && r->method == ucsrhttp_method_post) {
    ok = internal_put(out, "Content-length: 0\r\n\r\n");
  } else if (ok) {
    // A request without a body says nothing of its length.
    ok = internal_put(out, "\r\n");
  }
  if (!ok) {
    internal_wipe_tail(out, static_cast<uint32_t>(start));
    return *code = failure, 0;
  }
  // A 407 to this request for the same realm refuses these credentials.
  const bool carried = r->form == ucsrhttp_form_basic || r->form == ucsrhttp_form_digest;
  if (!(carried ? mstring_full_copy(r->sent_realm, r->options[opt_realm]) == 1 : mstring_clear(r->sent_realm) == 1)) {
    internal_wipe_tail(out, static_cast<uint32_t>(start));
    return *code = 5023, 0;
  }
  internal_reset_response(r);
  *code = 0;
  return 1;
}

int ucsrhttp_get_uri(ucsrhttp_object_t step, mstring_object_t out) {
  internal_record* r = internal_class.get(step);
  return r != nullptr && mstring_object_is(out) && internal_uri(r, out) ? 1 : 0;
}

// --- the response --------------------------------------------------------------

int ucsrhttp_response_set_maximal_size(ucsrhttp_object_t step, int32_t size) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || size < 1 || size > ucsrhttp_max_body) return 0;
  r->max_size = size;
  return 1;
}

namespace {

struct internal_parse {
  internal_record* r;
  const uint8_t* b;
  uint32_t n;
  bool open;
};

// Reads the challenge options of a Proxy-Authenticate value [at, end) into
// `into`; one for Basic, a comma-separated list for Digest.
int32_t internal_options_read(internal_record* r, mstring_object_t* into, const uint8_t* b, uint32_t at, uint32_t end,
                              bool list) {
  for (;;) {
    int32_t which = -1;
    for (int32_t i = 0; i < internal_options && which < 0; ++i) {
      if (internal_begins(b, at, end, internal_option_names[i])) which = i;
    }
    if (which < 0) return internal_invalid(r, 46);
    at += internal_length(internal_option_names[which]);
    uint32_t from = at;
    uint32_t to = at;
    if (at < end && b[at] == '"') {
      from = ++at;
      while (at < end && b[at] != '"') ++at;
      if (at >= end) return internal_invalid(r, 44);
      to = at++;
    } else {
      while (at < end && b[at] != '\t' && b[at] != '\n' && b[at] != '\r' && b[at] != ' ' && b[at] != ',') ++at;
      to = at;
    }
    if (to == from) return internal_invalid(r, 45);
    const uint32_t length = to - from > internal_max_option ? internal_max_option : to - from;
    if (mstring_load_from_buffer(into[which], length, b + from) != 1) return 5041;
    if (!list) return 0;
    while (at < end && (b[at] == ' ' || b[at] == '\t')) ++at;
    if (at < end && b[at] == ',') {
      ++at;
      while (at < end && (b[at] == ' ' || b[at] == '\t')) ++at;
    }
    if (at >= end) return 0;
  }
}

bool internal_is_space(uint8_t c) { return c == ' ' || c == '\t'; }

// Calls f(from, to) for each element [from, to) of the comma-separated list
// in [at, end), empty ones skipped, until f returns false; the number of
// elements f was called for.
template <class F>
uint32_t internal_each_element(const uint8_t* b, uint32_t at, uint32_t end, F f) {
  uint32_t count = 0;
  while (at < end) {
    while (at < end && (internal_is_space(b[at]) || b[at] == ',')) ++at;
    uint32_t to = at;
    while (to < end && !internal_is_space(b[to]) && b[to] != ',') ++to;
    if (to == at) break;
    ++count;
    if (!f(at, to)) break;
    at = to;
  }
  return count;
}

// Whether element [at, to) is `word`, case ignored.
bool internal_is_word(const uint8_t* b, uint32_t at, uint32_t to, const char* word) {
  return to - at == internal_length(word) && internal_begins(b, at, to, word);
}

// Whether the comma-separated list in `m` holds `word`, case ignored.
bool internal_list_has(mstring_object_t m, const char* word) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (mstring_get_view(m, &b, &n) != 1) return false;
  bool found = false;
  internal_each_element(b, 0, n, [&](uint32_t at, uint32_t to) {
    found = internal_is_word(b, at, to, word);
    return !found;
  });
  return found;
}

bool internal_same(mstring_object_t m, const char* word) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  return mstring_get_view(m, &b, &n) == 1 && n == internal_length(word) && internal_begins(b, 0, n, word);
}

// Takes the challenge just read when it is usable and better than the one
// held: the first usable Digest, else the first Basic.
int32_t internal_adopt(internal_record* r, int32_t scheme) {
  const mstring_object_t* c = r->challenge;
  if (mstring_is_empty(c[opt_realm]) == 1 || (scheme == ucsrhttp_form_digest && mstring_is_empty(c[opt_nonce]) == 1)) {
    r->malformed = true;
    return 0;
  }
  if (scheme == ucsrhttp_form_digest) {
    // Only MD5 and quality of protection "auth" are spoken.
    const bool md5 = mstring_is_empty(c[opt_algorithm]) == 1 || internal_same(c[opt_algorithm], "MD5") ||
                     internal_same(c[opt_algorithm], "MD5-sess");
    const bool auth = mstring_is_empty(c[opt_qop]) == 1 || internal_list_has(c[opt_qop], "auth");
    if (!md5 || !auth) {
      r->incompatible = true;
      return 0;
    }
    if (r->chosen == ucsrhttp_form_digest) return 0;
  } else if (r->chosen != 0) {
    return 0;
  }
  for (int32_t i = 0; i < internal_options; ++i) {
    if (mstring_full_copy(r->options[i], c[i]) != 1) return 5041;
  }
  r->chosen = scheme;
  return 0;
}

// A Content-Length value: one number, or a list of equal ones.
int32_t internal_content_length(internal_record* r, const uint8_t* b, uint32_t at, uint32_t end) {
  if (r->chunked) return internal_invalid(r, 36);
  int64_t length = -1;
  for (;;) {
    while (at < end && internal_is_space(b[at])) ++at;
    if (at >= end || b[at] < '0' || b[at] > '9') return internal_invalid(r, 39);
    int64_t value = 0;
    for (; at < end && b[at] >= '0' && b[at] <= '9'; ++at) {
      value = value * 10 + (b[at] - '0');
      if (value > 0x7FFFFFFF) return internal_fail(r, 5, 6, 40);
    }
    if (length >= 0 && value != length) return internal_invalid(r, 36);
    length = value;
    while (at < end && internal_is_space(b[at])) ++at;
    if (at >= end) break;
    if (b[at] != ',') return internal_invalid(r, 39);
    ++at;
  }
  if (r->content_length >= 0 && r->content_length != length) return internal_invalid(r, 36);
  r->content_length = static_cast<int32_t>(length);
  return 0;
}

// A Connection value: a list of options, of which "close" and "keep-alive"
// matter; "close" wins.
int32_t internal_connection(internal_record* r, const uint8_t* b, uint32_t at, uint32_t end) {
  const uint32_t count = internal_each_element(b, at, end, [&](uint32_t from, uint32_t to) {
    if (internal_is_word(b, from, to, "close")) {
      r->connection = ucsrhttp_connection_close;
    } else if (internal_is_word(b, from, to, "keep-alive") && r->connection != ucsrhttp_connection_close) {
      r->connection = ucsrhttp_connection_keep_alive;
    }
    return true;
  });
  return count != 0 ? 0 : internal_invalid(r, 43);
}

// A Transfer-Encoding value. Only "chunked", once and as the last coding, is
// spoken: with any other coding the body would be handed out still coded, so
// it is refused as a content coding is. An HTTP/1.0 message has no transfer
// codings: one that names any was passed on by a hop that did not decode it,
// so its framing cannot be trusted, whatever else it says.
int32_t internal_transfer_coding(internal_record* r, const uint8_t* b, uint32_t at, uint32_t end) {
  if (r->response_http == ucsrhttp_version_10) return internal_invalid(r, 47);
  if (r->content_length >= 0) return internal_invalid(r, 36);
  bool spoken = true;
  const uint32_t count = internal_each_element(b, at, end, [&](uint32_t from, uint32_t to) {
    spoken = !r->chunked && internal_is_word(b, from, to, "chunked");
    if (spoken) r->chunked = true;
    return spoken;
  });
  return count != 0 && spoken ? 0 : internal_invalid(r, 47);
}

// One header field line [at, end); 0 when accepted or skipped.
int32_t internal_field(internal_record* r, const uint8_t* b, uint32_t at, uint32_t end) {
  static constexpr const char* names[] = {"Content-Length:", "Content-Encoding:", "Connection:",
                                          "Proxy-Authenticate:", "Transfer-encoding:"};
  const char* const* name =
      std::find_if(std::begin(names), std::end(names), [&](const char* n) { return internal_begins(b, at, end, n); });
  if (name == std::end(names)) return 0;
  at += internal_length(*name);
  while (at < end && internal_is_space(b[at])) ++at;
  switch (name - std::begin(names)) {
    case 0:
      return internal_content_length(r, b, at, end);
    case 1:
      return internal_invalid(r, 41);
    case 2:
      return internal_connection(r, b, at, end);
    case 3: {  // Proxy-Authenticate: one challenge per line
      r->challenges = true;
      const int32_t scheme = internal_take(b, &at, end, "basic ")    ? ucsrhttp_form_basic
                             : internal_take(b, &at, end, "digest ") ? ucsrhttp_form_digest
                                                                     : 0;
      if (scheme == 0) {
        // Another scheme may stand beside one this step speaks.
        r->incompatible = true;
        return 0;
      }
      while (at < end && internal_is_space(b[at])) ++at;
      for (mstring_object_t o : r->challenge) mstring_clear(o);
      const int32_t code = internal_options_read(r, r->challenge, b, at, end, scheme == ucsrhttp_form_digest);
      return code != 0 ? code : internal_adopt(r, scheme);
    }
    default:
      return internal_transfer_coding(r, b, at, end);
  }
}

// The header of the response that begins at `start`, once its end has
// arrived. 0 when it is acceptable, internal_interim for a 1xx response.
int32_t internal_header(internal_record* r, const uint8_t* b, uint32_t start, uint32_t header_end) {
  const int32_t form = r->form;
  internal_reset_response(r);
  r->form = form;
  r->response_start = start;
  r->header_length = header_end;
  const uint32_t status_end = internal_crlf(b, start, header_end);
  // The protocol name compares in its exact case; a later 1.x answers as 1.1.
  if (!(status_end >= start + 9 && platform_memcmp(b + start, "HTTP/1.", 7) == 0 && b[start + 7] >= '0' &&
        b[start + 7] <= '9' && b[start + 8] == ' ')) {
    return internal_invalid(r, 37);
  }
  r->response_http = b[start + 7] == '0' ? ucsrhttp_version_10 : ucsrhttp_version_11;
  uint32_t at = start + 9;
  while (at < status_end && b[at] == ' ') ++at;
  int32_t status = 0;
  uint32_t digits = 0;
  for (; at < status_end && b[at] >= '0' && b[at] <= '9'; ++at, ++digits) {
    if (digits < 3) status = status * 10 + (b[at] - '0');
  }
  if (digits == 0 || digits > 3 || at >= status_end || b[at] != ' ') return internal_invalid(r, 38);
  r->status = status;
  const bool direct = form == ucsrhttp_form_direct || form == ucsrhttp_form_unset;
  // No protocol switch was asked for; other interim answers precede the final one.
  if (status >= 100 && status <= 199 && status != 101) return internal_interim;
  if (status == 401) return internal_fail(r, 2, 1, 50);
  if (status == 404) return internal_fail(r, 4, 5, 51);
  if (status == 407 && direct) return internal_fail(r, 2, 1, 50);
  // No range is ever asked for, so only an answer whose body is the whole
  // representation (or none at all) ends a fetch well: 206, 226, 207 and the
  // other 2xx would hand out part of a file, or something else, as the file.
  const bool whole = status == 200 || status == 201 || status == 202 || status == 203 || status == 204;
  if (status != 407 && !whole) return internal_invalid(r, 38);
  // The fields, line by line up to the empty line.
  for (uint32_t line = status_end + 2; line + 2 < header_end;) {
    const uint32_t end = internal_crlf(b, line, header_end);
    const int32_t code = internal_field(r, b, line, end);
    if (code != 0) return code;
    line = end + 2;
  }
  if (status == 204 && (r->content_length >= 0 || r->chunked)) return internal_invalid(r, 36);
  if (status == 407) {
    if (r->chosen == 0) {
      // Only challenges of other schemes or variants: nothing to answer with.
      if (r->incompatible && !r->malformed) return internal_fail(r, 2, 2, 49);
      return internal_fail(r, 2, 7, 36);
    }
    // The same realm again after credentials went: they were refused. A
    // Digest nonce that merely went stale is answered once more.
    const uint8_t* sent = nullptr;
    const uint8_t* realm = nullptr;
    uint32_t sn = 0, rn = 0;
    if (mstring_get_view(r->sent_realm, &sent, &sn) != 1 || mstring_get_view(r->options[opt_realm], &realm, &rn) != 1) {
      return 5042;
    }
    if (sn > 0 && sn == rn && platform_memcmp(sent, realm, sn) == 0) {
      const bool stale = r->chosen == ucsrhttp_form_digest && internal_same(r->options[opt_stale], "true");
      if (!stale || r->stale_retried != 0) {
        // Refused: never sent again, not even by a restart.
        internal_wipe_credentials(r);
        r->given_form = 0;
        return internal_fail(r, 2, ucsrhttp_detail_credentials_refused, 56);
      }
      r->stale_retried = 1;
    }
    r->form = r->chosen;
    r->question = ucsrhttp_question_credentials;
  } else if (r->challenges) {
    return internal_fail(r, 2, 7, 36);
  }
  r->header_parsed = 1;
  return 0;
}

// More bytes are needed: wait while the connection is open; a closed one
// cannot bring them.
int32_t internal_more(internal_record* r, bool open) { return open ? 35 : internal_invalid(r, 52); }

int32_t internal_hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The chunk size line at `at`: 0 with its size and the position of its
// "\r\n", or a code. Each verdict rests on the bytes already read, so a
// response split anywhere gets the verdict of the whole one.
int32_t internal_size_line(internal_record* r, const uint8_t* b, uint32_t at, uint32_t n, bool open, uint32_t* size,
                           uint32_t* end) {
  uint32_t i = at;
  uint32_t value = 0;
  for (; i < n && internal_hex_digit(b[i]) >= 0; ++i) {
    // At most 7 digits.
    if (i - at == 7) return internal_invalid(r, 53);
    value = value * 16 + static_cast<uint32_t>(internal_hex_digit(b[i]));
  }
  if (i == n) return internal_more(r, open);
  if (i == at && b[i] == '\r') {
    if (i + 1 == n) return internal_more(r, open);
    return b[i + 1] == '\n' ? internal_invalid(r, 36) : internal_invalid(r, 53);
  }
  if (i == at) return internal_invalid(r, 53);
  // Extensions after a semicolon are not for this step: skipped.
  bool extension = false;
  for (; i < n; ++i) {
    if (i - at > internal_max_chunk_line) return internal_invalid(r, 53);
    const uint8_t c = b[i];
    if (c == '\r') {
      if (i + 1 == n) return internal_more(r, open);
      if (b[i + 1] != '\n') return internal_invalid(r, 53);
      *size = value;
      *end = i;
      return 0;
    }
    if (c == '\n') return internal_invalid(r, 53);
    if (c == ';') {
      extension = true;
    } else if (!extension && !internal_is_space(c)) {
      return internal_invalid(r, 53);
    }
  }
  return internal_more(r, open);
}

// The chunked body, decoded from the stored chunk position on.
int32_t internal_chunks(internal_record* r, const uint8_t* b, uint32_t n, bool open) {
  for (;;) {
    uint32_t size = 0;
    uint32_t end = 0;
    if (int32_t code = internal_size_line(r, b, r->chunk_position, n, open, &size, &end); code != 0) return code;
    if (size == 0) {
      // Only a bare final line, and nothing after it, leaves the connection
      // ready for the next response.
      const uint32_t last = end + 2;
      const bool clean = n == last + 2 && b[last] == '\r' && b[last + 1] == '\n';
      if (!clean) r->connection = ucsrhttp_connection_close;
      return 0;
    }
    // The limit is checked on the size line, before the chunk arrives.
    if (static_cast<uint64_t>(r->body_length) + size > static_cast<uint64_t>(r->max_size)) {
      return internal_fail(r, 5, 6, 55);
    }
    const uint64_t next = static_cast<uint64_t>(end) + 2 + size + 2;
    if (next > n) return internal_more(r, open);
    if (mstream_write_from_buffer(r->body, size, b + end + 2) != 1) return 5040;
    r->body_length += static_cast<int32_t>(size);
    r->chunk_position = static_cast<uint32_t>(next);
  }
}

// A body sized by Content-Length or by the close of the connection.
int32_t internal_identity(internal_record* r, const uint8_t* b, uint32_t n, bool open) {
  const uint32_t available = n - r->header_length;
  if (r->content_length >= 0) {
    const uint32_t length = static_cast<uint32_t>(r->content_length);
    const uint32_t taken = available < length ? available : length;
    if (taken > static_cast<uint32_t>(r->max_size)) return internal_fail(r, 5, 6, 55);
    r->body_length = static_cast<int32_t>(taken);
    if (available < length) return internal_more(r, open);
    // Bytes beyond the length are no part of this body, and the connection
    // that carried them cannot carry the next response.
    if (available > length) r->connection = ucsrhttp_connection_close;
  } else {
    // Without a length only the close ends the body, whatever the version.
    if (available > static_cast<uint32_t>(r->max_size)) return internal_fail(r, 5, 6, 55);
    r->body_length = static_cast<int32_t>(available);
    if (open) return 35;
    r->connection = ucsrhttp_connection_close;
  }
  mstream_clear(r->body);
  return internal_put(r->body, b + r->header_length, static_cast<uint32_t>(r->body_length)) ? 0 : 5040;
}

}  // namespace

int ucsrhttp_response_parse(ucsrhttp_object_t step, mstream_object_t raw, int32_t open, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 30, 0;
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  uint32_t position = 0;
  if (mstream_get_view(raw, &b, &n, &position) != 1) return *code = 31, 0;
  if (r->max_size == 0) return *code = 32, 0;
  r->failure_kind = 0;
  r->failure_detail = 0;
  if (r->complete != 0) return *code = r->question == ucsrhttp_question_credentials ? 54 : 0, *code == 0 ? 1 : 0;
  while (r->header_parsed == 0) {
    // A SOCKS reply where a response was expected: a proxy is in the way.
    if (n >= 2 && b[0] == 0x00 && b[1] == 0x5B) return *code = internal_fail(r, 2, 1, 34), 0;
    // Interim responses count towards the header's limit.
    uint32_t end = 0;
    for (uint32_t i = r->response_start; i + 3 < n && end == 0; ++i) {
      if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') end = i + 4;
    }
    if (end == 0 || end > ucsrhttp_max_header) {
      if (end != 0 || n > ucsrhttp_max_header) return *code = internal_invalid(r, 33), 0;
      return *code = internal_more(r, open != 0), 0;
    }
    const int32_t header = internal_header(r, b, r->response_start, end);
    if (header == internal_interim) {
      internal_reset_response(r);
      r->response_start = end;
      continue;
    }
    if (header != 0) return *code = header, 0;
    r->chunk_position = end;
  }
  int32_t body = 0;
  if (r->status == 204) {
    // Complete at the end of its header; anything after it belongs to no response.
    r->body_length = 0;
    if (n > r->header_length) r->connection = ucsrhttp_connection_close;
  } else if (r->chunked) {
    // Only a message of 1.1 or later gets here chunked; a 1.1 answer to a 1.0
    // request is decoded too, never handed out with its chunk lines.
    body = internal_chunks(r, b, n, open != 0);
  } else {
    body = internal_identity(r, b, n, open != 0);
  }
  if (body != 0) return *code = body, 0;
  r->complete = 1;
  if (r->connection == ucsrhttp_connection_none) {
    r->connection =
        r->response_http == ucsrhttp_version_10 ? ucsrhttp_connection_close : ucsrhttp_connection_keep_alive;
  }
  mstream_set_position(r->body, 0);
  if (r->question == ucsrhttp_question_credentials) return *code = 54, 0;
  *code = 0;
  return 1;
}

int ucsrhttp_response_clear(ucsrhttp_object_t step) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  internal_reset_response(r);
  return 1;
}

int ucsrhttp_response_get_body_content(ucsrhttp_object_t step, mstream_object_t out) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || r->complete == 0 || !mstream_object_is(out)) return 0;
  return mstream_full_copy(out, r->body) == 1 && mstream_set_position(out, 0) == 1 ? 1 : 0;
}

int32_t ucsrhttp_response_get_body_length(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->body_length : -1;
}

int32_t ucsrhttp_response_get_content_length(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->content_length : -1;
}

int32_t ucsrhttp_response_get_status_code(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->status : -1;
}

int32_t ucsrhttp_response_get_connection_field(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  return r != nullptr ? r->connection : 0;
}

// --- questions and answers -------------------------------------------------------

int ucsrhttp_has_question(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  if (r == nullptr) return 0;
  return r->question != ucsrhttp_question_none || mstring_is_empty(r->user_agent) == 1 || r->status == 407 ? 1 : 0;
}

int ucsrhttp_get_question(ucsrhttp_object_t step, ustring_object_t out) {
  internal_record* r = internal_class.get(step);
  if (r == nullptr || !ustring_object_is(out)) return 0;
  if (mstring_is_empty(r->user_agent) == 1) {
    if (ustring_from_string(out, ucsrhttp_user_agent_question, 0) != 1) return 0;
    r->question = ucsrhttp_question_user_agent;
    return 1;
  }
  if (r->question != ucsrhttp_question_credentials && r->status != 407) return 0;
  const char* subject = nullptr;
  if (r->form == ucsrhttp_form_basic) subject = "proxy_auth_basic";
  if (r->form == ucsrhttp_form_digest) subject = "proxy_auth_digest";
  if (subject == nullptr) return 0;
  // The realm comes from the proxy: it is escaped before it enters the block.
  const mstring_object_t text = mstring_object_create();
  bool ok = text != 0 && mstring_from_string(text, "<ucsr-question component='HTTP' subject='", 0) == 1 &&
            internal_cat(text, subject) && internal_cat(text, "'>\n\t<name>");
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  ok = ok && mstring_get_view(r->options[opt_realm], &b, &n) == 1;
  for (uint32_t i = 0; ok && i < n; ++i) {
    if (b[i] == '&') {
      ok = internal_cat(text, "&amp;");
    } else if (b[i] == '<') {
      ok = internal_cat(text, "&lt;");
    } else if (b[i] == '\'') {
      ok = internal_cat(text, "&apos;");
    } else {
      ok = mstring_byte_extend(text, b[i]) == 1;
    }
  }
  ok = ok && internal_cat(text, "</name>\n</ucsr-question>") && mstring_byte_extend(text, 0) == 1;
  const uint8_t* t = nullptr;
  ok = ok && mstring_get_view(text, &t, &n) == 1 &&
       ustring_from_string(out, reinterpret_cast<const char*>(t), 0) == 1;
  mstring_object_destroy(text);
  return ok ? 1 : 0;
}

namespace {

// Reads a required field of an answer into `m` as UTF-8; `missing` when it
// is not there, `other` for another failure.
int32_t internal_answer_field(ucsrfields_object_t reader, const char* key, ustring_object_t value, mstring_object_t m,
                              int32_t missing, int32_t other, int32_t storage) {
  int32_t got = 0;
  if (ucsrfields_get_fields_value(reader, key, value, 1, &got) != 1) return got == 7 || got == 8 ? missing : other;
  const int stored = stringconv_mstring_utf8_from_ustring(m, value, 0);
  ucsrtoolbox_wipe_value(value);
  return stored == 1 ? 0 : storage;
}

}  // namespace

int ucsrhttp_set_answer(ucsrhttp_object_t step, ucsrfields_object_t reader, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(step);
  if (r == nullptr) return *code = 1, 0;
  if (!ucsrfields_object_is(reader)) return *code = 2, 0;
  if (r->question == ucsrhttp_question_none) return *code = 3, 0;
  const ustring_object_t subject = ucsrfields_get_qa_subject_ref(reader);
  if (ustring_length(subject) < 1) return *code = 5001, 0;
  const ustring_object_t value = ustring_object_create();
  int32_t result = 0;
  if (r->question == ucsrhttp_question_credentials) {
    const char* want = r->form == ucsrhttp_form_digest ? "proxy_auth_digest" : "proxy_auth_basic";
    if (ustring_same_string(subject, want) != 1) {
      result = 4;
    } else if (value == 0) {
      result = 5008;
    } else {
      result = internal_answer_field(reader, "login", value, r->login, 6, 5009, 5010);
      if (result == 0) result = internal_answer_field(reader, "password", value, r->password, 7, 5011, 5016);
      if (result == 0 && ucsrfields_get_remaining_field_count(reader) != 0) result = 8;
    }
    if (result == 0) {
      r->nonce_count = 0;
      ucsrhttp_wipe_secret(r->ha1);
      r->given_form = r->form;
    } else {
      internal_wipe_credentials(r);
      r->given_form = 0;
    }
  } else if (r->question == ucsrhttp_question_user_agent) {
    if (ustring_same_string(subject, "user_agent") != 1) {
      result = 4;
    } else if (value == 0) {
      result = 5003;
    } else {
      result = internal_answer_field(reader, "user-agent", value, r->user_agent, 5, 5004, 5006);
      if (result == 0 && ucsrfields_get_remaining_field_count(reader) != 0) result = 8;
    }
    if (result != 0) mstring_clear(r->user_agent);
  } else {
    result = 5002;
  }
  ustring_object_destroy(value);
  if (result != 0) return *code = result, 0;
  r->question = ucsrhttp_question_none;
  *code = 0;
  return 1;
}

int ucsrhttp_get_error(ucsrhttp_object_t step, int32_t* kind, ucsrip_error_t* record, int32_t* code) {
  const internal_record* r = internal_class.get(step);
  return ucsrip_report_error(r != nullptr, 60, 5, r != nullptr ? r->failure_kind : 0, r != nullptr ? r->failure_detail : 0, kind, record,
                             code);
}

int ucsrhttp_wipe_secret(mstring_object_t secret) {
  const uint8_t* view = nullptr;
  uint32_t n = 0;
  if (mstring_get_view(secret, &view, &n) == 1 && view != nullptr && n > 0) {
    // Overwritten where they lie, for a test to look at: a resize could move
    // the array and free the old one as it was. The secure clear then takes
    // the spare capacity too.
    uint8_t* bytes = const_cast<uint8_t*>(view);
    callmem_zero_secure(bytes, n);
    if (const ucsrhttp_wipe_watch_t watch = internal_wipe_watch.load(); watch != nullptr) watch(bytes, n);
  }
  return mstring_clear_secure(secret);
}

void ucsrhttp_test_watch_wipes(ucsrhttp_wipe_watch_t watch) { internal_wipe_watch.store(watch); }

int32_t ucsrhttp_test_held_secrets(ucsrhttp_object_t step) {
  const internal_record* r = internal_class.get(step);
  if (r == nullptr) return -1;
  int32_t held = 0;
  for (mstring_object_t m : {r->login, r->password, r->ha1}) held += mstring_is_empty(m) == 1 ? 0 : 1;
  return held;
}
