// The bundled demo site: every document is valid zsdl within the document
// and fetch limits, every file it names is served by the local-folder path of
// its test configuration, it shows what the site is meant to show, and its
// pictures are the artwork script's and decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../access/manucsr4fr0/fetchtest.h"
#include "bmp/bmp.h"
#include "c14n/c14n.h"
#include "decgif/decgif.h"
#include "decimage/decimage.h"
#include "decjpg/decjpg.h"
#include "decpng/decpng.h"
#include "libjpg/libjpg.h"
#include "libz/libz.h"
#include "testkit_bound.h"
#include "demo_site.h"
#include "zsdlelem_test.h"

namespace {

// Expands to a bare comma-separated list, so it belongs inside the braces that initialise units_
// in the fixture, and SetUp stops a test at once when units_.ok() does not hold.
#define DEMO_TEST_UNITS                                                                                              \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),             \
      TESTKIT_UNIT(bmp), TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(srvrootpaths),                \
      TESTKIT_UNIT(libz), TESTKIT_UNIT(hash), TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm), \
      TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),                    \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(idset), \
      TESTKIT_UNIT(c14n), TESTKIT_UNIT(elemva), TESTKIT_UNIT(decgif), TESTKIT_UNIT(libjpg), TESTKIT_UNIT(decjpg),    \
      TESTKIT_UNIT(decpng), TESTKIT_UNIT(decimage), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(ucsrswitch),                 \
      TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields), TESTKIT_UNIT(manucsr),             \
      TESTKIT_UNIT(manucsr4fr0), TESTKIT_UNIT(ucsranswer), TESTKIT_UNIT(zsdlelem)

// A document of exactly 65,536 bytes passes validate; one byte more comes back as "size 65537"
// before any parsing.
constexpr size_t document_limit = 65536;  // bytes of one slide document
// Four times document_limit: a slide that used all of its own 65,536 bytes would leave 196,608 for
// the pictures it shows.
constexpr size_t fetch_limit = 262144;    // a document and its pictures together

// Copies the text out and leaves the handle with the caller. A string without data gives "", which
// is how read tells an absent reference from a present one.
std::string utf8(ustring_object_t s) {
  int32_t n = 0;
  const uint32_t* items = ustring_get_data(s, &n);
  return items == nullptr ? std::string() : xmltest_utf8(items, static_cast<size_t>(n));
}

// What one validated document declares, read back through the element model.
struct declared {
  // Both maps fill up while read walks the elements, so a file has to stand before the elements
  // that refer to it; otherwise its id cannot be resolved to a name yet.
  std::map<std::string, std::string> static_files;  // file id -> name
  std::map<std::string, std::string> dynamic_files;
  std::vector<std::string> embedded;                // decoded contents
  std::vector<std::string> images;                  // names (or "embedded") the image resources show
  std::vector<std::string> buttons;                 // "slide /x.zsdl", "site <address>", "way-out <uri>"
  // Empty when the document has no such element; the tests use that as the sign that there is
  // none.
  std::string next, redirect;
  // Only meaningful when next is not empty.
  int32_t next_delay = 0;
  // Set by a button that names an entry and leads to one of dynamic_files, which is what the tests
  // count as a form.
  bool entry_to_dynamic = false;
  std::set<int32_t> kinds;
  std::set<std::string> effects;  // layer and merge features in use
  std::u32string text;            // every text run
};

// Holds one element tree that each validate call fills anew. Since read copies what it finds into
// plain strings and numbers, a test can keep the results of several documents side by side while
// the tree moves on to the next one.
class DemoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken once the units are up but before the tree exists, so the figure in TearDown can match
    // it only after the tree is gone.
    heap_ = testkit_heap_bytes();
    tree_ = zsdlelem_tree_object_create();
    ASSERT_NE(tree_, 0u);
  }
  void TearDown() override {
    // The tree goes first, because what it holds would otherwise count in the two checks below.
    EXPECT_EQ(zsdlelem_tree_object_destroy(tree_), 1);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }

  // Parses and validates `name` into the tree; "" or what went wrong.
  std::string validate(const std::string& name) {
    const std::string bytes = demo_site::read(name);
    // A file that cannot be read also arrives here as empty bytes, so a missing document is
    // reported as "size 0".
    if (bytes.empty() || bytes.size() > document_limit) return "size " + std::to_string(bytes.size());
    std::string why;
    const xmltree_object_t doc = demo_site::parse(bytes, &why);
    if (doc == 0) return why;
    const zsdlerr_object_t err = zsdlerr_object_create();
    // The XML tree is destroyed below whatever the result, and read explores tree_ after that, so
    // the element model has to stand without the document it was validated from.
    const int ok = zsdlelem_tree_validate(tree_, doc, err);
    // Taken out of err before err is destroyed; it is printed only when validation failed.
    const zsdlelem_outcome o = zsdlelem_test_outcome(err);
    zsdlerr_object_destroy(err);
    xmltree_object_destroy(doc);
    if (ok) return "";
    return ::testing::PrintToString(o);
  }

  // Validates `name` and reads what it declares.
  declared read(const std::string& name) {
    declared d;
    const std::string failure = validate(name);
    EXPECT_EQ(failure, "") << name;
    // The failure is already recorded, so the caller gets an empty result and goes on. A test that
    // indexes into the result has to check the size first, as ShowsEveryFeature does with the
    // three buttons.
    if (!failure.empty()) return d;
    const zsdlelem_element_object_t root = zsdlelem_tree_explore_root(tree_);
    // Four scratch strings serve every element. The getters write into the handles placed in their
    // data struct, and each case decides which slot means what.
    ustring_object_t s[4];
    for (ustring_object_t& h : s) h = ustring_object_create();
    const mstream_object_t content = mstream_object_create();
    std::map<std::string, std::string> image_files;  // resource id -> file id
    // Resolves a file id to its name, trying static files before dynamic ones. An id found in
    // neither map gives "embedded", since embedded files are not entered in the maps. The count
    // before each lookup matters: operator[] alone would insert an empty name for an unknown id.
    const auto file_name = [&d](const std::string& id) {
      if (d.static_files.count(id)) return d.static_files[id];
      if (d.dynamic_files.count(id)) return d.dynamic_files[id];
      return std::string("embedded");
    };
    // Layers and merges carry the same placement values, so both come through here. An effect
    // counts when its value leaves the neutral one: blur 0 by 3 with opacity 100, angle 0 and flip
    // 800 adds "blur" and nothing else. Values of combine other than 302 and 303 add nothing.
    const auto note_placement = [&d](int32_t blur_x, int32_t blur_y, int32_t opacity, int32_t angle, int32_t flip,
                                     int32_t combine, bool filter, bool relief, bool shadow) {
      if (blur_x || blur_y) d.effects.insert("blur");
      if (opacity < 100) d.effects.insert("opacity");
      if (angle) d.effects.insert("turn");
      if (flip != 800) d.effects.insert("mirror");
      if (combine == 302) d.effects.insert("cutout");
      if (combine == 303) d.effects.insert("inter");
      if (filter) d.effects.insert("filter");
      if (relief) d.effects.insert("relief");
      if (shadow) d.effects.insert("shadow");
    };
    // Visits the direct children of the root in index order; texts and merges sit one level deeper
    // and are walked in the cases of their parents.
    for (int32_t i = 0; i < zsdlelem_zivaron_zsdl_get_child_count(root); ++i) {
      const zsdlelem_element_object_t e = zsdlelem_zivaron_zsdl_get_child(root, static_cast<uint32_t>(i));
      const int32_t kind = zsdlelem_get_type(e);
      // Noted before the switch, so kinds without a case of their own, such as entry and session,
      // are still seen by ShowsEveryFeature.
      d.kinds.insert(kind);
      // Keeps the text of the previous element from being taken for a reference of this one.
      for (ustring_object_t h : s) ustring_clear(h);
      switch (kind) {
        case zsdlelem_kind_file: {
          // Filled by position: s[0] receives the id, s[1] the name, and content the bytes of an
          // embedded file.
          zsdlelem_file_data_t f{s[0], 0, s[1], 0, 0, content};
          EXPECT_EQ(zsdlelem_file_get_data(e, &f), 1);
          // The nature decides where the file goes: 1300 is static, 1301 dynamic and 1302
          // embedded. Only the contents of an embedded file are kept, not its id.
          if (f.nature == 1300) d.static_files[utf8(s[0])] = utf8(s[1]);
          if (f.nature == 1301) d.dynamic_files[utf8(s[0])] = utf8(s[1]);
          if (f.nature == 1302) {
            const uint8_t* bytes = nullptr;
            uint32_t size = 0, position = 0;
            EXPECT_EQ(mstream_get_view(content, &bytes, &size, &position), 1);
            // The view points into content, which the next file element uses again, so the bytes
            // are copied here. The explicit size keeps zero bytes inside a picture from ending the
            // string.
            d.embedded.emplace_back(reinterpret_cast<const char*>(bytes), size);
          }
          break;
        }
        case zsdlelem_kind_resimage: {
          // Zeroed first, so only the two strings set below are offered to the getter.
          zsdlelem_resimage_data_t r{};
          r.resid = s[0];
          r.fileref = s[1];
          EXPECT_EQ(zsdlelem_resimage_get_data(e, &r), 1);
          d.images.push_back(file_name(utf8(s[1])));
          break;
        }
        case zsdlelem_kind_restext:
          for (int32_t t = 0; t < zsdlelem_restext_get_child_count(e); ++t) {
            // This reference is borrowed from the text element and must not be destroyed here.
            const auto content_ref =
                static_cast<ustring_object_t>(zsdlelem_text_get_freetext_content_ref(zsdlelem_restext_get_child(e, t)));
            int32_t n = 0;
            const uint32_t* items = ustring_get_data(content_ref, &n);
            // Code points are appended as they are, without a detour through UTF-8, because
            // ShowsEveryFeature compares them with script ranges. Runs follow each other without a
            // separator.
            for (int32_t k = 0; items != nullptr && k < n; ++k) d.text += static_cast<char32_t>(items[k]);
          }
          break;
        case zsdlelem_kind_resmerge:
          for (int32_t m = 0; m < zsdlelem_resmerge_get_child_count(e); ++m) {
            zsdlelem_merge_data_t md{};
            md.filterref = s[0];
            md.reliefref = s[1];
            md.shadowref = s[2];
            EXPECT_EQ(zsdlelem_merge_get_data(zsdlelem_resmerge_get_child(e, m), &md), 1);
            // A filter, relief or shadow counts as used when its reference is not empty; what it
            // refers to is not looked up.
            note_placement(md.blur_x, md.blur_y, md.opacity, md.angle, md.flip, md.combine, !utf8(s[0]).empty(),
                           !utf8(s[1]).empty(), !utf8(s[2]).empty());
          }
          break;
        case zsdlelem_kind_layer: {
          zsdlelem_layer_data_t l{};
          l.filterref = s[0];
          l.reliefref = s[1];
          l.shadowref = s[2];
          EXPECT_EQ(zsdlelem_layer_get_data(e, &l), 1);
          note_placement(l.blur_x, l.blur_y, l.opacity, l.angle, l.flip, l.combine, !utf8(s[0]).empty(),
                         !utf8(s[1]).empty(), !utf8(s[2]).empty());
          break;
        }
        case zsdlelem_kind_button: {
          zsdlelem_button_data_t b{};
          b.fileref = s[0];
          b.entryref = s[1];
          b.uri = s[2];
          EXPECT_EQ(zsdlelem_button_get_data(e, &b), 1);
          // 900 leads to a slide, 901 to a site and 902 out through a URI.
          if (b.go_to == 900) {
            d.buttons.push_back("slide " + file_name(utf8(s[0])));
            // Looks up the raw file id, not the resolved name, since dynamic_files is keyed by id.
            if (!utf8(s[1]).empty() && d.dynamic_files.count(utf8(s[0]))) d.entry_to_dynamic = true;
          }
          // Recorded as the bare word, which ShowsEveryFeature compares whole.
          if (b.go_to == 901) d.buttons.push_back("site");
          if (b.go_to == 902) d.buttons.push_back("way-out " + utf8(s[2]));
          break;
        }
        case zsdlelem_kind_next: {
          zsdlelem_next_data_t n{0, s[0]};
          EXPECT_EQ(zsdlelem_next_get_data(e, &n), 1);
          d.next = file_name(utf8(s[0]));
          d.next_delay = n.delay;
          break;
        }
        case zsdlelem_kind_redirect: {
          zsdlelem_redirect_data_t r{s[0]};
          EXPECT_EQ(zsdlelem_redirect_get_data(e, &r), 1);
          d.redirect = file_name(utf8(s[0]));
          break;
        }
        default:
          break;
      }
    }
    // Only the strings and the stream were created here; root and the elements belong to tree_ and
    // go with it.
    for (ustring_object_t h : s) ustring_object_destroy(h);
    mstream_object_destroy(content);
    return d;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the units are there for
  // the whole life of tree_.
  testkit_units units_{DEMO_TEST_UNITS};
  uint64_t heap_ = 0;
  zsdlelem_tree_object_t tree_ = 0;
};

// Every document validates, slides hold no redirection and the redirection
// nothing else, and every document of the folder is one of the listed ones.
TEST_F(DemoSite, EveryDocumentValidates) {
  std::set<std::string> listed;
  for (const demo_site::document& doc : demo_site::documents) {
    SCOPED_TRACE(doc.name);
    listed.insert(doc.name);
    const declared d = read(doc.name);
    // Compared both ways: a slide with a redirection fails just as a redirecting document without
    // one does.
    EXPECT_EQ(!d.redirect.empty(), doc.redirect);
    if (!doc.redirect) {
      EXPECT_TRUE(d.kinds.count(zsdlelem_kind_layer));
    }
  }
  // The iterator does not descend into subfolders. The slash put before each file name makes it
  // match the table, so index.zsdl is looked up as "/index.zsdl".
  for (const auto& entry : std::filesystem::directory_iterator(demo_site::folder())) {
    const std::string name = "/" + entry.path().filename().string();
    if (entry.path().extension() == ".zsdl") {
      EXPECT_TRUE(listed.count(name)) << name << " is not tested";
    }
  }
}

// Every static file a document names is served by the configuration's root
// path, each slide with its pictures within one fetch budget, and every slide
// a button, a next slide or a redirection leads to is a document of the site.
TEST_F(DemoSite, LinksAreServedByTheConfiguredFolder) {
  std::string why;
  // The configuration goes through the same strict parser and limits as a slide.
  const xmltree_object_t config = demo_site::parse(demo_site::read("/configuration-for-testing.xml"), &why);
  ASSERT_NE(config, 0u) << why;
  xmlnode_object_t node = xmltree_explore_root(config);
  const ustring_object_t name = ustring_object_create();
  // Goes down one level per tag name and takes the first matching child element each time; the
  // name string is refilled for each step. A missing level stops the test with the name of that
  // step.
  for (const char* step : {"test-zivaron-site", "zivaron-site-root-directory", "ucsr-path"}) {
    ASSERT_EQ(ustring_from_string(name, step, 0), 1);
    xmlnode_object_t found = 0;
    for (int32_t i = 0; found == 0 && i < xmlnode_explore_get_child_count(node); ++i) {
      const xmlnode_object_t child = xmlnode_explore_get_child(node, i);
      if (xmlnode_explore_get_type(child) == xmlnode_type_element && xmlnode_compare_tagname(child, name)) found = child;
    }
    ASSERT_NE(found, 0u) << step;
    node = found;
  }
  const ustring_object_t path = ustring_object_create();
  // Writes the path into a string of its own, which is what allows the configuration tree to be
  // destroyed before the path is opened.
  ASSERT_EQ(c14n_xmlnode_to_ucsr_path_view(path, node, 0), 1);
  ustring_object_destroy(name);
  xmltree_object_destroy(config);
  const manucsr_object_t manager = manucsr_object_create();
  ucsrva_check_result_t opened{};
  ASSERT_EQ(manucsr_path_open(manager, path, 8, &opened), 1) << opened.code << ": " << utf8(path);
  ustring_object_destroy(path);

  // Strings rather than the table's char pointers, so that count compares text and not addresses.
  std::set<std::string> documents;
  for (const demo_site::document& doc : demo_site::documents) documents.insert(doc.name);
  for (const demo_site::document& doc : demo_site::documents) {
    SCOPED_TRACE(doc.name);
    const declared d = read(doc.name);
    // The budget starts with the slide's own bytes; the pictures are added in the loop.
    size_t total = demo_site::read(doc.name).size();
    for (const auto& [id, file] : d.static_files) {
      // Fetches through the opened manager, then compares with the file read directly from the
      // folder.
      const fetchtest_run run = fetchtest_fetch(manager, file, demo_site::folder().c_str());
      EXPECT_EQ(run.body, demo_site::read(file)) << file;
      // Needed beside the comparison above: for a missing file both sides could be empty and
      // equal.
      EXPECT_FALSE(run.body.empty()) << file;
      // Only files that an image resource shows count towards the budget, so a linked slide is
      // fetched but not added. The loop runs over files, so a picture shown by two resources
      // counts once.
      if (std::find(d.images.begin(), d.images.end(), file) != d.images.end()) total += run.body.size();
    }
    EXPECT_LE(total, fetch_limit);
    std::vector<std::string> leads = {d.next, d.redirect};
    for (const std::string& b : d.buttons) {
      // "slide " is six characters long, so "slide /again.zsdl" gives "/again.zsdl". The slash in
      // the prefix leaves out "slide embedded".
      if (b.rfind("slide /", 0) == 0) leads.push_back(b.substr(6));
    }
    for (const std::string& target : leads) {
      // Skips an absent next or redirection, and targets such as a dynamic file whose name does
      // not contain .zsdl.
      if (target.empty() || target.find(".zsdl") == std::string::npos) continue;
      EXPECT_TRUE(documents.count(target)) << target;
    }
  }
  EXPECT_EQ(manucsr_object_destroy(manager), 1);
}

// The site shows what it is for: the home slide's first button leads to the
// second slide, the other two out to a site and to a mail address; text in
// five scripts; a PNG, a GIF, a JPEG and an embedded picture; every resource
// kind and effect; a form, a timed next slide and a redirection to home.
TEST_F(DemoSite, ShowsEveryFeature) {
  const declared home = read("/index.zsdl");
  ASSERT_EQ(home.buttons.size(), 3u);
  // Ties the home slide to the order of the table: its second row has to stay the slide that the
  // first button opens.
  EXPECT_EQ(home.buttons[0], std::string("slide ") + demo_site::documents[1].name);
  EXPECT_EQ(home.buttons[1], "site");
  EXPECT_EQ(home.buttons[2].rfind("way-out mailto:", 0), 0u) << home.buttons[2];

  std::set<std::string> pictures, effects, scripts;
  std::set<int32_t> kinds;
  bool form = false;
  std::string next_target, redirect_target;
  for (const demo_site::document& doc : demo_site::documents) {
    const declared d = read(doc.name);
    // Keeps what follows the last dot: "/images/tiles.gif" gives "gif". For "embedded" rfind
    // returns npos, adding 1 wraps it to 0, and the whole word stays.
    for (const std::string& image : d.images) pictures.insert(image.substr(image.rfind('.') + 1));
    if (!d.embedded.empty()) pictures.insert("embedded");
    effects.insert(d.effects.begin(), d.effects.end());
    kinds.insert(d.kinds.begin(), d.kinds.end());
    form = form || d.entry_to_dynamic;
    if (!d.next.empty()) {
      // The last document with a next slide decides the target checked at the end, while the delay
      // is checked for each of them.
      next_target = d.next;
      EXPECT_GE(d.next_delay, 10) << "a timed slide should leave time to read it";
    }
    if (!d.redirect.empty()) redirect_target = d.redirect;
    for (char32_t c : d.text) {
      // The bounds are inclusive. Only unaccented letters count as Latin, so digits and
      // punctuation shared by the scripts prove nothing.
      if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) scripts.insert("Latin");
      if (c >= 0x0600 && c <= 0x06FF) scripts.insert("Arabic");
      if (c >= 0x0900 && c <= 0x097F) scripts.insert("Devanagari");
      if (c >= 0x4E00 && c <= 0x9FFF) scripts.insert("Han");
      if (c >= 0xAC00 && c <= 0xD7AF) scripts.insert("Hangul");
    }
  }
  // These three comparisons are exact: a picture with an extension outside the set fails just as a
  // missing one does.
  EXPECT_EQ(pictures, (std::set<std::string>{"embedded", "gif", "jpg", "png"}));
  EXPECT_EQ(scripts, (std::set<std::string>{"Arabic", "Devanagari", "Han", "Hangul", "Latin"}));
  EXPECT_EQ(effects, (std::set<std::string>{"blur", "cutout", "filter", "inter", "mirror", "opacity", "relief",
                                            "shadow", "turn"}));
  // Unlike the sets above, kinds may hold more than this list; only absence fails.
  for (int32_t kind : {zsdlelem_kind_resimage, zsdlelem_kind_respixels, zsdlelem_kind_resdraw, zsdlelem_kind_respath,
                       zsdlelem_kind_restext, zsdlelem_kind_resmerge, zsdlelem_kind_setfilter, zsdlelem_kind_setrelief,
                       zsdlelem_kind_setshadow, zsdlelem_kind_entry, zsdlelem_kind_session}) {
    EXPECT_TRUE(kinds.count(kind)) << "kind " << kind;
  }
  EXPECT_TRUE(form) << "no button sends an entry to a dynamic file";
  EXPECT_EQ(redirect_target, "/index.zsdl");
  EXPECT_TRUE(next_target == "/index.zsdl" || next_target == "/again.zsdl") << next_target;
}

// The pictures decode with our decoders at the sizes the slides were laid out
// for; the emblem keeps its transparent corners.
TEST_F(DemoSite, PicturesDecode) {
  const declared home = read("/index.zsdl");
  // Makes embedded[0] below valid and leaves no doubt which picture is the emblem.
  ASSERT_EQ(home.embedded.size(), 1u);
  struct picture {
    std::string bytes;
    int32_t format, width, height;
  };
  const picture pictures[] = {{demo_site::read("/images/backdrop.png"), decimage_format_png, 320, 240},
                              {demo_site::read("/images/tiles.gif"), decimage_format_gif, 48, 48},
                              {demo_site::read("/images/valley.jpg"), decimage_format_jpeg, 320, 200},
                              {home.embedded[0], decimage_format_png, 96, 96}};
  // The bound handed to the decoder, well above the largest picture here, 320 by 240.
  const bmp_dim_t max{1024, 1024};
  for (const picture& p : pictures) {
    const mstream_object_t stream = mstream_object_create();
    const bmp_rgba_object_t rgba = bmp_rgba_object_create();
    ASSERT_EQ(mstream_write_from_buffer(stream, static_cast<uint32_t>(p.bytes.size()), p.bytes.data()), 1);
    // Decoding has to start at the first byte, so the position is put back after the write.
    ASSERT_EQ(mstream_set_position(stream, 0), 1);
    int32_t format = 0, code = -1;
    EXPECT_EQ(decimage_decode_image_from_stream(rgba, stream, 0, &max, &format, &code), 1) << code;
    EXPECT_EQ(format, p.format);
    bmp_dim_t size{};
    uint32_t count = 0;
    // Each channel is an array of its own, borrowed from rgba, so the pixels are checked before
    // rgba is destroyed.
    uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
    ASSERT_EQ(bmp_rgba_get_data(rgba, &size, &count, &r, &g, &b, &a), 1);
    EXPECT_EQ(size.width, p.width);
    EXPECT_EQ(size.height, p.height);
    if (p.bytes == home.embedded[0]) {
      EXPECT_EQ(a[0], 0);
      // With rows of 96 and 9,216 pixels the index is 4608 + 48 = 4656, which is row 48, column
      // 48: the middle of the emblem has to be opaque while its first corner is fully transparent.
      EXPECT_EQ(a[count / 2 + static_cast<uint32_t>(size.width) / 2], 255);
    }
    bmp_rgba_object_destroy(rgba);
    mstream_object_destroy(stream);
  }
}

// The committed pictures and the emblem inside the home slide are what the
// artwork script draws now.
TEST_F(DemoSite, ArtworkIsCurrent) {
  // A machine without the tool skips the test instead of failing it.
  if (std::system("command -v cjpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is missing";
  const testkit_temp_folder folder("demo-artwork");
  ASSERT_FALSE(folder.path().empty());
  const std::string& dir = folder.path();
  // The script gets a copy of the home slide because the emblem lives inside that document. It
  // works in the temporary folder, so the committed site stays as it is.
  std::filesystem::copy_file(demo_site::folder() + "/index.zsdl", dir + "/index.zsdl");
  ASSERT_EQ(testkit_run_program({ZPRT_DEMO_PYTHON, ZPRT_DEMO_ARTWORK, "--site", dir}, testkit_program_limit_ms), 0);
  for (const char* name : {"/index.zsdl", "/images/backdrop.png", "/images/tiles.gif", "/images/valley.jpg"}) {
    std::ifstream in(dir + name, std::ios::binary);
    std::stringstream drawn;
    drawn << in.rdbuf();
    // A plain comparison inside EXPECT_TRUE keeps whole binary files out of the failure message. A
    // picture the script did not draw reads as empty and differs from the committed one.
    EXPECT_TRUE(drawn.str() == demo_site::read(name)) << name << " differs from the artwork script's output";
  }
}

}  // namespace
