// The slide composer: the canvas and each button's pieces as layers arrive,
// hits taken by later layers, layers off the slide, the visible area and the
// trimming of pieces to it, the calling order it enforces, the export, and
// allocation failures at every step.
#include "../layer/layer_testing.h"
#include "callmem/callmem.h"

namespace {

const px kRed{200, 0, 0, 255};
const px kBlue{0, 0, 220, 255};
const px kGreen{0, 180, 0, 255};
const px kNone{0, 0, 0, 0};

// One layer of a scene: its picture, parameters and button (-1 none).
struct scene_layer {
  bmp_rgba_object_t bitmap;
  layer_param_t params;
  int32_t button;
};

class Composer : public LayerFixture {
 protected:
  // Renders every layer of `scene` into its own layer object.
  std::vector<layer_object_t> render_all(const std::vector<scene_layer>& scene) {
    std::vector<layer_object_t> out;
    for (const scene_layer& s : scene) {
      out.push_back(layer());
      EXPECT_TRUE(render(out.back(), s.bitmap, s.params));
    }
    return out;
  }
  // Composes the rendered scene as the document manager does: a button's
  // layers are consecutive. 1, or 0 at the first refused call.
  static int compose(representation_object_t rep, const std::vector<scene_layer>& scene,
                     const std::vector<layer_object_t>& layers, int32_t buttons) {
    if (representation_init(rep, int32_t(scene.size()), buttons) != 1) return 0;
    for (size_t i = 0; i < scene.size(); ++i) {
      const int32_t b = scene[i].button;
      if (b < 0) {
        if (representation_add_layer(rep, layers[i]) != 1) return 0;
        continue;
      }
      if (i == 0 || scene[i - 1].button != b) {
        int32_t count = 0;
        for (size_t k = i; k < scene.size() && scene[k].button == b; ++k) ++count;
        if (representation_begin_button(rep, b, count) != 1) return 0;
      }
      if (representation_add_layer_of_button(rep, b, layers[i]) != 1) return 0;
      if ((i + 1 == scene.size() || scene[i + 1].button != b) && representation_end_button(rep, b) != 1) return 0;
    }
    return 1;
  }
  // Composes and exports; the xrepresentation is kept by the fixture.
  xrepresentation_object_t export_scene(const std::vector<scene_layer>& scene, int32_t buttons) {
    const std::vector<layer_object_t> layers = render_all(scene);
    const representation_object_t rep = composer();
    EXPECT_EQ(compose(rep, scene, layers, buttons), 1);
    const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
    EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 1);
    return xr;
  }
  static xrepresentation_raw_data_t raw_of(xrepresentation_object_t xr) {
    xrepresentation_raw_data_t r{};
    EXPECT_EQ(xrepresentation_get_raw_data(xr, &r), 1);
    return r;
  }
  static xrepresentation_piece_data_t piece(xrepresentation_object_t xr, int32_t rollover, int32_t index) {
    xrepresentation_piece_data_t p{};
    EXPECT_EQ(xrepresentation_get_piece_data(xr, rollover, index, &p), 1);
    return p;
  }
  static std::string area(xrepresentation_object_t xr, int32_t rollover) {
    xrepresentation_rollover_data_t a{};
    if (!xrepresentation_get_rollover_data(xr, rollover, &a)) return "-";
    return std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.width) + "," +
           std::to_string(a.height);
  }
  // The two exports hold the same buttons: areas, and pieces of the same
  // kind, pixels and mask.
  static void expect_same_buttons(xrepresentation_object_t got, xrepresentation_object_t want) {
    ASSERT_EQ(xrepresentation_get_rollover_count(got), xrepresentation_get_rollover_count(want));
    for (int32_t b = 0; b < xrepresentation_get_rollover_count(want); ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(area(got, b), area(want, b));
      ASSERT_EQ(xrepresentation_get_piece_count(got, b), xrepresentation_get_piece_count(want, b));
      for (int32_t i = 0; i < xrepresentation_get_piece_count(want, b); ++i) {
        EXPECT_EQ(piece(got, b, i).kind, piece(want, b, i).kind);
        EXPECT_EQ(pixels(piece(got, b, i).image), pixels(piece(want, b, i).image));
        EXPECT_EQ(bits(piece(got, b, i).mask), bits(piece(want, b, i).mask));
      }
    }
  }
};

TEST_F(Composer, BeginButtonRefusals) {
  struct refusal {
    const char* why;
    int32_t capacity, index, count;
    bool open_first;
  };
  const bmp_rgba_object_t dot = rgba_fill(2, 2, kRed);
  for (const refusal& c : {refusal{"index at the count", 8, 2, 1, false}, refusal{"17 layers", 20, 0, 17, false},
                           refusal{"no layers", 8, 0, 0, false}, refusal{"beyond the capacity", 4, 0, 5, false},
                           refusal{"another button open", 8, 1, 1, true}}) {
    SCOPED_TRACE(c.why);
    const representation_object_t rep = composer();
    ASSERT_EQ(representation_init(rep, c.capacity, 2), 1);
    if (c.open_first) {
      ASSERT_EQ(representation_begin_button(rep, 0, 1), 1);
    }
    EXPECT_EQ(representation_begin_button(rep, c.index, c.count), 0);
  }
  // A button is begun once; 16 layers are allowed.
  const representation_object_t rep = composer();
  ASSERT_EQ(representation_init(rep, 17, 2), 1);
  const layer_object_t l = layer();
  ASSERT_TRUE(render(l, dot, in_button(0, 0, layer_visible_t::always, layer_combine_t::add)));
  ASSERT_EQ(representation_begin_button(rep, 0, 1), 1);
  EXPECT_EQ(representation_end_button(rep, 0), 0);  // its layer is missing
  ASSERT_EQ(representation_add_layer_of_button(rep, 0, l), 1);
  EXPECT_EQ(representation_add_layer_of_button(rep, 0, l), 0);  // no room
  ASSERT_EQ(representation_end_button(rep, 0), 1);
  EXPECT_EQ(representation_begin_button(rep, 0, 1), 0);
  EXPECT_EQ(representation_begin_button(rep, 1, 16), 1);
}

TEST_F(Composer, FillNeedsEveryLayerAndEveryButton) {
  const bmp_rgba_object_t dot = rgba_fill(2, 2, kRed);
  const layer_object_t plain_layer = layer();
  ASSERT_TRUE(render(plain_layer, dot, plain(0, 0)));
  const layer_object_t button_layer = layer();
  ASSERT_TRUE(render(button_layer, dot, in_button(0, 0, layer_visible_t::always, layer_combine_t::add)));
  const representation_object_t rep = composer();
  const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  ASSERT_EQ(representation_init(rep, 2, 1), 1);
  EXPECT_EQ(representation_add_layer_of_button(rep, 0, button_layer), 0);  // not begun
  ASSERT_EQ(representation_begin_button(rep, 0, 1), 1);
  EXPECT_EQ(representation_add_layer_of_button(rep, 0, plain_layer), 0);  // not a button layer
  ASSERT_EQ(representation_add_layer_of_button(rep, 0, button_layer), 1);
  EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 0);  // the button is open
  EXPECT_EQ(representation_add_layer(rep, plain_layer), 1);
  EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 0);
  ASSERT_EQ(representation_end_button(rep, 0), 1);
  EXPECT_EQ(representation_add_layer(rep, plain_layer), 0);  // no room
  EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 1);
  EXPECT_EQ(xrepresentation_get_rollover_count(xr), 1);
  // While a button is open its remaining layers are spoken for: a plain layer
  // taking one would leave the button unable to close.
  ASSERT_EQ(representation_init(rep, 2, 1), 1);
  ASSERT_EQ(representation_begin_button(rep, 0, 2), 1);
  EXPECT_EQ(representation_add_layer(rep, plain_layer), 0);
  ASSERT_EQ(representation_add_layer_of_button(rep, 0, button_layer), 1);
  EXPECT_EQ(representation_add_layer(rep, plain_layer), 0);
  ASSERT_EQ(representation_add_layer_of_button(rep, 0, button_layer), 1);
  EXPECT_EQ(representation_end_button(rep, 0), 1);
  // Layers not rendered are refused.
  const layer_object_t unrendered = layer();
  ASSERT_EQ(representation_init(rep, 1, 0), 1);
  EXPECT_EQ(representation_add_layer(rep, unrendered), 0);
  EXPECT_EQ(representation_init(rep, 129, 0), 0);
  EXPECT_EQ(representation_init(rep, 1, 33), 0);
}

TEST_F(Composer, ALayerOffTheSlideChangesNothing) {
  const bmp_rgba_object_t back = rgba_fill(40, 30, kRed);
  const bmp_rgba_object_t far = rgba_fill(10, 10, kBlue);
  struct off {
    const char* why;
    layer_param_t params;
    int32_t button;
  };
  for (const off& c :
       {off{"add", plain(-20, 5), -1}, off{"inter", [] {
                                             layer_param_t p = plain(700, 5);
                                             p.combine = layer_combine_t::inter;
                                             return p;
                                           }(),
                                           -1},
        off{"button always", in_button(5, -10, layer_visible_t::always, layer_combine_t::add), 0},
        off{"button cutout", in_button(640, 0, layer_visible_t::always, layer_combine_t::cutout), 0},
        off{"button selected", in_button(0, 480, layer_visible_t::selected, layer_combine_t::clip), 0}}) {
    SCOPED_TRACE(c.why);
    const std::vector<scene_layer> scene{{back, plain(0, 0), -1}, {far, c.params, c.button}};
    const xrepresentation_object_t xr = export_scene(scene, c.button < 0 ? 0 : 1);
    const xrepresentation_raw_data_t r = raw_of(xr);
    EXPECT_EQ(at(r.image, 39, 29), kRed);
    EXPECT_EQ(at(r.image, 0, 0), kRed);
    EXPECT_EQ(r.visible_width, 40);
    EXPECT_EQ(r.visible_height, 30);
    if (c.button == 0) {
      EXPECT_EQ(xrepresentation_get_piece_count(xr, 0), 0);
      EXPECT_EQ(area(xr, 0), "0,0,0,0");
    }
  }
}

TEST_F(Composer, TransparentCanvasAndTransparentButtons) {
  const bmp_rgba_object_t clear = rgba_fill(10, 10, px{9, 9, 9, 0});
  const bmp_rgba_object_t dot = rgba_fill(10, 10, kBlue);
  // Nothing visible: area and centre 0, every piece dropped.
  const xrepresentation_object_t empty =
      export_scene({{clear, plain(100, 100), -1},
                    {dot, in_button(5, 5, layer_visible_t::selected, layer_combine_t::clip), 0}},
                   1);
  const xrepresentation_raw_data_t r = raw_of(empty);
  EXPECT_EQ(r.visible_x + r.visible_y + r.visible_width + r.visible_height + r.centre_x + r.centre_y, 0);
  EXPECT_EQ(xrepresentation_get_piece_count(empty, 0), 0);
  EXPECT_EQ(area(empty, 0), "0,0,0,0");
  // A button of transparent layers beside a visible one.
  const xrepresentation_object_t beside =
      export_scene({{dot, plain(0, 0), -1},
                    {clear, in_button(50, 0, layer_visible_t::always, layer_combine_t::add), 0},
                    {clear, in_button(50, 0, layer_visible_t::not_selected, layer_combine_t::clip), 0}},
                   1);
  EXPECT_EQ(xrepresentation_get_piece_count(beside, 0), 0);
  EXPECT_EQ(area(beside, 0), "0,0,0,0");
  const xrepresentation_raw_data_t b = raw_of(beside);
  EXPECT_EQ(b.centre_x, 5);
  EXPECT_EQ(b.centre_y, 5);
}

TEST_F(Composer, LaterLayersTakeHitsButNotLaterSelectedLayers) {
  const bmp_rgba_object_t back = rgba_fill(60, 40, kRed);
  const bmp_rgba_object_t square = rgba_fill(10, 10, kBlue);
  const bmp_rgba_object_t bar = rgba_fill(5, 10, kGreen);
  const bmp_rgba_object_t long_bar = rgba_fill(5, 25, kGreen);
  struct later {
    const char* why;
    layer_param_t params;
    int32_t button;
    const char* first_row;
    bmp_rgba_object_t picture = 0;  // the bar when 0
  };
  for (const later& c : {
           later{"add outside buttons", plain(15, 10), -1, "#####....."},
           // Its hits stop a row above the piece, the slide's edge cutting it.
           later{"add reaching above the slide", plain(15, -15), -1, "##########", long_bar},
           later{"clip outside buttons",
                 [] {
                   layer_param_t p = plain(15, 10);
                   p.combine = layer_combine_t::clip;
                   return p;
                 }(),
                 -1, "#####....."},
           later{"cutout outside buttons",
                 [] {
                   layer_param_t p = plain(15, 10);
                   p.combine = layer_combine_t::cutout;
                   return p;
                 }(),
                 -1, "#####....."},
           later{"selected of a later button", in_button(15, 10, layer_visible_t::selected, layer_combine_t::clip),
                 1, "##########"},
           later{"not-selected of a later button",
                 in_button(15, 10, layer_visible_t::not_selected, layer_combine_t::clip), 1, "#####....."},
       }) {
    SCOPED_TRACE(c.why);
    const xrepresentation_object_t xr =
        export_scene({{back, plain(0, 0), -1},
                      {square, in_button(10, 10, layer_visible_t::always, layer_combine_t::add), 0},
                      {c.picture != 0 ? c.picture : bar, c.params, c.button}},
                     c.button == 1 ? 2 : 1);
    ASSERT_EQ(xrepresentation_get_piece_count(xr, 0), 1);
    const xrepresentation_piece_data_t p = piece(xr, 0, 0);
    EXPECT_EQ(p.kind, xrepresentation_piece_always);
    EXPECT_EQ(p.image, 0u);
    EXPECT_EQ(bits(p.mask).substr(0, 10), c.first_row);
    EXPECT_EQ(area(xr, 0), "10,10,10,10");
  }
}

TEST_F(Composer, PiecesHoldTheSelectedLookAndAreCutToTheVisibleArea) {
  const bmp_rgba_object_t back = rgba_fill(20, 20, kRed);
  const bmp_rgba_object_t wide = rgba_fill(10, 4, kBlue);
  const bmp_rgba_object_t green = rgba_fill(10, 4, kGreen);
  // Both button layers reach five columns past the visible area; the
  // selected one only changes the selected look, the not-selected one the
  // canvas.
  const xrepresentation_object_t xr =
      export_scene({{back, plain(0, 0), -1},
                    {wide, in_button(15, 2, layer_visible_t::selected, layer_combine_t::clip), 0},
                    {green, in_button(15, 2, layer_visible_t::not_selected, layer_combine_t::clip), 0}},
                   1);
  const xrepresentation_raw_data_t r = raw_of(xr);
  EXPECT_EQ(r.visible_width, 20);
  EXPECT_EQ(at(r.image, 16, 3), kGreen);
  EXPECT_EQ(at(r.image, 14, 3), kRed);
  ASSERT_EQ(xrepresentation_get_piece_count(xr, 0), 2);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const xrepresentation_piece_data_t p = piece(xr, 0, i);
    EXPECT_EQ(p.kind, i == 0 ? xrepresentation_piece_selected : xrepresentation_piece_not_selected);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 4);
    EXPECT_EQ(dim_of(p.image).width, 5);
    EXPECT_EQ(bits(p.mask), "#####/#####/#####/#####");
    // Both show the selected look: blue over the background.
    EXPECT_EQ(pixels(p.image), std::vector<px>(20, kBlue));
  }
  EXPECT_EQ(area(xr, 0), "15,2,5,4");
  res_expect_golden(r.image, REPRESENTATION_DATA_DIR, "cut_pieces_canvas");
}

TEST_F(Composer, AComposerInitialisedAgainGivesTheSameSlide) {
  // Its canvas and button snapshot are painted again, not made again: a
  // composer that already made other slides must give what a fresh one gives.
  const bmp_rgba_object_t back = rgba_fill(20, 20, kRed);
  const bmp_rgba_object_t blue = rgba_fill(10, 4, kBlue);
  const bmp_rgba_object_t green = rgba_fill(10, 4, kGreen);
  // Half-opaque selected layers, so that their pieces show the snapshot.
  const auto half = [](layer_param_t p) {
    p.opacity = 50;
    return p;
  };
  const std::vector<scene_layer> first{
      {back, plain(0, 0), -1},
      {blue, half(in_button(2, 2, layer_visible_t::selected, layer_combine_t::clip)), 0},
      {green, half(in_button(6, 4, layer_visible_t::selected, layer_combine_t::clip)), 1},
      {blue, in_button(6, 12, layer_visible_t::not_selected, layer_combine_t::clip), 1}};
  const std::vector<scene_layer> second{{green, plain(0, 0), -1},
                                        {green, in_button(0, 0, layer_visible_t::selected, layer_combine_t::clip), 0}};
  const xrepresentation_object_t fresh = export_scene(first, 2);
  const representation_object_t rep = composer();
  const auto fill = [&](const std::vector<scene_layer>& scene, int32_t buttons) {
    const std::vector<layer_object_t> layers = render_all(scene);
    EXPECT_EQ(compose(rep, scene, layers, buttons), 1);
    const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
    EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 1);
    return xr;
  };
  fill(first, 2);
  fill(second, 1);
  const xrepresentation_object_t again = fill(first, 2);
  EXPECT_EQ(pixels(raw_of(again).image), pixels(raw_of(fresh).image));
  ASSERT_EQ(xrepresentation_get_rollover_count(fresh), 2);
  expect_same_buttons(again, fresh);
}

// One export filled again and again, as a viewer refills its slide: each fill
// gives what a fresh export of the same slide gives, nothing left of the one
// before (rollovers and pieces included), and the canvas copied into the
// pixels the export already holds.
TEST_F(Composer, AnExportFilledAgainGivesEachSlideInItsOwnPixels) {
  const bmp_rgba_object_t back = rgba_fill(20, 20, kRed);
  const bmp_rgba_object_t blue = rgba_fill(10, 4, kBlue);
  const bmp_rgba_object_t green = rgba_fill(10, 4, kGreen);
  struct {
    std::vector<scene_layer> scene;
    int32_t buttons;
  } const slides[] = {
      {{{back, plain(0, 0), -1},
        {blue, in_button(2, 2, layer_visible_t::selected, layer_combine_t::clip), 0},
        {green, in_button(6, 4, layer_visible_t::not_selected, layer_combine_t::clip), 1}},
       2},
      {{{green, plain(3, 3), -1}}, 0},
      {{{blue, plain(0, 0), -1}, {back, in_button(4, 4, layer_visible_t::always, layer_combine_t::clip), 0}}, 1},
      {{{back, plain(5, 0), -1}}, 0},
  };
  const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  const representation_object_t rep = composer();
  uint8_t* held = nullptr;
  for (size_t k = 0; k < std::size(slides); ++k) {
    SCOPED_TRACE(k);
    const xrepresentation_object_t fresh = export_scene(slides[k].scene, slides[k].buttons);
    const std::vector<layer_object_t> layers = render_all(slides[k].scene);
    ASSERT_EQ(compose(rep, slides[k].scene, layers, slides[k].buttons), 1);
    // Without buttons a refill takes nothing from the heap.
    if (k > 0 && slides[k].buttons == 0) callmem_test_fail_nth(1);
    ASSERT_EQ(representation_fill_xrepresentation(rep, xr), 1);
    EXPECT_EQ(callmem_test_fail_pending(), k > 0 && slides[k].buttons == 0 ? 1 : 0);
    callmem_test_fail_nth(0);
    const xrepresentation_raw_data_t got = raw_of(xr), want = raw_of(fresh);
    EXPECT_EQ(pixels(got.image), pixels(want.image));
    EXPECT_EQ(got.visible_x, want.visible_x);
    EXPECT_EQ(got.visible_width, want.visible_width);
    uint8_t* red = nullptr;
    ASSERT_EQ(bmp_rgba_get_data(got.image, nullptr, nullptr, &red, nullptr, nullptr, nullptr), 1);
    if (k > 0) {
      EXPECT_EQ(red, held);
    }
    held = red;
    expect_same_buttons(xr, fresh);
  }
}

// Each button's selected look starts from the canvas as the button began and
// takes only its selected and always layers. The layers have holes, so that
// every piece image shows what lay under it. The snapshot of the selected
// look holds its own pixels only where the button has been: these layers
// reach outside that area or meet it partly, and a second button begins over
// what the first changed.
TEST_F(Composer, SelectedLooksHoldTheCanvasAsEachButtonBegan) {
  const px kYellow{220, 220, 0, 255}, kWhite{250, 250, 250, 255}, kCyan{0, 200, 200, 255};
  const px kMagenta{200, 0, 200, 255};
  // Opaque in two-pixel cells of a checkerboard, clear between them.
  const auto opaque = [](int32_t x, int32_t y) { return ((x / 2 + y / 2) & 1) == 0; };
  struct placed {
    px colour;
    int32_t x, y;
  };
  const placed n0{kGreen, 2, 2}, s0{kBlue, 6, 4}, a0{kYellow, 11, 8}, a1{kWhite, 22, 2}, s1{kCyan, 14, 10},
      s2{kMagenta, 4, 4};
  const auto layer_of = [&](const placed& l, layer_visible_t visible, int32_t button) {
    std::vector<px> p(100);
    for (int32_t k = 0; k < 100; ++k) p[size_t(k)] = opaque(k % 10, k / 10) ? l.colour : kNone;
    const layer_combine_t combine = visible == layer_visible_t::always ? layer_combine_t::add : layer_combine_t::clip;
    return scene_layer{rgba(10, 10, p), in_button(l.x, l.y, visible, combine), button};
  };
  const xrepresentation_object_t xr = export_scene({{rgba_fill(40, 40, kRed), plain(0, 0), -1},
                                                    layer_of(n0, layer_visible_t::not_selected, 0),
                                                    layer_of(s0, layer_visible_t::selected, 0),
                                                    layer_of(a0, layer_visible_t::always, 0),
                                                    layer_of(a1, layer_visible_t::always, 0),
                                                    layer_of(s1, layer_visible_t::selected, 0),
                                                    layer_of(s2, layer_visible_t::selected, 1)},
                                                   2);
  // The red background with `layers` painted in order, over 10 x 10 from (x, y).
  const auto look = [&](const std::vector<placed>& layers, int32_t x, int32_t y) {
    std::vector<px> out;
    for (int32_t j = y; j < y + 10; ++j) {
      for (int32_t i = x; i < x + 10; ++i) {
        px c = kRed;
        for (const placed& l : layers) {
          if (i >= l.x && i < l.x + 10 && j >= l.y && j < l.y + 10 && opaque(i - l.x, j - l.y)) c = l.colour;
        }
        out.push_back(c);
      }
    }
    return out;
  };
  const struct {
    int32_t button;
    placed layer;
    std::vector<placed> seen;
  } cases[] = {
      {0, n0, {a0, a1}},
      {0, s0, {s0, a0, a1}},
      {0, s1, {s0, a0, a1, s1}},
      {1, s2, {n0, a0, a1, s2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "piece at " << c.layer.x << "," << c.layer.y);
    int32_t found = 0;
    for (int32_t i = 0; i < xrepresentation_get_piece_count(xr, c.button); ++i) {
      const xrepresentation_piece_data_t p = piece(xr, c.button, i);
      if (p.x != c.layer.x || p.y != c.layer.y || p.image == 0) continue;
      ++found;
      EXPECT_EQ(pixels(p.image), look(c.seen, p.x, p.y));
    }
    EXPECT_EQ(found, 1);
  }
}

// A piece's hits end where its image is clear; rows of every width start at
// every bit of the mask's bytes, and the clear pixels fall singly, in runs
// and on whole words.
TEST_F(Composer, DeadHitsEndWhereThePieceImageIsClear) {
  // The background: clear where the pattern says, a row of 24 clear at y = 5;
  // alpha 1 just after a clear pixel (a word test that borrows across bytes
  // would take it for 0).
  const auto clear_at = [](int32_t x, int32_t y) { return (y == 5 && x < 24) || (x * 7 + y * 3) % 5 == 0; };
  std::vector<px> back(size_t(90) * 30);
  for (int32_t k = 0; k < 90 * 30; ++k) {
    const int32_t x = k % 90, y = k / 90;
    back[size_t(k)] = clear_at(x, y) ? kNone : px{200, 0, 0, uint8_t(x > 0 && clear_at(x - 1, y) ? 1 : 255)};
  }
  back[0] = kRed;  // the visible area stays the whole background
  back.back() = kRed;
  const bmp_rgba_object_t background = rgba(90, 30, back);
  for (int32_t width : {8, 13, 21, 69}) {
    SCOPED_TRACE(width);
    const xrepresentation_object_t xr =
        export_scene({{background, plain(0, 0), -1},
                      {rgba_fill(width, 11, kBlue), in_button(3, 2, layer_visible_t::selected, layer_combine_t::clip), 0}},
                     1);
    ASSERT_EQ(xrepresentation_get_piece_count(xr, 0), 1);
    std::string want;
    for (int32_t y = 0; y < 11; ++y) {
      if (y > 0) want += '/';
      for (int32_t x = 0; x < width; ++x) want += clear_at(3 + x, 2 + y) ? '.' : '#';
    }
    EXPECT_EQ(bits(piece(xr, 0, 0).mask), want);
  }
}

TEST_F(Composer, LaterLayersReachIntoEarlierPieceImages) {
  const bmp_rgba_object_t back = rgba_fill(30, 30, kRed);
  const bmp_rgba_object_t square = rgba_fill(10, 10, kBlue);
  const bmp_rgba_object_t veil = rgba_fill(3, 30, px{0, 180, 0, 255});
  layer_param_t cut = plain(12, 0);
  cut.combine = layer_combine_t::cutout;
  const xrepresentation_object_t xr =
      export_scene({{back, plain(0, 0), -1},
                    {square, in_button(10, 10, layer_visible_t::selected, layer_combine_t::clip), 0},
                    {veil, plain(0, 0), -1},
                    {veil, cut, -1}},
                   1);
  ASSERT_EQ(xrepresentation_get_piece_count(xr, 0), 1);
  const xrepresentation_piece_data_t p = piece(xr, 0, 0);
  EXPECT_EQ(p.x, 10);
  // Columns 10..11 stay blue (the veil at 0..2 misses the piece); the cutout
  // at 12..14 empties the image and its hits there.
  EXPECT_EQ(at(p.image, 0, 0), kBlue);
  EXPECT_EQ(at(p.image, 2, 5), kNone);
  EXPECT_EQ(bits(p.mask).substr(0, 10), "##...#####");
}

// A composer at its last use hands its canvas and pieces over: the export
// is what a copied one is, its image the very block the composer painted
// (one composer handing into one export swaps two blocks between them, where
// a copy would keep one), and the composer is left cleared.
TEST_F(Composer, AHandedExportIsTheCopiedOneInTheComposersPixels) {
  const bmp_rgba_object_t back = rgba_fill(20, 20, kRed);
  const bmp_rgba_object_t blue = rgba_fill(10, 4, kBlue);
  const bmp_rgba_object_t green = rgba_fill(10, 4, kGreen);
  struct {
    std::vector<scene_layer> scene;
    int32_t buttons;
  } const slides[] = {
      {{{back, plain(0, 0), -1},
        {blue, in_button(2, 2, layer_visible_t::selected, layer_combine_t::clip), 0},
        {green, in_button(6, 4, layer_visible_t::not_selected, layer_combine_t::clip), 1},
        {blue, in_button(9, 9, layer_visible_t::always, layer_combine_t::add), 1}},
       2},
      {{{green, plain(3, 3), -1}}, 0},
      {{{blue, plain(0, 0), -1}, {back, in_button(4, 4, layer_visible_t::selected, layer_combine_t::clip), 0}}, 1},
  };
  const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  const representation_object_t rep = composer();
  std::vector<uint8_t*> blocks;
  for (size_t k = 0; k < std::size(slides); ++k) {
    SCOPED_TRACE(k);
    const xrepresentation_object_t copied = export_scene(slides[k].scene, slides[k].buttons);
    const std::vector<layer_object_t> layers = render_all(slides[k].scene);
    ASSERT_EQ(compose(rep, slides[k].scene, layers, slides[k].buttons), 1);
    ASSERT_EQ(representation_hand_xrepresentation(rep, xr), 1);
    EXPECT_EQ(representation_fill_xrepresentation(rep, xr), 0);  // cleared
    const xrepresentation_raw_data_t got = raw_of(xr), want = raw_of(copied);
    EXPECT_EQ(pixels(got.image), pixels(want.image));
    EXPECT_EQ(got.visible_x, want.visible_x);
    EXPECT_EQ(got.visible_y, want.visible_y);
    EXPECT_EQ(got.visible_width, want.visible_width);
    EXPECT_EQ(got.visible_height, want.visible_height);
    EXPECT_EQ(got.centre_x, want.centre_x);
    uint8_t* red = nullptr;
    ASSERT_EQ(bmp_rgba_get_data(got.image, nullptr, nullptr, &red, nullptr, nullptr, nullptr), 1);
    blocks.push_back(red);
    expect_same_buttons(xr, copied);
  }
  EXPECT_NE(blocks[1], blocks[0]);
  EXPECT_EQ(blocks[2], blocks[0]);
}

TEST_F(Composer, AllocationFailuresLeakNothing) {
  const bmp_rgba_object_t back = rgba_fill(30, 30, kRed);
  const bmp_rgba_object_t square = rgba_fill(10, 10, kBlue);
  layer_param_t shadowed = plain(5, 5);
  shadowed.shadows = shadow_set({2, 2}, {0, 0, 0}, {1, 1}, 70);
  layer_param_t inter = plain(0, 0);
  inter.combine = layer_combine_t::inter;
  const std::vector<scene_layer> scene{
      {back, plain(0, 0), -1},
      {square, in_button(10, 10, layer_visible_t::selected, layer_combine_t::clip), 0},
      {square, in_button(10, 10, layer_visible_t::always, layer_combine_t::add), 0},
      {square, shadowed, -1},
      {square, in_button(2, 2, layer_visible_t::not_selected, layer_combine_t::clip), 1},
      {back, inter, -1}};
  const std::vector<layer_object_t> layers = render_all(scene);
  const representation_object_t clean = composer();
  ASSERT_EQ(compose(clean, scene, layers, 2), 1);
  const xrepresentation_object_t expected = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  ASSERT_EQ(representation_fill_xrepresentation(clean, expected), 1);
  const representation_object_t rep = composer();
  EXPECT_GT(fx_allocation_sweep([&] { return compose(rep, scene, layers, 2); }, [](int) {}), 1);
  const xrepresentation_object_t xr = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  EXPECT_GT(fx_allocation_sweep([&] { return representation_fill_xrepresentation(rep, xr); },
                                [&](int) { EXPECT_EQ(xrepresentation_get_rollover_count(xr), 0); }),
            1);
  // Handing over: a failure leaves the export cleared, and the composer too
  // once its canvas has gone over.
  const xrepresentation_object_t handed = own(xrepresentation_object_create(), xrepresentation_object_destroy);
  const representation_object_t hands = composer();
  EXPECT_GT(fx_allocation_sweep(
                [&] {
                  return compose(hands, scene, layers, 2) == 1 ? representation_hand_xrepresentation(hands, handed) : 0;
                },
                [&](int) { EXPECT_EQ(xrepresentation_get_rollover_count(handed), 0); }),
            1);
  for (const xrepresentation_object_t got : {xr, handed}) {
    EXPECT_EQ(bmp_rgba_same_content(raw_of(got).image, raw_of(expected).image), 1);
    for (int32_t b = 0; b < 2; ++b) {
      ASSERT_EQ(xrepresentation_get_piece_count(got, b), xrepresentation_get_piece_count(expected, b));
      EXPECT_EQ(area(got, b), area(expected, b));
    }
  }
}

}  // namespace

// The visible area is found eight alphas a word: single pixels and runs on
// and beside the word edges, at both ends of the rows, give their rectangle.
TEST_F(Composer, VisibleAreaAtTheWordEdges) {
  struct Case {
    int32_t x, y, width, height;
  } cases[] = {{0, 0, 1, 1},   {7, 3, 1, 1},    {8, 0, 1, 1},  {639, 479, 1, 1}, {632, 10, 8, 1},
               {631, 10, 2, 2}, {3, 5, 17, 4},  {9, 200, 6, 1}, {0, 0, 640, 1},   {600, 470, 40, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    const bmp_rgba_object_t dot = rgba_fill(c.width, c.height, kBlue);
    const xrepresentation_raw_data_t r = raw_of(export_scene({{dot, plain(c.x, c.y), -1}}, 0));
    EXPECT_EQ(r.visible_x, c.x);
    EXPECT_EQ(r.visible_y, c.y);
    EXPECT_EQ(r.visible_width, c.width);
    EXPECT_EQ(r.visible_height, c.height);
  }
}
