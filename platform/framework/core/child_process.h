// The child-process machinery behind fw::RunScript and fw::Shell::Execute: starts one
// program by its path (no shell, no PATH search) and waits for it, within a
// time limit, while feeding its standard input and reading what it writes.
//
// The child runs in its own process group, so a timeout ends whatever it started too;
// it starts with an empty signal mask and default signal actions whatever this program
// blocks or ignores, and it inherits no descriptor but 0-2.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::detail {

// Which part of the captured output is kept when the child writes more than `keep`.
enum class KeepPart {
  // The first `keep` bytes; a child that writes more is killed with its group.
  kHead,
  // The last `keep` bytes; the child may write as much as it likes.
  kTail,
};

struct ChildOptions {
  // Written to its standard input through a pipe, which is then closed; a child that
  // closes its input early is not an error. None: its standard input is /dev/null.
  std::optional<std::string> input;
  // The streams read into ChildResult::captured (interleaved when both); the others
  // stay this program's own.
  bool capture_stdout = false;
  bool capture_stderr = false;
  std::size_t keep = 0;
  KeepPart keep_part = KeepPart::kHead;
  // When set, what the captured streams carry is handed to it as it comes instead of
  // kept in `captured`, up to `keep` bytes as a head is (keep_part is not looked at). A
  // false answer stops the child as going past `keep` does.
  std::function<bool(std::string_view)> sink;
  // Its standard error goes to /dev/null (when not captured).
  bool discard_stderr = false;
  // On expiry the child's process group is killed.
  std::chrono::milliseconds timeout{0};
  // Signals set back to their default action in the child; empty means every signal.
  std::vector<int> default_signals;
};

struct ChildResult {
  // False when the child could not be started.
  bool started = false;
  // What posix_spawn returned when it failed; 0 when setting up failed before it.
  int spawn_error = 0;
  // The child ran past its time limit and was killed with its group.
  bool timed_out = false;
  // Waiting for the child failed; it was killed with its group.
  bool watch_failed = false;
  // The child ended but was reaped elsewhere, so how it ended is not known.
  bool status_unknown = false;
  // How the child ended, when it ended by itself and was reaped here.
  std::optional<int> exit_status;
  std::optional<int> signal;
  // The kept part of what the captured streams carried.
  std::string captured;
  // More was written than `keep`: `captured` holds only the part kept. With
  // KeepPart::kHead a child still running then was killed (no status is set).
  bool cut = false;
};

// Runs the program at path `program` with `argv` (argv[0] included) and this process's
// environment, and blocks until it has ended or its time is up. Whatever the child
// left running in the background is not waited for: reading stops once it has ended.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& argv,
                     const ChildOptions& options);

}  // namespace fw::detail
