// The source view's window; its UI object drives it.
#include "ui_view_source_controller.h"

#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <QKeyEvent>
#include <QPalette>

#include "ui_UIViewSourceWindow.h"
#include "ui_view_source_listener.h"
#include "ui_zorder_mgr.h"

namespace {

// Colours as RGB; the lexer's styles: 0 default, 1 tag, 3 attribute, 5
// number, 6 and 7 quoted values, 9 comment.
struct StyleColour {
  int style;
  QRgb fore;
  QRgb back;  // 0: the default paper
};
// A zero `back` means no paper is set, so black cannot be given as a paper colour here; only style
// 5 has its own. The values carry no alpha byte, which does no harm because QColor::fromRgb
// ignores alpha and makes them opaque.
constexpr StyleColour kStyles[] = {
    {0, 0x000000, 0}, {1, 0x000078, 0}, {3, 0x000080, 0}, {5, 0xFF0000, 0xFFEEEE},
    {9, 0x044C04, 0}, {7, 0x800000, 0}, {6, 0x800000, 0},
};

}  // namespace

// The order matters: setupUi makes the labels and the box, the editor is then placed in that box,
// and onUpdateLanguage measures and fills all of them. The texts are asked of `viewSource` during
// construction, so it must already be able to answer; it is held by reference and must outlive the
// window.
UIViewSourceController::UIViewSourceController(UIViewSourceListener& viewSource)
    : ui_(std::make_unique<Ui::UIViewSourceWindow>()), uiViewSource_(viewSource) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
  UIZOrderMgr::setLevel(this, UIZOrderMgr::siteLevel);
  // The handler only tells the owner. Nothing is closed here; the owner can do that through
  // closeView.
  setCloseRequestHandler([this] { uiViewSource_.viewSourceClosed(); });
  editor_ = new QsciScintilla(ui_->_boxSourceView);
  editor_->installEventFilter(this);
  setScintillaView();
  onUpdateLanguage();
  // Uses the sizes that onUpdateLanguage has just measured, so it has to follow that call.
  setMinimumSize(sizeLabel_.width() + sizeValue_.width() + 8, 3 * sizeLabel_.height() + titleBarHeight() + 63);
}

// Defined here, where the Ui class is complete, because unique_ptr cannot delete a type that is
// only forward-declared.
UIViewSourceController::~UIViewSourceController() = default;

bool UIViewSourceController::eventFilter(QObject* watched, QEvent* event) {
  // The editor keeps Escape for itself: the view closes on it as every dialog does.
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Escape with a modifier such as Shift is left to the editor.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      reject();
      return true;
    }
  }
  return UIDialogController::eventFilter(watched, event);
}

void UIViewSourceController::setScintillaView() {
  // The editor is the lexer's parent, so Qt deletes the two together.
  auto* lexer = new QsciLexerXML(editor_);
  for (const StyleColour& s : kStyles) {
    lexer->setColor(QColor::fromRgb(s.fore), s.style);
    if (s.back != 0) lexer->setPaper(QColor::fromRgb(s.back), s.style);
  }
  editor_->setUtf8(true);
  editor_->setLexer(lexer);
  editor_->setContextMenuPolicy(Qt::NoContextMenu);
  // Scintilla brings its own popup menu besides Qt's context menu policy, so both are turned off.
  editor_->SendScintilla(QsciScintillaBase::SCI_USEPOPUP, 0L);
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginWidth(0, marginWidth);
  editor_->setMarginLineNumbers(0, true);
  editor_->setMarginsForegroundColor(QColor(0xF0, 0xF0, 0xF0));
  editor_->setMarginsBackgroundColor(QColor(0x80, 0x80, 0x80));
  editor_->setWrapMode(QsciScintilla::WrapWord);
  editor_->setSelectionBackgroundColor(palette().color(QPalette::Highlight));
  editor_->setReadOnly(true);
  connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this] { onCaretMoved(); });
  // `caret_` starts at (-1, -1), which no real caret equals, so this call fills the info bar
  // before the caret has moved.
  onCaretMoved();
}

// Returns x as column and y as line. Lines are those of the document, so a wrapped line counts
// once. With the caret after "<é>" at a line's start, `pos - start` is 4 bytes but the column is
// 3.
QPoint UIViewSourceController::caretPosition() const {
  const long pos = editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const long line = editor_->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
  const long start = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
  // Positions are UTF-8 bytes; the column counts characters.
  const long column = editor_->SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, start, pos);
  return {static_cast<int>(column), static_cast<int>(line)};
}

QString UIViewSourceController::infoBarText() const {
  const QPoint caret = caretPosition();
  return QStringLiteral(" %1: %2  %3: %4")
      .arg(uiViewSource_.stringLine())
      .arg(caret.y() + 1)
      .arg(uiViewSource_.stringColumn())
      .arg(caret.x() + 1);
}

// Writes the info bar only when the caret differs from the one last shown; setting `caret_` to
// (-1, -1) first forces a rewrite.
void UIViewSourceController::onCaretMoved() {
  const QPoint caret = caretPosition();
  if (caret == caret_) return;
  caret_ = caret;
  ui_->_infoBar->setText(infoBarText());
}

// Measures afresh from zero, so shorter texts can narrow the columns again. An empty text adds
// nothing to the measures. With an address label of 60 x 16 and a file label of 48 x 16,
// `sizeLabel_` becomes 65 x 16: the wider one plus a gap of 5.
void UIViewSourceController::onUpdateLanguage() {
  setWindowTitle(uiViewSource_.stringTitle());
  sizeLabel_ = sizeValue_ = QSize(0, 0);
  const auto show = [](QLabel& label, const QString& text) {
    label.setText(text);
    label.adjustSize();
    return label.size();
  };
  if (!uiViewSource_.stringAddressTitle().isEmpty()) sizeLabel_ = show(*ui_->_labelAddress, uiViewSource_.stringAddressTitle());
  if (!uiViewSource_.stringAddress().isEmpty()) sizeValue_ = show(*ui_->_address, uiViewSource_.stringAddress());
  if (!uiViewSource_.stringFilenameTitle().isEmpty()) {
    const QSize file = show(*ui_->_labelFilename, uiViewSource_.stringFilenameTitle());
    sizeLabel_ = QSize(std::max(sizeLabel_.width(), file.width()) + 5, std::max(sizeLabel_.height(), file.height()));
  }
  if (!uiViewSource_.stringFilename().isEmpty()) {
    sizeValue_ = sizeValue_.expandedTo(show(*ui_->_filename, uiViewSource_.stringFilename()));
  }
  caret_ = QPoint(-1, -1);  // the labels may have changed
  onCaretMoved();
  fitToContent();
}

// `sizeValue_` only grows here; onUpdateLanguage is what resets it. With labels 65 x 16 and values
// 700 wide, the rows ask for 773 x 29, and the minimum height raises that to 773 x 480.
void UIViewSourceController::fitToContent() {
  // Refresh the file row, which a source update may change.
  ui_->_address->setText(uiViewSource_.stringAddress());
  ui_->_address->adjustSize();
  ui_->_filename->setText(uiViewSource_.stringFilename());
  ui_->_filename->adjustSize();
  sizeValue_ = sizeValue_.expandedTo(ui_->_address->size()).expandedTo(ui_->_filename->size());
  QSize wanted(sizeLabel_.width() + sizeValue_.width() + 8, sizeLabel_.height() + 13);
  wanted = wanted.expandedTo(QSize(minWidth, minHeight)).expandedTo(size());
  if (wanted != size()) resizeKeepingTop(wanted);
  // Needed even without a resize, since no resize event would then lay out the changed rows.
  layoutRows();
  // Scintilla protects a read-only document from changes, so the flag is lifted just for the load.
  editor_->setReadOnly(false);
  editor_->setText(uiViewSource_.stringSource());
  editor_->setReadOnly(true);
}

// With labels 16 high in a 640 x 480 window, the rows start at 5 and 21 and the box at 41 with
// height 435. It ends at 476, leaving the same margin of 4 as at the sides.
void UIViewSourceController::layoutRows() {
  const int y1 = 5;
  const int y2 = y1 + sizeLabel_.height();
  ui_->_labelAddress->setGeometry(4, y1, sizeLabel_.width(), sizeLabel_.height());
  ui_->_address->setGeometry(sizeLabel_.width() + 4, y1, sizeValue_.width(), sizeValue_.height());
  ui_->_labelFilename->setGeometry(4, y2, sizeLabel_.width(), sizeLabel_.height());
  ui_->_filename->setGeometry(sizeLabel_.width() + 4, y2, sizeValue_.width(), sizeValue_.height());
  const QSize box(width() - 8, height() - 2 * sizeLabel_.height() - 13);
  ui_->_boxSourceView->setGeometry(4, y2 + sizeLabel_.height() + 4, box.width(), box.height());
  const int bar = ui_->_infoBar->sizeHint().height();
  // Relative to the box, the editor's parent; the info bar takes its preferred height from the
  // bottom.
  editor_->setGeometry(0, 0, box.width(), box.height() - bar);
  ui_->_infoBar->setGeometry(0, box.height() - bar, box.width(), bar);
}

void UIViewSourceController::resizeEvent(QResizeEvent* event) {
  UIDialogController::resizeEvent(event);
  layoutRows();
}
