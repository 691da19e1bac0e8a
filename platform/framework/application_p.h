// What the framework's own parts use of the program's handling of termination signals.
#pragma once

#include <signal.h>

namespace fw::detail {

// While one lives, SIGTERM, SIGHUP and SIGINT end the process at once, as they do by
// default, where Run would otherwise quit the program with them once its event loop
// runs: for a wait of the start-up, before the program has anything to save. One that
// came before it was made ends the process as it is made. Where one was ignored when
// Run began, or is handled by somebody else, it stays so.
class EndOnQuitSignals {
 public:
  EndOnQuitSignals();
  ~EndOnQuitSignals();
  EndOnQuitSignals(const EndOnQuitSignals&) = delete;
  EndOnQuitSignals& operator=(const EndOnQuitSignals&) = delete;

  static constexpr int kSignals = 3;

 private:
  struct sigaction replaced_[kSignals] {};
  bool taken_[kSignals]{};
};

}  // namespace fw::detail
