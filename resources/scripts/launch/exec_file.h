// What runs inside the terminal, on its way there. Terminals may join their command line
// and hand it to a shell, so they only get "<folder>/168 --exec <folder>/argv"; the file,
// in that private folder, holds the plan: a fixed first entry, then pairs of a key and a
// value, each ended by a NUL byte.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace launchscript {

// Every line the script writes starts with this, in the terminal and to the program.
inline constexpr const char* kMessagePrefix = "Portulan: ";
inline constexpr const char* kExecOption = "--exec";
inline constexpr const char* kExecMagic = "portulan-launch-plan-2";
inline constexpr const char* kScriptLinkName = "168";
inline constexpr const char* kPasswordPipeName = "password";
// Larger plans are refused before anything starts; the exec mode reads no more.
inline constexpr std::size_t kMaxExecFile = 4u << 20;

// Letters, digits and / . _ - only: a shell that gets the path reads it as one word.
bool IsPlainPath(const std::string& path);

// Backslashes and double quotes escaped, for a value inside double quotes.
std::string EscapeForDoubleQuotes(const std::string& text);

struct ExecPlan {
  std::string name;               // the client, for messages ("ssh")
  std::vector<std::string> argv;  // runs without the stored password; argv[0] absolute
  std::string input;              // given to argv on descriptor 3 when not empty
  // With the stored password, when one is typed (else empty): password_argv gets
  // input_before + password + input_after on descriptor 3, the password escaped for
  // double quotes when quote_password.
  std::vector<std::string> password_argv;
  std::string input_before, input_after;
  bool quote_password = false;
  // The status with which password_argv says that the server refused the password; then
  // argv runs, and the client asks. -1: none.
  int refused_status = -1;
  // The server asks on the terminal: password_argv runs on a terminal of its own, where
  // login_user is typed at the login prompt (when not empty) and the password at the
  // password prompt.
  bool answer_prompts = false;
  std::string login_user;
  std::vector<std::string> notes;  // shown in the terminal before the client starts
  std::string title;               // the terminal window's title, when it takes one

  bool operator==(const ExecPlan&) const = default;
};

std::string EncodeExecPlan(const ExecPlan& plan);

// Nothing unless the bytes are the fixed entry and known keys, each ended, with argv
// (and password_argv, when given) starting with an absolute path.
std::optional<ExecPlan> DecodeExecPlan(const std::string& bytes);

// Reads the plan from `path`, which must be a regular file of this user with mode 0600
// in a folder of this user with mode 0700 (no symbolic links on the way in), and removes
// it, the script link beside it, and the folder when that is then empty. On success
// *folder_fd is the open folder, where the password pipe may wait; else the reason goes
// to err and the result is the exit code.
int ReadExecFile(const std::string& path, ExecPlan* plan, int* folder_fd, std::ostream& err);

}  // namespace launchscript
