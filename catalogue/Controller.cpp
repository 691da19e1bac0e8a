// The main window's life, the preferences entry points and the display options.
#include "catalogue/Controller.h"

#include "catalogue/AppStrings.h"
#include "catalogue/DockMenu.h"
#include "catalogue/IdentityCount.h"
#include "catalogue/Prefs.h"
#include "catalogue/StatusMenu.h"
#include "controls/EnhancedCheckbox.h"
#include "controls/EnhancedPopupMenu.h"
#include "launch/client_table.h"
#include "platform/desktop/icon_mbs.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/graphics.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

namespace Controller {
namespace {

// Throws when the preferences are not loaded, so the getters and setters below work only after
// Prefs::LoadPrefs.
plistDict& PrefsRoot() {
  if (!Prefs::prefsPlist) throw fw::NilObjectException("The preferences are not loaded");
  return *Prefs::prefsPlist->root;
}

// Loads the 16-pixel icon for a four-character type code.
std::shared_ptr<fw::Picture> SystemIcon(const char* type) {
  std::shared_ptr<fw::Picture> picture;
  std::shared_ptr<fw::Picture> mask;
  // The picture comes with its transparency; the separate mask is not needed.
  desktop::IconMBS(type, "macs").IconFamily()->GetIconImage(16, picture, mask);
  return picture;
}

// A menu item of the main window's menu bar, else of the application's; nullptr when
// neither has it.
std::shared_ptr<fw::MenuItem> FindMenuItem(const fw::Window& window, const std::string& name) {
  if (auto bar = window.MenuBar()) {
    if (auto item = bar->FindItem(name)) return item;
  }
  if (auto* app = fw::CurrentApplication()) {
    if (auto bar = app->MenuBar()) return bar->FindItem(name);
  }
  return nullptr;
}

// Fills the placeholders in the named menu item's text; a missing item is skipped.
void FillAppName(const fw::Window& window, const std::string& item_name) {
  if (auto item = FindMenuItem(window, item_name)) {
    item->SetText(AppStrings::ReplaceAppStrings(item->Text()));
  }
}

}  // namespace

void OnWindowOpen() {
  const auto& terminals = launch::TerminalClients();
  // Copies only as many names as both lists hold; extra slots keep what they had.
  for (std::size_t i = 0; i < terminals.size() && i < Terminals.size(); ++i) {
    Terminals[i] = terminals[i].name;
  }
  const auto& browsers = launch::BrowserClients();
  for (std::size_t i = 0; i < browsers.size() && i < Browsers.size(); ++i) {
    Browsers[i] = browsers[i].name;
  }

  // Loaded once and kept for later openings of the window.
  if (!FolderPic) FolderPic = SystemIcon("ofld");
  if (!DocumentPic) DocumentPic = SystemIcon("docu");

  auto window = MainWindow();
  window->Get<fw::PagePanel>("PagePanel1").SetValue(2);

  FillAppName(*window, "AboutApplication");
  if (auto prefs = SharedPreferencesWindow()) {
    prefs->SetTitle(AppStrings::ReplaceAppStrings(prefs->Title()));
  }
  FillAppName(*window, "HelpApplicationHelp");
  FillAppName(*window, "HelpWebsite");
  FillAppName(*window, "HelpFeedback");

  auto& popup = window->Get<EnhancedPopupMenu>("AppPopupMenu");
  // The active codes index Terminals and Browsers, and at() throws std::out_of_range for a code
  // beyond them. Terminals come first, then a separator, then browsers.
  for (std::int32_t code : GetActiveTerminals()) popup.AddRow(Terminals.at(code));
  popup.AddSeparator();
  for (std::int32_t code : GetActiveBrowsers()) popup.AddRow(Browsers.at(code));

  window->Get<fw::TreeView>("TreeView1").SetAcceptTextDrop(true);
  CarbonEvents = std::make_shared<MyCarbonApplicationEventsMBS>();
  CarbonEvents->Listen();
  // The preferences load last, after the icons and the pop-up rows are in place.
  LoadPrefs();
}

// Saves with no changed node.
void OnWindowClose() { SavePrefs(nullptr); }

void LoadPrefs() {
  // Followed from the empty tree on, so that no delete needs to count the catalogue.
  IdentityCount::Following(MainWindow()->Get<fw::TreeView>("TreeView1"));
  // The tree is followed before loading and building, so every node is added while it is followed.
  Prefs::LoadPrefs();
  BuildConnectionList();
}

void SavePrefs(const Node& changedNode) { Prefs::SavePrefs(changedNode); }

// Gives true when the key is missing.
bool DetailVisible() { return PrefsRoot().GetBoolean("DetailVisible", true); }

void SetDetailVisible(bool value) {
  auto window = MainWindow();
  auto& tree = window->Get<fw::TreeView>("TreeView1");
  auto& pane = window->Get<fw::PagePanel>("PagePanel1");
  if (value) {
    int h = 0;
    // The reserved height depends on the pane's page: page 0 keeps the pane's own height, page 1
    // the group box plus 20, and any other page nothing. For example, a 600-pixel window with the
    // tree's top at 40 and a 200-pixel pane on page 0 gives a 340-pixel tree and a minimum height
    // of 320.
    if (pane.Value() == 0) h = pane.Height();
    if (pane.Value() == 1) h = window->Get<fw::GroupBox>("GroupBox2").Height() + 20;
    tree.SetHeight(window->Height() - tree.Top() - h - 20);
    pane.SetVisible(true);
    window->SetMinHeight(h + 120);
    // Grows the window when its height falls below the new minimum.
    if (window->Height() < window->MinHeight()) window->SetHeight(window->MinHeight());
  } else {
    tree.SetHeight(window->Height() - tree.Top() - 20);
    pane.SetVisible(false);
    // Hidden, the pane gives its room to the tree, which keeps only a 20-pixel margin below.
    window->SetMinHeight(64);
  }
  // Stored after the layout has changed; the tree is then redrawn.
  PrefsRoot().StoreBoolean("DetailVisible", value);
  tree.Refresh();
}

bool StatusMenuVisible() { return PrefsRoot().GetBoolean("StatusMenuVisible", true); }

void SetStatusMenuVisible(bool value) {
  PrefsRoot().StoreBoolean("StatusMenuVisible", value);
  if (auto prefs = SharedPreferencesWindow()) {
    // Keeps the checkbox in step with the stored value whenever the preferences window exists.
    prefs->Get<EnhancedCheckbox>("StatusMenuCheckBox").Value(false, value);
  }
  // The status menu is rebuilt after the value is stored.
  StatusMenu::BuildStatusMenu();
}

bool DockMenuVisible() { return PrefsRoot().GetBoolean("DockMenuVisible", true); }

void SetDockMenuVisible(bool value) {
  PrefsRoot().StoreBoolean("DockMenuVisible", value);
  if (auto prefs = SharedPreferencesWindow()) {
    // Keeps the dock menu checkbox in step in the same way.
    prefs->Get<EnhancedCheckbox>("DockMenuCheckBox").Value(false, value);
  }
  // Called after the value is stored.
  DockMenuChanged();
}

}  // namespace Controller
