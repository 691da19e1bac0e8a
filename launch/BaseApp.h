// The base of every launcher: builds the launch record of a connection and hands it to
// the launch script.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "records/Connection.h"

class BaseApp {
 public:
  // True while a launch is under way; one flag for all launchers.
  inline static bool Running = false;
  // The launch record built by this object's last launch.
  std::string ASRecord;

  virtual ~BaseApp() = default;

  // The launch record text for `conn`, `pass` and the client name `app`.
  virtual std::string GetASRecord(const std::shared_ptr<Connection>& conn, const std::string& pass,
                                  const std::string& app);
  // One launch. Never throws: a failure is handed to the failure reporter, and
  // Running is false again on return whatever happened.
  virtual void Process(const std::shared_ptr<Connection>& conn, const std::string& pass,
                       const std::string& app);
  // The same launch, but the caller does not wait for the script: for clients that the
  // desktop's opener starts, which may keep the script waiting seconds for its word on
  // whether anything opens the address. Running stays true, and a failure is reported,
  // once the script has ended.
  void ProcessAside(const std::shared_ptr<Connection>& conn, const std::string& pass,
                    const std::string& app);
  // Runs the launch script with ASRecord as its one parameter.
  virtual void _Process();

  // Receives the one message of a failed launch (the app wires a message box here).
  // nullptr: failures are dropped.
  using FailureReporter = std::function<void(const std::string& message)>;
  static void SetFailureReporter(FailureReporter reporter);
};
