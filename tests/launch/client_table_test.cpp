#include "launch/client_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/BaseApp.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/script_runner.h"
#include "records/Connection.h"

namespace {

// The client name a launcher writes into its launch record.
std::string ClientNameOf(const launch::LauncherFactory& make) {
  std::string record;
  fw::SetScriptHook([&record](int, const std::vector<fw::ScriptParam>& params) {
    if (params.size() == 1) record = params[0].text;
  });
  auto launcher = make();
  EXPECT_NE(dynamic_cast<BaseApp*>(launcher.get()), nullptr);
  launcher->Process(std::make_shared<Connection>(), "");
  fw::FinishWorkAside();
  fw::SetScriptHook(nullptr);
  const std::string head = "_App: \"";
  const auto at = record.rfind(head);
  if (at == std::string::npos) return "<no record>";
  return record.substr(at + head.size(), record.size() - at - head.size() - 3);
}

struct RowCase {
  int row;
  const char* client;  // nullptr: the row opens nothing
};

// "Row3_X11", "RowMinus1_Nothing".
std::string NameOf(const RowCase& c) {
  const long long row = c.row;
  return (row < 0 ? "RowMinus" + std::to_string(-row) : "Row" + std::to_string(row)) + "_" +
         (c.client ? c.client : "Nothing");
}
void PrintTo(const RowCase& c, std::ostream* os) { *os << NameOf(c); }

class ClientTableRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ClientTableRowTest, MapsTheStoredRowToItsClient) {
  const auto make = launch::LauncherForRow(GetParam().row);
  if (!GetParam().client) {
    EXPECT_FALSE(make) << GetParam().row;
    return;
  }
  ASSERT_TRUE(make) << GetParam().row;
  EXPECT_EQ(ClientNameOf(make), GetParam().client);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClientTableRowTest,
    ::testing::Values(RowCase{-1, nullptr}, RowCase{0, "Terminal"}, RowCase{1, "iTerm"},
                      RowCase{2, "MacWise"}, RowCase{3, "X11"}, RowCase{4, "Terminator"},
                      RowCase{5, "MacTelnet"}, RowCase{6, "dataComet"}, RowCase{7, nullptr},
                      RowCase{8, "Cyberduck"}, RowCase{9, "Transmit"}, RowCase{10, nullptr},
                      RowCase{-2147483647 - 1, nullptr}, RowCase{2147483647, nullptr}),
    [](const auto& info) { return NameOf(info.param); });

TEST(ClientTableTest, EveryClientByCodeWritesItsOwnName) {
  const std::vector<std::string> terminals = {"Terminal",   "iTerm",  "X11",       "MacWise",
                                              "Terminator", "GLterm", "MacTelnet", "dataComet"};
  ASSERT_EQ(launch::TerminalClients().size(), terminals.size());
  for (std::size_t code = 0; code < terminals.size(); ++code) {
    EXPECT_EQ(launch::TerminalClients()[code].name, terminals[code]);
    EXPECT_EQ(ClientNameOf(launch::TerminalClients()[code].make), terminals[code]);
  }
  const std::vector<std::string> browsers = {"Cyberduck", "Transmit"};
  ASSERT_EQ(launch::BrowserClients().size(), browsers.size());
  for (std::size_t code = 0; code < browsers.size(); ++code) {
    EXPECT_EQ(launch::BrowserClients()[code].name, browsers[code]);
    EXPECT_EQ(ClientNameOf(launch::BrowserClients()[code].make), browsers[code]);
  }
}

TEST(ClientTableTest, OfferedCodesInPopupOrder) {
  EXPECT_EQ(launch::ActiveTerminalCodes(), (std::vector<int>{0, 1, 3, 2, 4, 6, 7}));
  EXPECT_EQ(launch::ActiveBrowserCodes(), (std::vector<int>{0, 1}));
}

TEST(ClientTableTest, EachCallMakesANewLauncher) {
  const auto make = launch::LauncherForRow(0);
  ASSERT_TRUE(make);
  EXPECT_NE(make(), make());
}

}  // namespace
