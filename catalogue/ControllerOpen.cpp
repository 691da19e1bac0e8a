// Opening a connection in the chosen client.
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "controls/EnhancedPopupMenu.h"
#include "launch/BaseApp.h"
#include "launch/client_table.h"
#include "platform/framework/controls.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

namespace Controller {

// Copies the launch table's codes into a fresh std::int32_t vector, keeping their order, so each
// caller owns its own list.
std::vector<std::int32_t> GetActiveTerminals() {
  auto codes = launch::ActiveTerminalCodes();
  return {codes.begin(), codes.end()};
}

std::vector<std::int32_t> GetActiveBrowsers() {
  auto codes = launch::ActiveBrowserCodes();
  return {codes.begin(), codes.end()};
}

void OpenConnection(const std::shared_ptr<Connection>& connection, const std::string& password) {
  if (!connection || connection->Address.empty()) return;
  std::string pass = password;
  // Without a UID there is no password of this connection's own to look up.
  if (pass.empty() && !connection->UID.empty()) pass = GetPasswordFromKeychain(connection->UID);
  // Missing preferences throw rather than return quietly, because the chosen client row cannot be
  // known without them.
  if (!Prefs::prefsPlist) throw fw::NilObjectException("The preferences are not loaded");
  const std::int32_t row = Prefs::prefsPlist->root->GetInteger("AppPopupMenu");
  launch::LauncherFactory make = launch::LauncherForRow(row);
  // A stored row that has no launcher ends the call quietly.
  if (!make) return;
  std::shared_ptr<AppInterface> launcher = make();
  launcher->Process(connection, pass);
}

void OnNodeDoubleClick(const Node& node) {
  if (!node) return;
  if (node->HasExpander()) {
    node->SetExpanded(!node->Expanded(), true);
    return;
  }
  // The empty password makes OpenConnection look up the keyring by the record's UID.
  OpenConnection(node->ItemData<Connection>(), "");
}

void OnOpenButtonAction() {
  // A click is ignored while BaseApp::Running is set, so a second launch cannot start over one
  // under way.
  if (BaseApp::Running) return;
  std::shared_ptr<Connection> connection;
  // Starting from nullptr gives a new record built from the pane, with an empty UID. The selected
  // record stays untouched, and since the UID is empty the keyring is never read: only the typed
  // password is used.
  GetConnectionFromGUI(connection);
  OpenConnection(connection, MainWindow()->Get<fw::EditField>("ConnPassEditField").Text());
}

void GetConnectionFromGUI(std::shared_ptr<Connection>& connection) {
  if (!connection) connection = std::make_shared<Connection>();
  auto window = MainWindow();
  auto text = [&](const char* name) { return window->Get<fw::EditField>(name).Text(); };
  // Pop-ups are read by their shown text, so the record stores row titles such as "SSH", not row
  // indexes.
  auto row = [&](const char* name) { return window->Get<fw::PopupMenu>(name).Text(); };
  connection->Address = text("ConnAddressEditField");
  connection->User = text("ConnUserEditField");
  connection->Type = row("ConnTypePopupMenu");
  connection->Directory = text("ConnDirEditField");
  connection->Port = text("ConnPortEditField");
  connection->Version = row("ConnVersionPopupMenu");
  connection->Encryption = row("ConnEncPopupMenu");
  connection->EscapeChar = text("ConnEscCharEditField");
  connection->Label = text("ConnLabelEditField");
  connection->Notes = text("ConnNotesEditField");
  // The six fields are the first six commands; commands past them, which the pane does
  // not show, stay as stored. A new record gets exactly the six.
  if (connection->Commands.size() < 6) connection->Commands.resize(6);
  for (int i = 0; i < 6; ++i) {
    connection->Commands[static_cast<std::size_t>(i)] =
        window->Get<fw::EditField>("ConnCmdEditField", i).Text();
  }
}

}  // namespace Controller
