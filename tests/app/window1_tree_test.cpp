// The catalogue tree's handlers: the detail pane follows the selection, keys, the
// context menu and clicks on empty space.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/EnhancedPopupMenu.h"
#include "main_window_fixture.h"
#include "platform/desktop/keychain/memory_backend.h"

namespace {

// Sets Type, Version and Encryption so every test record carries these texts; address, user,
// password and commands stay at Connection's own values unless a test sets them.
std::shared_ptr<Connection> MakeConnection(const std::string& uid, const std::string& label) {
  auto conn = std::make_shared<Connection>();
  conn->UID = uid;
  conn->Label = label;
  conn->Type = "SSH";
  conn->Version = "Auto";
  conn->Encryption = "Auto";
  return conn;
}

// Tests place records straight into the window's tree, then read back what the detail pane's
// controls show after the window's handlers run.
class Window1TreeTest : public MainWindowTest {
 protected:
  // The node is labelled with the record's Label and carries the record as item data; the returned
  // node lets a test set NodeClicked or pass it to a mouse handler.
  std::shared_ptr<fw::TreeViewNode> Append(const std::shared_ptr<Connection>& conn) {
    auto node = std::make_shared<fw::TreeViewNode>(conn->Label);
    node->SetItemData(conn);
    Tree().AppendNode(node);
    return node;
  }
  // Same as the connection overload, but the node also gets an expander, as a folder row has.
  std::shared_ptr<fw::TreeViewNode> Append(const std::shared_ptr<ConnectionFolder>& folder) {
    auto node = std::make_shared<fw::TreeViewNode>(folder->Label);
    node->SetItemData(folder);
    node->SetHasExpander(true);
    Tree().AppendNode(node);
    return node;
  }
  // Returns the control as EnhancedPopupMenu so a test can check either ListIndex or the shown
  // Text.
  EnhancedPopupMenu& Popup(const std::string& name) const {
    return window_->Get<EnhancedPopupMenu>(name);
  }
  // Always returns six entries in index order, so comparing the whole vector also checks that
  // unused command fields are empty.
  std::vector<std::string> Commands() const {
    std::vector<std::string> shown;
    for (int i = 0; i < 6; ++i)
      shown.push_back(window_->Get<fw::EditField>("ConnCmdEditField", i).Text());
    return shown;
  }
};

// The password is checked against what was put in the keychain, not against a field of the record.
TEST_F(Window1TreeTest, SelectingAConnectionFillsTheConnectionPage) {
  auto conn = MakeConnection("0123456789ABCDEF0123456789ABCDEF", "Web server");
  conn->Address = "example.org";
  conn->User = "alice";
  conn->Port = "2222";
  conn->Directory = "/srv";
  conn->EscapeChar = "~";
  // The notes keep the carriage return between their two lines unchanged in the field.
  conn->Notes = "first\rsecond";
  conn->Type = "SFTP";
  conn->Version = "2";
  conn->Encryption = "aes256-ctr";
  conn->Commands = {"uptime", "df -h"};
  // Stored before selecting, under this connection's UID, so the selection handler finds it.
  Controller::SavePasswordToKeychain(conn, "s3cret");
  Append(conn);

  // Selecting through the tree runs the window's selection handler as a click would.
  Tree().SetSelectedIndex(0);

  EXPECT_EQ(Pages().Value(), 0);
  EXPECT_EQ(Field("ConnAddressEditField").Text(), "example.org");
  EXPECT_EQ(Field("ConnUserEditField").Text(), "alice");
  EXPECT_EQ(Field("ConnPassEditField").Text(), "s3cret");
  EXPECT_EQ(Field("ConnDirEditField").Text(), "/srv");
  EXPECT_EQ(Field("ConnPortEditField").Text(), "2222");
  EXPECT_EQ(Field("ConnEscCharEditField").Text(), "~");
  EXPECT_EQ(Field("ConnLabelEditField").Text(), "Web server");
  EXPECT_EQ(Field("ConnNotesEditField").Text(), "first\rsecond");
  // Type is checked by row index, Version and Encryption by shown text.
  EXPECT_EQ(Popup("ConnTypePopupMenu").ListIndex(), 1);
  EXPECT_EQ(Popup("ConnVersionPopupMenu").Text(), "2");
  EXPECT_EQ(Popup("ConnEncPopupMenu").Text(), "aes256-ctr");
  // Two commands fill fields 0 and 1; the other four must read empty.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"uptime", "df -h", "", "", "", ""}));
}

// The second selection matters: after "many" filled all six fields, "few" must clear fields 1 to 5
// rather than leave c2 to c6 behind.
TEST_F(Window1TreeTest, CommandFieldsShowAtMostSixAndEmptyTheRest) {
  auto many = MakeConnection("11111111111111111111111111111111", "many");
  // c7 and c8 have no field and show nowhere.
  many->Commands = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"};
  auto few = MakeConnection("22222222222222222222222222222222", "few");
  few->Commands = {"only"};
  Append(many);
  Append(few);

  Tree().SetSelectedIndex(0);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5", "c6"}));
  Tree().SetSelectedIndex(1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"only", "", "", "", "", ""}));
}

// Selecting row 1 after row 0 shows that a record text matching no menu row leaves the menu on the
// earlier row, while the password field is emptied.
TEST_F(Window1TreeTest, UnknownPopupTextsKeepThePreviousRowAndNoKeyringItemEmptiesThePassword) {
  auto first = MakeConnection("33333333333333333333333333333333", "first");
  first->Encryption = "blowfish";
  first->Type = "Telnet";
  Controller::SavePasswordToKeychain(first, "pw");
  auto odd = MakeConnection("44444444444444444444444444444444", "odd");
  odd->Encryption = "rot13";
  // Lowercase "ssh" is the case that finds no row.
  odd->Type = "ssh";  // comparison is exact: no row matches
  Append(first);
  Append(odd);

  Tree().SetSelectedIndex(0);
  // Row 0 has a keychain entry, so the field is filled before the switch.
  EXPECT_EQ(Field("ConnPassEditField").Text(), "pw");
  Tree().SetSelectedIndex(1);
  EXPECT_EQ(Popup("ConnEncPopupMenu").Text(), "blowfish");
  EXPECT_EQ(Popup("ConnTypePopupMenu").Text(), "Telnet");
  // "odd" was never saved to the keychain, so the field is emptied rather than keeping "pw".
  EXPECT_EQ(Field("ConnPassEditField").Text(), "");
  // Edit fields are still overwritten, so the label changes even where the menus did not.
  EXPECT_EQ(Field("ConnLabelEditField").Text(), "odd");
}

// Shown empty, a password the locked keyring would not give is not saved as empty.
TEST_F(Window1TreeTest, LockedKeyringLeavesTheStoredPasswordWhenTheConnectionIsSaved) {
  // This test installs a backend it holds itself, so it can make reads fail after the password is
  // stored.
  auto keyring = std::make_shared<desktop::MemoryKeyringBackend>();
  desktop::SetKeyringBackendForTesting(keyring);
  auto conn = MakeConnection("66666666666666666666666666666666", "box");
  Controller::SavePasswordToKeychain(conn, "pw");
  Append(conn);
  // Only generic reads fail, and only after the save, so the pane cannot fetch the stored "pw".
  keyring->FailWith(desktop::KeyringOperation::kReadGeneric, desktop::KeyringStatus::kLocked);

  Tree().SetSelectedIndex(0);
  EXPECT_EQ(Field("ConnPassEditField").Text(), "");
  // Saving while the field is empty must not replace the stored password with an empty one.
  window_->Get<fw::PushButton>("SaveButton", 0).Push();

  // Reads succeed again so the stored value can be checked.
  keyring->FailWith(desktop::KeyringOperation::kReadGeneric, desktop::KeyringStatus::kOk);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(conn->UID), "pw");
  // A fresh empty backend replaces this one so "pw" does not carry into later tests.
  desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
}

// Row 0 first fills the connection page; row 1 then shows page 1 with the folder's fields, while
// the connection fields keep "host.example".
TEST_F(Window1TreeTest, SelectingAFolderShowsTheFolderPageAndKeepsTheConnectionPage) {
  auto conn = MakeConnection("55555555555555555555555555555555", "conn");
  conn->Address = "host.example";
  auto folder = std::make_shared<ConnectionFolder>();
  folder->Label = "Servers";
  folder->Notes = "racks";
  Append(conn);
  Append(folder);

  Tree().SetSelectedIndex(0);
  Tree().SetSelectedIndex(1);
  EXPECT_EQ(Pages().Value(), 1);
  EXPECT_EQ(Field("FolderLabelEditField").Text(), "Servers");
  EXPECT_EQ(Field("FolderNotesEditField").Text(), "racks");
  EXPECT_EQ(Field("ConnAddressEditField").Text(), "host.example");
}

// The pane is laid out for the page shown: the tree leaves room for it and the window's
// minimum height follows (window 664 high, tree top 47).
TEST_F(Window1TreeTest, TheTreeLeavesRoomForThePaneOfThePageShown) {
  auto conn = MakeConnection("66666666666666666666666666666666", "conn");
  auto folder = std::make_shared<ConnectionFolder>();
  Append(conn);
  Append(folder);
  struct Case {
    int row;
    int page;
    int tree_height;
    int min_height;
  };
  // In each row the minimum height is 100 more than the room under the tree: 664 - 47 - 272 = 345
  // and 445 = 345 + 100; likewise 233 and 333, 20 and 120. Row -1 clears the selection, which
  // shows page 2.
  const Case cases[] = {{0, 0, 272, 445}, {1, 1, 384, 333}, {-1, 2, 597, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    Tree().SetSelectedIndex(c.row);
    EXPECT_EQ(Pages().Value(), c.page);
    EXPECT_EQ(Tree().Height(), c.tree_height);
    EXPECT_EQ(window_->MinHeight(), c.min_height);
    // The pane stays visible even with nothing selected.
    EXPECT_TRUE(Pages().Visible());
  }
}

TEST_F(Window1TreeTest, Keys) {
  auto conn = MakeConnection("77777777777777777777777777777777", "no address");
  auto folder = std::make_shared<ConnectionFolder>();
  Append(conn);
  Append(folder);
  struct Case {
    const char* what;
    int selected;
    int char_code;
    int key_code;
    bool handled;
  };
  // A connection without address opens nothing but the key counts as handled.
  const Case cases[] = {
      {"Return on a connection", 0, 13, 36, true},
      {"keypad Enter on a connection", 0, 3, 76, true},
      {"Return on a folder", 1, 13, 36, false},
      {"Return with nothing selected", -1, 13, 36, false},
      {"another key", 0, 'a', 0, false},
      {"Backspace with nothing selected", -1, 8, 51, true},
      {"Delete with nothing selected", -1, 127, 117, true},
  };
  // Each case selects, sends one key with 0 as the last argument and compares the returned flag;
  // two rows remaining shows no key here removed anything, Backspace and Delete included, since
  // nothing was selected for them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree().SetSelectedIndex(c.selected);
    EXPECT_EQ(window_->TreeView1_KeyDown(c.char_code, c.key_code, 0), c.handled);
    EXPECT_EQ(Tree().RowCount(), 2);
  }
}

// Backspace and the Delete key both remove the selected entry.
TEST_F(Window1TreeTest, BackspaceAndDeleteRemoveTheSelectedConnectionAndItsPassword) {
  struct Key {
    const char* name;
    int char_code;
    int key_code;
  };
  // Both keys run the same steps; each pass first empties the tree so it starts from the same two
  // rows.
  for (const Key& key : {Key{"Backspace", 8, 51}, Key{"Delete", 127, 117}}) {
    SCOPED_TRACE(key.name);
    while (Tree().RowCount() > 0) Tree().RemoveNode(0);
    auto keep = MakeConnection("88888888888888888888888888888888", "keep");
    auto gone = MakeConnection("99999999999999999999999999999999", "gone");
    // Only "gone" gets a password, so its later absence can come only from the deletion.
    Controller::SavePasswordToKeychain(gone, "old");
    Append(keep);
    Append(gone);
    Tree().SetSelectedIndex(1);

    EXPECT_TRUE(window_->TreeView1_KeyDown(key.char_code, key.key_code, 0));
    ASSERT_EQ(Tree().RowCount(), 1);
    EXPECT_EQ(Tree().NodeAtRow(0)->Text(), "keep");
    // The keychain is checked only after FinishDeletingPasswords has run.
    Controller::FinishDeletingPasswords();
    EXPECT_EQ(Controller::GetPasswordFromKeychain(gone->UID), "");
  }
}

// NodeClicked stands for the entry under the pointer: nullptr gives an empty menu, a folder three
// items, a connection five, tagged from 0 in order with the separator counted.
TEST_F(Window1TreeTest, ContextMenuOffersTheCommandsOfTheEntryUnderThePointer) {
  auto conn = Append(MakeConnection("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "conn"));
  auto folder = Append(std::make_shared<ConnectionFolder>());
  struct Item {
    std::string text;
    int tag;
    // The defaulted comparison lets whole item lists be compared by text and tag.
    bool operator==(const Item&) const = default;
  };
  struct Case {
    const char* what;
    std::shared_ptr<fw::TreeViewNode> clicked;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"empty space", nullptr, {}},
      {"folder", folder, {{"Edit Folder", 0}, {"-", 1}, {"Delete Folder", 2}}},
      {"connection",
       conn,
       {{"Open Connection", 0},
        {"Edit Connection", 1},
        {"Duplicate Connection", 2},
        {"-", 3},
        {"Delete Connection", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree().NodeClicked = c.clicked;
    auto base = std::make_shared<fw::MenuItem>();
    // The handler fills the given base item and returns false in all three cases.
    EXPECT_FALSE(window_->TreeView1_ConstructContextualMenu(base, 5, 5));
    std::vector<Item> items;
    for (int i = 0; i < base->Count(); ++i)
      items.push_back({base->Item(i)->Text(), base->Item(i)->Tag()});
    EXPECT_EQ(items, c.items);
  }
}

TEST_F(Window1TreeTest, ContextMenuChoiceActsOnTheClickedNode) {
  auto folder = std::make_shared<ConnectionFolder>();
  folder->Label = "Edited";
  Append(MakeConnection("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "conn"));
  auto node = Append(folder);
  // The action finds its target through NodeClicked; the menu item passed carries only text and
  // tag.
  Tree().NodeClicked = node;
  // Tag 0 on a folder: edit it, which selects it and shows it in the pane.
  EXPECT_FALSE(
      window_->TreeView1_ContextualMenuAction(std::make_shared<fw::MenuItem>("Edit Folder", 0)));
  EXPECT_EQ(Tree().SelectedIndex(), 1);
  EXPECT_EQ(Pages().Value(), 1);
  EXPECT_EQ(Field("FolderLabelEditField").Text(), "Edited");
}

// A mouse-down on a node keeps its selection; nullptr with row -1 clears it and shows page 2.
TEST_F(Window1TreeTest, PressOnEmptySpaceClearsTheSelection) {
  auto node = Append(MakeConnection("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "conn"));
  Tree().SetSelectedIndex(0);
  window_->TreeView1_AfterMouseDown(node, 0);
  EXPECT_EQ(Tree().SelectedIndex(), 0);
  window_->TreeView1_AfterMouseDown(nullptr, -1);
  EXPECT_EQ(Tree().SelectedIndex(), -1);
  EXPECT_EQ(Pages().Value(), 2);
}

// The handler copies its last argument into the tree's CancelEventAction and returns false either
// way; resetting the flag first makes the first check meaningful.
TEST_F(Window1TreeTest, MouseDownForwardsItsFlagToCancelEventAction) {
  Tree().SetCancelEventAction(false);
  EXPECT_FALSE(window_->TreeView1_MouseDown(1, 1, false));
  EXPECT_FALSE(Tree().CancelEventAction());
  EXPECT_FALSE(window_->TreeView1_MouseDown(1, 1, true));
  EXPECT_TRUE(Tree().CancelEventAction());
}

}  // namespace
