// Windows that appear and disappear by fading their opacity.
#pragma once

class QWidget;

class FadeInOut {
 public:
  static constexpr int fadeMs = 300;
  static constexpr int orderOutMs = 400;

  // Shows `window` at opacity 0 and fades it to 1 over fadeMs. The caller
  // orders it among the other windows.
  static void fadeWindowIn(QWidget* window);
  // Fades `window` to 0 over fadeMs and hides it orderOutMs after the call.
  // The window is held (WindowLife) until it is hidden.
  static void fadeWindowOut(QWidget* window);
};
