#include "launch/BaseApp.h"

#include <exception>
#include <vector>

#include "launch/AppleScript.h"
#include "launch/UniversalScript.h"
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

void ReportFailure(const std::string& app, const std::string& reason) {
  const auto& reporter = Reporter();
  if (!reporter) return;
  std::string message = "The connection could not be opened in " + app + ".";
  if (!reason.empty()) message += "\n\n" + reason;
  try {
    reporter(message);
  } catch (...) {
    // Reporting must not turn a failed launch into an exception of its own.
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
  } catch (const std::exception& e) {
    ReportFailure(app, e.what());
  } catch (...) {
    ReportFailure(app, "");
  }
}

void BaseApp::_Process() {
  UniversalScript({UniversalScriptValue(ASRecord)});
  Running = false;
}
