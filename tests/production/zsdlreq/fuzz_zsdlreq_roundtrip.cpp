// Keys and values taken from the input bytes go through every forge in both
// encodings and must read back unchanged through the XML parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reqtest.h"

namespace {

testkit_units& units() {
  static testkit_units u{REQTEST_UNITS};
  return u;
}

// Splits the input at 0x00 bytes into keys and values (alternately); each is
// decoded as UTF-8 and dropped when the set refuses it.
reqtest_pairs pairs_from(const uint8_t* data, size_t size, size_t* used) {
  reqtest_pairs out;
  std::string parts[2];
  int which = 0;
  size_t i = 0;
  for (; i <= size && out.size() < 16; ++i) {
    if (i == size || data[i] == 0) {
      if (which == 1) {
        out.emplace_back(parts[0], parts[1]);
        parts[0].clear();
        parts[1].clear();
      }
      which ^= 1;
      if (i < size && data[i] == 0 && i + 1 < size && data[i + 1] == 0) {
        ++i;
        break;  // a double 0x00 ends the session pairs
      }
      continue;
    }
    parts[which] += static_cast<char>(data[i]);
  }
  *used = i < size ? i + 1 : size;
  return out;
}

// What a reader sees of a text written raw: line ends become LF, and in an
// attribute value every LF and TAB a space.
std::string as_read(const std::string& text, bool attribute) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (attribute && (c == '\n' || c == '\t')) c = ' ';
    out += c;
  }
  return out;
}

bool readable(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(s, &length);
  for (int32_t i = 0; i < length; ++i) {
    if (xmlsource_is_xml_nonsuitable_char(items[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) return 0;
  size_t used = 0;
  const reqtest_pairs session_pairs = pairs_from(data, size, &used);
  size_t rest = 0;
  const reqtest_pairs file_pairs = pairs_from(data + used, size - used, &rest);

  // Keep only pairs that a set accepts, so that the sets are complete, as
  // the strings hold them (the bytes are decoded loosely), and that hold no
  // character the XML reader refuses in a document.
  auto accepted = [](const reqtest_pairs& in) {
    reqtest_pairs out;
    const setdata_object_t probe = setdata_object_create();
    setdata_init(probe, 16);
    for (const auto& [k, v] : in) {
      prodtest_string key(k), value(v);
      if (key != 0 && value != 0 && readable(key) && readable(value) && setdata_add_data(probe, key, value)) {
        out.emplace_back(key.text(), value.text());
      }
    }
    setdata_object_destroy(probe);
    return out;
  };
  const reqtest_pairs session_kept = accepted(session_pairs), files_kept = accepted(file_pairs);
  const setdata_object_t session = reqtest_set(session_kept);
  const setdata_object_t files = reqtest_set(files_kept);
  const entry_object_t entry = entry_object_create();
  {
    prodtest_string key(session_kept.empty() ? "k" : session_kept[0].first);
    prodtest_string value(files_kept.empty() ? "" : files_kept[0].second);
    entry_init_concealed_text(entry, key, 256);
    entry_set_text_value(entry, value);
  }
  std::string fields;
  for (const auto& [k, v] : session_kept) fields += " [" + as_read(k, true) + "|" + as_read(v, false) + "]";
  std::string file_fields;
  for (const auto& [k, v] : files_kept) file_fields += " [" + as_read(k, true) + "|" + as_read(v, false) + "]";
  const ustring_object_t entry_value = entry_get_text_data_value_ref(entry);
  const std::string entry_field =
      " [" + as_read(prodtest_text(entry_get_common_data_key_ref(entry)), true) + "|" +
      as_read(prodtest_text(entry_value), false) + "]";

  const mstream_object_t stream = mstream_object_create();
  for (const reqtest_forge f : reqtest_forges) {
    for (const int32_t encoding : {zsdlreq_encoding_utf8, zsdlreq_encoding_utf16}) {
      if (!reqtest_run(f, stream, session, files, entry, encoding)) __builtin_trap();
      const std::string back = reqtest_read_back(stream, encoding);
      const bool with_files = f != reqtest_forge::open;
      const std::string expected_lists = "session-fields:" + fields + "\nfile-fields:" +
                                         (with_files ? file_fields : "") + "\nentry-fields:" +
                                         (f == reqtest_forge::button ? entry_field : "") + "\n";
      if (back.size() < expected_lists.size() ||
          back.compare(back.size() - expected_lists.size(), std::string::npos, expected_lists) != 0) {
        __builtin_trap();
      }
    }
  }
  mstream_object_destroy(stream);
  entry_object_destroy(entry);
  setdata_object_destroy(files);
  setdata_object_destroy(session);
  return 0;
}
