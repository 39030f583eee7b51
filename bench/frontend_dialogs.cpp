// The source view on a 256 KiB document: setting it (text, XML lexing and
// the window's fitting) and 1,000 caret moves with the info bar following,
// each beside a bare QsciScintilla with the same lexer doing the same.
#include <benchmark/benchmark.h>

#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <memory>
#include <string>

#include "frontend_bench.h"
#include "../tests/frontend/base/fake_zprt.h"
#include "ui_view_source.h"
#include "ui_view_source_controller.h"
#include "zp_screen_mgr.h"
#include "zprt_controller.h"

namespace {

// Holds the bytes that the view's record points into, so it must stay unchanged while such a
// record is in use.
std::string g_source;
// The fake's function table with one entry replaced. It is filled by ViewFixture before the
// controller is built from it.
ZprtApi g_api;

// A zsdl-like document of about 256 KiB.
std::string document() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zsdl version=\"1\">\n";
  // The size is tested before each layer, so the text ends up slightly over 262,144 bytes: by at
  // most part of one layer, plus the closing tag.
  for (int i = 0; out.size() < 256 * 1024; ++i) {
    out += "  <!-- layer " + std::to_string(i) + " -->\n";
    out += "  <layer id=\"l" + std::to_string(i) + "\" x='12' y='34' opacity=\"0.75\">\n";
    // The two escapes are the UTF-8 bytes of one accented letter, so the text has fewer characters
    // than bytes.
    out += "    <text font=\"sans\" size=\"14\">Caf\xC3\xA9 number " + std::to_string(i) + "</text>\n  </layer>\n";
  }
  return out + "</zsdl>\n";
}

int wrapViewsource(int32_t h, viewsource_record* r, int32_t* s, int32_t* pool) {
  // The fake fills the record first, and its 0 is passed on untouched. Only then is the content
  // pointed at g_source, without a copy.
  if (!FakeZprt::api().zprt_ui_viewsource_command_update_viewsource_pop(h, r, s, pool)) return 0;
  r->source_content = {static_cast<uint32_t>(g_source.size()), reinterpret_cast<const uint8_t*>(g_source.data())};
  return 1;
}

// A started controller on the fake whose source view is open.
struct ViewFixture {
  ViewFixture() {
    g_source = document();
    // The order matters: reset the fake, take its table, swap the entry, build the controller,
    // queue the turn, then start. The view is looked up only after the start.
    FakeZprt::the().reset();
    g_api = FakeZprt::api();
    g_api.zprt_ui_viewsource_command_update_viewsource_pop = &wrapViewsource;
    controller = std::make_unique<ZprtController>(g_api);
    // One turn with three commands: the language, the document, then showing the window.
    FakeZprt::the().turns = {{ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE,
                              ZPRT_UI_VIEWSOURCE_COMMAND_SHOW}};
    controller->start();
    view = static_cast<UIViewSource*>(controller->uifactory().findObject(UIViewSource::classId));
  }
  std::unique_ptr<ZprtController> controller;
  UIViewSource* view = nullptr;
};

// The peer: a shown editor of the same size with the same lexer, wrapping and margin.
struct BareEditor {
  BareEditor() {
    editor.setUtf8(true);
    // The editor is the lexer's parent, so Qt deletes the lexer together with it.
    editor.setLexer(new QsciLexerXML(&editor));
    editor.setWrapMode(QsciScintilla::WrapWord);
    editor.setMarginType(0, QsciScintilla::NumberMargin);
    editor.setMarginWidth(0, UIViewSourceController::marginWidth);
    editor.setReadOnly(true);
    editor.resize(632, 420);
    editor.show();
  }
  QsciScintilla editor;
};

void BM_SourceViewSetDocument(benchmark::State& state) {
  ViewFixture f;
  UIViewSourceController& window = *f.view->viewSourceController();
  for (auto _ : state) {
    // The handler is called directly, so the controller's start and the showing of the window stay
    // outside the timing.
    window.onUpdateViewSource();
    window.editor().recolor();  // lex the whole document now, not when painted
    benchmark::DoNotOptimize(window.editor().length());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_source.size()));
}
BENCHMARK(BM_SourceViewSetDocument)->Unit(benchmark::kMillisecond);

void BM_QsciSetDocument(benchmark::State& state) {
  g_source = document();
  // Decoded once before the loop, so building the QString is not part of the peer's time.
  const QString text = QString::fromUtf8(g_source);
  BareEditor bare;
  for (auto _ : state) {
    bare.editor.setText(text);
    bare.editor.recolor();
    benchmark::DoNotOptimize(bare.editor.length());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_source.size()));
}
BENCHMARK(BM_QsciSetDocument)->Unit(benchmark::kMillisecond);

void caretMoves(QsciScintilla& editor, benchmark::State& state) {
  const int lines = editor.lines();
  for (auto _ : state) {
    // Each move jumps 37 lines and steps one column: (0, 0), (37, 1), (74, 2) and so on. Lines
    // wrap at the end of the document and columns after 19. An empty editor still reports one
    // line, so the remainder is defined.
    for (int i = 0; i < 1000; ++i) editor.setCursorPosition((i * 37) % lines, i % 20);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

void BM_SourceViewCaretMoves(benchmark::State& state) {
  ViewFixture f;
  caretMoves(f.view->viewSourceController()->editor(), state);
}
BENCHMARK(BM_SourceViewCaretMoves)->Unit(benchmark::kMillisecond);

void BM_QsciCaretMoves(benchmark::State& state) {
  g_source = document();
  BareEditor bare;
  bare.editor.setText(QString::fromUtf8(g_source));
  caretMoves(bare.editor, state);
}
BENCHMARK(BM_QsciCaretMoves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return frontend_bench_main(argc, argv); }
