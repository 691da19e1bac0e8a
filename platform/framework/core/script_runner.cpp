/*
 * Runs a numbered script from the Resources folder as a child process and turns every outcome
 * other than exit status 0 into a ScriptException. RunScript first consults a process-wide hook,
 * guarded by a mutex, and gives the parameters to it instead of starting anything when one is set.
 * Otherwise it builds the path, checks that it names a runnable regular file, encodes the
 * parameters and runs the child under a time limit, keeping the tail of its standard error.
 * LastErrorLine reduces that tail to one printable line, which becomes the exception's detail.
 */
#include "platform/framework/core/script_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/framework/core/child_process.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/folder_item.h"

namespace fw {
namespace {

using Reason = ScriptException::Reason;

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

ScriptHook& Hook() {
  static ScriptHook hook;
  return hook;
}

[[noreturn]] void Raise(Reason reason, int number, const std::string& what) {
  // Message form: "Script 7 was not found".
  throw ScriptException(reason, "Script " + std::to_string(number) + " " + what);
}

// As Raise, with the reason the script gave on its standard error (if any).
[[noreturn]] void RaiseWithDetail(Reason reason, int number, const std::string& what,
                                  const std::string& detail) {
  std::string message = "Script " + std::to_string(number) + " " + what;
  if (!detail.empty()) message += ": " + detail;
  throw ScriptException(reason, message, detail);
}

// How much of the script's standard error is kept: enough for its last lines.
constexpr std::size_t kErrorKeep = 4096;

// For number 3 the path is <resources>/Scripts/3.
std::string ScriptPath(int number, const ScriptOptions& options) {
  FolderItem resources = options.resources_folder.empty() ? FolderItem::ResourcesFolder()
                                                          : FolderItem(options.resources_folder);
  return resources.Child("Scripts").Child(std::to_string(number)).AbsolutePath();
}

void CheckRunnable(int number, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file or folder on the way means NotFound; any other stat error, such as a
    // permission denied, is reported as NotExecutable.
    if (errno == ENOENT || errno == ENOTDIR) Raise(Reason::NotFound, number, "was not found");
    Raise(Reason::NotExecutable, number, "cannot be examined");
  }
  // A folder or device is refused even when executable bits are set.
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    Raise(Reason::NotExecutable, number, "is not an executable file");
}

void RunProcess(int number, const std::string& path, std::string input,
                std::chrono::milliseconds timeout) {
  detail::ChildOptions options;
  options.input = std::move(input);
  options.capture_stderr = true;
  options.keep = kErrorKeep;
  options.keep_part = detail::KeepPart::kTail;
  options.timeout = timeout;
  // What a script might otherwise inherit from this program's own signal handling.
  options.default_signals = {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP};
  // The argument list holds only the script's own path.
  const detail::ChildResult run = detail::RunChild(path, {path}, options);

  if (!run.started) {
    // It was there a moment ago, so ENOENT here means its interpreter is missing.
    if (run.spawn_error == EACCES) Raise(Reason::NotExecutable, number, "is not executable");
    Raise(Reason::StartFailed, number, "could not be started");
  }
  // Checked before the exit status, so a script killed at the time limit is reported as timed out,
  // not as killed by a signal.
  if (run.timed_out) Raise(Reason::TimedOut, number, "did not finish in time and was stopped");
  if (run.watch_failed) Raise(Reason::StartFailed, number, "could not be watched");

  std::string_view errors(run.captured);
  // Not from the middle of a UTF-8 character.
  while (run.cut && !errors.empty() && (static_cast<unsigned char>(errors.front()) & 0xc0) == 0x80)
    errors.remove_prefix(1);
  const std::string error_line = LastErrorLine(errors);

  // An exit status of 0 is the only outcome that returns; a nonzero status fails, a signal means
  // Killed, anything else ended abnormally.
  if (run.status_unknown)
    RaiseWithDetail(Reason::Failed, number, "ended with an unknown status", error_line);
  if (run.exit_status) {
    if (*run.exit_status != 0)
      RaiseWithDetail(Reason::Failed, number,
                      "failed with exit status " + std::to_string(*run.exit_status), error_line);
    return;
  }
  if (run.signal)
    RaiseWithDetail(Reason::Killed, number, "was ended by signal " + std::to_string(*run.signal),
                    error_line);
  RaiseWithDetail(Reason::Failed, number, "ended abnormally", error_line);
}

}  // namespace

// Walks lines from the end backwards until one holds more than blanks. For "boom\n \n": the empty
// last line and the blank line are skipped, giving "boom".
std::string LastErrorLine(std::string_view error_output) {
  std::size_t end = error_output.size();
  for (;;) {
    const std::size_t newline =
        end == 0 ? std::string_view::npos : error_output.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = error_output.substr(begin, end - begin);
    std::string clean;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == '\t') {
        clean += ' ';
      } else if (c < 0x20 || c == 0x7f) {
        continue;
      } else if (c == 0xc2 && i + 1 < line.size() &&
                 static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
        // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F; both bytes are dropped.
        ++i;  // a C1 control character in UTF-8
      } else {
        clean += static_cast<char>(c);
      }
    }
    const std::size_t first = clean.find_first_not_of(' ');
    if (first != std::string::npos) {
      clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
      if (clean.size() > kScriptDetailMax) {
        // Starts at 297 so that adding "..." gives at most 300 bytes, then backs off continuation
        // bytes so the cut falls before a character's first byte.
        std::size_t cut = kScriptDetailMax - 3;
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xc0) == 0x80) --cut;
        clean.resize(cut);
        clean += "...";
      }
      return clean;
    }
    // No earlier line is left to try.
    if (newline == std::string_view::npos) return {};
    end = newline;
  }
}

void SetScriptHook(ScriptHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

void RunScript(int number, const ScriptOptions& options) { RunScript(number, {}, options); }

void RunScript(int number, const std::vector<ScriptParam>& params, const ScriptOptions& options) {
  // The hook is copied under the lock and called outside it, so a hook may call SetScriptHook or
  // run long without holding the mutex.
  ScriptHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  if (hook) {
    hook(number, params);
    return;
  }
  // A negative number is refused before any path is built.
  if (number < 0) Raise(Reason::NotFound, number, "was not found");
  const std::string path = ScriptPath(number, options);
  CheckRunnable(number, path);
  RunProcess(number, path, EncodeScriptParams(params), options.timeout);
}

ScriptCall::ScriptCall(int number, ScriptOptions options)
    : number_(number), options_(std::move(options)) {}

void ScriptCall::AddIntegerParameter(std::int32_t value) {
  // The 32-bit value is widened to the frame's 64-bit integer.
  params_.push_back(ScriptParam::Int(value));
}

void ScriptCall::AddStringParameter(std::string value) {
  params_.push_back(ScriptParam::Str(std::move(value)));
}

// The parameters are kept, so calling Complete again runs the script again with the same list.
void ScriptCall::Complete() { RunScript(number_, params_, options_); }

}  // namespace fw
