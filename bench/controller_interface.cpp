// The exported interface in whole turns. A fake site-window area hands out a
// full slide (a 640 x 480 lead and vignette, 32 buttons of 16 pieces of
// 40 x 30 pixels each) or a 1 MiB source text; the peers do the same job on
// the same bytes: memcpy for raw pixels, libpng for PNG files (no filter,
// level 9, as our writer), ICU for UTF-16. The run event needs the resource
// folder with its font pack and an output folder: the build's resources, and a
// folder of its own made for the run and removed after it.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ctxlib/ctxlib.h"
#include "libpng_peer.h"
#include "zprt_interface.h"

namespace {

constexpr int32_t buttons = 32;
constexpr int32_t pieces = 16;
constexpr int32_t piece_width = 40;
constexpr int32_t piece_height = 30;

struct slide_objects {
  std::vector<bmp_rgba_object_t> pictures;
  std::vector<bmp_m_object_t> masks;
  std::vector<ustring_object_t> strings;
  std::vector<xbutton_object_t> actions;
  xrepresentation_object_t lead = 0, vignette = 0;
  ustring_object_t source = 0;

  bmp_rgba_object_t picture(int32_t width, int32_t height) {
    const bmp_rgba_object_t p = bmp_rgba_object_create();
    const bmp_dim_t size{width, height};
    const bmp_color_t grey{128, 128, 128};
    bmp_rgba_init(p, &size, 1, &grey, 255);
    bmp_dim_t got{};
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    bmp_rgba_get_data(p, &got, &n, &r, &g, &b, &a);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t x = i % static_cast<uint32_t>(width), y = i / static_cast<uint32_t>(width);
      r[i] = static_cast<uint8_t>(x ^ y);
      g[i] = static_cast<uint8_t>(x + 2 * y);
      b[i] = static_cast<uint8_t>((x * 7) & 255);
      a[i] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 255 : 96);
    }
    pictures.push_back(p);
    return p;
  }

  void build() {
    const bmp_rgba_object_t full = picture(640, 480);
    lead = xrepresentation_object_create();
    vignette = xrepresentation_object_create();
    const xrepresentation_raw_data_t raw{640, 480, full, 0, 0, 640, 480, 320, 240};
    xrepresentation_set_raw_data(lead, &raw);
    xrepresentation_set_raw_data(vignette, &raw);
    xrepresentation_set_rollover_extent(lead, buttons);
    const bmp_rgba_object_t piece_picture = picture(piece_width, piece_height);
    const bmp_m_object_t mask = bmp_m_object_create();
    const bmp_dim_t piece_size{piece_width, piece_height};
    bmp_m_init(mask, &piece_size, 1, 1);
    masks.push_back(mask);
    for (int32_t i = 0; i < buttons; ++i) {
      const xrepresentation_rollover_data_t area{(i % 8) * 80, (i / 8) * 120, 80, 120};
      xrepresentation_set_rollover_data(lead, &area);
      xrepresentation_set_piece_extent(lead, i, pieces);
      for (int32_t p = 0; p < pieces; ++p) {
        const xrepresentation_piece_data_t piece{p % 2 ? xrepresentation_piece_selected
                                                       : xrepresentation_piece_not_selected,
                                                 area.x, area.y, piece_width, piece_height, mask, piece_picture};
        xrepresentation_set_piece_data(lead, i, &piece);
      }
      const ustring_object_t uri = ustring_object_create();
      ustring_from_string(uri, "http://example.org/", 0);
      strings.push_back(uri);
      const xbutton_object_t action = xbutton_object_create();
      const xbutton_data_t data{xbutton_kind_uri, 0, xbutton_nature_none, 0, 0, 0, 0, uri, xbutton_uri_http};
      xbutton_set_data(action, &data);
      actions.push_back(action);
    }
    // 1 MiB of source text (as UTF-8 bytes), a few scripts mixed.
    source = ustring_object_create();
    const char32_t sample[] = U"<slide title=\"Zivaron \u00E9t\u00E9 \u4E2D\u6587 \U0001F600\">\n";
    for (uint32_t utf8 = 0; utf8 < (1u << 20);) {
      for (const char32_t* c = sample; *c != 0; ++c) {
        ustring_char_extend(source, *c);
        utf8 += *c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4;
      }
    }
  }

  void destroy() {
    for (auto a : actions) xbutton_object_destroy(a);
    for (auto s : strings) ustring_object_destroy(s);
    for (auto p : pictures) bmp_rgba_object_destroy(p);
    for (auto m : masks) bmp_m_object_destroy(m);
    xrepresentation_object_destroy(lead);
    xrepresentation_object_destroy(vignette);
    ustring_object_destroy(source);
    *this = slide_objects{};
  }
};

slide_objects objects;
int32_t pushed_kind = 0;

int32_t fake_event(manzprt_object_t m, const manzprt_event_t*) {
  return manzprt_push(m, pushed_kind, 1) ? manzprt_success : manzprt_result_internal;
}
int fake_fill(manzprt_object_t, int32_t kind, int32_t, manzprt_command_t* out) {
  out->lead = objects.lead;
  out->vignette = objects.vignette;
  out->button_count = buttons;
  out->buttons = objects.actions.data();
  for (int i = 0; i < 4; ++i) out->texts[out->text_count++] = objects.source;
  return 1;
}
const manzprt_area_module_t fake = {nullptr, nullptr, fake_event, nullptr, nullptr, fake_fill, nullptr, nullptr};

// A library with one controller past its first turn, and the fake areas.
struct session {
  int32_t handle = 0;
  bool ok = false;
  session(int32_t bitmap_format, int32_t encoding) {
    if (!zprt_library_initialize(9, ZPRT_INTERFACE_VERSION)) return;
    objects.build();
    // The fakes hand out the slide and the texts; every other area stays a
    // stub, so the run event queues nothing and the pops measured are ours.
    for (int32_t i = 0; i < manzprt_area_count; ++i) {
      const auto a = static_cast<manzprt_area>(i);
      const bool faked = a == manzprt_area_about || a == manzprt_area_zsites || a == manzprt_area_viewsource;
      manzprt_test_set_area_module(a, faked ? &fake : manzprt_get_stub_module(a));
    }
    int32_t status = 0, delay = 0, pending = 0, kind = 0;
    display_record display{1920, 1080, 100, 1000};
    const int32_t languages[] = {3006000};
    const gui_information_record gui{
        ZPRT_CONTROLLER_EVENT_RUN, 3001000, 1, &display, 1, bitmap_format, bitmap_format, 3004002, encoding, 3005000, 1,
        languages, 3006000, 1};
    ok = zprt_controller_start(&handle, &status) && zprt_controller_sync_enter(handle, -1, &status) &&
         zprt_controller_event_run_report(handle, &gui, &status) &&
         zprt_controller_get_next_command(handle, &pending, &kind, &status) && pending == 0 &&
         zprt_controller_sync_leave(handle, &delay, &status);
  }
  ~session() {
    if (handle != 0 && ctxlib_context_acquire(handle)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(handle));
      ctxlib_context_destroy(handle);
    }
    for (int32_t i = 0; i < manzprt_area_count; ++i) {
      manzprt_test_set_area_module(static_cast<manzprt_area>(i), nullptr);
    }
    objects.destroy();
    zprt_library_finalize();
  }
  // One turn whose event queues `kind` (library number) and whose pop is `pop`.
  template <class Pop>
  bool turn(int32_t kind, Pop&& pop) {
    pushed_kind = kind;
    int32_t status = 0, delay = 0, pending = 0, next = 0;
    const message_record close{ZPRT_UI_ABOUT_EVENT_CLOSE};
    if (!zprt_controller_sync_enter(handle, 10, &status) ||
        !zprt_ui_about_event_close_report(handle, &close, &status) ||
        !zprt_controller_get_next_command(handle, &pending, &next, &status) || pending != 1) {
      return false;
    }
    const int32_t pool = pop();
    return pool != 0 && zprt_library_free_allocated_arguments(pool) &&
           zprt_controller_get_next_command(handle, &pending, &next, &status) && pending == 0 &&
           zprt_controller_sync_leave(handle, &delay, &status);
  }
};

int32_t pop_slide(int32_t handle, size_t* bytes) {
  slide_record r{};
  int32_t status = 0, pool = 0;
  if (!zprt_ui_zsites_command_site_update_slide_pop(handle, &r, &status, &pool)) return 0;
  size_t total = r.lead.image.data.length + r.vignette.image.data.length;
  for (int32_t i = 0; i < r.lead.rollover_count; ++i) {
    for (int32_t p = 0; p < r.lead.rollovers[i].piece_count; ++p) {
      total += r.lead.rollovers[i].pieces[p].image.data.length + r.lead.rollovers[i].pieces[p].mask.bits.length;
    }
  }
  *bytes = total;
  return pool;
}

void slide_pop(benchmark::State& state, int32_t format) {
  session s(format, 3002000);
  if (!s.ok) {
    state.SkipWithError("no controller");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    if (!s.turn(2201024, [&] { return pop_slide(s.handle, &bytes); })) state.SkipWithError("turn failed");
  }
  state.counters["bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The bytes a raw premultiplied slide pop copies out: two slides, the pieces'
// pictures and their masks.
constexpr size_t raw_slide_bytes = 2u * 640 * 480 * 4 + size_t(buttons) * pieces *
                                   (piece_width * piece_height * 4 + (piece_width * piece_height + 7) / 8);

void BM_SlidePopRawPremultiplied(benchmark::State& state) { slide_pop(state, 3003007); }
BENCHMARK(BM_SlidePopRawPremultiplied)->Unit(benchmark::kMillisecond);

void BM_SlideMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(raw_slide_bytes, 7), to(raw_slide_bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw_slide_bytes));
}
BENCHMARK(BM_SlideMemcpy)->Unit(benchmark::kMillisecond);

void BM_SlidePopPng(benchmark::State& state) { slide_pop(state, 3003002); }
BENCHMARK(BM_SlidePopPng)->Unit(benchmark::kMillisecond);

size_t libpng_write(const std::vector<uint8_t>& rgba, int width, int height) {
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<uint8_t*>(rgba.data()) + size_t(y) * width * 4;
  return libpng_write_rgba_rows(rows.data(), width, height);
}

// libpng writing the same pictures: the two slides and every piece.
void BM_SlideLibpng(benchmark::State& state) {
  session s(3003002, 3002000);
  if (!s.ok) {
    state.SkipWithError("no library");
    return;
  }
  auto straight = [](bmp_rgba_object_t p) {
    bmp_dim_t size{};
    uint32_t n = 0;
    uint8_t *r, *g, *b, *a;
    bmp_rgba_get_data(p, &size, &n, &r, &g, &b, &a);
    std::vector<uint8_t> out(size_t(n) * 4);
    for (uint32_t i = 0; i < n; ++i) {
      out[4 * i] = r[i];
      out[4 * i + 1] = g[i];
      out[4 * i + 2] = b[i];
      out[4 * i + 3] = a[i];
    }
    return out;
  };
  const std::vector<uint8_t> slide = straight(objects.pictures[0]);
  const std::vector<uint8_t> piece = straight(objects.pictures[1]);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = libpng_write(slide, 640, 480) + libpng_write(slide, 640, 480);
    for (int32_t i = 0; i < buttons * pieces; ++i) bytes += libpng_write(piece, piece_width, piece_height);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SlideLibpng)->Unit(benchmark::kMillisecond);

// 1 MiB of text handed out in UTF-16: the view-source pop carries it four
// times (address, file name, content, message); the peer converts it four
// times with ICU.
void BM_SourceTextUtf16Pop(benchmark::State& state) {
  session s(3003007, 3002001);
  if (!s.ok) {
    state.SkipWithError("no controller");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const bool ok = s.turn(2201049, [&] {
      viewsource_record r{};
      int32_t status = 0, pool = 0;
      zprt_ui_viewsource_command_update_viewsource_pop(s.handle, &r, &status, &pool);
      bytes = r.source_content.length;
      return pool;
    });
    if (!ok) state.SkipWithError("turn failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4 * int64_t(bytes));
}
BENCHMARK(BM_SourceTextUtf16Pop)->Unit(benchmark::kMillisecond);

void BM_SourceTextUtf16Icu(benchmark::State& state) {
  session s(3003007, 3002001);
  int32_t length = 0;
  const uint32_t* data = reinterpret_cast<const uint32_t*>(ustring_get_data(objects.source, &length));
  std::vector<UChar32> text(data, data + length);
  std::vector<UChar> out(2 * text.size() + 2);
  int32_t written = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      out[0] = 0xFEFF;
      u_strFromUTF32(out.data() + 1, static_cast<int32_t>(out.size() - 1), &written, text.data(),
                     static_cast<int32_t>(text.size()), &status);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4 * int64_t(written + 1) * 2);
}
BENCHMARK(BM_SourceTextUtf16Icu)->Unit(benchmark::kMillisecond);

// A turn with nothing to do: enter, the time-out event, no command, leave.
void BM_IdleTurn(benchmark::State& state) {
  session s(3003007, 3002000);
  const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
  for (auto _ : state) {
    int32_t status = 0, delay = 0, pending = 0, kind = 0;
    if (!zprt_controller_sync_enter(s.handle, 10, &status) ||
        !zprt_controller_event_interactive_state_timeout_report(s.handle, &timeout, &status) ||
        !zprt_controller_get_next_command(s.handle, &pending, &kind, &status) ||
        !zprt_controller_sync_leave(s.handle, &delay, &status)) {
      state.SkipWithError("turn failed");
    }
  }
}
BENCHMARK(BM_IdleTurn);

// Initialise every unit, start a controller, stop it and land again.
void BM_InitialiseAndStart(benchmark::State& state) {
  for (auto _ : state) {
    int32_t handle = 0, status = 0;
    if (!zprt_library_initialize(9, ZPRT_INTERFACE_VERSION) || !zprt_controller_start(&handle, &status) ||
        !zprt_controller_stop(handle, &status) || !zprt_library_finalize()) {
      state.SkipWithError("start failed");
    }
  }
}
BENCHMARK(BM_InitialiseAndStart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char out[] = "/tmp/zprt-bench-interface-XXXXXX";
  if (mkdtemp(out) == nullptr) return 1;
  setenv("ZIVARON_RESDIR", BENCH_RESOURCE_DIR, 1);
  setenv("ZIVARON_OUTDIR", out, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
  return 0;
}
