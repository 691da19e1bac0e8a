#include "launch/BaseApp.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "launch/AppleScript.h"
#include "launch/UniversalScript.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/exceptions.h"

namespace {

BaseApp::FailureReporter& Reporter() {
  static BaseApp::FailureReporter reporter;
  return reporter;
}

// Clears Running on every way out of a launch, so a failed one cannot leave the Open
// button dead for the rest of the run.
class RunningGuard {
 public:
  RunningGuard() { BaseApp::Running = true; }
  ~RunningGuard() { BaseApp::Running = false; }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
};

// The launch script starts each line it writes with the program's name and each refusal
// with "refused: "; in the program's own message the user needs neither.
std::string ScriptReason(std::string detail) {
  for (const char* prefix : {"Portulan: ", "refused: "}) {
    const std::string p = prefix;
    if (detail.compare(0, p.size(), p) == 0 && detail.size() > p.size()) detail.erase(0, p.size());
  }
  return detail;
}

// reason: shown after a blank line. script_reason: what the script itself said, shown
// in place of the runner's report when there is one.
void ReportFailure(const std::string& app, const std::string& reason,
                   const std::string& script_reason = "") {
  const auto& reporter = Reporter();
  if (!reporter) return;
  std::string message = "The connection could not be opened in " + app;
  if (!script_reason.empty()) {
    message += ": " + ScriptReason(script_reason);
  } else {
    message += ".";
    if (!reason.empty()) message += "\n\n" + reason;
  }
  try {
    reporter(message);
  } catch (...) {
    // Reporting must not turn a failed launch into an exception of its own.
  }
}

void ReportException(const std::string& app, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const fw::ScriptException& e) {
    // Only a script that ended with a failure status has said why; after a signal its
    // last line need not be a reason.
    const bool stated = e.reason() == fw::ScriptException::Reason::Failed;
    ReportFailure(app, e.what(), stated ? e.detail() : std::string());
  } catch (const std::exception& e) {
    ReportFailure(app, e.what());
  } catch (...) {
    ReportFailure(app, "");
  }
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void BaseApp::SetFailureReporter(FailureReporter reporter) { Reporter() = std::move(reporter); }

std::string BaseApp::GetASRecord(const std::shared_ptr<Connection>& conn, const std::string& pass,
                                 const std::string& app) {
  if (!conn) throw fw::NilObjectException("No connection to open");
  AppleScript::Dictionary map;
  map.Set("Address", conn->Address);
  map.Set("User", conn->User);
  map.Set("Pass", pass);
  map.Set("_Type", LowerAscii(conn->Type));
  map.Set("Dir", conn->Directory);
  map.Set("_Port", conn->Port);
  map.Set("_Version", conn->Version);
  map.Set("Enc", conn->Encryption);
  map.Set("EscChar", conn->EscapeChar);
  std::string commands;
  bool first = true;
  for (const auto& command : conn->Commands) {
    if (command.empty()) continue;
    if (!first) commands += ';';
    commands += command;
    first = false;
  }
  map.Set("Commands", commands);
  map.Set("PasswordDelay", std::int32_t{2});
  map.Set("_App", app);
  return AppleScript::AsASRecord(map);
}

void BaseApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass,
                      const std::string& app) {
  RunningGuard guard;
  try {
    ASRecord = GetASRecord(conn, pass, app);
    _Process();
  } catch (...) {
    ReportException(app, std::current_exception());
  }
}

void BaseApp::ProcessAside(const std::shared_ptr<Connection>& conn, const std::string& pass,
                           const std::string& app) {
  try {
    ASRecord = GetASRecord(conn, pass, app);
  } catch (...) {
    ReportException(app, std::current_exception());
    return;
  }
  Running = true;
  fw::RunAside(
      [record = ASRecord]() mutable {
        struct Wipe {
          std::string& text;
          ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
        } wipe{record};
        UniversalScript({UniversalScriptValue(record)});
      },
      [app](std::exception_ptr failure) {
        Running = false;
        if (failure) ReportException(app, failure);
      });
}

void BaseApp::_Process() {
  UniversalScript({UniversalScriptValue(ASRecord)});
  Running = false;
}
