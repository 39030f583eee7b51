/*
 * Forges request documents from sets and entries and checks them in two ways: byte for byte
 * against expected text, and by reading them back through the XML parser. The fixture owns one
 * stream that the forges write to and keeps the handles its helpers make, so a test builds its
 * input, forges, and then compares either the returned bytes or what reqtest_read_back finds in
 * the same stream. Other tests pass refused arguments or make allocations fail, and look at what
 * the stream holds afterwards. After each test the fixture destroys its handles and compares the
 * live nodes and the heap with the state before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reqtest.h"

namespace {

class ZsdlreqTest : public ::testing::Test {
 protected:
  // Being a member, this is constructed before SetUp runs, so the units are up before the first
  // handle is made and before the heap is measured.
  testkit_units units_{REQTEST_UNITS};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Measured after the units are up and before the stream exists: whatever a test makes from
    // here on, the stream included, has to be gone again in TearDown.
    heap_ = testkit_heap_bytes();
    stream_ = mstream_object_create();
    ASSERT_NE(stream_, 0u);
  }
  void TearDown() override {
    // The fixture's own handles go before the two checks; a node or block still counted after that
    // was left behind by a forge, a read-back or the test itself.
    for (rootclass_object_t h : sets_) setdata_object_destroy(h);
    for (rootclass_object_t h : entries_) entry_object_destroy(h);
    mstream_object_destroy(stream_);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  setdata_object_t set(const reqtest_pairs& content) {
    const setdata_object_t s = reqtest_set(content);
    EXPECT_NE(s, 0u);
    // TearDown destroys every handle recorded here, so a test must not destroy a set it got from
    // this helper.
    sets_.push_back(s);
    return s;
  }
  // An entry of the type (200 none) with the value.
  entry_object_t entry(int32_t type, const std::string& key, const std::string& value) {
    const entry_object_t e = entry_object_create();
    entries_.push_back(e);
    // The preset differs from the values the tests use, so a forge that wrote it instead of the
    // value set below would show up in the document.
    prodtest_string k(key), v(value), preset("preset");
    if (type == entry_type_text) {
      EXPECT_EQ(entry_init_text(e, k, 256, preset), 1);
    } else if (type == entry_type_concealed_text) {
      EXPECT_EQ(entry_init_concealed_text(e, k, 256), 1);
    }
    // With entry_type_none the entry stays as created, and key and value are not used.
    if (type != entry_type_none) {
      EXPECT_EQ(entry_set_text_value(e, v), 1);
    }
    return e;
  }
  // The document forged, or "<failed>".
  std::string forge(reqtest_forge f, setdata_object_t session, setdata_object_t files, entry_object_t e,
                    int32_t encoding = zsdlreq_encoding_utf8) {
    // The document also stays in stream_, so a test can call reqtest_read_back on it after
    // comparing the bytes.
    return reqtest_run(f, stream_, session, files, e, encoding) ? reqtest_bytes(stream_) : "<failed>";
  }

  uint64_t heap_ = 0;
  mstream_object_t stream_ = 0;
  std::vector<rootclass_object_t> sets_, entries_;
};

// The bytes of UTF-16LE with its mark for a UTF-8 text.
std::string utf16(const std::string& utf8) {
  // The mark FF FE is U+FEFF with its low byte first, the same order in which unit writes the
  // rest.
  std::string out = "\xFF\xFE";
  for (uint32_t c : xmltest_code_points(utf8)) {
    auto unit = [&](uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (c < 0x10000) {
      unit(c);
    } else {
      // A code point above U+FFFF becomes two units. U+1F600 less 0x10000 is 0xF600; its upper
      // bits give 0x3D and its lower ten 0x200, so the units are D83D and DE00, written as 3D D8
      // 00 DE.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// The UTF-8 byte order mark, which the forges are expected to put before the XML declaration.
const char* const kBom8 = "\xEF\xBB\xBF";

TEST_F(ZsdlreqTest, OpenWithNoSessionIsTheBareSkeleton) {
  const std::string expected = std::string(kBom8) +
                               "<?xml version='1.0' encoding='utf-8'?>\n"
                               "\n"
                               "<zivaron-zsdl-request version='3.0'>\n"
                               "\n"
                               "\t<request wanted='zsdl-document' navigation='open'/>\n"
                               "\n"
                               "\t<session-fields/>\n"
                               "\n"
                               "\t<file-fields/>\n"
                               "\n"
                               "\t<entry-fields/>\n"
                               "\n"
                               "</zivaron-zsdl-request>\n";
  // Open takes neither files nor entry, hence the zeros, yet the document still has all three
  // lists, each as an empty element.
  EXPECT_EQ(forge(reqtest_forge::open, set({}), 0, 0), expected);
}

TEST_F(ZsdlreqTest, GoldenDocumentsOfEveryForgeInBothEncodings) {
  struct golden_case {
    reqtest_forge forge;
    const char* request;
    // Whether the forge writes the file fields and the entry field. Every forge is handed both, so
    // a list marked false must stay empty although its data was there.
    bool files, entry;
  };
  const golden_case cases[] = {
      {reqtest_forge::open, "wanted='zsdl-document' navigation='open'", false, false},
      {reqtest_forge::button, "wanted='zsdl-document' navigation='button'", true, true},
      {reqtest_forge::next, "wanted='zsdl-document' navigation='next'", true, false},
      {reqtest_forge::redirect, "wanted='zsdl-document' navigation='redirect'", true, false},
      {reqtest_forge::image, "wanted='auxiliary-file' kind='image'", true, false},
  };
  // The accented letter takes two bytes in UTF-8 and one unit in UTF-16; the character in the
  // entry's value below takes four bytes and a surrogate pair. Together they cover the different
  // lengths a character can have in the two encodings.
  const setdata_object_t session = set({{"user", "ann"}, {"lang", "fr\xC3\xA9"}});
  const setdata_object_t files = set({{"page", "2"}});
  const entry_object_t e = entry(entry_type_text, "q", "h\xF0\x9F\x98\x80");
  for (const golden_case& c : cases) {
    for (const int32_t encoding : {zsdlreq_encoding_utf8, zsdlreq_encoding_utf16}) {
      const bool utf8 = encoding == zsdlreq_encoding_utf8;
      // Built once as UTF-8, with only the encoding's name differing; the comparison then puts the
      // UTF-8 mark in front or converts the whole text to UTF-16.
      const std::string text =
          std::string("<?xml version='1.0' encoding='") + (utf8 ? "utf-8" : "utf-16") + "'?>\n\n" +
          "<zivaron-zsdl-request version='3.0'>\n\n" + "\t<request " + c.request + "/>\n\n" +
          "\t<session-fields>\n"
          "\t\t<field key='user'>ann</field>\n"
          "\t\t<field key='lang'>fr\xC3\xA9</field>\n"
          "\t</session-fields>\n\n" +
          (c.files ? "\t<file-fields>\n\t\t<field key='page'>2</field>\n\t</file-fields>\n\n"
                   : "\t<file-fields/>\n\n") +
          (c.entry ? "\t<entry-fields>\n\t\t<field key='q'>h\xF0\x9F\x98\x80</field>\n\t</entry-fields>\n\n"
                   : "\t<entry-fields/>\n\n") +
          "</zivaron-zsdl-request>\n";
      EXPECT_EQ(forge(c.forge, session, files, e, encoding), utf8 ? kBom8 + text : utf16(text))
          << static_cast<int>(c.forge) << " " << encoding;
    }
  }
}

TEST_F(ZsdlreqTest, EscapingOfValuesInEveryPlace) {
  // "&" always (also one that starts an escape), "<", and the ">" of "]]>";
  // an apostrophe and any other ">" stay as they are.
  const std::string raw = "a&amp;b<c>d'e]]>f";
  const std::string written = "a&amp;amp;b&lt;c>d'e]]&gt;f";
  const setdata_object_t session = set({{"s", raw}});
  const setdata_object_t files = set({{"f", raw}});
  // Text and concealed text go through the same checks, since both kinds of value have to be
  // escaped alike.
  for (const int32_t type : {entry_type_text, entry_type_concealed_text}) {
    const entry_object_t e = entry(type, "e", raw);
    for (const reqtest_forge f : reqtest_forges) {
      const std::string doc = forge(f, session, files, e);
      EXPECT_NE(doc.find("<field key='s'>" + written + "</field>"), std::string::npos) << doc;
      if (f != reqtest_forge::open) {
        EXPECT_NE(doc.find("<field key='f'>" + written + "</field>"), std::string::npos) << doc;
      }
      if (f == reqtest_forge::button) {
        EXPECT_NE(doc.find("<field key='e'>" + written + "</field>"), std::string::npos) << doc;
      }
      // The markup itself has no such sequence, so a hit anywhere in the document would be a value
      // written without escaping its ">".
      EXPECT_EQ(doc.find("]]>"), std::string::npos);
      // And it reads back as the same values.
      const std::string back = reqtest_read_back(stream_, zsdlreq_encoding_utf8);
      EXPECT_NE(back.find("session-fields: [s|" + raw + "]"), std::string::npos) << back;
    }
  }
}

TEST_F(ZsdlreqTest, EntryFields) {
  const setdata_object_t session = set({});
  const setdata_object_t files = set({});
  // An entry of no type gives an empty list, while a text entry with an empty value still gives a
  // field, written with a start and an end tag.
  struct entry_case {
    int32_t type;
    const char* value;
    const char* list;
  };
  const entry_case cases[] = {
      {entry_type_none, "", "\t<entry-fields/>\n"},
      {entry_type_text, "", "\t<entry-fields>\n\t\t<field key='k'></field>\n\t</entry-fields>\n"},
      {entry_type_text, "v", "\t<entry-fields>\n\t\t<field key='k'>v</field>\n\t</entry-fields>\n"},
      {entry_type_concealed_text, "pw", "\t<entry-fields>\n\t\t<field key='k'>pw</field>\n\t</entry-fields>\n"},
  };
  for (const entry_case& c : cases) {
    const std::string doc = forge(reqtest_forge::button, session, files, entry(c.type, "k", c.value));
    // The list is matched together with the empty file list before it and the closing root tag
    // after it, so an extra field or a second list in between would break the match.
    EXPECT_NE(doc.find(std::string("\t<file-fields/>\n\n") + c.list + "\n</zivaron"), std::string::npos) << doc;
  }
}

TEST_F(ZsdlreqTest, RefusedArgumentsAndIncompleteSets) {
  const setdata_object_t good = set({{"a", "1"}});
  const setdata_object_t incomplete = setdata_object_create();
  sets_.push_back(incomplete);
  // Room for three pairs but only two are added, which is what makes the set incomplete.
  ASSERT_EQ(setdata_init(incomplete, 3), 1);
  for (const auto& [k, v] : reqtest_pairs{{"a", "1"}, {"b", "2"}}) {
    prodtest_string key(k), value(v);
    ASSERT_EQ(setdata_add_data(incomplete, key, value), 1);
  }
  const entry_object_t e = entry(entry_type_none, "", "");
  // A valid handle of another class, to show that the button forge checks the class of its entry
  // and not just that there is one.
  const entry_object_t not_an_entry = good;
  struct refusal_case {
    const char* what;
    setdata_object_t session, files;
    entry_object_t entry;
    // 101 and 102 are accepted elsewhere in these tests; the table tries their neighbours 100 and
    // 103.
    int32_t encoding;
    bool open_too;  // also refused by the open forge, which takes no file fields
  };
  const refusal_case cases[] = {
      {"incomplete session", incomplete, good, e, 101, true},
      {"incomplete files", good, incomplete, e, 101, false},
      {"encoding 100", good, good, e, 100, true},
      {"encoding 103", good, good, e, 103, true},
      {"session of another class", e, good, e, 101, true},
      {"no session", 0, good, e, 101, true},
      {"no files", good, 0, e, 101, false},
  };
  for (const refusal_case& c : cases) {
    for (const reqtest_forge f : reqtest_forges) {
      // Puts a known document into the stream before every call, so that a refusal can be seen to
      // leave the stream's bytes as they were.
      ASSERT_EQ(zsdlreq_forge_request_document_open(stream_, good, 101), 1);
      const std::string before = reqtest_bytes(stream_);
      // Open never sees the file fields, so it is expected to succeed in the two rows where only
      // those are bad.
      const int expected = f == reqtest_forge::open && !c.open_too ? 1 : 0;
      EXPECT_EQ(reqtest_run(f, stream_, c.session, c.files, c.entry, c.encoding), expected)
          << c.what << " " << static_cast<int>(f);
      if (!expected) {
        EXPECT_EQ(reqtest_bytes(stream_), before) << c.what;
      }
    }
  }
  // The entry is tried apart from the table because only button takes one. The last call passes a
  // set where the stream belongs.
  EXPECT_EQ(zsdlreq_forge_request_document_button(stream_, good, good, not_an_entry, 101), 0);
  EXPECT_EQ(zsdlreq_forge_request_document_button(stream_, good, good, 0, 101), 0);
  EXPECT_EQ(zsdlreq_forge_request_document_open(good, good, 101), 0);
}

TEST_F(ZsdlreqTest, ImageRequestWithoutFileFieldsAndAShorterDocumentReplacesALonger) {
  // Its value is a run of 256 letters, so anything left of the long document is easy to find once
  // the short one has been written over it.
  const setdata_object_t big = set({{"k", std::string(256, 'v')}});
  ASSERT_EQ(zsdlreq_forge_request_image_file(stream_, big, big, 102), 1);
  const std::string doc = forge(reqtest_forge::image, set({{"s", "1"}}), set({}), 0);
  EXPECT_EQ(doc.find(std::string(10, 'v')), std::string::npos);
  // Bytes left behind the new document would also stop it from parsing, so this checks its end as
  // well as its fields.
  EXPECT_EQ(reqtest_read_back(stream_, 101),
            "request: wanted=auxiliary-file kind=image\nsession-fields: [s|1]\nfile-fields:\nentry-fields:\n");
  EXPECT_EQ(mstream_get_position(stream_), mstream_get_size(stream_));
}

TEST_F(ZsdlreqTest, FieldsReadBackThroughTheParser) {
  std::string key24(24, 'K');
  key24[23] = 'k';
  // "Key" and "key" differ only in case and must remain two fields. The last key is a character
  // above U+FFFF, so a key also needs a surrogate pair in UTF-16.
  const reqtest_pairs session_pairs = {
      {key24, std::string(256, 'x')}, {"Key", "upper"}, {"key", "lower"}, {"\xF0\x90\x8D\x88", "\xF0\x9F\x98\x80&<>"}};
  const setdata_object_t session = set(session_pairs);
  const setdata_object_t files = set({{"a&b<c", "]]>"}});
  // Keys are written between apostrophes, so the one in "it's" would end the attribute early if it
  // were written as it stands.
  const entry_object_t e = entry(entry_type_concealed_text, "it's", "p&w");
  // Holds the plain keys and values, as the parser undoes the escaping.
  std::string expected = "request: wanted=zsdl-document navigation=button\nsession-fields:";
  for (const auto& [k, v] : session_pairs) expected += " [" + k + "|" + v + "]";
  expected += "\nfile-fields: [a&b<c|]]>]\nentry-fields: [it's|p&w]\n";
  for (const int32_t encoding : {zsdlreq_encoding_utf8, zsdlreq_encoding_utf16}) {
    ASSERT_EQ(zsdlreq_forge_request_document_button(stream_, session, files, e, encoding), 1);
    EXPECT_EQ(reqtest_read_back(stream_, encoding), expected) << encoding;
  }
}

TEST_F(ZsdlreqTest, AllocationFailuresFailCleanly) {
  const setdata_object_t session = set({{"a", "1"}, {"b", "2"}});
  const setdata_object_t files = set({{"c", "3"}});
  const entry_object_t e = entry(entry_type_concealed_text, "k", "secret");
  ASSERT_EQ(zsdlreq_forge_request_document_button(stream_, session, files, e, 101), 1);
  const std::string expected = reqtest_bytes(stream_);
  // Each round fails a later allocation until the forge gets through: if a call makes five, rounds
  // 1 to 5 fail and round 6 ends the loop. Success is the only way out.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int forged = zsdlreq_forge_request_document_button(stream_, session, files, e, 101);
    // Switched off before the checks, so that the failure can only strike inside the forge.
    callmem_test_fail_nth(0);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    if (forged) {
      EXPECT_EQ(reqtest_bytes(stream_), expected);
      break;
    }
    // The stream held this same document before the loop, so a failed call may leave it whole or
    // empty the stream, but a partly written document is an error.
    EXPECT_TRUE(mstream_get_size(stream_) == 0 || reqtest_bytes(stream_) == expected) << n;
  }
}

}  // namespace
