/*
 * Checks slide records from end to end: which records a slide accepts, which button a point hits,
 * and what the view on screen shows, down to the pixel. The hit and record tests need no window;
 * they fill a SlideFixture, hand its record to SldSlide::create and question the resulting lead
 * and vignette. The view tests share a fixture that sets up a one-screen table and a window, then
 * feeds the view a slide together with the picture to display. Two golden tests at the end compose
 * that picture by hand, grab the widget and compare it with stored images.
 */
#include <QDir>
#include <QPainter>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "../frontend_test.h"
#include "slide_check.h"
#include "slide_data.h"
#include "slide_fixture.h"
#include "slide_moving_ctrl.h"
#include "slide_view.h"
#include "sld_slide.h"
#include "sprite_window.h"
#include "ui_zorder_mgr.h"
#include "zp_screen_mgr.h"

namespace {

// A 4 x 4 square, every bit set.
const std::vector<std::string> kFull4 = {"####", "####", "####", "####"};

// The fixture is taken by non-const reference because record() rebuilds the fixture's own storage.
// A refused record is reported without ending the test, as a function that returns a value cannot
// use ASSERT; the caller then goes on with whatever the slide holds.
SldSlide build(SlideFixture& fixture) {
  SldSlide slide;
  EXPECT_TRUE(slide.create(fixture.record()));
  return slide;
}

// With no buttons the fixture sends a count of 0 and a null button pointer, so this also shows
// that create takes null where the count is zero. The vignette is half of 40 x 30, hence the 20 x
// 15 below.
TEST(SlideHitTest, NoButtonsLeavesNothingInteractive) {
  SlideFixture fixture(40, 30);
  const SldSlide slide = build(fixture);
  EXPECT_TRUE(slide.lead().rollovers().empty());
  EXPECT_TRUE(slide.lead().interactiveMask().isEmpty());
  // Both corners, the middle and a point left of the image: a negative coordinate has to be
  // answered too, not only points within the picture.
  for (QPoint p : {QPoint(0, 0), QPoint(20, 15), QPoint(39, 29), QPoint(-1, 5)}) {
    EXPECT_EQ(slide.lead().getInteractive(p, nullptr), nullptr);
  }
  EXPECT_EQ(slide.lead().background().size(), QSize(40, 30));
  EXPECT_EQ(slide.vignette().background().size(), QSize(20, 15));
}

// Three rows of 13 bits make 39 bits, packed in 5 bytes. The second row therefore starts at bit
// 13, the sixth bit of the second byte; a reader that skipped to the next whole byte after each
// row would start it at bit 16.
TEST(SlideHitTest, OddWidthPieceMaskIsPlacedBitExactly) {
  // 13 bits a row: rows straddle bytes, so any padding would shift them.
  const std::vector<std::string> rows = {"#.##...#....#", ".#.#.#.#.#.#.", "##..##..##..#"};
  SlideFixture fixture(40, 20);
  fixture.add({5, 3, 13, 3, {{5, 3, 13, 3, 2001, rows}}});
  const SldSlide slide = build(fixture);
  const SldMask& mask = slide.lead().interactiveMask();
  ASSERT_EQ(mask.size(), QSize(40, 20));
  // Walks the whole lead and not just the piece, so that a stray bit set outside the piece also
  // fails. The piece covers columns 5 to 17 and rows 3 to 5, its far ends left out.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 5 && x < 18 && y >= 3 && y < 6;
      const bool want = inside && rows[static_cast<size_t>(y - 3)][static_cast<size_t>(x - 5)] == '#';
      EXPECT_EQ(mask.contain(QPoint(x, y)), want) << x << "," << y;
    }
  }
}

TEST(SlideHitTest, PieceMaskBeyondTheImageIsClipped) {
  SlideFixture fixture(10, 10);
  // The piece spans columns -2 to 1 and rows 8 to 11 of a 10 x 10 image. Its first two columns and
  // its last two rows fall outside and must be dropped, not wrapped round to the opposite side.
  fixture.add({-2, 8, 4, 4, {{-2, 8, 4, 4, 2001, kFull4}}});
  const SldSlide slide = build(fixture);
  const SldMask& mask = slide.lead().interactiveMask();
  int set = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) set += mask.contain(QPoint(x, y));
  }
  EXPECT_EQ(set, 4);  // columns 0..1 of rows 8..9
  EXPECT_TRUE(mask.contain(QPoint(1, 9)));
  EXPECT_FALSE(mask.contain(QPoint(2, 9)));
}

// The rectangle test counts its far edge as inside, while the mask has bits for columns and rows 4
// to 7 only. A hit needs both, so x = 8 or y = 8 passes the first test and fails the second.
TEST(SlideHitTest, FarEdgePassesTheRectangleButNotTheMask) {
  SlideFixture fixture(20, 20);
  fixture.add({4, 4, 4, 4, {{4, 4, 4, 4, 2001, kFull4}}});
  const SldSlide slide = build(fixture);
  const SldRollover& button = slide.lead().rollovers()[0];
  const SldPiece& piece = button.pieces()[0];
  for (QPoint edge : {QPoint(8, 5), QPoint(5, 8), QPoint(8, 8)}) {
    EXPECT_TRUE(piece.zone().contains(edge));
    EXPECT_FALSE(piece.contain(edge));
    EXPECT_FALSE(button.contain(edge, true));
  }
  EXPECT_TRUE(button.contain(QPoint(7, 7), false));
  // The result is compared by address: getInteractive returns a pointer into the slide's own
  // rollovers, which is why the reference to the button has to come from the same slide.
  EXPECT_EQ(slide.lead().getInteractive(QPoint(7, 7), nullptr), &button);
}

// The second argument of getInteractive is the button selected so far. It decides whether pieces
// of kind 2002 count, so the same point can give a different answer depending on where the pointer
// came from.
TEST(SlideHitTest, SelectedOnlyPieceKeepsASelectionAndNeverMakesOne) {
  SlideFixture fixture(20, 10);
  // Left half shown unselected, right half only while selected.
  fixture.add({0, 0, 8, 4, {{0, 0, 4, 4, 2001, kFull4}, {4, 0, 4, 4, 2002, kFull4}}});
  const SldSlide slide = build(fixture);
  const SldRepresentation& lead = slide.lead();
  const SldRollover* button = &lead.rollovers()[0];
  EXPECT_EQ(lead.getInteractive(QPoint(6, 1), nullptr), nullptr);  // arriving on the selected-only part
  EXPECT_FALSE(lead.interactiveMask().contain(QPoint(6, 1)));
  EXPECT_EQ(lead.getInteractive(QPoint(1, 1), nullptr), button);
  EXPECT_EQ(lead.getInteractive(QPoint(6, 1), button), button);  // moving onto it from the button
  // Outside all pieces the old selection is no help: passing the button keeps it selected only
  // while one of its pieces is hit.
  EXPECT_EQ(lead.getInteractive(QPoint(12, 1), button), nullptr);
}

// Three pieces overlap at (3, 3): the first button's 2000 and 2003 pieces and the second button's
// 2001 piece. At (1, 1) there is only the 2000 piece, so that point shows how this kind behaves
// alone.
TEST(SlideHitTest, NoneAndLaterPiecesAndButtons) {
  SlideFixture fixture(20, 10);
  fixture.add({0, 0, 8, 8, {{0, 0, 4, 4, 2000, kFull4}, {2, 2, 4, 4, 2003, kFull4}}});
  fixture.add({2, 2, 8, 8, {{2, 2, 4, 4, 2001, kFull4}}});
  const SldSlide slide = build(fixture);
  const SldRepresentation& lead = slide.lead();
  EXPECT_EQ(lead.getInteractive(QPoint(3, 3), nullptr), &lead.rollovers()[1]);  // the later button lies above
  // A 2000 piece joins the mask like any piece not shown only while
  // selected, but is never hit itself.
  EXPECT_TRUE(lead.interactiveMask().contain(QPoint(1, 1)));
  EXPECT_EQ(lead.getInteractive(QPoint(1, 1), nullptr), nullptr);
}

// Kind 3003 is the only one here whose tooltip depends on the scheme, and only for 4001 to 4003. A
// scheme outside that range, or an unknown kind, falls back to 1000 in both states.
TEST(SlideHitTest, WayOutSigns) {
  struct Case {
    int kind, scheme, off, on;
  };
  const Case cases[] = {
      {3001, 4000, 1000, 1000}, {3002, 4000, 1013, 1014}, {3003, 4001, 1015, 1016},
      {3003, 4002, 1017, 1018}, {3003, 4003, 1019, 1020}, {3003, 4000, 1000, 1000},
      {3003, 4004, 1000, 1000}, {0, 0, 1000, 1000},
  };
  for (const Case& c : cases) {
    SlideFixture fixture(10, 10);
    fixture.add({0, 0, 4, 4, {{0, 0, 4, 4, 2001, kFull4}}, c.kind, c.scheme, "https://x.example/"});
    const SldSlide slide = build(fixture);
    const SldRollover& r = slide.lead().rollovers()[0];
    EXPECT_EQ(r.getTooltip(false), c.off) << c.kind << "/" << c.scheme;
    EXPECT_EQ(r.getTooltip(true), c.on) << c.kind << "/" << c.scheme;
    EXPECT_EQ(r.buttonInfo(), QStringLiteral("https://x.example/"));
  }
}

// Each case spoils one thing in an otherwise good record. The slide is first filled from another
// good record, so that a refusal can be shown to leave the old contents in place and not an empty
// or half-filled slide.
TEST(SlideCheckRecord, InconsistentRecordsAreRefusedAndChangeNothing) {
  using Spoil = std::function<void(slide_record&, SlideFixture&)>;
  // Several rows sit right at a limit: 129 rollovers, 128 pieces and a side of 2049 are each
  // refused. The 129 case raises both counts together, so that the mismatch between them is not
  // the reason. A 4 x 4 mask needs 16 bits, so a length of 1 byte is short; a piece image widened
  // to 5 needs 80 bytes and has 64.
  const std::pair<const char*, Spoil> cases[] = {
      {"negative buttons", [](slide_record& r, SlideFixture&) { r.button_count = -1; }},
      {"buttons beyond rollovers", [](slide_record& r, SlideFixture&) { r.button_count = 2; }},
      {"lead short of buttons", [](slide_record& r, SlideFixture&) { r.lead.rollover_count = 0; }},
      {"vignette beyond buttons", [](slide_record& r, SlideFixture&) { r.vignette.rollover_count = 2; }},
      {"129 rollovers", [](slide_record& r, SlideFixture&) { r.lead.rollover_count = r.button_count = 129; }},
      {"null buttons", [](slide_record& r, SlideFixture&) { r.buttons = nullptr; }},
      {"null rollovers", [](slide_record& r, SlideFixture&) { r.lead.rollovers = nullptr; }},
      {"128 pieces", [](slide_record&, SlideFixture& f) { f.rollovers()[0].piece_count = 128; }},
      {"negative pieces", [](slide_record&, SlideFixture& f) { f.rollovers()[0].piece_count = -1; }},
      {"null pieces", [](slide_record&, SlideFixture& f) { f.rollovers()[0].pieces = nullptr; }},
      {"short image", [](slide_record& r, SlideFixture&) { r.lead.image.data.length -= 1; }},
      {"image side 0", [](slide_record& r, SlideFixture&) { r.lead.image.width = 0; }},
      {"image side 2049", [](slide_record& r, SlideFixture&) { r.lead.image.height = 2049; }},
      {"no image under buttons", [](slide_record& r, SlideFixture&) { r.lead.image.data = upil_buffer{0, nullptr}; }},
      {"image bytes null", [](slide_record& r, SlideFixture&) { r.vignette.image.data.data = nullptr; r.vignette.image.data.length = 9; }},
      {"short mask", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].mask.bits.length = 1; }},
      {"mask side 2049", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].mask.width = 2049; }},
      {"negative mask", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].mask.height = -4; }},
      {"short piece image", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].image.width = 5; }},
      {"negative piece size", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].width = -1; }},
      {"text without bytes", [](slide_record& r, SlideFixture&) { r.buttons[0].text = upil_buffer{3, nullptr}; }},
      {"huge used zone", [](slide_record& r, SlideFixture&) { r.lead.visible_width = 1 << 30; }},
      {"mask bytes null", [](slide_record&, SlideFixture& f) { f.pieces()[0][0].mask.bits = upil_buffer{1, nullptr}; }},
  };
  for (const auto& [name, spoil] : cases) {
    SlideFixture good(16, 12, 0x102030ff);
    good.add({0, 0, 4, 4, {{0, 0, 4, 4, 2001, kFull4}}});
    SldSlide slide;
    ASSERT_TRUE(slide.create(good.record()));
    // The cache key identifies the image's contents, so an equal key afterwards means the picture
    // was not replaced, even by one that looks the same.
    const qint64 before = slide.lead().background().image().cacheKey();

    // Size and colour differ from the good slide's, so nothing taken over from this record could
    // pass for the old contents.
    SlideFixture bad(30, 30, 0x405060ff);
    bad.add({0, 0, 4, 4, {{0, 0, 4, 4, 2001, kFull4}}});
    slide_record& r = bad.record();
    // The record points into the fixture's rollovers and pieces, so changes made through the
    // fixture show up in r. Calling record() again after this would rebuild everything and undo
    // the damage.
    spoil(r, bad);
    EXPECT_FALSE(SlideCheck::checkSlideRecord(r)) << name;
    EXPECT_FALSE(slide.create(r)) << name;
    EXPECT_EQ(slide.lead().background().image().cacheKey(), before) << name;
    EXPECT_EQ(slide.lead().rollovers().size(), 1u) << name;
  }
}

TEST(SlideCheckRecord, EmptyPicturesAndMasksAreAccepted) {
  SlideFixture fixture(16, 12);
  // A piece of size 0 x 0 with no rows gets neither mask nor picture from the fixture, so its mask
  // and image stay zeroed with null data.
  fixture.add({0, 0, 4, 4, {{0, 0, 0, 0, 2003, {}}}});  // no mask, no picture
  slide_record& r = fixture.record();
  r.vignette.image.data = upil_buffer{0, nullptr};  // the vignette has no buttons' mask to size... it has: refused
  EXPECT_FALSE(SlideCheck::checkSlideRecord(r));
  SlideFixture plain(16, 12);
  slide_record& p = plain.record();
  p.vignette.image.data = upil_buffer{0, nullptr};  // without buttons an empty picture is fine
  SldSlide slide;
  EXPECT_TRUE(slide.create(p));
  EXPECT_TRUE(slide.vignette().background().isEmpty());
  SlideFixture bare(16, 12);  // the library may send the vignette without buttons
  bare.add({0, 0, 4, 4, {{0, 0, 4, 4, 2001, kFull4}}});
  slide_record& b = bare.record();
  // The vignette may have fewer rollovers than there are buttons, here 0 against 1, whereas a lead
  // short of buttons is refused.
  b.vignette.rollover_count = 0;
  EXPECT_TRUE(slide.create(b));
  EXPECT_TRUE(slide.vignette().rollovers().empty());
  EXPECT_EQ(slide.lead().rollovers().size(), 1u);
  SlideFixture maskless(16, 12);
  maskless.add({0, 0, 4, 4, {{0, 0, 0, 0, 2003, {}}}});
  // The same slide has been filled twice already; each successful create replaces what was there
  // before.
  EXPECT_TRUE(slide.create(maskless.record()));
  // The point lies within the button's own 4 x 4 rectangle. That is not enough: without a piece
  // that covers it, there is no hit.
  EXPECT_EQ(slide.lead().getInteractive(QPoint(1, 1), nullptr), nullptr);
}

// --- the slide view ----------------------------------------------------------------

class SlideViewTest : public ::testing::Test {
 protected:
  // The screen manager is a singleton and gets its table before start() is called, and the window
  // exists before the view that is built on it.
  void SetUp() override {
    screens_.table = {frontend_screen("main", QRect(0, 0, 1600, 1000))};
    ZPScreenMgr::sharedInstance().setSource(&screens_);
    ZPScreenMgr::sharedInstance().start();
    window_ = new SpriteWindow;
    view_ = new SlideView(window_);
  }
  void TearDown() override {
    delete window_;
    // screens_ is a member of this fixture, so the singleton must let go of its pointer before the
    // fixture is destroyed.
    ZPScreenMgr::sharedInstance().setSource(nullptr);
  }
  // The view at full size in its usual range, at `pos` when given, showing
  // `data`.
  void show(const SlideData& data, std::optional<QPointF> pos = std::nullopt) {
    // The range comes first so that the scale of 1.0 is set within known limits; it is also the
    // upper end. The middle value, 0.5, is where the view changes between lead and vignette.
    view_->setScaleRangeWithMin(0.25, 0.5, 1.0);
    view_->setScale(1.0);
    if (pos) view_->setPos(*pos);
    view_->setSlideData(data);
  }
  TableScreenSource screens_;
  SpriteWindow* window_ = nullptr;
  SlideView* view_ = nullptr;
};

TEST_F(SlideViewTest, LeadAndVignetteSwapOncePerCrossing) {
  SlideFixture fixture(64, 48);
  SldSlide slide;
  ASSERT_TRUE(slide.create(fixture.record()));
  show(SlideData(slide, slide.lead().background().image()), QPointF(400, 400));
  // The view's picture is told apart by cache key, which works because the view shows the slide's
  // own vignette image and not a redrawn copy.
  const qint64 vignette = slide.vignette().background().image().cacheKey();
  EXPECT_NE(view_->origSprite().image().cacheKey(), vignette);

  struct Step {
    double to;
    bool vignette;
    int swaps;
  };
  // The count runs on from step to step. Going from 0.8 to 0.6 stays above 0.5 and swaps nothing,
  // 0.4 crosses it for the first swap, 0.3 stays below, and 0.55 crosses back for the second.
  const Step steps[] = {{0.8, false, 0}, {0.6, false, 0}, {0.4, true, 1}, {0.3, true, 1},
                        {0.55, false, 2}, {0.45, true, 3}, {0.25, true, 3}, {1.0, false, 4}};
  for (const Step& s : steps) {
    view_->setScale(s.to, true);
    EXPECT_EQ(view_->origSprite().image().cacheKey() == vignette, s.vignette) << s.to;
    EXPECT_EQ(view_->swaps(), s.swaps) << s.to;
  }
  EXPECT_DOUBLE_EQ(view_->scale(), 1.0);
}

// The view starts at its upper limit of 1.0, so magnify(0.3) has nowhere to go and is dropped. A
// pinch of -0.4 ends at 0.8, which is half the pinch value taken off the scale.
TEST_F(SlideViewTest, PinchBelowNoiseOrBeyondTheRangeDoesNothing) {
  SlideFixture fixture(64, 48);
  SldSlide slide;
  ASSERT_TRUE(slide.create(fixture.record()));
  show(SlideData(slide, slide.lead().background().image()));
  view_->magnify(0.3);
  EXPECT_DOUBLE_EQ(view_->scale(), 1.0);
  view_->magnify(1e-13);
  EXPECT_DOUBLE_EQ(view_->scale(), 1.0);
  view_->magnify(-0.4);
  EXPECT_DOUBLE_EQ(view_->scale(), 0.8);
}

TEST_F(SlideViewTest, DragWithoutMovementChangesNothingAndAMoveFollowsThePointer) {
  SlideFixture fixture(64, 48);
  SldSlide slide;
  ASSERT_TRUE(slide.create(fixture.record()));
  show(SlideData(slide, slide.lead().background().image()), QPointF(800, 500));
  SlideMovingCtrl ctrl(view_);
  const QPointF grab(805, 495);
  // The view's start and stop enclose the controller's, in this order for both drags. The first
  // drag ends without any onMove and must leave no start pending behind.
  view_->onStartSpriteMove(grab);
  ctrl.onStartMove(grab);
  ctrl.onStopMove(grab);
  view_->onStopSpriteMove(grab);
  EXPECT_FALSE(ctrl.lazyStartPending());
  EXPECT_EQ(view_->pos(), QPointF(800, 500));
  EXPECT_DOUBLE_EQ(view_->scale(), 1.0);

  // In the middle of the screen nothing touches a side: the grabbed point
  // stays under the pointer at full size.
  view_->onStartSpriteMove(grab);
  ctrl.onStartMove(grab);
  ctrl.onMove(grab + QPointF(30, -20));
  // The pointer moved by (30, -20) and the reference point moves by the same amount, from (800,
  // 500) to (830, 480). The grab's offset of (5, -5) is kept, so the sprite does not jump to the
  // pointer.
  EXPECT_NEAR(view_->pos().x(), 830, 1e-9);
  EXPECT_NEAR(view_->pos().y(), 480, 1e-9);
  EXPECT_DOUBLE_EQ(view_->scale(), 1.0);
  ctrl.onStopMove(grab + QPointF(30, -20));
  view_->onStopSpriteMove(grab + QPointF(30, -20));
}

// Goldens are compared exactly; ZPRT_UPDATE_GOLDENS=1 rewrites them.
void expectGolden(const QImage& got, const char* name) {
  const QString path = QDir(QStringLiteral(SLIDES_GOLDEN_DIR)).filePath(QString::fromLatin1(name) + ".png");
  // Both sides are brought to one format before they are compared, since images in different
  // formats do not compare equal even when they show the same colours.
  const QImage image = got.convertToFormat(QImage::Format_ARGB32);
  // A rewriting run returns before the comparison, so it says nothing about whether the pictures
  // were right; they have to be looked at.
  if (qEnvironmentVariableIntValue("ZPRT_UPDATE_GOLDENS") == 1) {
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    return;
  }
  const QImage want(path);
  ASSERT_FALSE(want.isNull()) << "missing golden " << path.toStdString();
  EXPECT_TRUE(want.convertToFormat(QImage::Format_ARGB32) == image) << "differs from " << path.toStdString();
}

// A lead of 48 x 32 with two buttons: the first selected (its pieces drawn),
// the second not.
struct GoldenSlide {
  GoldenSlide() : fixture(48, 32, 0x3050a0ff) {
    // The two pieces lie side by side, 8 columns each. The second has kind 2002 and shows only
    // because this button is drawn as the selected one; its chequered mask gives the overlay
    // single-pixel detail.
    fixture.add({4, 4, 16, 8,
                 {{4, 4, 8, 8, 2001, {"########", "########", "..####..", "..####..", "..####..", "..####..",
                                      "########", "########"}, 0xe0e020ff},
                  {12, 4, 8, 8, 2002, {"#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#.", ".#.#.#.#",
                                       "#.#.#.#.", ".#.#.#.#"}, 0x20c020ff}}});
    // The colour 0 has no alpha, so the piece's picture adds nothing to the lead. Its hollow frame
    // can be seen in the mask overlay alone, and its rows of 13 do not end on whole bytes.
    fixture.add({26, 18, 13, 6, {{26, 18, 13, 6, 2003, {"#############", "#...........#", "#...........#",
                                                        "#...........#", "#...........#", "#############"}, 0}}});
    EXPECT_TRUE(slide.create(fixture.record()));
  }
  QImage compose(bool masks) const {
    // A new QImage has undefined contents. The opaque lead is drawn first and covers all of it;
    // the selected button goes over the lead, and the masks, when wanted, over both.
    QImage lead(slide.lead().background().size(), QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&lead);
    const SldRollover& selected = slide.lead().rollovers()[0];
    slide.lead().draw(painter);
    selected.draw(painter);
    if (masks) {
      slide.lead().drawMask(painter);
      selected.drawMask(painter);
    }
    return lead;
  }
  // Members are destroyed in reverse order, so the fixture's bytes outlive the slide created from
  // them.
  SlideFixture fixture;
  SldSlide slide;
};

TEST_F(SlideViewTest, GoldenLeadWithSelectedButton) {
  GoldenSlide g;
  show(SlideData(g.slide, g.compose(false)), QPointF(300, 300));
  // The picture starts 2 points in from the widget's corner, so the grab skips that border. The
  // size check catches a display with a pixel ratio other than 1, where the grab would come out
  // larger and no golden could match.
  EXPECT_EQ(view_->grab(QRect(QPoint(2, 2), QSize(48, 32))).toImage().size(), QSize(48, 32));
  expectGolden(view_->grab(QRect(QPoint(2, 2), QSize(48, 32))).toImage(), "lead_selected");
}

TEST_F(SlideViewTest, GoldenMaskOverlay) {
  GoldenSlide g;
  // The same slide and place as in the golden test before; only the composed picture differs, so a
  // failure of this test alone points to the drawing of masks.
  show(SlideData(g.slide, g.compose(true)), QPointF(300, 300));
  expectGolden(view_->grab(QRect(QPoint(2, 2), QSize(48, 32))).toImage(), "mask_overlay");
}

}  // namespace
