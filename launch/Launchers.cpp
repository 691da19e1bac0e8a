/*
 * Each launcher's two-argument Process forwards to BaseApp with a fixed client name. The terminal
 * clients wait for the launch script through BaseApp::Process, while the two file-transfer clients
 * use ProcessAside and return before the script ends. Either way a failure goes to BaseApp's
 * failure reporter, not to the caller.
 */
#include "launch/Launchers.h"

void TerminalApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "Terminal");
}

void iTermApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "iTerm");
}

void X11App::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "X11");
}

void MacWiseApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "MacWise");
}

void TerminatorApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "Terminator");
}

void GLtermApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "GLterm");
}

void MacTelnetApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "MacTelnet");
}

void dataCometApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::Process(conn, pass, "dataComet");
}

// Unlike the launchers above, returns before the script ends; a failure is reported later, from
// the completion callback.
void CyberduckApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::ProcessAside(conn, pass, "Cyberduck");
}

void TransmitApp::Process(const std::shared_ptr<Connection>& conn, const std::string& pass) {
  BaseApp::ProcessAside(conn, pass, "Transmit");
}
