// Writing a recents list of 1,000 sites in the tree view, beside libxml2
// (xmlDocDumpFormatMemory) and pugixml (save to memory) writing the same
// document from their own trees.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"

namespace {

constexpr int kSites = 1000;

struct site {
  std::string address;
  std::string title;
  std::string visited;
};

const std::vector<site>& sites() {
  static const std::vector<site> s = [] {
    std::vector<site> v;
    for (int i = 0; i < kSites; ++i) {
      v.push_back({"network" + std::to_string(i % 37) + "*site" + std::to_string(i),
                   "Site " + std::to_string(i) + " & friends", std::to_string(1700000000 + i * 61)});
    }
    return v;
  }();
  return s;
}

// The recents document as hand-built nodes: a container holding the
// declaration and the root, which holds one element per site.
class recents_nodes {
 public:
  recents_nodes() {
    container_ = element("", {}, {});
    add(container_, declaration());
    const xmlnode_object_t root = element("recents", {{"version", "1.0"}}, {});
    add(container_, root);
    for (const site& s : sites()) {
      add(root, element("site", {{"address", s.address}, {"visited", s.visited}}, s.title));
    }
    finish(container_);
  }
  ~recents_nodes() {
    for (xmlnode_object_t n : nodes_) xmlnode_object_destroy(n);
  }
  xmlnode_object_t container() const { return container_; }

 private:
  using attributes = std::vector<std::pair<std::string, std::string>>;

  static std::vector<uint32_t> points(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

  xmlnode_object_t declaration() {
    const xmlnode_object_t n = xmlnode_object_create();
    const xmlsource_pos_t p{0, 0};
    xmlnode_init(n, xmlnode_type_xmldecl, 2, &p, &p);
    xmlnode_fill_start(n);
    fill_attributes(n, {{"version", "1.0"}, {"encoding", "UTF-8"}});
    xmlnode_fill_stop(n);
    nodes_.push_back(n);
    return n;
  }

  xmlnode_object_t element(const std::string& name, const attributes& a, const std::string& text) {
    const xmlnode_object_t n = xmlnode_object_create();
    const xmlsource_pos_t p{0, 0};
    xmlnode_init(n, xmlnode_type_element, static_cast<int32_t>(a.size()), &p, &p);
    xmlnode_fill_start(n);
    const std::vector<uint32_t> cps = points(name);
    const xmlsource_text_view_t v{{cps.data(), static_cast<uint32_t>(cps.size())}, p, p};
    xmlnode_fill_view_name(n, &v);
    fill_attributes(n, a);
    nodes_.push_back(n);
    if (!text.empty()) {
      const xmlnode_object_t t = xmlnode_object_create();
      xmlnode_init(t, xmlnode_type_text, 0, &p, &p);
      xmlnode_fill_start(t);
      const std::vector<uint32_t> tp = points(text);
      const xmlsource_text_view_t tv{{tp.data(), static_cast<uint32_t>(tp.size())}, p, p};
      xmlnode_fill_view_text(t, &tv);
      xmlnode_fill_stop(t);
      nodes_.push_back(t);
      xmlnode_link_child(n, t);
    }
    if (!name.empty()) xmlnode_fill_stop(n);
    return n;
  }

  void fill_attributes(xmlnode_object_t n, const attributes& a) {
    const xmlsource_pos_t p{0, 0};
    for (size_t i = 0; i < a.size(); ++i) {
      const std::vector<uint32_t> k = points(a[i].first), v = points(a[i].second);
      const xmlsource_attribute_view_t view{{k.data(), static_cast<uint32_t>(k.size())},
                                            {v.data(), static_cast<uint32_t>(v.size())}, p, p, p};
      xmlnode_fill_view_attribute(n, static_cast<int32_t>(i), &view);
    }
  }

  static void add(xmlnode_object_t parent, xmlnode_object_t child) { xmlnode_link_child(parent, child); }
  static void finish(xmlnode_object_t n) { xmlnode_fill_stop(n); }

  std::vector<xmlnode_object_t> nodes_;
  xmlnode_object_t container_ = 0;
};

void BM_ZprtTreeViewRecents(benchmark::State& state) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(ustring), TESTKIT_UNIT(xmlsource),
                      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(c14n)};
  {
    recents_nodes doc;
    const ustring_object_t out = ustring_object_create();
    for (auto _ : state) {
      if (!c14n_xmlnode_to_tree_view(out, doc.container(), 1)) state.SkipWithError("write failed");
    }
    state.counters["code points"] = ustring_length(out);
    ustring_object_destroy(out);
  }
}
BENCHMARK(BM_ZprtTreeViewRecents);

void BM_Libxml2DumpRecents(benchmark::State& state) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "recents");
  xmlNewProp(root, BAD_CAST "version", BAD_CAST "1.0");
  xmlDocSetRootElement(doc, root);
  for (const site& s : sites()) {
    xmlNodePtr n = xmlNewTextChild(root, nullptr, BAD_CAST "site", BAD_CAST s.title.c_str());
    xmlNewProp(n, BAD_CAST "address", BAD_CAST s.address.c_str());
    xmlNewProp(n, BAD_CAST "visited", BAD_CAST s.visited.c_str());
  }
  for (auto _ : state) {
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, "UTF-8", 1);
    benchmark::DoNotOptimize(size);
    xmlFree(text);
  }
  xmlFreeDoc(doc);
}
BENCHMARK(BM_Libxml2DumpRecents);

void BM_PugixmlSaveRecents(benchmark::State& state) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("recents");
  root.append_attribute("version") = "1.0";
  for (const site& s : sites()) {
    pugi::xml_node n = root.append_child("site");
    n.append_attribute("address") = s.address.c_str();
    n.append_attribute("visited") = s.visited.c_str();
    n.text() = s.title.c_str();
  }
  struct counting_writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  };
  for (auto _ : state) {
    counting_writer w;
    doc.save(w, "\t");
    benchmark::DoNotOptimize(w.out.size());
  }
}
BENCHMARK(BM_PugixmlSaveRecents);

}  // namespace

BENCHMARK_MAIN();
