// Keeps a window alive while something still works on it: a window released
// during a fade or a glide is deleted only once the last of them ends.
#pragma once

class QWidget;

class WindowLife {
 public:
  // Something begins to work on `window`.
  static void hold(QWidget* window);
  // That work ended; a released window with no work left is deleted later.
  static void unhold(QWidget* window);
  // The owner lets go of `window`: deleted later, at once when nothing holds it.
  static void release(QWidget* window);
  // Works still running on `window`.
  static int holds(const QWidget* window);
};
