/*
 * Runs one external program from an argument vector, or a test hook in its place, and reports how
 * it ended. A bare program name is resolved by FindProgramOnPath, which walks a colon-separated
 * list, keeps only absolute folders and returns the first executable regular file. The process
 * itself is run by detail::RunChild, with capped output and a time limit. While a hook set through
 * SetHook is non-empty, Execute calls it instead, and FromHook passes its output through the
 * caller's sink under the same cap. DescribeOpenerFailure turns an xdg-open exit status into
 * words.
 */
#include "platform/framework/core/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/framework/core/child_process.h"

namespace fw {

namespace {

// Made on first call and shared by SetHook and Execute; an empty function means no hook is set.
Shell::Hook& CurrentHook() {
  static Shell::Hook hook;
  return hook;
}

}  // namespace

std::optional<std::string> FindProgramOnPath(const std::string& name,
                                             const std::string& path_list) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path_list.find(':', start);
    // When no ':' is left, npos makes substr take the rest; "/bin::/usr/bin" yields "/bin", "" and
    // "/usr/bin", and the empty entry is skipped below.
    const std::string folder =
        path_list.substr(start, end == std::string::npos ? end : end - start);
    if (!folder.empty() && folder.front() == '/') {
      // Avoids a doubled slash: "/bin/" and "ls" give "/bin/ls".
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    // A trailing ':' yields one last, empty entry before this ends the walk.
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  return FindProgramOnPath(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

void Shell::SetHook(Hook hook) { CurrentHook() = std::move(hook); }

namespace {

// What a hook gave, with its output handed to the options' sink as a program's would be.
ShellResult FromHook(const std::vector<std::string>& argv, const ShellOptions& options) {
  ShellResult result = CurrentHook()(argv);
  if (!options.output_sink) return result;
  const std::string output = std::move(result.output);
  result.output.clear();
  // With 10 bytes from the hook and max_output 4, the sink gets the first 4 bytes, then output_cut
  // is set and exit_status becomes -1, as for a killed program.
  const std::size_t take = std::min(output.size(), options.max_output);
  if ((take > 0 && !options.output_sink(std::string_view(output).substr(0, take))) ||
      take < output.size()) {
    result.output_cut = true;
    result.exit_status = -1;
  }
  return result;
}

}  // namespace

ShellResult Shell::Execute(const std::vector<std::string>& argv, const ShellOptions& options) {
  if (CurrentHook()) return FromHook(argv, options);

  ShellResult result;
  // Nothing was started, so started stays false and exit_status stays -1.
  if (argv.empty() || argv[0].empty()) return result;
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = FindProgram(program);
    if (!found) return result;
    program = *found;
  }

  detail::ChildOptions child;
  child.capture_stdout = true;
  child.capture_stderr = !options.output_sink;
  child.discard_stderr = true;
  child.sink = options.output_sink;
  child.keep = options.max_output;
  child.keep_part = detail::KeepPart::kHead;
  child.timeout = options.timeout;
  detail::ChildResult run = detail::RunChild(program, argv, child);
  if (!run.started) return result;
  result.started = true;
  result.output = std::move(run.captured);
  result.timed_out = run.timed_out;
  result.output_cut = run.cut;
  // A cut run or one without a normal exit keeps exit_status at -1.
  if (!run.cut && run.exit_status) result.exit_status = *run.exit_status;
  return result;
}

std::string DescribeOpenerFailure(int exit_status, const std::string& what) {
  std::string reason;
  switch (exit_status) {
    case 1:
      reason = "xdg-open refused the request to open " + what;
      break;
    case 2:
      reason = what + " does not exist";
      break;
    case 3:
      reason = "no program on this desktop opens " + what;
      break;
    case 4:
      reason = "the program that opens " + what + " failed";
      break;
    default:
      // Statuses outside 1 to 4 give only the number, e.g. 5 gives "xdg-open ended with status 5".
      return "xdg-open ended with status " + std::to_string(exit_status);
  }
  return reason + " (xdg-open ended with status " + std::to_string(exit_status) + ")";
}

}  // namespace fw
