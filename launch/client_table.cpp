/*
 * Maps pop-up rows to launcher factories: two fixed client tables indexed by code, two lists of
 * offered codes in pop-up order, and LauncherForRow, which walks the terminals, one separator row,
 * then the browsers.
 */
#include "launch/client_table.h"

#include "launch/Launchers.h"

namespace launch {
namespace {

template <typename T>
LauncherFactory Make() {
  // Each call of the factory makes a new launcher, so nothing is shared between openings.
  return [] { return std::make_shared<T>(); };
}

}  // namespace

const std::vector<Client>& TerminalClients() {
  static const std::vector<Client> clients = {
      {"Terminal", Make<TerminalApp>()},
      {"iTerm", Make<iTermApp>()},
      {"X11", Make<X11App>()},
      {"MacWise", Make<MacWiseApp>()},
      {"Terminator", Make<TerminatorApp>()},
      {"GLterm", Make<GLtermApp>()},
      {"MacTelnet", Make<MacTelnetApp>()},
      {"dataComet", Make<dataCometApp>()},
  };
  return clients;
}

const std::vector<Client>& BrowserClients() {
  static const std::vector<Client> clients = {
      {"Cyberduck", Make<CyberduckApp>()},
      {"Transmit", Make<TransmitApp>()},
  };
  return clients;
}

std::vector<int> ActiveTerminalCodes() { return {0, 1, 3, 2, 4, 6, 7}; }

std::vector<int> ActiveBrowserCodes() { return {0, 1}; }

LauncherFactory LauncherForRow(std::int32_t row) {
  const auto terminals = ActiveTerminalCodes();
  const auto browsers = ActiveBrowserCodes();
  const auto n = static_cast<std::int32_t>(terminals.size());
  const auto m = static_cast<std::int32_t>(browsers.size());
  // With 7 terminals and 2 browsers, row 7 is the separator and any row above 9 names nothing.
  if (row < 0 || row == n || row > n + m) return {};
  if (row < n) return TerminalClients().at(terminals[row]).make;
  // The extra -1 steps over the separator row: row 8 gives browsers[0], code 0, Cyberduck.
  return BrowserClients().at(browsers[row - n - 1]).make;
}

}  // namespace launch
