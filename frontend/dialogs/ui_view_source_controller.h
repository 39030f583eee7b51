// The source view's window: the site's address and the file's name above
// the document, coloured as XML, numbered, wrapped and read-only, with the
// caret's line and column under it. It grows to fit and never shrinks.
#pragma once

#include <QPoint>
#include <QSize>
#include <memory>

#include "ui_dialog_controller.h"

namespace Ui {
class UIViewSourceWindow;
}
class QsciScintilla;
class UIViewSourceListener;

class UIViewSourceController : public UIDialogController {
 public:
  static constexpr int minWidth = 640;
  static constexpr int minHeight = 480;
  static constexpr int marginWidth = 35;

  explicit UIViewSourceController(UIViewSourceListener& viewSource);
  ~UIViewSourceController() override;
  Ui::UIViewSourceWindow& ui() const { return *ui_; }
  QsciScintilla& editor() const { return *editor_; }

  // Title, rows and measures from the texts, then fitToContent.
  void onUpdateLanguage();
  void onUpdateViewSource() { fitToContent(); }
  // The window at least 640 x 480 and as large as its rows need, never
  // smaller than it is; the rows at the top, the document below.
  void fitToContent();
  // Centred on the pointer, the pointer on the title bar.
  void moveUnderCursor() { placeAt(std::nullopt, Anchor::titleBar); }
  // The caret's column (characters) and line, from 0.
  QPoint caretPosition() const;
  // " Line: 12  Character: 5" for the caret, counted from 1.
  QString infoBarText() const;
  void closeView() { closeWindow(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setScintillaView();
  void layoutRows();
  void onCaretMoved();

  std::unique_ptr<Ui::UIViewSourceWindow> ui_;
  UIViewSourceListener& uiViewSource_;
  QsciScintilla* editor_;
  QSize sizeLabel_, sizeValue_;
  QPoint caret_{-1, -1};  // as last shown
};
