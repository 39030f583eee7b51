// The window of a dialog or pop-up that the library opens and closes. The
// user's attempts to close it (close box, Esc, a Cancel wired to close) are
// reported once through the close-request handler and refused unless the
// library answers with closeWindow, its hide, at once; only closeWindow
// closes it. The window floats above sites and pastille.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QMoveEvent;

// Lets a window go once the event that may be running inside it is over: a
// hide answering the window's own close arrives within that close.
template <typename Window>
void disposeWindowLater(std::unique_ptr<Window>& window) {
  if (window) window.release()->deleteLater();
}

class UIDialogController : public QDialog {
 public:
  // Where a window goes when it has no remembered place, the pointer being
  // at its horizontal centre in both cases.
  enum class Anchor {
    quarterHeight,  // a quarter of the window's height above its lower edge
    titleBar,       // on the middle of the title bar
  };

  explicit UIDialogController(QWidget* parent = nullptr);
  ~UIDialogController() override = default;

  // Runs for every refused close (none: the close is refused silently).
  void setCloseRequestHandler(std::function<void()> handler) { closeRequest_ = std::move(handler); }
  // Closes the window; the one close that is obeyed. Quiet when the window
  // is hidden already; during a close request it lets that close through.
  void closeWindow();
  // True only while closeWindow runs.
  bool shouldClose() const { return shouldClose_; }
  // Esc and reject() take the road of the close box.
  void reject() override;
  // Shows the window in front of every other one, as the active window.
  void makeKeyAndOrderFront();
  // Makes the window's widgets if they are not made yet. They are made at the
  // first show (or first look), as their texts load the fonts, which start-up
  // should not wait for.
  void ensureContent();
  bool contentMade() const { return contentMade_; }

  // The window's top-left corner in Qt's global space, frame included.
  QPoint frameOrigin() const;
  // Moves the frame's top-left corner to `origin`.
  void moveFrameTo(QPoint origin);
  // Height of the title bar (frame height less content height; 0 without a frame).
  int titleBarHeight() const;
  // The frame's top-left corner under the pointer for `anchor`.
  QPoint originUnderPointer(Anchor anchor) const;
  // Moves the window to `remembered` when its frame there shares an area with
  // some screen's work area, else under the pointer for `anchor`.
  void placeAt(const std::optional<QPoint>& remembered, Anchor anchor);
  // Moves the frame wholly into the work area of the screen nearest the
  // pointer (a frame larger than the area starts at its top left).
  void keepOnScreen();
  // Resizes the content to `contentSize` keeping the top edge in place.
  void resizeKeepingTop(QSize contentSize);
  // Resizes the content to `contentSize` keeping the centre in place.
  void resizeKeepingCentre(QSize contentSize);

 protected:
  // Makes the widgets and brings them to the state the window follows.
  virtual void makeContent() {}
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Once the manager's frame is known, brings a window placed by the pointer
  // wholly on screen again.
  void keepFrameOnScreen();
  // Reports the user's close unless the window closes itself; true to allow.
  bool windowShouldClose();

  std::function<void()> closeRequest_;
  // The button the form made the default: Return presses it unless another
  // button holds the focus, which then is the default while it does.
  QPointer<QPushButton> mainDefault_;
  bool shouldClose_ = false;
  bool inCloseRequest_ = false;  // the handler runs
  bool closeAnswered_ = false;   // closeWindow came while it ran
  bool closePending_ = false;    // reported, no answer yet: later requests are dropped
  bool contentMade_ = false;
  bool frameUnknown_ = false;    // placed by the pointer before the manager's frame was known
};
