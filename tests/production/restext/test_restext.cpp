// Text resources: the script and font codes the engine receives, the checks
// of font sets and runs, white space as the engine sees it, renders against
// the engine's own layout and against goldens, and failures that leak nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../graphics/libicuext/libicuext_testing.h"
#include "../restesting/res_testing.h"
#include "restext/restext.h"

namespace {

// Physical font codes of the pack.
constexpr int32_t kSans = 210301;   // engine font 1030001
constexpr int32_t kNaskh = 210204;  // engine font 1020004
constexpr int32_t kSerif = 210601;  // engine font 1060001

constexpr int32_t kLatin = 100020;
constexpr int32_t kArabic = 100070;

const bmp_color_t kInk{30, 30, 120};

// One font of a set as the tests write it.
struct font_spec {
  // The first font of a set has to list the default script and nothing else; later fonts list the
  // scripts they take over from it.
  std::vector<int32_t> scripts;
  int32_t physical;
  double height = 12;
  bmp_color_t colour = kInk;
};

// One run: text, its set, and its settings.
struct run_spec {
  std::u32string text;
  restext_setfont_object_t set;
  // Tests fill these fields by position, and the order differs from restext_add, which takes the
  // join last. In {U"x", s, join, 302, 20} the 302 is the alignment and 20 the line spacing.
  int32_t join = restext_join_none;
  int32_t talign = restext_talign_begin;
  int32_t linespace = 0;
  int32_t vstyle = restext_vstyle_natural;
};

// Starts the units, points the engine at its resource directory, and owns the handles the tests
// create. The helpers build complete sets and resources, while engine() lays out the same runs
// without restext, so that a test can compare the two bitmaps.
class ResText : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{LIBICUEXT_TEST_UNITS, TESTKIT_UNIT(restext)});
    ASSERT_TRUE(units_->ok());
    srvrootpaths_paths_t paths{};
    paths.path[0] = LIBICUEXT_RESOURCE_DIR;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
  }
  void TearDown() override {
    // A test that stops at an ASSERT may leave an allocation failure armed, and it must not hit
    // the cleanup.
    callmem_test_fail_nth(0);
    // Newest first, so that lists, sets and resources go before the older objects they were built
    // from.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) it->second(it->first);
    srvrootpaths_clear();
    // The engine keeps font tables until it lands, so leaks are counted then.
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  }
  // Hands the handle back, so a creation can be wrapped where it is used. TearDown destroys
  // whatever is registered here, so a test must not destroy such a handle itself.
  rootclass_object_t own(rootclass_object_t h, int (*destroy)(rootclass_object_t)) {
    EXPECT_NE(h, 0u);
    owned_.emplace_back(h, destroy);
    return h;
  }
  ustring_object_t text(const std::u32string& characters) {
    const ustring_object_t s = own(ustring_object_create(), ustring_object_destroy);
    std::vector<uint32_t> items(characters.begin(), characters.end());
    // An empty text stays as created, with no buffer loaded.
    if (!items.empty()) {
      EXPECT_EQ(ustring_load_from_buffer(s, {uint32_t(items.size()), items.data()}, 0), 1);
    }
    return s;
  }
  // Returns the result unchecked, so that tests can also expect a refusal. Spacing, stretching,
  // bold and italic are 0 and opacity is 100.
  static int add(restext_setfont_object_t set, const font_spec& f) {
    return restext_setfont_add(set, f.scripts.data(), int32_t(f.scripts.size()), f.physical, f.height, 0, 0, 0, 0,
                               0, 0, 100, &f.colour);
  }
  restext_setfont_object_t set(const std::vector<font_spec>& fonts) {
    const restext_setfont_object_t s = own(restext_setfont_object_create(), restext_setfont_object_destroy);
    // The capacity equals the number of fonts, so the set ends up complete, which restext_add
    // demands.
    EXPECT_EQ(restext_setfont_init(s, int32_t(fonts.size())), 1);
    for (const font_spec& f : fonts) EXPECT_EQ(add(s, f), 1);
    return s;
  }
  restext_setfont_object_t latin_set() { return set({{{restext_script_default}, kSans}}); }
  restext_object_t resource(int32_t w, int32_t h, int32_t orientation, const std::vector<run_spec>& runs) {
    const restext_object_t r = own(restext_object_create(), restext_object_destroy);
    const bmp_dim_t size{w, h};
    // Sized to the number of runs for the same reason: a resource that still lacks a run does not
    // render.
    EXPECT_EQ(restext_init(r, &size, orientation, int32_t(runs.size())), 1);
    for (const run_spec& run : runs) {
      EXPECT_EQ(restext_add(r, text(run.text), run.set, run.talign, run.linespace, run.vstyle, run.join), 1);
    }
    return r;
  }
  bmp_rgba_object_t target() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
  bmp_rgba_object_t render(restext_object_t r) {
    const bmp_rgba_object_t t = target();
    EXPECT_EQ(restext_render(r, t), 1);
    return t;
  }

  // The engine's own layout of already normalised runs whose sets are given
  // as font lists, at the resource scale.
  bmp_rgba_object_t engine(int32_t w, int32_t h, int32_t orientation, const std::vector<run_spec>& runs,
                           const std::vector<std::vector<font_spec>>& sets) {
    const blist_object_t strings = own(blist_object_create(), blist_object_destroy);
    for (size_t k = 0; k < runs.size(); ++k) {
      const blist_object_t fonts = own(blist_object_create(), blist_object_destroy);
      for (const font_spec& f : sets[k]) {
        // The engine gets one logical font per script, so a font that serves two scripts is
        // entered twice, with the same properties and in the order of the set.
        for (int32_t script : f.scripts) {
          libicuext_logicalfont_props_t p{};
          p.height = float(f.height);
          // 8/3 is 192 / 72, the pixels in a point at 192 to the inch, so the scale and the
          // resolution below belong together.
          p.scale_x = p.scale_y = 8.0f / 3.0f;
          p.resolution = 192;
          p.opacity = 100;
          p.colour = f.colour;
          const auto font = own(libicuext_logicalfont_object_create(), libicuext_logicalfont_object_destroy);
          EXPECT_EQ(libicuext_logicalfont_init(font, restext_engine_script(script), restext_engine_font(f.physical), &p),
                    1);
          EXPECT_GE(blist_add(fonts, font), 0);
        }
      }
      const auto s = own(libicuext_string_object_create(), libicuext_string_object_destroy);
      const run_spec& run = runs[k];
      // The resource codes are the engine's shifted by a constant: join 200 becomes 1, alignment
      // 300 becomes 1, vertical style 400 becomes 1. The orientation is shifted in the same way
      // further down, from 101 to 1.
      EXPECT_EQ(libicuext_string_init(s, text(run.text), fonts, run.join - 199, run.talign - 299, run.linespace,
                                      run.vstyle - 399),
                1);
      EXPECT_GE(blist_add(strings, s), 0);
    }
    const bmp_rgba_object_t t = target();
    const bmp_dim_t size{w, h};
    // The bitmap gets its size here, before the engine lays text out on it.
    EXPECT_EQ(bmp_rgba_init(t, &size, 0, nullptr, 0), 1);
    EXPECT_EQ(libicuext_block_layout_rgba(t, strings, orientation - 100), 1);
    return t;
  }

 private:
  std::unique_ptr<testkit_units> units_;
  // Handles with their destroy functions, in order of creation.
  std::vector<std::pair<rootclass_object_t, int (*)(rootclass_object_t)>> owned_;
};

TEST_F(ResText, ScriptAndFontCodesReachTheEngine) {
  // The last digit is a variant and the digits before it a group: 100041 is group 4, variant 1,
  // hence 4 x 100 + 1 = 401. Some codes, such as 100190, 100360 and 109999, fall to 9900 instead,
  // although the variant 100361 keeps its own 3601. A refused code gives -1, because 0 is a valid
  // engine script.
  for (const auto& [code, engine] : {std::pair{100001, 0}, std::pair{100010, 100}, std::pair{100180, 1800},
                                     std::pair{100190, 9900}, std::pair{100200, 2000}, std::pair{100350, 3500},
                                     std::pair{100360, 9900}, std::pair{100370, 3700}, std::pair{100380, 9900},
                                     std::pair{100041, 401}, std::pair{100073, 703}, std::pair{100361, 3601},
                                     std::pair{100650, 6500}, std::pair{109999, 9900}, std::pair{100005, -1},
                                     std::pair{100043, -1}, std::pair{100660, -1}, std::pair{100000, -1},
                                     std::pair{1, -1}}) {
    EXPECT_EQ(restext_engine_script(code), engine) << code;
  }
  // 21FFNN becomes 1FF00NN: 212224 has family 22 and number 24, hence 1220024. Here 0 means that
  // there is no such font.
  for (const auto& [code, engine] :
       {std::pair{210201, 1020001}, std::pair{212224, 1220024}, std::pair{210101, 1010001},
        std::pair{212233, 1220033}, std::pair{212234, 0}, std::pair{210102, 0}, std::pair{212804, 1280004},
        std::pair{212805, 0}, std::pair{212901, 0}, std::pair{210001, 0}, std::pair{210200, 0}, std::pair{0, 0}}) {
    EXPECT_EQ(restext_engine_font(code), engine) << code;
  }
  // Every accepted code is one the engine takes, and every code of the pack
  // names one of its fonts: 91 in all.
  int32_t fonts = 0;
  // The sweep covers the numbers between the families too, so the count notices a code wrongly
  // accepted as well as one lost.
  for (int32_t code = 210000; code < 213000; ++code) {
    if (restext_engine_font(code) == 0) continue;
    ++fonts;
    EXPECT_EQ(libftext_is_physical_font_id(restext_engine_font(code)), 1) << code;
  }
  EXPECT_EQ(fonts, 91);
  for (int32_t code = 100000; code <= 110000; ++code) {
    if (restext_engine_script(code) >= 0) {
      EXPECT_EQ(libicuext_script_code_is_accepted(restext_engine_script(code)), 1) << code;
    }
  }
}

TEST_F(ResText, FontSetChecks) {
  const restext_setfont_object_t s = own(restext_setfont_object_create(), restext_setfont_object_destroy);
  const font_spec first{{restext_script_default}, kSans};
  EXPECT_EQ(add(s, first), 0);  // not initialised
  // Three places. None of the refusals below may use one up, since two more fonts have to fit
  // after them and the next one has to fail.
  ASSERT_EQ(restext_setfont_init(s, 3), 1);
  // The first font serves the default script alone.
  EXPECT_EQ(add(s, {{restext_script_default, kLatin}, kSans}), 0);
  EXPECT_EQ(add(s, {{kLatin}, kSans}), 0);
  ASSERT_EQ(add(s, first), 1);
  struct refusal {
    const char* why;
    font_spec font;
  };
  // Each font is refused with two places still free. The heights 7.9 and 72.5 lie just outside the
  // range, whose ends 8 and 72 are accepted further down.
  for (const refusal& c : {refusal{"served before", {{restext_script_default}, kSerif}},
                           refusal{"twice in the list", {{kLatin, kLatin}, kSerif}},
                           refusal{"not accepted", {{100005}, kSerif}},
                           refusal{"no script", {{}, kSerif}},
                           refusal{"17 scripts", {std::vector<int32_t>(17, kLatin), kSerif}},
                           refusal{"no such font", {{kLatin}, 210102}},
                           refusal{"height 7.9", {{kLatin}, kSerif, 7.9}},
                           refusal{"height 72.5", {{kLatin}, kSerif, 72.5}}}) {
    EXPECT_EQ(add(s, c.font), 0) << c.why;
  }
  const int32_t latin = kLatin;
  // The colour is required; the other arguments of this call are valid.
  EXPECT_EQ(restext_setfont_add(s, &latin, 1, kSerif, 12, 0, 0, 0, 0, 0, 0, 100, nullptr), 0);
  struct range {
    int32_t spacing, stretching;
    uint32_t bold;
    int32_t italic;
    uint32_t opacity;
  };
  // Each case moves one setting a single step beyond its limit of 100, or -100 for the stretching,
  // and leaves the others at 0.
  for (const range& c : {range{101, 0, 0, 0, 0}, range{0, -101, 0, 0, 0}, range{0, 0, 101, 0, 0},
                         range{0, 0, 0, 101, 0}, range{0, 0, 0, 0, 101}}) {
    EXPECT_EQ(restext_setfont_add(s, &latin, 1, kSerif, 12, c.spacing, c.stretching, c.bold, c.italic, 0, 0,
                                  c.opacity, &kInk),
              0);
  }
  // Latin was named in several refused fonts and is still free, so a refused font claims none of
  // its scripts.
  ASSERT_EQ(add(s, {{kLatin, 100040}, kSerif, 8}), 1);
  // A later font may not take a script an earlier one serves.
  EXPECT_EQ(add(s, {{kArabic, 100040}, kNaskh, 72}), 0);
  // The refused font before this one listed Arabic ahead of the script already taken. Arabic can
  // still be claimed, so the whole list is checked before any of it is recorded.
  ASSERT_EQ(add(s, {{kArabic, 100190}, kNaskh, 72}), 1);
  EXPECT_EQ(add(s, {{100030}, kNaskh}), 0);  // complete
  // A resource takes only a complete set.
  const restext_setfont_object_t partial = own(restext_setfont_object_create(), restext_setfont_object_destroy);
  ASSERT_EQ(restext_setfont_init(partial, 2), 1);
  ASSERT_EQ(add(partial, first), 1);
  const restext_object_t r = own(restext_object_create(), restext_object_destroy);
  const bmp_dim_t size{50, 20};
  ASSERT_EQ(restext_init(r, &size, 101, 1), 1);
  EXPECT_EQ(restext_add(r, text(U"a"), partial, 300, 0, 400, 200), 0);
  // The resource has room for one run, and the refused partial set has not used it.
  EXPECT_EQ(restext_add(r, text(U"a"), s, 300, 0, 400, 200), 1);
  EXPECT_EQ(restext_setfont_init(s, 0), 0);
  EXPECT_EQ(restext_setfont_init(s, 17), 0);
}

TEST_F(ResText, ResourceChecks) {
  const restext_setfont_object_t s = latin_set();
  const restext_object_t r = own(restext_object_create(), restext_object_destroy);
  struct init {
    bmp_dim_t size;
    int32_t orientation, capacity, result;
  };
  // A resource may be 640 x 480 at most, with orientations 101 to 108 and 1 to 16 runs. The last
  // two cases show that an initialised resource can be initialised again. The order matters: the
  // final case leaves r with room for one run, which the checks below use.
  for (const init& c : {init{{641, 10}, 101, 1, 0}, init{{10, 481}, 101, 1, 0}, init{{0, 10}, 101, 1, 0},
                        init{{640, 480}, 100, 1, 0}, init{{640, 480}, 109, 1, 0}, init{{640, 480}, 101, 0, 0},
                        init{{640, 480}, 101, 17, 0}, init{{640, 480}, 108, 16, 1}, init{{640, 480}, 101, 1, 1}}) {
    EXPECT_EQ(restext_init(r, &c.size, c.orientation, c.capacity), c.result)
        << c.size.width << "x" << c.size.height << " " << c.orientation << " " << c.capacity;
  }
  struct run {
    int32_t talign, linespace, vstyle, join;
  };
  // Each run is one step outside a single range: alignment 300 to 303, line spacing -100 to 100,
  // vertical style 400 to 402, join 200 to 202.
  for (const run& c : {run{299, 0, 400, 200}, run{304, 0, 400, 200}, run{300, -101, 400, 200}, run{300, 101, 400, 200},
                       run{300, 0, 399, 200}, run{300, 0, 403, 200}, run{300, 0, 400, 199}, run{300, 0, 400, 203}}) {
    EXPECT_EQ(restext_add(r, text(U"a"), s, c.talign, c.linespace, c.vstyle, c.join), 0);
  }
  // Both handles are valid objects but of the wrong class, and that alone must refuse the run.
  EXPECT_EQ(restext_add(r, s, s, 300, 0, 400, 200), 0);                 // not a string
  EXPECT_EQ(restext_add(r, text(U"a"), text(U"b"), 300, 0, 400, 200), 0);  // not a set
  ASSERT_EQ(restext_add(r, text(U"a"), s, 300, 0, 400, 200), 1);
  EXPECT_EQ(restext_add(r, text(U"b"), s, 300, 0, 400, 200), 0);  // full
  // A failed init clears the resource; so does a clear.
  const bmp_dim_t bad{641, 1};
  // r was full, yet the failed init drops its run and its settings, so neither a render nor an add
  // works afterwards.
  EXPECT_EQ(restext_init(r, &bad, 101, 1), 0);
  EXPECT_EQ(restext_render(r, target()), 0);
  EXPECT_EQ(restext_add(r, text(U"a"), s, 300, 0, 400, 200), 0);
  // A run missing fails the render.
  const restext_object_t three = own(restext_object_create(), restext_object_destroy);
  const bmp_dim_t size{60, 30};
  ASSERT_EQ(restext_init(three, &size, 101, 3), 1);
  ASSERT_EQ(restext_add(three, text(U"a"), s, 300, 0, 400, 200), 1);
  ASSERT_EQ(restext_add(three, text(U"b"), s, 300, 0, 400, 201), 1);
  // Two of three runs are present. The failed render leaves the resource usable: adding the third
  // run makes it succeed.
  EXPECT_EQ(restext_render(three, target()), 0);
  ASSERT_EQ(restext_add(three, text(U"c"), s, 300, 0, 400, 202), 1);
  EXPECT_EQ(restext_render(three, target()), 1);
  EXPECT_EQ(restext_render(three, 0), 0);
  // A set destroyed or emptied before the render fails it.
  ASSERT_EQ(restext_setfont_clear(s), 1);
  EXPECT_EQ(restext_render(three, target()), 0);
}

TEST_F(ResText, WhiteSpaceAsTheEngineSeesIt) {
  const std::vector<font_spec> fonts{{{restext_script_default}, kSans, 8}};
  const restext_setfont_object_t s = set(fonts);
  struct space {
    const char* why;
    std::u32string written, seen;
    int32_t join;
  };
  // The engine itself tells an empty paragraph from one space.
  const std::vector<run_spec> blank{{U"Top", s}, {U"", s}, {U"end", s, restext_join_space}};
  const std::vector<run_spec> one{{U"Top", s}, {U" ", s}, {U"end", s, restext_join_space}};
  // Without this difference the cases below that end in an empty text or a single space would pass
  // whichever of the two the resource produced.
  EXPECT_EQ(bmp_rgba_same_content(engine(640, 200, 101, blank, {fonts, fonts, fonts}),
                                  engine(640, 200, 101, one, {fonts, fonts, fonts})),
            0);
  // A stretch of spaces, tabs and breaks shrinks to one space, and those at the ends of a run are
  // dropped, so " \r\n a \n\n b\r " is seen as "a b". A run of nothing but white space depends on
  // its join: as a new paragraph it keeps one space, while joined to the run before it becomes
  // empty.
  for (const space& c : {space{"letters", U"a  b\tc", U"a b c", restext_join_none},
                         space{"ends and line breaks", U" \r\n a \n\n b\r ", U"a b", restext_join_space},
                         space{"only breaks, new paragraph", U"\t\n\r", U" ", restext_join_none},
                         space{"only breaks, joined", U"\t\n", U"", restext_join_space},
                         space{"only spaces, joined directly", U"   ", U"", restext_join_nospace}}) {
    SCOPED_TRACE(c.why);
    // Between two runs, so an empty run and a space differ in the layout.
    const std::vector<run_spec> written{{U"Top", s}, {c.written, s, c.join}, {U"end", s, restext_join_space}};
    // Same sets and joins as the written runs, so the text is all that can make the two bitmaps
    // differ.
    const std::vector<run_spec> seen{{U"Top", s}, {c.seen, s, c.join}, {U"end", s, restext_join_space}};
    const bmp_rgba_object_t mine = render(resource(640, 200, 101, written));
    EXPECT_EQ(bmp_rgba_same_content(mine, engine(640, 200, 101, seen, {fonts, fonts, fonts})), 1);
  }
}

TEST_F(ResText, RunsAndFontsAsTheEngineLaysThemOut) {
  // Three fonts that differ in height, and one in colour as well, so a script drawn with the wrong
  // font changes the pixels.
  const std::vector<font_spec> mixed{{{restext_script_default}, kSans, 8},
                                     {{kArabic, 100190}, kNaskh, 10, {150, 20, 20}},
                                     {{kLatin}, kSerif, 9}};
  const std::vector<font_spec> plain{{{restext_script_default}, kSans, 14}};
  const restext_setfont_object_t m = set(mixed);
  const restext_setfont_object_t p = set(plain);
  for (int32_t orientation : {101, 102, 104, 105, 108}) {
    SCOPED_TRACE(orientation);
    // The Arabic word in the middle forces a change of font inside one run, and the second run
    // changes the set inside the paragraph. Alignment, line spacing and vertical style differ
    // between the paragraphs, so a setting passed to the wrong run would show.
    const std::vector<run_spec> runs{{U"Salaam \u0633\u0644\u0627\u0645 friend", m, restext_join_none, 302, 20},
                                     {U"Big", p, restext_join_space},
                                     {U"next paragraph", m, restext_join_none, 303, -20, restext_vstyle_upright}};
    const bmp_rgba_object_t mine = render(resource(400, 300, orientation, runs));
    // engine() ignores the set in each run and takes its fonts by index, so this list has to
    // follow the order of the runs.
    EXPECT_EQ(bmp_rgba_same_content(mine, engine(400, 300, orientation, runs, {mixed, plain, mixed})), 1);
    // The goldens add what the comparison above cannot see: a change in the engine itself would
    // alter both bitmaps alike.
    if (orientation == 101 || orientation == 105) {
      res_expect_golden(mine, RESTEXT_DATA_DIR, "text_runs_" + std::to_string(orientation));
    }
  }
}

TEST_F(ResText, AllocationFailuresLeakNothing) {
  const restext_setfont_object_t m =
      set({{{restext_script_default}, kSans}, {{kArabic}, kNaskh}});
  const restext_object_t r =
      resource(100, 40, 101, {{U"ab \u0633\u0644", m}, {U"cd", m, restext_join_space}});
  const bmp_rgba_object_t t = target();
  int first_success = -1;
  // Fails the first allocation of a render, then the second, and so on, until a render finishes
  // before the chosen one is reached. The blocks lost on the way are counted in TearDown.
  for (uint32_t n = 1; n < 400 && first_success < 0; ++n) {
    callmem_test_fail_nth(n);
    const int result = restext_render(r, t);
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    // Success alone does not end the sweep, since a render may get over a failed allocation. It
    // ends when the render succeeds with the failure still pending.
    if (result == 1 && !fired) first_success = int(n);
  }
  // More than 1 means that at least one allocation was really made to fail; -1 would mean that no
  // clean render came within the limit.
  EXPECT_GT(first_success, 1);
  // Creation is all or nothing.
  for (uint32_t n = 1; n < 40; ++n) {
    callmem_test_fail_nth(n);
    // Not passed to own(), because a handle of 0 is expected here while allocations fail. The
    // first object that does get created is destroyed at once and ends the loop.
    const restext_object_t made = restext_object_create();
    callmem_test_fail_nth(0);
    if (made != 0) {
      EXPECT_EQ(restext_object_destroy(made), 1);
      break;
    }
  }
}

TEST(ResTextUnit, TakeoffUndoesItsFirstRegistration) {
  testkit_units units({TESTKIT_SPINE});
  ASSERT_TRUE(units.ok());
  // Occupies the class name "restext" beforehand, so the takeoff below runs into a name already in
  // use and has to fail.
  const rootclass_classid_t taken = rootclass_classid_register("restext", 1, 8);
  ASSERT_NE(taken, 0u);
  EXPECT_EQ(restext_unit_takeoff(), 0);
  EXPECT_EQ(restext_unit_is_cruising(), 0);
  // No set can be created either, so the failed takeoff has left no usable font set class behind.
  EXPECT_EQ(restext_setfont_object_create(), 0u);
  ASSERT_EQ(rootclass_classid_unregister(taken), 1);
}

}  // namespace
