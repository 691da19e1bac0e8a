// Turns a launch record into the one program to start: a terminal emulator running
// ssh, sftp, an FTP client or telnet, or xdg-open with an sftp:// or ftp:// address.
// Every value of the record ends up in its own argv entry, or quoted in lftp's own
// commands; no local shell is involved. A terminal never sees record values: it runs a
// fixed command that reads what to run from a private file (see exec_file.h), since
// some terminals hand their command line to a shell.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/launch_record.h"

namespace launchscript {

// What the planner needs to know about this machine; the real one searches PATH and
// runs programs, tests hand in fakes.
struct SystemAccess {
  // Absolute path of the named executable on the search path, or nothing.
  std::function<std::optional<std::string>(const std::string& name)> find_program;
  // Output lines of a program run with the given argv (argv[0] absolute); empty when
  // it fails. Used for "ssh -Q ..." and "ssh-keygen -F <checked host>".
  std::function<std::vector<std::string>(const std::vector<std::string>& argv)> read_lines;
  // The path with every symbolic link resolved; when unset, the path itself.
  std::function<std::optional<std::string>(const std::string& path)> real_path;
  // Bytes the arguments of a program started here may take, pointers included; 0 for the
  // usual 2 MiB less room for the environment.
  std::size_t exec_budget = 0;
};

// Linux starts no program with an argument longer than this (32 pages of 4 KiB, the
// closing NUL included).
inline constexpr std::size_t kMaxArgument = 32 * 4096 - 1;

struct LaunchPlan {
  // argv[0] is an absolute path. For a terminal this is the terminal and its option
  // that takes the command to run; the command itself is added at start.
  std::vector<std::string> argv;
  // For a terminal: what runs inside it, handed over through a private file. Empty
  // (no argv) for a file-transfer client.
  ExecPlan exec;
  // Non-empty when the stored password is typed for the client (exec.password_argv);
  // it then reaches the exec mode through a private pipe.
  std::string password;
  std::vector<std::string> notes;  // what was left out or is left to the client, and why
  // For a file-transfer client: what the desktop's opener is asked to open, in words.
  std::string opens;
};

struct PlanResult {
  std::optional<LaunchPlan> plan;
  std::string error;             // why nothing is started, when there is no plan
  bool missing_program = false;  // the refusal is this machine's lack, not the record's fault
};

PlanResult PlanLaunch(const LaunchRecord& record, const SystemAccess& system);

// One word for the remote login shell, quoted so that nothing in it is expanded: right
// in sh, bash, zsh and fish (where \\ and \' are escapes even inside single quotes),
// and in csh for text without line breaks.
std::string QuoteForShell(const std::string& text);

// The command the remote login shell runs: change to dir, run the user's commands through
// eval, then stay in an interactive login shell. Empty when there is nothing to do.
std::string RemoteCommand(const std::string& dir, const std::string& commands);

// The longest stored password that is typed for a client: ssh reads no more.
inline constexpr std::size_t kMaxTypedPassword = 1023;

// Percent-encoding of everything but the unreserved characters (and '/' when asked).
std::string PercentEncode(const std::string& text, bool keep_slash);

}  // namespace launchscript
