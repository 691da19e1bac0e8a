// This machine's side of a launch: finding programs, asking ssh, starting the terminal
// or client detached, and the private folder through which the exec mode in the
// terminal gets its plan and the password.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "resources/scripts/launch/launch_plan.h"

namespace launchscript {

// How long a launch's writer waits for the terminal to take the password.
inline constexpr int kWriterPatienceMs = 120000;

// Runs argv (argv[0] absolute) with no input and returns its standard output lines.
std::vector<std::string> ReadProgramLines(const std::vector<std::string>& argv);

// The real machine, with PATH from the environment.
SystemAccess RealSystem();

// Starts argv in a new session with standard streams on /dev/null and returns at
// once; an exec failure is still reported through *error.
bool SpawnDetached(const std::vector<std::string>& argv, std::string* error);

// How long an opener such as xdg-open may take to say that nothing opens the address.
inline constexpr int kOpenerPatienceMs = 2000;

// Starts the opener argv like SpawnDetached, then waits up to patience_ms for it to end:
// xdg-open hands the address to a program and ends, or ends with a failure; on some
// desktops it runs the program itself and is left running. False, with the reason in
// *error, when it could not start or ended with a failure; `what` names what it opens.
bool SpawnOpener(const std::vector<std::string>& argv, const std::string& what, int patience_ms,
                 std::string* error);

// No core dump and no ptrace by other processes of this user while a password is in
// memory; programs started later get the core limit back through RestoreCoreLimit().
void KeepSecretsFromDumps();
void RestoreCoreLimit();

// argv as execv takes it; the pointers stay valid while argv is unchanged.
std::vector<char*> CArgv(const std::vector<std::string>& argv);

// Writes all of `bytes`, going on after interruptions; false when the write failed.
bool WriteAll(int fd, std::string_view bytes);

// After a fork whose child writes its errno to `report_fd`'s close-on-exec pipe when its
// exec fails: reads that report and closes the pipe. True, with the child's errno, when
// the exec failed; false when it succeeded (the pipe closed unwritten).
bool ExecFailed(int report_fd, int* child_errno);

// Forks the client that runs in the terminal, with the terminal's signals handled as by
// default and the core limit back; in the child, `prepare` sets up its descriptors and
// answers 0 or an errno, then argv (argv[0] absolute) is executed. Returns the child's pid,
// or -1 when it could not be made or started (told on err; a child whose exec failed has
// been waited for).
pid_t ForkClient(const std::vector<std::string>& argv, const std::function<int()>& prepare,
                 std::ostream& err);

// Milliseconds of a clock that only moves forward.
long MonotonicMs();

// The absolute path of this program, from /proc/self/exe.
std::optional<std::string> OwnExecutable();

// A fresh 0700 folder for one launch, in a runtime or temporary folder whose path a shell
// would read as one word: a link to the launch script, the plan of what runs in the
// terminal (see exec_file.h) and the FIFO through which the exec mode gets the password.
// ServePassword() leaves a detached process that writes the password as one line to the
// first reader, then removes FIFO and folder; it gives up after patience_ms, waiting or
// writing. The exec mode removes the plan and the link; what no terminal took goes after
// the same deadline. Destroying the object before
// Release() removes everything.
class LaunchFolder {
 public:
  LaunchFolder() = default;
  ~LaunchFolder();
  LaunchFolder(const LaunchFolder&) = delete;
  LaunchFolder& operator=(const LaunchFolder&) = delete;

  bool Create(std::string* error);
  // The terminal runs the script through this link, so the install folder's path, which
  // may hold blanks, never reaches a terminal's command line.
  bool LinkScript(const std::string& target, std::string* error);
  bool WriteExecFile(const std::string& bytes, std::string* error);
  bool MakePasswordPipe(std::string* error);
  const std::string& argv_path() const { return argv_; }
  const std::string& script_path() const { return link_; }
  const std::string& fifo_path() const { return fifo_; }
  // Wipes *password here once the writer has its own copy.
  bool ServePassword(std::string* password, std::string* error,
                     int patience_ms = kWriterPatienceMs);
  // Without a password: leaves a detached process that removes the plan, the link and
  // the folder when no terminal has taken the plan after patience_ms.
  bool RemoveIfNotTaken(std::string* error, int patience_ms = kWriterPatienceMs);
  // Removes what is in the folder, and the folder; a waiting writer then stops.
  void Discard();
  // Leaves files and folder to the exec mode and the writer once the terminal starts.
  void Release();

 private:
  std::string dir_;
  std::string argv_;
  std::string fifo_;
  std::string link_;
};

}  // namespace launchscript
