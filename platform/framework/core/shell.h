// Runs one external program and waits for it. The program is started directly from
// an argument vector: no shell ever parses a command line, so no argument can change
// what runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct ShellResult {
  // False when the program could not be started (not found, not executable, ...).
  bool started = false;
  // The exit status when the program exited normally; -1 otherwise.
  int exit_status = -1;
  // What the program wrote to its standard output and standard error, interleaved.
  std::string output;
  // The program ran past its time limit and was killed (exit_status is -1).
  bool timed_out = false;
  // The program wrote more than the output limit: `output` holds the first part, the
  // program was killed (exit_status is -1).
  bool output_cut = false;
};

struct ShellOptions {
  // On expiry the program, and whatever it started in its process group, is killed.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // The most output kept; a program that writes more is killed.
  std::size_t max_output = 16 * 1024 * 1024;
  // When set, the program's standard output is handed to it piece by piece as it comes,
  // up to `max_output` bytes, instead of kept in `output`, and its standard error is
  // dropped. A program that writes more, or whose output the sink refuses (false), is
  // killed and `output_cut` is set.
  std::function<bool(std::string_view)> output_sink;
};

class Shell {
 public:
  // argv[0] is the program: a path, or a name looked up in PATH (absolute entries
  // only). The program's standard input is empty and it inherits no descriptor but
  // 0-2. Blocks until the program has ended or its time is up.
  static ShellResult Execute(const std::vector<std::string>& argv,
                             const ShellOptions& options = {});

  // When set, Execute calls this instead of starting a process (for tests); the output
  // it gives goes to an output sink as a program's would.
  using Hook = std::function<ShellResult(const std::vector<std::string>& argv)>;
  static void SetHook(Hook hook);
};

// The first executable regular file `name` in the folders of `path_list` (a PATH
// value). Relative entries, the empty one (which would mean the current folder)
// included, are skipped: what runs must not depend on the folder we run in. Nothing
// for a name holding '/' or when nothing is found.
std::optional<std::string> FindProgramOnPath(const std::string& name, const std::string& path_list);

// FindProgramOnPath with this process's PATH (a usual default when it is unset).
std::optional<std::string> FindProgram(const std::string& name);

// Why the desktop's opener, xdg-open, did not open `what`, from its exit status (not 0):
// one of its documented failures in words, with the status.
std::string DescribeOpenerFailure(int exit_status, const std::string& what);

}  // namespace fw
