// The slide document manager: its argument and state checks, decoding and
// parsing in both encodings, the tables and their limits, what the document
// queries report, exact references, and rendering with its failures.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manzsdl_fixture.h"

namespace {

using namespace manzsdl_testing;

using Manzsdl = ManzsdlTest;

// Walks the argument checks of manzsdl_parse_perform with one bad argument per row, then the null
// status pointer, then a second parse. After each refusal state() must still report 104003, so a
// refused call leaves no partial document that would block the good parse further down.
TEST_F(Manzsdl, ParseChecksComeInOrderAndChangeNothing) {
  const mstring_object_t good = bytes(slide(backdrop()));
  const mstring_object_t empty = mstring_object_create();
  // One byte past the 65536 that DocumentOfExactlyTheLimitParses accepts. Its row uses mode 2,
  // which shows that the more lenient mode does not lift the size limit.
  const mstring_object_t large = bytes(std::string(65537, ' '));
  // A live handle of the wrong object type. It has to be refused with 101001, the same code as a
  // zero manager handle, and not be read as bytes.
  const ustring_object_t not_bytes = str("x");
  struct row {
    manzsdl_object_t h;
    int32_t encoding, version, mode;
    mstring_object_t bytes;
    int32_t code;
  } rows[] = {
      {0, 101, 201, 1, good, 101001},        {m_, 100, 201, 1, good, 101002},   {m_, 103, 201, 1, good, 101002},
      {m_, 101, 200, 1, good, 101003},       {m_, 102, 201, 3, good, 101004},   {m_, 101, 201, 0, good, 101004},
      {m_, 101, 201, 1, not_bytes, 101001},  {m_, 101, 201, 1, empty, 101005},  {m_, 101, 201, 2, large, 101006},
  };
  for (const row& r : rows) {
    int32_t status = -1;
    EXPECT_EQ(manzsdl_parse_perform(r.h, r.encoding, r.version, r.mode, r.bytes, &status), 0);
    EXPECT_EQ(status, r.code);
    EXPECT_EQ(state(), 104003) << "still empty after " << r.code;
  }
  // With no status pointer the call can report failure through its return value alone. The good
  // parse right after it succeeds, which proves that this call loaded nothing.
  EXPECT_EQ(manzsdl_parse_perform(m_, 101, 201, 1, good, nullptr), 0);
  int32_t status = -1;
  EXPECT_EQ(manzsdl_parse_perform(m_, 101, 201, 1, good, &status), 1);
  // A loaded document is not replaced by a second parse: the call fails with 101007 until
  // manzsdl_clear runs. The tests below that parse in a loop clear the manager first for this
  // reason.
  EXPECT_EQ(manzsdl_parse_perform(m_, 101, 201, 1, good, &status), 0);
  EXPECT_EQ(status, 101007);
  EXPECT_EQ(manzsdl_clear(m_), 1);
  EXPECT_EQ(state(), 104003);
  for (mstring_object_t s : {good, empty, large}) mstring_object_destroy(s);
}

// The accepted side of the size limit. Blanks go in just before the closing tag, so the document
// stays well formed while its length becomes exact: a text of n bytes receives 65536 - n spaces.
TEST_F(Manzsdl, DocumentOfExactlyTheLimitParses) {
  std::string text = slide(backdrop());
  const std::string padding(65536 - text.size(), ' ');
  text.insert(text.find("</zivaron-zsdl>"), padding);
  ASSERT_EQ(text.size(), 65536u);
  EXPECT_EQ(parse(text), 0);
}

// Sorts failures by the stage that finds them: 101008 and 101009 for bytes that do not decode,
// 101010 for XML that is not well formed or contradicts its declaration, and 101011 for
// well-formed XML that breaks the schema. The bad sequences sit inside XML comments, so the
// decoding is the reason for the refusal and not the markup. C3 28 is a lead byte without its
// continuation byte, ED A0 80 is an encoded surrogate, and the added "x" leaves UTF-16 with an odd
// byte count.
TEST_F(Manzsdl, EncodingsAreDecodedStrictlyBeforeTheParser) {
  struct row {
    std::string text;
    int32_t encoding, code;
  } rows[] = {
      {slide(backdrop()), 101, 0},
      {utf16(slide(backdrop(), "UTF-16"), true), 102, 0},
      {utf16(slide(backdrop(), "UTF-16"), false), 102, 0},
      {slide("<!-- \xC3\x28 -->" + backdrop()), 101, 101008},
      {slide("<!-- \xED\xA0\x80 -->" + backdrop()), 101, 101008},
      {utf16(slide(backdrop(), "UTF-16"), false) + "x", 102, 101009},
      {slide(backdrop(), "UTF-16"), 101, 101010},  // the declaration names the other encoding
      {slide(backdrop()) + "<", 101, 101010},
      {slide("<bogus/>"), 101, 101011},
  };
  for (const row& r : rows) {
    // Needed before each row, because a document left by an accepted row would make the next parse
    // fail with 101007 whatever its text.
    ASSERT_EQ(manzsdl_clear(m_), 1);
    EXPECT_EQ(parse(r.text, r.encoding), r.code) << r.text.substr(0, 60);
  }
}

// Takes the manager through four states: nothing parsed, an XML error, a validation error and a
// good parse. A message query succeeds just for the kind of error that the last parse had; in the
// other states its code tells "nothing parsed" (101103) apart from "failed for another reason"
// (101105, 101205) and "did not fail" (101204).
TEST_F(Manzsdl, ErrorMessagesNeedTheirError) {
  int32_t status = -1;
  const ustring_object_t msg = str("");
  EXPECT_EQ(manzsdl_parse_get_xml_error_info(m_, msg, &status), 0);
  EXPECT_EQ(status, 101103);
  ASSERT_EQ(parse(slide(backdrop()) + "<"), 101010);
  // A zero string handle is accepted and means that the caller does not want the text. A nonzero
  // handle that names no string, as msg + 1000 does below, is an error with code 101102.
  EXPECT_EQ(manzsdl_parse_get_xml_error_info(m_, 0, &status), 1);
  EXPECT_EQ(manzsdl_parse_get_xml_error_info(m_, msg, &status), 1);
  EXPECT_FALSE(text_of(msg).empty());
  EXPECT_EQ(manzsdl_parse_get_xml_error_info(m_, msg + 1000, &status), 0);
  EXPECT_EQ(status, 101102);
  EXPECT_EQ(manzsdl_parse_get_validation_error_info(m_, msg, &status), 0);
  EXPECT_EQ(status, 101205);

  manzsdl_clear(m_);
  ASSERT_EQ(parse(slide("<bogus/>")), 101011);
  EXPECT_EQ(manzsdl_parse_get_validation_error_info(m_, msg, &status), 1);
  EXPECT_NE(text_of(msg).find("bogus"), std::string::npos) << text_of(msg);
  EXPECT_EQ(manzsdl_parse_get_xml_error_info(m_, msg, &status), 0);
  EXPECT_EQ(status, 101105);

  manzsdl_clear(m_);
  ASSERT_EQ(parse(slide(backdrop())), 0);
  EXPECT_EQ(manzsdl_parse_get_validation_error_info(m_, msg, &status), 0);
  EXPECT_EQ(status, 101204);
  // The record pointer may be null. The answer 101304 is about the parse having succeeded, not
  // about the missing record.
  EXPECT_EQ(manzsdl_parse_get_memory_usage_rules_error_info(m_, msg, nullptr, &status), 0);
  EXPECT_EQ(status, 101304);
}

// A document with every kind of declaration the queries report.
std::string rich_document() {
  // The counts asserted in QueriesReportTheDeclarations come from this text, so an added
  // declaration changes them. Resources are the backdrop's, btn, i1, i2 and i3, which makes 5.
  // Layers are the backdrop's, l1 to l4 and b1 to b4, which makes 9. Of the five files, pic alone
  // is both static and shown by an image; emb carries its content inline, and two, dyn and unused
  // are shown by no resimage.
  return slide(
      "<setdata dataid=\"fields\"><data key=\"k1\">v1</data><data key=\"k2\">v2</data></setdata>\n"
      "<setdata dataid=\"sess\"><data key=\"user\">ann</data></setdata>\n"
      "<entry entryid=\"name\" key=\"who\" input=\"text\" max=\"20\" preset=\"you\"/>\n"
      "<file fileid=\"pic\" nature=\"static\" name=\"/img/a.png\" cache=\"on\"/>\n"
      "<file fileid=\"emb\" nature=\"embedded\">" + base64(png(4, 4)) + "</file>\n"
      "<file fileid=\"two\" nature=\"static\" name=\"/slides/2.zsdl\"/>\n"
      "<file fileid=\"dyn\" nature=\"dynamic\" name=\"/cgi/form\" dataref=\"fields\"/>\n"
      "<file fileid=\"unused\" nature=\"static\" name=\"/img/unused.png\"/>\n" +
      backdrop() + rect("btn", 30, 30) +
      "<resimage resid=\"i1\" size=\"64,64\" fileref=\"pic\"/>\n"
      "<resimage resid=\"i2\" size=\"32,32\" fileref=\"pic\"/>\n"
      "<resimage resid=\"i3\" size=\"16,16\" fileref=\"emb\"/>\n" +
      layer("l1", "i1", 10, 10) + layer("l2", "i2", 100, 10) + layer("l3", "i1", 200, 10) +
      layer("l4", "i3", 300, 10) +
      "<button buttonid=\"go\" goto=\"slide\" fileref=\"dyn\" entryref=\"name\">" +
      layer("b1", "btn", 500, 400, "visible=\"always\"", "lead") + "</button>\n"
      "<button buttonid=\"away\" goto=\"way-out\" uri=\"mailto:someone@example.org\">" +
      layer("b2", "btn", 560, 400, "visible=\"always\"", "lead") + "</button>\n"
      "<button buttonid=\"site\" goto=\"zivaron-site\" address=\"zivaron*demo\">" +
      layer("b3", "btn", 560, 440, "visible=\"always\"", "lead") + "</button>\n"
      "<button buttonid=\"plain\" goto=\"slide\" fileref=\"two\">" +
      layer("b4", "btn", 500, 440, "visible=\"always\"", "lead") + "</button>\n"
      "<next delay=\"12\" fileref=\"two\"/>\n"
      "<session dataref=\"sess\" remember=\"on\"/>\n");
}

// Reads the same parsed document through each helper query. Failure cases are mixed in, with the
// status code checked each time, because the return value 0 does not say what was wrong.
TEST_F(Manzsdl, QueriesReportTheDeclarations) {
  ASSERT_EQ(parse(rich_document()), 0);
  int32_t status = -1;
  manzsdl_document_info_t info{};
  ASSERT_EQ(manzsdl_helper_get_document_info(m_, &info, &status), 1);
  // One file to fetch although two resources show it; the embedded one is not fetched.
  EXPECT_EQ(info.kind, 301);
  EXPECT_EQ(info.files_to_fetch, 1);
  EXPECT_EQ(info.resources, 5);
  EXPECT_EQ(info.layers, 9);
  EXPECT_EQ(info.buttons, 4);
  EXPECT_EQ(info.next_flag, 1);
  EXPECT_EQ(info.session_flag, 1);

  ustring_object_t id = 0;
  ASSERT_EQ(manzsdl_helper_get_auxiliary_file_identifier(m_, 0, &id, &status), 1);
  EXPECT_EQ(text_of(id), "pic");
  // Index 1 and index 2 both fail, but with different codes, although there is one file to fetch.
  // Callers should bound their loop by files_to_fetch, as DemoSlidesRender does, and not run until
  // one particular code appears.
  EXPECT_EQ(manzsdl_helper_get_auxiliary_file_identifier(m_, 1, &id, &status), 0);
  EXPECT_EQ(status, 104140);
  EXPECT_EQ(manzsdl_helper_get_auxiliary_file_identifier(m_, 2, &id, &status), 0);
  EXPECT_EQ(status, 104106);

  manzsdl_file_info_t file{};
  ASSERT_EQ(manzsdl_helper_get_file_info(m_, str("dyn"), &file, &status), 1);
  EXPECT_EQ(text_of(file.name), "/cgi/form");
  EXPECT_EQ(file.kind, 402);
  // The dataref of a dynamic file arrives as a data set handle with its two pairs, k1 and k2. A
  // static file such as pic still gets a handle, but to a set whose count is -1, so a caller tells
  // "no fields" by the count.
  EXPECT_EQ(setdata_get_count(file.fields), 2);
  ASSERT_EQ(manzsdl_helper_get_file_info(m_, str("pic"), &file, &status), 1);
  EXPECT_EQ(file.kind, 401);
  EXPECT_EQ(file.cache, 1);
  EXPECT_EQ(setdata_get_count(file.fields), -1) << "the default empty data set";
  EXPECT_EQ(manzsdl_helper_get_file_info(m_, str("PIC"), &file, &status), 0);
  EXPECT_EQ(status, 104216);

  manzsdl_next_info_t next{};
  ASSERT_EQ(manzsdl_helper_get_next_info(m_, &next, &status), 1);
  EXPECT_EQ(next.flag, 1);
  EXPECT_EQ(next.delay, 12);
  EXPECT_EQ(text_of(next.name), "/slides/2.zsdl");
  manzsdl_session_info_t session{};
  ASSERT_EQ(manzsdl_helper_get_session_info(m_, &session, &status), 1);
  EXPECT_EQ(session.flag, 1);
  EXPECT_EQ(session.remember, 1);
  EXPECT_EQ(text_of(setdata_get_data_value_ref(session.data, 0)), "ann");
  // Redirect information exists for redirection documents alone, so a slide answers 104265.
  // RedirectionParsesAndDoesNotRender shows the reverse case, where the next-slide query fails.
  EXPECT_EQ(manzsdl_helper_get_redirect_info(m_, &file, &status), 0);
  EXPECT_EQ(status, 104265);

  manzsdl_button_info_t button{};
  ASSERT_EQ(manzsdl_helper_get_button_info(m_, str("go"), &button, &status), 1);
  EXPECT_EQ(button.kind, 101);
  // The button query follows fileref and reports the nature of the target file: go points at dyn
  // and gives 402, while plain points at two and gives 401. The entry and data set handles are
  // filled in a similar way, with uninitialized defaults where the button names none.
  EXPECT_EQ(button.file_kind, 402);
  EXPECT_EQ(text_of(entry_get_text_data_preset_ref(button.entry)), "you");
  ASSERT_EQ(manzsdl_helper_get_button_info(m_, str("plain"), &button, &status), 1);
  EXPECT_EQ(button.file_kind, 401);
  EXPECT_EQ(entry_is_initialized(button.entry), 0) << "the default empty entry";
  EXPECT_EQ(setdata_get_count(button.fields), -1) << "the default empty data set";
  ASSERT_EQ(manzsdl_helper_get_button_info(m_, str("away"), &button, &status), 1);
  EXPECT_EQ(button.kind, 103);
  EXPECT_EQ(button.uri_kind, 503);
  EXPECT_EQ(manzsdl_helper_get_button_info(m_, str("Away"), &button, &status), 0);
  EXPECT_EQ(status, 104226);

  // The caller supplies the records and the manager fills them in. The test creates each xbutton
  // object, adds it to the list, and destroys the objects itself before it destroys the list.
  const list_object_t list = list_object_create();
  ASSERT_EQ(list_init(list, list_type_object, 4), 1);
  std::vector<xbutton_object_t> records;
  for (int i = 0; i < 2; ++i) records.push_back(xbutton_object_create());
  for (xbutton_object_t b : records) list_add_object(list, b);
  // Two records cannot describe four buttons, so the query fails with 104305. After two more are
  // added to the same list, the same call succeeds.
  EXPECT_EQ(manzsdl_helper_get_button_list(m_, list, &status), 0);
  EXPECT_EQ(status, 104305) << "two records for four buttons";
  for (int i = 0; i < 2; ++i) {
    records.push_back(xbutton_object_create());
    list_add_object(list, records.back());
  }
  ASSERT_EQ(manzsdl_helper_get_button_list(m_, list, &status), 1);
  // Records come back in the order of declaration: go, away, site, plain. The loop compares by
  // index, so moving a button in rich_document means moving its entry here.
  const int32_t kinds[] = {xbutton_kind_slide, xbutton_kind_uri, xbutton_kind_site, xbutton_kind_slide};
  for (size_t i = 0; i < records.size(); ++i) {
    xbutton_data_t d{};
    ASSERT_EQ(xbutton_get_data(records[i], &d), 1);
    EXPECT_EQ(d.kind, kinds[i]);
    if (i == 0) {
      EXPECT_EQ(d.file_nature, xbutton_nature_dynamic);
    }
    if (i == 1) {
      EXPECT_EQ(d.uri_kind, xbutton_uri_mailto);
    }
  }
  for (xbutton_object_t b : records) xbutton_object_destroy(b);
  list_object_destroy(list);

  // Identifiers are numbered from zero in document order, and each table has its own out-of-range
  // code. Layers inside buttons share the numbering of the slide's own layers: index 8, the last
  // of nine, is b4. Both ends are tried, with 5 for five resources and -1 for layers.
  const struct {
    int (*query)(manzsdl_object_t, int32_t, ustring_object_t*, int32_t*);
    int32_t index;
    const char* id;
    int32_t code;
  } identifiers[] = {
      {manzsdl_helper_get_resource_identifier, 4, "i3", 0},
      {manzsdl_helper_get_resource_identifier, 5, "", 104116},
      {manzsdl_helper_get_layer_identifier, 8, "b4", 0},
      {manzsdl_helper_get_layer_identifier, -1, "", 104126},
      {manzsdl_helper_get_button_identifier, 1, "away", 0},
      {manzsdl_helper_get_button_identifier, 4, "", 104136},
  };
  for (const auto& q : identifiers) {
    id = 0;
    EXPECT_EQ(q.query(m_, q.index, &id, &status), q.code == 0 ? 1 : 0);
    EXPECT_EQ(status, q.code);
    if (q.code == 0) {
      EXPECT_EQ(text_of(id), q.id);
    }
  }
}

// Follows one file from refusal to use. Content is refused before a parse (102002), when empty
// (102005), and for an identifier that the document does not declare in exactly that spelling
// (102006).
TEST_F(Manzsdl, AuxiliaryFilesAreHeldByExactIdentifier) {
  int32_t status = -1;
  EXPECT_EQ(hold("pic", png(4, 4)), 102002);
  ASSERT_EQ(parse(rich_document()), 0);
  EXPECT_EQ(hold("pic", {}), 102005);
  EXPECT_EQ(hold("Pic", png(4, 4)), 102006);
  EXPECT_EQ(hold("nothing", png(4, 4)), 102006);
  EXPECT_EQ(hold("unused", png(4, 4)), 0) << "declared but shown by no image: accepted, nothing held";
  EXPECT_EQ(hold("pic", png(64, 64, 10, 200, 10)), 0);
  EXPECT_EQ(render(2), 0);
  // Layer l1 puts the 64 x 64 image i1 at 10,10, so it covers 10 to 73 in both directions and
  // 40,40 lies inside. The held picture's own colour differs from the default one, which the
  // embedded picture shows at 310,20 in the 16 x 16 layer at 300,10.
  EXPECT_EQ(pixel(true, 40, 40), (std::vector<int>{10, 200, 10, 255}));
  EXPECT_EQ(pixel(true, 310, 20), (std::vector<int>{200, 100, 50, 255})) << "the embedded picture";
  EXPECT_EQ(manzsdl_hold_auxiliary_file_content(m_, str("pic"), 0, &status), 0);
  EXPECT_EQ(status, 102001);
}

// A redirection is a valid document, yet render refuses it with 103006. Its target is read through
// manzsdl_helper_get_redirect_info instead.
TEST_F(Manzsdl, RedirectionParsesAndDoesNotRender) {
  const std::string text = slide(
      "<setdata dataid=\"d\"><data key=\"k\">v</data></setdata>\n"
      "<file fileid=\"t\" nature=\"static\" name=\"/elsewhere.zsdl\"/>\n<redirect fileref=\"t\"/>\n");
  ASSERT_EQ(parse(text), 0);
  int32_t status = -1;
  manzsdl_file_info_t file{};
  ASSERT_EQ(manzsdl_helper_get_redirect_info(m_, &file, &status), 1);
  EXPECT_EQ(text_of(file.name), "/elsewhere.zsdl");
  // Every field starts at -1 to show which ones the query writes. For a redirection the kind is
  // set and the resource count keeps the caller's value, so a caller must look at kind before it
  // trusts the counts.
  manzsdl_document_info_t info{-1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(manzsdl_helper_get_document_info(m_, &info, &status), 1);
  EXPECT_EQ(info.kind, 302);
  EXPECT_EQ(info.resources, -1) << "left as the caller set it";
  EXPECT_EQ(render(1), 103006);
  manzsdl_next_info_t next{};
  EXPECT_EQ(manzsdl_helper_get_next_info(m_, &next, &status), 0);
  EXPECT_EQ(status, 104235);
}

// Identifiers differing in case are different resources and sets: each
// reference reaches exactly the one it names.
TEST_F(Manzsdl, ReferencesMatchExactly) {
  // Each wrong match would show in the pixel. Foo instead of foo gives red, and Neg instead of neg
  // applies the negative filter, which takes blue away from 0,0,255. The right pair leaves pure
  // blue, since the light filter at level 0 changes nothing.
  const std::string text = slide(
      rect("Foo", 640, 480, "#ff0000") + rect("foo", 640, 480, "#0000ff") +
      "<setfilter filterid=\"Neg\"><filter effect=\"negative\"/></setfilter>\n"
      "<setfilter filterid=\"neg\"><filter effect=\"light\" level=\"0\"/></setfilter>\n" +
      layer("l", "foo", 0, 0, "filterref=\"neg\""));
  ASSERT_EQ(parse(text), 0);
  ASSERT_EQ(render(1), 0);
  EXPECT_EQ(pixel(true, 5, 5), (std::vector<int>{0, 0, 255, 255}));
}

// Merges of merges: each part counts once per merge, not once per use of
// the merge, so a chain of 16-part merges neither multiplies its counts
// (16^40 here) nor keeps a part's picture beyond its last use.
TEST_F(Manzsdl, NestedMergesCountEachPartOnce) {
  // Each of the 40 levels places the level below it 16 times at the same spot. Opaque parts laid
  // on themselves keep their colour, so the expected pixel stays that of m0.
  std::string body = backdrop() + rect("m0", 8, 8, "#ff8000");
  for (int i = 1; i <= 40; ++i) {
    body += "<resmerge resid=\"m" + std::to_string(i) + "\" size=\"8,8\">";
    for (int p = 0; p < 16; ++p) {
      body += "<merge resref=\"m" + std::to_string(i - 1) + "\" pos=\"0,0\" align=\"left-top\" combine=\"add\"/>";
    }
    body += "</resmerge>\n";
  }
  // Two layers use m40, so its prepared picture has to outlive the first of them. The two pixels
  // lie within the 8 x 8 squares at 600,400 and 620,440.
  ASSERT_EQ(parse(slide(body + layer("top", "m40", 600, 400) + layer("again", "m40", 620, 440))), 0);
  ASSERT_EQ(render(1), 0);
  EXPECT_EQ(pixel(true, 604, 404), (std::vector<int>{255, 128, 0, 255}));
  EXPECT_EQ(pixel(true, 624, 444), (std::vector<int>{255, 128, 0, 255}));
}

// Builds each kind of table at its limit and one past it. The generators keep other tables below
// their own limits: layers share one resource, and 65 files bring 65 images, well under the 128
// resources allowed.
TEST_F(Manzsdl, TablesHoldTheirLimitAndNoMore) {
  auto resources = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += rect("r" + std::to_string(i), 4, 4);
    return body;
  };
  auto layers = [](int n) {
    std::string body = rect("r", 4, 4);
    for (int i = 0; i < n; ++i) body += layer("l" + std::to_string(i), "r");
    return body;
  };
  auto files = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) {
      body += "<file fileid=\"f" + std::to_string(i) + "\" nature=\"static\" name=\"/" + std::to_string(i) +
              ".png\"/><resimage resid=\"i" + std::to_string(i) + "\" size=\"4,4\" fileref=\"f" + std::to_string(i) +
              "\"/>";
    }
    return body;
  };
  auto sets = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += "<setshadow shadowid=\"s" + std::to_string(i) + "\"><shadow rpos=\"1,1\"/></setshadow>";
    return body;
  };
  auto entries = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) {
      body += "<entry entryid=\"e" + std::to_string(i) + "\" key=\"k\" input=\"concealed-text\" max=\"8\"/>";
    }
    return body;
  };
  auto data_sets = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += "<setdata dataid=\"d" + std::to_string(i) + "\"><data key=\"k\">v</data></setdata>";
    return body;
  };
  struct row {
    std::string body;
    bool accepted;
  } rows[] = {{resources(128), true}, {resources(129), false}, {layers(128), true},     {layers(129), false},
              {files(64), true},      {files(65), false},      {sets(32), true},        {sets(33), false},
              {entries(16), true},    {entries(17), false},    {data_sets(32), true},   {data_sets(33), false}};
  for (const row& r : rows) {
    manzsdl_clear(m_);
    // Mode 2 parses even when a memory-usage rule is broken, so a refusal here is about the table
    // sizes.
    const int32_t code = parse(slide(r.body), manzsdl_encoding_utf8, 2);
    if (r.accepted) {
      EXPECT_EQ(code, 0) << r.body.substr(0, 80);
    } else {
      // Two codes are accepted, because either the schema validation (101011) or a separate check
      // (101050) may be the one that stops the document.
      EXPECT_TRUE(code == 101050 || code == 101011) << code;
    }
  }
}

TEST_F(Manzsdl, RenderChecksAndSecondRender) {
  EXPECT_EQ(render(1), 103003);
  // Still no document is loaded, yet modes 0 and 5 answer 103002 and not 103003: the mode is
  // checked before the state.
  EXPECT_EQ(render(0), 103002);
  EXPECT_EQ(render(5), 103002);
  int32_t status = -1;
  EXPECT_EQ(manzsdl_render_perform(m_ + 999, 1, &status), 0);
  EXPECT_EQ(status, 103001);
  ASSERT_EQ(parse(slide("<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>\n"
                        "<resimage resid=\"i\" size=\"640,480\" fileref=\"f\" aspect=\"spread\"/>\n" +
                        layer("l", "i"))),
            0);
  // The document and its files together above 262,144 bytes.
  std::vector<uint8_t> big = png(8, 8);
  // Zero bytes after the picture bring the file to 262134 bytes. Holding it succeeds; the sum is
  // checked when rendering, where the document's own text, far longer than the 10 bytes left,
  // carries it over 262144.
  big.resize(262144 - 10, 0);
  ASSERT_EQ(hold("f", big), 0) << big.size();
  EXPECT_EQ(render(1), 103005);
  // Holding content again under the same identifier replaces the oversized file, and the renders
  // below then succeed without a new parse.
  EXPECT_EQ(hold("f", png(8, 8, 1, 2, 3)), 0);
  // One parse serves many renders. Mode 1 comes back at the end to show that nothing kept by modes
  // 2 to 4 disturbs a later render.
  for (int32_t mode : {1, 2, 3, 4, 1}) {
    ASSERT_EQ(render(mode), 0) << mode;
    EXPECT_EQ(pixel(true, 600, 400), (std::vector<int>{1, 2, 3, 255}));
  }
  xrepresentation_object_t lead = 0;
  EXPECT_EQ(manzsdl_render_get_lead_representation(m_, &lead, &status), 1);
  xlayer_object_t xl = 0;
  EXPECT_EQ(manzsdl_render_get_layer(m_, str("l"), &xl, &status), 0);
  EXPECT_EQ(status, 103407) << "mode 1 keeps no exchange layers";
  ASSERT_EQ(render(3), 0);
  EXPECT_EQ(manzsdl_render_get_layer(m_, str("l"), &xl, &status), 1);
  EXPECT_EQ(manzsdl_render_get_layer(m_, str("L"), &xl, &status), 0);
  EXPECT_EQ(status, 103408);
  manzsdl_prepared_resource_t prepared{};
  ASSERT_EQ(manzsdl_render_get_prepared_resource(m_, str("i"), &prepared, &status), 1);
  // The prepared resource has the declared size of 640, not the 8 pixels of the PNG that fills it.
  EXPECT_EQ(prepared.width, 640);
}

// Puts fonts, text, paths, pixels, merges, filters, relief, shadows, blur and rotation into one
// slide. Exact colours are not compared; the checks are that everything parses and renders
// together, that the text leaves ink, and that the merge is opaque.
TEST_F(Manzsdl, TextMergesPathsPixelsAndEffectsRender) {
  const std::string text = slide(
      backdrop() +
      "<setfont fontid=\"f\"><font scripts=\"default\" pfont=\"112-2-sans-r\" height=\"10\" color=\"#ffffff\"/>"
      "<font scripts=\"Latin\" pfont=\"103-1-sans-r\" height=\"10\" color=\"#ffff00\"/></setfont>\n"
      "<setfilter filterid=\"fi\"><filter effect=\"hue\" angle=\"40\"/></setfilter>\n"
      "<setrelief reliefid=\"re\"><relief rpos=\"2,2\" blur=\"1,1\"/></setrelief>\n"
      "<setshadow shadowid=\"sh\"><shadow rpos=\"3,3\" blur=\"2,2\" opacity=\"50\"/></setshadow>\n"
      "<restext resid=\"t\" size=\"400,120\" orientation=\"h-ttb-ltr\" fontref=\"f\"><text>Hello slides</text>"
      "<text join=\"space\">again</text></restext>\n"
      "<respixels resid=\"p\" size=\"40,40\" columns=\"2\" rows=\"1\" pix=\"rgba\">#ff0000ff;#00ff00ff</respixels>\n"
      "<respath resid=\"pa\" size=\"50,50\" crop=\"auto\" stroke=\"off\" spread=\"on\">"
      "Ju:0,0;Li:100,0;Co:100,50,50,100;Cu:0,100,0,50,10,10;Li:0,0</respath>\n"
      "<resmerge resid=\"m\" size=\"120,120\"><merge resref=\"p\" pos=\"0,0\" align=\"left-top\" combine=\"add\" "
      "filterref=\"fi\"/><merge resref=\"pa\" pos=\"60,60\" combine=\"add\" shadowref=\"sh\" reliefref=\"re\"/>"
      "</resmerge>\n" +
      layer("lt", "t", 20, 20) + layer("lm", "m", 300, 200, "shadowref=\"sh\" blur=\"2,2\" angle=\"15\"") +
      layer("lm2", "m", 450, 300));
  ASSERT_EQ(parse(text), 0);
  ASSERT_EQ(render(3), 0);
  manzsdl_prepared_resource_t prepared{};
  int32_t status = -1;
  ASSERT_EQ(manzsdl_render_get_prepared_resource(m_, str("t"), &prepared, &status), 1);
  EXPECT_EQ(prepared.width, 400);
  // Some text ink over the backdrop, and the merged pixels.
  bool ink = false;
  for (int x = 20; x < 320 && !ink; ++x) {
    // Both fonts have a red value of 255, white for the default and yellow for Latin, so red above
    // 200 counts as ink whichever font draws the letters.
    for (int y = 20; y < 80 && !ink; ++y) ink = pixel(true, x, y)[0] > 200;
  }
  EXPECT_TRUE(ink);
  // Layer lm2 starts at 450,300, so this point is 5,5 inside the merge, within the pixel block
  // placed at its top left corner.
  EXPECT_EQ(pixel(true, 455, 305)[3], 255);
}

// A button's selected look: a clipping layer.
std::string selected_layer(const std::string& id, const std::string& res) {
  // layer() already writes combine="add", and XML allows an attribute once per element, so those
  // 14 characters, including the trailing space, are cut out and the clip value remains. If
  // layer() stopped writing that text, find would return npos and replace would throw.
  std::string l = layer(id, res, 0, 0, "visible=\"selected\" combine=\"clip\"", "lead");
  return l.replace(l.find("combine=\"add\" "), 14, "");
}

TEST_F(Manzsdl, FailedAllocationsDuringARenderLeaveNothingBehind) {
  const std::string text =
      slide(backdrop() + "<setshadow shadowid=\"sh\"><shadow rpos=\"3,3\"/></setshadow>\n" + rect("a", 50, 50) +
            "<resmerge resid=\"m\" size=\"80,80\"><merge resref=\"a\" pos=\"0,0\" combine=\"add\" shadowref=\"sh\"/>"
            "</resmerge>\n" +
            layer("l1", "m", 10, 10) + layer("l2", "m", 100, 100, "shadowref=\"sh\"") +
            "<button buttonid=\"b\" goto=\"way-out\" uri=\"http://example.org/\">" +
            layer("b1", "a", 300, 300, "visible=\"always\"", "lead") +
            selected_layer("b2", "bg") +
            "</button>\n");
  ASSERT_EQ(parse(text, manzsdl_encoding_utf8, 2), 0);
  ASSERT_EQ(render(2), 0);
  // Taken after one full render, so it includes what a finished render keeps in the manager. The
  // last check compares it with the same state and not with an empty one.
  const uint64_t baseline = testkit_heap_bytes();
  int failures = 0;
  // Makes the first allocation of a render fail, then the second, and so on. The loop ends at the
  // first n that the render does not reach, and that render must succeed.
  for (uint32_t n = 1; n < 5000; ++n) {
    callmem_test_fail_nth(n);
    const int32_t code = render(2);
    const bool fired = callmem_test_fail_pending() == 0;
    // Disarms the failure before anything else allocates; otherwise an n that the render did not
    // reach would strike in a later call.
    callmem_test_fail_nth(0);
    if (!fired) {
      EXPECT_EQ(code, 0);
      break;
    }
    if (code != 0) ++failures;
  }
  // Guards against a hook that does nothing: with no failed renders the loop would end at once and
  // the heap comparison would prove nothing.
  EXPECT_GT(failures, 10);
  // Each render starts by freeing what a failed one left; the last one succeeds.
  EXPECT_EQ(render(2), 0);
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

}  // namespace

namespace {

// Every slide of the bundled demo site, with its pictures read from the
// site's folder, parses and renders within every rule.
TEST_F(ManzsdlTest, DemoSlidesRender) {
  int slides = 0;
  for (const char* name : {"index", "scripts", "pictures", "shapes", "farewell", "again"}) {
    SCOPED_TRACE(name);
    manzsdl_clear(m_);
    const std::string text = read_file(std::string(MANZSDL_DEMO_DIR) + "/" + name + ".zsdl");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(parse(text), 0);
    manzsdl_document_info_t info{};
    int32_t status = -1;
    ASSERT_EQ(manzsdl_helper_get_document_info(m_, &info, &status), 1);
    // A redirection has nothing to render and is left out of the count. Six names and an expected
    // five slides mean that exactly one demo document is a redirection.
    if (info.kind == manzsdl_kind_redirection) continue;
    for (int32_t i = 0; i < info.files_to_fetch; ++i) {
      ustring_object_t id = 0;
      manzsdl_file_info_t file{};
      ASSERT_EQ(manzsdl_helper_get_auxiliary_file_identifier(m_, i, &id, &status), 1);
      ASSERT_EQ(manzsdl_helper_get_file_info(m_, id, &file, &status), 1);
      // The folder and the file name are joined without a separator, which relies on the names in
      // the slides starting with a slash.
      const std::string content = read_file(std::string(MANZSDL_DEMO_DIR) + text_of(file.name));
      ASSERT_EQ(hold(text_of(id), std::vector<uint8_t>(content.begin(), content.end())), 0) << text_of(file.name);
    }
    EXPECT_EQ(render(1), 0);
    ++slides;
  }
  EXPECT_EQ(slides, 5);
}

}  // namespace
