// The client applications behind the client pop-up menu, and the mapping from a stored
// pop-up row to the launcher of that row's client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launch/AppInterface.h"

namespace launch {

// Makes a new launcher for one opening.
using LauncherFactory = std::function<std::shared_ptr<AppInterface>()>;

struct Client {
  std::string name;
  LauncherFactory make;
};

// The terminal clients by terminal code (0 to 7) and the file-transfer clients by
// file-transfer code (0 and 1).
const std::vector<Client>& TerminalClients();
const std::vector<Client>& BrowserClients();

// The codes offered in the pop-up, in pop-up order: terminals 0, 1, 3, 2, 4, 6, 7
// (GLterm, code 5, is never offered) and file-transfer clients 0, 1.
std::vector<int> ActiveTerminalCodes();
std::vector<int> ActiveBrowserCodes();

// The launcher factory of a pop-up row: the offered terminals, one separator row, then
// the offered file-transfer clients. Empty for the separator and for any row naming
// no offered client.
LauncherFactory LauncherForRow(std::int32_t row);

}  // namespace launch
