// Turns a launch record into the one program to start: a terminal emulator running
// ssh, sftp, an FTP client or telnet, or xdg-open with an sftp:// or ftp:// address.
// Every value of the record ends up in its own argv entry; no local shell is involved.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "resources/scripts/launch/launch_record.h"

namespace launchscript {

// What the planner needs to know about this machine; the real one searches PATH and
// runs programs, tests hand in fakes.
struct SystemAccess {
  // Absolute path of the named executable on the search path, or nothing.
  std::function<std::optional<std::string>(const std::string& name)> find_program;
  // Output lines of a program run with the given argv (argv[0] absolute); empty when
  // it fails. Only used for "ssh -Q ..." questions, which carry no record values.
  std::function<std::vector<std::string>(const std::vector<std::string>& argv)> read_lines;
};

struct LaunchPlan {
  std::vector<std::string> argv;  // argv[0] is an absolute path
  // Non-empty when sshpass is to type the password; the password then reaches it
  // through a private pipe whose path goes into argv[*password_path_arg].
  std::string password;
  std::optional<std::size_t> password_path_arg;
  std::vector<std::string> notes;  // settings that were left out, for standard error
};

struct PlanResult {
  std::optional<LaunchPlan> plan;
  std::string error;             // why nothing is started, when there is no plan
  bool missing_program = false;  // the refusal is this machine's lack, not the record's fault
};

PlanResult PlanLaunch(const LaunchRecord& record, const SystemAccess& system);

// One word for a POSIX shell (sh, bash, zsh; also csh and fish), quoted so that
// nothing in it is expanded.
std::string QuoteForShell(const std::string& text);

// The command the remote login shell runs: change to dir, run the user's commands,
// then stay in an interactive login shell. Empty when there is nothing to do.
std::string RemoteCommand(const std::string& dir, const std::string& commands);

// Percent-encoding of everything but the unreserved characters (and '/' when asked).
std::string PercentEncode(const std::string& text, bool keep_slash);

}  // namespace launchscript
