// Helpers of the tests that resolve through web servers: path blocks of
// loopback servers, lookup documents, responses, and a fetch of a file on a
// resolved root.
#pragma once

#include <string>

#include "genztest.h"

namespace lookuptest {

// Builds the texts a lookup server would send and reads a file back through a resolved root. A
// path block from server_path can serve as the root in doc_options, lookup_doc wraps that in a
// lookup document, and ok_response puts HTTP headers in front. In the other direction, fetch opens
// a path block and drives the manager's state machine until the transfer ends.
inline const std::string ns_host = "zns.test.example";

// The arguments go into the XML unescaped, so they must not hold characters such as < or &.
inline std::string server_path(uint16_t port, const std::string& location = "loopback", const std::string& host = ns_host) {
  return "<ucsr-path network='IP_DNS_TCP_HTTP'><location>" + location + "</location><domain-name>" + host +
         "</domain-name><port>" + std::to_string(port) + "</port><directory>/</directory></ucsr-path>";
}

// The lookup file name of an address, as the server is asked for it.
inline std::string lookup_name(const std::string& address) {
  znsltest_address a(address);
  znsltest_bytes name;
  // A failed expectation is reported but does not stop the caller, which goes on with whatever the
  // buffer holds.
  EXPECT_EQ(znslva_build_lookup_file_name(a, name, nullptr), 1) << address;
  return name.text();
}

// The constructor lets a test name just the root and take an online site with version 3.0.
struct doc_options {
  doc_options(std::string r, std::string on = "yes", std::string v = "3.0", std::string rec = "")
      : root(std::move(r)), online(std::move(on)), version(std::move(v)), record(std::move(rec)) {}
  std::string root;
  std::string online;
  std::string version;
  std::string record;  // the record name; the preferred form's lookup name when empty
};

// Only an online value of exactly "yes" writes the root, version and home file. With "no" the site
// becomes the single element <zivaron-site online='no'/>, and root and version are ignored.
inline std::string lookup_doc(const std::string& preferred, const doc_options& o) {
  const std::string site = o.online == "yes" ? "<zivaron-site online='yes'><zivaron-site-root-directory>" + o.root +
                                                   "</zivaron-site-root-directory><zsdl-documents><version>" +
                                                   o.version +
                                                   "</version><encoding>UTF-8</encoding></zsdl-documents>"
                                                   "<home-slide-file>/index.zsdl</home-slide-file></zivaron-site>"
                                             : "<zivaron-site online='" + o.online + "'/>";
  // The record name normally follows from the preferred form; setting o.record gives a document
  // whose record name differs from it.
  return "<?xml version='1.0' encoding='UTF-8'?><zivaron-znsl version='4.0'><udsm-protect key-name=''><!-- l -->"
         "<record type='zivaron-address-lookup' name='" +
         (o.record.empty() ? lookup_name(preferred) : o.record) +
         "' ttl='60' expiration='never'><zivaron-address-lookup><preferred-form-zivaron-address>" + preferred +
         "</preferred-form-zivaron-address><intended-audience><age category='suitable-for-all'/>"
         "<location countries='all'/></intended-audience><publisher/>" +
         site + "</zivaron-address-lookup></record><udsm-signature/><!-- e --></udsm-protect></zivaron-znsl>";
}

// The length counts bytes, not characters: a body of one two-byte UTF-8 character is announced as
// 2.
inline std::string ok_response(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
// Fetches `target` on `root` with the resource-path manager, answering the
// back-end's questions with the built-in answerer and the folder `folder`.
inline std::string fetch(const std::string& root, const std::string& target, const std::string& folder = "") {
  // An empty return covers a path that won't open, a fetch that won't begin and a body that is
  // empty.
  const manucsr_object_t m = manucsr_object_create();
  const ucsranswer_object_t answerer = ucsranswer_object_create();
  ucsrtest_string path(root), t(target), question, answer;
  ucsrva_check_result_t result{};
  std::string body;
  int32_t id = 0, code = 0;
  const manucsr_fetch_limits_t limits{manucsr_max_body, manucsr_max_body};
  // The fetch begins only if the path opened, because && stops at the first failure.
  if (manucsr_path_open(m, path, 64, &result) == 1 && manucsr_fetch_begin(m, t, 201, &limits, &id, &code) == 1) {
    // Bounds the polling, so a transfer that never ends returns what has arrived.
    for (int calls = 0; calls < 100000; ++calls) {
      int32_t state = 0;
      if (manucsr_fetch_proceed(m, id, &state, nullptr, &code) != 1) break;
      if (state == manucsr_state_question) {
        // The question has to be answered before the next proceed call: it is fetched, handed to
        // the answerer, and the answer is set under the same fetch id.
        manucsr_fetch_get_question(m, id, question, &code);
        ucsranswer_init(answerer, question);
        if (!folder.empty()) ucsranswer_set_folder_path(answerer, folder.c_str(), &code);
        ucsranswer_build_answer(answerer, answer);
        manucsr_fetch_set_answer(m, id, answer, &code);
      } else if (state == manucsr_state_block_ready) {
        znsltest_bytes bytes;
        const mstream_object_t s = mstream_object_create();
        manucsr_fetch_get_block(m, id, s, &code);
        mstream_save_to_mstring(bytes, 0, s);
        mstream_object_destroy(s);
        // Assigns rather than appends, so the return value is the last block delivered.
        body = bytes.text();
      } else if (state >= manucsr_state_done) {
        // States from done upward end the loop, which relies on their numeric order.
        break;
      }
    }
    // The fetch ends before its path closes, and both before the manager is destroyed.
    manucsr_fetch_end(m, id, &code);
    manucsr_path_close(m, &code);
  }
  ucsranswer_object_destroy(answerer);
  manucsr_object_destroy(m);
  return body;
}


}  // namespace lookuptest
