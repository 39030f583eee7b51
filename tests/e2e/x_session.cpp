/*
 * Drives an X server for a test over a single Xlib connection: it lists top-level windows, asks
 * for focus or closing, injects pointer and key events through XTest, and reads the clipboard and
 * screen pixels. The constructor opens the connection and records the root window and screen size
 * that the other methods build on. Whether a request goes through a window manager is decided
 * afresh at each call by windowManagerRuns(), so a manager may start in mid-session. XSync after a
 * request means that the server has processed it, not that a manager or client has reacted;
 * syncWindowManager() waits for the manager, and callers poll for the rest. X errors are
 * swallowed, so failures show only in return values.
 */
#include "x_session.h"

#include <QColor>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "failure.h"

// After Qt: Xlib's macros would clash with its headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

namespace {

// Windows come and go between a query and a read: their errors are expected
// and the caller sees the failed read instead.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A short pause between input events so that each is its own event for the
// player, not a pacing of the test.
void pace() { std::this_thread::sleep_for(std::chrono::milliseconds(8)); }

// Reads at most 1024 units of 32 bits, so text beyond 4096 bytes is cut. A missing property,
// another type or a format other than 8-bit gives an empty string, which viewableWindows() takes
// as the sign to try the older title property.
std::string textProperty(Display* d, Window w, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) != Success)
    return {};
  std::string text;
  if (data != nullptr && actual == type && format == 8) text.assign(reinterpret_cast<char*>(data), count);
  // Xlib allocates the buffer even for a property of no length, so it is freed whether or not its
  // content was used.
  if (data != nullptr) XFree(data);
  return text;
}

}  // namespace

XSession::XSession() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') throw Failure("DISPLAY is not set: run the driver under xvfb-run");
  display_ = XOpenDisplay(name);
  if (display_ == nullptr) throw Failure(std::string("cannot open the X display ") + name);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    // The destructor does not run for a constructor that throws, so the connection is closed by
    // hand here.
    XCloseDisplay(display_);
    throw Failure("the X server has no XTest extension");
  }
  // Xlib's default handler ends the process on a protocol error. The handler belongs to the whole
  // process, not to this connection, and stays in place after the session is destroyed.
  XSetErrorHandler(ignoreErrors);
  root_ = DefaultRootWindow(display_);
  width_ = DisplayWidth(display_, DefaultScreen(display_));
  height_ = DisplayHeight(display_, DefaultScreen(display_));
}

XSession::~XSession() {
  if (display_ == nullptr) return;
  if (probe_ != 0) XDestroyWindow(display_, probe_);
  XCloseDisplay(display_);
}

namespace {

// Asks for zero bytes of the property: only its type matters, and a nonzero type means that the
// property exists. Window managers set WM_STATE on the client windows they manage, which tells a
// client from the frame around it.
bool hasWmState(Display* d, Window w) {
  const Atom state = XInternAtom(d, "WM_STATE", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, w, state, 0, 0, False, AnyPropertyType, &actual, &format, &count, &after,
                                        &data) == Success &&
                     actual != 0;
  if (data != nullptr) XFree(data);
  return found;
}

// The client window inside a frame: the first descendant with WM_STATE.
Window clientOf(Display* d, Window frame, int depth) {
  if (hasWmState(d, frame)) return frame;
  // The depth counts the levels still to search below this window: a call with 3 looks at the
  // frame itself and at three generations under it.
  if (depth == 0) return 0;
  Window rootOut = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, frame, &rootOut, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = clientOf(d, children[i], depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

// XQueryTree lists children in stacking order, bottom first, and the loop keeps that order, so the
// last entry is the topmost window.
std::vector<TopWindow> XSession::viewableWindows() {
  std::vector<TopWindow> windows;
  Window rootOut = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  XSync(display_, False);
  if (!XQueryTree(display_, root_, &rootOut, &parent, &children, &count)) return windows;
  const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const bool managed = windowManagerRuns();
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
    TopWindow w;
    w.id = children[i];
    // Both rectangles start as those of the root's child. For a managed window the block below
    // replaces only the client's own rectangle and id, and the frame fields keep these values.
    w.x = w.frameX = a.x;
    w.y = w.frameY = a.y;
    w.width = w.frameWidth = a.width;
    w.height = w.frameHeight = a.height;
    w.overrideRedirect = a.override_redirect;
    // Override-redirect windows such as menus bypass the manager and have no frame, so they are
    // reported as they are even when a manager runs.
    if (managed && !a.override_redirect) {
      // The manager's own windows (frames without a client) are left out.
      const Window client = clientOf(display_, children[i], 3);
      XWindowAttributes c;
      Window child = 0;
      // A client's attributes give its position relative to its parent, so its origin is
      // translated to root coordinates instead: a client at 4,24 inside a borderless frame at
      // 100,50 is reported at 104,74.
      if (client == 0 || !XGetWindowAttributes(display_, client, &c) ||
          !XTranslateCoordinates(display_, client, root_, 0, 0, &w.x, &w.y, &child)) {
        continue;
      }
      w.id = client;
      w.width = c.width;
      w.height = c.height;
    }
    w.title = textProperty(display_, w.id, netName, utf8);
    if (w.title.empty()) w.title = textProperty(display_, w.id, XA_WM_NAME, XA_STRING);
    windows.push_back(w);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

bool XSession::windowManagerRuns() {
  const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display_, root_, check, 0, 1, False, XA_WINDOW, &actual, &format, &count,
                                        &after, &data) == Success &&
                     actual == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// Uses the probe window as a marker in the manager's queue: once the answer to this request shows
// up as a property change on the probe, the requests queued before it have been handled. A false
// return means only that no answer came in time.
bool XSession::syncWindowManager(std::chrono::milliseconds limit) {
  if (!windowManagerRuns()) return true;
  const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  if (probe_ == 0) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // Created once, never mapped and reused by later calls. Without PropertyChangeMask the server
    // would not report the manager's answer to this connection.
    probe_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                           &attributes);
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.format = 32;
  e.xclient.window = probe_;
  e.xclient.message_type = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
  // A manager selects these substructure events on the root window, so this mask is what gets the
  // message to it.
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(display_, False);
  // The manager sets the extents on the probe, a new value each time.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XEvent reply{};
    while (XCheckTypedWindowEvent(display_, probe_, PropertyNotify, &reply)) {
      if (reply.xproperty.atom == extents) return true;
    }
    // The deadline is tested after the events have been drained, so even a limit of zero looks
    // once for the answer.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XSync(display_, False);
  }
}

// Only sends the request. The window disappears later, when its owner acts on it, and the owner
// may refuse, so a caller has to wait for the result itself.
void XSession::closeWindow(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.format = 32;
  if (windowManagerRuns()) {
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // a pager's request, as a click on the frame is the manager's own
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client has selected.
    XSendEvent(display_, window, False, NoEventMask, &e);
  }
  XSync(display_, False);
}

// Walks from the focused window up through its parents. No focus and PointerRoot are special
// values rather than windows, so they end the walk with false, as does reaching the root; the
// limit of 64 levels bounds the number of queries.
bool XSession::hasFocus(unsigned long window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Up from the focus to the root: the focus may sit in a child of the window.
  for (int depth = 0; focus != 0 && focus != PointerRoot && focus != root_ && depth < 64; ++depth) {
    if (focus == window) return true;
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, focus, &rootOut, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

void XSession::activate(unsigned long window) {
  if (windowManagerRuns()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.format = 32;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.data.l[0] = 2;  // a pager's request: the user's, which no focus rule holds back
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    // The server refuses the focus for a window that is not viewable, and that error is swallowed,
    // so hasFocus() is the way to learn whether this worked.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  }
  XSync(display_, False);
}

void XSession::moveTo(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
  // The position is remembered here rather than asked of the server, and glideTo() starts from it;
  // before the first move it is 0,0.
  pointerX_ = x;
  pointerY_ = y;
  pace();
}

void XSession::glideTo(int x, int y, int steps) {
  // The start is copied first because moveTo() overwrites the stored position at every step.
  // Multiplying before dividing makes the last step land exactly on the target: 0 to 10 in 4 steps
  // gives 2, 5, 7, 10. With no steps the pointer stays put.
  const int fromX = pointerX_, fromY = pointerY_;
  for (int i = 1; i <= steps; ++i) moveTo(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
}

// A press lasts until the matching release is sent, so a drag is a press, a glideTo() and a
// release.
void XSession::button(unsigned button, bool press) {
  XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
  XSync(display_, False);
  pace();
}

void XSession::click(int x, int y, unsigned b) {
  moveTo(x, y);
  button(b, true);
  button(b, false);
}

void XSession::key(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) throw Failure("no key on the keyboard gives keysym " + std::to_string(keysym));
  // Level 0 is the plain key and level 1 the shifted one. For 'A' the plain level gives 'a' and
  // the shifted one matches, so Shift is held; a keysym found on level 0 is sent without it.
  const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym && XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
  const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
  if (shift) {
    XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
    XSync(display_, False);
  }
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
  pace();
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  // Shift goes up only after the key has been released, so it covers the whole stroke.
  if (shift) {
    XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
    XSync(display_, False);
  }
  pace();
}

// A character without a key makes key() throw after the ones before it have been typed. Newline
// and tab are not Latin-1 keysyms; send those through key() with XK_Return or XK_Tab.
void XSession::type(const std::string& ascii) {
  for (const char c : ascii) {
    // Latin-1 keysyms are the characters themselves.
    key(static_cast<unsigned char>(c));
  }
}

void XSession::controlKey(unsigned long keysym) {
  const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
  XTestFakeKeyEvent(display_, control, True, CurrentTime);
  XSync(display_, False);
  key(keysym);
  XTestFakeKeyEvent(display_, control, False, CurrentTime);
  XSync(display_, False);
  pace();
}

std::string XSession::clipboardText(int limitMs) {
  const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const Atom property = XInternAtom(display_, "ZPRT_E2E_CLIPBOARD", False);
  // The owner of the selection writes its answer into a property of this window. A new window for
  // each call keeps a late answer to an earlier call from being taken for this one.
  const Window requestor = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display_, clipboard, utf8, property, requestor, CurrentTime);
  XFlush(display_);
  std::string text;
  XEvent event;
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!(answered = XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event)) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A property of None means that the conversion was refused or that nobody owns the clipboard.
  if (answered && event.xselection.property != None) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4 MiB (1 << 20 units of 4 bytes) and deletes the property afterwards. An owner
    // that wants to send in pieces (INCR) answers in format 32, so the format test leaves the text
    // empty.
    if (XGetWindowProperty(display_, requestor, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 8) {
      text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
  }
  XDestroyWindow(display_, requestor);
  return text;
}

QImage XSession::grab(int x, int y, int width, int height) {
  // XGetImage fails as a whole when part of the rectangle lies outside the root window, so this is
  // checked first to give a failure that names the zone.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > width_ || y + height > height_) {
    throw Failure("the zone to grab (" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                  "x" + std::to_string(height) + ") is not on the screen");
  }
  XSync(display_, False);
  XImage* image = XGetImage(display_, root_, x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw Failure("XGetImage failed on the root window");
  QImage out(width, height, QImage::Format_RGB32);
  // Scales a colour channel of any width to 0..255. For mask 0xF800 the shift is 11 and the
  // maximum 31, so a raw value of 16 becomes 16 * 255 / 31 = 131; an 8-bit channel comes out
  // unchanged. The zero-mask test also keeps the shift loop from running forever.
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int row = 0; row < height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
    for (int col = 0; col < width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      line[col] = qRgb(channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace e2e
