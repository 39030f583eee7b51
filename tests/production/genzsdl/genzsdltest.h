// What the slide task's tests share: the units up to the task, a folder per
// test (its "site" folder holds the site, the folder itself is the output
// folder), the scripted back-end, a test clock, start records, and a driver
// that runs a task one zone at a time as the task manager's worker does.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../testkit/file_test.h"
#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "entry/entry.h"
#include "genzsdl/genzsdl.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "list/list.h"
#include "manucsr/manucsr.h"
#include "scriptnet.h"
#include "setdata/setdata.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"
#include "xbutton/xbutton.h"
#include "zpuit/zpuit.h"

// Every unit up to the task; their headers are not all needed otherwise.
ZPRT_UNIT_DECLARE(platform);
ZPRT_UNIT_DECLARE(gotolabel);
ZPRT_UNIT_DECLARE(libma);
ZPRT_UNIT_DECLARE(callstr);
ZPRT_UNIT_DECLARE(callout);
ZPRT_UNIT_DECLARE(libmm);
ZPRT_UNIT_DECLARE(callmem);
ZPRT_UNIT_DECLARE(calltime);
ZPRT_UNIT_DECLARE(callthrd);
ZPRT_UNIT_DECLARE(callseed);
ZPRT_UNIT_DECLARE(random);
ZPRT_UNIT_DECLARE(rootclass);
ZPRT_UNIT_DECLARE(mempool);
ZPRT_UNIT_DECLARE(list);
ZPRT_UNIT_DECLARE(blist);
ZPRT_UNIT_DECLARE(nlist);
ZPRT_UNIT_DECLARE(mstring);
ZPRT_UNIT_DECLARE(mstream);
ZPRT_UNIT_DECLARE(bmp);
ZPRT_UNIT_DECLARE(bmpconv);
ZPRT_UNIT_DECLARE(ustring);
ZPRT_UNIT_DECLARE(stringconv);
ZPRT_UNIT_DECLARE(srvrootpaths);
ZPRT_UNIT_DECLARE(libz);
ZPRT_UNIT_DECLARE(libzext);
ZPRT_UNIT_DECLARE(hash);
ZPRT_UNIT_DECLARE(calloutext);
ZPRT_UNIT_DECLARE(callfile);
ZPRT_UNIT_DECLARE(callfileext);
ZPRT_UNIT_DECLARE(unorm);
ZPRT_UNIT_DECLARE(manizap);
ZPRT_UNIT_DECLARE(xmlsource);
ZPRT_UNIT_DECLARE(xmlerr);
ZPRT_UNIT_DECLARE(xmlref);
ZPRT_UNIT_DECLARE(xmlmarkup);
ZPRT_UNIT_DECLARE(xmlnode);
ZPRT_UNIT_DECLARE(xmltree);
ZPRT_UNIT_DECLARE(xmlpa);
ZPRT_UNIT_DECLARE(idset);
ZPRT_UNIT_DECLARE(c14n);
ZPRT_UNIT_DECLARE(elemva);
ZPRT_UNIT_DECLARE(libft);
ZPRT_UNIT_DECLARE(packfile);
ZPRT_UNIT_DECLARE(libftext);
ZPRT_UNIT_DECLARE(libicu);
ZPRT_UNIT_DECLARE(libicuext);
ZPRT_UNIT_DECLARE(makepng);
ZPRT_UNIT_DECLARE(maketiff);
ZPRT_UNIT_DECLARE(draw);
ZPRT_UNIT_DECLARE(path);
ZPRT_UNIT_DECLARE(decgif);
ZPRT_UNIT_DECLARE(libjpg);
ZPRT_UNIT_DECLARE(decjpg);
ZPRT_UNIT_DECLARE(decpng);
ZPRT_UNIT_DECLARE(decimage);
ZPRT_UNIT_DECLARE(bilinear);
ZPRT_UNIT_DECLARE(gen);
ZPRT_UNIT_DECLARE(setfilter);
ZPRT_UNIT_DECLARE(entry);
ZPRT_UNIT_DECLARE(setrelief);
ZPRT_UNIT_DECLARE(setshadow);
ZPRT_UNIT_DECLARE(setdata);
ZPRT_UNIT_DECLARE(resdraw);
ZPRT_UNIT_DECLARE(resimage);
ZPRT_UNIT_DECLARE(respath);
ZPRT_UNIT_DECLARE(respixels);
ZPRT_UNIT_DECLARE(restext);
ZPRT_UNIT_DECLARE(resmerge);
ZPRT_UNIT_DECLARE(xrepresentation);
ZPRT_UNIT_DECLARE(xlayer);
ZPRT_UNIT_DECLARE(xbutton);
ZPRT_UNIT_DECLARE(zsdlerr);
ZPRT_UNIT_DECLARE(zpuit);
ZPRT_UNIT_DECLARE(callnet);
ZPRT_UNIT_DECLARE(ucsrswitch);
ZPRT_UNIT_DECLARE(ucsrtoolbox);
ZPRT_UNIT_DECLARE(ucsrva);
ZPRT_UNIT_DECLARE(ucsrfields);
ZPRT_UNIT_DECLARE(ucsrip);
ZPRT_UNIT_DECLARE(ucsrdns);
ZPRT_UNIT_DECLARE(ucsrhttp);
ZPRT_UNIT_DECLARE(ucsrtcp);
ZPRT_UNIT_DECLARE(manucsr);
ZPRT_UNIT_DECLARE(manucsr4fr0);
ZPRT_UNIT_DECLARE(ucsranswer);
ZPRT_UNIT_DECLARE(manucsr4idthr0);
ZPRT_UNIT_DECLARE(layer);
ZPRT_UNIT_DECLARE(zsdlelem);
ZPRT_UNIT_DECLARE(zsdlreq);
ZPRT_UNIT_DECLARE(representation);
ZPRT_UNIT_DECLARE(manzsdl);
ZPRT_UNIT_DECLARE(errslide);
ZPRT_UNIT_DECLARE(genzsdl);

// The same units in the same order as the declarations above. SetUp expands this list into the
// initializer list of testkit_units, so a unit added above has to be added here too before the
// fixture brings it up.
#define GENZSDLTEST_UNITS                                                                                              \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(gotolabel), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr), TESTKIT_UNIT(callout),  \
      TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd),                      \
      TESTKIT_UNIT(callseed), TESTKIT_UNIT(random), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mempool),                    \
      TESTKIT_UNIT(list), TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),      \
      TESTKIT_UNIT(bmp), TESTKIT_UNIT(bmpconv), TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv),                       \
      TESTKIT_UNIT(srvrootpaths), TESTKIT_UNIT(libz), TESTKIT_UNIT(libzext), TESTKIT_UNIT(hash),                       \
      TESTKIT_UNIT(calloutext), TESTKIT_UNIT(callfile), TESTKIT_UNIT(callfileext), TESTKIT_UNIT(unorm),                \
      TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),                      \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(idset), \
      TESTKIT_UNIT(c14n), TESTKIT_UNIT(elemva), TESTKIT_UNIT(libft), TESTKIT_UNIT(packfile), TESTKIT_UNIT(libftext),   \
      TESTKIT_UNIT(libicu), TESTKIT_UNIT(libicuext), TESTKIT_UNIT(makepng), TESTKIT_UNIT(maketiff),                    \
      TESTKIT_UNIT(draw), TESTKIT_UNIT(path), TESTKIT_UNIT(decgif), TESTKIT_UNIT(libjpg), TESTKIT_UNIT(decjpg),        \
      TESTKIT_UNIT(decpng), TESTKIT_UNIT(decimage), TESTKIT_UNIT(bilinear), TESTKIT_UNIT(gen),                         \
      TESTKIT_UNIT(setfilter), TESTKIT_UNIT(entry), TESTKIT_UNIT(setrelief), TESTKIT_UNIT(setshadow),                  \
      TESTKIT_UNIT(setdata), TESTKIT_UNIT(resdraw), TESTKIT_UNIT(resimage), TESTKIT_UNIT(respath),                     \
      TESTKIT_UNIT(respixels), TESTKIT_UNIT(restext), TESTKIT_UNIT(resmerge), TESTKIT_UNIT(xrepresentation),           \
      TESTKIT_UNIT(xlayer), TESTKIT_UNIT(xbutton), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zpuit), TESTKIT_UNIT(callnet),  \
      TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields),             \
      TESTKIT_UNIT(ucsrip), TESTKIT_UNIT(ucsrdns), TESTKIT_UNIT(ucsrhttp), TESTKIT_UNIT(ucsrtcp),                      \
      TESTKIT_UNIT(manucsr), TESTKIT_UNIT(manucsr4fr0), TESTKIT_UNIT(ucsranswer), TESTKIT_UNIT(manucsr4idthr0),        \
      TESTKIT_UNIT(layer), TESTKIT_UNIT(zsdlelem), TESTKIT_UNIT(zsdlreq), TESTKIT_UNIT(representation),                \
      TESTKIT_UNIT(manzsdl), TESTKIT_UNIT(errslide), TESTKIT_UNIT(genzsdl)

// --- the test clock ------------------------------------------------------------------
// The tick starts where a test puts it and moves by `step` at every read.

struct genzsdltest_clock {
  // The clock values are function-local statics because the functions given to calltime take no
  // context argument: tick can only reach shared state. They are atomic, so a test may change them
  // while another thread reads the clock.
  static std::atomic<uint32_t>& now() {
    static std::atomic<uint32_t> n{0};
    return n;
  }
  static std::atomic<uint32_t>& step() {
    static std::atomic<uint32_t> s{0};
    return s;
  }
  // While this is true, tick returns 0, leaves its output alone and does not move the time.
  // install sets it back to false, so a test has to set it after install.
  static std::atomic<bool>& broken() {
    static std::atomic<bool> b{false};
    return b;
  }
  // fetch_add gives the value before the addition, so the first read returns the start itself.
  // After install(1000, 5) the reads are 1000, 1005, 1010; with a step of 0 the time stands still
  // until a test changes it. The sum is unsigned and wraps: from 0xFFFFFFFF a step of 1 leads to
  // 0.
  static int tick(uint32_t* out) {
    if (broken()) return 0;
    *out = now().fetch_add(step());
    return 1;
  }
  // The wall clock is a constant. It follows neither the step nor broken, so it still answers when
  // tick is made to fail.
  static int seconds(uint64_t* out) {
    *out = 1800000000;
    return 1;
  }
  // All three values are set before the functions are handed over, so the first read already sees
  // the new start. They are shared by the whole process, and setting each of them here keeps one
  // test's values out of the next.
  static void install(uint32_t start, uint32_t per_read = 0) {
    now() = start, step() = per_read, broken() = false;
    calltime_test_set_clock(tick, seconds);
  }
  // TearDown calls this for every test, whether or not the test installed the clock.
  static void remove() { calltime_test_set_clock(nullptr, nullptr); }
};

// --- the slide documents of the tests -------------------------------------------------

// A slide of one full-size drawing, in the lead and the vignette; `extra`
// goes into the root after it.
// The text engine keeps shaping faces and open faces between layouts; they
// are given back before the heap is counted, so that the count shows what
// the task itself left.
inline void genzsdltest_drop_kept_faces() {
  // TearDown does not call this, so a test that counts blocks while the units are still up has to
  // call it itself before counting.
  libicu_pl_releaseFaces();
  libftext_close_idle_faces();
}

// The ids "bg" and "lay_bg" are taken here, so `extra` should bring its own. Both arguments are
// pasted in as raw XML without escaping: `extra` has to be whole elements, and `color` must not
// hold a quote. As `extra` follows the background layer, layers in it come later in document
// order.
inline std::string genzsdltest_slide(const std::string& extra = "", const std::string& color = "#204080") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zivaron-zsdl version=\"3.0\">\n"
         "  <resdraw resid=\"bg\" size=\"640,480\" figure=\"rect\" stroke=\"off\" color=\"" +
         color +
         "\"/>\n"
         "  <layer layerid=\"lay_bg\" leapout=\"all\" resref=\"bg\" pos=\"0,0\" align=\"left-top\" "
         "combine=\"add\"/>\n" +
         extra + "</zivaron-zsdl>\n";
}

// The redirect finds its target through the file id "to"; the document has no drawing or layer of
// its own. The target goes into an attribute unescaped, so an ampersand in a query has to arrive
// already written as an entity.
inline std::string genzsdltest_redirect(const std::string& target) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zivaron-zsdl version=\"3.0\">\n"
         "  <file fileid=\"to\" nature=\"static\" name=\"" +
         target + "\"/>\n  <redirect fileref=\"to\"/>\n</zivaron-zsdl>\n";
}

// A slide with an image of `file` (nature `nature`) drawn over the background.
inline std::string genzsdltest_image_slide(const std::string& file, const std::string& nature = "static") {
  // The three elements are chained by id: the layer names the resource "pic", which names the file
  // "pic_file". The position 320,240 is the middle of the 640,480 background. `file` and `nature`
  // are pasted in unescaped.
  return genzsdltest_slide(
      "  <file fileid=\"pic_file\" nature=\"" + nature + "\" name=\"" + file +
      "\"/>\n"
      "  <resimage resid=\"pic\" size=\"64,64\" fileref=\"pic_file\" aspect=\"spread\"/>\n"
      "  <layer layerid=\"lay_pic\" leapout=\"all\" resref=\"pic\" pos=\"320,240\" combine=\"add\"/>\n");
}

// A slide with a session, a button to /next.zsdl with file fields and an
// entry, and a timed next slide.
inline std::string genzsdltest_full_slide() {
  // The button and the timed next slide both refer to the file "nx", so changing its name or its
  // "ff" fields alters both ways onward. The entry "who" is tied to the button by entryref.
  // "go_face" and "go_lit" have the same size and position and differ in visibility: one is always
  // shown, the other only when selected.
  return genzsdltest_slide(
      "  <setdata dataid=\"visit\"><data key=\"site\">demo</data><data key=\"step\">one</data></setdata>\n"
      "  <setdata dataid=\"ff\"><data key=\"from\">home</data></setdata>\n"
      "  <session dataref=\"visit\" remember=\"off\"/>\n"
      "  <entry entryid=\"who\" key=\"name\" input=\"text\" max=\"40\" preset=\"A friend\"/>\n"
      "  <file fileid=\"nx\" nature=\"dynamic\" name=\"/next.zsdl\" dataref=\"ff\"/>\n"
      "  <resdraw resid=\"face\" size=\"180,40\" figure=\"roundrect\" stroke=\"off\" round=\"12,12\" "
      "color=\"#2b3a86\"/>\n"
      "  <resdraw resid=\"lit\" size=\"180,40\" figure=\"roundrect\" stroke=\"off\" round=\"12,12\" "
      "color=\"#e0845a\"/>\n"
      "  <setshadow shadowid=\"lift\"><shadow rpos=\"0,3\" blur=\"4,4\" opacity=\"55\"/></setshadow>\n"
      "  <setfont fontid=\"label\"><font scripts=\"default\" pfont=\"111-2-sans-b\" height=\"16\" "
      "color=\"#ffffff\"/></setfont>\n"
      "  <restext resid=\"to_next\" size=\"180,24\" orientation=\"h-ttb-ltr\" fontref=\"label\" "
      "talign=\"center\"><text>Go on</text></restext>\n"
      "  <button buttonid=\"go\" goto=\"slide\" fileref=\"nx\" entryref=\"who\">\n"
      "    <layer layerid=\"go_face\" leapout=\"lead\" resref=\"face\" pos=\"320,414\" combine=\"add\" "
      "visible=\"always\" shadowref=\"lift\"/>\n"
      "    <layer layerid=\"go_lit\" leapout=\"lead\" resref=\"lit\" pos=\"320,414\" combine=\"clip\" "
      "visible=\"selected\"/>\n"
      "    <layer layerid=\"go_label\" leapout=\"lead\" resref=\"to_next\" pos=\"320,414\" combine=\"add\" "
      "visible=\"always\"/>\n"
      "  </button>\n"
      "  <next delay=\"30\" fileref=\"nx\"/>\n");
}

// A 4 x 4 PNG picture.
inline std::string genzsdltest_png() {
  // The length is given because the data holds zero bytes: built from the pointer alone, the
  // string would end at the first of them, after 8 bytes. It has to be changed together with the
  // data.
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x06\x00\x00"
      "\x00\xa9\xf1\x9e\x7e\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xef\xa0\xf0\x1f\x19\x33\x90\x2e\x00\x00"
      "\x09\x4f\x25\xe1\xca\x16\x44\xe5\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      75);
}

// --- start records ---------------------------------------------------------------------

// The words of a start record, as texts and pairs; built into objects by
// genzsdltest_input, which owns them until it goes.
struct genzsdltest_request {
  // These two handles are borrowed. genzsdltest_input copies them into the input but destroys
  // neither; the fixture made them and frees them in TearDown.
  manucsr_object_t path = 0;
  zpuit_object_t labels = 0;
  std::string network = "FS";
  std::string file = "/index.zsdl";
  int32_t kind = 401;
  int32_t cache = 0;
  // An empty list here or in `session` becomes the handle 0, not a data set without pairs.
  std::vector<std::pair<std::string, std::string>> fields;
  int32_t navigation = 1;
  std::vector<std::pair<std::string, std::string>> session;
  std::string entry_key;  // none when empty
  std::string entry_value;
  // Selects the concealed kind of entry, which is set up without a preset. It has no effect while
  // entry_key is empty.
  bool concealed = false;
  int32_t encoding = 101;
  int32_t version = 201;
  std::string address = "test*demo";
  std::string network_name = "test";
  std::string site_name = "demo";
  int32_t style = 9;
};

// Keeps every string, data set and entry it makes in its own members, so one object can be passed
// to genzsdl_start and cleaned up in one go. In run() it stays alive until the task has been
// driven to its end.
class genzsdltest_input {
 public:
  explicit genzsdltest_input(const genzsdltest_request& q) {
    // The values are positional and have to follow the field order of genzsdl_input_t. A field
    // inserted there shifts all that come after it, and many are plain integers, so the compiler
    // may not notice. The entry is assigned by name further down.
    in_ = genzsdl_input_t{q.path,     q.labels,      text(q.network), text(q.file),         q.kind,
                          q.cache,    set(q.fields), q.navigation,    set(q.session),       0,
                          q.encoding, q.version,     text(q.address), text(q.network_name), text(q.site_name),
                          0,          q.style};
    if (!q.entry_key.empty()) {
      entry_ = entry_object_create();
      // Key and preset are made through text(), so the destructor frees them; the entry itself is
      // kept in entry_.
      const ustring_object_t key = text(q.entry_key);
      const ustring_object_t preset = text("");
      if (q.concealed) {
        entry_init_concealed_text(entry_, key, 64);
      } else {
        entry_init_text(entry_, key, 64, preset);
      }
      entry_set_text_value(entry_, text(q.entry_value));
      in_.entry = entry_;
    }
  }
  // The strings go first although the sets and the entry were built from them, so this order
  // relies on those objects not reading the string handles while they are destroyed. entry_ is
  // still 0 when the request had no entry key.
  ~genzsdltest_input() {
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    for (setdata_object_t s : sets_) setdata_object_destroy(s);
    entry_object_destroy(entry_);
  }
  // A copy would hold the same handles and destroy them a second time.
  genzsdltest_input(const genzsdltest_input&) = delete;
  genzsdltest_input& operator=(const genzsdltest_input&) = delete;
  const genzsdl_input_t* get() const { return &in_; }
  // Lets a test change single fields before the start. Replacing a handle here does not leak the
  // old one, since it is still listed in strings_ or sets_, but the new one is only freed if it
  // was made with text().
  genzsdl_input_t& words() { return in_; }

  // Each call makes a new string, even for equal texts. The handle is returned by value, so it
  // stays good when strings_ grows, and it lives as long as this object.
  ustring_object_t text(const std::string& utf8) {
    strings_.push_back(xmltest_string(utf8));
    return strings_.back();
  }

 private:
  setdata_object_t set(const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return 0;
    // The set is listed for destruction as soon as it exists, and it is initialised with exactly
    // the number of pairs added below.
    const setdata_object_t s = setdata_object_create();
    sets_.push_back(s);
    setdata_init(s, static_cast<int32_t>(pairs.size()));
    for (const auto& [k, v] : pairs) setdata_add_data(s, text(k), text(v));
    return s;
  }
  genzsdl_input_t in_{};
  std::vector<ustring_object_t> strings_;
  std::vector<setdata_object_t> sets_;
  entry_object_t entry_ = 0;
};

// --- running a task ---------------------------------------------------------------------

struct genzsdltest_outcome {
  // Counts the calls of genzsdl_zone, a failing one included. When neither zone_failed nor ended
  // is set, the drive stopped because it ran out of steps.
  int steps = 0;
  bool zone_failed = false;
  bool ended = false;  // zone wrote more = 0
  bool succeeded = false;
  // Nothing in the drive frees the handles in here. run() leaves the task in tasks_ until
  // TearDown, so a test can read them after run() has returned.
  genzsdl_result_t result{};
  // Stays empty when genzsdl_get_error does not return 1.
  std::string error;
  int32_t slide_code = 0;
  // Holds a value only for steps whose progress could be read. A failing step leaves the loop
  // before that point, so this may be shorter than `steps`.
  std::vector<int32_t> progress;

  // buttons() and text() look the objects up at each call instead of keeping a copy, so they need
  // the units up and the result's objects alive.
  int32_t buttons() const { return list_get_count(result.buttons); }
  std::string text() const { return xmltest_text(result.document_text); }
};

// Runs `task` until it ends, its zone fails or `max_steps` pass; an abort is
// asked before step `abort_at` (counted from 0) when it is not negative.
inline genzsdltest_outcome genzsdltest_drive(genzsdl_object_t task, int max_steps = 200000, int abort_at = -1) {
  genzsdltest_outcome o;
  // Starts at 1 so that the first zone runs; from then on the task decides through the value it
  // writes.
  int more = 1;
  while (more && o.steps < max_steps) {
    // With abort_at 2, two zones run, then the abort is asked, then the third zone runs and sees
    // it. The default -1 never equals the count, and a number the task does not reach means no
    // abort at all.
    if (o.steps == abort_at) genzsdl_abort(task);
    ++o.steps;
    // The step is counted before the call. After a failure `more` keeps whatever the zone left in
    // it, so zone_failed and ended are judged separately.
    if (genzsdl_zone(task, &more) != 1) {
      o.zone_failed = true;
      break;
    }
    int32_t p = -1;
    if (genzsdl_get_progress(task, &p) == 1) o.progress.push_back(p);
  }
  // The outcome is collected however the loop ended, also after a failure or an abort. `result`
  // and `e` start zeroed, so fields that are not filled in read as 0.
  o.ended = more == 0;
  o.succeeded = genzsdl_is_succeeded(task) == 1;
  genzsdl_get_result(task, &o.result);
  genzsdl_error_t e{};
  if (genzsdl_get_error(task, &e) == 1) o.error = xmltest_text(e.message);
  o.slide_code = genzsdl_get_error_slide_code(task);
  return o;
}

// --- the fixture ---------------------------------------------------------------------------

class genzsdltest_fixture : public testkit_folder_test {
 protected:
  genzsdltest_fixture() : testkit_folder_test("genzsdl") {}

  void SetUp() override {
    // The base class comes first because the paths below are built on dir_. The units have to be
    // up before any object is created; TearDown takes things down again with the units near the
    // end.
    testkit_folder_test::SetUp();
    units_ = std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{GENZSDLTEST_UNITS});
    // A failing ASSERT leaves SetUp at once and skips the test body, but googletest still calls
    // TearDown, which can then find labels_ at 0 and the lists empty.
    ASSERT_TRUE(units_->ok());
    srvrootpaths_paths_t paths{};
    // Kept in a named string because `paths` holds bare pointers: c_str() of a temporary would
    // already dangle when srvrootpaths_setup reads it.
    const std::string config = dir_ + "/config";
    paths.path[0] = GENZSDLTEST_RESOURCE_DIR;
    paths.path[1] = dir_.c_str();
    paths.path[2] = dir_.c_str();
    paths.path[3] = config.c_str();
    paths.path[4] = config.c_str();
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    labels_ = zpuit_object_create();
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
    // The scripted back-end is one object for the whole process, so scripts, records and flags of
    // an earlier test are dropped before this one can use the network.
    scriptnet::get().reset();
    ASSERT_EQ(scriptnet::registered(true), 1);
    // Made even for tests that write no file, so that open_site() names a folder that exists.
    std::filesystem::create_directories(dir_ + "/site");
  }

  void TearDown() override {
    // Comes first so that an allocation failure a test has armed does not strike during the
    // clean-up below.
    callmem_test_fail_nth(0);
    // Tasks go before the paths and labels they were started on. The paths are closed before
    // TEST_NET is unregistered, because closing a script path belongs to that network.
    for (genzsdl_object_t t : tasks_) genzsdl_object_destroy(t);
    for (manucsr_object_t m : paths_) {
      int32_t code = 0;
      manucsr_path_close(m, &code);
      manucsr_object_destroy(m);
    }
    zpuit_object_destroy(labels_);
    scriptnet::registered(false);
    genzsdltest_clock::remove();
    srvrootpaths_clear();
    // The units go down only after all the objects made with them are gone. The leak count is read
    // after that, so an object that a test created and did not hand to the fixture or destroy
    // makes the test fail here.
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
    testkit_folder_test::TearDown();
  }

  // Writes a file of the site (folders made as needed).
  void site(const std::string& name, const std::string& content) {
    // `name` has to begin with a slash because it is joined as plain text: "/a/b.zsdl" lands in
    // site/a/b.zsdl, while "b.zsdl" would become a file named siteb.zsdl beside the folder.
    const std::filesystem::path p = dir_ + "/site" + name;
    std::filesystem::create_directories(p.parent_path());
    put("site" + name, content);
  }

  // Opens a path block; 0 when it cannot be opened.
  manucsr_object_t open(const std::string& block) {
    // The block's string is only needed for the call and is freed on both ways out. A path that
    // fails to open is destroyed here and never listed; one that opens goes into paths_, and
    // TearDown closes and destroys it, so a test must not destroy it itself.
    const manucsr_object_t m = manucsr_object_create();
    const ustring_object_t text = xmltest_string(block);
    ucsrva_check_result_t r{};
    const int ok = manucsr_path_open(m, text, 16, &r);
    ustring_object_destroy(text);
    if (!ok) {
      manucsr_object_destroy(m);
      return 0;
    }
    paths_.push_back(m);
    return m;
  }
  // The site folder, named relative to the output folder so that the task
  // answers the folder question.
  manucsr_object_t open_site() { return open("<ucsr-path network='FS'><folder>./site</folder></ucsr-path>"); }
  // The network name has to match the one scriptnet registers in SetUp. The host is a filler: the
  // scripted back-end ignores the path text.
  manucsr_object_t open_script() { return open("<ucsr-path network='TEST_NET'><host>h</host></ucsr-path>"); }

  genzsdltest_request request(manucsr_object_t path, const std::string& file = "/index.zsdl") {
    genzsdltest_request q;
    q.path = path;
    q.labels = labels_;
    q.file = file;
    // The network name follows the path: TEST_NET for the script path, FS for all others. The test
    // against 0 matters because script_path_ is itself 0 until it is first used, and a request
    // without a path would otherwise match it.
    q.network = path != 0 && !paths_.empty() && path == script_path_ ? "TEST_NET" : "FS";
    return q;
  }
  genzsdltest_request script_request(const std::string& file = "/index.zsdl") {
    // Opened at first use and then shared by all script requests of the test. If opening fails it
    // stays 0 and the next call tries again.
    if (script_path_ == 0) script_path_ = open_script();
    genzsdltest_request q = request(script_path_, file);
    // Set again because request() answers FS when the script path could not be opened.
    q.network = "TEST_NET";
    return q;
  }

  // The fixture owns the task until TearDown, so tests must not destroy it. EXPECT is used because
  // googletest's ASSERT macros only work in functions that return void.
  genzsdl_object_t task() {
    const genzsdl_object_t t = genzsdl_object_create();
    EXPECT_NE(t, 0u);
    tasks_.push_back(t);
    return t;
  }

  // Starts a new task on `q` and drives it to its end.
  genzsdltest_outcome run(const genzsdltest_request& q, int abort_at = -1, int max_steps = 200000) {
    // The task outlives this call, while the input goes when it returns. A start that fails is
    // reported, but the task is driven all the same. Mind the argument order: run takes abort_at
    // before max_steps, genzsdltest_drive the other way round.
    const genzsdl_object_t t = task();
    genzsdltest_input in(q);
    EXPECT_EQ(genzsdl_start(t, in.get()), 1);
    return genzsdltest_drive(t, max_steps, abort_at);
  }

  // A pointer, so that the units come up in SetUp and go down at a chosen point of TearDown, not
  // with the fixture's own construction and destruction.
  std::unique_ptr<testkit_units> units_;
  zpuit_object_t labels_ = 0;
  std::vector<genzsdl_object_t> tasks_;
  std::vector<manucsr_object_t> paths_;
  // Also listed in paths_, which is what frees it; destroying it separately would do so twice.
  manucsr_object_t script_path_ = 0;
};
