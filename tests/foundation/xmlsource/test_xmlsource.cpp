/*
 * Checks the character source beneath the XML parser: how it turns line ends into line feeds,
 * counts lines and columns, reports its end, refuses bad input and sorts characters into classes.
 * A test loads a text with one of the two init calls, then takes characters through the handle
 * with pop or straight from the record, both of which move the same position. One init copies the
 * text and the other reads the string in place, so strings are kept until the fixture has
 * destroyed the source. Teardown then expects the heap at its starting figure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmlsource/xmlsource.h"
#include "xmltest.h"

namespace {

class XmlsourceTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    src_ = xmlsource_object_create();
    ASSERT_NE(src_, 0u);
  }
  void TearDown() override {
    // Destroyed before the strings, because a source initialised in place points at a string's own
    // characters.
    EXPECT_EQ(xmlsource_object_destroy(src_), 1);
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  ustring_object_t text(const std::string& utf8) {
    strings_.push_back(xmltest_string(utf8));
    return strings_.back();
  }
  // The outputs of one pop as a single value, so a step is compared as a whole. With end at 1 the
  // other fields repeat the last character and its position.
  struct popped {
    int32_t end;
    uint32_t c;
    int32_t line;
    int32_t column;
    bool operator==(const popped&) const = default;
  };
  popped pop() {
    // The -1 values occur in no expected row, so an output that the call left unwritten shows as a
    // mismatch.
    popped p{-1, 0, -1, -1};
    EXPECT_EQ(xmlsource_pop_char(src_, &p.end, &p.c, &p.line, &p.column), 1);
    return p;
  }
  uint64_t heap_ = 0;
  xmlsource_object_t src_ = 0;
  std::vector<ustring_object_t> strings_;
};

TEST_F(XmlsourceTest, LineEndsBecomeOneLineFeed) {
  struct {
    const char* text;
    std::vector<popped> expected;
  } const cases[] = {
      {"a\r\nb", {{0, 'a', 1, 1}, {0, '\n', 1, 3}, {0, 'b', 2, 1}, {1, 'b', 2, 1}}},
      {"a\rb", {{0, 'a', 1, 1}, {0, '\n', 1, 2}, {0, 'b', 2, 1}}},
      {"\r\r\n\n", {{0, '\n', 1, 1}, {0, '\n', 2, 2}, {0, '\n', 3, 1}, {1, '\n', 3, 1}}},
      {"x\r", {{0, 'x', 1, 1}, {0, '\n', 1, 2}, {1, '\n', 1, 2}, {1, '\n', 1, 2}}},
  };
  // The same from a copy and from the text read in place.
  for (auto init : {xmlsource_init, xmlsource_init_in_place}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      // No clear is needed between rows: init on a source already in use starts over with the new
      // text.
      ASSERT_EQ(init(src_, text(c.text), xmlsource_encoding_utf8), 1);
      for (const popped& want : c.expected) EXPECT_EQ(pop(), want);
    }
  }
}

TEST_F(XmlsourceTest, InPlaceReadsTheTextWithoutACopy) {
  const ustring_object_t t = text("abc");
  // Measured after the string exists, so any difference would come from the init alone.
  const uint64_t before = testkit_heap_bytes();
  ASSERT_EQ(xmlsource_init_in_place(src_, t, xmlsource_encoding_utf8), 1);
  EXPECT_EQ(testkit_heap_bytes(), before);
  int32_t length = 0;
  EXPECT_EQ(xmlsource_get_record(src_)->characters, ustring_get_data(t, &length));
  EXPECT_EQ(pop(), (popped{0, 'a', 1, 1}));
  ASSERT_EQ(xmlsource_clear(src_), 1);
  EXPECT_EQ(xmltest_text(t), "abc") << "the text stays the caller's";
  EXPECT_EQ(xmlsource_init_in_place(src_, text(""), xmlsource_encoding_utf8), 0);
  EXPECT_EQ(xmlsource_init_in_place(src_, t, 4), 0);
}

TEST_F(XmlsourceTest, RunsMatchOneByOne) {
  // Runs taken at once leave the source where taking them one by one leaves
  // it, after a line start, a CR LF or a lone CR too: runs of letters, and
  // runs of blanks and line feeds.
  const auto letter = [](uint32_t c) { return c >= 'a' && c <= 'z'; };
  // Counts the blanks, tabs and line feeds ahead without passing the end, then has the record take
  // them in one step. A CR ends the run, since it needs the line end handling of the single step.
  const auto lines = [](xmlsource_record_t* r) {
    uint32_t n = 0;
    while (r->position + n < r->length && (r->characters[r->position + n] == ' ' ||
                                           r->characters[r->position + n] == '\t' ||
                                           r->characters[r->position + n] == '\n')) {
      ++n;
    }
    // Called with 0 as well, as at the x that opens "x \n y"; the comparison below then requires
    // that nothing moved.
    xmlsource_record_take_lines(r, n);
    return n;
  };
  const struct {
    bool blanks;
    const char* doc;
  } cases[] = {{false, "abc def"}, {false, "ab\ncd\r\nef\rgh"}, {false, "\nxyz"}, {false, "a"},
               {false, "ab\n\n"},  {false, "q\r"},              {true, "\n  \n\t<a>\n\n"},
               {true, "x \n y\r\n \n"}, {true, "\n"},           {true, "a\n"},  {true, " \t \r \n"}};
  for (const auto& c : cases) {
    const char* doc = c.doc;
    SCOPED_TRACE(doc);
    const xmlsource_object_t other = xmlsource_object_create();
    ASSERT_EQ(xmlsource_init(src_, text(doc), xmlsource_encoding_utf8), 1);
    ASSERT_EQ(xmlsource_init(other, text(doc), xmlsource_encoding_utf8), 1);
    xmlsource_record_t* fast = xmlsource_get_record(src_);
    xmlsource_record_t* slow = xmlsource_get_record(other);
    // Each round takes at least one character or finds the end, so 64 rounds exceed what the
    // longest text needs; the bound stops a source that would never report its end.
    for (int guard = 0; guard < 64; ++guard) {
      const uint32_t n = c.blanks ? lines(fast) : xmlsource_record_next_run(fast, letter);
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(xmlsource_record_next(slow));
        // The fast position already lies behind the run: after "abc" it is 3, and indexes 0 to 2
        // are compared.
        EXPECT_EQ(slow->last_character, fast->characters[fast->position - n + i]);
      }
      EXPECT_EQ(fast->position, slow->position);
      EXPECT_EQ(fast->line, slow->line);
      EXPECT_EQ(fast->column, slow->column);
      EXPECT_EQ(fast->at_line_start, slow->at_line_start);
      EXPECT_EQ(fast->last_character, slow->last_character);
      // A single step on both sides takes the character that ended the run, so the next round can
      // start a new run behind it.
      const bool more = xmlsource_record_next(fast);
      ASSERT_EQ(xmlsource_record_next(slow), more);
      if (!more) break;
    }
    EXPECT_EQ(fast->end_reached, 1);
    // The fixture does not know this second source, so each round destroys its own.
    ASSERT_EQ(xmlsource_object_destroy(other), 1);
  }
}

TEST_F(XmlsourceTest, EndRepeatsTheLastCharacterAndSetsTheFlag) {
  // The two UTF-8 bytes make one character at column 1. The encoding passed here does not change
  // how the text is read; it is handed back when asked for.
  ASSERT_EQ(xmlsource_init(src_, text("\xC3\xA9"), xmlsource_encoding_utf16), 1);
  EXPECT_EQ(xmlsource_is_eof(src_), 0);
  EXPECT_EQ(pop(), (popped{0, 0xE9, 1, 1}));
  // Taking the last character does not set the flag; only a further pop that finds nothing does.
  EXPECT_EQ(xmlsource_is_eof(src_), 0);
  EXPECT_EQ(pop(), (popped{1, 0xE9, 1, 1}));
  EXPECT_EQ(xmlsource_is_eof(src_), 1);
  int32_t encoding = 0;
  EXPECT_EQ(xmlsource_get_encoding(src_, &encoding), 1);
  EXPECT_EQ(encoding, xmlsource_encoding_utf16);
}

TEST_F(XmlsourceTest, InitRefusalsAndClear) {
  const ustring_object_t doc = text("<a/>");
  // Encodings 0 and 4, an empty text and a null handle are refused, and the source stays
  // uninitialised, which the pop and the encoding query below confirm.
  EXPECT_EQ(xmlsource_init(src_, doc, 0), 0);
  EXPECT_EQ(xmlsource_init(src_, doc, 4), 0);
  EXPECT_EQ(xmlsource_init(src_, text(""), 2), 0);
  EXPECT_EQ(xmlsource_init(src_, 0, 2), 0);
  int32_t end = 0, line = 0, column = 0;
  uint32_t c = 0;
  EXPECT_EQ(xmlsource_pop_char(src_, &end, &c, &line, &column), 0) << "not initialised";
  int32_t encoding = 0;
  EXPECT_EQ(xmlsource_get_encoding(src_, &encoding), 0);

  ASSERT_EQ(xmlsource_init(src_, doc, 1), 1);
  // A pop with an output missing is refused and takes nothing: the first full pop below still gets
  // the character at column 1.
  EXPECT_EQ(xmlsource_pop_char(src_, nullptr, &c, &line, &column), 0);
  EXPECT_EQ(xmlsource_pop_char(src_, &end, &c, nullptr, &column), 0);
  // The source keeps its own copy.
  ASSERT_TRUE(xmltest_set(doc, "zz"));
  EXPECT_EQ(pop(), (popped{0, '<', 1, 1}));
  // A second init starts over.
  ASSERT_EQ(xmlsource_init(src_, doc, 1), 1);
  EXPECT_EQ(pop(), (popped{0, 'z', 1, 1}));
  EXPECT_EQ(xmlsource_clear(src_), 1);
  EXPECT_EQ(xmlsource_pop_char(src_, &end, &c, &line, &column), 0);
  // A cleared source does not count as being at its end.
  EXPECT_EQ(xmlsource_is_eof(src_), 0);
}

TEST_F(XmlsourceTest, InitFailingOnTheHeapLeavesTheSourceCleared) {
  // Loaded first, so that the failing init has an earlier text to drop; the refused encoding query
  // at the end shows it is gone.
  ASSERT_EQ(xmlsource_init(src_, text("abc"), 2), 1);
  const ustring_object_t other = text("xyz");
  callmem_test_fail_nth(1);
  EXPECT_EQ(xmlsource_init(src_, other, 2), 0);
  callmem_test_fail_nth(0);
  int32_t encoding = 0;
  EXPECT_EQ(xmlsource_get_encoding(src_, &encoding), 0);
}

// Calls on a destroyed handle, a second destroy among them, answer with 0 or a null pointer.
TEST_F(XmlsourceTest, BadHandles) {
  const xmlsource_object_t gone = xmlsource_object_create();
  ASSERT_EQ(xmlsource_object_destroy(gone), 1);
  EXPECT_EQ(xmlsource_object_is(gone), 0);
  EXPECT_EQ(xmlsource_object_destroy(gone), 0);
  EXPECT_EQ(xmlsource_clear(gone), 0);
  EXPECT_EQ(xmlsource_init(gone, text("a"), 2), 0);
  EXPECT_EQ(xmlsource_is_eof(gone), 0);
  EXPECT_EQ(xmlsource_get_record(gone), nullptr);
}

TEST_F(XmlsourceTest, CharacterClasses) {
  using fn = int (*)(uint32_t);
  // The lists pair the ends of a range with their outside neighbours, so a bound moved by one is
  // caught: for the first character of a name 0xD6 and 0xD8 are accepted and 0xD7 between them is
  // not, and 0x7F to 0x9F are nonsuitable while 0x7E and 0xA0 are not.
  struct {
    const char* name;
    fn test;
    std::vector<uint32_t> yes;
    std::vector<uint32_t> no;
  } const cases[] = {
      {"name first",
       xmlsource_is_xml_name_first_char,
       {':', 'A', 'Z', '_', 'a', 'z', 0xC0, 0xD6, 0xD8, 0xF6, 0xF8, 0x2FF, 0x370, 0x37D, 0x37F, 0x1FFF, 0x200C,
        0x200D, 0x2070, 0x218F, 0x2C00, 0x2FEF, 0x3001, 0xD7FF, 0xF900, 0xFDCF, 0xFDF0, 0xFFFD, 0x10000, 0xEFFFF},
       {'-', '.', '0', '9', 0xB7, 0xD7, 0xF7, 0x300, 0x37E, 0x2000, 0x203F, 0x2190, 0x3000, 0xF0000, ' ', '<'}},
      {"name",
       xmlsource_is_xml_name_char,
       {':', 'A', '_', 'z', '-', '.', '0', '9', 0xB7, 0x300, 0x36F, 0x203F, 0x2040, 0x10000},
       {' ', '/', '>', '?', '=', 0xD7, 0x37E, 0x2041, 0xF0000}},
      {"space", xmlsource_is_xml_space_char, {0x09, 0x0A, 0x0D, 0x20}, {0x0B, 0x0C, 0xA0, 0x3000}},
      {"encoding first", xmlsource_is_xml_encoding_first_char, {'A', 'Z', 'a', 'z'}, {'0', '-', '_', '.', 0xE9}},
      {"encoding",
       xmlsource_is_xml_encoding_char,
       {'A', 'z', '0', '9', '.', '_', '-'},
       {' ', '+', ':', 0xE9}},
      {"pubid",
       xmlsource_is_xml_pubid_char,
       {'A', 'z', '0', 0x09, 0x0A, ' ', '!', '"', '#', '$', '%', '\'', '(', ')', '*', '+', ',', '-', '.', '/', ':',
        ';', '=', '?', '@', '_'},
       {0x0D, '&', '<', '>', '[', ']', '`', '{', '~', '\\', '^', '|', 0xE9}},
      {"nonsuitable",
       xmlsource_is_xml_nonsuitable_char,
       {0x7F, 0x9F, 0x340, 0x341, 0x17A3, 0x17D3, 0x2028, 0x202E, 0x206A, 0x206F, 0xFEFF, 0xFFF9, 0xFFFC, 0x1D173,
        0x1D17A, 0xE0000, 0xE007F},
       {0x7E, 0xA0, 0x342, 0x2027, 0x202F, 0x2069, 0x2070, 0xFFF8, 0xFFFD, 0x1D172, 0x1D17B, 0xE0080, 'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t y : c.yes) EXPECT_EQ(c.test(y), 1) << std::hex << y;
    for (uint32_t n : c.no) EXPECT_EQ(c.test(n), 0) << std::hex << n;
  }
}

}  // namespace
