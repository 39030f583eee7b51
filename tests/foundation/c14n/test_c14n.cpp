/*
 * Builds small xml node trees by hand, writes each through the c14n writers and compares the
 * result with literal strings, so every tab, line break and quote is part of the expectation. A
 * test makes nodes with the fixture's helpers, links them bottom up and passes the top node to
 * write(), which fills the one shared string and returns its text. The expected layouts differ per
 * view: tree, normalize, zsdl request and ucsr path. The last tests cover failing writes, which
 * must leave the target string as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "c14n/c14n.h"
#include "xmlnode/xmlnode.h"
#include "xmltest.h"

namespace {

using attributes = std::vector<std::pair<std::string, std::string>>;
using writer = int (*)(ustring_object_t, xmlnode_object_t, int32_t);

// Owns what a test needs: the units, one target string and the list of nodes. The units are a
// member, so they are up before SetUp and still up while TearDown destroys objects and compares
// the counts.
class C14nTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(c14n)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // The baseline is taken before the target string exists, so the bytes of that string must also
    // be returned by the time TearDown compares.
    heap_ = testkit_heap_bytes();
    out_ = ustring_object_create();
    ASSERT_NE(out_, 0u);
  }
  void TearDown() override {
    // Each node is destroyed through its own entry here, whatever it is linked to. That lets tests
    // link one child twice or close a cycle without a special clean-up.
    for (xmlnode_object_t n : nodes_) xmlnode_object_destroy(n);
    ustring_object_destroy(out_);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }

  // Nodes built by hand, each readable at once; elements are reopened by
  // add() only to link children, which needs no filling.
  xmlnode_object_t make(int32_t type, const std::string& name, const std::string& text, const attributes& a = {}) {
    const xmlnode_object_t n = xmlnode_object_create();
    // Registered before anything is checked: the EXPECT calls below do not stop the function, so a
    // node whose init or fill fails still reaches TearDown.
    nodes_.push_back(n);
    const xmlsource_pos_t p{0, 0};
    EXPECT_EQ(xmlnode_init(n, type, static_cast<int32_t>(a.size()), &p, &p), 1);
    std::vector<uint32_t> nm = xmltest_code_points(name), tx = xmltest_code_points(text);
    // Owns the code points that the views below point into, and so has to live until
    // xmlnode_fill_item returns. Keys and values alternate: attribute 1 has its key at index 2 and
    // its value at index 3.
    std::vector<std::vector<uint32_t>> keep;
    std::vector<xmlsource_attribute_view_t> views;
    for (const auto& [k, v] : a) {
      keep.push_back(xmltest_code_points(k));
      keep.push_back(xmltest_code_points(v));
    }
    for (size_t i = 0; i < a.size(); ++i) {
      const auto& k = keep[2 * i];
      const auto& v = keep[2 * i + 1];
      views.push_back({{k.data(), static_cast<uint32_t>(k.size())}, {v.data(), static_cast<uint32_t>(v.size())}, p,
                       p, p});
    }
    const xmlsource_text_view_t nv{{nm.data(), static_cast<uint32_t>(nm.size())}, p, p};
    const xmlsource_text_view_t tv{{tx.data(), static_cast<uint32_t>(tx.size())}, p, p};
    // A part that a type does not have is passed as a null view, while an empty part is a view of
    // length 0. Processing instructions and doctypes have both name and text; an xml declaration
    // has neither and carries just attributes.
    const bool has_name = type == xmlnode_type_element || type == xmlnode_type_pi || type == xmlnode_type_doctype;
    const bool has_text = type != xmlnode_type_element && type != xmlnode_type_xmldecl;
    // The number of views equals the attribute count announced to xmlnode_init, since both come
    // from the same list.
    EXPECT_EQ(xmlnode_fill_item(n, has_name ? &nv : nullptr, has_text ? &tv : nullptr, views.data(),
                                static_cast<int32_t>(views.size())),
              1);
    return n;
  }
  xmlnode_object_t element(const std::string& name, const attributes& a = {}) {
    return make(xmlnode_type_element, name, "", a);
  }
  xmlnode_object_t text(const std::string& t) { return make(xmlnode_type_text, "", t); }
  xmlnode_object_t declaration(const attributes& a) { return make(xmlnode_type_xmldecl, "", "", a); }
  // Links the children under `parent` and returns it.
  xmlnode_object_t add(xmlnode_object_t parent, std::initializer_list<xmlnode_object_t> children) {
    // Children end up in the order of the braces. The link holds a handle, so a child may get its
    // own children before or after this call.
    for (xmlnode_object_t c : children) EXPECT_EQ(xmlnode_link_child(parent, c), 1);
    return parent;
  }
  // Runs one writer and returns its text, or the marker "<failed>". With children 0 the node
  // itself is written, with 1 just what is below it.
  std::string write(writer w, xmlnode_object_t node, int32_t children) {
    // The known old content serves both outcomes: a failure must leave it, and a success must
    // replace it, even when the new text is empty.
    EXPECT_TRUE(xmltest_set(out_, "unchanged"));
    if (!w(out_, node, children)) {
      EXPECT_EQ(xmltest_text(out_), "unchanged") << "a failed write leaves the target";
      return "<failed>";
    }
    return xmltest_text(out_);
  }

  // The worked example's q: a with the text 1, and an empty b.
  xmlnode_object_t small_q() { return add(element("q"), {add(element("a"), {text("1")}), element("b")}); }

  uint64_t heap_ = 0;
  ustring_object_t out_ = 0;
  // Every node made during the test, in order of creation; TearDown destroys from this list and
  // not by walking the trees.
  std::vector<xmlnode_object_t> nodes_;
};

TEST_F(C14nTest, WorkedExamples) {
  const xmlnode_object_t s =
      add(element("s"), {add(element("f", {{"n", "k"}}), {text("v")}), element("g")});
  // The element without a name is a mere holder for the declaration and the root: it is written
  // with children set to 1, so its own tag never appears.
  const xmlnode_object_t container =
      add(element(""), {declaration({{"version", "1.0"}}), add(element("q"), {s})});
  EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, container, 1),
            "<?xml version='1.0'?>\n\n<q>\n\n\t<s>\n\t\t<f n='k'>v</f>\n\t\t<g/>\n\t</s>\n\n</q>\n");

  const xmlnode_object_t q = small_q();
  // One tree through three views: the path view keeps the text 1 on the line of its element, the
  // tree view gives it a line of its own, and normalize adds no white space and spells the empty b
  // as a pair of tags.
  EXPECT_EQ(write(c14n_xmlnode_to_ucsr_path_view, q, 0), "<q>\n\t<a>1</a>\n\t<b/>\n</q>\n");
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, q, 0), "<q>\n\t<a>\n\t\t1\n\t</a>\n\t<b/>\n</q>\n");
  EXPECT_EQ(write(c14n_xmlnode_to_normalize_view, q, 0), "<q><a>1</a><b></b></q>");
}

TEST_F(C14nTest, RequestDocumentLayout) {
  // An "open" request with no fields, and a button request with fields, as
  // the request documents are laid out: empty lists on lines of their own,
  // blank lines between the root's children, one line per field.
  const auto request = [&](bool with_fields) {
    const xmlnode_object_t session = element("session-fields");
    if (with_fields) {
      // The second field has a text child that is empty. Having a child at all makes it come out
      // as a start and an end tag, where a childless element such as file-fields is closed in its
      // start tag.
      add(session, {add(element("field", {{"key", "a"}}), {text("1 & 2 < 3 > 0")}),
                    add(element("field", {{"key", "it's"}}), {text("")})});
    }
    const xmlnode_object_t root = add(element("zivaron-zsdl-request", {{"version", "3.0"}}),
                                      {element("request", {{"wanted", "zsdl-document"}, {"navigation", "open"}}),
                                       session, element("file-fields"), element("entry-fields")});
    return add(element(""), {declaration({{"version", "1.0"}, {"encoding", "utf-8"}}), root});
  };
  EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, request(false), 1),
            "<?xml version='1.0' encoding='utf-8'?>\n\n"
            "<zivaron-zsdl-request version='3.0'>\n\n"
            "\t<request wanted='zsdl-document' navigation='open'/>\n\n"
            "\t<session-fields/>\n\n"
            "\t<file-fields/>\n\n"
            "\t<entry-fields/>\n\n"
            "</zivaron-zsdl-request>\n");
  // In text the ampersand and the less-than sign are escaped but a lone greater-than sign is not;
  // the apostrophe in the key is escaped because this view quotes attributes with apostrophes.
  EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, request(true), 1),
            "<?xml version='1.0' encoding='utf-8'?>\n\n"
            "<zivaron-zsdl-request version='3.0'>\n\n"
            "\t<request wanted='zsdl-document' navigation='open'/>\n\n"
            "\t<session-fields>\n"
            "\t\t<field key='a'>1 &amp; 2 &lt; 3 > 0</field>\n"
            "\t\t<field key='it&apos;s'></field>\n"
            "\t</session-fields>\n\n"
            "\t<file-fields/>\n\n"
            "\t<entry-fields/>\n\n"
            "</zivaron-zsdl-request>\n");
}

TEST_F(C14nTest, EscapingPerView) {
  // The tree view picks its quote by the value: double quotes, or single ones once the value holds
  // a double quote, and then apostrophes are escaped. Normalize keeps double quotes, escapes both
  // kinds, and trims and collapses white space, so " a \t b\n" becomes "a b".
  struct {
    const char* value;
    const char* tree;
    const char* normalize;
    const char* single;  // zsdl request and ucsr path
  } const values[] = {
      {"plain", "v = \"plain\"", "v=\"plain\"", "v='plain'"},
      {"a&b<c>d", "v = \"a&amp;b&lt;c>d\"", "v=\"a&amp;b&lt;c>d\"", "v='a&amp;b&lt;c>d'"},
      {"&amp;", "v = \"&amp;amp;\"", "v=\"&amp;amp;\"", "v='&amp;amp;'"},
      {"say \"hi\"", "v = 'say \"hi\"'", "v=\"say &quot;hi&quot;\"", "v='say \"hi\"'"},
      {"it's", "v = \"it's\"", "v=\"it&apos;s\"", "v='it&apos;s'"},
      {"both ' and \"", "v = 'both &apos; and \"'", "v=\"both &apos; and &quot;\"", "v='both &apos; and \"'"},
      {" a \t b\n", "v = \" a \t b\n\"", "v=\"a b\"", "v=' a \t b\n'"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.value);
    const xmlnode_object_t e = element("e", {{"v", v.value}});
    // The element is childless, so the four endings differ as well: normalize writes a separate
    // end tag, and the request view adds a blank line after this depth 0 element.
    EXPECT_EQ(write(c14n_xmlnode_to_tree_view, e, 0), std::string("<e ") + v.tree + "/>\n");
    EXPECT_EQ(write(c14n_xmlnode_to_normalize_view, e, 0), std::string("<e ") + v.normalize + "></e>");
    EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, e, 0), std::string("<e ") + v.single + "/>\n\n");
    EXPECT_EQ(write(c14n_xmlnode_to_ucsr_path_view, e, 0), std::string("<e ") + v.single + "/>\n");
  }

  // Outside normalize, a greater-than sign is escaped just where it would complete "]]>". In
  // "]]]>]>" the first one follows two brackets and is escaped, the second follows a single
  // bracket and stays. Normalize escapes both. Its white space does not include the carriage
  // return: "\t two  words\r\n" loses the outer blanks and the line feed but keeps "\r".
  struct {
    const char* text;
    const char* tree;
    const char* normalize;
    const char* single;
  } const texts[] = {
      {"a > b", "a > b", "a &gt; b", "a > b"},
      {"x]]>y", "x]]&gt;y", "x]]&gt;y", "x]]&gt;y"},
      {"]]]>]>", "]]]&gt;]>", "]]]&gt;]&gt;", "]]]&gt;]>"},
      {"<&'\"", "&lt;&amp;'\"", "&lt;&amp;'\"", "&lt;&amp;'\""},
      {"\t two  words\r\n", "\t two  words\r\n", "two words\r", "\t two  words\r\n"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    const xmlnode_object_t n = text(t.text);
    // A text node standing alone gets a line break from the tree view; the other three add nothing
    // to it.
    EXPECT_EQ(write(c14n_xmlnode_to_tree_view, n, 0), std::string(t.tree) + "\n");
    EXPECT_EQ(write(c14n_xmlnode_to_normalize_view, n, 0), t.normalize);
    EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, n, 0), t.single);
    EXPECT_EQ(write(c14n_xmlnode_to_ucsr_path_view, n, 0), t.single);
  }
}

TEST_F(C14nTest, OtherNodeTypes) {
  // An empty normalize column means the write succeeds and yields nothing, as for comments and
  // doctypes. CDATA loses its markers there and becomes escaped text. An instruction without text
  // keeps the blank before its end in the other two columns, but not in normalize.
  struct {
    xmlnode_object_t node;
    const char* tree;
    const char* normalize;
    const char* request;
  } const cases[] = {
      {make(xmlnode_type_comment, "", "a -- <b>"), "<!-- a -- <b> -->\n", "", "<!-- a -- <b> -->\n"},
      {make(xmlnode_type_pi, "app", "do <it>"), "<?app do <it>?>\n", "<?app do <it>?>", "<?app do <it>?>\n"},
      {make(xmlnode_type_pi, "app", ""), "<?app ?>\n", "<?app?>", "<?app ?>\n"},
      {make(xmlnode_type_doctype, "r", "SYSTEM 'r.dtd'"), "<!DOCTYPE r SYSTEM 'r.dtd'>\n", "",
       "<!DOCTYPE r SYSTEM 'r.dtd'>\n"},
      {make(xmlnode_type_doctype, "r", ""), "<!DOCTYPE r>\n", "", "<!DOCTYPE r>\n"},
      {make(xmlnode_type_cdata, "", "<x> & y"), "<![CDATA[<x> & y]]>\n", "&lt;x&gt; &amp; y",
       "<![CDATA[<x> & y]]>\n"},
      {declaration({{"version", "1.0"}, {"standalone", "yes"}}), "<?xml version = \"1.0\" standalone = \"yes\"?>\n",
       "<?xml version=\"1.0\" standalone=\"yes\"?>", "<?xml version='1.0' standalone='yes'?>\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    EXPECT_EQ(write(c14n_xmlnode_to_tree_view, c.node, 0), c.tree);
    EXPECT_EQ(write(c14n_xmlnode_to_normalize_view, c.node, 0), c.normalize);
    EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, c.node, 0), c.request);
  }
  // Inside an element they are indented with it in the tree view.
  const xmlnode_object_t e = add(element("e"), {make(xmlnode_type_comment, "", "c"), make(xmlnode_type_cdata, "", "d")});
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, e, 0), "<e>\n\t<!-- c -->\n\t<![CDATA[d]]>\n</e>\n");
  EXPECT_EQ(write(c14n_xmlnode_to_ucsr_path_view, e, 0), "<e>\n\t<!-- c -->\n\t<![CDATA[d]]>\n</e>\n");
}

TEST_F(C14nTest, DeeperLevels) {
  // zsdl request: depth 3 indents and ends lines like depth 1; ucsr path puts
  // a depth-1 element with children on the line of its first child.
  const xmlnode_object_t root =
      add(element("r"), {add(element("a"), {add(element("b"), {add(element("c"), {text("t")}), element("d")})})});
  // Traced by depth: b at depth 2 gets its indent but no line break after its start tag, so c at
  // depth 3 follows on the same line. The start tag of c does break the line, which leaves t
  // without an indent, and the end tag of b is not indented either.
  EXPECT_EQ(write(c14n_xmlnode_to_zsdl_request_view, root, 0),
            "<r>\n\n\t<a>\n\t\t<b>\t\t\t<c>\nt\t\t\t</c>\n\t\t\t<d/>\n\n</b>\n\t</a>\n\n</r>\n");
  // Here just the root breaks the line after its start tag, so a, b and c open on one line, and no
  // end tag is indented.
  EXPECT_EQ(write(c14n_xmlnode_to_ucsr_path_view, root, 0),
            "<r>\n\t<a>\t\t<b>\t\t\t<c>t</c>\n\t\t\t<d/>\n</b>\n</a>\n</r>\n");
}

TEST_F(C14nTest, ChildrenOnlyAndFailures) {
  const xmlnode_object_t lonely = element("lonely");
  for (writer w : {c14n_xmlnode_to_tree_view, c14n_xmlnode_to_normalize_view, c14n_xmlnode_to_zsdl_request_view,
                   c14n_xmlnode_to_ucsr_path_view}) {
    EXPECT_EQ(write(w, lonely, 1), "") << "no children, nothing written";
    EXPECT_EQ(write(w, text("x"), 1), "");
  }
  // A node that is not readable, alone or met on the way.
  const xmlnode_object_t open = xmlnode_object_create();
  // Made without make(), because make() would fill it; it has to be registered by hand for
  // TearDown.
  nodes_.push_back(open);
  const xmlsource_pos_t p{0, 0};
  // Initialised but never filled, which is what keeps the node unreadable for the rest of the
  // test.
  ASSERT_EQ(xmlnode_init(open, xmlnode_type_element, 0, &p, &p), 1);
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, open, 0), "<failed>");
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, open, 1), "<failed>");
  // The text before the unreadable node can be read, so the failure comes part way through the
  // tree, and write() checks that none of it reaches the target.
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, add(element("p"), {text("a"), open}), 0), "<failed>");
  // Bad handles.
  EXPECT_EQ(c14n_xmlnode_to_tree_view(out_, 0, 0), 0);
  EXPECT_EQ(c14n_xmlnode_to_tree_view(0, lonely, 0), 0);
  EXPECT_EQ(c14n_xmlnode_to_normalize_view(lonely, lonely, 0), 0) << "a node is not a string";
  // A node that is its own descendant fails instead of running away.
  const xmlnode_object_t a = element("a");
  const xmlnode_object_t b = element("b");
  // Linking both ways closes the cycle a, b, a; both links are accepted, so it is the writer that
  // has to give up.
  add(a, {b});
  add(b, {a});
  EXPECT_EQ(write(c14n_xmlnode_to_tree_view, a, 0), "<failed>");
  // More than a string holds.
  const xmlnode_object_t big = text(std::string(600000, 'x'));
  // One node linked twice is written twice: 600000 characters are stored, but 1200000 plus the
  // tags would have to fit.
  EXPECT_EQ(write(c14n_xmlnode_to_normalize_view, add(element("r"), {big, big}), 0), "<failed>");
}

TEST_F(C14nTest, HeapFailuresLeaveTheTarget) {
  const xmlnode_object_t q = small_q();
  // Fails the first allocation of the write, then the second and so on, until a round gets through
  // without reaching the failing one.
  for (uint32_t n = 1; n < 10; ++n) {
    ASSERT_TRUE(xmltest_set(out_, "unchanged"));
    // Armed after the target is filled, so that the count starts with the allocations of the write
    // itself.
    callmem_test_fail_nth(n);
    const int ok = c14n_xmlnode_to_tree_view(out_, q, 0);
    // Nothing pending means the failure was used up during the write. This is read before the
    // disarming call, which resets it.
    const bool fired = callmem_test_fail_pending() == 0;
    // Disarmed before anything else allocates; a countdown left over would hit the checks below or
    // the next round.
    callmem_test_fail_nth(0);
    // The write needed fewer than n allocations, so the earlier rounds have failed each of them
    // once and this one must succeed.
    if (!fired) {
      EXPECT_EQ(ok, 1);
      break;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(xmltest_text(out_), "unchanged");
  }
}

}  // namespace
