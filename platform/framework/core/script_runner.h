// Runs the scripts the program carries in its Resources folder: script number N is
// the executable Resources/Scripts/N, started directly (no shell, no PATH search)
// with only its own path as argument. Its integer and text parameters travel framed
// on its standard input (script_params.h), never on its command line or in its
// environment, so a text may hold anything, secrets included.
//
// A run is synchronous and has a time limit. Anything but a normal exit with status
// 0 raises fw::ScriptException (platform/framework/core/exceptions.h).
//
// The script's standard error is read while it runs (only its last few KiB are kept)
// and, when it fails, its last non-empty line becomes the exception's detail(), which
// the message repeats. A script must therefore never write a secret it was handed to
// its standard error. Whatever the script left running in the background is not waited
// for: reading stops when the script itself has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/script_params.h"

namespace fw {

// Long enough for a script that starts a client application and returns.
inline constexpr std::chrono::milliseconds kDefaultScriptTimeout = std::chrono::seconds(60);

struct ScriptOptions {
  // The folder holding Scripts/; empty means the bundle's Resources folder.
  std::string resources_folder;
  // On expiry the script (and whatever it started in its process group) is killed.
  std::chrono::milliseconds timeout = kDefaultScriptTimeout;
};

// Runs script `number` without parameters: its standard input is an empty frame.
void RunScript(int number, const ScriptOptions& options = {});
// Runs script `number` with `params`, in order.
void RunScript(int number, const std::vector<ScriptParam>& params,
               const ScriptOptions& options = {});

// A call of a script with parameters, prepared one parameter at a time.
class ScriptCall {
 public:
  explicit ScriptCall(int number, ScriptOptions options = {});

  void AddIntegerParameter(std::int32_t value);
  void AddStringParameter(std::string value);
  const std::vector<ScriptParam>& Parameters() const { return params_; }

  // Runs the script with the parameters added so far.
  void Complete();

 private:
  int number_;
  ScriptOptions options_;
  std::vector<ScriptParam> params_;
};

// The longest detail a failing script's exception carries, in bytes.
inline constexpr std::size_t kScriptDetailMax = 300;

// The last line of `error_output` that holds more than blanks, with control characters
// removed (a tab becomes a blank), trimmed, and cut to at most kScriptDetailMax bytes on
// a UTF-8 character boundary ("..." marks a cut). Empty when there is no such line.
std::string LastErrorLine(std::string_view error_output);

// When set, every run calls this instead of starting a process (for callers' tests).
// The hook may throw to stand for a failing script.
using ScriptHook = std::function<void(int number, const std::vector<ScriptParam>& params)>;
void SetScriptHook(ScriptHook hook);

}  // namespace fw
