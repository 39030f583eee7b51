/*
 * Exercises an XML reader that splits a source text into numbered kinds of items, and checks
 * names, fields, attributes, positions and error codes. The fixture makes one source, one entity
 * resolver, one reader, one error record and one scratch string, and the helpers turn a document
 * into values that can be compared. A read needs a fixed order: initialise the source with the
 * text, initialise the reader over source and resolver, clear the error record, then parse. Items
 * come either one at a time, where the accessors describe the last item parsed, or through a
 * visitor called by a single read. Several tests run both ways, or with records in storage held by
 * the caller, and require equal results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltest.h"

namespace {

struct item {
  int32_t kind;
  int32_t count;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
  std::string name;
  std::string field;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The result of reading a whole document: the items before the end or the failure, then the error.
// The code 100000 stands for no error and stays in place when the reader finishes; a failed read
// overwrites it together with line and column.
struct outcome {
  std::vector<item> items;
  int32_t code = 100000;
  int32_t line = 0;
  int32_t column = 0;
};

class XmlmarkupTest : public ::testing::Test {
 protected:
  // The units have to be up before the first object is made, so SetUp asserts ok() ahead of the
  // create calls.
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),
                       TESTKIT_UNIT(xmlmarkup)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken after the units are up and before the first create, so that the comparison in TearDown
    // covers exactly what the fixture and the test body allocate.
    heap_ = testkit_heap_bytes();
    src_ = xmlsource_object_create();
    ref_ = xmlref_object_create();
    markup_ = xmlmarkup_object_create();
    err_ = xmlerr_object_create();
    scratch_ = ustring_object_create();
    ASSERT_TRUE(src_ && ref_ && markup_ && err_ && scratch_);
    // The second argument announces how many entity references will be added. With 0 a name such
    // as &bogus; fails with 108002, while &amp; and &lt; still resolve.
    ASSERT_EQ(xmlref_init(ref_, 0), 1);
  }
  // Every destroy must answer 1, so a test body that replaces or destroys one of these handles has
  // to put a live one back. The heap is compared last, once all five objects are gone, which makes
  // a string left over in a test body fail here.
  void TearDown() override {
    EXPECT_EQ(xmlmarkup_object_destroy(markup_), 1);
    EXPECT_EQ(xmlref_object_destroy(ref_), 1);
    EXPECT_EQ(xmlsource_object_destroy(src_), 1);
    EXPECT_EQ(xmlerr_object_destroy(err_), 1);
    EXPECT_EQ(ustring_object_destroy(scratch_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }

  std::string saved(int (*save)(xmlmarkup_object_t, ustring_object_t)) {
    if (!save(markup_, scratch_)) return "<none>";
    return xmltest_text(scratch_);
  }

  // Reads `doc` item by item until its end or the first failure.
  outcome read(const std::string& doc, int32_t options = 0x08, int32_t encoding = 2) {
    outcome out;
    const ustring_object_t text = xmltest_string(doc);
    EXPECT_NE(text, 0u);
    EXPECT_EQ(xmlsource_init(src_, text, encoding), 1);
    // The caller's string goes away before the first parse, so the source must be able to read on
    // without this handle.
    ustring_object_destroy(text);
    EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, options), 1);
    EXPECT_EQ(xmlerr_clear(err_), 1);
    // The bound turns a reader that stops advancing into a test failure instead of an endless
    // loop. It counts parse calls, so a document of 10000 items or more would need a higher one.
    for (int guard = 0; guard < 10000; ++guard) {
      item it{};
      int32_t finished = 0;
      if (!xmlmarkup_parse_markup(markup_, &it.kind, &it.count, &it.start, &it.end, &finished, err_)) {
        // A parse that returns 0 must also have recorded an error. Checking raised catches a
        // refusal without a record, which would otherwise hand back whatever the record last held.
        int32_t raised = 0;
        xmlerr_get_error_info(err_, &raised, &out.code, &out.line, &out.column);
        EXPECT_EQ(raised, 1);
        return out;
      }
      // Tested before the item is stored: the call that reports the end succeeds too, but it
      // carries no item.
      if (finished) return out;
      it.name = saved(xmlmarkup_name_save_to_ustring);
      it.field = saved(xmlmarkup_field_save_to_ustring);
      for (int32_t i = 0; i < it.count; ++i) {
        std::string name = "<none>", value = "<none>";
        if (xmlmarkup_attname_save_to_ustring(markup_, i, scratch_)) name = xmltest_text(scratch_);
        if (xmlmarkup_attvalue_save_to_ustring(markup_, i, scratch_)) value = xmltest_text(scratch_);
        it.attributes.emplace_back(name, value);
      }
      out.items.push_back(it);
    }
    ADD_FAILURE() << "the reader does not finish";
    return out;
  }

  // Every item of `doc` read at once, one line each with every position its
  // name, field and attributes carry, then the error (code line:column).
  std::string every_position(const std::string& doc, int32_t options = 0x08) {
    // The result of the read is not checked, since many documents given here are meant to fail.
    // The error text at the end tells the two apart: a read that succeeds ends in "100000 0:0", a
    // failed one in its code and place, as in "109008 1:9".
    const ustring_object_t text = xmltest_string(doc);
    EXPECT_EQ(xmlsource_init(src_, text, 2), 1);
    ustring_object_destroy(text);
    EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, options), 1);
    EXPECT_EQ(xmlerr_clear(err_), 1);
    std::string d;
    xmlmarkup_read_items(markup_, err_, describe, &d);
    return d + error();
  }
  // The error recorded, as every_position ends.
  std::string error() {
    // Reads the record without its raised flag. After a clear with no error since, the code is
    // 100000 and both line and column are 0.
    int32_t code = 0, line = 0, column = 0;
    xmlerr_get_error_info(err_, nullptr, &code, &line, &column);
    return std::to_string(code) + " " + std::to_string(line) + ":" + std::to_string(column);
  }
  // A visitor adding one line per item to the std::string at `context`.
  static int describe(void* context, const xmlmarkup_item_t* it) {
    const auto at = [](xmlsource_pos_t p) { return std::to_string(p.line) + ":" + std::to_string(p.column); };
    std::string& d = *static_cast<std::string*>(context);
    const auto view = [&d, &at](const xmlsource_text_view_t& v, const char* open, const char* close) {
      d += open;
      d += xmltest_utf8(v.text.items, v.text.count);
      d += close;
      d += at(v.start);
      d += "-";
      d += at(v.end);
    };
    d += std::to_string(it->kind);
    d += " ";
    d += at(it->start);
    d += "-";
    d += at(it->end);
    view(it->name, " <", ">");
    view(it->field, " {", "}");
    d += " ";
    // The flag is 1 for a text of white space alone, judged after references are resolved and also
    // when trimming leaves nothing. A line end followed by &#32; gives 1, and so does a blank text
    // read with 0x48, whose field is empty.
    d += std::to_string(it->blank);
    for (int32_t i = 0; i < it->count; ++i) {
      const xmlsource_attribute_view_t& a = it->attributes[i];
      d += " ";
      d += xmltest_utf8(a.name.items, a.name.count);
      d += "=";
      d += xmltest_utf8(a.value.items, a.value.count);
      // After the @ come the place of the name and the places of the two quotes, not of the value
      // inside them. In <e a='1'/> the name is at column 4 and the quotes are at 6 and 8, which
      // gives "a=1@1:4,1:6-1:8".
      d += "@";
      d += at(a.name_pos);
      d += ",";
      d += at(a.value_start);
      d += "-";
      d += at(a.value_end);
    }
    d += "\n";
    // A result other than 0 asks for the next item; 0 would end the read early.
    return 1;
  }

  uint64_t heap_ = 0;
  xmlsource_object_t src_ = 0;
  xmlref_object_t ref_ = 0;
  xmlmarkup_object_t markup_ = 0;
  xmlerr_object_t err_ = 0;
  ustring_object_t scratch_ = 0;
};

// Builds an empty element with n distinct attributes. The widths matter to the callers that
// compute columns: "<a" takes 2 characters, each of the first ten attributes 7, as in " a0='v'",
// and those with two digits 8.
std::string many_attributes(int n) {
  std::string doc = "<a";
  for (int i = 0; i < n; ++i) doc += " a" + std::to_string(i) + "='v'";
  return doc + "/>";
}

// Errors are placed at the character that settles them, counted from 1 in characters and not in
// bytes. Where the document ends too early, the place is that of its last character: "<!-- abc"
// fails at column 8.
TEST_F(XmlmarkupTest, EveryErrorCodeWithItsPlace) {
  // Two columns follow from the attribute widths. Forty attributes without the closing "/>" take 2
  // + 70 + 240 = 312 characters, so after a space the repeated a17 starts at 314. For 65
  // attributes, the first 64 end at 2 + 70 + 432 = 504 and the name of the one too many starts at
  // 506, which is the sum written in the row.
  struct {
    std::string doc;
    // A CR LF pair counts as one line end and a tab as one column. In the row with a repeated c on
    // its third line, two spaces, "<b", a space and "c='1'" bring the second c to column 12.
    int32_t code, line, column;
    // What the source is told the text is encoded in. The same declaration of UTF-8 passes with 2
    // and fails with 103009 when 3 is given, so a row that leaves this out relies on 2.
    int32_t encoding = 2;
  } const cases[] = {
      {"<? xml version='1.0'?>", 102001, 1, 3},
      {"<?xml?>", 103001, 1, 6},
      {"<?xml ?>", 103002, 1, 7},
      {"<?xml version='1.0' encoding='UTF-8' standalone='no' x='1'?>", 103002, 1, 54},
      {"<?xml encoding='UTF-8'?>", 103003, 1, 7},
      {"<?xml version='1.1'?>", 103004, 1, 16},
      {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?>", 103005, 1, 38},
      {"<?xml version='1.0' foo='bar'?>", 103005, 1, 21},
      {"<?xml version='1.0' encoding=''?>", 103006, 1, 30},
      {"<?xml version='1.0' encoding='8bit'?>", 103007, 1, 31},
      {"<?xml version='1.0' encoding='UTF\n8'?>", 103008, 1, 34},
      {"<?xml version='1.0' encoding='ISO-8859-1'?>", 103009, 1, 31},
      {"<?xml version='1.0' encoding='UTF-16'?>", 103009, 1, 31},
      {"<?xml version='1.0' encoding='UTF-8'?>", 103009, 1, 31, 3},
      {"<?xml version='1.0' standalone='maybe'?>", 103010, 1, 33},
      {"<?xml version='1.0'?x", 103011, 1, 21},
      {"<?xml version='1.0'>", 103012, 1, 20},
      {"<?xml version='1.0'", 103013, 1, 19},
      {"<?xml version='1.0'?", 103013, 1, 20},
      {"<?xml version='1.0'encoding='UTF-8'?>", 109008, 1, 20},
      {"<!x>", 104001, 1, 3},
      {"<![CDATX[a]]>", 104001, 1, 8},
      {"<!DOCTYPX a>", 104001, 1, 9},
      {"<! -->", 104002, 1, 3},
      {"<!-- abc", 105001, 1, 8},
      {"<!-x-->", 105002, 1, 4},
      {"<!-- a -- b -->", 105003, 1, 8},
      {"<!-- a --->", 105003, 1, 8},
      {"<!---->", 105004, 1, 7},
      {"<![CDA", 107002, 1, 6},
      {"<![CDATA[abc", 106001, 1, 12},
      {"<![CDATA[abc]]", 106001, 1, 14},
      {"< a/>", 107001, 1, 2},
      {"<a", 107002, 1, 2},
      {"<", 107002, 1, 1},
      {"<a b='1'", 107002, 1, 8},
      {"<a*b/>", 107003, 1, 3},
      {"<a/ >", 107004, 1, 4},
      {"</a b>", 107004, 1, 5},
      {"</ a>", 107005, 1, 3},
      {"<1a/>", 107005, 1, 2},
      {"<XmlFoo/>", 107006, 1, 2},
      {"</xMl>", 107006, 1, 3},
      {"<a>&bogus;</a>", 108002, 1, 5},
      {"<a b='&#0;'/>", 108004, 1, 10},
      {"<a =1/>", 109001, 1, 4},
      {"<a b*='1'/>", 109002, 1, 5},
      {"<a b='1'\n b='2'/>", 109003, 2, 2},
      {"<a ab='1' ba='2' abc='3' ab='4'/>", 109003, 1, 26},
      {"<a \xC3\xA9t\xC3\xA9='1' \xC3\xA9t\xC3\xA9='2'/>", 109003, 1, 12},
      {many_attributes(40).substr(0, 312) + " a17='w'/>", 109003, 1, 314},
      {"<a b '1'/>", 109004, 1, 6},
      {"<a b=1/>", 109005, 1, 6},
      {"<a b='x>", 109006, 1, 8},
      {"<a b='<'/>", 109007, 1, 7},
      {"<a b='1'c='2'/>", 109008, 1, 9},
      {many_attributes(65), 109009, 1, 2 + 10 * 7 + 54 * 8 + 2},
      {"<a bc", 109010, 1, 5},
      {"<a b='xy", 109011, 1, 8},
      {"<a>\xEF\xBB\xBF</a>", 110002, 1, 4},
      {"<a\xCD\x80/>", 110002, 1, 3},
      {"<a b='\xC2\x85'/>", 110002, 1, 7},
      {"<!-- \xE2\x80\xA8 -->", 110002, 1, 6},
      {"<?pi abc", 111001, 1, 8},
      {"<?pi>", 111002, 1, 5},
      {"<?XML version='1.0'?>", 111003, 1, 6},
      {"<!DOCTYPE a SYSTEM 'x", 112001, 1, 21},
      {"<!DOCTYPE ", 112001, 1, 10},
      {"<!DOCTYPE a SYSTEM", 112001, 1, 18},
      {"<!DOCTYPE >", 112002, 1, 11},
      {"<!DOCTYPEa>", 112003, 1, 10},
      {"<!DOCTYPE a/>", 112003, 1, 12},
      {"<!DOCTYPE a [<!ENTITY x 'y'>]>", 112004, 1, 13},
      {"<!DOCTYPE a SYSTEM 'x' [ ]>", 112004, 1, 24},
      {"<!DOCTYPE a SYSTEM 'x' y>", 112005, 1, 24},
      {"<!DOCTYPE a SYSTEX 'x'>", 112006, 1, 18},
      {"<!DOCTYPE a SYSTEM'x'>", 112006, 1, 19},
      {"<!DOCTYPE a PUBLIC 'p'>", 112007, 1, 23},
      {"<!DOCTYPE a SYSTEM x>", 112007, 1, 20},
      {"<!DOCTYPE a PUBLIC 'a&b' 'x'>", 112008, 1, 22},
      {"<!DOCTYPE a SYSTEM '\xEF\xBB\xBF'>", 110002, 1, 21},
      // Positions across lines, after CR LF pairs and tabs.
      {"<a>\r\n\tx\r\n  <b c='1' c='2'/>", 109003, 3, 12},
      // No references inside the declaration.
      {"<?xml version='1.0' standalone='&#121;es'?>", 103010, 1, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // Rows differ in their encoding but share the option 0x08, so no white space is trimmed before
    // an error is placed.
    const outcome out = read(c.doc, 0x08, c.encoding);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.line, c.line);
    EXPECT_EQ(out.column, c.column);
  }
}

// One document that yields all nine kinds. Start and end are both inclusive: the declaration fills
// columns 1 to 55, and the line end after it is a text item of its own at column 56.
TEST_F(XmlmarkupTest, ItemsWithTheirKindsNamesFieldsAndPositions) {
  const outcome out = read(
      "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
      "<!DOCTYPE r SYSTEM \"r.dtd\" >\n"
      "<!-- c - d -->\n"
      "<?xml-stylesheet href='s'?>\n"
      "<r a=\"1\" b='x&amp;y'>t&lt;<e/><![CDATA[<&>]]></r>");
  ASSERT_EQ(out.code, 100000);
  struct expected {
    // The numbers are 1 for the XML declaration, 2 for a comment, 3, 4 and 5 for a start tag, an
    // end tag and an empty element, 6 for text, 7 for CDATA, 8 for a processing instruction and 9
    // for a document type.
    int32_t kind;
    int32_t count;
    // A text that ends in a reference ends at the first character of that reference. The text
    // t&lt; starts at 5:22 and ends at 5:23, where the & stands, although the next tag starts at
    // 5:27.
    xmlsource_pos_t start, end;
    const char* name;
    const char* field;
  };
  const expected want[] = {
      {1, 3, {1, 1}, {1, 55}, "<none>", "<none>"},
      {6, 0, {1, 56}, {1, 56}, "<none>", "\n"},
      {9, 0, {2, 1}, {2, 28}, "r", "SYSTEM \"r.dtd\" "},
      {6, 0, {2, 29}, {2, 29}, "<none>", "\n"},
      {2, 0, {3, 1}, {3, 14}, "<none>", " c - d "},
      {6, 0, {3, 15}, {3, 15}, "<none>", "\n"},
      {8, 0, {4, 1}, {4, 27}, "xml-stylesheet", "href='s'"},
      {6, 0, {4, 28}, {4, 28}, "<none>", "\n"},
      {3, 2, {5, 1}, {5, 21}, "r", "<none>"},
      {6, 0, {5, 22}, {5, 23}, "<none>", "t<"},
      {5, 0, {5, 27}, {5, 30}, "e", "<none>"},
      {7, 0, {5, 31}, {5, 45}, "<none>", "<&>"},
      {4, 0, {5, 46}, {5, 49}, "r", "<none>"},
  };
  // Has to stop the test when it fails, because the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(out.items.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < out.items.size(); ++i) {
    SCOPED_TRACE(i);
    const item& it = out.items[i];
    EXPECT_EQ(it.kind, want[i].kind);
    EXPECT_EQ(it.count, want[i].count);
    EXPECT_EQ(it.start.line, want[i].start.line);
    EXPECT_EQ(it.start.column, want[i].start.column);
    EXPECT_EQ(it.end.line, want[i].end.line);
    EXPECT_EQ(it.end.column, want[i].end.column);
    EXPECT_EQ(it.name, want[i].name);
    EXPECT_EQ(it.field, want[i].field);
  }
  using attrs = std::vector<std::pair<std::string, std::string>>;
  // The declaration's version, encoding and standalone come back as ordinary attributes, in
  // document order. The parentheses around the braced lists are required: without them the macro
  // would split its arguments at the inner commas.
  EXPECT_EQ(out.items[0].attributes, (attrs{{"version", "1.0"}, {"encoding", "utf-8"}, {"standalone", "yes"}}));
  EXPECT_EQ(out.items[8].attributes, (attrs{{"a", "1"}, {"b", "x&y"}}));
}

// Names and texts read a character at a time (past a non-ASCII character,
// after a CR) come out as those read in one step.
TEST_F(XmlmarkupTest, NamesAndTextsReadByCharacter) {
  // The lone CR after <r> has to come out as "\n". The first accented name starts with a non-ASCII
  // character and has one again after a plain t, so the name changes between the two sorts twice.
  const outcome out = read("<r>\r<a/>x\n<\xC3\xA9t\xC3\xA9/><\xC3\xBC/></r>");
  ASSERT_EQ(out.code, 100000);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"r", "<none>"},           {"<none>", "\n"},  {"a", "<none>"},  {"<none>", "x\n"},
      {"\xC3\xA9t\xC3\xA9", "<none>"}, {"\xC3\xBC", "<none>"}, {"r", "<none>"}};
  std::vector<std::pair<std::string, std::string>> got;
  for (const item& it : out.items) got.emplace_back(it.name, it.field);
  EXPECT_EQ(got, want);
}

// Pairs of rows give the same document with and without an option bit, which shows that 0x10 acts
// on comments, 0x20 on attribute values and 0x40 on texts. White space that comes from references
// is collapsed too: a&#9;&#32;b read with 0x40 gives "a b".
TEST_F(XmlmarkupTest, FieldsAttributesAndOptions) {
  struct {
    // One processing instruction is written with "?\?>" because the three plain characters would
    // form a trigraph in a compiler that still replaces them. The backslash does not reach the
    // document.
    std::string doc;
    int32_t options;
    // Which item of the document the row describes; it is 0 throughout, as the part of interest
    // comes first.
    size_t index;
    std::string field;
    std::string value;  // of the item's first attribute
  } const cases[] = {
      // Attribute white space: always a space; collapsed and trimmed with 0x20.
      {"<a v='x&#10;y'/>", 0x08, 0, "<none>", "x y"},
      {"<a v='x\ty\nz'/>", 0x08, 0, "<none>", "x y z"},
      {"<a v='  x   y '/>", 0x20 | 0x08, 0, "<none>", "x y"},
      {"<a v='  x   y '/>", 0x08, 0, "<none>", "  x   y "},
      {"<a v=\"it's\"/>", 0x08, 0, "<none>", "it's"},
      {"<a v = \n 'x'/>", 0x08, 0, "<none>", "x"},
      // Values and texts read as written up to a reference or a line end,
      // then changed from there on.
      {"<a v='abc&amp;def'/>", 0x08, 0, "<none>", "abc&def"},
      {"<a v='ab\r\ncd\ref'/>", 0x08, 0, "<none>", "ab cd ef"},
      {"<a v='&#65;bc'/>", 0x08, 0, "<none>", "Abc"},
      {"ab\r\ncd&lt;ef", 0x08, 0, "ab\ncd<ef", ""},
      {"x\ry\r", 0x08, 0, "x\ny\n", ""},
      {"&#120;y", 0x08, 0, "xy", ""},
      // Text white space collapsed and trimmed with 0x40 only.
      {"  a \n b  ", 0x40 | 0x08, 0, "a b", ""},
      {"  a \n b  ", 0x08, 0, "  a \n b  ", ""},
      {"a&#9;&#32;b", 0x40 | 0x08, 0, "a b", ""},
      {"a]]>b>c", 0x08, 0, "a]]>b>c", ""},
      // Comments: collapsed and trimmed with 0x10.
      {"<!-- - -->", 0x08, 0, " - ", ""},
      {"<!--\n a  \t b \n-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--\n a  \t b \n-->", 0x08, 0, "\n a  \t b \n", ""},
      // Each white space character alone and right after a kept one, and
      // runs mixing them: one space each.
      {"<!--a\tb-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--a\nb-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--a\r\nb-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--a\rb-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--a\t\r\n \n\tb\r\n\t-->", 0x10 | 0x08, 0, "a b", ""},
      {"<!--\ta-b\tc d\t\t-e\n-->", 0x10 | 0x08, 0, "a-b c d -e", ""},
      {"<!--a\tb\r\nc-->", 0x08, 0, "a\tb\nc", ""},
      {"<!--a-b-c-->", 0x08, 0, "a-b-c", ""},
      // CDATA: unchanged; brackets held back only while they may end the section.
      {"<![CDATA[]]>", 0x08, 0, "", ""},
      {"<![CDATA[x]]]>", 0x08, 0, "x]", ""},
      {"<![CDATA[]x]]]]>", 0x08, 0, "]x]]", ""},
      {"<![CDATA[a]b]]c]]>", 0x08, 0, "a]b]]c", ""},
      {"<![CDATA[ &lt; ]]>", 0x40 | 0x08, 0, " &lt; ", ""},
      // Processing instructions.
      {"<?pi?>", 0x08, 0, "", ""},
      {"<?pi a?b ?>", 0x08, 0, "a?b ", ""},
      {"<?pi \n  x?\?>", 0x08, 0, "x?", ""},
      // Document types.
      {"<!DOCTYPE r>", 0x08, 0, "", ""},
      {"<!DOCTYPE r SYSTEM 'r.dtd'>", 0x08, 0, "SYSTEM 'r.dtd'", ""},
      {"<!DOCTYPE r PUBLIC \"-//A//B\tC//EN\"\n 'r.dtd' >", 0x08, 0, "PUBLIC \"-//A//B\tC//EN\"\n 'r.dtd' ", ""},
      {"<!DOCTYPE r PUBLIC 'x''y'>", 0x08, 0, "PUBLIC 'x''y'", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const outcome out = read(c.doc, c.options);
    ASSERT_EQ(out.code, 100000);
    ASSERT_GT(out.items.size(), c.index);
    const item& it = out.items[c.index];
    EXPECT_EQ(it.field, c.field);
    // The value is compared when the item has attributes at all, so the empty value in the rows
    // for texts, comments and other items without attributes is a filler and not an expectation.
    if (!it.attributes.empty()) {
      EXPECT_EQ(it.attributes[0].second, c.value);
    }
  }
}

TEST_F(XmlmarkupTest, DocumentTypeWithWhiteSpaceBeforeItsEnd) {
  // White space between the root name and ">" is well-formed XML: a document
  // type without an external identifier, its empty field placed at the ">".
  struct {
    std::string doc;
    xmlsource_pos_t close;
  } const cases[] = {{"<!DOCTYPE r >", {1, 13}}, {"<!DOCTYPE r\r\n\t>", {2, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const ustring_object_t text = xmltest_string(c.doc);
    ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
    ustring_object_destroy(text);
    ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x08), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    int32_t kind = 0, count = 0, finished = 0;
    xmlsource_pos_t start{}, end{};
    // Parsed directly and not through read(), because the place of the field has to be asked for
    // while the document type is still the last item. The result is kept and the code fetched
    // before the assertion, so that a failure can print the code.
    const int ok = xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_);
    int32_t code = 0;
    xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
    ASSERT_EQ(ok, 1) << "code " << code;
    EXPECT_EQ(kind, xmlmarkup_kind_doctype);
    EXPECT_EQ(end.line * 100 + end.column, c.close.line * 100 + c.close.column);
    EXPECT_EQ(saved(xmlmarkup_name_save_to_ustring), "r");
    EXPECT_EQ(saved(xmlmarkup_field_save_to_ustring), "");
    xmlsource_pos_t field_start{}, field_end{};
    ASSERT_EQ(xmlmarkup_field_save_to_pos(markup_, &field_start, &field_end), 1);
    // An empty field still has a place. Its start and its end both lie on the ">", which is also
    // the end of the item.
    EXPECT_EQ(field_start.line * 100 + field_start.column, c.close.line * 100 + c.close.column);
    EXPECT_EQ(field_end.line * 100 + field_end.column, c.close.line * 100 + c.close.column);
  }
}

// Names are compared without regard to case, and against the encoding the source was given.
// US-ASCII goes with 1, UTF-8 with 2, and UTF-16 with or without LE or BE with 3; UTF8 without its
// hyphen is refused.
TEST_F(XmlmarkupTest, EncodingNamesFollowTheExpectedEncoding) {
  struct {
    const char* name;
    int32_t encoding;
    bool ok;
  } const cases[] = {
      {"US-ASCII", 1, true}, {"us-ascii", 1, true}, {"UTF-8", 1, false}, {"utf-8", 2, true},
      {"UTF8", 2, false},    {"UTF-16", 3, true},   {"utf-16le", 3, true}, {"UTF-16BE", 3, true},
      {"UTF-16", 2, false},  {"UTF-32", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const outcome out = read(std::string("<?xml version='1.0' encoding='") + c.name + "'?>", 0x08, c.encoding);
    // The refused names share one code, whether they name an encoding that belongs to another
    // number, as UTF-8 does under 1, or one that fits none of the three, as UTF-32 does.
    EXPECT_EQ(out.code, c.ok ? 100000 : 103009);
  }
}

// The upper limit from its accepted side. One attribute more gives 109009 in the table of errors,
// so a change of the limit has to touch both places.
TEST_F(XmlmarkupTest, SixtyFourAttributesAreAccepted) {
  const outcome out = read(many_attributes(64));
  ASSERT_EQ(out.code, 100000);
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].count, 64);
  EXPECT_EQ(out.items[0].attributes[63].first, "a63");
}

TEST_F(XmlmarkupTest, TagsWithManyAttributesAfterFewAndARepeatAmongThem) {
  // A tag with more attributes than the reader keeps in its record, between
  // tags with few: every name and value of each.
  const outcome out = read("<r a='1'>" + many_attributes(12) + "<b x='1' y='2'/></r>");
  ASSERT_EQ(out.code, 100000);
  // The items are the start tag r, the element with twelve attributes, the element b and the end
  // tag r.
  ASSERT_EQ(out.items.size(), 4u);
  ASSERT_EQ(out.items[1].attributes.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.items[1].attributes[i].first, "a" + std::to_string(i));
  EXPECT_EQ(out.items[2].attributes, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "2"}}));
  // A repeat found past them, placed at the repeated name.
  const std::string doc = many_attributes(12).substr(0, many_attributes(12).size() - 2) + " a3='w'/>";
  const outcome repeat = read(doc);
  EXPECT_EQ(repeat.code, 109003);
  EXPECT_EQ(repeat.line, 1);
  // rfind finds the later of the two a3 and counts from 0, hence the 1 added. Byte offset and
  // column agree because the document is plain ASCII on one line.
  EXPECT_EQ(repeat.column, static_cast<int32_t>(doc.rfind("a3=") + 1));
}

TEST_F(XmlmarkupTest, PartsMadeInStorageTheCallerKeeps) {
  // The array is sized by the reader's record and lent to each sort of part in turn, so the other
  // two records must not be larger. The extra 8 bytes keep storage + 4 inside the array for a
  // whole record, and the alignment makes that address an improperly aligned one, which is
  // refused.
  alignas(16) static uint8_t storage[xmlmarkup_record_bytes + 8];
  struct part {
    const char* name;
    uint32_t (*create_in)(void*);
    int (*is)(uint32_t);
    int (*destroy)(uint32_t);
  } const parts[] = {
      {"source", xmlsource_object_create_in, xmlsource_object_is, xmlsource_object_destroy},
      {"resolver", xmlref_object_create_in, xmlref_object_is, xmlref_object_destroy},
      {"reader", xmlmarkup_object_create_in, xmlmarkup_object_is, xmlmarkup_object_destroy},
  };
  for (const part& p : parts) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.create_in(nullptr), 0u);
    EXPECT_EQ(p.create_in(storage + 4), 0u);
    // Measured anew for each part, after the refused calls, so that the create and the destroy are
    // each shown to leave the heap as it was.
    const uint64_t heap = testkit_heap_bytes();
    const uint32_t handle = p.create_in(storage);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(p.is(handle), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap) << "the record takes no heap block";
    EXPECT_EQ(p.destroy(handle), 1);
    // The handle must stop being valid even though the bytes behind it remain, since the same
    // array serves the next part.
    EXPECT_EQ(p.is(handle), 0);
    EXPECT_EQ(p.destroy(handle), 0) << "destroyed once only";
    EXPECT_EQ(testkit_heap_bytes(), heap);
  }
  // A reader made so reads as any other.
  const xmlmarkup_object_t own = markup_;
  markup_ = xmlmarkup_object_create_in(storage);
  ASSERT_NE(markup_, 0u);
  // Twelve attributes are more than the eight that fit in the record, so a reader made in the
  // caller's storage also has to cope with a table outside it.
  const outcome out = read(many_attributes(12));
  EXPECT_EQ(out.code, 100000);
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].attributes[11].first, "a11");
  EXPECT_EQ(xmlmarkup_object_destroy(markup_), 1);
  markup_ = own;
}

TEST_F(XmlmarkupTest, PositionsAndViewsOfTheLastItem) {
  const ustring_object_t text = xmltest_string("<e  k='v'\n m=\" w \">  t  </e>");
  ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
  ustring_object_destroy(text);
  // 0x28 is 0x20 together with 0x08: attribute values are trimmed, texts are not. The value " w "
  // therefore comes back as "w", while the text "  t  " keeps its five columns, 10 to 14.
  ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x28), 1);
  int32_t kind = 0, count = 0, finished = 0;
  xmlsource_pos_t start{}, end{};
  ASSERT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 1);
  ASSERT_EQ(kind, 3);
  xmlsource_pos_t a{}, b{};
  ASSERT_EQ(xmlmarkup_name_save_to_pos(markup_, &a, &b), 1);
  EXPECT_EQ(a.column, 2);
  EXPECT_EQ(b.column, 2);
  ASSERT_EQ(xmlmarkup_attname_save_to_pos(markup_, 1, &a), 1);
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.column, 2);
  ASSERT_EQ(xmlmarkup_attvalue_save_to_pos(markup_, 1, &a, &b), 1);
  EXPECT_EQ(a.column, 4);
  EXPECT_EQ(b.column, 8);
  xmlsource_attribute_view_t view{};
  ASSERT_EQ(xmlmarkup_attribute_view(markup_, 1, &view), 1);
  EXPECT_EQ(xmltest_utf8(view.value.items, view.value.count), "w") << "trimmed with 0x20";
  EXPECT_EQ(view.value_end.column, 8);
  // The tag has two attributes, so index 2 is the first one out of range and is refused.
  EXPECT_EQ(xmlmarkup_attribute_view(markup_, 2, &view), 0);
  EXPECT_EQ(xmlmarkup_field_save_to_ustring(markup_, scratch_), 0) << "a start tag has no field";
  // The answer is 0 for an item without a field and also for the text below, which has one with
  // content. A 0 therefore does not show that there is a field; the save functions do.
  EXPECT_EQ(xmlmarkup_field_is_empty(markup_), 0);

  ASSERT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 1);
  ASSERT_EQ(kind, 6);
  EXPECT_EQ(xmlmarkup_name_save_to_ustring(markup_, scratch_), 0) << "a text has no name";
  EXPECT_EQ(xmlmarkup_attname_save_to_ustring(markup_, 0, scratch_), 0);
  ASSERT_EQ(xmlmarkup_field_save_to_pos(markup_, &a, &b), 1);
  EXPECT_EQ(a.column, 10);
  EXPECT_EQ(b.column, 14);
  EXPECT_EQ(xmlmarkup_field_is_empty(markup_), 0);
  ASSERT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 1);
  ASSERT_EQ(kind, 4);
  // The fourth call, after start tag, text and end tag. Reaching the end is a success with kind 0,
  // and a further call repeats it without recording an error.
  ASSERT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(kind, 0);
  ASSERT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 1);
  EXPECT_EQ(finished, 1) << "stays finished";
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
}

TEST_F(XmlmarkupTest, LongRunsStopWhereTheirContextStops) {
  // Runs of ordinary characters are taken several at once: a character that
  // ends or changes the run must stop it at any offset, as must its end.
  for (size_t k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const std::string a(k, 'a');
    const std::string b(9, 'b');
    struct {
      std::string doc;
      int32_t options;
      size_t index;
      // With k = 0 there is no a to keep a space after. " " + a + "  " + b + " " is then three
      // spaces, b and a space, and trims to b alone; with k = 2 it gives "aa", one space and b.
      // The same holds for the value read with 0x20.
      std::string field;
      std::string value;
    } const cases[] = {
        {a + "&lt;" + b + "<e/>", 0x08, 0, a + "<" + b, ""},
        {a + "\t " + b + "\n" + a, 0x08, 0, a + "\t " + b + "\n" + a, ""},
        {" " + a + "  " + b + " ", 0x40 | 0x08, 0, a + (k > 0 ? " " : "") + b, ""},
        {a + "\xC3\xA9" + b, 0x08, 0, a + "\xC3\xA9" + b, ""},
        {"<e v='" + a + "\"" + b + "&amp;" + a + "'/>", 0x08, 0, "<none>", a + "\"" + b + "&" + a},
        {"<e v=\"" + a + "'" + b + "\t" + a + "\"/>", 0x08, 0, "<none>", a + "'" + b + " " + a},
        {"<e v='" + a + "  " + b + "'/>", 0x20 | 0x08, 0, "<none>", a + (k > 0 ? " " : "") + b},
        {"<!--" + a + "-" + b + "\t" + a + "-->", 0x08, 0, a + "-" + b + "\t" + a, ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.doc);
      const outcome out = read(c.doc, c.options);
      ASSERT_EQ(out.code, 100000);
      ASSERT_GT(out.items.size(), c.index);
      const item& it = out.items[c.index];
      EXPECT_EQ(it.field, c.field);
      // Unlike a missing attribute, an empty expected value means the row is about the field. When
      // a value is given, the item must have an attribute, or the row would pass without comparing
      // it.
      if (!c.value.empty()) {
        ASSERT_FALSE(it.attributes.empty());
        EXPECT_EQ(it.attributes[0].second, c.value);
      }
    }
  }
}

// Blank texts, names and attributes, and tags with an ASCII name and plain
// attributes and texts of plain characters whole, are mostly taken straight
// from the source in one step; what ends each of them in every way, a line
// end or the end of the document included, and what is not plainly such (a
// reserved name, an attribute with a reference or a repeated name, a text
// with a reference or a line end in it) leave the same items, positions and
// errors as reading them character by character, on any line and column.
TEST_F(XmlmarkupTest, StepsOverWhatEndsNamesAttributesAndBlankTexts) {
  const struct {
    // One document is split into two literals between an accented letter and a c. A hexadecimal
    // escape takes in as many hex digits as follow, and c is one, so joining the two would change
    // the character.
    const char* doc;
    int32_t options;
    // A CR LF pair is one "\n" in the field and is placed at its LF. In "<a/> \r\n<b/>" the space
    // is at 5 and the LF at 7, so the blank text runs from 1:5 to 1:7 and <b/> starts at 2:1.
    const char* want;
  } cases[] = {
      {"<a>\n  \n\t<b/>\n</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-3:1 <>0:0-0:0 {\n  \n\t}1:4-3:1 1\n5 3:2-3:5 <b>3:3-3:3 {}0:0-0:0 0\n6 3:6-3:6 <>0:0-0:0 {\n}3:6-3:6 1\n4 4:1-4:4 <a>4:3-4:3 {}0:0-0:0 0\n100000 0:0"},
      {"<a/>\n \n", 0x08,
       "5 1:1-1:4 <a>1:2-1:2 {}0:0-0:0 0\n6 1:5-2:2 <>0:0-0:0 {\n \n}1:5-2:2 1\n100000 0:0"},
      {"<a/> \t", 0x08,
       "5 1:1-1:4 <a>1:2-1:2 {}0:0-0:0 0\n6 1:5-1:6 <>0:0-0:0 { \t}1:5-1:6 1\n100000 0:0"},
      {"<a/> \r\n<b/>", 0x08,
       "5 1:1-1:4 <a>1:2-1:2 {}0:0-0:0 0\n6 1:5-1:7 <>0:0-0:0 { \n}1:5-1:7 1\n5 2:1-2:4 <b>2:2-2:2 {}0:0-0:0 0\n100000 0:0"},
      {"<a> \n x</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:2 <>0:0-0:0 { \n x}1:4-2:2 0\n4 2:3-2:6 <a>2:5-2:5 {}0:0-0:0 0\n100000 0:0"},
      {"<a>\n&#32;</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:1 <>0:0-0:0 {\n }1:4-2:1 1\n4 2:6-2:9 <a>2:8-2:8 {}0:0-0:0 0\n100000 0:0"},
      {"<a>\n  </a>", 0x48,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:2 <>0:0-0:0 {}1:4-2:2 1\n4 2:3-2:6 <a>2:5-2:5 {}0:0-0:0 0\n100000 0:0"},
      {"<e a='1'\tb=\"2\"\nc='3' />", 0x08,
       "5 1:1-2:8 <e>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=2@1:10,1:12-1:14 c=3@2:1,2:3-2:5\n100000 0:0"},
      {"<e a='1'\r\n b='2'></e >", 0x08,
       "3 1:1-2:7 <e>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=2@2:2,2:4-2:6\n4 2:8-2:12 <e>2:10-2:10 {}0:0-0:0 0\n100000 0:0"},
      {"<e\ta='1'/>", 0x08,
       "5 1:1-1:10 <e>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8\n100000 0:0"},
      {"<e a='1'b='2'/>", 0x08,
       "109008 1:9"},
      {"<e a='1'", 0x08,
       "107002 1:8"},
      {"<e a='1'  ", 0x08,
       "107002 1:10"},
      {"<e a='1' a='2'/>", 0x08,
       "109003 1:10"},
      {"<e a = '1' b='&lt;'\t/>", 0x08,
       "5 1:1-1:22 <e>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:8-1:10 b=<@1:12,1:14-1:19\n100000 0:0"},
      {"<e a='x  y' b=' z '/>", 0x28,
       "5 1:1-1:21 <e>1:2-1:2 {}0:0-0:0 0 a=x y@1:4,1:6-1:11 b=z@1:13,1:15-1:19\n100000 0:0"},
      {"<e a='x  y' b=' z '/>", 0x08,
       "5 1:1-1:21 <e>1:2-1:2 {}0:0-0:0 0 a=x  y@1:4,1:6-1:11 b= z @1:13,1:15-1:19\n100000 0:0"},
      {"<abc", 0x08,
       "107002 1:4"},
      {"<ab!/>", 0x08,
       "107003 1:4"},
      {"<ab\r\n/>", 0x08,
       "5 1:1-2:2 <ab>1:2-1:3 {}0:0-0:0 0\n100000 0:0"},
      {"<ab\xC3\xA9" "c d='\xC3\xA9'/>", 0x08,
       "5 1:1-1:13 <abéc>1:2-1:5 {}0:0-0:0 0 d=é@1:7,1:9-1:11\n100000 0:0"},
      {"<x:y-z._1 q:r='s'></x:y-z._1>", 0x08,
       "3 1:1-1:18 <x:y-z._1>1:2-1:9 {}0:0-0:0 0 q:r=s@1:11,1:15-1:17\n4 1:19-1:29 <x:y-z._1>1:21-1:28 {}0:0-0:0 0\n100000 0:0"},
      {"<a>xy&amp;z\tw</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:13 <>0:0-0:0 {xy&z\tw}1:4-1:13 0\n4 1:14-1:17 <a>1:16-1:16 {}0:0-0:0 0\n100000 0:0"},
      {"<a>ab\r\ncd\n</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:3 <>0:0-0:0 {ab\ncd\n}1:4-2:3 0\n4 3:1-3:4 <a>3:3-3:3 {}0:0-0:0 0\n100000 0:0"},
      {"<a>ab\xC3\xA9</a>", 0x08,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:6 <>0:0-0:0 {abé}1:4-1:6 0\n4 1:7-1:10 <a>1:9-1:9 {}0:0-0:0 0\n100000 0:0"},
      {"<a/>a b\t", 0x08,
       "5 1:1-1:4 <a>1:2-1:2 {}0:0-0:0 0\n6 1:5-1:8 <>0:0-0:0 {a b\t}1:5-1:8 0\n100000 0:0"},
      {"<a>x</a>", 0x48,
       "3 1:1-1:3 <a>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:4 <>0:0-0:0 {x}1:4-1:4 0\n4 1:5-1:8 <a>1:7-1:7 {}0:0-0:0 0\n100000 0:0"},
      {"<?xml version='1.0'?>\n<r/>", 0x08,
       "1 1:1-1:21 <>0:0-0:0 {}0:0-0:0 0 version=1.0@1:7,1:15-1:19\n6 1:22-1:22 <>0:0-0:0 {\n}1:22-1:22 1\n5 2:1-2:4 <r>2:2-2:2 {}0:0-0:0 0\n100000 0:0"},
      {"<r>\n  <ab>x y\tz</ab><c/><d></d></r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:2 <>0:0-0:0 {\n  }1:4-2:2 1\n3 2:3-2:6 <ab>2:4-2:5 {}0:0-0:0 0\n6 2:7-2:11 <>0:0-0:0 {x y\tz}2:7-2:11 0\n4 2:12-2:16 <ab>2:14-2:15 {}0:0-0:0 0\n5 2:17-2:20 <c>2:18-2:18 {}0:0-0:0 0\n3 2:21-2:23 <d>2:22-2:22 {}0:0-0:0 0\n4 2:24-2:27 <d>2:26-2:26 {}0:0-0:0 0\n4 2:28-2:31 <r>2:30-2:30 {}0:0-0:0 0\n100000 0:0"},
      {"<r>abc</r>", 0x48,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:6 <>0:0-0:0 {abc}1:4-1:6 0\n4 1:7-1:10 <r>1:9-1:9 {}0:0-0:0 0\n100000 0:0"},
      {"<r>a&amp;b</r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:10 <>0:0-0:0 {a&b}1:4-1:10 0\n4 1:11-1:14 <r>1:13-1:13 {}0:0-0:0 0\n100000 0:0"},
      {"<r>ab\r\ncd</r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:2 <>0:0-0:0 {ab\ncd}1:4-2:2 0\n4 2:3-2:6 <r>2:5-2:5 {}0:0-0:0 0\n100000 0:0"},
      {"<r>ab", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:5 <>0:0-0:0 {ab}1:4-1:5 0\n100000 0:0"},
      {"<r>ab</r", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:5 <>0:0-0:0 {ab}1:4-1:5 0\n107002 1:8"},
      {"<r>ab</r >", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:5 <>0:0-0:0 {ab}1:4-1:5 0\n4 1:6-1:10 <r>1:8-1:8 {}0:0-0:0 0\n100000 0:0"},
      {"<r></r\n>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n4 1:4-2:1 <r>1:6-1:6 {}0:0-0:0 0\n100000 0:0"},
      {"<r></", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n107002 1:5"},
      {"<r></1>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n107005 1:6"},
      {"<r></ra/>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n107004 1:8"},
      {"<r/ >", 0x08,
       "107004 1:4"},
      {"<r/", 0x08,
       "107002 1:3"},
      {"<r\n/>", 0x08,
       "5 1:1-2:2 <r>1:2-1:2 {}0:0-0:0 0\n100000 0:0"},
      {"<r\ra='1'/>", 0x08,
       "5 1:1-2:7 <r>1:2-1:2 {}0:0-0:0 0 a=1@2:1,2:3-2:5\n100000 0:0"},
      {"<r a='1'>t</r>\r\n", 0x08,
       "3 1:1-1:9 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8\n6 1:10-1:10 <>0:0-0:0 {t}1:10-1:10 0\n4 1:11-1:14 <r>1:13-1:13 {}0:0-0:0 0\n6 1:16-1:16 <>0:0-0:0 {\n}1:16-1:16 1\n100000 0:0"},
      {"<r a='1' b=\"x>y\" c=''/>", 0x08,
       "5 1:1-1:23 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=x>y@1:10,1:12-1:16 c=@1:18,1:20-1:21\n100000 0:0"},
      {"<r a='1'  \t>t</r>", 0x08,
       "3 1:1-1:12 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8\n6 1:13-1:13 <>0:0-0:0 {t}1:13-1:13 0\n4 1:14-1:17 <r>1:16-1:16 {}0:0-0:0 0\n100000 0:0"},
      {"<r a='1' b='x&amp;y' c='3'></r>", 0x08,
       "3 1:1-1:27 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=x&y@1:10,1:12-1:20 c=3@1:22,1:24-1:26\n4 1:28-1:31 <r>1:30-1:30 {}0:0-0:0 0\n100000 0:0"},
      {"<r a='1'\n b='2'\tc='3'></r>", 0x08,
       "3 1:1-2:13 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=2@2:2,2:4-2:6 c=3@2:8,2:10-2:12\n4 2:14-2:17 <r>2:16-2:16 {}0:0-0:0 0\n100000 0:0"},
      {"<r a='1' b='  x  '\tc=' '></r>", 0x28,
       "3 1:1-1:25 <r>1:2-1:2 {}0:0-0:0 0 a=1@1:4,1:6-1:8 b=x@1:10,1:12-1:18 c=@1:20,1:22-1:24\n4 1:26-1:29 <r>1:28-1:28 {}0:0-0:0 0\n100000 0:0"},
      {"<r a='1' / >", 0x08,
       "107004 1:11"},
      {"<r a='1'/", 0x08,
       "107002 1:9"},
      {"<r a='1' b", 0x08,
       "109010 1:10"},
      {"<r a='1' b='2'", 0x08,
       "107002 1:14"},
      {"<r a='1' b='2' a='3'>", 0x08,
       "109003 1:16"},
      {"<r a='1'b='2'>", 0x08,
       "109008 1:9"},
      {"<r a='1' 1='2'>", 0x08,
       "109001 1:10"},
      {"<r>\n\n<a/>\t\n \n\t<b/> </r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:1 <>0:0-0:0 {\n\n}1:4-2:1 1\n5 3:1-3:4 <a>3:2-3:2 {}0:0-0:0 0\n6 3:5-5:1 <>0:0-0:0 {\t\n \n\t}3:5-5:1 1\n5 5:2-5:5 <b>5:3-5:3 {}0:0-0:0 0\n6 5:6-5:6 <>0:0-0:0 { }5:6-5:6 1\n4 5:7-5:10 <r>5:9-5:9 {}0:0-0:0 0\n100000 0:0"},
      {"<r>  \n</r>\n\n  <!--c-->", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:6 <>0:0-0:0 {  \n}1:4-1:6 1\n4 2:1-2:4 <r>2:3-2:3 {}0:0-0:0 0\n6 2:5-4:2 <>0:0-0:0 {\n\n  }2:5-4:2 1\n2 4:3-4:10 <>0:0-0:0 {c}4:7-4:7 0\n100000 0:0"},
      {"<r>\t \n  \r\n</r>", 0x88,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-2:4 <>0:0-0:0 {\t \n  \n}1:4-2:4 1\n4 3:1-3:4 <r>3:3-3:3 {}0:0-0:0 0\n100000 0:0"},
      {"<XmLr/>", 0x08,
       "107006 1:2"},
      {"<r></xMl>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n107006 1:6"},
      {"<xm/><xm></xm>", 0x08,
       "5 1:1-1:5 <xm>1:2-1:3 {}0:0-0:0 0\n3 1:6-1:9 <xm>1:7-1:8 {}0:0-0:0 0\n4 1:10-1:14 <xm>1:12-1:13 {}0:0-0:0 0\n100000 0:0"},
      {"<r>\xC3\xA9t</r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:5 <>0:0-0:0 {\xC3\xA9t}1:4-1:5 0\n4 1:6-1:9 <r>1:8-1:8 {}0:0-0:0 0\n100000 0:0"},
      {"<r>t\xC3\xA9</r>", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:5 <>0:0-0:0 {t\xC3\xA9}1:4-1:5 0\n4 1:6-1:9 <r>1:8-1:8 {}0:0-0:0 0\n100000 0:0"},
      {"<a\xC3\xA9/>", 0x08,
       "5 1:1-1:5 <a\xC3\xA9>1:2-1:3 {}0:0-0:0 0\n100000 0:0"},
      {"<r>t</r>\n<", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:4 <>0:0-0:0 {t}1:4-1:4 0\n4 1:5-1:8 <r>1:7-1:7 {}0:0-0:0 0\n6 1:9-1:9 <>0:0-0:0 {\n}1:9-1:9 1\n107002 2:1"},
      {"<r>t</r><s", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:4 <>0:0-0:0 {t}1:4-1:4 0\n4 1:5-1:8 <r>1:7-1:7 {}0:0-0:0 0\n107002 1:10"},
      {"<r>t</r>u", 0x08,
       "3 1:1-1:3 <r>1:2-1:2 {}0:0-0:0 0\n6 1:4-1:4 <>0:0-0:0 {t}1:4-1:4 0\n4 1:5-1:8 <r>1:7-1:7 {}0:0-0:0 0\n6 1:9-1:9 <>0:0-0:0 {u}1:9-1:9 0\n100000 0:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // The whole result is compared as one string, so a wrong position in one item cannot be hidden
    // by a right name or value.
    EXPECT_EQ(every_position(c.doc, c.options), c.want);
  }
}

// A plain text of every length up to past a few vectors, taken in one step,
// ends where its run stops: at a "<", at the end of the document, or (read on
// character by character) at a character past U+7FFF.
TEST_F(XmlmarkupTest, PlainTextsOfEveryLengthEndWhereTheyStop) {
  // The text has k characters, with a tab as the sixth and a space as the tenth, since both belong
  // to a plain text and must not end it. The others are letters counted up from a, so a lost or
  // repeated character shows.
  for (size_t k = 1; k < 24; ++k) {
    std::string t;
    for (size_t i = 0; i < k; ++i) t += i == 5 ? '\t' : i == 9 ? ' ' : static_cast<char>('a' + i);
    const std::string col = std::to_string(4 + k);
    EXPECT_EQ(every_position("\n<r>" + t + "</r>"),
              "6 1:1-1:1 <>0:0-0:0 {\n}1:1-1:1 1\n3 2:1-2:3 <r>2:2-2:2 {}0:0-0:0 0\n6 2:4-2:" + std::to_string(3 + k) +
                  " <>0:0-0:0 {" + t + "}2:4-2:" + std::to_string(3 + k) + " 0\n4 2:" + col + "-2:" +
                  std::to_string(7 + k) + " <r>2:" + std::to_string(6 + k) + "-2:" + std::to_string(6 + k) +
                  " {}0:0-0:0 0\n100000 0:0")
        << t;
    // Nothing follows the text here, so its last character, at column 4 + k behind the four of
    // <r/>, is also the last of the document.
    EXPECT_EQ(every_position("<r/>" + t), "5 1:1-1:4 <r>1:2-1:2 {}0:0-0:0 0\n6 1:5-1:" + std::to_string(4 + k) +
                                                " <>0:0-0:0 {" + t + "}1:5-1:" + std::to_string(4 + k) +
                                                " 0\n100000 0:0")
        << t;
    // The character outside the first 65536 takes four bytes in UTF-8 but one column. With the z
    // after it the text ends at 4 + k + 2, and it must remain a single item although the plain run
    // stops before that character.
    EXPECT_EQ(every_position("<r/>" + t + "\xF0\x9F\x98\x80z"),
              "5 1:1-1:4 <r>1:2-1:2 {}0:0-0:0 0\n6 1:5-1:" + std::to_string(6 + k) + " <>0:0-0:0 {" + t +
                  "\xF0\x9F\x98\x80z}1:5-1:" + std::to_string(6 + k) + " 0\n100000 0:0")
        << t;
  }
}

// The parser's parts kept in its own record, without handles: refused
// arguments change nothing, and they read what the parts with handles read.
TEST_F(XmlmarkupTest, PartsWithoutHandlesReadAsTheOthers) {
  // The caller provides these records, so their size and alignment are its duty and there are no
  // handles to check them by.
  alignas(16) static uint8_t resolver[xmlref_record_bytes];
  alignas(16) static uint8_t reader[xmlmarkup_record_bytes];
  xmlsource_record_t source{};
  // Only the leading bytes the parts name are zeroed: the rest holds garbage
  // that they must never read.
  std::memset(resolver, 0xA5, sizeof resolver);
  std::memset(reader, 0xA5, sizeof reader);
  std::memset(resolver, 0, xmlref_storage_zeroed_bytes);
  std::memset(reader, 0, xmlmarkup_storage_zeroed_bytes);
  // Covers a built-in reference, an added entity and a numeric reference, in an attribute value
  // and in text. substr(3) drops "<a " so that the ten attributes can follow "<e "; ten are more
  // than the reader's record holds.
  const std::string doc = "<r a='1' b=\"x&amp;y&brk;\">t&#32;&brk;<e " + many_attributes(10).substr(3) + "</r>";
  const ustring_object_t text = xmltest_string(doc);
  const ustring_object_t empty = xmltest_string("");
  const ustring_object_t brk = xmltest_string("&brk;");

  EXPECT_EQ(xmlsource_record_init_in_place(nullptr, text, 2), 0);
  EXPECT_EQ(xmlsource_record_init_in_place(&source, text, 4), 0);
  EXPECT_EQ(xmlsource_record_init_in_place(&source, empty, 2), 0);
  // Neither the unknown encoding 4 nor the empty text may leave the record looking ready for use.
  EXPECT_EQ(source.initialised, 0);
  EXPECT_EQ(xmlref_storage_init(nullptr, 0), 0);
  EXPECT_EQ(xmlref_storage_init(resolver, 15), 0);
  // Room for one entity is announced and used up by the next call, so adding the same entity again
  // is refused. A caller has to know its number of entities in advance.
  ASSERT_EQ(xmlref_storage_init(resolver, 1), 1);
  ASSERT_EQ(xmlref_storage_add_entity_reference(resolver, brk, 0x0A), 1);
  EXPECT_EQ(xmlref_storage_add_entity_reference(resolver, brk, 0x0A), 0) << "only the announced number";
  EXPECT_EQ(xmlmarkup_storage_init(nullptr, &source, resolver, 0x08), 0);
  EXPECT_EQ(xmlmarkup_storage_init(reader, nullptr, resolver, 0x08), 0);
  EXPECT_EQ(xmlmarkup_storage_init(reader, &source, nullptr, 0x08), 0);
  // The four refusals vary one argument each: no reader, no source, no resolver, and options that
  // are not valid.
  EXPECT_EQ(xmlmarkup_storage_init(reader, &source, resolver, 0x07), 0);
  // A source not initialised is refused at the first read.
  ASSERT_EQ(xmlmarkup_storage_init(reader, &source, resolver, 0x08), 1);
  std::string d;
  EXPECT_EQ(xmlmarkup_storage_read_items(reader, err_, describe, &d), 0);
  // 122004 is the code for a source that is not initialised; a reader that is not initialised
  // gives 122003 elsewhere in these tests.
  EXPECT_EQ(error(), "122004 0:0");
  EXPECT_EQ(xmlmarkup_storage_read_items(nullptr, err_, describe, &d), 0);

  // Gives the resolver with a handle the same single entity as the one in storage. SetUp had
  // announced none, and without this the two ways would differ at &brk;.
  ASSERT_EQ(xmlref_init(ref_, 1), 1);
  ASSERT_EQ(xmlref_add_entity_reference(ref_, brk, 0x0A), 1);
  // The smallest valid set of options and the one with every allowed bit.
  for (const int32_t options : {0x08, 0xF8}) {
    SCOPED_TRACE(options);
    const std::string with_handles = every_position(doc, options);
    // "100000 0:0" is ten characters long. Without this check two reads that failed in the same
    // way would also compare equal.
    EXPECT_EQ(with_handles.substr(with_handles.size() - 10), "100000 0:0");
    ASSERT_EQ(xmlerr_clear(err_), 1);
    // Initialised again in every round, because the read before has used the source up; the same
    // goes for the reader, which takes new options. That is why text is kept until the end of the
    // test.
    ASSERT_EQ(xmlsource_record_init_in_place(&source, text, 2), 1);
    ASSERT_EQ(xmlmarkup_storage_init(reader, &source, resolver, options), 1);
    d.clear();
    EXPECT_EQ(xmlmarkup_storage_read_items(reader, err_, describe, &d), 1);
    EXPECT_EQ(d + error(), with_handles);
  }
  // The records belong to the caller, so they are cleared and not destroyed: what the parts hold
  // is released, and they count as uninitialised until the next init. TearDown would notice a
  // block left behind.
  xmlmarkup_storage_clear(reader);
  xmlref_storage_clear(resolver);
  xmlsource_record_clear(&source);
  EXPECT_EQ(source.initialised, 0);
  EXPECT_EQ(xmlmarkup_storage_read_items(reader, err_, describe, &d), 0) << "cleared: not initialised";
  EXPECT_EQ(xmlref_storage_add_entity_reference(resolver, brk, 0x0A), 0) << "cleared: not initialised";
  // Clearing nothing is allowed for all three parts, which lets a caller clean up without first
  // testing its pointers.
  xmlmarkup_storage_clear(nullptr);
  xmlref_storage_clear(nullptr);
  xmlsource_record_clear(nullptr);
  ustring_object_destroy(text);
  ustring_object_destroy(empty);
  ustring_object_destroy(brk);
}

TEST_F(XmlmarkupTest, ReadingAllItemsAtOnceGivesTheSameItems) {
  // What the visitor gathers, and after how many items it should stop; a negative number lets it
  // run to the end.
  struct seen {
    std::vector<std::string> items;
    int stop_after = -1;
  };
  // One line per item: kind, positions, name, field, blank, referenced, attributes.
  const auto describe = [](const xmlmarkup_item_t& it) {
    std::string d = std::to_string(it.kind) + " " + std::to_string(it.start.line) + ":" +
                    std::to_string(it.start.column) + "-" + std::to_string(it.end.line) + ":" +
                    std::to_string(it.end.column) + " <" + xmltest_utf8(it.name.text.items, it.name.text.count) +
                    "> {" + xmltest_utf8(it.field.text.items, it.field.text.count) + "} " +
                    std::to_string(it.blank) + std::to_string(it.referenced);
    for (int32_t i = 0; i < it.count; ++i) {
      const xmlsource_attribute_view_t& a = it.attributes[i];
      d += " " + xmltest_utf8(a.name.items, a.name.count) + "=" + xmltest_utf8(a.value.items, a.value.count) + "@" +
           std::to_string(a.value_end.column);
    }
    return d;
  };
  // Captures nothing, as it has to convert to a plain function pointer; the list and the
  // describing function travel in the context. It stores first and compares after, so with
  // stop_after 1 the first item is kept and 1 < 1 gives 0, which stops the read.
  const auto visit = [](void* context, const xmlmarkup_item_t* item) -> int {
    auto* s = static_cast<std::pair<seen*, decltype(describe)*>*>(context);
    s->first->items.push_back((*s->second)(*item));
    return s->first->stop_after < 0 || static_cast<int>(s->first->items.size()) < s->first->stop_after;
  };
  // The first two documents read to the end. The third fails in its first tag, so it yields no
  // item at all, and the fourth fails after one.
  const std::string docs[] = {
      "<?xml version='1.0'?>\r\n<!-- c  c --><r a='1 &amp; 2'\n b=\"x\">t&#32;x\t<e/>&#10;</r>\n",
      "<r><![CDATA[ ]]]]><?p q?>\n text </r>",
      "<r a='1' a='2'/>",
      "<r>&nope;</r>",
  };
  for (const int32_t options : {0x08, 0xF8}) {
    for (const std::string& doc : docs) {
      SCOPED_TRACE(doc);
      // Item by item.
      const ustring_object_t text = xmltest_string(doc);
      ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
      ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, options), 1);
      ASSERT_EQ(xmlerr_clear(err_), 1);
      std::vector<std::string> one_by_one;
      int ok = 1;
      for (;;) {
        int32_t kind = 0, count = 0, finished = 0;
        xmlsource_pos_t start{}, end{};
        // ok outlives the loop: 0 after a failure and 1 at the end of the document. The read in
        // one go has to return the same.
        ok = xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_);
        if (!ok || finished) break;
        xmlmarkup_item_t it{};
        ASSERT_EQ(xmlmarkup_item_view(markup_, &it), 1);
        one_by_one.push_back(describe(it));
      }
      int32_t code = 0, line = 0, column = 0;
      xmlerr_get_error_info(err_, nullptr, &code, &line, &column);
      // All at once.
      ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
      ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, options), 1);
      ASSERT_EQ(xmlerr_clear(err_), 1);
      seen all;
      std::pair<seen*, decltype(describe)*> context{&all, &describe};
      EXPECT_EQ(xmlmarkup_read_items(markup_, err_, visit, &context), ok);
      EXPECT_EQ(all.items, one_by_one);
      int32_t code2 = 0, line2 = 0, column2 = 0;
      xmlerr_get_error_info(err_, nullptr, &code2, &line2, &column2);
      EXPECT_EQ(std::to_string(code2) + " " + std::to_string(line2) + ":" + std::to_string(column2),
                std::to_string(code) + " " + std::to_string(line) + ":" + std::to_string(column));
      // A visitor that stops ends the reading without an error.
      if (one_by_one.empty()) {
        ustring_object_destroy(text);
        continue;
      }
      ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
      ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, options), 1);
      ASSERT_EQ(xmlerr_clear(err_), 1);
      seen first;
      first.stop_after = 1;
      context.first = &first;
      // Stopping returns 0 just as a failure does. A caller tells them apart by the error record,
      // which stays clear after a stop.
      EXPECT_EQ(xmlmarkup_read_items(markup_, err_, visit, &context), 0);
      EXPECT_EQ(first.items.size(), 1u);
      EXPECT_EQ(xmlerr_error_raised(err_), 0);
      ustring_object_destroy(text);
    }
  }
  EXPECT_EQ(xmlmarkup_read_items(markup_, err_, nullptr, nullptr), 0);
  EXPECT_EQ(xmlmarkup_read_items(markup_, 0, visit, nullptr), 0);
  ASSERT_EQ(xmlmarkup_clear(markup_), 1);
  ASSERT_EQ(xmlerr_clear(err_), 1);
  // The context is null and the visitor would follow it, so this also shows that a reader that has
  // been cleared refuses before it calls the visitor.
  EXPECT_EQ(xmlmarkup_read_items(markup_, err_, visit, nullptr), 0);
  int32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 122003);
}

TEST_F(XmlmarkupTest, InitAndStateChecks) {
  int32_t kind = 0, count = 0, finished = 0;
  xmlsource_pos_t start{}, end{};
  EXPECT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 0);
  int32_t code = 0, line = -1;
  xmlerr_get_error_info(err_, nullptr, &code, &line, nullptr);
  EXPECT_EQ(code, 122003);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x07), 0);
  EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x100 | 0x08), 0);
  // 0x10 is a known option and is refused for want of 0x08. 0x07 lacks that bit as well, while
  // 0x108 and 0xF9 have it but carry bits outside 0xF8.
  EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x10), 0);
  EXPECT_EQ(xmlmarkup_init(markup_, ref_, src_, 0x08), 0) << "handles of the wrong classes";
  EXPECT_EQ(xmlmarkup_init(markup_, src_, ref_, 0xF8), 1);
  EXPECT_EQ(xmlmarkup_options_are_valid(0x08), 1);
  EXPECT_EQ(xmlmarkup_options_are_valid(0xF8), 1);
  EXPECT_EQ(xmlmarkup_options_are_valid(0xF9), 0);
  // An initialised reader over a source that is not.
  ASSERT_EQ(xmlerr_clear(err_), 1);
  // src_ has not been initialised in this test, so the reader finds out at its first parse.
  EXPECT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_), 0);
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 122004);
  // Missing outputs or error record: refused without a record.
  ASSERT_EQ(xmlerr_clear(err_), 1);
  // With an output missing or the error handle 0 the call answers 0 and leaves the record clear,
  // so a caller cannot count on finding a code after every refusal.
  EXPECT_EQ(xmlmarkup_parse_markup(markup_, nullptr, &count, &start, &end, &finished, err_), 0);
  EXPECT_EQ(xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, 0), 0);
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
  EXPECT_EQ(xmlmarkup_clear(markup_), 1);
}

TEST_F(XmlmarkupTest, HeapFailuresAreReportedNotCrashed) {
  // Each allocation of each document refused in turn, until none is left to
  // refuse; the second document's tag has more attributes than the reader's
  // record holds (eight), so one of them is the table's.
  const std::string docs[] = {"<a b='1' c='22'>text &amp; more<!-- c --><![CDATA[x]]><?p q?></a>",
                              "<r>" + many_attributes(9) + "<b " + many_attributes(12).substr(3) + "</r>"};
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    bool refused = false;
    bool fired = true;
    // Round n refuses the n-th allocation. The loop goes on while the refusal was met and ends
    // with the first n larger than the number of allocations a read makes. The same reader serves
    // all rounds, so it must be usable again after a failed one.
    for (uint32_t n = 1; fired && n < 200; ++n) {
      const ustring_object_t text = xmltest_string(doc);
      ASSERT_EQ(xmlsource_init(src_, text, 2), 1);
      ustring_object_destroy(text);
      ASSERT_EQ(xmlmarkup_init(markup_, src_, ref_, 0x08), 1);
      ASSERT_EQ(xmlerr_clear(err_), 1);
      // Armed after text, source and reader are ready, so that the count starts with the first
      // parse and the setup cannot be what fails.
      callmem_test_fail_nth(n);
      bool failed = false;
      for (;;) {
        int32_t kind = 0, count = 0, finished = 0;
        xmlsource_pos_t start{}, end{};
        if (!xmlmarkup_parse_markup(markup_, &kind, &count, &start, &end, &finished, err_)) {
          failed = true;
          break;
        }
        if (finished) break;
      }
      // Must be asked before the next call disarms the refusal. Pending means that the read ended
      // without reaching allocation n, and such a round is the last.
      fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (failed) {
        int32_t code = 0;
        xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
        // A refused allocation may surface under either of two codes. A round in which it does not
        // fail the read is accepted too, as long as some round for the document does fail.
        EXPECT_TRUE(code == 122002 || code == 121002) << n << " " << code;
      }
      refused = refused || failed;
    }
    // True here would mean that the limit of 200 ended the loop, leaving later allocations
    // untried. The second check makes sure that refusals reached the reader at all.
    EXPECT_FALSE(fired) << "more allocations than tried";
    EXPECT_TRUE(refused);
  }
}

}  // namespace
