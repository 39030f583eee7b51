/*
 * Exercises the vuizsite object and its menu through their handle-based C functions. The fixture
 * makes one fresh site per test, builds argument objects with small helpers, and reads the state
 * back through the getters. Handles given to keep are those destroy_any can tell apart by class.
 * Range, default and transition checks run from tables, and expect_initial serves both a new site
 * and a cleared one, so the two must agree. The later tests turn to resource pictures, checked
 * against a size table at each scale, and to the menu's labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "decpng/decpng.h"
#include "hash/hash.h"
#include "libz/libz.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "unorm/unorm.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zsdlerr/zsdlerr.h"
#include "../vuipictureset/picture_hold_testing.h"
#include "object_test.h"
#include "prodtest.h"
#include "vuizsite/vuizsite.h"

namespace {

// Finds the class of an untyped handle by asking each class in turn, then calls that class's own
// destroy function. A handle that no branch claims gives 0 and is not destroyed, so a class whose
// handles are passed to keep needs a branch here.
int destroy_any(rootclass_object_t h) {
  if (vuizsite_object_is(h)) return vuizsite_object_destroy(h);
  if (vuizsite_menu_object_is(h)) return vuizsite_menu_object_destroy(h);
  if (xbutton_object_is(h)) return xbutton_object_destroy(h);
  if (xrepresentation_object_is(h)) return xrepresentation_object_destroy(h);
  if (setdata_object_is(h)) return setdata_object_destroy(h);
  if (entry_object_is(h)) return entry_object_destroy(h);
  if (manizap_zivaron_address_object_is(h)) return manizap_zivaron_address_object_destroy(h);
  if (bmp_rgba_object_is(h)) return bmp_rgba_object_destroy(h);
  if (list_object_is(h)) return list_object_destroy(h);
  if (zpuit_object_is(h)) return zpuit_object_destroy(h);
  if (ustring_object_is(h)) return ustring_object_destroy(h);
  return 0;
}

// Holds the site under test and the builders for its arguments. destroy_any is the template
// argument that teaches the general object fixture about the classes used here.
class VuizsiteTest : public testkit_object_test<destroy_any> {
 protected:
  VuizsiteTest()
      : testkit_object_test(
            {TESTKIT_SPINE,           TESTKIT_UNIT(list),         TESTKIT_UNIT(blist),      TESTKIT_UNIT(nlist),
             TESTKIT_UNIT(mstring),   TESTKIT_UNIT(mstream),      TESTKIT_UNIT(bmp),        TESTKIT_UNIT(ustring),
             TESTKIT_UNIT(stringconv), TESTKIT_UNIT(libz),        TESTKIT_UNIT(hash),       TESTKIT_UNIT(unorm),
             TESTKIT_UNIT(manizap),   TESTKIT_UNIT(xmlsource),    TESTKIT_UNIT(xmlerr),     TESTKIT_UNIT(xmlref),
             TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode),      TESTKIT_UNIT(xmltree),    TESTKIT_UNIT(xmlpa),
             TESTKIT_UNIT(c14n),      TESTKIT_UNIT(decpng),       TESTKIT_UNIT(entry),      TESTKIT_UNIT(setdata),
             TESTKIT_UNIT(xrepresentation), TESTKIT_UNIT(xbutton), TESTKIT_UNIT(zsdlerr),   TESTKIT_UNIT(zpuit),
             TESTKIT_UNIT(ucsrswitch), TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva),     TESTKIT_UNIT(ucsrfields),
             TESTKIT_UNIT(manucsr),   TESTKIT_UNIT(vuizsite)}) {}

  // The base set-up has to come first, since the site is created and registered on top of it. The
  // site made here counts towards the limit checked in ObjectsAreLimitedToSixteen.
  void SetUp() override {
    testkit_object_test::SetUp();
    site_ = keep(vuizsite_object_create());
  }

  ustring_object_t text(const std::string& utf8) { return keep(xmltest_string(utf8)); }
  // Builds a set of numbered pairs: fields(3) holds k0=v0, k1=v1 and k2=v2. The tests tell sets
  // apart by their count, so different sizes are used where two sets could be mixed up.
  setdata_object_t fields(int32_t pairs) {
    const setdata_object_t s = keep(setdata_object_create());
    // A size of 0 gives a set that was created but never initialised, which is not the same as
    // passing handle 0.
    if (pairs == 0) return s;
    EXPECT_EQ(setdata_init(s, pairs), 1);
    for (int32_t i = 0; i < pairs; ++i) {
      prodtest_string k("k" + std::to_string(i)), v("v" + std::to_string(i));
      EXPECT_EQ(setdata_add_data(s, k, v), 1);
    }
    return s;
  }
  // Makes a static slide button whose file name is its one distinguishing value, which
  // button_files later reads back.
  xbutton_object_t slide_button(const std::string& file) {
    const xbutton_object_t b = keep(xbutton_object_create());
    const xbutton_data_t d{xbutton_kind_slide, text(file), xbutton_nature_static, 0, 0, 0, 0, 0, xbutton_uri_none};
    EXPECT_EQ(xbutton_set_data(b, &d), 1);
    return b;
  }
  list_object_t button_list(const std::vector<std::string>& files) {
    const list_object_t l = keep(list_object_create());
    // The items are object handles, so the item size is that of a handle. With no files the list
    // is still initialised and simply has no items, which lets a test pass a valid empty list.
    EXPECT_EQ(list_init(l, list_type_object, sizeof(rootclass_object_t)), 1);
    for (const std::string& f : files) list_add_object(l, slide_button(f));
    return l;
  }
  // Reads the site's own button list back in list order, as plain strings that can be compared
  // whole.
  std::vector<std::string> button_files() {
    std::vector<std::string> out;
    const list_object_t l = vuizsite_get_button_list(site_);
    for (int32_t i = 0; i < list_get_count(l); ++i) {
      xbutton_data_t d{};
      EXPECT_EQ(xbutton_get_data(list_get_item_object_by_ref(l, i), &d), 1);
      // A button of another kind yields a text such as "<kind N>" instead of a file name, so a
      // wrong kind shows up in the comparison.
      out.push_back(d.kind == xbutton_kind_slide ? prodtest_text(d.file_name) : "<kind " + std::to_string(d.kind) + ">");
    }
    return out;
  }
  // A rendering told apart by its visible x.
  xrepresentation_object_t rendering(int32_t marker) {
    const xrepresentation_object_t xr = keep(xrepresentation_object_create());
    // The marker goes in the fourth position, the visible_x that marker() reads back.
    const xrepresentation_raw_data_t raw{640, 480, 0, marker, 0, 1, 1, 0, 0};
    EXPECT_EQ(xrepresentation_set_raw_data(xr, &raw), 1);
    return xr;
  }
  // Gives -1 when the raw data can't be read, a value no test here uses as a marker, so a missing
  // rendering can't pass for an expected one.
  static int32_t marker(xrepresentation_object_t xr) {
    xrepresentation_raw_data_t raw{};
    return xrepresentation_get_raw_data(xr, &raw) == 1 ? raw.visible_x : -1;
  }
  // Parses an address such as "test*demo". The parser takes a list of int32 code points, so the
  // text goes in one character at a time, which is right for ASCII input only.
  manizap_zivaron_address_object_t address(const std::string& ascii) {
    const manizap_zivaron_address_object_t a = keep(manizap_zivaron_address_object_create());
    const nlist_int32_object_t list = nlist_int32_object_create();
    for (char c : ascii) nlist_int32_add(list, c);
    int32_t status = 0;
    EXPECT_EQ(manizap_zivaron_address_parse(a, list, &status), 1) << status;
    // This list was not given to keep, and destroy_any has no branch for its class, so it is
    // destroyed by hand once the parse is done.
    nlist_int32_object_destroy(list);
    return a;
  }
  // Fetches the next-slide record afresh on each call and returns just its file name as text.
  std::string next_name() {
    vuizsite_next_t n{};
    EXPECT_EQ(vuizsite_get_next(site_, &n), 1);
    return prodtest_text(n.file.file_name);
  }

  // Set anew by SetUp for each test. 0 is also what a refused create returns.
  vuizsite_object_t site_ = 0;
};

// Every word field with its initial value and its answer on a bad handle.
struct word_case {
  const char* name;
  int32_t (*get)(vuizsite_object_t);
  // What the getter gives on a new site and again after vuizsite_clear.
  int32_t initial;
  // What the getter gives when the handle is not a site. It differs from the initial value in two
  // rows: technical state (100 against 101) and root path count (-1 against 0).
  int32_t bad_handle;
};
// Several initial values, such as 300 for the position mode and 200 for the zsdl version, are
// refused by the matching setter, so setting the field is no way back to them; vuizsite_clear is.
// A new word field needs a row here to be covered by the new-object, clear and bad-handle tests at
// once.
const word_case word_cases[] = {
    {"visibility", vuizsite_get_visibility, 0, 0},
    {"error slide", vuizsite_get_error_slide, 0, 0},
    {"technical state", vuizsite_get_technical_state, 101, 100},
    {"screen id", vuizsite_get_screen_id, -1, -1},
    {"desktop id", vuizsite_get_virtual_desktop_id, -1, -1},
    {"position mode", vuizsite_get_window_position_mode, 300, 300},
    {"user size", vuizsite_get_user_size, 0, 0},
    {"favourite", vuizsite_get_favourite, 0, 0},
    {"adult", vuizsite_get_adult, 0, 0},
    {"secure", vuizsite_get_secure, 0, 0},
    {"country", vuizsite_get_country, 0, 0},
    {"linguistic category", vuizsite_get_linguistic_category, 200, 200},
    {"network type", vuizsite_get_network_type, 300, 300},
    {"progression", vuizsite_get_progression, -1, -1},
    {"zsdl version", vuizsite_get_zsdl_version, 200, 200},
    {"zsdl encoding", vuizsite_get_zsdl_encoding, 100, 100},
    {"refresh error", vuizsite_get_refresh_error_representation, 0, 0},
    {"representation switch", vuizsite_get_representation_switch, 0, 0},
    {"reload navigation", vuizsite_get_reload_navigation, 0, 0},
    {"go-back navigation", vuizsite_get_goback_navigation, 0, 0},
    {"root path count", vuizsite_get_ucsr_path_count, 0, -1},
};

// The defaults a new or cleared object must show, fields with owned parts included.
void expect_initial(vuizsite_object_t site) {
  for (const word_case& c : word_cases) EXPECT_EQ(c.get(site), c.initial) << c.name;
  vuizsite_next_t next{};
  // An ASSERT here ends this helper but not the test that called it; it keeps the checks below
  // from reading a record that was not filled.
  ASSERT_EQ(vuizsite_get_next(site, &next), 1);
  EXPECT_EQ(next.state, 0);
  EXPECT_EQ(next.delay, 0);
  EXPECT_EQ(next.file.file_kind, 400);
  EXPECT_EQ(next.file.cache, 0);
  EXPECT_EQ(ustring_length(next.file.file_name), 0);
  // A set without data answers -1, not 0, and the same holds for the three sessions below.
  EXPECT_EQ(setdata_get_count(next.file.fields), -1);
  vuizsite_file_info_t reload{}, goback{};
  ASSERT_EQ(vuizsite_get_reload_zsdl_file_info(site, &reload), 1);
  ASSERT_EQ(vuizsite_get_goback_zsdl_file_info(site, &goback), 1);
  EXPECT_EQ(reload.file_kind, 400);
  EXPECT_EQ(goback.file_kind, 400);
  EXPECT_EQ(ustring_length(reload.file_name), 0);
  // The braces form an initializer list whose type is deduced, so the getters in it must share one
  // signature. That is why the getters returning sets have a loop of their own.
  for (auto get : {vuizsite_get_notification, vuizsite_get_description, vuizsite_get_address_ref_form,
                   vuizsite_get_pref_form_za, vuizsite_get_pref_form_nn, vuizsite_get_pref_form_sn,
                   vuizsite_get_network_id})
    EXPECT_EQ(ustring_length(get(site)), 0);
  for (auto get : {vuizsite_get_reload_session, vuizsite_get_actual_session, vuizsite_get_goback_session})
    EXPECT_EQ(setdata_get_count(get(site)), -1);
  EXPECT_EQ(entry_is_initialized(vuizsite_get_reload_entry(site)), 0);
  EXPECT_EQ(list_get_count(vuizsite_get_button_list(site)), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(vuizsite_get_address_picture(site)), 0);
  EXPECT_EQ(xrepresentation_get_rollover_count(vuizsite_get_lead_representation(site)), 0);
  EXPECT_EQ(manucsr_path_is_open(vuizsite_get_manucsr_ref(site)), 0);
  // Starts from non-zero values so that a getter that returns 1 without writing its outputs is
  // caught.
  int32_t x = 7, y = 7;
  ASSERT_EQ(vuizsite_get_window_position(site, &x, &y), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  uint8_t colour[3] = {1, 1, 1};
  ASSERT_EQ(vuizsite_get_address_background(site, colour), 1);
  // The bytes are promoted to int before adding, so the sum can't wrap and is 0 only when all
  // three components are 0.
  EXPECT_EQ(colour[0] + colour[1] + colour[2], 0);
}

TEST_F(VuizsiteTest, NewObjectHoldsTheInitialValues) { expect_initial(site_); }

TEST_F(VuizsiteTest, BadHandleGettersGiveTheirDefaults) {
  // The wrong handle is a live object of another class, so the getters have to check the class and
  // not just whether the handle is 0.
  const rootclass_object_t bad = text("not a site");
  for (const word_case& c : word_cases) EXPECT_EQ(c.get(bad), c.bad_handle) << c.name;
  EXPECT_EQ(vuizsite_get_lead_representation(bad), 0u);
  EXPECT_EQ(vuizsite_get_button_list(bad), 0u);
  // 102 lies between 100 and 106, the values refused on a real site, so the refusal here comes
  // from the handle.
  EXPECT_EQ(vuizsite_set_technical_state(bad, 102), 0);
  EXPECT_EQ(vuizsite_clear(bad), 0);
}

// Moves fields away from their defaults, clears, and runs the same check a new object passes. A
// field added to the site needs a setter call here as well as a check in expect_initial, as a
// field still at its default would pass even if clear ignored it.
TEST_F(VuizsiteTest, ClearBringsEveryFieldBack) {
  ASSERT_EQ(vuizsite_set_technical_state(site_, 104), 1);
  ASSERT_EQ(vuizsite_set_window_position_mode(site_, 303), 1);
  ASSERT_EQ(vuizsite_set_window_position(site_, 12, 34), 1);
  ASSERT_EQ(vuizsite_set_screen_id(site_, 1), 1);
  ASSERT_EQ(vuizsite_set_progression(site_, 50), 1);
  ASSERT_EQ(vuizsite_set_zsdl_version(site_, 201), 1);
  ASSERT_EQ(vuizsite_set_zsdl_encoding(site_, 102), 1);
  ASSERT_EQ(vuizsite_set_linguistic_category(site_, 201), 1);
  ASSERT_EQ(vuizsite_set_reload_navigation(site_, 3), 1);
  // Flips the representation switch from its initial 0 to 1, so clear has something to undo.
  ASSERT_EQ(vuizsite_switch_representations_error(site_), 1);
  ASSERT_EQ(vuizsite_set_notification(site_, text("hello")), 1);
  ASSERT_EQ(vuizsite_set_address_ref_form(site_, text("test*demo")), 1);
  ASSERT_EQ(vuizsite_set_manizap_zivaron_address(site_, address("test*demo")), 1);
  const ustring_object_t roots[] = {text("<path/>")};
  ASSERT_EQ(vuizsite_set_ucsr_path(site_, 1, roots), 1);
  const vuizsite_next_t next{1, 500, {text("next.zsdl"), 401, 1, fields(2)}};
  ASSERT_EQ(vuizsite_set_next(site_, &next), 1);
  const vuizsite_file_info_t reload{text("a.zsdl"), 402, 0, fields(1)};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &reload), 1);
  ASSERT_EQ(vuizsite_set_reload_session(site_, fields(3)), 1);
  // Copies the reload file, navigation and session set above to the go-back side, so this call
  // must come after those setters for the go-back defaults to be tested as well.
  ASSERT_EQ(vuizsite_save_reload_to_goback(site_), 1);
  ASSERT_EQ(vuizsite_set_button_list(site_, button_list({"1.zsdl", "2.zsdl"})), 1);
  ASSERT_EQ(vuizsite_set_lead_representation(site_, rendering(9)), 1);
  const bmp_rgba_object_t picture = keep(bmp_rgba_object_create());
  const bmp_dim_t size{4, 2};
  const bmp_color_t white{255, 255, 255};
  // The picture must be initialised before it is handed over, as vuizsite_set_address_picture
  // refuses one that is not.
  ASSERT_EQ(bmp_rgba_init(picture, &size, 1, &white, 255), 1);
  ASSERT_EQ(vuizsite_set_address_picture(site_, picture), 1);
  const uint8_t bg[3] = {1, 2, 3}, fg[3] = {4, 5, 6};
  ASSERT_EQ(vuizsite_set_address_colors(site_, bg, fg), 1);

  ASSERT_EQ(vuizsite_clear(site_), 1);
  expect_initial(site_);
}

// Each setter: a value it takes, then values it refuses, the field keeping the taken one.
struct setter_case {
  const char* name;
  int (*set)(vuizsite_object_t, int32_t);
  int32_t (*get)(vuizsite_object_t);
  // Differs from the field's initial value in each row, so a setter that returned 1 without
  // storing anything would fail the read-back.
  int32_t taken;
  std::vector<int32_t> refused;
};

TEST_F(VuizsiteTest, SettersRefuseValuesOutOfRangeAndKeepTheField) {
  // Many refused values sit right next to the range: progression takes 100 and refuses 101, and
  // the linguistic category takes 210 and refuses 200 and 211. Progression tries -2 because -1 is
  // its initial value.
  const setter_case cases[] = {
      {"technical state", vuizsite_set_technical_state, vuizsite_get_technical_state, 105, {100, 106, 0}},
      {"position mode", vuizsite_set_window_position_mode, vuizsite_get_window_position_mode, 302, {300, 304}},
      {"linguistic category", vuizsite_set_linguistic_category, vuizsite_get_linguistic_category, 210, {200, 211}},
      {"network type", vuizsite_set_network_type, vuizsite_get_network_type, 304, {300, 305}},
      {"progression", vuizsite_set_progression, vuizsite_get_progression, 100, {-2, 101}},
      {"zsdl version", vuizsite_set_zsdl_version, vuizsite_get_zsdl_version, 201, {200, 202}},
      {"zsdl encoding", vuizsite_set_zsdl_encoding, vuizsite_get_zsdl_encoding, 102, {100, 103}},
      {"reload navigation", vuizsite_set_reload_navigation, vuizsite_get_reload_navigation, 4, {0, 5}},
      {"visibility", vuizsite_set_visibility, vuizsite_get_visibility, 1, {2, -1}},
      {"error slide", vuizsite_set_error_slide, vuizsite_get_error_slide, 1, {2}},
      {"favourite", vuizsite_set_favourite, vuizsite_get_favourite, 1, {2}},
      {"adult", vuizsite_set_adult, vuizsite_get_adult, 1, {2}},
      {"secure", vuizsite_set_secure, vuizsite_get_secure, 1, {2}},
      {"country", vuizsite_set_country, vuizsite_get_country, 1, {2}},
      {"refresh error", vuizsite_set_refresh_error_representation, vuizsite_get_refresh_error_representation, 1,
       {2}},
  };
  for (const setter_case& c : cases) {
    ASSERT_EQ(c.set(site_, c.taken), 1) << c.name;
    // The field is read back after each refusal, so a setter that stores first and checks later
    // would be found. This is also where the taken value is first read, so a row needs at least
    // one refused value.
    for (int32_t v : c.refused) {
      EXPECT_EQ(c.set(site_, v), 0) << c.name << " " << v;
      EXPECT_EQ(c.get(site_), c.taken) << c.name << " " << v;
    }
  }
}

TEST_F(VuizsiteTest, TextAndObjectSettersRefuseEmptyTextsAndOtherClasses) {
  ASSERT_EQ(vuizsite_set_address_ref_form(site_, text("test*demo")), 1);
  ASSERT_EQ(vuizsite_set_address_pref_form(site_, text("Test*Demo")), 1);
  ASSERT_EQ(vuizsite_set_network_id(site_, text("FR0")), 1);
  // Each setter gets an empty text and then a live object of the wrong class. The reads below show
  // that both refusals left the earlier text in place.
  for (auto set : {vuizsite_set_address_ref_form, vuizsite_set_address_pref_form, vuizsite_set_network_id}) {
    EXPECT_EQ(set(site_, text("")), 0);
    EXPECT_EQ(set(site_, fields(1)), 0);
  }
  EXPECT_EQ(prodtest_text(vuizsite_get_address_ref_form(site_)), "test*demo");
  // The text given to vuizsite_set_address_pref_form comes back through the za getter.
  EXPECT_EQ(prodtest_text(vuizsite_get_pref_form_za(site_)), "Test*Demo");
  EXPECT_EQ(prodtest_text(vuizsite_get_network_id(site_)), "FR0");
  // Notification and description may be emptied.
  ASSERT_EQ(vuizsite_set_description(site_, text("about")), 1);
  EXPECT_EQ(vuizsite_set_description(site_, text("")), 1);
  // An empty text clears the description, but handle 0 is not taken as a request to clear it.
  EXPECT_EQ(vuizsite_set_description(site_, 0), 0);

  EXPECT_EQ(vuizsite_set_address_picture(site_, keep(bmp_rgba_object_create())), 0);  // not initialised
  EXPECT_EQ(vuizsite_set_lead_representation(site_, fields(1)), 0);
  EXPECT_EQ(vuizsite_set_manizap_zivaron_address(site_, text("test*demo")), 0);
  EXPECT_EQ(vuizsite_set_reload_session(site_, text("x")), 0);
  EXPECT_EQ(vuizsite_set_reload_entry(site_, text("x")), 0);
  EXPECT_EQ(vuizsite_set_address_colors(site_, nullptr, nullptr), 0);

  // Nine texts, one more than a site can take, so the same array serves for the accepted counts 2
  // and 8 and for the refused 9.
  const ustring_object_t roots[9] = {text("a"), text("b"), text("c"), text("d"), text("e"),
                                     text("f"), text("g"), text("h"), text("i")};
  ASSERT_EQ(vuizsite_set_ucsr_path(site_, 2, roots), 1);
  EXPECT_EQ(vuizsite_set_ucsr_path(site_, 9, roots), 0);
  EXPECT_EQ(vuizsite_set_ucsr_path(site_, -1, roots), 0);
  // The first item is valid and the second is not. The call fails as a whole: the count stays 2
  // and index 1 still reads "b".
  const ustring_object_t mixed[] = {text("z"), fields(1)};
  EXPECT_EQ(vuizsite_set_ucsr_path(site_, 2, mixed), 0);
  ASSERT_EQ(vuizsite_get_ucsr_path_count(site_), 2);
  EXPECT_EQ(prodtest_text(vuizsite_get_ucsr_path_ref(site_, 1)), "b");
  // Valid indices run from 0 to count - 1, so with two paths index 2 gives handle 0.
  EXPECT_EQ(vuizsite_get_ucsr_path_ref(site_, 2), 0u);
  ASSERT_EQ(vuizsite_set_ucsr_path(site_, 8, roots), 1);
  EXPECT_EQ(prodtest_text(vuizsite_get_ucsr_path_ref(site_, 7)), "h");
}

// Setting the address also derives two texts from it: the part before the asterisk goes to the nn
// form and the part after it to the sn form. A second address must replace both, with names of
// other lengths.
TEST_F(VuizsiteTest, AddressFillsNetworkAndSiteNames) {
  ASSERT_EQ(vuizsite_set_manizap_zivaron_address(site_, address("test*demo")), 1);
  EXPECT_EQ(prodtest_text(vuizsite_get_pref_form_nn(site_)), "test");
  EXPECT_EQ(prodtest_text(vuizsite_get_pref_form_sn(site_)), "demo");
  ASSERT_EQ(vuizsite_set_manizap_zivaron_address(site_, address("zivaron*other")), 1);
  EXPECT_EQ(prodtest_text(vuizsite_get_pref_form_nn(site_)), "zivaron");
  EXPECT_EQ(prodtest_text(vuizsite_get_pref_form_sn(site_)), "other");
  int32_t result = 0, status = 0;
  // The return value says that the comparison could be made, while its outcome is in result, so
  // both have to be checked.
  ASSERT_EQ(manizap_zivaron_address_check_identical(vuizsite_get_manizap_zivaron_address(site_),
                                                    address("zivaron*other"), &result, &status),
            1);
  EXPECT_EQ(result, manizap_identical_same_code_points);
}

// Next slide transitions: from a start state, one call, what it leaves.
struct next_case {
  const char* name;
  int32_t start;  // 0 none, 1 set with delay 500 and "n.zsdl", 2 the same counting with 300
  int32_t state, delay;
  bool with_name;
  // The return value expected from vuizsite_set_next. Where it is 0, the end fields repeat the
  // start state, as a refused call must change nothing.
  int result;
  int32_t end_state, end_delay;
  const char* end_name;
};

TEST_F(VuizsiteTest, NextSlideStates) {
  // State 1 replaces the whole record and needs a delay and a file name. State 2 needs a delay and
  // takes nothing else: from 500 and "n.zsdl", a call with 250 ends in state 2 with 250 and
  // "n.zsdl", while from none it stores 250 but leaves the state at 0. State 0 empties the record.
  const next_case cases[] = {
      {"set from none", 0, 1, 800, true, 1, 1, 800, "m.zsdl"},
      {"set needs a delay", 0, 1, 0, true, 0, 0, 0, ""},
      {"set needs a file name", 0, 1, 800, false, 0, 0, 0, ""},
      {"set over set", 1, 1, 900, true, 1, 1, 900, "m.zsdl"},
      {"counting from none changes only the delay", 0, 2, 250, false, 1, 0, 250, ""},
      {"counting from set keeps the file", 1, 2, 250, false, 1, 2, 250, "n.zsdl"},
      {"counting again", 2, 2, 100, false, 1, 2, 100, "n.zsdl"},
      {"counting needs a delay", 1, 2, 0, false, 0, 1, 500, "n.zsdl"},
      {"clear", 2, 0, 0, false, 1, 0, 0, ""},
      {"unknown state", 1, 3, 100, true, 0, 1, 500, "n.zsdl"},
  };
  for (const next_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one site, so each begins by clearing what the row before left.
    ASSERT_EQ(vuizsite_clear(site_), 1);
    if (c.start >= 1) {
      const vuizsite_next_t set{1, 500, {text("n.zsdl"), 402, 1, fields(1)}};
      ASSERT_EQ(vuizsite_set_next(site_, &set), 1);
    }
    if (c.start == 2) {
      // Passes no file name. State 2 accepts that, where state 1 would refuse it.
      const vuizsite_next_t counting{2, 300, {0, 400, 0, 0}};
      ASSERT_EQ(vuizsite_set_next(site_, &counting), 1);
    }
    // The file kind 401 differs from the 402 of the start state. The unknown-state row passes a
    // good delay and name, so the state alone can cause its refusal.
    const vuizsite_next_t call{c.state, c.delay, {c.with_name ? text("m.zsdl") : 0, 401, 0, 0}};
    EXPECT_EQ(vuizsite_set_next(site_, &call), c.result);
    vuizsite_next_t out{};
    ASSERT_EQ(vuizsite_get_next(site_, &out), 1);
    EXPECT_EQ(out.state, c.end_state);
    EXPECT_EQ(out.delay, c.end_delay);
    EXPECT_EQ(next_name(), c.end_name);
  }
  // A set next copies its file: kind, cache and fields; a bad kind or fields set is refused.
  const setdata_object_t f = fields(2);
  const vuizsite_next_t set{1, 40, {text("x.zsdl"), 403, 7, f}};
  ASSERT_EQ(vuizsite_set_next(site_, &set), 1);
  // Empties the caller's set after the call. The count of 2 read below then proves that the site
  // holds its own copy.
  setdata_clear(f);
  vuizsite_next_t out{};
  ASSERT_EQ(vuizsite_get_next(site_, &out), 1);
  EXPECT_EQ(out.file.file_kind, 403);
  EXPECT_EQ(out.file.cache, 7);
  EXPECT_EQ(setdata_get_count(out.file.fields), 2);
  // 404 is one above the 403 just accepted.
  const vuizsite_next_t bad_kind{1, 40, {text("y.zsdl"), 404, 0, 0}};
  const vuizsite_next_t bad_fields{1, 40, {text("y.zsdl"), 401, 0, text("not a set")}};
  EXPECT_EQ(vuizsite_set_next(site_, &bad_kind), 0);
  EXPECT_EQ(vuizsite_set_next(site_, &bad_fields), 0);
  EXPECT_EQ(next_name(), "x.zsdl");
}

TEST_F(VuizsiteTest, ButtonListFollowsTheGivenList) {
  // The lengths go from five to three to four to none, so both shrinking and growing are covered,
  // and items left over from a longer list would show.
  ASSERT_EQ(vuizsite_set_button_list(site_, button_list({"a", "b", "c", "d", "e"})), 1);
  EXPECT_EQ(button_files(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  const list_object_t three = button_list({"x", "y", "z"});
  ASSERT_EQ(vuizsite_set_button_list(site_, three), 1);
  EXPECT_EQ(button_files(), (std::vector<std::string>{"x", "y", "z"}));
  // The records are the object's own copies.
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NE(list_get_item_object_by_ref(vuizsite_get_button_list(site_), i),
              list_get_item_object_by_ref(three, i));
  // Clears the caller's button after the call; the site's first button must still name "x".
  xbutton_clear(list_get_item_object_by_ref(three, 0));
  EXPECT_EQ(button_files()[0], "x");
  // Growing again, then a list holding something else is refused whole.
  ASSERT_EQ(vuizsite_set_button_list(site_, button_list({"1", "2", "3", "4"})), 1);
  EXPECT_EQ(button_files(), (std::vector<std::string>{"1", "2", "3", "4"}));
  // Puts a valid button ahead of the text, so a setter that copied items while checking them would
  // already have altered the site's list.
  const list_object_t mixed = button_list({"p"});
  list_add_object(mixed, text("q"));
  EXPECT_EQ(vuizsite_set_button_list(site_, mixed), 0);
  EXPECT_EQ(vuizsite_set_button_list(site_, text("list")), 0);
  EXPECT_EQ(button_files().size(), 4u);
  // An initialised list without items is accepted and empties the site's list, unlike a handle of
  // another class.
  ASSERT_EQ(vuizsite_set_button_list(site_, button_list({})), 1);
  EXPECT_TRUE(button_files().empty());
}

// Saves the reload state to the go-back side, changes the reload side, then loads the saved state
// back. The sets have different sizes, 3 pairs for the reload session and 1 then 4 for the actual
// session, so a mix-up between them would show in a count.
TEST_F(VuizsiteTest, GoBackSaveAndLoad) {
  const vuizsite_file_info_t file{text("page2.zsdl"), 402, 1, fields(2)};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &file), 1);
  ASSERT_EQ(vuizsite_set_reload_navigation(site_, 3), 1);
  ASSERT_EQ(vuizsite_set_reload_session(site_, fields(3)), 1);
  ASSERT_EQ(vuizsite_set_actual_session(site_, fields(1)), 1);
  const entry_object_t e = keep(entry_object_create());
  prodtest_string key("pin");
  ASSERT_EQ(entry_init_concealed_text(e, key, 4), 1);
  ASSERT_EQ(vuizsite_set_reload_entry(site_, e), 1);
  ASSERT_EQ(vuizsite_save_reload_to_goback(site_), 1);

  // The reload side moves on: another file, no session, no entry.
  const vuizsite_file_info_t other{text("page3.zsdl"), 401, 0, 0};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &other), 1);
  ASSERT_EQ(vuizsite_set_reload_navigation(site_, 1), 1);
  // For the session and the entry, handle 0 means none and is accepted, whereas a handle of
  // another class is refused.
  ASSERT_EQ(vuizsite_set_reload_session(site_, 0), 1);
  ASSERT_EQ(vuizsite_set_reload_entry(site_, 0), 1);
  ASSERT_EQ(vuizsite_set_actual_session(site_, fields(4)), 1);
  EXPECT_EQ(setdata_get_count(vuizsite_get_reload_session(site_)), -1);
  // Changing the reload side leaves the saved copy alone: its session still has 3 pairs.
  EXPECT_EQ(setdata_get_count(vuizsite_get_goback_session(site_)), 3);

  ASSERT_EQ(vuizsite_load_goback_to_reload(site_), 1);
  vuizsite_file_info_t back{};
  ASSERT_EQ(vuizsite_get_reload_zsdl_file_info(site_, &back), 1);
  EXPECT_EQ(prodtest_text(back.file_name), "page2.zsdl");
  EXPECT_EQ(back.file_kind, 402);
  EXPECT_EQ(back.cache, 1);
  EXPECT_EQ(setdata_get_count(back.fields), 2);
  EXPECT_EQ(vuizsite_get_reload_navigation(site_), 3);
  EXPECT_EQ(setdata_get_count(vuizsite_get_reload_session(site_)), 3);
  // Index 2 is the last of the three pairs, so the contents came back and not just the count.
  EXPECT_EQ(prodtest_text(setdata_get_data_value_ref(vuizsite_get_reload_session(site_), 2)), "v2");
  EXPECT_EQ(entry_is_initialized(vuizsite_get_reload_entry(site_)), 1);
  EXPECT_EQ(setdata_get_count(vuizsite_get_actual_session(site_)), 4);  // untouched

  // Saving an empty session empties the go-back one.
  ASSERT_EQ(vuizsite_set_reload_session(site_, fields(0)), 1);
  ASSERT_EQ(vuizsite_save_reload_to_goback(site_), 1);
  EXPECT_EQ(setdata_get_count(vuizsite_get_goback_session(site_)), -1);
}

TEST_F(VuizsiteTest, ReloadFileInfoNeedsANameAndADataSet) {
  const vuizsite_file_info_t taken{text("a.zsdl"), 401, 0, fields(1)};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &taken), 1);
  const vuizsite_file_info_t refused[] = {
      {text(""), 401, 0, 0}, {0, 401, 0, 0}, {text("b.zsdl"), 404, 0, 0}, {text("b.zsdl"), 401, 0, text("x")}};
  for (const vuizsite_file_info_t& f : refused) EXPECT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &f), 0);
  vuizsite_file_info_t out{};
  ASSERT_EQ(vuizsite_get_reload_zsdl_file_info(site_, &out), 1);
  EXPECT_EQ(prodtest_text(out.file_name), "a.zsdl");
  EXPECT_EQ(setdata_get_count(out.fields), 1);
  // Fields are optional, and leaving them out drops the pair held from the earlier file instead of
  // keeping it.
  const vuizsite_file_info_t no_fields{text("c.zsdl"), 403, 0, 0};
  ASSERT_EQ(vuizsite_set_reload_zsdl_file_info(site_, &no_fields), 1);
  ASSERT_EQ(vuizsite_get_reload_zsdl_file_info(site_, &out), 1);
  EXPECT_EQ(setdata_get_count(out.fields), -1);
}

TEST_F(VuizsiteTest, ErrorCaseSwitchPicksTheRendering) {
  ASSERT_EQ(vuizsite_set_lead_representation(site_, rendering(1)), 1);
  ASSERT_EQ(vuizsite_set_lead_representation_error(site_, rendering(2)), 1);
  ASSERT_EQ(vuizsite_set_vignette_representation(site_, rendering(3)), 1);
  struct {
    int32_t error_slide, switched, marker;
  } const cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}};
  for (const auto& c : cases) {
    ASSERT_EQ(vuizsite_set_error_slide(site_, c.error_slide), 1);
    // The switch call toggles and takes no value, so it is made only when the current value
    // differs from the wanted one. Over the rows 0, 1, 0, 1 that means three calls.
    if (vuizsite_get_representation_switch(site_) != c.switched) {
      ASSERT_EQ(vuizsite_switch_representations_error(site_), 1);
    }
    EXPECT_EQ(marker(vuizsite_get_lead_representation(site_)), c.marker) << c.error_slide << c.switched;
    // The vignette has a single rendering, which neither flag affects.
    EXPECT_EQ(marker(vuizsite_get_vignette_representation(site_)), 3);
  }
}

TEST_F(VuizsiteTest, ViewSourceKeepsItsMessage) {
  ASSERT_EQ(vuizsite_set_viewsource(site_, text("<zsdl/>"), 3, 4, 5), 1);
  // A refused text must also leave the numbers alone, so the 9s here must not replace 3, 4 and 5
  // below.
  EXPECT_EQ(vuizsite_set_viewsource(site_, fields(1), 9, 9, 9), 0);
  vuizsite_viewsource_t v{};
  ASSERT_EQ(vuizsite_get_viewsource_ref(site_, &v), 1);
  EXPECT_EQ(prodtest_text(v.text), "<zsdl/>");
  EXPECT_EQ(v.status, 3);
  EXPECT_EQ(v.line, 4);
  EXPECT_EQ(v.column, 5);
  EXPECT_EQ(ustring_length(v.message), 0);
}

TEST_F(VuizsiteTest, ObjectsAreLimitedToSixteen) {
  std::vector<vuizsite_object_t> more;
  // Counts from 1 because the site from SetUp is the first. Fifteen more reach the limit, and the
  // next create gives handle 0.
  for (int i = 1; i < 16; ++i) more.push_back(keep(vuizsite_object_create()));
  EXPECT_EQ(vuizsite_object_create(), 0u);
}

// The pictures' sizes at 1000, by index, and their ids.
struct image_case {
  int32_t id, width, height;
};
// The ids do not follow the index: index 8 has id 119 and index 16 has id 111. Each even index and
// the odd one after it form a pair of equal size, which the picture test relies on.
constexpr image_case image_cases[vuizsite_image_count] = {
    {101, 52, 12}, {102, 52, 12}, {103, 52, 12}, {104, 52, 12}, {105, 52, 12},  {106, 52, 12},
    {107, 52, 12}, {108, 52, 12}, {119, 107, 30}, {120, 107, 30}, {113, 42, 30}, {114, 42, 30},
    {115, 88, 30}, {116, 88, 30}, {117, 114, 30}, {118, 114, 30}, {111, 30, 30}, {112, 30, 30}};

// Adding 500 before dividing by 1000 rounds to the nearest pixel, with halves going up: a width of
// 107 at scale 500 is 53.5 and becomes 54.
int32_t scaled(int32_t n, int32_t scale) { return (n * scale + 500) / 1000; }

// Joins the red, green, blue and alpha planes into one array of 4 * count bytes, so two pictures
// can be compared with ==. A picture that can't be read gives an empty array.
std::vector<uint8_t> pixels(bmp_rgba_object_t rgba) {
  bmp_dim_t size{};
  uint32_t count = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (bmp_rgba_get_data(rgba, &size, &count, &r, &g, &b, &a) != 1) return {};
  std::vector<uint8_t> out;
  for (uint8_t* plane : {r, g, b, a}) out.insert(out.end(), plane, plane + count);
  return out;
}

TEST_F(VuizsiteTest, ResourceImagesAtEveryScale) {
  const bmp_rgba_object_t rgba = keep(bmp_rgba_object_create());
  const bmp_rgba_object_t other = keep(bmp_rgba_object_create());
  for (int32_t scale : vuizsite_scales) {
    for (int32_t index = 0; index < vuizsite_image_count; ++index) {
      SCOPED_TRACE(std::to_string(scale) + " #" + std::to_string(index));
      int32_t id = 0;
      // The same target object is used for each index and scale, so the call has to replace a
      // picture of another size.
      ASSERT_EQ(vuizsite_get_resource_image(index, scale, rgba, &id), 1);
      EXPECT_EQ(id, image_cases[index].id);
      bmp_dim_t size{};
      uint32_t count = 0;
      uint8_t *r, *g, *b, *a;
      ASSERT_EQ(bmp_rgba_get_data(rgba, &size, &count, &r, &g, &b, &a), 1);
      EXPECT_EQ(size.width, scaled(image_cases[index].width, scale));
      EXPECT_EQ(size.height, scaled(image_cases[index].height, scale));
      // Something is drawn, and the corners stay clear for the rounded plates.
      EXPECT_GT(*std::max_element(a, a + count), 200);
      EXPECT_LT(a[0], 128);
      // Off and on (and the steps of the bar) are different pictures.
      if (index % 2 == 1) {
        // Compares an odd index with the even one before it, such as 1 with 0. This call
        // overwrites id, which has already been checked.
        ASSERT_EQ(vuizsite_get_resource_image(index - 1, scale, other, &id), 1);
        EXPECT_NE(pixels(rgba), pixels(other));
      }
    }
  }
  // The sizes named for the smallest and largest scales.
  int32_t id = 0;
  bmp_dim_t size{};
  ASSERT_EQ(vuizsite_get_resource_image(0, 500, rgba, &id), 1);
  // Outputs that are not wanted may be null; here just the size is read.
  ASSERT_EQ(bmp_rgba_get_data(rgba, &size, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(size.width, 26);
  EXPECT_EQ(size.height, 6);
  ASSERT_EQ(vuizsite_get_resource_image(14, 2000, rgba, &id), 1);
  ASSERT_EQ(bmp_rgba_get_data(rgba, &size, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(size.height, 60);
  EXPECT_EQ(id, 117);
}

// Held pictures are decoded once and handed out as copies: each request
// gives the decoded picture whatever was done to an earlier copy, refusals
// stay refusals, and the last release gives every kept block back.
TEST_F(VuizsiteTest, HeldResourceImagesAreCopiesOfTheDecodedOnes) {
  // Takes the first and last index at 1000, and one picture each at the scales 2000 and 500.
  struct {
    int32_t index, scale;
  } const cases[] = {{0, 1000}, {17, 1000}, {14, 2000}, {3, 500}};
  expect_held_pictures_are_copies(vuizsite_pictures_hold, vuizsite_pictures_release, [&] {
    std::vector<std::vector<uint8_t>> seen;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const bmp_rgba_object_t copy = bmp_rgba_object_create();
      int32_t id = 0;
      // EXPECT is used inside this lambda because a failing ASSERT does a plain return, which does
      // not compile in a function that returns a value.
      EXPECT_EQ(vuizsite_get_resource_image(cases[i].index, cases[i].scale, copy, &id), 1);
      // The pixels are taken before the copy is scribbled on; the other way round, the damage
      // would be recorded as the picture.
      seen.push_back(pixels(copy));
      scribble(copy);  // the next request must not see it
      // Destroyed by hand instead of through keep, so the copies do not outlive the lambda.
      bmp_rgba_object_destroy(copy);
    }
    const bmp_rgba_object_t rgba = bmp_rgba_object_create();
    // 42 is not a picture id, so finding it unchanged shows that a refusal does not write the
    // output.
    int32_t id = 42;
    EXPECT_EQ(vuizsite_get_resource_image(18, 1000, rgba, &id), 0);
    EXPECT_EQ(vuizsite_get_resource_image(0, 900, rgba, &id), 0);
    EXPECT_EQ(id, 42);
    bmp_rgba_object_destroy(rgba);
    return seen;
  });
}

TEST_F(VuizsiteTest, ResourceImageRefusals) {
  const bmp_rgba_object_t rgba = keep(bmp_rgba_object_create());
  struct {
    int32_t index, scale;
  } const refused[] = {{0, 900}, {0, 0}, {0, 1000000}, {18, 1000}, {-1, 1000}};
  for (const auto& c : refused) {
    int32_t id = 42;
    EXPECT_EQ(vuizsite_get_resource_image(c.index, c.scale, rgba, &id), 0) << c.index << " " << c.scale;
    EXPECT_EQ(id, 42);
  }
  int32_t id = 0;
  EXPECT_EQ(vuizsite_get_resource_image(0, 1000, rgba, nullptr), 0);
  EXPECT_EQ(vuizsite_get_resource_image(0, 1000, text("x"), &id), 0);
  // The target object is still usable after all the refusals.
  ASSERT_EQ(vuizsite_get_resource_image(0, 1000, rgba, &id), 1);
  EXPECT_EQ(id, 101);
}

TEST_F(VuizsiteTest, MenuLabels) {
  const vuizsite_menu_object_t menu = keep(vuizsite_menu_object_create());
  EXPECT_EQ(vuizsite_menu_object_create(), 0u);  // one menu only
  // Before a successful init a label index that is otherwise valid gives handle 0.
  EXPECT_EQ(vuizsite_menu_get_label(menu, 100), 0u);
  EXPECT_EQ(vuizsite_menu_update_language(menu), 0);  // not initialised
  const zpuit_object_t labels = keep(zpuit_object_create());
  // The labels object exists but has not been initialised yet. The failed attempts must leave the
  // menu able to accept the init that follows.
  EXPECT_EQ(vuizsite_menu_init(menu, labels), 0);  // no current language
  EXPECT_EQ(vuizsite_menu_init(menu, text("x")), 0);
  ASSERT_EQ(zpuit_init(labels, 1), 1);
  ASSERT_EQ(vuizsite_menu_init(menu, labels), 1);
  // The sixteen labels have the indices 100 to 115, so 99 and 116 below are the first ones
  // outside.
  EXPECT_EQ(vuizsite_menu_get_label_count(menu), 16);
  const std::pair<int32_t, const char*> expected[] = {
      {100, "Small size"}, {103, "Reload"}, {104, "Add to Favorites..."}, {111, "Enable scaling factor"},
      {114, "Information"}, {115, "Close"}};
  for (const auto& [index, label] : expected) EXPECT_EQ(prodtest_text(vuizsite_menu_get_label(menu, index)), label);
  EXPECT_EQ(vuizsite_menu_get_label(menu, 99), 0u);
  EXPECT_EQ(vuizsite_menu_get_label(menu, 116), 0u);
  ASSERT_EQ(vuizsite_menu_update_language(menu), 1);
  EXPECT_EQ(prodtest_text(vuizsite_menu_get_label(menu, 115)), "Close");
  // A label object that no longer loads: every label emptied.
  ASSERT_EQ(zpuit_clear(labels), 1);
  EXPECT_EQ(vuizsite_menu_update_language(menu), 0);
  EXPECT_EQ(vuizsite_menu_get_label_count(menu), 0);
  EXPECT_EQ(vuizsite_menu_get_label(menu, 100), 0u);
  ASSERT_EQ(vuizsite_menu_clear(menu), 1);
  // After a clear the menu behaves as it did before init, and an update is refused.
  EXPECT_EQ(vuizsite_menu_update_language(menu), 0);
}

}  // namespace
