// Runs fetches on the network back-end against loopback servers: questions
// answered from the test's own blocks, bounded loops.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../nettest/nettest.h"
#include "manucsr/manucsr.h"
#include "manucsr4idthr0/manucsr4idthr0.h"
#include "ucsrtcp/ucsrtcp.h"
#include "net_server.h"
#include "ucsrswitch/ucsrswitch.h"

// Both test fixtures expand this list inside the braces of their testkit_units member, so a unit
// added here reaches the loopback tests and the real-server tests alike.
#define DRIVERTEST_UNITS                                                                                      \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),     \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),              \
      TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree),              \
      TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n), TESTKIT_UNIT(callnet), TESTKIT_UNIT(ucsrswitch),                 \
      TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields), TESTKIT_UNIT(ucsrip),          \
      TESTKIT_UNIT(ucsrdns), TESTKIT_UNIT(ucsrhttp), TESTKIT_UNIT(ucsrtcp), TESTKIT_UNIT(manucsr4idthr0)

// Puts the fields in the order the back-end demands: location, domain-name, port, directory, then
// `extra`. ValidatesPaths shows a directory before the port refused with 300005, so `extra` may
// only hold what can follow the directory, such as an http-version. Nothing is escaped here, so
// the arguments must already be fit for XML.
inline std::string drivertest_path(uint16_t port, const std::string& extra = "", const std::string& location = "loopback",
                                   const std::string& host = "www.zivaron.example", const std::string& dir = "/") {
  return nettest_path("<location>" + location + "</location><domain-name>" + host + "</domain-name><port>" +
                      std::to_string(port) + "</port><directory>" + dir + "</directory>" + extra);
}

// The fields are markup and go in as they are, while component and subject land in single-quoted
// attributes and so must hold no quote.
inline std::string drivertest_answer(const std::string& component, const std::string& subject,
                                     const std::string& fields) {
  return "<ucsr-answer component='" + component + "' subject='" + subject + "'>" + fields + "</ucsr-answer>";
}

inline const std::string drivertest_direct = drivertest_answer("TCP", "proxy_info", "<proxy>DIRECT</proxy>");

// What a fetch ended with.
struct drivertest_result {
  // The last state a successful proceed gave. It stays 0 when begin is refused, and shows running
  // when the fetch was cut off by `max_calls`.
  int32_t state = 0;
  // This and `error` are filled only for a fetch that ended as failed.
  int32_t kind = 0;
  manucsr_fetch_error_t error{};
  // Each ready block replaces the one before it.
  std::string body;
  // Every question in the order it came, repeats included, so tests can count how often something
  // was asked.
  std::vector<std::string> questions;
  int32_t proceed_code = 0;  // a failed proceed's code
  // The proceed that ends the loop is not counted: a fetch done on its fifth proceed leaves 4.
  int calls = 0;
};

// Answers by subject; the proxy question gets `proxy` (DIRECT by default),
// and `later_proxy` instead after its first time when that is set.
struct drivertest_answers {
  std::string proxy = drivertest_direct;
  std::string later_proxy;
  std::string credentials;  // for the HTTP or SOCKS credentials questions
  std::function<void()> before_credentials;  // runs before they are answered
};

// Runs one fetch of `target` from begin to end (or until `max_calls`
// proceeds), answering every question; `limit` is the response's limit.
inline drivertest_result drivertest_fetch(rootclass_object_t backend, const std::string& target,
                                          const drivertest_answers& answers = {}, int32_t kind = 201,
                                          const std::string& body = "", uint32_t limit = 262144,
                                          int max_calls = 3000, bool end = true, uint32_t request_limit = 262144) {
  drivertest_result out;
  ucsrtest_string t(target);
  // The request's limit comes first in the record, though it is the last parameter of this
  // function.
  const manucsr_fetch_limits_t limits{request_limit, limit};
  int32_t id = 0, code = 0;
  if (manucsr4idthr0_fetch_begin(backend, t, kind, &limits, &id, &code) != 1) {
    out.proceed_code = code;
    return out;
  }
  // The bound turns a fetch that never finishes into a result the test can check, instead of a
  // hang.
  for (; out.calls < max_calls; ++out.calls) {
    int32_t state = 0;
    if (manucsr4idthr0_fetch_proceed(backend, id, &state, nullptr, &code) != 1) {
      out.proceed_code = code;
      break;
    }
    out.state = state;
    if (state == manucsr_state_question) {
      ucsrtest_string q;
      manucsr4idthr0_fetch_get_question(backend, id, q, &code);
      const std::string text = q.text();
      out.questions.push_back(text);
      std::string a;
      if (text.find("'proxy_info'") != std::string::npos) {
        // The current question is already in the list, so the first proxy question counts 1 and
        // gets `proxy`; from the second on the count is above 1 and `later_proxy` takes over.
        const bool later = !answers.later_proxy.empty() &&
                           std::count_if(out.questions.begin(), out.questions.end(), [](const std::string& x) {
                             return x.find("'proxy_info'") != std::string::npos;
                           }) > 1;
        a = later ? answers.later_proxy : answers.proxy;
      } else if (text.find("'user_agent'") != std::string::npos) {
        // Tests that compare the whole request expect this same zp/1 in its User-agent line.
        a = drivertest_answer("HTTP", "user_agent", "<user-agent>zp/1</user-agent>");
      } else {
        // Whatever is neither the proxy nor the user agent is taken for a credentials question.
        if (answers.before_credentials) answers.before_credentials();
        a = answers.credentials;
      }
      ucsrtest_string at(a);
      if (manucsr4idthr0_fetch_set_answer(backend, id, at, &code) != 1) {
        out.proceed_code = code;
        break;
      }
    } else if (state == manucsr_state_block_wanted) {
      const mstream_object_t s = mstream_object_create();
      if (!body.empty()) mstream_write_from_buffer(s, static_cast<uint32_t>(body.size()), body.data());
      // Rewinds the stream so the body just written lies ahead of its position. The whole body
      // goes over as one block.
      mstream_set_position(s, 0);
      manucsr4idthr0_fetch_set_block(backend, id, s, &code);
      mstream_object_destroy(s);
    } else if (state == manucsr_state_block_ready) {
      const mstream_object_t s = mstream_object_create();
      manucsr4idthr0_fetch_get_block(backend, id, s, &code);
      out.body = nettest_stream_text(s);
      mstream_object_destroy(s);
    } else if (state == manucsr_state_done || state == manucsr_state_cancelled || state == manucsr_state_failed) {
      break;
    }
  }
  // The error must be read before the fetch is ended below: with no fetch running, get_error is
  // refused with 280006.
  if (out.state == manucsr_state_failed) manucsr4idthr0_fetch_get_error(backend, id, &out.kind, &out.error, &code);
  // With `end` false the fetch stays open, and the caller has to end fetch 42 itself.
  if (end) manucsr4idthr0_fetch_end(backend, id, &code);
  return out;
}
