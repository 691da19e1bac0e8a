// One launcher per client application. Each passes its own client name to the launch
// record; otherwise they are alike.
#pragma once

#include <memory>
#include <string>

#include "launch/AppInterface.h"
#include "launch/BaseApp.h"

class TerminalApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class iTermApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class X11App : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class MacWiseApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class TerminatorApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

// Its client is not offered, so nothing creates it.
class GLtermApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class MacTelnetApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class dataCometApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

// The file-transfer clients, opened through the desktop's opener: the window does not
// wait for the launch script (BaseApp::ProcessAside).
class CyberduckApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};

class TransmitApp : public BaseApp, public AppInterface {
 public:
  using BaseApp::Process;
  void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) override;
};
