// The library's and the controller's life cycle for one controller.
#pragma once

#include <cstdint>

class ZprtController;

class ZprtModule {
 public:
  explicit ZprtModule(ZprtController& controller) : controller_(controller) {}
  // Stops what is still running.
  ~ZprtModule() { stop(); }
  ZprtModule(const ZprtModule&) = delete;
  ZprtModule& operator=(const ZprtModule&) = delete;

  // Initialises the library, then starts a controller. A failure's code goes
  // to the controller's last error and the handle stays 0.
  bool start();
  // Stops the controller when there is one, then finalises the library.
  bool stop();
  bool isValid() const { return handle_ != 0; }
  int32_t zprtHandle() const { return handle_; }
  // Nothing to do when already initialised by this module.
  bool initLibrary();
  // Nothing to do when not initialised by this module.
  bool finalizeLibrary();

 private:
  // The library's own code for a failed life-cycle call, `which` 1 for
  // initialisation and 2 for finalisation.
  int32_t stateCode(int which) const;

  ZprtController& controller_;
  bool initLibrary_ = false;
  int32_t handle_ = 0;
};
