// The driver's side of the X server: the top-level windows as the server sees
// them, real input through XTest and grabs of the root window. Without a
// window manager every top-level window is a child of the root; under one, a
// managed window sits in the manager's frame and is reported with the
// frame's rectangle beside its own.
#pragma once

#include <QImage>
#include <chrono>
#include <string>
#include <vector>

// Xlib stays out of the header: its macros (None, Bool, Status) clash with Qt.
struct _XDisplay;

namespace e2e {

struct TopWindow {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool overrideRedirect = false;  // menus and tooltips
  std::string title;              // _NET_WM_NAME, else WM_NAME
  // The rectangle on screen with the window manager's frame (the window's own without one).
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
};

class XSession {
 public:
  // Opens $DISPLAY and checks for XTest; throws a failure when either is missing.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }

  // The viewable top-level windows, bottom to top: the root's children, or
  // under a window manager the client in each frame. Windows that vanish
  // while they are read are left out.
  std::vector<TopWindow> viewableWindows();

  // True once a window manager announces itself on the root window.
  bool windowManagerRuns();
  // Under a window manager, waits up to `limit` until it has handled every
  // request that reached it before this call (the player's raises among
  // them): it answers a frame-extents request made after them, and handles
  // its requests in order. True at once without one; false on time-out.
  bool syncWindowManager(std::chrono::milliseconds limit);
  // Asks for `window` to close as the window manager's close button does:
  // through the manager when one runs, else by WM_DELETE_WINDOW.
  void closeWindow(unsigned long window);

  // True when the input focus is on `window` or inside it.
  bool hasFocus(unsigned long window);
  // Gives `window` the focus as a task bar does: through the window manager
  // when one runs, else by setting the input focus.
  void activate(unsigned long window);

  // Input, each event flushed and synchronised with the server.
  void moveTo(int x, int y);
  // Moves in `steps` even steps from the current pointer position.
  void glideTo(int x, int y, int steps);
  void button(unsigned button, bool press);
  void click(int x, int y, unsigned button);
  // Presses and releases the key for `keysym`, with Shift when the keysym
  // sits on the shifted level of its key.
  void key(unsigned long keysym);
  void type(const std::string& ascii);
  // Presses and releases the key for `keysym` with Control held.
  void controlKey(unsigned long keysym);

  // The CLIPBOARD selection as UTF-8, asked of its owner and waited for up
  // to `limitMs`; empty when there is none or no answer came.
  std::string clipboardText(int limitMs);

  // The screen's pixels in the rectangle, read from the root window.
  QImage grab(int x, int y, int width, int height);

 private:
  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned long probe_ = 0;  // an unmapped window of the driver's, for syncWindowManager
  int width_ = 0, height_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
};

}  // namespace e2e
