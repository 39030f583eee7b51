/*
 * Turns a question block into an answer block by way of a fixed table of component and subject
 * pairs. Init parses the question and records the texts and ids of the matching row; build_answer
 * finds the row again by those ids, builds a small node tree and has it written out in canonical
 * form. The answer text comes from the table, except for the folder question, whose folder must be
 * set between init and build_answer. Each init or clear drops the folder along with the question,
 * so it has to be set again for a new folder question.
 */
#include "ucsranswer/ucsranswer.h"

#include "c14n/c14n.h"
#include "mstring/mstring.h"
#include "platform/unit.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrva/ucsrva.h"
#include "xmlnode/xmlnode.h"

namespace {

// The three strings are created with the answerer and live as long as it does; a reset empties
// them but keeps the handles. The texts and ids count as a question only while recorded is 1.
struct internal_record {
  int32_t recorded;
  ustring_object_t component;
  ustring_object_t subject;
  int32_t component_id;
  int32_t subject_id;
  int32_t proxy_mode;  // 1: a direct connection, the only mode there is
  ustring_object_t folder;
};

struct internal_question {
  const char* component;
  const char* subject;
  int32_t component_id;
  int32_t subject_id;
  const char* answer_key;    // null: recognised, never answered
  const char* answer_value;  // null: the folder set by the caller
};

// Init looks rows up by their texts and build_answer by their ids, so both pairs must be unique to
// a row. Keys and fixed values have to fit the 16-item arrays in build_answer, since
// internal_literal cuts off what does not fit: Zivaron Player takes 14.
constexpr internal_question internal_questions[] = {
    {"FS", "folder_path", ucsranswer_component_fs, ucsranswer_subject_folder_path, "folder-path", nullptr},
    {"TCP", "proxy_info", ucsranswer_component_tcp, ucsranswer_subject_proxy_info, "proxy", "DIRECT"},
    {"TCP", "proxy_auth_socks4_cleartext", ucsranswer_component_tcp, ucsranswer_subject_socks4_cleartext, nullptr,
     nullptr},
    {"TCP", "proxy_auth_socks5_cleartext", ucsranswer_component_tcp, ucsranswer_subject_socks5_cleartext, nullptr,
     nullptr},
    {"HTTP", "user_agent", ucsranswer_component_http, ucsranswer_subject_user_agent, "user-agent", "Zivaron Player"},
    {"HTTP", "proxy_auth_basic", ucsranswer_component_http, ucsranswer_subject_proxy_basic, nullptr, nullptr},
};

constexpr int32_t internal_direct = 1;

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

void internal_reset(internal_record* r) {
  r->recorded = 0;
  r->component_id = 0;
  r->subject_id = 0;
  r->proxy_mode = internal_direct;
  ustring_clear(r->component);
  ustring_clear(r->subject);
  ustring_clear(r->folder);
}

const internal_question* internal_find(int32_t component_id, int32_t subject_id) {
  for (const internal_question& q : internal_questions) {
    if (q.component_id == component_id && q.subject_id == subject_id) return &q;
  }
  return nullptr;
}

// The span points into the string's own data and copies nothing, so it holds only while the string
// is neither changed nor destroyed. With no data the length is forced to 0.
xmlsource_span_t internal_span(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(s, &length);
  return {items, items == nullptr ? 0u : static_cast<uint32_t>(length)};
}

// Nodes built for one answer, destroyed on every way out.
class internal_nodes {
 public:
  ~internal_nodes() {
    for (uint32_t i = 0; i < count_; ++i) xmlnode_object_destroy(nodes_[i]);
  }
  // A readable node of `type` with the given name, text and attributes.
  xmlnode_object_t make(int32_t type, xmlsource_span_t name, xmlsource_span_t text,
                        const xmlnode_attribute_view_t* attributes, int32_t count) {
    const xmlnode_object_t n = xmlnode_object_create();
    if (n == 0) return 0;
    // The node is noted before it is filled, so one whose init or fill fails is still destroyed
    // with the others. The array has room for the three nodes of one answer; a fourth needs a
    // larger array.
    nodes_[count_++] = n;
    const xmlsource_pos_t at{0, 0};
    const xmlnode_text_view_t name_view{name, at, at};
    const xmlnode_text_view_t text_view{text, at, at};
    const bool element = type == xmlnode_type_element;
    if (!xmlnode_init(n, type, count, &at, &at) ||
        !xmlnode_fill_item(n, element ? &name_view : nullptr, element ? nullptr : &text_view, attributes, count)) {
      return 0;
    }
    return n;
  }

 private:
  xmlnode_object_t nodes_[3] = {};
  uint32_t count_ = 0;
};

// Widens a plain string to the 32-bit items that spans use. The result points into storage, has no
// terminating zero and must not outlive storage.
xmlsource_span_t internal_literal(const char* text, uint32_t* storage, uint32_t capacity) {
  uint32_t n = 0;
  while (text[n] != 0 && n < capacity) {
    // The cast through uint8_t keeps a byte above 127 from being sign-extended where char is
    // signed.
    storage[n] = static_cast<uint8_t>(text[n]);
    ++n;
  }
  return {storage, n};
}

}  // namespace

int ucsranswer_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("ucsranswer", 1024); });
}
void ucsranswer_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int ucsranswer_unit_is_cruising() { return internal_flag.is_cruising(); }

ucsranswer_object_t ucsranswer_object_create() {
  const ucsranswer_object_t answerer = internal_class.create();
  internal_record* r = internal_class.get(answerer);
  if (r == nullptr) return 0;
  r->component = ustring_object_create();
  r->subject = ustring_object_create();
  r->folder = ustring_object_create();
  if (r->component == 0 || r->subject == 0 || r->folder == 0) {
    ucsranswer_object_destroy(answerer);
    return 0;
  }
  r->proxy_mode = internal_direct;
  return answerer;
}

int ucsranswer_object_destroy(ucsranswer_object_t answerer) {
  internal_record* r = internal_class.get(answerer);
  if (r == nullptr) return 0;
  ustring_object_destroy(r->component);
  ustring_object_destroy(r->subject);
  ustring_object_destroy(r->folder);
  return internal_class.destroy(answerer);
}

int ucsranswer_object_is(ucsranswer_object_t handle) { return internal_class.is(handle); }

int ucsranswer_clear(ucsranswer_object_t answerer) {
  internal_record* r = internal_class.get(answerer);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int ucsranswer_init(ucsranswer_object_t answerer, ustring_object_t question) {
  internal_record* r = internal_class.get(answerer);
  if (r == nullptr) return 0;
  // The reset comes before the question is looked at, so a bad one still wipes the question and
  // folder recorded before.
  internal_reset(r);
  if (!ustring_object_is(question)) return 0;
  const ucsrfields_object_t reader = ucsrfields_object_create();
  if (reader == 0) return 0;
  ucsrva_check_result_t check{};
  int ok = ucsrfields_init(reader, ucsrva_kind_question, question, &check);
  const internal_question* found = nullptr;
  if (ok) {
    // Both strings are references obtained from the reader, so they are copied into the record
    // before the reader is destroyed.
    const ustring_object_t component = ucsrfields_get_qa_component_ref(reader);
    const ustring_object_t subject = ucsrfields_get_qa_subject_ref(reader);
    for (const internal_question& q : internal_questions) {
      if (ustring_same_string(component, q.component) && ustring_same_string(subject, q.subject)) found = &q;
    }
    ok = found != nullptr && ustring_full_copy(r->component, component) && ustring_full_copy(r->subject, subject);
  }
  ucsrfields_object_destroy(reader);
  if (!ok) {
    // The component may already have been copied when the subject's copy fails, so a failure is
    // followed by another reset.
    internal_reset(r);
    return 0;
  }
  r->component_id = found->component_id;
  r->subject_id = found->subject_id;
  r->recorded = 1;
  return 1;
}

int32_t ucsranswer_get_component_id(ucsranswer_object_t answerer) {
  const internal_record* r = internal_class.get(answerer);
  return r == nullptr ? 0 : r->component_id;
}

int32_t ucsranswer_get_subject_id(ucsranswer_object_t answerer) {
  const internal_record* r = internal_class.get(answerer);
  return r == nullptr ? 0 : r->subject_id;
}

int ucsranswer_set_folder_path(ucsranswer_object_t answerer, const char* path, int32_t* code) {
  if (code == nullptr) return 0;
  internal_record* r = internal_class.get(answerer);
  if (r == nullptr) return *code = 200, 0;
  if (path == nullptr) return *code = 201, 0;
  if (r->recorded == 0 || r->subject_id != ucsranswer_subject_folder_path) return *code = 202, 0;
  // The output folder is the user's and often holds letters beyond ASCII: it
  // is taken as UTF-8, and must be a value an answer block can carry.
  const mstring_object_t bytes = mstring_object_create();
  const ustring_object_t folder = ustring_object_create();
  const uint32_t length = static_cast<uint32_t>(platform_strlen(path));
  // The path is converted and checked in a local string, and the recorded folder is replaced only
  // at the last step, so a path refused by the checks leaves the earlier one in place. An empty
  // path fails on its length and gives 251.
  const bool ok = bytes != 0 && folder != 0 && length > 0 && mstring_load_from_buffer(bytes, length, path) &&
                  stringconv_ustring_from_mstring_utf8(folder, bytes) && ucsrva_is_value(folder) &&
                  ustring_full_copy(r->folder, folder);
  mstring_object_destroy(bytes);
  ustring_object_destroy(folder);
  if (!ok) return *code = 251, 0;
  *code = 200;
  return 1;
}

int ucsranswer_build_answer(ucsranswer_object_t answerer, ustring_object_t out) {
  const internal_record* r = internal_class.get(answerer);
  if (r == nullptr || r->recorded == 0 || !ustring_object_is(out)) return 0;
  const internal_question* q = internal_find(r->component_id, r->subject_id);
  if (q == nullptr || q->answer_key == nullptr) return 0;
  if (q->answer_value == nullptr && ustring_is_empty(r->folder)) return 0;

  // The spans made below point into these arrays and into the record's strings, so both must stay
  // unchanged until the block is written at the end.
  uint32_t names[3][16];
  const xmlsource_span_t root_name = internal_literal("ucsr-answer", names[0], 16);
  const xmlsource_span_t component_name = internal_literal("component", names[1], 16);
  const xmlsource_span_t subject_name = internal_literal("subject", names[2], 16);
  uint32_t key_storage[16];
  uint32_t value_storage[16];
  const xmlsource_span_t key = internal_literal(q->answer_key, key_storage, 16);
  const xmlsource_span_t value =
      q->answer_value == nullptr ? internal_span(r->folder) : internal_literal(q->answer_value, value_storage, 16);
  const xmlsource_pos_t at{0, 0};
  // The attributes repeat the question's own texts. For the user agent question the root carries
  // HTTP and user_agent, and its one child, user-agent, holds the text Zivaron Player.
  const xmlnode_attribute_view_t attributes[2] = {{component_name, internal_span(r->component), at, at, at},
                                                  {subject_name, internal_span(r->subject), at, at, at}};
  internal_nodes nodes;
  const xmlnode_object_t root = nodes.make(xmlnode_type_element, root_name, {}, attributes, 2);
  const xmlnode_object_t field = nodes.make(xmlnode_type_element, key, {}, nullptr, 0);
  const xmlnode_object_t text = nodes.make(xmlnode_type_text, {}, value, nullptr, 0);
  if (root == 0 || field == 0 || text == 0) return 0;
  if (!xmlnode_link_child(field, text) || !xmlnode_link_child(root, field)) return 0;
  return c14n_xmlnode_to_ucsr_path_view(out, root, 0);
}
