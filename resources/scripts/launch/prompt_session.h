// A client whose server asks for the login on the terminal (telnet) runs on a terminal
// of its own, a pseudo-terminal between the person's terminal and the client: all that
// passes between them is handed on unchanged, and a LoginTypist answers the server's
// login prompts. No program ever gets the password as an argument or in its environment.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "resources/scripts/launch/login_typist.h"

namespace launchscript {

// How long the client must show nothing more before the line it ends with counts as a
// prompt: a line such as "Last login: ..." may arrive in pieces.
inline constexpr int kPromptSettleMs = 200;
// How long the client may show nothing after the user name before the login counts as
// one without a password: a login asks for it at once.
inline constexpr int kPasswordPromptMs = 2000;

// Runs argv (argv[0] absolute) on a new pseudo-terminal with this terminal's modes and
// size, this terminal in raw mode meanwhile. When the server refuses the typed password
// the person is told and answers the server. Returns the wait status, or -1 when the
// client could not start (the reason is in err).
int RunAnsweringPrompts(const std::vector<std::string>& argv, LoginTypist& typist,
                        const std::string& name, std::ostream& err);

}  // namespace launchscript
