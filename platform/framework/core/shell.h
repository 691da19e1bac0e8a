// Runs one external program and waits for it. The program is started directly from
// an argument vector: no shell ever parses a command line, so no argument can change
// what runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fw {

struct ShellResult {
  // False when the program could not be started (not found, not executable, ...).
  bool started = false;
  // The exit status when the program exited normally; -1 otherwise.
  int exit_status = -1;
  // What the program wrote to its standard output and standard error, interleaved.
  std::string output;
};

class Shell {
 public:
  // argv[0] is the program: a path, or a name looked up in PATH. The program's
  // standard input is empty. Blocks until the program has ended.
  static ShellResult Execute(const std::vector<std::string>& argv);

  // When set, Execute calls this instead of starting a process (for tests).
  using Hook = std::function<ShellResult(const std::vector<std::string>& argv)>;
  static void SetHook(Hook hook);
};

}  // namespace fw
