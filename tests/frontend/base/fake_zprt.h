// A stand-in for the library behind the front-end's function table: it
// records every call, hands out the commands scripted for each turn, and
// fails the call numbered `failCall` with `failStatus`.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zprt_api.h"

struct FakeZprt {
  static FakeZprt& the();
  static const ZprtApi& api();
  void reset() { *this = FakeZprt(); }

  // Script.
  int failCall = 0;  // 1-based; 0: nothing fails
  int32_t failStatus = 999000042;
  int stateWorks = 1;  // zprt_library_get_state's result
  std::deque<std::vector<int>> turns;  // the commands each turn's enter queues, oldest turn first
  std::deque<int> delays;              // each leave's delay; -1 when none is left
  std::function<void(int kind)> onPop;  // runs inside every pop, after it succeeded

  // What happened.
  std::vector<std::string> calls;
  std::vector<int> reports;                 // kinds of the reports, in order
  std::vector<std::string> addresses;       // texts of the address reports
  std::vector<int> displayCounts;           // of the GUI information reports
  std::map<int32_t, int> livePools;         // pool id -> kind of the pop that made it
  std::vector<int32_t> freed;
  int32_t nextPool = 1;
  int turnsEntered = 0;
  bool turnOpen = false;

  // Bookkeeping of the fake functions.
  bool fails(const char* name, int32_t* status);
  std::vector<int> pending;
  std::deque<std::vector<uint8_t>> storage;  // bytes handed out by pops
};
