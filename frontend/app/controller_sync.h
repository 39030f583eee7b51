// Whether a turn is open: from a successful sync enter until the matching
// successful sync leave.
#pragma once

class ZprtController;

class ControllerSync {
 public:
  explicit ControllerSync(ZprtController& controller) : controller_(controller) {}

  // Opens a turn; a failure's status goes to the controller's last error.
  bool enter(int elapsedMs);
  // Closes the turn and gives the library's delay before the next one
  // (negative: none asked for).
  bool leave(int* nextMs);
  bool isEntered() const { return entered_; }

 private:
  ZprtController& controller_;
  bool entered_ = false;
};
