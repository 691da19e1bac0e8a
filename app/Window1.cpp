/*
 * Builds and runs the main window: a catalogue tree above a three-page detail panel, where page 0
 * edits a connection, page 1 a folder, and page 2 is shown when nothing is selected. Shared()
 * hands out one live window through a weak pointer that Layout fills, so a closed window is made
 * again on the next call. Controls are found again by name, plus an index where names repeat,
 * through Get. Most handlers only pass the event to Controller. TreeView1_SelectionChanged copies
 * the selected node's data into the fields of the page it picks.
 */
#include "app/Window1.h"

#include <utility>

#include "app/AddRemoveButtons.h"
#include "app/MenuBar1.h"
#include "catalogue/Controller.h"
#include "controls/EnhancedPopupMenu.h"
#include "controls/EnhancedTreeView.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/graphics.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace {

// Holds the window without owning it; it is empty until Layout first runs, and it expires once
// nothing else keeps the window.
std::weak_ptr<Window1>& Instance() {
  static std::weak_ptr<Window1> instance;
  return instance;
}

// Lock edges, written as in the layout tables.
constexpr fw::LockEdges kNone{};
// kLeft sets the first field, kRight the third, and the Bottom variants add the fourth; only kAll
// sets the second.
constexpr fw::LockEdges kLeft{true, false, false, false};
constexpr fw::LockEdges kRight{false, false, true, false};
constexpr fw::LockEdges kLeftRight{true, false, true, false};
constexpr fw::LockEdges kRightBottom{false, false, true, true};
constexpr fw::LockEdges kLeftRightBottom{true, false, true, true};
constexpr fw::LockEdges kAll{true, true, true, true};

// Tabs of TabPanel1 and pages of PagePanel1.
constexpr int kTabGeneral = 0;
// Tab values follow the order of the Append calls on TabPanel1.
constexpr int kTabAdvanced = 1;
constexpr int kTabCommands = 2;
// Page 2 has no group box here; TreeView1_SelectionChanged shows it when no row is selected.
constexpr int kPageConnection = 0;
constexpr int kPageFolder = 1;

// The port field shows five digits of the toolkit's font whole under the default
// style; a style with wider frames or margins widens it for the highest port.
constexpr int kPortFieldWidth = 47;
// Given to SetWidthHint, so the field can grow to fit the widest port text.
constexpr char kHighestPort[] = "65535";

// Key codes of the tree's KeyDown.
constexpr int kCharBackspace = 8;
// char_code is compared for backspace and return, key_code for keypad enter and forward delete.
constexpr int kCharReturn = 13;
constexpr int kKeyKeypadEnter = 76;
// The key labelled Delete on a PC keyboard (forward delete elsewhere).
constexpr int kKeyDelete = 117;

// Fields are listed in aggregate order, e.g. {20, 451, 360, 193, kLeftRightBottom, 9, pages.get(),
// kPageFolder} is left, top, width, height, locks, tab index, container, page; coordinates are in
// window terms, since the folder box's Save button at top 609 only fits the 664-high window that
// way.
struct Place {
  int left, top, width, height;
  fw::LockEdges locks;
  int focus;
  fw::Control* container = nullptr;
  int page = -1;
};

// Adds `control` to `window` under `name` and applies its design settings.
template <class T>
std::shared_ptr<T> Put(fw::Window& window, std::shared_ptr<T> control, const std::string& name,
                       const Place& place) {
  // The control is registered under `name` first, so Get can find it, then placed; Put hands back
  // the same pointer with its own type so callers can go on setting it up.
  window.AddControl(control, name);
  control->SetBounds(place.left, place.top, place.width, place.height);
  control->SetLocks(place.locks);
  // The page is used only together with a container; a control put in a group box without a page
  // passes -1.
  if (place.container) control->SetContainer(place.container, place.page);
  control->SetTabIndex(place.focus);
  return control;
}

std::shared_ptr<fw::StaticText> Label(fw::Window& window, const std::string& name,
                                      const std::string& caption, const Place& place) {
  auto text = std::make_shared<fw::StaticText>();
  text->SetText(caption);
  return Put(window, std::move(text), name, place);
}

std::shared_ptr<fw::EditField> Field(fw::Window& window, std::shared_ptr<fw::EditField> field,
                                     const std::string& name, const Place& place) {
  return Put(window, std::move(field), name, place);
}

std::shared_ptr<EnhancedPopupMenu> Popup(fw::Window& window, const std::string& name,
                                         std::initializer_list<const char*> rows,
                                         const Place& place) {
  auto popup = std::make_shared<EnhancedPopupMenu>();
  Put(window, popup, name, place);
  for (const char* row : rows) popup->AddRow(row);
  // The first row is selected only when there are rows, so AppPopupMenu, made with none, starts
  // with nothing selected.
  if (popup->ListCount() > 0) popup->ListIndex(false, 0);
  return popup;
}

}  // namespace

// The index tells apart the two controls named "SaveButton"; it equals the page each one sits on.
Window1::SaveButton::SaveButton(std::int32_t index) { SetIndex(index); }

// Indices 0 to 5 match the positions in a connection's Commands list.
Window1::ConnCmdEditField::ConnCmdEditField(std::int32_t index) { SetIndex(index); }

std::shared_ptr<Window1> Window1::Shared() {
  auto window = Instance().lock();
  // A window that still exists but was closed counts as gone; Layout on the new window then makes
  // it the instance.
  if (!window || window->Closed()) window = fw::Window::Create<Window1>();
  return window;
}

void Window1::Layout() {
  // From here on the accessor gives this window, also to the handlers of its own
  // construction.
  Instance() = std::static_pointer_cast<Window1>(shared_from_this());

  SetMenuBar(MenuBar1::Shared());
  SetTitle("Portulan");
  SetMinWidth(400);
  SetMinHeight(64);
  SetMaxWidth(32000);
  SetMaxHeight(32000);
  SetWidth(400);
  SetHeight(664);
  // Without a close box the window is normally minimised rather than closed; Shared still copes
  // with a closed one.
  SetCloseBox(false);
  SetMinimizeBox(true);
  SetZoomBox(false);
  SetResizable(true);
  SetVisible(true);
}

void Window1::CreateControls() { _CreateControls0(); }

void Window1::_CreateControls0() {
  fw::Window& w = *this;

  auto tree = std::make_shared<EnhancedTreeView>();
  // Locked on all edges, so only the tree and the bottom panel grow with the window. The handlers
  // below hold a raw `this` and must not outlive the window.
  Put(w, tree, "TreeView1", {20, 47, 360, 280, kAll, 2});
  tree->EnableDragReorder = true;
  tree->SetHasHeader(true);
  tree->SetNodeHeight(18);
  tree->SetTextSize(13);
  tree->SelectionChanged = [this] { TreeView1_SelectionChanged(); };
  tree->NodeExpanded = [this](const auto& node, int row) { TreeView1_NodeExpanded(node, row); };
  tree->NodeCollapsed = [this](const auto& node, int row) { TreeView1_NodeCollapsed(node, row); };
  tree->NodeDoubleClick = [this](const auto& node, int row) {
    TreeView1_NodeDoubleClick(node, row);
  };
  tree->AfterMouseDown = [this](const auto& node, int row) { TreeView1_AfterMouseDown(node, row); };
  tree->ConstructContextualMenu = [this](const auto& base, int x, int y) {
    return TreeView1_ConstructContextualMenu(base, x, y);
  };
  tree->MouseDown = [this](int x, int y, bool flag) { return TreeView1_MouseDown(x, y, flag); };
  tree->ContextualMenuAction = [this](const auto& item) {
    return TreeView1_ContextualMenuAction(item);
  };
  tree->DropObject = [this](const auto& target, fw::DragItem& drag) {
    TreeView1_DropObject(target, drag);
  };
  tree->KeyDown = [this](int c, int k, int m) { return TreeView1_KeyDown(c, k, m); };

  auto detail = std::make_shared<fw::BevelButton>();
  detail->SetCaption(Controller::kLangDetail());
  Put(w, detail, "DetailButton", {313, 13, 67, 20, kRight, 2});
  detail->SetType(fw::BevelButton::kPush);
  detail->Action = [this] { DetailButton_Action(); };

  // The rows of this pop-up are not added here; each change saves the preferences through
  // AppPopupMenu_Change.
  auto apps = Popup(w, "AppPopupMenu", {}, {181, 13, 114, 20, kLeftRight, 3});
  apps->Change = [this] { AppPopupMenu_Change(); };

  Label(w, "StaticText6", Controller::kLangNewSessionWith(), {60, 13, 118, 20, kLeft, 5});

  auto pages = std::make_shared<fw::PagePanel>();
  // Three pages, although only pages 0 and 1 get group boxes below.
  Put(w, pages, "PagePanel1", {0, 339, 400, 325, kLeftRightBottom, 6});
  pages->SetPageCount(3);
  pages->SetValue(kPageConnection);

  // Page 1: the folder.
  auto folderBox = std::make_shared<fw::GroupBox>();
  // Children of this box span tops 476 to 629, all inside its 451 to 644 window band.
  Put(w, folderBox, "GroupBox2",
      {20, 451, 360, 193, kLeftRightBottom, 9, pages.get(), kPageFolder});
  fw::Control* fb = folderBox.get();
  Field(w, std::make_shared<fw::EditField>(), "FolderLabelEditField",
        {149, 476, 214, 22, kLeftRight, 1, fb});
  auto folderNotes = Field(w, std::make_shared<fw::EditField>(), "FolderNotesEditField",
                           {149, 511, 214, 89, kLeftRight, 2, fb});
  folderNotes->SetMultiLine(true);
  Label(w, "StaticText9", Controller::kLangLabel(), {37, 476, 100, 20, kNone, 9, fb});
  Label(w, "StaticText10", Controller::kLangNotes(), {37, 511, 100, 20, kNone, 10, fb});
  // Index 1 and page kPageFolder match, so _FileSave_Action finds this button by the page number.
  auto save1 = std::make_shared<SaveButton>(1);
  save1->SetCaption(Controller::kLangSave());
  Put(w, save1, "SaveButton", {282, 609, 80, 20, kRightBottom, 8, fb});
  save1->Action = [this] { SaveButton_Action(); };

  // Page 0: the connection.
  auto connBox = std::make_shared<fw::GroupBox>();
  Put(w, connBox, "GroupBox1",
      {20, 339, 360, 305, kLeftRightBottom, 10, pages.get(), kPageConnection});
  fw::Control* cb = connBox.get();
  // Index 0 for the connection page, the other control named "SaveButton".
  auto save0 = std::make_shared<SaveButton>(0);
  save0->SetCaption(Controller::kLangSave());
  Put(w, save0, "SaveButton", {282, 609, 80, 20, kRightBottom, 10, cb});
  save0->Action = [this] { SaveButton_Action(); };

  auto tabs = std::make_shared<fw::TabPanel>();
  Put(w, tabs, "TabPanel1", {38, 348, 324, 253, kLeftRightBottom, 8, cb});
  tabs->Append("General");
  tabs->Append("Advanced");
  tabs->Append("Commands");
  tabs->SetValue(kTabGeneral);
  fw::Control* tp = tabs.get();

  // Tab "General".
  Label(w, "StaticText11", Controller::kLangLabel(), {54, 395, 84, 20, kNone, 1, tp, kTabGeneral});
  Put(w, std::make_shared<fw::Separator>(), "Separator1",
      {54, 488, 288, 2, kLeftRight, 4, tp, kTabGeneral});
  Label(w, "StaticText1", Controller::kLangAddress(), {54, 497, 84, 20, kNone, 5, tp, kTabGeneral});
  Label(w, "StaticText2", Controller::kLangUser(), {54, 531, 84, 20, kNone, 6, tp, kTabGeneral});
  Field(w, std::make_shared<fw::EditField>(), "ConnAddressEditField",
        {154, 497, 188, 22, kLeftRight, 8, tp, kTabGeneral});
  Label(w, "StaticText3", Controller::kLangPassword(),
        {54, 566, 84, 20, kNone, 9, tp, kTabGeneral});
  Field(w, std::make_shared<fw::EditField>(), "ConnUserEditField",
        {154, 531, 188, 22, kLeftRight, 12, tp, kTabGeneral});
  auto pass = Field(w, std::make_shared<fw::EditField>(), "ConnPassEditField",
                    {154, 565, 157, 22, kLeftRight, 13, tp, kTabGeneral});
  pass->SetPassword(true);
  auto toggle = std::make_shared<fw::BevelButton>();
  Put(w, toggle, "BevelButton2", {321, 565, 21, 22, kRight, 14, tp, kTabGeneral});
  toggle->SetCaption("<");
  toggle->SetType(fw::BevelButton::kToggle);
  toggle->Action = [this] { BevelButton2_Action(); };

  // Tab "Commands" (the first command field comes in the middle of the General tab's
  // controls in creation order).
  Field(w, std::make_shared<ConnCmdEditField>(0), "ConnCmdEditField",
        {154, 395, 188, 22, kLeftRight, 0, tp, kTabCommands});
  Label(w, "StaticText4", Controller::kLangCommands(),
        {54, 395, 100, 20, kNone, 1, tp, kTabCommands});
  for (int i = 1; i <= 5; ++i) {
    Field(w, std::make_shared<ConnCmdEditField>(i), "ConnCmdEditField",
          {154, 395 + 34 * i, 188, 22, kLeftRight, 1 + i, tp, kTabCommands});
  }

  // Placed at the same top as the first command field, but on the General tab, so only one of the
  // two shows at a time.
  Field(w, std::make_shared<fw::EditField>(), "ConnLabelEditField",
        {154, 395, 188, 22, kLeftRight, 15, tp, kTabGeneral});
  auto notes = Field(w, std::make_shared<fw::EditField>(), "ConnNotesEditField",
                     {154, 429, 188, 53, kLeftRight, 16, tp, kTabGeneral});
  notes->SetMultiLine(true);
  Label(w, "StaticText5", Controller::kLangNotes(), {54, 429, 78, 20, kNone, 17, tp, kTabGeneral});

  // Tab "Advanced".
  Put(w, std::make_shared<fw::Separator>(), "Separator2",
      {54, 524, 288, 2, kLeftRight, 11, tp, kTabAdvanced});
  Field(w, std::make_shared<fw::EditField>(), "ConnDirEditField",
        {154, 553, 188, 22, kLeftRight, 0, tp, kTabAdvanced});
  Label(w, "StaticText12", Controller::kLangDirectory(),
        {54, 553, 84, 20, kNone, 1, tp, kTabAdvanced});
  // Wide enough for a five-digit port: it reaches the Version caption, which with its
  // menu moves right where a style shows the field wider.
  auto port = Field(w, std::make_shared<fw::EditField>(), "ConnPortEditField",
                    {154, 429, kPortFieldWidth, 22, kLeftRight, 2, tp, kTabAdvanced});
  // Lets the width grow past kPortFieldWidth when a style needs more room for five digits.
  port->SetWidthHint(kHighestPort);
  Label(w, "StaticText13", Controller::kLangPort(), {54, 429, 84, 20, kNone, 3, tp, kTabAdvanced});
  Label(w, "StaticText14", Controller::kLangVersion(),
        {201, 429, 62, 20, kRight, 5, tp, kTabAdvanced});
  // Rows are chosen later by text, so a stored Version must match a row such as "Auto" to be
  // shown.
  Popup(w, "ConnVersionPopupMenu", {"Auto", "1", "2"},
        {268, 429, 74, 20, kRight, 6, tp, kTabAdvanced});
  Label(w, "StaticText15", Controller::kLangEncryption(),
        {54, 463, 84, 20, kNone, 7, tp, kTabAdvanced});
  Popup(w, "ConnEncPopupMenu",
        {"Auto", "3des", "blowfish", "des", "aes128-cbc", "3des-cbc", "blowfish-cbc", "cast128-cbc",
         "arcfour128", "arcfour256", "arcfour", "aes192-cbc", "aes256-cbc", "aes128-ctr",
         "aes192-ctr", "aes256-ctr"},
        {154, 463, 188, 20, kLeftRight, 8, tp, kTabAdvanced});
  auto esc = Field(w, std::make_shared<fw::EditField>(), "ConnEscCharEditField",
                   {154, 497, 188, 22, kLeftRight, 9, tp, kTabAdvanced});
  // An escape character is at most one character long.
  esc->SetLimitText(1);
  Label(w, "StaticText16", Controller::kLangEscapeCharacter(),
        {54, 495, 84, 20, kNone, 10, tp, kTabAdvanced});
  Popup(w, "ConnTypePopupMenu", {"SSH", "SFTP", "FTP", "Telnet"},
        {154, 395, 188, 20, kLeftRight, 12, tp, kTabAdvanced});
  Label(w, "StaticText17", Controller::kLangType(), {54, 395, 84, 20, kNone, 13, tp, kTabAdvanced});

  auto open = std::make_shared<fw::PushButton>();
  open->SetCaption(Controller::kLangOpen());
  Put(w, open, "OpenButton", {190, 609, 80, 20, kRightBottom, 11, cb});
  open->Action = [this] { OpenButton_Action(); };

  auto add = std::make_shared<AddRemoveButtons>();
  Put(w, add, "AddRemoveButtons1", {20, 13, 23, 21, kNone, 7});
  // Open loads the button pictures; Add shows the pop-up of things to add.
  add->Open = [this] { AddRemoveButtons1_Open(); };
  add->Add = [this] { AddRemoveButtons1_Add(); };
}

// Only the two file items that act on the detail pane are bound here; the application's own items
// are bound when it is started.
void Window1::AddMenuHandlers() {
  AddMenuHandler("FileOpen", fw::kMenuHandlerSignature, [this] { return _FileOpen_Action(); });
  AddMenuHandler("FileSave", fw::kMenuHandlerSignature, [this] { return _FileSave_Action(); });
}

void Window1::Event_Open() { Controller::OnWindowOpen(); }

void Window1::Event_Close() { Controller::OnWindowClose(); }

void Window1::Event_EnableMenuItems() {
  // Page 0 enables Open and Save, page 1 only Save, and page 2 neither here. FileOpen and FileSave
  // throw when the menu bar lacks the item.
  const int page = Get<fw::PagePanel>("PagePanel1").Value();
  if (page == kPageConnection) {
    FileOpen()->SetEnabled(true);
    FileSave()->SetEnabled(true);
  } else if (page == kPageFolder) {
    FileSave()->SetEnabled(true);
  }
}

bool Window1::_FileOpen_Action() {
  // Pushing the button sends the menu command down the same path as a click; the handler returns
  // true in every case.
  Get<fw::PushButton>("OpenButton").Push();
  return true;
}

bool Window1::_FileSave_Action() {
  // The page number picks the button index: page 0 gives the connection Save button, page 1 the
  // folder one.
  Get<fw::PushButton>("SaveButton", Get<fw::PagePanel>("PagePanel1").Value()).Push();
  return true;
}

// ---- the catalogue tree

void Window1::TreeView1_SelectionChanged() {
  auto& tree = Get<EnhancedTreeView>("TreeView1");
  auto& pages = Get<fw::PagePanel>("PagePanel1");
  // With no selection the panel shows page 2 and no field is filled.
  if (tree.SelectedIndex() == -1) {
    pages.SetValue(2);
  } else {
    auto node = tree.SelectedNode();
    if (!node) throw fw::NilObjectException("No selected node");
    // A node with an expander is taken to be a folder; its item data must then be a
    // ConnectionFolder, else this throws.
    if (node->HasExpander()) {
      pages.SetValue(kPageFolder);
      auto folder = node->ItemData<ConnectionFolder>();
      if (!folder) throw fw::NilObjectException("The folder node holds no folder");
      Get<fw::EditField>("FolderLabelEditField").SetText(folder->Label);
      Get<fw::EditField>("FolderNotesEditField").SetText(folder->Notes);
    } else {
      pages.SetValue(kPageConnection);
      auto conn = node->ItemData<Connection>();
      if (!conn) throw fw::NilObjectException("The connection node holds no connection");
      Get<fw::EditField>("ConnAddressEditField").SetText(conn->Address);
      Get<fw::EditField>("ConnUserEditField").SetText(conn->User);
      // The password is not taken from the connection record but fetched by its UID.
      Get<fw::EditField>("ConnPassEditField").SetText(Controller::PasswordForDetailPane(conn->UID));
      Get<EnhancedPopupMenu>("ConnTypePopupMenu").ListText(true, conn->Type);
      Get<fw::EditField>("ConnDirEditField").SetText(conn->Directory);
      Get<fw::EditField>("ConnPortEditField").SetText(conn->Port);
      Get<EnhancedPopupMenu>("ConnVersionPopupMenu").ListText(true, conn->Version);
      Get<EnhancedPopupMenu>("ConnEncPopupMenu").ListText(true, conn->Encryption);
      Get<fw::EditField>("ConnEscCharEditField").SetText(conn->EscapeChar);
      Get<fw::EditField>("ConnLabelEditField").SetText(conn->Label);
      Get<fw::EditField>("ConnNotesEditField").SetText(conn->Notes);
      // All six command fields are set every time: with two commands, fields 0 and 1 get them and
      // fields 2 to 5 are cleared, so a previous connection's commands never stay. Commands past
      // the sixth are not shown.
      for (int i = 0; i <= 5; ++i) {
        const bool has = static_cast<std::size_t>(i) < conn->Commands.size();
        Get<fw::EditField>("ConnCmdEditField", i).SetText(has ? conn->Commands[i] : std::string());
      }
    }
  }
  // Lays the window out for the page now shown.
  Controller::SetDetailVisible(Controller::DetailVisible());
}

void Window1::TreeView1_NodeExpanded(const std::shared_ptr<fw::TreeViewNode>& node, int /*row*/) {
  // The expanded node is passed on; collapsing below does the same.
  Controller::NotifyConnectionsChanged(node);
}

void Window1::TreeView1_NodeCollapsed(const std::shared_ptr<fw::TreeViewNode>& node, int /*row*/) {
  Controller::NotifyConnectionsChanged(node);
}

void Window1::TreeView1_NodeDoubleClick(const std::shared_ptr<fw::TreeViewNode>& node,
                                        int /*row*/) {
  Controller::OnNodeDoubleClick(node);
}

void Window1::TreeView1_AfterMouseDown(const std::shared_ptr<fw::TreeViewNode>& node, int /*row*/) {
  // A click on empty space, where there is no node, clears the selection.
  if (!node) Get<EnhancedTreeView>("TreeView1").SetSelectedIndex(-1);
}

bool Window1::TreeView1_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base,
                                                int /*x*/, int /*y*/) {
  // The node under the click decides the menu. Tags become the choice given to
  // Controller::OnContextMenu: folders get 0 and 2 with separator 1, connections 0 to 2 and 4 with
  // separator 3.
  const auto& clicked = Get<EnhancedTreeView>("TreeView1").NodeClicked;
  if (!clicked) return false;
  if (clicked->HasExpander()) {
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangEditFolder(), 0));
    base->Append(std::make_shared<fw::MenuItem>("-", 1));
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangDeleteFolder(), 2));
  } else {
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangOpenConnection(), 0));
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangEditConnection(), 1));
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangDuplicateConnection(), 2));
    base->Append(std::make_shared<fw::MenuItem>("-", 3));
    base->Append(std::make_shared<fw::MenuItem>(Controller::kLangDeleteConnection(), 4));
  }
  // False is returned even after items were appended, exactly as when no node was clicked.
  return false;
}

bool Window1::TreeView1_MouseDown(int /*x*/, int /*y*/, bool flag) {
  // Only a true flag cancels the tree's own action; the event is still reported as not handled.
  if (flag) Get<EnhancedTreeView>("TreeView1").SetCancelEventAction(true);
  return false;
}

bool Window1::TreeView1_ContextualMenuAction(const std::shared_ptr<fw::MenuItem>& item) {
  if (!item) throw fw::NilObjectException("No menu item");
  // The clicked node, not the selection, goes with the tag, so the menu acts on the row that was
  // right-clicked.
  Controller::OnContextMenu(Get<EnhancedTreeView>("TreeView1").NodeClicked, item->Tag());
  return false;
}

void Window1::TreeView1_DropObject(const std::shared_ptr<fw::TreeViewNode>& /*target*/,
                                   fw::DragItem& /*drag*/) {
  // Null is passed rather than the target, as a drop can move rows anywhere in the tree.
  Controller::NotifyConnectionsChanged(nullptr);
}

bool Window1::TreeView1_KeyDown(int char_code, int key_code, int /*modifiers*/) {
  auto& tree = Get<EnhancedTreeView>("TreeView1");
  // Backspace and forward delete are handled (true) whether or not a row is selected.
  if (char_code == kCharBackspace || key_code == kKeyDelete) {
    Controller::RemoveRow(-1);
    return true;
  }
  if (char_code == kCharReturn || key_code == kKeyKeypadEnter) {
    // Return or keypad enter opens only a selected connection; on a folder or with no selection
    // the key goes on to the tree (false).
    if (tree.SelectedIndex() == -1) return false;
    auto node = tree.SelectedNode();
    if (!node || node->HasExpander()) return false;
    Controller::OpenConnection(node->ItemData<Connection>(), "");
    return true;
  }
  return false;
}

// ---- buttons and pop-ups

void Window1::DetailButton_Action() { Controller::SetDetailVisible(!Controller::DetailVisible()); }

// Any change of the pop-up is saved straight away, without a node.
void Window1::AppPopupMenu_Change() { Controller::SavePrefs(nullptr); }

void Window1::SaveButton_Action() { Controller::OnSaveButtonAction(); }

void Window1::BevelButton2_Action() {
  auto& pass = Get<fw::EditField>("ConnPassEditField");
  // Each press flips the masking, so the toggle button and the field stay in step only while
  // nothing else changes the masking.
  pass.SetPassword(!pass.Password());
}

void Window1::OpenButton_Action() { Controller::OnOpenButtonAction(); }

void Window1::AddRemoveButtons1_Open() {
  auto& buttons = Get<AddRemoveButtons>("AddRemoveButtons1");
  const fw::FolderItem resources = fw::FolderItem::ResourcesFolder();
  // A missing or unreadable picture leaves the field unset; the button then draws a
  // plain stand-in and still works.
  buttons.PicAdd = fw::Picture::Open(resources.Child("add.tiff"));
  // Both pictures come from the Icons-free top of the resources folder, not from its Icons child.
  buttons.PicAddPressed = fw::Picture::Open(resources.Child("addPressed.tiff"));
}

void Window1::AddRemoveButtons1_Add() {
  auto base = std::make_shared<fw::MenuItem>();
  base->Append(std::make_shared<fw::MenuItem>(Controller::kLangAddFolder(), 0));
  base->Append(std::make_shared<fw::MenuItem>(Controller::kLangAddConnection(), 1));
  // Tag 0 adds a folder, 1 a connection; dismissing the pop-up leaves chosen null and nothing
  // happens.
  if (auto chosen = base->PopUp()) Controller::OnCommandButtonAction(chosen->Tag());
}

// ---- menu items

std::shared_ptr<fw::MenuItem> Window1::Item(const char* name) const {
  // Searches the menu bar of this window. Without a bar, or with no item of that name, it throws,
  // so every accessor below fails at first use if an item is renamed.
  auto bar = MenuBar();
  auto item = bar ? bar->FindItem(name) : nullptr;
  if (!item) throw fw::NilObjectException(std::string("No menu item ") + name);
  return item;
}

std::shared_ptr<fw::MenuItem> Window1::HelpMenu() const { return Item("HelpMenu"); }
std::shared_ptr<fw::MenuItem> Window1::HelpFeedback() const { return Item("HelpFeedback"); }
std::shared_ptr<fw::MenuItem> Window1::HelpWebsite() const { return Item("HelpWebsite"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledSeparator3() const {
  return Item("UntitledSeparator3");
}
std::shared_ptr<fw::MenuItem> Window1::HelpLicense() const { return Item("HelpLicense"); }
std::shared_ptr<fw::MenuItem> Window1::HelpApplicationHelp() const {
  return Item("HelpApplicationHelp");
}
std::shared_ptr<fw::MenuItem> Window1::EditMenu() const { return Item("EditMenu"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledSeparator1() const {
  return Item("UntitledSeparator1");
}
std::shared_ptr<fw::MenuItem> Window1::AboutApplication() const { return Item("AboutApplication"); }
std::shared_ptr<fw::MenuItem> Window1::EditPreferences() const { return Item("EditPreferences"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledSeparator() const {
  return Item("UntitledSeparator");
}
std::shared_ptr<fw::MenuItem> Window1::EditSelectAll() const { return Item("EditSelectAll"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledMenu0() const { return Item("UntitledMenu0"); }
std::shared_ptr<fw::MenuItem> Window1::EditClear() const { return Item("EditClear"); }
std::shared_ptr<fw::MenuItem> Window1::EditPaste() const { return Item("EditPaste"); }
std::shared_ptr<fw::MenuItem> Window1::EditCopy() const { return Item("EditCopy"); }
std::shared_ptr<fw::MenuItem> Window1::EditCut() const { return Item("EditCut"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledMenu1() const { return Item("UntitledMenu1"); }
std::shared_ptr<fw::MenuItem> Window1::EditUndo() const { return Item("EditUndo"); }
std::shared_ptr<fw::MenuItem> Window1::FileMenu() const { return Item("FileMenu"); }
std::shared_ptr<fw::MenuItem> Window1::FileQuit() const { return Item("FileQuit"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledSeparator0() const {
  return Item("UntitledSeparator0");
}
std::shared_ptr<fw::MenuItem> Window1::FileImport() const { return Item("FileImport"); }
std::shared_ptr<fw::MenuItem> Window1::UntitledSeparator2() const {
  return Item("UntitledSeparator2");
}
std::shared_ptr<fw::MenuItem> Window1::FileClose() const { return Item("FileClose"); }
std::shared_ptr<fw::MenuItem> Window1::FileSave() const { return Item("FileSave"); }
std::shared_ptr<fw::MenuItem> Window1::FileOpen() const { return Item("FileOpen"); }
