// The slide rules: memory-usage figures at and one byte past their limits,
// the blur margins and shadows they count, 64-bit sums; the pre-authored
// image rules; the on-screen usability rules with their messages; the square
// search against its naive form; and the colour table against its generator.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "manzsdl_fixture.h"
#include "testkit_bound.h"

namespace {

using namespace manzsdl_testing;

using ManzsdlRules = ManzsdlTest;

// Builds a shadow set of `count` equal shadows, with `blur` used for both directions. The default
// of 0 keeps a shadow at the size of what casts it, so a 1 x 1 resource has a shadow of one byte.
std::string shadows(const std::string& id, int count, int blur = 0) {
  std::string s = "<setshadow shadowid=\"" + id + "\">";
  for (int i = 0; i < count; ++i) {
    s += "<shadow rpos=\"1,1\" blur=\"" + std::to_string(blur) + "," + std::to_string(blur) + "\"/>";
  }
  return s + "</setshadow>\n";
}

// A merge of `parts` parts placing the 1 x 1 resource "s" with a shadow set
// of `per_part` shadows.
std::string merge_of_shadowed_parts(int parts, int per_part) {
  // With one part and one shadow, the part costs 4 bytes for its pixel and 1 for the shadow, which
  // is the 5 that the budget test expects as merge_parts_cost.
  std::string s = shadows("sh", per_part) + rect("s", 1, 1) + "<resmerge resid=\"m\" size=\"1,1\">";
  for (int i = 0; i < parts; ++i) s += "<merge resref=\"s\" pos=\"0,0\" combine=\"add\" shadowref=\"sh\"/>";
  return s + "</resmerge>\n";
}

// Reads the figures of the last parse and expects status 0, which the manager gives once a
// memory-usage rule has been broken. Documents whose costs are to be read must therefore exceed a
// budget first.
manzsdl_memory_usage_record_t memory_record(manzsdl_object_t m, std::string* message = nullptr) {
  manzsdl_memory_usage_record_t rec{};
  const ustring_object_t s = ustring_object_create();
  int32_t status = -1;
  manzsdl_parse_get_memory_usage_rules_error_info(m, s, &rec, &status);
  EXPECT_EQ(status, 0);
  if (message != nullptr) *message = text_of(s);
  ustring_object_destroy(s);
  return rec;
}

// Sixteen full-slide resources: over the budget, so that the figures can be read.
std::string over_budget() {
  std::string body;
  // At 640 x 480 x 4 = 1228800 bytes apiece, sixteen come to 19660800, which is above the limit of
  // 18432000.
  for (int i = 0; i < 16; ++i) body += rect("big" + std::to_string(i), 640, 480);
  return body;
}

std::string full_slides(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) body += rect("r" + std::to_string(i), 640, 480);
  return body;
}

TEST_F(ManzsdlRules, OutsideButtonsBudgetHoldsToTheByte) {
  // 15 full slides are exactly the budget; 14, 640 x 479 + 637 x 1, and a
  // merge of one 1 x 1 part with a one-byte shadow are one byte more.
  ASSERT_EQ(parse(slide(full_slides(15))), 0);
  // Fourteen slides are 17203200 bytes, c adds 1226240 and d adds 2548. The 1 x 1 resource s and
  // the merge m add 4 each, and the shadowed part adds 5, which makes 18432001.
  const std::string over = full_slides(14) + rect("c", 640, 479) + rect("d", 637, 1) + merge_of_shadowed_parts(1, 1);
  manzsdl_clear(m_);
  ASSERT_EQ(parse(slide(over)), 101012);
  std::string message;
  const manzsdl_memory_usage_record_t rec = memory_record(m_, &message);
  EXPECT_EQ(rec.result, 401);
  EXPECT_EQ(rec.outside_total, 18432001);
  EXPECT_EQ(rec.merge_parts_cost, 5);
  EXPECT_EQ(rec.outside_limit, 18432000);
  EXPECT_NE(message.find("18432001"), std::string::npos) << message;
  // Mode 2 records the rule and parses.
  manzsdl_clear(m_);
  // The same document, one byte over, is accepted in mode 2, so that mode lifts the refusal and
  // not the accounting.
  EXPECT_EQ(parse(slide(over), manzsdl_encoding_utf8, 2), 0);
}

// The budget for layers inside buttons. Five layers of a full slide cost 5 x 1228800 = 6144000 and
// just fit. They share one resource, so the budget outside buttons stays far from its limit and
// cannot be the cause of the refusal.
TEST_F(ManzsdlRules, InsideButtonsBudgetHoldsToTheByte) {
  auto document = [](bool over) {
    std::string layers;
    for (int i = 0; i < (over ? 4 : 5); ++i) {
      layers += layer("b" + std::to_string(i), "big", 0, 0, "visible=\"always\"", "lead");
    }
    if (over) {
      // Four full layers are 4915200 bytes, lc adds 1226240, ld adds 639 x 4 = 2556, and ls adds 4
      // for its pixel and 1 for its shadow: 6144001 in all.
      layers += layer("lc", "c", 0, 0, "visible=\"always\"", "lead") + layer("ld", "d", 0, 0, "visible=\"always\"", "lead") +
                layer("ls", "s", 0, 0, "visible=\"always\" shadowref=\"sh\"", "lead");
    }
    return slide(backdrop() + rect("big", 640, 480) + rect("c", 640, 479) + rect("d", 639, 1) + rect("s", 1, 1) +
                 shadows("sh", 1) + "<button buttonid=\"b\" goto=\"way-out\" uri=\"http://example.org/\">" + layers +
                 "</button>\n");
  };
  ASSERT_EQ(parse(document(false)), 0);
  manzsdl_clear(m_);
  ASSERT_EQ(parse(document(true)), 101012);
  std::string message;
  const manzsdl_memory_usage_record_t rec = memory_record(m_, &message);
  EXPECT_EQ(rec.result, 402);
  EXPECT_EQ(rec.inside_layers_cost, 6144001);
  EXPECT_EQ(rec.inside_limit, 6144000);
  EXPECT_NE(message.find("6144001"), std::string::npos) << message;
}

TEST_F(ManzsdlRules, BlurMarginsAndShadowsAreCounted) {
  // The margin is added on both sides, so a blur of 16 widens a layer by 98 and a blur of 32 by
  // 196. A blur of 33 is out of range and gives -1.
  EXPECT_EQ(manzsdl_blur_margin(16), 49);
  EXPECT_EQ(manzsdl_blur_margin(32), 98);
  EXPECT_EQ(manzsdl_blur_margin(33), -1);
  // Layers cost four bytes a pixel and shadows one. For the 10 x 10 layer, a blur of 16 in one
  // direction gives 108 x 10 x 4 = 4320, and three shadows with a blur of 16 give 400 + 3 x 108 x
  // 108 = 35392. A quarter turn leaves a square's bounds, and so its cost, unchanged.
  const struct {
    std::string layer_extra, sets;
    int64_t cost;
  } rows[] = {
      {"", "", 10 * 10 * 4},
      {"blur=\"16,0\"", "", (10 + 98) * 10 * 4},
      {"blur=\"32,32\"", "", (10 + 196) * (10 + 196) * 4},
      {"shadowref=\"sh\"", shadows("sh", 1), 10 * 10 * 4 + 10 * 10},
      {"shadowref=\"sh\"", shadows("sh", 3, 16), 10 * 10 * 4 + 3 * (10 + 98) * (10 + 98)},
      {"angle=\"90\"", "", 10 * 10 * 4},
  };
  for (const auto& r : rows) {
    manzsdl_clear(m_);
    // over_budget() makes the parse fail so that the record can be read. It adds resources but no
    // layers, which leaves layer l alone in outside_layers_cost.
    ASSERT_EQ(parse(slide(over_budget() + r.sets + rect("t", 10, 10) + layer("l", "t", 0, 0, r.layer_extra))), 101012);
    EXPECT_EQ(memory_record(m_).outside_layers_cost, r.cost) << r.layer_extra;
  }
}

TEST_F(ManzsdlRules, CostsAreSummedInSixtyFourBits) {
  // Merge parts of a full slide blurred, turned and shadowed, just enough of
  // them that the total passes 2^32 by less than the budget: a 32-bit sum
  // would wrap to a total within the budget.
  const bmp_dim_t blurred{640 + 196, 480 + 196};
  int32_t point[2];
  bmp_dim_t turned{};
  ASSERT_EQ(bmp_rotate_get_source_rotation_center(&blurred, 5, point), 1);
  // The turned size comes from the bitmap library, so the expected cost follows its rounding and
  // not a second formula kept here.
  ASSERT_EQ(bmp_rotate_get_target_dim(&blurred, point, 45, &turned, nullptr, nullptr), 1);
  // The turned picture counts four bytes a pixel. Its four shadows, each with a blur of 32, count
  // one byte a pixel over an area that is 196 larger in both directions.
  const int64_t part = int64_t{turned.width} * turned.height * 4 + 4 * int64_t{turned.width + 196} * (turned.height + 196);
  const int64_t base = 640 * 480 * 4;
  // Rounds up, so that the parts and the base reach 2^32 or pass it by less than one part. The
  // merges add 4 bytes each on top of that.
  const int64_t parts = ((int64_t{1} << 32) - base + part - 1) / part;
  const int64_t merges = (parts + 15) / 16;
  std::string body = rect("r", 640, 480) + shadows("sh", 4, 32);
  // Hands the parts out sixteen to a merge. `left` runs across the merges, so the last one takes
  // whatever remains.
  for (int64_t m = 0, left = parts; m < merges; ++m) {
    body += "<resmerge resid=\"m" + std::to_string(m) + "\" size=\"1,1\">";
    for (int i = 0; i < 16 && left > 0; ++i, --left) {
      body += "<merge resref=\"r\" pos=\"0,0\" combine=\"add\" blur=\"32,32\" angle=\"45\" shadowref=\"sh\"/>";
    }
    body += "</resmerge>";
  }
  const int64_t total = base + merges * 4 + parts * part;
  // Checks the premise of the test: the low 32 bits of the total must look like an acceptable
  // cost. If the sizes or the margin change and this no longer holds, a 32-bit sum would be
  // refused as well and the test would show nothing.
  ASSERT_LE(static_cast<uint32_t>(total), 18432000u) << "the document must wrap a 32-bit sum into the budget";
  ASSERT_EQ(parse(slide(body)), 101012);
  std::string message;
  const manzsdl_memory_usage_record_t rec = memory_record(m_, &message);
  EXPECT_EQ(rec.outside_total, total);
  EXPECT_EQ(rec.result, 401);
  // The record holds the full 64-bit total, while the text shows 4294967295, the largest 32-bit
  // value.
  EXPECT_NE(message.find("4294967295"), std::string::npos) << "clamped in the message only: " << message;
}

// Declares files f0, f1 and so on, each shown by its own 64 x 64 image and laid side by side from
// the left edge. The caller holds contents under the same numbered identifiers.
std::string image_slide(int files) {
  std::string body = backdrop();
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    body += "<file fileid=\"f" + n + "\" nature=\"static\" name=\"/" + n + ".png\"/>\n<resimage resid=\"i" + n +
            "\" size=\"64,64\" fileref=\"f" + n + "\"/>\n" + layer("l" + n, "i" + n, 64 * i, 0);
  }
  return slide(body);
}

TEST_F(ManzsdlRules, PreAuthoredImageRules) {
  // Rule 1 limits each side to 1024. Rule 2 rejects a file that starts like a PNG but does not
  // continue as one. Rule 3 sums the pixels of all files: 256 + 2 x 1048576 + 983040 = 3080448 is
  // too many, while 2 x 1048576 + 950272 = 3047424 passes. The record names f3, the last file of
  // the sum.
  const struct {
    std::vector<std::vector<uint8_t>> files;
    int32_t rule;
    const char* file;
  } rows[] = {
      {{png(1024, 1024)}, 0, ""},
      {{png(1025, 10)}, 1, "f0"},
      {{png(10, 1025)}, 1, "f0"},
      {{std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5}}, 2, "f0"},
      {{png(16, 16), png(1024, 1024), png(1024, 1024), png(1024, 960)}, 3, "f3"},
      {{png(1024, 1024), png(1024, 1024), png(1024, 928)}, 0, ""},
  };
  for (const auto& r : rows) {
    manzsdl_clear(m_);
    ASSERT_EQ(parse(image_slide(static_cast<int>(r.files.size()))), 0);
    for (size_t i = 0; i < r.files.size(); ++i) ASSERT_EQ(hold("f" + std::to_string(i), r.files[i]), 0);
    // Mode 2 does not excuse these rules: a bad picture still fails the render with 103007. That
    // differs from the usability rules, which mode 2 records while it goes on to render.
    const int32_t code = render(2);
    int32_t status = -1;
    manzsdl_pre_authored_images_record_t rec{};
    const ustring_object_t message = str("");
    if (r.rule == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(manzsdl_render_get_pre_authored_images_error_info(m_, message, &rec, &status), 0);
      EXPECT_EQ(status, 103106);
      continue;
    }
    EXPECT_EQ(code, 103007) << r.rule;
    ASSERT_EQ(manzsdl_render_get_pre_authored_images_error_info(m_, message, &rec, &status), 1);
    EXPECT_EQ(rec.rule, r.rule);
    EXPECT_EQ(text_of(rec.file_identifier), r.file);
    if (r.rule == 3) {
      EXPECT_EQ(rec.total_pixels, 16 * 16 + 3080192);
    }
    EXPECT_FALSE(text_of(message).empty());
  }
}

// A slide whose lead and vignette are one w x h block of `alpha` at the top left.
std::string block_slide(int w, int h, const char* alpha) {
  // A single cell, one column by one row, is stretched over the whole block, so all its pixels
  // share one alpha and the count is w x h or zero.
  return slide("<respixels resid=\"p\" size=\"" + std::to_string(w) + "," + std::to_string(h) +
               "\" columns=\"1\" rows=\"1\" pix=\"a\" color=\"#808080\">" + alpha + "</respixels>\n" +
               layer("l", "p"));
}

// Hex 40 is 64 and counts as opaque; hex 3f is 63 and does not. A block of 320 x 240 has exactly
// the 76800 pixels that rule 1 asks for, and one row less gives 76480 and fails.
TEST_F(ManzsdlRules, OpaquePixelsCountAboveSixtyThree) {
  ASSERT_EQ(parse(block_slide(320, 240, "#40")), 0);
  EXPECT_EQ(render(1), 0);
  manzsdl_clear(m_);
  ASSERT_EQ(parse(block_slide(320, 240, "#3f")), 0);
  EXPECT_EQ(render(1), 103008);
  std::string message;
  const manzsdl_usability_record_t rec = usability(&message);
  EXPECT_EQ(rec.first_broken_rule, 1);
  EXPECT_EQ(rec.lead_opaque_pixels, 0);
  EXPECT_EQ(rec.vignette_opaque_pixels, 0);
  EXPECT_NE(message.find("76800"), std::string::npos) << message;
  // Mode 2 records the rule and renders.
  EXPECT_EQ(render(2), 0);
  xrepresentation_object_t lead = 0, vignette = 0;
  int32_t status = -1;
  // The render in mode 2 leaves a usable slide behind, although the same document had just failed
  // in mode 1.
  EXPECT_EQ(manzsdl_render_get_rendered_slide(m_, &lead, &vignette, &status), 1);
  EXPECT_NE(lead, 0u);
  manzsdl_clear(m_);
  ASSERT_EQ(parse(block_slide(320, 239, "#ff")), 0);
  EXPECT_EQ(render(1), 103008);
  EXPECT_EQ(usability().lead_opaque_pixels, 76480);
}

// A backdrop with one button: an always-shown block and a selected look.
std::string button_slide(const std::string& id, const char* selected_colour, bool with_always = true) {
  std::string body = backdrop() + rect("face", 100, 100, "#808080") + rect("look", 100, 100, selected_colour) +
                     "<button buttonid=\"" + id + "\" goto=\"way-out\" uri=\"http://example.org/\">";
  if (with_always) body += layer("b1", "face", 100, 100, "visible=\"always\"", "lead");
  std::string look = layer("b2", "look", 100, 100, "visible=\"selected\" combine=\"clip\"", "lead");
  // Takes out the combine="add" that layer() writes, since the clip value was passed as an extra
  // attribute and XML does not allow the attribute twice.
  look.replace(look.find("combine=\"add\" "), 14, "");
  return slide(body + look + "</button>\n");
}

// Yellow over the grey face passes. A look in the face's own colour changes no pixel, so the score
// is 0 and rule 3 is broken, even though the button is drawn correctly.
TEST_F(ManzsdlRules, SelectionEffectMustShow) {
  ASSERT_EQ(parse(button_slide("b", "#ffff00")), 0);
  ASSERT_EQ(render(1), 0);
  manzsdl_clear(m_);
  const std::string long_id = "a_rather_long_button_id_";
  ASSERT_EQ(parse(button_slide(long_id, "#808080")), 0);
  ASSERT_EQ(render(1), 103008);
  std::string message;
  const manzsdl_usability_record_t rec = usability(&message);
  EXPECT_EQ(rec.first_broken_rule, 3);
  EXPECT_EQ(rec.first_failing_button, 0);
  EXPECT_EQ(rec.buttons_checked, 1);
  EXPECT_EQ(rec.buttons[0].score, 0);
  EXPECT_EQ(rec.buttons[0].passed, 0);
  // The record carries the identifier whole, while the message shortens it. Code that needs to
  // find the button again should use the record.
  EXPECT_EQ(text_of(rec.first_failing_identifier), long_id);
  EXPECT_EQ(message.find(long_id), std::string::npos) << "the message shortens it: " << message;
  EXPECT_NE(message.find("2964"), std::string::npos) << message;
}

// Without an always-visible layer the look itself is easy to see, and the score reaches the
// minimum, yet rule 7 fails the button. A good score therefore does not make a button usable.
TEST_F(ManzsdlRules, ButtonWithOnlyASelectedLookHasNoSelectionArea) {
  ASSERT_EQ(parse(button_slide("b", "#ffff00", false)), 0);
  ASSERT_EQ(render(1), 103008);
  const manzsdl_usability_record_t rec = usability();
  EXPECT_EQ(rec.first_broken_rule, 7);
  EXPECT_EQ(rec.first_failing_button, 0);
  EXPECT_GE(rec.buttons[0].score, manzsdl_min_selection_score);
}

// Rule 3's score as it reads, from the rendered lead: the lead's cells over
// the rollover's area, those of its selected and not-selected pieces laid on
// in order, the opaque pixels whose colour moves by more than 15 marked.
int32_t selection_score_as_read(xrepresentation_object_t lead, int32_t rollover) {
  xrepresentation_raw_data_t raw{};
  xrepresentation_rollover_data_t area{};
  uint8_t* planes[4] = {};
  bmp_dim_t size{};
  // Any failure to read returns -1, which no neighbour count can equal, so the comparison in the
  // calling test fails and does not pass by accident.
  if (!xrepresentation_get_raw_data(lead, &raw) || !xrepresentation_get_rollover_data(lead, rollover, &area) ||
      !bmp_rgba_get_data(raw.image, &size, nullptr, &planes[0], &planes[1], &planes[2], &planes[3])) {
    return -1;
  }
  // Keeps the part of the rollover area that lies on the slide. An area wholly outside it has no
  // cells to compare and scores 0.
  const int32_t x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int32_t x1 = std::min(area.x + area.width, size.width), y1 = std::min(area.y + area.height, size.height);
  if (x0 >= x1 || y0 >= y1) return 0;
  const int32_t w = x1 - x0, h = y1 - y0;
  struct rgb {
    uint8_t r, g, b;
  };
  std::vector<rgb> look(size_t(w) * h);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t s = y * size.width + x;
      // Every cell starts as the lead shows it. A cell that no piece covers then differs by
      // nothing and stays unmarked.
      look[size_t(y - y0) * w + (x - x0)] = {planes[0][s], planes[1][s], planes[2][s]};
    }
  }
  for (int32_t i = 0; i < xrepresentation_get_piece_count(lead, rollover); ++i) {
    xrepresentation_piece_data_t p{};
    uint8_t* image[3] = {};
    if (!xrepresentation_get_piece_data(lead, rollover, i, &p)) return -1;
    // Pieces of other kinds are passed over, as are pieces without image data. The remaining ones
    // are copied in index order, so a later piece overrides an earlier one where they overlap.
    if ((p.kind != xrepresentation_piece_selected && p.kind != xrepresentation_piece_not_selected) ||
        !bmp_rgba_get_data(p.image, nullptr, nullptr, &image[0], &image[1], &image[2], nullptr)) {
      continue;
    }
    for (int32_t y = std::max(p.y, y0); y < std::min(p.y + p.height, y1); ++y) {
      for (int32_t x = std::max(p.x, x0); x < std::min(p.x + p.width, x1); ++x) {
        // The piece's image is indexed from the piece's own corner, while `look` is indexed from
        // the clipped area. Mixing the two would shift the colours for pieces that begin outside
        // the area.
        const int32_t s = (y - p.y) * p.width + (x - p.x);
        look[size_t(y - y0) * w + (x - x0)] = {image[0][s], image[1][s], image[2][s]};
      }
    }
  }
  std::vector<uint8_t> marked(look.size());
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t s = y * size.width + x;
      const rgb& o = look[size_t(y - y0) * w + (x - x0)];
      const manzsdl_lab_t a = manzsdl_lab_cell(planes[0][s], planes[1][s], planes[2][s]);
      const manzsdl_lab_t b = manzsdl_lab_cell(o.r, o.g, o.b);
      const int32_t dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
      // The comparison is on the sum of squares, without a root: differences of 3, 2 and 1 give 14
      // and leave the cell unmarked, while a single difference of 4 gives 16 and marks it. The
      // alpha tested is the lead's, not the piece's.
      marked[size_t(y - y0) * w + (x - x0)] = planes[3][s] > 63 && dl * dl + da * da + db * db > 15;
    }
  }
  return manzsdl_marked_neighbours(marked.data(), w, h);
}

// Buttons whose looks overlap, restore the face in part, reach past the
// face, lie over half-transparent pixels or show only when not selected: the
// scores the rules give are those the rule reads to. The last button has no
// hit area, so that the render fails and its figures can be read.
TEST_F(ManzsdlRules, SelectionScoresAreThoseOfTheCellsTheLooksChange) {
  const std::string looks = rect("face", 100, 80, "#808080") + rect("thin", 60, 60, "#ff00ff") +
                            rect("yellow", 100, 80, "#ffff00") + rect("grey", 50, 80, "#808080") +
                            rect("near", 40, 40, "#818181") + rect("red", 30, 120, "#ff0000");
  // Like the selected look in button_slide, but with the visibility as a parameter, so that looks
  // shown while not selected can be built too.
  auto look = [](const std::string& id, const std::string& res, int x, int y, const char* visible) {
    std::string l = layer(id, res, x, y, std::string("visible=\"") + visible + "\" combine=\"clip\"", "lead");
    l.replace(l.find("combine=\"add\" "), 14, "");
    return l;
  };
  auto button = [](const std::string& id, const std::string& layers) {
    return "<button buttonid=\"" + id + "\" goto=\"way-out\" uri=\"http://example.org/\">" + layers + "</button>\n";
  };
  // In a, the grey piece restores the face's colour over columns 60 to 109 of the yellow one, and
  // the red piece runs from row 20 to 139, past the face's rows 40 to 119. In b, a faint layer
  // lies over the face, a yellow look shows while not selected, and the selected piece is one step
  // away from the face's grey. Button c has just a selected look, which breaks rule 7.
  const std::string body =
      backdrop() + looks +
      button("a", layer("a1", "face", 40, 40, "visible=\"always\"", "lead") + look("a2", "yellow", 40, 40, "selected") +
                      look("a3", "grey", 60, 40, "selected") + look("a4", "red", 120, 20, "selected")) +
      button("b", layer("b1", "face", 300, 40, "visible=\"always\"", "lead") +
                      layer("b2", "thin", 320, 50, "visible=\"always\" opacity=\"20\"", "lead") +
                      look("b3", "yellow", 300, 40, "not-selected") + look("b4", "near", 330, 60, "selected")) +
      button("c", look("c1", "yellow", 40, 300, "selected"));
  ASSERT_EQ(parse(slide(body)), 0);
  ASSERT_EQ(render(1), 103008);
  const manzsdl_usability_record_t rec = usability();
  ASSERT_EQ(rec.buttons_checked, 3);
  // The scores were read from the failed render in mode 1. Mode 2 renders the same document to the
  // end, so that its lead representation can be taken and scored independently.
  ASSERT_EQ(render(2), 0);
  xrepresentation_object_t lead = 0;
  int32_t status = -1;
  ASSERT_EQ(manzsdl_render_get_lead_representation(m_, &lead, &status), 1);
  for (int32_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(rec.buttons[b].score, selection_score_as_read(lead, b));
  }
  // Equality alone would also hold if both sides gave 0, so the two ordinary buttons must have a
  // positive score.
  EXPECT_GT(rec.buttons[0].score, 0);
  EXPECT_GT(rec.buttons[1].score, 0);
}

TEST_F(ManzsdlRules, MoveAreasNeedTheirSquares) {
  // Stripes of 640 x `height` every `step` rows: enough opaque pixels, and
  // squares no taller than a stripe.
  auto stripes = [](int height, int step, int count) {
    std::string body = rect("r", 640, height);
    for (int i = 0; i < count; ++i) body += layer("l" + std::to_string(i), "r", 0, i * step);
    return slide(body);
  };
  // All four slides have more than the 76800 opaque pixels of rule 1, the smallest being 640 x 39
  // x 4 = 99840, so that rule is not what fails. A stripe of 39 rows holds no square of 40 and
  // breaks rule 5. Stripes of 40 or 79 rows hold one but no square of 80 and break rule 6. The
  // gaps between stripes keep them from joining into taller areas.
  const struct {
    std::string doc;
    int32_t code, rule;
  } rows[] = {{stripes(80, 100, 2), 0, 0}, {stripes(79, 100, 2), 103008, 6}, {stripes(39, 40, 4), 103008, 5},
              {stripes(40, 41, 4), 103008, 6}};
  for (const auto& r : rows) {
    manzsdl_clear(m_);
    ASSERT_EQ(parse(r.doc), 0);
    EXPECT_EQ(render(1), r.code);
    if (r.rule != 0) {
      EXPECT_EQ(usability().first_broken_rule, r.rule);
    }
  }
}

// Steps through the refusals in turn: a record without its array, no document, a document not yet
// rendered, and a render that broke no rule. The first comes back before any document exists, so
// the record is checked ahead of the state.
TEST_F(ManzsdlRules, UsabilityMessageNeedsAFailure) {
  int32_t status = -1;
  manzsdl_usability_record_t rec{};
  EXPECT_EQ(manzsdl_render_get_on_screen_usability_rules_error_info(m_, 0, &rec, &status), 0);
  EXPECT_EQ(status, 103202) << "a record without its array";
  rec.buttons = results_;
  EXPECT_EQ(manzsdl_render_get_on_screen_usability_rules_error_info(m_, 0, &rec, &status), 0);
  EXPECT_EQ(status, 103203);
  ASSERT_EQ(parse(slide(backdrop())), 0);
  EXPECT_EQ(manzsdl_render_get_on_screen_usability_rules_error_info(m_, 0, &rec, &status), 0);
  EXPECT_EQ(status, 103207);
  ASSERT_EQ(render(1), 0);
  EXPECT_EQ(manzsdl_render_get_on_screen_usability_rules_error_info(m_, 0, &rec, &status), 0);
  EXPECT_EQ(status, 103206);
}

// Square search: a square of the side at each edge of the mask is found, one
// a pixel short in either direction is not.
TEST(ManzsdlSquare, EdgesAndSizes) {
  for (int side : {20, 40, 80}) {
    const int w = 200, h = 150;
    for (int corner = 0; corner < 4; ++corner) {
      for (int shrink = 0; shrink < 3; ++shrink) {
        // Shrink 0 gives the full square, 1 takes a column away and 2 takes a row away. The square
        // must be found in the first case alone.
        const int sw = side - (shrink == 1), sh = side - (shrink == 2);
        std::vector<uint8_t> mask(w * h, 0);
        // Bit 0 of `corner` moves the block to the right edge and bit 1 to the bottom edge, which
        // covers all four corners and the last row and column of the mask.
        const int x0 = corner & 1 ? w - sw : 0, y0 = corner & 2 ? h - sh : 0;
        for (int y = y0; y < y0 + sh; ++y) {
          for (int x = x0; x < x0 + sw; ++x) mask[y * w + x] = 1;
        }
        EXPECT_EQ(manzsdl_mask_has_square(mask.data(), w, h, side), shrink == 0) << side << " " << corner;
        EXPECT_EQ(manzsdl_mask_has_square_naive(mask.data(), w, h, side), shrink == 0);
      }
    }
  }
  const std::vector<uint8_t> full(39 * 100, 1);
  // A full mask 39 wide cannot hold a square of 40, however tall it is. A side equal to the width
  // still fits.
  EXPECT_FALSE(manzsdl_mask_has_square(full.data(), 39, 100, 40));
  EXPECT_TRUE(manzsdl_mask_has_square(full.data(), 39, 100, 39));
}

TEST(ManzsdlSquare, FastEqualsNaive) {
  // The fixed seed makes a failing round repeatable. The side is drawn apart from the width and
  // height, so it can be larger than the mask.
  std::mt19937 rng(20);
  for (int round = 0; round < 400; ++round) {
    const int w = 1 + rng() % 90, h = 1 + rng() % 90, side = 1 + rng() % 30;
    std::vector<uint8_t> mask(w * h);
    const int kind = round % 4;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t v = 0;
        switch (kind) {
          case 0: v = rng() % 100 < 97; break;                        // dense noise
          case 1: v = (x % (side + 1)) != side && y % (side + 1) != side; break;  // a grid of squares one short
          case 2: v = (x + y) % (side * 2 + 1) != 0; break;           // diagonal cuts
          // Cells of the middle row and column are set about half the time and all others are set,
          // so squares depend on chance gaps in the cross.
          default: v = !(x == w / 2 || y == h / 2) || rng() % 2; break;
        }
        mask[y * w + x] = v;
      }
    }
    ASSERT_EQ(manzsdl_mask_has_square(mask.data(), w, h, side), manzsdl_mask_has_square_naive(mask.data(), w, h, side))
        << "round " << round << " " << w << "x" << h << " side " << side;
  }
}

// The score of rule 3 as it reads: each set cell's set neighbours, counted
// around it.
TEST(ManzsdlRuleLoops, NeighbourScoreEqualsTheCountAroundEachCell) {
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    // A density from 0 to 100 includes both the empty mask and the full one, as well as masks one
    // cell wide or high.
    const int w = 1 + rng() % 40, h = 1 + rng() % 40, density = rng() % 101;
    std::vector<uint8_t> marked(size_t(w) * h);
    for (uint8_t& m : marked) m = int(rng() % 100) < density;
    int32_t want = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!marked[y * w + x]) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            // Leaves out the cell itself and anything beyond the border. Two set cells side by
            // side count each other, so the pair scores 2, and a lone cell scores 0.
            if ((dx != 0 || dy != 0) && nx >= 0 && ny >= 0 && nx < w && ny < h) want += marked[ny * w + nx];
          }
        }
      }
    }
    ASSERT_EQ(manzsdl_marked_neighbours(marked.data(), w, h), want) << "round " << round << " " << w << "x" << h;
  }
}

// Every alpha at every place of a vector step and its tail: counted and
// marked exactly when above 63.
TEST(ManzsdlRuleLoops, OpaqueAlphasAreThoseAboveSixtyThree) {
  std::vector<uint8_t> alpha(256 + 37);
  // 97 is odd, so the first 256 entries take each byte value once, in a scattered order. That puts
  // values on both sides of 63 next to each other.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 97 + 13);
  for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 31u, 64u, 255u, 293u}) {
    for (uint32_t from : {0u, 1u, 7u}) {
      if (from + n > alpha.size()) continue;
      SCOPED_TRACE(testing::Message() << n << " from " << from);
      // One byte more than the function may write, filled with 9, a value that is neither 0 nor 1,
      // so a write past the end shows in the comparison.
      std::vector<uint8_t> mask(n + 1, 9), want(n + 1, 9);
      uint32_t count = 0;
      for (uint32_t i = 0; i < n; ++i) {
        want[i] = alpha[from + i] > 63;
        count += want[i];
      }
      EXPECT_EQ(manzsdl_opaque_alphas(alpha.data() + from, n, mask.data()), count);
      EXPECT_EQ(mask, want);  // the byte past the end untouched
      // The mask is optional: a null pointer must give the same count.
      EXPECT_EQ(manzsdl_opaque_alphas(alpha.data() + from, n, nullptr), count);
    }
  }
}

TEST(ManzsdlColours, ExampleCellsHoldWithinOneUnit) {
  const struct {
    uint8_t r, g, b;
    int l, a, bb;
  } rows[] = {{0, 0, 0, 2, 0, 0},       {8, 8, 8, 56, 0, 0},      {15, 15, 15, 97, 0, 0},
              {15, 0, 0, 52, 78, 64},   {0, 15, 0, 85, -84, 81},  {0, 0, 15, 32, 76, -104},
              {15, 15, 0, 94, -21, 92}};
  for (const auto& r : rows) {
    // The table's inputs are 4-bit values put into the upper half of each byte. The lower halves
    // get 3, 9 and 0, so the result has to stay within one unit whatever those low bits are.
    const manzsdl_lab_t c = manzsdl_lab_cell(uint8_t(r.r << 4 | 3), uint8_t(r.g << 4 | 9), uint8_t(r.b << 4));
    EXPECT_LE(std::abs(c.l - r.l), 1) << int(r.r) << "," << int(r.g) << "," << int(r.b);
    EXPECT_LE(std::abs(c.a - r.a), 1);
    EXPECT_LE(std::abs(c.b - r.bb), 1);
  }
}

// Runs the generator into a temporary folder and compares the result byte for byte with the table
// in use. A table edited by hand, or a generator changed without writing the table anew, fails
// here.
TEST(ManzsdlColours, TableIsTheGeneratorsOutput) {
  const testkit_temp_folder folder("manzsdl-gen");
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.file("manzsdl_lab_table.inc");
  ASSERT_EQ(testkit_run_program({MANZSDL_PYTHON, MANZSDL_GENERATOR, "--out", out}, testkit_program_limit_ms), 0);
  auto read = [](const std::string& path) {
    // Binary mode keeps line endings as they are on disk, so a difference in them counts as a
    // difference.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const std::string regenerated = read(out);
  const std::string committed = read(MANZSDL_TABLE);
  // A file that cannot be opened reads as an empty string, and two empty strings would compare
  // equal.
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(regenerated == committed) << "the colour table differs from the generator's output";
}

}  // namespace
