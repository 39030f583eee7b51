// The screens that Qt knows.
#pragma once

#include "screen_source.h"

class QtScreenSource : public ScreenSource {
 public:
  std::vector<ScreenInfo> screens() const override;
  int mainScreen() const override;
};
