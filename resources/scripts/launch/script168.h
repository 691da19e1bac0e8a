// The launch script: reads the framed parameters, takes the one text parameter as the
// launch record and starts the client it names, detached.
#pragma once

#include <ostream>
#include <string_view>

#include "resources/scripts/launch/launch_plan.h"

namespace launchscript {

constexpr int kExitStarted = 0;
constexpr int kExitRefused = 1;      // bad frame or record; nothing started
constexpr int kExitCannotStart = 2;  // the machine lacks a program, or a start failed

// input: everything read from standard input; wiped once read, as it may hold a
// password. Messages go to err.
int RunLaunchScript(std::string& input, std::ostream& err);

// Frame and record checks only, with the machine handed in; no process is started.
// On success *plan holds what RunLaunchScript would start.
int PlanFromInput(std::string_view input, const SystemAccess& system, LaunchPlan* plan,
                  std::ostream& err);

}  // namespace launchscript
