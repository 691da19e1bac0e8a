// The controller's edits and the opening of connections, on the test main window with an
// in-memory keyring and a captured launch script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "catalogue_fixture.h"
#include "launch/UniversalScript.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/script_params.h"
#include "platform/framework/services.h"
#include "tests/support/keyring_status_name.h"
#include "tests/support/test_support.h"

namespace catalogue_test {
namespace {

using desktop::KeyringOperation;

// Fixture for the controller tests: it opens the catalogue before each test and adds helpers that
// seed the in-memory keyring, count keyring reads and choose the client row that a launch uses.
class ControllerTest : public CatalogueTest {
 protected:
  // The base SetUp runs first, so the window, the keyring and the launch capture exist before
  // Open() loads the catalogue into them; every test here then starts with the catalogue already
  // open.
  void SetUp() override {
    CatalogueTest::SetUp();
    Open();
  }
  // Writes straight into the in-memory backend, under the app's service name with the connection's
  // UID as the account, so a test can have a stored password without going through the
  // Controller's own save path.
  void StorePassword(const std::shared_ptr<Connection>& c, const std::string& password) {
    keyring_->AddGenericItem("Portulan", c->UID, password, {});
  }
  // Finds and reads are the two calls that can fetch a password, so their sum counts every lookup;
  // tests take it before and after an action to tell whether that action consulted the keyring at
  // all.
  int KeyringReads() const {
    return keyring_->Calls(KeyringOperation::kFindGeneric) +
           keyring_->Calls(KeyringOperation::kReadGeneric);
  }
  // The client row that OpenConnection reads.
  void StoreClientRow(int row) { Prefs::prefsPlist->root->SetInteger("AppPopupMenu", row); }
};

// Each popup row opens the client whose name the launch record carries; for example, row 3 yields
// a record containing `_App: "X11"`. Row 7 is the popup's separator, and rows -1 and 10 lie
// outside the list; all three must launch nothing.
TEST_F(ControllerTest, ClientRowsMapToTheirLaunchers) {
  struct Case {
    int row;
    const char* client;  // nullptr: nothing opens
  } cases[] = {{0, "Terminal"},   {1, "iTerm"},     {2, "MacWise"},   {3, "X11"},
               {4, "Terminator"}, {5, "MacTelnet"}, {6, "dataComet"}, {7, nullptr},
               {8, "Cyberduck"},  {9, "Transmit"},  {-1, nullptr},    {10, nullptr}};
  // One record serves every row, and launches_ is cleared per case, so each count belongs to that
  // row alone.
  auto c = Record(Conn("host"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row);
    launches_.clear();
    StoreClientRow(k.row);
    Controller::OpenConnection(c, "pw");
    // Launches are checked only after FinishWorkAside has run any work set aside, so a launch done
    // off the calling path is still captured here.
    fw::FinishWorkAside();
    if (!k.client) {
      EXPECT_TRUE(launches_.empty());
      continue;
    }
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_NE(launches_[0].find(std::string("_App: \"") + k.client + "\""), std::string::npos)
        << launches_[0];
    // The typed password "pw" must reach the record unchanged for every client that opens.
    EXPECT_NE(launches_[0].find("Pass: \"pw\""), std::string::npos);
  }
}

// The popup's rows, in order, are the same names the launch records carry, with "-" at the
// separator row 7. Terminals differs from them: index 5 holds another name and index 8 is empty.
// Since rows 5 and 8 still launch with the popup's names, the record's `_App` does not come from
// Terminals for those rows.
TEST_F(ControllerTest, PopupRowsAreTheOfferedClients) {
  const std::vector<std::string> expected = {"Terminal",   "iTerm",     "MacWise",   "X11",
                                             "Terminator", "MacTelnet", "dataComet", "-",
                                             "Cyberduck",  "Transmit"};
  std::vector<std::string> rows;
  for (int i = 0; i < AppPopup().ListCount(); ++i) rows.push_back(AppPopup().List(i));
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Controller::Terminals[5], "GLterm");
  EXPECT_EQ(Controller::Terminals[8], "");
}

using WindowOpenTest = CatalogueTest;

// Uses the plain CatalogueTest without Open(), so OnWindowOpen acts on an unprepared window. Each
// Help item carries an `{AppName}` placeholder; OnWindowOpen must replace it with the product name
// and keep the `&` accelerator markers. It must also move the pane to value 2, accept text drops
// on the tree, load both pictures, create the connection list, build the preferences window hidden
// and titled with the product name, and start the event listener.
TEST_F(WindowOpenTest, FillsTheProductNameAndPreparesTheWindow) {
  auto bar = std::make_shared<fw::MenuBar>();
  auto help = std::make_shared<fw::MenuItem>("Help");
  bar->Append(help);
  const std::pair<const char*, const char*> items[] = {{"AboutApplication", "&About {AppName}"},
                                                       {"HelpApplicationHelp", "{AppName} &Help"},
                                                       {"HelpWebsite", "{AppName} on the Web"},
                                                       {"HelpFeedback", "{AppName} Feedback"}};
  for (const auto& [name, text] : items) {
    auto item = std::make_shared<fw::MenuItem>(text);
    item->SetName(name);
    help->Append(item);
  }
  window_->SetMenuBar(bar);
  // The pane starts at 0, so reading 2 afterwards proves that OnWindowOpen set it.
  window_->pane->SetValue(0);
  Controller::OnWindowOpen();
  EXPECT_EQ(bar->FindItem("AboutApplication")->Text(), "&About Portulan");
  EXPECT_EQ(bar->FindItem("HelpApplicationHelp")->Text(), "Portulan &Help");
  EXPECT_EQ(bar->FindItem("HelpWebsite")->Text(), "Portulan on the Web");
  EXPECT_EQ(bar->FindItem("HelpFeedback")->Text(), "Portulan Feedback");
  EXPECT_EQ(window_->pane->Value(), 2);
  EXPECT_TRUE(window_->tree->AcceptTextDrop());
  EXPECT_TRUE(Controller::FolderPic);
  EXPECT_TRUE(Controller::DocumentPic);
  ASSERT_TRUE(Controller::ConnectionList);
  EXPECT_EQ(PreferencesWindow::Shared()->Title(), "Portulan Preferences");
  EXPECT_FALSE(PreferencesWindow::Shared()->Visible());
  ASSERT_TRUE(Controller::CarbonEvents);
  EXPECT_TRUE(Controller::CarbonEvents->IsListening());
}

// With the AppPopupMenu key gone, OpenConnection falls back to row 0, the first client, and writes
// the key back as an integer so that later reads find it.
TEST_F(ControllerTest, MissingKeyGivesRowZeroAndAddsIt) {
  Prefs::prefsPlist->root->Remove("AppPopupMenu");
  Controller::OpenConnection(Record(Conn("host")), "pw");
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_NE(launches_[0].find("_App: \"Terminal\""), std::string::npos);
  EXPECT_EQ(Prefs::prefsPlist->root->GetType("AppPopupMenu"), "integer");
}

// The typed password wins, and the keyring is not read at all. An empty typed password makes the
// Controller read the keyring under the connection's UID. An empty UID skips the read and launches
// with an empty password. An empty address or a null connection launches nothing and reads
// nothing.
TEST_F(ControllerTest, PasswordSourceAndKeyringUse) {
  auto stored = Record(Conn("stored"));
  StorePassword(stored, "from keyring");
  // The copies share every field with the stored record except the one each clears, so each case
  // differs from "stored password" in one respect only.
  auto no_uid = std::make_shared<Connection>(*stored);
  no_uid->UID.clear();
  // A decoy item under the empty account name: had an empty UID been looked up, its password would
  // appear in the launch and the "no UID" case would fail.
  keyring_->AddGenericItem("Portulan", "", "someone else's", {});
  auto no_address = std::make_shared<Connection>(*stored);
  no_address->Address.clear();

  struct Case {
    const char* name;
    std::shared_ptr<Connection> conn;
    std::string typed;
    bool opens;
    std::string pass;
    bool reads_keyring;
  } cases[] = {
      {"stored password", stored, "", true, "from keyring", true},
      {"typed password", stored, "typed", true, "typed", false},
      {"no UID, nothing typed", no_uid, "", true, "", false},
      {"no address", no_address, "", false, "", false},
      {"no connection", nullptr, "", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launches_.clear();
    // The read count is taken per case, so the `>` comparison reflects only this call to
    // OpenConnection.
    const int reads = KeyringReads();
    Controller::OpenConnection(c.conn, c.typed);
    EXPECT_EQ(KeyringReads() > reads, c.reads_keyring);
    ASSERT_EQ(launches_.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_NE(launches_[0].find("Pass: \"" + c.pass + "\""), std::string::npos) << launches_[0];
    }
  }
}

// The Open button builds a connection from the pane alone. While BaseApp::Running is true it
// launches nothing. Once it is false, it launches with the pane's address and typed password, and
// it joins the non-empty command fields with ";". Fields 0 and 5, holding "first" and "last" with
// 1 to 4 empty, give "first;last". No tree row, keyring read or preferences file results.
TEST_F(ControllerTest, OpenButtonUsesThePaneAndChangesNothing) {
  Field("ConnAddressEditField").SetText("pane.example");
  Field("ConnUserEditField").SetText("alice");
  Field("ConnPassEditField").SetText("typed");
  Field("ConnCmdEditField").SetText("first");
  // Index 5 is the sixth command field, so the empty fields in between test that blanks are
  // dropped from the joined commands.
  window_->Get<fw::EditField>("ConnCmdEditField", 5).SetText("last");
  BaseApp::Running = true;
  Controller::OnOpenButtonAction();
  EXPECT_TRUE(launches_.empty());
  BaseApp::Running = false;
  Controller::OnOpenButtonAction();
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_NE(launches_[0].find("Address: \"pane.example\""), std::string::npos);
  EXPECT_NE(launches_[0].find("Pass: \"typed\""), std::string::npos);
  EXPECT_NE(launches_[0].find("Commands: \"first;last\""), std::string::npos) << launches_[0];
  EXPECT_EQ(Tree().RowCount(), 0);
  EXPECT_EQ(KeyringReads(), 0);
  EXPECT_FALSE(fs::exists(PrefsPath()));
}

// A new record gets exactly the six command fields; a stored one takes them as its first
// six commands and keeps the ones past the sixth, which the pane does not show.
TEST_F(ControllerTest, PaneGivesTheFirstSixCommands) {
  window_->Get<fw::EditField>("ConnCmdEditField", 0).SetText("a");
  window_->Get<fw::EditField>("ConnCmdEditField", 5).SetText("f");
  // Sets the type popup's text to "Telnet", which GetConnectionFromGUI must copy into Type.
  window_->Get<EnhancedPopupMenu>("ConnTypePopupMenu").ListText(false, "Telnet");
  std::shared_ptr<Connection> fresh;
  // Passed a null pointer, GetConnectionFromGUI creates a new record; all six command fields land
  // in Commands by position, empties included, and the UID stays empty.
  Controller::GetConnectionFromGUI(fresh);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Commands, (std::vector<std::string>{"a", "", "", "", "", "f"}));
  EXPECT_EQ(fresh->Type, "Telnet");
  EXPECT_TRUE(fresh->UID.empty());

  auto kept = Record(Conn("eight"));
  const std::string uid = kept->UID;
  kept->Commands = {"1", "2", "3", "4", "5", "6", "7", "8"};
  // Passed an existing record, it is updated in place: commands 1 to 6 are replaced by the pane's
  // fields, "7" and "8" stay after them, and the UID is untouched.
  Controller::GetConnectionFromGUI(kept);
  EXPECT_EQ(kept->Commands, (std::vector<std::string>{"a", "", "", "", "", "f", "7", "8"}));
  EXPECT_EQ(kept->UID, uid);
}

// A double click on null does nothing. On a folder it toggles the expansion and saves that state.
// On a connection it opens it with the password stored in the keyring.
TEST_F(ControllerTest, DoubleClickOpensConnectionsAndTogglesFolders) {
  // The folder starts collapsed, as the third argument false gives, so the first double click must
  // expand it.
  auto folder = Folder("F", nullptr, false);
  Conn("inside", folder);
  auto conn = Conn("c");
  StorePassword(Record(conn), "secret");
  Controller::OnNodeDoubleClick(nullptr);
  Controller::OnNodeDoubleClick(folder);
  EXPECT_TRUE(launches_.empty());
  EXPECT_TRUE(folder->Expanded());
  // The tree reported the change before it happened; the save wrote the new state.
  auto doc = std::make_shared<plist>(fw::FolderItem(PrefsPath().string()));
  // The default false means that a missing Expanded key fails this check rather than passing it.
  EXPECT_TRUE(doc->root->child("Connections")->index(0)->GetBoolean("Expanded", false));
  Controller::OnNodeDoubleClick(folder);
  doc = std::make_shared<plist>(fw::FolderItem(PrefsPath().string()));
  // Here the default is true for the same reason: only a saved false can pass.
  EXPECT_FALSE(doc->root->child("Connections")->index(0)->GetBoolean("Expanded", true));

  Controller::OnNodeDoubleClick(conn);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_NE(launches_[0].find("Pass: \"secret\""), std::string::npos);
}

// Command 0 adds an "Untitled Folder" and command 1 an "Untitled Connection". The new entry goes
// right after the selected row on that row's own level. A selected folder gets its sibling after
// it, not a child inside it. With nothing selected, the entry is appended at the top level. Any
// other command number changes nothing and saves nothing. The selected index stays as it was in
// every case.
TEST_F(ControllerTest, AddingGoesAfterTheSelectionOnItsLevel) {
  struct Case {
    const char* name;
    int select;  // row, -1 for none
    int command;
    std::vector<std::string> rows;
  } cases[] = {
      {"nothing selected", -1, 1, {"A", "F", "  f1", "  f2", "B", "Untitled Connection"}},
      {"top-level row", 0, 0, {"A", "Untitled Folder", "F", "  f1", "  f2", "B"}},
      {"folder", 1, 1, {"A", "F", "  f1", "  f2", "Untitled Connection", "B"}},
      {"first child", 2, 1, {"A", "F", "  f1", "  Untitled Connection", "  f2", "B"}},
      {"last child", 3, 0, {"A", "F", "  f1", "  f2", "  Untitled Folder", "B"}},
      {"other number", 0, 2, {"A", "F", "  f1", "  f2", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
    // Each case rebuilds the tree and deletes the file, so fs::exists reports only this case's
    // save.
    fs::remove(PrefsPath());
    Conn("A");
    auto f = Folder("F");
    Conn("f1", f);
    Conn("f2", f);
    Conn("B");
    Tree().SetSelectedIndex(c.select);
    Controller::OnCommandButtonAction(c.command);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Tree().SelectedIndex(), c.select);
    // Only the two known commands write the preferences file.
    EXPECT_EQ(fs::exists(PrefsPath()), c.command == 0 || c.command == 1);
  }
  // Added entries create no keyring item: a new connection starts without a stored password.
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kStoreGeneric), 0);
}

// A folder with an empty label is a folder, not the tree's invisible root.
TEST_F(ControllerTest, InsertingInsideAFolderWithAnEmptyLabelStaysInside) {
  Conn("A");
  auto f = Folder("");
  Conn("x", f);
  Conn("y", f);
  // Rows are A, the empty-labelled folder, x, y; index 2 is therefore x, inside the folder.
  Tree().SetSelectedIndex(2);  // x
  // The new connection must appear indented after x; treating the empty label as the tree's root
  // would have put it at the top level.
  Controller::OnCommandButtonAction(1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "", "  x", "  Untitled Connection", "  y"}));
}

// RemoveRow(-1) removes the selected row, and any other number removes that row. The selection
// then follows. Removing the selected last row (3) selects the new last row (2). Removing row 0
// keeps 0. Removing row 1 above a selected row 3 shifts the selection to 2. Removing row 2 with
// nothing selected selects row 1. A -1 with nothing selected removes nothing.
TEST_F(ControllerTest, RemoveRowSelectionRules) {
  struct Case {
    const char* name;
    int select;
    int remove;
    std::vector<std::string> rows;
    int selected;
  } cases[] = {
      {"selected last row", 3, -1, {"A", "B", "C"}, 2},
      {"selected row 0", 0, -1, {"B", "C", "D"}, 0},
      {"other row, selection kept", 3, 1, {"A", "C", "D"}, 2},
      {"unselected removed, none selected", -1, 2, {"A", "B", "D"}, 1},
      {"nothing selected, Delete key", -1, -1, {"A", "B", "C", "D"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
    fs::remove(PrefsPath());
    for (const char* label : {"A", "B", "C", "D"}) Conn(label);
    Tree().SetSelectedIndex(c.select);
    Controller::RemoveRow(c.remove);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Tree().SelectedIndex(), c.selected);
    // Only a case that actually removed a row, leaving three, writes the file.
    EXPECT_EQ(fs::exists(PrefsPath()), c.rows.size() == 3);
  }
}

// Removing the last entry leaves an empty tree with no selection rather than an index past the
// end.
TEST_F(ControllerTest, RemovingTheOnlyEntryLeavesNoSelection) {
  Conn("only");
  Tree().SetSelectedIndex(0);
  Controller::RemoveRow(-1);
  EXPECT_EQ(Tree().RowCount(), 0);
  EXPECT_EQ(Tree().SelectedIndex(), -1);
}

// A keyring that keeps the calls about some accounts waiting until the test lets it
// answer; after ten seconds it answers all the same, and says so.
class GatedKeyring : public desktop::MemoryKeyringBackend {
 public:
  // Gates the given accounts from now on; calls about any other account still pass straight
  // through.
  void Close(std::set<std::string> accounts) {
    std::lock_guard<std::mutex> lock(gate_);
    accounts_ = std::move(accounts);
    open_ = false;
  }
  // notify_all wakes every call waiting in Pass; each then re-checks open_ under the lock.
  void Open() {
    std::lock_guard<std::mutex> lock(gate_);
    open_ = true;
    opened_.notify_all();
  }
  // True once a gated call gave up after the ten seconds, that is, once some caller blocked on an
  // unanswered keyring.
  bool WaitedOut() const { return waited_out_; }

  // Only reads and deletes are gated; stores and finds pass through untouched.
  desktop::KeyringStatus ReadGeneric(const std::string& service, const std::string& account,
                                     std::string* password) override {
    Pass(account);
    return MemoryKeyringBackend::ReadGeneric(service, account, password);
  }
  desktop::KeyringStatus DeleteGeneric(const std::string& service,
                                       const std::string& account) override {
    Pass(account);
    return MemoryKeyringBackend::DeleteGeneric(service, account);
  }

 private:
  // Returns at once for an account outside the gated set. Otherwise it waits on the condition
  // variable, which releases gate_ while waiting, until Open sets open_. If ten seconds pass
  // first, it records the timeout and opens the gate itself, so later calls do not each wait ten
  // seconds more.
  void Pass(const std::string& account) {
    std::unique_lock<std::mutex> lock(gate_);
    if (accounts_.count(account) == 0) return;
    if (!opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; })) {
      waited_out_ = true;
      open_ = true;
    }
  }
  std::mutex gate_;
  std::condition_variable opened_;
  std::set<std::string> accounts_;
  // Starts open, so nothing blocks before the first Close, for example while the test stores its
  // passwords.
  bool open_ = true;
  // Atomic because it is written on the thread blocked in Pass while the test thread reads it.
  std::atomic<bool> waited_out_{false};
};

// gnome-keyring writes its whole file again after every delete, a tenth of a second and
// more in a large keyring: a delete does not wait for it. The entry goes and the catalogue
// is saved while the keyring has not answered yet; its passwords go once it answers, all of
// them by the time the program has ended.
TEST_F(ControllerTest, DeletesDoNotWaitForTheKeyring) {
  // The fixture's keyring_ is replaced as well, so the count checks below look at the gated store.
  auto gated = std::make_shared<GatedKeyring>();
  keyring_ = gated;
  desktop::SetKeyringBackendForTesting(keyring_);
  auto folder = Folder("F");
  auto a = Conn("a", folder);
  // b sits in a collapsed subfolder, so the deletion must reach connections that are not visible
  // in the tree.
  auto b = Conn("b", Folder("closed", folder, false));
  auto single = Conn("single");
  for (const auto& n : {a, b, single}) StorePassword(Record(n), "pw");
  struct Case {
    const char* what;
    Node entry;
    std::vector<Node> inside;
    std::vector<std::string> rows;  // afterwards
  } cases[] = {{"folder", folder, {a, b}, {"single"}}, {"connection", single, {single}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::string> inside;
    for (const auto& n : c.inside) inside.insert(Record(n)->UID);
    // Gates exactly the UIDs inside this case's entry, so only their deletions can be held back.
    gated->Close(inside);
    fs::remove(PrefsPath());
    // Tag 2 deletes a folder and tag 4 deletes a connection; HasExpander tells the two apart.
    Controller::OnContextMenu(c.entry, c.entry->HasExpander() ? 2 : 4);
    // A delete that blocked would only return after the ten-second timeout, which sets WaitedOut.
    EXPECT_FALSE(gated->WaitedOut()) << "the delete waited for the keyring";
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_TRUE(fs::exists(PrefsPath()));
    // While the gate is closed, the tree and the file have already changed but each password is
    // still stored.
    for (const auto& n : c.inside)
      EXPECT_EQ(keyring_->GenericCount("Portulan", Record(n)->UID), 1u);
    gated->Open();
    // After the gate opens, FinishDeletingPasswords lets the held deletions complete, so every
    // password inside the entry is gone by the check below.
    Controller::FinishDeletingPasswords();
    for (const auto& n : c.inside)
      EXPECT_EQ(keyring_->GenericCount("Portulan", Record(n)->UID), 0u);
  }
}

// Deleting b through its context menu, while row 0 is selected, removes only b's password and
// keeps that selection. Deleting the folder removes the password of every connection inside it,
// leaves a's alone, and shrinks ConnectionList to the one remaining connection.
TEST_F(ControllerTest, DeletingAConnectionDeletesOnlyItsOwnPassword) {
  auto a = Conn("a");
  auto b = Conn("b");
  auto folder = Folder("F");
  auto inside = Conn("inside", folder);
  for (const auto& n : {a, b, inside}) StorePassword(Record(n), "pw");
  Tree().SetSelectedIndex(0);
  Controller::OnContextMenu(b, 4);  // not the selected row
  Controller::FinishDeletingPasswords();
  EXPECT_EQ(keyring_->GenericCount("Portulan", Record(b)->UID), 0u);
  EXPECT_EQ(keyring_->GenericCount("Portulan", Record(a)->UID), 1u);
  EXPECT_EQ(Tree().SelectedIndex(), 0);
  Controller::OnContextMenu(folder, 2);
  Controller::FinishDeletingPasswords();
  EXPECT_EQ(Rows(), std::vector<std::string>{"a"});
  // The folder's connections take their passwords with them.
  EXPECT_EQ(keyring_->GenericCount("Portulan", Record(inside)->UID), 0u);
  EXPECT_EQ(keyring_->GenericCount("Portulan", Record(a)->UID), 1u);
  ASSERT_TRUE(Controller::ConnectionList);
  EXPECT_EQ(Controller::ConnectionList->size(), 1u);
}

// Tag 2 on a connection duplicates it. The copy goes right after its source in the same folder and
// is selected, and it gets a fresh 32-character UID. Its label is prefixed with "Duplicate of ",
// with the "%s" carried through as plain text. Every other field is copied, and so is the stored
// password, under the new UID. The copy's Commands vector is its own: appending "three" to it
// leaves the source with 2 entries.
TEST_F(ControllerTest, DuplicateCopiesEverythingButTheIdentity) {
  auto folder = Folder("F");
  auto source_node = Conn("src %s", folder);
  Conn("after", folder);
  auto source = Record(source_node);
  source->Notes = "n";
  source->User = "u";
  source->Port = "22";
  source->Commands = {"one", "two"};
  StorePassword(source, "pw");
  Tree().SetSelectedIndex(3);  // "after": the copy still goes right after its source
  // "after" is selected, yet the copy is inserted after its source rather than after the
  // selection.
  Controller::OnContextMenu(source_node, 2);

  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"F", "  src %s", "  Duplicate of src %s", "  after"}));
  auto copy_node = folder->Node(1);
  auto copy = Record(copy_node);
  EXPECT_EQ(Tree().SelectedIndex(), copy_node->Index());
  EXPECT_NE(copy->UID, source->UID);
  EXPECT_EQ(copy->UID.size(), 32u);
  EXPECT_EQ(copy->Label, "Duplicate of src %s");
  EXPECT_EQ(copy->Notes, "n");
  EXPECT_EQ(copy->User, "u");
  EXPECT_EQ(copy->Address, source->Address);
  EXPECT_EQ(copy->Port, "22");
  EXPECT_EQ(copy->Type, source->Type);
  EXPECT_EQ(copy->Commands, source->Commands);
  copy->Commands.push_back("three");
  EXPECT_EQ(source->Commands.size(), 2u);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(copy->UID), "pw");
  // Saved and indexed like an addition.
  EXPECT_TRUE(fs::exists(PrefsPath()));
  EXPECT_EQ(Controller::ConnectionList->at(2), copy);
}

// A source with no stored password still gives its copy a keyring item, one holding an empty
// password.
TEST_F(ControllerTest, DuplicateOfAConnectionWithoutPasswordGetsAnEmptyOne) {
  auto source_node = Conn("bare");
  Controller::OnContextMenu(source_node, 2);
  auto copy = Record(Tree().RootNodes(1));
  EXPECT_EQ(keyring_->GenericCount("Portulan", copy->UID), 1u);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(copy->UID), "");
}

// A password the keyring would not give (locked, refused, silent) is shown as empty but
// never written back as empty: the stored one stays unless a new one is typed, and a
// copy made meanwhile gets none instead of an empty one.
TEST_F(ControllerTest, PasswordThatCouldNotBeReadIsNeverWrittenBack) {
  // The same sequence is run for each status under which the keyring gives no password.
  for (const auto failure : {desktop::KeyringStatus::kLocked, desktop::KeyringStatus::kTimeout,
                             desktop::KeyringStatus::kUnavailable}) {
    SCOPED_TRACE(desktop::KeyringStatusText(failure));
    while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
    // Reads must succeed while the set-up stores and checks the password, so the failure is
    // switched on only afterwards.
    keyring_->FailWith(KeyringOperation::kReadGeneric, desktop::KeyringStatus::kOk);
    auto node = Conn("box");
    const std::string uid = Record(node)->UID;
    StorePassword(Record(node), "secret");

    // Locked at start; the person saves an edit and unlocks at the prompt.
    keyring_->FailWith(KeyringOperation::kReadGeneric, failure);
    // Selecting the row makes the pane read the password; with the read failing, the field shows
    // empty.
    Tree().SetSelectedIndex(node->Index());
    EXPECT_EQ(Field("ConnPassEditField").Text(), "");
    Field("ConnLabelEditField").SetText("box");
    Field("ConnNotesEditField").SetText("edited");
    messages_.clear();
    const int stores = keyring_->Calls(KeyringOperation::kStoreGeneric);
    // The Save writes the notes but, since the empty field stands for an unread password, it makes
    // no store call and shows no message.
    Controller::OnSaveButtonAction();
    EXPECT_EQ(Record(node)->Notes, "edited");
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(keyring_->Calls(KeyringOperation::kStoreGeneric), stores);

    // A copy made meanwhile gets no password, and the person hears why.
    Controller::OnContextMenu(node, 2);
    // The copy is the root row right after its source.
    auto copy = Record(Tree().RootNodes(1));
    EXPECT_EQ(copy->Label, "Duplicate of box");
    EXPECT_EQ(keyring_->GenericCount("Portulan", copy->UID), 0u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("box"), std::string::npos) << messages_[0];
    // The message names the entry, and the password's text must never appear in it.
    EXPECT_EQ(messages_[0].find("secret"), std::string::npos) << messages_[0];

    keyring_->FailWith(KeyringOperation::kReadGeneric, desktop::KeyringStatus::kOk);
    // With reads restored, the original password is still in place.
    EXPECT_EQ(Controller::GetPasswordFromKeychain(uid), "secret");

    // A password typed over the empty field is stored, readable keyring or not.
    keyring_->FailWith(KeyringOperation::kReadGeneric, failure);
    // A typed password is stored even though the pane's read failed.
    Tree().SetSelectedIndex(node->Index());
    Field("ConnPassEditField").SetText("typed");
    Controller::OnSaveButtonAction();
    keyring_->FailWith(KeyringOperation::kReadGeneric, desktop::KeyringStatus::kOk);
    EXPECT_EQ(Controller::GetPasswordFromKeychain(uid), "typed");
    // Read again, an emptied field empties the stored password as before.
    Tree().SetSelectedIndex(-1);
    // Clearing and re-selecting the row makes the pane read again, now successfully, so an empty
    // field this time does mean the person emptied it.
    Tree().SetSelectedIndex(node->Index());
    Field("ConnPassEditField").SetText("");
    Controller::OnSaveButtonAction();
    // Emptying keeps the item and stores an empty password in it rather than deleting it.
    EXPECT_EQ(keyring_->GenericCount("Portulan", uid), 1u);
    EXPECT_EQ(Controller::GetPasswordFromKeychain(uid), "");
  }
}

// A Save whose labelling the keyring refused leaves the item's label and comment unknown:
// the next Save writes them, though the pane has not changed since; then nothing more.
TEST_F(ControllerTest, RefusedLabellingIsWrittenAtTheNextSave) {
  auto node = Conn("box");
  const std::string uid = Record(node)->UID;
  // The item starts with the new label form already in place and an empty comment, so only the
  // comment differs from what the pane will give.
  keyring_->AddGenericItem("Portulan", uid, "pw", {"Portulan: box", ""});
  Tree().SetSelectedIndex(node->Index());
  Field("ConnLabelEditField").SetText("box");
  Field("ConnNotesEditField").SetText("notes");
  // The update that writes the label and comment is refused, leaving their stored state unknown to
  // the Controller.
  keyring_->FailWith(KeyringOperation::kUpdateGeneric, desktop::KeyringStatus::kAccessRefused);
  Controller::OnSaveButtonAction();
  // The refusal is reported once.
  EXPECT_EQ(messages_.size(), 1u);
  keyring_->FailWith(KeyringOperation::kUpdateGeneric, desktop::KeyringStatus::kOk);

  // The pane is unchanged, yet this Save writes the label and comment, because the last attempt
  // failed; the password stays as it was.
  Controller::OnSaveButtonAction();
  desktop::GenericPasswordInfo info;
  ASSERT_EQ(keyring_->FindGeneric("Portulan", uid, &info), desktop::KeyringStatus::kOk);
  EXPECT_EQ(info.label, "Portulan: box");
  EXPECT_EQ(info.comment, "notes");
  EXPECT_EQ(Controller::GetPasswordFromKeychain(uid), "pw");

  // Once the write has succeeded, a further identical Save makes no update call and shows no
  // message.
  const int updates = keyring_->Calls(KeyringOperation::kUpdateGeneric);
  Controller::OnSaveButtonAction();
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kUpdateGeneric), updates);
  EXPECT_EQ(messages_.size(), 1u);
}

// On a connection, tag 0 opens it and tag 1 selects it and shows the detail pane, even after the
// pane was hidden. On a folder, tag 0 selects it. The other listed tags leave the rows untouched
// and launch nothing.
TEST_F(ControllerTest, ContextMenuEditSelectsAndShowsThePane) {
  auto folder = Folder("F");
  auto conn = Conn("c");
  Controller::SetDetailVisible(false);
  Controller::OnContextMenu(conn, 1);
  EXPECT_EQ(Tree().SelectedIndex(), conn->Index());
  EXPECT_TRUE(Controller::DetailVisible());
  EXPECT_TRUE(window_->pane->Visible());
  Controller::OnContextMenu(folder, 0);
  EXPECT_EQ(Tree().SelectedIndex(), 0);
  // Tags a menu does not define do nothing.
  for (int tag : {1, 3, 4, 7}) Controller::OnContextMenu(folder, tag);
  for (int tag : {3, 5, -1}) Controller::OnContextMenu(conn, tag);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"F", "c"}));
  EXPECT_TRUE(launches_.empty());
  Controller::OnContextMenu(conn, 0);
  EXPECT_EQ(launches_.size(), 1u);
}

// Save writes the pane into the selected entry. An empty connection label becomes "Untitled
// Connection" in the field, in the tree and in the record, and the UID is kept. An empty folder
// label becomes "Untitled Folder", with the notes saved and written to the file. With nothing
// selected, Save still writes the file.
TEST_F(ControllerTest, SaveButtonWritesThePaneIntoTheSelection) {
  auto conn = Conn("old");
  auto folder = Folder("folder");
  const std::string uid = Record(conn)->UID;
  Tree().SetSelectedIndex(conn->Index());
  Field("ConnLabelEditField").SetText("");
  Field("ConnAddressEditField").SetText("new.example");
  Field("ConnPassEditField").SetText("");
  Controller::OnSaveButtonAction();
  EXPECT_EQ(Field("ConnLabelEditField").Text(), "Untitled Connection");
  EXPECT_EQ(conn->Text(), "Untitled Connection");
  EXPECT_EQ(Record(conn)->Address, "new.example");
  EXPECT_EQ(Record(conn)->UID, uid);
  // The empty field of a connection without a password makes no item.
  EXPECT_EQ(keyring_->GenericCount("Portulan", uid), 0u);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(uid), "");

  Tree().SetSelectedIndex(folder->Index());
  Field("FolderLabelEditField").SetText("");
  Field("FolderNotesEditField").SetText("notes");
  Controller::OnSaveButtonAction();
  EXPECT_EQ(folder->Text(), "Untitled Folder");
  EXPECT_EQ(folder->ItemData<ConnectionFolder>()->Notes, "notes");
  auto doc = std::make_shared<plist>(fw::FolderItem(PrefsPath().string()));
  // The folder is the second top-level entry, so it is stored at index 1 of Connections.
  EXPECT_EQ(doc->root->child("Connections")->index(1)->GetString("Label"), "Untitled Folder");

  // Nothing selected: it still saves.
  fs::remove(PrefsPath());
  Tree().SetSelectedIndex(-1);
  Controller::OnSaveButtonAction();
  EXPECT_TRUE(fs::exists(PrefsPath()));
}

// A keyring that refuses a password leaves no half-done edit: the label, the tree and
// the file are up to date, the refusal is shown once, and the old password stays.
TEST_F(ControllerTest, RefusedPasswordStillFinishesTheEditAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool duplicate;
  };
  // Both edit paths store a password: the Save button stores the typed one, and a duplicate stores
  // the copy of its source's.
  for (const Case& c : {Case{"save button", false}, Case{"duplicate", true}}) {
    SCOPED_TRACE(c.name);
    while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
    fs::remove(PrefsPath());
    // Stores succeed during the set-up so that "old secret" is really stored, and are refused only
    // for the edit.
    keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric, desktop::KeyringStatus::kOk);
    auto node = Conn("old");
    StorePassword(Record(node), "old secret");
    keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric,
                       desktop::KeyringStatus::kAccessRefused);
    std::vector<std::string> messages;
    // The hook collects the messages of this iteration alone.
    fw::SetMessageBoxHook([&](const std::string& text) { messages.push_back(text); });

    std::string expected_label;
    if (c.duplicate) {
      // The duplicate is still inserted, selected at row 1 and indexed, despite the refused store.
      Controller::OnContextMenu(node, 2);
      expected_label = "Duplicate of old";
      EXPECT_EQ(Tree().SelectedIndex(), 1);
      EXPECT_EQ(Controller::ConnectionList->size(), 2u);
    } else {
      // The label change reaches the tree despite the refused store.
      Tree().SetSelectedIndex(node->Index());
      Field("ConnLabelEditField").SetText("new");
      Field("ConnPassEditField").SetText("new secret");
      Controller::OnSaveButtonAction();
      expected_label = "new";
      EXPECT_EQ(node->Text(), "new");
    }
    // The hook's lambda holds `messages` by reference and that vector dies at the end of the
    // iteration, so the hook is replaced before it can dangle.
    fw::SetMessageBoxHook([](const std::string&) {});

    ASSERT_EQ(messages.size(), 1u);
    // Exactly one message says the password could not be stored, without containing any secret.
    EXPECT_NE(messages[0].find("could not be stored"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("secret"), std::string::npos) << messages[0];
    // The node's own password stays "old secret" in both paths.
    EXPECT_EQ(Controller::GetPasswordFromKeychain(Record(node)->UID), "old secret");
    auto doc = std::make_shared<plist>(fw::FolderItem(PrefsPath().string()));
    auto entries = doc->root->child("Connections");
    ASSERT_TRUE(entries);
    // The last entry in the saved file carries the new label, so the file was written after the
    // edit.
    EXPECT_EQ(entries->index(entries->count() - 1)->GetString("Label"), expected_label);
  }
  keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric, desktop::KeyringStatus::kOk);
}

// ---- the real keyring and a real script 168

class OpenOnRealKeyringTest : public ControllerTest {
 protected:
  // Skips unless a test keyring is available. The in-memory backend and the script hook are both
  // cleared, so the real keyring and real scripts run. The script written here copies its standard
  // input into "captured", and chmod 0700 lets the owner execute it. The script options then point
  // at the folder holding it.
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    ControllerTest::SetUp();
    desktop::SetKeyringBackendForTesting(nullptr);
    fw::SetScriptHook(nullptr);
    const fs::path scripts = config_ / "Resources" / "Scripts";
    fs::create_directories(scripts);
    std::ofstream(scripts / "168")
        << "#!/bin/sh\nexec cat > '" << (config_ / "captured").string() << "'\n";
    ::chmod((scripts / "168").c_str(), 0700);
    fw::ScriptOptions options;
    options.resources_folder = (config_ / "Resources").string();
    SetUniversalScriptOptions(options);
  }
  // Options are reset and the real keyring item is deleted before the base TearDown, so no
  // password outlives the test.
  void TearDown() override {
    SetUniversalScriptOptions({});
    if (conn_) Controller::DeletePasswordFromKeychain(conn_);
    ControllerTest::TearDown();
  }
  // The captured input is decoded as script parameters. Anything other than exactly one parameter
  // yields "", so a failed or malformed launch makes every find below fail.
  std::string CapturedRecord() {
    auto params = fw::DecodeScriptParams(testsupport::ReadFile(config_ / "captured"), nullptr);
    if (!params || params->size() != 1) return "";
    return (*params)[0].text;
  }
  std::shared_ptr<Connection> conn_;
};

// The stored password travels through the real keyring and the real script, row 8 names its
// client, and a typed password overrides the stored one.
TEST_F(OpenOnRealKeyringTest, StoredAndTypedPasswordsReachTheScript) {
  conn_ = Record(Conn("real"));
  Controller::SavePasswordToKeychain(conn_, "kept in keyring");
  StoreClientRow(8);
  Controller::OpenConnection(conn_, "");
  fw::FinishWorkAside();
  const std::string stored = CapturedRecord();
  EXPECT_NE(stored.find("Pass: \"kept in keyring\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("_App: \"Cyberduck\""), std::string::npos) << stored;
  Controller::OpenConnection(conn_, "typed");
  fw::FinishWorkAside();
  EXPECT_NE(CapturedRecord().find("Pass: \"typed\""), std::string::npos);
}

// Deleting a folder in the test session's own keyring: every connection inside it, at any
// depth and in closed folders too, leaves no password behind; all others keep theirs, also
// one that shares its identity with a connection inside (as a hand-copied entry does).
class FolderDeleteOnRealKeyringTest : public ControllerTest {
 protected:
  // Random 32-hex UIDs keep these items apart from those of other programs using the same keyring.
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    ControllerTest::SetUp();
    desktop::SetKeyringBackendForTesting(nullptr);
    // Identities of their own: other test programs use the same keyring meanwhile.
    Controller::SetGuidMaker([](bool) { return testsupport::RandomHex(32); });
  }
  // Every password the test stored is deleted, including those the test expects to survive.
  void TearDown() override {
    for (const auto& c : stored_) Controller::DeletePasswordFromKeychain(c);
    ControllerTest::TearDown();
  }
  // Creates the connection, stores "pw of <label>" through the Controller, and records it for
  // cleanup.
  Node Stored(const std::string& label, const Node& parent) {
    auto node = Conn(label, parent);
    Controller::SavePasswordToKeychain(Record(node), "pw of " + label);
    stored_.push_back(Record(node));
    return node;
  }
  // Lists the real items for the node's UID; the status is checked with EXPECT so that the count
  // is still returned.
  static std::size_t ItemsOf(const Node& node) {
    std::vector<desktop::testing::KeyringItem> items;
    EXPECT_EQ(desktop::testing::ListGenericItems("Portulan", Record(node)->UID, &items),
              desktop::KeyringStatus::kOk);
    return items.size();
  }
  std::vector<std::shared_ptr<Connection>> stored_;
};

TEST_F(FolderDeleteOnRealKeyringTest, EveryConnectionInsideLosesItsPasswordAndNoOtherDoes) {
  struct Case {
    const char* how;
    // A plain function pointer: the captureless lambdas below convert to it.
    void (*remove)(const Node& folder, EnhancedTreeView& tree);
  } cases[] = {
      {"context menu", [](const Node& f, EnhancedTreeView&) { Controller::OnContextMenu(f, 2); }},
      {"Delete key on the selected folder",
       [](const Node& f, EnhancedTreeView& tree) {
         tree.SetSelectedIndex(f->Index());
         Controller::RemoveRow(-1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    while (Tree().RowCount() > 0) Tree().RemoveNode(0);
    auto before = Stored("before", nullptr);
    auto folder = Folder("F");
    auto top = Stored("top", folder);
    Conn("without password", folder);
    auto closed = Folder("closed", folder, false);
    auto deep = Stored("deep", Folder("deeper", closed));
    auto shared = Stored("shared", folder);
    auto after = Folder("G");
    auto other = Stored("other", after);
    // This connection outside the folder reuses shared's UID, so deleting the folder must not
    // remove the item that UID still needs.
    Conn("copy of shared", after, Record(shared)->UID);
    // Each stored item must exist first, or the zero counts below would prove nothing.
    for (const auto& n : {before, top, deep, shared, other}) ASSERT_EQ(ItemsOf(n), 1u);

    c.remove(folder, Tree());
    Controller::FinishDeletingPasswords();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"before", "G", "  other", "  copy of shared"}));
    EXPECT_EQ(ItemsOf(top), 0u);
    EXPECT_EQ(ItemsOf(deep), 0u);
    EXPECT_EQ(ItemsOf(before), 1u);
    EXPECT_EQ(ItemsOf(other), 1u);
    // shared was inside the deleted folder, but its UID is still used by "copy of shared", so its
    // item stays.
    EXPECT_EQ(ItemsOf(shared), 1u);
    EXPECT_TRUE(messages_.empty());
  }
}

// ---- the detail pane's Save on the real keyring, its calls seen on the bus

struct RealSaveCase {
  const char* name;
  const char* stored;  // nullptr: the connection has no item
  const char* typed;
  bool relabel;  // the label changes too
  // The expected keyring bus calls, by name and in order, made by one Save.
  std::vector<std::string> calls;
};

// Lets gtest print a case by its name.
void PrintTo(const RealSaveCase& c, std::ostream* os) { *os << c.name; }

class SaveOnRealKeyringTest : public ControllerTest,
                              public testing::WithParamInterface<RealSaveCase> {
 protected:
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    ControllerTest::SetUp();
    desktop::SetKeyringBackendForTesting(nullptr);
  }
  void TearDown() override {
    if (conn_) Controller::DeletePasswordFromKeychain(conn_);
    ControllerTest::TearDown();
  }
  std::shared_ptr<Connection> conn_;
};

// Checks the calls a Save makes for each mix of stored password, typed password and relabelling,
// then checks the resulting item's secret and label, and checks that a repeat Save makes no calls.
TEST_P(SaveOnRealKeyringTest, WritesOnlyWhatChangedWithTheFewestCalls) {
  const RealSaveCase& c = GetParam();
  auto node = Conn("box");
  conn_ = Record(node);
  conn_->UID = testsupport::RandomHex(32);  // tests in parallel share the keyring
  if (c.stored != nullptr) Controller::SavePasswordToKeychain(conn_, c.stored);
  desktop::testing::SecretServiceCalls calls;
  // Without a bus watcher the call comparison would be empty and meaningless, so the test stops
  // here.
  ASSERT_TRUE(calls.Watching());
  Tree().SetSelectedIndex(node->Index());  // the pane shows what the keyring gives
  ASSERT_EQ(Field("ConnPassEditField").Text(), c.stored != nullptr ? c.stored : "");
  Field("ConnPassEditField").SetText(c.typed);
  Field("ConnLabelEditField").SetText(c.relabel ? "renamed" : "box");
  // Discards the calls made while setting up, the pane's read among them, so that only the Save's
  // calls are compared.
  calls.Take();

  Controller::OnSaveButtonAction();
  EXPECT_EQ(calls.Take(), c.calls);
  EXPECT_TRUE(messages_.empty());

  std::vector<desktop::testing::KeyringItem> items;
  ASSERT_EQ(desktop::testing::ListGenericItems("Portulan", conn_->UID, &items),
            desktop::KeyringStatus::kOk);
  // No stored password and an empty field: Save must leave the keyring without any item.
  if (c.stored == nullptr && std::string(c.typed).empty()) {
    EXPECT_TRUE(items.empty());
    return;
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, c.typed);
  // The item label is the service name, ": " and the connection label.
  EXPECT_EQ(items[0].label, c.relabel ? "Portulan: renamed" : "Portulan: box");
  // A second Save of the same finds the keyring holding it already.
  calls.Take();
  Controller::OnSaveButtonAction();
  EXPECT_EQ(calls.Take(), std::vector<std::string>{});
}

// Call names as the watcher records them, used to build the expected sequences below.
const std::string kSearch = "Secret.Service.SearchItems";
const std::string kSetLabel = "DBus.Properties.Set Label";
const std::string kSetAttributes = "DBus.Properties.Set Attributes";

// An unchanged pane makes no calls. A relabel searches for the item, then sets its label and its
// attributes. A new or emptied password searches, then sets the secret. Both changes do all four.
// A first password searches, then creates the item.
INSTANTIATE_TEST_SUITE_P(
    Controller, SaveOnRealKeyringTest,
    testing::Values(
        RealSaveCase{"Unchanged", "pw", "pw", false, {}},
        RealSaveCase{"EmptyFieldWithoutItem", nullptr, "", false, {}},
        // The pane's read found no item: there is nothing to label.
        RealSaveCase{"RelabelledWithoutItem", nullptr, "", true, {}},
        RealSaveCase{"Relabelled", "pw", "pw", true, {kSearch, kSetLabel, kSetAttributes}},
        RealSaveCase{"NewPassword", "pw", "new", false, {kSearch, "Secret.Item.SetSecret"}},
        RealSaveCase{"EmptiedPassword", "pw", "", false, {kSearch, "Secret.Item.SetSecret"}},
        RealSaveCase{"NewPasswordAndLabel",
                     "pw",
                     "new",
                     true,
                     {kSearch, "Secret.Item.SetSecret", kSetLabel, kSetAttributes}},
        RealSaveCase{
            "FirstPassword", nullptr, "new", false, {kSearch, "Secret.Collection.CreateItem"}}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace catalogue_test
