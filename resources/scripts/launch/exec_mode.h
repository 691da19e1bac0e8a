// The exec mode: what the terminal runs. It stays in the terminal while the client runs,
// so that the person sees why a client could not start, was refused the stored password
// or failed, instead of a window that closes without a word.
#pragma once

#include <ostream>
#include <string>

namespace launchscript {

// Reads the plan (see exec_file.h), shows its notes, takes the stored password from the
// pipe in the plan's folder when one is typed, runs the client and, when the server
// refused the password, runs it again so that it asks. A client that cannot start or
// ends with a failure is named in the terminal, which then waits for Enter. Returns the
// client's exit status. Messages go to err.
int RunExecFile(const std::string& path, std::ostream& err);

// How long the exec mode waits for the password once it has opened the pipe.
inline constexpr int kPasswordWaitMs = 30000;

}  // namespace launchscript
