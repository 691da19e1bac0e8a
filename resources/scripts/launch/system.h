// This machine's side of a launch: finding programs, asking ssh, starting the client
// detached, and the private pipe through which sshpass gets the password.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resources/scripts/launch/launch_plan.h"

namespace launchscript {

// Searches the absolute folders of path_list (PATH syntax) for an executable file.
std::optional<std::string> FindOnPath(const std::string& name, const std::string& path_list);

// Runs argv (argv[0] absolute) with no input and returns its standard output lines.
std::vector<std::string> ReadProgramLines(const std::vector<std::string>& argv);

// The real machine, with PATH from the environment.
SystemAccess RealSystem();

// Starts argv in a new session with standard streams on /dev/null and returns at
// once; an exec failure is still reported through *error.
bool SpawnDetached(const std::vector<std::string>& argv, std::string* error);

// A FIFO in a fresh 0700 folder. Serve() leaves a detached process that writes the
// password once to the first reader, then removes FIFO and folder; it gives up after
// a while. Destroying an unserved pipe removes it.
class PasswordPipe {
 public:
  PasswordPipe() = default;
  ~PasswordPipe();
  PasswordPipe(const PasswordPipe&) = delete;
  PasswordPipe& operator=(const PasswordPipe&) = delete;

  bool Create(std::string* error);
  const std::string& path() const { return fifo_; }
  bool Serve(const std::string& password, std::string* error);
  // Removes the FIFO; a waiting writer then stops.
  void Discard();
  // Leaves the FIFO to the writer once the client is on its way.
  void Release();

 private:
  std::string dir_;
  std::string fifo_;
};

}  // namespace launchscript
