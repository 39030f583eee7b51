// Both pages of an error slide, in UTF-8 and UTF-16: our builders (one pass
// over the template, texts escaped and cut as they are copied), with a short
// message and with one far too long to fit; beside the same template filled
// by find-and-replace of every place in turn, values escaped by libxml2's
// xmlEncodeSpecialChars and the page encoded by libxml2's UTF-16LE encoder.
//
// The message page parsed and rendered in mode 1 by the slide document
// manager (both pictures, the rules checked), beside librsvg parsing and
// drawing an SVG of the same page (frame, logo, address, message, buttons)
// into a 640 x 480 cairo surface.
#include <benchmark/benchmark.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/xmlmemory.h>
#include <librsvg/rsvg.h>

#include <string>
#include <vector>

#include "blist/blist.h"
#include "errslide/errslide.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltree/xmltree.h"
#include "zpuit/zpuit.h"
#include "zsdlerr/zsdlerr.h"
#include "manzsdl_testing.h"

namespace {

#include "errslide_template.inc"

// Brings up what the benchmarks that call our builders need, the units first and then the resource
// paths, and keeps the outcome in `ok`. Those benchmarks ask `ok` before they create anything; the
// two peers do without it.
struct zprt_runtime {
  zprt_runtime() {
    srvrootpaths_paths_t paths{};
    paths.path[0] = ERRSLIDE_RESOURCE_DIR;
    // The paths are set up only when the units have started, since && stops at the first failure.
    ok = units.ok() && srvrootpaths_setup(&paths) == 1;
  }
  // A member initialiser runs before the constructor's body, so the body can already ask
  // units.ok().
  testkit_units units{MANZSDL_TEST_UNITS, TESTKIT_UNIT(errslide)};
  bool ok = false;
};

// The static is built on the first call, which the benchmarks make ahead of their timed loops, and
// is shared by later calls, so start-up is paid once and never measured.
zprt_runtime& runtime() {
  static zprt_runtime r;
  return r;
}

// A validation message as the document manager gives them, and one far
// beyond what a text run holds.
const std::string kMessage =
    "Line 12 - Character 7: the value '<layer>' of the attribute 'resref' of the element 'layer' refers to an "
    "identifier that has not been defined before (R&D slide).";
// Every character needs escaping: an & becomes the five characters of &amp;, so the text costs the
// most both to escape and to cut.
std::string long_message() { return std::string(20000, '&'); }

// The caller owns the returned string and must pass it to ustring_object_destroy.
ustring_object_t make_string(const std::string& ascii) {
  const ustring_object_t s = ustring_object_create();
  ustring_from_string(s, ascii.c_str(), 0);
  return s;
}

void BM_ErrslideBothPages(benchmark::State& state) {
  // Leaving here is clean of leftovers, as no object has been created yet.
  if (!runtime().ok) return state.SkipWithError("units");
  const int32_t encoding = static_cast<int32_t>(state.range(0));
  const zpuit_object_t labels = zpuit_object_create();
  zpuit_init(labels, 1);
  const ustring_object_t address = make_string("demo*site"), network = make_string("demo"),
                         site = make_string("site"), slide = make_string("/slides/home.zsdl"),
                         message = make_string(state.range(1) ? long_message() : kMessage);
  // The request carries the handles of the labels and strings, so these are destroyed only after
  // the last build.
  const errslide_request_t request{encoding, 1, 1, 3, address, network, site, slide, 0, labels, 1};
  const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
  int32_t status = 0;
  for (auto _ : state) {
    // Every iteration writes into the same two streams with the same request and message, so the
    // final status and lengths stand for all the iterations.
    errslide_build_from_manzsdl(pages[0], pages[1], 2006, &request, message, &status);
    benchmark::DoNotOptimize(status);
  }
  if (status != 1) state.SkipWithError("build failed");
  // The lengths of one build times the iterations; this counts on a build replacing what the
  // streams held rather than adding to it.
  state.SetBytesProcessed(state.iterations() * (mstring_length(pages[0]) + mstring_length(pages[1])));
  for (mstring_object_t p : pages) mstring_object_destroy(p);
  for (ustring_object_t s : {address, network, site, slide, message}) ustring_object_destroy(s);
  zpuit_object_destroy(labels);
}
BENCHMARK(BM_ErrslideBothPages)
    ->ArgNames({"encoding", "long"})
    ->Args({errslide_encoding_utf8, 0})
    ->Args({errslide_encoding_utf16, 0})
    ->Args({errslide_encoding_utf16, 1});

// --- the peer ------------------------------------------------------------------------

std::string escaped(const std::string& text) {
  // libxml2 returns a buffer of its own allocation, which is copied into a std::string and then
  // released with xmlFree.
  xmlChar* e = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(text.c_str()));
  std::string out(reinterpret_cast<const char*>(e));
  xmlFree(e);
  return out;
}

// The search resumes behind the inserted value, so a value that contains the place is not replaced
// again. With "a@X@b" and the value "12", the match at 1 gives "a12b" and the search goes on from
// 3. `place` must not be empty: it would match at every position and the loop would not end.
void replace_all(std::string& text, const std::string& place, const std::string& value) {
  for (size_t at = text.find(place); at != std::string::npos; at = text.find(place, at + value.size())) {
    text.replace(at, place.size(), value);
  }
}

// Only the details page shows `message`; the other page has a fixed sentence. The cut to 768 bytes
// comes before the escaping, so it cannot split an entity, and 768 ampersands still grow to 3840
// bytes. `encoder` is used only when `utf16` is set.
std::string peer_page(bool details, const std::string& message, bool utf16, xmlCharEncodingHandler* encoder) {
  std::string page = internal_errslide_template;
  // The order matters, because a value already inserted is searched for the places after it. The
  // message goes in last, so text in it that looks like a place stays as it is.
  const std::vector<std::pair<std::string, std::string>> places = {
      {"@ENCODING@", utf16 ? "utf-16" : "utf-8"},
      {"@ZSDL_DOCUMENT@", " "},
      {"@ADDRESS_FONT@", "scripts='Cyrillic' pfont='128-4-serif-r' height='12.7'"},
      {"@LEAD_ADDRESS@", " "},
      {"@GO_BACK_BUTTON@", " "},
      {"@SWITCH_FILE@", details ? "message" : "details"},
      {"@TRY_AGAIN@", escaped("Try again")},
      {"@SWITCH_TEXT@", escaped(details ? "Memo" : "Details")},
      {"@VIGNETTE_FONT@", "scripts='Cyrillic' pfont='128-4-serif-r' height='30.0'"},
      {"@ADDRESS@", escaped("demo*site")},
      {"@LEAD_MESSAGE@", "<text>" + escaped(details ? message.substr(0, 768) : "I can't display a slide.") + "</text>"},
  };
  // Each of the eleven places costs its own search through the whole page, and a value of another
  // length moves the rest of the text.
  for (const auto& [place, value] : places) replace_all(page, place, value);
  if (!utf16) return page;
  // Two bytes for the byte order mark and four for each UTF-8 byte, twice what UTF-16 can need. A
  // 1000-byte ASCII page gets 4002 bytes, of which 2002 remain after the final resize.
  std::string out(2 + 4 * page.size(), '\0');
  // FF FE marks little-endian UTF-16. It is written by hand because the UTF-16LE encoder adds no
  // mark.
  out[0] = '\xFF';
  out[1] = '\xFE';
  // Both lengths work in two directions: they go in as the room and the input size, and come back
  // as the bytes written and consumed.
  int out_length = static_cast<int>(out.size() - 2), in_length = static_cast<int>(page.size());
  encoder->output(reinterpret_cast<unsigned char*>(&out[2]), &out_length,
                  reinterpret_cast<const unsigned char*>(page.data()), &in_length);
  out.resize(2 + static_cast<size_t>(out_length));
  return out;
}

void BM_PeerLibxml2BothPages(benchmark::State& state) {
  const bool utf16 = state.range(0) == errslide_encoding_utf16;
  const std::string message = state.range(1) ? long_message() : kMessage;
  // Looked up once outside the loop, so the timing covers the encoding but not the search for the
  // encoder.
  xmlCharEncodingHandler* encoder = xmlFindCharEncodingHandler("UTF-16LE");
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string m = peer_page(false, message, utf16, encoder), d = peer_page(true, message, utf16, encoder);
    bytes = m.size() + d.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// The same argument rows as our builders' benchmark, so the results pair up line by line.
BENCHMARK(BM_PeerLibxml2BothPages)
    ->ArgNames({"encoding", "long"})
    ->Args({errslide_encoding_utf8, 0})
    ->Args({errslide_encoding_utf16, 0})
    ->Args({errslide_encoding_utf16, 1});

// --- rendering the message page --------------------------------------------------------

void BM_ErrslideMessagePageRender(benchmark::State& state) {
  if (!runtime().ok) return state.SkipWithError("units");
  const zpuit_object_t labels = zpuit_object_create();
  zpuit_init(labels, 1);
  const ustring_object_t address = make_string("demo*site"), network = make_string("demo"),
                         site = make_string("site"), slide = make_string("/slides/home.zsdl"),
                         message = make_string(kMessage);
  const errslide_request_t request{errslide_encoding_utf8, 1, 1, 3, address, network, site, slide, 0, labels, 1};
  const mstring_object_t pages[2] = {mstring_object_create(), mstring_object_create()};
  int32_t status = 0;
  // Built once before the loop: only clearing, parsing and rendering are timed. Both pages are
  // built, but only pages[0] is parsed.
  errslide_build_from_manzsdl(pages[0], pages[1], 2006, &request, message, &status);
  const manzsdl_object_t manager = manzsdl_object_create();
  bool ok = status == 1;
  for (auto _ : state) {
    // The manager is reused, so it is emptied before each parse. `ok` latches: after one failure
    // the && chain skips parsing and rendering in the remaining iterations, and the error is
    // reported behind the loop.
    manzsdl_clear(manager);
    ok = ok && manzsdl_parse_perform(manager, errslide_encoding_utf8, manzsdl_version, 1, pages[0], &status) &&
         manzsdl_render_perform(manager, 1, &status);
  }
  if (!ok) state.SkipWithError("render failed");
  manzsdl_object_destroy(manager);
  for (mstring_object_t p : pages) mstring_object_destroy(p);
  for (ustring_object_t s : {address, network, site, slide, message}) ustring_object_destroy(s);
  zpuit_object_destroy(labels);
}
BENCHMARK(BM_ErrslideMessagePageRender)->Unit(benchmark::kMillisecond);

// The message page as SVG: the same shapes, logo (from the template) and
// texts, the message broken into lines by hand since SVG does not wrap.
std::string message_page_svg() {
  const std::string t = internal_errslide_template;
  // The marker is 18 characters long, so `from` is the first character of the embedded file's
  // content and `to` the start of its closing tag.
  const size_t from = t.find("nature='embedded'>") + 18, to = t.find("</file>", from);
  std::string logo;
  for (size_t i = from; i < to; ++i) {
    // Line breaks and indentation are dropped, so that the base64 data forms one unbroken data
    // URI.
    if (t[i] != '\n' && t[i] != ' ') logo += t[i];
  }
  const std::string ink = "#001C46";
  // `cx` is the button's centre: 220 gives a box from 145 to 295, with the label anchored at its
  // middle. The label goes into the markup unescaped, so it must hold no markup characters.
  auto button = [&](int cx, const char* label) {
    return "<rect x='" + std::to_string(cx - 75) + "' y='392' width='150' height='45' rx='15' fill='" + ink +
           "'/><text x='" + std::to_string(cx) + "' y='424' font-family='sans-serif' font-size='22' " +
           "text-anchor='middle' fill='#f0f5f5'>" + label + "</text>";
  };
  // Later shapes paint over earlier ones, so the frame's fill comes first. The stroke reaches 4
  // beyond its rectangle, hence to 44 + 592 + 4 = 640 and 29 + 447 + 4 = 480, the picture's right
  // and bottom edges. The Details tab spans 485 to 575, which puts its text at 530.
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='640' "
         "height='480'>"
         "<rect x='44' y='29' width='592' height='449' rx='50' fill='#f0f5f5'/>"
         "<rect x='44' y='29' width='592' height='447' rx='50' fill='none' stroke='#004699' stroke-width='8'/>"
         "<image x='-5' y='0' width='160' height='120' xlink:href='data:image/png;base64," + logo + "'/>"
         "<text x='185' y='80' font-family='serif' font-weight='bold' font-size='22' fill='" + ink +
         "'>demo*site</text>"
         "<text font-family='sans-serif' fill='" + ink + "'>"
         "<tspan x='75' y='175' font-size='32' font-weight='bold'>I can't display a slide of this</tspan>"
         "<tspan x='75' y='215' font-size='32' font-weight='bold'>Zivaron site.</tspan>"
         "<tspan x='75' y='270' font-size='22'>I found a technical error with this slide. So I suggest</tspan>"
         "<tspan x='75' y='296' font-size='22'>you let the Zivaron site publisher know about this</tspan>"
         "<tspan x='75' y='322' font-size='22'>issue. You can also go back to the previous slide.</tspan></text>" +
         button(220, "Go back") + button(460, "Try again") +
         "<path d='M485 29 h90 v13 a15 15 0 0 1 -15 15 h-60 a15 15 0 0 1 -15 -15 z' fill='#004699'/>"
         "<text x='530' y='52' font-family='sans-serif' font-size='17' text-anchor='middle' "
         "fill='#f0f5f5'>Details</text></svg>";
}

void BM_PeerRsvgMessagePage(benchmark::State& state) {
  const std::string svg = message_page_svg();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  bool ok = true;
  for (auto _ : state) {
    // A new handle for each iteration keeps parsing inside the timing, as it is in our own
    // rendering benchmark.
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
    cairo_t* cr = cairo_create(surface);
    // The surface is reused, so the last picture is wiped with CLEAR; OVER must be set again, or
    // the page would erase instead of draw.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const RsvgRectangle viewport{0, 0, 640, 480};
    // The viewport equals the SVG's own size, so nothing is scaled. A null handle counts as a
    // failure and is not rendered.
    ok = ok && handle != nullptr && rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    if (handle != nullptr) g_object_unref(handle);
  }
  if (!ok) state.SkipWithError("librsvg failed");
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PeerRsvgMessagePage)->Unit(benchmark::kMillisecond);

}  // namespace

// The generated main has no step for starting units, which is why runtime() does it on first use.
BENCHMARK_MAIN();
